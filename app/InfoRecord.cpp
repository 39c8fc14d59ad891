// InfoRecord: the texts of a payload record and its reading from the stored bytes.
#include "InfoRecord.h"

#include <cstring>

namespace {

std::string_view fieldText(const char* field, std::size_t width) {
  // strnlen stops at the first NUL or at the field's width, so a full field without a NUL gives
  // all its bytes and nothing beyond.
  return std::string_view(field, strnlen(field, width));
}

}  // namespace

std::string_view InfoRecord::From() const { return fieldText(m_szFrom, sizeof(m_szFrom)); }
std::string_view InfoRecord::To() const { return fieldText(m_szTo, sizeof(m_szTo)); }
std::string_view InfoRecord::Path() const { return fieldText(m_szPath, sizeof(m_szPath)); }

InfoRecord infoRecordFromBytes(const unsigned char* bytes) {
  InfoRecord record;
  // The id is read as little-endian whatever the host's byte order: bytes 01 02 00 00 give 0x0201
  // = 513.
  record.m_nResId =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // The offsets 4, 68 and 132 end at 392, the record's size; the caller must supply all 392 bytes.
  std::memcpy(record.m_szFrom, bytes + 4, sizeof(record.m_szFrom));
  std::memcpy(record.m_szTo, bytes + 68, sizeof(record.m_szTo));
  std::memcpy(record.m_szPath, bytes + 132, sizeof(record.m_szPath));
  return record;
}
