// What the unzip learns about each member while it writes it (its MD5, whether it is an LZMA
// block stream, whether a tag stands at the start of one of its 10 MiB chunks), so that the
// analysis of a member that needs no unwrapping does not read it again. Each entry serves once:
// the analysis may change or move the file after it has taken its facts. An entry describes the
// bytes last written to its file: whoever writes a file again drops (or replaces) its entry
// before it writes, so facts of replaced bytes are never served.
// Threading: one table per engine object, used on the engine's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct MemberFacts {
  std::uint64_t size = 0;
  std::string md5;      // upper-case hex MD5 of the member's bytes; made only when neither
                        // `lzma` nor `tagged` holds
  bool lzma = false;    // at least 12 bytes, beginning with "LZMA"
  bool tagged = false;  // "ZUCP", "ZUXD" or "ZURS" at the start of one of its chunks
};

class MemberFactsTable {
 public:
  // Records the facts of the file written at `path`, replacing any earlier ones.
  void Put(const std::string& path, MemberFacts facts);
  // Forgets the facts of `path`, if any: its file is about to be written again.
  void Drop(const std::string& path);
  // Moves the facts of `path` into *out and forgets them; false when there are none.
  // Paths match as the file layer's names do (EntryKey): without regard to ASCII case, '/' as
  // '\\', a doubled separator as one and "." components skipped:
  // "TempUpdata\\Unzip\\\\./A/b.dat" finds "tempupdata\\unzip\\a\\B.DAT".
  bool Take(const std::string& path, MemberFacts* out);

 private:
  std::unordered_map<std::string, MemberFacts> facts_;
};
