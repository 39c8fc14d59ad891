// Zip unpacking; see ZipUnpack.h.
#include "ZipUnpack.h"

#include <zzip/zzip.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "ContainedPath.h"
#include "FileStreams.h"
#include "FileUtils.h"
#include "MemberBody.h"
#include "MemberFacts.h"
#include "ZuChecksum.h"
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

// The copy buffer of one unzip: grown to the largest chunk needed, never cleared (every byte
// written was read into it first).
class ChunkBuffer {
 public:
  unsigned char* Get(std::size_t size) {
    if (size > capacity_) {
      data_.reset(new (std::nothrow) unsigned char[size]);
      capacity_ = data_ ? size : 0;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t capacity_ = 0;
};

// Copies one member to `outPath` in chunks; false on an open failure, a short read, or a write
// or close that failed (a full disk). The chunks start where the tags may stand, so the member's
// facts are gathered on the way when `facts` is given.
bool CopyMember(ZZIP_FILE* member, std::uint32_t size, const std::string& outPath,
                ChunkBuffer& buffer, MemberFacts* facts) {
  OutputFile out(outPath, false);
  if (!out.IsOpen()) return false;
  // The digest serves only a member that is used as it stands, so it is not made for one
  // that turns out packed or tagged.
  Md5Stream md5;
  bool hashing = facts != nullptr;
  std::uint64_t remaining = size;
  while (remaining != 0) {
    const std::size_t n =
        remaining <= kChunkSize ? static_cast<std::size_t>(remaining) : kChunkSize;
    unsigned char* chunk = buffer.Get(n);
    if (chunk == nullptr) return false;
    const zzip_ssize_t got = zzip_file_read(member, chunk, n);
    if (got < 0 || static_cast<std::size_t>(got) != n) return false;
    if (facts != nullptr) {
      if (remaining == size) facts->lzma = n >= 12 && std::memcmp(chunk, "LZMA", 4) == 0;
      facts->tagged = facts->tagged || StartsWithTag(chunk, n);
      hashing = hashing && !facts->lzma && !facts->tagged;
      if (hashing) md5.Update(chunk, n);
    }
    if (!out.Write(chunk, n)) return false;
    remaining -= n;
  }
  if (!out.Close()) return false;
  if (facts != nullptr) {
    facts->size = size;
    if (hashing) facts->md5 = md5.FinishHex();
  }
  return true;
}

}  // namespace

int UnzipPackage(std::string zipPath, std::string destDir, MemberFactsTable* facts) {
  if (zipPath.empty() || destDir.empty()) return 0;
  std::unique_ptr<ZZIP_DIR, DirCloser> dir(zzip_opendir(NativePathA(zipPath.c_str()).c_str()));
  if (!dir) return 0;
  // zziplib also lists plain folders; a folder is not a package.
  if (zzip_dir_real(dir.get())) return 0;

  ChunkBuffer buffer;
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
    // The file is written again: what was learnt of its earlier bytes (under this spelling or
    // any other that reaches it) no longer holds.
    if (facts != nullptr) facts->Drop(outPath);
    std::uint32_t made = 0;
    // A missing folder shows up as the open failure.
    CreateDirectoryChain(outPath, true, &made);
    MemberFacts learnt;
    if (!CopyMember(member.get(), size, outPath, buffer, facts != nullptr ? &learnt : nullptr)) {
      // What was made for this member alone goes again: its partial file wherever it lies,
      // then the folders made for it.
      DeleteFileA(outPath.c_str());
      if (made != 0) RemoveDirectoryChain(outPath, true, made);
      return 0;
    }
    if (facts != nullptr) facts->Put(outPath, std::move(learnt));
  }
  return 1;
}
