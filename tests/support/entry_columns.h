// One field of every recorded entry, in recording order: what a test compares
// of the feature pass's shortcut and run entries.
#pragma once

#include <vector>

template <class Entry, class Field>
std::vector<Field> column(const std::vector<Entry>& entries, Field Entry::*field) {
  std::vector<Field> values;
  for (const Entry& entry : entries) values.push_back(entry.*field);
  return values;
}
