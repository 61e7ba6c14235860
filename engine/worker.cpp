// The worker's sequence: uninstall question, package, "instinfo.txt",
// "filelist.zip" in the working directory, opening program, logo, the file
// list and the user's choice, then the feature pass and the finishing step.
// Each phase returns 0 to go on or the result the run ends with; runWorker
// publishes that result last.
#include "engine.h"

#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "entries.h"
#include "feature_pass.h"
#include "fields.h"
#include "filelist.h"
#include "files.h"
#include "instinfo.h"
#include "path_rules.h"
#include "platform.h"
#include "unzip.h"
#include "upgrade.h"
#include "web_digests.h"
#include "web_entries.h"

namespace {

// The numbers of the selected features for the log: "0,2", or "none".
std::string featureNumbers(const std::vector<int>& selected) {
  std::string numbers;
  for (std::size_t v = 0; v < selected.size(); ++v)
    if (selected[v]) numbers += formatText("%s%u", numbers.empty() ? "" : ",", static_cast<unsigned>(v));
  return numbers.empty() ? "none" : numbers;
}

constexpr char kFileListArchiveName[] = "filelist.zip";
// The working copy of "filelist.zip" has always been written under this name.
constexpr char kWorkingArchiveName[] = "filellist.zip";
constexpr char kFileListName[] = "filelist.txt";
constexpr char kUpdateLibraryName[] = "unicows.dll";
constexpr char kOpeningProgramName[] = "startlaunch.exe";
constexpr char kLogoName[] = "setuplogo.bmp";

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// An optional entry's failed read is never reported: what it left in the
// error text and system code is put back, so no later error box shows it.
class QuietReads {
 public:
  explicit QuietReads(InstallationState& state)
      : m_state(state), m_strError(state.m_strError), m_dwLastError(state.m_dwLastError) {}
  ~QuietReads() {
    m_state.m_strError = m_strError;
    m_state.m_dwLastError = m_dwLastError;
  }
  QuietReads(const QuietReads&) = delete;
  QuietReads& operator=(const QuietReads&) = delete;

 private:
  InstallationState& m_state;
  std::string m_strError;
  uint32_t m_dwLastError;
};

class WorkerRun {
 public:
  WorkerRun(InstallationState& state, EngineHost& host)
      : m_state(state), m_host(host), m_strWorkingDir(workingDirectoryPath(host)), m_placement(host) {
    m_state.m_strWorkingDir = m_strWorkingDir;
  }

  int carryOut() {
    if (const int result = confirmUninstall()) return result;
    if (!m_state.m_bUninstall) {
      if (const int result = findProductSource()) return result;
    }
    if (const int result = readInstallInfo()) return result;
    m_host.log(formatText("Product: %s %s (c) %s%s%s", m_state.m_strProduct.c_str(), m_state.m_strVersion.c_str(),
                          m_state.m_strCompany.c_str(), m_state.m_bUninstall ? ", removing from " : "",
                          m_state.m_bUninstall ? m_state.m_strSourceDir.c_str() : ""));
    if (const int result = storeFileListArchive()) return result;
    if (!m_state.m_bUninstall) {
      if (runOpeningProgram()) return kResultQuietEnd;
      showPackageLogo();
    }
    if (const int result = extractFileList()) return result;
    if (const int result = readFileListLines()) return result;
    if (!m_state.m_bUninstall) {
      if (const int result = checkFileLocations()) return result;
    }
    m_host.log(formatText("File list: %u features, %u archives, %u files",
                          static_cast<unsigned>(m_state.m_aFeatureLines.size()),
                          static_cast<unsigned>(m_state.m_aArchiveLines.size()),
                          static_cast<unsigned>(m_state.m_aFileLines.size())));
    if (!m_state.m_bUninstall) findPreviousInstallation();
    OptionsChoice choice;
    if (const int result = chooseOptions(choice)) return result;
    logChoice(choice);
    m_host.log("Phase: feature pass");
    Placement& placement = m_placement.placement();
    // Nothing of the finishing steps runs after a failed or cancelled pass,
    // and what a failed finishing step wrote is put back with the pass's
    // files: the records, the shortcuts and the uninstall entry stay as they were.
    if (const int result = runFeaturePass(m_state, m_host, choice, m_strWorkingDir, placement))
      return settlePlacement(m_state, m_host, placement, result);
    m_host.log("Phase: final process");
    m_state.setStatus(loadMessage(kMsgFinalProcess));
    if (m_state.m_bRemoveAll) {
      settlePlacement(m_state, m_host, placement, kResultDone);
      return finishRemoval(m_state, m_host, choice, m_strWorkingDir);
    }
    return settlePlacement(m_state, m_host, placement,
                           finishInstallation(m_state, m_host, choice, m_strWorkingDir, placement));
  }

