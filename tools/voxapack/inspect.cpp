#include "inspect.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "dos_time.h"
#include "entries.h"
#include "fields.h"
#include "filelist.h"
#include "host_files.h"
#include "instinfo.h"
#include "item_choice.h"
#include "layout.h"
#include "text_rules.h"
#include "zip_reader.h"

namespace voxapack {

namespace {

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Entries of a setup executable or of a web folder, read the installer's way.
class EntrySupply {
 public:
  EntrySupply(const std::string& target, bool folder) : m_strTarget(target), m_bFolder(folder) {
    if (!folder) {
      std::snprintf(m_state.m_szModulePath, sizeof m_state.m_szModulePath, "%s", target.c_str());
      detectPackageIn(m_state);
    }
  }
  bool size(const std::string& name, std::uint64_t& size) const {
    if (m_bFolder) {
      struct stat info;
      if (stat(pathOf(name).c_str(), &info) != 0) return false;
      size = static_cast<std::uint64_t>(info.st_size);
      return true;
    }
    for (std::size_t i = 0; i < m_state.m_aEntryName.size(); ++i) {
      if (strcasecmp(m_state.m_aEntryName[i].c_str(), name.c_str()) == 0) {
        size = m_state.m_aEntrySize[i];
        return true;
      }
    }
    return false;
  }
  bool read(const std::string& name, std::vector<unsigned char>& bytes, std::string& error) {
    int32_t size = kUnknownSize;
    HeapBlock block = m_bFolder ? readSourceFile(m_state, pathOf(name), size, true)
                                : readPackageEntry(m_state, name, size);
    if (!block) {
      error = m_state.m_strError;
      return false;
    }
    bytes.assign(block.get(), block.get() + size);
    return true;
  }
  InstallationState& state() { return m_state; }

 private:
  std::string pathOf(const std::string& name) const { return m_strTarget + "/" + name; }
  std::string m_strTarget;
  bool m_bFolder;
  InstallationState m_state;
};

class VectorSink : public ZipSink {
 public:
  bool write(const void* data, std::size_t length) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    m_aBytes.insert(m_aBytes.end(), bytes, bytes + length);
    return true;
  }
  std::vector<unsigned char> m_aBytes;
};

class Verifier {
 public:
  Verifier(const std::string& target, bool folder) : m_strTarget(target), m_bFolder(folder), m_supply(target, folder) {}
  void run();
  std::vector<std::string> m_aFaults;
  std::string m_strSummary;

 private:
  void fault(const std::string& what) { m_aFaults.push_back(what); }
  bool checkContainer();
  bool checkInstallInfo();
  bool checkFileListArchive(std::string& fileList);
  void checkFeatureLines();
  void checkArchiveLines(std::map<std::string, std::size_t>& archives);
  void checkFileLines(const std::map<std::string, std::size_t>& archives);
  void checkArchive(const std::string& key, const std::vector<std::size_t>& fileLines);
  bool openArchive(const std::string& name, std::vector<unsigned char>& bytes, std::unique_ptr<MemorySource>& source,
                   ZipArchive& archive);

