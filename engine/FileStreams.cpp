// Whole-file streams over the platform's file handles; see FileStreams.h.
#include "FileStreams.h"

namespace {

// Largest count handed to one ReadFile or WriteFile call (their counts are 32-bit).
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

}  // namespace

// A failed open leaves INVALID_HANDLE_VALUE in handle_, and every method checks IsOpen before
// using the handle.
InputFile::InputFile(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

InputFile::~InputFile() {
  if (IsOpen()) CloseHandle(handle_);
}

std::int64_t InputFile::Size() const {
  LARGE_INTEGER size{};
  if (!IsOpen() || !GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

bool InputFile::Read(void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  if (!IsOpen()) return false;
  DWORD n = 0;
  // A request above kMaxCall is cut to 1 GiB, so one call may return fewer bytes than asked;
  // ReadExactly loops to gather the rest.
  const auto ask = static_cast<DWORD>(count < kMaxCall ? count : kMaxCall);
  if (!ReadFile(handle_, buffer, ask, &n, nullptr)) return false;
  *got = n;
  return true;
}

bool InputFile::ReadExactly(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count != 0) {
    std::size_t got = 0;
    // A read of zero bytes is the end of the file, so a file shorter than `count` fails here
    // instead of looping forever.
    if (!Read(p, count, &got) || got == 0) return false;
    p += got;
    count -= got;
  }
  return true;
}

bool InputFile::Seek(std::uint64_t offset) {
  if (!IsOpen()) return false;
  LONG high = static_cast<LONG>(offset >> 32);
  // The offset is split into 32-bit halves, e.g. 0x100000005 gives high 1 and low 5; the all-ones
  // low value is also a valid position, so it fails only when an error is set.
  const DWORD low =
      SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

// Share mode 0 keeps other opens out while the file is written, and a failed open sets failed_ so
// that Write and Close report it.
OutputFile::OutputFile(const std::string& path, bool withDigest)
    : handle_(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)),
      failed_(handle_ == INVALID_HANDLE_VALUE),
      md5_(withDigest ? std::make_unique<Md5Stream>() : nullptr) {}

OutputFile::~OutputFile() {
  if (IsOpen()) CloseHandle(handle_);
}

bool OutputFile::Write(const void* data, std::size_t count) {
  if (failed_) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  // The digest is fed before the bytes are written, but after any failure Close returns before
  // setting digest_.
  if (md5_) md5_->Update(p, count);
  while (count != 0) {
    const auto n = static_cast<DWORD>(count < kMaxCall ? count : kMaxCall);
    if (!WriteFile(handle_, p, n, nullptr, nullptr)) {
      failed_ = true;
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

bool OutputFile::Close() {
  if (IsOpen()) {
    if (!CloseHandle(handle_)) failed_ = true;
    // The handle is reset so that the destructor does not close it a second time.
    handle_ = INVALID_HANDLE_VALUE;
  }
  if (failed_) return false;
  if (md5_) digest_ = md5_->FinishHex();
  return true;
}
