// Adapter list sizing and layout, the module table behind UuidCreateSequential, the OS version
// and Winsock start-up; fake adapters where the machine's would vary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/FakeMachine.h"
#include "platform/Win32.h"

namespace {

using testsupport::FakeDevices;
using testsupport::FakeNet;
using testsupport::ScopedMachine;

// Adapters are added to net after ScopedMachine is built and still show up, and clearing them
// later changes the result, so the layer reads the fake at each call rather than at start-up.
TEST(AdaptersInfo, SizingProtocolAndListInTheCallersBuffer) {
  FakeNet net;
  FakeDevices devices;
  ScopedMachine machine(net, devices);
  net.AddAdapter({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  net.AddAdapter({0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
  net.adapters[1].ipv4 = "192.168.1.7";

  // A size of 4 is smaller than one record, so the call fails and writes back the size it needs:
  // two adapters times sizeof(IP_ADAPTER_INFO). The buffer holds three records, so the retry with
  // that size succeeds.
  ULONG size = 4;
  std::vector<IP_ADAPTER_INFO> buffer(3);
  EXPECT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
  // A null buffer with size 0 is the plain sizing call and also reports overflow; a null size
  // pointer is an invalid parameter instead.
  ULONG none = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &none), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(GetAdaptersInfo(buffer.data(), nullptr), static_cast<ULONG>(ERROR_INVALID_PARAMETER));

  // The list is laid out inside the caller's buffer: each Next points at the following element and
  // the last is null.
  ASSERT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<ULONG>(ERROR_SUCCESS));
  EXPECT_EQ(buffer[0].Next, &buffer[1]);
  EXPECT_EQ(buffer[1].Next, nullptr);
  EXPECT_STREQ(buffer[0].AdapterName, "eth0");
  EXPECT_EQ(buffer[0].AddressLength, 6u);
  EXPECT_EQ(buffer[0].Address[5], 0x5E);
  EXPECT_STREQ(buffer[0].IpAddressList.IpAddress.String, "0.0.0.0");
  EXPECT_STREQ(buffer[1].IpAddressList.IpAddress.String, "192.168.1.7");

  // An empty list and a failing adapter query both give ERROR_NO_DATA, not a sizing answer.
  net.adapters.clear();
  EXPECT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<ULONG>(ERROR_NO_DATA));
  net.adaptersFail = true;
  EXPECT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<ULONG>(ERROR_NO_DATA));
}

TEST(AdaptersInfo, MachineListLeavesOutLoopback) {
  ULONG size = 0;
  // This runs against the real machine; with no adapter the sizing call does not report overflow
  // and the test is skipped.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) GTEST_SKIP() << "no adapter on this machine";
  std::vector<IP_ADAPTER_INFO> buffer(size / sizeof(IP_ADAPTER_INFO));
  ASSERT_EQ(GetAdaptersInfo(buffer.data(), &size), static_cast<ULONG>(ERROR_SUCCESS));
  // The walk follows Next from the first record until null, so only the chain the call built is
  // checked.
  for (const IP_ADAPTER_INFO* adapter = buffer.data(); adapter != nullptr; adapter = adapter->Next) {
    EXPECT_STRNE(adapter->AdapterName, "lo");
    EXPECT_LE(adapter->AddressLength, 8u);
  }
}

TEST(RpcRuntime, SequentialUuidByModuleAndProcedureName) {
  // Module names match without regard to case and without the .dll suffix; an unknown module gives
  // null.
  HMODULE runtime = GetModuleHandleA("RPCRT4.DLL");
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(GetModuleHandleA("rpcrt4"), runtime);
  EXPECT_EQ(GetModuleHandleA("kernel33.dll"), nullptr);
  // Only UuidCreateSequential is looked up by name here; an unexported name gives null and
  // ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(GetProcAddress(runtime, "UuidCreate"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  using CreateFn = RPC_STATUS(RPC_ENTRY*)(UUID*);
  auto create = reinterpret_cast<CreateFn>(GetProcAddress(runtime, "UuidCreateSequential"));
  ASSERT_NE(create, nullptr);
  UUID first{}, second{};
  const RPC_STATUS status = create(&first);
  EXPECT_TRUE(status == RPC_S_OK || status == RPC_S_UUID_LOCAL_ONLY) << status;
  create(&second);
  // The top four bits of Data3 hold the UUID version; bytes 2 to 7 of Data4 hold the node, which
  // must match between calls while the UUIDs as a whole differ.
  EXPECT_EQ(first.Data3 >> 12, 1);  // a time-based UUID
  EXPECT_EQ(std::memcmp(first.Data4 + 2, second.Data4 + 2, 6), 0);  // the same node each time
  EXPECT_NE(std::memcmp(&first, &second, sizeof first), 0);

  // The fake machine comes after the real-machine checks, so those ran first; with rpcLoaded false
  // the runtime module is not found.
  FakeNet net;
  net.rpcLoaded = false;
  FakeDevices devices;
  ScopedMachine machine(net, devices);
  EXPECT_EQ(GetModuleHandleA("RPCRT4.DLL"), nullptr);
}

TEST(OsVersion, NtFamilyWithAnExactRecordSize) {
  OSVERSIONINFOW version{};
  // A zeroed dwOSVersionInfoSize fails with ERROR_INSUFFICIENT_BUFFER; only the exact record size
  // is accepted.
  EXPECT_FALSE(GetVersionExW(&version));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(version.dwMajorVersion, 6u);
}

TEST(Winsock, StartUpsAreCounted) {
  WSADATA data;
  // Version 0.0 is refused and a null WSADATA fails; neither counts as a start-up, since only two
  // cleanups succeed.
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 0), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 0), nullptr), WSAEFAULT);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
  // Asking for 2.0 returns 2.2 in wVersion.
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  // Each successful start-up needs one cleanup; the third cleanup has no start-up left and returns
  // SOCKET_ERROR.
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

}  // namespace
