#include "build_command.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

#include "container.h"
#include "description.h"
#include "host_files.h"
#include "layout.h"
#include "report.h"
#include "set_web.h"
#include "web_digest_files.h"
#include "zip_writer.h"

#ifndef VOXAPACK_DEFAULT_STUB
#define VOXAPACK_DEFAULT_STUB "voxasetup.exe"
#endif
#ifndef VOXAPACK_DEFAULT_UNICOWS
#define VOXAPACK_DEFAULT_UNICOWS "unicows.dll"
#endif

namespace voxapack {

namespace {

// One entry of the package, kept as a host file until it is appended.
struct EntryFile {
  std::string name;
  std::string path;
};

// Progress of the compression: the share of all input bytes compressed so
// far, over every archive being written at the same time.
class ProgressLine {
 public:
  ProgressLine(bool enabled, std::ostream& err, const PackagePlan& plan) : m_bEnabled(enabled), m_err(err) {
    for (const PlannedArchive& archive : plan.archives) {
      std::uint64_t bytes = 1;
      for (const PlannedFile& file : archive.files) bytes += file.source.size;
      m_aBytes.push_back(bytes);
      m_nTotal += bytes;
    }
    m_aDone.assign(m_aBytes.size(), 0.0);
  }
  void show(std::size_t archive, double done) {
    if (!m_bEnabled) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aDone[archive] = done;
    double compressed = 0;
    std::size_t finished = 0;
    for (std::size_t a = 0; a < m_aBytes.size(); ++a) {
      compressed += m_aDone[a] * static_cast<double>(m_aBytes[a]);
      finished += m_aDone[a] >= 1.0;
    }
    const int percent = static_cast<int>(100 * compressed / static_cast<double>(m_nTotal));
    if (percent == m_nShown && finished == m_nFinished) return;
    m_nShown = percent;
    m_nFinished = finished;
    m_err << "\rcompressing: " << percent << "%, " << finished << " of " << m_aBytes.size() << " archives   "
          << std::flush;
  }
  void finish() {
    if (m_bEnabled) m_err << "\n";
  }

 private:
  bool m_bEnabled;
  std::ostream& m_err;
  std::mutex m_mutex;
  std::vector<std::uint64_t> m_aBytes;
  std::vector<double> m_aDone;
  std::uint64_t m_nTotal = 0;
  int m_nShown = -1;
  std::size_t m_nFinished = 0;
};

// The installer reads entry sizes as signed 32-bit numbers, from the package
// directory and from the file list alike, so a web folder is bound too.
std::string tooLarge(std::uint64_t size) {
  return std::to_string(size) + " bytes, but an entry must stay below 2 GiB";
}

bool writeComponentArchive(PlannedArchive& archive, const std::string& folder, ProgressLine& progress,
                           std::size_t index, std::string& error) {
  std::vector<ZipInput> inputs;
  for (const PlannedFile& file : archive.files) {
    ZipInput input;
    input.itemName = file.itemName;
    input.hostPath = file.source.path;
    input.stamp = file.stamp;
    inputs.push_back(std::move(input));
  }
  const std::string path = folder + "/" + archive.entryName();
  if (!writeZip(path, inputs, [&](double done) { progress.show(index, done); }, error)) return false;
  progress.show(index, 1.0);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = path + ": cannot be read back";
    return false;
  }
  archive.compressedSize = static_cast<std::uint64_t>(info.st_size);
  if (archive.compressedSize > kMaxPackageFileSize) {
    error = path + ": " + tooLarge(archive.compressedSize) + "; give the feature a smaller archive_limit";
    return false;
  }
  return true;
}

// Archives are independent, so they are compressed on every processor at once;
// the entries keep the plan's order whatever order they finish in.
bool writeComponentArchives(PackagePlan& plan, const std::string& folder, std::vector<EntryFile>& entries,
                            ProgressLine& progress, std::string& error) {
  const std::size_t count = plan.archives.size();
  std::vector<std::string> errors(count);
  std::atomic<std::size_t> next{0};
  auto work = [&]() {
    for (std::size_t a = next++; a < count; a = next++) writeComponentArchive(plan.archives[a], folder, progress, a, errors[a]);
  };
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(count, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than processors: the ones started, and this one, do the work.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  progress.finish();
  for (std::size_t a = 0; a < count; ++a) {
    if (!errors[a].empty()) {
      error = errors[a];
      return false;
    }
    entries.push_back(EntryFile{plan.archives[a].entryName(), folder + "/" + plan.archives[a].entryName()});
  }
  return true;
}

// A web build's archive also carries the digests of the other entries.
bool writeFileListArchive(const Product& product, const PackagePlan& plan, const std::string& unicows,
                          const std::string& manifest, const std::string& path, std::string& error) {
  std::string text;
  if (!fileListText(product, plan, text, error)) return false;
  std::vector<ZipInput> inputs(2);
  inputs[0].itemName = "filelist.txt";
  inputs[0].data.assign(text.begin(), text.end());
  inputs[0].stamp = plan.latestStamp;
  inputs[1].itemName = "unicows.dll";
  inputs[1].hostPath = unicows;
  inputs[1].stamp = plan.latestStamp;
  if (!manifest.empty()) {
    ZipInput digests;
    digests.itemName = kWebDigestManifestName;
    digests.data.assign(manifest.begin(), manifest.end());
    digests.stamp = plan.latestStamp;
    inputs.push_back(std::move(digests));
  }
  return writeZip(path, inputs, ZipProgress(), error);
}

// The manifest of the entries written so far (all but the two the stub's slot covers).
bool manifestOf(const std::vector<EntryFile>& extras, const std::vector<EntryFile>& archives, std::string& manifest,
                std::string& error) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const EntryFile& entry : extras) entries.emplace_back(entry.name, entry.path);
  for (const EntryFile& entry : archives) entries.emplace_back(entry.name, entry.path);
  return digestManifest(entries, manifest, error);
}

