// Machine identity: adapter address, IPv4 address and disk serial through the system's calls.
#include "MachineIdentity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Each disk loop tries indexes 0 to 15: physical drives for SMART and the storage queries, and
// controllers for the SCSI miniport.
constexpr int kMaxDrives = 16;
// This is the size of the zeroed heap block for both storage queries. Every offset the driver
// reports is checked against this size before text is read from it.
constexpr DWORD kPropertyBlockSize = 10000;
constexpr std::size_t kWorkTextSize = 1000;
// The -1 drops the one-byte buffer that closes the structure, so the request carries only the
// header fields.
constexpr DWORD kSendCmdInSize = sizeof(SENDCMDINPARAMS) - 1;                         // 32
constexpr DWORD kSendCmdOutSize = sizeof(SENDCMDOUTPARAMS) - 1 + IDENTIFY_BUFFER_SIZE;  // 528
constexpr DWORD kMiniportHeaderSize = sizeof(SRB_IO_CONTROL);                          // 28
constexpr DWORD kMiniportRequestSize = kMiniportHeaderSize + kSendCmdInSize;           // 60
constexpr DWORD kMiniportBufferSize = kMiniportHeaderSize + sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE;  // 557
constexpr DWORD kMiniportIdentifyOffset = kMiniportHeaderSize + sizeof(SENDCMDOUTPARAMS) - 1;                 // 44
constexpr std::size_t kModelFirstByte = 54;  // word 27: empty when no device answered

// The caller's buffer must hold 18 bytes: six pairs of two upper-case hex digits, five dashes and
// the NUL.
void FormatMac(char* mac, const BYTE* address) {
  std::snprintf(mac, kMacTextSize, "%2.2X-%2.2X-%2.2X-%2.2X-%2.2X-%2.2X", address[0], address[1],
                address[2], address[3], address[4], address[5]);
}

// The 256 IDENTIFY words of a reply, each in its own 32-bit slot.
void IdentifyWords(const BYTE* identify, DWORD words[256]) {
  // The words are assembled low byte first, so bytes 0x31 and 0x20 become the word 0x2031.
  for (int i = 0; i < 256; ++i) words[i] = identify[2 * i] | (DWORD{identify[2 * i + 1]} << 8);
}

// Puts the serial of IDENTIFY data into the caller's buffer, trimmed; true when it is usable.
bool TakeIdentifySerial(const BYTE* identify, char* serial) {
  DWORD words[256];
  IdentifyWords(identify, words);
  // IdentifySerialToText yields at most 20 characters, so the copy below writes at most 21 bytes.
  std::memset(serial, 0, 4);
  const std::string text = IdentifySerialToText(words);
  std::memcpy(serial, text.c_str(), text.size() + 1);
  TrimNonAlnum(serial);
  // An empty or fully trimmed serial leaves a NUL first, which fails this test.
  return IsSerialCharAlnum(serial[0]);
}

// Copies a found serial into the caller's buffer: at most 249 characters and the NUL.
void CopySerial(char* serial, const char* text) {
  // A 600-character serial is cut to 249 characters so that the NUL still fits in the 250-byte
  // buffer.
  const std::size_t length = std::min(std::strlen(text), kSerialTextSize - 1);
  std::memcpy(serial, text, length);
  serial[length] = '\0';
}

// gethostbyname hands back one record for the whole process; reports on two threads must not
// read it while the other refills it.
std::mutex& HostLookupMutex() {
  static std::mutex lock;
  return lock;
}

