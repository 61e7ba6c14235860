// The run's journal of its changes to the product's files, so that a run that
// fails or is cancelled can put everything back, and a run that succeeds
// leaves nothing of its own behind.
//
// - A target that does not exist yet is written under its final name, first
//   given a marker time (isMarkerTime) and its stored time last, on the handle
//   that wrote it: a file cut short by a crash never carries the time the
//   scan takes for "placed". Remembered as made, deleted on rollback.
// - A target that exists is written to a staged name beside it ("~vxs<n>.tmp");
//   the old file is then kept aside by a rename on the same volume
//   ("~vxk<n>.tmp") and the staged file renamed to the final name. The old
//   file stays whole until the new one is complete.
// - A file a removal takes away is kept aside the same way.
// - Directories made are remembered (and those known to exist are not asked
//   for again); rollback removes them when empty.
// - A file held open by another program cannot be renamed: the new file
//   waits beside it, or the file stays, and the replacement or deletion is
//   requested for the next restart, but only by commit: a rollback leaves no
//   request behind.
//
// One file is written at a time: begin, write, then finish or abandon. Every
// step runs on the worker thread; the report gets a line per change kept
// aside, put back or scheduled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where a commit or rollback says what it did (the run's log).
class PlacementReport {
 public:
  virtual void note(const std::string& line) = 0;

 protected:
  ~PlacementReport() = default;
};

// The time a file under its final name carries until its data is complete:
// 1970-01-02 UTC, before any stored (MS-DOS) time, so "replace if older" always
// replaces such a file.
constexpr uint64_t kMarkerTime = 116445600000000000ull;
bool isMarkerTime(uint64_t utc);
// The last-write time a scan takes for a file: the marker when its last-write
// or its last-access time carries it. Windows keeps a time set on a handle
// through that handle's writes; Wine moves the last-write time on with each
// write, but not the last-access time, which nothing reads a file to change
// before the scan.
uint64_t scannedTime(uint64_t lastWrite, uint64_t lastAccess);

// Whether a file name is one of the journal's own, "~vxs<n>.tmp" (new data
// staged) or "~vxk<n>.tmp" (an old file kept aside): one a folder still holds
// when no run is under way was left by a run cut short.
bool isLeftoverName(const std::string& name);

enum PlaceResult : int {
  kPlaceDone = 0,
  kPlaceAtRestart = 1,  // the target is in use: the new file waits beside it
  kPlaceCannotWrite = -1,
  kPlaceCannotReplace = -2,
};

enum RemoveResult : int {
  kRemoveDone = 0,
  kRemoveAtRestart = 1,  // in use: deleted at the restart
  kRemoveFailed = -1,
};

class Placement {
 public:
  explicit Placement(PlacementReport& report) : m_report(report) {}
  ~Placement();  // a file still open is abandoned; the journal is left as it is
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  // The directory and every missing parent; those made are remembered.
  bool makeDirectories(const std::string& directory);

  // Opens the output for `target` (its directory exists). False with error().
  bool begin(const std::string& target);
  bool write(const void* data, std::size_t length);
  // Gives the file its time (UTC FILETIME units; 0: now) and, when not the
  // default, its attributes, and puts it in place.
  int finish(uint64_t time, uint32_t attributes);
  // Closes and deletes what begin opened: nothing of it stays.
  void abandon();
  // Whether the last finish left the new file beside its target for the
  // restart, and that staged file.
  bool waitsForRestart() const { return m_bWaits; }
  const std::string& staged() const { return m_strWriting; }
  uint32_t error() const { return m_nError; }

  // Takes the file away, keeping it aside until commit, which also removes
  // the directories it emptied up to `stopAt` (not included).
  int remove(const std::string& path, const std::string& stopAt);

  // Whether the run changed anything yet.
  bool changed() const { return !m_aChanges.empty(); }

  // The run succeeded: kept-aside copies deleted, emptied directories removed,
  // restart requests made. True when a restart is needed to complete it.
  bool commit();
  // The run failed: the journal replayed backwards. The number of files put back.
  unsigned rollback();

 private:
  enum Kind : unsigned char { kMadeFile, kMadeDirectory, kReplaced, kKeptAside, kPendingReplace, kPendingDelete };
  struct Change {
    Kind kind;
    std::string path;
    std::string other;     // the kept-aside or staged file; a removal's stopAt
    std::string aside;     // a removal's kept-aside copy
    uint32_t attributes;   // attributes cleared for the rename, put back with the file (0: none)
  };

  void tell(const char* what, const std::string& path, const char* after = "");
  bool isKnownDirectory(const std::string& directory) const;
  std::string freeName(const std::string& directory, const char* prefix);
  bool keepAside(const std::string& path, std::string& aside, uint32_t& cleared);
  void deleteAside(const std::string& aside, bool& restart);
  void closeOutput();
  void record(Kind kind, const std::string& path, const std::string& other, const std::string& aside,
              uint32_t attributes);

  PlacementReport& m_report;
  std::vector<Change> m_aChanges;
  std::vector<std::string> m_aKnownDirectories;
  std::string m_strTarget;
  std::string m_strWriting;
  std::intptr_t m_hOutput = -1;
  bool m_bNew = false;
  bool m_bWaits = false;
  unsigned m_nSerial = 0;
  uint32_t m_nError = 0;
};
