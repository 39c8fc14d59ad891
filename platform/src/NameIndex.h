// Case-insensitive lookup of one name in one folder, at a cost that does not grow with the
// folder's size. Behind it sits a per-process index of recently used folders (folded name =>
// the folder's exact names) that the kernel's change notifications keep current for changes
// made by any process; a folder the index cannot follow exactly is scanned as a whole.
// Threading: every function may be called from any thread; a forked child starts afresh.
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

// The entry of `folder` ("" is the current folder) whose name equals `name` without regard to
// the case of ASCII letters. When several names differ only in case, the smallest in byte
// order wins, so the choice is stable. Empty when there is none or the folder cannot be read.
//   folder {"B.txt", "b.TXT"}: "b.txt" => "B.txt"    "É.txt" against "é.txt" => ""
std::string FindNoCase(const std::string& folder, std::string_view name);

}  // namespace platform::detail
