// Hex dumps: the exact layout, row counts, the printable-character column, level tests, an empty
// block, and a dump cut by the hex buffer's room.
#include <sys/mman.h>

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../log/src/LogHandle.h"
#include "support/LogLineRecorder.h"

namespace {

const std::string kHead =
    "             0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F    0123456789ABCDEF\r\n";

class LogHexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = CreateLogHandle();
    ASSERT_NE(log_, nullptr);
    SetLogLevel(log_, LOG_LEVEL_DEBUG);
    SetLogStyles(log_, LOG_STYLE_LOGLEVEL | LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
    ASSERT_EQ(testsupport::RecordLogLines(log_, &lines_), 0);
  }
  void TearDown() override { DestroyLogHandle(log_); }

  LOG* log_ = nullptr;
  std::vector<std::string> lines_;
};

TEST_F(LogHexTest, TwentyByteDump) {
  std::string block = "ABCDEFGHIJKLMNOP";
  block += std::string("\x0A\x7F\xC8 ", 4);
  ASSERT_EQ(InfoHexLog(log_, "f.c", 1, block.data(), 20, "dump %d", 20), 0);
  ASSERT_EQ(lines_.size(), 1u);
  const std::string expected =
      "INFO  | dump 20\r\n" + kHead +
      "0x00000000   41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP\r\n"
      "0x00000010   0A 7F C8 20 " + std::string(12 * 3, ' ') + "  ... " + std::string(12, ' ') +
      "\r\n";
  EXPECT_EQ(lines_[0], expected);
  // A full row is 79 characters before its line end.
  EXPECT_EQ(lines_[0].find("\r\n", 17 + kHead.size()), 17 + kHead.size() + 79);
}

TEST_F(LogHexTest, RowsPerStartedGroupOfSixteen) {
  SetLogStyles(log_, 0, nullptr);
  const std::string block(40, 'z');
  struct Case {
    int length;
    std::size_t rows;
  } cases[] = {{1, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}};
  for (const Case& c : cases) {
    lines_.clear();
    ASSERT_EQ(WriteHexLog(log_, "f.c", 1, LOG_LEVEL_INFO, block.data(), c.length, "x"), 0);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].size(), kHead.size() + c.rows * 81) << c.length;
  }
}

TEST_F(LogHexTest, EmptyBlocksAndLevels) {
  // No block: only the styled line; no block and no format: nothing at all.
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, nullptr, 10, "only %s", "text"), 0);
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, "abc", 0, "zero"), 0);
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, "abc", -3, "negative"), 0);
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, nullptr, 0, nullptr), 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{"INFO  | only text\r\n", "INFO  | zero\r\n",
                                              "INFO  | negative\r\n"}));
  // A block without a format is the dump alone.
  lines_.clear();
  EXPECT_EQ(WarnHexLog(log_, "f.c", 1, "A", 1, nullptr), 0);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].substr(0, kHead.size()), kHead);

  lines_.clear();
  SetLogLevel(log_, LOG_LEVEL_INFO);
  EXPECT_EQ(DebugHexLog(log_, "f.c", 1, "abc", 3, "hidden"), 0);
  SetLogLevel(log_, LOG_LEVEL_NOLOG);
  EXPECT_EQ(FatalHexLog(log_, "f.c", 1, "abc", 3, "hidden"), 0);
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(ErrorHexLog(nullptr, "f.c", 1, "abc", 3, "x"), LOG_ERR_PARAM);
  EXPECT_EQ(InfoHexLogG("f.c", 1, "abc", 3, "x"), LOG_ERR_PARAM);

  SetGlobalLOG(log_);
  SetLogLevel(log_, LOG_LEVEL_DEBUG);
  EXPECT_EQ(DebugHexLogG("f.c", 1, nullptr, 0, "twin"), 0);
  EXPECT_EQ(lines_, std::vector<std::string>{"DEBUG | twin\r\n"});
  SetGlobalLOG(nullptr);
}

TEST_F(LogHexTest, DumpLargerThanTheRoomIsCut) {
  SetLogStyles(log_, 0, nullptr);
  ASSERT_EQ(SetHexLogBufferSize(log_, 200, 200), 0);
  const std::string block(64, 'k');
  ASSERT_EQ(InfoHexLog(log_, "f.c", 1, block.data(), 64, "x"), 0);
  ASSERT_EQ(lines_.size(), 1u);
  const std::string& text = lines_[0];
  EXPECT_LE(text.size(), 198u);
  // The head row and the first row fit whole; of the rest, pieces that do not fit are missing
  // while smaller ones behind them may still be kept.
  EXPECT_EQ(text.substr(0, kHead.size()), kHead);
  std::string firstRow = "0x00000000   ";
  for (int i = 0; i < 16; ++i) firstRow += "6B ";
  firstRow += "  " + std::string(16, 'k') + "\r\n";
  EXPECT_EQ(text.substr(kHead.size(), 81), firstRow);
  EXPECT_LT(text.size(), kHead.size() + 4 * 81);
  EXPECT_EQ(text.find("0x00000030"), std::string::npos);

  // The largest block length: the dump stops where the room ends, and no row offset passes the
  // largest int. Only the pages of the first rows are ever touched.
  const std::size_t huge = static_cast<std::size_t>(INT_MAX);
  void* mapped =
      mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  lines_.clear();
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, mapped, INT_MAX, "x"), 0);
  munmap(mapped, huge);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].size(), 198u);
  EXPECT_EQ(lines_[0].substr(0, kHead.size()), kHead);
}

int g_vetoResult = 0;
int Veto(LOG*, void**, int, const char*, int) { return g_vetoResult; }

TEST_F(LogHexTest, FilterAndStyleResultsAreReturned) {
  SetFilterLogFunc(log_, Veto);
  g_vetoResult = 3;
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, "abc", 3, "x"), 3);
  g_vetoResult = -5;
  EXPECT_EQ(InfoHexLog(log_, "f.c", 1, "abc", 3, "x"), -5);
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(log_->lineTime.seconds, 0);
}

}  // namespace
