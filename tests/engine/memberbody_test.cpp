// The tag stripper over a body that arrives in pieces of any size: the tags are dropped at each
// 10 MiB chunk start of the body, whichever piece boundaries fall in or next to them.
#include "MemberBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Tag(const char* letters) { return std::string(letters, 4) + std::string(1, '\0'); }

struct Body {
  std::string in;
  std::string out;  // after the tags are dropped
  bool delta;
};

// Puts `in` through a stripper in pieces of `piece` bytes; the bytes handed on, in order.
std::string Strip(const std::string& in, std::size_t piece, bool* delta) {
  std::string out;
  TagStripper stripper([&out](const unsigned char* data, std::size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    EXPECT_TRUE(stripper.Put(reinterpret_cast<const unsigned char*>(in.data()) + at, n));
  }
  EXPECT_TRUE(stripper.Finish());
  *delta = stripper.DroppedDeltaTag();
  return out;
}

TEST(TagStripper, DropsTagsAtChunkStartsWhateverThePieces) {
  const std::size_t chunk = kTagChunkSize;
  // Chunk 1 with all three tags; chunk 2 with a resource tag only and a copy tag behind it
  // that stays; a last chunk of 9 bytes: a copy tag, then a delta tag cut short that stays.
  std::string chunk1 = Tag("ZUCP") + Tag("ZUXD") + Tag("ZURS");
  chunk1 += std::string(chunk - chunk1.size(), 'a');
  std::string chunk2 = Tag("ZURS") + Tag("ZUCP");
  chunk2 += std::string(chunk - chunk2.size(), 'b');
  const std::string chunk3 = Tag("ZUCP") + "ZUXD";
  // A body of one chunk and a last chunk too short for any tag.
  std::string plain(chunk, 'c');
  plain.replace(0, 5, "ZUCQ!");
  const Body bodies[] = {
      {chunk1 + chunk2 + chunk3, chunk1.substr(15) + chunk2.substr(5) + "ZUXD", true},
      {plain + "ZUC", plain + "ZUC", false},
      {"", "", false},
  };
  for (const Body& body : bodies) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1}, std::size_t{7},
                                    std::size_t{15}, std::size_t{4099}, chunk - 3, chunk + 9}) {
      SCOPED_TRACE(testing::Message() << body.in.size() << " bytes in pieces of " << piece);
      if (piece == 1 && body.in.size() > chunk) continue;  // too slow a byte at a time
      bool delta = false;
      const std::string out = Strip(body.in, piece, &delta);
      EXPECT_TRUE(out == body.out);
      EXPECT_EQ(out.size(), body.out.size());
      EXPECT_EQ(delta, body.delta);
    }
  }
}

}  // namespace
