// Result codes of the setup, one name for each number. The run's result
// (m_nResult) is 0 while the worker runs, 1 done, 2 a quiet end, 3 declined, 4 cancelled, and negative
// for the error the run ends with; the progress window shows that number in
// its error box, so the values are fixed. The lower services' own results
// (the web connection, the resource rewrite, the file utilities) follow;
// their callers turn them into a run result.
#pragma once

enum RunResult : int {
  kResultRunning = 0,
  kResultDone = 1,
  kResultQuietEnd = 2,  // the window closes without a message
  kResultDeclined = 3,  // the uninstall question answered No: a quiet end, as a cancel by the user
  kResultCancelled = 4, // Cancel confirmed in the progress window once placing began: everything put back

  // Up to the options dialog.
  kResultNoWebConnection = -1,
  kResultInstInfoNotObtained = -2,   // the reader's or the download's text stays
  kResultBadSignature = -3,          // field 0 missing or not "VOXASETUP"
  kResultProductMissing = -4,
  kResultVersionMissing = -5,
  kResultCompanyMissing = -6,
  kResultFileListSizeMissing = -7,
  kResultInstallDirMissing = -601,
  kResultFileListNotObtained = -8,
  kResultCannotCreateArchive = -9,
  kResultCannotWriteArchive = -10,
  kResultCannotExtractFileList = -11,
  kResultCannotOpenFileList = -12,
  kResultCannotReadFileList = -13,
  kResultOptionsCancelled = -14,  // Cancel confirmed in the options dialog: a cancel by the user
  kResultDamagedSetup = -201,  // bytes after the executable image without a readable trailer
  kResultNoProduct = -202,     // no package, and no digests that would allow the web road
  kResultDamagedFileList = -602,  // a file line with no place inside its destination
  kResultLibraryNotLoaded = -111,        // "unicows.dll"
  kResultLibraryFunctionMissing = -112,  // one of its three update functions

  // The feature pass.
  kResultArchiveNotObtained = -15,  // also: the archive record has no size
  kResultCannotCreateDataArchive = -16,
  kResultCannotWriteDataArchive = -17,
  kResultCannotCountItems = -18,
  kResultCannotReadItem = -19,
  kResultNoItemQualifies = -20,
  kResultCannotExtractItem = -21,
  // The resource step of a placed file.
  kResultResourceTimeNotRead = -100,
  kResultResourceTimeNotSet = -101,
  kResultResourcesNotRewritten = -102,

  // The finalisation: the uninstaller copy.
  kResultCannotReadExecutable = -2100,
  kResultCannotCreateUninstaller = -2101,
  kResultCannotWriteUninstaller = -2102,
  // The finalisation: the records a removal reads.
  kResultCannotCreateRecord = -2103,
  kResultCannotWriteRecord = -2104,
};

// `open web connection`.
enum WebConnectionResult : int {
  kWebConnected = 0,
  kWebNoSession = -1,
  kWebNoConnection = -2,
};

// `select resource language`: the rewrite of one file's resources.
enum ResourceRewriteResult : int {
  kRewriteDone = 0,
  kRewriteNothingToDo = 1,     // not loadable as a data file, or no resource collected
  kRewriteCannotBegin = -2,    // file unchanged
  kRewriteCannotWrite = -3,
  kRewriteCannotAdd = -4,      // the update is discarded, the file stays as it was
};

// The file utilities' removals (`delete file and empty parents`, `remove empty directory tree`).
enum RemovalResult : int {
  kRemoved = 0,
  kNotRemoved = -1,
};
