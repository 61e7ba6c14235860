// Signed setups: the trailer before the certificate table, and the copy
// without its table carrying no signature reference.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container.h"
#include "entries.h"
#include "pe_image.h"
#include "signature.h"

namespace {

using namespace pe_image;

// Image, one entry and the package tail, then a certificate table the
// headers point at (as signing appends it).
std::vector<unsigned char> signedSetup(bool plus, std::size_t trailingJunk = 0, std::size_t padding = 0,
                                       unsigned char padByte = 0) {
  std::vector<unsigned char> file = image(plus);
  static const unsigned char entry[] = "VOXASETUP,Demo,1.0,Acme,<ProgramFiles>\\Demo,10,0,0,0,\n";
  std::string error;
  EXPECT_TRUE(appendPackage(file, {{"instinfo.txt", entry, sizeof entry - 1}}, error)) << error;
  file.resize(file.size() + padding, padByte);
  sign(file, plus);
  file.resize(file.size() + trailingJunk, 0);
  return file;
}

std::string writeTemp(const std::vector<unsigned char>& bytes, const char* name) {
  const std::string path = testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

bool detects(const std::vector<unsigned char>& bytes) {
  InstallationState state;
  std::snprintf(state.m_szModulePath, sizeof state.m_szModulePath, "%s", writeTemp(bytes, "signed.exe").c_str());
  detectPackageIn(state);
  return state.m_bPackage && state.m_aEntryName.size() == 1 && state.m_aEntryName[0] == "instinfo.txt";
}

}  // namespace

TEST(SignedSetup, PackageFoundBeforeTheCertificateTable) {
  EXPECT_TRUE(detects(signedSetup(false)));
  EXPECT_TRUE(detects(signedSetup(true)));
}

TEST(SignedSetup, ZeroPaddingBeforeTheTableIsPassedOver) {
  // Signers align the table; osslsigncode puts 8 zero bytes even after an aligned file.
  for (std::size_t padding : {1u, 7u, 8u, 16u}) EXPECT_TRUE(detects(signedSetup(false, 0, padding))) << padding;
  EXPECT_FALSE(detects(signedSetup(false, 0, 17))) << "more than any signer pads";
  EXPECT_FALSE(detects(signedSetup(false, 0, 8, 0x55))) << "padding that is not zeros";
}

TEST(SignedSetup, TableThatDoesNotEndTheFileIsNotFollowed) {
  // Something after the table: the trailer is looked for at the end, as in an unsigned file.
  EXPECT_FALSE(detects(signedSetup(false, 8)));
}

TEST(SignedSetup, UnsignedFilesAndForeignHeadersKeepTheEndOfFile) {
  const std::vector<unsigned char> unsignedImage = image();
  EXPECT_EQ(packageEnd(unsignedImage.data(), unsignedImage.size(), 5000), 5000u);
  std::vector<unsigned char> notPe(512, 'x');
  EXPECT_EQ(packageEnd(notPe.data(), notPe.size(), 512), 512u);
  std::vector<unsigned char> lying = image();
  put32(lying, 0x3C, 0xFFFFFFF0u);  // e_lfanew beyond the bytes read
  PeSecurityDirectory security;
  EXPECT_FALSE(findSecurityDirectory(lying.data(), lying.size(), security));
  std::vector<unsigned char> fewDirectories = image();
  put32(fewDirectories, kOptional + 92, 4);
  EXPECT_FALSE(findSecurityDirectory(fewDirectories.data(), fewDirectories.size(), security));
}

TEST(SignedSetup, DetachedCopyHasNoSecurityDirectoryAndAConsistentChecksum) {
  for (bool plus : {false, true}) {
    std::vector<unsigned char> setup = signedSetup(plus);
    std::vector<unsigned char> copy(setup.begin(), setup.begin() + 1024);  // the image only
    ASSERT_TRUE(detachSignature(copy.data(), copy.size()));
    EXPECT_EQ(get32(copy, securityEntry(plus)), 0u);
    EXPECT_EQ(get32(copy, securityEntry(plus) + 4), 0u);
    EXPECT_EQ(get32(copy, kOptional + 64), peChecksum(copy.data(), copy.size(), kOptional + 64));
    EXPECT_NE(get32(copy, kOptional + 64), 0x1234u);
    EXPECT_FALSE(detachSignature(copy.data(), copy.size())) << "nothing left to clear";
  }
}

TEST(SignedSetup, ChecksumIsTheFoldedWordSumPlusTheLength) {
  const unsigned char bytes[] = {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0xAA, 0xBB, 0x03};
  // Words 0x0001, 0xFFFF (skipped: the field), 0x0002... with the field at 2..5:
  EXPECT_EQ(peChecksum(bytes, sizeof bytes, 2), 0x0001u + 0xBBAAu + 0x0003u + sizeof bytes);
  // A carry out of 16 bits folds back in.
  const unsigned char carry[] = {0xFF, 0xFF, 0x02, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(peChecksum(carry, sizeof carry, 4), 0x0002u + sizeof carry);
  // An image without a checksum keeps none.
  std::vector<unsigned char> zero = signedSetup(false);
  put32(zero, kOptional + 64, 0);
  std::vector<unsigned char> copy(zero.begin(), zero.begin() + 1024);
  ASSERT_TRUE(detachSignature(copy.data(), copy.size()));
  EXPECT_EQ(get32(copy, kOptional + 64), 0u);
}
