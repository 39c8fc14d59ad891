// The payload that the executable carries in its resources: the payload table ("InFo" 188, an
// array of 392-byte InfoRecord), and one payload resource per record (type name = the record's
// relative path, id = its resource id). The version-step walk itself is CDlgUpdate::ApplyUpdate
// (PayloadWalk.cpp). Threading: these run on the update worker thread; resource look-ups are
// safe on any thread once the table is registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Win32.h"

class CDlgUpdate;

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

constexpr WORD kInfoTableId = 188;
constexpr const char* kInfoTableType = "InFo";

// A record from its 392 stored bytes.
InfoRecord InfoRecordFromBytes(const unsigned char* bytes);

// Appends the payload table's whole records to the dialog's m_vecInfo (trailing bytes of a size
// that is not a multiple of 392 are ignored). False, after the list line "ErrorCode = <last
// error>", only when the table resource is missing.
bool LoadInfoTable(CDlgUpdate* dialog);

// Writes the bytes of resource (type, id) to `destination` (relative to the current folder;
// created or truncated). False when the resource is missing or the file cannot be written whole.
bool ExtractResourceToFile(const std::string& destination, WORD id, const std::string& type);
