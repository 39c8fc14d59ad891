// The containment rule; see ContainedPath.h.
#include "ContainedPath.h"

#include "platform/WinFiles.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A component that Windows resolves to "." or ".." (or to nothing): only dots and blanks.
bool IsDotsAndBlanks(std::string_view part) {
  return part.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

bool IsContainedPath(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) {
    return false;
  }
  // Longer than any path the system takes: it names nothing, and refusing it here keeps every
  // later step (folders, files) from working on it at all.
  if (name.size() >= platform::kMaxPathLength) return false;
  bool namesEntry = false;  // a component other than "." has been seen
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part.empty()) return false;
    if (part != ".") {
      if (IsDotsAndBlanks(part)) return false;
      namesEntry = true;
    }
    if (end == name.size()) return namesEntry;
    start = end + 1;
  }
}

std::vector<std::string_view> NameComponents(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string EntryKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (const std::string_view part : NameComponents(name)) {
    if (!key.empty()) key += '\\';
    for (const char c : part) key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}
