// One-block LZMA decoding for the engine's block streams. A block is "LZMA", the u32 unpacked
// size, the u32 block length L (whole block), the 5 LZMA property bytes and L - 17 bytes of raw
// LZMA data. Blocks are unpacked into one process-wide buffer that only grows and is freed at
// process exit. Threading: the buffer is shared without a lock; only the engine's thread may
// call these, and the bytes handed out are valid until the next call.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of a block's header with its property bytes; no block is shorter.
constexpr std::uint32_t kLzmaBlockHeaderSize = 17;
// Largest unpacked size a single block may state. Larger blocks are refused so that a corrupt
// header cannot make the engine allocate gigabytes.
constexpr std::uint32_t kLzmaMaxBlockUnpacked = 256u << 20;
// Largest block length accepted: the unpacked limit plus LZMA's worst-case growth on
// incompressible data.
constexpr std::uint32_t kLzmaMaxBlockLength =
    kLzmaMaxBlockUnpacked + kLzmaMaxBlockUnpacked / 16 + 65536;

// The little-endian 32-bit value at `p` (4 readable bytes), as the block header stores its sizes:
// {0x78, 0x56, 0x34, 0x12} => 0x12345678.
std::uint32_t ReadU32(const unsigned char* p);

// The LZMA SDK's one-call decoder: decodes raw LZMA data `src` (*srcLen bytes in; bytes used
// out) with its 5 property bytes into `dest`, stopping after *destLen bytes or at the stream's
// end marker (*destLen out: bytes produced). Returns 0 (SZ_OK) on success, else the SDK's error.
int LzmaUncompress(unsigned char* dest, std::size_t* destLen, const unsigned char* src,
                   std::size_t* srcLen, const unsigned char* props, std::size_t propsSize);

// Unpacks the whole block at `block` (`length` bytes, header included) into the process-wide
// buffer. True with *out = the buffer and *outLen = the bytes produced; false for a null
// argument, a length under 17, a stated size over the limit, no memory or a decoder error.
bool LzmaUncompressToBuffer(const unsigned char* block, std::uint32_t length, unsigned char** out,
                            std::size_t* outLen);

// Frees the process-wide buffer and leaves it empty; registered to run at process exit.
void ReleaseLzmaBuffer();
