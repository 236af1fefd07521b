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


# A comment or a string or character literal (a quote after a letter or digit is a digit
# separator, no literal).
LITERAL_OR_COMMENT = re.compile(r"//[^\n]*|/\*.*?(?:\*/|$)|\"(?:\\.|[^\"\\])*\"?|(?<![A-Za-z0-9])'(?:\\.|[^'\\])*'?",
                                re.S)


def strip_comments(text):
    """Comments and string contents blanked, newlines kept, so offsets keep their lines."""
    def blank(m):
        t = m.group(0)
        if t.startswith(("//", "/*")):
            return re.sub(r"[^\n]", " ", t)
        inner = re.sub(r"[^\n]", " ", t[1:-1]) if len(t) > 1 and t[-1] == t[0] else \
            re.sub(r"[^\n]", " ", t[1:])
        return t[0] + inner + (t[-1] if len(t) > 1 and t[-1] == t[0] else "")
    return LITERAL_OR_COMMENT.sub(blank, text)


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
    # a header of tables/defs whose names the file no longer uses goes (a test's own
    # definitions, tests/app/recipe, have headers of their own)
    shipped = {"defs/" + f[:-4] + ".h" for f in os.listdir(DEFS) if f.endswith(".def")}
    return own_includes(lines, needed, UMBRELLAS, shipped)


def own_includes(lines, needed, umbrellas, shipped):
    """lines with an include of each header needed, in place of the umbrella headers (those of
    every name), and without the shipped headers that are not needed; unchanged when they are
    right already."""
    umbrella = [i for i, l in enumerate(lines)
                if INCLUDE.match(l) and INCLUDE.match(l).group(1) in umbrellas]
    present = {INCLUDE.match(l).group(1) for l in lines if INCLUDE.match(l)}
    missing = [h for h in needed if h not in present]
    unused = [i for i, l in enumerate(lines) if INCLUDE.match(l) and
              INCLUDE.match(l).group(1) in shipped and INCLUDE.match(l).group(1) not in needed]
    if not umbrella and not missing and not unused:
        return lines
    out = list(lines)
    if unused:
        for i in reversed(unused):
            del out[i]
        umbrella = [i for i, l in enumerate(out)
                    if INCLUDE.match(l) and INCLUDE.match(l).group(1) in umbrellas]
    if umbrella:
        first = umbrella[0]
        for i in reversed(umbrella):
            del out[i]
        out[first:first] = ['#include "%s"' % h for h in missing]
        return out
    for h in missing:
        out = add_include(out, h)
    return out


MESSAGES = os.path.join(ROOT, "tables", "messages")
# The header of every message name, for tests and tools; a source includes the header of each
# message file whose names it uses ("messages/<file>.h").
MESSAGE_UMBRELLA = "message_names.h"
MESSAGE_LINE = re.compile(r"^\s*-?\d+\s+(msg_\w+)\s")
MESSAGE_USE = re.compile(r"\bmsg_\w+")


def message_headers():
    """name -> "messages/<file>.h" for every named message of tables/messages, as vkgen_names
    writes them."""
    headers = {}
    for file in sorted(os.listdir(MESSAGES)):
        if not file.endswith(".msg"):
            continue
        for line in open(os.path.join(MESSAGES, file), encoding="utf-8"):
            m = MESSAGE_LINE.match(line)
            if m and not line.lstrip().startswith("#"):
                headers[m.group(1)] = "messages/" + file[:-4] + ".h"
    return headers


def message_includes(lines, headers=None):
    """lines with an include of "messages/<file>.h" for each message file whose names the code
    uses, in place of the header of every message name, and without the message headers it
    does not use; unchanged when they are right already."""
    headers = headers or message_headers()
    code = strip_comments("\n".join(lines))
    needed = sorted({headers[n] for n in MESSAGE_USE.findall(code) if n in headers})
    return own_includes(lines, needed, (MESSAGE_UMBRELLA,), set(headers.values()))


CALL_START = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype",
             "static_assert", "catch", "defined", "noexcept", "static_cast", "const_cast",
             "reinterpret_cast", "dynamic_cast"}


