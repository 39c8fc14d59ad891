// Hex dumps: a styled line followed by a dump of a memory block (offset column, sixteen byte
// values and the same bytes as characters per row), built in the handle's hex buffer and sent
// like a plain line. Threading: one thread per handle.
#include <cstdio>
#include <cstring>

#include "LogHandle.h"

namespace {

constexpr int kRowBytes = 16;
constexpr char kHeadRow[] =
    "             0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F    0123456789ABCDEF\r\n";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends pieces into the room the buffer has now, without growing it: a piece that does not fit
// is dropped whole and the next one is tried.
class DumpWriter {
 public:
  explicit DumpWriter(LOGBUF* buffer) : buffer_(buffer) {}

  // No room left at all: no later piece can be kept either.
  bool full() const { return buffer_->remaining <= 0; }

  void Put(const char* piece, int length) {
    if (length > buffer_->remaining) return;
    std::memcpy(buffer_->writePosition, piece, static_cast<std::size_t>(length));
    buffer_->writePosition += length;
    buffer_->remaining -= length;
    *buffer_->writePosition = '\0';  // lands at worst in the two reserved bytes
  }

 private:
  LOGBUF* buffer_;
};

void PutRow(DumpWriter& out, const unsigned char* block, int length, int offset) {
  char piece[16];
  int pieceLength = std::snprintf(piece, sizeof(piece), "0x%08X   ", static_cast<unsigned>(offset));
  out.Put(piece, pieceLength);
  for (int i = 0; i < kRowBytes; ++i) {
    if (offset + i < length) {
      unsigned char byte = block[offset + i];
      const char cell[3] = {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F], ' '};
      out.Put(cell, 3);
    } else {
      out.Put("   ", 3);
    }
  }
  out.Put("  ", 2);
  for (int i = 0; i < kRowBytes; ++i) {
    if (offset + i < length) {
      unsigned char byte = block[offset + i];
      char text = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
      out.Put(&text, 1);
    } else {
      out.Put(" ", 1);
    }
  }
  out.Put("\r\n", 2);
}

int WriteHexLevel(LOG* log, const char* sourceFile, int sourceLine, int level, const void* block,
                  int length, const char* format, va_list args) {
  if (log == nullptr) return LOG_ERR_PARAM;
  if (IsLogLineSuppressed(log, level)) return 0;
  return WriteHexLogBase(log, sourceFile, sourceLine, level, block, length, format, args);
}

}  // namespace

int WriteHexLogBase(LOG* log, const char* sourceFile, int sourceLine, int level,
                    const void* block, int length, const char* format, va_list args) {
  LOGBUF* buffer = &log->hexBuffer;
  ResetLogBuffer(buffer);
  LineTimeGuard clearTime(log);
  if (format != nullptr && log->styleFunc != nullptr) {
    int r = log->styleFunc(log, buffer, sourceFile, sourceLine, level, format, args);
    if (r != 0) return r;
  }
  if (block != nullptr && length >= 1) {
    DumpWriter out(buffer);
    out.Put(kHeadRow, static_cast<int>(sizeof(kHeadRow) - 1));
    const auto* bytes = static_cast<const unsigned char*>(block);
    // Counted so that the last row's offset never steps past the largest int.
    for (int offset = 0; !out.full(); offset += kRowBytes) {
      PutRow(out, bytes, length, offset);
      if (length - offset <= kRowBytes) break;
    }
  }
  int textLength = buffer->size - buffer->remaining - 2;
  if (textLength == 0) return 0;
  return SendLogLine(log, level, buffer->base, textLength);
}

extern "C" {

ZULOG_API int WriteHexLog(LOG* log, const char* sourceFile, int sourceLine, int level,
                          const void* block, int length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WriteHexLevel(log, sourceFile, sourceLine, level, block, length, format, args);
  va_end(args);
  return result;
}

ZULOG_API int WriteHexLogG(const char* sourceFile, int sourceLine, int level, const void* block,
                           int length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result =
      WriteHexLevel(GetGlobalLOG(), sourceFile, sourceLine, level, block, length, format, args);
  va_end(args);
  return result;
}

// The fixed-level hex writers and their twins on the calling thread's default handle.
#define ZULOG_HEX_WRITERS(name, level)                                                         \
  ZULOG_API int name(LOG* log, const char* sourceFile, int sourceLine, const void* block,     \
                     int length, const char* format, ...) {                                    \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    int result = WriteHexLevel(log, sourceFile, sourceLine, level, block, length, format, args); \
    va_end(args);                                                                              \
    return result;                                                                             \
  }                                                                                            \
  ZULOG_API int name##G(const char* sourceFile, int sourceLine, const void* block, int length,  \
                        const char* format, ...) {                                             \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    int result = WriteHexLevel(GetGlobalLOG(), sourceFile, sourceLine, level, block, length,    \
                               format, args);                                                  \
    va_end(args);                                                                              \
    return result;                                                                             \
  }
ZULOG_HEX_WRITERS(DebugHexLog, LOG_LEVEL_DEBUG)
ZULOG_HEX_WRITERS(InfoHexLog, LOG_LEVEL_INFO)
ZULOG_HEX_WRITERS(WarnHexLog, LOG_LEVEL_WARN)
ZULOG_HEX_WRITERS(ErrorHexLog, LOG_LEVEL_ERROR)
ZULOG_HEX_WRITERS(FatalHexLog, LOG_LEVEL_FATAL)
#undef ZULOG_HEX_WRITERS

}  // extern "C"
