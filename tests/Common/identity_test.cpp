// Machine identity: serial text helpers, the MAC choice, the host address and the disk-serial
// chain over fake disks, with the driver requests checked byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/FakeMachine.h"
#include "MachineIdentity.h"

namespace {

using testsupport::FakeDevices;
using testsupport::FakeDisk;
using testsupport::FakeNet;
using testsupport::MakeIdentify;
using testsupport::ScopedMachine;

std::string Trim(std::string text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  TrimNonAlnum(buffer.data());
  return buffer.data();
}

TEST(SerialText, TrimNonAlnum) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"--AB--", "AB"},
      {"AB--", "AB--"},
      {"---", ""},
      {"", ""},
      {" 1 2 ", "1 2"},
      {"  WD-123  ", "WD-123"},
      // Bytes from 0x80 widen to 0xFF80-0xFFFF: halfwidth letters count as alphanumeric ...
      {"\x80--", "\x80--"},
      {"\xA1-", "\xA1-"},
      // ... symbols such as U+FFE0 do not.
      {"\xE0-AB-", "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(SerialText, DecodeHexSerial) {
  const struct {
    const char* hex;
    const char* out;
  } cases[] = {
      {"20203132", "  21"},  // per group the byte of the last two digits first
      {"61626364", "badc"},
      {"4a4B", "KJ"},        // both letter cases
      {"003100", "1"},       // zero bytes and positions past the end are skipped
      {"zz31", "1"},         // other characters count 0
      {"313", "01"},
      {"", ""},
  };
  char out[64];
  for (const auto& c : cases) EXPECT_STREQ(DecodeHexSerial(c.hex, out, sizeof out), c.out) << c.hex;
  // The output never grows past its capacity.
  char small[3];
  EXPECT_STREQ(DecodeHexSerial("3132333435363738", small, sizeof small), "21");
}

TEST(SerialText, IdentifySerialToTextTakesHighByteFirstAndDropsBlanksAndZeros) {
  DWORD words[256] = {};
  const auto identify = MakeIdentify("  WD-AB12");
  for (int i = 0; i < 256; ++i) words[i] = identify[2 * i] | (DWORD{identify[2 * i + 1]} << 8);
  EXPECT_EQ(IdentifySerialToText(words), "WD-AB12");
  words[12] = 0x0041;  // "-A" becomes a zero high byte, which is dropped, and 'A'
  EXPECT_EQ(IdentifySerialToText(words), "WDAB12");
  for (int i = 10; i < 20; ++i) words[i] = 0x4142;
  EXPECT_EQ(IdentifySerialToText(words), "ABABABABABABABABABAB");  // 20 characters at most
}

// ---- Hardware address --------------------------------------------------------------------

std::string Mac(FakeNet& net) {
  FakeDevices devices;
  ScopedMachine machine(net, devices);
  char mac[kMacTextSize];
  std::memset(mac, 'z', sizeof mac);
  GetMacAddress(mac);
  return std::string(mac, strnlen(mac, sizeof mac));
}

TEST(MacAddress, GreatestAdapterAddressWins) {
  FakeNet net;
  net.AddAdapter({0x00, 0x1A, 0x2A, 0xFF, 0xFF, 0xFF});
  net.AddAdapter({0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01});
  net.AddAdapter({0x00, 0x1A, 0x2A, 0xFF, 0xFF, 0xFF, 0x77, 0x88});
  EXPECT_EQ(Mac(net), "00-1A-2B-00-00-01");
  EXPECT_EQ(net.listCalls, 2);  // sizing call, then the real one
  EXPECT_EQ(net.uuidCalls, 0);
}

TEST(MacAddress, AllZeroAdaptersStillGiveText) {
  FakeNet net;
  net.AddAdapter({});
  EXPECT_EQ(Mac(net), "00-00-00-00-00-00");
  EXPECT_EQ(net.uuidCalls, 0);
}

TEST(MacAddress, FallsBackToTheUuidNode) {
  FakeNet net;
  net.adaptersFail = true;
  EXPECT_EQ(Mac(net), "02-11-22-33-44-55");

  FakeNet noAdapters;  // an empty list fails the same way
  EXPECT_EQ(Mac(noAdapters), "02-11-22-33-44-55");
}

