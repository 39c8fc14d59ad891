// One-block LZMA decoding; see LzmaBlocks.h.
#include "LzmaBlocks.h"

#include <LzmaDec.h>

#include <cstdlib>
#include <cstring>

namespace {

// The decoder allocates its working state through these malloc/free wrappers; the first
// (interface) argument is ignored.
void* AllocBytes(void*, size_t size) { return std::malloc(size); }
void FreeBytes(void*, void* address) { std::free(address); }
ISzAlloc g_decoderAlloc = {AllocBytes, FreeBytes};

// The process-wide unpack buffer: grown, never shrunk, freed at exit.
unsigned char* g_unpackBuffer = nullptr;
// Capacity of g_unpackBuffer in bytes; once allocated it stays strictly above the largest unpacked
// size stated so far.
std::size_t g_unpackSize = 0;
bool g_unpackSetUp = false;

}  // namespace

std::uint32_t ReadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int LzmaUncompress(unsigned char* dest, std::size_t* destLen, const unsigned char* src,
                   std::size_t* srcLen, const unsigned char* props, std::size_t propsSize) {
  ELzmaStatus status;
  SizeT outLen = *destLen;
  SizeT inLen = *srcLen;
  // LZMA_FINISH_ANY lets the decoder stop once outLen bytes are written, without needing the
  // stream's end marker.
  const SRes res = LzmaDecode(dest, &outLen, src, &inLen, props, static_cast<unsigned>(propsSize),
                              LZMA_FINISH_ANY, &status, &g_decoderAlloc);
  *destLen = outLen;
  *srcLen = inLen;
  return res;
}

bool LzmaUncompressToBuffer(const unsigned char* block, std::uint32_t length, unsigned char** out,
                            std::size_t* outLen) {
  // Registered on the first call only, even one that then fails its argument checks, so the buffer
  // is released once at exit however many blocks are decoded.
  if (!g_unpackSetUp) {
    g_unpackSetUp = true;
    std::atexit(ReleaseLzmaBuffer);
  }
  if (block == nullptr || out == nullptr || outLen == nullptr) return false;
  if (length < kLzmaBlockHeaderSize) return false;

  // Header layout: bytes 4..7 hold the unpacked size, 8..11 the block length and 12..16 the
  // property bytes handed to the decoder.
  const std::uint32_t unpacked = ReadU32(block + 4);
  if (unpacked > kLzmaMaxBlockUnpacked) return false;
  // Grows when the stated size is reached, not only exceeded: 10 gives 12 bytes, 12 gives 16. Old
  // contents are not carried over, and a failed malloc leaves the old buffer in place.
  if (g_unpackSize <= unpacked) {
    // The smallest multiple of 4 above the stated size.
    const std::size_t grown =
        (static_cast<std::size_t>(unpacked) + 4) & ~static_cast<std::size_t>(3);
    auto* bigger = static_cast<unsigned char*>(std::malloc(grown));
    if (bigger == nullptr) return false;
    std::free(g_unpackBuffer);
    g_unpackBuffer = bigger;
    g_unpackSize = grown;
  }
  // Not cleared: the decoder writes every byte it reports.

  std::size_t destLen = unpacked;
  std::size_t srcLen = length - kLzmaBlockHeaderSize;
  if (LzmaUncompress(g_unpackBuffer, &destLen, block + kLzmaBlockHeaderSize, &srcLen, block + 12,
                     LZMA_PROPS_SIZE) != SZ_OK) {
    return false;
  }
  *out = g_unpackBuffer;
  *outLen = destLen;
  return true;
}

// Leaving the size at 0 makes a later LzmaUncompressToBuffer allocate afresh.
void ReleaseLzmaBuffer() {
  std::free(g_unpackBuffer);
  g_unpackBuffer = nullptr;
  g_unpackSize = 0;
}
