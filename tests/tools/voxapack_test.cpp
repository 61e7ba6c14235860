// voxapack: descriptions, the package it writes read back with the
// installer's own readers, its refusals and its verifier.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "container.h"
#include "description.h"
#include "dos_time.h"
#include "entries.h"
#include "fields.h"
#include "filelist.h"
#include "host_files.h"
#include "inspect.h"
#include "instinfo.h"
#include "interrupt.h"
#include "item_choice.h"
#include "languages.h"
#include "layout.h"
#include "pe_image.h"
#include "set_web.h"
#include "systemprofile.h"
#include "text_rules.h"
#include "voxapack_fixture.h"
#include "web_slots.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace {

using namespace voxapack;

// ---- product descriptions ----

struct DescriptionFault {
  const char* description;
  // 0 means that the line is not checked; the message and the file name still are.
  unsigned line;
  const char* message;
};

const char* kProductHead = "[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = '<ProgramFiles>\\P'\n";

TEST(Description, FaultsNameFileLineAndWhatIsWrong) {
  const DescriptionFault cases[] = {
      {"[product]\nname = \"A,B\"\n", 2, "contains a comma"},
      {"[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = 'C:\\P'\nlanguages = [\"English\", \"Klingon\"]\n"
       "[[feature]]\nname = \"F\"\n",
       6, "unknown language \"Klingon\""},
      {"[product]\nname = \"P\"\n", 1, "[product] needs \"version\""},
      {"[product]\nname = \"P\"\nversoin = \"1\"\n", 3, "unknown key \"versoin\""},
      {"[product]\nname = \"P\"\nname = \"Q\"\n", 3, "cannot redefine"},
      {"[[feature]]\nname = { French = \"Nom\" }\n", 0, "need a \"default\" or an \"English\""},
      {"[[feature]]\nname = { Elvish = \"x\", default = \"y\" }\n", 0, "unknown language \"Elvish\""},
      {"[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\nsystems = [\"os2\"]\n", 0,
       "unknown system \"os2\""},
      {"[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\nreplace = \"sometimes\"\n", 0,
       "\"replace\" must be"},
      {"[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n[feature.files.shortcut]\nname = \"S\"\n"
       "programs_menu = true\n",
       0, "needs both \"folder\" and \"subfolder\""},
      {"[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\ninstall_arguments = \"a,b\"\n", 0,
       "contains a comma"},
      {"[[feature]]\nname = \"F|G\"\n", 0, "cannot contain \"|\""},
      {"[[feature]]\nname = \"F\"\nlevel = -2\n", 0, "\"level\" must be"},
      {"[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = '<InstallDir>\\P'\n", 5,
       "cannot contain <InstallDir>"},
      {"[[feature]]\nname = \"F\"\narchive_limit = \"lots\"\n", 0, "\"archive_limit\" must be a size"},
      {"[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = 'Acme\\P'\n", 5,
       "\"directory\" must begin with <ProgramFiles>, <ProgramFiles64> or a drive"},
  };
  for (const DescriptionFault& c : cases) {
    // Cases after the first three start with a complete [product] table.
    std::string text = c.description;
    unsigned line = c.line;
    if (text.rfind("[[feature]]", 0) == 0) text = kProductHead + text;
    Product product;
    std::vector<std::string> errors;
    EXPECT_FALSE(readDescriptionText(text, "dir/product.toml", product, errors)) << text;
    ASSERT_FALSE(errors.empty()) << text;
    bool found = false;
    // The message may stand in any of the errors, as an incomplete [product] can bring further
    // ones. The position is checked on the first error alone.
    for (const std::string& e : errors) found = found || e.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << "expected \"" << c.message << "\" in: " << errors[0];
    EXPECT_EQ(errors[0].rfind("dir/product.toml:", 0), 0u) << errors[0];
    if (line) {
      EXPECT_EQ(errors[0].rfind("dir/product.toml:" + std::to_string(line) + ":", 0), 0u) << errors[0];
    }
  }
}

TEST(Description, TranslationsBecomeMultiLanguageTextInOfferedOrder) {
  const std::string text = std::string(kProductHead) +
                           "[[feature]]\nname = { German = \"Programm\", default = \"Program\", French = \"Programme\","
                           " Spanish = \"Program\" }\n";
  Product product;
  std::vector<std::string> errors;
  ASSERT_TRUE(readDescriptionText(text, "p.toml", product, errors)) << errors[0];
  // The description gives German before French, the result has French first. Spanish equals the
  // default and gets no part of its own, and the default comes last without a tag, where a
  // language with no part of its own ends up.
  EXPECT_EQ(product.features[0].name, "Programme[FR]|Programm[GE]|Program");
  // Codes 5 and 4 find their tagged part; 1 and 3 have none and fall back to the untagged text.
  for (const auto& [code, expected] : std::vector<std::pair<unsigned, std::string>>{
           {5, "Programme"}, {4, "Programm"}, {1, "Program"}, {3, "Program"}}) {
    // resolveText works in place, so each code starts from a fresh copy of the full text.
    std::string resolved = product.features[0].name;
    resolveText(resolved, code);
    EXPECT_EQ(resolved, expected) << code;
  }
}

TEST(Description, TextsAreWrittenInTheProductsCodePage) {
  Product product;
  std::vector<std::string> errors;
  ASSERT_TRUE(readDescriptionText(std::string(kProductHead) + "[[feature]]\nname = { default = \"D\xc3\xa9mo\" }\n",
                                  "p.toml", product, errors));
  EXPECT_EQ(product.features[0].name, "D\xe9mo");  // Windows-1252 by default
  // Read into the same product as before: the reader must start afresh, or features[0] would still
  // be the name from the first description. The codepage key follows the head directly and so
  // belongs to [product].
  ASSERT_TRUE(readDescriptionText(std::string(kProductHead) + "codepage = 936\n[[feature]]\nname = \"\xe7\xa8\x8b\xe5\xba\x8f\"\n",
                                  "p.toml", product, errors));
  EXPECT_EQ(product.features[0].name, "\xb3\xcc\xd0\xf2");  // GBK
  // Three ways to fail: a character the page does not have, a character whose second byte is the
  // backslash, which byte-wise path code would take for a separator, and a page number that names
  // no page.
  const std::pair<std::string, const char*> refused[] = {
      {"[[feature]]\nname = \"\xe7\xa8\x8b\"\n", "cannot write"},         // Chinese in 1252
      {"codepage = 932\n[[feature]]\nname = \"\xe8\xa1\xa8\"\n", "contain \"\\\""},  // Shift-JIS 0x95 0x5C
      {"codepage = 77777\n[[feature]]\nname = \"x\"\n", "\"codepage\" must name"},
  };
  for (const auto& [text, message] : refused) {
    // Emptied for each case, so that errors[0] belongs to this description.
    errors.clear();
    EXPECT_FALSE(readDescriptionText(kProductHead + text, "p.toml", product, errors)) << text;
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(message), std::string::npos) << errors[0];
  }
}

TEST(Description, LanguageListsGiveTheMaskOfHiddenLanguages) {
  Product product;
  std::vector<std::string> errors;
  std::string text = "[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\ndirectory = '<ProgramFiles>\\P'\n"
                     "languages = [\"english\", \"FR\"]\n[[feature]]\nname = \"F\"\n";
  ASSERT_TRUE(readDescriptionText(text, "p.toml", product, errors)) << errors[0];
  // A set bit hides a language. Fifteen bits are in use, and offering the first two clears bits 0
  // and 1: 0x7FFF becomes 0x7FFC. The names are accepted in lower case and as a two-letter tag.
  EXPECT_EQ(product.languageMask, 0x7FFFu & ~3u);
  const std::vector<std::size_t> offered = offeredEntries(product.languageMask);
  ASSERT_EQ(offered.size(), 2u);
  // An offered entry is a position in kOfferedLanguages, not a language code: position 1 holds
  // code 5.
  EXPECT_EQ(kOfferedLanguages[offered[1]].code, 5u);
}

// ---- systems ----

TEST(SystemNames, CombineIntoMasksTheFilterReadsAsMeant) {
  // Only the version bit is set here; the 32-bit and NT expectations below rest on the defaults of
  // SystemProfile.
  SystemProfile xp32;
  xp32.versionBit = 0x0100;
  SystemProfile win10x64;
  win10x64.versionBit = 0x2000;
  win10x64.bitness = 64;
  SystemProfile win98;
  win98.versionBit = 0x0010;
  win98.ntFamily = 0;
  struct Case {
    std::vector<std::string> names;
    unsigned mask;
    bool xp32, win10x64, win98;
  };
  // A bitness alone says nothing about versions, so bit 0x0001 is added to admit them all: 32-bit
  // gives 0x4000 + 0x0001 = 0x4001. With a family or version named, that bit stays away, as in nt
  // with 64-bit, 0x8004. Without a bitness, as in xp with 10, either one is admitted.
  const Case cases[] = {
      {{"32-bit"}, 0x4001, true, false, true},
      {{"64-bit"}, 0x8001, false, true, false},
      {{"32-bit", "64-bit"}, 0xC001, true, true, true},
      {{"nt", "64-bit"}, 0x8004, false, true, false},
      {{"xp", "10"}, 0x2100, true, true, false},
      {{"win9x"}, 0x0002, false, false, true},
      {{"ALL"}, 0x0001, true, true, true},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> bits;
    for (const std::string& name : c.names) {
      unsigned bit = 0;
      ASSERT_TRUE(systemBit(name, bit)) << name;
      bits.push_back(bit);
    }
    // The mask is checked as a number and then through the filter, because a mask can be written
    // as planned and still be read differently.
    const unsigned mask = combineSystemMask(bits);
    EXPECT_EQ(mask, c.mask) << c.names[0];
    EXPECT_EQ(systemAdmits(mask, xp32), c.xp32) << c.names[0];
    EXPECT_EQ(systemAdmits(mask, win10x64), c.win10x64) << c.names[0];
    EXPECT_EQ(systemAdmits(mask, win98), c.win98) << c.names[0];
  }
}

// ---- times ----

TEST(Times, RecordedTimeIsTheArchiveStampTakenAsWallClock) {
  // 2023-11-14 22:13:21 UTC: the stamp keeps 22:13:20.
  const DosStamp stamp = dosStampOf(1700000001);
  // A DOS date packs the years since 1980 above four bits of month and five of day. The time
  // counts seconds in steps of two, so second 21 is stored as 10 and reads back as 20.
  EXPECT_EQ(stamp.date, ((2023 - 1980) << 9) | (11 << 5) | 14);
  EXPECT_EQ(stamp.time, (22 << 11) | (13 << 5) | 10);
  // 11644473600 is the number of seconds from 1601 to 1970, and a FILETIME counts ten million
  // ticks a second. The expected time ends in ...000 and not ...001 because the odd second was
  // lost in the stamp.
  EXPECT_EQ(fileTimeOf(stamp), (1700000000ull + 11644473600ull) * 10000000ull);
  // Times DOS cannot carry are clamped, not wrapped.
  EXPECT_EQ(fileTimeOf(dosStampOf(0)), (315532800ull + 11644473600ull) * 10000000ull);
  // 5000000000 lies in the year 2128. Seven bits of year end at 127, which is 2107; without the
  // clamp the year would wrap round to a date in the past.
  EXPECT_EQ(dosStampOf(5000000000).date >> 9, 127);
}

// ---- the written package, read back the installer's way ----

struct BuiltPackage {
  InstallationState state;
  std::vector<std::string> names;
};