 private:
  std::string workingFile(const char* name) const { return workingFilePath(m_strWorkingDir, name); }

  void setBars(int step, int total) {
    m_state.m_nStepProgress = step;
    m_state.m_nTotalProgress = total;
  }

  // The source rule: the source directory when uninstalling, else the package,
  // else the web server (where the progress applies).
  HeapBlock readEntry(const char* name, int32_t& size, const DownloadProgress& progress = DownloadProgress(),
                      DownloadFailure* failure = nullptr) {
    switch (chooseEntrySource(m_state)) {
      case EntrySource::kSourceDirectory:
        return readSourceFile(m_state, name, size, false);
      case EntrySource::kPackage:
        return readPackageEntry(m_state, name, size);
      case EntrySource::kWeb:
        break;
    }
    return downloadEntry(m_state, name, size, progress, failure);
  }

  // Phase 1. The record is not read yet: the question names the product from
  // the installed copy of "instinfo.txt", or the directory when that is unreadable.
  int confirmUninstall() {
    if (m_state.m_strSourceDir.empty()) return 0;
    const std::string product = installedProductName();
    if (!m_host.askYesNo(formatMessage(kMsgReallyUninstall, product.c_str()))) {
      m_host.log("Uninstall declined");
      return kResultDeclined;
    }
    m_state.m_bUninstall = 1;
    return 0;
  }

  std::string installedProductName() const {
    InstallationState probe;  // phase 4 reads the record for real; nothing of this read stays
    probe.m_strSourceDir = m_state.m_strSourceDir;
    int32_t size = kUnknownSize;
    const HeapBlock bytes = readSourceFile(probe, kInstallInfoName, size, false);
    if (!bytes) return m_state.m_strSourceDir;
    const std::string record(reinterpret_cast<const char*>(bytes.get()), static_cast<std::size_t>(size));
    int missing = 0;
    const std::string signature = field(record, InstallInfoRecord::kSignature, missing);
    const std::string product = field(record, InstallInfoRecord::kProduct, missing);
    if (missing || signature != kInstallSignature || product.empty()) return m_state.m_strSourceDir;
    return product;
  }

  // Phase 2: the package, else the web server, but only for a setup that
  // records what the server's entries must be. What is left of a cut package
  // never falls back to the web, nor does a stub that carries no product.
  int findProductSource() {
    const PackageDetection detection = detectPackageOfExecutable();
    if (detection == PackageDetection::kFound) return 0;
    if (detection == PackageDetection::kDamaged) {
      m_state.m_strError = loadMessage(kMsgDamagedSetup);
      return kResultDamagedSetup;
    }
    if (!recordsWebDigests()) {
      m_state.m_strError = loadMessage(kMsgNoProduct);
      return kResultNoProduct;
    }
    return connectWebServer();
  }

  PackageDetection detectPackageOfExecutable() {
    const std::string executable = m_host.executablePath();
    if (executable.size() < kPathBufferSize) {
      executable.copy(m_state.m_szModulePath, executable.size());
      m_state.m_szModulePath[executable.size()] = 0;
    } else {
      m_state.m_szModulePath[0] = 0;
    }
    return detectPackageIn(m_state);
  }

