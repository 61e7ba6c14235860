/*
 * Builds a setup from a description: either one executable with its entries appended, or a web
 * folder of entries and a stub that records digests of two of them. runBuild plans the package,
 * checks the outputs, and has writeEntries make each entry as a file in a temporary folder. From
 * there appendEntries copies everything into one file, or writeWebStub reads the digests and
 * publishWebFolder then moves the entries out. The list of EntryFile links these steps, and its
 * order is the order in the package. A failed step reports its reason and ends the build with exit
 * code 1.
 */
#include "build_command.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <regex>

#include "container.h"
#include "deflate_pool.h"
#include "description.h"
#include "host_files.h"
#include "interrupt.h"
#include "layout.h"
#include "report.h"
#include "set_web.h"
#include "web_digest_files.h"
#include "zip_writer.h"

#ifndef VOXAPACK_DEFAULT_STUB
// Without a definition from the build system this is a bare file name, looked up in the current
// folder.
#define VOXAPACK_DEFAULT_STUB "voxasetup.exe"
#endif
#ifndef VOXAPACK_DEFAULT_UNICOWS
// Used when no unicows.dll lies beside the stub, see defaultUnicowsPath.
#define VOXAPACK_DEFAULT_UNICOWS "unicows.dll"
#endif

namespace voxapack {

namespace {

// One entry of the package, kept as a host file until it is appended.
struct EntryFile {
  // The name inside the package or web folder, while path is where the bytes lie on the host until
  // then.
  std::string name;
  std::string path;
};

// Progress of the compression: the share of all input bytes compressed so
// far and the archives finished.
class ProgressLine {
 public:
  // Adds up the planned source sizes once, so the percentage refers to input bytes, not to
  // compressed ones.
  ProgressLine(bool enabled, std::ostream& err, const PackagePlan& plan)
      : m_bEnabled(enabled), m_err(err), m_nArchives(plan.archives.size()) {
    for (const PlannedArchive& archive : plan.archives) {
      for (const PlannedFile& file : archive.files) m_nTotal += file.source.size;
    }
  }
  // done counts the bytes of the archive in work alone; those of finished archives are in
  // m_nBefore. With 200 bytes in total, 100 before and 50 done, the line shows 75%. A plan with no
  // bytes shows 100 instead of dividing by zero.
  void show(std::uint64_t done, std::size_t finished) {
    if (!m_bEnabled) return;
    const int percent = m_nTotal == 0 ? 100 : static_cast<int>(100 * (m_nBefore + done) / m_nTotal);
    // The callback may come far more often than the percentage moves, so an unchanged line is not
    // written again.
    if (percent == m_nShown && finished == m_nFinished) return;
    m_nShown = percent;
    m_nFinished = finished;
    // The carriage return writes over the line before it, and the trailing blanks cover what a
    // longer text left behind.
    m_err << "\rcompressing: " << percent << "%, " << finished << " of " << m_nArchives << " archives   "
          << std::flush;
  }
  // One more archive is done; its bytes count from now on.
  void finishArchive(std::uint64_t bytes, std::size_t finished) {
    // The bytes move into m_nBefore and done restarts at 0. Passing them to show as well would
    // count them twice.
    m_nBefore += bytes;
    show(0, finished);
  }
  void finish() {
    if (m_bEnabled) m_err << "\n";
  }

