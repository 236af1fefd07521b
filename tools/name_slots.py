#!/usr/bin/env python3
"""Installs and calls every handler of the command table by its slot's name.

The definitions (tables/defs/*.def) name each slot after the handler it holds, as the word
after the slot number (`handler 375 tol_change_by_operand`, `slot 51 confirm_cmd` for a slot
no command names); vkgen_names writes those names into the generated header "slot_names.h"
(`slot::tol_change_by_operand`). This tool moves the sources onto them:

  1. a slot the definitions leave unnamed takes the name of the handler installed in it;
  2. every `command_table_install(<slot>, handler)` and `command_table[<slot>] = handler`
     names its slot `slot::x`, whatever constant or number it used;
  3. the old slot constants those installs used are replaced by `slot::x` wherever else the
     sources use them, and their definitions go;
  4. each file that names a slot includes the header of the definitions file that names it
     ("defs/<file>.h"), in place of the header of every name ("slot_names.h"), so that a slot
     added to one definitions file recompiles only the files that use that file's names.

It reads the installs with tools/handler_of.py and can be run again on a newer tree (after a
merge): names already in the definitions stay.

    tools/name_slots.py [--dry-run]

Paths are relative to the source tree; run it from anywhere.
"""

import collections
import os
import re
import sys
import warnings

warnings.filterwarnings("ignore", category=SyntaxWarning)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import handler_of  # noqa: E402
from source_tree import INCLUDE, definition_names, name_includes  # noqa: E402

ROOT = handler_of.ROOT
DEF_SLOT = re.compile(r"^(\s+(?:handler|dialog|provider handler) )(\d+)\s*$")


def name_unnamed_slots(table):
    """Writes the installed handler's name after each unnamed slot of the definitions."""
    names = {n: name for name, (n, _, _) in handler_of.slot_names().items()}
    taken = set(names.values())
    folder = os.path.join(ROOT, "tables", "defs")
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".def"):
            continue
        path = os.path.join(folder, file)
        lines = open(path, encoding="utf-8").read().split("\n")
        changed = False
        for i, line in enumerate(lines):
            m = DEF_SLOT.match(line)
            if not m:
                continue
            n = int(m.group(2))
            if n not in names:
                handlers = table.get(n, [])
                if not handlers:
                    print("tables/defs/%s:%d: slot %d has no handler to be named after"
                          % (file, i + 1, n))
                    continue
                name = re.sub(r"\W", "_", handlers[0][0].split("::")[-1]).strip("_")
                while name in taken:
                    name += "_slot"
                names[n] = name
                taken.add(name)
            lines[i] = m.group(1) + m.group(2) + " " + names[n]
            changed = True
        if changed:
            open(path, "w", encoding="utf-8").write("\n".join(lines))
    return names


def still_used(new, scopes, name, path, def_line):
    """Whether a constant is still named anywhere but in its definition."""
    inner = scopes[-1] if scopes else None
    if inner:
        qualified = re.compile(r"\b" + re.escape(inner) + r"::" + re.escape(name) + r"\b")
        alias = re.compile(r"namespace\s+\w+\s*=\s*(?:\w+::)*" + re.escape(inner) + r"\s*;")
    bare = re.compile(r"(?<![\w:.>])" + re.escape(name) + r"\b")
    header = path if path.endswith(".h") else None
    for p, lines in new.items():
        text = "\n".join(l for l in lines if l is not None)
        if name not in text:
            continue
        if inner and (qualified.search(text) or alias.search(text)):
            return True
        opens = not inner or re.search(r"\b(?:using\s+)?namespace\s+" + re.escape(inner) +
                                       r"\b", text)
        sees = p == path or (header and re.search(r'#\s*include\s+"' + re.escape(header), text))
        if opens and sees:
            block = range(len(lines))
            if inner:  # a bare use inside the namespace's own block
                starts = [i for i, l in enumerate(lines) if l is not None and
                          re.match(r"\s*namespace\s+" + re.escape(inner) + r"\s*\{", l)]
                ends = [i for i, l in enumerate(lines) if l is not None and
                        re.match(r"\}\s*//\s*namespace\s+" + re.escape(inner) + r"\b", l)]
                if starts and ends and not re.search(r"using\s+namespace\s+" + re.escape(inner),
                                                     text):
                    block = [i for a in starts for i in range(a, min(
                        [e for e in ends if e > a] or [len(lines)]))]
            for i in block:
                l = lines[i]
                if l is None or (p == path and i == def_line):
                    continue
                if bare.search(l.split("//")[0]):
                    return True
    return False


