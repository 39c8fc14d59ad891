// The body of an unzipped member as a stream: read plainly or unpacked from its LZMA blocks,
// then stripped of the 5-byte tags ("ZUCP", "ZUXD", "ZURS", each optional, in this order) where
// they stand at the start of each 10 MiB chunk of the body. The pieces go to a sink as they come,
// so that one pass over the member can write and hash every form of it that is needed.
// Threading: no shared state of its own; the LZMA decoding uses the process-wide buffer of
// LzmaBlocks.h and so belongs to the engine's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "FileStreams.h"

// Receives the next piece of a stream; false stops the stream.
using BodySink = std::function<bool(const unsigned char* data, std::size_t size)>;

enum class BodyResult { kOk, kSourceError, kSinkError };

// Size of the chunks at whose start the tags may stand.
constexpr std::size_t kTagChunkSize = 10u * 1024 * 1024;

// True when one of the tags stands at `data` (`size` bytes there, at least 5 needed).
bool StartsWithTag(const unsigned char* data, std::size_t size);

// Hands the rest of `in` (from its current position) to `sink` in pieces of at most 1 MiB;
// `size` is the number of bytes expected, which must all arrive.
BodyResult StreamPlainBody(InputFile& in, std::uint64_t size, const BodySink& sink);

// Unpacks the LZMA block stream of `in` (`total` bytes, read from the start) and hands each
// unpacked block to `sink`. kSourceError for a short read, a block without its magic, a block
// length under 17, over the limit or past the end, or a decoder error.
BodyResult StreamLzmaBody(InputFile& in, std::uint64_t total, const BodySink& sink);

// Drops the tags at every chunk start of the bytes put through it and hands the rest on.
class TagStripper {
 public:
  explicit TagStripper(BodySink out) : out_(std::move(out)) {}

  // False once the sink has refused a piece.
  bool Put(const unsigned char* data, std::size_t size);
  // Ends the body: the start of a last chunk shorter than the tags is handed on.
  bool Finish();
  // True when a "ZUXD" tag was dropped at any chunk start.
  bool DroppedDeltaTag() const { return delta_; }

 private:
  static constexpr std::size_t kHeadSize = 15;  // room for all three tags

  bool ReleaseHead(std::size_t count);

  BodySink out_;
  std::uint64_t pos_ = 0;  // bytes of the body put through so far
  unsigned char head_[kHeadSize] = {};
  bool delta_ = false;
  bool ok_ = true;
};
