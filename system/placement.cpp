#include "placement.h"

#include <cstring>

#include "catalogue.h"
#include "files.h"
#include "placement_files.h"

namespace {
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
// Attributes that make a rename or a deletion fail on some file systems.
constexpr uint32_t kGuarded = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;
// Names of our own beside a target are taken by leftovers of an earlier run at worst.
constexpr unsigned kNameAttempts = 64;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The directory part, with its separator ("" for a bare name).
std::string directoryPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new file gets the archive attribute by itself: only others need a call.
bool isDefault(uint32_t attributes) { return (attributes & ~(kAttributeArchive | kAttributeNormal)) == 0; }

bool clearGuarded(const std::string& path, uint32_t& cleared) {
  uint32_t attributes = 0;
  if (!getAttributes(path, attributes) || !(attributes & kGuarded)) return false;
  if (!setAttributes(path, (attributes & ~kGuarded) | kAttributeArchive)) return false;
  cleared = attributes;
  return true;
}

// Deletes a file, read-only or not.
bool deleteWhole(const std::string& path) {
  uint32_t cleared = 0;
  return deleteFile(path) || (clearGuarded(path, cleared) && deleteFile(path));
}

bool moveBack(const std::string& aside, const std::string& path, uint32_t attributes) {
  uint32_t error = 0;
  if (!renameFile(aside, path, error)) return false;
  if (attributes != 0) setAttributes(path, attributes);
  return true;
}
}  // namespace

bool isMarkerTime(uint64_t utc) { return utc == kMarkerTime; }

bool isLeftoverName(const std::string& name) {
  const char* text = name.c_str();
  if (std::strncmp(text, "~vx", 3) != 0 || (text[3] != 's' && text[3] != 'k')) return false;
  const std::size_t digits = std::strspn(text + 4, "0123456789");
  return digits > 0 && std::strcmp(text + 4 + digits, ".tmp") == 0;
}

uint64_t scannedTime(uint64_t lastWrite, uint64_t lastAccess) {
  return isMarkerTime(lastAccess) ? kMarkerTime : lastWrite;
}

Placement::~Placement() { abandon(); }

void Placement::tell(const char* what, const std::string& path, const char* after) {
  std::string line = what;
  line += path;
  line += after;
  m_report.note(line);
}

void Placement::record(Kind kind, const std::string& path, const std::string& other, const std::string& aside,
                       uint32_t attributes) {
  m_aChanges.push_back({kind, path, other, aside, attributes});
}

std::string Placement::freeName(const std::string& directory, const char* prefix) {
  return formatText("%s%s%u.tmp", directory.c_str(), prefix, ++m_nSerial);
}

bool Placement::isKnownDirectory(const std::string& directory) const {
  for (auto it = m_aKnownDirectories.rbegin(); it != m_aKnownDirectories.rend(); ++it)
    if (*it == directory) return true;
  return false;
}

bool Placement::makeDirectories(const std::string& path) {
  std::string directory = path;
  while (directory.size() > 1 && isSeparator(directory.back())) directory.pop_back();
  if (directory.empty() || isKnownDirectory(directory)) return true;
  // Every level in turn; drives and shares fail harmlessly, only the last one counts.
  bool there = false;
  for (std::size_t end = 1; end <= directory.size(); ++end) {
    if (end < directory.size() && !(isSeparator(directory[end]) && !isSeparator(directory[end - 1]))) continue;
    const std::string level = directory.substr(0, end);
    if (isKnownDirectory(level)) continue;
    bool existed = false;
    const bool made = createOneDirectory(level, existed);
    if (made) record(kMadeDirectory, level, std::string(), std::string(), 0);
    there = made || existed;
    if (there) m_aKnownDirectories.push_back(level);
  }
  return there;
}

bool Placement::begin(const std::string& target) {
  abandon();
  m_strTarget = target;
  bool exists = false;
  m_hOutput = createNewFile(target, exists, m_nError);
  if (m_hOutput != kNoOutput) {
    m_bNew = true;
    m_strWriting = target;
    if (stampOutputFile(m_hOutput, kMarkerTime)) return true;
    abandon();
    return false;
  }
  // A directory in the file's place is never moved aside.
  uint32_t attributes = 0;
  if (!exists || (getAttributes(target, attributes) && (attributes & kAttributeDirectory))) return false;
  m_bNew = false;
  const std::string directory = directoryPart(target);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    m_strWriting = freeName(directory, "~vxs");
    m_hOutput = createNewFile(m_strWriting, exists, m_nError);
    if (m_hOutput != kNoOutput) return true;
    if (!exists) break;
  }
  m_strWriting.clear();
  return false;
}

bool Placement::write(const void* data, std::size_t length) { return writeOutputFile(m_hOutput, data, length); }

void Placement::closeOutput() {
  if (m_hOutput != kNoOutput) closeOutputFile(m_hOutput);
  m_hOutput = kNoOutput;
}

void Placement::abandon() {
  if (m_hOutput == kNoOutput) return;
  closeOutput();
  deleteFile(m_strWriting);
  m_strWriting.clear();
}