  std::string m_strTarget;
  bool m_bFolder;
  EntrySupply m_supply;
};

// False when there is no package to look into.
bool Verifier::checkContainer() {
  PackageView view;
  std::string error;
  if (!loadPackageView(m_strTarget, view, error)) {
    fault(error);
    return false;
  }
  if (!view.hasTrailer) {
    fault("no package: the file does not end with the \"VOXASETUPDATA\" trailer");
    return false;
  }
  for (const std::string& f : view.faults) fault(f);
  return true;
}

bool Verifier::checkInstallInfo() {
  std::vector<unsigned char> bytes;
  std::string error;
  if (!m_supply.read(kInstallInfoName, bytes, error)) {
    fault("instinfo.txt: " + error);
    return false;
  }
  HeapBlock block(new unsigned char[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  int32_t expected = 0;
  InstallationState& state = m_supply.state();
  const int result = parseInstallInfo(state, std::move(block), static_cast<int32_t>(bytes.size()), expected);
  if (result != 0) {
    fault("instinfo.txt: the installer rejects it (result " + std::to_string(result) + ")");
    return false;
  }
  int missing = 0;
  const std::string text(bytes.begin(), bytes.end());
  field(text, 8, missing);
  if (missing) fault("instinfo.txt: field 8 (language mask) is missing");
  if ((state.m_nFlags & 0x7FFF) == 0x7FFF) fault("instinfo.txt: the language mask " + std::to_string(state.m_nFlags) +
                                      " leaves no language to offer");
  std::uint64_t actual = 0;
  if (!m_supply.size("filelist.zip", actual)) {
    fault("filelist.zip: missing");
    return false;
  }
  if (static_cast<std::uint64_t>(static_cast<uint32_t>(expected)) != actual) {
    fault("instinfo.txt: field 5 says filelist.zip has " + std::to_string(expected) + " bytes; it has " +
          std::to_string(actual));
    return false;
  }
  return true;
}

bool Verifier::openArchive(const std::string& name, std::vector<unsigned char>& bytes,
                           std::unique_ptr<MemorySource>& source, ZipArchive& archive) {
  std::string error;
  if (!m_supply.read(name, bytes, error)) {
    fault(name + ": " + error);
    return false;
  }
  source = std::make_unique<MemorySource>(bytes.data(), bytes.size());
  const int code = archive.open(*source);
  if (code != kUnzipOk) {
    fault(name + ": not a readable ZIP archive (error " + std::to_string(code) + ")");
    return false;
  }
  for (std::size_t i = 0; i < archive.items().size(); ++i) {
    VectorSink sink;
    const int read = archive.readItem(i, sink);
    if (read != kUnzipOk) fault(name + ": item " + archive.items()[i].name + " is damaged (error " +
                                std::to_string(read) + (read == kUnzipCrcMismatch ? ", CRC mismatch" : "") + ")");
  }
  return true;
}

bool Verifier::checkFileListArchive(std::string& fileList) {
  std::vector<unsigned char> bytes;
  std::unique_ptr<MemorySource> source;
  ZipArchive archive;
  if (!openArchive("filelist.zip", bytes, source, archive)) return false;
  bool haveList = false;
  bool haveUnicows = false;
  for (std::size_t i = 0; i < archive.items().size(); ++i) {
    const std::string& name = archive.items()[i].name;
    if (strcasecmp(name.c_str(), "unicows.dll") == 0) haveUnicows = true;
    if (strcasecmp(name.c_str(), "filelist.txt") == 0) {
      VectorSink sink;
      if (archive.readItem(i, sink) == kUnzipOk) {
        fileList.assign(sink.m_aBytes.begin(), sink.m_aBytes.end());
        haveList = true;
      }
    }
  }
  if (!haveUnicows) fault("filelist.zip: holds no unicows.dll");
  if (!haveList) fault("filelist.zip: holds no readable filelist.txt");
  return haveList;
}

void Verifier::checkFeatureLines() {
  const InstallationState& state = m_supply.state();
  for (std::size_t v = 0; v < state.m_aFeatureLines.size(); ++v) {
    int missing = 0;
    for (unsigned i = 0; i <= 4; ++i) field(state.m_aFeatureLines[v], i, missing);
    if (missing) fault("filelist.txt: feature " + std::to_string(v) + " has fewer than 5 fields");
  }
}

std::string archiveKey(const std::string& feature, const std::string& archive) {
  return std::to_string(static_cast<unsigned>(readDecimal(feature))) + "-" +
         std::to_string(static_cast<unsigned>(readDecimal(archive))) + ".zip";
}

void Verifier::checkArchiveLines(std::map<std::string, std::size_t>& archives) {
  const InstallationState& state = m_supply.state();
  for (std::size_t a = 0; a < state.m_aArchiveLines.size(); ++a) {
    const std::string& line = state.m_aArchiveLines[a];
    int missing = 0;
    const std::string feature = field(line, 0, missing).substr(1);
    const std::string number = field(line, 1, missing);
    const std::string size = field(line, 2, missing);
    field(line, 4, missing);
    if (missing) {
      fault("filelist.txt: archive line " + std::to_string(a) + " has fewer than 5 fields");
      continue;
    }
    const std::string name = archiveKey(feature, number);
    if (static_cast<std::size_t>(readDecimal(feature)) >= state.m_aFeatureLines.size()) {
      fault("filelist.txt: archive " + name + " belongs to no feature");
    }
    std::uint64_t actual = 0;
    if (!m_supply.size(name, actual)) {
      fault(name + ": named by the file list but not in the package");
      continue;
    }
    if (actual != static_cast<std::uint64_t>(readDecimal(size))) {
      fault(name + ": the file list says " + size + " bytes; the entry has " + std::to_string(actual));
      continue;
    }
    archives[name] = a;
  }
}

void Verifier::checkFileLines(const std::map<std::string, std::size_t>& archives) {
  const InstallationState& state = m_supply.state();
  std::map<std::string, std::vector<std::size_t>> linesOf;
  for (std::size_t j = 0; j < state.m_aFileLines.size(); ++j) {
    const std::string& line = state.m_aFileLines[j];
    if (line.empty() || line.back() != '\n') {
      fault("filelist.txt: file line " + std::to_string(j) + " is longer than the installer reads whole");
      continue;
    }
    int missing = 0;
    field(line, 21, missing);
    if (missing) {
      fault("filelist.txt: file line " + std::to_string(j) + " lacks fields or its final comma");
      continue;
    }
    const std::string name = archiveKey(field(line, 0, missing), field(line, 1, missing));
    if (!archives.count(name)) {
      fault("filelist.txt: file " + field(line, 4, missing) + " is carried by " + name + ", which has no archive line");
      continue;
    }
    linesOf[name].push_back(j);
  }
  for (const auto& [name, lines] : linesOf) checkArchive(name, lines);
}

// Whether an item is the file's own: its name ends with the item path, whose
// macro brackets and drive colon no item name can carry.
bool endsWithItemPath(const std::string& item, const std::string& itemPath) {
  std::string tail;
  for (char c : itemPath) {
    if (c != '<' && c != '>' && c != ':') tail += c;
  }
  return item.size() >= tail.size() && strcasecmp(item.c_str() + item.size() - tail.size(), tail.c_str()) == 0;
}

void Verifier::checkArchive(const std::string& name, const std::vector<std::size_t>& fileLines) {
  std::vector<unsigned char> bytes;
  std::unique_ptr<MemorySource> source;
  ZipArchive archive;
  if (!openArchive(name, bytes, source, archive)) return;
  std::vector<std::string> items;
  for (const ZipEntry& entry : archive.items()) {
    std::string item = entry.name;
    for (char& c : item) {
      if (c == '/') c = '\\';
    }
    items.push_back(item);
  }
  std::set<int> taken;
  const InstallationState& state = m_supply.state();
  for (std::size_t j : fileLines) {
    const std::string& line = state.m_aFileLines[j];
    int missing = 0;
    const std::string fileName = field(line, 4, missing);
    const std::string itemPath = itemPathOf(field(line, 3, missing), fileName);
    const int chosen = matchItem(itemPath, items);
    const std::string who = name + ": file " + itemPath;
    if (chosen < 0) {
      fault(who + " matches no item");
      continue;
    }
    if (!endsWithItemPath(items[chosen], itemPath)) {
      fault(who + " would be installed from item " + items[chosen] + ", which is another file");
    }
    if (!taken.insert(chosen).second) fault(who + " takes item " + items[chosen] + ", which another file takes too");
    const ZipEntry& entry = archive.items()[chosen];
    if (entry.size != static_cast<std::uint64_t>(readDecimal(field(line, 5, missing)))) {
      fault(who + ": its size differs from item " + items[chosen]);
    }
    const std::uint64_t recorded = composeTime(field(line, 6, missing), field(line, 7, missing));
    if (recorded != fileTimeOf(DosStamp{entry.dosTime, entry.dosDate})) {
      fault(who + ": its recorded time differs from the time item " + items[chosen] + " will give the copy");
    }
  }
  // A file taking another's item leaves that item to nobody (the other file
  // takes its own too, and the double take is reported above).
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (!taken.count(static_cast<int>(k))) fault(name + ": item " + items[k] + " is installed by no file");
  }
}

void Verifier::run() {
  if (!m_bFolder && m_strTarget.size() >= sizeof m_supply.state().m_szModulePath) {
    fault("the path is too long for the installer's reader; give a shorter one");
    return;
  }
  if (!m_bFolder && !checkContainer()) return;
  if (!checkInstallInfo()) return;
  std::string fileList;
  if (!checkFileListArchive(fileList)) return;
  // The installer reads the list in text mode: each CR LF is one line feed.
  std::string text;
  for (std::size_t i = 0; i < fileList.size(); ++i) {
    if (!(fileList[i] == '\r' && i + 1 < fileList.size() && fileList[i + 1] == '\n')) text += fileList[i];
  }
  std::FILE* stream = fmemopen(text.data(), text.size(), "r");
  if (!stream || readFileList(stream, m_supply.state()) != FileListStatus::Read) {
    if (stream) std::fclose(stream);
    fault("filelist.txt: cannot be read");
    return;
  }
  std::fclose(stream);
  checkFeatureLines();
  std::map<std::string, std::size_t> archives;
  checkArchiveLines(archives);
  checkFileLines(archives);
  const InstallationState& state = m_supply.state();
  m_strSummary = std::to_string(state.m_aFeatureLines.size()) + " features, " +
                 std::to_string(state.m_aArchiveLines.size()) + " archives, " +
                 std::to_string(state.m_aFileLines.size()) + " files";
}

// Faults of the directory: slots that do not split, entries outside the
// space between image and directory or overlapping, names given twice.
void checkSlots(PackageView& view, std::size_t readable) {
  if (readable != view.trailer.entryCount) view.faults.push_back("the trailer announces more slots than the file holds");
  std::set<std::string> names;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const PackageSlot& slot : view.slots) {
    if (!names.insert(lowerCase(slot.name)).second) view.faults.push_back("entry " + slot.name + " is named twice");
    if (static_cast<std::uint64_t>(slot.offset) + slot.size > view.trailer.directoryOffset ||
        slot.offset > kMaxPackageFileSize || slot.size > kMaxPackageFileSize) {
      view.faults.push_back("entry " + slot.name + " lies outside the space before the directory");
    }
    spans.emplace_back(slot.offset, static_cast<std::uint64_t>(slot.offset) + slot.size);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) view.faults.push_back("two entries overlap");
  }
  if (!view.slots.empty() && view.slots[0].offset != view.imageSize()) {
    view.faults.push_back("slot 0 does not describe the first entry after the executable image");
  }
}

}  // namespace

