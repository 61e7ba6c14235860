/*
 * Checks the SHA-256 code in three ways: against published answers, the default rounds against the
 * portable ones, and a message hashed in two pieces against the same message in one. Sha256 is
 * used as update, any number of times, then finish once, which writes 32 raw bytes. Passing false
 * to its constructor selects the portable rounds, so both ways are tested on a processor that has
 * the extensions.
 */
#include <string>

#include <gtest/gtest.h>

#include "sha256.h"

// Known answers of FIPS 180-4, including lengths around the 56-byte padding edge.
TEST(Sha256, KnownAnswers) {
  // The third input is 56 bytes long, so the length field no longer fits into its block and
  // padding adds a second one. The million letters fill exactly 15625 blocks of 64 bytes.
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size() << " bytes";
    Sha256 portable(false);
    portable.update(c.input.data(), c.input.size());
    unsigned char digest[32];
    portable.finish(digest);
    EXPECT_EQ(digestHex(digest), c.digest) << c.input.size() << " bytes, portable rounds";
  }
}

// The processor's SHA extensions, where present, agree with the portable rounds
// over many blocks at once and any tail.
TEST(Sha256, ProcessorExtensionsAgreeWithThePortableRounds) {
  std::string data;
  for (unsigned i = 0; i < 70000; ++i) data += static_cast<char>((i * 2654435761u) >> 24);
  // The sizes vary blocks and tail: 64 leaves no tail, 127 leaves the longest one of 63 bytes, and
  // 70000 is 1093 blocks and 48 bytes.
  for (std::size_t size : {64u, 65u, 127u, 128u, 1000u, 4096u, 65535u, 70000u}) {
    unsigned char fast[32];
    unsigned char portable[32];
    Sha256 withExtensions;
    withExtensions.update(data.data(), size);
    withExtensions.finish(fast);
    Sha256 without(false);
    without.update(data.data(), size);
    without.finish(portable);
    EXPECT_EQ(digestHex(fast), digestHex(portable)) << size;
  }
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneBlock) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  // A cut at 0 makes the first update empty. Cuts at 63, 64 and 65 leave the buffer one byte short
  // of a block, exactly at its end and one byte into the next.
  for (std::size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 129u, 299u}) {
    Sha256 hash;
    hash.update(data.data(), cut);
    hash.update(data.data() + cut, data.size() - cut);
    unsigned char pieces[32];
    hash.finish(pieces);
    Sha256 whole;
    whole.update(data.data(), data.size());
    unsigned char one[32];
    whole.finish(one);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pieces), 32), std::string(reinterpret_cast<char*>(one), 32)) << cut;
  }
}
