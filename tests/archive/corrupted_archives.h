// Corrupted archives, each with the code the reader must give: at open, or when
// its one item is read.
#pragma once

#include <string>
#include <vector>

struct CorruptedCase {
  const char* what;
  std::string zip;
  int openResult;
  int readResult;
};

std::vector<CorruptedCase> corruptedCases();
