#include "inspect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "dos_time.h"
#include "entries.h"
#include "fields.h"
#include "filelist.h"
#include "instinfo.h"
#include "interrupt.h"
#include "item_choice.h"
#include "layout.h"
#include "path_rules.h"
#include "signature.h"
#include "report.h"
#include "text_rules.h"
#include "web_digest_files.h"
#include "zip_reader.h"

namespace voxapack {

namespace {

// One entry's bytes inside its file: a span of the setup, or a whole file of
// a web folder.
class EntryBytes : public ZipSource {
 public:
  EntryBytes(std::shared_ptr<const HostFile> file, std::uint64_t offset, std::uint64_t size)
      : m_pFile(std::move(file)), m_nOffset(offset), m_nSize(size) {}
  std::uint64_t size() const override { return m_nSize; }
  bool read(std::uint64_t offset, void* data, std::size_t length) override {
    // Offsets count from the start of the entry. Both bounds are checked against the entry's own
    // size before the shift by m_nOffset, so a reader cannot stray into the neighbouring entry
    // even though the file goes on.
    return offset <= m_nSize && length <= m_nSize - offset && m_pFile->readAt(m_nOffset + offset, data, length);
  }

 private:
  // Shared, so the open file lives as long as the last entry handed out from it.
  std::shared_ptr<const HostFile> m_pFile;
  std::uint64_t m_nOffset;
  std::uint64_t m_nSize;
};

// Entries of a setup executable, found with the container's lookup in the
// directory the installer reads, or the files of a web folder.
class EntrySupply {
 public:
  bool open(const std::string& target, bool folder, std::string& error) {
    m_strTarget = target;
    m_bFolder = folder;
    // For a folder nothing is opened yet; entry() opens one file per name, and a missing file
    // shows up only there.
    if (folder) return true;
    auto file = std::make_shared<HostFile>();
    if (!file->open(target, error)) return false;
    m_pFile = file;
    loadPackageView(*m_pFile, m_view);
    // A file without a trailer still counts as opened. Callers have to ask hasPackage() before
    // they look up entries.
    if (!m_view.hasTrailer) return true;
    m_state.m_bPackage = 1;
    // The three arrays run in parallel, and the index that findPackageEntry returns is used for
    // all of them. It is a position among the slots that could be split, not the slot number in
    // the directory.
    for (const ListedSlot& listed : m_view.slots) {
      m_state.m_aEntryName.push_back(listed.slot.name);
      m_state.m_aEntryOffset.push_back(listed.slot.offset);
      m_state.m_aEntrySize.push_back(listed.slot.size);
    }
    return true;
  }

  bool hasPackage() const { return m_bFolder || m_state.m_bPackage; }
  const PackageView& view() const { return m_view; }

  // Null with error when the entry is missing or does not lie inside the file.
  std::unique_ptr<EntryBytes> entry(const std::string& name, std::string& error) const {
    if (m_bFolder) {
      auto file = std::make_shared<HostFile>();
      if (!file->open(joinPath(m_strTarget, name), error)) return nullptr;
      const std::uint64_t size = file->size();
      // The size is taken before the call because the file pointer is moved away in the same
      // argument list.
      return std::make_unique<EntryBytes>(std::move(file), 0, size);
    }
    const int slot = findPackageEntry(m_state, name);
    if (slot < 0) {
      error = "not in the package";
      return nullptr;
    }
    const std::uint64_t offset = m_state.m_aEntryOffset[slot];
    const std::uint64_t size = m_state.m_aEntrySize[slot];
    // The installer reads both numbers as signed.
    if (offset > kMaxPackageFileSize || size > kMaxPackageFileSize || offset + size > m_pFile->size()) {
      error = "its slot (offset " + std::to_string(offset) + ", size " + std::to_string(size) +
              ") reaches past the end of the file";
      return nullptr;
    }
    return std::make_unique<EntryBytes>(m_pFile, offset, size);
  }

  bool readWhole(const std::string& name, std::vector<unsigned char>& bytes, std::string& error) const {
    std::unique_ptr<EntryBytes> source = entry(name, error);
    if (!source) return false;
    bytes.resize(static_cast<std::size_t>(source->size()));
    // An empty entry is a success with no bytes, and no read is attempted for it.
    if (!bytes.empty() && !source->read(0, bytes.data(), bytes.size())) {
      error = "cannot be read";
      return false;
    }
    return true;
  }