 private:
  bool m_bEnabled;
  std::ostream& m_err;
  std::size_t m_nArchives;
  std::uint64_t m_nTotal = 0;
  std::uint64_t m_nBefore = 0;
  // No percentage is -1, so the first call writes a line even at 0%.
  int m_nShown = -1;
  std::size_t m_nFinished = 0;
};

// A file that cannot be examined gives 0, the same as an empty one, so callers use this on files
// already written or checked and do not take it as a test of existence.
std::uint64_t fileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Archives are written one after another, each compressed on every processor
// (the pool), so one large archive is as fast as many small ones.
bool writeComponentArchives(PackagePlan& plan, const std::string& folder, DeflatePool& pool, ProgressLine& progress,
                            std::vector<EntryFile>& entries, std::string& error) {
  // The index a also serves as the number of archives finished while this one is being compressed,
  // and a + 1 after it.
  for (std::size_t a = 0; a < plan.archives.size(); ++a) {
    PlannedArchive& archive = plan.archives[a];
    std::vector<ZipInput> inputs;
    std::uint64_t bytes = 0;
    for (const PlannedFile& file : archive.files) {
      ZipInput input;
      input.itemName = file.itemName;
      input.hostPath = file.source.path;
      input.stamp = file.stamp;
      // The size found while planning goes along with the path, and the same number feeds the
      // progress total, so both refer to one state of the source.
      input.expectedSize = file.source.size;
      inputs.push_back(std::move(input));
      bytes += file.source.size;
    }
    const std::string path = joinPath(folder, archive.entryName());
    if (!writeZip(path, inputs, pool, [&](std::uint64_t done) { progress.show(done, a); }, error)) {
      // The hint depends on the wording of the zip writer's message: if that text changes, this
      // search has to change with it.
      if (error.find("passes 2 GiB") != std::string::npos) error += "; give the feature a smaller archive_limit";
      return false;
    }
    progress.finishArchive(bytes, a + 1);
    // Stored in the plan itself, which is why the plan is not const here. It has to happen before
    // writeEntries hands the plan to the file list.
    archive.compressedSize = fileSize(path);
    entries.push_back(EntryFile{archive.entryName(), path});
  }
  progress.finish();
  return true;
}

// A web build's archive also carries the digests of the other entries.
bool writeFileListArchive(const Product& product, const PackagePlan& plan, const std::string& unicows,
                          const std::string& manifest, const std::string& path, DeflatePool& pool, std::string& error) {
  std::string text;
  if (!fileListText(product, plan, text, error)) return false;

  // Two items are fixed, the file list from memory and unicows.dll from the host; the manifest
  // comes as a third when there is one.
  std::vector<ZipInput> inputs(2);
  inputs[0].itemName = "filelist.txt";
  inputs[0].data.assign(text.begin(), text.end());
  // The plan's latest stamp is used rather than the time of the build, so repeating a build of the
  // same plan does not alter the stamps.
  inputs[0].stamp = plan.latestStamp;
  inputs[1].itemName = "unicows.dll";
  inputs[1].hostPath = unicows;
  inputs[1].stamp = plan.latestStamp;
  inputs[1].expectedSize = fileSize(unicows);
  // An empty manifest means a build without a web folder, where writeEntries leaves the string
  // untouched.
  if (!manifest.empty()) {
    ZipInput digests;
    digests.itemName = kWebDigestManifestName;
    digests.data.assign(manifest.begin(), manifest.end());
    digests.stamp = plan.latestStamp;
    inputs.push_back(std::move(digests));
  }
  return writeZip(path, inputs, pool, ZipProgress(), error);
}

// The manifest of the entries written so far (all but the two the stub's slot covers).
bool manifestOf(const std::vector<EntryFile>& extras, const std::vector<EntryFile>& archives, std::string& manifest,
                std::string& error) {
  // The pairs hold the published name first and the temporary path second: the manifest lists the
  // one and hashes the other.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const EntryFile& entry : extras) entries.emplace_back(entry.name, entry.path);
  for (const EntryFile& entry : archives) entries.emplace_back(entry.name, entry.path);
  return digestManifest(entries, manifest, error);
}

bool copyExtras(const PackagePlan& plan, const std::string& folder, std::vector<EntryFile>& entries,
                std::string& error) {
  // The files are copied, not used in place, because publishWebFolder later moves entries away and
  // would otherwise take the user's own file.
  for (const PlannedExtra& extra : plan.extras) {
    std::vector<unsigned char> bytes;
    if (!readHostFile(extra.path, bytes, error)) {
      // The host error names a file; the place in the description is put in front so the user can
      // find the line that asked for it.
      error = placeOf(extra.origin) + ": " + error;
      return false;
    }
    const std::string path = joinPath(folder, extra.entryName);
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
  DeflatePool pool(options.jobs);
  ProgressLine progress(options.progress, err, plan);
  std::vector<EntryFile> archives;
  std::vector<EntryFile> extras;
  std::string manifest;
  const std::string fileList = joinPath(folder, "filelist.zip");
  const std::string instInfo = joinPath(folder, "instinfo.txt");
  // The order follows what each step needs. The manifest hashes archives and extras, so both must
  // be complete, and filelist.zip then takes the manifest in. The chain stops at the first failure
  // with its reason in error. Without a web folder the manifest step is skipped.
  if (!writeComponentArchives(plan, folder, pool, progress, archives, error) ||
      !copyExtras(plan, folder, extras, error) ||
      (!options.webDir.empty() && !manifestOf(extras, archives, manifest, error)) ||
      !writeFileListArchive(product, plan, unicows, manifest, fileList, pool, error)) {
    report(err, error);
    return false;
  }
  // instinfo.txt records the size of filelist.zip, so it can be written only once that archive is
  // closed.
  const std::string text = installInfoText(product, fileSize(fileList));
  if (!writeHostFile(instInfo, text.data(), text.size(), error)) {
    report(err, error);
    return false;
  }
  // The list is put together in package order, which differs from the order in which the files
  // were made.
  entries.push_back(EntryFile{"instinfo.txt", instInfo});
  entries.push_back(EntryFile{"filelist.zip", fileList});
  entries.insert(entries.end(), extras.begin(), extras.end());
  entries.insert(entries.end(), archives.begin(), archives.end());
  return true;
}

// The size is tested first, because in a shorter file the address counted back from the end would
// lie before its start.
bool hasPackage(const MappedFile& image) {
  return image.size() >= kTrailerSize && isPackageMagic(image.data() + image.size() - kMagicSize);
}

bool readStub(const std::string& path, MappedFile& image, std::ostream& err) {
  std::string error;
  if (!image.open(path, error)) {
    report(err, "cannot read the setup stub: " + error + " (build the win32 tree first, or name one with --stub)");
    return false;
  }
  // A second package appended to a finished setup would leave the first one inside as dead weight,
  // so such a stub is refused.
  if (hasPackage(image)) {
    report(err, path + ": already carries a package; give the plain voxasetup.exe as --stub");
    return false;
  }
  return true;
}

// Writes output.part and renames it, so that a failure leaves the old output
// (or none), never a partial one.
bool writeOutput(const std::string& output, InterruptCleanup& cleanup, std::ostream& err,
                 const std::function<bool(std::ofstream&, std::string&)>& fill) {
  // The partial file lies in the same folder as the output, so the rename stays on one file system
  // and replaces the old file in a single step.
  const std::string partial = output + ".part";
  // Registered before the file is created, so there is no moment at which an interrupt could leave
  // it behind.
  cleanup.removeOnInterrupt(partial);
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) {
    report(err, partial + ": cannot be created: " + std::strerror(errno));
    return false;
  }
  std::string error;
  const bool filled = fill(out, error);
  // Closing flushes the last buffered bytes. A full disk may show up only here, and the stream
  // then tests false below.
  out.close();
  // Saved at once, since the calls that follow may set errno anew before the message is made.
  const int reason = errno;
  // The tests run from left to right, so the rename happens only after the content was filled in
  // and written without error.
  if (!filled || !out || std::rename(partial.c_str(), output.c_str()) != 0) {
    std::remove(partial.c_str());
    report(err, output + ": " + (error.empty() ? "cannot be written: " + std::string(std::strerror(reason)) : error));
    return false;
  }
  // After the rename nothing is left under the partial name, so the cleanup can let go of it.
  cleanup.keep(partial);
  // A fresh file has no execute permission, and the output is a program, so it is given here.
  chmod(output.c_str(), 0755);
  return true;
}

// Entries are copied through a small buffer, so that a large setup is not
// held in memory (nor mapped) while it is written.
bool appendEntries(const MappedFile& image, const std::vector<EntryFile>& entries, const std::string& output,
                   InterruptCleanup& cleanup, std::ostream& err) {
  std::vector<PackageItem> items;
  // The data pointer stays null because the tail is built from names and sizes; the bytes
  // themselves are copied from the files later.
  for (const EntryFile& entry : entries) items.push_back(PackageItem{entry.name, nullptr, fileSize(entry.path)});
  // Refused sizes and names fail here, before anything is written.
  std::vector<unsigned char> tail;
  std::string error;
  // The stub's size is passed in because the entries begin right behind it.
  if (!buildPackageTail(image.size(), items, tail, error)) {
    report(err, output + ": " + error);
    return false;
  }
  // The stub, the entries and the tail must be written in just this order, with the entries as
  // listed in items, because the tail was computed for that layout before any byte was written.
  return writeOutput(output, cleanup, err, [&](std::ofstream& out, std::string& why) {
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    for (const EntryFile& entry : entries) {
      if (!copyHostFile(entry.path, out, why)) return false;
    }
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    // A stream that failed once stays failed, so this one test covers both writes and the copies
    // between them.
    return static_cast<bool>(out);
  });
}

// The stub of a web build, with the digests of the folder's "instinfo.txt" and
// "filelist.zip" in its digest slot. A stub built before digests existed has
// no slot: its setup checks nothing, which the publisher is told.
bool writeWebStub(const MappedFile& image, const std::string& folder, const std::string& output,
                  InterruptCleanup& cleanup, std::ostream& err) {
  // The stub is copied into memory because the slot has to be changed, and the file that --stub
  // names must stay as it is.
  std::vector<unsigned char> stub(image.data(), image.data() + image.size());
  std::string value;
  std::string error;
  // Reads both files from the temporary folder, so this has to run before publishWebFolder moves
  // them away.
  if (!digestSlotValueOf(folder, value, error)) {
    report(err, error);
    return false;
  }
  // A missing slot is a warning, not a failure: the build goes on and writes the stub without
  // digests.
  if (!writeDigestSlot(stub, value, error)) {
    report(err, "warning: no digests recorded in the setup (" + error + "); it cannot check what it downloads");
  }
  return writeOutput(output, cleanup, err, [&](std::ofstream& out, std::string&) {
    return static_cast<bool>(out.write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size())));
  });
}