// voxapack's own verifier finds nothing wrong with the built setup.
void expectVerified(const std::string& exe) {
  std::string summary;
  const std::vector<std::string> faults = verifyTarget(exe, summary);
  // The text after << is evaluated only when the expectation fails, so faults[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(faults.empty()) << exe << ": " << faults[0];
}

// Fills state the way the installer does it at its start: the module path first, then the search
// for a package in that file. The entry lists it leaves in state are what entryBytes reads from,
// so it has to run first.
void loadPackage(const std::string& exe, InstallationState& state) {
  // snprintf cuts a path that does not fit the buffer, and the state would then name another file.
  // Setups used with this helper need a short path.
  std::snprintf(state.m_szModulePath, sizeof state.m_szModulePath, "%s", exe.c_str());
  detectPackageIn(state);
}

std::vector<unsigned char> entryBytes(InstallationState& state, const std::string& name) {
  // Goes in as kUnknownSize and comes back as the length of the block, which bounds the copy
  // below.
  int32_t size = kUnknownSize;
  HeapBlock block = readPackageEntry(state, name, size);
  // An entry that cannot be read gives an empty vector. A test that compares two such results
  // should therefore know that the entry exists.
  if (!block) return {};
  return std::vector<unsigned char>(block.get(), block.get() + size);
}

// Goes through the package in the installer's order: directory, instinfo.txt, then the file list
// in filelist.zip, and last the archives that the list names. Expected values are spelled out as
// text, so a field that moves by one place shows up.
TEST(WrittenPackage, EveryFieldReadsBackWithTheInstallersReaders) {
  ProductFolder folder;
  writeFullProduct(folder);
  ASSERT_EQ(folder.build(fullDescription()), 0) << folder.messages;
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  ASSERT_TRUE(state.m_bPackage);
  // instinfo.txt and filelist.zip, the three extra entries checked below, and one archive for each
  // of the two features.
  ASSERT_EQ(state.m_aEntryName.size(), 7u);
  EXPECT_EQ(state.m_aEntryName[0], "instinfo.txt");
  EXPECT_EQ(state.m_aEntryOffset[0], 4000u);  // slot 0 starts right after the stub
  EXPECT_EQ(state.m_aEntryName[2], "startlaunch.exe");
  EXPECT_EQ(state.m_aEntryName[3], "setuplogo.bmp");
  EXPECT_EQ(state.m_aEntryName[4], "endlaunch.exe");
  std::vector<unsigned char> closing = entryBytes(state, "endlaunch.exe");
  EXPECT_EQ(std::string(closing.begin(), closing.end()), "MZ closing program");
  std::vector<unsigned char> logo = entryBytes(state, "setuplogo.bmp");
  EXPECT_EQ(std::string(logo.begin(), logo.end()), ProductFolder::bitmap());

  std::vector<unsigned char> info = entryBytes(state, "instinfo.txt");
  // parseInstallInfo takes the block over, so it gets a copy; info itself is needed again further
  // down for the directory field.
  HeapBlock infoBlock(new unsigned char[info.size()]);
  std::memcpy(infoBlock.get(), info.data(), info.size());
  int32_t fileListSize = 0;
  ASSERT_EQ(parseInstallInfo(state, std::move(infoBlock), static_cast<int32_t>(info.size()), fileListSize), 0);
  EXPECT_EQ(state.m_strProduct, "Demo");
  EXPECT_EQ(state.m_strVersion, "2.5");
  EXPECT_EQ(state.m_strCompany, "Acme");
  EXPECT_EQ(state.m_nFlags, 0x0040u | 0x4000u);
  const std::vector<unsigned char> fileListZip = entryBytes(state, "filelist.zip");
  // instinfo.txt records how long filelist.zip is. The number is only known once that archive has
  // been written, and it must be the exact length of the entry.
  EXPECT_EQ(static_cast<std::size_t>(fileListSize), fileListZip.size());
  int missing = 0;
  EXPECT_EQ(field(std::string(info.begin(), info.end()), InstallInfoRecord::kDirectory, missing), "<ProgramFiles>\\Acme\\Demo");

  EXPECT_EQ(zipItem(fileListZip, "unicows.dll"), "MZ stand-in for unicows.dll");
  const std::string text = zipItem(fileListZip, "filelist.txt");
  // readFileList wants a stream, and fmemopen lays one over the string without a temporary file.
  // Mode "r" means that nothing is written through the cast pointer, and text has to outlive the
  // stream.
  std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_EQ(readFileList(stream, state), FileListStatus::kRead);
  std::fclose(stream);
  EXPECT_NE(text.find("\r\n"), std::string::npos);

  ASSERT_EQ(state.m_aFeatureLines.size(), 2u);
  // The lines keep their CR LF because this host's stream does not translate line ends. The name
  // carries its translations unresolved; the choice of language comes later.
  EXPECT_EQ(state.m_aFeatureLines[0], "#0,Programme[FR]|Programm[GE]|Program,1,-1,1\r\n");
  EXPECT_EQ(state.m_aFeatureLines[1], "#1,Extras,2,0,2\r\n");
  ASSERT_EQ(state.m_aFileLines.size(), 3u);
  const std::string& app = state.m_aFileLines[0];
  // Fields are compared as text, so a leading zero or a stray blank would fail as well. The mask
  // 16385 is 0x4001, the value the 32-bit setting gives.
  const std::pair<FileRecord::Field, const char*> expected[] = {
      {FileRecord::kFeature, "0"},
      {FileRecord::kArchive, "0"},
      {FileRecord::kEntry, "0"},
      {FileRecord::kDirectory, "<InstallDir>\\bin"},
      {FileRecord::kFileName, "app.exe"},
      {FileRecord::kSize, "14"},
      {FileRecord::kLanguages, ""},
      {FileRecord::kTransferResources, "1"},
      {FileRecord::kShortcutName, "Appli[FR]|App"},
      {FileRecord::kShortcutFolder, "Acme"},
      {FileRecord::kShortcutSubfolder, "Demo"},
      {FileRecord::kProgramsMenu, "1"},
      {FileRecord::kDesktop, "0"},
      {FileRecord::kSystemMask, "16385"},
      {FileRecord::kRunAfterInstall, "1"},
      {FileRecord::kInstallArguments, "+<InstallDir>\\port.sys"},
      {FileRecord::kRunBeforeRemoval, "1"},
      {FileRecord::kRemovalArguments, "-<InstallDir>\\port.sys"},
      {FileRecord::kReplaceMode, "0"},
  };
  // field reports through missing when a line is too short. It is reset here and checked after the
  // loop, so an absent field cannot pass as an empty one.
  missing = 0;
  for (const auto& [index, value] : expected) EXPECT_EQ(field(app, index, missing), value) << "field " << index;
  EXPECT_EQ(app.substr(app.size() - 5), ",0,\r\n");  // ends with a comma (CR LF, read as a host file)
  EXPECT_EQ(missing, 0);
  // The 64-bit time travels as two fields; joined again they must give the exact time of the
  // source file, 1700000000 seconds after 1970.
  EXPECT_EQ(composeTime(field(app, FileRecord::kTimeLow, missing), field(app, FileRecord::kTimeHigh, missing)),
            (1700000000ull + 11644473600ull) * 10000000ull);
  EXPECT_EQ(field(app, FileRecord::kTimeLow, missing).size(), 8u);

  const std::string& two = state.m_aFileLines[2];
  // The folder sub below the source tree has been added to the group's destination.
  EXPECT_EQ(field(two, FileRecord::kDirectory, missing), "<InstallDir>\\data\\sub");
  EXPECT_EQ(field(two, FileRecord::kLanguages, missing), "[FR][GE]");
  // Bitness and versions are added up into one number: 0x8000 + 0x0400 + 0x0100 = 34048.
  EXPECT_EQ(field(two, FileRecord::kSystemMask, missing), std::to_string(0x8000 | 0x0400 | 0x0100));
  EXPECT_EQ(field(two, FileRecord::kReplaceMode, missing), "1");
  SystemProfile xp;
  // One profile is used for both bitnesses: as 32-bit it fails the mask, and after the switch to
  // 64 it passes for language 5. Language 1 still fails, since the line is limited to [FR][GE].
  xp.versionBit = 0x0100;
  EXPECT_FALSE(isApplicable(two, 5, xp, missing));  // 64-bit only
  xp.bitness = 64;
  EXPECT_TRUE(isApplicable(two, 5, xp, missing));
  EXPECT_FALSE(isApplicable(two, 1, xp, missing));

  ASSERT_EQ(state.m_aArchiveLines.size(), 2u);
  // The $ in front of the feature number tells an archive line from a feature line, which starts
  // with #.
  EXPECT_EQ(field(state.m_aArchiveLines[1], ArchiveRecord::kFeature, missing), "$1");
  EXPECT_EQ(static_cast<uint32_t>(readDecimal(field(state.m_aArchiveLines[1], ArchiveRecord::kSize, missing))),
            entryBytes(state, "1-0.zip").size());
  // Inside an archive the macro has lost its angle brackets and the separators are forward
  // slashes.
  EXPECT_EQ(zipItem(entryBytes(state, "1-0.zip"), "InstallDir/data/sub/two.txt"), "two two");
}

// Guards against anything in the output that depends on the moment or the place of the build, such
// as the current time, the order of a folder listing or the name of the setup: the two builds
// write to different names.
TEST(WrittenPackage, SameInputsGiveIdenticalBytes) {
  ProductFolder folder;
  writeFullProduct(folder);
  ASSERT_EQ(folder.build(fullDescription(), "a.exe"), 0) << folder.messages;
  // Rewriting the sources with the same content and times changes nothing.
  writeFullProduct(folder);
  ASSERT_EQ(folder.build(fullDescription(), "b.exe"), 0) << folder.messages;
  EXPECT_EQ(folder.bytes("a.exe"), folder.bytes("b.exe"));
}

TEST(WrittenPackage, CompressionInPiecesGivesTheSameBytesOnAnyNumberOfThreads) {
  ProductFolder folder;
  writeFullProduct(folder);
  // Files of several pieces, text that refers back across piece borders, and
  // data that does not compress, beside small and empty files.
  std::string text;
  // The number starts again after 977 lines, so later text can refer back to earlier text, and the
  // length makes at least four pieces. A piece that lost its view of the one before would compress
  // differently or unpack wrongly.
  for (unsigned i = 0; text.size() < 3 * kPieceSize + 12345; ++i) text += "line " + std::to_string(i % 977) + " of many\n";
  // One full piece and 7 bytes, which leaves a very short last piece.
  std::string noise(kPieceSize + 7, '\0');
  std::uint32_t seed = 12345;
  // A simple generator with a fixed seed, so the noise is the same on each run. The arithmetic
  // wraps at 32 bits, and the top byte is used because the low bits of such a generator repeat
  // quickly.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  folder.write("data/big.txt", text);
  folder.write("data/noise.bin", noise);
  folder.write("data/empty.txt", "");
  std::vector<std::vector<unsigned char>> setups;
  // One thread is the reference. With 3 and 8 the pieces can finish in another order, and the
  // result must still be put together in file order.
  for (unsigned jobs : {1u, 3u, 8u}) {
    folder.jobs = jobs;
    ASSERT_EQ(folder.build(fullDescription(), "j" + std::to_string(jobs) + ".exe"), 0) << folder.messages;
    setups.push_back(folder.bytes("j" + std::to_string(jobs) + ".exe"));
  }
  EXPECT_EQ(setups[0], setups[1]);
  EXPECT_EQ(setups[0], setups[2]);
  expectVerified(folder.path("j8.exe"));
  InstallationState state;
  loadPackage(folder.path("j8.exe"), state);
  const std::vector<unsigned char> zip = entryBytes(state, "1-0.zip");
  // Equal bytes alone would also pass if all three builds were wrong in the same way, so the
  // contents are unpacked and compared with the sources.
  EXPECT_EQ(zipItem(zip, "InstallDir/data/big.txt"), text);
  EXPECT_EQ(zipItem(zip, "InstallDir/data/noise.bin"), noise);
  EXPECT_EQ(zipItem(zip, "InstallDir/data/empty.txt"), "");
  // The success line tells what was written.
  EXPECT_NE(folder.success.find("j8.exe: written, " + std::to_string(setups[2].size()) +
                                " bytes, 2 features, 2 archives, 6 files"),
            std::string::npos)
      << folder.success;
}

