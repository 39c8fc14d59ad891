// The list of a begun commit: every move that the copy phase's commit makes in the game folder,
// in its order ("GameInfo.ini" last), and the folders the run made. The commit writes it into
// the game folder before the first target moves and removes it when the commit is complete
// either way, so a run that finds one knows that a commit was stopped half-way and what it was.
// All names are relative to the game folder, Windows-style, as the records write them. The text
// holds a version line and a check value, so that a torn or damaged list is recognised.
// Threading: no shared state; the caller's thread.
#pragma once

#include <string>
#include <vector>

// One target of the commit. Its old entry (when it had one) is first moved aside, then the
// staged file (when it has one) moves in.
struct CommitMove {
  std::string target;  // the record's name
  std::string staged;  // "<target>.~tessel-<n>", the new content; "" for a removal
  std::string aside;   // "<target>.~tessel-old-<n>", where the old entry goes; "" when none
  std::string md5;     // the staged content's MD5, upper-case hex; "" for a removal
};

struct CommitList {
  std::vector<CommitMove> moves;     // in commit order
  std::vector<std::string> folders;  // made by the run for staged files
};

// The list's file name in the game folder, and the name it is written under before it is
// complete (a file of that name alone is a list that never began).
inline constexpr char kCommitListName[] = "~tessel-commit";
inline constexpr char kCommitListTempName[] = "~tessel-commit.tmp";

// The tags of the names a commit gives its files beside a target: "<target>" + kStagedTag + n
// for the new content, "<target>" + kAsideTag + n for the old entry moved aside.
inline constexpr char kStagedTag[] = ".~tessel-";
inline constexpr char kAsideTag[] = ".~tessel-old-";

// "<gameDir>\" + `name`, the path of one of the list's two names in the game folder.
//   ("D:\Game", kCommitListName) => "D:\Game\~tessel-commit"
std::string CommitListPath(const std::string& gameDir, const char* name = kCommitListName);

// The list as text: "TESSEL-COMMIT 1", one line per move and per folder (tab-separated fields,
// names with '%', tab and line breaks escaped as "%xx"), and the line "end\t<MD5 of all before>".
std::string FormatCommitList(const CommitList& list);

// Reads the text back. False when it is damaged (the version line, a line's form, the check
// value or the end line does not hold) or when it names anything that is not inside the game
// folder, or a staged or moved-aside name that is not its target's.
bool ParseCommitList(const std::string& text, CommitList* list);

// Writes the list to "<gameDir>\\~tessel-commit": under the temporary name first, written through
// to the disk, then renamed, so that the list either is complete or is not there. Fails (and
// leaves nothing) when a list is there already.
bool WriteCommitList(const std::string& gameDir, const CommitList& list);

// Looks for the list in `gameDir` and reads it: kAbsent when there is none, kDamaged when it
// cannot be read or ParseCommitList refuses it.
enum class CommitListState { kAbsent, kDamaged, kRead };
CommitListState ReadCommitList(const std::string& gameDir, CommitList* list);

// Removes the list (and a temporary one). False when a list is there and cannot be removed.
bool RemoveCommitList(const std::string& gameDir);
