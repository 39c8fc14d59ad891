// The work folders of an update run, below the current folder. kWorkDir holds only the engine's
// own subfolders, so that no record or member name can reach one from another:
//   kUnzipDir  "TempUpdata\\Unzip\\"  + name: the unzipped members, and the finished changed files
//   kStripDir  "TempUpdata\\Strip\\"  + name: the stripped new files and the deltas
//   kUnpackDir "TempUpdata\\Unpack\\" + name: the LZMA unpack's scratch, before it replaces the
//                                            packed member
// A name joined below one of them stays inside it (IsContainedPath), so a game folder named
// "Unzip", "Strip", "Unpack" or "Temp" lands in its own place like any other. The run removes
// kWorkDir with all of it at its start and at its end. Threading: constants only.
#pragma once

inline constexpr char kWorkDir[] = "TempUpdata\\";
inline constexpr char kUnzipDir[] = "TempUpdata\\Unzip\\";
inline constexpr char kStripDir[] = "TempUpdata\\Strip\\";
inline constexpr char kUnpackDir[] = "TempUpdata\\Unpack\\";
