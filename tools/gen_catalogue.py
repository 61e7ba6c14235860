#!/usr/bin/env python3
"""Turns res/messages.tsv into the executable's string tables, the host-side table
and the header of named message numbers.

usage: gen_catalogue.py MESSAGES.tsv OUT.rc OUT.cpp OUT_IDS.h
"""
import sys

LANGUAGES = [
    ("LANG_ENGLISH, SUBLANG_NEUTRAL", "English"),
    ("LANG_FRENCH, SUBLANG_NEUTRAL", "French"),
    ("LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED", "Chinese (Simplified)"),
]


def tsv_rows(path):
    """(line number, fields) of each line of a tab-separated UTF-8 table but blank and # lines."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                yield number, line.split("\t")


def read_messages(path):
    messages = []
    for number, parts in tsv_rows(path):
        if len(parts) != 2 + len(LANGUAGES) or not parts[0].isdigit() or not parts[1].startswith("kMsg"):
            sys.exit(f"{path}:{number}: expected a number, a kMsg name and {len(LANGUAGES)} texts separated by tabs")
        messages.append((int(parts[0]), parts[1], parts[2:]))
    return messages


def rc_quote(text):
    # windres string syntax: a doubled quote stands for one quote, backslash escapes as in C.
    return '"' + text.replace("\\", "\\\\").replace('"', '""') + '"'


def c_quote(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= byte < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def write_rc(path, messages):
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated from res/messages.tsv; edit that file instead.\n")
        f.write("#pragma code_page(65001)\n#include <windows.h>\n\n")
        for index, (language, name) in enumerate(LANGUAGES):
            f.write(f"// {name}\nLANGUAGE {language}\nSTRINGTABLE\nBEGIN\n")
            for number, _, texts in messages:
                f.write(f"    {number}, {rc_quote(texts[index])}\n")
            f.write("END\n\n")


def write_cpp(path, messages):
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated from res/messages.tsv; edit that file instead.\n")
        f.write('#include "catalogue_table.h"\n\n')
        f.write("const CatalogueEntry kCatalogue[] = {\n")
        for number, _, texts in messages:
            f.write(f"    {{{number}, {{{', '.join(c_quote(t) for t in texts)}}}}},\n")
        f.write("};\n")
        f.write("const unsigned kCatalogueSize = sizeof(kCatalogue) / sizeof(kCatalogue[0]);\n")


def write_ids(path, messages):
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated from res/messages.tsv; edit that file instead.\n")
        f.write("// The catalogue's message numbers by name; the numbers are the catalogue's own.\n")
        f.write("#pragma once\n\n")
        for number, name, texts in messages:
            f.write(f"constexpr unsigned {name} = {number};  // {texts[0]}\n")


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip())
    messages = read_messages(sys.argv[1])
    write_rc(sys.argv[2], messages)
    write_cpp(sys.argv[3], messages)
    write_ids(sys.argv[4], messages)


if __name__ == "__main__":
    main()
