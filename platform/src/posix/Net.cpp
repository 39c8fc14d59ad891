// Adapter list, sequential UUIDs, the OS version, system modules and Winsock start-up on POSIX.
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <strings.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/WinNet.h"

namespace platform {
namespace {

// Built on first use as a function-local static; Backend() falls back to it whenever no other
// backend is installed.
NetBackend& MachineBackend() {
  static NetBackend machine;
  return machine;
}

// Null until SetNetBackend installs a backend; the atomic exchange lets a call on another thread
// see either the old pointer or the new one, never a torn value.
std::atomic<NetBackend*> g_backend{nullptr};

// Each public call below goes through here, so one installed backend redirects adapter listing,
// UUID creation, the platform id and the module check together.
NetBackend& Backend() {
  NetBackend* installed = g_backend.load();
  return installed != nullptr ? *installed : MachineBackend();
}

// The one module the layer provides; its address is the module handle.
struct SystemModule {
  const char* name;
  const char* procName;
  FARPROC proc;
};
// FindSystemModuleA returns this record's address as the HMODULE, and GetProcAddress recognises
// the handle only by comparing it with that same address.
SystemModule g_rpcRuntime{"RPCRT4", "UuidCreateSequential",
                          reinterpret_cast<FARPROC>(&UuidCreateSequential)};

std::string DottedText(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "";
}

// Truncates to capacity - 1 bytes and always terminates, so capacity must be at least 1; a 20-byte
// name in a 16-byte field keeps 15 bytes and the NUL.
void CopyText(char* target, std::size_t capacity, const std::string& text) {
  const std::size_t n = std::min(capacity - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// Counts WSAStartup calls not yet matched by WSACleanup; the mutex keeps increments and decrements
// from different threads consistent.
std::mutex g_winsockMutex;
int g_winsockStartups = 0;

}  // namespace

// Two passes over one getifaddrs list: the first makes a record for each non-loopback link-layer
// entry and remembers its position by name, the second takes the IPv4 address and mask from the
// AF_INET entry of the same name.
bool NetBackend::ListAdapters(std::vector<AdapterRecord>* adapters) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::vector<AdapterRecord> found;
  std::map<std::string, std::size_t> byName;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      AdapterRecord record;
      record.name = entry->ifa_name;
      record.description = entry->ifa_name;
      // Capped so the address always fits the Address field that GetAdaptersInfo copies it into.
      const std::size_t length = std::min<std::size_t>(link->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
      record.address.assign(link->sll_addr, link->sll_addr + length);
      record.index = static_cast<DWORD>(link->sll_ifindex);
      record.type = link->sll_hatype == 1 /* ARPHRD_ETHER */ ? MIB_IF_TYPE_ETHERNET : MIB_IF_TYPE_OTHER;
      // When a name appears twice, the map keeps the position of the later record.
      byName[record.name] = found.size();
      found.push_back(std::move(record));
    }
  }
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    auto it = byName.find(entry->ifa_name);
    // Keeps only the first IPv4 address per interface; names with no link-layer record, loopback
    // among them, are skipped.
    if (it == byName.end() || !found[it->second].ipv4.empty()) continue;
    found[it->second].ipv4 = DottedText(entry->ifa_addr);
    found[it->second].mask = DottedText(entry->ifa_netmask);
  }
  freeifaddrs(list);
  *adapters = std::move(found);
  return true;
}

// Data1 is rebuilt from its bytes, so raw bytes 12 34 56 78 give Data1 0x12345678 on any host byte
// order.
RPC_STATUS NetBackend::CreateSequentialUuid(UUID* uuid) {
  uuid_t raw;
  uuid_generate_time(raw);
  // libuuid gives the fields big-endian; the UUID record holds Data1-3 in host order.
  uuid->Data1 = (DWORD{raw[0]} << 24) | (DWORD{raw[1]} << 16) | (DWORD{raw[2]} << 8) | raw[3];
  uuid->Data2 = static_cast<WORD>((raw[4] << 8) | raw[5]);
  uuid->Data3 = static_cast<WORD>((raw[6] << 8) | raw[7]);
  std::memcpy(uuid->Data4, raw + 8, 8);
  // A node with the multicast bit set is random: no hardware address was available.
  return (raw[10] & 0x01) ? RPC_S_UUID_LOCAL_ONLY : RPC_S_OK;
}

// Returns the previous backend so a caller can restore it; installing null returns every call to
// the machine backend.
NetBackend* SetNetBackend(NetBackend* backend) { return g_backend.exchange(backend); }

