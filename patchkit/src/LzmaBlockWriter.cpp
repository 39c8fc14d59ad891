/*
 * Encodes each piece with the LZMA SDK encoder at level 5 and frames it as a block behind a
 * 17-byte header. MakeLzmaBlocks cuts a string and WriteLzmaBlocks cuts a file stream into
 * blockSize pieces, and both hand each piece to MakeLzmaBlock. Any encoder failure makes the whole
 * result empty or false. The encoder's working memory comes from malloc through a module-level
 * allocator.
 */
#include "patchkit/LzmaBlockWriter.h"

#include <LzmaEnc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace patchkit {
namespace {

// These are the allocator callbacks the encoder calls for its working memory. The allocator-handle
// argument is ignored.
void* AllocBytes(void*, size_t size) { return std::malloc(size); }
void FreeBytes(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {AllocBytes, FreeBytes};

// Stores the value little-endian, so 0x12345678 is written as 78 56 34 12. The string must already
// hold offset + 4 bytes.
void PutU32(std::string& out, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string MakeLzmaBlock(std::string_view piece, bool endMark) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  // Let the encoder shrink its dictionary to the piece: small pieces need little memory.
  props.reduceSize = static_cast<UInt32>(piece.size());
  LzmaEncProps_Normalize(&props);

  // Reserves the piece size plus half of it plus 1 KiB, so incompressible data still fits.
  // LzmaEncode then overwrites capacity with the number of bytes it produced.
  SizeT capacity = piece.size() + piece.size() / 2 + 1024;
  std::string block(kLzmaBlockHeaderSize + capacity, '\0');
  SizeT propsSize = 5;
  Byte encodedProps[5];
  const SRes res =
      LzmaEncode(reinterpret_cast<Byte*>(block.data()) + kLzmaBlockHeaderSize, &capacity,
                 reinterpret_cast<const Byte*>(piece.data()), piece.size(), &props, encodedProps,
                 &propsSize, endMark ? 1 : 0, nullptr, &g_alloc, &g_alloc);
  if (res != SZ_OK || propsSize != 5) return {};
  block.resize(kLzmaBlockHeaderSize + capacity);
  std::memcpy(block.data(), "LZMA", 4);
  PutU32(block, 4, static_cast<std::uint32_t>(piece.size()));
  // The block length counts the header too: a piece coded to 100 bytes gives 117.
  PutU32(block, 8, static_cast<std::uint32_t>(block.size()));
  std::memcpy(block.data() + 12, encodedProps, 5);
  return block;
}

std::string MakeLzmaBlocks(std::string_view bytes, std::size_t blockSize) {
  std::string out;
  // A zero block size returns an empty stream, the same as empty input.
  if (blockSize == 0) return out;
  for (std::size_t pos = 0; pos < bytes.size(); pos += blockSize) {
    const std::string block = MakeLzmaBlock(bytes.substr(pos, blockSize));
    if (block.empty()) return {};
    out += block;
  }
  return out;
}

bool WriteLzmaBlocks(const std::filesystem::path& input, const std::filesystem::path& output,
                     std::size_t blockSize) {
  if (blockSize == 0) return false;
  std::ifstream in(input, std::ios::binary);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  std::vector<char> piece(blockSize);
  for (;;) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const std::string block = MakeLzmaBlock(std::string_view(piece.data(), got));
    if (block.empty()) return false;
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) return false;
    // A short read means end of file. A file whose size is an exact multiple of blockSize is read
    // once more, gets 0 bytes and stops at the check above.
    if (got < piece.size()) break;
  }
  // bad() tells a real read error apart from the eof and fail flags that a short final read sets.
  if (in.bad()) return false;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace patchkit
