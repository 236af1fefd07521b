"""What the source tools share: the tree's root, its C++ files, their code without comments
and strings, adding an include line, and the names the build writes from the definitions
(tables/defs) with the header each is in."""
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


def strip_comments(text):
    """Comments and string contents blanked, newlines kept, so offsets keep their lines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


DEFS = os.path.join(ROOT, "tables", "defs")
# The words that cannot stand as a name in `cmd::` (C++ keywords and the lower-case macros of
# the system headers): the build gives such a command's name the suffix "_cmd", as vkgen's
# command_constant does.
RESERVED = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq assert errno stdin stdout stderr major minor makedev linux unix offsetof setjmp
va_arg va_copy va_end va_start""".split())
UMBRELLAS = ("slot_names.h", "command_names.h")


def command_constant(name):
    """The name of a command in `cmd::`."""
    return name + "_cmd" if name in RESERVED else name


def definition_names():
    """The names the build writes from tables/defs into "defs/<file>.h", as vkgen_names does:
    {"slot": {name: (number, header)}, "cmd": {name: (number, header)}}; a slot is in the header
    of the first file (in name order) that names it, a command in its own file's."""
    names = {"slot": {}, "cmd": {}}
    for file in sorted(os.listdir(DEFS)):
        if not file.endswith(".def"):
            continue
        header = "defs/" + file[:-4] + ".h"
        for line in open(os.path.join(DEFS, file), encoding="utf-8"):
            w = line.split()
            if not w or w[0].startswith("#"):
                continue
            if not line[0].isspace() and w[0] == "command" and len(w) >= 3 and \
                    re.fullmatch(r"-?\d+", w[1]):
                names["cmd"].setdefault(command_constant(w[2]), (int(w[1]), header))
            elif len(w) == 3 and w[0] in ("handler", "dialog", "slot") and w[1].isdigit():
                names["slot"].setdefault(w[2], (int(w[1]), header))
            elif len(w) == 4 and w[0] == "provider" and w[1] == "handler" and w[2].isdigit():
                names["slot"].setdefault(w[3], (int(w[2]), header))
    return names


NAME_USE = re.compile(r"\b(slot|cmd)::([A-Za-z_]\w*)")


def name_includes(lines, names=None):
    """lines with an include of "defs/<file>.h" for each definitions file whose slot:: and
    cmd:: names the code uses, in place of the headers of every name (UMBRELLAS), and without
    the definitions headers it does not use; unchanged when they are right already."""
    names = names or definition_names()
    code = strip_comments("\n".join(lines))
    needed = sorted({names[kind][name][1] for kind, name in NAME_USE.findall(code)
                     if name in names[kind]})
    umbrella = [i for i, l in enumerate(lines)
                if INCLUDE.match(l) and INCLUDE.match(l).group(1) in UMBRELLAS]
    present = {INCLUDE.match(l).group(1) for l in lines if INCLUDE.match(l)}
    missing = [h for h in needed if h not in present]
    # a definitions header whose names the file no longer uses goes
    unused = [i for i, l in enumerate(lines) if INCLUDE.match(l) and
              re.fullmatch(r"defs/\w+\.h", INCLUDE.match(l).group(1)) and
              INCLUDE.match(l).group(1) not in needed]
    if not umbrella and not missing and not unused:
        return lines
    out = list(lines)
    if unused:
        for i in reversed(unused):
            del out[i]
        umbrella = [i for i, l in enumerate(out)
                    if INCLUDE.match(l) and INCLUDE.match(l).group(1) in UMBRELLAS]
    if umbrella:
        first = umbrella[0]
        for i in reversed(umbrella):
            del out[i]
        out[first:first] = ['#include "%s"' % h for h in missing]
        return out
    for h in missing:
        out = add_include(out, h)
    return out
