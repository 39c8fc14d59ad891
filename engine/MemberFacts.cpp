// Member facts gathered by the unzip; see MemberFacts.h. Facts are keyed by EntryKey: every
// spelling that reaches one file gives one key, so that a later write of the file under another
// spelling ("./data/new.bin", "DATA/new.bin") finds the facts of the earlier one.
#include "MemberFacts.h"

#include <utility>

#include "ContainedPath.h"

void MemberFactsTable::Put(const std::string& path, MemberFacts facts) {
  facts_[EntryKey(path)] = std::move(facts);
}

void MemberFactsTable::Drop(const std::string& path) { facts_.erase(EntryKey(path)); }

bool MemberFactsTable::Take(const std::string& path, MemberFacts* out) {
  const auto found = facts_.find(EntryKey(path));
  if (found == facts_.end()) return false;
  *out = std::move(found->second);
  facts_.erase(found);
  return true;
}
