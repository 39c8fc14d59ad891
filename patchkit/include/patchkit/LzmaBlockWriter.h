// Writes LZMA block streams for fixtures and tools: the input is cut into pieces of at most
// `blockSize` bytes and each piece becomes one block ("LZMA", unpacked size, block length,
// the 5 property bytes, then the raw LZMA data), blocks back to back with nothing around them.
// Threading: no shared state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace patchkit {

// Bytes of one block header, properties included.
constexpr std::size_t kLzmaBlockHeaderSize = 17;

// One block for `piece` (empty when the encoder fails). With `endMark` the coded data also ends
// with LZMA's end-of-stream code.
std::string MakeLzmaBlock(std::string_view piece, bool endMark = false);

// The whole block stream for `bytes`; an empty input gives an empty stream.
std::string MakeLzmaBlocks(std::string_view bytes, std::size_t blockSize);

// Streams `input` from disk into the block stream `output`, one block in memory at a time.
// False when a file cannot be read or written or the encoder fails.
bool WriteLzmaBlocks(const std::filesystem::path& input, const std::filesystem::path& output,
                     std::size_t blockSize);

}  // namespace patchkit
