// Writes zip archives for fixtures and tools on top of libzip. Members are collected by Add,
// AddFile and AddFolder and written when Close runs (or the writer is destroyed); AddFile
// streams its member from disk at that point, so large members never sit in memory.
// Threading: one writer per thread.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

struct zip;

namespace patchkit {

class ZipWriter {
 public:
  enum class Method { kDeflate, kStore };

  // Creates (or truncates) the archive at `zipFile`; ok() tells whether that worked.
  explicit ZipWriter(const std::filesystem::path& zipFile);
  ~ZipWriter();  // closes the archive when Close was not called
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool ok() const { return archive_ != nullptr; }

  // A member named `name` (stored as given, '/' separators) holding `bytes`.
  // A name that is already in the archive replaces the earlier member.
  bool Add(std::string_view name, std::string_view bytes, Method method = Method::kDeflate);
  // A member whose content is read from `file` when the archive is written.
  bool AddFile(std::string_view name, const std::filesystem::path& file,
               Method method = Method::kDeflate);
  // A folder entry ("name/").
  bool AddFolder(std::string_view name);

  // Writes the archive; false when libzip fails. Further calls do nothing.
  bool Close();

 private:
  bool SetMethod(long long index, Method method);

  struct zip* archive_ = nullptr;
  std::deque<std::string> buffers_;  // member bytes must outlive the archive until Close
};

}  // namespace patchkit
