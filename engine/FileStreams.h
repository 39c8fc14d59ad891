// Whole-file streams over the platform's file handles: an input read front to back and an
// output written front to back whose every write and its close are checked, so that a full disk
// or an I/O error shows up as the failure of the step that wrote. An output can hash its bytes
// as they are written, so that nobody has to read the file back for its digest.
// Threading: one owner per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ZuChecksum.h"
#include "platform/Win32.h"

// A file opened for reading; closed when the object goes.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The file's size in bytes; -1 when it is not open or cannot be asked.
  std::int64_t Size() const;
  // Reads up to `count` bytes into `buffer`; *got is 0 at the end. False on a read error.
  bool Read(void* buffer, std::size_t count, std::size_t* got);
  // Reads exactly `count` bytes; false on an error or when the file ends first.
  bool ReadExactly(void* buffer, std::size_t count);
  // Moves to `offset` from the start; false on failure.
  bool Seek(std::uint64_t offset);

 private:
  HANDLE handle_;
};

// A file created (or truncated) for writing. Every failure sticks: once a write has failed,
// later writes do nothing and Close reports the failure. Without Close the destructor closes
// the handle and the bytes count as not written.
class OutputFile {
 public:
  // `withDigest` makes the object keep the MD5 of everything written.
  OutputFile(const std::string& path, bool withDigest);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Appends the bytes; false (now and from then on) when the open or a write failed.
  bool Write(const void* data, std::size_t count);
  // Closes the file; true only when it opened, every write reached it and the close succeeded.
  bool Close();
  // The upper-case hex MD5 of the bytes written; only after a successful Close with a digest.
  const std::string& DigestHex() const { return digest_; }

 private:
  HANDLE handle_;
  bool failed_;
  std::unique_ptr<Md5Stream> md5_;
  std::string digest_;
};