  // Handed out for writing: the parsers called by Verifier fill it, and the later checks read
  // their lines back from it.
  InstallationState& state() { return m_state; }

 private:
  std::string m_strTarget;
  bool m_bFolder = false;
  std::shared_ptr<const HostFile> m_pFile;
  PackageView m_view;
  InstallationState m_state;
};

// Takes an item's data to check it and keeps none of it.
class DiscardSink : public ZipSink {
 public:
  bool write(const void*, std::size_t) override { return true; }
};

class TextSink : public ZipSink {
 public:
  bool write(const void* data, std::size_t length) override {
    // Data may arrive in several pieces. The text is used only after readItem has returned
    // kUnzipOk, since a failed item may leave a part of it here.
    m_strText.append(static_cast<const char*>(data), length);
    return true;
  }
  std::string m_strText;
};

std::string unzipFault(UnzipError code) {
  return std::string(describeUnzipError(code)) + " (error " + std::to_string(code) + ")";
}

// Runs the checks over one target and gathers what they find. Steps returning bool say whether the
// next step has anything to work on, and they add a fault before they return false; the void steps
// report and go on. That is why an empty fault list after run() means that every step was reached.
class Verifier {
 public:
  Verifier(const std::string& target, bool folder) : m_strTarget(target), m_bFolder(folder) {}
  void run();
  std::vector<std::string> m_aFaults;
  std::string m_strSummary;

 private:
  void fault(const std::string& what) { m_aFaults.push_back(what); }
  bool checkContainer();
  bool checkInstallInfo();
  bool checkFileListArchive(std::string& fileList);
  bool readFileListLines(const std::string& fileList);
  void checkFeatureLines();
  void checkArchiveLines(std::map<std::string, std::size_t>& archives);
  void checkFileLines(const std::map<std::string, std::size_t>& archives);
  void checkArchive(const std::string& key, const std::vector<std::size_t>& fileLines);
  bool openArchive(const std::string& name, std::unique_ptr<EntryBytes>& source, ZipArchive& archive);

