// voxapack manifest: the winget installer section of a built setup.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest.h"
#include "sha256.h"
#include "voxapack_fixture.h"

namespace {

// Description the tests build from. The apostrophe in the company is there on purpose: the
// manifest must double it inside YAML single quotes and drop it from the identifier. Its one
// source is readme.txt, so a test has to write that file into its folder before it calls build.
const char kProduct[] = R"(
[product]
name = "Demo Suite"
version = "2.5"
company = "Acme's Tools"
directory = '<ProgramFiles>\Acme\Demo'

[[feature]]
name = "Main"
required = true
[[feature.files]]
source = "readme.txt"
)";

// Gives back the first line that holds key anywhere, with its indentation, or an empty string when
// no line does. A key may therefore start with spaces to pick a deeper line, and its colon
// matters: "  Silent:" does not stop at SilentWithProgress.
std::string lineOf(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(key) != std::string::npos) return line;
  }
  return "";
}

}  // namespace

// Builds a real setup first, because the hash and the product fields are compared with what that
// one file holds. The expected lines include their leading spaces, since indentation carries the
// structure in YAML.
TEST(Manifest, DescribesTheBuiltSetup) {
  ProductFolder folder;
  folder.write("readme.txt", "read me\n");
  ASSERT_EQ(folder.build(kProduct), 0) << folder.messages;
  std::ostringstream out, err;
  ASSERT_EQ(voxapack::runManifest(folder.path("setup.exe"), 1252, out, err), 0) << err.str();
  const std::string yaml = out.str();
  const std::vector<unsigned char> setup = folder.bytes("setup.exe");
  std::string sha = sha256Hex(setup.data(), setup.size());
  // The manifest gives the hash in capitals. The cast to unsigned char is needed because toupper
  // is undefined for negative values.
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(lineOf(yaml, "InstallerSha256:"), "    InstallerSha256: " + sha);
  EXPECT_EQ(lineOf(yaml, "PackageIdentifier:"), "PackageIdentifier: AcmesTools.DemoSuite");
  // The quotes keep a YAML reader from taking 2.5 for a number; a version such as 2.10 would
  // otherwise lose its zero.
  EXPECT_EQ(lineOf(yaml, "PackageVersion:"), "PackageVersion: '2.5'");
  EXPECT_EQ(lineOf(yaml, "  Silent:"), "  Silent: /quiet");
  EXPECT_EQ(lineOf(yaml, "SilentWithProgress:"), "  SilentWithProgress: /passive");
  EXPECT_EQ(lineOf(yaml, "Log:"), "  Log: /log=\"<LOGPATH>\"");
  EXPECT_EQ(lineOf(yaml, "InstallLocation:"), "  InstallLocation: /dir=\"<INSTALLPATH>\"");
  EXPECT_EQ(lineOf(yaml, "DisplayName:"), "  - DisplayName: 'Demo Suite V2.5 (c)Acme''s Tools'");
  EXPECT_EQ(lineOf(yaml, "ProductCode:"), "    ProductCode: 'Demo Suite2.5'");
  EXPECT_EQ(lineOf(yaml, "ElevationRequirement:"), "ElevationRequirement: elevatesSelf");
  EXPECT_EQ(lineOf(yaml, "UpgradeBehavior:"), "UpgradeBehavior: install");
  const struct {
    const char* code;
    const char* response;
  } codes[] = {{"1602", "cancelledByUser"},
               {"1618", "installInProgress"},
               {"1639", "invalidParameter"},
               {"3010", "rebootRequiredToFinish"}};
  // Code and response are searched as one text across the line break, so a right code paired with
  // the wrong response fails.
  for (const auto& expected : codes)
    EXPECT_NE(yaml.find("InstallerReturnCode: " + std::string(expected.code) + "\n    ReturnResponse: " +
                        expected.response),
              std::string::npos)
        << expected.code;
}

// Letters with accents fold to their base (é to e, ß to ss, Þ to TH), other characters and broken
// UTF-8 bytes drop out, and a part left empty becomes Unnamed. The long case has 30 letters and
// digits before three é and keeps two of them, so a part ends at 32 characters. Some literals are
// split because a hex escape would swallow a following letter such as a, d or e.
TEST(Manifest, IdentifierPartsFoldAccentsAndKeepOnlyLettersAndDigits) {
  const struct {
    const char* text;
    const char* part;
  } cases[] = {
      {"Soci\xc3\xa9t\xc3\xa9 G\xc3\xa9n\xc3\xa9rale", "SocieteGenerale"},
      {"\xc3\x87" "a va, Stra\xc3\x9f" "e 12", "CavaStrasse12"},
      {"\xc5\x92uvre \xc3\x86r\xc3\xb8 \xc3\x9eing", "OEuvreAEroTHing"},
      {"\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xa0ko\xc4\x8f", "LodzSkod"},
      {"Acme's Tools, Inc. (v2)_x-y", "AcmesToolsIncv2xy"},
      {"1 \xc3\x97 2 \xc3\xb7 \xe2\x82\xac", "12"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "Unnamed"},
      {"\xd0\x9c\xd0\xb8\xd1\x80 9", "9"},
      {"", "Unnamed"},
      {"\xc3", "Unnamed"},
      {"\xff\xfeOK", "OK"},
      {"Abcdefghij Klmnopqrst Uvwxyz0123 \xc3\xa9\xc3\xa9\xc3\xa9", "AbcdefghijKlmnopqrstUvwxyz0123ee"},
  };
  for (const auto& c : cases) EXPECT_EQ(voxapack::wingetIdentifierPart(c.text), c.part) << c.text;
}