  // Phase 3: the connection every later entry is downloaded over.
  int connectWebServer() {
    m_state.setStatus(loadMessage(kMsgConnecting));
    setBars(50, 0);
    int result = 0;
    m_state.m_pConnection = m_host.openWebConnection(m_state, result);
    if (result != 0 || !m_state.m_pConnection) {
      if (m_state.m_strError.empty()) m_state.m_strError = loadMessage(kMsgInternetError);
      return kResultNoWebConnection;
    }
    return 0;
  }

  // Phase 4.
  int readInstallInfo() {
    m_state.setStatus(loadMessage(kMsgReadingPackageInfo));
    setBars(10, 5);
    int32_t size = kUnknownSize;
    DownloadFailure failure = DownloadFailure::kNone;
    HeapBlock bytes = readEntry(kInstallInfoName, size, DownloadProgress(), &failure);
    // WinINet reaches the server only with the first request: a server it
    // cannot reach then is the web connection of phase 3 failing.
    if (failure == DownloadFailure::kNoResponse) return kResultNoWebConnection;
    if (const int result = parseInstallInfo(m_state, std::move(bytes), size, m_nFileListZipSize)) return result;
    m_host.setCaption(installCaption(m_state));
    return 0;
  }

  // Phase 5: the archive obtained with the size the record announced, kept in
  // the state and written to the working directory.
  int storeFileListArchive() {
    m_state.setStatus(loadMessage(kMsgReadingPackageInfo));
    setBars(10, 5);
    int32_t size = m_nFileListZipSize;
    DownloadProgress progress;
    progress.showValue = true;
    progress.start = 10;
    progress.end = 90;
    progress.showText = true;
    HeapBlock bytes = readEntry(kFileListArchiveName, size, progress);
    if (!bytes) return kResultFileListNotObtained;
    m_state.m_nFileListZipSize = static_cast<unsigned>(size);
    makeDirectory(m_strWorkingDir);
    m_state.m_nStepProgress = 20;
    const std::string archive = workingFile(kWorkingArchiveName);
    int stage = 0;
    uint32_t error = 0;
    if (!writeWholeFile(archive, bytes.get(), static_cast<std::size_t>(size), stage, error)) {
      m_state.m_dwLastError = error;
      if (stage == kWriteCreate) {
        m_state.m_strError = formatMessage(kMsgCannotCreateFile, archive.c_str());
        return kResultCannotCreateArchive;
      }
      removeDirectory(m_strWorkingDir);
      m_state.m_strError = formatMessage(kMsgCannotWrite, archive.c_str());
      return kResultCannotWriteArchive;
    }
    m_state.m_nStepProgress = 30;
    m_state.m_pFileListZip = std::move(bytes);
    return 0;
  }

  // Writes an optional package entry into the working directory; false when
  // the package lacks it or it cannot be written (neither is reported).
  bool placeOptionalEntry(const char* name, const std::string& path) {
    if (!m_state.m_bPackage) return false;
    const QuietReads quiet(m_state);
    int32_t size = kUnknownSize;
    const HeapBlock bytes = readPackageEntry(m_state, name, size);
    int stage = 0;
    uint32_t error = 0;
    return bytes && writeWholeFile(path, bytes.get(), static_cast<std::size_t>(size), stage, error);
  }

  // Phase 6: true when the opening program asked for a quiet end. Its file
  // then stays; otherwise it is deleted, whatever happened.
  bool runOpeningProgram() {
    m_state.m_nStepProgress = 35;
    const std::string program = workingFile(kOpeningProgramName);
    if (!placeOptionalEntry(kOpeningProgramName, program)) {
      deleteFile(program);
      return false;
    }
    m_host.showProgressWindow(false);
    uint32_t exitCode = 0;
    const bool ran = m_host.runAndWait(program, kOpeningProgramName, exitCode);
    m_host.showProgressWindow(true);
    if (ran) m_host.log(formatText("Ran %s (exit code %u)", kOpeningProgramName, static_cast<unsigned>(exitCode)));
    if (ran && exitCode == kQuietEndExitCode) return true;
    deleteFile(program);
    return false;
  }

