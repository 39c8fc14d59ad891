// The copy phase's changes to the game folder as one transaction. Each new content is first
// staged beside its target under a name of the project's own ("<target>.~tessel-<n>"); only when
// every record is staged does the commit begin. It writes its list (CommitList.h) into the game
// folder, flushes, moves each old entry aside ("<target>.~tessel-old-<n>", a rename) and the
// staged file in, flushes again, and only then deletes the moved-aside entries and the list. A
// failure at any point before that turns every move back, so the game folder is as it was; a run
// stopped half-way leaves the list, by which the next run completes the commit
// (CompleteBegunCommit). Names are the records' own: Windows-style, relative to the game folder.
// Threading: one object per run, used on the run's thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CommitList.h"
#include "FileSystems.h"

class StagedFiles {
 public:
  // Opens the game folder's file system for the flushes, so write-back errors from here on are
  // seen.
  explicit StagedFiles(const std::string& gameDir);
  // Rolls back whatever is still staged.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // The name under which the content for `target` is staged by record `n`, and the name its old
  // entry is moved aside to.
  //   ("data\\a.dat", 3) => "data\\a.dat.~tessel-3"    AsideName: "data\\a.dat.~tessel-old-3"
  static std::string StagedName(const std::string& target, unsigned n);
  static std::string AsideName(const std::string& target, unsigned n);

  // True for the name of a file that this program leaves beside `fileName` only when it is
  // stopped while replacing it: "<fileName>.~tessel-*", and those of its earlier versions,
  // "<fileName>.~new" and "<fileName>.~new<N>", either also with the tail ".~cp<pid>_<k>" of a
  // copy in progress. Letter case does not count, as for the game folder's names.
  //   ("a.dat", "A.DAT.~tessel-3") => true    ("a.dat", "a.dat.~new2.~cp77_1") => true
  //   ("a.dat", "a.dat.~newer") => false      ("a.dat", "a.dat.bak") => false
  static bool IsLeftoverName(const std::string& fileName, const std::string& entry);

  // Deletes the leftover files (IsLeftoverName) beside each of the `targets` (paths), and
  // nothing else. Each folder is listed once, however many targets lie in it. Deletes nothing
  // while `gameDir` holds the list of a begun commit, whose moved-aside entries are the only
  // copies of old files.
  static void RemoveLeftovers(const std::string& gameDir, const std::vector<std::string>& targets);

  // Creates the folders up to the file `name` (CreateDirectoryChain), remembering the ones it
  // made so that RollBack (or a turned-back commit) removes them again. False when the chain
  // cannot be made.
  bool MakeFolders(const std::string& name);

  // Opens the file system of the folder that holds `name` for the flushes, before anything is
  // written there. False when it cannot be opened.
  bool Cover(const std::string& name);

  // True when `name` is a file that its folder lets the commit move away: a probe file can be
  // created and deleted beside it. Changes nothing.
  bool CanRemove(const std::string& name) const;

  // Creates the empty file `staged` (which must not exist yet): proves that its folder takes new
  // files. False when it cannot be created; true adds it to the staged files.
  bool Reserve(const std::string& staged);

  // Puts the finished file `source` (a path) at the reserved name `staged`: moved when both lie
  // on one file system, copied otherwise. Given the existing entry `replaced`, the staged file
  // takes its mode and, where the process may, its owner; a new file ("") keeps the default
  // mode. False on failure (the staged file stays for RollBack).
  bool Fill(const std::string& source, const std::string& staged, const std::string& replaced);

  // How a commit ended.
  enum class Outcome {
    kDone,        // every move made and flushed; nothing of the commit is left
    kNotBegun,    // the list or the flush before the first move failed; nothing moved
    kMoveFailed,  // a move failed (see *failed); every move was turned back
    kNotDurable,  // the flush after the moves failed; every move was turned back
  };

  // Commits `moves` (in order; their staged files are the reserved ones) as described above.
  // After anything but kDone the caller reports the failure; the staged files and made folders
  // are gone unless a move could not be turned back, in which case the list stays for the next
  // run to complete.
  Outcome Commit(const std::vector<CommitMove>& moves, std::size_t* failed);

  // Deletes every staged file not committed and the folders MakeFolders made, where empty.
  void RollBack();

 private:
  std::string PathOf(const std::string& name) const { return gameDir_ + "\\" + name; }
  // Turns a begun commit back; false leaves the list for the next run.
  bool TurnBack(const CommitList& list);

  std::string gameDir_;
  FileSystems fileSystems_;
  std::vector<std::string> staged_;   // reserved or filled, not yet moved into place
  std::vector<std::string> folders_;  // made by MakeFolders
};
