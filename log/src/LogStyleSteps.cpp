// The column steps of the default style function, with the per-second date cache and the
// process and thread id caches that keep a column to one compare and one copy on most lines.
// Threading: one thread per handle.
#include <cstdio>
#include <cstring>

#include "LogStyleSteps.h"

#define ZULOG_STYLE_STEP_DEF(name)                                                              \
  int name([[maybe_unused]] LOG* log, [[maybe_unused]] LOGBUF* buffer,                           \
           [[maybe_unused]] const char* sourceFile, [[maybe_unused]] int sourceLine,             \
           [[maybe_unused]] int level, [[maybe_unused]] const char* format,                      \
           [[maybe_unused]] va_list args)

namespace {

constexpr int kDateLength = 10;      // "YYYY-MM-DD"
constexpr int kDateTimeLength = 19;  // "YYYY-MM-DD hh:mm:ss"

void Append(LOG* log, LOGBUF* buffer, const char* bytes, int length) {
  MemcatLogBuffer(log, buffer, bytes, length);
}

// Writes the last `count` decimal digits of `value`, zero-padded; returns the end.
char* PutDigits(char* at, unsigned value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + count;
}

// Makes the date cache hold the texts of the line's second. The clock's second (a 32-bit `time`)
// is the key; the texts are the local time read when the key changes. Both texts are made from
// one reading, so a handle that switches between DATE and DATETIME never shows the other
// column's text of an older second.
void RefreshDateCache(LOG* log) {
  if (log->lineTime.seconds == 0) log->lineTime.seconds = static_cast<int>(win_time(nullptr));
  LogDateCache& cache = log->dateCache;
  if (cache.dateTimeLength == kDateTimeLength && cache.seconds == log->lineTime.seconds) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  LogTimeFields& fields = log->lineTime.fields;
  fields.second = now.wSecond;
  fields.minute = now.wMinute;
  fields.hour = now.wHour;
  fields.day = now.wDay;
  fields.month = now.wMonth - 1;
  fields.year = now.wYear - 1900;
  // "%04d-%02d-%02d %02d:%02d:%02d" of the local time.
  char* p = cache.dateTime;
  p = PutDigits(p, now.wYear, 4);
  *p++ = '-';
  p = PutDigits(p, now.wMonth, 2);
  *p++ = '-';
  p = PutDigits(p, now.wDay, 2);
  *p++ = ' ';
  p = PutDigits(p, now.wHour, 2);
  *p++ = ':';
  p = PutDigits(p, now.wMinute, 2);
  *p++ = ':';
  p = PutDigits(p, now.wSecond, 2);
  *p = '\0';
  std::memcpy(cache.date, cache.dateTime, kDateLength);
  cache.date[kDateLength] = '\0';
  cache.dateLength = kDateLength;
  cache.dateTimeLength = kDateTimeLength;
  cache.seconds = log->lineTime.seconds;
}

// Appends the "%u:" text of `value`, formatting it only when the value changed.
void AppendId(LOG* log, LOGBUF* buffer, LogIdCache& cache, unsigned int value) {
  if (cache.length == 0 || cache.value != value) {
    int length = std::snprintf(cache.text, sizeof(cache.text), "%u:", value);
    cache.length = length > 0 && length < static_cast<int>(sizeof(cache.text)) ? length : 0;
    cache.value = value;
  }
  Append(log, buffer, cache.text, cache.length);
}

void AppendLabel(LOG* log, LOGBUF* buffer, const char* label) {
  const void* zero = std::memchr(label, '\0', zulog::kLabelMax + 1);
  int length = zero == nullptr ? zulog::kLabelMax
                               : static_cast<int>(static_cast<const char*>(zero) - label);
  Append(log, buffer, label, length);
}

// "C:\\src\\main.c" => "main.c", "src/util.c" => "util.c", "main.c" => "main.c".
const char* BaseName(const char* path) {
  if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
  if (const char* slash = std::strrchr(path, '/')) return slash + 1;
  return path;
}

}  // namespace