  // Phase 7.
  void showPackageLogo() {
    m_state.m_nStepProgress = 37;
    const std::string logo = workingFile(kLogoName);
    if (placeOptionalEntry(kLogoName, logo)) m_host.showLogo(logo);
    deleteFile(logo);
  }

  // Phase 8, steps 1 to 4: "filelist.txt" and "unicows.dll" out of the archive,
  // the library loaded for the resource updates.
  int extractFileList() {
    m_state.m_nStepProgress = 40;
    const std::string archive = workingFile(kWorkingArchiveName);
    const std::string names = fileListItemNames(m_state, std::string(kFileListName) + " " + kUpdateLibraryName);
    const int code = extractNamedItems(archive, names, m_strWorkingDir);
    if (code != kUnzipOk) {
      deleteFile(archive);
      removeDirectory(m_strWorkingDir);
      m_state.m_strError = unzipFailureText(archive, "", code);
      return kResultCannotExtractFileList;
    }
    m_state.m_nStepProgress = 60;
    deleteFile(archive);
    takeDigestManifest(m_state, workingFile(kWebDigestManifestName));
    const std::string library = workingFile(kUpdateLibraryName);
    if (const int result = m_host.loadUpdateLibrary(m_state, library)) {
      removeDirectory(m_strWorkingDir);
      m_state.m_strError = formatMessage(kMsgCannotLoadLibrary, library.c_str());
      return result;
    }
    return 0;
  }

  // Phase 8, steps 5 to 8: the three line lists, then the text file deleted.
  int readFileListLines() {
    const std::string path = workingFile(kFileListName);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
      m_state.m_dwLastError = lastSystemError();
      m_state.m_strError = formatMessage(kMsgCannotOpenFile, path.c_str());
      return kResultCannotOpenFileList;
    }
    m_state.m_nStepProgress = 70;
    const FileListStatus status = readFileList(file, m_state);
    std::fclose(file);
    deleteFile(path);
    if (status != FileListStatus::kRead) {
      removeDirectory(m_strWorkingDir);
      m_state.m_strError = formatMessage(kMsgCannotReadFile, path.c_str());
      return kResultCannotReadFileList;
    }
    m_state.m_nStepProgress = 100;
    return 0;
  }

  // Phase 8, end: a file line that would place its file outside its
  // destination makes the list damaged, refused before anything is placed. A
  // removal instead skips such a line (the installed records may have been
  // tampered with; what can be removed still is).
  int checkFileLocations() {
    // The last destination found safe (never empty): a folder's lines follow one another.
    std::string safe;
    for (const std::string& line : m_state.m_aFileLines) {
      int missing = 0;
      const std::string directory = field(line, FileRecord::kDirectory, missing);
      const std::string fileName = field(line, FileRecord::kFileName, missing);
      if (missing) continue;
      const bool safeDestination =
          (!safe.empty() && directory == safe) || destinationFault(directory) == DestinationFault::kNone;
      if (safeDestination && isSafeFileName(fileName)) {
        safe = directory;
        continue;
      }
      m_host.log(formatText("Damaged file list: no place for %s,%s", directory.c_str(), fileName.c_str()));
      m_state.m_strError = formatMessage(kMsgBadInstallFiles, kFileListName);
      return kResultDamagedFileList;
    }
    return 0;
  }

