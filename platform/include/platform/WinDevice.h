// Physical drives and SCSI ports: opening device names and DeviceIoControl.
// "\\\\.\\PhysicalDriveN" (any letter case) names the machine's N-th disk in a stable order and
// "\\\\.\\ScsiN:" (colon optional) its N-th storage controller. DeviceIoControl answers the
// identity requests below with the Windows records, byte for byte, filled from what the machine
// offers; what the machine cannot answer fails as a Windows driver without that feature would.
// The facts come from one replaceable backend, so tests can stand in for the disks.
// Threading: every call may be used from any thread; a device handle by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

#include "platform/WinFiles.h"
#include "platform/WinTypes.h"


// Control codes.
#define SMART_GET_VERSION 0x00074080UL
#define SMART_RCV_DRIVE_DATA 0x0007C088UL
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400UL
#define IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER 0x002D0C10UL
#define IOCTL_SCSI_MINIPORT 0x0004D008UL
#define IOCTL_SCSI_MINIPORT_IDENTIFY 0x001B0501UL

// ATA commands and SMART capabilities.
#define ID_CMD 0xEC
#define ATAPI_ID_CMD 0xA1
#define IDENTIFY_BUFFER_SIZE 512
#define CAP_ATA_ID_CMD 1
#define CAP_ATAPI_ID_CMD 2
#define CAP_SMART_CMD 4

// The SMART records are byte-packed, as on Windows.
#pragma pack(push, 1)

struct GETVERSIONINPARAMS {
  BYTE bVersion;
  BYTE bRevision;
  BYTE bReserved;
  BYTE bIDEDeviceMap;
  DWORD fCapabilities;
  DWORD dwReserved[4];
};

struct IDEREGS {
  BYTE bFeaturesReg;
  BYTE bSectorCountReg;
  BYTE bSectorNumberReg;
  BYTE bCylLowReg;
  BYTE bCylHighReg;
  BYTE bDriveHeadReg;
  BYTE bCommandReg;
  BYTE bReserved;
};

struct SENDCMDINPARAMS {
  DWORD cBufferSize;
  IDEREGS irDriveRegs;
  BYTE bDriveNumber;
  BYTE bReserved[3];
  DWORD dwReserved[4];
  BYTE bBuffer[1];
};

struct DRIVERSTATUS {
  BYTE bDriverError;
  BYTE bIDEError;
  BYTE bReserved[2];
  DWORD dwReserved[2];
};

struct SENDCMDOUTPARAMS {
  DWORD cBufferSize;
  DRIVERSTATUS DriverStatus;
  BYTE bBuffer[1];
};

#pragma pack(pop)

static_assert(sizeof(GETVERSIONINPARAMS) == 24);
static_assert(sizeof(IDEREGS) == 8);
static_assert(sizeof(SENDCMDINPARAMS) == 33 && offsetof(SENDCMDINPARAMS, bDriveNumber) == 12);
static_assert(sizeof(DRIVERSTATUS) == 12);
static_assert(sizeof(SENDCMDOUTPARAMS) == 17 && offsetof(SENDCMDOUTPARAMS, bBuffer) == 16);

// Storage property query (natural alignment, as on Windows).
enum STORAGE_PROPERTY_ID { StorageDeviceProperty = 0, StorageAdapterProperty = 1 };
enum STORAGE_QUERY_TYPE { PropertyStandardQuery = 0, PropertyExistsQuery = 1 };
enum STORAGE_BUS_TYPE {
  BusTypeUnknown = 0,
  BusTypeScsi = 1,
  BusTypeAtapi = 2,
  BusTypeAta = 3,
  BusType1394 = 4,
  BusTypeSsa = 5,
  BusTypeFibre = 6,
  BusTypeUsb = 7,
  BusTypeRAID = 8,
  BusTypeiScsi = 9,
  BusTypeSas = 10,
  BusTypeSata = 11,
  BusTypeSd = 12,
  BusTypeMmc = 13,
  BusTypeVirtual = 14,
  BusTypeFileBackedVirtual = 15,
  BusTypeSpaces = 16,
  BusTypeNvme = 17,
};

struct STORAGE_PROPERTY_QUERY {
  STORAGE_PROPERTY_ID PropertyId;
  STORAGE_QUERY_TYPE QueryType;
  BYTE AdditionalParameters[1];
};

struct STORAGE_DEVICE_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  BYTE DeviceType;
  BYTE DeviceTypeModifier;
  BYTE RemovableMedia;
  BYTE CommandQueueing;
  DWORD VendorIdOffset;
  DWORD ProductIdOffset;
  DWORD ProductRevisionOffset;
  DWORD SerialNumberOffset;
  STORAGE_BUS_TYPE BusType;
  DWORD RawPropertiesLength;
  BYTE RawDeviceProperties[1];
};

struct MEDIA_SERIAL_NUMBER_DATA {
  ULONG SerialNumberLength;
  ULONG Result;
  ULONG Reserved[2];
  BYTE SerialNumberData[1];
};

