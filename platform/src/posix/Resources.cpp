// The process's resource table and the Find/Size/Load/Lock look-ups over it.
// Threading: the table is registered before other threads look resources up.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/WinNet.h"
#include "platform/WinResources.h"

namespace {

const platform::ResourceEntry* g_entries = nullptr;
std::size_t g_count = 0;

// The value that stands for the executable's module.
char g_moduleTag;

// A type or name key: an integer id or a text.
struct Key {
  std::optional<WORD> id;
  std::string_view text;
};

// "#188" => id 188; "InFo" => text; MAKEINTRESOURCEA(2) => id 2.
Key MakeKey(const char* value) {
  if (IS_INTRESOURCE(value)) return {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value)), {}};
  std::string_view text(value);
  if (text.size() > 1 && text[0] == '#') {
    char* end = nullptr;
    unsigned long number = std::strtoul(value + 1, &end, 10);
    if (*end == '\0' && number <= 0xFFFF) return {static_cast<WORD>(number), {}};
  }
  return {std::nullopt, text};
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameKey(const Key& a, const Key& b) {
  if (a.id || b.id) return a.id == b.id;
  if (a.text.size() != b.text.size()) return false;
  for (std::size_t i = 0; i < a.text.size(); ++i) {
    if (AsciiUpper(a.text[i]) != AsciiUpper(b.text[i])) return false;
  }
  return true;
}

}  // namespace

namespace platform {

void RegisterResourceTable(const ResourceEntry* entries, std::size_t count) {
  g_entries = count ? entries : nullptr;
  g_count = entries ? count : 0;
}

}  // namespace platform

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName != nullptr) {
    if (HMODULE system = platform::FindSystemModuleA(moduleName)) return system;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return &g_moduleTag;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (module != nullptr && module != &g_moduleTag) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Key wantType = MakeKey(type);
  const Key wantName = MakeKey(name);
  bool typeSeen = false;
  for (std::size_t i = 0; i < g_count; ++i) {
    const platform::ResourceEntry& entry = g_entries[i];
    if (!SameKey(MakeKey(entry.type), wantType)) continue;
    typeSeen = true;
    if (SameKey(MakeKey(entry.name), wantName)) {
      return reinterpret_cast<HRSRC>(const_cast<platform::ResourceEntry*>(&entry));
    }
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

DWORD SizeofResource(HMODULE /*module*/, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(reinterpret_cast<const platform::ResourceEntry*>(resource)->size);
}

HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  static char empty = '\0';
  const void* data = reinterpret_cast<const platform::ResourceEntry*>(resource)->data;
  // A resource of size 0 still loads (to an empty, NUL-terminated buffer).
  return const_cast<void*>(data ? data : &empty);
}

LPVOID LockResource(HGLOBAL data) { return data; }
