#!/usr/bin/env python3
"""Names every message number the sources use after the message tables, once.

The message sources (tables/messages/*.msg) give a message its name as the word after its
number (`-10 msg_no_memory error - Not enough memory.`); vkgen_names writes those names into
the generated headers "messages/<file>.h", one a message file. This tool moves the sources onto those names:

  1. every local message constant (`constexpr int msg_x = -NNN;`, also several on one line,
     in a namespace or a class) is gathered; a number the tables leave unnamed takes the best
     of its local names (the one most files use that no other number uses), else its local
     name qualified by its file's name, else a name made from its text; the name is written
     into its source line;
  2. each local constant's definition is removed and its uses (`msg_x`, `ns::msg_x`) take the
     table's name; so does a bare number (`-NNN`, or a choice `c ? -NNN : -MMM`) that the code
     returns, passes to a parameter that takes a message number, or lists in a table of
     messages (`int labels[] = {...}`, a message member of a table of records, a range-for
     over a list of message numbers);
  3. each file that uses a table name includes the header of each message file whose names it
     uses ("messages/<file>.h"), and none that it does not use.

A parameter takes a message number when some call passes it a message by its name
(`fail(msg_x, ...)` makes every first argument of fail one); a function that no header declares
is told apart by its file. MESSAGE_PARAMETERS adds those that no call had named yet.

    tools/name_messages.py --check [file ...]

lists every bare message number the program's sources (or the given files) still return,
pass or list, with its file and line, and exits with 1 when there is one; the guard test
(tests/runtime/message_texts_test.cpp) runs it.

It can be run again on a newer tree (after a merge): names already in the tables stay, new
local constants and bare numbers are moved onto them.

    tools/name_messages.py [--dry-run] [folder ...]      (default: every source folder)

Paths are relative to the source tree; run it from anywhere.
"""

import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_tree  # noqa: E402
from source_tree import INCLUDE, ROOT, source_files  # noqa: E402
MSG_DIR = os.path.join(ROOT, "tables", "messages")
SKIP_TOP = {"build", "docs", "data", "tools", "Testing", "cmake", "tables", "extlib"}
# The folders whose bare numbers are no calls of the program's (tests compare results with them).
NOT_PROGRAM = ("tests", "bench", "fuzz")

MSG_LINE = re.compile(r"^(\s*)(-?\d+)(\s+)(msg_\w+\s+)?(\S.*)$")
DECL = re.compile(r"^(\s*)((?:static\s+|inline\s+)*constexpr\s+int\s+)(.*?);(\s*//.*)?$")
ITEM = re.compile(r"^\s*([A-Za-z_]\w*)\s*=\s*(-\d+)\s*$")
SCOPE_OPEN = re.compile(r"^\s*(?:namespace|struct|class)\s+(\w+)[^;]*\{?\s*$")


def read_messages():
    """number -> [file, line index, name or None, text] for every message line."""
    msgs = {}
    for name in sorted(os.listdir(MSG_DIR)):
        if not name.endswith(".msg"):
            continue
        path = os.path.join(MSG_DIR, name)
        for i, line in enumerate(open(path, encoding="utf-8").read().split("\n")):
            m = MSG_LINE.match(line)
            if m and not line.lstrip().startswith("#"):
                nm = m.group(4).strip() if m.group(4) else None
                msgs[int(m.group(2))] = [path, i, nm, m.group(5)]
    return msgs


def code_part(line):
    """The line without its // comment and with string contents blanked (roughly)."""
    out, quote, i = [], None, 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                out.append("  ")
                i += 2
                continue
            if c == quote:
                quote = None
                out.append(c)
            else:
                out.append(" ")
        elif c in "\"'" and not (c == "'" and i > 0 and line[i - 1].isalnum()):
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


class Definition:
    def __init__(self, path, line, indent, name, number, scope):
        self.path, self.line, self.indent = path, line, indent
        self.name, self.number, self.scope = name, number, scope
        self.end = None  # last line of a function-local definition's scope


