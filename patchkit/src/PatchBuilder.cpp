// Version-step payload builder and game-tree helpers: diffs two trees, stages each member on
// disk (tags, delta, LZMA wrapping), zips the members package by package, and writes the
// patch-info and game-info files.
#include "patchkit/PatchBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "ZuChecksum.h"
#include "ZuPatcher.h"
#include "patchkit/LzmaBlockWriter.h"
#include "patchkit/ZipWriter.h"

namespace patchkit {
namespace {

namespace fs = std::filesystem;

// The tags are 5 bytes each, and IsTag compares all five, the trailing zero included.
constexpr char kTagCopy[5] = {'Z', 'U', 'C', 'P', '\0'};
constexpr char kTagDelta[5] = {'Z', 'U', 'X', 'D', '\0'};
constexpr char kTagReserve[5] = {'Z', 'U', 'R', 'S', '\0'};
// The patcher looks for tags at the start of every piece of this size of a member.
constexpr std::uint64_t kTagChunk = 10u << 20;
// Buffer size (1 MiB) used when copying, generating and comparing files.
constexpr std::size_t kCopyBuffer = 1 << 20;

// Seeded generator: the state advances by a fixed constant and each output is a mixed copy of it.
// The same seed gives the same sequence on every run.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Fills `out` with content: three lines in four come from a small fixed vocabulary (so the
// data compresses about as well as game data), the rest is noise.
void FillContent(SplitMix& rng, char* out, std::size_t size) {
  static const char* const kWords[] = {"texture ", "mesh ",  "level_", "sound/", "0x7f3a ",
                                       "npc_",     "quest ", "item=",  "{ }\n",  "script.lua "};
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint64_t r = rng.Next();
    // Content is made in 64-byte lines, the last one shorter: a size of 150 gives lines of 64, 64
    // and 22. Since 1 MiB is a multiple of 64, two files generated from one seed agree on all
    // bytes of the shorter one.
    const std::size_t line = std::min<std::size_t>(64, size - pos);
    // When the low two bits are zero (one case in four), the line is noise, one byte per fresh
    // output.
    if ((r & 3) == 0) {
      for (std::size_t k = 0; k < line; ++k) out[pos + k] = static_cast<char>(rng.Next() >> 56);
    } else {
      std::size_t k = 0;
      // The remaining bits choose the words. Each step uses pick % 10 as the index and moves on to
      // pick / 10 + 7, and a word is cut off at the end of the line.
      std::uint64_t pick = r >> 2;
      while (k < line) {
        const char* word = kWords[pick % 10];
        pick = pick / 10 + 7;
        for (const char* c = word; *c != '\0' && k < line; ++c) out[pos + k++] = *c;
      }
    }
    pos += line;
  }
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7F valid arguments for toupper.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Backslashed(std::string name) {
  // Record names use backslashes, so "data/a.bin" becomes "data\a.bin".
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

// Appends `from` (without its first `skip` bytes) to `out`.
bool AppendFile(std::ofstream& out, const fs::path& from, std::uint64_t skip) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  in.seekg(static_cast<std::streamoff>(skip));
  std::vector<char> buffer(kCopyBuffer);
  // The loop ends after the first short read, and the bytes of that last partial read are still
  // written. The result reflects only the output stream.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.write(buffer.data(), in.gcount());
  }
  return static_cast<bool>(out);
}

// The first bytes of `file` at `offset` (fewer at its end).
std::string BytesAt(const fs::path& file, std::uint64_t offset, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(count, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // Near or past the end of the file, gcount is short and the string shrinks. A file that cannot
  // be opened gives an empty string.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

bool IsTag(const std::string& bytes) {
  // Fewer than five bytes can never match a tag.
  if (bytes.size() < 5) return false;
  for (const char* tag : {kTagCopy, kTagDelta, kTagReserve}) {
    if (std::memcmp(bytes.data(), tag, 5) == 0) return true;
  }
  return false;
}

// A body whose start the patcher would take for a tag or an LZMA stream, or that is empty
// (empty members are never unpacked), needs a tag in front of it to travel unchanged.
bool NeedsGuardTag(const fs::path& body) {
  const std::string head = BytesAt(body, 0, 5);
  // An empty or unreadable file gives an empty head and therefore also gets a guard tag.
  return head.empty() || IsTag(head) || head.compare(0, 4, "LZMA") == 0;
}

// True when no 10 MiB piece of the member after the first begins with a tag.
bool TagFreeChunkStarts(const fs::path& member) {
  // Checks offsets 10 MiB, 20 MiB and so on below the size, so a 25 MiB member is checked at 10
  // and 20 MiB. Offset 0 is skipped because the builder writes its own tags there.
  const std::uint64_t size = fs::file_size(member);
  for (std::uint64_t offset = kTagChunk; offset < size; offset += kTagChunk) {
    if (IsTag(BytesAt(member, offset, 5))) return false;
  }
  return true;
}

struct Entry {
  std::string name;  // '/' separators
  FileChange change;
};

}  // namespace

// A missing tree or a non-directory gives an empty list. The result is sorted, so name order is
// the same on every run.
std::vector<std::string> ListTreeFiles(const fs::path& tree) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(tree, ec)) return names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_regular_file())
      names.push_back(entry.path().lexically_relative(tree).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileMd5(const fs::path& file) {
  ZuChecksum_MD5 md5;
  std::string hex;
  // An empty string means the digest could not be made. Otherwise the hex is upper-cased to match
  // the patch-info format.
  if (!md5.MakeFileDigestHex(file.string(), &hex)) return {};
  return Upper(hex);
}

void WriteGeneratedFile(const fs::path& file, std::uint64_t size, std::uint64_t seed) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  SplitMix rng{seed};
  std::vector<char> buffer(kCopyBuffer);
  // One generator runs across all buffers, so the content depends only on the seed and the size.
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    FillContent(rng, buffer.data(), n);
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Rewrites four regions of 1 to 4096 bytes at seeded offsets, each clipped at the end of the file,
// so only grow changes the size. An empty source gets no rewrites, only the appended bytes.
void WriteChangedFile(const fs::path& from, const fs::path& to, std::uint64_t seed,
                      std::uint64_t grow) {
  if (to.has_parent_path()) fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  const std::uint64_t size = fs::file_size(to);
  SplitMix rng{seed};
  {
    // The inner scope closes this read-write stream before the file is reopened for appending.
    std::fstream io(to, std::ios::binary | std::ios::in | std::ios::out);
    for (int k = 0; k < 4 && size > 0; ++k) {
      const std::uint64_t pos = rng.Next() % size;
      const std::size_t len =
          static_cast<std::size_t>(std::min<std::uint64_t>(rng.Next() % 4096 + 1, size - pos));
      std::string bytes(len, '\0');
      FillContent(rng, bytes.data(), len);
      io.seekp(static_cast<std::streamoff>(pos));
      io.write(bytes.data(), static_cast<std::streamsize>(len));
    }
  }
  if (grow > 0) {
    std::ofstream out(to, std::ios::binary | std::ios::app);
    std::vector<char> buffer(kCopyBuffer);
    for (std::uint64_t done = 0; done < grow;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), grow - done));
      FillContent(rng, buffer.data(), n);
      out.write(buffer.data(), static_cast<std::streamsize>(n));
      done += n;
    }
  }
}

