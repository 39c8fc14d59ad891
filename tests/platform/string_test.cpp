// Code-page conversions (UTF-8 as the ANSI code page), the character class test and the heap.
#include <gtest/gtest.h>

#include <string>

#include "platform/Win32.h"

namespace {

std::string ToAnsi(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr), size);
  out.pop_back();  // the terminator
  return out;
}

std::wstring ToWide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size), size);
  return out;
}

TEST(CodePages, RoundTripsAndReplacements) {
  const struct {
    std::wstring wide;
    std::string ansi;
  } cases[] = {
      {L"", ""},
      {L"0.01.0000", "0.01.0000"},
      {L"更新失败", "\xE6\x9B\xB4\xE6\x96\xB0\xE5\xA4\xB1\xE8\xB4\xA5"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToAnsi(c.wide), c.ansi);
    EXPECT_EQ(ToWide(c.ansi), c.wide);
  }
  // No scalar value: the default character; broken UTF-8: U+FFFD per bad byte.
  BOOL usedDefault = FALSE;
  const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, surrogate, -1, out, sizeof out, nullptr, &usedDefault), 4);
  EXPECT_STREQ(out, "a?b");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(ToWide("a\xFF\xE6\x9B" "b"), L"a\uFFFD\uFFFD\uFFFDb");
}

TEST(CodePages, SizesAndErrors) {
  char small[3];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abcd", -1, small, sizeof small, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abcd", 2, small, sizeof small, nullptr, nullptr), 2);
  EXPECT_EQ(WideCharToMultiByte(936, 0, L"abcd", -1, small, sizeof small, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, small, sizeof small, nullptr, nullptr), 0);
  wchar_t wide[2];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CharClass, AlphaNumeric) {
  for (wchar_t c : {L'a', L'Z', L'0', L'9', L'\u00E9', L'\u4E2D', static_cast<wchar_t>(0xFF80)}) {
    EXPECT_TRUE(IsCharAlphaNumericW(c)) << static_cast<int>(c);
  }
  for (wchar_t c : {L'-', L' ', L'\0', L'_', static_cast<wchar_t>(0xFFE0), static_cast<wchar_t>(0xFFFF)}) {
    EXPECT_FALSE(IsCharAlphaNumericW(c)) << static_cast<int>(c);
  }
}

TEST(ProcessHeap, ZeroedBlocks) {
  auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 10000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10000), std::string(10000, '\0'));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
}

}  // namespace

// Names compare as the file layer compares them: ASCII letters without regard to case, every
// other byte exactly and unsigned, so that the order is a usable sort order for names.
TEST(NoCaseCompare, FoldsAsciiOnly) {
  struct Row {
    const char* a;
    const char* b;
    size_t count;  // 0: _stricmp
    int sign;
  } rows[] = {
      {"GameInfo.INI", "gameinfo.ini", 0, 0},
      {"a", "B", 0, -1},
      {"b", "A", 0, 1},
      {"abc", "ab", 0, 1},
      {"\xC3\x84", "\xC3\xA4", 0, -1},  // "Ä" and "ä" differ: no folding beyond ASCII
      {"z", "\xC3\xA4", 0, -1},         // bytes compare unsigned
      {"a.dat.~tessel-1", "A.DAT", 5, 0},
      {"ab", "AB\0x", 3, 0},  // stops at the NUL
      {"abc", "abd", 2, 0},
  };
  for (const Row& row : rows) {
    const int r = row.count == 0 ? _stricmp(row.a, row.b) : _strnicmp(row.a, row.b, row.count);
    EXPECT_EQ((r > 0) - (r < 0), row.sign) << row.a << " / " << row.b;
  }
}
