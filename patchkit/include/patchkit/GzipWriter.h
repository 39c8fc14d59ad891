// Writes gzip files for fixtures: game assets that are themselves compressed ("*.gz"), which a
// patch must carry and rebuild byte for byte like any other file. Threading: no shared state.
#pragma once

#include <string>
#include <string_view>

namespace patchkit {

// The bytes of a gzip file (RFC 1952: magic 1F 8B, deflate, CRC-32 and size trailer) holding
// `plain`, made by zlib at `level` (1..9); empty when zlib fails.
std::string GzipBytes(std::string_view plain, int level = 6);

}  // namespace patchkit