bool copyExtras(const Product& product, const std::string& folder, std::vector<EntryFile>& entries,
                std::string& error) {
  for (const ExtraEntry& extra : product.extras) {
    const std::string source = extra.source[0] == '/' ? extra.source : product.baseDir + "/" + extra.source;
    struct stat info;
    if (stat(source.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > kMaxPackageFileSize) {
      error = extra.origin.file + ":" + std::to_string(extra.origin.line) + ": " + source + ": " +
              tooLarge(static_cast<std::uint64_t>(info.st_size));
      return false;
    }
    std::vector<unsigned char> bytes;
    if (!readHostFile(source, bytes, error)) {
      error = extra.origin.file + ":" + std::to_string(extra.origin.line) + ": " + error;
      return false;
    }
    const std::string path = folder + "/" + extra.entryName;
    if (!writeHostFile(path, bytes.data(), bytes.size(), error)) return false;
    entries.push_back(EntryFile{extra.entryName, path});
  }
  return true;
}

// Writes every entry into folder: instinfo.txt, filelist.zip, the optional
// programs and picture, then the component archives.
bool writeEntries(const Product& product, PackagePlan& plan, const BuildOptions& options, const std::string& unicows,
                  const std::string& folder, std::vector<EntryFile>& entries, std::ostream& err) {
  std::string error;
  ProgressLine progress(options.progress, err, plan);
  std::vector<EntryFile> archives;
  if (!writeComponentArchives(plan, folder, archives, progress, error)) {
    report(err, error);
    return false;
  }
  std::vector<EntryFile> extras;
  std::string manifest;
  if (!copyExtras(product, folder, extras, error) ||
      (!options.webDir.empty() && !manifestOf(extras, archives, manifest, error))) {
    report(err, error);
    return false;
  }
  const std::string fileList = folder + "/filelist.zip";
  if (!writeFileListArchive(product, plan, unicows, manifest, fileList, error)) {
    report(err, error);
    return false;
  }
  struct stat info;
  stat(fileList.c_str(), &info);
  const std::string instInfo = installInfoText(product, static_cast<std::uint64_t>(info.st_size));
  if (!writeHostFile(folder + "/instinfo.txt", instInfo.data(), instInfo.size(), error)) {
    report(err, error);
    return false;
  }
  entries.push_back(EntryFile{"instinfo.txt", folder + "/instinfo.txt"});
  entries.push_back(EntryFile{"filelist.zip", fileList});
  entries.insert(entries.end(), extras.begin(), extras.end());
  entries.insert(entries.end(), archives.begin(), archives.end());
  return true;
}

bool hasPackage(const MappedFile& image) {
  return image.size() >= kTrailerSize && isPackageMagic(image.data() + image.size() - kMagicSize);
}

bool readStub(const std::string& path, MappedFile& image, std::ostream& err) {
  std::string error;
  if (!image.open(path, error)) {
    report(err, "cannot read the setup stub: " + error + " (build the win32 tree first, or name one with --stub)");
    return false;
  }
  if (hasPackage(image)) {
    report(err, path + ": already carries a package; give the plain voxasetup.exe as --stub");
    return false;
  }
  return true;
}

bool appendEntries(const MappedFile& image, const std::vector<EntryFile>& entries,
                   const std::string& output, std::ostream& err) {
  std::vector<std::unique_ptr<MappedFile>> mapped;
  std::vector<PackageItem> items;
  std::string error;
  for (const EntryFile& entry : entries) {
    mapped.push_back(std::make_unique<MappedFile>());
    if (!mapped.back()->open(entry.path, error)) {
      report(err, error);
      return false;
    }
    items.push_back(PackageItem{entry.name, mapped.back()->data(), mapped.back()->size()});
  }
  // Refused sizes and names fail here, before anything is written.
  std::vector<unsigned char> tail;
  if (!buildPackageTail(image.size(), items, tail, error)) {
    report(err, output + ": " + error);
    return false;
  }
  const std::string partial = output + ".part";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) {
    report(err, partial + ": cannot be created");
    return false;
  }
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (!writePackage(out, image.size(), items, error)) {
    out.close();
    std::remove(partial.c_str());
    report(err, output + ": " + error);
    return false;
  }
  out.close();
  if (!out || std::rename(partial.c_str(), output.c_str()) != 0) {
    std::remove(partial.c_str());
    report(err, output + ": cannot be written");
    return false;
  }
  chmod(output.c_str(), 0755);
  return true;
}