def find_definitions(path, lines, msgs):
    """The message constants a file defines."""
    defs = []
    scopes = []  # (indent, name) of open namespaces, structs and classes
    for i, line in enumerate(lines):
        indent = len(line) - len(line.lstrip())
        if line.strip().startswith("}"):
            while scopes and scopes[-1][0] >= indent:
                scopes.pop()
        m = SCOPE_OPEN.match(line)
        if m and "(" not in line:
            scopes.append((indent, m.group(1)))
            continue
        m = DECL.match(line)
        if not m:
            continue
        for part in m.group(3).split(","):
            mm = ITEM.match(part)
            if not mm:
                continue
            name, number = mm.group(1), int(mm.group(2))
            # a lens snapshot is keyed by a message number that is never shown
            snapshot = name.endswith("_snapshot") or name.startswith(("snapshot", "msg_snapshot"))
            snapshot = snapshot and not name.endswith(("_failed", "_changed", "_unwritable"))
            if number not in msgs or snapshot or name.isupper() or name[0] == "k":
                continue
            if number > -10 and not name.startswith("msg_"):
                continue
            scope = scopes[-1][1] if scopes and scopes[-1][0] == indent - (4 if indent else 0) \
                and (indent == 0 or scopes[-1][0] < indent) else None
            d = Definition(path, i, indent, name, number, scope)
            in_class = scopes and indent > 0 and scopes[-1][0] == indent - 4
            if indent > 0 and not in_class:
                for j in range(i + 1, len(lines)):
                    s = lines[j]
                    ind = len(s) - len(s.lstrip())
                    if s.strip().startswith("}") and ind < indent:
                        d.end = j
                        break
                else:
                    d.end = len(lines)
            elif in_class:
                d.scope = scopes[-1][1]
            defs.append(d)
    return defs


def text_name(text):
    """A name made from a message's text: its first words."""
    body = text.split(None, 2)[2] if len(text.split(None, 2)) > 2 else ""
    body = re.sub(r"%[-+ #0-9.]*[a-z]+", " ", body)
    body = re.sub(r"\\x[0-9a-fA-F]{2}|\\[nt]", " ", body)
    words = re.findall(r"[a-z0-9]+", body.lower().replace("'", ""))
    stop = {"the", "a", "an", "of", "is", "are", "to", "in", "for", "and", "or", "be", "has",
            "its", "this", "that", "on", "at", "by", "with", "it", "as", "s"}
    words = [w for w in words if w not in stop][:5] or words[:5]
    return "msg_" + "_".join(words) if words else None


def choose_names(msgs, defs, needed, functions=()):
    """Gives every number that sources use a table name, none the name of a function of the
    sources (`msg_text`); returns the changed message lines."""
    taken = {m[2]: n for n, m in msgs.items() if m[2]}
    taken.update({f: None for f in functions if f not in taken})
    users = collections.defaultdict(collections.Counter)  # number -> local name -> files
    numbers_of = collections.defaultdict(set)
    for d in defs:
        local = d.name if d.name.startswith("msg_") else "msg_" + re.sub(
            r"^(result|message|msg|label)_", "", d.name)
        users[d.number][local] += 1
        numbers_of[local].add(d.number)
    changed = set()

    def give(number, name):
        msgs[number][2] = name
        taken[name] = number
        changed.add(number)

    # names that one number alone uses, most used first
    for number in sorted(set(users) | needed):
        if msgs[number][2]:
            continue
        for local, _ in sorted(users[number].items(), key=lambda kv: (-kv[1], kv[0])):
            if len(numbers_of[local]) == 1 and local not in taken and len(local) < 48:
                give(number, local)
                break
    for number in sorted(set(users) | needed):
        if msgs[number][2]:
            continue
        candidates = []
        for d in defs:
            if d.number == number:
                stem = os.path.splitext(os.path.basename(d.path))[0]
                local = d.name[4:] if d.name.startswith("msg_") else d.name
                candidates.append("msg_" + stem + "_" + local)
        t = text_name(msgs[number][3])
        if t:
            # the same text in another group of messages: the group's name tells them apart
            stem = os.path.splitext(os.path.basename(msgs[number][0]))[0]
            words = t.split("_")
            while len(words) > 2 and len("_".join(words)) + len(stem) >= 47:
                words.pop()  # whole words go, so that the name keeps what it says
            candidates += [t, "_".join(words) + "_" + stem]
            candidates += [t[:44].rstrip("_") + "_" + str(k) for k in range(2, 10)]
        candidates.append("msg_" + str(-number) if number < 0 else "msg_p" + str(number))
        for c in candidates:
            c = c[:47].rstrip("_")
            if c not in taken:
                give(number, c)
                break
        else:
            base = candidates[0][:40]
            k = 2
            while base + "_" + str(k) in taken:
                k += 1
            give(number, base + "_" + str(k))
    return changed