TEST(WrittenPackage, ArchiveOfMoreThan65535ItemsCarriesItsCountInZip64Records) {
  // 65538 items, two more than a 16-bit count can tell apart. A reader that took the short field
  // at its word would see 65538 - 65536 = 2 of them.
  std::vector<ZipInput> inputs(65536 + 2);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].itemName = "InstallDir/f" + std::to_string(i);
    // One byte held in memory for each item, so the test needs no 65538 source files.
    inputs[i].data.assign(1, static_cast<unsigned char>(i));
  }
  char path[] = "/tmp/voxapack-zip64.XXXXXX";
  // mkstemp creates the file and opens it; only the unique name is wanted, so the descriptor is
  // closed at once and writeZip writes to the path.
  close(mkstemp(path));
  DeflatePool pool(4);
  std::string error;
  ASSERT_TRUE(writeZip(path, inputs, pool, ZipProgress(), error)) << error;
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(readHostFile(path, bytes, error));
  unlink(path);
  MemorySource source(bytes.data(), bytes.size());
  ZipArchive archive;
  ASSERT_EQ(archive.open(source), kUnzipOk);
  ASSERT_EQ(archive.items().size(), inputs.size());
  // The last name shows that the items were read to the end and in the order they were given.
  EXPECT_EQ(archive.items().back().name, "InstallDir/f65537");
}

TEST(WrittenPackage, SourceThatCannotBeReadOrChangesIsNamedWithTheReason) {
  ProductFolder folder;
  folder.write("a.txt", "four");
  struct Case {
    std::string hostPath;
    std::uint64_t expectedSize;
    std::string message;
  };
  // a.txt holds four bytes. An expected size of 3 makes it look grown and 9 makes it look shrunk,
  // which is how a file that changes between listing and packing appears to the writer.
  const Case cases[] = {
      {folder.path("gone.txt"), 4, folder.path("gone.txt") + ": cannot be read: No such file or directory"},
      {folder.path("a.txt"), 3, folder.path("a.txt") + ": changed while the setup was built (3 bytes when the files "
                                                       "were listed, more now)"},
      {folder.path("a.txt"), 9, folder.path("a.txt") + ": changed while the setup was built (9 bytes when the files "
                                                       "were listed, fewer now)"},
  };
  DeflatePool pool(2);
  for (const Case& c : cases) {
    std::vector<ZipInput> inputs(1);
    inputs[0].itemName = "InstallDir/a.txt";
    inputs[0].hostPath = c.hostPath;
    inputs[0].expectedSize = c.expectedSize;
    std::string error;
    EXPECT_FALSE(writeZip(folder.path("out.zip"), inputs, pool, ZipProgress(), error));
    // Compared whole, not searched: the message is the complete explanation a user gets.
    EXPECT_EQ(error, c.message);
  }
}

TEST(WrittenPackage, WebFolderHoldsTheSameEntriesAndThePlainStub) {
  ProductFolder folder;
  writeFullProduct(folder);
  ASSERT_EQ(folder.build(fullDescription()), 0) << folder.messages;
  // Named like an archive of feature 7, which this product does not have. The next build must
  // clear it away, or the web folder would offer an archive that no file list mentions.
  folder.write("web/7-3.zip", "left from an older build");
  ASSERT_EQ(folder.build(fullDescription(), "websetup.exe", "web"), 0) << folder.messages;
  // A web setup carries no package of its own, so its file is the stub byte for byte.
  EXPECT_EQ(folder.bytes("websetup.exe"), folder.bytes("stub.exe"));
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  // Two entries may differ from the packaged ones: filelist.zip because of the digests, and
  // instinfo.txt because it records the length of filelist.zip. The remaining entries must be
  // identical.
  for (const std::string& name : state.m_aEntryName) {
    // The web folder's filelist.zip also carries the entries' digests.
    if (name == "filelist.zip" || name == "instinfo.txt") continue;
    EXPECT_EQ(folder.bytes("web/" + name), entryBytes(state, name)) << name;
  }
  // The archives around it differ, but the list itself must be the same text.
  EXPECT_EQ(zipItem(folder.bytes("web/filelist.zip"), "filelist.txt"), zipItem(entryBytes(state, "filelist.zip"), "filelist.txt"));
  // bytes gives nothing for a file that does not exist, so this line says that the leftover is
  // gone.
  EXPECT_TRUE(folder.bytes("web/7-3.zip").empty());
  std::string summary;
  EXPECT_TRUE(verifyTarget(folder.path("web"), summary).empty());
}

TEST(WrittenPackage, PackageOfTwoGiBOrMoreIsRefusedBeforeAnythingIsWritten) {
  ProductFolder folder;
  folder.write("a.txt", std::string(200, 'a'));
  // A sparse stub just below the limit: the entries push the file over it.
  ASSERT_EQ(truncate(folder.path("stub.exe").c_str(), 0x7FFFFFFF - 100), 0);
  EXPECT_NE(folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n"),
            0);
  // Told before compressing, refused once the sizes are known.
  EXPECT_EQ(folder.messages.find("voxapack: the files come to 200 bytes before compression and a setup must stay below "
                                 "2 GiB: the build fails unless they compress enough; --web has no such limit\n"),
            0u)
      << folder.messages;
  EXPECT_NE(folder.messages.find("setup.exe: package would be"), std::string::npos) << folder.messages;
  // Neither the setup nor its .part may exist: the total is worked out and refused before the
  // output is opened.
  EXPECT_FALSE(hostFileExists(folder.path("setup.exe")));
  EXPECT_FALSE(hostFileExists(folder.path("setup.exe.part")));
}

TEST(WrittenPackage, StubPassingTwoGiBAloneIsRefusedBeforeCompressing) {
  ProductFolder folder;
  folder.write("a.txt", "a");
  // 0x80000000 is 2147483648, one byte past the largest signed 32-bit number. No amount of
  // compression can help here, so the build can stop at once.
  ASSERT_EQ(truncate(folder.path("stub.exe").c_str(), 0x80000000), 0);  // sparse
  EXPECT_EQ(folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n"),
            1);
  // The whole output is compared, so the warning about files that may not compress enough must not
  // appear as well.
  EXPECT_EQ(folder.messages, "voxapack: the stub and the extra entries alone come to 2147483648 bytes, but a setup "
                             "must stay below 2 GiB; --web has no such limit\n");
  EXPECT_FALSE(hostPathExists(folder.path("setup.exe")));
}

TEST(WrittenPackage, EntryOfTwoGiBIsRefusedInAWebFolderToo) {
  ProductFolder folder;
  folder.write("a.txt", "a");
  folder.write("logo.bmp", "BM");
  // truncate extends the two-byte file with a hole, so it reports 2 GiB without taking up the disk
  // space.
  ASSERT_EQ(truncate(folder.path("logo.bmp").c_str(), 0x80000000), 0);  // sparse
  const std::string description = "[product]\nname = \"P\"\nversion = \"1\"\ncompany = \"C\"\n"
                                  "directory = '<ProgramFiles>\\P'\nlogo = \"logo.bmp\"\n"
                                  "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n";
  EXPECT_NE(folder.build(description, "websetup.exe", "web"), 0);
  EXPECT_NE(folder.messages.find("voxapack: " + folder.path("product.toml") + ":6: " + folder.path("logo.bmp") +
                                 ": 2147483648 bytes, but an entry must stay below 2 GiB"),
            std::string::npos)
      << folder.messages;
}

// ---- archive layout and the installer's item choice ----

TEST(ArchiveLayout, EveryFileTakesItsOwnItem) {
  ProductFolder folder;
  folder.write("en/readme.txt", "english");
  folder.write("fr/readme.txt", "french");
  folder.write("x.txt", "short path");
  folder.write("deep/a/x.txt", "long path");
  // Together 6000 bytes against the archive_limit of 5000. Runs of one letter compress to almost
  // nothing, so the two files part only because the limit counts sizes before compression.
  folder.write("big1.bin", std::string(3000, 'a'));
  folder.write("big2.bin", std::string(3000, 'b'));
  // Covers two reasons to choose archives and items with care: the same item path for two
  // languages, and the paths \b\a\x.txt and \a\x.txt, where the shorter one is the tail of the
  // longer one.
  const std::string description = std::string(kProductHead) + R"(
[[feature]]
name = "F"
archive_limit = 5000
  [[feature.files]]
  source = "deep"
  destination = '<InstallDir>\b'
  [[feature.files]]
  source = ["x.txt", "en/readme.txt"]
  destination = '<InstallDir>\a'
  languages = ["English"]
  [[feature.files]]
  source = "fr/readme.txt"
  destination = '<InstallDir>\a'
  languages = ["French"]
  [[feature.files]]
  source = "big*.bin"
)";
  ASSERT_EQ(folder.build(description), 0) << folder.messages;
  expectVerified(folder.path("setup.exe"));
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  // The two readme variants share an item path, so they travel apart; the two
  // 3000-byte files exceed the limit together.
  EXPECT_EQ(zipItem(entryBytes(state, "0-0.zip"), "InstallDir/a/readme.txt"), "english");
  // The French readme moves to the next archive, and big1.bin joins it there. big2.bin no longer
  // fits beside big1.bin and opens a third one.
  EXPECT_EQ(zipItem(entryBytes(state, "0-1.zip"), "InstallDir/a/readme.txt"), "french");
  EXPECT_EQ(zipItem(entryBytes(state, "0-1.zip"), "InstallDir/big1.bin"), std::string(3000, 'a'));
  EXPECT_EQ(zipItem(entryBytes(state, "0-2.zip"), "InstallDir/big2.bin"), std::string(3000, 'b'));
  // Its path ends like that of the shorter x.txt, so the content tells whether the two were mixed
  // up.
  EXPECT_EQ(zipItem(entryBytes(state, "0-0.zip"), "InstallDir/b/a/x.txt"), "long path");
}

// The content of the item the installer's choice gives a file line.
std::string installedContent(InstallationState& state, const std::string& line) {
  // Follows the installer from a file line to bytes: feature and archive numbers give the entry
  // name, such as 0-0.zip, and the destination with the file name gives the path that matchItem
  // looks for among the items.
  int missing = 0;
  const std::string archiveName =
      field(line, FileRecord::kFeature, missing) + "-" + field(line, FileRecord::kArchive, missing) + ".zip";
  const std::vector<unsigned char> zip = entryBytes(state, archiveName);
  MemorySource source(zip.data(), zip.size());
  ZipArchive archive;
  if (archive.open(source) != kUnzipOk) return "<no archive>";
  std::vector<std::string> items;
  // The adapted names keep the order of the archive, so the index matchItem returns is also valid
  // in archive.items().
  for (const ZipEntry& item : archive.items()) items.push_back(itemChoiceName(item.name));
  const int chosen =
      matchItem(itemPathOf(field(line, FileRecord::kDirectory, missing), field(line, FileRecord::kFileName, missing)), items);
  // The marks in angle brackets are no content a test writes, so a failed choice shows up as
  // itself in the comparison and not as an empty file.
  return chosen < 0 ? "<no item>" : zipItem(zip, archive.items()[chosen].name);
}

