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
  // Split by hand rather than with fgets, so a NUL inside a line is kept; read
  // in blocks, as a character at a time costs the C library's lock each time.
  std::string piece;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) != 0;) {
    for (std::size_t k = 0; k < got; ++k) {
      piece += block[k];
      if (block[k] == '\n' || piece.size() == kFileListPieceSize - 1) {
        storeFileListLine(state, piece);
        piece.clear();
      }
    }
  }
  if (!piece.empty()) storeFileListLine(state, piece);
  state.m_aInstalledState.resize(state.m_aFileLines.size());
  return std::ferror(file) ? FileListStatus::kCannotRead : FileListStatus::kRead;
}

FileListStatus readFileList(const std::string& path, InstallationState& state) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return FileListStatus::kCannotOpen;
  const FileListStatus status = readFileList(file, state);
  std::fclose(file);
  return status;
}

uint64_t timeFields(const std::string& record, unsigned lowIndex, int& missing) {
  FieldReader fields(record);
  const uint32_t low = fields.hex(lowIndex, missing);
  return uint64_t(fields.hex(lowIndex + 1, missing)) << 32 | low;
}

uint64_t composeTime(const std::string& low, const std::string& high) {
  // Widened before the shift, which a 32-bit value could not take: high "1" and low "2" give
  // 0x100000002.
  return uint64_t(readHex(high)) << 32 | readHex(low);
}
