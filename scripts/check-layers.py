#!/usr/bin/python3
"""Fails on an include that points up the folder chain.

The allowed directions are the "may include" column of the folder table in
README.md ("For contributors"): every `#include "<folder>/..."` of a source
file must name the file's own folder or one its row lists. The table is the
only copy of the rule, so README and check cannot drift apart.

Usage: scripts/check-layers.py [--edges]
  --edges  print every folder-to-folder edge found, allowed or not.
Exit status: 0 clean, 1 offending includes, 2 unreadable table.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TICKED = re.compile(r"`([^`]+)`")


def fail_table(message):
    print(f"README.md: {message}", file=sys.stderr)
    sys.exit(2)


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_table():
    """Folder -> set of folders it may include (None: any)."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        lines = readme.read().splitlines()
    try:
        start = lines.index("## For contributors")
    except ValueError:
        fail_table('no "## For contributors" section')
    header = None
    rules = {}
    for line in lines[start + 1 :]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if header is not None:
                break
            continue
        row = cells(line)
        if header is None:
            header = row
            if "folder" not in header or "may include" not in header:
                fail_table('the folder table needs the columns "folder" and "may include"')
            continue
        if set(line) <= set("|-: "):
            continue
        folders = TICKED.findall(row[header.index("folder")])
        allowed_cell = row[header.index("may include")]
        allowed = None if allowed_cell == "any" else set(TICKED.findall(allowed_cell))
        for folder in folders:
            rules[folder] = allowed
    if not rules:
        fail_table("the folder table has no rows")
    return rules


def folder_of(path, folders):
    """The longest table folder that holds `path`, or None."""
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(rules, source, target):
    permitted = rules[source]
    if target == source or permitted is None:
        return True
    return any(target == p or target.startswith(p + "/") for p in permitted)


def main():
    show_edges = "--edges" in sys.argv[1:]
    rules = read_table()
    folders = list(rules)
    tracked = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True).stdout
    top_folders = {f.split("/")[0] for f in folders}
    errors = []
    edges = {}
    for path in tracked.splitlines():
        if not path.endswith(SOURCE_SUFFIXES) or "/" not in path:
            continue
        source = folder_of(path, folders)
        if source is None:
            errors.append(f"{path}: its folder has no row in README.md's folder table")
            continue
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1).split("/")[0] not in top_folders:
                    continue
                target = folder_of(match.group(1), folders)
                if target is None or target == source:
                    continue
                edges.setdefault((source, target), []).append(f"{path}:{number}")
                if not allowed(rules, source, target):
                    errors.append(f'{path}:{number}: {source} must not include "{match.group(1)}"')
    if show_edges:
        for (source, target), where in sorted(edges.items()):
            mark = "" if allowed(rules, source, target) else "  UP THE CHAIN"
            print(f"{source} -> {target} ({len(where)}){mark}")
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"layer check: {len(errors)} include(s) against README.md's folder table", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
