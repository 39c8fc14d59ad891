// Unpacks the file members of one zip package into a destination folder, each under its
// relative path inside the archive. Threading: no shared state; one call at a time per package.
#pragma once

#include <string>

class MemberFactsTable;

// Writes every file member of `zipPath` to `destDir` + "\\" + member name, in the archive's
// directory order, copying at most 10 MiB at a time. Folder entries, empty members and
// members that cannot be opened are skipped. Returns 1 when the walk ended normally, 0 when
// an argument is empty, the archive cannot be opened, a member name would leave the
// destination or is longer than any path (IsContainedPath; refused before anything is made for
// it), an output file cannot be created, a member delivers fewer bytes than it states or a write
// or close fails (a full disk). Files written before a failure stay; the folders made for the
// failing member are removed with its partial file. Writes no log line. A member whose path
// (in any spelling: case, '/' or '\\', "." components) was written before replaces that file,
// in this package or an earlier one: the last write wins. With `facts`, the facts of every
// member written are put there under the path written, and the facts of a file written again
// are dropped before it is, so they always describe the bytes on disk.
int UnzipPackage(std::string zipPath, std::string destDir, MemberFactsTable* facts = nullptr);