// Positions past the end and any non-hex character count as 0. This includes '0' itself, which
// gives the same value.
int HexDigit(const char* hex, std::size_t length, std::size_t position) {
  if (position >= length) return 0;
  const char c = hex[position];
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

bool IsSerialCharAlnum(char c) {
  // Going through signed char sign-extends high bytes. For example, 0xC9 becomes -55, which
  // becomes the code unit 0xFFC9.
  const auto unit = static_cast<WORD>(static_cast<signed char>(c));
  return IsCharAlphaNumericW(static_cast<WCHAR>(unit)) != FALSE;
}

void GetMacAddress(char* mac) {
  std::memset(mac, 0, kMacTextSize);
  int length = 0;
  try {
    length = GetMacByAdapters(mac);
  } catch (...) {
    length = 0;
  }
  // 17 is the length of a complete MAC text, so only a failed adapter query falls through to the
  // UUID node.
  if (length == 17) return;
  try {
    GetMacByUuid(mac);
  } catch (...) {
    // The piece stays as it was.
  }
}

int GetMacByAdapters(char* mac) {
  // The first call asks with a size of 4 so that it reports the size the list needs.
  std::vector<IP_ADAPTER_INFO> block(1);
  // The block holds one entry, but the size of 4 makes the call report the size the whole list
  // needs.
  ULONG size = 4;
  ULONG result = GetAdaptersInfo(block.data(), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    // The entry count is rounded up by one so that the block covers every byte the call asked for.
    block.assign(size / sizeof(IP_ADAPTER_INFO) + 1, IP_ADAPTER_INFO{});
    result = GetAdaptersInfo(block.data(), &size);
  }
  if (result == ERROR_SUCCESS) {
    BYTE best[6] = {};
    // The adapters are compared byte by byte from the first; the first differing byte decides, and
    // ties keep the earlier adapter.
    for (const IP_ADAPTER_INFO* adapter = block.data(); adapter != nullptr; adapter = adapter->Next) {
      for (int k = 0; k < 6; ++k) {
        if (adapter->Address[k] != best[k]) {
          if (adapter->Address[k] > best[k]) std::memcpy(best, adapter->Address, 6);
          break;
        }
      }
    }
    // With every adapter address zero, best stays zero and the text is "00-00-00-00-00-00".
    FormatMac(mac, best);
  }
  return static_cast<int>(std::strlen(mac));
}

void GetMacByUuid(char* mac) {
  // GetModuleHandleA only finds a runtime that is already loaded; if none is loaded, the buffer
  // stays as it was.
  HMODULE rpcRuntime = GetModuleHandleA("RPCRT4.DLL");
  if (rpcRuntime == nullptr) return;
  using UuidCreateSequentialFn = RPC_STATUS(RPC_ENTRY*)(UUID*);
  auto createSequential =
      reinterpret_cast<UuidCreateSequentialFn>(GetProcAddress(rpcRuntime, "UuidCreateSequential"));
  if (createSequential == nullptr) return;
  UUID uuid{};
  if (createSequential(&uuid) != RPC_S_OK) return;
  // Data1, Data2 and Data3 take bytes 0 to 7, so the node bytes of Data4 begin at offset 10.
  FormatMac(mac, reinterpret_cast<const BYTE*>(&uuid) + 10);
}

bool GetLocalIp(char* ip) {
  try {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
    bool found = false;
    char hostName[256] = {};
    if (gethostname(hostName, sizeof hostName) == 0) {
      // The lock covers both the look-up and the copy of the shared record.
      std::lock_guard lock(HostLookupMutex());
      const hostent* entry = gethostbyname(hostName);
      if (entry != nullptr && entry->h_length == 4 && entry->h_addr_list != nullptr &&
          entry->h_addr_list[0] != nullptr) {
        in_addr address;
        std::memcpy(&address, entry->h_addr_list[0], 4);
        const char* text = inet_ntoa(address);
        // No NUL is written; the text ends because the caller zeroed the 16-byte buffer.
        std::memcpy(ip, text, std::min(std::strlen(text), kIpTextSize - 1));
        found = true;
      }
    }
    // Cleanup runs after each successful start, whether or not an address was found.
    WSACleanup();
    return found;
  } catch (...) {
    return false;
  }
}

int GetDiskSerial(char* serial) {
  try {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
    // The checks short-circuit: the storage queries run only when SMART finds nothing, and the
    // SCSI miniport only when both fail.
    if (GetDiskSerialBySmart(serial) || GetDiskSerialByStorage(serial) || GetDiskSerialByScsi(serial)) {
      return static_cast<int>(std::strlen(serial));
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

bool GetDiskSerialBySmart(char* serial) {
  bool found = false;
  for (int drive = 0; drive < kMaxDrives && !found; ++drive) {
    char path[256] = {};
    std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", drive);
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) continue;
    GETVERSIONINPARAMS version{};
    DWORD bytes = 0;
    if (!DeviceIoControl(device, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &bytes, nullptr) ||
        version.bIDEDeviceMap == 0) {
      CloseHandle(device);
      continue;
    }
    SENDCMDINPARAMS command{};
    command.cBufferSize = IDENTIFY_BUFFER_SIZE;
    command.irDriveRegs.bFeaturesReg = 0;
    command.irDriveRegs.bSectorCountReg = 1;
    command.irDriveRegs.bSectorNumberReg = 1;
    command.irDriveRegs.bCylLowReg = 0;
    command.irDriveRegs.bCylHighReg = 0;
    // 0xA0 selects the master device; bit 4 is set for odd drives, so drive 3 gives 0xB0.
    command.irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | ((drive & 1) << 4));
    // Bit drive+4 of the map marks an ATAPI device. For drive 1 this tests bit 5, which chooses
    // ATAPI_ID_CMD over ID_CMD.
    command.irDriveRegs.bCommandReg = ((version.bIDEDeviceMap >> drive) & 0x10) ? ATAPI_ID_CMD : ID_CMD;
    command.bDriveNumber = static_cast<BYTE>(drive);
    BYTE reply[kSendCmdOutSize] = {};
    if (DeviceIoControl(device, SMART_RCV_DRIVE_DATA, &command, kSendCmdInSize, reply, sizeof reply,
                        &bytes, nullptr)) {
      // The IDENTIFY data starts at the output structure's buffer, past its status fields.
      found = TakeIdentifySerial(reply + offsetof(SENDCMDOUTPARAMS, bBuffer), serial);
    }
    CloseHandle(device);
  }
  return found;
}

bool GetDiskSerialByStorage(char* serial) {
  bool found = false;
  for (int drive = 0; drive < kMaxDrives && !found; ++drive) {
    char path[256] = {};
    std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", drive);
    char work[kWorkTextSize] = {};
    // Access 0 opens the drive for queries only, without read or write rights.
    HANDLE device = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) continue;
    // If the allocation fails, the whole loop ends, so no later drive is tried.
    auto* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPropertyBlockSize));
    if (block == nullptr) {
      CloseHandle(device);
      break;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    DWORD bytes = 0;
    if (DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, block,
                        kPropertyBlockSize, &bytes, nullptr)) {
      DWORD offset = 0;
      // The offset is copied rather than read through a cast, so the block's alignment does not
      // matter.
      std::memcpy(&offset, block + offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), sizeof offset);
      // The offset and the text come from the driver: read only inside the block.
      if (offset != 0 && offset < kPropertyBlockSize) {
        const auto* text = reinterpret_cast<const char*>(block + offset);
        // The length is bounded by the rest of the block, so text without a NUL still ends inside
        // it.
        const std::string hex(text, strnlen(text, kPropertyBlockSize - offset));
        DecodeHexSerial(hex.c_str(), work, sizeof work);
        TrimNonAlnum(work);
        if (IsSerialCharAlnum(work[0])) {
          CopySerial(serial, work);
          found = true;
        }
      }
    }
    if (!found) {
      // The block is zeroed again so that bytes left from the descriptor cannot pass as the media
      // serial.
      std::memset(block, 0, kPropertyBlockSize);
      if (DeviceIoControl(device, IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER, nullptr, 0, block,
                          kPropertyBlockSize, &bytes, nullptr)) {
        constexpr std::size_t at = offsetof(MEDIA_SERIAL_NUMBER_DATA, SerialNumberData);
        const auto* text = reinterpret_cast<const char*>(block + at);
        // The precision limits the read to the block; snprintf cuts the text to the 1000-byte work
        // buffer.
        std::snprintf(work, sizeof work, "%.*s", static_cast<int>(strnlen(text, kPropertyBlockSize - at)), text);
        TrimNonAlnum(work);
        if (IsSerialCharAlnum(work[0])) {
          CopySerial(serial, work);
          found = true;
        }
      }
    }
    // The block and the handle are released on every pass through the loop.
    HeapFree(GetProcessHeap(), 0, block);
    CloseHandle(device);
  }
  return found;
}

