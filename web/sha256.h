// SHA-256 (FIPS 180-4), for the digests that tie a web installation's
// downloads to the setup that names them. Shared by the installer and voxapack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  // The processor's SHA extensions are used when it has them (six times the
  // speed of the portable rounds, which a large download notices); tests turn
  // them off to check the portable rounds.
  explicit Sha256(bool useProcessorExtensions = true);
  void update(const void* data, std::size_t size);
  // The 32-byte digest; the object is spent afterwards.
  void finish(unsigned char digest[32]);

 private:
  void compress(const unsigned char* blocks, std::size_t count);

  bool m_bExtensions;
  uint32_t m_aState[8];
  unsigned char m_aBlock[64];
  std::size_t m_nBlockUsed = 0;
  uint64_t m_nTotal = 0;
};

constexpr std::size_t kSha256HexLength = 64;

// A digest as 64 lower-case hexadecimal digits.
std::string digestHex(const unsigned char digest[32]);
// The digest of a block in that form.
std::string sha256Hex(const void* data, std::size_t size);