def write_messages(msgs, changed):
    by_file = collections.defaultdict(list)
    for n in changed:
        by_file[msgs[n][0]].append(n)
    for path, numbers in by_file.items():
        lines = open(path, encoding="utf-8").read().split("\n")
        for n in numbers:
            i = msgs[n][1]
            m = MSG_LINE.match(lines[i])
            lines[i] = m.group(1) + m.group(2) + m.group(3) + msgs[n][2] + " " + m.group(5)
        open(path, "w", encoding="utf-8").write("\n".join(lines))


def include_closure(path, cache, seen=None):
    """The project headers a file includes, directly or not."""
    if path in cache:
        return cache[path]
    seen = seen or set()
    seen.add(path)
    out = set()
    full = os.path.join(ROOT, path)
    try:
        text = open(full, encoding="utf-8", errors="replace").read().split("\n")
    except OSError:
        return out
    for line in text:
        m = INCLUDE.match(line)
        if not m:
            continue
        inc = m.group(1)
        for cand in (inc, os.path.join(os.path.dirname(path), inc)):
            if os.path.isfile(os.path.join(ROOT, cand)):
                cand = os.path.normpath(cand)
                out.add(cand)
                if cand not in seen:
                    out |= include_closure(cand, cache, seen)
                break
    cache[path] = out
    return out


BARE_RETURN = re.compile(r"\breturn\s+(-\d{2,})\s*;")
BARE_PRINT = re.compile(r"\b(?:gr_)?print_message\(\s*(-\d{2,})\s*\)")


def splice(line, code, regex, repl):
    """The line with the matches of regex in its code part (strings and comment blanked, the
    same columns) replaced, and its strings and comment kept."""
    out, last = [], 0
    for m in regex.finditer(code):
        out.append(line[last:m.start()])
        out.append(repl(m))
        last = m.end()
    return "".join(out) + line[last:]


def rewrite_file(path, lines, own, visible, msgs, problems):
    """Rewrites one file's lines; returns the new lines, or None when nothing changed."""
    name_of = {n: m[2] for n, m in msgs.items()}
    own_lines = collections.defaultdict(list)
    for d in own:
        own_lines[d.line].append(d)
    by_name = collections.defaultdict(list)
    for d in own + visible:
        by_name[d.name].append(d)
    names_re = re.compile(r"\b((?:\w+::)*)(" + "|".join(map(re.escape, sorted(by_name))) + r")\b") \
        if by_name else None
    opened = set(re.findall(r"\b(?:using\s+namespace|namespace)\s+(\w+)", "\n".join(lines)))
    out, changed = [], False
    for i, line in enumerate(lines):
        if i in own_lines:
            m = DECL.match(line)
            kept = [p for p in m.group(3).split(",")
                    if not (ITEM.match(p) and any(d.name == ITEM.match(p).group(1)
                                                  for d in own_lines[i]))]
            changed = True
            if kept:
                out.append(m.group(1) + m.group(2) + ",".join(kept).strip() + ";" +
                           (m.group(4) or ""))
            else:
                # a comment that stood only above the removed definitions goes with them
                j = len(out)
                while j > 0 and out[j - 1].strip().startswith("//"):
                    j -= 1
                nxt = lines[i + 1] if i + 1 < len(lines) else ""
                if j < len(out) and (i + 1 not in own_lines) and not DECL.match(nxt) and \
                        (j == 0 or not out[j - 1].strip() or out[j - 1].rstrip().endswith("{")):
                    del out[j:]
            continue
        code = code_part(line)
        new = line
        if names_re and names_re.search(code):
            def repl(m):
                qual, name = m.group(1), m.group(2)
                cands = by_name[name]
                if qual:
                    q = qual.rstrip(":").split("::")[-1]
                    pick = [d for d in cands if d.scope == q]
                    if not pick:
                        return m.group(0)
                else:
                    local = [d for d in cands if d.path == path and d.line < i and
                             (d.end is None or i <= d.end)]
                    local_fn = [d for d in local if d.end is not None]
                    if code[:m.start()].rstrip().endswith((".", "->")):
                        return m.group(0)
                    pick = local_fn[-1:] or local[-1:] or [
                        d for d in cands if d.path != path and (not d.scope or d.scope in opened)]
                nums = {d.number for d in pick}
                if len(nums) != 1:
                    if pick:
                        problems.append("%s:%d: %s is ambiguous" % (path, i + 1, name))
                    return m.group(0)
                return name_of[nums.pop()]
            new = splice(line, code, names_re, repl)
        code = code_part(new)
        if BARE_RETURN.search(code) or BARE_PRINT.search(code):
            def num(m):
                n = int(m.group(1))
                if n not in msgs:
                    return m.group(0)
                return m.group(0).replace(m.group(1), name_of[n])
            new = splice(new, code, BARE_RETURN, num)
            new = splice(new, code_part(new), BARE_PRINT, num)
        if new != line:
            changed = True
        out.append(new)
    if not changed:
        return None
    # a removed definition leaves no second blank line behind
    tidy = []
    for l in out:
        if not l.strip() and tidy and not tidy[-1].strip():
            continue
        tidy.append(l)
    return tidy