TEST(ArchiveLayout, FilesOutsideTheInstallDirGetTheirOwnItem) {
  // Item names cannot carry "<", ">" or ":", so these item paths agree with
  // their own item only up to the macro: any item ending in \sub\x.dll ties.
  ProductFolder folder;
  // Five folders that all end in \sub. The last one spells the macro's name as a plain folder, so
  // that it looks like the item name of the second.
  const char* destinations[] = {"<InstallDir>\\sub", "<ProgramFiles>\\sub", "C:\\sub", "<ProgramFiles64>\\sub",
                                "<InstallDir>\\ProgramFiles\\sub"};
  std::string description = std::string(kProductHead) + "[[feature]]\nname = \"F\"\n";
  for (unsigned i = 0; i < 5; ++i) {
    // The content carries the number of its source, which tells afterwards which copy was chosen.
    folder.write("v" + std::to_string(i) + "/x.dll", "copy " + std::to_string(i));
    description += "[[feature.files]]\nsource = \"v" + std::to_string(i) + "/x.dll\"\ndestination = '" +
                   destinations[i] + "'\n";
  }
  ASSERT_EQ(folder.build(description), 0) << folder.messages;
  expectVerified(folder.path("setup.exe"));
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  const std::string text = zipItem(entryBytes(state, "filelist.zip"), "filelist.txt");
  std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_EQ(readFileList(stream, state), FileListStatus::kRead);
  std::fclose(stream);
  ASSERT_EQ(state.m_aFileLines.size(), 5u);
  for (const std::string& line : state.m_aFileLines) {
    int missing = 0;
    const std::string directory = field(line, FileRecord::kDirectory, missing);
    // Finds the source number from the destination on the line, so the test does not depend on the
    // order of the lines in the file list.
    const unsigned i = static_cast<unsigned>(
        std::find_if(std::begin(destinations), std::end(destinations),
                     [&](const char* d) { return std::string(d) == directory; }) - std::begin(destinations));
    // The check that matters: with several items fitting the tail of a path, each line must still
    // be led to its own file.
    EXPECT_EQ(installedContent(state, line), "copy " + std::to_string(i)) << directory;
  }
}

TEST(ArchiveLayout, FileNamesAreStoredInTheCodePage) {
  ProductFolder folder;
  folder.write("caf\xc3\xa9/men\xc3\xbc.txt", "menu");
  ASSERT_EQ(folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"caf\xc3\xa9\"\n"),
            0)
      << folder.messages;
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  // The item name holds ü as the single byte 0xFC of code page 1252, not as its two UTF-8 bytes.
  // The source folder's own name is not part of the item.
  EXPECT_EQ(zipItem(entryBytes(state, "0-0.zip"), "InstallDir/men\xfc.txt"), "menu");
  expectVerified(folder.path("setup.exe"));
  folder.write("x/\xe4\xb8\xad.txt", "chinese");
  // Code page 1252 has no such character. The build refuses the file, as a replacement character
  // would install it under a wrong name.
  EXPECT_NE(folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"x\"\n"), 0);
  EXPECT_NE(folder.messages.find("cannot be packaged: its name holds a character that code page 1252 cannot write"),
            std::string::npos)
      << folder.messages;
}

TEST(ArchiveLayout, ItemChoiceOfTheInstaller) {
  const std::vector<std::string> items = {"InstallDir\\b\\a\\x.txt", "InstallDir\\a\\x.txt", "x.txt"};
  // Both of the first two items end in \a\x.txt, but the first agrees with the whole path and
  // wins.
  EXPECT_EQ(matchItem("\\b\\a\\x.txt", items), 0);
  EXPECT_EQ(matchItem("\\a\\x.txt", items), 0);  // a tie keeps the earlier item
  EXPECT_EQ(matchItem("\\x.txt", {"x.txt"}), -1);  // a bare name never qualifies
  // Case does not count, as in Windows file names.
  EXPECT_EQ(matchItem("\\A\\X.TXT", {"InstallDir\\a\\x.txt"}), 0);
  // itemPathOf drops the macro whatever its case and turns slashes into backslashes, giving the
  // tail that matchItem compares.
  EXPECT_EQ(itemPathOf("<installdir>/a", "x.txt"), "\\a\\x.txt");
  // itemNameOf goes the other way, to a name for the archive: the macro stays as a plain folder
  // name, and the separators become forward slashes.
  EXPECT_EQ(itemNameOf("<ProgramFiles>\\Acme", "x.txt"), "ProgramFiles/Acme/x.txt");
}

struct LayoutFault {
  // A path to create in the folder, or, when longer than 200 characters, the text for
  // install_arguments.
  std::string file;
  std::string destination;
  const char* message;
};

TEST(ArchiveLayout, NamesTheFormatsCannotCarryAreRefusedWithTheFile) {
  const LayoutFault cases[] = {
      {"a,b.txt", "<InstallDir>", "a,b.txt: cannot be packaged: its name contains a comma"},
      {"a.txt", "bin", "must begin with <InstallDir>"},
      {"a.txt", "<InstallDir>\\..\\up", "cannot hold \".\" or \"..\""},
      {"a.txt", "<InstallDir>\\a,b", "contains a comma"},
      {"tree/a,b/x.txt", "<InstallDir>", "tree/a,b/x.txt: cannot be packaged: its folder \"a,b\" contains a comma"},
      {"tree/c:d/x.txt", "<InstallDir>", "its folder \"c:d\" contains a character Windows does not allow"},
      {std::string(8200, 'n') + ".txt", "<InstallDir>", "characters long; the installer reads at most 8190"},
      {"aux.txt", "<InstallDir>", "aux.txt: cannot be packaged: its name is a device name Windows reserves"},
      {"COM1", "<InstallDir>", "COM1: cannot be packaged: its name is a device name Windows reserves"},
      {"tree/nul/x.txt", "<InstallDir>", "its folder \"nul\" is a device name Windows reserves"},
  };
  for (const LayoutFault& c : cases) {
    ProductFolder folder;
    // A name of 8204 characters cannot exist on the host, so that case keeps a short file and
    // makes the line too long through its arguments.
    const std::string file = c.file.size() > 200 ? "long.txt" : c.file;
    folder.write(file, "x");
    // Folders below a source tree become part of the destination.
    const std::string source = file.rfind("tree/", 0) == 0 ? "tree" : file;
    // For a file below tree/ the source is the folder, so the faulty part is found while walking
    // the tree and not in the description's own text.
    std::string description = std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"" +
                              source + "\"\ndestination = '" + c.destination + "'\n";
    if (c.file.size() > 200) description += "install_arguments = '" + c.file + "'\n";
    EXPECT_NE(folder.build(description), 0) << c.message;
    EXPECT_NE(folder.messages.find(c.message), std::string::npos) << folder.messages;
    // One style: every message names the tool, a file fault also the source line.
    EXPECT_EQ(folder.messages.rfind("voxapack: " + folder.path("product.toml") + ":", 0), 0u) << folder.messages;
  }
}

