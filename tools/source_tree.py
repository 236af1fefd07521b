"""What the source tools share: the tree's root, its C++ files and adding an include line."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def source_files(skip, folders=()):
    """The .cpp and .h files below the given top folders, or below every top folder not in skip
    (nor hidden, nor a build folder), as paths relative to ROOT, in a fixed order."""
    for top in folders or sorted(os.listdir(ROOT)):
        if top.startswith(".") or top.startswith("build") or (not folders and top in skip):
            continue
        base = os.path.join(ROOT, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def add_include(lines, header):
    """lines with `#include "header"` after their last quoted include; without one, after the
    last system include or #pragma once, or at the top. Unchanged when it is there already."""
    if any(INCLUDE.match(l) and INCLUDE.match(l).group(1) == header for l in lines):
        return lines
    last = None
    for i, l in enumerate(lines):
        if INCLUDE.match(l):
            last = i
    if last is None:
        for i, l in enumerate(lines):
            if l.strip() == "#pragma once" or l.lstrip().startswith("#include"):
                last = i
    line = '#include "%s"' % header
    if last is None:
        return [line, ""] + lines
    if lines[last].strip() == "#pragma once":
        return lines[:last + 1] + ["", line] + lines[last + 1:]
    return lines[:last + 1] + [line] + lines[last + 1:]
