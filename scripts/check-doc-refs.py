#!/usr/bin/env python3
"""Fails when a source file or page points at a page or a heading that does not exist.

A reference is a page name followed by one or more quoted headings, as the
tree writes them in comments and pages:

    docs/gi.md "Light cache"        docs/gi.md ("Photon maps", "Light cache")
    platform/rhino/README.md, "Document format (JSON)"

A page name (README, README.md, docs/gi.md) is looked up from the referring
file's folder upwards, then from the top of the tree; "the top README" is the
tree's own. A heading matches its title alone or followed by a parenthesis
("Light cache (`lumo/lightcache.h`)"). Quoted text that runs on over a comment's next
line is joined first. Run from anywhere: scripts/check-doc-refs.py [TOP].
"""
import os
import re
import subprocess
import sys

TOP = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SOURCES = (".h", ".hpp", ".cpp", ".inc", ".c", ".md", ".txt", ".cmake", ".sh", ".py", ".json")
PAGE = r"(?:[\w.-]+/)*(?:README(?:\.md)?|[\w-]+\.md)"
REF = re.compile(r"(?<![\w/.-])(" + PAGE + r")(?:'s)?(?:,?\s*\(|,\s*|\s+)((?:\"[^\"\n]{1,120}\"(?:\s*,\s*|\s+and\s+)?)+)")
QUOTED = re.compile(r"\"([^\"]+)\"")
CONTINUATION = re.compile(r"\n[ \t]*(?://+|#+(?!#)|\*|;+)?[ \t]*")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")

def tracked_files():
    out = subprocess.run(["git", "-C", TOP, "ls-files"], capture_output=True, text=True, check=True).stdout
    return [f for f in out.splitlines() if f.endswith(SOURCES) and os.path.isfile(os.path.join(TOP, f))]

headings_cache = {}
def headings(page):
    if page not in headings_cache:
        found = set()
        in_code = False
        with open(page, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("```"):
                    in_code = not in_code
                    continue
                m = None if in_code else HEADING.match(line)
                if m:
                    found.add(m.group(1).strip())
        headings_cache[page] = found
    return headings_cache[page]

def resolve(name, referrer, top_page):
    if not name.endswith(".md"):
        name += ".md"
    if top_page:
        candidate = os.path.join(TOP, name)
        return candidate if os.path.isfile(candidate) else None
    here = os.path.dirname(os.path.join(TOP, referrer))
    while True:
        candidate = os.path.join(here, name)
        if os.path.isfile(candidate):
            return candidate
        if os.path.samefile(here, TOP) or len(here) <= len(TOP):
            break
        here = os.path.dirname(here)
    candidate = os.path.join(TOP, name)
    return candidate if os.path.isfile(candidate) else None

def line_of(text, offset):
    return text.count("\n", 0, offset) + 1

def main():
    faults = []
    for rel in tracked_files():
        if rel == "scripts/check-doc-refs.py":
            continue
        with open(os.path.join(TOP, rel), encoding="utf-8", errors="replace") as f:
            raw = f.read()
        # Join a quotation that a comment continues on its next line.
        # Same-length replacements keep offsets, so a match gives its line.
        if rel.endswith(".md"):
            joined = raw.replace("\n", " ")
        else:
            joined = CONTINUATION.sub(lambda c: " " * len(c.group(0)), raw)
        for m in REF.finditer(joined):
            page_name, quoted = m.group(1), m.group(2)
            titles = QUOTED.findall(quoted)
            # "the top README" is the tree's own, wherever the referrer lies.
            top_page = joined[max(0, m.start(1) - 4):m.start(1)] == "top "
            page = resolve(page_name, rel, top_page)
            where = "%s:%d" % (rel, line_of(raw, m.start(1)))
            if page is None:
                faults.append("%s: no page %s" % (where, page_name))
                continue
            have = headings(page)
            for t in titles:
                t = " ".join(t.split())
                # A heading may name its header after the title: "Light cache (`lumo/lightcache.h`)".
                if not any(h == t or h.startswith(t + " (") for h in have):
                    faults.append("%s: %s has no heading \"%s\"" % (where, os.path.relpath(page, TOP), t))
    for f in faults:
        print(f)
    print("%d references to missing pages or headings" % len(faults))
    return 1 if faults else 0

if __name__ == "__main__":
    sys.exit(main())
