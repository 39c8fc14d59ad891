// The engine object: applies one version step (patch-info file and zip packages in a payload
// folder) to a game folder, reporting to a window by messages. One object serves one run on one
// thread; the process-wide event gate and checksum objects assume one run at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MemberFacts.h"
#include "PatchInfoTypes.h"
#include "platform/Win32.h"

class InputFile;

class ZuPatchUser {
 public:
  explicit ZuPatchUser(HWND hNotifyWnd);
  virtual ~ZuPatchUser();

  ZuPatchUser(const ZuPatchUser&) = delete;
  ZuPatchUser& operator=(const ZuPatchUser&) = delete;

  void SetGameDir(std::string gameDir);
  void SetPatchFiles(std::string patchInfoFile, std::string patchDir) {
    m_strPatchInfoFile = std::move(patchInfoFile);
    m_strPatchDir = std::move(patchDir);
  }

  // Runs the whole step; returns a PatchResult and has sent the same code to the window.
  int UpdatePatchFile();

  // Checks the patch-info file, the installed version and the packages' digests; fills
  // m_strVersionOld, m_strVersionNew and m_packageVec. Returns a PatchResult.
  int CheckPatchInfo();

  // 1 when the file begins with an LZMA block, else 0.
  int CheckIsLzma(std::string path);
  // Unpacks "TempUpdata\Unzip\" + name in place from its LZMA block stream; 1 on success.
  int DoUnLzma(std::string name);
  // Copies source to destination in chunks, dropping the tags at each chunk start and setting
  // m_bUserXdel when a delta tag was dropped; 1 on success.
  int DoAnalysisFile(std::string source, std::string destination);

  // Rebuilds and verifies one new (kind 1) or changed (kind 2) file; 1 on success, 0 on failure.
  int AnalysisFileNew(PatchFileInfo* info);
  int AnalysisFileUpdate(PatchFileInfo* info);

  // Read-only views for the caller and for tests.
  HWND NotifyWindow() const { return m_hNotifyWnd; }
  const std::string& GameDir() const { return m_strGameDir; }
  const std::string& PatchInfoFile() const { return m_strPatchInfoFile; }
  const std::string& PatchDir() const { return m_strPatchDir; }
  const std::string& VersionOld() const { return m_strVersionOld; }
  const std::string& VersionNew() const { return m_strVersionNew; }
  const std::vector<PatchPackage>& Packages() const { return m_packageVec; }
  std::uint32_t UserXdel() const { return m_bUserXdel; }

 private:
  // The steps both analyses begin with, in one pass over the member: `unzipped` must exist
  // under a contained `name`; it is unpacked when it is an LZMA block stream ("Start DoUnLzma")
  // and written to `stripped` without its tags ("Start DoAnalysisFile"), with the MD5 of the
  // written bytes in *digest. A new file's packed member is also replaced by its unpacked form.
  // A member neither packed nor tagged is not copied: *asIs is set, *digest left empty, and a
  // new file's member is moved to `stripped`. 1 done; 0 after the failing step's log line and
  // event. Sets m_bUserXdel as DoAnalysisFile does.
  // CheckIsLzma on a file the caller has opened (read from its start; left after the head).
  int CheckIsLzma(InputFile& file, const std::string& path);

  int UnwrapUnzippedFile(const std::string& name, const std::string& unzipped,
                         const std::string& stripped, bool isNew, std::string* digest, bool* asIs);

  // The phases of UpdatePatchFile, in their order. Each returns PATCH_OK to go on, or the run's
  // result, which it has already sent to the window.
  int RunStart();
  int RunWorkFolder();
  int RunCheck();
  int RunCount();
  int RunUnzip();
  int RunAnalysis();
  int RunCopy();
  int RunEnd();

  HWND m_hNotifyWnd;
  std::string m_strGameDir;
  std::string m_strPatchInfoFile;
  std::string m_strPatchDir;
  std::string m_strVersionOld;
  std::string m_strVersionNew;
  std::uint32_t m_bUserXdel = 0;
  std::vector<PatchPackage> m_packageVec;
  std::uint32_t m_nTotalFiles = 0;
  std::uint32_t m_nNewFiles = 0;
  std::uint32_t m_nUpdateFiles = 0;
  std::uint32_t m_nDeleteFiles = 0;
  // Facts of the members the run's unzip wrote, taken by their analysis.
  MemberFactsTable m_memberFacts;
  // The update lock (current folder and game folder), held from the work-folder step until
  // UpdatePatchFile returns.
  platform::FolderLock m_updateLock;
};
