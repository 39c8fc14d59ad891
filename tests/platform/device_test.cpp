// Device names and the disk identity requests: which names open what, and the Windows reply
// records byte for byte, over fake disks; a smoke test of the machine's own disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/FakeMachine.h"
#include "platform/Win32.h"

namespace {

using testsupport::FakeDevices;
using testsupport::FakeDisk;
using testsupport::FakeNet;
using testsupport::MakeIdentify;
using testsupport::ScopedMachine;

// SMART and miniport requests need both rights. An access-0 handle is refused with
// ERROR_ACCESS_DENIED.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE Open(const char* name, DWORD access) {
  // OPEN_EXISTING with shared read and write. Failure gives INVALID_HANDLE_VALUE with the error in
  // GetLastError.
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

DWORD Dword(const std::vector<BYTE>& bytes, std::size_t at) {
  DWORD value;
  // memcpy reads four bytes at any offset, with no alignment needed, in host byte order.
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

class DeviceTest : public ::testing::Test {
 protected:
  // Disk 0 is an ATA disk with identify data and storage properties. Disk 1 is a default FakeDisk.
  // Controller 0 has identify data at target 1 only.
  DeviceTest() : machine_(net_, devices_) {
    FakeDisk ata;
    ata.ata = true;
    ata.identify = MakeIdentify("SER-1");
    ata.properties = {"ACME", "Disk", "1.0", "AB1", BusTypeSata, true};
    devices_.disks = {ata, FakeDisk{}};
    devices_.controllers[0][1] = MakeIdentify("SER-2");
  }

  FakeNet net_;
  FakeDevices devices_;
  // Declared last, so members are built in declaration order and net_ and devices_ exist when
  // machine_ takes them.
  ScopedMachine machine_;
};

// Drive numbers must name a fake disk (0 and 1, not 2), and the prefix case does not matter. Scsi0
// opens with or without one colon. A missing number, trailing text, a second colon or an unrelated
// name gives ERROR_FILE_NOT_FOUND.
TEST_F(DeviceTest, NamesOpenDrivesAndControllers) {
  const struct {
    const char* name;
    DWORD error;  // ERROR_SUCCESS when it opens
  } cases[] = {
      {"\\\\.\\PhysicalDrive0", ERROR_SUCCESS},  {"\\\\.\\PHYSICALDRIVE1", ERROR_SUCCESS},
      {"\\\\.\\physicaldrive2", ERROR_FILE_NOT_FOUND}, {"\\\\.\\Scsi0:", ERROR_SUCCESS},
      {"\\\\.\\Scsi0", ERROR_SUCCESS},           {"\\\\.\\Scsi1:", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\PhysicalDrive", ERROR_FILE_NOT_FOUND}, {"\\\\.\\PhysicalDrive0x", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\Scsi0::", ERROR_FILE_NOT_FOUND},  {"\\\\.\\COM1", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Access 0 is enough to open, though not for every request.
    HANDLE device = Open(c.name, 0);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_NE(device, INVALID_HANDLE_VALUE) << c.name;
      EXPECT_TRUE(CloseHandle(device)) << c.name;
    } else {
      EXPECT_EQ(device, INVALID_HANDLE_VALUE) << c.name;
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
}

TEST_F(DeviceTest, StorageDescriptorLayout) {
  HANDLE drive = Open("\\\\.\\PhysicalDrive0", 0);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  // The 0xEE fill shows which bytes the reply left untouched.
  std::vector<BYTE> reply(200, 0xEE);
  DWORD bytes = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, reply.data(),
                              static_cast<DWORD>(reply.size()), &bytes, nullptr));
  const std::string texts = std::string("ACME") + '\0' + "Disk" + '\0' + "1.0" + '\0' + "42410031" + '\0';
  // The four NUL-ended texts take 5+5+4+9 = 23 bytes, so bytes is 63.
  EXPECT_EQ(bytes, 40 + texts.size());
  EXPECT_EQ(Dword(reply, 0), 40u);            // Version
  EXPECT_EQ(Dword(reply, 4), bytes);          // Size
  EXPECT_EQ(reply[8], 0);                     // DeviceType
  EXPECT_EQ(reply[10], 1);                    // RemovableMedia
  // The offsets chain through the texts: vendor at 40, plus "ACME\0" gives 45, plus "Disk\0" gives
  // 50, plus "1.0\0" gives 54.
  EXPECT_EQ(Dword(reply, 12), 40u);           // vendor
  EXPECT_EQ(Dword(reply, 16), 45u);           // product
  EXPECT_EQ(Dword(reply, 20), 50u);           // revision
  EXPECT_EQ(Dword(reply, 24), 54u);           // serial: "AB1" as swapped hexadecimal pairs
  EXPECT_EQ(Dword(reply, 28), static_cast<DWORD>(BusTypeSata));
  EXPECT_EQ(std::string(reply.begin() + 40, reply.begin() + bytes), texts);
  EXPECT_EQ(reply[bytes], 0xEE);              // nothing written past the reply

  // A reply too small for the texts keeps the fixed part and offers no text.
  std::vector<BYTE> small(44, 0xEE);
  // Forty-four bytes hold the fixed part but not the texts. Size still reports the full 63 bytes,
  // and the text offsets are 0.
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, small.data(), 44,
                              &bytes, nullptr));
  EXPECT_EQ(bytes, 44u);
  EXPECT_EQ(Dword(small, 4), 40 + texts.size());
  EXPECT_EQ(Dword(small, 12), 0u);
  EXPECT_EQ(Dword(small, 24), 0u);
  // Seven bytes cannot hold even the Version and Size fields, so the call fails.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, small.data(), 7,
                               &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // No media serial on this disk.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER, nullptr, 0, reply.data(), 200,
                               &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseHandle(drive);
}

