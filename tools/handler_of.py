#!/usr/bin/env python3
"""Where a command is handled: command name -> number and handler slot (tables/defs) ->
handler function (the command_table_install call that fills the slot) -> file:line of the
function's definition.

    tools/handler_of.py spot_diagram change_table dxf_output
    tools/handler_of.py spd           (a short name works too)
    tools/handler_of.py 344           (a slot number: the handler installed there)
    tools/handler_of.py --slots       (every filled slot: slot, handler, file:line)

It reads the sources only (no build needed). The slot of a command is the `handler` line of
its definition; the slot of an install is resolved from the constants and enumerators the
sources define (`constexpr int x = 5;`, `enum : int { a = 1, b, ... }`, `#define X 7`), looked
up with their namespace, enum or class name where the install names one; a slot's name
`slot::x` is read from the definitions (the name after the slot number of a handler, dialog,
provider or slot line, which the build writes into "slot_names.h"). Paths are relative to the
source tree; run it from anywhere.
"""

import bisect
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_tree  # noqa: E402

ROOT = source_tree.ROOT
# Folders whose sources never fill the program's command table.
SKIP_TOP = {"build", "tests", "bench", "fuzz", "docs", "data", "tools", "Testing", "cmake"}


def source_files():
    return source_tree.source_files(SKIP_TOP)


strip_comments = source_tree.strip_comments


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


SCOPE_OPEN = re.compile(
    r"\b(?:namespace\s+(?P<ns>[A-Za-z_]\w*)"
    r"|enum\s+(?:class\s+|struct\s+)?(?P<en>[A-Za-z_]\w*)?\s*(?::\s*[\w:\s]+?)?"
    r"|(?:struct|class)\s+(?P<cl>[A-Za-z_]\w*)(?:\s+final)?(?:\s*:[^{;]*)?)\s*\{"
)
CONSTANT = re.compile(
    r"\b(?:constexpr|const)\s+(?:static\s+|inline\s+)*(?:unsigned\s+|signed\s+)?"
    r"(?:int|short|long|std::size_t|size_t|int32_t|std::int32_t)\s+"
    r"(?P<list>[A-Za-z_]\w*\s*=\s*[^;]+);"
)
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)[ \t]+\(?(-?\d+)\)?[ \t]*$", re.M)
ALIAS = re.compile(r"\bnamespace\s+([A-Za-z_]\w*)\s*=\s*([\w:]+)\s*;")
INSTALL = re.compile(r"\bcommand_table_install\s*\(\s*([^,()]+?)\s*,\s*([\w:<>]+)\s*\)")
DIRECT = re.compile(r"\bcommand_table\s*\[\s*([^\]]+?)\s*\]\s*=\s*([\w:]+)\s*;")


class Sources:
    def __init__(self):
        self.texts = {}
        # name -> list of (scope names tuple, value expression, file, line)
        self.constants = {}
        self.aliases = {}  # (file, alias) -> namespace
        self.installs = []  # (slot expression, handler, file, line)
        for path in source_files():
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                raw = f.read()
            text = strip_comments(raw)
            self.texts[path] = text
            self.scan(path, text)
        for name, (number, path, line) in slot_names().items():
            self.add(name, ("slot",), str(number), path, line)

    def scan(self, path, text):
        for m in DEFINE.finditer(text):
            self.add(m.group(1), (), m.group(2), path, line_of(text, m.start()))
        for m in ALIAS.finditer(text):
            self.aliases[(path, m.group(1))] = m.group(2).split("::")[-1]
        # A walk over the braces keeps the names of the scopes; enum bodies number their
        # enumerators.
        opens = {m.end() - 1: m for m in SCOPE_OPEN.finditer(text)}
        stack = []  # names of the open scopes (None for a plain block)
        changes = [(0, ())]  # (offset, named scopes from there on)
        for i, c in enumerate(text):
            if c == "{":
                m = opens.get(i)
                name = (m.group("ns") or m.group("en") or m.group("cl")) if m else None
                stack.append(name)
                if m is not None and m.group(0).lstrip().startswith("enum"):
                    self.enum_body(path, text, i + 1, [s for s in stack if s])
                changes.append((i, tuple(s for s in stack if s)))
            elif c == "}" and stack:
                stack.pop()
                changes.append((i, tuple(s for s in stack if s)))
        offsets = [o for o, _ in changes]
        for m in CONSTANT.finditer(text):
            scopes = changes[bisect.bisect_right(offsets, m.start()) - 1][1]
            for part in split_top(m.group("list")):
                name, _, expr = part.partition("=")
                self.add(name.strip(), scopes, expr.strip(), path, line_of(text, m.start()))
        for regex in (INSTALL, DIRECT):
            for m in regex.finditer(text):
                if path == "runtime/dispatch.cpp" and m.group(1) == "n":
                    continue
                self.installs.append((m.group(1), m.group(2), path, line_of(text, m.start())))

    def enum_body(self, path, text, start, scopes):
        end = text.find("}", start)
        body = text[start:end]
        previous = None
        for part in split_top(body):
            part = part.strip()
            if not part:
                continue
            name, eq, expr = part.partition("=")
            name = name.strip()
            if not re.fullmatch(r"[A-Za-z_]\w*", name):
                continue
            expr = expr.strip() if eq else ("0" if previous is None else f"({previous}) + 1")
            offset = start + body.find(part)
            self.add(name, tuple(scopes), expr, path, line_of(text, offset))
            previous = expr

    def add(self, name, scopes, expr, path, line):
        self.constants.setdefault(name, []).append((scopes, expr, path, line))

    def value(self, expr, path, depth=0):
        """The integer value of a slot expression as written in file `path`, or None."""
        expr = expr.strip()
        if depth > 20:
            return None
        expr = re.sub(r"\bstatic_cast\s*<\s*int\s*>", "", expr)
        expr = re.sub(r"^\(\s*int\s*\)", "", expr)

        def name_value(m):
            qualified = m.group(0)
            parts = qualified.split("::")
            name, quals = parts[-1], [self.aliases.get((path, q), q) for q in parts[:-1] if q]
            found = []
            for scopes, e, where, _ in self.constants.get(name, []):
                if quals and not all(q in scopes for q in quals):
                    continue
                found.append((where, e))
            if not found:
                raise LookupError(qualified)
            values = set()
            for where, e in found:
                v = self.value(e, where, depth + 1)
                if v is not None:
                    values.add(v)
            if len(values) != 1:
                # Several meanings: the one of this file or of a header of the same name.
                stem = os.path.splitext(path)[0]
                local = [(w, e) for w, e in found if os.path.splitext(w)[0] == stem]
                values = {self.value(e, w, depth + 1) for w, e in local} - {None}
                if len(values) != 1:
                    raise LookupError(qualified)
            return str(values.pop())

        try:
            arith = re.sub(r"(?:[A-Za-z_]\w*::)*[A-Za-z_]\w*", name_value, expr)
        except LookupError:
            return None
        if not re.fullmatch(r"[\d\s+\-*()]+", arith):
            return None
        try:
            return int(eval(arith, {"__builtins__": {}}))
        except Exception:
            return None

    def slot_table(self):
        """slot -> list of (handler, install file, install line)."""
        table = {}
        for expr, handler, path, line in self.installs:
            slot = self.value(expr, path)
            table.setdefault(slot, []).append((handler, path, line))
        return table

    def definition(self, handler, near):
        """file:line of a handler function's definition, the install's file searched first."""
        name = handler.split("<")[0].split("::")[-1]
        pattern = re.compile(
            r"^[ \t]*(?:template\s*<[^>]*>\s*)?(?:static\s+|inline\s+|constexpr\s+)*"
            r"(?:int|auto)\s+(?:\w+::)*" + re.escape(name) + r"\s*\([^;{]*\)\s*(?:noexcept\s*)?\{",
            re.M,
        )
        order = [near] + sorted(
            (p for p in self.texts if p != near),
            key=lambda p: (os.path.dirname(p) != os.path.dirname(near), p),
        )
        for path in order:
            m = pattern.search(self.texts[path])
            if m:
                start = m.start() + len(m.group(0)) - len(m.group(0).lstrip())
                return f"{path}:{line_of(self.texts[path], start)}"
        return None


