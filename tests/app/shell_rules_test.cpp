// The shell's decisions, natively: the command-line tail, the uninstall
// request, the elevated instance's parameters, the relaunch rule and command,
// the handover name, the error text and the exit codes.
#include <string>

#include <gtest/gtest.h>

#include "command_line.h"
#include "results.h"
#include "relaunch.h"
#include "run_end.h"

// A quoted name ends at the next quote, with or without a blank behind it. An unquoted one ends at
// the first blank, unless the line begins with the module path, compared without case. Blanks
// after the name are dropped, later ones stay: "setup.exe \t  a  b " gives "a  b ".
TEST(CommandLineTail, SkipsTheProgramName) {
  // The path needs a blank in it, otherwise the whole-path rule and the first-blank rule would
  // give the same tail and the cases below could not tell them apart.
  const std::string module = "C:\\Program Files\\Demo App\\voxasetup.exe";
  const struct {
    const char* line;
    const char* tail;
  } cases[] = {
      {"C:\\Temp\\voxasetup.exe", ""},
      {"C:\\Temp\\voxasetup.exe ", ""},
      {"voxasetup.exe /uninstall=5,C:\\My Apps\\Demo", "/uninstall=5,C:\\My Apps\\Demo"},
      {"\"C:\\Users\\Jo Smith\\Temp\\voxasetup.exe\" /uninstall=5,D:\\A B", "/uninstall=5,D:\\A B"},
      {"\"C:\\Users\\Jo Smith\\Temp\\voxasetup.exe\"runasadmin", "runasadmin"},
      {"setup.exe \t  a  b ", "a  b "},
      {"\"unterminated name", ""},
      {"", ""},
      // An uninstall entry names the running copy by its path, unquoted, blanks and all.
      {"C:\\Program Files\\Demo App\\voxasetup.exe /uninstall=5,C:\\Program Files\\Demo App",
       "/uninstall=5,C:\\Program Files\\Demo App"},
      {"c:\\PROGRAM FILES\\demo app\\VOXASETUP.EXE /uninstall=5,C:\\x", "/uninstall=5,C:\\x"},
      {"C:\\Program Files\\Demo App\\voxasetup.exe", ""},
      // Only the whole path followed by a blank counts as the name.
      {"C:\\Program Files\\Demo App\\voxasetup.exe2 x", "Files\\Demo App\\voxasetup.exe2 x"},
      {"C:\\Program Files\\Other\\voxasetup.exe x", "Files\\Other\\voxasetup.exe x"},
  };
  for (const auto& c : cases) EXPECT_EQ(commandLineTail(c.line, module), c.tail) << c.line;
  // An empty module path must not match as a prefix of the line; the first blank still ends the
  // name.
  EXPECT_EQ(commandLineTail("setup.exe a", ""), "a");
}

// The switch is matched without case, but only at position 0 and only with its equals sign. The
// number is read up to the first character that is no digit, so 12ab gives 12 and x5 gives 0. A
// directory that opens with a quote ends at the next quote or at the end of the line, and a
// backslash before that quote does not escape it.
TEST(UninstallRequest, IsReadOnlyAtTheStartInEitherForm) {
  const struct {
    const char* tail;
    bool present;
    // An empty directory alone cannot show a malformed request: "/uninstall=5," and "/uninstall=5"
    // both give one, and only this flag separates them.
    bool hasComma;
    unsigned language;
    const char* directory;
  } cases[] = {
      {"/uninstall=5,D:\\Apps\\Demo", true, true, 5, "D:\\Apps\\Demo"},
      {"/UNINSTALL=5,D:\\Apps\\Demo", true, true, 5, "D:\\Apps\\Demo"},
      {"/UnInstall=1036,C:\\Program Files\\Demo App", true, true, 1036, "C:\\Program Files\\Demo App"},
      // The stored form runs to the end, blanks, commas and quotes in the middle included.
      {"/uninstall=2,C:\\a,b \"c\" runasadmin", true, true, 2, "C:\\a,b \"c\" runasadmin"},
      {"/uninstall=5,\"C:\\Program Files\\Demo\" runasadmin", true, true, 5, "C:\\Program Files\\Demo"},
      {"/uninstall=5,\"C:\\Apps\\\" more", true, true, 5, "C:\\Apps\\"},
      {"/uninstall=5,\"C:\\Apps", true, true, 5, "C:\\Apps"},
      {"/uninstall=5,", true, true, 5, ""},
      {"/uninstall=,C:\\Demo", true, true, 0, "C:\\Demo"},
      {"/uninstall=x5,C:\\Demo", true, true, 0, "C:\\Demo"},
      {"/uninstall=12ab,C:\\Demo", true, true, 12, "C:\\Demo"},
      {"/uninstall=5", true, false, 5, ""},
      {"/uninstall=", true, false, 0, ""},
      {"/uninstall", false, false, 0, ""},
      {"runasadmin /uninstall=5,C:\\Demo", false, false, 0, ""},
      {" /uninstall=5,C:\\Demo", false, false, 0, ""},
      {"", false, false, 0, ""},
  };
  for (const auto& c : cases) {
    const UninstallRequest request = parseUninstallRequest(c.tail);
    EXPECT_EQ(request.present, c.present) << c.tail;
    EXPECT_EQ(request.hasComma, c.hasComma) << c.tail;
    EXPECT_EQ(request.language, c.language) << c.tail;
    EXPECT_EQ(request.directory, c.directory) << c.tail;
  }
}