  std::string m_strTarget;
  bool m_bFolder;
  EntrySupply m_supply;
  // Set as soon as filelist.zip holds an item of the manifest's name, whereas the text is stored
  // only if that item unpacks.
  bool m_bHasDigestManifest = false;
  std::string m_strDigestManifest;
};

// False when there is no package to look into.
bool Verifier::checkContainer() {
  std::string error;
  if (!m_supply.open(m_strTarget, m_bFolder, error)) {
    fault(error);
    return false;
  }
  if (!m_supply.hasPackage()) {
    fault("no package: the file does not end with the \"VOXASETUPDATA\" trailer");
    return false;
  }
  // Directory faults do not end the run; the entries that can still be found are checked as well.
  // For a folder the view is empty and adds nothing.
  for (const std::string& f : m_supply.view().faults) fault(f);
  return true;
}

bool Verifier::checkInstallInfo() {
  std::vector<unsigned char> bytes;
  std::string error;
  if (!m_supply.readWhole(kInstallInfoName, bytes, error)) {
    fault(std::string(kInstallInfoName) + ": " + error);
    return false;
  }
  // The parser takes ownership of its block, so it gets a copy, and bytes stays available for the
  // field check below. At least one byte is allocated, so the block is never of zero length.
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
  // The value is not needed, only whether the field is there. Neither this fault nor the mask
  // fault below ends the step.
  field(std::string(bytes.begin(), bytes.end()), InstallInfoRecord::kLanguageMask, missing);
  if (missing) fault("instinfo.txt: field 8 (language mask) is missing");
  // Only the low fifteen bits count, and one clear bit among them is enough to pass: 0x7FFE is
  // accepted, 0x7FFF is reported, whatever the higher bits hold.
  if ((state.m_nFlags & 0x7FFF) == 0x7FFF) fault("instinfo.txt: the language mask " + std::to_string(state.m_nFlags) +
                                      " leaves no language to offer");
  std::unique_ptr<EntryBytes> fileList = m_supply.entry("filelist.zip", error);
  if (!fileList) {
    fault("filelist.zip: " + error);
    return false;
  }
  // The cast through uint32_t keeps a negative number from being sign-extended: -1 is compared as
  // 4294967295, not as the largest 64-bit value.
  if (static_cast<std::uint64_t>(static_cast<uint32_t>(expected)) != fileList->size()) {
    fault("instinfo.txt: field 5 says filelist.zip has " + std::to_string(expected) + " bytes; it has " +
          std::to_string(fileList->size()));
    return false;
  }
  return true;
}

// Opens the archive and checks every item's data against its CRC.
bool Verifier::openArchive(const std::string& name, std::unique_ptr<EntryBytes>& source, ZipArchive& archive) {
  std::string error;
  // The archive goes on reading from source after this method returns, so the caller owns both.
  // Callers declare source first, which makes it outlive the archive.
  source = m_supply.entry(name, error);
  if (!source) {
    fault(name + ": " + error);
    return false;
  }
  const UnzipError code = archive.open(*source);
  if (code != kUnzipOk) {
    fault(name + ": not a readable ZIP archive: " + unzipFault(code));
    return false;
  }
  for (std::size_t i = 0; i < archive.items().size(); ++i) {
    DiscardSink sink;
    const UnzipError read = archive.readItem(i, sink);
    // A damaged item is reported without failing the call, so the caller can still compare the
    // names, sizes and times from the ZIP directory.
    if (read != kUnzipOk) fault(name + ": item " + archive.items()[i].name + " is damaged: " + unzipFault(read));
  }
  return true;
}

bool Verifier::checkFileListArchive(std::string& fileList) {
  std::unique_ptr<EntryBytes> source;
  ZipArchive archive;
  if (!openArchive("filelist.zip", source, archive)) return false;
  bool haveList = false;
  bool haveUnicows = false;
  for (std::size_t i = 0; i < archive.items().size(); ++i) {
    const std::string& name = archive.items()[i].name;
    // Item names are compared without regard to case. A missing unicows.dll is a fault but does
    // not stop the run; only the lack of a readable filelist.txt does, as there would be no lines
    // to check.
    if (sameIgnoringCase(name, "unicows.dll")) haveUnicows = true;
    if (sameIgnoringCase(name, kWebDigestManifestName)) {
      TextSink sink;
      if (archive.readItem(i, sink) == kUnzipOk) m_strDigestManifest = sink.m_strText;
      m_bHasDigestManifest = true;
    }
    if (sameIgnoringCase(name, "filelist.txt")) {
      TextSink sink;
      if (archive.readItem(i, sink) == kUnzipOk) {
        fileList = sink.m_strText;
        haveList = true;
      }
    }
  }
  if (!haveUnicows) fault("filelist.zip: holds no unicows.dll");
  if (!haveList) fault("filelist.zip: holds no readable filelist.txt");
  return haveList;
}

// The installer reads the list in text mode: each CR LF is one line feed.
bool Verifier::readFileListLines(const std::string& fileList) {
  std::string text;
  for (std::size_t i = 0; i < fileList.size(); ++i) {
    // Only a CR directly before a LF is dropped, so "a\r\r\nb" becomes "a\r\nb", and a lone CR
    // stays in its line.
    if (!(fileList[i] == '\r' && i + 1 < fileList.size() && fileList[i + 1] == '\n')) text += fileList[i];
  }
  // The stream reads from text's own buffer, so text has to stay alive and unchanged until fclose.
  // A stream that cannot be opened is reported like a list that cannot be read.
  std::FILE* stream = fmemopen(text.data(), text.size(), "r");
  const bool read = stream && readFileList(stream, m_supply.state()) == FileListStatus::kRead;
  if (stream) std::fclose(stream);
  if (!read) fault("filelist.txt: cannot be read");
  return read;
}

void Verifier::checkFeatureLines() {
  const InstallationState& state = m_supply.state();
  for (std::size_t v = 0; v < state.m_aFeatureLines.size(); ++v) {
    int missing = 0;
    // Asking for the last required field is enough to find a line that is too short; its value is
    // not used. The features are numbered by their position in the list, which is also how archive
    // lines refer to them.
    field(state.m_aFeatureLines[v], FeatureRecord::kRestartFlags, missing);
    if (missing) {
      fault("filelist.txt: feature " + std::to_string(v) + " has fewer than " +
            std::to_string(FeatureRecord::kRestartFlags + 1) + " fields");
    }
  }
}

// Builds the entry name of an archive from the numbers in a line: feature "2" and archive "1" give
// "2-1.zip". Archive lines and file lines both go through it, so the names can serve as map keys
// that match between the two.
std::string archiveKey(const std::string& feature, const std::string& archive) {
  return std::to_string(static_cast<unsigned>(readDecimal(feature))) + "-" +
         std::to_string(static_cast<unsigned>(readDecimal(archive))) + ".zip";
}

void Verifier::checkArchiveLines(std::map<std::string, std::size_t>& archives) {
  const InstallationState& state = m_supply.state();
  for (std::size_t a = 0; a < state.m_aArchiveLines.size(); ++a) {
    const std::string& line = state.m_aArchiveLines[a];
    int missing = 0;
    const std::string feature = field(line, ArchiveRecord::kFeature, missing).substr(1);
    const std::string number = field(line, ArchiveRecord::kArchive, missing);
    const std::string size = field(line, ArchiveRecord::kSize, missing);
    // Read only to notice a line that ends early; the time itself is not compared here.
    field(line, ArchiveRecord::kTimeHigh, missing);
    if (missing) {
      fault("filelist.txt: archive line " + std::to_string(a) + " has fewer than " +
            std::to_string(ArchiveRecord::kTimeHigh + 1) + " fields");
      continue;
    }
    const std::string name = archiveKey(feature, number);
    if (static_cast<std::size_t>(readDecimal(feature)) >= state.m_aFeatureLines.size()) {
      // An unknown feature does not end the check of this line, so the entry behind it is still
      // looked up and measured.
      fault("filelist.txt: archive " + name + " belongs to no feature");
    }
    std::string error;
    const std::unique_ptr<EntryBytes> entry = m_supply.entry(name, error);
    if (!entry) {
      fault(name + ": named by the file list but not in the package");
      continue;
    }
    if (entry->size() != static_cast<std::uint64_t>(readDecimal(size))) {
      fault(name + ": the file list says " + size + " bytes; the entry has " + std::to_string(entry->size()));
      continue;
    }
    // Reached only when the entry exists and has the recorded size. checkFileLines opens an
    // archive only if it is listed here.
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
    field(line, FileRecord::kTrailing, missing);
    if (missing) {
      fault("filelist.txt: file line " + std::to_string(j) + " lacks fields or its final comma");
      continue;
    }
    const std::string directory = field(line, FileRecord::kDirectory, missing);
    const std::string fileName = field(line, FileRecord::kFileName, missing);
    if (!isSafeFileLocation(directory, fileName)) {
      fault("filelist.txt: file line " + std::to_string(j) + " (" + directory + "," + fileName +
            ") has no place inside its destination: the installer refuses the file list as damaged");
      continue;
    }
    const std::string name =
        archiveKey(field(line, FileRecord::kFeature, missing), field(line, FileRecord::kArchive, missing));
    if (!archives.count(name)) {
      fault("filelist.txt: file " + field(line, FileRecord::kFileName, missing) + " is carried by " + name +
            ", which has no archive line");
      continue;
    }
    linesOf[name].push_back(j);
  }
  for (const auto& [name, lines] : linesOf) checkArchive(name, lines);
}

// Whether an item is the file's own: its name ends with the item path, whose
// macro brackets and drive colon no item name can carry.
bool endsWithItemPath(const std::string& item, const std::string& itemPath) {
  // With the path "<dir>\a.txt" the tail is "dir\a.txt", and an item named "files\dir\a.txt" ends
  // with it.
  std::string tail;
  for (char c : itemPath) {
    if (c != '<' && c != '>' && c != ':') tail += c;
  }
  return endsWithIgnoringCase(item, tail);
}

void Verifier::checkArchive(const std::string& name, const std::vector<std::size_t>& fileLines) {
  std::unique_ptr<EntryBytes> source;
  ZipArchive archive;
  if (!openArchive(name, source, archive)) return;
  std::vector<std::string> items;
  // Keeps the order of archive.items(), so the index that matchItem returns is valid in both
  // lists.
  for (const ZipEntry& entry : archive.items()) items.push_back(itemChoiceName(entry.name));
  std::set<int> taken;
  const InstallationState& state = m_supply.state();
  for (std::size_t j : fileLines) {
    const std::string& line = state.m_aFileLines[j];
    int missing = 0;
    const std::string fileName = field(line, FileRecord::kFileName, missing);
    const std::string itemPath = itemPathOf(field(line, FileRecord::kDirectory, missing), fileName);
    // The choice is left to matchItem, and its result is then judged on its own: no match ends the
    // check of this file, while a match with another file's item is reported and still compared by
    // size and time.
    const int chosen = matchItem(itemPath, items);
    const std::string who = name + ": file " + itemPath;
    if (chosen < 0) {
      fault(who + " matches no item");
      continue;
    }
    if (!endsWithItemPath(items[chosen], itemPath)) {
      fault(who + " would be installed from item " + items[chosen] + ", which is another file");
    }
    // insert() says false when an earlier line already took the item, so the fault is attached to
    // the second file and the later ones.
    if (!taken.insert(chosen).second) fault(who + " takes item " + items[chosen] + ", which another file takes too");
    const ZipEntry& entry = archive.items()[chosen];
    if (entry.size != static_cast<std::uint64_t>(readDecimal(field(line, FileRecord::kSize, missing)))) {
      fault(who + ": its size differs from item " + items[chosen]);
    }
    const std::uint64_t recorded =
        composeTime(field(line, FileRecord::kTimeLow, missing), field(line, FileRecord::kTimeHigh, missing));
    // The recorded time has to be that of the stamp, not of the source file: a file changed at
    // 12:00:01 is stamped 12:00:00, and the list must say 12:00:00 too. The braces take the time
    // first, then the date.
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
  // Each of these steps supplies what the next one reads: the entries, the install info, the list
  // text and finally the split lines. A stop here leaves m_strSummary empty, but at least one
  // fault has been recorded by then.
  if (!checkContainer() || !checkInstallInfo()) return;
  std::string fileList;
  if (!checkFileListArchive(fileList) || !readFileListLines(fileList)) return;
  checkFeatureLines();
  std::map<std::string, std::size_t> archives;
  // Has to run before checkFileLines, which looks up its archives in the map filled here.
  checkArchiveLines(archives);
  checkFileLines(archives);
  // A folder built before digests existed has no manifest; its setup checks nothing.
  if (m_bFolder && m_bHasDigestManifest) {
    for (const std::string& f : checkFolderDigests(m_strTarget, m_strDigestManifest)) fault(f);
  }
  const InstallationState& state = m_supply.state();
  m_strSummary = std::to_string(state.m_aFeatureLines.size()) + " features, " +
                 std::to_string(state.m_aArchiveLines.size()) + " archives, " +
                 std::to_string(state.m_aFileLines.size()) + " files";
  if (m_bFolder) m_strSummary += m_bHasDigestManifest ? ", entry digests match" : ", no entry digests";
}

// Faults of the directory: a trailer announcing more slots than the file
// holds, slots that do not split, entries outside the space between image and
// directory or overlapping, names given twice.
void checkSlots(PackageView& view, std::uint64_t readable) {
  // The subtraction cannot wrap, because loadPackageView calls this only after it has read a
  // trailer that ends at trailerEnd. A bad offset also spoils the slot count, so only one of the
  // two faults is given.
  if (view.trailer.directoryOffset > view.trailerEnd - kTrailerSize) {
    view.faults.push_back("the directory offset " + std::to_string(view.trailer.directoryOffset) +
                          " lies beyond the trailer");
  } else if (readable != view.trailer.entryCount) {
    view.faults.push_back("the trailer announces " + std::to_string(view.trailer.entryCount) +
                          " slots; the file holds " + std::to_string(readable));
  }
  std::set<std::string> names;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const ListedSlot& listed : view.slots) {
    const PackageSlot& slot = listed.slot;
    // Names are compared in lower case, so "A.zip" and "a.zip" count as the same entry.
    if (!names.insert(lowerCase(slot.name)).second) view.faults.push_back("entry " + slot.name + " is named twice");
    // The sum is widened to 64 bits first, so that a large offset and size cannot wrap round to a
    // small end.
    if (static_cast<std::uint64_t>(slot.offset) + slot.size > view.trailer.directoryOffset ||
        slot.offset > kMaxPackageFileSize || slot.size > kMaxPackageFileSize) {
      view.faults.push_back("entry " + slot.name + " lies outside the space before the directory");
    }
    spans.emplace_back(slot.offset, static_cast<std::uint64_t>(slot.offset) + slot.size);
  }
  // Once sorted by start, comparing neighbours is enough: if any two spans overlap, some
  // neighbouring pair does. An entry that starts at 100 right after one that ends at 100 is
  // accepted.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) view.faults.push_back("two entries overlap");
  }
  // imageSize() is the lowest offset in use, so this demands that the first slot describe the
  // lowest entry. With slot offsets 500 and 300 the image ends at 300 and the first slot is
  // reported.
  if (!view.slots.empty() && view.slots[0].slot.offset != view.imageSize()) {
    view.faults.push_back("slot " + std::to_string(view.slots[0].number) +
                          " does not describe the first entry after the executable image");
  }
}

// Copies the entry to out in pieces, so that no entry is held whole.
bool copyEntry(EntryBytes& entry, std::ostream& out) {
  std::vector<char> buffer(1 << 20);
  // An empty entry skips the loop and succeeds with nothing written.
  for (std::uint64_t at = 0; at < entry.size();) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), entry.size() - at));
    if (!entry.read(at, buffer.data(), n) || !out.write(buffer.data(), static_cast<std::streamsize>(n))) return false;
    at += n;
  }
  // The flush belongs to the result, since data still held in the stream's buffer could otherwise
  // fail to be written after success was returned.
  return static_cast<bool>(out.flush());
}

}  // namespace

