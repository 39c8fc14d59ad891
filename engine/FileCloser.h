// Ownership of a C stream: FilePtr closes its std::FILE on every way out of a scope. The close
// result is not looked at; callers that must know a write reached the file flush first.
// Threading: one owner per stream, as with any std::FILE.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* file) const;
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