TEST(UninstallRequest, WithoutADirectoryIsAnInvalidCommandLine) {
  for (const char* tail : {"/uninstall=5,", "/uninstall=5,\"\"", "/uninstall=5,\"\" /quiet", "/uninstall=5,   ",
                           "/uninstall=5,\"  \" /passive"})
    EXPECT_TRUE(namesNoDirectory(parseUninstallRequest(tail))) << tail;
  // A request without a comma is malformed in its own way; no request at all names nothing to remove.
  for (const char* tail : {"/uninstall=5,C:\\Demo", "/uninstall=5,\" C:\\Demo\"", "/uninstall=5", "/quiet", ""})
    EXPECT_FALSE(namesNoDirectory(parseUninstallRequest(tail))) << tail;
}

// Options can follow a request only when its directory is quoted, because the closing quote is
// what ends the directory. Blanks behind that quote are dropped but not required. Without a
// request the whole tail counts as options.
TEST(UninstallRequest, HandsOverTheOptionsAfterIt) {
  const struct {
    const char* tail;
    const char* options;
  } cases[] = {
      {"/uninstall=5,C:\\Program Files\\Demo /quiet", ""},  // the stored form's directory takes the rest
      {"/uninstall=5,\"C:\\Program Files\\Demo\" /quiet /log=\"C:\\l.txt\"", "/quiet /log=\"C:\\l.txt\""},
      {"/uninstall=5,\"C:\\Demo\"/quiet", "/quiet"},
      {"/uninstall=5,\"C:\\Demo", ""},
      {"/quiet /lang=FR", "/quiet /lang=FR"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parseUninstallRequest(c.tail).options, c.options) << c.tail;
  // Switches given with an uninstall request survive elevation, behind the request.
  const std::string parameters = elevatedParameters(parseUninstallRequest("/uninstall=5,\"C:\\Demo\" /quiet runasadmin"));
  // The marker is already among the options here, so it is not added a second time.
  EXPECT_EQ(parameters, "/uninstall=5,\"C:\\Demo\" /quiet runasadmin");
  EXPECT_EQ(parseUninstallRequest(parameters).options, "/quiet runasadmin");
}

// The marker is found as a plain substring anywhere in the tail and, unlike the uninstall switch,
// with its exact case.
TEST(ElevatedInstance, IsMarkedByRunasadminWithCase) {
  EXPECT_TRUE(marksElevatedInstance("runasadmin"));
  EXPECT_TRUE(marksElevatedInstance("/uninstall=5,\"C:\\Demo\" runasadmin"));
  EXPECT_TRUE(marksElevatedInstance("xrunasadminx"));
  EXPECT_FALSE(marksElevatedInstance("RunAsAdmin"));
  EXPECT_FALSE(marksElevatedInstance(""));
}

// The request is written anew with a lower-case switch and a quoted directory. The quotes are
// essential: in the unquoted form the directory runs to the end, so an appended runasadmin would
// become part of the path.
TEST(ElevatedInstance, ReceivesTheUninstallRequestSoItSurvivesElevation) {
  EXPECT_EQ(elevatedParameters(parseUninstallRequest("")), "runasadmin");
  EXPECT_EQ(elevatedParameters(parseUninstallRequest("/quiet /dir=\"C:\\A B\"")), "/quiet /dir=\"C:\\A B\" runasadmin");
  // Three spellings of one request must give one result. The third already carries the marker, as
  // when parameters pass through a second time.
  const char* const tails[] = {"/uninstall=5,C:\\Program Files\\Demo App", "/UNINSTALL=5,C:\\Program Files\\Demo App",
                               "/uninstall=5,\"C:\\Program Files\\Demo App\" runasadmin"};
  for (const char* tail : tails) {
    const std::string parameters = elevatedParameters(parseUninstallRequest(tail));
    EXPECT_EQ(parameters, "/uninstall=5,\"C:\\Program Files\\Demo App\" runasadmin") << tail;
    // What the elevated instance reads back is the same request, and it knows it is the elevated one.
    const UninstallRequest again = parseUninstallRequest(parameters);
    EXPECT_TRUE(again.hasComma);
    EXPECT_EQ(again.language, 5u);
    EXPECT_EQ(again.directory, "C:\\Program Files\\Demo App");
    EXPECT_TRUE(marksElevatedInstance(parameters));
  }
  // Malformed stays malformed, so the elevated instance also ends without doing anything.
  const UninstallRequest malformed = parseUninstallRequest(elevatedParameters(parseUninstallRequest("/uninstall=7")));
  EXPECT_TRUE(malformed.present);
  EXPECT_FALSE(malformed.hasComma);
}

// The limit is exclusive: 369999 bytes relaunch, 370000 do not. When the first argument is false
// the size was not readable and the second is ignored, which is why 370000 gives true in the last
// check.
TEST(Relaunch, SmallFilesAndUnreadableSizesRunAsTheTemporaryCopy) {
  EXPECT_TRUE(mustRelaunch(true, 0));
  EXPECT_TRUE(mustRelaunch(true, 369999));
  EXPECT_FALSE(mustRelaunch(true, 370000));
  EXPECT_FALSE(mustRelaunch(true, 370001));
  // This size does not fit into 32 bits, so the parameter has to be wider.
  EXPECT_FALSE(mustRelaunch(true, 5000000000ull));
  EXPECT_TRUE(mustRelaunch(false, 0));
  EXPECT_TRUE(mustRelaunch(false, 370000));
}

TEST(Relaunch, CommandQuotesTheCopyAndKeepsTheTailUnchanged) {
  // An empty tail must leave no blank after the closing quote.
  EXPECT_EQ(relaunchCommand("C:\\Temp\\voxasetup.exe", ""), "\"C:\\Temp\\voxasetup.exe\"");
  const std::string copy = "C:\\Users\\Jo Smith\\AppData\\Local\\Temp\\voxasetup.exe";
  // The two blanks before the x show that the tail is passed on as it stands, not split into
  // arguments and joined again.
  const std::string tail = "/uninstall=5,C:\\Program Files\\Demo  x";
  const std::string command = relaunchCommand(copy, tail);
  EXPECT_EQ(command, "\"" + copy + "\" " + tail);
  // The copy's own reading of its command line gives back the tail exactly.
  EXPECT_EQ(commandLineTail(command, copy), tail);
}

// Case and a trailing backslash are levelled before the name is formed, so two processes that
// write the same directory differently still meet under one name. The part after the prefix has a
// fixed length of 8 characters, whatever the length of the path.
TEST(Handover, NameFollowsTheDirectoryNotItsSpelling) {
  const std::string name = handoverName("C:\\Program Files\\Demo");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(name.rfind("Local\\VOXASETUP-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("Local\\VOXASETUP-").size() + 8);
  EXPECT_EQ(handoverName("c:\\PROGRAM FILES\\demo\\"), name);
  EXPECT_NE(handoverName("C:\\Program Files\\Demo2"), name);
  EXPECT_NE(handoverName("D:\\Program Files\\Demo"), name);
  // The separator is added only where the directory does not already end in one.
  EXPECT_EQ(uninstallerCopyPath("C:\\Apps\\Demo"), "C:\\Apps\\Demo\\voxasetup.exe");
  EXPECT_EQ(uninstallerCopyPath("C:\\Apps\\Demo\\"), "C:\\Apps\\Demo\\voxasetup.exe");
}

// The result always follows the step; the system's text and code come only together, when the code
// is not zero and the text is not empty. The text keeps its own line break, so with code 2 the
// closing "- 2" starts a new line.
TEST(ErrorText, AddsTheResultAndTheSystemTextExactly) {
  const std::string step = "Cannot open file C:\\x\\data.zip for reading";
  EXPECT_EQ(assembleErrorText(step, -12, 2, "The system cannot find the file specified.\r\n"),
            step + "- -12 - The system cannot find the file specified.\r\n- 2");
  EXPECT_EQ(assembleErrorText(step, -12, 0, "ignored"), step + "- -12");
  // No text from the system: the code alone would say nothing, so neither is added.
  EXPECT_EQ(assembleErrorText(step, -2100, 5, ""), step + "- -2100");
  // The system code is printed unsigned, so the highest value appears as 4294967295 and not as -1.
  // An empty step leaves the text starting with the dash.
  EXPECT_EQ(assembleErrorText("", -1, 4294967295u, "x"), "- -1 - x- 4294967295");
}

TEST(ExitCode, FollowsTheResult) {
  EXPECT_EQ(exitCodeForResult(1, false), kExitDone);
  EXPECT_EQ(exitCodeForResult(1, true), kExitRestartNeeded);
  EXPECT_EQ(exitCodeForResult(2, false), kExitDone);
  EXPECT_EQ(exitCodeForResult(-1, false), kExitFailed);
  EXPECT_EQ(exitCodeForResult(-2102, true), kExitFailed);
  // Every cancel by the user: the options dialog's (-14, an error result) and the declined uninstall.
  EXPECT_EQ(exitCodeForResult(kResultOptionsCancelled, false), kExitCancelled);
  EXPECT_EQ(exitCodeForResult(-13, false), kExitFailed);
  EXPECT_EQ(exitCodeForResult(-15, false), kExitFailed);
  EXPECT_EQ(exitCodeForResult(kResultDeclined, false), kExitCancelled);
  EXPECT_EQ(kExitAnotherInstallation, 1618u);
  EXPECT_EQ(kExitCancelled, 1602u);
  EXPECT_EQ(kExitFailed, 1603u);
  EXPECT_EQ(kExitRestartNeeded, 3010u);
}
