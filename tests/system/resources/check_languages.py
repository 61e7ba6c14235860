#!/usr/bin/env python3
"""Reads the resources left in each copy the resource step rewrote
(system_resource_step_wine_test) with pefile, a reader independent of the
installer's, and compares them with what each case must keep: exactly one
variant per resource of the fixture, in the expected language, with the
bytes that variant had in the fixture.

    check_languages.py FIXTURE_FOLDER CASES_FOLDER [--setup]

--setup: the copies are the programs the real setup installed.
"""

import os
import sys
import unittest

import pefile

RT_MENU, RT_DIALOG, RT_STRING, RT_RCDATA, RT_VERSION = 4, 5, 6, 10, 16
EN, FR = 0x0409, 0x040C
ZH_TW, ZH_CN, ZH_7C04 = 0x0404, 0x0804, 0x7C04
NAMED = ("DONNEES", "\u00c9CRAN")  # type and name as text; the name is not ASCII


def bilingual(language):
    keep = {(RT_MENU, 200): language, (RT_DIALOG, 100): language, (RT_STRING, 1): language,
            (RT_VERSION, 1): language, NAMED: language, (RT_RCDATA, 300): EN}
    return "fixture_bilingual.exe", keep


# Case copy -> (fixture it was copied from, {(type, name): language kept}).
CASES = {
    "bilingual-german.exe": bilingual(EN),
    "bilingual-french.exe": bilingual(FR),
    "bilingual-french-readonly.exe": bilingual(FR),
    "held-yes.exe": bilingual(FR),
    "english-french.exe": ("fixture_english.exe", {(RT_STRING, 1): EN, (RT_RCDATA, 300): EN}),
    "english-select.exe": ("fixture_english.exe", {(RT_STRING, 1): EN, (RT_RCDATA, 300): EN}),
    "chinese-chinese.exe": ("fixture_chinese.exe",
                            {(RT_STRING, 1): ZH_TW, (RT_RCDATA, 500): ZH_7C04, (RT_RCDATA, 501): ZH_TW}),
    "chinese-2006.exe": ("fixture_chinese.exe",
                         {(RT_STRING, 1): EN, (RT_RCDATA, 500): ZH_7C04, (RT_RCDATA, 501): ZH_TW}),
    "many-french.exe": ("fixture_many.exe", {(RT_STRING, 1): FR, (RT_RCDATA, 600): FR}),
}


def chinese(strings, tagged_7c04):
    return "fixture_chinese.exe", {(RT_STRING, 1): strings, (RT_RCDATA, 500): tagged_7c04, (RT_RCDATA, 501): ZH_TW}


def setup_run(run, bilingual_language, chinese_case):
    return {f"setup-{run}-bilingual.exe": bilingual(bilingual_language),
            f"setup-{run}-chinese.exe": chinese_case,
            f"setup-{run}-english.exe": ("fixture_english.exe", {(RT_STRING, 1): EN, (RT_RCDATA, 300): EN})}


# The programs the real setup installed (test_installed_languages.py), per installation language.
SETUP_CASES = {**setup_run("german", EN, chinese(EN, EN)), **setup_run("french", FR, chinese(EN, EN)),
               **setup_run("chinese", EN, chinese(ZH_TW, ZH_7C04)), **setup_run("taiwan", EN, chinese(EN, ZH_7C04))}


def resources(path):
    """{(type, name): {language: bytes}} as pefile reads them."""
    pe = pefile.PE(path)
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        for name in kind.directory.entries:
            key = (str(kind.name) if kind.name else kind.id, str(name.name) if name.name else name.id)
            variants = found.setdefault(key, {})
            for language in name.directory.entries:
                entry = language.data.struct
                variants[language.id] = pe.get_data(entry.OffsetToData, entry.Size)
    pe.close()
    return found


class RemainingLanguages(unittest.TestCase):
    fixtures = cases = None
    expected = CASES

    def test_fixture_variants_are_what_the_cases_assume(self):
        # The choice only means something when the fixture offers several variants.
        variants = resources(os.path.join(self.fixtures, "fixture_bilingual.exe"))
        self.assertEqual(sorted(variants[(RT_DIALOG, 100)]), [EN, FR])
        self.assertEqual(sorted(variants[NAMED]), [EN, FR])
        self.assertEqual(sorted(resources(os.path.join(self.fixtures, "fixture_chinese.exe"))[(RT_STRING, 1)]),
                         [ZH_TW, EN, ZH_CN])
        self.assertEqual(len(resources(os.path.join(self.fixtures, "fixture_many.exe"))[(RT_RCDATA, 600)]), 131)

    def test_each_resource_keeps_one_variant(self):
        for case, (fixture, keep) in sorted(self.expected.items()):
            with self.subTest(case=case):
                path = os.path.join(self.cases, case)
                self.assertTrue(os.path.exists(path), f"{path}: the Windows-side test left no copy")
                before = resources(os.path.join(self.fixtures, fixture))
                after = resources(path)
                self.assertEqual(set(after), set(before), "resources lost or added")
                self.assertEqual(set(keep), set(before), "the case names every resource of its fixture")
                for key, language in keep.items():
                    self.assertEqual(sorted(after[key]), [language], f"languages of {key}")
                    self.assertEqual(after[key][language], before[key][language], f"bytes of {key}")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--setup"]):
        sys.exit(__doc__)
    RemainingLanguages.fixtures, RemainingLanguages.cases = sys.argv[1], sys.argv[2]
    if sys.argv[3:]:
        RemainingLanguages.expected = SETUP_CASES
    unittest.main(argv=sys.argv[:1], verbosity=2)
