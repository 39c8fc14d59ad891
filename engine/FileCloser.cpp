// The stream closer; see FileCloser.h.
#include "FileCloser.h"

void FileCloser::operator()(std::FILE* file) const { std::fclose(file); }
