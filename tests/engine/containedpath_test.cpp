// The containment rule shared by the unzip, the analysis, the copy phase, the patch check and
// the payload walk: one table of names and whether they stay inside their folder.
#include "ContainedPath.h"

#include <gtest/gtest.h>

namespace {

struct Row {
  const char* name;
  bool contained;
};

const Row kRows[] = {
    // Plain relative names, '/' or '\\' between the components.
    {"Bin/a.dat", true},
    {"AutoPatch_a\\p.zip", true},
    {"p.zip", true},
    {"a\\b\\c.dat", true},
    // Dots that are part of a name, and "." components, stay inside.
    {"a/..b/c..d/./e", true},
    {"a/./b", true},
    {".\\p.zip", true},
    {"..a", true},
    {"a..\\b", true},
    {"a. \\b", true},
    {" a", true},
    // No name at all, or only the folder itself.
    {"", false},
    {".", false},
    {"./.", false},
    {".\\.\\", false},
    // Parents, with either separator, anywhere in the name.
    {"..", false},
    {"../a", false},
    {"../evil.txt", false},
    {"..\\evil.txt", false},
    {"..\\p.zip", false},
    {"a/../../b", false},
    {"a/../../evil.txt", false},
    {"a\\..\\..\\p.zip", false},
    {"a/../p.zip", false},
    {"a\\..", false},
    // Parents written with trailing blanks or dots, which Windows drops.
    {"a/.. /../evil.txt", false},
    {".. \\a", false},
    {"..  ", false},
    {"a/.../b", false},
    {"a\\.. .\\b", false},
    {"a\\. .\\b", false},
    {"a\\. \\b", false},
    {"a\\ \\b", false},
    // Roots and shares.
    {"/evil.txt", false},
    {"\\evil.txt", false},
    {"\\a", false},
    {"\\p.zip", false},
    {"\\\\server\\share\\a", false},
    {"//server/share/a", false},
    // Empty components: doubled or trailing separators.
    {"a\\\\p.zip", false},
    {"a//b", false},
    {"a\\p.zip\\", false},
    {"a/", false},
    // Drives and streams: any ':'.
    {"C:a", false},
    {"C:evil.txt", false},
    {"C:\\evil.txt", false},
    {"C:\\p.zip", false},
    {"a\\b:c", false},
    {"a.txt:stream", false},
    {"a.txt::$DATA", false},
};

TEST(IsContainedPath, Table) {
  for (const Row& row : kRows) {
    EXPECT_EQ(IsContainedPath(row.name), row.contained) << '"' << row.name << '"';
  }
  // A NUL byte, which every system call would take as the name's end.
  EXPECT_FALSE(IsContainedPath(std::string_view("a.dat\0x", 7)));
}

// Names that reach one entry share a key; names that reach two do not.
TEST(EntryKey, Table) {
  const struct {
    const char* name;
    const char* key;
  } rows[] = {
      {"Data/./New.BIN", "data\\new.bin"},
      {".\\GameInfo.ini", "gameinfo.ini"},
      {"a\\\\b", "a\\b"},
      {"A/B.DAT", "a\\b.dat"},
      {"a.dat.", "a.dat."},
      {"\xc3\x89t\xc3\xa9.bin", "\xc3\x89t\xc3\xa9.bin"},  // letters beyond ASCII compare exactly
  };
  for (const auto& row : rows) EXPECT_EQ(EntryKey(row.name), row.key) << '"' << row.name << '"';
}

}  // namespace
