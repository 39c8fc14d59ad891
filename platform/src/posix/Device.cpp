// Device names and DeviceIoControl: the Windows disk identity requests answered from Linux.
#include <fcntl.h>
#include <linux/hdreg.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "KernelObject.h"
#include "platform/WinDevice.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// An open disk or controller.
class DeviceObject : public KernelObject {
 public:
  // The index is the drive number for a disk and the controller number for a controller; `access`
  // keeps the desired access given at open.
  DeviceObject(bool controller, int index, DWORD access)
      : controller_(controller), index_(index), access_(access) {}
  bool controller() const { return controller_; }
  int index() const { return index_; }
  // Both GENERIC_READ and GENERIC_WRITE must be present; the SMART and miniport requests refuse a
  // handle without both with ERROR_ACCESS_DENIED.
  bool CanReadWrite() const { return (access_ & kReadWrite) == kReadWrite; }

 private:
  bool controller_;
  int index_;
  DWORD access_;
};

// A function-local static, built on first use, so the machine backend is there whenever no other
// backend is installed.
DeviceBackend& MachineBackend() {
  static DeviceBackend machine;
  return machine;
}

// Null means the machine backend; SetDeviceBackend swaps it atomically.
std::atomic<DeviceBackend*> g_backend{nullptr};

DeviceBackend& Backend() {
  DeviceBackend* installed = g_backend.load();
  return installed != nullptr ? *installed : MachineBackend();
}

// "<word><digits>[<suffix>]" without regard to case: the number, or -1.
int ParseNumbered(const char* name, const char* word, bool colonAllowed) {
  // Parses "<word><digits>[<suffix>]" with `word` compared without regard to case. At most seven
  // digits are taken: once the value reaches 1000000 the loop stops, and a digit left over makes
  // the result -1. Examples: ("PhysicalDrive2", "PhysicalDrive") => 2, ("Scsi1:", "Scsi", colon
  // allowed) => 1, "PhysicalDrive" => -1 (no digit), "PhysicalDrive2x" => -1.
  const std::size_t wordLength = std::strlen(word);
  if (strncasecmp(name, word, wordLength) != 0) return -1;
  const char* p = name + wordLength;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  long value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && value < 1000000) value = value * 10 + (*p++ - '0');
  if (colonAllowed && *p == ':') ++p;
  return *p == '\0' ? static_cast<int>(value) : -1;
}

// Sets the thread's last error and returns FALSE, so a handler can return it directly.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Uses memcpy, so the target needs no alignment; the value is stored in native byte order.
void PutDword(BYTE* at, DWORD value) { std::memcpy(at, &value, sizeof value); }

// "21" => "3132": two hexadecimal digits per character, the characters of each pair swapped,
// an odd last character paired with a zero byte.
std::string SwappedHexText(const std::string& text) {
  // A worked case: "ABC" gives "4241" for the pair "AB", then "0043" for the lone 'C' paired with
  // a zero byte. Empty text gives "".
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto first = static_cast<unsigned char>(text[i]);
    const unsigned char second = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    for (unsigned char c : {second, first}) {
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

// The STORAGE_DEVICE_DESCRIPTOR of a disk with its texts behind the fixed part.
std::vector<BYTE> BuildDeviceDescriptor(const DiskProperties& disk) {
  // Starts from a zeroed fixed part. appendText records the current reply size as the text's
  // offset, then appends the text and a NUL. An empty text leaves its offset 0, meaning absent.
  // Example: a vendor "ATA" gets offset sizeof(STORAGE_DEVICE_DESCRIPTOR), and the reply grows by
  // 4 bytes.
  std::vector<BYTE> reply(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
  auto appendText = [&reply](const std::string& text, std::size_t field) {
    if (text.empty()) return;
    PutDword(reply.data() + field, static_cast<DWORD>(reply.size()));
    reply.insert(reply.end(), text.begin(), text.end());
    reply.push_back(0);
  };
  appendText(disk.vendor, offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset));
  appendText(disk.product, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset));
  appendText(disk.revision, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset));
  // The serial is stored as swapped hex text; an empty serial stays empty and so gets no offset.
  appendText(SwappedHexText(disk.serial), offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset));
  PutDword(reply.data() + offsetof(STORAGE_DEVICE_DESCRIPTOR, Version), sizeof(STORAGE_DEVICE_DESCRIPTOR));
  // Size is written after every text is appended, so it counts the whole reply, texts included.
  PutDword(reply.data() + offsetof(STORAGE_DEVICE_DESCRIPTOR, Size), static_cast<DWORD>(reply.size()));
  reply[offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia)] = disk.removable ? 1 : 0;
  PutDword(reply.data() + offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), static_cast<DWORD>(disk.busType));
  return reply;
}

