/*
 * Whole-file binary helpers that report failure by throwing std::runtime_error with the path in
 * the message. The writer creates missing parent folders and replaces any existing file.
 */
#include "patchkit/FileBytes.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace patchkit {

void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked only after the write, so a failed open and a short write both throw here.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

}  // namespace patchkit
