// The work folders of an update run, below the current folder: the finished files are made in
// kWorkDir, the packages are unzipped into kUnzipDir, and the LZMA unpacking writes into
// kUnzipTempDir before its result replaces the packed file. The run removes kWorkDir with all
// of it at its start and at its end. Threading: constants only.
#pragma once

inline constexpr char kWorkDir[] = "TempUpdata\\";
inline constexpr char kUnzipDir[] = "TempUpdata\\Unzip\\";
inline constexpr char kUnzipTempDir[] = "TempUpdata\\Unzip\\Temp\\";
