#!/usr/bin/env python3
"""Fails when a plug-in parameter is missing from the parameter block of its file.

Every plug-in type's source file (the file under its library's folder that
names the type in quotes, or else as a word) opens with a block listing each parameter the type
registers, one row a parameter:

    // Parameters of "LightDome" (type, default, unit: meaning):
    //   dome_targetRadius   float   100   scene units   radius of the disc
    //                                                   photons aim at
    //   ...

A block starts at a comment line "Parameters of" followed by the quoted type
names it covers ("A", "B" for types that share it), and holds the rows that
follow up to the first comment line without text or the end of the head
comment. A row starts with the parameter's name, indented; lines indented
further carry on the row above. Only the comments above the file's first line
of code count.

The registered rows come from `lumo-plugins -p PLUGINDIR` (sdk/tools), which
loads every library of the build's plug-in folder. Also reported: a block row
that names no registered parameter of its types.

    scripts/check-param-blocks.py TOP LUMO-PLUGINS PLUGINDIR   # the check
    scripts/check-param-blocks.py TOP LUMO-PLUGINS PLUGINDIR --draft LIB
        # a draft block for each type of lumo_LIB (name, type, default and
        # the registered description), for a new library's file
"""
import os
import re
import subprocess
import sys

HEADER = re.compile(r"^//\s*Parameters of\s+((?:\"[^\"]+\"(?:\s*,\s*|\s+and\s+)?)+)")
QUOTED = re.compile(r"\"([^\"]+)\"")
ROW = re.compile(r"^//(\s+)(\S+)")
SOURCES = (".cpp", ".h")

KINDS = {
    "int": "int", "float": "float", "bool": "bool", "vector": "vector", "color": "colour",
    "acolor": "acolour", "matrix": "matrix", "transform": "transform", "string": "text",
    "plugin": "plug-in", "texture": "texture", "texture_float": "float texture",
    "texture_int": "int texture", "texture_vector": "vector texture", "list": "list of lists",
    "output_texture": "output texture", "output_texture_float": "output float texture",
    "output_texture_int": "output int texture", "output_texture_vector": "output vector texture",
}


def registered_rows(tool, plugin_dir):
    out = subprocess.run([tool, "-p", plugin_dir], capture_output=True, text=True, errors="replace")
    if out.returncode != 0:
        sys.exit("check-param-blocks: %s -p %s failed:\n%s" % (tool, plugin_dir, out.stderr))
    rows = {}  # (library, type) -> [(name, kind, count, default, description)]
    for line in out.stdout.splitlines():
        f = line.split("\t")
        if len(f) != 7:
            continue
        rows.setdefault((f[0], f[1]), []).append(tuple(f[2:]))
    if not rows:
        sys.exit("check-param-blocks: %s -p %s listed no parameter rows" % (tool, plugin_dir))
    return rows


def library_folders(top):
    """lumo_add_plugin(NAME ...) of each CMakeLists.txt under plugins/ -> its folder."""
    folders = {}
    for root, _, files in os.walk(os.path.join(top, "plugins")):
        if "CMakeLists.txt" in files:
            with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
                for m in re.finditer(r"lumo_add_plugin\(\s*(\w+)", f.read()):
                    folders[m.group(1)] = root
    return folders


def head_comment(path):
    lines = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            s = line.rstrip("\n")
            if s.startswith("//"):
                lines.append(s)
            elif s.strip():
                break
    return lines


def blocks(path):
    """{type name: set of row names} of the blocks in a file's head comment."""
    found = {}
    current = None  # the row names of the block being read
    indent = None
    for line in head_comment(path):
        m = HEADER.match(line)
        if m:
            current = set()
            for t in QUOTED.findall(m.group(1)):
                found[t] = current
            indent = None
            continue
        if current is None:
            continue
        r = ROW.match(line)
        if not r:  # a comment line without text ends the block
            current = None
            continue
        width = len(r.group(1))
        if indent is None:
            indent = width
        if width == indent:
            current.add(r.group(2))
    return found


def source_files(folder):
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d not in ("tests", "bench")]
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield os.path.join(root, name)


def files_naming(folder, type_name):
    """The files that name the type in quotes, else those that name it as a word
    (a type registered through a macro)."""
    quoted, word = [], []
    pattern = re.compile(r"\b%s\b" % re.escape(type_name))
    for path in source_files(folder):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if '"%s"' % type_name in text:
            quoted.append(path)
        elif pattern.search(text):
            word.append(path)
    return quoted or word


def draft(rows, lib):
    for (l, t), params in sorted(rows.items()):
        if l != lib:
            continue
        print('// Parameters of "%s" (type, default, unit: meaning):' % t)
        for name, kind, count, default, text in params:
            k = KINDS.get(kind, kind)
            if count == "list":
                k += " list"
            print("//   %-22s %-14s %-12s %s" % (name, k, default, "" if text == "-" else text))
        print("//")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    top = os.path.abspath(sys.argv[1])
    rows = registered_rows(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 6 and sys.argv[4] == "--draft":
        draft(rows, sys.argv[5])
        return 0
    folders = library_folders(top)
    problems = []
    for (lib, type_name), params in sorted(rows.items()):
        folder = folders.get(lib)
        if not folder:
            problems.append("lumo_%s: no lumo_add_plugin(%s) under plugins/" % (lib, lib))
            continue
        files = files_naming(folder, type_name)
        listed = None
        where = None
        for path in files:
            b = blocks(path)
            if type_name in b:
                listed, where = b[type_name], path
                break
        rel = lambda p: os.path.relpath(p, top)
        if listed is None:
            named = ", ".join(rel(p) for p in files) or "no file of " + rel(folder)
            problems.append('"%s" (lumo_%s): no block "Parameters of \\"%s\\"" at the head of %s'
                            % (type_name, lib, type_name, named))
            continue
        names = [p[0] for p in params]
        for n in names:
            if n not in listed:
                problems.append('%s: "%s" registers %s, missing from its block' % (rel(where), type_name, n))
        for n in sorted(listed - set(names)):
            problems.append('%s: the block of "%s" lists %s, which it does not register' % (rel(where), type_name, n))
    for p in problems:
        print(p)
    if problems:
        print("%d problems" % len(problems))
        return 1
    print("%d plug-in types, %d parameters: every one in its file's block"
          % (len(rows), sum(len(v) for v in rows.values())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
