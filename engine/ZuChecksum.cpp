// CRC-32 and MD5 through Crypto++: one body for both kinds, the hash chosen by the kind.
#include "ZuChecksum.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/crc.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include "FileStreams.h"
#include "platform/Win32.h"

ZuChecksum_CRC* g_pCrcChecksum = nullptr;
ZuChecksum_MD5* g_pMd5Checksum = nullptr;

namespace {

template <class Hash>
int Digest(const unsigned char* data, unsigned int len, unsigned char* out) {
  if (data == nullptr || len == 0 || out == nullptr) return 0;
  Hash hash;
  hash.CalculateDigest(out, data, len);
  return 1;
}

// Upper-case hex, two characters per byte, no separators.
void AppendHex(const unsigned char* bytes, std::size_t size, std::string* out) {
  CryptoPP::StringSource(bytes, size, true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(*out), true));
}

// Streams the file through the hash; the whole file is never held in memory.
template <class Hash>
int FileDigestHex(const std::string& path, std::string* out) {
  if (path.empty() || out == nullptr) return 0;
  InputFile in(path);  // a missing file or a folder does not open
  const std::int64_t size = in.Size();
  if (size < 0) return 0;
  // Read in large pieces (packages are hashed in few, big reads), the buffer sized to the file
  // and not cleared.
  constexpr std::uint64_t kPieceSize = std::uint64_t{1} << 20;
  const auto capacity = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::int64_t>(size, 1), kPieceSize));
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity]);
  Hash hash;
  for (;;) {
    std::size_t got = 0;
    if (!in.Read(buffer.get(), capacity, &got)) return 0;
    if (got == 0) break;
    hash.Update(buffer.get(), got);
  }
  unsigned char digest[Hash::DIGESTSIZE];
  hash.Final(digest);
  AppendHex(digest, sizeof digest, out);
  return 1;
}

// The hash of each kind.
template <int Kind>
struct HashOf;
template <>
struct HashOf<ZU_KIND_CRC> {
  using Type = CryptoPP::CRC32;
};
template <>
struct HashOf<ZU_KIND_MD5> {
  using Type = CryptoPP::Weak1::MD5;
};

// The object in `global`, made on the first call; it is never freed.
template <class Checksum>
Checksum* MadeOnFirstUse(Checksum*& global) {
  if (global == nullptr) global = new Checksum;
  return global;
}

// Decodes a hex digest into at most `size` bytes; 0 (nothing written) when it does not fit.
int DecodeDigest(const std::string& hex, std::size_t size, unsigned char* out) {
  std::string raw;
  CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(raw)));
  if (raw.empty() || raw.size() > size) return 0;
  std::memcpy(out, raw.data(), raw.size());
  return 1;
}

}  // namespace

ZuChecksum::~ZuChecksum() = default;

int ZuChecksum::MakeStringDigest(const std::string& text, unsigned char* out) {
  if (text.empty() || out == nullptr) return 0;
  return MakeDigest(reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<unsigned int>(text.size()), out);
}

template <int Kind>
int ZuChecksumOfKind<Kind>::GetKind() {
  return Kind;
}

template <int Kind>
int ZuChecksumOfKind<Kind>::MakeDigest(const unsigned char* data, unsigned int len,
                                       unsigned char* out) {
  return Digest<typename HashOf<Kind>::Type>(data, len, out);
}

template <int Kind>
int ZuChecksumOfKind<Kind>::MakeDigestHex(const unsigned char* data, unsigned int len,
                                          std::string* out) {
  if (data == nullptr || len == 0 || out == nullptr) return 0;
  unsigned char digest[HashOf<Kind>::Type::DIGESTSIZE];
  if (!MakeDigest(data, len, digest)) return 0;
  AppendHex(digest, sizeof digest, out);
  return 1;
}

template <int Kind>
int ZuChecksumOfKind<Kind>::MakeStringDigestHex(const std::string& text, std::string* out) {
  if (text.empty()) return 0;
  return MakeDigestHex(reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<unsigned int>(text.size()), out);
}

template <int Kind>
int ZuChecksumOfKind<Kind>::MakeFileDigest(const std::string& path, unsigned char* out) {
  if (path.empty() || out == nullptr) return 0;
  std::string hex;
  if (!MakeFileDigestHex(path, &hex)) return 0;
  return DecodeDigest(hex, HashOf<Kind>::Type::DIGESTSIZE, out);
}

template <int Kind>
int ZuChecksumOfKind<Kind>::MakeFileDigestHex(const std::string& path, std::string* out) {
  return FileDigestHex<typename HashOf<Kind>::Type>(path, out);
}

template class ZuChecksumOfKind<ZU_KIND_CRC>;
template class ZuChecksumOfKind<ZU_KIND_MD5>;

struct Md5Stream::State {
  CryptoPP::Weak1::MD5 hash;
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {}
Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const unsigned char* data, std::size_t size) {
  if (size != 0) state_->hash.Update(data, size);
}

std::string Md5Stream::FinishHex() {
  unsigned char digest[CryptoPP::Weak1::MD5::DIGESTSIZE];
  state_->hash.Final(digest);
  std::string hex;
  AppendHex(digest, sizeof digest, &hex);
  return hex;
}

ZuChecksum_CRC* CrcChecksum() { return MadeOnFirstUse(g_pCrcChecksum); }
ZuChecksum_MD5* Md5Checksum() { return MadeOnFirstUse(g_pMd5Checksum); }
