#!/usr/bin/env python3
"""Checks that no source folder includes a header (or links a library) of a folder on a higher floor.

usage: check-floors.py [--list] [SOURCE_ROOT]   (default: the repository holding this script)

The setup's folders stand on floors; a folder may include headers of its own
floor and of every floor below, never of one above:

  0  base/ res/             catalogue, message box, threads, dialog framework; resource numbers
  1  package/ archive/ web/ system/
  2  options/
  3  engine/
  4  app/
  5  tools/voxapack/ tools/unicows/   programs of their own, which nothing includes

Folders of one floor may include each other, but not in a circle. Includes
carry no folder ("catalogue.h"): the build's include directories find them,
so a header is resolved by its name to the one folder that holds it. Every
include that runs back up (or closes a circle) is printed as file:line with
both folders; the exit code is then 1. A quoted include that names no header
of the tree is reported too, so a folder missing from the table cannot hide.
The same holds for the targets of each folder's CMakeLists.txt: a target that
links a library of a higher floor (and with it that floor's include
directories) is printed as CMakeLists.txt:line.
--list prints the table of floors and exits.
"""
import os
import re
import sys

FLOORS = {
    "base": 0,
    "res": 0,
    "package": 1,
    "archive": 1,
    "web": 1,
    "system": 1,
    "options": 2,
    "engine": 3,
    "app": 4,
    "tools/voxapack": 5,
    "tools/unicows": 5,
}

# Headers the build generates, by the folder whose sources they come from.
GENERATED = {
    "message_ids.h": "res",  # from res/messages.tsv by tools/gen_catalogue.py
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TARGET = re.compile(r'\badd_(?:library|executable)\(\s*([A-Za-z0-9_]+)')
LINK = re.compile(r'\btarget_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)', re.S)


def source_files(root, folder):
    """Paths (relative to root) of the C and C++ files directly in folder."""
    directory = os.path.join(root, folder)
    if not os.path.isdir(directory):
        return []
    return sorted(
        os.path.join(folder, name)
        for name in os.listdir(directory)
        if name.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(directory, name)))


def header_homes(root):
    """Header name -> folder holding it, and the names found in more than one folder."""
    homes = dict(GENERATED)
    twice = {}
    for folder in FLOORS:
        for path in source_files(root, folder):
            name = os.path.basename(path)
            if not name.endswith((".h", ".hpp")):
                continue
            if name in homes and homes[name] != folder:
                twice.setdefault(name, {homes[name]}).add(folder)
            homes[name] = folder
    return homes, twice


def includes(root, path):
    """(line number, bracket, header name) of each #include of a file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def cmake_text(root, folder):
    path = os.path.join(root, folder, "CMakeLists.txt")
    if not os.path.isfile(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def link_problems(root):
    """Targets that link a library of a folder on a higher floor."""
    home = {}
    for folder in FLOORS:
        for match in TARGET.finditer(cmake_text(root, folder)):
            home[match.group(1)] = folder
    problems = []
    for folder, floor in FLOORS.items():
        text = cmake_text(root, folder)
        for match in LINK.finditer(text):
            number = text.count("\n", 0, match.start()) + 1
            for library in match.group(2).split():
                other = home.get(library)
                if other and FLOORS[other] > floor:
                    problems.append(f"{folder}/CMakeLists.txt:{number}: {match.group(1)} links {library} of "
                                    f"{other}/ (floor {FLOORS[other]}), above {folder}/ (floor {floor})")
    return problems


def strongly_connected(edges):
    """The strongly connected sets of a graph {node: set(nodes)} with more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(edges.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            members = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.add(member)
                if member == node:
                    break
            if len(members) > 1:
                found.append(members)

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def check(root):
    """The problems found, one printable line each."""
    homes, twice = header_homes(root)
    problems = [f"{name}: a header of that name in {', '.join(sorted(folders))}; the include cannot tell them apart"
                for name, folders in sorted(twice.items())]
    sideways = {}  # (from folder, to folder) -> includes between folders of one floor
    for folder, floor in FLOORS.items():
        for path in source_files(root, folder):
            for number, bracket, name in includes(root, path):
                home = homes.get(os.path.basename(name))
                if home is None:
                    if bracket == '"':
                        problems.append(f"{path}:{number}: \"{name}\" is no header of the source folders")
                    continue
                if home == folder:
                    continue
                if FLOORS[home] > floor:
                    problems.append(f"{path}:{number}: {name} is in {home}/ (floor {FLOORS[home]}), "
                                    f"above {folder}/ (floor {floor})")
                elif FLOORS[home] == floor:
                    sideways.setdefault((folder, home), []).append(f"{path}:{number}: {name} is in {home}/")
    edges = {}
    for source, target in sideways:
        edges.setdefault(source, set()).add(target)
    for circle in strongly_connected(edges):
        names = "/, ".join(sorted(circle)) + "/"
        for (source, target), lines in sorted(sideways.items()):
            if source in circle and target in circle:
                problems.extend(f"{line}, in a circle of {names}" for line in lines)
    return problems + link_problems(root)


def main(arguments):
    if arguments and arguments[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if arguments and arguments[0] == "--list":
        for folder, floor in sorted(FLOORS.items(), key=lambda item: (item[1], item[0])):
            print(f"{floor}  {folder}/")
        return 0
    if len(arguments) > 1 or (arguments and arguments[0].startswith("-")):
        print("usage: check-floors.py [--list] [SOURCE_ROOT]", file=sys.stderr)
        return 2
    root = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not os.path.isdir(os.path.join(root, "base")):
        print(f"check-floors: {root} has no base/ folder: not the source root", file=sys.stderr)
        return 2
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-floors: {len(problems)} include(s) or link(s) against the floors", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
