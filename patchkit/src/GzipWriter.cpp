// Gzip writer for fixtures; see GzipWriter.h.
#include "patchkit/GzipWriter.h"

#include <zlib.h>

namespace patchkit {

std::string GzipBytes(std::string_view plain, int level) {
  z_stream stream{};
  // Window bits 15 + 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  const std::size_t written = out.size() - stream.avail_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  out.resize(written);
  return out;
}

}  // namespace patchkit
