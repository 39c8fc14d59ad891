/*
 * Builds a zip archive with libzip: the constructor creates or truncates the file, the Add calls
 * stage entries, and Close writes them out. A failed open leaves archive_ null, so every later
 * call returns false.
 */
#include "patchkit/ZipWriter.h"

#include <zip.h>

namespace patchkit {

ZipWriter::ZipWriter(const std::filesystem::path& zipFile) {
  int error = 0;
  archive_ = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
}

ZipWriter::~ZipWriter() { Close(); }

bool ZipWriter::SetMethod(long long index, Method method) {
  const zip_int32_t cm = method == Method::kStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  return zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), cm, 0) == 0;
}

bool ZipWriter::Add(std::string_view name, std::string_view bytes, Method method) {
  if (!archive_) return false;
  const std::string& kept = buffers_.emplace_back(bytes);
  // libzip reads this buffer only at zip_close, so the bytes are copied into buffers_ and kept
  // until Close.
  zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
  if (!source) return false;
  const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source,
                                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // On failure zip_file_add leaves the source with the caller, so it is freed here.
    zip_source_free(source);
    return false;
  }
  return SetMethod(index, method);
}

bool ZipWriter::AddFile(std::string_view name, const std::filesystem::path& file, Method method) {
  if (!archive_) return false;
  zip_source_t* source = zip_source_file(archive_, file.c_str(), 0, -1);
  if (!source) return false;
  const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source,
                                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  return SetMethod(index, method);
}

bool ZipWriter::AddFolder(std::string_view name) {
  if (!archive_) return false;
  return zip_dir_add(archive_, std::string(name).c_str(), ZIP_FL_ENC_UTF_8) >= 0;
}

bool ZipWriter::Close() {
  if (!archive_) return false;
  const bool written = zip_close(archive_) == 0;
  // A failed zip_close leaves the archive open, and zip_discard releases it; archive_ is then
  // null, so a later Close, such as the destructor's, returns false.
  if (!written) zip_discard(archive_);
  archive_ = nullptr;
  buffers_.clear();
  return written;
}

}  // namespace patchkit