// Header of a miniport request; the request's own data follows it.
struct SRB_IO_CONTROL {
  ULONG HeaderLength;
  BYTE Signature[8];
  ULONG Timeout;
  ULONG ControlCode;
  ULONG ReturnCode;
  ULONG Length;
};

static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40 &&
              offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24 &&
              offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36);
static_assert(sizeof(MEDIA_SERIAL_NUMBER_DATA) == 20 &&
              offsetof(MEDIA_SERIAL_NUMBER_DATA, SerialNumberData) == 16);
static_assert(sizeof(SRB_IO_CONTROL) == 28);

// Sends a control request to a device handle that platform::OpenDeviceA gave.
//   SMART_GET_VERSION: no input; GETVERSIONINPARAMS out (bIDEDeviceMap set for an ATA disk).
//     Fails with ERROR_NOT_SUPPORTED when the disk does not speak ATA.
//   SMART_RCV_DRIVE_DATA: SENDCMDINPARAMS in (at least 32 bytes, command ID_CMD); SENDCMDOUTPARAMS
//     with the 512 IDENTIFY bytes out (at least 528 bytes); needs read and write access.
//   IOCTL_STORAGE_QUERY_PROPERTY: STORAGE_PROPERTY_QUERY in (StorageDeviceProperty,
//     PropertyStandardQuery); STORAGE_DEVICE_DESCRIPTOR with vendor, product, revision and serial
//     texts behind it. The serial text is hexadecimal, two digits per byte, each pair of
//     characters swapped ("21" => "3132"), as the older Windows disk drivers wrote it. A reply
//     too small for the texts holds the fixed part with Size telling the whole size.
//   IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER: no input; MEDIA_SERIAL_NUMBER_DATA out.
//   IOCTL_SCSI_MINIPORT on a controller: SRB_IO_CONTROL ("SCSIDISK", HeaderLength 28,
//     IOCTL_SCSI_MINIPORT_IDENTIFY) followed by SENDCMDINPARAMS whose bDriveNumber is the target;
//     the reply repeats the header and holds SENDCMDOUTPARAMS with the IDENTIFY bytes (all zero
//     when no device answers on that target). Needs read and write access.
// Returns TRUE with *lpBytesReturned set; FALSE with ERROR_INVALID_HANDLE, ERROR_INVALID_FUNCTION
// (an unknown code or the wrong kind of device), ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER,
// ERROR_ACCESS_DENIED or ERROR_NOT_SUPPORTED. lpOverlapped must be null.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);

namespace platform {

// True for a name of the device namespace ("\\\\.\\..."). CreateFileA hands such names here.
bool IsDeviceName(LPCSTR name);

// Opens "\\\\.\\PhysicalDriveN" or "\\\\.\\ScsiN:". INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND
// for a device that does not exist or another name, ERROR_ACCESS_DENIED when the machine refuses
// the access asked for. CloseHandle releases the handle.
HANDLE OpenDeviceA(LPCSTR name, DWORD desiredAccess, DWORD shareMode);

// What a disk tells about itself.
struct DiskProperties {
  std::string vendor;
  std::string product;
  std::string revision;
  std::string serial;  // plain text
  STORAGE_BUS_TYPE busType = BusTypeUnknown;
  bool removable = false;
};

// The machine's disks and controllers. The default reads Linux: the disks are /sys/block entries
// backed by a device, ordered by name; the controllers /sys/class/scsi_host/hostN; IDENTIFY data
// comes from the kernel's HDIO_GET_IDENTITY. Tests derive from it and answer with fixtures.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such disk) or ERROR_ACCESS_DENIED.
  virtual DWORD OpenDrive(int drive, DWORD desiredAccess);
  // The 512 bytes of ATA IDENTIFY DEVICE; false when the disk does not speak ATA.
  virtual bool DriveIdentify(int drive, BYTE identify[IDENTIFY_BUFFER_SIZE]);
  virtual bool DriveProperties(int drive, DiskProperties* properties);
  // The removable medium's serial; false when there is none (fixed disks).
  virtual bool DriveMediaSerial(int drive, std::string* serial);
  // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED.
  virtual DWORD OpenController(int controller, DWORD desiredAccess);
  // IDENTIFY of the device at a target (0 or 1) of a controller; false when none answers.
  virtual bool ControllerIdentify(int controller, int target, BYTE identify[IDENTIFY_BUFFER_SIZE]);
  // Called with every request before it is answered; tests record requests here.
  virtual void OnRequest(bool controller, int index, DWORD code, const BYTE* in, DWORD inSize,
                         DWORD outSize) {
    (void)controller, (void)index, (void)code, (void)in, (void)inSize, (void)outSize;
  }
};

// Installs a backend for the whole process (nullptr restores the machine's) and returns the one
// that was installed. For tests: install before the calls run, not while they run.
DeviceBackend* SetDeviceBackend(DeviceBackend* backend);

}  // namespace platform
