// The list of a begun commit; see CommitList.h.
#include "CommitList.h"

#include <cstddef>
#include <string_view>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "ZuChecksum.h"
#include "platform/Win32.h"

namespace {

constexpr std::string_view kVersionLine = "TESSEL-COMMIT 1";
// A list longer than this is not one of ours.
constexpr std::int64_t kMaxListBytes = 64 << 20;

// '%' is escaped too, so that Unescape can tell an escape from a bare '%'. Tab and line breaks
// would otherwise split a field or a line.
bool NeedsEscape(char c) { return c == '%' || c == '\t' || c == '\n' || c == '\r'; }

// "a\tb%" => "a%09b%25"
std::string Escape(const std::string& name) {
  // These are upper-case digits only, because HexValue and so Unescape accept only upper-case.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (NeedsEscape(c)) {
      // The cast keeps a byte above 127 in 0..255, giving two digits. Example: '\t' (9) becomes
      // "%09" and '%' (37, 0x25) becomes "%25".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reverse of Escape; false for a '%' that is not followed by two upper-case hex digits or a
// character that Escape never leaves bare.
bool Unescape(std::string_view text, std::string* name) {
  name->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // These three bytes are never bare in Escape's output, so a bare one means the text is
    // damaged.
    if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') return false;
    if (text[i] != '%') {
      *name += text[i];
      continue;
    }
    // Two digits must follow the '%'. For "ab%4", i = 2 and i + 2 = 4 is not below the size 4, so
    // the text is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *name += static_cast<char>(high * 16 + low);
    // This skips the two digits just read; the loop's ++i passes the next byte.
    i += 2;
  }
  return true;
}

// Splits at tabs, keeping empty fields: "a\t\tb" => {a, "", b}.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    // A substr length of npos takes the rest of the line, so a trailing tab yields an empty last
    // field: "a\t" => {a, ""}.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string Md5Of(std::string_view text) {
  Md5Stream md5;
  md5.Update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return md5.FinishHex();
}

bool IsMd5Hex(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

// True when `name` is `target` + `tag` + one or more decimal digits.
bool IsDerivedName(const std::string& name, const std::string& target, std::string_view tag) {
  // Requiring a size above head leaves at least one byte for the digits. Example: target "a.dat"
  // with kStagedTag accepts "a.dat.~tessel-3". The same target refuses "a.dat.~tessel-old-3",
  // because "old-3" is not digits, so a moved-aside name never passes as a staged one.
  const std::size_t head = target.size() + tag.size();
  if (name.size() <= head || name.compare(0, target.size(), target) != 0 ||
      name.compare(target.size(), tag.size(), tag) != 0) {
    return false;
  }
  return name.find_first_not_of("0123456789", head) == std::string::npos;
}

bool ParseMove(const std::vector<std::string_view>& fields, CommitMove* move) {
  if (fields.size() != 5 || !Unescape(fields[1], &move->target) ||
      !Unescape(fields[2], &move->staged) || !Unescape(fields[3], &move->aside)) {
    return false;
  }
  move->md5 = std::string(fields[4]);
  if (!IsContainedPath(move->target)) return false;
  // A move with neither a staged nor an aside name would change nothing, so it is refused.
  if (move->staged.empty() && move->aside.empty()) return false;
  if (!move->staged.empty() && !IsDerivedName(move->staged, move->target, kStagedTag)) return false;
  if (!move->aside.empty() && !IsDerivedName(move->aside, move->target, kAsideTag)) return false;
  // A removal must carry an empty md5. A staged file needs 32 upper-case hex digits, since
  // HexValue accepts no lower case.
  return move->staged.empty() ? move->md5.empty() : IsMd5Hex(move->md5);
}

}  // namespace

std::string CommitListPath(const std::string& gameDir, const char* name) {
  return gameDir + "\\" + name;
}