// Component archives left in a web folder by an earlier build would be served
// although no file list names them any more.
void removeStaleArchives(const std::string& folder) {
  // The whole name has to match: 12-0.zip is taken, while filelist.zip and any other file in the
  // folder are left alone.
  static const std::regex archiveName("[0-9]+-[0-9]+\\.zip");
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened is passed over without a message, since there is nothing to
  // list.
  if (!dir) return;
  // The names are collected first and removed after closedir, because deleting while reading a
  // directory leaves open what readdir returns next.
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    if (std::regex_match(entry->d_name, archiveName)) stale.push_back(joinPath(folder, entry->d_name));
  }
  closedir(dir);
  for (const std::string& path : stale) std::remove(path.c_str());
}

// Moves the finished entries from the temporary folder into the web folder.
bool publishWebFolder(const std::vector<EntryFile>& entries, const std::string& webDir, std::ostream& err) {
  std::string error;
  if (!makeDirectories(webDir, error)) {
    report(err, error);
    return false;
  }
  // Old archives go before the new ones arrive. The other way round, the archives just moved in
  // would match the pattern and be deleted.
  removeStaleArchives(webDir);
  for (const EntryFile& entry : entries) {
    if (!moveFile(entry.path, joinPath(webDir, entry.name), error)) {
      report(err, error);
      return false;
    }
  }
  return true;
}