// The image size is not stored but derived: everything before the lowest entry, or before the
// directory if there are no entries. The start of the trailer is the upper limit, so a directory
// offset beyond it cannot stretch the image. Without a package the whole file is the image.
std::uint64_t PackageView::imageSize() const {
  if (!hasTrailer) return fileSize;
  std::uint64_t lowest = std::min<std::uint64_t>(trailer.directoryOffset, trailerEnd - kTrailerSize);
  for (const ListedSlot& listed : slots) lowest = std::min<std::uint64_t>(lowest, listed.slot.offset);
  return lowest;
}

void loadPackageView(const HostFile& file, PackageView& view) {
  view = PackageView{};
  view.fileSize = file.size();
  unsigned char headers[kPeHeaderProbeSize];
  // A file shorter than the probe is read to its end, as readAt refuses a request that reaches
  // beyond it.
  const std::size_t probe = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), sizeof headers));
  const FileReader reader = [&file](std::uint64_t offset, unsigned char* bytes, std::size_t length) {
    return file.readAt(offset, bytes, length);
  };
  // The trailer is looked for at the end that locatePackageEnd names, which need not be the end of
  // the file. If the headers cannot be read, the file size stands in.
  view.trailerEnd = file.readAt(0, headers, probe) ? locatePackageEnd(headers, probe, file.size(), reader) : file.size();
  unsigned char trailer[kTrailerSize];
  // The length test has to come first, because the subtraction after it would wrap for a shorter
  // file. Leaving here is no error: hasTrailer stays false and callers decide what that means.
  if (view.trailerEnd < kTrailerSize || !file.readAt(view.trailerEnd - kTrailerSize, trailer, kTrailerSize) ||
      !parseTrailer(trailer, view.trailer)) {
    return;
  }
  view.hasTrailer = true;
  std::uint64_t readable = 0;
  // As the installer reads it: a seek beyond the signed range fails, and the
  // first slot the file cannot fill ends the directory.
  if (view.trailer.directoryOffset <= kMaxPackageFileSize) {
    // The count comes from the file and may be far too high; the first failing read ends the loop.
    // The index is widened before the multiplication so that such a count cannot wrap the offset.
    for (std::uint32_t i = 0; i < view.trailer.entryCount; ++i) {
      unsigned char bytes[kSlotSize];
      if (!file.readAt(view.trailer.directoryOffset + std::uint64_t(i) * kSlotSize, bytes, kSlotSize)) break;
      // Counts slots that could be read, even if they cannot be split. A bad slot is therefore
      // reported once as unsplittable and not again as a wrong slot count.
      ++readable;
      ListedSlot listed;
      listed.number = i;
      if (parseSlot(bytes, listed.slot)) view.slots.push_back(listed);
      else view.faults.push_back("slot " + std::to_string(i) + " cannot be split into name, offset and size");
    }
  }
  checkSlots(view, readable);
}