std::string FormatCommitList(const CommitList& list) {
  std::string text(kVersionLine);
  text += '\n';
  for (const CommitMove& move : list.moves) {
    // The md5 field is not escaped, because it is empty or hex.
    text += "move\t" + Escape(move.target) + '\t' + Escape(move.staged) + '\t' +
            Escape(move.aside) + '\t' + move.md5 + '\n';
  }
  for (const std::string& folder : list.folders) text += "folder\t" + Escape(folder) + '\n';
  // The check value covers the version line through the last line's '\n', the same bytes
  // ParseCommitList takes as its body.
  text += "end\t" + Md5Of(text) + '\n';
  return text;
}

bool ParseCommitList(const std::string& text, CommitList* list) {
  *list = CommitList();
  // The check value covers every byte before the end line, which must close the text.
  const std::size_t endLine = text.rfind("\nend\t");
  // rfind finds the last end line. Because the version line comes first, that end line is always
  // preceded by a '\n'.
  if (endLine == std::string::npos || text.empty() || text.back() != '\n') return false;
  // The body keeps the '\n' before "end", matching the text FormatCommitList hashed.
  const std::string_view body(text.data(), endLine + 1);
  // The check value starts after the 5 bytes "\nend\t" and leaves out the final '\n'. A
  // well-formed text has size endLine + 5 + 32 + 1, so the length here is 32.
  const std::string_view check(text.data() + endLine + 5, text.size() - endLine - 6);
  if (check != Md5Of(body)) return false;
  std::size_t start = 0;
  bool first = true;
  // The body always ends in '\n', so find never returns npos inside this loop.
  while (start < body.size()) {
    const std::size_t end = body.find('\n', start);
    const std::string_view line = body.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kVersionLine) return false;
      first = false;
      continue;
    }
    const std::vector<std::string_view> fields = Fields(line);
    // Fields always returns at least one field, even for an empty line.
    if (fields[0] == "move") {
      CommitMove move;
      if (!ParseMove(fields, &move)) return false;
      list->moves.push_back(std::move(move));
    } else if (fields[0] == "folder") {
      std::string folder;
      if (fields.size() != 2 || !Unescape(fields[1], &folder) || !IsContainedPath(folder)) {
        return false;
      }
      list->folders.push_back(std::move(folder));
    } else {
      return false;
    }
  }
  return !first;
}

bool WriteCommitList(const std::string& gameDir, const CommitList& list) {
  const std::string temp = CommitListPath(gameDir, kCommitListTempName);
  const std::string path = CommitListPath(gameDir);
  const std::string text = FormatCommitList(list);
  // This clears a temporary list left by a stopped write, so that CREATE_NEW can succeed.
  DeleteFileForce(temp);
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Written through before it gets its name: a list that is there is never torn.
  const bool written =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), nullptr, nullptr) &&
      FlushFileBuffers(file);
  CloseHandle(file);
  // With flags 0, MoveFileExA does not replace an existing list, so an existing list makes this
  // fail and the temporary file is deleted.
  if (!written || !MoveFileExA(temp.c_str(), path.c_str(), 0)) {
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

CommitListState ReadCommitList(const std::string& gameDir, CommitList* list) {
  const std::string path = CommitListPath(gameDir);
  if (!PathEntryExistsA(path.c_str())) return CommitListState::kAbsent;
  const std::int64_t size = GetFileSizeByName(path);
  // An empty file, or one over kMaxListBytes, is counted as damaged without being opened.
  if (size <= 0 || size > kMaxListBytes) return CommitListState::kDamaged;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return CommitListState::kDamaged;
  std::string text(static_cast<std::size_t>(size), '\0');
  DWORD read = 0;
  // The whole file is read in one call; a short read counts as damaged.
  const bool ok = ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) &&
                  read == text.size();
  CloseHandle(file);
  return ok && ParseCommitList(text, list) ? CommitListState::kRead : CommitListState::kDamaged;
}

bool RemoveCommitList(const std::string& gameDir) {
  const std::string path = CommitListPath(gameDir);
  DeleteFileForce(CommitListPath(gameDir, kCommitListTempName));
  // The temporary name goes first. A list that is already gone counts as removed.
  return !PathEntryExistsA(path.c_str()) || DeleteFileForce(path);
}
