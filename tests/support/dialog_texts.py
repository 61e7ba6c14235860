#!/usr/bin/env python3
"""The table of the setup's dialog texts (dialog_texts.tsv): read by the end-to-end
checks, and turned into dialog_texts.h for the Windows-side tests.

usage: dialog_texts.py OUT.h
"""
import os
import sys
from collections import namedtuple

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "dialog_texts.tsv")
# The catalogue generator's table reader and C quoting, so both tables read and spell alike.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
from gen_catalogue import c_quote, tsv_rows  # noqa: E402

LANGUAGES = ("en", "fr", "zh")  # the order of the text columns and of the Variant enum

# control: the id, "caption" for the dialog's caption, -1 for a static without id.
DialogText = namedtuple("DialogText", "dialog control cls name texts")


def read_dialog_texts(path=TABLE):
    rows = []
    for number, parts in tsv_rows(path):
        if len(parts) != 4 + len(LANGUAGES) or not parts[0].isdigit() or not parts[3].startswith("k"):
            raise ValueError(f"{path}:{number}: expected a dialog, a control, a class, a k name and "
                             f"{len(LANGUAGES)} texts separated by tabs")
        control = parts[1] if parts[1] == "caption" else int(parts[1])
        rows.append(DialogText(int(parts[0]), control, parts[2], parts[3], dict(zip(LANGUAGES, parts[4:]))))
    return rows


def write_header(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated from tests/support/dialog_texts.tsv; edit that file instead.\n")
        f.write("// The setup's dialog texts per user language (UTF-8), indexed by Variant.\n")
        f.write("#pragma once\n\n")
        f.write("struct DialogText {\n  const char* text[3];\n"
                "  const char* operator[](int variant) const { return text[variant]; }\n};\n\n")
        for row in rows:
            texts = ", ".join(c_quote(row.texts[lang]) for lang in LANGUAGES)
            where = "caption" if row.control == "caption" else f"control {row.control}"
            f.write(f"constexpr DialogText {row.name} = {{{{{texts}}}}};  // dialog {row.dialog}, {where}\n")


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    write_header(sys.argv[1], read_dialog_texts())