# The parameters that took only bare message numbers before the names came (file, function,
# argument from 0); the calls that name them now keep them known.
MESSAGE_PARAMETERS = [
    ("paraxial/condition_listing.cpp", "labelled_int", 0),
    ("paraxial/condition_listing.cpp", "labelled_yes_no", 0),
    ("editing/surface_order.cpp", "refuse", 0),
    ("editing/image_eval_sheet.cpp", "number", 0),
    ("editing/image_eval_sheet.cpp", "integer", 0),
    ("editing/image_eval_sheet.cpp", "option_pair", 0),
    ("editing/image_eval_sheet.cpp", "option_pair", 3),
    ("editing/image_eval_sheet.cpp", "option_pair", 4),
    ("editing/surface_sheet_display.cpp", "button_message", 1),
    ("editing/grin_sheet.cpp", "labelled", 0),
    ("editing/grin_sheet.cpp", "labelled_cells", 1),
    ("editing/medium_sheets.cpp", "label", 0),
    ("editing/coating_sheet.cpp", "label", 1),
    ("paraxial/lens_listing.cpp", "listing_no_data_at_end", 0),
    ("paraxial/lens_listing.cpp", "listing_heading", 0),
    ("runtime/messages.cpp", "format_numbered", 2),
    ("editing/lens_wide_sheets.cpp", "choice_pair", 2),
    ("editing/lens_wide_sheets.cpp", "choice_pair", 3),
    ("editing/lens_wide_sheets.cpp", "begin_sheet", 2),
    ("lens/glass_catalog.cpp", "glass_error_box", 0),
    ("paraxial/special_listing.cpp", "wavelength_block", 1),
    ("paraxial/special_listing.cpp", "coefficient_line", 1),
    ("paraxial/special_listing.cpp", "numbered_coefficients", 3),
    ("anagraphics/sliders/slider_sheet.cpp", "option", 2),
    ("analysis/spot_sheets.cpp", "print_value_row", 0),
    ("analysis/spot_sheets.cpp", "print_switch_row", 0),
    ("app/menus.cpp", "keyword", 0),
    ("app/window_contents.cpp", "text_of", 0),
    ("app/window_show.cpp", "text_of", 0),
    ("app/startup.cpp", "text_of", 0),
    ("app/window_framework.cpp", "text_of", 0),
    ("editing/aperture_entries.cpp", "report_value", 0),
    ("editing/interferogram_sheet.cpp", "real_row", 0),
    ("lens/glass_private.cpp", "glass_print_message", 0),
    ("paraxial/aberration_sums.cpp", "row_start", 0),
    ("paraxial/first_order.cpp", "value_pair", 0),
    ("paraxial/first_order.cpp", "value_pair", 2),
    ("editing/glass_list_sheet.cpp", "open_sheet", 2),
    ("lens/update.cpp", "update_show_result", 0),
    ("editing/diffractive_type.cpp", "coefficient", 4),
    ("runtime/arguments.cpp", "msg_keyword", 0),
    ("editing/lens_wide.cpp", "list_rows", 0),
    ("lens/media_used_glass.cpp", "definition_lookup", 2),
    ("output/print_page.cpp", "open_surface", 5),
    ("runtime/definitions.cpp", "amo_close", 0),
    ("editing/surface_data.cpp", "entry_finish", 0),
    ("lens/glass_listing.cpp", "print_message_args", 0),
    ("raytrace/evaluation/ray_commands.cpp", "restore", 0),
]