// Faults a build refuses: each names the description's line that brought the
// file in (or the key at fault) and what is wrong.
TEST(ArchiveLayout, FaultsNameTheLineThatBroughtTheFileIn) {
  struct Case {
    const char* what;
    const char* files;   // [[feature]] tables after the product head
    unsigned line;       // of the description the fault names
    const char* message;
  };
  const Case cases[] = {
      {"a shortcut on a folder of several files",
       "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"bin\"\n[feature.files.shortcut]\nname = \"S\"\n"
       "desktop = true\n",
       8, "a shortcut needs a source that yields one file; this one yields 2"},
      {"run_after_install on a pattern of several files",
       "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"bin/*.exe\"\nrun_after_install = true\n", 8,
       "\"run_after_install\" needs a source that yields one file; this one yields 2"},
      {"the same file from two features",
       "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"bin/a.exe\"\n"
       "[[feature]]\nname = \"G\"\n[[feature.files]]\nsource = [\"other\",\n  \"alt/a.exe\"]\n",
       14, "alt/a.exe: installed twice as <InstallDir>\\a.exe (also from "},
      {"two files for one place, at the second one's source line",
       "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"bin/a.exe\"\n[[feature.files]]\nsource = \"alt\"\n", 11,
       "alt/a.exe: installed twice as <InstallDir>\\a.exe"},
      {"a missing source", "[[feature]]\nname = \"F\"\n[[feature.files]]\ndestination = '<InstallDir>'\nsource = \"nothing\"\n",
       10, "\"nothing\" names no file"},
      {"a logo that is no bitmap", "logo = \"bin/a.exe\"\n[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"other\"\n", 6,
       "bin/a.exe: not a Windows bitmap: it does not begin with a bitmap file header"},
      {"a missing logo", "logo = \"logo.bmp\"\n[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"other\"\n", 6,
       "logo.bmp: No such file or directory"},
  };
  for (const Case& c : cases) {
    ProductFolder folder;
    folder.write("bin/a.exe", "MZ a");
    folder.write("bin/b.exe", "MZ b");
    folder.write("alt/a.exe", "MZ other a");
    folder.write("other/readme.txt", "r");
    EXPECT_EQ(folder.build(std::string(kProductHead) + c.files), 1) << c.what;
    const std::string place = "voxapack: " + folder.path("product.toml") + ":" + std::to_string(c.line) + ": ";
    const std::size_t at = folder.messages.find(place);
    EXPECT_NE(at, std::string::npos) << c.what << ": " << folder.messages;
    // The search begins at the place found above, so the message has to follow that file and line.
    // If the place is missing, at is npos and this check fails too.
    EXPECT_NE(folder.messages.find(c.message, at), std::string::npos) << c.what << ": " << folder.messages;
    EXPECT_FALSE(hostPathExists(folder.path("setup.exe"))) << c.what;
  }
}

TEST(ArchiveLayout, LogoMustBeAWindowsBitmapTheInstallerCanShow) {
  const std::string good = ProductFolder::bitmap();
  std::string core = good;
  // The bitmap file header takes 14 bytes, and byte 14 begins the second header with that header's
  // own size. A 12-byte header keeps its width at byte 18 and its height at byte 20, each in two
  // bytes, so the next line gives it a height of 1.
  core[14] = 12;  // the 12-byte core header: 16-bit width and height
  core[20] = 1;
  std::string odd = good;
  // A header size of 14 fits neither of the two accepted layouts.
  odd[14] = 14;
  std::string flat = good;
  // In the longer header the height starts at byte 22; clearing that byte makes it zero.
  flat[22] = 0;  // no height
  const std::pair<std::string, bool> cases[] = {{good, true}, {core, true}, {odd, false}, {flat, false}, {"BM", false}};
  for (const auto& [bitmap, accepted] : cases) {
    ProductFolder folder;
    folder.write("a.txt", "a");
    folder.write("logo.bmp", bitmap);
    const int code = folder.build(std::string(kProductHead) + "logo = \"logo.bmp\"\n[[feature]]\nname = \"F\"\n"
                                  "[[feature.files]]\nsource = \"a.txt\"\n");
    // The last case, BM alone, has the right first letters but ends before the headers do.
    EXPECT_EQ(code == 0, accepted) << folder.messages;
    if (!accepted) EXPECT_NE(folder.messages.find("not a Windows bitmap"), std::string::npos) << folder.messages;
  }
}

TEST(ArchiveLayout, LongestLineTheInstallerReadsWholeIsWrittenAndVerified) {
  ProductFolder folder;
  folder.write("a.txt", "x");
  // The length of the arguments is the one thing that varies, and each character adds exactly one
  // to the file's line.
  auto description = [](std::size_t arguments) {
    return std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n" +
           "install_arguments = '" + std::string(arguments, 'a') + "'\n";
  };
  ASSERT_EQ(folder.build(description(1)), 0) << folder.messages;
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  const std::string text = zipItem(entryBytes(state, "filelist.zip"), "filelist.txt");
  // The first file line begins with feature 0, archive 0, entry 0. The 2 skips the CR LF that the
  // search text starts with.
  const std::size_t start = text.find("\r\n0,0,0,") + 2;
  // Length of the line, without CR LF, when its argument is one character long. If that were 100,
  // another 8090 would bring it to 8190, so the longest argument would have 8091 characters.
  const std::size_t shortest = text.find("\r\n", start) - start;
  // 8190 characters and the line feed the installer's text mode leaves of CR LF.
  const std::size_t longest = 1 + kMaxLineLength - 1 - shortest;
  ASSERT_EQ(folder.build(description(longest)), 0) << folder.messages;
  expectVerified(folder.path("setup.exe"));
  // One character more makes a line of 8191, which the installer would read in two parts; the
  // build has to refuse it.
  EXPECT_NE(folder.build(description(longest + 1)), 0);
  EXPECT_NE(folder.messages.find("8191 characters long"), std::string::npos) << folder.messages;
}

TEST(ArchiveLayout, TwoFilesForTheSamePlaceAreRefusedWhereBothApply) {
  struct Case {
    const char* first;  // keys of the first file group
    const char* second;
    bool refused;
  };
  // A clash needs a system and a language for which both files would be installed. No restriction
  // counts as everything, so it clashes with French alone; xp lies within nt and clashes; win9x
  // and nt share no system. In the last case 32-bit alone would overlap with 7, but the versions
  // differ.
  const Case cases[] = {
      {"", "", true},
      {"languages = [\"French\"]", "languages = [\"French\", \"German\"]", true},
      {"", "languages = [\"French\"]", true},
      {"languages = [\"English\"]", "languages = [\"French\"]", false},
      {"systems = [\"32-bit\"]", "systems = [\"64-bit\"]", false},
      {"systems = [\"xp\"]", "systems = [\"nt\"]", true},
      {"systems = [\"win9x\"]", "systems = [\"nt\"]", false},
      {"systems = [\"xp\", \"32-bit\"]", "systems = [\"7\"]", false},
  };
  for (const Case& c : cases) {
    ProductFolder folder;
    folder.write("a/x.txt", "1");
    folder.write("b/x.txt", "2");
    const std::string description = std::string(kProductHead) + "[[feature]]\nname = \"F\"\n" +
                                    "[[feature.files]]\nsource = \"a/x.txt\"\n" + c.first + "\n" +
                                    "[[feature.files]]\nsource = \"b/x.txt\"\n" + c.second + "\n";
    const bool refused = folder.build(description) != 0;
    EXPECT_EQ(refused, c.refused) << c.first << " / " << c.second << ": " << folder.messages;
    if (c.refused) {
      // The blame goes to the second file, and the first is named in brackets, so the message
      // leads to both.
      EXPECT_NE(folder.messages.find("b/x.txt: installed twice as <InstallDir>\\x.txt (also from"), std::string::npos)
          << folder.messages;
    }
  }
}

TEST(ArchiveLayout, PatternNamingNothingIsRefused) {
  ProductFolder folder;
  // A pattern that matches nothing is more likely a misspelling or a failed compilation than a
  // wish, and a setup without the files would go unnoticed.
  ASSERT_NE(folder.build(std::string(kProductHead) +
                         "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"bin/*.exe\"\n"),
            0);
  // The fault names the source line, not the table.
  EXPECT_NE(folder.messages.find("voxapack: " + folder.path("product.toml") + ":9: \"bin/*.exe\" names no file"),
            std::string::npos)
      << folder.messages;
}

// ---- what a build writes, and what it leaves ----

TEST(Outputs, AnOutputThatIsAnInputOrThatASourceTakesInIsRefused) {
  struct Case {
    const char* what;
    std::string output;  // -o, relative to the folder
    std::string web;     // --web
    const char* message;
  };
  // Two kinds of danger: an output that would overwrite an input, and an output inside a folder
  // that is itself a source, where the next build would pack the result of this one.
  const Case cases[] = {
      {"the description", "product.toml", "", "product.toml: is the description ("},
      {"a source file", "data/one.txt", "", "data/one.txt: is a source of "},
      {"the stub", "stub.exe", "", "stub.exe: is the stub (--stub)"},
      {"unicows.dll", "unicows.dll", "", "unicows.dll: is unicows.dll (--unicows)"},
      {"the logo", "setup/logo.bmp", "", "setup/logo.bmp: is a file of "},
      {"a setup inside a source folder", "data/setup.exe", "", "data/setup.exe: lies where the source of "},
      {"a web folder inside a source folder", "websetup.exe", "data/web", "data/web/instinfo.txt: lies where the source"},
  };
  for (const Case& c : cases) {
    ProductFolder folder;
    writeFullProduct(folder);
    // Written here, before the snapshot below, so the case that aims at product.toml has bytes to
    // compare.
    folder.write("product.toml", fullDescription());
    // Empty where the output does not exist yet; the comparison after the build then says that it
    // was not created.
    const std::vector<unsigned char> before = folder.bytes(c.output);
    EXPECT_EQ(folder.build(fullDescription(), c.output, c.web), 1) << c.what;
    EXPECT_NE(folder.messages.find(c.message), std::string::npos) << c.what << ": " << folder.messages;
    EXPECT_EQ(folder.bytes(c.output), before) << c.what;
    EXPECT_FALSE(hostPathExists(folder.path(c.output + ".part"))) << c.what;
    // The web folder itself must not have been made either, so the check comes before any folder
    // is created.
    if (!c.web.empty()) EXPECT_FALSE(hostPathExists(folder.path(c.web))) << c.what;
  }
  // A hidden folder below a source tree is not taken in.
  ProductFolder folder;
  writeFullProduct(folder);
  // Getting as far as a failed creation proves the point: the check for outputs inside a source
  // has let this path through.
  EXPECT_EQ(folder.build(fullDescription(), "data/.out/setup.exe"), 1);  // its folder is missing
  EXPECT_NE(folder.messages.find("setup.exe.part: cannot be created: No such file or directory"), std::string::npos)
      << folder.messages;
}

// The build's temporary folder, for builds run with TMPDIR set to an empty one.
class PrivateTemporaryFolder {
 public:
  PrivateTemporaryFolder() {
    char pattern[] = "/tmp/voxapack-tmpdir.XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the pattern is an array
    // and not a pointer to a literal.
    m_strPath = mkdtemp(pattern);
    const char* old = std::getenv("TMPDIR");
    m_bHadOld = old != nullptr;
    // Copied before setenv runs, because the pointer from getenv may not stay valid after the
    // environment changes.
    if (old) m_strOld = old;
    setenv("TMPDIR", m_strPath.c_str(), 1);
  }
  // Puts the variable back before the folder goes, so that nothing later in the process is sent to
  // a folder that no longer exists. An unset variable is unset again, not set to an empty text.
  ~PrivateTemporaryFolder() {
    if (m_bHadOld) setenv("TMPDIR", m_strOld.c_str(), 1);
    else unsetenv("TMPDIR");
    removeTree(m_strPath);
  }
  // Counts names that do not begin with a dot, which leaves out the entries . and .. that readdir
  // also gives.
  bool empty() const {
    DIR* dir = opendir(m_strPath.c_str());
    std::size_t names = 0;
    while (const dirent* entry = readdir(dir)) names += entry->d_name[0] != '.';
    closedir(dir);
    return names == 0;
  }
  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
  std::string m_strOld;
  // Tells an unset TMPDIR from one set to an empty text; m_strOld is empty in both cases.
  bool m_bHadOld = false;
};

TEST(Outputs, AFailedBuildLeavesNothingBehind) {
  // Must come before the builds, since they look at TMPDIR when they run.
  PrivateTemporaryFolder temporary;
  ProductFolder folder;
  writeFullProduct(folder);
  // Fails once every entry is written: the setup's folder does not exist.
  EXPECT_EQ(folder.build(fullDescription(), "missing/setup.exe"), 1);
  EXPECT_NE(folder.messages.find("missing/setup.exe.part: cannot be created: No such file or directory"),
            std::string::npos)
      << folder.messages;
  EXPECT_TRUE(temporary.empty());
  ASSERT_EQ(folder.build(fullDescription()), 0) << folder.messages;
  // The same has to hold after a build that succeeds.
  EXPECT_TRUE(temporary.empty());
}

TEST(Outputs, AnInterruptRemovesTheRegisteredLeftoversAndEndsAsTheSignalWould) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ProductFolder folder;
    folder.write("work/0-0.zip", "half written");
    folder.write("setup.exe.part", "partial");
    // The child uses the pipe to say that its cleanup is in place. Without it the signal could
    // arrive before the paths are registered, and the test would fail now and then.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Lives in the child alone, so the signal handling does not touch the test process.
      InterruptCleanup cleanup;
      cleanup.removeOnInterrupt(folder.path("work"));
      cleanup.removeOnInterrupt(folder.path("setup.exe.part"));
      // Leaving with _exit skips the test framework's shutdown in the child. The parent then sees
      // an ordinary exit, so WIFSIGNALED is false and the case fails.
      if (write(ready[1], "r", 1) != 1) _exit(3);
      // pause returns after a handled signal; the loop keeps the child alive so that it can only
      // end through the signal itself.
      for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A shell or a build tool looks at how the process ended. An ordinary exit code after the
    // cleanup would hide from it that the build was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    // work is a folder with a file in it, so the removal has to go below the registered path.
    EXPECT_FALSE(hostPathExists(folder.path("work"))) << signal;
    EXPECT_FALSE(hostPathExists(folder.path("setup.exe.part"))) << signal;
    // What was not registered stays.
    EXPECT_TRUE(hostFileExists(folder.path("stub.exe")));
    close(ready[0]);
    close(ready[1]);
  }
}

// ---- file selection ----

// The item names of a built setup's archive 0-0.zip.
std::vector<std::string> itemNames(ProductFolder& folder) {
  // Looks at feature 0's first archive alone, so a test that uses it needs one feature whose files
  // fit one archive.
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  const std::vector<unsigned char> zip = entryBytes(state, "0-0.zip");
  MemorySource source(zip.data(), zip.size());
  ZipArchive archive;
  std::vector<std::string> names;
  if (archive.open(source) != kUnzipOk) return names;
  for (const ZipEntry& entry : archive.items()) names.push_back(entry.name);
  // Sorted, so the expected lists need not follow the order in which files are packed. An archive
  // that does not open gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileSelection, PatternsKeepTheFoldersBelowTheirFixedPartAndExcludesLeaveFilesOut) {
  struct Case {
    const char* keys;  // of the one [[feature.files]]
    std::vector<std::string> items;
  };
  // The two stars also stand for no folder at all, so lib/x.py is included, while one star stands
  // for exactly one level and leaves out a/b/x.py. A pattern that matches a folder takes its whole
  // content. An exclude without a slash fits a name at any depth; one with a slash is read from
  // the description's folder.
  const Case cases[] = {
      {"source = \"lib/**/*.py\"",
       {"InstallDir/a/b/x.py", "InstallDir/a/x.py", "InstallDir/tests/t.py", "InstallDir/x.py"}},
      {"source = \"lib/*/x.py\"", {"InstallDir/a/x.py"}},
      {"source = \"lib/**\"",
       {"InstallDir/a/b/x.py", "InstallDir/a/x.py", "InstallDir/a/x.pyc", "InstallDir/readme.txt",
        "InstallDir/tests/t.py", "InstallDir/x.py"}},
      {"source = \"lib/*\"\ndestination = '<InstallDir>\\lib'",
       {"InstallDir/lib/a/b/x.py", "InstallDir/lib/a/x.py", "InstallDir/lib/a/x.pyc", "InstallDir/lib/readme.txt",
        "InstallDir/lib/tests/t.py", "InstallDir/lib/x.py"}},
      {"source = \"lib\"\nexclude = [\"*.pyc\", \"tests\"]",
       {"InstallDir/a/b/x.py", "InstallDir/a/x.py", "InstallDir/readme.txt", "InstallDir/x.py"}},
      {"source = \"lib\"\nexclude = [\"lib/a/**/*.py\", \"lib/readme.txt\"]",
       {"InstallDir/a/x.pyc", "InstallDir/tests/t.py", "InstallDir/x.py"}},
      {"source = \"lib\"\nexclude = \"lib/a\"", {"InstallDir/readme.txt", "InstallDir/tests/t.py", "InstallDir/x.py"}},
  };
  for (const Case& c : cases) {
    ProductFolder folder;
    for (const char* name : {"lib/x.py", "lib/a/x.py", "lib/a/x.pyc", "lib/a/b/x.py", "lib/tests/t.py", "lib/readme.txt",
                             "lib/.git/x.py"}) {
      folder.write(name, name);
    }
    ASSERT_EQ(folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\n" + c.keys + "\n"), 0)
        << c.keys << ": " << folder.messages;
    EXPECT_EQ(itemNames(folder), c.items) << c.keys;
    expectVerified(folder.path("setup.exe"));
  }
}

TEST(FileSelection, LinksAreFollowedInsideTheFolderAndRefusedOutsideUnlessAllowed) {
  // A second folder beside the product's, so a link into it really leaves the description's
  // folder.
  ProductFolder outside;
  outside.write("shared/lib.dll", "shared library");
  struct Case {
    const char* keys;
    bool built;
    std::vector<std::string> items;
  };
  // A link that stays inside needs no permission. A tree with one link outside is refused as a
  // whole rather than packed without that file, and a pattern that reaches through the link is
  // treated the same way.
  const Case cases[] = {
      {"source = \"inside.txt\"", true, {"InstallDir/inside.txt"}},
      {"source = \"tree\"", false, {}},
      {"source = \"tree\"\nfollow_links = true", true,
       {"InstallDir/copy.txt", "InstallDir/own.txt", "InstallDir/shared/lib.dll"}},
      {"source = \"tree/shared/*.dll\"", false, {}},
  };
  for (const Case& c : cases) {
    ProductFolder folder;
    folder.write("real.txt", "real");
    folder.write("tree/own.txt", "own");
    ASSERT_EQ(symlink(folder.path("real.txt").c_str(), folder.path("inside.txt").c_str()), 0);
    // A relative target counts from the folder that holds the link, so ../real.txt is the file at
    // the top of the product's folder.
    ASSERT_EQ(symlink("../real.txt", folder.path("tree/copy.txt").c_str()), 0);
    // Links a folder, not a file, so the walk has to notice that the files found below it lie
    // outside.
    ASSERT_EQ(symlink(outside.path("shared").c_str(), folder.path("tree/shared").c_str()), 0);
    const int code = folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\n" + c.keys + "\n");
    EXPECT_EQ(code == 0, c.built) << c.keys << ": " << folder.messages;
    if (c.built) {
      EXPECT_EQ(itemNames(folder), c.items) << c.keys;
    } else {
      // The message gives the path as the description reaches it and the place where it really is.
      // The second is compared in resolved form, since the temporary folder may itself be reached
      // through a link.
      EXPECT_NE(folder.messages.find(":9: " + folder.path("tree/shared/lib.dll") + ": a link leads to " +
                                     resolvedPath(outside.path("shared/lib.dll")) +
                                     ", outside the description's folder; give follow_links = true"),
                std::string::npos)
          << c.keys << ": " << folder.messages;
    }
  }
}

// ---- values set on the command line ----

TEST(Settings, ReplaceOrAddValuesOfTheDescription) {
  ProductFolder folder;
  folder.write("a.txt", "a");
  const std::string description =
      std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n";
  // Version and company replace keys of the head, while languages is new. The array is read as a
  // list, whereas 2.1 and Acme Ltd are taken as text without needing quotes.
  folder.settings = {"product.version=2.1", "product.languages=[\"English\", \"French\"]", "product.company=Acme Ltd"};
  ASSERT_EQ(folder.build(description), 0) << folder.messages;
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  const std::vector<unsigned char> info = entryBytes(state, "instinfo.txt");
  const std::string text(info.begin(), info.end());
  int missing = 0;
  EXPECT_EQ(field(text, InstallInfoRecord::kVersion, missing), "2.1");
  EXPECT_EQ(field(text, InstallInfoRecord::kCompany, missing), "Acme Ltd");
  // The mask is the last field of its line, so the CR of the line end is still attached: the text
  // is 32764 and a CR.
  EXPECT_EQ(field(text, InstallInfoRecord::kLanguageMask, missing), std::to_string(0x7FFF & ~3) + "\r");
  // A value from the command line passes the same checks as one in the file, but the fault names
  // the --set option, as there is no line to point to.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"product.version"}, "voxapack: --set product.version: give it as TABLE.KEY=VALUE"},
      {{"product.version=1,2"}, "voxapack: --set product.version: \"version\" \"1,2\" contains a comma"},
      {{"product.name.x=1"}, "voxapack: --set product.name.x: \"name\" is not a table"},
      {{"product.colour=red"}, "voxapack: --set product.colour: unknown key \"colour\" in [product]"},
  };
  for (const auto& [settings, message] : refused) {
    folder.settings = settings;
    EXPECT_EQ(folder.build(description, "refused.exe"), 1) << settings[0];
    EXPECT_NE(folder.messages.find(message), std::string::npos) << folder.messages;
  }
}

