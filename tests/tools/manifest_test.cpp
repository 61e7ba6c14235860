// voxapack manifest: the winget installer section of a built setup.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest.h"
#include "sha256.h"
#include "voxapack_fixture.h"

namespace {

// The apostrophe and the spaces are deliberate: they exercise the quoting of YAML values and the
// cleaning of the package identifier.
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

// Returns the first line that contains the key anywhere, with its indentation, so the tests also
// check the nesting. A key that is not found gives an empty string, which no expected line equals.
std::string lineOf(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(key) != std::string::npos) return line;
  }
  return "";
}

}  // namespace

TEST(Manifest, DescribesTheBuiltSetup) {
  ProductFolder folder;
  folder.write("readme.txt", "read me\n");
  ASSERT_EQ(folder.build(kProduct), 0) << folder.messages;
  std::ostringstream out, err;
  ASSERT_EQ(voxapack::runManifest(folder.path("setup.exe"), out, err), 0) << err.str();
  const std::string yaml = out.str();
  const std::vector<unsigned char> setup = folder.bytes("setup.exe");
  std::string sha = sha256Hex(setup.data(), setup.size());
  // The manifest is expected to hold the hash in capitals. The inner cast matters because toupper
  // is undefined for negative char values.
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(lineOf(yaml, "InstallerSha256:"), "    InstallerSha256: " + sha);
  // Spaces and the apostrophe are dropped: "Acme's Tools" becomes AcmesTools and "Demo Suite"
  // becomes DemoSuite.
  EXPECT_EQ(lineOf(yaml, "PackageIdentifier:"), "PackageIdentifier: AcmesTools.DemoSuite");
  EXPECT_EQ(lineOf(yaml, "PackageVersion:"), "PackageVersion: '2.5'");
  EXPECT_EQ(lineOf(yaml, "  Silent:"), "  Silent: /quiet");
  EXPECT_EQ(lineOf(yaml, "SilentWithProgress:"), "  SilentWithProgress: /passive");
  EXPECT_EQ(lineOf(yaml, "Log:"), "  Log: /log=\"<LOGPATH>\"");
  EXPECT_EQ(lineOf(yaml, "InstallLocation:"), "  InstallLocation: /dir=\"<INSTALLPATH>\"");
  // Inside a single-quoted YAML string an apostrophe is written twice, hence Acme''s.
  EXPECT_EQ(lineOf(yaml, "DisplayName:"), "  - DisplayName: 'Demo Suite V2.5 (c)Acme''s Tools'");
  // Name and version follow each other with no space between them.
  EXPECT_EQ(lineOf(yaml, "ProductCode:"), "    ProductCode: 'Demo Suite2.5'");
  for (const char* code : {"1602", "1639", "3010"})
    EXPECT_NE(yaml.find("InstallerReturnCode: " + std::string(code)), std::string::npos) << code;
}

TEST(Manifest, RefusesWhatIsNoSetupWithAPackage) {
  ProductFolder folder;
  std::ostringstream out, err;
  // The fixture's constructor wrote this stub; it is plain filler with nothing appended.
  EXPECT_EQ(voxapack::runManifest(folder.path("stub.exe"), out, err), 1);
  EXPECT_NE(err.str().find("stub.exe: no package"), std::string::npos) << err.str();
  EXPECT_EQ(voxapack::runManifest(folder.path("missing.exe"), out, err), 1);
  // Both calls share this stream, so neither refusal may have printed part of a manifest.
  EXPECT_TRUE(out.str().empty());
}