bool GetDiskSerialByScsi(char* serial) {
  bool found = false;
  for (int controller = 0; controller < kMaxDrives && !found; ++controller) {
    char path[256] = {};
    std::snprintf(path, sizeof path, "\\\\.\\Scsi%d", controller);
    HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) continue;
    for (int target = 0; target < 2; ++target) {
      // One buffer carries both the request (header then command, 60 bytes) and the 557-byte
      // reply.
      BYTE buffer[kMiniportBufferSize] = {};
      SRB_IO_CONTROL header{};
      header.HeaderLength = kMiniportHeaderSize;
      std::memcpy(header.Signature, "SCSIDISK", 8);
      header.Timeout = 10000;
      header.ControlCode = IOCTL_SCSI_MINIPORT_IDENTIFY;
      header.ReturnCode = 0;
      header.Length = sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE;  // 529
      SENDCMDINPARAMS command{};
      command.irDriveRegs.bCommandReg = ID_CMD;
      command.bDriveNumber = static_cast<BYTE>(target);
      std::memcpy(buffer, &header, sizeof header);
      std::memcpy(buffer + kMiniportHeaderSize, &command, kSendCmdInSize);
      DWORD bytes = 0;
      if (DeviceIoControl(port, IOCTL_SCSI_MINIPORT, buffer, kMiniportRequestSize, buffer,
                          sizeof buffer, &bytes, nullptr) &&
          buffer[kMiniportIdentifyOffset + kModelFirstByte] != 0) {
        // Each target that answers overwrites the text; the flag, once set, stays.
        if (TakeIdentifySerial(buffer + kMiniportIdentifyOffset, serial)) found = true;
      }
    }
    CloseHandle(port);
  }
  return found;
}

