/*
 * Sorts the lines of the file list into feature, archive and file lists, keeping each in file
 * order and leaving the fields unparsed.
 */
#include "filelist.h"

#include "fields.h"

void storeFileListLine(InstallationState& state, const std::string& piece) {
  const char kind = piece.empty() ? '\0' : piece[0];
  if (kind == '#')
    state.m_aFeatureLines.push_back(piece);
  else if (kind == '$')
    state.m_aArchiveLines.push_back(piece);
  else
    state.m_aFileLines.push_back(piece);
}

FileListStatus readFileList(std::FILE* file, InstallationState& state) {
  // Character by character rather than fgets, so a NUL inside a line is kept.
  std::string piece;
  for (int c; (c = std::getc(file)) != EOF;) {
    piece += static_cast<char>(c);
    // The rest of an overlong line becomes a piece of its own, filed by whatever character it
    // starts with.
    if (c == '\n' || piece.size() == kFileListPieceSize - 1) {
      storeFileListLine(state, piece);
      piece.clear();
    }
  }
  if (!piece.empty()) storeFileListLine(state, piece);
  // Keeps record i beside file line i.
  state.m_aInstalledState.resize(state.m_aFileLines.size());
  // Lines read before an error stay in the lists.
  return std::ferror(file) ? FileListStatus::kCannotRead : FileListStatus::kRead;
}

FileListStatus readFileList(const std::string& path, InstallationState& state) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return FileListStatus::kCannotOpen;
  const FileListStatus status = readFileList(file, state);
  std::fclose(file);
  return status;
}

uint64_t composeTime(const std::string& low, const std::string& high) {
  // Widened before the shift, which a 32-bit value could not take: high "1" and low "2" give
  // 0x100000002.
  return uint64_t(readHex(high)) << 32 | readHex(low);
}
