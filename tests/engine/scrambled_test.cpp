// Scrambled-file reader: key generation, header check, round trips through the fixture writer,
// plain-file acceptance and every failure path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ScrambledFile.h"
#include "patchkit/ScrambleWriter.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using patchkit::ScrambleBytes;
using patchkit::ScrambleFault;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;
using patchkit::WriteScrambledFile;

// Builds the reader's key with BuildScrambleKey on every construction, so two instances can be
// compared byte for byte and handed to the reader and the header check.
struct Key {
  unsigned char bytes[SCRAMBLE_KEY_SIZE];
  Key() { BuildScrambleKey(bytes); }
};

// Returns CRLF ini text with a Version and a FileList section, then numbered File lines until the
// size reaches atLeast. It can overshoot by up to one line, so callers that need an exact size cut
// it with substr.
std::string IniText(std::size_t atLeast) {
  std::string text = "[Version]\r\nVersion=0.01.0000\r\n[FileList]\r\n";
  // The size test runs before each append, so a request no larger than the 42-byte section header,
  // such as IniText(1), gets no File lines at all.
  for (int i = 0; text.size() < atLeast; ++i) {
    text += "File" + std::to_string(i) + "=data\\maps\\m" + std::to_string(i) + ".bin,1,2\r\n";
  }
  return text;
}

TEST(ScrambleKeyTest, GeneratorMatchesTheCRuntimeSequence) {
  // rand() after srand(1) in the Microsoft C runtime: 41, 18467, 6334, 26500, 19169, 15724.
  const unsigned draws[] = {41, 18467, 6334, 26500, 19169, 15724};
  // Seed 1 is checked against the listed draws reduced modulo 255. For example, 18467 % 255 gives
  // 107.
  unsigned char key[SCRAMBLE_KEY_SIZE];
  scramble_detail::FillKeyFromSeed(1, key);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(key[i], draws[i] % 255) << i;
}

TEST(ScrambleKeyTest, KeyIsStableAndNeverHolds255) {
  Key a;
  Key b;
  EXPECT_EQ(std::memcmp(a.bytes, b.bytes, SCRAMBLE_KEY_SIZE), 0);
  for (unsigned char byte : a.bytes) EXPECT_NE(byte, 255);
  // 32767 is a possible draw and must come out as 127, not 255 or 0.
  bool any = false;
  // Stops at the first seed whose key holds 254, the top of the modulo-255 range, while checking
  // every byte on the way for 255.
  for (std::uint32_t seed = 0; seed < 2000 && !any; ++seed) {
    unsigned char key[SCRAMBLE_KEY_SIZE];
    scramble_detail::FillKeyFromSeed(seed, key);
    for (unsigned char byte : key) {
      EXPECT_NE(byte, 255);
      any = any || byte == 254;
    }
  }
  EXPECT_TRUE(any);
}

TEST(ScrambledHeaderTest, MagicAndHeaderCopy) {
  Key key;
  const std::string file = ScrambleBytes("body");
  unsigned char header[SCRAMBLED_HEADER_SIZE];
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  // A null header pointer asks only for the check, with no copy of the header.
  EXPECT_TRUE(CheckScrambledHeader(bytes, key.bytes, nullptr));
  ASSERT_TRUE(CheckScrambledHeader(bytes, key.bytes, header));
  EXPECT_EQ(std::memcmp(header, "SEPCIAL_FILE_HD\0", 16), 0);
  // Bytes 24 to 31 of the header carry the body's CRC as 8 hex characters.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 24, 8), patchkit::Crc32Hex("body"));

  EXPECT_FALSE(CheckScrambledHeader(nullptr, key.bytes, header));
  // A header-sized run of plain bytes without the magic is rejected.
  std::string plain(100, 'x');
  EXPECT_FALSE(
      CheckScrambledHeader(reinterpret_cast<const unsigned char*>(plain.data()), key.bytes, header));
}

TEST(ScrambledFileTest, KeyRestartsEvery128BytesFromFileStart) {
  Key key;
  const std::string plain = IniText(300);
  const std::string file = ScrambleBytes(plain);
  // The scrambled file is the 100-byte header followed by a body of the plain text's length.
  ASSERT_EQ(file.size(), 100 + plain.size());
  auto at = [&](std::size_t offset) { return static_cast<unsigned char>(file[offset]); };
  auto plainAt = [&](std::size_t offset) { return static_cast<unsigned char>(plain[offset - 100]); };
  // The key index is the file offset modulo 128, counted from the file's start including the
  // header. So 100 uses key[100], 128 uses key[0], and 228 uses 228 - 128 = key[100].
  EXPECT_EQ(at(100), plainAt(100) ^ key.bytes[100]);
  EXPECT_EQ(at(128), plainAt(128) ^ key.bytes[0]);
  EXPECT_EQ(at(228), plainAt(228) ^ key.bytes[100]);
}

TEST(ScrambledFileTest, RoundTripsThroughWindowsStylePath) {
  ScratchDir dir("scr-round");
  ScopedCurrentDir cwd(dir.path());
  fs::create_directory(dir / "Temp");
  Key key;
  for (std::size_t size : {std::size_t{1}, std::size_t{27}, std::size_t{28}, std::size_t{5000}}) {
    std::string plain = IniText(size).substr(0, size);
    WriteScrambledFile(dir / "Temp" / "GameInfo.ini.UnCypt", plain);
    // The backslash path with lowercase "temp" must still reach the file in "Temp". On success the
    // file is rewritten in place with the plain text.
    EXPECT_TRUE(ReadScrambledFile(key.bytes, "temp\\GameInfo.ini.UnCypt")) << size;
    EXPECT_EQ(ReadFileBytes(dir / "Temp" / "GameInfo.ini.UnCypt"), plain) << size;
  }
}

