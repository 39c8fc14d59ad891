// The engine's unwrapping of member files: LZMA block streams unpacked in place, and the 5-byte
// tags ("ZUCP", "ZUXD", "ZURS") dropped where they stand at the start of each 10 MiB chunk.
// Runs on the engine's thread only.
#include <cstdio>
#include <cstring>
#include <memory>

#include "ContainedPath.h"
#include "FileCloser.h"
#include "FileUtils.h"
#include "LzmaBlocks.h"
#include "WorkFolders.h"
#include "ZuPatchUser.h"
#include "platform/Win32.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Lzma.cpp";
constexpr std::size_t kChunkSize = 10u * 1024 * 1024;
constexpr std::size_t kTagSize = 5;
constexpr std::size_t kBlockHeadSize = 12;  // magic, unpacked size, block length

// Drops `tag` (four letters and a NUL) when it stands at *p; true when it did.
bool DropTag(const unsigned char*& p, std::size_t& count, const char (&tag)[5]) {
  if (count < kTagSize || std::memcmp(p, tag, kTagSize) != 0) return false;
  p += kTagSize;
  count -= kTagSize;
  return true;
}

// Unpacks every block of `in` (total bytes long) into `out`; false on any corrupt block.
bool UnpackBlocks(std::FILE* in, std::uint64_t total, std::FILE* out) {
  std::uint64_t pos = 0;
  while (pos != total) {
    unsigned char head[kBlockHeadSize];
    if (std::fread(head, 1, kBlockHeadSize, in) != kBlockHeadSize) return false;
    if (std::memcmp(head, "LZMA", 4) != 0) return false;
    const std::uint32_t length = ReadU32(head + 8);
    if (length < kLzmaBlockHeaderSize || pos + length > total) return false;
    if (length > kLzmaMaxBlockLength) return false;

    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[length]());
    if (!block) return false;
    // The stream is read front to back, so the rest of the block follows its header.
    std::memcpy(block.get(), head, kBlockHeadSize);
    const std::size_t rest = length - kBlockHeadSize;
    if (std::fread(block.get() + kBlockHeadSize, 1, rest, in) != rest) return false;

    unsigned char* unpacked = nullptr;
    std::size_t unpackedLen = 0;
    if (!LzmaUncompressToBuffer(block.get(), length, &unpacked, &unpackedLen)) return false;
    if (std::fwrite(unpacked, 1, unpackedLen, out) != unpackedLen) return false;
    pos += length;
  }
  return std::fflush(out) == 0;
}

}  // namespace

int ZuPatchUser::CheckIsLzma(std::string path) {
  WriteLaunchLog("Start CheckIsLzma");
  FilePtr file(win_fopen(path.c_str(), "rb"));
  if (!file) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, CheckIsLzma error  Path =%s", kThisFile,
                   __LINE__, path.c_str());
    return 0;
  }
  unsigned char head[kBlockHeadSize];
  if (std::fread(head, 1, kBlockHeadSize, file.get()) != kBlockHeadSize) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, file read error  Path =%s", kThisFile,
                   __LINE__, path.c_str());
    return 0;
  }
  return std::memcmp(head, "LZMA", 4) == 0 ? 1 : 0;
}

int ZuPatchUser::DoUnLzma(std::string name) {
  WriteLaunchLog("Start DoUnLzma");
  // An empty name, or one that leaves the work folder, is refused.
  if (!IsContainedPath(name)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,DoUnLzma error  Path =%s", kThisFile, __LINE__,
                   name.c_str());
    return 0;
  }
  const std::string source = kUnzipDir + name;
  const std::string work = kUnzipTempDir + name;

  {
    FilePtr in(win_fopen(source.c_str(), "rb"));
    if (!in) return 0;
    if (!CreateDirectoryChain(work, true)) return 0;
    FilePtr out(win_fopen(work.c_str(), "wb"));
    if (!out) return 0;
    const std::int64_t total = GetFileSizeByName(source);
    if (total < 0) return 0;
    if (!UnpackBlocks(in.get(), static_cast<std::uint64_t>(total), out.get())) return 0;
  }
  if (!DeleteFileA(source.c_str())) return 0;
  if (!CopyFileForce(work, source)) return 0;
  return 1;
}

int ZuPatchUser::DoAnalysisFile(std::string source, std::string destination) {
  WriteLaunchLog("Start DoAnalysisFile");
  if (source.empty() || destination.empty()) return 0;
  if (!FileExists(source)) return 0;
  m_bUserXdel = 0;

  FilePtr in(win_fopen(source.c_str(), "rb"));
  if (!in) return 0;
  if (!CreateDirectoryChain(destination, true)) return 0;
  FilePtr out(win_fopen(destination.c_str(), "wb"));
  if (!out) return 0;
  const std::int64_t size = GetFileSizeByName(source);
  if (size < 0) return 0;
  // One buffer for the whole copy, whatever the file's size.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunkSize]);
  if (!buffer) return 0;

  auto remaining = static_cast<std::uint64_t>(size);
  while (remaining != 0) {
    const std::size_t n =
        remaining <= kChunkSize ? static_cast<std::size_t>(remaining) : kChunkSize;
    remaining -= n;
    std::memset(buffer.get(), 0, kChunkSize);
    if (std::fread(buffer.get(), 1, n, in.get()) != n) return 0;

    // The tags may stand at the start of every chunk, in this order, each at most once.
    const unsigned char* p = buffer.get();
    std::size_t count = n;
    DropTag(p, count, "ZUCP");
    if (DropTag(p, count, "ZUXD")) m_bUserXdel = 1;
    DropTag(p, count, "ZURS");
    if (std::fwrite(p, 1, count, out.get()) != count) return 0;
  }
  if (std::fflush(out.get()) != 0) return 0;
  return 1;
}