BOOL QueryProperty(DeviceObject& device, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                   LPDWORD returned) {
  if (device.controller()) return Fail(ERROR_INVALID_FUNCTION);
  // The input must hold at least PropertyId and QueryType, two DWORDs.
  if (in == nullptr || inSize < 2 * sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD propertyId = 0, queryType = 0;
  std::memcpy(&propertyId, in, sizeof propertyId);
  std::memcpy(&queryType, in + sizeof(DWORD), sizeof queryType);
  if (propertyId != StorageDeviceProperty || queryType != PropertyStandardQuery) {
    return Fail(ERROR_NOT_SUPPORTED);
  }
  DiskProperties disk;
  // The backend is asked before the output size is checked, so a disk without properties fails
  // with ERROR_NOT_SUPPORTED even when no output buffer is given.
  if (!Backend().DriveProperties(device.index(), &disk)) return Fail(ERROR_NOT_SUPPORTED);
  std::vector<BYTE> reply = BuildDeviceDescriptor(disk);
  // Room for Version and Size is enough: a short buffer still receives Size, from which the caller
  // learns how much to allocate.
  if (out == nullptr || outSize < 2 * sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // The copy is cut to the caller's buffer; Size still reports the full reply.
  const DWORD written = std::min<DWORD>(outSize, static_cast<DWORD>(reply.size()));
  // A text that does not fit whole is not offered.
  for (std::size_t field : {offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset),
                            offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset),
                            offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset),
                            offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset)}) {
    DWORD offset = 0;
    std::memcpy(&offset, reply.data() + field, sizeof offset);
    // A text whose bytes or NUL reach at or past `written` would be cut off, so its offset is
    // zeroed in the reply before copying. Example: written 40 and a vendor at offset 36 of length
    // 4 gives 40 >= 40, so the vendor is dropped.
    if (offset != 0 && offset + std::strlen(reinterpret_cast<const char*>(reply.data() + offset)) >= written) {
      PutDword(reply.data() + field, 0);
    }
  }
  std::memcpy(out, reply.data(), written);
  if (returned) *returned = written;
  return TRUE;
}