DEFINITION_PREFIX = re.compile(
    r"^\s*(?:(?:static|inline|constexpr|extern|virtual|explicit|friend|const|unsigned|signed)"
    r"\s+)*[A-Za-z_][\w:<>,]*(?:\s*[*&]+\s*|\s+)(?:[\w:]+::)?$")
LAMBDA = re.compile(r"\bauto\s+(\w+)\s*=\s*\[")
LAMBDA_DEFINITION = re.compile(r"\bauto\s+(\w+)\s*=\s*\[[^\]]*\]\s*\(([^()]*)\)")
# What may stand between a definition's parameter list and its body.
FUNCTION_BODY = re.compile(r"\s*(?:const\s*|noexcept\s*|override\s*|->\s*[\w:<>*& ]+)*\{")
PLAIN_NAME = re.compile(r"[A-Za-z_]\w*")


def parameter_names(text):
    """The name of each parameter of a parameter list (None where it has none)."""
    names = []
    for part in source_tree.split_arguments(text, 0, len(text)):
        decl = re.sub(r"=.*", "", text[part[0]:part[1]], flags=re.S)
        words = re.findall(r"[A-Za-z_]\w*", re.sub(r"\[[^\]]*\]", "", decl))
        names.append(words[-1] if len(words) > 1 else None)
    return names


def expression_end(code, start):
    """The offset where the expression starting at start ends: its `;`, or a `,` or closing
    bracket at its own level."""
    depth = 0
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0 and c in ";,":
            return i
    return len(code)
MESSAGE_NAME = re.compile(r"(?:\w+::)*msg_\w+")
# A member of a table of records that holds a message (`{-718, -713, ...}` of a struct whose
# member is range_message, report_message, label, prompt, title, head_message, message).
MESSAGE_FIELD = re.compile(r"(?:^|_)(?:message|msg|label|prompt|title|heading)s?$")
# A range-for over a list of numbers (`for (int m : {-1684, -1685})`): a list of messages when
# every number of it is one.
RANGE_LIST = re.compile(r"\bfor\s*\([^;{}()]*:\s*\{([^{}]*)\}\s*\)")
MESSAGE_TABLE = re.compile(
    r"\bint\s+(?:const\s+)?\w*(?:messages|msgs|labels|titles|headings)\w*\s*\[[^\]]*\]\s*=\s*"
    r"\{([^{}]*)\}")