// Works in three passes. Names only in expected are reported missing, names in both are compared
// by size and then in 1 MiB blocks, and names only in actual are reported extra. lines counts
// every difference, but only the first `limit` are kept.
std::string CompareTrees(const fs::path& expected, const fs::path& actual, std::size_t limit) {
  const std::vector<std::string> want = ListTreeFiles(expected);
  const std::vector<std::string> have = ListTreeFiles(actual);
  std::string report;
  std::size_t lines = 0;
  auto note = [&](const std::string& line) {
    if (lines++ < limit) report += line + "\n";
  };
  const std::set<std::string> haveSet(have.begin(), have.end());
  const std::set<std::string> wantSet(want.begin(), want.end());
  for (const std::string& name : want) {
    if (!haveSet.count(name)) {
      note("missing: " + name);
      continue;
    }
    std::ifstream a(expected / name, std::ios::binary), b(actual / name, std::ios::binary);
    std::vector<char> x(kCopyBuffer), y(kCopyBuffer);
    // A size mismatch skips the byte comparison entirely.
    bool same = fs::file_size(expected / name) == fs::file_size(actual / name);
    while (same && a && b) {
      a.read(x.data(), static_cast<std::streamsize>(x.size()));
      b.read(y.data(), static_cast<std::streamsize>(y.size()));
      same = a.gcount() == b.gcount() &&
             std::memcmp(x.data(), y.data(), static_cast<std::size_t>(a.gcount())) == 0;
    }
    if (!same) note("differs: " + name);
  }
  for (const std::string& name : have) {
    if (!wantSet.count(name)) note("extra: " + name);
  }
  return report;
}

