// CRC-32 and MD5 digests: known answers, raw and hex forms, argument checks, files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <zlib.h>

#include "ZuChecksum.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// Views the string's characters as the unsigned bytes that the digest calls take, without copying
// them.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Hands out one CRC object and one MD5 object that every test shares; any kind other than
// ZU_KIND_CRC gets the MD5 one. The tests therefore rely on a digest call carrying nothing over
// into the next call on the same object.
ZuChecksum& Object(int kind) {
  static ZuChecksum_CRC crc;
  static ZuChecksum_MD5 md5;
  return kind == ZU_KIND_CRC ? static_cast<ZuChecksum&>(crc) : md5;
}

struct KnownAnswer {
  int kind;
  std::string input;
  std::string hex;
};

// MD5: RFC 1321, appendix A.5. CRC-32: the common check value of "123456789" (0xCBF43926) and
// 0x352441C2 for "abc", written least significant byte first.
const KnownAnswer kKnownAnswers[] = {
    {ZU_KIND_CRC, "", "00000000"},
    {ZU_KIND_CRC, "abc", "C2412435"},
    {ZU_KIND_CRC, "123456789", "2639F4CB"},
    {ZU_KIND_MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
    {ZU_KIND_MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
    {ZU_KIND_MD5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
};

TEST(ChecksumTest, KindCodes) {
  EXPECT_EQ(ZuChecksum_CRC().GetKind(), 1);
  EXPECT_EQ(ZuChecksum_MD5().GetKind(), 3);
}

// Each known answer is checked three ways (buffer, string, file), and all three must give the same
// hex text.
TEST(ChecksumTest, KnownAnswersFromBuffersStringsAndFiles) {
  ScratchDir dir("checksum-kat");
  for (const auto& row : kKnownAnswers) {
    SCOPED_TRACE(row.input + " kind " + std::to_string(row.kind));
    ZuChecksum& sum = Object(row.kind);
    // Empty input is left out of the buffer and string forms because those forms return 0 on empty
    // input. The file form still runs with an empty file and must give the empty-input digest.
    if (!row.input.empty()) {
      std::string hex;
      EXPECT_EQ(sum.MakeDigestHex(Bytes(row.input), row.input.size(), &hex), 1);
      EXPECT_EQ(hex, row.hex);
      std::string fromString;
      EXPECT_EQ(sum.MakeStringDigestHex(row.input, &fromString), 1);
      EXPECT_EQ(fromString, row.hex);
    }
    // Every row rewrites the same file name, so each row reads only its own input.
    const auto file = dir / "data.bin";
    WriteFileBytes(file, row.input);
    std::string fromFile;
    EXPECT_EQ(sum.MakeFileDigestHex(file.string(), &fromFile), 1);
    EXPECT_EQ(fromFile, row.hex);
  }
}

TEST(ChecksumTest, RawDigestsAreExactlyDigestSized) {
  ScratchDir dir("checksum-raw");
  const auto file = dir / "abc.txt";
  WriteFileBytes(file, "abc");
  struct Row {
    int kind;
    std::size_t size;
    std::string hex;
  };
  for (const Row& row : {Row{ZU_KIND_CRC, 4, "C2412435"},
                         Row{ZU_KIND_MD5, 16, "900150983CD24FB0D6963F7D28E17F72"}}) {
    ZuChecksum& sum = Object(row.kind);
    // Sixteen bytes is enough for the larger of the two digests, the 16-byte MD5.
    unsigned char expected[16];
    for (std::size_t i = 0; i < row.size; ++i) {
      // Turns each pair of hex characters into one byte: "C2412435" gives 0xC2, 0x41, 0x24, 0x35.
      expected[i] = static_cast<unsigned char>(std::stoi(row.hex.substr(2 * i, 2), nullptr, 16));
    }
    // The buffers are larger than any digest and are filled with 0xEE. A changed byte at index
    // row.size then shows that a call wrote beyond the digest's length.
    unsigned char fromBuffer[20];
    unsigned char fromString[20];
    unsigned char fromFile[20];
    std::memset(fromBuffer, 0xEE, sizeof fromBuffer);
    std::memset(fromString, 0xEE, sizeof fromString);
    std::memset(fromFile, 0xEE, sizeof fromFile);
    EXPECT_EQ(sum.MakeDigest(Bytes("abc"), 3, fromBuffer), 1);
    EXPECT_EQ(sum.MakeStringDigest("abc", fromString), 1);
    EXPECT_EQ(sum.MakeFileDigest(file.string(), fromFile), 1);
    for (unsigned char* out : {fromBuffer, fromString, fromFile}) {
      EXPECT_EQ(std::memcmp(out, expected, row.size), 0);
      EXPECT_EQ(out[row.size], 0xEE) << "wrote past the digest";
    }
  }
}

TEST(ChecksumTest, HexIsAppendedToExistingText) {
  for (int kind : {ZU_KIND_CRC, ZU_KIND_MD5}) {
    std::string out = "prefix:";
    // The hex forms append to the output string rather than replace it, so the "prefix:" text must
    // still lead.
    ASSERT_EQ(Object(kind).MakeDigestHex(Bytes("a b"), 3, &out), 1);
    std::string alone;
    ASSERT_EQ(Object(kind).MakeStringDigestHex("a b", &alone), 1);
    EXPECT_EQ(out, "prefix:" + alone);
    // Each digest byte becomes two hex characters: 4 CRC bytes give 8, and 16 MD5 bytes give 32.
    EXPECT_EQ(alone.size(), kind == ZU_KIND_CRC ? 8u : 32u);
  }
}

TEST(ChecksumErrorTest, NullAndEmptyArgumentsWriteNothing) {
  for (int kind : {ZU_KIND_CRC, ZU_KIND_MD5}) {
    ZuChecksum& sum = Object(kind);
    unsigned char out[16];
    std::memset(out, 0xEE, sizeof out);
    // A null pointer, a zero length, an empty string or an empty path must each return 0 and leave
    // the 0xEE fill untouched.
    EXPECT_EQ(sum.MakeDigest(nullptr, 3, out), 0);
    EXPECT_EQ(sum.MakeDigest(Bytes("abc"), 0, out), 0);
    EXPECT_EQ(sum.MakeDigest(Bytes("abc"), 3, nullptr), 0);
    EXPECT_EQ(sum.MakeStringDigest("", out), 0);
    EXPECT_EQ(sum.MakeStringDigest("abc", nullptr), 0);
    EXPECT_EQ(sum.MakeFileDigest("", out), 0);
    for (unsigned char b : out) EXPECT_EQ(b, 0xEE);

    // If "kept" stays exactly as it is, a failing call neither appended anything nor cleared the
    // string.
    std::string hex = "kept";
    EXPECT_EQ(sum.MakeDigestHex(nullptr, 3, &hex), 0);
    EXPECT_EQ(sum.MakeDigestHex(Bytes("abc"), 0, &hex), 0);
    EXPECT_EQ(sum.MakeDigestHex(Bytes("abc"), 3, nullptr), 0);
    EXPECT_EQ(sum.MakeStringDigestHex("", &hex), 0);
    EXPECT_EQ(sum.MakeFileDigestHex("", &hex), 0);
    EXPECT_EQ(hex, "kept");
  }
}

TEST(ChecksumErrorTest, MissingFileOrFolderGivesZeroAndLeavesOutput) {
  ScratchDir dir("checksum-missing");
  for (int kind : {ZU_KIND_CRC, ZU_KIND_MD5}) {
    ZuChecksum& sum = Object(kind);
    // The two paths are a file that does not exist and the scratch folder itself, which is a
    // directory and not a file.
    for (const std::string& path : {(dir / "missing.zip").string(), dir.str()}) {
      SCOPED_TRACE(path);
      std::string hex;
      EXPECT_EQ(sum.MakeFileDigestHex(path, &hex), 0);
      EXPECT_EQ(hex, "");
      unsigned char out[16];
      std::memset(out, 0xEE, sizeof out);
      EXPECT_EQ(sum.MakeFileDigest(path, out), 0);
      for (unsigned char b : out) EXPECT_EQ(b, 0xEE);
    }
  }
}

TEST(ChecksumTest, FileDigestEqualsDigestOfItsBytesThroughWindowsPath) {
  ScratchDir dir("checksum-file");
  std::string bytes;
  // Gives 300000 bytes of a fixed pattern; for example, i = 1 gives 7919 >> 3 = 989, which is
  // stored as 221.
  for (std::uint32_t i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 7919u) >> 3));
  std::filesystem::create_directory(dir / "Data");
  WriteFileBytes(dir / "Data" / "Pack.ZIP", bytes);
  // The file is created as "Data/Pack.ZIP" but opened with backslashes and lower case, so the call
  // must still find it under that spelling.
  const std::string windowsPath = dir.str() + "\\data\\pack.zip";
  for (int kind : {ZU_KIND_CRC, ZU_KIND_MD5}) {
    std::string fromBytes;
    std::string fromFile;
    ASSERT_EQ(Object(kind).MakeDigestHex(Bytes(bytes), bytes.size(), &fromBytes), 1);
    ASSERT_EQ(Object(kind).MakeFileDigestHex(windowsPath, &fromFile), 1);
    EXPECT_EQ(fromFile, fromBytes);
  }
}

// A sparse file just over 2 GiB: the file is streamed, so sizes past 32 bits hash in full.
TEST(ChecksumTest, FileOverTwoGibibytesIsHashedWhole) {
  ScratchDir dir("checksum-big");
  const auto file = dir / "big.bin";
  // The size is 2^31 + 3 = 2147483651 bytes, and its last three bytes are "abc".
  const std::uint64_t size = (std::uint64_t{1} << 31) + 3;
  {
    std::ofstream out(file, std::ios::binary);
    // Seeking past the end and then writing leaves the gap to be read back as zero bytes.
    out.seekp(static_cast<std::streamoff>(size - 3));
    out.write("abc", 3);
    ASSERT_TRUE(out.good());
  }
  // Reference value from zlib: the CRC of 2^31 zero bytes by doubling with crc32_combine,
  // then the three letters appended.
  const std::string mebibyte(1 << 20, '\0');
  uLong zeros = crc32(0L, Bytes(mebibyte), mebibyte.size());
  // Each pass joins the running CRC with itself, which doubles the length it covers. Eleven passes
  // (lengths 2^20 through 2^30) take the coverage from 2^20 to 2^31 zero bytes.
  for (z_off_t length = 1 << 20; length < (z_off_t{1} << 31); length *= 2) {
    zeros = crc32_combine(zeros, zeros, length);
  }
  const uLong value = crc32_combine(zeros, crc32(0L, Bytes("abc"), 3), 3);
  char expected[9];
  // Prints the least significant byte first, the same form the table uses: 0x352441C2 becomes
  // "C2412435".
  std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X", static_cast<unsigned>(value & 0xFF),
                static_cast<unsigned>((value >> 8) & 0xFF), static_cast<unsigned>((value >> 16) & 0xFF),
                static_cast<unsigned>((value >> 24) & 0xFF));

  std::string hex;
  // A fresh CRC object is used here, not the shared one from Object.
  ASSERT_EQ(ZuChecksum_CRC().MakeFileDigestHex(file.string(), &hex), 1);
  EXPECT_EQ(hex, expected);
}

}  // namespace
