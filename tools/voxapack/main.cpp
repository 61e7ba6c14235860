// voxapack: the publisher's packaging tool for voxasetup.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "build_command.h"
#include "inspect.h"
#include "manifest.h"
#include "sign.h"
#include "report.h"
#include "set_web.h"
#include "text_rules.h"
#include "web_digest_files.h"

namespace {

// Turns a command line into one call of the voxapack library and its result into the exit code.
// main picks a command function by the first argument; that function parses the rest with
// parseArguments against its own list of allowed options, lets ready deal with help and usage
// faults, and hands the values on. No state is shared between these steps beyond the Arguments
// value passed along. A command line that cannot be understood ends with 2, while refused web
// values and failed work end with 1. build has the one order that matters: check everything,
// build, write the web slots, then sign.
const char kUsage[] =
    "usage: voxapack COMMAND ...\n"
    "\n"
    "  build DESCRIPTION [-o setup.exe] [--stub voxasetup.exe] [--unicows unicows.dll]\n"
    "        [--web DIR] [--host HOST[:PORT]] [--path /PATH/] [--set TABLE.KEY=VALUE]...\n"
    "        [--jobs N] [--progress|--no-progress]\n"
    "      Builds the setup for a product description (TOML). With --web the entries\n"
    "      are written as files into DIR for a web server and the setup (-o) is the\n"
    "      stub without package. --host and --path set the web slots of the result.\n"
    "  set-web EXE [--host [https://]HOST[:PORT]] [--path /PATH/]\n"
    "      Writes the web server and web path the setup downloads from; without\n"
    "      options shows them.\n"
    "  list EXE                     Lists the package entries with offsets and sizes.\n"
    "  extract EXE ENTRY [-o FILE]  Writes one entry to FILE (default: its name).\n"
    "  verify EXE|DIR [--setup EXE] Checks a setup or a web folder; exit 1 on any fault.\n"
    "  manifest EXE [--codepage N]  Prints the installer section of a winget manifest.\n"
    "\n"
    "'voxapack COMMAND --help' describes one command; 'voxapack --version' tells the version.\n";

// ready prints this same text for --help on standard output and after a usage fault on standard
// error, as it does with the help text of each other command.
const char kBuildHelp[] =
    "usage: voxapack build DESCRIPTION [options]\n"
    "  -o FILE           setup to write (default setup.exe)\n"
    "  --stub FILE       setup stub (default: the win32 build tree's voxasetup.exe)\n"
    "  --unicows FILE    unicows.dll for filelist.zip (default: beside the stub, else\n"
    "                    the win32 build tree's)\n"
    "  --web DIR         write the entries into DIR; FILE gets the stub without package\n"
    "  --host HOST[:PORT], --path /PATH/   web slots of the written setup\n"
    "  --set TABLE.KEY=VALUE   sets a value of the description (product.version=2.1);\n"
    "                    the value is read as TOML when it is one, else as text\n"
    "  --jobs N          compress on N threads (default: one per processor); the\n"
    "                    setup is the same whatever the number\n"
    "  --progress, --no-progress   compression progress on stderr (default: when a terminal)\n"
    "  --sign-cert FILE --sign-key FILE, or --sign-pkcs12 FILE\n"
    "                    sign the written setup (Authenticode, with osslsigncode)\n"
    "  --sign-password-env VAR, --sign-password-file FILE\n"
    "                    the key's password (never on the command line)\n"
    "  --sign-timestamp URL   time-stamping server for the signature\n"
    "Sources are relative to the description. Times are recorded from each file's\n"
    "modification time read as UTC, rounded down to even seconds. The output may\n"
    "not be an input nor lie where a source takes files from; an interrupted or\n"
    "failed build leaves nothing behind. On success one line tells the setup's\n"
    "size and its features, archives and files.\n";

const char kSetWebHelp[] =
    "usage: voxapack set-web EXE [--host HOST[:PORT]] [--path /PATH/]\n"
    "Writes the web server (default port 80; https://HOST for HTTPS, default port\n"
    "443) and the web path (leading and trailing \"/\") into the setup's slots, in\n"
    "place; the digests of the entries stay. Without options it shows both slots\n"
    "and the digests.\n";

const char kListHelp[] = "usage: voxapack list EXE\nLists slot number, offset, size and name of every entry.\n";
const char kExtractHelp[] =
    "usage: voxapack extract EXE ENTRY [-o FILE]\n"
    "Writes one package entry to FILE (default: the entry's name; \"-\": standard output).\n";
const char kVerifyHelp[] =
    "usage: voxapack verify EXE|DIR [--setup EXE]\n"
    "Checks trailer and directory, instinfo.txt and its filelist.zip size, the file\n"
    "list, archive sizes, that every file takes exactly its own archive item, and\n"
    "every CRC. In a web folder every entry must match its size and SHA-256 in\n"
    "filelist.zip's webdigests.txt; --setup also checks the digests the setup\n"
    "records for instinfo.txt and filelist.zip. A setup is said to be signed or\n"
    "unsigned; a signature must match the file. Prints each fault and exits 1\n"
    "when there is one.\n";

const char kManifestHelp[] =
    "usage: voxapack manifest EXE [--codepage N]\n"
    "Prints, for a built setup, the installer section of a winget manifest (YAML,\n"
    "UTF-8): identifier, version, the silent (/quiet) and silent-with-progress\n"
    "(/passive) switches, the log and directory switches, the return codes, the\n"
    "entry the installed-programs list shows, and the SHA-256 of the file. Add\n"
    "InstallerUrl. The identifier is Publisher.Product in ASCII letters and digits,\n"
    "accented letters folded to their base letters. --codepage is the description's\n"
    "\"codepage\", the ANSI code page of the setup's texts (default 1252).\n";

// A parsed command line, still unjudged: parseArguments fills it and ready decides whether the
// command may run. Help and error may both be set, in which case help wins.
struct Arguments {
  std::vector<std::string> positional;
  // Name and value pairs in command-line order, repeats included. An option without a value is
  // stored with an empty one, so only hasOption can tell "given" from "absent".
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;
  // Empty while no fault was found. Parsing goes on after a fault, so with several of them the
  // last one is kept.
  std::string error;
};

// One list serves all commands, since parseArguments asks only after the option passed the
// command's allowed list. A new option with a value must be added here as well as there; otherwise
// it is stored with an empty value and the word after it counts as a positional argument.
bool takesValue(const std::string& option) {
  return option == "-o" || option == "--stub" || option == "--unicows" || option == "--web" || option == "--host" ||
         option == "--path" || option == "--setup" || option == "--set" || option == "--jobs" || option == "--codepage" ||
         option.compare(0, 7, "--sign-") == 0;
}

// Sorts the words from argv[first] on into options and positional arguments, which may be mixed
// freely. The commands pass 2 for first, which skips the program and command names. Only the form
// "--name value" is known: "--jobs=4" is compared as a whole and refused as unknown.
Arguments parseArguments(int argc, char** argv, int first, const std::vector<std::string>& allowed) {
  Arguments args;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      bool known = false;
      for (const std::string& a : allowed) known = known || a == arg;
      if (!known) {
        args.error = "unknown option " + arg;
      } else if (takesValue(arg)) {
        // The next word is taken as the value whatever it looks like, so "--host --path" gives
        // --host the value "--path". The ++i steps over it, or the loop would read it again as an
        // argument of its own.
        if (i + 1 >= argc) args.error = arg + " needs a value";
        else args.options.emplace_back(arg, argv[++i]);
      } else {
        args.options.emplace_back(arg, "");
      }
    } else {
      // A lone "-" also lands here, because an option needs at least one character after the dash.
      args.positional.push_back(arg);
    }
  }
  return args;
}

