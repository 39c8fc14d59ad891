// Member facts gathered by the unzip; see MemberFacts.h.
#include "MemberFacts.h"

#include <utility>

#include "ContainedPath.h"

namespace {

// Every spelling that reaches one file gives one key, so that a later write of the file under
// another spelling ("./data/new.bin", "DATA/new.bin") finds the facts of the earlier one.
std::string KeyOf(const std::string& path) { return EntryKey(path); }

}  // namespace

void MemberFactsTable::Put(const std::string& path, MemberFacts facts) {
  facts_[KeyOf(path)] = std::move(facts);
}

void MemberFactsTable::Drop(const std::string& path) { facts_.erase(KeyOf(path)); }

bool MemberFactsTable::Take(const std::string& path, MemberFacts* out) {
  const auto found = facts_.find(KeyOf(path));
  if (found == facts_.end()) return false;
  *out = std::move(found->second);
  facts_.erase(found);
  return true;
}
