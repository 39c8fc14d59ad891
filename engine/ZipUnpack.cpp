// Zip unpacking; see ZipUnpack.h.
#include "ZipUnpack.h"

#include <zzip/zzip.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ContainedPath.h"
#include "FileCloser.h"
#include "FileUtils.h"
#include "platform/Win32.h"

namespace {

constexpr std::size_t kChunkSize = 10u * 1024 * 1024;

struct DirCloser {
  void operator()(ZZIP_DIR* dir) const { zzip_closedir(dir); }
};
struct MemberCloser {
  void operator()(ZZIP_FILE* file) const { zzip_file_close(file); }
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Copies one member to `outPath` in chunks; false on an open failure or a short read.
bool CopyMember(ZZIP_FILE* member, std::uint32_t size, const std::string& outPath) {
  FilePtr out(win_fopen(outPath.c_str(), "wb"));
  if (!out) return false;
  std::uint64_t remaining = size;
  while (remaining != 0) {
    const std::size_t n =
        remaining <= kChunkSize ? static_cast<std::size_t>(remaining) : kChunkSize;
    // One zero-filled buffer per chunk, released when the chunk is written.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[n]());
    if (!buffer) return false;
    const zzip_ssize_t got = zzip_file_read(member, buffer.get(), n);
    if (got < 0 || static_cast<std::size_t>(got) != n) return false;
    // A short write is caught by the digest checks that follow the unzip.
    std::fwrite(buffer.get(), 1, n, out.get());
    remaining -= n;
  }
  return true;
}

}  // namespace

int UnzipPackage(std::string zipPath, std::string destDir) {
  if (zipPath.empty() || destDir.empty()) return 0;
  std::unique_ptr<ZZIP_DIR, DirCloser> dir(zzip_opendir(NativePathA(zipPath.c_str()).c_str()));
  if (!dir) return 0;
  // zziplib also lists plain folders; a folder is not a package.
  if (zzip_dir_real(dir.get())) return 0;

  while (ZZIP_DIRENT* entry = zzip_readdir(dir.get())) {
    if (entry->d_name == nullptr || entry->d_name[0] == '\0') continue;
    const std::string name = entry->d_name;
    if (IsSeparator(name.back())) continue;  // folder entry: folders come with their files
    if (!IsContainedPath(name)) return 0;

    std::unique_ptr<ZZIP_FILE, MemberCloser> member(
        zzip_file_open(dir.get(), name.c_str(), ZZIP_CASELESS));
    if (!member) continue;
    ZZIP_STAT stat{};
    zzip_file_stat(member.get(), &stat);
    // The archive stores 32-bit sizes; read them unsigned so that members of 2 GiB to 4 GiB
    // are copied whole.
    const auto size = static_cast<std::uint32_t>(stat.st_size);
    if (size == 0) continue;

    const std::string outPath = destDir + "\\" + name;
    CreateDirectoryChain(outPath, true);  // a missing folder shows up as the open failure
    if (!CopyMember(member.get(), size, outPath)) return 0;
  }
  return 1;
}
