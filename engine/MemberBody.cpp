// The body of an unzipped member as a stream; see MemberBody.h.
#include "MemberBody.h"

#include <cstring>
#include <memory>

#include "LzmaBlocks.h"

namespace {

constexpr std::size_t kPieceSize = std::size_t{1} << 20;
constexpr std::size_t kTagSize = 5;
constexpr std::size_t kBlockHeadSize = 12;  // magic, unpacked size, block length

// Drops `tag` (four letters and a NUL) when it stands at *p; true when it did.
bool DropTag(const unsigned char*& p, std::size_t& count, const char (&tag)[5]) {
  if (count < kTagSize || std::memcmp(p, tag, kTagSize) != 0) return false;
  p += kTagSize;
  count -= kTagSize;
  return true;
}

}  // namespace

bool StartsWithTag(const unsigned char* data, std::size_t size) {
  if (size < kTagSize) return false;
  for (const char* tag : {"ZUCP", "ZUXD", "ZURS"}) {
    if (std::memcmp(data, tag, kTagSize) == 0) return true;
  }
  return false;
}

BodyResult StreamPlainBody(InputFile& in, std::uint64_t size, const BodySink& sink) {
  // Sized to the need and never cleared: every byte handed on was read first.
  const std::size_t capacity = size < kPieceSize ? static_cast<std::size_t>(size) : kPieceSize;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
  if (!buffer && capacity != 0) return BodyResult::kSourceError;
  while (size != 0) {
    const std::size_t want = size < capacity ? static_cast<std::size_t>(size) : capacity;
    if (!in.ReadExactly(buffer.get(), want)) return BodyResult::kSourceError;
    if (!sink(buffer.get(), want)) return BodyResult::kSinkError;
    size -= want;
  }
  return BodyResult::kOk;
}

BodyResult StreamLzmaBody(InputFile& in, std::uint64_t total, const BodySink& sink) {
  // One block buffer per member, grown to the largest block and never cleared.
  std::unique_ptr<unsigned char[]> block;
  std::uint32_t capacity = 0;
  std::uint64_t pos = 0;
  while (pos != total) {
    unsigned char head[kBlockHeadSize];
    if (total - pos < kBlockHeadSize || !in.ReadExactly(head, kBlockHeadSize)) {
      return BodyResult::kSourceError;
    }
    if (std::memcmp(head, "LZMA", 4) != 0) return BodyResult::kSourceError;
    const std::uint32_t length = ReadU32(head + 8);
    if (length < kLzmaBlockHeaderSize || pos + length > total) return BodyResult::kSourceError;
    if (length > kLzmaMaxBlockLength) return BodyResult::kSourceError;
    if (length > capacity) {
      block.reset(new (std::nothrow) unsigned char[length]);
      if (!block) return BodyResult::kSourceError;
      capacity = length;
    }
    std::memcpy(block.get(), head, kBlockHeadSize);
    if (!in.ReadExactly(block.get() + kBlockHeadSize, length - kBlockHeadSize)) {
      return BodyResult::kSourceError;
    }
    unsigned char* unpacked = nullptr;
    std::size_t unpackedLen = 0;
    if (!LzmaUncompressToBuffer(block.get(), length, &unpacked, &unpackedLen)) {
      return BodyResult::kSourceError;
    }
    if (!sink(unpacked, unpackedLen)) return BodyResult::kSinkError;
    pos += length;
  }
  return BodyResult::kOk;
}

bool TagStripper::Put(const unsigned char* data, std::size_t size) {
  while (size != 0 && ok_) {
    const std::size_t at = static_cast<std::size_t>(pos_ % kTagChunkSize);
    std::size_t n;
    if (at < kHeadSize) {
      // The head of a chunk is held back until it is whole, then the tags are dropped from it.
      n = std::min(kHeadSize - at, size);
      std::memcpy(head_ + at, data, n);
      if (at + n == kHeadSize) ReleaseHead(kHeadSize);
    } else {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(kTagChunkSize - at, size));
      ok_ = out_(data, n);
    }
    pos_ += n;
    data += n;
    size -= n;
  }
  return ok_;
}

bool TagStripper::Finish() {
  const std::size_t at = static_cast<std::size_t>(pos_ % kTagChunkSize);
  if (ok_ && at != 0 && at < kHeadSize) ReleaseHead(at);
  return ok_;
}

bool TagStripper::ReleaseHead(std::size_t count) {
  const unsigned char* p = head_;
  DropTag(p, count, "ZUCP");
  if (DropTag(p, count, "ZUXD")) delta_ = true;
  DropTag(p, count, "ZURS");
  if (count != 0) ok_ = out_(p, count);
  return ok_;
}