// Component archives left in a web folder by an earlier build would be served
// although no file list names them any more.
void removeStaleArchives(const std::string& folder) {
  static const std::regex archiveName("[0-9]+-[0-9]+\\.zip");
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    if (std::regex_match(entry->d_name, archiveName)) stale.push_back(folder + "/" + entry->d_name);
  }
  closedir(dir);
  for (const std::string& path : stale) unlink(path.c_str());
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The stub of a web build, with the digests of its folder's "instinfo.txt" and
// "filelist.zip" in its digest slot. A stub built before digests existed has
// no slot: its setup checks nothing, which the publisher is told.
bool writeWebStub(const MappedFile& image, const std::string& folder, const std::string& output, std::ostream& err) {
  std::vector<unsigned char> stub(image.data(), image.data() + image.size());
  std::string value;
  std::string error;
  if (!digestSlotValueOf(folder, value, error)) {
    report(err, error);
    return false;
  }
  if (!writeDigestSlot(stub, value, error)) {
    report(err, "warning: no digests recorded in the setup (" + error + "); it cannot check what it downloads");
  }
  if (!writeHostFile(output, stub.data(), stub.size(), error)) {
    report(err, error);
    return false;
  }
  chmod(output.c_str(), 0755);
  return true;
}

}  // namespace

std::string defaultStubPath() { return VOXAPACK_DEFAULT_STUB; }

std::string defaultUnicowsPath(const std::string& stub) {
  const std::string beside = directoryPart(stub) + "/unicows.dll";
  if (hostFileExists(beside)) return beside;
  return VOXAPACK_DEFAULT_UNICOWS;
}

int runBuild(const BuildOptions& options, std::ostream& err) {
  Product product;
  PackagePlan plan;
  std::vector<std::string> errors;
  if (!readDescription(options.description, product, errors) || !planPackage(product, plan, errors)) {
    for (const std::string& error : errors) err << error << "\n";
    return 1;
  }
  const std::string stub = options.stub.empty() ? defaultStubPath() : options.stub;
  const std::string unicows = options.unicows.empty() ? defaultUnicowsPath(stub) : options.unicows;
  if (!hostFileExists(unicows)) {
    report(err, unicows + ": unicows.dll not found (build the win32 tree first, or name it with --unicows)");
    return 1;
  }
  if (sameFile(stub, options.output)) {
    report(err, options.output + ": is the stub itself; name another output with -o");
    return 1;
  }
  MappedFile image;
  if (!readStub(stub, image, err)) return 1;
  std::vector<EntryFile> entries;
  if (!options.webDir.empty()) {
    std::string error;
    if (!makeDirectories(options.webDir, error)) {
      report(err, error);
      return 1;
    }
    removeStaleArchives(options.webDir);
    if (!writeEntries(product, plan, options, unicows, options.webDir, entries, err)) return 1;
    return writeWebStub(image, options.webDir, options.output, err) ? 0 : 1;
  }
  TemporaryFolder work;
  std::string error;
  if (!work.create(error)) {
    report(err, error);
    return 1;
  }
  if (!writeEntries(product, plan, options, unicows, work.path(), entries, err)) return 1;
  return appendEntries(image, entries, options.output, err) ? 0 : 1;
}

}  // namespace voxapack
