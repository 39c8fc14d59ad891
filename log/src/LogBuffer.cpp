// The handle's growable text buffers: resizing and appending formatted text or bytes.
// A buffer grows by doubling up to its maximum; at the maximum, text that does not fit gives
// LOG_ERR_BUFFER_FULL and the text before it stays, ended by a zero. A growth failure keeps the
// old block. Threading: one thread per handle.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LogHandle.h"

namespace {

// The size the block grows to next: twice the size, at most the maximum; 0 when it is at (or
// past) its maximum already, so that a badly set maximum never shrinks a block under its text.
int GrownSize(const LOGBUF* buffer) {
  if (buffer->size >= buffer->maximum) return 0;
  if (buffer->size > buffer->maximum / 2) return buffer->maximum;
  return buffer->size * 2;
}

// Before the first line a buffer has no write position: appending starts a text at the base.
void EnsureWritePosition(LOGBUF* buffer) {
  if (buffer->writePosition == nullptr) ResetLogBuffer(buffer);
}

// Grows the block for an append; 0, LOG_ERR_BUFFER_FULL, LOG_ERR_PARAM (no handle), LOG_ERR_ALLOC.
int Grow(LOG* log, LOGBUF* buffer) {
  int newSize = GrownSize(buffer);
  if (newSize == 0) return LOG_ERR_BUFFER_FULL;
  if (log == nullptr) return LOG_ERR_PARAM;
  return ResizeLogBuffer(buffer, -1, newSize);
}

}  // namespace

int ResizeLogBuffer(LOGBUF* buffer, int maximum, int size) {
  if (buffer == nullptr) return LOG_ERR_PARAM;
  // A block needs its two reserved bytes; a smaller one would count negative room.
  if (size != -1 && size < 2) return LOG_ERR_PARAM;
  if (maximum != -1) buffer->maximum = maximum;
  if (size == -1) return 0;
  if (buffer->base == nullptr) {
    auto* block = static_cast<char*>(std::calloc(1, static_cast<std::size_t>(size)));
    if (block == nullptr) return LOG_ERR_ALLOC;
    buffer->base = block;
    buffer->size = size;
    return 0;
  }
  auto* block = static_cast<char*>(std::realloc(buffer->base, static_cast<std::size_t>(size)));
  if (block == nullptr) return LOG_ERR_ALLOC;
  if (size > buffer->size) {
    std::memset(block + buffer->size, 0, static_cast<std::size_t>(size - buffer->size));
  }
  if (buffer->writePosition != nullptr) {
    // The write position keeps its distance from the base; a block shrunk under the text cuts
    // the text so that the position and the room stay inside the new block.
    long used = buffer->writePosition - buffer->base;
    long room = static_cast<long>(buffer->remaining) + (size - buffer->size);
    if (used > size - 2) {
      used = size - 2;
      block[used] = '\0';
    }
    if (used + room > size - 2) room = size - 2 - used;
    if (room < 0) room = 0;
    buffer->writePosition = block + used;
    buffer->remaining = static_cast<int>(room);
  }
  buffer->base = block;
  buffer->size = size;
  return 0;
}

void ResetLogBuffer(LOGBUF* buffer) {
  buffer->writePosition = buffer->base;
  buffer->remaining = buffer->size - 2;
}

extern "C" {

ZULOG_API int SetLogBufferSize(LOG* log, int size, int maximum) {
  if (log == nullptr) return LOG_ERR_PARAM;
  return ResizeLogBuffer(&log->lineBuffer, maximum, size);
}

ZULOG_API int SetLogBufferSizeG(int size, int maximum) {
  return SetLogBufferSize(GetGlobalLOG(), size, maximum);
}

ZULOG_API int SetHexLogBufferSize(LOG* log, int size, int maximum) {
  if (log == nullptr) return LOG_ERR_PARAM;
  return ResizeLogBuffer(&log->hexBuffer, maximum, size);
}

ZULOG_API int SetHexLogBufferSizeG(int size, int maximum) {
  return SetHexLogBufferSize(GetGlobalLOG(), size, maximum);
}

ZULOG_API LOGBUF* GetLogBuffer(LOG* log) { return log == nullptr ? nullptr : &log->lineBuffer; }

ZULOG_API LOGBUF* GetHexLogBuffer(LOG* log) { return log == nullptr ? nullptr : &log->hexBuffer; }

ZULOG_API int FormatLogBufferV(LOG* log, LOGBUF* buffer, const char* format, va_list args) {
  if (buffer == nullptr || format == nullptr || buffer->base == nullptr) return LOG_ERR_PARAM;
  EnsureWritePosition(buffer);
  for (;;) {
    char* at = buffer->writePosition;
    int room = buffer->remaining;
    // The terminating zero goes only where the text leaves room for it: a text of exactly `room`
    // characters keeps the byte behind it (one of the two reserved bytes) as it was.
    char behind = at[room];
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(at, static_cast<std::size_t>(room) + 1, format, copy);
    va_end(copy);
    if (length < 0) {
      at[room] = behind;
      *at = '\0';
      return LOG_ERR_PARAM;
    }
    if (length <= room) {
      if (length == room) at[room] = behind;
      buffer->writePosition += length;
      buffer->remaining -= length;
      return length;
    }
    at[room] = behind;
    *at = '\0';
    int grown = Grow(log, buffer);
    if (grown != 0) return grown;
  }
}

ZULOG_API int FormatLogBuffer(LOG* log, LOGBUF* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatLogBufferV(log, buffer, format, args);
  va_end(args);
  return result;
}

ZULOG_API int MemcatLogBuffer(LOG* log, LOGBUF* buffer, const char* bytes, int length) {
  if (buffer == nullptr || buffer->base == nullptr || length < 0 ||
      (bytes == nullptr && length > 0)) {
    return LOG_ERR_PARAM;
  }
  EnsureWritePosition(buffer);
  while (length > buffer->remaining) {
    int grown = Grow(log, buffer);
    if (grown != 0) return grown;
  }
  if (length > 0) std::memcpy(buffer->writePosition, bytes, static_cast<std::size_t>(length));
  buffer->writePosition += length;
  buffer->remaining -= length;
  *buffer->writePosition = '\0';
  return length;
}

}  // extern "C"
