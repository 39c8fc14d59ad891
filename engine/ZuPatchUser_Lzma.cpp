// The engine's unwrapping of member files one step at a time: LZMA block streams unpacked in
// place, and the 5-byte tags ("ZUCP", "ZUXD", "ZURS") dropped where they stand at the start of
// each 10 MiB chunk. Every write and close is checked, so a full disk fails the step that wrote.
// Runs on the engine's thread only.
#include <cstring>

#include "ContainedPath.h"
#include "FileStreams.h"
#include "FileUtils.h"
#include "MemberBody.h"
#include "WorkFolders.h"
#include "ZuPatchUser.h"
#include "platform/Win32.h"

namespace {

constexpr const char* kThisFile = "ZuPatchUser_Lzma.cpp";
constexpr std::size_t kBlockHeadSize = 12;  // magic, unpacked size, block length

}  // namespace

int ZuPatchUser::CheckIsLzma(std::string path) {
  InputFile file(path);
  return CheckIsLzma(file, path);
}

int ZuPatchUser::CheckIsLzma(InputFile& file, const std::string& path) {
  WriteLaunchLog("Start CheckIsLzma");
  if (!file.IsOpen()) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, CheckIsLzma error  Path =%s", kThisFile,
                   __LINE__, path.c_str());
    return 0;
  }
  unsigned char head[kBlockHeadSize];
  if (!file.ReadExactly(head, kBlockHeadSize)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error, file read error  Path =%s", kThisFile,
                   __LINE__, path.c_str());
    return 0;
  }
  return std::memcmp(head, "LZMA", 4) == 0 ? 1 : 0;
}

int ZuPatchUser::DoUnLzma(std::string name) {
  WriteLaunchLog("Start DoUnLzma");
  // An empty name, or one that leaves the work folder, is refused.
  if (!IsContainedPath(name)) {
    WriteLaunchLog("FILE=%s,LINE=%d ,Analysis Error,DoUnLzma error  Path =%s", kThisFile, __LINE__,
                   name.c_str());
    return 0;
  }
  const std::string source = kUnzipDir + name;
  const std::string work = kUnpackDir + name;
  // The member is rewritten here: the unzip's facts of its packed bytes no longer hold.
  m_memberFacts.Drop(source);

  {
    InputFile in(source);
    const std::int64_t total = in.Size();
    if (total < 0) return 0;
    if (!CreateDirectoryChain(work, true)) return 0;
    OutputFile out(work, false);
    auto sink = [&out](const unsigned char* data, std::size_t size) {
      return out.Write(data, size);
    };
    if (StreamLzmaBody(in, static_cast<std::uint64_t>(total), sink) != BodyResult::kOk) return 0;
    if (!out.Close()) return 0;
  }
  if (!DeleteFileA(source.c_str())) return 0;
  if (!CopyFileForce(work, source)) return 0;
  return 1;
}

int ZuPatchUser::DoAnalysisFile(std::string source, std::string destination) {
  WriteLaunchLog("Start DoAnalysisFile");
  if (source.empty() || destination.empty()) return 0;
  if (!FileExists(source)) return 0;
  m_bUserXdel = 0;

  InputFile in(source);
  const std::int64_t size = in.Size();
  if (size < 0) return 0;
  if (!CreateDirectoryChain(destination, true)) return 0;
  OutputFile out(destination, false);
  if (!out.IsOpen()) return 0;
  TagStripper stripper(
      [&out](const unsigned char* data, std::size_t count) { return out.Write(data, count); });
  const BodyResult read =
      StreamPlainBody(in, static_cast<std::uint64_t>(size),
                      [&stripper](const unsigned char* data, std::size_t count) {
                        return stripper.Put(data, count);
                      });
  const bool stripped = read == BodyResult::kOk && stripper.Finish();
  if (stripper.DroppedDeltaTag()) m_bUserXdel = 1;
  return stripped && out.Close() ? 1 : 0;
}
