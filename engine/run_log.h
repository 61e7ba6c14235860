// The plain-text log of an unattended run (/log="PATH"): opened once at the
// start, truncating an older log, and every line written and flushed as it
// comes, so a run that ends abruptly still leaves what it did. Each line starts
// with the local time "YYYY-MM-DD HH:MM:SS " and ends with CR LF; a line's own
// line breaks (the system's error texts end with one) become blanks, so every
// entry stays one line. Without an open file, write does nothing.
#pragma once

#include <cstdio>
#include <string>

class RunLog {
 public:
  RunLog() = default;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog();

  // false when the file cannot be created (a missing folder, no right to write).
  bool open(const std::string& path);
  bool isOpen() const { return m_pFile != nullptr; }
  void write(const std::string& line);

  // The text as written: every run of CR and LF one blank (none at the end,
  // none beside a blank already there).
  static std::string oneLine(const std::string& text);

 private:
  std::FILE* m_pFile = nullptr;
};
