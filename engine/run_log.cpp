#include "run_log.h"

#include <ctime>

namespace {
// "YYYY-MM-DD HH:MM:SS ", local time: the order of events across two runs and
// against the system's own logs.
std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local) return std::string();
  char text[32] = {};
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", local->tm_year + 1900, local->tm_mon + 1,
                local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  return text;
}
}  // namespace

RunLog::~RunLog() {
  if (m_pFile) std::fclose(m_pFile);
}

bool RunLog::open(const std::string& path) {
  if (m_pFile) std::fclose(m_pFile);
  // Binary mode keeps the "\r\n" of write from becoming CR CR LF.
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
  std::fputs(timeStamp().c_str(), m_pFile);
  std::fputs(oneLine(line).c_str(), m_pFile);
  std::fputs("\r\n", m_pFile);
  std::fflush(m_pFile);
}