// The last occurrence wins: "--path /a/ --path /b/" gives "/b/". An absent option and one given as
// "" both yield an empty string.
std::string option(const Arguments& args, const std::string& name) {
  std::string value;
  for (const auto& [key, v] : args.options) {
    if (key == name) value = v;
  }
  return value;
}

// Collects every occurrence in the order given, for an option that may be repeated, such as --set.
std::vector<std::string> options(const Arguments& args, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : args.options) {
    if (key == name) values.push_back(value);
  }
  return values;
}

bool hasOption(const Arguments& args, const std::string& name) {
  for (const auto& entry : args.options) {
    if (entry.first == name) return true;
  }
  return false;
}

// Shows help or a usage fault; false when the command should not run.
bool ready(const Arguments& args, std::size_t positional, const char* help, int& code) {
  if (args.help) {
    std::cout << help;
    code = 0;
    return false;
  }
  // A parse fault is reported ahead of a wrong count, since an unknown option's value may itself
  // have inflated the count.
  if (!args.error.empty() || args.positional.size() != positional) {
    voxapack::report(std::cerr, args.error.empty() ? "wrong number of arguments" : args.error);
    std::cerr << help;
    code = 2;
    return false;
  }
  return true;
}

// A web setup still naming the stub's host downloads from wherever the stub
// was built to point.
void warnDefaultHost(const std::string& setup) {
  std::string host;
  std::string path;
  std::string error;
  // The warning is only advice, so a setup whose slots cannot be read is passed over in silence
  // and the build's exit code stays as it was.
  if (!voxapack::readWebSlots(setup, host, path, error)) return;
  voxapack::report(std::cerr, setup + ": downloads from the stub's default host " + host +
                                  "; give --host (or set it later with voxapack set-web)");
}