TEST(MacAddress, EmptyWhenNeitherSourceAnswers) {
  FakeNet localOnly;
  localOnly.adaptersFail = true;
  localOnly.uuidResult = RPC_S_UUID_LOCAL_ONLY;
  EXPECT_EQ(Mac(localOnly), "");
  EXPECT_EQ(localOnly.uuidCalls, 1);

  FakeNet noRuntime;
  noRuntime.adaptersFail = true;
  noRuntime.rpcLoaded = false;
  EXPECT_EQ(Mac(noRuntime), "");
  EXPECT_EQ(noRuntime.uuidCalls, 0);
}

// ---- Host address ------------------------------------------------------------------------

TEST(LocalIp, IsTheHostNamesFirstAddress) {
  char hostName[256] = {};
  ASSERT_EQ(gethostname(hostName, sizeof hostName), 0);
  const hostent* entry = gethostbyname(hostName);
  std::string expected;
  if (entry != nullptr && entry->h_addr_list[0] != nullptr) {
    in_addr address;
    std::memcpy(&address, entry->h_addr_list[0], 4);
    expected = inet_ntoa(address);
  }
  char ip[kIpTextSize] = {};
  EXPECT_EQ(GetLocalIp(ip), !expected.empty());
  EXPECT_EQ(std::string(ip), expected);
}

// ---- Disk serial -------------------------------------------------------------------------

struct SerialResult {
  int length;
  std::string serial;
};

SerialResult Serial(FakeNet& net, FakeDevices& devices) {
  ScopedMachine machine(net, devices);
  char serial[kSerialTextSize] = {};
  const int length = GetDiskSerial(serial);
  return {length, serial};
}

FakeDisk AtaDisk(const std::string& serial) {
  FakeDisk disk;
  disk.ata = true;
  disk.identify = MakeIdentify(serial);
  return disk;
}

