// The one answer to "does this name stay inside its folder", for every name the patcher joins
// below a folder: zip members, file records, package names and payload paths. The names come
// from Windows-style data, so the rule reads them as Windows would resolve them on the system
// they were written for. Threading: a pure function; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when `name`, joined below a folder, names an entry inside that folder. '/' and '\\' both
// separate components, and Windows drops trailing blanks and dots from a component, so refused
// are: an empty name; an empty component (a leading, doubled or trailing separator: a root, a
// share, or no name at all); any ':' (a drive, or a stream of another file); any NUL byte (every
// system call would take the name as cut there: another entry); a component made only of dots
// and blanks other than "." itself (a parent however it is written); a name made of "."
// components alone (the folder itself, no entry in it); a name of the platform's path limit or
// more (platform::kMaxPathLength, Linux's PATH_MAX of 4096 bytes), which no system call would
// take, so a hostile name costs nothing beyond this check.
//   "Bin/a.dat" => true        "a/./b" => true          "a../b" => true
//   "../a" => false            "a/.. /b" => false        "a/.../b" => false
//   "\\a" => false             "a\\\\b" => false         "a\\" => false
//   "C:a" => false             "a.txt:stream" => false   "./." => false
//   "a/" x 2000 + "x" => true  "a/" x 2048 + "x" => false
bool IsContainedPath(std::string_view name);

// The components of `name` that name entries, in order: '/' and '\\' both separate, and "." and
// empty components (which name the folder they stand in) are left out.
//   ".\\Data//New.bin" => {"Data", "New.bin"}    "." => {}
std::vector<std::string_view> NameComponents(std::string_view name);

// The key under which a folder finds the entry that a contained name reaches: '/' and '\\' both
// separate, "." and empty components are skipped, and ASCII letters compare without regard to
// case, as the file layer resolves names. Two names reach one entry exactly when their keys are
// equal.
//   "Data/./New.BIN" => "data\\new.bin"    ".\\GameInfo.ini" => "gameinfo.ini"
//   "a\\\\b" => "a\\b"                      "a/b.dat" and "A\\B.DAT" => one key
std::string EntryKey(std::string_view name);
