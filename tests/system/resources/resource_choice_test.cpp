/*
 * Checks, from a table of cases, which language is picked out of the variants a resource has. Each
 * case lists the candidates in order, the wanted language and the expected pick: the first
 * candidate that matches the wanted one, else the first English one, else the first of all. A
 * match looks at the low 8 bits, so 0x080C serves a wish for 0x0C, but 0x7C04 matches only itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "resource_language_choice.h"

namespace {

struct ChoiceCase {
  const char* what;
  std::vector<uint16_t> candidates;
  uint16_t wanted;
  uint16_t chosen;
};

class ResourceChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ResourceChoice, KeepsWantedElseEnglishElseFirst) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(chooseResourceLanguage(c.candidates, c.wanted), c.chosen) << c.what;
}

// The 131st of 131 variants: none of the 130 before it is English or French.
std::vector<uint16_t> manyVariants() {
  std::vector<uint16_t> ids;
  // Two ids are skipped, so the loop runs from 1 to 132 to collect 130.
  for (uint16_t id = 1; ids.size() < 130; ++id)
    if (id != 0x09 && id != 0x0C) ids.push_back(id);
  // A choice that looked only at the first 128 candidates would miss this one and fall back to id
  // 1.
  ids.push_back(0x040C);
  return ids;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceChoice,
    testing::Values(ChoiceCase{"German wanted: English kept", {0x0409, 0x040C}, 0x07, 0x0409},
                    ChoiceCase{"French wanted", {0x0409, 0x040C}, 0x0C, 0x040C},
                    ChoiceCase{"French of any country", {0x0409, 0x080C, 0x040C}, 0x0C, 0x080C},
                    ChoiceCase{"only English", {0x0409}, 0x0C, 0x0409},
                    ChoiceCase{"a single variant stays", {0x0419}, 0x0C, 0x0419},
                    ChoiceCase{"neither: the first", {0x0419, 0x0407}, 0x0C, 0x0419},
                    ChoiceCase{"English of another country", {0x0407, 0x0809, 0x0409}, 0x0C, 0x0809},
                    ChoiceCase{"Chinese: the first primary 0x04", {0x0404, 0x0409, 0x0804}, 0x04, 0x0404},
                    ChoiceCase{"Chinese: order decides", {0x0409, 0x0804, 0x0404}, 0x04, 0x0804},
                    ChoiceCase{"0x7C04 matches itself", {0x0404, 0x7C04, 0x0409}, 0x7C04, 0x7C04},
                    ChoiceCase{"0x7C04 matches no other Chinese", {0x0404, 0x0804, 0x0409}, 0x7C04, 0x0409},
                    ChoiceCase{"0x7C04 without English: the first", {0x0804, 0x0404}, 0x7C04, 0x0804},
                    ChoiceCase{"low 8 bits only: 0x0109 counts as English", {0x0407, 0x0109}, 0x0C, 0x0109},
                    ChoiceCase{"more than 128 variants", manyVariants(), 0x0C, 0x040C}));

}  // namespace
