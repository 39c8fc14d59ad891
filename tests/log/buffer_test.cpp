// The handle's growable buffers: exact fits, doubling up to the maximum, the full buffer, resizing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../log/src/LogHandle.h"

namespace {

// Gives each test a fresh handle, whose line buffer starts as a 1024-byte block, and destroys it
// when the test ends.
struct Handle {
  Handle() : log(CreateLogHandle()) {}
  ~Handle() { DestroyLogHandle(log); }
  LOG* log;
};

// The buffer's text is every byte from base up to writePosition, so embedded zeros are kept.
std::string Text(const LOGBUF* b) { return std::string(b->base, b->writePosition - b->base); }
// Two bytes of each block are held back: a 1024-byte block with remaining 0 holds 1022 bytes of
// text.
int Used(const LOGBUF* b) { return b->size - b->remaining - 2; }

TEST(LogBufferTest, ExactFitHasNoZeroAndOneMoreGrows) {
  Handle h;
  LOGBUF* b = GetLogBuffer(h.log);
  ASSERT_EQ(b->size, 1024);
  ResetLogBuffer(b);
  std::string exact(1022, 'x');
  b->base[1022] = '#';  // the reserved byte behind an exact fit stays as it is
  EXPECT_EQ(FormatLogBuffer(h.log, b, "%s", exact.c_str()), 1022);
  EXPECT_EQ(b->remaining, 0);
  EXPECT_EQ(b->base[1022], '#');
  EXPECT_EQ(b->size, 1024);

  ResetLogBuffer(b);
  std::string more(1023, 'y');
  // One byte more than fits doubles the block to 2048, and this time the text is followed by a
  // zero.
  EXPECT_EQ(FormatLogBuffer(h.log, b, "%s", more.c_str()), 1023);
  EXPECT_EQ(b->size, 2048);
  EXPECT_EQ(Text(b), more);
  EXPECT_EQ(*b->writePosition, '\0');
  EXPECT_EQ(Used(b), 1023);
}

TEST(LogBufferTest, GrowthKeepsEarlierTextAndStopsAtTheMaximum) {
  Handle h;
  LOGBUF* b = GetLogBuffer(h.log);
  ResetLogBuffer(b);
  // "head 42|" is 8 bytes, and sixteen 1000-byte chunks bring the total to 16008. On the way the
  // block doubles through 2048, 4096, 8192 and 16384.
  ASSERT_EQ(FormatLogBuffer(h.log, b, "head %d|", 42), 8);
  std::string chunk(1000, 'c');
  int appended = 8;
  for (int i = 0; i < 16; ++i) {
    int r = FormatLogBuffer(h.log, b, "%s", chunk.c_str());
    ASSERT_EQ(r, 1000) << "chunk " << i;
    appended += r;
  }
  EXPECT_EQ(b->size, 16384);
  EXPECT_EQ(Used(b), appended);
  EXPECT_EQ(Text(b).substr(0, 8), "head 42|");

  // At the maximum: the text does not fit, nothing of it stays, a zero ends the earlier text.
  std::string before = Text(b);
  // 16384 - 2 - 16008 leaves 374 bytes, too few for another 1000-byte chunk, and the block can
  // grow no further.
  EXPECT_EQ(FormatLogBuffer(h.log, b, "%s", chunk.c_str()), LOG_ERR_BUFFER_FULL);
  EXPECT_EQ(Text(b), before);
  EXPECT_EQ(*b->writePosition, '\0');
  EXPECT_EQ(b->size, 16384);
  // Still usable: a short text fits into what is left.
  EXPECT_EQ(FormatLogBuffer(h.log, b, "%s", "end"), 3);
  // Memcat meets the same limit with 371 bytes left after "end", and the failed copy keeps
  // nothing.
  EXPECT_EQ(MemcatLogBuffer(h.log, b, chunk.data(), 1000), LOG_ERR_BUFFER_FULL);
  EXPECT_EQ(Text(b), before + "end");
}

TEST(LogBufferTest, MemcatAppendsBytesAndAZero) {
  Handle h;
  LOGBUF* b = GetLogBuffer(h.log);
  ResetLogBuffer(b);
  b->base[0] = 'z';
  // A zero-length copy still writes a zero at the write position, which the reset placed at base.
  EXPECT_EQ(MemcatLogBuffer(h.log, b, "ignored", 0), 0);
  EXPECT_EQ(b->base[0], '\0');
  EXPECT_EQ(b->writePosition, b->base);
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(MemcatLogBuffer(h.log, b, bytes, 3), 3);
  EXPECT_EQ(Text(b), std::string(bytes, 3));
  std::string big(3000, 'm');
  // 3 + 3000 = 3003 bytes exceed both 1022 and 2046, so the block doubles twice, to 4096.
  EXPECT_EQ(MemcatLogBuffer(h.log, b, big.data(), 3000), 3000);
  EXPECT_EQ(b->size, 4096);
  EXPECT_EQ(Text(b), std::string(bytes, 3) + big);
}

TEST(LogBufferTest, ResizeRules) {
  Handle h;
  LOGBUF* b = GetLogBuffer(h.log);
  // A value of -1 leaves that setting as it is, so here only the maximum changes.
  EXPECT_EQ(SetLogBufferSize(h.log, -1, 65536), 0);
  EXPECT_EQ(b->maximum, 65536);
  EXPECT_EQ(b->size, 1024);

  ResetLogBuffer(b);
  ASSERT_EQ(FormatLogBuffer(h.log, b, "%s", "kept text"), 9);
  EXPECT_EQ(SetLogBufferSize(h.log, 4096, -1), 0);
  EXPECT_EQ(b->maximum, 65536);
  EXPECT_EQ(b->size, 4096);
  EXPECT_EQ(Text(b), "kept text");
  // 4096 - 2 - 9 = 4085: growing the block keeps the text and recomputes the room.
  EXPECT_EQ(b->remaining, 4096 - 2 - 9);

  // Shrinking under the text cuts it; the room never exceeds the block.
  EXPECT_EQ(SetLogBufferSize(h.log, 6, -1), 0);
  // A 6-byte block holds 6 - 2 = 4 bytes of text.
  EXPECT_EQ(Text(b), "kept");
  EXPECT_EQ(b->remaining, 0);

  EXPECT_EQ(SetHexLogBufferSize(h.log, 2048, 4096), 0);
  EXPECT_EQ(GetHexLogBuffer(h.log)->size, 2048);
  EXPECT_EQ(GetHexLogBuffer(h.log)->maximum, 4096);
}

TEST(LogBufferTest, BadArguments) {
  Handle h;
  LOGBUF* b = GetLogBuffer(h.log);
  // Only -1 means "unchanged"; 0, 1 and other negative sizes are rejected and leave the 1024-byte
  // block.
  for (int size : {0, 1, -2}) {
    EXPECT_EQ(SetLogBufferSize(h.log, size, -1), LOG_ERR_PARAM) << size;
  }
  EXPECT_EQ(b->size, 1024);
  EXPECT_EQ(SetLogBufferSize(nullptr, 4096, -1), LOG_ERR_PARAM);
  EXPECT_EQ(SetHexLogBufferSize(nullptr, 4096, -1), LOG_ERR_PARAM);
  EXPECT_EQ(FormatLogBuffer(h.log, nullptr, "x"), LOG_ERR_PARAM);
  EXPECT_EQ(FormatLogBuffer(h.log, b, nullptr), LOG_ERR_PARAM);
  EXPECT_EQ(MemcatLogBuffer(h.log, b, nullptr, 1), LOG_ERR_PARAM);
  EXPECT_EQ(MemcatLogBuffer(h.log, b, "x", -1), LOG_ERR_PARAM);

  // A null handle matters only when the buffer has to grow.
  ResetLogBuffer(b);
  EXPECT_EQ(FormatLogBuffer(nullptr, b, "%d", 7), 1);
  std::string big(2000, 'g');
  // "7" fit in the 1022 bytes available, so the null handle was never needed. 2000 bytes need
  // growth, which fails without a handle and keeps "7".
  EXPECT_EQ(FormatLogBuffer(nullptr, b, "%s", big.c_str()), LOG_ERR_PARAM);
  EXPECT_EQ(MemcatLogBuffer(nullptr, b, big.data(), 2000), LOG_ERR_PARAM);
  EXPECT_EQ(Text(b), "7");
}

TEST(LogBufferTest, AppendBeforeTheFirstLineStartsAtTheBase) {
  Handle h;
  LOGBUF* b = GetHexLogBuffer(h.log);
  // A hex buffer that was never reset has a null write position; formatting into it starts at
  // base.
  ASSERT_EQ(b->writePosition, nullptr);
  EXPECT_EQ(FormatLogBuffer(h.log, b, "%s", "abc"), 3);
  EXPECT_EQ(Text(b), "abc");
  EXPECT_EQ(b->remaining, b->size - 2 - 3);
}

}  // namespace