int build(int argc, char** argv) {
  const Arguments args = parseArguments(
      argc, argv, 2,
      {"-o", "--stub", "--unicows", "--web", "--host", "--path", "--set", "--jobs", "--progress", "--no-progress",
       "--sign-cert", "--sign-key", "--sign-pkcs12", "--sign-password-env", "--sign-password-file", "--sign-timestamp"});
  int code = 0;
  if (!ready(args, 1, kBuildHelp, code)) return code;
  voxapack::BuildOptions options;
  options.description = args.positional[0];
  // The :: is needed: the local variable named options hides the function of the same name.
  options.settings = ::options(args, "--set");
  if (hasOption(args, "--jobs")) {
    const std::string jobs = option(args, "--jobs");
    char* end = nullptr;
    const unsigned long n = std::strtoul(jobs.c_str(), &end, 10);
    // end must reach the terminating NUL, so "8x" is refused. "-1" wraps round to a huge unsigned
    // number and an overflowing one becomes the largest, and both fail the upper bound.
    if (jobs.empty() || *end != '\0' || n == 0 || n > 1024) {
      voxapack::report(std::cerr, "--jobs \"" + jobs + "\" must be a number of threads from 1 to 1024");
      return 2;
    }
    options.jobs = static_cast<unsigned>(n);
  }
  // Assigned only when given, so that the default output name in BuildOptions survives.
  if (hasOption(args, "-o")) options.output = option(args, "-o");
  options.stub = option(args, "--stub");
  options.unicows = option(args, "--unicows");
  options.webDir = option(args, "--web");
  // An explicit --progress beats --no-progress when both are given; with neither, descriptor 2
  // (standard error) being a terminal decides.
  options.progress = hasOption(args, "--progress") || (!hasOption(args, "--no-progress") && isatty(2));
  const std::string host = option(args, "--host");
  const std::string path = option(args, "--path");
  // Refused before the build, which would otherwise leave a setup behind.
  if (!voxapack::checkWebValues(host, path, std::cerr)) return 1;
  voxapack::SignOptions sign;
  sign.certificate = option(args, "--sign-cert");
  sign.key = option(args, "--sign-key");
  sign.pkcs12 = option(args, "--sign-pkcs12");
  sign.passwordEnv = option(args, "--sign-password-env");
  sign.passwordFile = option(args, "--sign-password-file");
  sign.timestampUrl = option(args, "--sign-timestamp");
  // Checked before the build, so that a fault in the signing options costs no compression time.
  const std::string signFault = voxapack::checkSignOptions(sign);
  if (!signFault.empty()) {
    voxapack::report(std::cerr, signFault);
    return 2;
  }
  code = voxapack::runBuild(options, std::cout, std::cerr);
  // With neither value given the slots keep what the stub holds. An empty value leaves its own
  // slot alone, so --path without --host changes only the path.
  if (code == 0 && (!host.empty() || !path.empty())) code = voxapack::runSetWeb(options.output, host, path, std::cerr);
  // Reads the slots back from the finished file, and so must follow the build. A --path alone does
  // not silence it, because the host is then still the stub's.
  if (code == 0 && !options.webDir.empty() && host.empty()) warnDefaultHost(options.output);
  // Signing comes last: any later change to the file would break the signature.
  std::string error;
  if (code == 0 && sign.wanted() && !voxapack::signSetup(options.output, sign, error)) {
    voxapack::report(std::cerr, error);
    // A setup that was meant to be signed must not stay behind unsigned under the output name.
    std::remove(options.output.c_str());
    return 1;
  }
  return code;
}