bool loadPackageView(const std::string& path, PackageView& view, std::string& error) {
  HostFile file;
  // False means only that the file could not be opened; a file without a package gives true, and
  // runList tests hasTrailer itself.
  if (!file.open(path, error)) return false;
  loadPackageView(file, view);
  return true;
}

std::vector<std::string> verifyTarget(const std::string& target, std::string& summary) {
  // A path that does not exist is not a folder, so it is treated as a setup, and the failure to
  // open it becomes the only fault.
  Verifier verifier(target, isDirectory(target));
  verifier.run();
  summary = verifier.m_strSummary;
  return verifier.m_aFaults;
}

int runVerify(const std::string& target, std::ostream& out, std::ostream& err) {
  std::string summary;
  const std::vector<std::string> faults = verifyTarget(target, summary);
  // Faults go to err and the one line of success to out, so out stays empty unless the target
  // passed.
  for (const std::string& f : faults) report(err, target + ": " + f);
  if (!faults.empty()) return 1;
  out << target << ": ok (" << summary << ")\n";
  return 0;
}

int runList(const std::string& exe, std::ostream& out, std::ostream& err) {
  PackageView view;
  std::string error;
  if (!loadPackageView(exe, view, error)) {
    report(err, error);
    return 1;
  }
  if (!view.hasTrailer) {
    report(err, exe + ": carries no package");
    return 1;
  }
  out << "image " << view.imageSize() << " bytes, " << view.slots.size() << " entries, directory at "
      << view.trailer.directoryOffset << "\n";
  for (const ListedSlot& listed : view.slots) {
    out << listed.number << "\t" << listed.slot.offset << "\t" << listed.slot.size << "\t" << listed.slot.name << "\n";
  }
  // The list is printed in full before the faults, so a damaged directory can still be looked at;
  // the result is then 1.
  for (const std::string& f : view.faults) report(err, exe + ": " + f);
  return view.faults.empty() ? 0 : 1;
}