FakeDisk StorageDisk(const std::string& serial) {
  FakeDisk disk;
  disk.properties.vendor = "ACME";
  disk.properties.product = "Disk";
  disk.properties.serial = serial;
  return disk;
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

TEST(DiskSerial, SmartSendsTheIdentifyCommandForTheFirstAtaDisk) {
  FakeNet net;
  FakeDevices devices;
  devices.disks = {StorageDisk("NOT-THIS"), AtaDisk("  WD-XYZ123")};
  const SerialResult result = Serial(net, devices);
  EXPECT_EQ(result.serial, "WD-XYZ123");
  EXPECT_EQ(result.length, 9);
  EXPECT_EQ(devices.opens, (std::vector<std::string>{"drive 0 " + std::to_string(kReadWrite),
                                                     "drive 1 " + std::to_string(kReadWrite)}));
  EXPECT_EQ(devices.RequestTrail(), (std::vector<std::string>{"d0:74080", "d1:74080", "d1:7C088"}));

  const FakeDevices::Request& version = devices.requests[1];
  EXPECT_TRUE(version.in.empty());
  EXPECT_EQ(version.outSize, 24u);
  const FakeDevices::Request& identify = devices.requests[2];
  const std::vector<BYTE> command = {
      0x00, 0x02, 0x00, 0x00,                          // buffer size 512
      0x00, 0x01, 0x01, 0x00, 0x00, 0xB0, 0xEC, 0x00,  // registers: drive/head of drive 1, IDENTIFY
      0x01, 0, 0, 0,                                   // drive number, reserved
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(identify.in, command);
  EXPECT_EQ(identify.outSize, 528u);
}

TEST(DiskSerial, StorageQueryDecodesTheHexSerial) {
  FakeNet net;
  FakeDevices devices;
  devices.disks = {StorageDisk("  21")};  // the layer reports it as "20203132"
  const SerialResult result = Serial(net, devices);
  EXPECT_EQ(result.serial, "21");
  EXPECT_EQ(result.length, 2);
  // SMART is refused by the disk; then the property query with the standard device query.
  EXPECT_EQ(devices.RequestTrail(), (std::vector<std::string>{"d0:74080", "d0:2D1400"}));
  EXPECT_EQ(devices.opens.back(), "drive 0 0");
  EXPECT_EQ(devices.requests[1].in, std::vector<BYTE>(12, 0));
  EXPECT_EQ(devices.requests[1].outSize, 10000u);
}

TEST(DiskSerial, MediaSerialWhenThePropertyHasNone) {
  FakeNet net;
  FakeDevices devices;
  devices.disks = {StorageDisk(""), StorageDisk("")};
  devices.disks[1].mediaSerial = "  MS-42  ";
  const SerialResult result = Serial(net, devices);
  EXPECT_EQ(result.serial, "MS-42");  // a leading blank takes the trailing ones with it
  EXPECT_EQ(devices.RequestTrail(), (std::vector<std::string>{"d0:74080", "d1:74080", "d0:2D1400", "d0:2D0C10",
                                                              "d1:2D1400", "d1:2D0C10"}));
  EXPECT_TRUE(devices.requests[3].in.empty());
  EXPECT_EQ(devices.requests[3].outSize, 10000u);
}

TEST(DiskSerial, ScsiKeepsTheLastTargetThatAnswers) {
  FakeNet net;
  FakeDevices devices;
  devices.controllers[1][0] = MakeIdentify("AAA111");
  devices.controllers[1][1] = MakeIdentify("BBB222");
  devices.controllers[2][0] = MakeIdentify("CCC333");
  const SerialResult result = Serial(net, devices);
  EXPECT_EQ(result.serial, "BBB222");
  // Both targets of controller 1 are asked, controller 2 is not opened.
  EXPECT_EQ(devices.RequestTrail(), (std::vector<std::string>{"c1:4D008", "c1:4D008"}));
  EXPECT_EQ(devices.opens.back(), "controller 1 " + std::to_string(kReadWrite));

  std::vector<BYTE> request = {
      0x1C, 0, 0, 0,                                   // header length 28
      'S', 'C', 'S', 'I', 'D', 'I', 'S', 'K',          // signature
      0x10, 0x27, 0, 0,                                // time-out 10000
      0x01, 0x05, 0x1B, 0x00,                          // miniport identify
      0, 0, 0, 0,                                      // return code
      0x11, 0x02, 0, 0,                                // length 529
      0, 0, 0, 0,                                      // buffer size 0
      0, 0, 0, 0, 0, 0, 0xEC, 0,                       // registers: IDENTIFY
      0x00, 0, 0, 0,                                   // target
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(devices.requests[0].in, request);
  request[40] = 1;
  EXPECT_EQ(devices.requests[1].in, request);
  EXPECT_EQ(devices.requests[1].outSize, 557u);
}

TEST(DiskSerial, ScsiIgnoresTargetsWithoutModel) {
  FakeNet net;
  FakeDevices devices;
  devices.controllers[0][0] = MakeIdentify("AAA111");
  devices.controllers[0][1] = MakeIdentify("BBB222", /*withModel=*/false);
  EXPECT_EQ(Serial(net, devices).serial, "AAA111");
}

TEST(DiskSerial, EmptyWhenNoMethodFindsOne) {
  FakeNet net;
  FakeDevices devices;
  devices.disks = {AtaDisk("   "), StorageDisk("----")};  // SMART writes a text that trims to nothing
  devices.controllers[0][0] = MakeIdentify("-- --");
  SerialResult result = Serial(net, devices);
  EXPECT_EQ(result.length, 0);
  EXPECT_EQ(result.serial, "");

  FakeDevices none;
  result = Serial(net, none);
  EXPECT_EQ(result.length, 0);
  EXPECT_EQ(result.serial, "");
  EXPECT_EQ(none.opens.size(), 48u);  // 16 drives twice, 16 controllers, none there
}

TEST(DiskSerial, OnlyOnTheNtFamily) {
  FakeNet net;
  net.platformId = VER_PLATFORM_WIN32_WINDOWS;
  FakeDevices devices;
  devices.disks = {AtaDisk("WD-1")};
  const SerialResult result = Serial(net, devices);
  EXPECT_EQ(result.length, 0);
  EXPECT_EQ(result.serial, "");
  EXPECT_TRUE(devices.opens.empty());
}

}  // namespace
