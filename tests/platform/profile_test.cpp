// INI profile reading of the platform layer: Windows behaviour as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/WinFiles.h"
#include "platform/WinProfile.h"
#include "support/ScratchDir.h"

using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

namespace {

// Lines end in CRLF in the first section and LF afterwards, and the last line has no line end. A
// second "[version]" differs from "[Version]" only in case, and "Dup" and "dup" are one key in two
// cases.
const char kIni[] =
    "\xEF\xBB\xBF"
    "; leading comment\r\n"
    "[Version]\r\n"
    "Version=0.01.0000\r\n"
    "  Spaced Key   =   padded value   \r\n"
    "Quoted=\"  inside quotes  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"abc'\r\n"
    "OneQuote=\"\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    ";Commented=yes\r\n"
    "  ;AlsoCommented=yes\r\n"
    "Inline=a ; not a comment\r\n"
    "NoEquals\r\n"
    "Long=abcdefghij\r\n"
    "[ Numbers ]\n"
    "Plain=42\n"
    "Negative=-17\n"
    "Plus=+8\n"
    "Trailing=12ab\n"
    "Text=abc\n"
    "Blank=\n"
    "QuotedNum=\"7\"\n"
    "Huge=99999999999\n"
    "HugeNegative=-99999999999\n"
    "[version]\n"
    "OnlyInSecond=hidden\n"
    "Version=shadowed\n"
    "[Last]\n"
    "NoLineEnd=end";

}  // namespace

TEST(Profile, StringValuesTable) {
  ScratchDir dir("profile");
  // sizeof kIni - 1 drops the string's terminating NUL, so the file ends right after "end".
  WriteFileBytes(dir / "Game Info.ini", std::string(kIni, sizeof kIni - 1));
  const std::string path = (dir / "Game Info.ini").string();

  // size is the buffer length passed to the call; the real buffer is always 260, so a smaller size
  // tests truncation. For example, Long with size 5 gives "abcd" and a return of 4.
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    const char* expected;
  } cases[] = {
      {"Version", "Version", "", 260, "0.01.0000"},
      {"VERSION", "version", "", 260, "0.01.0000"},  // names without regard to case
      {"Version", "Spaced Key", "", 260, "padded value"},
      {"Version", "Quoted", "", 260, "  inside quotes  "},
      {"Version", "Single", "", 260, "x"},
      {"Version", "Mismatched", "", 260, "\"abc'"},
      {"Version", "OneQuote", "", 260, "\""},
      {"Version", "Empty", "def", 260, ""},  // present but empty: no default
      {"Version", "Dup", "", 260, "first"},
      {"Version", "Commented", "none", 260, "none"},
      {"Version", ";Commented", "none", 260, "none"},
      {"Version", "AlsoCommented", "none", 260, "none"},
      {"Version", "Inline", "", 260, "a ; not a comment"},
      {"Version", "NoEquals", "dflt", 260, "dflt"},
      {"Version", "OnlyInSecond", "dflt", 260, "dflt"},  // the first section only
      {"Numbers", "Plain", "", 260, "42"},               // "[ Numbers ]" trimmed
      {"Last", "NoLineEnd", "", 260, "end"},
      {"Version", "Long", "", 5, "abcd"},  // cut to size - 1
      {"Version", "Long", "", 1, ""},
      {"Version", "Missing", "fallback", 260, "fallback"},
      {"Version", "Missing", "fallback  \t ", 260, "fallback"},  // default loses trailing blanks
      {"Version", "Missing", "fallback", 4, "fal"},              // default cut too
      {"Nowhere", "Version", "x", 260, "x"},
      {"Version", "Missing", nullptr, 260, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    char buffer[260];
    // Filling with '#' first makes a missing terminator show up as a mismatch in EXPECT_STREQ.
    std::memset(buffer, '#', sizeof buffer);
    const DWORD n =
        GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, c.size, path.c_str());
    EXPECT_STREQ(buffer, c.expected);
    // The return value is the length copied without its NUL, the same for a found value and for
    // the default.
    EXPECT_EQ(n, std::strlen(c.expected));
  }
}

