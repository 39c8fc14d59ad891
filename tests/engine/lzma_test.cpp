// LZMA block streams: detection, in-place unpacking of one and several blocks, and every way a
// stream can be corrupt.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "LzmaBlocks.h"
#include "ZuPatchUser.h"
#include "patchkit/LzmaBlockWriter.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// Varied but compressible content of `size` bytes.
std::string Content(std::size_t size, unsigned seed = 1) {
  // Every step updates x with a fixed multiplier and increment, and bits 16 to 18 of x pick one of
  // eight letters. The same seed always yields the same bytes, and the small alphabet keeps the
  // data compressible.
  std::string out(size, '\0');
  unsigned x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>("abcdefgh"[(x >> 16) & 7]);
  }
  return out;
}

// Writes little-endian: 0x01020304 becomes the bytes 04 03 02 01. The cases below use offset 4 for
// the stated unpacked size and offset 8 for the block length.
void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

TEST(CheckIsLzma, LooksAtTheFirstTwelveBytes) {
  struct Case {
    const char* label;
    std::string bytes;
    int result;
    const char* logged;  // nullptr: no error line
  };
  // A file with the magic but only eleven bytes fails as a read error, as does an empty one. Other
  // magic gives 0 with no error line.
  const Case cases[] = {
      {"block header", "LZMA" + std::string(8, '\x01'), 1, nullptr},
      {"other magic", "PK\x03\x04" + std::string(8, '\0'), 0, nullptr},
      {"magic but eleven bytes", "LZMA" + std::string(7, '\0'), 0, "file read error"},
      {"empty", "", 0, "file read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("lzma-check");
    ScopedCurrentDir cwd(dir.path());
    WriteFileBytes(dir / "f.bin", c.bytes);
    ZuPatchUser engine(nullptr);
    EXPECT_EQ(engine.CheckIsLzma("f.bin"), c.result);
    const std::string log = ReadFileBytes(dir / "Launch.log");
    // Every call logs its start line, whatever the result.
    EXPECT_NE(log.find("]: Start CheckIsLzma\n"), std::string::npos);
    if (c.logged) {
      EXPECT_NE(log.find(std::string(",Analysis Error, ") + c.logged + "  Path =f.bin\n"),
                std::string::npos)
          << log;
    }
  }
  ScratchDir dir("lzma-check-missing");
  ScopedCurrentDir cwd(dir.path());
  ZuPatchUser engine(nullptr);
  // A missing file gets its own error line, different from the short-read one.
  EXPECT_EQ(engine.CheckIsLzma("none.bin"), 0);
  EXPECT_NE(ReadFileBytes(dir / "Launch.log")
                .find(",Analysis Error, CheckIsLzma error  Path =none.bin\n"),
            std::string::npos);
}

TEST(DoUnLzma, UnpacksOneAndThreeBlocksInPlace) {
  // At 1 MiB the 300000 bytes fit in one block; at 120000 they split into three blocks of 120000,
  // 120000 and 60000.
  for (const std::size_t blockSize : {std::size_t{1} << 20, std::size_t{120000}}) {
    SCOPED_TRACE(blockSize);
    ScratchDir dir("lzma-unpack");
    ScopedCurrentDir cwd(dir.path());
    const std::string plain = Content(300000);
    const std::string packed = patchkit::MakeLzmaBlocks(plain, blockSize);
    ASSERT_FALSE(packed.empty());
    std::filesystem::create_directories(dir / "TempUpdata" / "Unzip" / "data");
    WriteFileBytes(dir / "TempUpdata" / "Unzip" / "data" / "a.bin", packed);

    ZuPatchUser engine(nullptr);
    // The name is relative to TempUpdata\Unzip in the current folder and uses a backslash
    // separator.
    ASSERT_EQ(engine.DoUnLzma("data\\a.bin"), 1);
    EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "data" / "a.bin"), plain);
    // The work file stays in the unpack folder until the work folder goes.
    EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unpack" / "data" / "a.bin"), plain);
  }
}