def split_top(text):
    """Comma-separated parts outside parentheses."""
    parts, depth, current = [], 0, []
    for c in text:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
    parts.append("".join(current))
    return parts


SLOT_LINE = re.compile(r"^\s*(?:handler|dialog|provider\s+handler|slot)\s+(\d+)\s+([a-z_]\w*)\s*$")


def slot_names():
    """name -> (slot, file, line) of the slots the definitions name."""
    out = {}
    folder = os.path.join(ROOT, "tables", "defs")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".def"):
            continue
        path = os.path.join("tables", "defs", name)
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = SLOT_LINE.match(line)
                if m:
                    out.setdefault(m.group(2), (int(m.group(1)), path, number))
    return out


def commands():
    """name -> (number, slot or None, dialog slot or None, file:line) for names and short names."""
    out = {}
    folder = os.path.join(ROOT, "tables", "defs")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".def"):
            continue
        path = os.path.join("tables", "defs", name)
        current = None
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if line[:1] not in (" ", "\t"):
                    current = None
                    words = line.split()
                    if len(words) >= 3 and words[0] == "command" and words[1].lstrip("-").isdigit():
                        current = {"number": int(words[1]), "name": words[2], "slot": None,
                                   "dialog": None, "where": f"{path}:{number}"}
                        for n in words[2:]:
                            out.setdefault(n, current)
                    continue
                if current is None:
                    continue
                words = line.split()
                if len(words) >= 2 and words[0] in ("handler", "dialog") and words[1].isdigit():
                    current["slot" if words[0] == "handler" else "dialog"] = int(words[1])
    return out


def describe_slot(sources, table, slot, indent=""):
    lines = []
    for handler, path, line in table.get(slot, []):
        where = sources.definition(handler, path) or "(definition not found)"
        lines.append(f"{indent}slot {slot}: {handler}  {where}  (installed at {path}:{line})")
    if not lines:
        lines.append(f"{indent}slot {slot}: no handler installed")
    return lines


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if argv else 2
    sources = Sources()
    table = sources.slot_table()
    if argv[0] == "--slots":
        for slot in sorted(s for s in table if s is not None):
            print("\n".join(describe_slot(sources, table, slot)))
        for handler, path, line in table.get(None, []):
            print(f"slot ?: {handler}  (installed at {path}:{line}, slot not resolved)")
        return 0
    known = commands()
    status = 0
    for word in argv:
        if word.isdigit():
            print("\n".join(describe_slot(sources, table, int(word))))
            continue
        command = known.get(word)
        if command is None:
            print(f"{word}: no such command in tables/defs")
            status = 1
            continue
        print(f"{command['name']}: command {command['number']}  {command['where']}")
        if command["slot"] is None and command["dialog"] is None:
            print("  no handler slot (the command is run by the interpreter or a window)")
        if command["slot"] is not None:
            print("\n".join(describe_slot(sources, table, command["slot"], "  ")))
            if not table.get(command["slot"]):
                status = 1
        if command["dialog"] is not None:
            print("\n".join(describe_slot(sources, table, command["dialog"], "  dialog ")))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
