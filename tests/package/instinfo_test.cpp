/*
 * Feeds hand-written info records to parseInstallInfo and checks its result code together with
 * what it leaves in the InstallationState. parse() prepares the state, makes the call and returns
 * both, so a test can see which values were touched. A field counts as present only if a comma or
 * line feed ends it, and the first one missing among the required fields decides the negative
 * result. The mask behind them is optional and reads 0 when it is incomplete.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "instinfo.h"

namespace {
// No NUL follows the copied bytes, so the parser has to go by the size it is given. Empty text
// still gets one byte, which keeps the block non-null and apart from the "no bytes" case.
HeapBlock blockOf(const std::string& text) {
  HeapBlock block(new unsigned char[text.size() ? text.size() : 1]);
  std::memcpy(block.get(), text.data(), text.size());
  return block;
}

struct Parsed {
  int result;
  int32_t listSize;
  InstallationState state;
};

Parsed parse(const std::string& record) {
  // -99 is a value no record here yields, so a list size the parser never wrote would show.
  Parsed parsed{0, -99, {}};
  std::snprintf(parsed.state.m_szProgramFiles, kPathBufferSize, "%s", "C:\\Program Files");
  // A marker: it must survive a successful parse and be replaced by a rejected one.
  parsed.state.m_strError = "earlier";
  parsed.result = parseInstallInfo(parsed.state, blockOf(record), static_cast<int32_t>(record.size()), parsed.listSize);
  return parsed;
}

TEST(InstallInfo, AcceptsAFullRecord) {
  const std::string record = "VOXASETUP,Demo, 1.2,Acme,<ProgramFiles>\\Example\\Demo,4711,x,y,3\n";
  const Parsed p = parse(record);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.state.m_strProduct, "Demo");
  EXPECT_EQ(p.state.m_strVersion, " 1.2");  // blanks are kept
  EXPECT_EQ(p.state.m_strCompany, "Acme");
  EXPECT_EQ(p.state.m_strInstallDir, "C:\\Program Files\\Example\\Demo");
  EXPECT_EQ(p.listSize, 4711);
  EXPECT_EQ(p.state.m_nFlags, 3u);
  // The kept bytes are the whole raw record with its line feed and unexpanded macro, although the
  // directory in the state is expanded.
  EXPECT_EQ(p.state.m_nInstInfoSize, record.size());
  ASSERT_TRUE(p.state.m_pInstInfo);
  EXPECT_EQ(std::memcmp(p.state.m_pInstInfo.get(), record.data(), record.size()), 0);
  EXPECT_EQ(p.state.m_strError, "earlier");
}

struct RejectCase {
  const char* record;
  int result;
};

// The signature must match whole and in case, hence -3 for "voxasetup" and "VOXASETUPX". After
// that each missing field has its own code.
TEST(InstallInfo, RejectsWithTheResultOfTheFirstMissingField) {
  const RejectCase cases[] = {
      {"", -3},
      {"voxasetup,P,V,C,D,1,,,0\n", -3},
      {"VOXASETUPX,P,V,C,D,1,,,0\n", -3},
      {"VOXASETUP", -3},
      {"VOXASETUP,P", -4},
      {"VOXASETUP,P,V", -5},
      {"VOXASETUP,P,V,C", -6},
      {"VOXASETUP,P,V,C,D", -601},
      {"VOXASETUP,P,V,C,D,1234", -7},  // the digits have nothing to end them
  };
  for (const RejectCase& c : cases) {
    const Parsed p = parse(c.record);
    EXPECT_EQ(p.result, c.result) << c.record;
    EXPECT_EQ(p.state.m_strError, formatMessage(kMsgBadInstallFiles, "instinfo.txt")) << c.record;
    EXPECT_FALSE(p.state.m_pInstInfo) << c.record;
  }
}

// Field 8, counted from 0, is the mask. "a,b,5" without a line feed leaves it unended and so 0,
// yet the record is still accepted; fields after it are ignored.
TEST(InstallInfo, MaskNeedsFieldsSixToEight) {
  const std::pair<const char*, unsigned> cases[] = {
      {"VOXASETUP,P,V,C,D,1234\n", 0},          {"VOXASETUP,P,V,C,D,1234,a\n", 0},
      {"VOXASETUP,P,V,C,D,1234,a,b\n", 0},      {"VOXASETUP,P,V,C,D,1234,a,b,5", 0},
      {"VOXASETUP,P,V,C,D,1234,a,b,5\n", 5},    {"VOXASETUP,P,V,C,D,1234,a,b,16385,more,\n", 16385},
      {"VOXASETUP,P,V,C,D,1234,a,b,junk\n", 0},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.first);
    EXPECT_EQ(p.result, 0) << c.first;
    EXPECT_EQ(p.state.m_nFlags, c.second) << c.first;
    EXPECT_EQ(p.listSize, 1234) << c.first;
  }
}

TEST(InstallInfo, FileListSizeThatIsNoNumberReadsZero) {
  EXPECT_EQ(parse("VOXASETUP,P,V,C,D,abc\n").listSize, 0);
}

// A null block gives -2 and, unlike the rejected records, leaves the error text alone, since the
// reader has already said why.
TEST(InstallInfo, NoBytesKeepsTheReadersErrorText) {
  InstallationState state;
  state.m_strError = "Cannot open file instinfo.txt for reading";
  int32_t listSize = 0;
  EXPECT_EQ(parseInstallInfo(state, nullptr, -1, listSize), -2);
  EXPECT_EQ(state.m_strError, "Cannot open file instinfo.txt for reading");
}

TEST(InstallInfo, SeparatorsAfterTheEntryAreNotSeen) {
  // The block holds more than the size given: the comma after it must not count.
  const std::string bytes = "VOXASETUP,P,V,C,D,77,x";
  InstallationState state;
  int32_t listSize = 0;
  // The first 20 bytes end right after "77"; the comma sits at index 20, just outside, so the size
  // field has no end.
  EXPECT_EQ(parseInstallInfo(state, blockOf(bytes), 20, listSize), -7);
}

TEST(InstallInfo, LongDirectoryIsCutTo519AndSelfReferenceEnds) {
  const std::string longDir(700, 'd');
  Parsed p = parse("VOXASETUP,P,V,C," + longDir + ",1\n");
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.state.m_strInstallDir, std::string(519, 'd'));
  // The directory names itself, so expansion could go on forever; the test asks only that it stops
  // and stays within the bound.
  p = parse("VOXASETUP,P,V,C,<InstallDir>x,1\n");
  ASSERT_EQ(p.result, 0);
  EXPECT_LT(p.state.m_strInstallDir.size(), 520u);
}

// The blank before "Demo" is kept and joins the message's own blank, hence two in the caption.
TEST(InstallInfo, CaptionIsMessage14) {
  const Parsed p = parse("VOXASETUP, Demo,2.0,Acme,D,1\n");
  EXPECT_EQ(installCaption(p.state), "Installing  Demo 2.0 (c) Acme");
}
}  // namespace