std::string IdentifySerialToText(const DWORD identifyWords[256]) {
  std::string text;
  for (int word = 10; word <= 19; ++word) {
    // The high byte is taken first: 0x2031 yields a skipped blank and then '1'.
    for (const BYTE byte : {static_cast<BYTE>(identifyWords[word] >> 8), static_cast<BYTE>(identifyWords[word])}) {
      if (byte != 0x00 && byte != 0x20) text += static_cast<char>(byte);
    }
  }
  return text;
}

char* DecodeHexSerial(const char* hex, char* out, std::size_t capacity) {
  // With no capacity there is no room even for the NUL, so nothing is written.
  if (capacity == 0) return out;
  const std::size_t length = std::strlen(hex);
  std::size_t written = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    // Each group of four digits is written with its second pair first. "41424344" becomes "BADC",
    // and "0041" becomes just "A" because the zero byte is skipped.
    const int first = 16 * HexDigit(hex, length, i + 2) + HexDigit(hex, length, i + 3);
    const int second = 16 * HexDigit(hex, length, i) + HexDigit(hex, length, i + 1);
    for (const int byte : {first, second}) {
      // written + 1 < capacity keeps the last byte free for the NUL written after the loop.
      if (byte != 0 && written + 1 < capacity) out[written++] = static_cast<char>(byte);
    }
  }
  out[written] = '\0';
  return out;
}

void TrimNonAlnum(char* text) {
  char* start = text;
  while (*start != '\0' && !IsSerialCharAlnum(*start)) {
    // k stops above 0, so start[0] is never cleared here. For "--AB--", the first pass cuts the
    // tail to "--AB", and two advances then reach "AB".
    for (std::size_t k = std::strlen(start) - 1; k > 0 && !IsSerialCharAlnum(start[k]); --k) start[k] = '\0';
    ++start;
  }
  // memmove is used because the source and destination overlap in the same buffer.
  std::memmove(text, start, std::strlen(start) + 1);
}
