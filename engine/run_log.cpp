/*
 * Holds one C stream, which a second open replaces and the destructor closes.
 */
#include "run_log.h"

RunLog::~RunLog() {
  if (m_pFile) std::fclose(m_pFile);
}

bool RunLog::open(const std::string& path) {
  if (m_pFile) std::fclose(m_pFile);
  // Binary mode keeps the "\r\n" of write from becoming CR CR LF.
  m_pFile = std::fopen(path.c_str(), "wb");
  return m_pFile != nullptr;
}

void RunLog::write(const std::string& line) {
  if (!m_pFile) return;
  std::fputs(line.c_str(), m_pFile);
  std::fputs("\r\n", m_pFile);
  std::fflush(m_pFile);
}