ZULOG_STYLE_STEP_DEF(AppendStyleDate) {
  RefreshDateCache(log);
  Append(log, buffer, log->dateCache.date, log->dateCache.dateLength);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleDateTime) {
  RefreshDateCache(log);
  Append(log, buffer, log->dateCache.dateTime, log->dateCache.dateTimeLength);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleDateTimeMs) {
  // The fraction comes from its own reading of the clock; it may straddle the second of the
  // cached text by a few milliseconds.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  log->lineTime.micros = now.wMilliseconds * 1000;
  AppendStyleDateTime(log, buffer, sourceFile, sourceLine, level, format, args);
  char fraction[8] = {'.'};
  PutDigits(fraction + 1, static_cast<unsigned>(log->lineTime.micros) % 1000000, 6);
  Append(log, buffer, fraction, 7);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleLogLevel) {
  if (level >= 0 && level < 6) {
    char name[8] = "     ";
    std::size_t length = std::strlen(kLogLevelNames[level]);
    std::memcpy(name, kLogLevelNames[level], length);
    Append(log, buffer, name, 5);
  } else {
    // No name for this level: its number stands in the column.
    FormatLogBuffer(log, buffer, "%-5d", level);
  }
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleCustLabel1) {
  AppendLabel(log, buffer, log->custLabel1);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleCustLabel2) {
  AppendLabel(log, buffer, log->custLabel2);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleCustLabel3) {
  AppendLabel(log, buffer, log->custLabel3);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleSpace) {
  Append(log, buffer, " ", 1);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleBarEnd) {
  Append(log, buffer, "| ", 2);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStylePid) {
  // The process that owns the foreground window; without one (no desktop, or none has the
  // focus) the column shows the calling process.
  DWORD pid = 0;
  if (HWND window = GetForegroundWindow()) GetWindowThreadProcessId(window, &pid);
  if (pid == 0) pid = GetCurrentProcessId();
  AppendId(log, buffer, log->pidCache, pid);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleTid) {
  AppendId(log, buffer, log->tidCache, GetCurrentThreadId());
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleSource) {
  // "%s:%d" of the file's name and the line, put together without a formatted print: this
  // column is on every line of a typical style. A missing source file prints as an empty name.
  const char* name = sourceFile == nullptr ? "" : BaseName(sourceFile);
  std::size_t nameLength = std::strlen(name);
  char number[16];
  char* end = number + sizeof(number);
  char* digits = end;
  unsigned magnitude = sourceLine < 0 ? 0u - static_cast<unsigned>(sourceLine)
                                      : static_cast<unsigned>(sourceLine);
  do {
    *--digits = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (sourceLine < 0) *--digits = '-';
  *--digits = ':';
  if (buffer->writePosition != nullptr &&
      nameLength + static_cast<std::size_t>(end - digits) <=
          static_cast<std::size_t>(buffer->remaining)) {
    std::memcpy(buffer->writePosition, name, nameLength);
    std::memcpy(buffer->writePosition + nameLength, digits, static_cast<std::size_t>(end - digits));
    int length = static_cast<int>(nameLength + static_cast<std::size_t>(end - digits));
    buffer->writePosition += length;
    buffer->remaining -= length;
    *buffer->writePosition = '\0';
  } else {
    // Not enough room left: the buffer's own append grows it or leaves the column out.
    FormatLogBuffer(log, buffer, "%s%.*s", name, static_cast<int>(end - digits), digits);
  }
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleBar) {
  Append(log, buffer, " | ", 3);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleFormat) {
  if (format != nullptr) FormatLogBufferV(log, buffer, format, args);
  return 0;
}

ZULOG_STYLE_STEP_DEF(AppendStyleNewLine) {
  Append(log, buffer, "\r\n", 2);
  return 0;
}