// ---- the verifier ----

// A package rebuilt from the good one's entries with one of them changed.
void repack(ProductFolder& folder, const std::string& output,
            const std::function<void(std::vector<std::pair<std::string, std::vector<unsigned char>>>&)>& change) {
  // Takes the good setup apart with the installer's reader, lets change edit the list of entries,
  // and puts a new package behind a fresh stub. Directory and trailer are therefore correct, and
  // the one fault is the one that change made.
  InstallationState state;
  loadPackage(folder.path("setup.exe"), state);
  std::vector<std::pair<std::string, std::vector<unsigned char>>> entries;
  for (const std::string& name : state.m_aEntryName) entries.emplace_back(name, entryBytes(state, name));
  change(entries);
  std::vector<PackageItem> items;
  // These items point into entries, which must stay unchanged and alive until appendPackage has
  // copied the bytes.
  for (const auto& [name, bytes] : entries) items.push_back(PackageItem{name, bytes.data(), bytes.size()});
  std::vector<unsigned char> image = folder.bytes("stub.exe");
  std::string error;
  ASSERT_TRUE(appendPackage(image, items, error)) << error;
  folder.write(output, std::string(image.begin(), image.end()));
}

std::vector<unsigned char> zipOf(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<ZipInput> inputs;
  for (const auto& [name, data] : items) {
    ZipInput input;
    input.itemName = name;
    input.data.assign(data.begin(), data.end());
    // The recorded time of the product's files, so a replaced archive does not add a time fault to
    // the one being tested.
    input.stamp = dosStampOf(1700000000);
    inputs.push_back(input);
  }
  char path[] = "/tmp/voxapack-zip.XXXXXX";
  close(mkstemp(path));
  std::string error;
  DeflatePool pool(1);
  writeZip(path, inputs, pool, ZipProgress(), error);
  std::vector<unsigned char> bytes;
  readHostFile(path, bytes, error);
  unlink(path);
  return bytes;
}

using Entries = std::vector<std::pair<std::string, std::vector<unsigned char>>>;

// Gives a reference into the list, so that an assignment changes the package about to be written.
// Callers use names the good package holds; for another name they would get a vector that is no
// part of it.
std::vector<unsigned char>& entry(Entries& entries, const std::string& name) {
  for (auto& e : entries) {
    if (e.first == name) return e.second;
  }
  static std::vector<unsigned char> none;
  return none;
}