def drop_item(text, name):
    """The line of several constants (`constexpr int a = 1, b = 2;`, `enum : int { a = 1 };`)
    without `name`; None when nothing is left."""
    m = re.match(r"^(\s*(?:(?:static\s+|inline\s+)*constexpr\s+int\s+|enum\s*:\s*int\s*\{\s*))"
                 r"([^;{}]*?)(\s*\}?;.*)$", text)
    if not m:
        return text
    items = [x.strip() for x in m.group(2).split(",") if x.strip()]
    kept = [x for x in items if not re.fullmatch(re.escape(name) + r"\s*=.*", x)]
    if len(kept) == len(items):
        return text
    if not kept:
        return None
    return m.group(1) + ", ".join(kept) + (" " if m.group(1).rstrip().endswith("{") else "") + \
        m.group(3).lstrip()


def drop_empty_blocks(lines):
    """Removes the enums and namespaces the removed definitions left empty, with the comment
    above them."""
    out = [l for l in lines if l is not None]
    changed = True
    while changed:
        changed = False
        for i in range(len(out) - 1):
            a, b = out[i].strip(), out[i + 1].strip()
            empty = (re.fullmatch(r"enum(?:\s+class)?(?:\s+\w+)?(?:\s*:\s*\w+)?\s*\{", a) and
                     b == "};") or (re.fullmatch(r"namespace\s+\w+\s*\{", a) and
                                   re.fullmatch(r"\}\s*(?://.*)?", b))
            if empty:
                j = i
                while j > 0 and out[j - 1].strip().startswith("//"):
                    j -= 1
                del out[j:i + 2]
                if j > 0 and j < len(out) and not out[j - 1].strip() and not out[j].strip():
                    del out[j]
                changed = True
                break
    return out