class MessageArguments:
    """Where the program's sources pass a message number: the parameters (scope, function,
    argument) that some call gives a message by its name, scope the file for a function that
    no header declares (a file's own helper or lambda), else None."""

    def __init__(self, codes):
        self.codes = codes
        self.calls = {p: source_tree.calls(code) for p, code in codes.items()}
        header, own = set(), {}
        for p, code in codes.items():
            names = own.setdefault(p, set(LAMBDA.findall(code)))
            for name, start, _, _ in self.calls[p]:
                prefix = code[code.rfind("\n", 0, start) + 1:start]
                if DEFINITION_PREFIX.match(prefix) and not prefix.strip().startswith(
                        ("return", "else", "case", "new", "delete", "throw", "goto")):
                    (header if p.endswith(".h") else names).add(name)
        self.own = {p: names - header for p, names in own.items()}
        self.parameters = {(self.scope(f, n), n, k) for f, n, k in MESSAGE_PARAMETERS}
        for p, code in codes.items():
            for name, _, _, args in self.calls[p]:
                for k, (a, b) in enumerate(args):
                    if MESSAGE_NAME.fullmatch(code[a:b].strip()):
                        self.parameters.add((self.scope(p, name), name, k))
        # a parameter of a function or lambda that its body passes on to one that takes a
        # message takes one too (`auto line = [&](int message, ...) { print_message(message);`)
        bodies = {p: list(self.definitions(code, self.calls[p])) for p, code in codes.items()}
        grown = True
        while grown:
            grown = False
            for p, code in codes.items():
                for name, params, start, end in bodies[p]:
                    for i, param in enumerate(params):
                        key = (self.scope(p, name), name, i)
                        if not param or key in self.parameters:
                            continue
                        if self.passed_on(p, code, param, start, end):
                            self.parameters.add(key)
                            grown = True

    def definitions(self, code, calls):
        """(name, parameter names, body start, body end) of each function and lambda that the
        code defines."""
        for m in LAMBDA_DEFINITION.finditer(code):
            body = code.find("{", m.end())
            if body != -1:
                yield (m.group(1), parameter_names(m.group(2)), body,
                       source_tree.closing(code, body, "{", "}"))
        for name, start, open_at, args in calls:
            prefix = code[code.rfind("\n", 0, start) + 1:start]
            if not DEFINITION_PREFIX.match(prefix) or prefix.strip().startswith(
                    ("return", "else", "case", "new", "delete", "throw", "goto")):
                continue
            close = source_tree.closing(code, open_at, "(", ")")
            after = FUNCTION_BODY.match(code, close + 1)
            if after:
                yield (name, parameter_names(code[open_at + 1:close]), after.end() - 1,
                       source_tree.closing(code, after.end() - 1, "{", "}"))

    def passed_on(self, path, code, param, start, end):
        """Whether the code between start and end passes the parameter as it is to a
        parameter that takes a message."""
        for name, at, _, args in self.calls[path]:
            if not start < at < end:
                continue
            for k, (a, b) in enumerate(args):
                if code[a:b].strip() == param and (self.scope(path, name), name, k) in \
                        self.parameters:
                    return True
        return False

    def scope(self, path, name):
        return path if name in self.own.get(path, ()) else None

    def message_variables(self, path, code):
        """The plain names (not message names) that the file passes to a parameter that takes
        a message."""
        names = set()
        for name, _, _, args in self.calls.get(path) or source_tree.calls(code):
            scope = self.scope(path, name)
            for k, (a, b) in enumerate(args):
                arg = code[a:b].strip()
                # a lens snapshot is keyed by a message number that is never shown
                if (scope, name, k) in self.parameters and PLAIN_NAME.fullmatch(arg) and \
                        not MESSAGE_NAME.fullmatch(arg) and "snapshot" not in arg:
                    names.add(arg)
        return names

    def bare(self, path, code, msgs):
        """(offset, number) of each bare message number of a file's code: a message number
        passed to a parameter that takes one, returned, or listed in a table of messages."""
        out = []
        for name, _, _, args in self.calls.get(path) or source_tree.calls(code):
            scope = self.scope(path, name)
            for k, (a, b) in enumerate(args):
                if (scope, name, k) in self.parameters:
                    out += [(o, n) for o, n in source_tree.bare_negatives(code, a, b) if n in msgs]
        # a local that holds the message passed (`title = -1970; ... print_message(title);`,
        # `m = lens.afo ? -2371 : -2372;`): the numbers assigned to it
        for name in self.message_variables(path, code):
            for m in re.finditer(r"(?<![\w.>])" + re.escape(name) + r"\s*=(?!=)", code):
                out += [(o, n) for o, n in source_tree.bare_negatives(
                    code, m.end(), expression_end(code, m.end())) if n in msgs]
        for m in re.finditer(r"\breturn\b", code):
            end = code.find(";", m.end())
            out += [(o, n) for o, n in source_tree.bare_negatives(code, m.end(), end)
                    if n in msgs]
        for m in MESSAGE_TABLE.finditer(code):
            for n in re.finditer(r"-\d{2,}", m.group(1)):
                if int(n.group(0)) in msgs:
                    out.append((m.start(1) + n.start(), int(n.group(0))))
        for field, offset, number in source_tree.table_fields(code):
            if number <= -10 and number in msgs and MESSAGE_FIELD.search(field):
                out.append((offset, number))
        for m in RANGE_LIST.finditer(code):
            items = [(m.start(1) + n.start(), int(n.group(0)))
                     for n in re.finditer(r"-?\d+", m.group(1))]
            if items and all(n <= -10 and n in msgs for _, n in items):
                out += items
        return sorted(set(out))


