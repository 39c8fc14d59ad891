// The copy phase's changes to the game folder as one transaction. Each new content is first
// staged beside its target under a name of the project's own ("<target>.~tessel-<n>"); only when
// every record is staged are the staged files moved over their targets. Until then the game
// folder holds nothing but staged files and the folders made for them, which a roll-back
// removes again. Names are Windows-style paths of the game folder ('\\' separates).
// Threading: one object per run, used on the run's thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/Win32.h"

class StagedFiles {
 public:
  // Opens the game folder's file system for Flush, so write-back errors from here on are seen.
  explicit StagedFiles(const std::string& gameDir);
  // Rolls back whatever is still staged.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // The name under which the content for `target` is staged by record `n`.
  //   ("D:\\Game\\a.dat", 3) => "D:\\Game\\a.dat.~tessel-3"
  static std::string StagedName(const std::string& target, unsigned n);

  // True for the name of a file that this program leaves beside `fileName` only when it is
  // stopped while replacing it: "<fileName>.~tessel-*", and those of its earlier versions,
  // "<fileName>.~new" and "<fileName>.~new<N>", either also with the tail ".~cp<pid>_<k>" of a
  // copy in progress. Letter case does not count, as for the game folder's names.
  //   ("a.dat", "A.DAT.~tessel-3") => true    ("a.dat", "a.dat.~new2.~cp77_1") => true
  //   ("a.dat", "a.dat.~newer") => false      ("a.dat", "a.dat.bak") => false
  static bool IsLeftoverName(const std::string& fileName, const std::string& entry);

  // Deletes the leftover files (IsLeftoverName) beside each of the `targets`, and nothing else.
  // Each folder is listed once, however many targets lie in it.
  static void RemoveLeftovers(const std::vector<std::string>& targets);

  // Creates the folders up to the file `target` (CreateDirectoryChain), remembering the ones it
  // made so that RollBack removes them again. False when the chain cannot be made.
  bool MakeFolders(const std::string& target);

  // True when `target` is a file that its folder lets the commit remove: a probe file can be
  // created and deleted beside it. Changes nothing.
  static bool CanRemove(const std::string& target);

  // Creates the empty file `staged` (which must not exist yet): proves that its folder takes new
  // files. False when it cannot be created; true adds it to the staged files.
  bool Reserve(const std::string& staged);

  // Puts the finished file `source` at the reserved name `staged`: moved when both lie on one
  // file system, copied otherwise. Given the existing file `replaced`, the staged file takes its
  // mode and, where the process may, its owner; a new file ("") keeps the default mode. False on
  // failure (the staged file stays for RollBack).
  bool Fill(const std::string& source, const std::string& staged, const std::string& replaced);

  // Writes every staged byte and every rename so far to the disk: one flush of the game
  // folder's file system. False on a write error there.
  bool Flush();

  // Moves `staged` over `target`; a target that is `readOnly` is replaced all the same. False
  // leaves both as they were.
  bool Commit(const std::string& staged, const std::string& target, bool readOnly);

  // Deletes the file `target`, read-only or not.
  static bool Remove(const std::string& target);

  // Deletes every staged file not committed and the folders MakeFolders made, where empty.
  void RollBack();

  // Every staged file is in place: nothing is left to roll back.
  void Committed();

 private:
  HANDLE fileSystem_;
  std::string gameDir_;
  std::vector<std::string> staged_;   // reserved or filled, not yet moved into place
  std::vector<std::string> folders_;  // made by MakeFolders
};
