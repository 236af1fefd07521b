#!/usr/bin/env python3
"""The length of every function the program's sources define, longest first.

A function's length is the count of lines from the line that names it to the line of its
closing brace, both counted, blank and comment lines inside included. A function is a brace
block at namespace or class level whose head (the text since the last `;`, `{` or `}` before
it) ends in a parameter list, maybe followed by qualifiers (const, noexcept, override, a
trailing return type, a constructor's member initializers); the blocks of namespaces, classes,
structs, unions, enums and initializers are entered or passed over, and a lambda counts as part
of the function it stands in.

    tools/function_lengths.py [--over N] [--most N] [folder or file ...]

lists "lines  file:line  name", longest first (--most: at the most N rows, default 20; --over:
only those over N lines, every one of them), for the given folders or files or for the
program's source folders (not tests, bench, fuzz, tools). With --over it exits with 1 when one
is listed. Paths are relative to the source tree; run it from anywhere.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_tree  # noqa: E402
from source_tree import ROOT  # noqa: E402

SKIP_TOP = {"build", "tests", "bench", "fuzz", "docs", "data", "tools", "Testing", "cmake"}
SCOPE = re.compile(r"\b(?:namespace|class|struct|union|enum)\b[^()]*$|\bextern\s+\"[^\"]*\"\s*$")
# A head that ends in a parameter list: `f(...)`, then qualifiers, a trailing return type or a
# constructor's member initializers.
PARAMETERS = re.compile(r"\)\s*(?:const|noexcept(?:\([^()]*\))?|override|final|mutable|&|&&|"
                        r"->\s*[\w:<>,\s*&]+|\s)*$")
INITIALIZERS = re.compile(r"\)\s*:\s*[\w:]+\s*[({]")
CONTROL = re.compile(r"\b(?:if|for|while|switch|catch|return)\s*\($")
NAME = re.compile(r"([~\w:]+|operator\s*\S+)\s*\($")


def strip_preprocessor(code):
    """code with each preprocessor line (and its continuations) blanked."""
    return re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*",
                  lambda m: re.sub(r"[^\n]", " ", m.group(0)), code)


def head_before(code, i):
    """The text between the last `;`, `{` or `}` before offset i and i."""
    j = max(code.rfind(";", 0, i), code.rfind("{", 0, i), code.rfind("}", 0, i))
    return j + 1, code[j + 1:i]


def function_name(head):
    """The name before the head's parameter list: the text before its first `(` at depth 0."""
    flat = source_tree.top_level(head, 0, len(head))
    k = flat.find("(")
    m = NAME.search(head[:k + 1]) if k >= 0 else None
    return m.group(1) if m else "?"


def functions(code):
    """(start offset, end offset, name) of each function defined in code."""
    out = []
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c != "{":
            i += 1
            continue
        start, head = head_before(code, i)
        stripped = head.strip()
        end = source_tree.closing(code, i, "{", "}")
        flat = source_tree.top_level(stripped, 0, len(stripped))
        is_function = (PARAMETERS.search(flat) or INITIALIZERS.search(flat)) and \
            not CONTROL.search(flat.rstrip(") \n")) and "=" not in flat.split("(")[0]
        if is_function:
            first = start + len(head) - len(head.lstrip())
            out.append((first, end, function_name(stripped)))
            i = end + 1
        elif SCOPE.search(flat):
            i += 1  # a namespace or class: its members are looked at one by one
        else:
            i = end + 1  # an initializer, an enum body or anything else: passed over
    return out


def lengths(files):
    rows = []
    for f in files:
        path = f if os.path.isabs(f) else os.path.join(ROOT, f)
        text = open(path, encoding="utf-8", errors="replace").read()
        code = strip_preprocessor(source_tree.strip_comments(text))
        for a, b, name in functions(code):
            first, last = code.count("\n", 0, a) + 1, code.count("\n", 0, b) + 1
            rows.append((last - first + 1, f, first, name))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    return rows


def main(argv):
    over, most, targets, k = None, 20, [], 0
    while k < len(argv):
        if argv[k] == "--over":
            over, k = int(argv[k + 1]), k + 2
        elif argv[k] == "--most":
            most, k = int(argv[k + 1]), k + 2
        else:
            targets.append(argv[k])
            k += 1
    files = []
    for t in targets:
        if os.path.isfile(os.path.join(ROOT, t)) or os.path.isfile(t):
            files.append(t)
        else:
            files += source_tree.source_files(SKIP_TOP, [t])
    if not targets:
        files = list(source_tree.source_files(SKIP_TOP))
    rows = lengths(files)
    shown = [r for r in rows if r[0] > over] if over is not None else rows[:most]
    for size, f, line, name in shown:
        print("%5d  %s:%d  %s" % (size, f, line, name))
    print("%d functions, %d over 200 lines, %d over 150" %
          (len(rows), sum(r[0] > 200 for r in rows), sum(r[0] > 150 for r in rows)))
    return 1 if over is not None and shown else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