TEST(Verify, CatchesEveryKindOfFault) {
  ProductFolder folder;
  writeFullProduct(folder);
  ASSERT_EQ(folder.build(fullDescription()), 0) << folder.messages;
  std::string summary;
  // The untouched setup must be free of faults first, or a case below could find its message
  // without its change.
  ASSERT_TRUE(verifyTarget(folder.path("setup.exe"), summary).empty());
  InstallationState good;
  loadPackage(folder.path("setup.exe"), good);
  // Starting point for the cases that edit the list; each works on a copy.
  const std::string fileList = zipItem(entryBytes(good, "filelist.zip"), "filelist.txt");

  struct Case {
    // Also the text looked for among the reported faults.
    const char* what;
    std::function<void(Entries&)> change;  // on the entries, or
    std::function<void(std::vector<unsigned char>&)> damage;  // on the file's bytes
  };
  // The line starting after `head`'s CR LF, given twice.
  auto duplicateLine = [](std::string text, const std::string& head) {
    // head begins with the CR LF of the line before; the 2 skips it.
    const std::size_t start = text.find(head) + 2;
    const std::size_t end = text.find("\r\n", start) + 2;
    return text.insert(start, text.substr(start, end - start));
  };
  // Changes the first place alone. If from is not found, the text stays as it is, no fault arises
  // and the case fails visibly.
  auto replaceText = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // Writes list (archive sizes brought up to date first, unless keepSizes)
  // as the file list, and instinfo.txt's field 5 to match.
  auto consistent = [](Entries& e, std::string list, bool keepSizes, bool unicows) {
    // An archive that was replaced has a new length, which its line in the list must follow. Cases
    // that falsify the list itself ask for keepSizes, or their change would be corrected here.
    if (!keepSizes) {
      for (const auto& [name, bytes] : e) {
        unsigned f = 0, n = 0;
        // Only names made of two numbers, such as 1-0.zip, have an archive line; the other entries
        // are passed over.
        if (std::sscanf(name.c_str(), "%u-%u.zip", &f, &n) != 2) continue;
        const std::string head = "$" + std::to_string(f) + "," + std::to_string(n) + ",";
        const std::size_t at = list.find(head) + head.size();
        // For 1-0.zip the head is $1,0, and the digits after it, up to the next comma, are the
        // size being replaced.
        list.replace(at, list.find(',', at) - at, std::to_string(bytes.size()));
      }
    }
    std::vector<std::pair<std::string, std::string>> items = {{"filelist.txt", list}};
    if (unicows) items.emplace_back("unicows.dll", "x");
    const std::vector<unsigned char> zip = zipOf(items);
    entry(e, "filelist.zip") = zip;
    {
      std::string info(entry(e, "instinfo.txt").begin(), entry(e, "instinfo.txt").end());
      int missing = 0;
      // The commas on both sides make sure that a whole field is replaced and not digits inside
      // another one.
      const std::string old = "," + field(info, InstallInfoRecord::kFileListSize, missing) + ",";
      info.replace(info.find(old), old.size(), "," + std::to_string(zip.size()) + ",");
      entry(e, "instinfo.txt").assign(info.begin(), info.end());
    }
  };
  // The returned function keeps its own copy of mask, because it runs long after this call has
  // ended. The mask is the last field, so everything after the last comma is replaced, line end
  // included.
  auto withMask = [](const std::string& mask) {
    return [=](Entries& e) {
      std::string info(entry(e, "instinfo.txt").begin(), entry(e, "instinfo.txt").end());
      info.replace(info.rfind(',') + 1, std::string::npos, mask + "\r\n");
      entry(e, "instinfo.txt").assign(info.begin(), info.end());
    };
  };
  auto withFileList = [&](const std::string& list) {
    return [=](Entries& e) { consistent(e, list, true, true); };
  };
  // The trailer's directory offset starts 22 bytes before the end of the file and its slot count
  // 18 bytes before. Changing the last byte spoils the mark of a package, and raising the count
  // makes the trailer announce 8 slots where the file holds 7.
  const Case cases[] = {
      {"no package", nullptr, [](std::vector<unsigned char>& b) { b.back() = 'X'; }},
      {"the file holds 7", nullptr, [](std::vector<unsigned char>& b) { b[b.size() - 18]++; }},
      {"is damaged", nullptr,
       [&](std::vector<unsigned char>& b) {
         // The data of the first item of 1-0.zip, right after its local header.
         const std::size_t slot = std::find(good.m_aEntryName.begin(), good.m_aEntryName.end(), "1-0.zip") -
                                  good.m_aEntryName.begin();
         // A ZIP local header has 30 fixed bytes followed by the name, so this is the first byte
         // of the item's data. One flipped bit leaves the directory and the sizes right, and only
         // unpacking can notice it.
         b[good.m_aEntryOffset[slot] + 30 + std::strlen("InstallDir/data/one.txt")] ^= 0x01;
       }},
      {"field 5 says filelist.zip has",
       [](Entries& e) {
         std::string info(entry(e, "instinfo.txt").begin(), entry(e, "instinfo.txt").end());
         // Three commas in a row follow field 5, so the zero is appended to its number: 1234 would
         // become 12340.
         info.replace(info.find(",,,"), 0, "0");
         entry(e, "instinfo.txt").assign(info.begin(), info.end());
       },
       nullptr},
      {"the installer rejects it", [](Entries& e) { entry(e, "instinfo.txt")[0] = 'v'; }, nullptr},
      {"leaves no language to offer", withMask("32767"), nullptr},
      {"holds no unicows.dll",
       [&](Entries& e) { consistent(e, fileList, true, false); }, nullptr},
      {"matches no item",
       [&](Entries& e) {
         // Names without a folder never qualify in the installer's choice, so neither file line
         // finds an item although both contents are there.
         entry(e, "1-0.zip") = zipOf({{"one.txt", "one"}, {"two.txt", "two two"}});
         consistent(e, fileList, false, true);
       },
       nullptr},
      {"which another file takes too", withFileList(duplicateLine(fileList, "\r\n1,0,0,")), nullptr},
      {"cannot be split into name, offset and size", nullptr,
       [](std::vector<unsigned char>& b) {
         std::uint32_t directory = 0;
         std::memcpy(&directory, &b[b.size() - 22], 4);
         // Slot 0 keeps its 64 bytes and its text, but without commas it has no fields.
         std::replace(&b[directory], &b[directory + 64], static_cast<unsigned char>(','), static_cast<unsigned char>(';'));
       }},
      {"two entries overlap", nullptr,
       [](std::vector<unsigned char>& b) {
         // Slot 1 (filelist.zip) is made to start one byte earlier, inside instinfo.txt.
         std::uint32_t directory = 0;
         std::memcpy(&directory, &b[b.size() - 22], 4);
         char* text = reinterpret_cast<char*>(&b[directory + 64]);
         const unsigned long offset = std::strtoul(std::strchr(text, ',') + 1, nullptr, 10);
         // Copied out before snprintf writes, because the new text goes into the same bytes the
         // old size is read from.
         const std::string size = std::strrchr(text, ',') + 1;
         std::snprintf(text, 64, "filelist.zip,%lu,%s", offset - 1, size.c_str());
       }},
      {"which is another file",
       [&](Entries& e) {
         // The file one.txt is still the best match for its line by name, but it lies under z and
         // not under data.
         entry(e, "1-0.zip") = zipOf({{"z/one.txt", "one"}, {"d/data/sub/two.txt", "two two"}});
         consistent(e, fileList, false, true);
       },
       nullptr},
      {"its size differs",
       [&](Entries& e) {
         // The paths match here. two.txt now holds 3 bytes, while its line still says 7.
         entry(e, "1-0.zip") = zipOf({{"d/data/one.txt", "one"}, {"d/data/sub/two.txt", "two"}});
         consistent(e, fileList, false, true);
       },
       nullptr},
      {"the file list says", withFileList(replaceText(fileList, "$1,0,", "$1,0,1")), nullptr},
      {"not in the package", withFileList(replaceText(fileList, "$1,0,", "$1,9,")), nullptr},
      {"lacks fields or its final comma", withFileList(replaceText(fileList, ",0,\r\n", ",0\r\n")), nullptr},
      {"has no place inside its destination", withFileList(replaceText(fileList, ",one.txt,", ",..\\one.txt,")),
       nullptr},
      {"recorded time differs", withFileList(replaceText(fileList, ",14,", ",14,1")), nullptr},
  };
  // Each case either rebuilds the package from edited entries or damages bytes of the finished
  // file; the pointer that is set decides which.
  for (const Case& c : cases) {
    const std::string name = "bad.exe";
    if (c.change) {
      repack(folder, name, c.change);
    } else {
      std::vector<unsigned char> bytes = folder.bytes("setup.exe");
      c.damage(bytes);
      folder.write(name, std::string(bytes.begin(), bytes.end()));
    }
    const std::vector<std::string> faults = verifyTarget(folder.path(name), summary);
    bool found = false;
    // One change can bring several faults to light, so the expected one may stand anywhere in the
    // list.
    for (const std::string& f : faults) found = found || f.find(c.what) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": got " << (faults.empty() ? std::string("no fault") : faults[0]);
  }
  // Bit 15 and above hide nothing: every language is still offered.
  repack(folder, "unused-bit.exe", withMask("32768"));
  // 32768 is bit 15 alone. The fifteen languages use bits 0 to 14, so this mask hides none of
  // them, while 32767 above hides all of them.
  const std::vector<std::string> faults = verifyTarget(folder.path("unused-bit.exe"), summary);
  EXPECT_TRUE(faults.empty()) << faults[0];
}

// ---- list and extract ----

// A setup put together by hand: a 100-byte image, the entries "alpha" and
// "bravo!", then the slot texts (padded with bytes the reader must not look
// at; the last slot cut to lastSlotBytes, so a trailer can follow inside it)
// and a trailer announcing `count` slots at `directory` (where the slots start
// unless given).
std::string handMadeSetup(const std::vector<std::string>& slots, std::size_t lastSlotBytes, std::uint32_t count,
                          std::int64_t directory = -1) {
  // Fixes the numbers the listings expect: alpha starts at 100 with 5 bytes, bravo! at 105 with 6,
  // and the slots begin at 111.
  std::string file = std::string(100, 'M') + "alpha" + "bravo!";
  const std::uint32_t start = directory < 0 ? static_cast<std::uint32_t>(file.size()) : static_cast<std::uint32_t>(directory);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // The text ends at its zero byte. A reader that went on would run into the 0xEE filler and
    // give a wrong size or name.
    std::string slot = slots[i] + '\0' + std::string(kSlotSize, '\xee');
    // Each slot is cut to its full size except the last. With 42 bytes there and a trailer of 22,
    // the last slot's 64 bytes end exactly where the file does.
    slot.resize(i + 1 == slots.size() ? lastSlotBytes : kSlotSize);
    file += slot;
  }
  unsigned char trailer[kTrailerSize];
  buildTrailer(PackageTrailer{start, count}, trailer);
  return file + std::string(reinterpret_cast<const char*>(trailer), kTrailerSize);
}

TEST(ListAndExtract, ReadTheDirectoryAsTheInstallerDoesAndShowRealSlotNumbers) {
  struct Case {
    const char* what;
    std::vector<std::string> slots;
    std::size_t lastSlotBytes;
    std::uint32_t count;
    // -1 lets the trailer point to where the slots really start.
    std::int64_t directory;
    const char* listing;  // what list prints on standard output
    const char* fault;    // on standard error; "" for none
  };
  // In the second case the bad slot is reported and the next one is still listed as 2, so the
  // number matches the place in the file. In the last case no slot can be reached, and the image
  // is everything before the trailer: 111 + 64 = 175 bytes.
  const Case cases[] = {
      {"the last slot's unused bytes reach into the trailer", {"a.txt,100,5", "b.txt,105,6"}, 42, 2, -1,
       "image 100 bytes, 2 entries, directory at 111\n0\t100\t5\ta.txt\n1\t105\t6\tb.txt\n", ""},
      {"a slot that does not split keeps the later slots' numbers", {"a.txt,100,5", "no fields", "b.txt,105,6"}, 64, 3,
       -1, "image 100 bytes, 2 entries, directory at 111\n0\t100\t5\ta.txt\n2\t105\t6\tb.txt\n",
       "slot 1 cannot be split into name, offset and size"},
      {"more slots announced than the file holds", {"a.txt,100,5", "b.txt,105,6"}, 64, 5, -1,
       "image 100 bytes, 2 entries, directory at 111\n0\t100\t5\ta.txt\n1\t105\t6\tb.txt\n",
       "the trailer announces 5 slots; the file holds 2"},
      {"no slots and a directory offset beyond the file", {}, 0, 0, 5000,
       "image 111 bytes, 0 entries, directory at 5000\n", "the directory offset 5000 lies beyond the trailer"},
      {"a directory offset beyond the signed range", {"a.txt,100,5"}, 64, 1, 0x80000000ll,
       "image 175 bytes, 0 entries, directory at 2147483648\n", "lies beyond the trailer"},
  };
  for (const Case& c : cases) {
    ProductFolder folder;
    folder.write("setup.exe", handMadeSetup(c.slots, c.lastSlotBytes, c.count, c.directory));
    const std::string exe = folder.path("setup.exe");
    std::ostringstream out;
    std::ostringstream err;
    const int code = runList(exe, out, err);
    EXPECT_EQ(out.str(), c.listing) << c.what;
    // A damaged directory gives exit code 1 even though the entries that can be read are still
    // listed.
    EXPECT_EQ(code, *c.fault ? 1 : 0) << c.what << ": " << err.str();
    if (*c.fault) {
      EXPECT_NE(err.str().find(c.fault), std::string::npos) << c.what << ": " << err.str();
    } else {
      EXPECT_EQ(err.str(), "") << c.what;
    }
    // The entries list shows are the ones the installer's reader keeps.
    InstallationState installer;
    // The same file goes through the installer's reader, so that list cannot show an entry the
    // installer would not see, or leave one out.
    loadPackage(exe, installer);
    PackageView view;
    std::string error;
    ASSERT_TRUE(loadPackageView(exe, view, error)) << error;
    ASSERT_EQ(view.slots.size(), installer.m_aEntryName.size()) << c.what;
    for (std::size_t i = 0; i < view.slots.size(); ++i) {
      EXPECT_EQ(view.slots[i].slot.name, installer.m_aEntryName[i]) << c.what;
      EXPECT_EQ(view.slots[i].slot.offset, installer.m_aEntryOffset[i]) << c.what;
      EXPECT_EQ(view.slots[i].slot.size, installer.m_aEntrySize[i]) << c.what;
    }
    EXPECT_LE(view.imageSize(), view.fileSize) << c.what;
    // extract reads what the installer reads.
    for (std::size_t i = 0; i < installer.m_aEntryName.size(); ++i) {
      std::ostringstream bytes;
      // The name - sends the entry to the given stream instead of a file.
      ASSERT_EQ(runExtract(exe, installer.m_aEntryName[i], "-", bytes, err), 0) << c.what << ": " << err.str();
      const std::vector<unsigned char> expected = entryBytes(installer, installer.m_aEntryName[i]);
      EXPECT_EQ(bytes.str(), std::string(expected.begin(), expected.end())) << c.what;
    }
  }
}

