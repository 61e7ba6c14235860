// voxapack's digests of a web build: the stub's digest slot, the manifest in
// filelist.zip, set-web leaving them alone and verify finding every change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "inspect.h"
#include "set_web.h"
#include "sha256.h"
#include "voxapack_fixture.h"
#include "web_digest_files.h"
#include "web_digests.h"
#include "web_slots.h"

namespace {

using namespace voxapack;

// A stand-in stub with the three slots, laid out as the setup carries them.
void writeStubWithSlots(ProductFolder& folder) {
  // The filler 0x90 surrounds the slots, so each marker has to be found inside other bytes, as in
  // a real program. The slots lie back to back from offset 1016: server, path, then digest at 1016
  // + 2 * kWebSlotSize. A failed ASSERT leaves this helper alone, and the caller carries on.
  std::vector<unsigned char> image(12000, 0x90);
  std::memset(&image[1000], 0, 16);
  ASSERT_TRUE(formatWebSlot("localhost", kWebServerMarker, &image[1016]));
  ASSERT_TRUE(formatWebSlot("/dlpak/", kWebPathMarker, &image[1016 + kWebSlotSize]));
  // The digest slot starts out empty, so a value that a test reads from the built setup was put
  // there by the build.
  ASSERT_TRUE(formatMarkedSlot("", kWebDigestMarker, &image[1016 + 2 * kWebSlotSize], kWebDigestSlotSize));
  folder.write("stub.exe", std::string(image.begin(), image.end()));
}

// Hashes the file as it lies in the folder now, so expected digests follow the build's real output
// and need no fixed hash strings.
std::string hexOfFile(const ProductFolder& folder, const std::string& name) {
  const std::vector<unsigned char> bytes = folder.bytes(name);
  return sha256Hex(bytes.data(), bytes.size());
}

// Two features with one file each give two component archives, 0-0.zip and 1-0.zip. The opening
// program start.exe turns up in the web folder as startlaunch.exe, and the tests below look for it
// under that name.
std::string webProduct() {
  return "[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = '<ProgramFiles>\\P'\n"
         "opening_program = \"start.exe\"\n"
         "[[feature]]\nname = \"A\"\n[[feature.files]]\nsource = \"a.txt\"\n"
         "[[feature]]\nname = \"B\"\n[[feature.files]]\nsource = \"b.txt\"\n";
}

// The stub and the sources have to exist before the build runs. A caller gets websetup.exe beside
// them and the entries in the folder "web".
void buildWebProduct(ProductFolder& folder) {
  writeStubWithSlots(folder);
  folder.write("a.txt", "feature a");
  folder.write("b.txt", "feature b, a little longer");
  folder.write("start.exe", "MZ opening");
  ASSERT_EQ(folder.build(webProduct(), "websetup.exe", "web"), 0) << folder.messages;
}

TEST(WebDigests, BuildRecordsBothDigestsAndTheManifestOfEveryOtherEntry) {
  ProductFolder folder;
  buildWebProduct(folder);
  std::string value, error;
  ASSERT_TRUE(readDigestSlot(folder.path("websetup.exe"), value, error)) << error;
  // Both digests are computed again from the published files, so this also shows that moving them
  // into the web folder changed nothing.
  EXPECT_EQ(value, formatDigestSlotValue(hexOfFile(folder, "web/instinfo.txt"), hexOfFile(folder, "web/filelist.zip")));

  // The manifest has to be unpacked from filelist.zip, since it is not an entry of the folder
  // itself.
  const std::string manifest = zipItem(folder.bytes("web/filelist.zip"), kWebDigestManifestName);
  for (const char* name : {"0-0.zip", "1-0.zip", "startlaunch.exe"}) {
    WebDigest digest;
    ASSERT_TRUE(findDigest(manifest, name, digest)) << name << " in\n" << manifest;
    EXPECT_EQ(digest.size, folder.bytes(std::string("web/") + name).size()) << name;
    EXPECT_EQ(digest.sha256, hexOfFile(folder, std::string("web/") + name)) << name;
  }
  // These two are covered by the stub's slot. The manifest lies inside filelist.zip and so cannot
  // hold that archive's own hash, and instinfo.txt is written after the archive because it records
  // the archive's size.
  WebDigest none;
  EXPECT_FALSE(findDigest(manifest, "instinfo.txt", none));
  EXPECT_FALSE(findDigest(manifest, "filelist.zip", none));

  std::string summary;
  const std::vector<std::string> faults = verifyTarget(folder.path("web"), summary);
  // The text after << is evaluated on failure alone, when the list has at least one element, so
  // faults[0] does not index an empty vector.
  EXPECT_TRUE(faults.empty()) << faults[0];
  EXPECT_NE(summary.find("entry digests match"), std::string::npos) << summary;
  EXPECT_TRUE(checkSlotDigests(folder.path("web"), value).empty());
}

TEST(WebDigests, SetWebChangesThePlaceAndKeepsTheDigests) {
  ProductFolder folder;
  buildWebProduct(folder);
  const std::string exe = folder.path("websetup.exe");
  std::string before, after, error;
  ASSERT_TRUE(readDigestSlot(exe, before, error)) << error;
  std::ostringstream err;
  ASSERT_EQ(runSetWeb(exe, "https://downloads.example.com", "/pkg/", err), 0) << err.str();
  std::string host, path;
  ASSERT_TRUE(readWebSlots(exe, host, path, error));
  EXPECT_EQ(host, "https://downloads.example.com");
  ASSERT_TRUE(readDigestSlot(exe, after, error));
  // The digest slot follows directly after the two slots that set-web rewrites, so a write that
  // ran past the path slot would show here.
  EXPECT_EQ(after, before);
  std::ostringstream shown, none;
  ASSERT_EQ(showDigestSlot(exe, shown, none), 0);
  // The first kSha256HexLength characters of the slot value are its first digest, the one of
  // instinfo.txt.
  EXPECT_NE(shown.str().find(before.substr(0, kSha256HexLength)), std::string::npos) << shown.str();
}

TEST(WebDigests, VerifyFindsEveryChangeOfTheFolder) {
  struct Change {
    const char* what;
    std::function<void(ProductFolder&)> apply;
    const char* fault;
  };
  const Change changes[] = {
      {"tampered byte", [](ProductFolder& f) {
         std::vector<unsigned char> b = f.bytes("web/1-0.zip");
         // Flipping one bit keeps the size, so the hash comparison is what has to find this
         // change.
         b[b.size() / 2] ^= 1;
         f.write("web/1-0.zip", std::string(b.begin(), b.end()));
       }, "1-0.zip: its SHA-256 differs"},
      {"one byte longer", [](ProductFolder& f) {
         std::vector<unsigned char> b = f.bytes("web/startlaunch.exe");
         // "MZ opening" has 10 bytes and the added x makes 11, the two numbers that the expected
         // fault names.
         f.write("web/startlaunch.exe", std::string(b.begin(), b.end()) + "x");
       }, "startlaunch.exe: has 11 bytes; webdigests.txt records 10"},
      {"entry not listed", [](ProductFolder& f) { f.write("web/7-7.zip", "stray"); },
       "7-7.zip: not listed in webdigests.txt"},
      {"listed entry gone", [](ProductFolder& f) { std::remove(f.path("web/startlaunch.exe").c_str()); },
       "startlaunch.exe: listed in webdigests.txt but not in the folder"},
  };
  // Each change gets a fresh build, so a fault left by one case cannot satisfy the next.
  for (const Change& change : changes) {
    ProductFolder folder;
    buildWebProduct(folder);
    change.apply(folder);
    std::string summary;
    const std::vector<std::string> faults = verifyTarget(folder.path("web"), summary);
    bool found = false;
    // One change may give several faults in any order, so the expected text is searched for in all
    // of them.
    for (const std::string& f : faults) found = found || f.find(change.fault) != std::string::npos;
    EXPECT_TRUE(found) << change.what << ": " << (faults.empty() ? "no fault" : faults[0]);
  }
}

TEST(WebDigests, SlotCheckFindsChangedRecordsAndAnEmptySlot) {
  ProductFolder folder;
  buildWebProduct(folder);
  std::string value, error;
  ASSERT_TRUE(readDigestSlot(folder.path("websetup.exe"), value, error));
  // The new record replaces the built one while filelist.zip stays as it was, hence exactly one
  // fault.
  folder.write("web/instinfo.txt", "VOXASETUP,P,1,C,x,1,0,0\n");
  const std::vector<std::string> faults = checkSlotDigests(folder.path("web"), value);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("instinfo.txt: differs"), std::string::npos) << faults[0];
  // A value that holds no two digests gives one fault for the slot, not one for each of the two
  // files.
  EXPECT_EQ(checkSlotDigests(folder.path("web"), "").size(), 1u);
  EXPECT_EQ(checkSlotDigests(folder.path("web"), "not,digests").size(), 1u);
}

TEST(WebDigests, StubWithoutDigestSlotStillBuildsAndSaysItChecksNothing) {
  ProductFolder folder;  // its stand-in stub carries no slots
  folder.write("a.txt", "a");
  ASSERT_EQ(folder.build("[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = '<ProgramFiles>\\P'\n"
                         "[[feature]]\nname = \"A\"\n[[feature.files]]\nsource = \"a.txt\"\n",
                         "websetup.exe", "web"),
            0);
  EXPECT_NE(folder.messages.find("warning: no digests recorded in the setup"), std::string::npos) << folder.messages;
  // With no slot to fill, the stub is written out byte for byte as it was read.
  EXPECT_EQ(folder.bytes("websetup.exe"), folder.bytes("stub.exe"));
}

}  // namespace
