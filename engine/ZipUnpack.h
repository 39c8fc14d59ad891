// Unpacks the file members of one zip package into a destination folder, each under its
// relative path inside the archive. Threading: no shared state; one call at a time per package.
#pragma once

#include <string>

class MemberFactsTable;

// Writes every file member of `zipPath` to `destDir` + "\\" + member name, in the archive's
// directory order, copying at most 10 MiB at a time. Folder entries, empty members and
// members that cannot be opened are skipped. Returns 1 when the walk ended normally, 0 when
// an argument is empty, the archive cannot be opened, a member name would leave the
// destination (IsContainedPath), an output file cannot be created, a member delivers fewer
// bytes than it states or a write or close fails (a full disk). Files written before a failure
// stay. Writes no log line. With `facts`, the facts of every member written are put there
// under the path written.
int UnzipPackage(std::string zipPath, std::string destDir, MemberFactsTable* facts = nullptr);