  // An installation of the same product, any version, that the choice starts
  // from: the first entry of the installed-programs list whose directory holds
  // the product's records.
  void findPreviousInstallation() {
    for (const UninstallEntry& entry : m_host.uninstallEntries()) {
      PreviousInstallation previous;
      if (!previousInstallationOf(entry, m_state.m_strProduct, previous) || !readPreviousRecords(previous)) continue;
      previous.found = true;
      m_state.m_previous = std::move(previous);
      const PreviousInstallation& found = m_state.m_previous;
      m_state.setInstallDir(found.directory);
      m_state.m_previous.selected = upgradeSelection(m_state, found.language, m_host.systemProfile());
      m_host.log(formatText("Found an installation: %s (version %s) in %s, language %u, features %s",
                            found.keyName.c_str(), found.version.c_str(), found.directory.c_str(),
                            static_cast<unsigned>(found.language), featureNumbers(found.selected).c_str()));
      return;
    }
  }

  // The directory's "instinfo.txt" names the product; its "filelist.zip" gives the file list it placed.
  bool readPreviousRecords(PreviousInstallation& previous) {
    InstallationState probe;
    probe.m_strSourceDir = previous.directory;
    int32_t size = kUnknownSize;
    HeapBlock record = readSourceFile(probe, kInstallInfoName, size, false);
    int32_t listSize = 0;
    if (parseInstallInfo(probe, std::move(record), size, listSize) != 0 || probe.m_strProduct != m_state.m_strProduct)
      return false;
    previous.version = probe.m_strVersion;
    const std::string archive = workingFilePath(previous.directory, kFileListArchiveName);
    // A repair, a run with nothing changed: the installed list is this run's, its lines already read.
    if (m_state.m_pFileListZip && fileHolds(archive, m_state.m_pFileListZip.get(), m_state.m_nFileListZipSize)) {
      previous.featureLines = m_state.m_aFeatureLines;
      previous.fileLines = m_state.m_aFileLines;
      return true;
    }
    const std::string folder = workingFile("previous");
    makeDirectory(folder);
    const std::string list = workingFilePath(folder, kFileListName);
    const bool read = extractNamedItems(archive, kFileListName, folder) == kUnzipOk &&
                      readFileList(list, probe) == FileListStatus::kRead;
    deleteFile(list);
    removeDirectory(folder);
    previous.featureLines = std::move(probe.m_aFeatureLines);
    previous.fileLines = std::move(probe.m_aFileLines);
    return read;
  }

  void logChoice(const OptionsChoice& choice) {
    m_host.log(formatText("Choice: directory %s, language %u, %s%s", m_state.installDir().c_str(),
                          static_cast<unsigned>(choice.language),
                          m_state.m_bRemoveAll ? "remove everything" : "features ",
                          m_state.m_bRemoveAll ? "" : featureNumbers(choice.selected).c_str()));
  }

  // Phase 9.
  int chooseOptions(OptionsChoice& choice) {
    m_state.setStatus(loadMessage(kMsgWaitingChoice));
    m_state.m_nTotalProgress = 10;
    if (m_host.chooseOptions(m_state, choice)) return 0;
    // A host that refused the choice (switches the package cannot take) has said why.
    if (m_state.m_strError.empty()) m_state.m_strError = loadMessage(kMsgAbortedByUser);
    return kResultOptionsCancelled;
  }

  InstallationState& m_state;
  EngineHost& m_host;
  const std::string m_strWorkingDir;
  LoggedPlacement m_placement;
  int32_t m_nFileListZipSize = 0;  // field 5 of the record
};

}  // namespace

std::string workingDirectoryName() {
  char name[32];
  std::snprintf(name, sizeof name, "voxasetup-%08x", static_cast<unsigned>(currentProcessId()));
  return name;
}

std::string workingDirectoryPath(EngineHost& host) { return host.temporaryDirectory() + workingDirectoryName(); }

std::string workingFilePath(const std::string& workingDirectory, const std::string& name) {
  return workingDirectory + kPathSeparator + name;
}

void runWorker(InstallationState& state, EngineHost& host) {
  const int result = WorkerRun(state, host).carryOut();
  state.publishResult(result);
}