// The files a build reads, each with what it is to the build.
std::vector<std::pair<std::string, std::string>> buildInputs(const BuildOptions& options, const PackagePlan& plan,
                                                             const std::string& stub, const std::string& unicows) {
  // Each pair is a path and the words that checkOutputs puts after "is", as in "setup.toml: is the
  // description".
  std::vector<std::pair<std::string, std::string>> inputs = {
      {options.description, "the description"}, {stub, "the stub (--stub)"}, {unicows, "unicows.dll (--unicows)"}};
  for (const PlannedExtra& extra : plan.extras) inputs.emplace_back(extra.path, "a file of " + placeOf(extra.origin));
  for (const PlannedArchive& archive : plan.archives) {
    for (const PlannedFile& file : archive.files) inputs.emplace_back(file.source.path, "a source of " + placeOf(file.origin));
  }
  return inputs;
}

// An output that is one of the inputs, or that a source would take in on
// the next build, is refused before anything is written.
bool checkOutputs(const BuildOptions& options, const Product& product, const PackagePlan& plan, const std::string& stub,
                  const std::string& unicows, std::ostream& err) {
  // The outputs are worked out from the plan, so a clash is found although none of the web files
  // exists yet.
  std::vector<std::string> outputs = {options.output};
  if (!options.webDir.empty()) {
    for (const char* name : {"instinfo.txt", "filelist.zip"}) outputs.push_back(joinPath(options.webDir, name));
    for (const PlannedExtra& extra : plan.extras) outputs.push_back(joinPath(options.webDir, extra.entryName));
    for (const PlannedArchive& archive : plan.archives) outputs.push_back(joinPath(options.webDir, archive.entryName()));
  }
  const auto inputs = buildInputs(options, plan, stub, unicows);
  for (const std::string& output : outputs) {
    for (const auto& [input, role] : inputs) {
      // The files are compared rather than the texts of their paths, since one file can be named
      // in several ways.
      if (isSameFile(output, input)) {
        report(err, output + ": is " + role + " (" + input + "); name another output");
        return false;
      }
    }
    Origin origin;
    // This covers an output that is no input today but lies where a source collects files. origin
    // is filled in with the source that would take it.
    if (takenBySource(product, output, origin)) {
      report(err, output + ": lies where the source of " + placeOf(origin) +
                      " takes files from, so the next build would package it; write it elsewhere");
      return false;
    }
  }
  return true;
}

