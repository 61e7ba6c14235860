#include "run_log.h"

RunLog::~RunLog() {
  if (m_pFile) std::fclose(m_pFile);
}

bool RunLog::open(const std::string& path) {
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = std::fopen(path.c_str(), "wb");
  return m_pFile != nullptr;
}

std::string RunLog::oneLine(const std::string& text) {
  std::string line;
  bool broken = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      broken = true;
      continue;
    }
    if (broken && !line.empty() && line.back() != ' ' && c != ' ') line += ' ';
    broken = false;
    line += c;
  }
  return line;
}

void RunLog::write(const std::string& line) {
  if (!m_pFile) return;
  std::fputs(oneLine(line).c_str(), m_pFile);
  std::fputs("\r\n", m_pFile);
  std::fflush(m_pFile);
}
