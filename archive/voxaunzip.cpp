// voxaunzip: lists, tests or extracts a ZIP archive with the installer's own
// extraction service, natively; used by the benchmark and to look into archives.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_files.h"
#include "extraction.h"
#include "item_names.h"
#include "unzip.h"
#include "zip_reader.h"

namespace {
// Printed to stdout with exit code 0 for --help or -h, and to stderr after a usage mistake, where
// main exits with 2.
const char kUsage[] =
    "usage: voxaunzip [options] ARCHIVE [NAME...]\n"
    "Extracts the items of ARCHIVE (all, or those matching the NAMEs, with * and ?)\n"
    "under their bare names into one directory, as the installer does.\n"
    "  -d DIR      destination directory (default: the current directory)\n"
    "  -l          list the items instead: number, size, compressed size, CRC-32, name\n"
    "  -t          test: read every item and check its size and CRC-32, write nothing\n"
    "  -q          no progress display\n"
    "  --help      this text\n";

// Defaults stand for options not given; an empty names list means that every item is wanted.
struct Options {
  std::string archive;
  std::string destination = ".";
  std::vector<std::string> names;
  bool list = false;
  bool test = false;
  bool quiet = false;
};

// Discards the data: testing only needs the reader's own checks.
class NullSink : public ZipSink {
 public:
  // Reporting success keeps readItem going to the end, where the size and CRC-32 are compared.
  bool write(const void*, std::size_t) override { return true; }
};

// At most ten updates a second on a terminal, none otherwise.
class Progress {
 public:
  // Descriptor 2 is stderr, where show writes, so output redirected to a log gets no
  // carriage-return lines.
  explicit Progress(bool enabled) : m_bEnabled(enabled && isatty(2)) {}
  void show(const char* verb, std::size_t done, std::size_t total, std::uint64_t bytes) {
    if (!m_bEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    // The last item skips the 100 ms limit, so the line ends on the full count and gets its
    // newline.
    if (done != total && now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    // The carriage return overwrites the previous update. The shift rounds down to units of
    // 1,048,576 bytes: 5,500,000 bytes show as 5 MB.
    std::fprintf(stderr, "\r%s %zu/%zu items, %llu MB", verb, done, total,
                 static_cast<unsigned long long>(bytes >> 20));
    if (done == total) std::fputc('\n', stderr);
  }

 private:
  bool m_bEnabled;
  std::chrono::steady_clock::time_point m_last{};
};

// The first argument that is not an option becomes the archive and later ones become names, so
// options may stand anywhere. On false the message is already printed.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-d") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "voxaunzip: -d needs a directory\n%s", kUsage);
        return false;
      }
      // Takes the next argument whatever it looks like, even one with a leading dash; a repeated
      // -d replaces the earlier directory.
      options.destination = argv[++i];
    } else if (arg == "-l") {
      options.list = true;
    } else if (arg == "-t") {
      options.test = true;
    } else if (arg == "-q") {
      options.quiet = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "voxaunzip: unknown option %s\n%s", arg.c_str(), kUsage);
      return false;
    } else if (options.archive.empty()) {
      options.archive = arg;
    } else {
      options.names.push_back(arg);
    }
  }
  if (options.archive.empty()) std::fprintf(stderr, "voxaunzip: no archive given\n%s", kUsage);
  return !options.archive.empty();
}

// The loop does not stop at the first match: with the names *.txt and a.txt, the item a.txt has to
// mark both, or reportUnmatched would complain about the second. matched must have one element per
// name.
bool isWanted(const Options& options, const ZipEntry& entry, std::vector<bool>& matched) {
  bool wanted = options.names.empty();
  for (std::size_t i = 0; i < options.names.size(); ++i)
    if (patternMatchesItem(options.names[i], entry.name)) wanted = matched[i] = true;
  return wanted;
}

// Meaningful only after isWanted has seen the whole archive; the count is added to the failures.
int reportUnmatched(const Options& options, const std::vector<bool>& matched) {
  int unmatched = 0;
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (matched[i]) continue;
    std::fprintf(stderr, "voxaunzip: %s: no item matches %s\n", options.archive.c_str(), options.names[i].c_str());
    ++unmatched;
  }
  return unmatched;
}

// The printed number is the position in the central directory, counted from 0.
void listItems(const ZipArchive& zip) {
  const std::vector<ZipEntry>& items = zip.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    std::printf("%6zu %12llu %12llu %08x %s\n", i, static_cast<unsigned long long>(items[i].size),
                static_cast<unsigned long long>(items[i].compressedSize), items[i].crc, items[i].name.c_str());
}

// A failed item is reported and counted but does not stop the run; one failure or unmatched name
// is enough for exit code 1.
int processItems(const Options& options, ZipArchive& zip) {
  const std::vector<ZipEntry>& items = zip.items();
  Progress progress(!options.quiet);
  NullSink discard;
  std::uint64_t bytes = 0;
  int failures = 0;
  std::vector<bool> matched(options.names.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!isWanted(options, items[i], matched)) continue;
    const int result = options.test ? zip.readItem(i, discard) : extractItem(zip, i, options.destination);
    if (result != kUnzipOk) {
      // The leading newline moves off the progress line, which has no newline of its own yet.
      std::fprintf(stderr, "\nvoxaunzip: %s: item %zu \"%s\": %s (error %d)\n", options.archive.c_str(), i,
                   items[i].name.c_str(), describeUnzipError(result), result);
      ++failures;
    }
    bytes += items[i].size;
    progress.show(options.test ? "tested" : "extracted", i + 1, items.size(), bytes);
  }
  failures += reportUnmatched(options, matched);
  return failures ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Looked for before parsing, so help works anywhere on the command line, even where parseOptions
  // would report an error.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  // Declared before zip because the archive keeps a pointer to its source; locals are destroyed in
  // reverse order, so the source goes last.
  std::unique_ptr<ZipSource> file;
  ZipArchive zip;
  int result = openArchiveFile(options.archive, file);
  if (result == kUnzipOk) result = zip.open(*file);
  if (result != kUnzipOk) {
    std::fprintf(stderr, "voxaunzip: %s: %s (error %d)\n", options.archive.c_str(), describeUnzipError(result),
                 result);
    return 1;
  }
  // Tested first, so -l wins when -t is given too.
  if (options.list) {
    listItems(zip);
    return 0;
  }
  return processItems(options, zip);
}
