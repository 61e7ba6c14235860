/*
 * Checks the text forms of the digests without building a package: the slot value with its two
 * digests, the manifest with a name, size and hash on each line, and the comparison of a block
 * with its record.
 */
#include <string>

#include <gtest/gtest.h>

#include "sha256.h"
#include "web_digests.h"

namespace {
// Parentheses matter here: with braces the string would be the two characters 64 and 'a', not 64
// letters.
const std::string kA(64, 'a');
const std::string kB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
}  // namespace

TEST(WebDigests, SlotValueRoundTripsAndRefusesAnythingElse) {
  std::string inst, list;
  ASSERT_TRUE(parseDigestSlotValue(formatDigestSlotValue(kA, kB), inst, list));
  EXPECT_EQ(inst, kA);
  EXPECT_EQ(list, kB);
  // Refused in turn: nothing, one digest, a second one of 63 digits, a wrong separator, capital
  // letters and a trailing comma.
  for (const std::string& bad : {std::string(), kA, kA + "," + kB.substr(1), kA + ";" + kB,
                                 kA + "," + std::string(64, 'A'), kA + "," + kB + ","}) {
    EXPECT_FALSE(parseDigestSlotValue(bad, inst, list)) << bad;
  }
}

TEST(WebDigests, ManifestFindsEntriesByNameWithoutCase) {
  // 4294967296 is 2^32, which would come back as 0 from a 32-bit size.
  const std::string manifest = formatDigestManifest({{"0-0.zip", 12, kA}, {"1-0.zip", 4294967296ull, kB}});
  WebDigest found;
  ASSERT_TRUE(findDigest(manifest, "1-0.ZIP", found));
  EXPECT_EQ(found.size, 4294967296ull);
  EXPECT_EQ(found.sha256, kB);
  EXPECT_FALSE(findDigest(manifest, "2-0.zip", found));
  // Neither line is usable, one for its short hash and one for its size x, so the name counts as
  // not found.
  EXPECT_FALSE(findDigest("0-0.zip,12,short\n0-0.zip,x," + kA + "\n", "0-0.zip", found));
  EXPECT_TRUE(findDigest("0-0.zip,12," + kA + "\r\n", "0-0.zip", found)) << "CR LF lines";
}

TEST(WebDigests, BlockMatchesOnlyWithItsSizeAndHash) {
  const std::string data = "archive bytes";
  const std::string hash = sha256Hex(data.data(), data.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  EXPECT_TRUE(matchesDigest(bytes, data.size(), hash, data.size()));
  // The hash is right here, so the size alone has to refuse the block.
  EXPECT_FALSE(matchesDigest(bytes, data.size(), hash, data.size() + 1));
  std::string tampered = data;
  tampered[3] ^= 1;
  EXPECT_FALSE(matchesDigest(reinterpret_cast<const unsigned char*>(tampered.data()), data.size(), hash, data.size()));
}
