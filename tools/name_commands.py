#!/usr/bin/env python3
"""Names every command number the program's sources test a command against, after the tables.

The definitions (tables/defs/*.def) give each command its name, the first after its number
(`command 1372 spot_diagram spd`); the build writes them into "defs/<file>.h" as `cmd::x`
(tools/source_tree.py definition_names, vkgen_names). This tool writes the number of a command
of the tables as its name where the code tests a command against it:

  1. a comparison with a command (an expression whose last name holds "command" or "cmd":
     `command == 1434`, `1434 != dispatcher.current_command`), an ordering (`command < 909`,
     `961 <= command`) or an offset (`command - 961`): an ordering or an offset takes for
     granted that a run of commands follows one another in the tables, so the code names the
     commands of the run instead (runtime/command_place.h);
  2. a case label of a switch over a command;
  3. the command field (named command or cmd, or ending in _command) of a table of records
     (`{1018, tol_field::tht, -1}` of a struct whose first member is `int command`);
  4. the value of a constant or enumerator that holds a command number: one whose name, or
     the name of the namespace around it, holds "command" or "cmd" in either case
     (`constexpr int delete_command = 3976;` becomes `= cmd::operand_delete;`, and so do
     `HELP_TOPICS_COMMAND = 87` and an enumerator `cmd_first_order = 340` of any enum);
  5. a number assigned to a command (an expression whose last name ends in "command" or
     "cmd": `dispatcher.current_command = 1303;`);

and each file that names a command includes the header of the definitions file that defines
it (source_tree.name_includes). A number that no command of the tables has stays as it is. The
import readers (lensfile/import_*) test the keyword codes of the import tables, which are not
commands. It can be run again on a newer tree (after a merge).

    tools/name_commands.py [--dry-run]
    tools/name_commands.py --check [file ...]

--check lists every such number the program's sources (or the given files) still hold, with
its file and line, and so does it for two other kinds of bare number: an aperture or field kind
(lens.apspec, lens.fldspec) compared, assigned or switched on as a number, and a sheet cell
passed to set_line_attribute as a number (its kind and item packed into one), and exits with 1 when there is one; the test
tests/runtime/command_names_test.cpp runs it.

Paths are relative to the source tree; run it from anywhere.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_tree  # noqa: E402
from source_tree import ROOT, definition_names, name_includes, source_files  # noqa: E402

SKIP_TOP = {"build", "docs", "data", "tools", "Testing", "cmake", "tables", "extlib", "tests",
            "bench", "fuzz"}
NOT_COMMANDS = re.compile(r"^lensfile/import_")

COMMAND = r"(?:[\w\])]+\s*(?:\.|->)\s*)*[A-Za-z_]*(?:command|cmd)\w*"
# == and !=, the orderings (< <= > >=, not a shift) and an offset (a command minus a number, or
# a number minus a command: the place of a command among commands that follow one another).
RELATION = r"(?:[!=<>]=|<(?!<)|(?<!-)>(?!>)|-(?![-=>]))"
COMPARISON = re.compile(r"(?<![\w.>])(" + COMMAND + r")\s*" + RELATION + r"\s*(\d{2,})(?![\w.])"
                        r"|(?<![\w.])(\d{2,})\s*(?<![<>-])" + RELATION + r"\s*(" + COMMAND + r")\b")
COMMAND_END = r"(?:[\w\])]+\s*(?:\.|->)\s*)*[A-Za-z_]*(?:command|cmd)"
ASSIGNMENT = re.compile(r"(?<![\w.>])(" + COMMAND_END + r")\s*=\s*(\d{2,})\s*;", re.I)
SWITCH = re.compile(r"\bswitch\s*\(\s*(" + COMMAND + r")\s*\)\s*\{")
CASE = re.compile(r"\bcase\s+(\d{2,})\s*:")
CONSTANT = re.compile(r"\b(?:constexpr|const)\s+(?:static\s+|inline\s+)*int\s+([A-Za-z_]\w*)\s*=\s*"
                      r"(\d{2,})\s*[;,]")
ENUMERATOR = re.compile(r"(?:\{|,)\s*([A-Za-z_]\w*)\s*=\s*(\d{2,})\s*(?=[,}])")
NAMESPACE = re.compile(r"\bnamespace\s+([A-Za-z_]\w*)\s*\{")
COMMAND_WORD = re.compile(r"command|cmd")
# A name in capitals, or an enumerator of any enum, holds a command when it ends in the word
# (HELP_TOPICS_COMMAND, PRINT_COMMAND) or starts with cmd_ (cmd_first_order): not a length, a
# box's id or a flag whose name has the word inside (COMMAND_BOX_ID, window_command_text).
COMMAND_ENDING = re.compile(r"^cmd_|(?:^|_)(?:command|cmd)$", re.I)
# Constants that hold "command" in their names but no command number: the main loop's action
# that runs a posted sheet command (output/sheet_events.cpp).
NOT_COMMAND_CONSTANTS = {"action_sheet_command"}


def commands():
    """number -> `cmd::` name of every command of the tables."""
    return {n: "cmd::" + name for name, (n, _) in definition_names()["cmd"].items()}


def namespaces(code):
    """(start, end, name) of each namespace block of code."""
    return [(m.end(), source_tree.closing(code, m.end() - 1, "{", "}"), m.group(1))
            for m in NAMESPACE.finditer(code)]


def command_numbers(code, known):
    """(offset, number) of each number of a command of the tables that the code (comments and
    strings blanked) tests a command against, or holds as a command constant."""
    out = []
    for m in COMPARISON.finditer(code):
        group = 2 if m.group(2) else 3
        out.append((m.start(group), int(m.group(group))))
    for m in ASSIGNMENT.finditer(code):
        last = re.split(r"\.|->", m.group(1))[-1].strip()
        if last not in NOT_COMMAND_CONSTANTS and not last.lower().startswith("pref"):
            out.append((m.start(2), int(m.group(2))))
    for m in SWITCH.finditer(code):
        end = source_tree.closing(code, m.end() - 1, "{", "}")
        body = source_tree.top_level(code, m.end(), end)
        out += [(m.end() + c.start(1), int(c.group(1))) for c in CASE.finditer(body)]
    for name, offset, number in source_tree.table_fields(code):
        if re.search(r"(?:^|_)(?:command|cmd)(?:_number)?$", name):
            out.append((offset, number))
    blocks = namespaces(code)

    def in_command_namespace(offset):
        return any(a <= offset < b and COMMAND_WORD.search(n) for a, b, n in blocks)
    for m in CONSTANT.finditer(code):
        if m.group(1) in NOT_COMMAND_CONSTANTS or m.group(1).lower().startswith("pref"):
            continue
        if COMMAND_WORD.search(m.group(1)) or COMMAND_ENDING.search(m.group(1)) or \
                in_command_namespace(m.start()):
            out.append((m.start(2), int(m.group(2))))
    for m in re.finditer(r"\benum\b[^{;]*\{", code):
        end = source_tree.closing(code, m.end() - 1, "{", "}")
        in_namespace = in_command_namespace(m.start())
        for e in ENUMERATOR.finditer(code, m.end() - 1, end + 1):
            if in_namespace or (COMMAND_ENDING.search(e.group(1)) and
                                not e.group(1).lower().startswith("pref")):
                out.append((e.start(2), int(e.group(2))))
    return sorted({(o, n) for o, n in out if n in known})


# The kinds the lens gives its aperture and field by (lens/surface_record.h): a comparison, an
# assignment or a case label of lens.apspec or lens.fldspec names the kind, never its number.
SPEC_KINDS = {"apspec": ("aperture_spec", ["ebr", "nao", "puk", "nap", "fno"]),
              "fldspec": ("field_spec", ["obh", "ang", "gih"])}
SPEC = r"(?:[\w\])]+\s*(?:\.|->)\s*)*(?:apspec|fldspec)"
SPEC_COMPARISON = re.compile(r"(?<![\w.>])(" + SPEC + r")\s*(?:" + RELATION + r"|=(?!=))\s*(\d+)(?![\w.])"
                             r"|(?<![\w.])(\d+)\s*(?<![<>-])" + RELATION + r"\s*(" + SPEC + r")\b")
SPEC_SWITCH = re.compile(r"\bswitch\s*\(\s*(" + SPEC + r")\s*\)\s*\{")
SMALL_CASE = re.compile(r"\bcase\s+(\d+)\s*:")
# A cell of a sheet line is its kind (CELL_BUTTON ..., output/sheet_cells.h) and the sheet's own
# item name, never a number that packs both.
LINE_ATTRIBUTE = re.compile(r"\bset_line_attribute\s*\(\s*((?:0[xX][0-9a-fA-F]+|\d+))\b")


def spec_name(field, number):
    owner, names = SPEC_KINDS[re.split(r"\.|->", field)[-1].strip()]
    return owner + "::" + names[number] if number < len(names) else owner


def bare_kinds(code):
    """(offset, number, name) of each aperture or field kind the code gives as a number, and of
    each sheet cell given to set_line_attribute as a number."""
    out = []
    for m in SPEC_COMPARISON.finditer(code):
        field, group = (m.group(1), 2) if m.group(1) else (m.group(4), 3)
        out.append((m.start(group), int(m.group(group)), spec_name(field, int(m.group(group)))))
    for m in SPEC_SWITCH.finditer(code):
        end = source_tree.closing(code, m.end() - 1, "{", "}")
        body = source_tree.top_level(code, m.end(), end)
        out += [(m.end() + c.start(1), int(c.group(1)), spec_name(m.group(1), int(c.group(1))))
                for c in SMALL_CASE.finditer(body)]
    for m in LINE_ATTRIBUTE.finditer(code):
        out.append((m.start(1), int(m.group(1), 0), "a cell: CELL_<kind> | <item name>"))
    return sorted(set(out))


def program_sources():
    return [p for p in source_files(SKIP_TOP) if not NOT_COMMANDS.match(p)]


def check(files):
    known = commands()
    found = 0
    for f in files or program_sources():
        path = os.path.join(ROOT, f) if not os.path.isabs(f) else f
        text = open(path, encoding="utf-8", errors="replace").read()
        code = source_tree.strip_comments(text)
        lines = text.split("\n")
        findings = [(o, n, known[n]) for o, n in command_numbers(code, known)] + bare_kinds(code)
        for offset, number, name in sorted(findings):
            line = code.count("\n", 0, offset)
            print("%s:%d: %d (%s)  %s" % (f, line + 1, number, name, lines[line].strip()))
            found += 1
    return 1 if found else 0


def main(argv):
    files = [a for a in argv if not a.startswith("--")]
    if "--check" in argv:
        return check(files)
    dry = "--dry-run" in argv
    known, names, rewritten = commands(), definition_names(), 0
    for p in program_sources():
        path = os.path.join(ROOT, p)
        text = open(path, encoding="utf-8", errors="replace").read()
        new = text
        for offset, number in sorted(command_numbers(source_tree.strip_comments(text), known),
                                     reverse=True):
            digits = str(number)
            assert new[offset:offset + len(digits)] == digits, (p, offset, digits)
            new = new[:offset] + known[number] + new[offset + len(digits):]
        new = "\n".join(name_includes(new.split("\n"), names))
        if new != text:
            rewritten += 1
            if not dry:
                open(path, "w", encoding="utf-8").write(new)
    print("%d files rewritten" % rewritten)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