TEST(ListAndExtract, SignedSetupIsReadUpToItsCertificateTable) {
  std::vector<unsigned char> file = pe_image::image();
  const std::string info = "VOXASETUP,P,1,C,<ProgramFiles>\\P,0,,,0\r\n";
  const std::vector<PackageItem> items = {
      {"instinfo.txt", reinterpret_cast<const unsigned char*>(info.data()), info.size()}};
  std::string error;
  ASSERT_TRUE(appendPackage(file, items, error)) << error;
  // Signing puts the certificate table behind the package, so the trailer is no longer at the end
  // of the file. The readers must look for it in front of that table.
  pe_image::sign(file, false);
  ProductFolder folder;
  folder.write("signed.exe", std::string(file.begin(), file.end()));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runList(folder.path("signed.exe"), out, err), 0) << err.str();
  // The package starts right behind the 1024-byte image, and its one entry is followed directly by
  // the directory.
  EXPECT_EQ(out.str(), "image 1024 bytes, 1 entries, directory at " + std::to_string(1024 + info.size()) +
                           "\n0\t1024\t" + std::to_string(info.size()) + "\tinstinfo.txt\n");
  std::ostringstream bytes;
  ASSERT_EQ(runExtract(folder.path("signed.exe"), "instinfo.txt", "-", bytes, err), 0) << err.str();
  EXPECT_EQ(bytes.str(), info);
}

TEST(ListAndExtract, PathLongerThanTheInstallersBufferIsOpenedAsGivenNeverACutOne) {
  ProductFolder folder;
  folder.write("a.txt", "a");
  // Leaves the name out, so that each build can add its own while [product] is still open. The
  // name later tells which of the two setups was opened.
  const std::string head = "[product]\nversion = \"1\"\ncompany = \"C\"\ndirectory = '<ProgramFiles>\\P'\n";
  const std::string body = "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n";
  ASSERT_EQ(folder.build(head + "name = \"Long\"\n" + body, "long.exe"), 0) << folder.messages;
  ASSERT_EQ(folder.build(head + "name = \"Cut\"\n" + body, "cut.exe"), 0) << folder.messages;
  const std::string exe = folder.path(std::string(120, 'd') + "/" + std::string(120, 'e') + "/setup.exe");
  // The path has to be longer than the installer's buffer, or the test would prove nothing.
  ASSERT_GT(exe.size(), sizeof InstallationState{}.m_szModulePath);
  // A setup at the name the installer's buffer would cut the path to.
  const std::string cut = exe.substr(0, sizeof InstallationState{}.m_szModulePath - 1);
  const std::vector<unsigned char> wanted = folder.bytes("long.exe");
  const std::vector<unsigned char> other = folder.bytes("cut.exe");
  folder.write(exe.substr(folder.path("").size()), std::string(wanted.begin(), wanted.end()));
  // With a valid setup at the shortened path, a tool that cut the path would succeed and print the
  // wrong product instead of failing.
  folder.write(cut.substr(folder.path("").size()), std::string(other.begin(), other.end()));

  std::ostringstream info;
  std::ostringstream err;
  ASSERT_EQ(runExtract(exe, "instinfo.txt", "-", info, err), 0) << err.str();
  // Long is the setup at the full path; Cut would be the other one.
  EXPECT_EQ(info.str().rfind("VOXASETUP,Long,", 0), 0u) << info.str();
  std::ostringstream listing;
  EXPECT_EQ(runList(exe, listing, err), 0) << err.str();
  EXPECT_NE(listing.str().find("\t0-0.zip\n"), std::string::npos) << listing.str();
  expectVerified(exe);
}

TEST(ListAndExtract, ExtractRefusesToOverwriteTheSetupAndNamesAMissingEntry) {
  ProductFolder folder;
  folder.write("a.txt", "a");
  ASSERT_EQ(folder.build(std::string(kProductHead) + "[[feature]]\nname = \"F\"\n[[feature.files]]\nsource = \"a.txt\"\n"),
            0);
  const std::vector<unsigned char> before = folder.bytes("setup.exe");
  std::ostringstream out;
  std::ostringstream err;
  // The ./ spells the same file differently, so comparing the two paths as text would not be
  // enough to protect the setup.
  EXPECT_EQ(runExtract(folder.path("setup.exe"), "instinfo.txt", folder.path("./setup.exe"), out, err), 1);
  EXPECT_NE(err.str().find("is the setup being read"), std::string::npos) << err.str();
  EXPECT_EQ(folder.bytes("setup.exe"), before);
  std::ostringstream unwritable;
  EXPECT_EQ(runExtract(folder.path("setup.exe"), "instinfo.txt", folder.path("none/info.txt"), out, unwritable), 1);
  EXPECT_NE(unwritable.str().find("none/info.txt: cannot be written: No such file or directory"), std::string::npos)
      << unwritable.str();
  // An existing file other than the setup may be replaced.
  folder.write("info.txt", "older");
  ASSERT_EQ(runExtract(folder.path("setup.exe"), "instinfo.txt", folder.path("info.txt"), out, err), 0) << err.str();
  const std::vector<unsigned char> info = folder.bytes("info.txt");
  EXPECT_EQ(std::string(info.begin(), info.end()).rfind("VOXASETUP,", 0), 0u);
  // The entry is written under the .part name first and then renamed, so nothing with that name
  // may remain after success.
  EXPECT_FALSE(hostPathExists(folder.path("info.txt.part")));
  std::ostringstream missing;
  EXPECT_EQ(runExtract(folder.path("setup.exe"), "9-9.zip", "-", out, missing), 1);
  EXPECT_EQ(missing.str(), "voxapack: " + folder.path("setup.exe") + ": 9-9.zip: not in the package\n");
}

// ---- web slots ----

TEST(SetWeb, RoundTripAndRefusals) {
  ProductFolder folder;
  // A file with no executable structure, just filler and two slots back to back from byte 1016:
  // the slots are found by their markers and not through any header.
  std::vector<unsigned char> image(20000, 0x90);
  std::memset(&image[1000], 0, 16);
  ASSERT_TRUE(formatWebSlot("localhost", kWebServerMarker, &image[1016]));
  ASSERT_TRUE(formatWebSlot("/dlpak/", kWebPathMarker, &image[1016 + kWebSlotSize]));
  // A stray copy of a marker text elsewhere is not a slot.
  std::memcpy(&image[15000], "\0WEBADDR***", 11);
  folder.write("stub.exe", std::string(image.begin(), image.end()));
  const std::string exe = folder.path("stub.exe");
  std::ostringstream err;
  // Both values are set in one call, then read back from the file.
  ASSERT_EQ(runSetWeb(exe, "downloads.example.com:8080", "/pkg/v2/", err), 0) << err.str();
  std::string host, path, error;
  ASSERT_TRUE(readWebSlots(exe, host, path, error)) << error;
  EXPECT_EQ(host, "downloads.example.com:8080");
  EXPECT_EQ(path, "/pkg/v2/");
  // An empty path means leave it alone: only the server changes, and the path set before must
  // still be there.
  ASSERT_EQ(runSetWeb(exe, "h", "", err), 0);
  ASSERT_TRUE(readWebSlots(exe, host, path, error));
  EXPECT_EQ(host, "h");  // the longer old value leaves nothing behind
  EXPECT_EQ(path, "/pkg/v2/");
  const std::vector<unsigned char> after = folder.bytes("stub.exe");
  // The values are written over the old ones inside their slots, so the file keeps its length and
  // no offset in it moves.
  EXPECT_EQ(after.size(), image.size());
  // The marker has to survive, or the next call would not find the slot again.
  EXPECT_EQ(std::memcmp(&after[1016 + 2], "WEBADDR***", 10), 0);

  // Ports run from 1 to 65535, a host holds neither blanks nor slashes, and a path begins with a
  // slash. The other value is left empty in each case, so the refusal comes from the one under
  // test.
  for (const auto& [badHost, badPath] : std::vector<std::pair<std::string, std::string>>{
           {"host:0", ""}, {"host:65536", ""}, {"bad host", ""}, {"a/b", ""}, {"", "dlpak/"}, {"", "/a b/"},
           {std::string(300, 'a'), ""}}) {
    std::ostringstream refused;
    EXPECT_NE(runSetWeb(exe, badHost, badPath, refused), 0) << badHost << badPath;
    EXPECT_FALSE(refused.str().empty());
  }
  // The longest server value a setup can be given fits its slot; a path beyond the slot is refused.
  const std::string label(63, 'a');
  const std::string longest = "https://" + label + "." + label + "." + label + "." + std::string(61, 'b') + ":65535";
  ASSERT_EQ(runSetWeb(exe, longest, "", err), 0) << err.str();
  ASSERT_TRUE(readWebSlots(exe, host, path, error));
  EXPECT_EQ(host, longest);
  const std::string overlong = "/" + std::string(kWebSlotSize, 'p') + "/";
  std::ostringstream tooLong;
  EXPECT_NE(runSetWeb(exe, "", overlong, tooLong), 0);
  EXPECT_NE(tooLong.str().find("does not fit its " + std::to_string(kWebSlotSize) + "-byte slot"), std::string::npos)
      << tooLong.str();
  // A refused value must leave the file as it was.
  ASSERT_TRUE(readWebSlots(exe, host, path, error));
  EXPECT_EQ(path, "/pkg/v2/");

  std::ostringstream none;
  folder.write("plain.exe", std::string(5000, 'x'));
  // Without a marker there is no place to write to, and the tool must say so instead of reporting
  // success.
  EXPECT_NE(runSetWeb(folder.path("plain.exe"), "h", "", none), 0);
  EXPECT_NE(none.str().find("no slot marked"), std::string::npos);
}

TEST(SetWeb, ServerValueCarriesAnOptionalPort) {
  std::string host;
  unsigned port = 0;
  // No port given means 80, the standard port of HTTP.
  ASSERT_TRUE(parseWebServer("example.com", host, port));
  EXPECT_EQ(port, 80u);
  ASSERT_TRUE(parseWebServer("127.0.0.1:8123", host, port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8123u);
  // A colon promises a port, so nothing after it is an error and does not fall back to 80; a port
  // without a host is refused as well.
  EXPECT_FALSE(parseWebServer("example.com:", host, port));
  EXPECT_FALSE(parseWebServer(":80", host, port));
}

}  // namespace