TEST_F(DeviceTest, SmartRepliesAndTheirAccess) {
  HANDLE queryOnly = Open("\\\\.\\PhysicalDrive0", 0);
  GETVERSIONINPARAMS version{};
  DWORD bytes = 0;
  EXPECT_FALSE(DeviceIoControl(queryOnly, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(queryOnly);

  HANDLE drive = Open("\\\\.\\PhysicalDrive0", kReadWrite);
  ASSERT_TRUE(DeviceIoControl(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &bytes, nullptr));
  // The version reply fills 24 bytes, and only disk 0 appears in the device map.
  EXPECT_EQ(bytes, 24u);
  EXPECT_EQ(version.bIDEDeviceMap, 1);
  EXPECT_EQ(version.fCapabilities, DWORD{CAP_ATA_ID_CMD | CAP_SMART_CMD});

  SENDCMDINPARAMS command{};
  command.cBufferSize = IDENTIFY_BUFFER_SIZE;
  command.irDriveRegs.bCommandReg = ID_CMD;
  std::vector<BYTE> reply(600, 0xEE);
  // 528 bytes is the 16-byte reply header (a 4-byte size and 12 status bytes, all zero) plus 512
  // bytes of identify data. Byte 528 stays untouched, and one byte less makes the request fail.
  ASSERT_TRUE(DeviceIoControl(drive, SMART_RCV_DRIVE_DATA, &command, 32, reply.data(), 528, &bytes, nullptr));
  EXPECT_EQ(bytes, 528u);
  EXPECT_EQ(Dword(reply, 0), 512u);
  EXPECT_EQ(std::vector<BYTE>(reply.begin() + 4, reply.begin() + 16), std::vector<BYTE>(12, 0));
  const auto identify = MakeIdentify("SER-1");
  EXPECT_TRUE(std::equal(identify.begin(), identify.end(), reply.begin() + 16));
  EXPECT_EQ(reply[528], 0xEE);
  EXPECT_FALSE(DeviceIoControl(drive, SMART_RCV_DRIVE_DATA, &command, 32, reply.data(), 527, &bytes, nullptr));
  CloseHandle(drive);

  HANDLE notAta = Open("\\\\.\\PhysicalDrive1", kReadWrite);
  // Disk 1 is not ATA, so SMART requests give ERROR_NOT_SUPPORTED.
  EXPECT_FALSE(DeviceIoControl(notAta, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseHandle(notAta);
}

TEST_F(DeviceTest, MiniportRepliesInTheRequestBuffer) {
  HANDLE port = Open("\\\\.\\Scsi0:", kReadWrite);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  auto request = [](int target) {
    std::vector<BYTE> buffer(557, 0);
    // The 28-byte header has the signature, timeout, control code and a length of 529. The command
    // block starts at 28, so the command register is at 28+4+6 = 38 and the drive number is at
    // 28+4+8 = 40.
    SRB_IO_CONTROL header{28, {'S', 'C', 'S', 'I', 'D', 'I', 'S', 'K'}, 10000, IOCTL_SCSI_MINIPORT_IDENTIFY, 0, 529};
    std::memcpy(buffer.data(), &header, sizeof header);
    buffer[38] = ID_CMD;
    buffer[40] = static_cast<BYTE>(target);
    return buffer;
  };
  DWORD bytes = 0;
  for (int target : {0, 1}) {
    std::vector<BYTE> buffer = request(target);
    // Request and reply share one buffer. The reply is 28 + 16 + 512 = 556 bytes, with identify
    // data at 28 + 16 = 44.
    ASSERT_TRUE(DeviceIoControl(port, IOCTL_SCSI_MINIPORT, buffer.data(), 60, buffer.data(), 557, &bytes, nullptr));
    EXPECT_EQ(bytes, 556u);
    EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + 12), "SCSIDISK");
    EXPECT_EQ(Dword(buffer, 16), DWORD{IOCTL_SCSI_MINIPORT_IDENTIFY});
    EXPECT_EQ(Dword(buffer, 20), 0u);    // return code
    EXPECT_EQ(Dword(buffer, 24), 528u);  // what follows the header
    EXPECT_EQ(Dword(buffer, 28), 512u);
    // Target 0 has no identify data on the fake controller, so its reply data is all zero.
    const auto identify = target == 1 ? MakeIdentify("SER-2") : testsupport::IdentifyData{};
    EXPECT_TRUE(std::equal(identify.begin(), identify.end(), buffer.begin() + 44)) << target;
  }
  std::vector<BYTE> wrong = request(0);
  // A changed signature fails with ERROR_INVALID_PARAMETER.
  wrong[4] = 'X';
  EXPECT_FALSE(DeviceIoControl(port, IOCTL_SCSI_MINIPORT, wrong.data(), 60, wrong.data(), 557, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(port);

  HANDLE drive = Open("\\\\.\\PhysicalDrive0", kReadWrite);
  std::vector<BYTE> buffer = request(0);
  // A drive handle does not take miniport requests.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_SCSI_MINIPORT, buffer.data(), 60, buffer.data(), 557, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(drive);
  // The handle was already closed above, so the call fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(DeviceIoControl(drive, SMART_GET_VERSION, nullptr, 0, buffer.data(), 24, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MachineDevices, FirstDiskAnswersThePropertyQuery) {
  // No fake machine is set up here, so whatever disks the machine shows are used. The test is
  // skipped without one.
  HANDLE drive = Open("\\\\.\\PhysicalDrive0", 0);
  if (drive == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this machine shows no disk";
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  std::vector<BYTE> reply(10000, 0);
  DWORD bytes = 0;
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, reply.data(), 10000,
                              &bytes, nullptr));
  // Only Version and Size are checked, since the other fields depend on the disk.
  EXPECT_EQ(Dword(reply, 0), 40u);
  EXPECT_EQ(Dword(reply, 4), bytes);
  CloseHandle(drive);
}

}  // namespace