TEST(ScrambledFileTest, HeaderOnlyFileBecomesEmpty) {
  ScratchDir dir("scr-empty");
  Key key;
  const auto file = dir / "empty.ini";
  WriteScrambledFile(file, "");
  // A file holding only the header is exactly 100 bytes long.
  ASSERT_EQ(fs::file_size(file), 100u);
  EXPECT_TRUE(ReadScrambledFile(key.bytes, file.string()));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(ScrambledFileTest, PlainAndShortFilesAreAcceptedUnchanged) {
  ScratchDir dir("scr-plain");
  Key key;
  const std::string scrambled = ScrambleBytes(IniText(200));
  // The cases are a plain ini, 99 bytes (shorter than a header), a scrambled file cut to 99 bytes
  // (magic present but too short), and an empty file. Each must pass and stay as it was.
  const std::string cases[] = {IniText(300), std::string(99, 'q'), scrambled.substr(0, 99), ""};
  for (const std::string& content : cases) {
    const auto file = dir / "plain.ini";
    WriteFileBytes(file, content);
    EXPECT_TRUE(ReadScrambledFile(key.bytes, file.string())) << content.size();
    EXPECT_EQ(ReadFileBytes(file), content);
  }
}

TEST(ScrambledFileTest, SizeLimit) {
  ScratchDir dir("scr-limit");
  Key key;
  const auto file = dir / "big.ini";
  // The largest accepted file: 2,097,151 bytes.
  const std::string body(SCRAMBLED_FILE_LIMIT - 1 - SCRAMBLED_HEADER_SIZE, 'b');
  WriteScrambledFile(file, body);
  EXPECT_TRUE(ReadScrambledFile(key.bytes, file.string()));
  EXPECT_EQ(ReadFileBytes(file), body);

  // One more body byte makes the file exactly SCRAMBLED_FILE_LIMIT long. That file is refused and
  // left on disk unchanged.
  const std::string tooBig = ScrambleBytes(body + "c");
  ASSERT_EQ(tooBig.size(), static_cast<std::size_t>(SCRAMBLED_FILE_LIMIT));
  WriteFileBytes(file, tooBig);
  EXPECT_FALSE(ReadScrambledFile(key.bytes, file.string()));
  EXPECT_EQ(ReadFileBytes(file), tooBig);
}

TEST(ScrambledFileErrorTest, CrcMismatchesLeaveThePlainBodyAndLog) {
  ScratchDir dir("scr-crc");
  ScopedCurrentDir cwd(dir.path());
  Key key;
  const std::string plain = IniText(400);
  struct Row {
    ScrambleFault fault;
    std::string body;
    std::string stored;
  };
  // A lowercased copy of the correct CRC shows that the stored hex is compared case-sensitively.
  std::string lower = patchkit::Crc32Hex(plain);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Each row holds the fault to write, the body expected on disk afterwards, and the stored CRC
  // expected in the message.
  const Row rows[] = {
      {ScrambleFault::kWrongCrc, plain, patchkit::Crc32Hex(plain + "x")},
      {ScrambleFault::kLowerCaseCrc, plain, lower},
      {ScrambleFault::kTruncated, plain.substr(0, plain.size() - 1), patchkit::Crc32Hex(plain)},
  };
  for (const Row& row : rows) {
    // Removing the log first means the search below can only find this row's line.
    fs::remove(dir / "Launch.log");
    const auto file = dir / "patch.ini";
    WriteScrambledFile(file, plain, row.fault);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadScrambledFile(key.bytes, file.string()));
    const std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes(file), row.body);
    // The message pairs the CRC of the body actually decoded with the CRC text stored in the
    // header.
    EXPECT_EQ(echo, "memcmp Error strCrc = " + patchkit::Crc32Hex(row.body) +
                        " cryptHead =" + row.stored + "\n");
    EXPECT_NE(ReadFileBytes(dir / "Launch.log").find(echo), std::string::npos);
  }
}

TEST(ScrambledFileErrorTest, CorruptedBodyByteFailsTheCrc) {
  ScratchDir dir("scr-corrupt");
  ScopedCurrentDir cwd(dir.path());  // the failure's log line goes to the test's own folder
  Key key;
  const std::string plain = IniText(400);
  std::string file = ScrambleBytes(plain);
  // Offset 250 lies past the 100-byte header, so one body bit flips and the CRC no longer matches.
  file[250] = static_cast<char>(file[250] ^ 0x01);
  WriteFileBytes(dir / "patch.ini", file);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadScrambledFile(key.bytes, (dir / "patch.ini").string()));
  // The captured output is read only to end the capture.
  testing::internal::GetCapturedStdout();
}

TEST(ScrambledFileErrorTest, UnreadablePaths) {
  ScratchDir dir("scr-missing");
  Key key;
  EXPECT_FALSE(ReadScrambledFile(key.bytes, (dir / "missing.ini").string()));
  // A failed read of a missing path must not create the file.
  EXPECT_FALSE(fs::exists(dir / "missing.ini"));
  EXPECT_FALSE(ReadScrambledFile(key.bytes, dir.str()));
  // A directory path fails, and so does a null key.
  EXPECT_FALSE(ReadScrambledFile(nullptr, dir.str()));
}

}  // namespace