int setWeb(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv, 2, {"--host", "--path"});
  int code = 0;
  if (!ready(args, 1, kSetWebHelp, code)) return code;
  const std::string host = option(args, "--host");
  const std::string path = option(args, "--path");
  // Empty values count as absent, so --host "" shows the slots and writes nothing.
  if (host.empty() && path.empty()) {
    std::string current;
    std::string currentPath;
    std::string error;
    // Nothing is printed unless both slots were found, so the output never shows a host without
    // its path.
    if (!voxapack::readWebSlots(args.positional[0], current, currentPath, error)) {
      voxapack::report(std::cerr, args.positional[0] + ": " + error);
      return 1;
    }
    std::cout << "host " << current << "\npath " << currentPath << "\n";
    return voxapack::showDigestSlot(args.positional[0], std::cout, std::cerr);
  }
  return voxapack::runSetWeb(args.positional[0], host, path, std::cerr);
}

int list(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv, 2, {});
  int code = 0;
  if (!ready(args, 1, kListHelp, code)) return code;
  return voxapack::runList(args.positional[0], std::cout, std::cerr);
}

int extract(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv, 2, {"-o"});
  int code = 0;
  if (!ready(args, 2, kExtractHelp, code)) return code;
  // Without -o an empty string is passed on as the output name, and the entry's name is then the
  // documented default.
  return voxapack::runExtract(args.positional[0], args.positional[1], option(args, "-o"), std::cout, std::cerr);
}

int verify(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv, 2, {"--setup"});
  int code = 0;
  if (!ready(args, 1, kVerifyHelp, code)) return code;
  code = voxapack::runVerify(args.positional[0], std::cout, std::cerr);
  // A folder has no signature to check, so the test for a directory comes first and skips it. The
  // check runs even after runVerify found faults, so that one run reports them all, and it can
  // turn a 0 into 1.
  if (!voxapack::isDirectory(args.positional[0]) && !voxapack::reportSignature(args.positional[0], std::cout, std::cerr))
    code = 1;
  if (!hasOption(args, "--setup")) return code;
  // The setup that holds the digests comes first, then the argument being verified.
  const int digests = voxapack::runVerifySetupDigests(option(args, "--setup"), args.positional[0], std::cout, std::cerr);
  // The earlier result is kept when it is a fault; otherwise the digest check decides.
  return code ? code : digests;
}

int manifest(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv, 2, {"--codepage"});
  int code = 0;
  if (!ready(args, 1, kManifestHelp, code)) return code;
  // The help text above names this default too, and the two must stay equal.
  unsigned codePage = 1252;
  if (hasOption(args, "--codepage")) {
    const std::string text = option(args, "--codepage");
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    // The range is tested on the unsigned long before narrowing. Where that type has 64 bits,
    // 4294968548 would otherwise be cut down to 1252 and pass as a known code page.
    if (text.empty() || *end != '\0' || n > 65535 || !voxapack::isKnownCodePage(static_cast<unsigned>(n))) {
      voxapack::report(std::cerr, "--codepage \"" + text + "\" must name a Windows ANSI code page such as 1252");
      return 2;
    }
    codePage = static_cast<unsigned>(n);
  }
  return voxapack::runManifest(args.positional[0], codePage, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  // Recognised only as the sole argument; with further words "--version" falls through and is
  // reported as an unknown command.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "voxapack " << VOXAPACK_VERSION << "\n";
    return 0;
  }
  // The count is tested first, because argv[1] is no string to compare when no argument was given.
  // Asked-for help goes to standard output with exit code 0; a bare call gets the same text on
  // standard error with 2.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    (argc < 2 ? std::cerr : std::cout) << kUsage;
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  if (command == "build") return build(argc, argv);
  if (command == "set-web") return setWeb(argc, argv);
  if (command == "list") return list(argc, argv);
  if (command == "extract") return extract(argc, argv);
  if (command == "verify") return verify(argc, argv);
  if (command == "manifest") return manifest(argc, argv);
  voxapack::report(std::cerr, "unknown command \"" + command + "\"");
  std::cerr << kUsage;
  return 2;
}