int runExtract(const std::string& exe, const std::string& entry, const std::string& output, std::ostream& out,
               std::ostream& err) {
  EntrySupply supply;
  std::string error;
  if (!supply.open(exe, false, error)) {
    report(err, error);
    return 1;
  }
  // Directory faults are not consulted here: an entry can be taken out of a damaged package as
  // long as its own slot lies inside the file.
  if (!supply.hasPackage()) {
    report(err, exe + ": carries no package");
    return 1;
  }
  std::unique_ptr<EntryBytes> bytes = supply.entry(entry, error);
  if (!bytes) {
    report(err, exe + ": " + entry + ": " + error);
    return 1;
  }
  if (output == "-") {
    if (copyEntry(*bytes, out)) return 0;
    report(err, exe + ": " + entry + ": cannot be written to standard output");
    return 1;
  }
  // Without an output name the entry keeps its own name, relative to the current folder.
  const std::string target = output.empty() ? entry : output;
  // Renaming over the setup would replace it with one of its entries. The test compares the files
  // rather than the spelling, so a link or another path to the setup is caught too.
  if (isSameFile(target, exe)) {
    report(err, target + ": is the setup being read; name another output with -o");
    return 1;
  }
  // Written beside the target and renamed, so that a failure or an interrupt
  // leaves the old file (or none), never a part.
  const std::string partial = target + ".part";
  InterruptCleanup cleanup;
  // Registered before the file is created, so there is no moment at which an interrupt finds a
  // partial file that is not yet known.
  cleanup.removeOnInterrupt(partial);
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  const bool copied = file && copyEntry(*bytes, file);
  // Closed before the test below, because closing can still fail to write buffered data, and that
  // shows only in the state of the stream.
  file.close();
  if (!copied || !file || std::rename(partial.c_str(), target.c_str()) != 0) {
    // Taken before std::remove, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(partial.c_str());
    report(err, target + ": cannot be written: " + reason);
    return 1;
  }
  // Only after the rename is the name released; by then the data stands under the target's name
  // and no partial file is left.
  cleanup.keep(partial);
  return 0;
}

}  // namespace voxapack