std::uint64_t PackageView::imageSize() const {
  std::uint64_t lowest = trailer.directoryOffset;
  for (const PackageSlot& slot : slots) lowest = std::min<std::uint64_t>(lowest, slot.offset);
  return hasTrailer ? lowest : fileSize;
}

bool loadPackageView(const std::string& path, PackageView& view, std::string& error) {
  view = PackageView{};
  std::vector<unsigned char> bytes;
  if (!readHostFile(path, bytes, error)) return false;
  view.fileSize = bytes.size();
  if (bytes.size() < kTrailerSize || !parseTrailer(&bytes[bytes.size() - kTrailerSize], view.trailer)) return true;
  view.hasTrailer = true;
  const std::uint64_t end = bytes.size() - kTrailerSize;
  if (view.trailer.directoryOffset > end) {
    view.faults.push_back("the directory offset " + std::to_string(view.trailer.directoryOffset) +
                          " lies beyond the trailer");
    return true;
  }
  std::size_t readable = 0;
  for (std::uint64_t i = 0; i < view.trailer.entryCount; ++i) {
    const std::uint64_t at = view.trailer.directoryOffset + i * kSlotSize;
    if (at + kSlotSize > end) break;
    ++readable;
    PackageSlot slot;
    if (parseSlot(&bytes[at], slot)) view.slots.push_back(slot);
    else view.faults.push_back("slot " + std::to_string(i) + " cannot be split into name, offset and size");
  }
  checkSlots(view, readable);
  return true;
}

