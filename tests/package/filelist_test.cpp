/*
 * Checks the path from the raw text of a file list to the decision whether one of its lines
 * applies on a given system. The reading tests pass text through a temporary stream to the reader,
 * which sorts its pieces into feature, archive and file lines. The other tests cover the parts of
 * that decision: times built from two hexadecimal halves, Windows versions mapped to single bits,
 * and masks of such bits tested against a profile. The last test joins language list, system mask
 * and the flag for missing fields on whole lines.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filelist.h"
#include "systemprofile.h"

namespace {
// The text as a stream, the way the worker reads the extracted file.
InstallationState readText(const std::string& text) {
  // A tmpfile stream is binary, so line feeds and NULs reach the reader exactly as the test wrote
  // them.
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  // The position stands at the end after the write, and C requires a repositioning call before an
  // update stream turns from writing to reading.
  std::rewind(file);
  InstallationState state;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function's return
  // type does not allow.
  EXPECT_EQ(readFileList(file, state), FileListStatus::kRead);
  std::fclose(file);
  return state;
}

TEST(FileListReading, SortsLinesByTheirFirstCharacterAndKeepsThemRaw) {
  const InstallationState state =
      readText("#7,Main,1,-1,0\n0,0,0,<InstallDir>,a.exe,1,0,0,,0,,,,0,0,0,0,,0,,0,\n$0,0,10,0,0\n\n#3,Extra,2,0,1\n");
  ASSERT_EQ(state.m_aFeatureLines.size(), 2u);
  EXPECT_EQ(state.m_aFeatureLines[0], "#7,Main,1,-1,0\n");  // feature 0 whatever its tag says
  EXPECT_EQ(state.m_aFeatureLines[1], "#3,Extra,2,0,1\n");
  ASSERT_EQ(state.m_aArchiveLines.size(), 1u);
  // The two are the line starting with '0' and the empty one; only '#' and '$' lead elsewhere.
  ASSERT_EQ(state.m_aFileLines.size(), 2u);
  EXPECT_EQ(state.m_aFileLines[1], "\n");  // an empty line is a file line
  EXPECT_EQ(state.m_aInstalledState.size(), state.m_aFileLines.size());
}

TEST(FileListReading, LongLineIsCutInto8191CharacterPieces) {
  std::string line(10000, 'f');
  line[8191] = '#';  // the 8192nd character starts the second piece
  const InstallationState state = readText(line + "\n");
  ASSERT_EQ(state.m_aFileLines.size(), 1u);
  EXPECT_EQ(state.m_aFileLines[0], std::string(8191, 'f'));
  ASSERT_EQ(state.m_aFeatureLines.size(), 1u);
  // The rest, 10000 - 8191 = 1809 characters and the line feed, is sorted by its own first
  // character. The '#' therefore makes a feature line out of the tail of a file line.
  EXPECT_EQ(state.m_aFeatureLines[0], line.substr(8191) + "\n");
}

TEST(FileListReading, PieceOfExactly8191CharactersWithItsLineFeed) {
  const std::string line = std::string(8190, 'a') + "\n";
  const InstallationState state = readText(line + "b\n");
  // The line feed is the 8191st character and closes the piece by itself, so no empty piece may
  // appear between the two lines.
  ASSERT_EQ(state.m_aFileLines.size(), 2u);
  EXPECT_EQ(state.m_aFileLines[0], line);
  EXPECT_EQ(state.m_aFileLines[1], "b\n");
}

// Lines of every length up to past a piece, NULs inside some, fall across the
// reader's blocks anywhere: each comes out as the character-by-character rule
// cuts it.
TEST(FileListReading, LinesAcrossReadBlocksAsCharacterByCharacter) {
  std::string text;
  for (unsigned n = 0; n < 3000; ++n) {
    // Lengths run from 0 to 40 and the letters from 'a' to 'z', so no piece starts with '#' or '$'
    // and m_aFileLines must hold them all.
    std::string line(n % 41, static_cast<char>('a' + n % 26));
    // In a line of one character, as for n = 42, the NUL is the first character of the piece.
    if (n % 7 == 0 && !line.empty()) line[line.size() / 2] = '\0';
    text += line + "\n";
    // Two full pieces, then a third of five characters and the line feed.
    if (n == 1500) text += std::string(8191 * 2 + 5, 'x') + "\n";
  }
  text += "end";
  std::vector<std::string> expected;
  std::string piece;
  for (char c : text) {
    piece += c;
    // The line feed counts towards the length, so a piece ends at whichever comes first.
    if (c == '\n' || piece.size() == kFileListPieceSize - 1) {
      expected.push_back(piece);
      piece.clear();
    }
  }
  expected.push_back(piece);
  const InstallationState state = readText(text);
  EXPECT_EQ(state.m_aFileLines, expected);
}

TEST(FileListReading, LastLineWithoutLineFeedIsKept) {
  const InstallationState state = readText("a\nlast");
  ASSERT_EQ(state.m_aFileLines.size(), 2u);
  EXPECT_EQ(state.m_aFileLines[1], "last");
}

TEST(FileListReading, MissingFileCannotBeOpened) {
  InstallationState state;
  EXPECT_EQ(readFileList("/nonexistent/filelist.txt", state), FileListStatus::kCannotOpen);
}

TEST(ComposeTime, HighHalfOnTop) {
  EXPECT_EQ(composeTime("5a3c1e20", "01d74b10"), 0x01d74b105a3c1e20ull);
  // An empty half reads as 0; in the next case reading stops at the first character that is no
  // hexadecimal digit, so "1x" gives 1 and "zz" gives 0.
  EXPECT_EQ(composeTime("", "ffffffff"), 0xffffffff00000000ull);
  EXPECT_EQ(composeTime("1x", "zz"), 1ull);
  int missing = 0;
  // Index 1 names the low half, and the high half is taken from the field after it.
  EXPECT_EQ(timeFields("8,5a3c1e20,01d74b10\n", 1, missing), 0x01d74b105a3c1e20ull);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(timeFields("8,5a3c1e20\n", 1, missing), 0x5a3c1e20ull);  // the high half missing
  EXPECT_EQ(missing, 1);
}

TEST(SystemProfile, VersionBits) {
  struct Case {
    uint32_t platform, major, minor, bit;
  };
  // Up to 5.x the minor number must match exactly, whereas 6.2 and 6.3 share a bit and so do 10.0
  // and 10.7.
  const Case cases[] = {{1, 4, 0, 0x0008},  {1, 4, 10, 0x0010}, {1, 4, 90, 0x0020}, {1, 4, 1, kUnknownVersionBit},
                        {1, 5, 0, kUnknownVersionBit}, {2, 4, 0, 0x0040}, {2, 4, 1, kUnknownVersionBit},
                        {2, 5, 0, 0x0080},  {2, 5, 1, 0x0100},  {2, 5, 2, 0x0200},  {2, 5, 3, kUnknownVersionBit},
                        {2, 6, 0, 0x0400},  {2, 6, 1, 0x0800},  {2, 6, 2, 0x1000},  {2, 6, 3, 0x1000},
                        {2, 10, 0, 0x2000}, {2, 10, 7, 0x2000}, {2, 11, 0, kUnknownVersionBit},
                        {2, 3, 51, kUnknownVersionBit}, {0, 4, 0, kUnknownVersionBit}};
  for (const Case& c : cases)
    EXPECT_EQ(versionBitFor(c.platform, c.major, c.minor), c.bit) << c.platform << " " << c.major << "." << c.minor;
}

TEST(SystemProfile, FromWhatTheSystemReports) {
  const SystemProfile nt = systemProfileFrom(9, true, 2, 6, 1);
  EXPECT_EQ(nt.bitness, 64);
  EXPECT_EQ(nt.ntFamily, 1);
  EXPECT_EQ(nt.versionBit, 0x0800u);
  const SystemProfile me = systemProfileFrom(0, true, 1, 4, 90);
  EXPECT_EQ(me.bitness, 32);
  EXPECT_EQ(me.ntFamily, 0);
  // With false as the second argument the version numbers are not used: 1, 4, 90 gave family 0
  // above and now gives the unknown bit and family 1.
  const SystemProfile unknown = systemProfileFrom(0, false, 1, 4, 90);
  EXPECT_EQ(unknown.versionBit, kUnknownVersionBit);
  EXPECT_EQ(unknown.ntFamily, 1);
}

SystemProfile profile(uint32_t versionBit, int bitness, int ntFamily) {
  SystemProfile p;
  p.versionBit = versionBit;
  p.bitness = bitness;
  p.ntFamily = ntFamily;
  return p;
}

TEST(SystemAdmits, BitnessOnlyExcludes) {
  const SystemProfile xp32 = profile(0x0100, 32, 1), win7x64 = profile(0x0800, 64, 1);
  struct Case {
    uint32_t mask;
    bool on32, on64;
  };
  // The bits 0x4000 and 0x8000 only narrow what other bits admit, so alone they admit nothing,
  // while a mask of 0 admits both systems.
  const Case cases[] = {{0x4000, false, false}, {0x4001, true, false}, {0xC001, true, true},
                        {0x8001, false, true},  {0, true, true},        {0x0001, true, true},
                        {0x8000, false, false}, {0xC000, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(systemAdmits(c.mask, xp32), c.on32) << std::hex << c.mask;
    EXPECT_EQ(systemAdmits(c.mask, win7x64), c.on64) << std::hex << c.mask;
  }
}

TEST(SystemAdmits, FamiliesAndVersions) {
  const SystemProfile win98 = profile(0x0010, 32, 0), nt4 = profile(0x0040, 32, 1), win2003 = profile(0x0200, 32, 1),
                      vista = profile(0x0400, 32, 1), win10 = profile(0x2000, 64, 1),
                      unknown = profile(kUnknownVersionBit, 32, 1);
  EXPECT_TRUE(systemAdmits(0x0002, win98));
  EXPECT_FALSE(systemAdmits(0x0002, nt4));
  // 0x0004 goes by ntFamily, not by the version bit, so an NT system of unknown version still
  // passes.
  EXPECT_TRUE(systemAdmits(0x0004, unknown));
  EXPECT_FALSE(systemAdmits(0x0004, win98));
  // 960 = 0x3C0: NT 4.0 to 5.2 exactly.
  EXPECT_TRUE(systemAdmits(960, nt4));
  EXPECT_TRUE(systemAdmits(960, win2003));
  EXPECT_FALSE(systemAdmits(960, vista));
  EXPECT_FALSE(systemAdmits(960, win98));
  EXPECT_TRUE(systemAdmits(0x2000, win10));
  EXPECT_FALSE(systemAdmits(0x3FF8, unknown));  // the unknown bit is never in a mask
  EXPECT_FALSE(systemAdmits(0x80000000u, unknown));
}

TEST(IsApplicable, LanguageSystemAndPresence) {
  const SystemProfile win7 = profile(0x0800, 32, 1);
  const std::string every = "0,3,4,<InstallDir>,viewer.exe,1048576,5a3c1e20,01d74b10,,1,Viewer,Acme,Viewer,1,1,0,0,,0,,0,\n";
  const std::string french = "0,3,4,<InstallDir>,lisez.txt,10,0,0,[FR],0,,,,0,0,8191,0,,0,,0,\n";
  const std::string xpOnly = "0,3,4,<InstallDir>,xp.dll,10,0,0,,0,,,,0,0,256,0,,0,,0,\n";
  // Language list and mask would admit this line; it is refused because it breaks off right after
  // its last value.
  const std::string unterminated = "0,3,4,<InstallDir>,a.txt,10,0,0,,0,,,,0,0,0,0,,0,,0";
  struct Case {
    const std::string* line;
    uint32_t code;
    bool applies;
  };
  const Case cases[] = {{&every, 1, true},   {&every, 2007, true},  {&french, 5, true},      {&french, 1, false},
                        {&xpOnly, 1, false}, {&unterminated, 1, false}};
  for (const Case& c : cases) {
    // Starts at 0 for each case, since a flag already set refuses any line.
    int missing = 0;
    EXPECT_EQ(isApplicable(*c.line, c.code, win7, missing), c.applies) << *c.line;
  }
  int missing = 0;
  EXPECT_FALSE(isApplicable("\n", 1, win7, missing));
  EXPECT_TRUE(missing);
  missing = 1;  // a flag already set by the caller's earlier reads
  EXPECT_FALSE(isApplicable(every, 1, win7, missing));
}
}  // namespace