def name_bare_numbers(text, spans, name_of):
    """The text with each bare number of spans (offsets into it) written as its name."""
    for offset, number in sorted(spans, reverse=True):
        digits = str(number)
        assert text[offset:offset + len(digits)] == digits, (offset, digits)
        text = text[:offset] + name_of[number] + text[offset + len(digits):]
    return text


def check(files, msgs):
    """Prints each bare message number of the program's sources (or of the given files, with
    the parameters known from the program's sources); 1 when there is one."""
    codes = {p: source_tree.strip_comments(open(os.path.join(ROOT, p), encoding="utf-8",
                                                errors="replace").read())
             for p in source_files(SKIP_TOP) if not p.startswith(NOT_PROGRAM)}
    # a given file outside the tree joins the sources, so that its own functions and lambdas
    # are known to take messages as the tree's are
    program = set(codes)
    for f in files:
        if f not in codes:
            codes[f] = source_tree.strip_comments(open(f, encoding="utf-8",
                                                       errors="replace").read())
    known = MessageArguments(codes)
    found = 0
    for f in files or sorted(codes):
        code = codes[f]
        for offset, number in known.bare(f, code, msgs):
            line = code.count("\n", 0, offset)
            text = open(os.path.join(ROOT, f) if f in program else f, encoding="utf-8",
                        errors="replace").read().split("\n")[line]
            print("%s:%d: %d  %s" % (f, line + 1, number, text.strip()))
            found += 1
    return 1 if found else 0


def main(argv):
    dry = "--dry-run" in argv
    folders = [a.rstrip("/") for a in argv if not a.startswith("--")]
    msgs = read_messages()
    if "--check" in argv:
        return check(folders, msgs)
    every = list(source_files(SKIP_TOP))
    texts = {p: open(os.path.join(ROOT, p), encoding="utf-8", errors="replace").read()
             for p in every}
    codes = {p: source_tree.strip_comments(t) for p, t in texts.items()
             if not p.startswith(NOT_PROGRAM)}
    known = MessageArguments(codes)
    spans = {p: known.bare(p, codes[p], msgs) if p in codes else [] for p in every}
    originals = {p: t.split("\n") for p, t in texts.items()}
    texts = {p: t.split("\n") for p, t in texts.items()}
    defs_of = {p: find_definitions(p, texts[p], msgs) for p in every}
    all_defs = [d for p in every for d in defs_of[p]]
    targets = list(source_files(SKIP_TOP, folders)) if folders else every
    needed = {n for p in targets for _, n in spans.get(p, [])}
    for p in targets:
        for line in texts.get(p, []):
            code = code_part(line)
            for r in (BARE_RETURN, BARE_PRINT):
                for m in r.finditer(code):
                    if int(m.group(1)) in msgs:
                        needed.add(int(m.group(1)))
    target_defs = [d for d in all_defs if d.path in set(targets)]
    functions = {f for code in codes.values() for f in re.findall(r"\b(msg_\w+)\s*\(", code)}
    changed = choose_names(msgs, target_defs, needed | {d.number for d in target_defs},
                           functions)
    if not dry:
        write_messages(msgs, changed)
    print("%d messages named in the tables" % len(changed))
    cache, problems, files = {}, [], 0
    headers = source_tree.message_headers()
    name_of = {n: m[2] for n, m in msgs.items()}
    for p in targets:
        if p not in texts:
            continue
        # the bare numbers first: the rewrite below keeps the lines where they are
        if spans[p]:
            texts[p] = name_bare_numbers("\n".join(texts[p]), spans[p], name_of).split("\n")
        visible = [d for h in include_closure(p, cache) for d in defs_of.get(h, [])]
        # a header's constants reach the files next to it that include it through others
        out = rewrite_file(p, texts[p], defs_of[p], visible, msgs, problems)
        if out is None:
            out = texts[p]
        out = source_tree.message_includes(out, headers)
        if out == originals[p]:
            continue
        files += 1
        if not dry:
            open(os.path.join(ROOT, p), "w", encoding="utf-8").write("\n".join(out))
    print("%d files rewritten" % files)
    for pr in problems:
        print(pr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