TEST(DoUnLzma, RefusesCorruptStreams) {
  const std::string plain = Content(50000);
  const std::string one = patchkit::MakeLzmaBlock(plain);
  ASSERT_GT(one.size(), 40u);
  struct Case {
    const char* label;
    std::string bytes;
  };
  std::string badMagic = one + one;
  // The first magic byte of the second block is overwritten.
  badMagic[one.size()] = 'X';
  std::string shortLength = one;
  PutU32(shortLength, 8, 16);
  std::string pastEnd = one + one;
  // The second block claims one byte more than the stream still holds.
  PutU32(pastEnd, one.size() + 8, static_cast<std::uint32_t>(one.size() + 1));
  // A trailing header of six bytes is shorter than the twelve a block header needs.
  std::string truncatedHeader = one + "LZMA\x01\x00";
  std::string badData = one;
  std::memset(badData.data() + 17, 0xFF, 16);
  std::string hugeSize = one;
  // The stated unpacked size, 0xFFFFFFF0, is over the limit.
  PutU32(hugeSize, 4, 0xFFFFFFF0u);
  std::string truncatedData = one.substr(0, one.size() - 10);
  // Ten bytes are dropped, and the length field is rewritten to match, so only the decoder can
  // notice the cut.
  PutU32(truncatedData, 8, static_cast<std::uint32_t>(truncatedData.size()));
  const Case cases[] = {
      {"second block without magic", badMagic},   {"block length under 17", shortLength},
      {"last block past the end", pastEnd},       {"header cut short", truncatedHeader},
      {"decoder error", badData},                 {"unpacked size over the limit", hugeSize},
      {"coded data cut short", truncatedData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("lzma-bad");
    ScopedCurrentDir cwd(dir.path());
    std::filesystem::create_directories(dir / "TempUpdata" / "Unzip");
    WriteFileBytes(dir / "TempUpdata" / "Unzip" / "a.bin", c.bytes);
    ZuPatchUser engine(nullptr);
    EXPECT_EQ(engine.DoUnLzma("a.bin"), 0);
    // The packed member is only replaced after a complete unpack.
    EXPECT_EQ(ReadFileBytes(dir / "TempUpdata" / "Unzip" / "a.bin"), c.bytes);
  }
}

TEST(DoUnLzma, RefusesEmptyMissingAndClimbingNames) {
  ScratchDir dir("lzma-names");
  ScopedCurrentDir cwd(dir.path());
  ZuPatchUser engine(nullptr);
  EXPECT_EQ(engine.DoUnLzma(""), 0);
  EXPECT_NE(ReadFileBytes(dir / "Launch.log").find(",Analysis Error,DoUnLzma error  Path =\n"),
            std::string::npos);
  EXPECT_EQ(engine.DoUnLzma("missing.bin"), 0);

  // "TempUpdata\Unzip\..\..\outside.bin" names a file beside the work folder.
  const std::string packed = patchkit::MakeLzmaBlocks("outside", 1024);
  WriteFileBytes(dir / "outside.bin", packed);
  std::filesystem::create_directories(dir / "TempUpdata" / "Unzip");
  // Two ".." parts would climb out of TempUpdata\Unzip. The result 0 and the unchanged bytes show
  // the name is refused.
  EXPECT_EQ(engine.DoUnLzma("..\\..\\outside.bin"), 0);
  EXPECT_EQ(ReadFileBytes(dir / "outside.bin"), packed);
}

TEST(LzmaUncompressToBuffer, ReusesOneGrowingBuffer) {
  const std::string small = patchkit::MakeLzmaBlock(Content(1000, 2));
  const std::string large = patchkit::MakeLzmaBlock(Content(100000, 3));
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  unsigned char* out = nullptr;
  std::size_t outLen = 0;

  // The large block runs first, so the shared buffer grows to 100000 bytes and the smaller result
  // fits in it afterwards.
  ASSERT_TRUE(LzmaUncompressToBuffer(bytes(large), large.size(), &out, &outLen));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLen), Content(100000, 3));
  unsigned char* const first = out;
  ASSERT_TRUE(LzmaUncompressToBuffer(bytes(small), small.size(), &out, &outLen));
  EXPECT_EQ(out, first);  // a smaller block does not reallocate
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLen), Content(1000, 2));

  // A null input, a null output pointer or a null length each fail, and so does a 16-byte input
  // that is too short to be a block.
  EXPECT_FALSE(LzmaUncompressToBuffer(nullptr, 100, &out, &outLen));
  EXPECT_FALSE(LzmaUncompressToBuffer(bytes(small), small.size(), nullptr, &outLen));
  EXPECT_FALSE(LzmaUncompressToBuffer(bytes(small), small.size(), &out, nullptr));
  EXPECT_FALSE(LzmaUncompressToBuffer(bytes(small), 16, &out, &outLen));

  // After the shared buffer is released, the next call must allocate a new one and still succeed.
  ReleaseLzmaBuffer();
  ASSERT_TRUE(LzmaUncompressToBuffer(bytes(small), small.size(), &out, &outLen));
  EXPECT_EQ(outLen, 1000u);
}

TEST(LzmaUncompressToBuffer, StatedSizeBoundsTheOutputAndAnEndMarkEndsItEarlier) {
  const std::string plain = Content(5000, 4);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  unsigned char* out = nullptr;
  std::size_t outLen = 0;

  // The coded data ends with its end mark after 5000 bytes; the header states more.
  std::string marked = patchkit::MakeLzmaBlock(plain, true);
  // The header states 9000 bytes, but the end mark stops output after the 5000 that were coded.
  PutU32(marked, 4, 9000);
  ASSERT_TRUE(LzmaUncompressToBuffer(bytes(marked), marked.size(), &out, &outLen));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLen), plain);

  // A header stating fewer bytes than the data holds gets exactly that many.
  std::string cut = patchkit::MakeLzmaBlock(plain);
  // Output stops at the stated 1234 bytes even though more data follows.
  PutU32(cut, 4, 1234);
  ASSERT_TRUE(LzmaUncompressToBuffer(bytes(cut), cut.size(), &out, &outLen));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLen), plain.substr(0, 1234));
}

}  // namespace
