// Adapters, UUIDs, OS version, loaded system modules and Winsock start-up.
// The host-name calls gethostname, gethostbyname and inet_ntoa are the C library's BSD socket
// functions, declared by the system headers included here (they carry the Winsock names).
// What the machine reports (adapter list, sequential UUIDs, platform id) comes from one
// replaceable backend, so tests can stand in for the machine. Threading: every call may be used
// from any thread; gethostbyname returns a process-wide record (guard it while reading it).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

using PULONG = ULONG*;

// ---- IP Helper: the adapter list -------------------------------------------------------------

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_PPP 23
#define MIB_IF_TYPE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71

struct IP_ADDRESS_STRING {
  char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
};
using PIP_ADDR_STRING = IP_ADDR_STRING*;

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  PIP_ADDR_STRING CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  std::time_t LeaseObtained;
  std::time_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// The network adapters (loopback excluded) as a linked list of records laid out in the caller's
// buffer, each Next pointing into that buffer. ERROR_BUFFER_OVERFLOW (111) with the needed size in
// *SizePointer when *SizePointer is too small (or AdapterInfo is null); ERROR_NO_DATA (232) when
// there is no adapter; ERROR_INVALID_PARAMETER for a null SizePointer; ERROR_SUCCESS otherwise.
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer);

// ---- RPC runtime: sequential UUIDs, reached by module and procedure name ----------------------

struct UUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using RPC_STATUS = LONG;
#define RPC_ENTRY
#define RPC_S_OK 0
#define RPC_S_UUID_NO_ADDRESS 1739
#define RPC_S_UUID_LOCAL_ONLY 1824

// A time-based UUID whose node (bytes 10 to 15) is a hardware address of the machine. RPC_S_OK;
// RPC_S_UUID_LOCAL_ONLY when no hardware address was available (the node is then random).
RPC_STATUS UuidCreateSequential(UUID* Uuid);

// A generic procedure address; cast it to the procedure's own type before calling.
using FARPROC = void (*)();

// The address of an exported function of a module handle that platform::FindSystemModuleA gave
// ("RPCRT4.DLL" exports "UuidCreateSequential"). Null with ERROR_PROC_NOT_FOUND otherwise.
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// ---- OS version --------------------------------------------------------------------------------

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// Fills the record with version 6.2 build 9200 (what Windows reports to a program without a
// compatibility manifest) and the backend's platform id (VER_PLATFORM_WIN32_NT on this machine).
// FALSE with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not sizeof(OSVERSIONINFOW).
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// ---- Winsock start-up ---------------------------------------------------------------------------

#ifndef MAKEWORD
#define MAKEWORD(low, high) \
  (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define WSAEFAULT 10014
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#ifndef SOCKET_ERROR
#define SOCKET_ERROR (-1)
#endif

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// Counts start-ups as Winsock does. 0 on success with version 2.2 offered; WSAVERNOTSUPPORTED for a
// requested major version of 0; WSAEFAULT for a null record.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);

// Ends one start-up: 0, or SOCKET_ERROR when none is open.
int WSACleanup();

namespace platform {

// The module handle of a system library that the layer provides ("RPCRT4.DLL", without regard
// to case, with or without ".DLL"), or null with ERROR_MOD_NOT_FOUND when the backend reports it
// as not loaded or the name is unknown. GetModuleHandleA answers named modules through this.
HMODULE FindSystemModuleA(LPCSTR lpModuleName);

// One adapter as the backend reports it.
struct AdapterRecord {
  std::string name;
  std::string description;
  std::vector<BYTE> address;  // hardware address, at most 8 bytes used
  DWORD index = 0;
  UINT type = MIB_IF_TYPE_ETHERNET;
  std::string ipv4;  // dotted text or empty
  std::string mask;  // dotted text or empty
};

// What the machine reports to the calls above. The defaults read the machine (getifaddrs,
// libuuid); tests derive from it and override what they need.
class NetBackend {
 public:
  virtual ~NetBackend() = default;
  // The adapters, loopback excluded, in the order of the interface list. False when the query
  // itself fails (GetAdaptersInfo then answers ERROR_NO_DATA).
  virtual bool ListAdapters(std::vector<AdapterRecord>* adapters);
  // Whether the RPC runtime counts as loaded.
  virtual bool RpcRuntimeLoaded() { return true; }
  virtual RPC_STATUS CreateSequentialUuid(UUID* uuid);
  virtual DWORD PlatformId() { return VER_PLATFORM_WIN32_NT; }
};

// Installs a backend for the whole process (nullptr restores the machine's) and returns the one
// that was installed. For tests: install before the calls run, not while they run.
NetBackend* SetNetBackend(NetBackend* backend);

}  // namespace platform
