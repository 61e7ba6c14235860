#include <cstdarg>
#include <cstdio>

#include "catalogue.h"

std::string formatMessage(unsigned number, ...) {
  const std::string format = loadMessage(number);
  va_list args;
  va_start(args, number);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format.c_str(), args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}
