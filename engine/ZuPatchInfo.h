// The patch-info reader: reads a version step's patch-info file (normally scrambled; unscrambled
// in place, so callers pass a temporary copy) into the version pair and the package records.
// Threading: a local object of one caller on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PatchInfoTypes.h"

class ZuPatchInfo {
 public:
  ZuPatchInfo();
  virtual ~ZuPatchInfo();

  // Unscrambles the file at `path` in place and reads it: both versions, every Package<d> of
  // [Packages], then every File<f> of each package's section [Package<d>]. Missing keys and
  // fields give empty strings and zeros. 0 when read; -1 for an empty path, a file that cannot
  // be unscrambled, record counts no readable file could hold, or a value of 519 characters or
  // more, which the read buffer would cut (logged with its section and key); the object then
  // stays empty.
  int InputPatchInfoFile(std::string path);

  std::string GetVersionOld() const { return m_versionOld; }
  std::string GetVersionNew() const { return m_versionNew; }
  // A deep copy of every package with all its file records.
  std::vector<PatchPackage> GetPackages() const { return m_packages; }

 private:
  std::string m_versionOld;
  std::string m_versionNew;
  std::vector<PatchPackage> m_packages;
};