// Numbers are read from leading digits with an optional sign: "12ab" gives 12, "abc" gives 0, a
// blank value gives the default, and quotes are stripped first. Values beyond 32 bits saturate, so
// Huge gives 0xFFFFFFFF and HugeNegative gives 0x80000000.
TEST(Profile, IntValuesTable) {
  ScratchDir dir("profile");
  WriteFileBytes(dir / "n.ini", std::string(kIni, sizeof kIni - 1));
  const std::string path = (dir / "N.INI").string();  // path rules apply here too
  struct Case {
    const char* key;
    INT fallback;
    UINT expected;
  } cases[] = {
      {"Plain", 5, 42},
      {"Negative", 5, static_cast<UINT>(-17)},
      {"Plus", 5, 8},
      {"Trailing", 5, 12},
      {"Text", 5, 0},
      {"Blank", 5, 5},
      {"QuotedNum", 5, 7},
      {"Huge", 5, 0xFFFFFFFFu},
      {"HugeNegative", 5, 0x80000000u},
      {"Missing", -3, static_cast<UINT>(-3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The section is asked for as "numbers", which matches "[ Numbers ]" once trimmed and compared
    // without regard to case.
    EXPECT_EQ(GetPrivateProfileIntA("numbers", c.key, c.fallback, path.c_str()), c.expected);
  }
}

TEST(Profile, MissingFileGivesTheDefault) {
  ScratchDir dir("profile");
  const std::string path = (dir / "none.ini").string();
  char buffer[16];
  // A missing file still copies the default and returns its length of 4, and leaves
  // ERROR_FILE_NOT_FOUND as the last error.
  EXPECT_EQ(GetPrivateProfileStringA("a", "b", "dflt", buffer, sizeof buffer, path.c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileIntA("a", "b", 9, path.c_str()), 9u);
  // A folder at the path is treated like a missing file.
  EXPECT_EQ(GetPrivateProfileIntA("a", "b", 9, dir.str().c_str()), 9u);  // a folder
  // With a size of 0 nothing can be copied and the call returns 0.
  EXPECT_EQ(GetPrivateProfileStringA("a", "b", "d", buffer, 0, path.c_str()), 0u);
}

// The parsed file is kept between calls; a rewrite of the same size must still be seen, and so
// must a different file at the same path.
TEST(Profile, ChangedFileIsReadAgain) {
  ScratchDir dir("profile");
  const auto path = dir / "changing.ini";
  char buffer[16];
  WriteFileBytes(path, "[S]\nKey=one\n");
  GetPrivateProfileStringA("S", "Key", "", buffer, sizeof buffer, path.string().c_str());
  EXPECT_STREQ(buffer, "one");
  // "two" has the same length as "one", so the file size alone cannot show that it changed.
  WriteFileBytes(path, "[S]\nKey=two\n");
  GetPrivateProfileStringA("S", "Key", "", buffer, sizeof buffer, path.string().c_str());
  EXPECT_STREQ(buffer, "two");
  std::filesystem::remove(path);
  // The file is removed and then written again at the same path, and the key is asked for in lower
  // case.
  WriteFileBytes(path, "[S]\nKey=three\n");
  GetPrivateProfileStringA("S", "key", "", buffer, sizeof buffer, path.string().c_str());
  EXPECT_STREQ(buffer, "three");
  std::filesystem::remove(path);
  // Once the file is gone, the kept parse is not used and the default 5 comes back.
  EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 5, path.string().c_str()), 5u);
}

TEST(Profile, LargeFilesAndBinaryGarbage) {
  ScratchDir dir("profile");
  // A key behind several megabytes of other sections, and a value far longer than the buffer.
  std::string text;
  // 50000 small sections come before the target, so the file is several megabytes long.
  for (int i = 0; i < 50000; ++i) {
    text += "[S" + std::to_string(i) + "]\nKey=value " + std::to_string(i) + "\n";
  }
  text += "[Target]\nKey=" + std::string(100000, 'v') + "\n";
  WriteFileBytes(dir / "big.ini", text);
  char buffer[260];
  const std::string big = (dir / "big.ini").string();
  // The 100000-character value is cut to the buffer size minus one, which is 259.
  EXPECT_EQ(GetPrivateProfileStringA("target", "key", "", buffer, sizeof buffer, big.c_str()),
            259u);
  // "value 49999" is 11 characters long.
  EXPECT_EQ(GetPrivateProfileStringA("S49999", "Key", "", buffer, sizeof buffer, big.c_str()), 11u);
  EXPECT_STREQ(buffer, "value 49999");

  // Arbitrary bytes, NULs included: lookups end normally and a NUL ends a value.
  std::mt19937 random(1234);
  std::string garbage;
  // The fixed seed makes the garbage bytes the same on every run.
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() % 256);
  garbage += "\n[G]\nK=ab";
  garbage += '\0';
  garbage += "cd\n";
  WriteFileBytes(dir / "garbage.ini", garbage);
  const std::string bad = (dir / "garbage.ini").string();
  // The value stops at the NUL, so "ab" with a length of 2 is returned and "cd" is dropped.
  EXPECT_EQ(GetPrivateProfileStringA("G", "K", "", buffer, sizeof buffer, bad.c_str()), 2u);
  EXPECT_STREQ(buffer, "ab");
  // These two calls only have to return; their results are not checked.
  GetPrivateProfileStringA("[", "=", "", buffer, sizeof buffer, bad.c_str());
  GetPrivateProfileIntA("", "", 1, bad.c_str());
}

TEST(Profile, ParserEntryPoint) {
  using platform::FindProfileValue;
  // The call gives std::nullopt when nothing matches, as opposed to an empty value; section and
  // key names are compared without regard to case.
  EXPECT_EQ(FindProfileValue("[a]\nk=v", "A", "K"), "v");
  EXPECT_EQ(FindProfileValue("k=v\n[a]\n", "a", "k"), std::nullopt);  // before any section
  EXPECT_EQ(FindProfileValue("[a\nk=v", "a", "k"), "v");              // unclosed header
  EXPECT_EQ(FindProfileValue("[a]\rk=v\r", "a", "k"), "v");           // CR alone ends a line
  EXPECT_EQ(FindProfileValue("", "a", "k"), std::nullopt);
  // An empty section "[]" and an empty key before "=" still match empty names.
  EXPECT_EQ(FindProfileValue("[]\n=v", "", ""), "v");
}