std::vector<std::string> verifyTarget(const std::string& target, std::string& summary) {
  Verifier verifier(target, isFolder(target));
  verifier.run();
  summary = verifier.m_strSummary;
  return verifier.m_aFaults;
}

int runVerify(const std::string& target, std::ostream& out, std::ostream& err) {
  std::string summary;
  const std::vector<std::string> faults = verifyTarget(target, summary);
  for (const std::string& f : faults) err << "voxapack verify: " << target << ": " << f << "\n";
  if (!faults.empty()) return 1;
  out << target << ": ok (" << summary << ")\n";
  return 0;
}

int runList(const std::string& exe, std::ostream& out, std::ostream& err) {
  PackageView view;
  std::string error;
  if (!loadPackageView(exe, view, error)) {
    err << "voxapack: " << error << "\n";
    return 1;
  }
  if (!view.hasTrailer) {
    err << "voxapack: " << exe << ": carries no package\n";
    return 1;
  }
  out << "image " << view.imageSize() << " bytes, " << view.slots.size() << " entries, directory at "
      << view.trailer.directoryOffset << "\n";
  for (std::size_t i = 0; i < view.slots.size(); ++i) {
    out << i << "\t" << view.slots[i].offset << "\t" << view.slots[i].size << "\t" << view.slots[i].name << "\n";
  }
  for (const std::string& f : view.faults) err << "voxapack: " << exe << ": " << f << "\n";
  return view.faults.empty() ? 0 : 1;
}

int runExtract(const std::string& exe, const std::string& entry, const std::string& output, std::ostream& err) {
  EntrySupply supply(exe, false);
  if (!supply.state().m_bPackage) {
    err << "voxapack: " << exe << ": carries no package\n";
    return 1;
  }
  std::vector<unsigned char> bytes;
  std::string error;
  if (!supply.read(entry, bytes, error)) {
    err << "voxapack: " << exe << ": " << error << "\n";
    return 1;
  }
  const std::string target = output.empty() ? entry : output;
  if (!writeHostFile(target, bytes.data(), bytes.size(), error)) {
    err << "voxapack: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace voxapack