// The 2 GiB bound of a setup, told before compressing: refused when the
// stub and the extra entries already pass it, announced when the files do
// before compression.
bool checkSetupSize(const PackagePlan& plan, const MappedFile& image, std::ostream& err) {
  // The two sums are kept apart because they differ in certainty: the fixed part is stored at the
  // size it has now, while the files will shrink by an unknown amount.
  std::uint64_t fixed = image.size();
  for (const PlannedExtra& extra : plan.extras) fixed += extra.size;
  std::uint64_t files = 0;
  for (const PlannedArchive& archive : plan.archives) {
    for (const PlannedFile& file : archive.files) files += file.source.size;
  }
  // Compression of the archives cannot help here, so the build is refused before that work begins.
  if (fixed > kMaxPackageFileSize) {
    report(err, "the stub and the extra entries alone come to " + std::to_string(fixed) +
                    " bytes, but a setup must stay below 2 GiB; --web has no such limit");
    return false;
  }
  // With 100 MiB fixed and 2000 MiB of files the sum is 2100 MiB, over 2 GiB, but compression may
  // still bring it below. The function therefore warns and returns true, and buildPackageTail
  // decides on the real sizes.
  if (fixed + files > kMaxPackageFileSize) {
    report(err, "the files come to " + std::to_string(files) +
                    " bytes before compression and a setup must stay below 2 GiB: the build fails unless they "
                    "compress enough; --web has no such limit");
  }
  return true;
}

// Counts planned files, so a file that goes into two archives is counted twice.
std::string planSummary(const Product& product, const PackagePlan& plan) {
  std::size_t files = 0;
  for (const PlannedArchive& archive : plan.archives) files += archive.files.size();
  return std::to_string(product.features.size()) + " features, " + std::to_string(plan.archives.size()) +
         " archives, " + std::to_string(files) + " files";
}

}  // namespace

std::string defaultStubPath() { return VOXAPACK_DEFAULT_STUB; }

// A stub out/voxasetup.exe is first tried with out/unicows.dll, so that both come from the same
// build. The built-in default is returned without a test; runBuild checks that the file exists.
std::string defaultUnicowsPath(const std::string& stub) {
  const std::string beside = joinPath(directoryPart(stub), "unicows.dll");
  if (hostFileExists(beside)) return beside;
  return VOXAPACK_DEFAULT_UNICOWS;
}

int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  Product product;
  PackagePlan plan;
  std::vector<std::string> errors;
  // Planning is skipped when the description could not be read. Both steps collect their errors in
  // the list, so the user sees all those found at once and not just the first.
  if (!readDescription(options.description, options.settings, product, errors) ||
      !planPackage(product, plan, errors)) {
    for (const std::string& error : errors) report(err, error);
    return 1;
  }
  const std::string stub = options.stub.empty() ? defaultStubPath() : options.stub;
  // The stub has to be settled first, because the default for unicows.dll is looked up beside it.
  const std::string unicows = options.unicows.empty() ? defaultUnicowsPath(stub) : options.unicows;
  if (!hostFileExists(unicows)) {
    report(err, unicows + ": unicows.dll not found (build the win32 tree first, or name it with --unicows)");
    return 1;
  }
  MappedFile image;
  // The outputs are checked before the stub is opened, while nothing has been written yet.
  if (!checkOutputs(options, product, plan, stub, unicows, err) || !readStub(stub, image, err)) return 1;
  const bool web = !options.webDir.empty();
  // In a web build the entries stay separate files, so the bound of a single setup file does not
  // apply.
  if (!web && !checkSetupSize(plan, image, err)) return 1;
  // Declared before the temporary folder and so destroyed after it, which keeps the interrupt
  // handling in place for as long as the folder object exists.
  InterruptCleanup cleanup;
  TemporaryFolder work;
  std::string error;
  if (!work.create(error)) {
    report(err, error);
    return 1;
  }
  cleanup.removeOnInterrupt(work.path());
  std::vector<EntryFile> entries;
  if (!writeEntries(product, plan, options, unicows, work.path(), entries, err)) return 1;
  if (web) {
    // The stub comes first because its digests are read from the temporary folder. If it fails,
    // the web folder still holds what it held before.
    if (!writeWebStub(image, work.path(), options.output, cleanup, err) ||
        !publishWebFolder(entries, options.webDir, err)) {
      return 1;
    }
    report(out, options.webDir + ": " + std::to_string(entries.size()) + " entries written, and the stub " +
                    options.output + ": " + planSummary(product, plan));
    return 0;
  }
  // The entries are copied, not moved, so the temporary folder stays complete until the function
  // returns.
  if (!appendEntries(image, entries, options.output, cleanup, err)) return 1;
  report(out, options.output + ": written, " + std::to_string(fileSize(options.output)) + " bytes, " +
                  planSummary(product, plan));
  return 0;
}

}  // namespace voxapack