def closing(code, i, opener, closer):
    """The offset of the bracket that closes the one at i, or len(code)."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == opener:
            depth += 1
        elif code[j] == closer:
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def split_arguments(code, start, end):
    """The (start, end) offsets of the top-level arguments between start and end: commas in
    brackets, braces and template argument lists (a `<` right after a name, closed before any
    bracket or semicolon) do not split."""
    args, depth, angle, a = [], 0, 0, start
    i = start
    while i < end:
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "<" and depth == 0 and i > 0 and (code[i - 1].isalnum() or code[i - 1] in "_:"):
            close = code.find(">", i)
            if close != -1 and close < end and not re.search(r"[()\[\];{}?]|&&|\|\|",
                                                            code[i:close]):
                i = close + 1
                continue
        elif c == "," and depth == 0:
            args.append((a, i))
            a = i + 1
        i += 1
    if code[a:end].strip() or args:
        args.append((a, end))
    return args


def calls(code):
    """Each call in code (comments and strings blanked): (name, start of the name, offset of
    its `(`, [(start, end) of each argument]). A name after `.` or `->` is a member call, named
    with the member's name; a declaration or definition looks like a call too, which callers
    tell from one by its arguments."""
    match, stack = {}, []
    for i, c in enumerate(code):
        if c == "(":
            stack.append(i)
        elif c == ")" and stack:
            match[stack.pop()] = i
    out = []
    for m in CALL_START.finditer(code):
        name = m.group(1)
        if name in NOT_CALLS:
            continue
        open_at = m.end() - 1
        close = match.get(open_at, len(code))
        out.append((name, m.start(), open_at, split_arguments(code, open_at + 1, close)))
    return out


def top_level(code, start, end):
    """The text of code[start:end] with everything inside brackets blanked (the same length)."""
    out, depth = [], 0
    for c in code[start:end]:
        if c in "([{":
            depth += 1
            out.append(c if depth == 1 else " ")
        elif c in ")]}":
            out.append(c if depth == 1 else " ")
            depth -= 1
        else:
            out.append(c if depth == 0 else " ")
    return "".join(out)


# A negative number written as a value of its own at the top level of an expression: at its
# start or after `?` or `:` (not a subtraction).
BARE_NEGATIVE = re.compile(r"(?:^|(?<=[?:(]))\s*(-\d{2,})(?![\w.])")


def bare_negatives(code, start, end):
    """(offset, number) of each negative number the expression code[start:end] gives as a
    value of its own (the argument itself, or a choice of a ternary)."""
    text = top_level(code, start, end)
    return [(start + m.start(1), int(m.group(1))) for m in BARE_NEGATIVE.finditer(text)]


STRUCT_OPEN = re.compile(r"\bstruct\s+([A-Za-z_]\w*)\s*\{")
NUMBER = re.compile(r"^\s*(-?\d+)\s*$")


def struct_fields(code):
    """struct name -> its data members' names in order, for the structs the code defines."""
    out = {}
    for m in STRUCT_OPEN.finditer(code):
        end = closing(code, m.end() - 1, "{", "}")
        body = top_level(code, m.end(), end)
        names = []
        for decl in body.split(";"):
            decl = decl.strip()
            if not decl or "(" in decl.replace("::*", "") or decl.startswith(
                    ("using", "static", "friend", "enum", "struct", "//")):
                continue
            decl = re.sub(r"\s*=[^,]*", "", decl)  # default member values
            for part in decl.split(","):
                w = re.findall(r"[A-Za-z_]\w*", re.sub(r"\[[^\]]*\]", "", part))
                if w:
                    names.append(w[-1])
        out[m.group(1)] = names
    return out


def table_fields(code):
    """(field name, offset, number) of each number that initializes a member of a record in a
    table of records (`const row rows[] = {{1435, 0, 1}, ...}` of a struct the code defines)."""
    fields = struct_fields(code)
    if not fields:
        return []
    out = []
    table = re.compile(r"\b(" + "|".join(map(re.escape, fields)) +
                       r")\s+[A-Za-z_]\w*\s*\[[^\]]*\]\s*=\s*\{")
    for m in table.finditer(code):
        names = fields[m.group(1)]
        end = closing(code, m.end() - 1, "{", "}")
        i = m.end()
        while i < end:
            if code[i] == "{":
                close = closing(code, i, "{", "}")
                for k, (a, b) in enumerate(split_arguments(code, i + 1, close)):
                    n = NUMBER.match(code[a:b])
                    if n and k < len(names):
                        out.append((names[k], a + code[a:b].index(n.group(1)), int(n.group(1))))
                i = close
            i += 1
    return out
