// Member facts gathered by the unzip; see MemberFacts.h.
#include "MemberFacts.h"

#include <cctype>
#include <utility>

namespace {

std::string KeyOf(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  for (const char c : path) {
    const char folded =
        c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded == '\\' && !key.empty() && key.back() == '\\') continue;
    key += folded;
  }
  return key;
}

}  // namespace

void MemberFactsTable::Put(const std::string& path, MemberFacts facts) {
  facts_[KeyOf(path)] = std::move(facts);
}

bool MemberFactsTable::Take(const std::string& path, MemberFacts* out) {
  const auto found = facts_.find(KeyOf(path));
  if (found == facts_.end()) return false;
  *out = std::move(found->second);
  facts_.erase(found);
  return true;
}