def main(argv):
    dry = "--dry-run" in argv
    sources = handler_of.Sources()
    table = sources.slot_table()
    names = name_unnamed_slots(table) if not dry else {
        n: name for name, (n, _, _) in handler_of.slot_names().items()}
    texts = {p: open(os.path.join(ROOT, p), encoding="utf-8").read().split("\n")
             for p in handler_of.source_files()}
    for folder in ("tests", "bench", "fuzz"):
        for base, dirs, files in os.walk(os.path.join(ROOT, folder)):
            for f in files:
                if f.endswith((".cpp", ".h")):
                    p = os.path.relpath(os.path.join(base, f), ROOT)
                    texts[p] = open(os.path.join(ROOT, p), encoding="utf-8").read().split("\n")
    new = {p: list(t) for p, t in texts.items()}
    old_constants = {}  # constant name -> slot name (the constants the installs used)
    for expr, handler, path, line in sources.installs:
        slot = sources.value(expr, path)
        if slot is None or slot not in names or expr == "slot::" + names[slot]:
            continue
        target = "slot::" + names[slot]
        i = line - 1
        text = new[path][i]
        for regex in (r"(command_table_install\s*\(\s*)" + re.escape(expr) + r"(\s*,)",
                      r"(command_table\s*\[\s*)" + re.escape(expr) + r"(\s*\])"):
            text = re.sub(regex, lambda m: m.group(1) + target + m.group(2), text, count=1)
        new[path][i] = text
        m = re.fullmatch(r"((?:\w+::)*)([A-Za-z_]\w*)", expr.strip())
        if m:
            old_constants[(m.group(1).rstrip(":").split("::")[-1], m.group(2))] = names[slot]
    # other uses of those constants, and their definitions
    defs_of = collections.defaultdict(list)
    for (scope, name), slot_name in old_constants.items():
        for scopes, value, path, line in sources.constants.get(name, []):
            if (scope and scope not in scopes) or path.startswith("tables"):
                continue
            defs_of[(scope, name)].append((scopes, path, line))
    # every other handler-slot constant of the program (`x_slot`, `slot_x`, `X_HANDLER_SLOT`,
    # or in a namespace `handler_slot` or `x_slot`) whose value is a named slot goes the same
    # way; the window slots (`SLOT_FRAME`, output/window_slots.h) are another table's
    for name, found in sources.constants.items():
        handler_name = re.fullmatch(r"[a-z]\w*_slot|slot_[a-z]\w*|[A-Z_]*HANDLER_SLOT", name)
        for scopes, value, path, line in found:
            if path.startswith(("tables", "tests", "bench", "fuzz", "extlib")):
                continue
            if not (handler_name or (scopes and re.fullmatch(r"handler_slot|[a-z]\w*_slot",
                                                             scopes[-1]))):
                continue
            number = sources.value(value, path) if re.fullmatch(r"[\w:\s+()-]+", value) else None
            key = (scopes[-1] if scopes else "", name)
            if number in names and (scopes, path, line) not in defs_of[key]:
                defs_of[key].append((scopes, path, line))
                old_constants.setdefault(key, names[number])
    for (scope, name), slot_name in old_constants.items():
        if not defs_of[(scope, name)]:
            continue
        target = "slot::" + slot_name
        scopes = {s for sc, _, _ in defs_of[(scope, name)] for s in sc}
        def_paths = {p for _, p, _ in defs_of[(scope, name)]}
        qualified = re.compile(r"\b((?:\w+::)+)" + re.escape(name) + r"\b")
        bare = re.compile(r"(?<![\w:.>])" + re.escape(name) + r"\b(?!\s*[(=])")
        for p, lines in new.items():
            for i, l in enumerate(lines):
                if name not in l or l.lstrip().startswith(("//", "#")):
                    continue
                l2 = qualified.sub(lambda m: target if m.group(1).rstrip(":").split("::")[-1]
                                   in scopes else m.group(0), l)
                if not scope and (p in def_paths or any(os.path.splitext(p)[0] == os.path.splitext(d)[0]
                                         for d in def_paths) or any(
                        INCLUDE.match(x) and INCLUDE.match(x).group(1) in def_paths
                        for x in lines)):
                    l2 = bare.sub(target, l2)
                lines[i] = l2
    for (scope, name), slot_name in old_constants.items():
        for scopes, path, line in defs_of[(scope, name)]:
            i = line - 1
            text = new[path][i]
            stripped = (text or "").split("//")[0].strip()
            alone = re.fullmatch(r"(?:static\s+|inline\s+)*constexpr\s+int\s+" +
                                 re.escape(name) + r"\s*=\s*[^,;]+;", stripped) or \
                re.fullmatch(re.escape(name) + r"\s*=\s*[^,;]+,?", stripped)
            if alone and not still_used(new, scopes, name, path, i):
                new[path][i] = None
            elif text is not None and not still_used(new, scopes, name, path, i):
                new[path][i] = drop_item(text, name)
    for p in new:
        new[p] = drop_empty_blocks(new[p])
    files = 0
    defined = definition_names()
    for p in new:
        # an alias named slot would hide the generated names
        lines = [l for l in new[p] if l is not None and
                 not re.fullmatch(r"\s*namespace\s+slot\s*=\s*[\w:]+;\s*", l)]
        if not p.startswith("tables"):
            lines = name_includes(lines, defined)
        if lines == texts[p]:
            continue
        files += 1
        if not dry:
            open(os.path.join(ROOT, p), "w", encoding="utf-8").write("\n".join(lines))
    print("%d files rewritten" % files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
