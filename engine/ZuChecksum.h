// The checksum family: CRC-32 and MD5 digests of buffers, strings and files, as raw bytes or as
// upper-case hexadecimal text, and the process-wide objects that the engine makes on first use.
// Threading: the objects hold no state, so calls may run on any thread; creating the globals is
// unguarded and belongs to the update worker.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Kind codes; the patcher family shares this numbering (2 is the xdelta patcher).
constexpr int ZU_KIND_CRC = 1;
constexpr int ZU_KIND_MD5 = 3;

class ZuChecksum {
 public:
  // The kind code of the concrete class.
  virtual int GetKind() = 0;
  // Writes the raw digest of `len` bytes at `data` to `out` (room for the whole digest).
  // 1 done; 0 when `data` or `out` is null or `len` is 0 (nothing written).
  virtual int MakeDigest(const unsigned char* data, unsigned int len, unsigned char* out) = 0;
  // Appends the digest of the bytes as upper-case hex to *out. 1 done; 0 for null or empty data.
  virtual int MakeDigestHex(const unsigned char* data, unsigned int len, std::string* out) = 0;
  // Raw digest of the text's bytes through MakeDigest. 0 for an empty text or a null `out`.
  virtual int MakeStringDigest(const std::string& text, unsigned char* out);
  // Appends the hex digest of the text's bytes to *out. 0 for an empty text.
  virtual int MakeStringDigestHex(const std::string& text, std::string* out) = 0;
  // Raw digest of the file's content. 0 when the path is empty, `out` is null or the file
  // cannot be read; `out` is then not written.
  virtual int MakeFileDigest(const std::string& path, unsigned char* out) = 0;
  // Appends the hex digest of the file's content (read as a stream, any size) to *out.
  // 0 when the path is empty, missing, a folder or unreadable; *out is then untouched.
  // An existing empty file gives the digest of empty input.
  virtual int MakeFileDigestHex(const std::string& path, std::string* out) = 0;
  virtual ~ZuChecksum();
};

// The body both concrete classes share: every operation written once, the hash and the digest
// length chosen by the kind (defined for ZU_KIND_CRC and ZU_KIND_MD5 only). No data members.
template <int Kind>
class ZuChecksumOfKind : public ZuChecksum {
 public:
  int GetKind() override;
  int MakeDigest(const unsigned char* data, unsigned int len, unsigned char* out) override;
  int MakeDigestHex(const unsigned char* data, unsigned int len, std::string* out) override;
  int MakeStringDigestHex(const std::string& text, std::string* out) override;
  int MakeFileDigest(const std::string& path, unsigned char* out) override;
  int MakeFileDigestHex(const std::string& path, std::string* out) override;
};
extern template class ZuChecksumOfKind<ZU_KIND_CRC>;
extern template class ZuChecksumOfKind<ZU_KIND_MD5>;

// CRC-32 (reflected 0xEDB88320): raw digest is the value least significant byte first,
// 4 bytes, 8 hex characters. "abc" => "C2412435".
class ZuChecksum_CRC : public ZuChecksumOfKind<ZU_KIND_CRC> {};

// MD5: 16 bytes, 32 hex characters. "abc" => "900150983CD24FB0D6963F7D28E17F72".
class ZuChecksum_MD5 : public ZuChecksumOfKind<ZU_KIND_MD5> {};

// MD5 of a stream of bytes handed over piece by piece, for digests made while the bytes are
// written. FinishHex gives the upper-case hex digest (as MakeFileDigestHex does) and starts over.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  void Update(const unsigned char* data, std::size_t size);
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Process-wide objects, null until a user makes them (then kept to the end of the process).
extern ZuChecksum_CRC* g_pCrcChecksum;
extern ZuChecksum_MD5* g_pMd5Checksum;

// The process-wide object of the kind, made and stored in its global on first use.
ZuChecksum_CRC* CrcChecksum();
ZuChecksum_MD5* Md5Checksum();