TEST(Manifest, TextsOfTheCodePageComeOutInUtf8) {
  const struct {
    unsigned codePage;
    const char* company;   // in the description, UTF-8
    const char* product;
    const char* identifier;
  } cases[] = {
      {1252, "Soci\xc3\xa9t\xc3\xa9 \xe2\x80\x9cG\xc3\xa9n\xc3\xa9rale\xe2\x80\x9d",
       "\xc5\x92uvres compl\xc3\xa8tes", "SocieteGenerale.OEuvrescompletes"},
      {1250, "\xc5\x81\xc3\xb3" "d\xc5\xba Sp\xc3\xb3\xc5\x82ka", "\xc5\xbb\xc3\xb3\xc5\x82w", "LodzSpolka.Zolw"},
  };
  for (const auto& c : cases) {
    ProductFolder folder;
    folder.write("readme.txt", "read me\n");
    // The settings replace the company and name of kProduct and add the code page. They are given
    // in UTF-8, while the setup stores them in the code page, so runManifest below needs the same
    // page number to turn them back.
    folder.settings = {"product.company=" + std::string(c.company), "product.name=" + std::string(c.product),
                       "product.codepage=" + std::to_string(c.codePage)};
    ASSERT_EQ(folder.build(kProduct), 0) << folder.messages;
    std::ostringstream out, err;
    ASSERT_EQ(voxapack::runManifest(folder.path("setup.exe"), c.codePage, out, err), 0) << err.str();
    const std::string yaml = out.str();
    EXPECT_EQ(lineOf(yaml, "PackageIdentifier:"), "PackageIdentifier: " + std::string(c.identifier));
    // The accents and curly quotes that the identifier loses must survive here.
    EXPECT_EQ(lineOf(yaml, "  Publisher:"), "    Publisher: '" + std::string(c.company) + "'");
    EXPECT_EQ(lineOf(yaml, "DisplayName:"),
              "  - DisplayName: '" + std::string(c.product) + " V2.5 (c)" + c.company + "'");
    EXPECT_EQ(lineOf(yaml, "ProductCode:"), "    ProductCode: '" + std::string(c.product) + "2.5'");
  }
}

TEST(Manifest, NamesAFieldThatIsNoTextOfTheCodePage) {
  ProductFolder folder;
  folder.write("readme.txt", "read me\n");
  // 0x81 has no character in code page 1252; the same bytes are Shift-JIS.
  folder.settings = {"product.company=\xe3\x82\xa2\xe3\x82\xaf\xe3\x83\xa1", "product.codepage=932"};
  ASSERT_EQ(folder.build(kProduct), 0) << folder.messages;
  std::ostringstream out, err;
  EXPECT_EQ(voxapack::runManifest(folder.path("setup.exe"), 1252, out, err), 1);
  EXPECT_NE(err.str().find("setup.exe: instinfo.txt: the company is not text of code page 1252"), std::string::npos)
      << err.str();
  // The bad field must be noticed before the first line is printed, so a caller who redirects the
  // output gets no half manifest.
  EXPECT_TRUE(out.str().empty());
  // The same setup succeeds once it is read with the page it was built for, so the refusal above
  // came from the page and not from the file.
  ASSERT_EQ(voxapack::runManifest(folder.path("setup.exe"), 932, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("Publisher: '\xe3\x82\xa2\xe3\x82\xaf\xe3\x83\xa1'"), std::string::npos) << out.str();
}

TEST(Manifest, RefusesWhatIsNoSetupWithAPackage) {
  ProductFolder folder;
  std::ostringstream out, err;
  // stub.exe comes with the folder and carries no package; missing.exe does not exist at all. Both
  // give 1 and leave standard output empty.
  EXPECT_EQ(voxapack::runManifest(folder.path("stub.exe"), 1252, out, err), 1);
  EXPECT_NE(err.str().find("stub.exe: no package"), std::string::npos) << err.str();
  EXPECT_EQ(voxapack::runManifest(folder.path("missing.exe"), 1252, out, err), 1);
  EXPECT_TRUE(out.str().empty());
}
