// InfoRecord: one record of the payload table that the executable carries ("InFo" 188, an array
// of 392-byte records), naming one payload resource and the version step its file belongs to.
// Threading: plain values; any thread.
#pragma once

#include <cstdint>
#include <string_view>

// One payload record, as stored: little-endian id, then NUL-padded ANSI texts.
struct InfoRecord {
  std::uint32_t m_nResId;  // payload resource id (only the low 16 bits name a resource)
  char m_szFrom[64];       // version the step starts from, e.g. "0.01.0000"
  char m_szTo[64];         // version the step leads to
  char m_szPath[260];      // "AutoPatch_<from>_<to>\\<file>", also the resource's type name

  // The texts up to their NUL, never past their field.
  std::string_view From() const;
  std::string_view To() const;
  std::string_view Path() const;
};
static_assert(sizeof(InfoRecord) == 392, "a payload record is 392 bytes");

// A record from its 392 stored bytes.
InfoRecord infoRecordFromBytes(const unsigned char* bytes);
