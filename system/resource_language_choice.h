// The language variant a resource keeps when an installed program is reduced
// to one language: the first candidate that matches the wanted language, else
// the first English one (low 8 bits 9), else the first. A wanted value up to
// 255 names a primary language and matches every identifier whose low 8 bits
// equal it (5 French: 0x0C matches 0x040C and 0x080C); a larger value matches
// only itself (0x7C04 matches neither 0x0404 nor 0x0804). Every candidate is
// considered, however many variants a resource has.
#pragma once

#include <cstdint>
#include <vector>

// `candidates` in the order the system enumerates them; not empty.
uint16_t chooseResourceLanguage(const std::vector<uint16_t>& candidates, uint16_t wanted);