void WriteTreeGameInfo(const fs::path& tree, const std::string& version) {
  GameInfoContent content;
  content.version = version;
  for (const std::string& name : ListTreeFiles(tree)) {
    // Only the top-level game-info file is left out; a file of that name inside a subfolder is
    // listed.
    if (name == "GameInfo.ini") continue;
    const auto size =
        static_cast<std::int32_t>(std::min<std::uintmax_t>(fs::file_size(tree / name), 0x7FFFFFFF));
    content.files.push_back(
        MakeGameEntry(Backslashed(name), FileMd5(tree / name), version, size, 0));
  }
  WriteGameInfoFile(tree / "GameInfo.ini", content, InfoForm::kScrambled);
}

// Order of work: the game-info files are written first so they join the diff. Then changes are
// classified and records dealt to packages. Each package is staged member by member, zipped and
// hashed. The patch-info file comes last because it needs every zip's MD5. result is written only
// on success.
bool BuildPatchStep(const fs::path& oldTree, const fs::path& newTree, const fs::path& payloadDir,
                    const PatchBuildOptions& options, PatchBuildResult* result,
                    std::string* error) {
  PatchBuildResult built;
  if (options.packageCount < 1) return Fail(error, "package count below 1");
  if (options.writeGameInfo) {
    WriteTreeGameInfo(oldTree, options.versionOld);
    WriteTreeGameInfo(newTree, options.versionNew);
  }

  // What changed, in name order.
  const std::vector<std::string> oldNames = ListTreeFiles(oldTree);
  const std::vector<std::string> newNames = ListTreeFiles(newTree);
  // A std::map keeps the records in name order with each name once. Unchanged files get no entry.
  std::map<std::string, FileChange> changes;
  const std::set<std::string> oldSet(oldNames.begin(), oldNames.end());
  const std::set<std::string> newSet(newNames.begin(), newNames.end());
  for (const std::string& name : newNames) {
    if (!oldSet.count(name)) {
      changes[name] = FileChange::kNew;
    } else if (fs::file_size(oldTree / name) != fs::file_size(newTree / name) ||
               FileMd5(oldTree / name) != FileMd5(newTree / name)) {
      changes[name] = FileChange::kChanged;
    }
  }
  for (const std::string& name : oldNames) {
    if (!newSet.count(name)) changes[name] = FileChange::kDeleted;
  }

  std::vector<std::vector<Entry>> packages(static_cast<std::size_t>(options.packageCount));
  std::size_t index = 0;
  for (const auto& [name, change] : changes) {
    // The default deals records round-robin in name order: with 3 packages, indices 0, 1, 2, 3 go
    // to packages 0, 1, 2, 0.
    int k = options.packageOf ? options.packageOf(name, index)
                              : static_cast<int>(index % packages.size());
    if (k < 0 || k >= options.packageCount)
      return Fail(error, "package index out of range: " + name);
    packages[static_cast<std::size_t>(k)].push_back({name, change});
    ++index;
  }

  fs::create_directories(payloadDir);
  const fs::path staging = payloadDir / "~staging";
  // The staging folder is wiped first so that files left by an earlier build cannot end up in a
  // zip.
  fs::remove_all(staging);
  fs::create_directories(staging);
  built.content.versionOld = options.versionOld;
  built.content.versionNew = options.versionNew;

  std::size_t memberCount = 0;
  for (std::size_t k = 0; k < packages.size(); ++k) {
    const std::string zipName = options.packageName
                                    ? options.packageName(static_cast<int>(k + 1))
                                    : "Patch_" + options.versionOld + "_" + options.versionNew +
                                          "_" + std::to_string(k + 1) + ".zip";
    const fs::path zipPath = payloadDir / zipName;
    std::vector<PatchFileInfo> records;
    {
      // The writer lives in its own scope so the zip is closed before its staged inputs are
      // deleted and its MD5 is taken.
      ZipWriter zip(zipPath);
      if (!zip.ok()) return Fail(error, "cannot create " + zipPath.string());
      bool anyMember = false;
      // Extra members are stored uncompressed and untagged, before or after the records' members.
      // anyMember tracks whether the archive got anything at all.
      auto addExtras = [&](bool before) {
        for (const ExtraMember& extra : options.extraMembers) {
          if (extra.package != static_cast<int>(k) || extra.beforeRecords != before) continue;
          if (!zip.Add(extra.name, extra.bytes, ZipWriter::Method::kStore)) return false;
          anyMember = true;
        }
        return true;
      };
      if (!addExtras(true)) return Fail(error, "cannot add an extra member to " + zipName);
      for (const Entry& entry : packages[k]) {
        const std::string recordName = Backslashed(entry.name);
        const fs::path oldFile = oldTree / entry.name;
        const fs::path newFile = newTree / entry.name;
        if (entry.change == FileChange::kDeleted) {
          const std::string oldMd5 = FileMd5(oldFile);
          // A deleted file ships no member. Its record carries the old MD5 in both MD5 fields.
          records.push_back(MakeFileRecord(recordName, PATCH_FILE_DELETE, oldMd5, oldMd5));
          ++built.deletedFiles;
          continue;
        }
        const MemberForm form =
            options.form ? options.form(entry.name, entry.change) : MemberForm{};
        // Only changed files can become deltas; new files always ship whole, even when form.delta
        // is set.
        const bool delta = entry.change == FileChange::kChanged && form.delta;
        // The counter runs across all packages, so staged names never collide.
        const std::string id = std::to_string(memberCount++);
        const fs::path member = staging / (id + ".member");
        {
          std::ofstream out(member, std::ios::binary | std::ios::trunc);
          if (form.copyTag) out.write(kTagCopy, 5);
          if (delta) {
            std::string source = oldFile.string(), target = newFile.string();
            std::string output = (staging / (id + ".xd")).string();
            // Any nonzero result from the diff aborts the build.
            if (ZuPatcher_xdelta().MakeDiff(source, target, output) != 0) {
              return Fail(error, "xdelta3 failed for " + entry.name);
            }
            out.write(kTagDelta, 5);
            if (form.reserveTag) out.write(kTagReserve, 5);
            // Member layout here: optional ZUCP, then ZUXD, then optional ZURS, then the delta
            // file without its first 5 bytes.
            if (!AppendFile(out, output, 5))
              return Fail(error, "cannot read the delta of " + entry.name);
            fs::remove(output);
            ++built.deltas;
          } else {
            // A whole file gets ZURS when asked or when NeedsGuardTag says so. An empty new file,
            // for example, ships as just the 5-byte ZURS tag, or as ZUCP then ZURS.
            if (form.reserveTag || NeedsGuardTag(newFile)) out.write(kTagReserve, 5);
            if (!AppendFile(out, newFile, 0)) return Fail(error, "cannot read " + newFile.string());
          }
          if (!out) return Fail(error, "cannot write " + member.string());
        }
        // Runs on the member as staged, tags included, before any LZMA wrapping.
        if (!TagFreeChunkStarts(member)) {
          return Fail(error, "a 10 MiB piece of " + entry.name + " begins with a tag");
        }
        fs::path shipped = member;
        if (form.lzma) {
          shipped = staging / (id + ".lzma");
          if (!WriteLzmaBlocks(member, shipped, options.lzmaBlockSize)) {
            return Fail(error, "LZMA packing failed for " + entry.name);
          }
          fs::remove(member);
          ++built.lzmaMembers;
        }
        // AddFile reads the staged file only at Close, so staged files must stay until the zip is
        // written.
        if (!zip.AddFile(
                options.memberName ? options.memberName(entry.name) : entry.name, shipped,
                options.storeMembers ? ZipWriter::Method::kStore : ZipWriter::Method::kDeflate)) {
          return Fail(error, "cannot add " + entry.name + " to " + zipName);
        }
        anyMember = true;
        // A new record carries only the new MD5; a changed record carries the new MD5, then the
        // old one.
        const std::string newMd5 = FileMd5(newFile);
        if (entry.change == FileChange::kNew) {
          records.push_back(MakeFileRecord(recordName, PATCH_FILE_NEW, newMd5));
          ++built.newFiles;
        } else {
          records.push_back(
              MakeFileRecord(recordName, PATCH_FILE_UPDATE, newMd5, FileMd5(oldFile)));
          ++built.changedFiles;
        }
      }
      if (!addExtras(false)) return Fail(error, "cannot add an extra member to " + zipName);
      // An archive without entries would not be written at all.
      if (!anyMember && !zip.AddFolder("empty/")) return Fail(error, "cannot add to " + zipName);
      if (!zip.Close()) return Fail(error, "cannot write " + zipPath.string());
    }
    // Staged files are cleared only after Close, because AddFile reads them at that point.
    for (const fs::directory_entry& staged : fs::directory_iterator(staging))
      fs::remove(staged.path());
    // The package MD5 is taken from the finished zip, so it must come after the writer's scope
    // ends.
    const std::string zipMd5 = FileMd5(zipPath);
    if (zipMd5.empty()) return Fail(error, "cannot read " + zipPath.string());
    built.content.packages.push_back(MakePackage(zipName, zipMd5, std::move(records)));
    built.packageFiles.push_back(zipName);
  }
  fs::remove_all(staging);

  built.patchInfoFile = PatchInfoFileName(options.versionOld, options.versionNew);
  WritePatchInfoFile(payloadDir / built.patchInfoFile, built.content, InfoForm::kScrambled);
  // On failure, result is left untouched, and any zip or staged files already written stay in
  // payloadDir.
  if (result != nullptr) *result = std::move(built);
  return true;
}

}  // namespace patchkit