bool Placement::keepAside(const std::string& path, std::string& aside, uint32_t& cleared) {
  cleared = 0;
  const std::string directory = directoryPart(path);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    aside = freeName(directory, "~vxk");
    if (renameFile(path, aside, m_nError)) return true;
    if (pathExists(aside)) continue;
    if (cleared != 0 || !clearGuarded(path, cleared)) break;
  }
  if (cleared != 0) setAttributes(path, cleared);
  cleared = 0;
  return false;
}

int Placement::finish(uint64_t time, uint32_t attributes) {
  m_bWaits = false;
  const bool stamped = stampOutputFile(m_hOutput, time);
  const bool closed = closeOutputFile(m_hOutput);
  m_hOutput = kNoOutput;
  if (!stamped || !closed) {
    deleteFile(m_strWriting);
    return kPlaceCannotWrite;
  }
  if (m_bNew) {
    record(kMadeFile, m_strTarget, std::string(), std::string(), 0);
    if (!isDefault(attributes) && !setAttributes(m_strTarget, attributes)) return kPlaceCannotWrite;
    return kPlaceDone;
  }
  std::string aside;
  uint32_t cleared = 0;
  if (!keepAside(m_strTarget, aside, cleared)) {
    if (!isHeldOpen(m_nError)) {
      deleteFile(m_strWriting);
      return kPlaceCannotReplace;
    }
    if (!isDefault(attributes)) setAttributes(m_strWriting, attributes);
    record(kPendingReplace, m_strTarget, m_strWriting, std::string(), 0);
    m_bWaits = true;
    return kPlaceAtRestart;
  }
  uint32_t error = 0;
  if (!renameFile(m_strWriting, m_strTarget, error)) {
    m_nError = error;
    moveBack(aside, m_strTarget, cleared);
    deleteFile(m_strWriting);
    return kPlaceCannotReplace;
  }
  record(kReplaced, m_strTarget, aside, std::string(), cleared);
  tell("Kept aside: ", m_strTarget);
  if (!isDefault(attributes) && !setAttributes(m_strTarget, attributes)) return kPlaceCannotWrite;
  return kPlaceDone;
}

int Placement::remove(const std::string& path, const std::string& stopAt) {
  std::string aside;
  uint32_t cleared = 0;
  if (keepAside(path, aside, cleared)) {
    record(kKeptAside, path, stopAt, aside, cleared);
    return kRemoveDone;
  }
  if (!isHeldOpen(m_nError)) return kRemoveFailed;
  record(kPendingDelete, path, std::string(), std::string(), 0);
  return kRemoveAtRestart;
}

// A copy that cannot go now (the old program runs from it) goes at the restart.
void Placement::deleteAside(const std::string& aside, bool& restart) {
  if (deleteWhole(aside)) return;
  if (!deleteAtRestart(aside)) return;
  tell("Scheduled for the restart: ", aside, " (deleted)");
  restart = true;
}

bool Placement::commit() {
  bool restart = false;
  for (const Change& change : m_aChanges) {
    switch (change.kind) {
      case kReplaced:
        deleteAside(change.other, restart);
        break;
      case kKeptAside:
        deleteAside(change.aside, restart);
        removeEmptyParents(change.path, change.other);
        break;
      case kPendingReplace:
        if (replaceAtRestart(change.other, change.path)) {
          tell("Scheduled for the restart: ", change.path, " (replaced)");
          restart = true;
        } else {
          tell("Not replaced, in use and no restart request possible: ", change.path);
          deleteFile(change.other);
        }
        break;
      case kPendingDelete:
        if (deleteAtRestart(change.path)) {
          tell("Scheduled for the restart: ", change.path, " (deleted)");
          restart = true;
        } else {
          tell("Not removed, in use and no restart request possible: ", change.path);
        }
        break;
      case kMadeFile:
      case kMadeDirectory:
        break;
    }
  }
  m_aChanges.clear();
  return restart;
}

unsigned Placement::rollback() {
  abandon();
  if (m_aChanges.empty()) return 0;
  unsigned putBack = 0;
  unsigned deleted = 0;
  for (std::size_t i = m_aChanges.size(); i-- > 0;) {
    const Change& change = m_aChanges[i];
    switch (change.kind) {
      case kMadeFile:
        if (deleteWhole(change.path)) {
          ++deleted;
          tell("Deleted (new in this run): ", change.path);
        }
        break;
      case kMadeDirectory:
        if (removeDirectory(change.path)) tell("Folder removed (new in this run): ", change.path);
        break;
      case kReplaced:
      case kKeptAside: {
        const std::string& aside = change.kind == kReplaced ? change.other : change.aside;
        if (change.kind == kReplaced) deleteWhole(change.path);
        if (moveBack(aside, change.path, change.attributes)) {
          ++putBack;
          tell("Put back: ", change.path);
        } else {
          tell("Not put back: ", change.path, " (its copy stays beside it)");
        }
        break;
      }
      case kPendingReplace:
        deleteFile(change.other);
        break;
      case kPendingDelete:
        break;
    }
  }
  m_aChanges.clear();
  m_aKnownDirectories.clear();
  m_report.note(formatText("Rolled back, %u files put back, %u new files deleted", putBack, deleted));
  return putBack;
}