// The machine backend never has a media serial, so this succeeds only with a backend that supplies
// one.
BOOL MediaSerial(DeviceObject& device, BYTE* out, DWORD outSize, LPDWORD returned) {
  if (device.controller()) return Fail(ERROR_INVALID_FUNCTION);
  std::string serial;
  if (!Backend().DriveMediaSerial(device.index(), &serial)) return Fail(ERROR_NOT_SUPPORTED);
  // The needed size is the header up to SerialNumberData, plus the serial, plus a NUL. The first
  // DWORD receives the serial's length without the NUL.
  const DWORD needed = static_cast<DWORD>(offsetof(MEDIA_SERIAL_NUMBER_DATA, SerialNumberData) + serial.size() + 1);
  if (out == nullptr || outSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memset(out, 0, needed);
  PutDword(out, static_cast<DWORD>(serial.size()));
  std::memcpy(out + offsetof(MEDIA_SERIAL_NUMBER_DATA, SerialNumberData), serial.data(), serial.size());
  if (returned) *returned = needed;
  return TRUE;
}

// The checks run in this order: the handle kind, then the access, then the output size. The
// identify data must be readable for the version to be reported at all.
BOOL SmartVersion(DeviceObject& device, BYTE* out, DWORD outSize, LPDWORD returned) {
  if (device.controller()) return Fail(ERROR_INVALID_FUNCTION);
  if (!device.CanReadWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (out == nullptr || outSize < sizeof(GETVERSIONINPARAMS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  BYTE identify[IDENTIFY_BUFFER_SIZE] = {};
  if (!Backend().DriveIdentify(device.index(), identify)) return Fail(ERROR_NOT_SUPPORTED);
  GETVERSIONINPARAMS version{};
  version.bVersion = 1;
  version.bRevision = 1;
  // One ATA device, at the position a classic IDE port would give it; never an ATAPI bit.
  version.bIDEDeviceMap = static_cast<BYTE>(1u << (device.index() % 4));
  version.fCapabilities = CAP_ATA_ID_CMD | CAP_SMART_CMD;
  std::memcpy(out, &version, sizeof version);
  if (returned) *returned = sizeof version;
  return TRUE;
}

// Each size is sizeof minus the one-byte bBuffer array that both SENDCMD structures end with; the
// output adds the identify data.
constexpr DWORD kSendCmdInSize = sizeof(SENDCMDINPARAMS) - 1;                         // 32
constexpr DWORD kSendCmdOutSize = sizeof(SENDCMDOUTPARAMS) - 1 + IDENTIFY_BUFFER_SIZE;  // 528

BOOL SmartIdentify(DeviceObject& device, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                   LPDWORD returned) {
  if (device.controller()) return Fail(ERROR_INVALID_FUNCTION);
  if (!device.CanReadWrite()) return Fail(ERROR_ACCESS_DENIED);
  // Only the command part without its buffer is read, and only the identify command (ID_CMD) is
  // accepted.
  if (in == nullptr || inSize < kSendCmdInSize) return Fail(ERROR_INVALID_PARAMETER);
  if (out == nullptr || outSize < kSendCmdOutSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  SENDCMDINPARAMS command{};
  std::memcpy(&command, in, kSendCmdInSize);
  if (command.irDriveRegs.bCommandReg != ID_CMD) return Fail(ERROR_INVALID_PARAMETER);
  BYTE identify[IDENTIFY_BUFFER_SIZE] = {};
  if (!Backend().DriveIdentify(device.index(), identify)) return Fail(ERROR_NOT_SUPPORTED);
  // The reply is zeroed first; its first DWORD (the buffer size) gives the identify data's length.
  std::memset(out, 0, kSendCmdOutSize);
  PutDword(out, IDENTIFY_BUFFER_SIZE);
  std::memcpy(out + offsetof(SENDCMDOUTPARAMS, bBuffer), identify, IDENTIFY_BUFFER_SIZE);
  if (returned) *returned = kSendCmdOutSize;
  return TRUE;
}

BOOL MiniportIdentify(DeviceObject& device, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                      LPDWORD returned) {
  // Only a controller handle takes miniport requests; a disk handle gets ERROR_INVALID_FUNCTION.
  if (!device.controller()) return Fail(ERROR_INVALID_FUNCTION);
  if (!device.CanReadWrite()) return Fail(ERROR_ACCESS_DENIED);
  constexpr DWORD kHeader = sizeof(SRB_IO_CONTROL);
  // The input must hold the SRB_IO_CONTROL header followed by the command.
  if (in == nullptr || inSize < kHeader + kSendCmdInSize) return Fail(ERROR_INVALID_PARAMETER);
  // In and out are often one buffer: read the whole request before writing the reply.
  SRB_IO_CONTROL header{};
  SENDCMDINPARAMS command{};
  std::memcpy(&header, in, kHeader);
  std::memcpy(&command, in + kHeader, kSendCmdInSize);
  if (header.HeaderLength != kHeader || std::memcmp(header.Signature, "SCSIDISK", 8) != 0 ||
      header.ControlCode != IOCTL_SCSI_MINIPORT_IDENTIFY || command.irDriveRegs.bCommandReg != ID_CMD) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const DWORD replySize = kHeader + kSendCmdOutSize;
  if (out == nullptr || outSize < replySize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  BYTE identify[IDENTIFY_BUFFER_SIZE] = {};
  // Unlike SmartIdentify, a target without a disk, or one the kernel cannot identify, still
  // succeeds, answering with all-zero identify data.
  if (!Backend().ControllerIdentify(device.index(), command.bDriveNumber, identify)) {
    std::memset(identify, 0, sizeof identify);
  }
  std::memset(out, 0, replySize);
  // The request's header is echoed back with ReturnCode 0 and Length set to the SENDCMD reply that
  // follows it.
  header.ReturnCode = 0;
  header.Length = kSendCmdOutSize;
  std::memcpy(out, &header, kHeader);
  PutDword(out + kHeader, IDENTIFY_BUFFER_SIZE);
  std::memcpy(out + kHeader + offsetof(SENDCMDOUTPARAMS, bBuffer), identify, IDENTIFY_BUFFER_SIZE);
  if (returned) *returned = replySize;
  return TRUE;
}

// ---- The machine: Linux block devices ----------------------------------------------------------

// The names under /sys/block backed by a device, ordered as sda < sdb < ... < sdz < sdaa.
std::vector<std::string> DiskNames() {
  // Only entries with a "device" link are kept. A listing error leaves the list empty. Sorting by
  // length before bytes makes sdz < sdaa, and a drive number is the position in this list.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    if (fs::exists(entry.path() / "device", ec)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

// The folder is listed again on each call, so a number follows the disks present now. A number
// outside the list gives "".
std::string DiskName(int drive) {
  const std::vector<std::string> names = DiskNames();
  return drive >= 0 && static_cast<std::size_t>(drive) < names.size() ? names[drive] : std::string();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// The bytes of a small sysfs file; "" when it cannot be read. Opened close-on-exec, as every
// descriptor of the layer, so that a child started meanwhile does not inherit it.
std::string ReadSysBytes(const fs::path& file) {
  // Reads until end of file or an error and retries a read interrupted by a signal; an error part
  // way through returns the bytes read so far.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string ReadSysText(const fs::path& file) { return Trimmed(ReadSysBytes(file)); }

bool IdentifyByKernel(const std::string& disk, BYTE identify[IDENTIFY_BUFFER_SIZE]) {
  // HDIO_GET_IDENTITY fills the identify buffer; it fails for a disk whose driver does not answer
  // it, and false is then returned.
  const int fd = ::open(("/dev/" + disk).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::ioctl(fd, HDIO_GET_IDENTITY, identify) == 0;
  ::close(fd);
  return ok;
}

DWORD AccessResult(const std::string& disk, DWORD desiredAccess) {
  // With no read or write access asked for, the open succeeds without a permission test. Otherwise
  // access() checks the device node for the asked modes.
  if (disk.empty()) return ERROR_FILE_NOT_FOUND;
  if ((desiredAccess & kReadWrite) == 0) return ERROR_SUCCESS;
  int mode = 0;
  if (desiredAccess & GENERIC_READ) mode |= R_OK;
  if (desiredAccess & GENERIC_WRITE) mode |= W_OK;
  return ::access(("/dev/" + disk).c_str(), mode) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The disk at host:channel:target:lun with the given host and target (lun 0), or "".
std::string DiskAtTarget(int controller, int target) {
  for (const std::string& disk : DiskNames()) {
    std::error_code ec;
    const fs::path device = fs::canonical(fs::path("/sys/block") / disk / "device", ec);
    int host = -1, channel = -1, id = -1, lun = -1;
    if (!ec && std::sscanf(device.filename().c_str(), "%d:%d:%d:%d", &host, &channel, &id, &lun) == 4 &&
        host == controller && id == target && lun == 0) {
      return disk;
    }
  }
  return {};
}

}  // namespace

DWORD DeviceBackend::OpenDrive(int drive, DWORD desiredAccess) {
  return AccessResult(DiskName(drive), desiredAccess);
}

bool DeviceBackend::DriveIdentify(int drive, BYTE identify[IDENTIFY_BUFFER_SIZE]) {
  const std::string disk = DiskName(drive);
  return !disk.empty() && IdentifyByKernel(disk, identify);
}

bool DeviceBackend::DriveProperties(int drive, DiskProperties* properties) {
  const std::string disk = DiskName(drive);
  if (disk.empty()) return false;
  const fs::path block = fs::path("/sys/block") / disk;
  const fs::path device = block / "device";
  DiskProperties found;
  found.vendor = ReadSysText(device / "vendor");
  found.product = ReadSysText(device / "model");
  found.revision = ReadSysText(device / "rev");
  // A second sysfs name is tried when "rev" is empty or missing.
  if (found.revision.empty()) found.revision = ReadSysText(device / "firmware_rev");
  found.serial = ReadSysText(device / "serial");
  if (found.serial.empty()) found.serial = ReadSysText(block / "serial");
  if (found.serial.empty()) {
    // SCSI vital product data page 0x80: a 4-byte header, then the unit serial number.
    const std::string page = ReadSysBytes(device / "vpd_pg80");
    if (page.size() > 4) {
      // Byte 3 of the page gives the serial's length, capped to the bytes actually read.
      const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(page[3]), page.size() - 4);
      found.serial = Trimmed(page.substr(4, length));
    }
  }
  found.removable = ReadSysText(block / "removable") == "1";
  std::error_code ec;
  const std::string path = fs::canonical(device, ec).string();
  // The first match wins: the name first, then the canonical path; anything unmatched counts as
  // SCSI.
  if (disk.rfind("nvme", 0) == 0) {
    found.busType = BusTypeNvme;
  } else if (path.find("/usb") != std::string::npos) {
    found.busType = BusTypeUsb;
  } else if (path.find("/ata") != std::string::npos) {
    found.busType = BusTypeSata;
  } else if (path.find("virtio") != std::string::npos) {
    found.busType = BusTypeVirtual;
  } else {
    found.busType = BusTypeScsi;
  }
  *properties = std::move(found);
  return true;
}

bool DeviceBackend::DriveMediaSerial(int /*drive*/, std::string* /*serial*/) { return false; }

DWORD DeviceBackend::OpenController(int controller, DWORD desiredAccess) {
  std::error_code ec;
  // Controller n is the SCSI host "hostn"; a negative number or a missing host is
  // ERROR_FILE_NOT_FOUND.
  if (controller < 0 || !fs::exists("/sys/class/scsi_host/host" + std::to_string(controller), ec)) {
    return ERROR_FILE_NOT_FOUND;
  }
  // A storage port speaks to every disk on it: only the administrator may open it for requests.
  return (desiredAccess & kReadWrite) == 0 || ::geteuid() == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool DeviceBackend::ControllerIdentify(int controller, int target, BYTE identify[IDENTIFY_BUFFER_SIZE]) {
  const std::string disk = DiskAtTarget(controller, target);
  return !disk.empty() && IdentifyByKernel(disk, identify);
}

// Returns the backend that was installed before; passing nullptr returns to the machine backend.
DeviceBackend* SetDeviceBackend(DeviceBackend* backend) { return g_backend.exchange(backend); }

bool IsDeviceName(LPCSTR name) {
  // The prefix is compared exactly, case included.
  return name != nullptr && std::strncmp(name, kDevicePrefix, sizeof kDevicePrefix - 1) == 0;
}

// The share mode is ignored. "PhysicalDriveN" is tried first and "ScsiN:" only when that fails:
// "\\\\.\\Scsi0:" opens controller 0. Any other name gives ERROR_FILE_NOT_FOUND.
HANDLE OpenDeviceA(LPCSTR name, DWORD desiredAccess, DWORD /*shareMode*/) {
  if (!IsDeviceName(name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const char* rest = name + sizeof kDevicePrefix - 1;
  const int drive = ParseNumbered(rest, "PhysicalDrive", false);
  const int controller = drive < 0 ? ParseNumbered(rest, "Scsi", true) : -1;
  DWORD result = ERROR_FILE_NOT_FOUND;
  if (drive >= 0) {
    result = Backend().OpenDrive(drive, desiredAccess);
  } else if (controller >= 0) {
    result = Backend().OpenController(controller, desiredAccess);
  }
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return INVALID_HANDLE_VALUE;
  }
  auto* device = new DeviceObject(controller >= 0, drive >= 0 ? drive : controller, desiredAccess);
  SetLastError(ERROR_SUCCESS);
  return device->AsHandle();
}

}  // namespace platform

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
  using namespace platform;
  // Null for a handle that is not a live DeviceObject, a mutex handle for instance.
  auto* device = KernelObject::From<DeviceObject>(hDevice);
  if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Overlapped requests are refused.
  if (lpOverlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The count is zeroed first, so every failure below reports 0 bytes returned.
  if (lpBytesReturned) *lpBytesReturned = 0;
  const auto* in = static_cast<const BYTE*>(lpInBuffer);
  auto* out = static_cast<BYTE*>(lpOutBuffer);
  // The backend is told of every request before dispatch, unknown codes included; the input size
  // is reported as 0 when there is no input buffer.
  Backend().OnRequest(device->controller(), device->index(), dwIoControlCode, in,
                      in ? nInBufferSize : 0, nOutBufferSize);
  switch (dwIoControlCode) {
    case SMART_GET_VERSION:
      return SmartVersion(*device, out, nOutBufferSize, lpBytesReturned);
    case SMART_RCV_DRIVE_DATA:
      return SmartIdentify(*device, in, nInBufferSize, out, nOutBufferSize, lpBytesReturned);
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return QueryProperty(*device, in, nInBufferSize, out, nOutBufferSize, lpBytesReturned);
    case IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER:
      return MediaSerial(*device, out, nOutBufferSize, lpBytesReturned);
    case IOCTL_SCSI_MINIPORT:
      return MiniportIdentify(*device, in, nInBufferSize, out, nOutBufferSize, lpBytesReturned);
    default:
      return Fail(ERROR_INVALID_FUNCTION);
  }
}