// A trailing ".dll" is stripped case-insensitively, so "rpcrt4.dll" and "RPCRT4" both match, and
// only while the backend reports the runtime loaded.
HMODULE FindSystemModuleA(LPCSTR lpModuleName) {
  if (lpModuleName != nullptr) {
    std::string name = lpModuleName;
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0) {
      name.resize(name.size() - 4);
    }
    if (strcasecmp(name.c_str(), g_rpcRuntime.name) == 0 && Backend().RpcRuntimeLoaded()) {
      return &g_rpcRuntime;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace platform

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
  if (SizePointer == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<platform::AdapterRecord> adapters;
  // An empty list fails with ERROR_NO_DATA rather than reporting a zero size.
  if (!platform::Backend().ListAdapters(&adapters) || adapters.empty()) return ERROR_NO_DATA;
  const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
  // The two-call pattern: a null buffer or a short size gets back the bytes needed, one
  // IP_ADAPTER_INFO per adapter, with ERROR_BUFFER_OVERFLOW.
  if (AdapterInfo == nullptr || *SizePointer < needed) {
    *SizePointer = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(AdapterInfo, 0, needed);
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const platform::AdapterRecord& from = adapters[i];
    IP_ADAPTER_INFO& to = AdapterInfo[i];
    // The records are chained inside the caller's own array, the last with a null Next.
    to.Next = i + 1 < adapters.size() ? &AdapterInfo[i + 1] : nullptr;
    to.ComboIndex = from.index;
    platform::CopyText(to.AdapterName, sizeof to.AdapterName, from.name);
    platform::CopyText(to.Description, sizeof to.Description, from.description);
    to.AddressLength = static_cast<UINT>(std::min<std::size_t>(from.address.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    if (to.AddressLength > 0) std::memcpy(to.Address, from.address.data(), to.AddressLength);
    to.Index = from.index;
    to.Type = from.type;
    // 16 bytes hold the longest dotted IPv4 text, 15 characters, with its NUL.
    platform::CopyText(to.IpAddressList.IpAddress.String, 16, from.ipv4.empty() ? "0.0.0.0" : from.ipv4);
    platform::CopyText(to.IpAddressList.IpMask.String, 16, from.mask.empty() ? "0.0.0.0" : from.mask);
    platform::CopyText(to.GatewayList.IpAddress.String, 16, "0.0.0.0");
    platform::CopyText(to.GatewayList.IpMask.String, 16, "0.0.0.0");
  }
  return ERROR_SUCCESS;
}

RPC_STATUS UuidCreateSequential(UUID* Uuid) {
  if (Uuid == nullptr) return ERROR_INVALID_PARAMETER;
  return platform::Backend().CreateSequentialUuid(Uuid);
}

// Resolves only the one procedure of the one module provided; the name compares case-sensitively.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (hModule == &platform::g_rpcRuntime && lpProcName != nullptr &&
      std::strcmp(lpProcName, platform::g_rpcRuntime.procName) == 0) {
    return platform::g_rpcRuntime.proc;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  // Only the exact OSVERSIONINFOW size is accepted; a larger structure size is refused too.
  if (lpVersionInformation == nullptr ||
      lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Clears everything after the leading size field, which keeps the value the caller set.
  std::memset(reinterpret_cast<BYTE*>(lpVersionInformation) + sizeof(DWORD), 0,
              sizeof(OSVERSIONINFOW) - sizeof(DWORD));
  lpVersionInformation->dwMajorVersion = 6;
  lpVersionInformation->dwMinorVersion = 2;
  lpVersionInformation->dwBuildNumber = 9200;
  lpVersionInformation->dwPlatformId = platform::Backend().PlatformId();
  return TRUE;
}

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  if (lpWSAData == nullptr) return WSAEFAULT;
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  // Set before the version check, so even a refused request reports the highest version; a request
  // of 0x0303 is answered 2.2, one of 0x0101 keeps 0x0101.
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  if ((wVersionRequested & 0xFF) == 0) return WSAVERNOTSUPPORTED;
  lpWSAData->wVersion = (wVersionRequested & 0xFF) >= 2 ? MAKEWORD(2, 2) : wVersionRequested;
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  std::lock_guard lock(platform::g_winsockMutex);
  ++platform::g_winsockStartups;
  return 0;
}

int WSACleanup() {
  std::lock_guard lock(platform::g_winsockMutex);
  // More WSACleanup calls than successful WSAStartup calls return SOCKET_ERROR and leave the count
  // at zero.
  if (platform::g_winsockStartups == 0) return SOCKET_ERROR;
  --platform::g_winsockStartups;
  return 0;
}
