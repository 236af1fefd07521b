// vkgen: writes the run time's ".amo" tables from the readable sources in tables/ (see
// tables/README.md). Each format is written by the run time's own writer, so there is one
// implementation of every table format.
//
//   vkgen --out DIR [--messages DIR] [--defs DIR] [--lists DIR] [--ctable DIR]
//         [--font DIR --hershey DIR] [--handler-slots N] [--version TEXT]
//         [--messages-name NAME] [--lists-name NAME] [--defs-name NAME] [--qdl DIR]
//         [--command-groups yes] [--globals-out FILE]
//
// With --command-groups yes (and both --defs and --lists) the list table also gets the
// generated list "command_groups" (see tables/README.md).
// With --qdl the QDL library functions (DIR/*.qdl) are compiled by the run time's own
// compiler into the compiled-code table, and their records and names join the definitions.
// With --globals-out the built-in variables of the definitions ("builtin" lines) are also
// written as C++ initialisers for the lens data model's variable table.
//
// Built with VKGEN_NAMES_ONLY (the program vkgen_names, which links nothing of ours, so that
// every library can include what it writes) it writes the name headers into DIR instead:
//
//   vkgen_names --messages DIR --defs DIR --out DIR
//
// "messages/<file>.h" for each message file: the `msg_` words of its lines
// (`constexpr int msg_x = -7;`); "message_names.h", every message file's header;
// "defs/<file>.h" for each definitions file: the slot names of its handler, dialog, provider
// and slot lines that no earlier file names (`slot::x`) and the names of its commands
// (`cmd::x`, the first name); "slot_names.h" and "command_names.h", both every file's header;
// "slot_count.h": the size of the command table, one slot past the largest any line names.
// A name stands for one number and a number has one name.

#ifndef VKGEN_NAMES_ONLY
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/qdl_compiler.h"
#include "runtime/stroke_font.h"
#endif

#include <algorithm>
#include <cctype>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns source lines into words, words into in-memory images, and images into bytes through the
// run time's encoders; the names-only build stops at name tables and writes C++ constants instead.
// The steps share `error_count`: `fail` reports a fault and raises it, reading goes on so that one
// run can show many faults, and `build_messages` and `build_font`, for example, write nothing once
// it is above zero. Definitions take two passes, `read` to collect and `finish` to resolve names,
// with the list table settled in between because symbols refer to lists by index.
int error_count = 0;

// Reports and counts, but does not stop anything: the caller has to skip the line or return by
// itself. The count becomes exit status 1 at the end of `main`.
void fail(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    ++error_count;
}

// ---- Source lines and words -------------------------------------------------------------

struct source_line {
    std::string where;  // file:line
    bool indented = false;
    std::string text;  // without the leading blanks
};

// Lists the regular files of one folder, without its subfolders, whose extension is `ext` with its
// dot. A directory gives its entries in no fixed order, so the paths are sorted: symbols,
// constants, globals, conditions and lists are numbered in reading order, and the same sources
// have to give the same numbers again. A folder that cannot be opened gives an empty list, not an
// error.
std::vector<std::string> folder_files(const std::string& dir, const std::string& ext)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Joins the files of a folder into one run of lines, in sorted file order. A caller that has to
// know where a file ends, as `defs_builder::read` does for its headings, tells it from the file
// name in `where`.
std::vector<source_line> read_sources(const std::string& dir, const std::string& ext)
{
    std::vector<source_line> lines;
    for (const std::string& file : folder_files(dir, ext)) {
        std::ifstream in(file);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            // Counted before blank and comment lines are dropped, so that a report points at the
            // line an editor shows.
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t first = line.find_first_not_of(" \t");
            // A '#' opens a comment only as the first character after the blanks; further on in a
            // line it is part of the text.
            if (first == std::string::npos || line[first] == '#') continue;
            lines.push_back({fs::path(file).filename().string() + ":" + std::to_string(number),
                             first > 0, line.substr(first)});
        }
    }
    return lines;
}

// Processes the escapes of a text; false on a bad escape.
bool unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size()) return false;
        switch (in[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // Exactly two hex digits belong to the escape: in `\x414` the digits 41 give 'A' and
            // the last 4 stays text. Here `i` stands on the 'x', so both i + 1 and i + 2 have to
            // lie inside the text.
            if (i + 2 >= in.size()) return false;
            std::string hex = in.substr(i + 1, 2);
            if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1])))
                return false;
            out += char(std::strtol(hex.c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// `text` has its escapes processed, while `start` still points into the raw line, at the opening
// quote of a quoted word. `rest_text` uses that position to go back to the raw text, so words may
// be removed from a list but their positions must stay as they are.
struct word {
    std::string text;
    size_t start = 0;  // position in the line
    bool quoted = false;
};

// Splits a line into words; quoted words keep blanks. False on an unclosed quote or a bad
// escape.
bool split_words(const std::string& line, std::vector<word>& words)
{
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        word w;
        w.start = i;
        std::string raw;
        if (line[i] == '"') {
            w.quoted = true;
            ++i;
            while (i < line.size() && line[i] != '"') {
                // A backslash takes the next character along, so that an escaped quote does not
                // end the word. Both characters stay in `raw`; `unescape` makes one of them
                // afterwards.
                if (line[i] == '\\' && i + 1 < line.size()) raw += line[i++];
                raw += line[i++];
            }
            // No closing quote before the end of the line. A message text with a lone quotation
            // mark at the start of a word ends up here too, because a line is split before its
            // text is read as a whole.
            if (i >= line.size()) return false;
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') raw += line[i++];
        }
        // Unquoted words go through the same escapes, so `a\x20b` is one word with a blank in it.
        if (!unescape(raw, w.text)) return false;
        words.push_back(w);
    }
    return true;
}

#ifndef VKGEN_NAMES_ONLY
// The text from word k to the end of the line: one quoted word as it is, else the raw
// rest with escapes processed.
bool rest_text(const std::string& line, const std::vector<word>& words, size_t k, std::string& out)
{
    out.clear();
    // No word k means an empty text, which is not an error; callers that need a text test for it
    // themselves.
    if (k >= words.size()) return true;
    // The quotes come off only when one quoted word is the whole rest. In `"Save" the file` other
    // words follow, so the raw rest is taken and the quotes stay in the text.
    if (words[k].quoted && k + 1 == words.size()) {
        out = words[k].text;
        return true;
    }
    std::string raw = line.substr(words[k].start);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    return unescape(raw, out);
}
#endif

bool parse_int(const std::string& s, long& v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 reads 0x1F as 31 and, because of the leading zero, 010 as 8. The number must reach
    // the end of the word: `12a` is refused, though `v` has been set to 12 by then.
    v = std::strtol(s.c_str(), &end, 0);
    return *end == '\0';
}

#ifndef VKGEN_NAMES_ONLY
bool parse_double(const std::string& s, double& v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0';
}
#endif

// Accepts lower-case letters, digits and underscores, with no digit in front, up to 47 characters.
// The names-only build makes C++ constants of such names, so one spelling serves both the tables
// and the headers.
bool is_name(const std::string& s)
{
    if (s.empty() || !(std::islower(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::islower(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return s.size() < 48;
}

// ---- Name headers -----------------------------------------------------------------------

// The name word of a message line: the word after the number when it starts with "msg_".
bool message_name_word(const std::vector<word>& w)
{
    // `rfind` from position 0 tests for the prefix alone. The word is optional, so
    // `build_messages` drops it before it counts the words that follow.
    return w.size() > 1 && w[1].text.rfind("msg_", 0) == 0;
}

#ifdef VKGEN_NAMES_ONLY
// A name for a number, read from several source lines: a name names one number and a number
// takes one name.
struct name_table {
    // The two maps mirror each other: `add` tests both directions before it writes either, so a
    // refused name leaves no half entry. The same pair given again passes, which lets several
    // commands name one handler slot.
    std::map<std::string, long> number_of;
    std::map<long, std::string> name_of;

    void add(const std::string& name, long number, const std::string& where, const char* what)
    {
        if (!is_name(name)) {
            fail(where, std::string("bad ") + what + " name " + name);
            return;
        }
        auto n = number_of.find(name);
        if (n != number_of.end() && n->second != number) {
            fail(where, name + " already names " + what + " " + std::to_string(n->second));
            return;
        }
        auto o = name_of.find(number);
        if (o != name_of.end() && o->second != name) {
            fail(where, std::string(what) + " " + std::to_string(number) + " is already named " +
                            o->second);
            return;
        }
        number_of[name] = number;
        name_of[number] = name;
    }
};

// The slot name of a handler, dialog or provider line of the definitions, if it has one.
bool slot_name_words(const std::vector<word>& w, size_t& slot_word)
{
    if (w.empty()) return false;
    // `slot_word` becomes the position of the number, and the name is the word after it: `handler
    // 12 x` gives 1 and `provider handler 12 x` gives 2. The exact word counts make sure that the
    // name is there.
    const std::string& key = w[0].text;
    if ((key == "handler" || key == "dialog" || key == "slot") && w.size() == 3) slot_word = 1;
    else if (key == "provider" && w.size() == 4 && w[1].text == "handler") slot_word = 2;
    else return false;
    return true;
}

// Writes FILE only when its text changes, so that what includes it is not compiled again.
bool write_if_changed(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Testing `in` keeps a missing file apart from an empty one: otherwise an empty text would
    // equal the nothing that was read, and no file would be made.
    if (in && old == text) return true;
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) fail(path, "cannot write the header");
    return bool(out);
}

// One header of names per message file ("messages/<file>.h"), so that a source includes the
// names of the files it uses and a message added to one file recompiles only their users, and
// "message_names.h", which includes them all, for tests and tools.
bool write_message_names(const std::string& dir, const std::string& out_dir)
{
    name_table names;
    std::map<std::string, std::map<std::string, long>> by_file;  // stem -> name -> number
    // Enters each file before its lines are read, so that a message file without names still gets
    // its header.
    for (const std::string& file : folder_files(dir, ".msg")) by_file[fs::path(file).stem()];
    std::vector<word> w;
    long number;
    for (const source_line& l : read_sources(dir, ".msg"))
        if (split_words(l.text, w) && message_name_word(w) && parse_int(w[0].text, number)) {
            // Lines that fail the tests above are passed over without a report here;
            // `build_messages` is where their form is checked.
            names.add(w[1].text, number, l.where, "message");
            by_file[l.where.substr(0, l.where.rfind(".msg:"))][w[1].text] = number;
        }
    // Nothing has been written up to here, so after a fault the headers already in the folder stay
    // as they are.
    if (error_count) return false;
    const fs::path headers = fs::path(out_dir) / "messages";
    std::error_code ec;
    fs::create_directories(headers, ec);
    std::string all =
        "// Written by vkgen_names: the names of every message file, for tests and tools. A\n"
        "// source of the program includes the header of each message file whose names it uses\n"
        "// instead (\"messages/<file>.h\").\n#pragma once\n\n";
    bool ok = true;
    // Both maps are sorted, so the text follows from the names and numbers alone: moving lines
    // about in a message file gives the same header, and `write_if_changed` leaves the file
    // untouched.
    for (const auto& [stem, file_names] : by_file) {
        std::string text = "// Written by vkgen_names from tables/messages/" + stem +
                           ".msg: the names of its messages.\n#pragma once\n\n";
        for (const auto& [name, n] : file_names)
            text += "inline constexpr int " + name + " = " + std::to_string(n) + ";\n";
        // The write comes first in the `&&`, so one header that cannot be written does not keep
        // the others from being tried.
        ok = write_if_changed((headers / (stem + ".h")).string(), text) && ok;
        all += "#include \"messages/" + stem + ".h\"\n";
    }
    // the header of a message file that is gone goes with it
    for (const auto& e : fs::directory_iterator(headers, ec))
        if (e.path().extension() == ".h" && !by_file.count(e.path().stem().string()))
            fs::remove(e.path(), ec);
    return write_if_changed((fs::path(out_dir) / "message_names.h").string(), all) && ok;
}

// A C++ keyword or a name the system headers define as a macro cannot stand in `cmd::`; such
// a command's name there takes the suffix "_cmd".
std::string command_constant(const std::string& name)
{
    static const std::set<std::string> reserved = [] {
        std::set<std::string> words;
        std::istringstream in(
            "alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t "
            "char16_t char32_t class compl concept const consteval constexpr constinit "
            "const_cast continue co_await co_return co_yield decltype default delete do double "
            "dynamic_cast else enum explicit export extern false float for friend goto if inline "
            "int long mutable namespace new noexcept not not_eq nullptr operator or or_eq "
            "private protected public register reinterpret_cast requires return short signed "
            "sizeof static static_assert static_cast struct switch template this thread_local "
            "throw true try typedef typeid typename union unsigned using virtual void volatile "
            "wchar_t while xor xor_eq assert errno stdin stdout stderr major minor makedev linux "
            "unix offsetof setjmp va_arg va_copy va_end va_start");
        for (std::string w; in >> w;) words.insert(w);
        return words;
    }();
    // `break` becomes `break_cmd` in the header; in the tables the command keeps its plain name.
    return reserved.count(name) ? name + "_cmd" : name;
}

// The header of one definitions file: the names of the slots it is the first to name and of
// the commands it defines, so that a file includes the names of the groups it uses and a
// slot or command added to one file recompiles only the files that include that one.
struct def_file_names {
    std::string stem;
    std::vector<std::pair<std::string, long>> slots, commands;
};

bool write_def_names(const std::string& dir, const std::string& out_dir)
{
    // These tables span the whole folder, while a `def_file_names` holds one file's share. A name
    // that an earlier file gave is not repeated in a later header, since a source that includes
    // both would then define one constant twice.
    name_table slots, commands;
    std::vector<def_file_names> files;
    std::set<long> numbered;  // every slot a line names, with or without its name
    std::vector<word> w;
    long number;
    size_t k;
    for (const std::string& file : folder_files(dir, ".def")) {
        def_file_names f;
        f.stem = fs::path(file).stem().string();
        std::ifstream in(file);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            const std::string where = f.stem + ".def:" + std::to_string(n);
            if (!split_words(line.substr(first), w) || w.empty()) continue;
            // Unindented `command` lines count, and just the first name becomes a constant; the
            // aliases that may follow it get none.
            if (first == 0 && w[0].text == "command" && w.size() >= 3 &&
                parse_int(w[1].text, number)) {
                const std::string name = command_constant(w[2].text);
                // Tested before `add` enters the name, or the first use would already look like a
                // repeat. A name that `add` goes on to refuse may stand in the list, but the error
                // count then stops the writing below.
                if (!commands.number_of.count(name)) f.commands.emplace_back(name, number);
                commands.add(name, number, where, "command");
                continue;
            }
            const bool slot_line =
                w[0].text == "handler" || w[0].text == "dialog" || w[0].text == "slot" ||
                (w[0].text == "provider" && w.size() > 2 && w[1].text == "handler");
            // The number follows the key, except in `provider handler <n>`, where it is one word
            // further on.
            const size_t at = w[0].text == "provider" ? 2 : 1;
            // Numbers without a name count as well, because the command table has to reach them.
            // `none` does not parse, and -1, which also means no slot, fails the test for 0 and
            // above.
            if (slot_line && w.size() > at && parse_int(w[at].text, number) && number >= 0)
                numbered.insert(number);
            if (!slot_name_words(w, k)) continue;
            // A line such as `handler none x` ends up here: its name has no number to stand for.
            if (!parse_int(w[k].text, number)) {
                fail(where, "a named slot needs its number");
                continue;
            }
            if (!slots.number_of.count(w[k + 1].text)) f.slots.emplace_back(w[k + 1].text, number);
            slots.add(w[k + 1].text, number, where, "slot");
        }
        files.push_back(f);
    }
    if (error_count) return false;
    std::error_code ec;
    const fs::path defs_dir = fs::path(out_dir) / "defs";
    fs::create_directories(defs_dir, ec);
    std::string all;
    std::set<std::string> written;
    for (const def_file_names& f : files) {
        std::string text = "// Written by vkgen_names from tables/defs/" + f.stem +
                           ".def: the names of the slots it names first and of its commands.\n"
                           "#pragma once\n";
        auto block = [&](const char* ns, const std::vector<std::pair<std::string, long>>& v) {
            if (v.empty()) return;
            text += std::string("\nnamespace ") + ns + " {\n";
            for (const auto& [name, n] : v)
                text += "inline constexpr int " + name + " = " + std::to_string(n) + ";\n";
            text += std::string("}  // namespace ") + ns + "\n";
        };
        block("slot", f.slots);
        block("cmd", f.commands);
        // A write that fails has been counted by `fail`, so `main` still returns 1 for it while
        // the other headers are written.
        write_if_changed((defs_dir / (f.stem + ".h")).string(), text);
        all += "#include \"defs/" + f.stem + ".h\"\n";
        written.insert(f.stem + ".h");
    }
    // the header of a definitions file that is gone goes with it
    for (const auto& e : fs::directory_iterator(defs_dir, ec))
        if (e.path().extension() == ".h" && !written.count(e.path().filename().string()))
            fs::remove(e.path(), ec);
    // The two whole sets (both the headers of every file), for tests and tools; the program's
    // sources include the header of each definitions file whose names they use.
    const std::string umbrella =
        "// Written by vkgen_names: the names of every definitions file, for tests and tools. A\n"
        "// source of the program includes the header of each file whose names it uses instead\n"
        "// (\"defs/<file>.h\"), so that a name added to one file recompiles only its users.\n"
        "#pragma once\n\n";
    write_if_changed((fs::path(out_dir) / "slot_names.h").string(), umbrella + all);
    write_if_changed((fs::path(out_dir) / "command_names.h").string(), umbrella + all);
    // The size of the handler table: one slot past the largest any definition names.
    const long size = numbered.empty() ? 1 : *numbered.rbegin() + 1;
    return write_if_changed((fs::path(out_dir) / "slot_count.h").string(),
                            "// Written by vkgen_names from tables/defs: the size of the command "
                            "table, one slot past\n// the largest slot the definitions name.\n"
                            "#pragma once\n\ninline constexpr int command_table_slots = " +
                                std::to_string(size) + ";\n");
}
#else

bool write_table(const std::string& out_dir, const std::string& name,
                 const std::vector<uint8_t>& bytes)
{
    // The name `rtdefs` is written as vkrtdefs.amo. `table_write_file` answers nonzero when it
    // fails.
    std::string path = (fs::path(out_dir) / ("vk" + name + ".amo")).string();
    if (table_write_file(path, bytes)) {
        fail(path, "cannot write the table");
        return false;
    }
    return true;
}

// ---- Messages ---------------------------------------------------------------------------

// The printf conversions of a text ("s", "d", "ld", ...); false with the reason when a '%'
// is not one of the accepted conversions.
bool text_conversions(const std::string& text, std::vector<std::string>& convs, std::string& why)
{
    convs.clear();
    // Flags, width and precision are skipped; the length letter and the conversion are kept:
    // `%-8.3lf` gives `lf` and `%5d` gives `d`. `%%` prints a percent sign and takes no argument,
    // so it adds nothing.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        while (j < text.size() && std::strchr("-+ #0", text[j])) ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j < text.size() && text[j] == '.') {
            ++j;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        }
        std::string conv;
        if (j < text.size() && text[j] == 'l') conv += text[j++];
        // One `l` at most has been taken, so `%lld` fails on its second `l`. A width given as `*`
        // fails too; it would take an argument of its own.
        if (j >= text.size() || !std::strchr("sduxXcfeEgGio", text[j])) {
            why = "'%' at byte " + std::to_string(i) +
                  " is not a conversion (write %% for a percent sign)";
            return false;
        }
        conv += text[j];
        if (conv == "ls" || conv == "lc") {
            why = "wide conversions are not accepted";
            return false;
        }
        convs.push_back(conv);
        i = j;
    }
    return true;
}

bool build_messages(const std::string& dir, const std::string& out_dir, const std::string& name)
{
    // Each line is checked before it enters the table; a faulty one is reported and left out while
    // the others go on. `seen` keeps the numbers given so far, both to find repeats and to know
    // afterwards which entries have no text.
    message_table_image table;
    std::set<int> seen;
    std::vector<word> w;
    bool have_entry0 = false;
    for (const source_line& l : read_sources(dir, ".msg")) {
        const bool split = split_words(l.text, w);
        // The name serves the headers alone. Once it is dropped, both forms of the line have class
        // and signature at words 1 and 2. The positions in `w` still refer to `l.text`, so
        // `rest_text` finds the text below.
        if (split && message_name_word(w)) w.erase(w.begin() + 1);
        if (!split || w.size() < 3) {
            fail(l.where, "expected: <number> [<name>] <class> <signature> <text>");
            continue;
        }
        long number;
        if (!parse_int(w[0].text, number) || number < -4000 || number > 500) {
            fail(l.where, "message number must be -4000..500");
            continue;
        }
        long cls;
        // A class is given as a word or as its number: info, warning and error are 0, 1 and 2, and
        // numbers up to 63 are taken as they are.
        if (w[1].text == "info") cls = 0;
        else if (w[1].text == "warning") cls = 1;
        else if (w[1].text == "error") cls = 2;
        else if (!parse_int(w[1].text, cls) || cls < 0 || cls > 63) {
            fail(l.where, "class must be info, warning, error or 0..63");
            continue;
        }
        std::vector<std::string> declared;
        if (w[2].text != "-") {
            std::string sig = w[2].text;
            size_t p = 0;
            // Splits at commas: `s,d` gives `s` and `d`. The test is `<=` so that the piece after
            // a last comma is taken too: `s,` gives `s` and an empty piece, which equals no
            // conversion and is reported below.
            while (p <= sig.size()) {
                size_t c = sig.find(',', p);
                if (c == std::string::npos) c = sig.size();
                declared.push_back(sig.substr(p, c - p));
                p = c + 1;
            }
        }
        std::string text;
        if (!rest_text(l.text, w, 3, text)) {
            fail(l.where, "bad escape in the text");
            continue;
        }
        std::vector<std::string> found;
        std::string why;
        if (!text_conversions(text, found, why)) {
            fail(l.where, why);
            continue;
        }
        // Count, kind and order must all agree, because printf arguments are passed by position. A
        // text may change its widths or precisions without a change of signature.
        if (found != declared) {
            std::string f;
            for (const auto& c : found) f += (f.empty() ? "" : ",") + c;
            fail(l.where, "the text's conversions (" + (f.empty() ? std::string("-") : f) +
                              ") differ from the declared signature " + w[2].text);
            continue;
        }
        if (!seen.insert(int(number)).second) {
            fail(l.where, "message " + std::to_string(number) + " is defined twice");
            continue;
        }
        // Message numbers may be negative, while the table is indexed from 0; the bias shifts
        // them. Entry 0 also answers for entries without a text, so it is noted whether the
        // sources define it.
        int index = int(number) + message_number_bias;
        if (index == 0) have_entry0 = true;
        if (message_table_set_text(table, index, text, int(cls))) {
            fail(l.where, "text too long (at most 247 bytes) or the table is full");
            continue;
        }
    }
    if (!have_entry0) {
        // Entry 0 answers every number outside the table: give it a text.
        if (message_table_set_text(table, 0, "Unknown message", 2)) fail(dir, "message table full");
    }
    // Entries without a text share the text of entry 0.
    for (int i = 0; i <= table.highest; ++i)
        if (!seen.count(i - message_number_bias) && i != 0)
            table.entries[size_t(i)] = table.entries[0];
    // With nothing but entry 0, the table gets an entry 1 as well, first set through the writer
    // and then made equal to entry 0.
    if (table.highest == 0 && message_table_set_text(table, 1, "", 0) == 0)
        table.entries[1] = table.entries[0];
    // The count is that of the whole run, not of this folder: a fault in lists or definitions read
    // earlier also keeps this table from being written.
    if (error_count) return false;
    std::vector<uint8_t> bytes;
    if (message_table_encode(table, bytes)) {
        fail(dir, "message table too large");
        return false;
    }
    return write_table(out_dir, name, bytes);
}

// ---- Definitions ------------------------------------------------------------------------

struct defs_builder {
    // Filled in two steps. `read` takes the sources line by line and stores at once what refers to
    // nothing later; commands and symbols wait in `commands` and `symbol_list` with the names they
    // use. `finish` turns those names into indexes and completes the image, which `main` encodes.
    // Both steps append, so each runs once for an object.
    definitions_image image;
    // The bound of the handler slots: the 13 bits a provider's slot has, unless --handler-slots
    // sets a smaller one. The table's size itself follows from the definitions (slot_count.h).
    long handler_slots = 0x2000;

    // From name to index. Constants, globals and conditions are indexed as in the image's vectors,
    // so each name is entered right after its entry is pushed; `lists` is filled by `finish`, from
    // the order of the list table.
    std::map<std::string, int> constants, globals, conditions, lists;
    // These two numbers must match the places that `reserved_symbols` fills in `symbol_list`, as
    // the index in that vector is a symbol's number.
    std::map<std::string, int> symbols = {{"open_list", 0}, {"plain_value", 1}};
    // Holds aliases as well as first names, so `means_as` and the command records may use either.
    std::map<std::string, int> command_by_name;
    // Program variables: a name and, when it names one, the global data item it stands for.
    struct program_variable {
        std::string name, global;
    };
    std::vector<program_variable> variables;
    std::vector<uint8_t> global_kinds;  // value kind (1 int, 2 double, 3 text) of each global
    // Built-in variables ("builtin" lines): the table the lens data model serves.
    struct builtin_variable {
        std::string where, name;
        int number = -1, code = 0, dim1 = 0, dim1_kind = 0, dim2 = 0, dim2_kind = 0;
    };
    std::vector<builtin_variable> builtins;  // value kind (1 int, 2 double, 3 text) of each global

    // A command as read. `d` already holds what is a plain number, while argument symbols, the
    // condition and `means_as` stay names until `finish`, because they may be defined further on
    // or in a later file.
    struct pending_command {
        std::string where;
        int number = 0;
        std::vector<std::string> names;
        command_descriptor d;
        std::vector<std::string> args;
        std::string condition;
        std::string group;  // the heading help lists the command under
        // What the arguments mean: `arg <n> <text>` lines by argument number (from 1), and
        // the command whose meanings fill the numbers left out (`means_as <command>`).
        struct meaning_line {
            std::string where, text;
        };
        std::map<int, meaning_line> meanings;
        std::string means_as, means_as_where;
    };
    // A symbol as read. The value references in `r` are resolved at once, but its list and the
    // condition of `take_if` wait for `finish`. Its place in `symbol_list` becomes its number
    // unless `place_numbered_symbols` moves it.
    struct pending_symbol {
        std::string where;
        std::string name;
        symbol_record r;
        std::string provider_list, mode_condition;
        int number = -1;    // the fixed number that a `number` attribute gives; -1 none
        std::string means;  // what an argument of this symbol means, unless its command says
    };
    std::vector<pending_command> commands;
    std::vector<pending_symbol> symbol_list = reserved_symbols();

    // Symbol numbers 0 and 1 are not symbols in argument lists: 0 opens the list (up to 24
    // arguments, no symbols), 1 is a plain value without a symbol. Sources name them
    // "open_list" and "plain_value".
    static std::vector<pending_symbol> reserved_symbols()
    {
        std::vector<pending_symbol> v(2);
        v[0].where = v[1].where = "reserved";
        v[0].name = "open_list";
        v[1].name = "plain_value";
        v[0].r.kind = v[1].r.kind = 1;
        return v;
    }

    // Shares entries: a value already in the pool gives its index, whether it came from a named
    // constant or a bare number. The sign test keeps 0.0 and -0.0 apart, which `==` takes for
    // equal; sharing them would lose the sign.
    int constant_for(double v)
    {
        for (size_t i = 0; i < image.constants.size(); ++i)
            if (image.constants[i] == v && !std::signbit(image.constants[i]) == !std::signbit(v))
                return int(i);
        image.constants.push_back(v);
        return int(image.constants.size() - 1);
    }

    // Parses a value reference starting at word k; advances k.
    bool parse_ref(const std::vector<word>& w, size_t& k, uint16_t& ref, bool length_bound,
                   std::string& why)
    {
        if (k >= w.size()) {
            why = "missing value reference";
            return false;
        }
        // A reference packs a type into the top three bits and a number into the low thirteen,
        // hence the bound of 0x1FFF or 8191. Constant 3 is 0x2003, global 5 is 0x8005 and item 9
        // is 0xC009; `raw` stores sixteen bits as given.
        const std::string& kind = w[k].text;
        long n;
        // Reads the number after the keyword and moves `k` past both words, but only on success.
        // The branches below build the reference from the shared `n`.
        auto index_arg = [&](long lo, long hi) {
            if (k + 1 >= w.size() || !parse_int(w[k + 1].text, n) || n < lo || n > hi) return false;
            k += 2;
            return true;
        };
        if (kind == "none") {
            ref = 0;
            ++k;
            return true;
        }
        if (kind == "msg") {
            if (!index_arg(-8191, 8191)) return why = "msg needs a message number", false;
            // The sign goes into the type, because the low bits hold a magnitude: message 12
            // becomes 0x400C and message -7 becomes 0x6007.
            ref = uint16_t(n < 0 ? 0x6000 + (-n) : 0x4000 + n);
            return true;
        }
        if (kind == "var" || kind == "pref" || kind == "item" || kind == "raw") {
            if (!index_arg(0, kind == "raw" ? 0xFFFF : 0x1FFF))
                return why = kind + " needs a number", false;
            uint16_t type = kind == "var"    ? 0xA000
                            : kind == "pref" ? 0xE000
                            : kind == "item" ? 0xC000
                                             : 0;
            ref = uint16_t(type + n);
            return true;
        }
        if (kind == "const" || kind == "global") {
            if (k + 1 >= w.size()) return why = kind + " needs a name", false;
            auto& table = kind == "const" ? constants : globals;
            // Looked up at once, so a named constant or global must stand earlier in the file, or
            // in a file that sorts before it. Conditions, lists and argument symbols have no such
            // rule, as `finish` resolves them.
            auto it = table.find(w[k + 1].text);
            if (it == table.end()) return why = "unknown " + kind + " " + w[k + 1].text, false;
            ref = uint16_t((kind == "const" ? 0x2000 : 0x8000) + it->second);
            k += 2;
            return true;
        }
        // A bound on a text's length is stored as the number itself: `upper 80` on a char symbol
        // gives 80, while on a double symbol it gives a reference to the constant 80.0. The
        // keywords above are tried first in both cases.
        if (length_bound) {
            if (!parse_int(kind, n) || n < 0 || n > 0xFFFF)
                return why = "a length bound is a number", false;
            ref = uint16_t(n);
            ++k;
            return true;
        }
        double v;
        if (parse_double(kind, v)) {
            // A bare number becomes a constant of the pool, and its index has to fit the thirteen
            // bits of the reference.
            int c = constant_for(v);
            if (c > 0x1FFF) return why = "too many constants", false;
            ref = uint16_t(0x2000 + c);
            ++k;
            return true;
        }
        why = "unknown value reference '" + kind + "'";
        return false;
    }

    // `none` and -1 both mean no slot and are accepted. Callers that need a real slot test for a
    // negative one themselves; `why` is still empty in that case, so they supply their own text.
    bool parse_slot(const std::string& text, int16_t& slot, std::string& why)
    {
        if (text == "none") {
            slot = -1;
            return true;
        }
        long n;
        if (!parse_int(text, n) || n < -1 || n >= handler_slots) {
            why = "handler slot " + text + " is not a slot of the handler table (0.." +
                  std::to_string(handler_slots - 1) + ")";
            return false;
        }
        // Fits the 16-bit field: `main` keeps `handler_slots` at 0x2000 or below, so the largest
        // slot is 8191.
        slot = int16_t(n);
        return true;
    }

    // Compiles a condition expression; false with the reason.
    bool compile_expression(const std::string& src, std::vector<uint8_t>& out, std::string& why)
    {
        // Recursive descent over `expr` and `operand`, which share `i` and `out`. The bytes come
        // out in the order of the source, operators between their operands, with no rank given to
        // `&` over `|`; brackets do the grouping. Bytes already in `out` are kept, because a
        // condition passes its record with the head in place.
        size_t i = 0;
        auto skip = [&] {
            while (i < src.size() && src[i] == ' ') ++i;
        };
        // Declared before they are defined because each calls the other: `expr` reads operands,
        // and an operand in brackets holds an `expr`.
        std::function<bool()> expr, operand;
        operand = [&]() -> bool {
            skip();
            // One negation at most for an operand: a flag or a bracket must follow it, so `~(3)`
            // is taken and `~~3` is refused.
            if (i < src.size() && src[i] == '~') {
                out.push_back(cond_negation_byte);
                ++i;
                skip();
            }
            if (i < src.size() && src[i] == '(') {
                ++i;
                out.push_back(cond_group_byte);
                if (!expr()) return false;
                skip();
                if (i >= src.size() || src[i] != ')') return why = "missing ')'", false;
                ++i;
                out.push_back(')');
                return true;
            }
            size_t start = i;
            while (i < src.size() && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
            if (start == i) return why = "expected a flag number", false;
            int flag = std::atoi(src.substr(start, i - start).c_str());
            if (flag > 127) return why = "flag numbers are 0..127", false;
            // These two bytes can open an operand, just where a flag byte stands, so a flag with
            // the same byte would be ambiguous. The bytes for and, or and the closing bracket come
            // after an operand.
            if (flag + 1 == cond_group_byte || flag + 1 == cond_negation_byte)
                return why = "flags 123 and 125 cannot be tested", false;
            // Stored one higher, so that flag 0 does not look like the 0 that ends the expression.
            // `3&~5` becomes 4, the and byte, the negation byte, 6 and the final 0.
            out.push_back(uint8_t(flag + 1));
            return true;
        };
        expr = [&]() -> bool {
            if (!operand()) return false;
            for (;;) {
                skip();
                if (i < src.size() && (src[i] == '&' || src[i] == '|')) {
                    out.push_back(src[i] == '&' ? cond_and_byte : cond_or_byte);
                    ++i;
                    if (!operand()) return false;
                } else {
                    return true;
                }
            }
        };
        if (!expr()) return false;
        skip();
        // Catches what is left after a complete expression, such as one closing bracket too many.
        if (i != src.size()) return why = "unexpected '" + src.substr(i) + "'", false;
        out.push_back(0);  // end of the expression
        return true;
    }

    void read(const std::string& dir)
    {
        std::vector<word> w;
        // What indented lines belong to. An unindented line clears it and an accepted `command` or
        // `symbol` line sets it again, so the attributes of a refused statement are reported
        // instead of landing on the statement before.
        enum { none, in_command, in_symbol } open = none;
        std::string file, group;
        uint16_t file_mask = 0;
        for (const source_line& l : read_sources(dir, ".def")) {
            if (!split_words(l.text, w) || w.empty()) {
                fail(l.where, "unreadable line");
                continue;
            }
            // a group heading holds for the rest of its file
            if (const std::string f = l.where.substr(0, l.where.find(':')); f != file) {
                file = f;
                group.clear();
                file_mask = 0;
            }
            std::string why;
            const std::string& key = w[0].text;
            if (l.indented) {
                if (open == in_command) command_attribute(commands.back(), w, l.where, l.text);
                else if (open == in_symbol)
                    symbol_attribute(symbol_list.back(), w, l.where, l.text);
                else fail(l.where, "indented line outside a command or symbol");
                continue;
            }
            open = none;
            if (key == "group") {
                if (w.size() != 2 || w[1].text.empty())
                    fail(l.where, "expected: group \"<heading>\"");
                else group = w[1].text;
                continue;
            }
            // a context mask for the commands that follow in the file and name none
            if (key == "mask") {
                long n;
                if (w.size() != 2 || !parse_int(w[1].text, n) || n < 0 || n > 0xFFFF)
                    fail(l.where, "expected: mask <0..65535>");
                else file_mask = uint16_t(n);
                continue;
            }
            if (key == "command") {
                long n;
                if (w.size() < 3 || !parse_int(w[1].text, n) || n < 0 || n > 0x1FFF) {
                    fail(l.where, "expected: command <number 0..8191> <name> [<alias> ...]");
                    continue;
                }
                pending_command c;
                c.where = l.where;
                c.number = int(n);
                c.group = group;
                c.d.context_mask = file_mask;
                for (size_t k = 2; k < w.size(); ++k) {
                    if (!is_name(w[k].text)) {
                        fail(l.where, "bad command name " + w[k].text);
                        continue;
                    }
                    // First names and aliases share one map, so a clash shows between either kind
                    // and across files.
                    if (!command_by_name.emplace(w[k].text, c.number).second)
                        fail(l.where, "command name " + w[k].text + " is used twice");
                    c.names.push_back(w[k].text);
                }
                for (const auto& other : commands)
                    if (other.number == c.number)
                        fail(l.where, "command number " + w[1].text + " is used twice");
                commands.push_back(c);
                open = in_command;
            } else if (key == "symbol") {
                if (w.size() < 3 || !is_name(w[1].text)) {
                    fail(l.where, "expected: symbol <name> int|double|char [text] [array]");
                    continue;
                }
                pending_symbol s;
                s.where = l.where;
                s.name = w[1].text;
                const std::string& t = w[2].text;
                // The kind takes the low two bits; the options `text` and `array` add 0x10 and
                // 0x20. An unknown kind leaves 0, but the symbol is still kept, so that its
                // attribute lines have a place to go and are not reported as standing outside a
                // symbol.
                s.r.kind = t == "int" ? 1 : t == "double" ? 2 : t == "char" ? 3 : 0;
                if (!s.r.kind) fail(l.where, "symbol kind must be int, double or char");
                for (size_t k = 3; k < w.size(); ++k) {
                    if (w[k].text == "text") s.r.kind |= 0x10;
                    else if (w[k].text == "array") s.r.kind |= 0x20;
                    else fail(l.where, "unknown symbol option " + w[k].text);
                }
                // A symbol's number is the index it is about to get, so the name is entered before
                // the push. `place_numbered_symbols` may give it another number later.
                if (!symbols.emplace(s.name, int(symbol_list.size())).second)
                    fail(l.where, "symbol " + s.name + " is defined twice");
                symbol_list.push_back(s);
                open = in_symbol;
            } else if (key == "constant") {
                double v;
                if (w.size() != 3 || !is_name(w[1].text) || !parse_double(w[2].text, v)) {
                    fail(l.where, "expected: constant <name> <number>");
                    continue;
                }
                // Pushed without a search for an equal value, unlike in `constant_for`: each named
                // constant has an entry of its own, and a bare number used later may share it.
                image.constants.push_back(v);
                if (!constants.emplace(w[1].text, int(image.constants.size() - 1)).second)
                    fail(l.where, "constant " + w[1].text + " is defined twice");
            } else if (key == "global") {
                global_item_source g;
                double v;
                long n;
                if (w.size() != 4 || !is_name(w[1].text)) {
                    fail(l.where, "expected: global <name> int|double|text <value>");
                    continue;
                }
                if (w[2].text == "int" && parse_int(w[3].text, n)) {
                    // Low byte first, whatever the machine: 258 is stored as 2, 1, 0, 0 and -1 as
                    // four bytes of 255.
                    uint32_t u = uint32_t(int32_t(n));
                    for (int b = 0; b < 4; ++b) g.bytes.push_back(uint8_t(u >> (8 * b)));
                } else if (w[2].text == "double" && parse_double(w[3].text, v)) {
                    // The bits are copied, not converted, so that the value is stored exactly;
                    // they too go out low byte first.
                    uint64_t bits;
                    std::memcpy(&bits, &v, 8);
                    for (int b = 0; b < 8; ++b) g.bytes.push_back(uint8_t(bits >> (8 * b)));
                } else if (w[2].text == "text") {
                    // 4-byte header: the size of the text buffer including its NUL.
                    uint32_t size = uint32_t(w[3].text.size() + 1);
                    // `abc` takes eight bytes: 4, 0, 0, 0, then the three letters and the NUL. The
                    // value is a single word, so a text with blanks has to be quoted.
                    for (int b = 0; b < 4; ++b) g.bytes.push_back(uint8_t(size >> (8 * b)));
                    g.bytes.insert(g.bytes.end(), w[3].text.begin(), w[3].text.end());
                    g.bytes.push_back(0);
                } else {
                    fail(l.where, "expected: global <name> int|double|text <value>");
                    continue;
                }
                image.globals.push_back(g);
                global_kinds.push_back(w[2].text == "int" ? 1 : w[2].text == "double" ? 2 : 3);
                if (!globals.emplace(w[1].text, int(image.globals.size() - 1)).second)
                    fail(l.where, "global " + w[1].text + " is defined twice");
            } else if (key == "variable") {
                if ((w.size() != 2 && w.size() != 3) || !is_name(w[1].text)) {
                    fail(l.where, "expected: variable <name> [<global>]");
                    continue;
                }
                program_variable v{w[1].text, w.size() == 3 ? w[2].text : std::string()};
                if (!v.global.empty()) {
                    // The global has to be defined already, because its kind is tested here. The
                    // variable keeps just the name, and `finish` looks up the item number.
                    auto it = globals.find(v.global);
                    if (it == globals.end()) fail(l.where, "unknown global " + v.global);
                    else if (global_kinds[size_t(it->second)] == 3)
                        fail(l.where, "a program variable stands for an int or double global");
                }
                for (const program_variable& p : variables)
                    if (p.name == v.name) fail(l.where, "variable " + v.name + " is defined twice");
                variables.push_back(v);
            } else if (key == "builtin") {
                builtin_line(w, l.where);
            } else if (key == "condition") {
                long code;
                if (w.size() < 5 || !is_name(w[1].text) || w[2].text != "refuse" ||
                    !parse_int(w[3].text, code) || code < -8000 || code > 8000) {
                    fail(l.where, "expected: condition <name> refuse <code> <expression>");
                    continue;
                }
                std::string src;
                rest_text(l.text, w, 4, src);
                // Three bytes come before the expression: byte 0 stays 0, and bytes 1 and 2 hold
                // the refusal code as `cond_encode_refusal` packs it. `compile_expression` appends
                // from byte 3 on.
                std::vector<uint8_t> rec(3, 0);
                cond_encode_refusal(int(code), &rec[1], &rec[2]);
                if (!compile_expression(src, rec, why)) {
                    fail(l.where, why);
                    continue;
                }
                // Descriptors and symbol records store a condition's index in one byte; with this
                // limit the highest index is 254.
                if (image.conditions.size() >= 255) {
                    fail(l.where, "at most 255 conditions");
                    continue;
                }
                image.conditions.push_back(rec);
                if (!conditions.emplace(w[1].text, int(image.conditions.size() - 1)).second)
                    fail(l.where, "condition " + w[1].text + " is defined twice");
            } else if (key == "work_area" || key == "code_area") {
                long n;
                if (w.size() != 2 || !parse_int(w[1].text, n) || n < 0 || n > 64 * 1024 * 1024) {
                    fail(l.where, "expected: " + key + " <bytes>");
                    continue;
                }
                // Several files may state a size and the largest holds: 6000 and 4000, in either
                // order, give 6000. A size of 0, or none at all, is replaced by a default in
                // `finish`.
                uint32_t& field = key == "work_area" ? image.work_area_size : image.code_area_size;
                field = std::max(field, uint32_t(n));
            } else if (key == "slot") {
                // a slot the program fills and calls itself, named for the name header
                int16_t slot;
                // Nothing is stored: the number is checked against the bound of the handler table,
                // and the name is used by the names-only build.
                if (w.size() != 3 || !parse_slot(w[1].text, slot, why) || slot < 0)
                    fail(l.where, why.empty() ? "expected: slot <number> <name>" : why);
            } else {
                fail(l.where, "unknown statement " + key);
            }
        }
    }

    void command_attribute(pending_command& c, const std::vector<word>& w, const std::string& where,
                           const std::string& line)
    {
        const std::string& key = w[0].text;
        std::string why;
        long n;
        // The optional third word is the slot's name, which the names-only build reads; here it is
        // accepted and passed over.
        if ((key == "handler" || key == "dialog") && (w.size() == 2 || w.size() == 3)) {
            if (!parse_slot(w[1].text, key == "handler" ? c.d.handler : c.d.dialog_handler, why))
                fail(where, why);
        } else if (key == "result" && w.size() == 2) {
            const std::string& r = w[1].text;
            // The kind is masked into the low two bits, so `result` and `slider_only`, which sets
            // bit 0x40, may come in either order.
            int kind = r == "none" ? 0 : r == "int" ? 1 : r == "double" ? 2 : r == "char" ? 3 : -1;
            if (kind < 0) fail(where, "result must be none, int, double or char");
            else c.d.result_flags = uint8_t((c.d.result_flags & ~3) | kind);
        } else if (key == "slider_only" && w.size() == 1) {
            c.d.result_flags |= 0x40;
        } else if (key == "condition" && w.size() == 2) {
            c.condition = w[1].text;
        } else if (key == "context" && w.size() == 2 && w[1].text.size() == 1) {
            c.d.context_letter = uint8_t(w[1].text[0]);
        } else if (key == "mask" && w.size() == 2 && parse_int(w[1].text, n) && n >= 0 &&
                   n <= 0xFFFF) {
            c.d.context_mask = uint16_t(n);
        } else if (key == "args" && w.size() >= 2) {
            // Appends, so a long list may be spread over several `args` lines; the order of the
            // words is the order of the arguments.
            for (size_t k = 1; k < w.size(); ++k) c.args.push_back(w[k].text);
        } else if (key == "arg" && w.size() >= 3) {
            std::string text;
            // A command can have 255 arguments at most. Whether this one has as many as n is
            // tested in `resolve_meanings`, when its argument list is complete.
            if (!parse_int(w[1].text, n) || n < 1 || n > 255)
                fail(where, "expected: arg <argument number from 1> <meaning>");
            else if (!rest_text(line, w, 2, text) || text.empty())
                fail(where, "an argument's meaning is a text");
            else if (!c.meanings.emplace(int(n), pending_command::meaning_line{where, text}).second)
                fail(where, "the meaning of argument " + w[1].text + " is given twice");
        } else if (key == "means_as" && w.size() == 2) {
            c.means_as = w[1].text;
            c.means_as_where = where;
        } else {
            fail(where, "unknown or malformed command attribute " + key);
        }
    }

    // Symbols with a `number` take that place; the others fill the free places in the order
    // of the sources, and places left between them get nameless filler symbols.
    void place_numbered_symbols()
    {
        // From number to position in the old list, sorted by number, so the last key is the
        // highest place that has to exist.
        std::map<int, size_t> fixed;
        for (size_t i = 0; i < symbol_list.size(); ++i) {
            const int n = symbol_list[i].number;
            if (n < 0) continue;
            if (!fixed.emplace(n, i).second)
                fail(symbol_list[i].where, "symbol number " + std::to_string(n) + " is used twice");
        }
        // Without fixed numbers, the order of reading already is the numbering that `symbols`
        // holds.
        if (fixed.empty()) return;
        const size_t floating = symbol_list.size() - fixed.size();
        // With `a` and `b` unnumbered and `c` at 5, the result is open_list, plain_value, a, b, a
        // filler and c. The two reserved symbols have no fixed number and come first, and fixed
        // numbers start at 2, so they keep places 0 and 1.
        std::vector<pending_symbol> placed;
        size_t next = 0;  // the next unnumbered symbol of the sources
        auto next_floating = [&]() -> pending_symbol* {
            while (next < symbol_list.size() && symbol_list[next].number >= 0) ++next;
            return next < symbol_list.size() ? &symbol_list[next++] : nullptr;
        };
        size_t taken = 0;
        for (int k = 0; taken < floating || k <= fixed.rbegin()->first; ++k) {
            if (auto it = fixed.find(k); it != fixed.end()) {
                placed.push_back(symbol_list[it->second]);
            } else if (pending_symbol* s = next_floating()) {
                placed.push_back(*s);
                ++taken;
            } else {
                // A nameless int symbol fills the gap, so that index and number stay equal. It is
                // not entered in `symbols`, so no source can refer to it.
                pending_symbol filler;
                filler.where = "filler";
                filler.r.kind = 1;
                placed.push_back(filler);
            }
        }
        symbol_list = std::move(placed);
        // Numbers may have moved, so the map is written again; `finish` calls this before it looks
        // up the arguments of the commands.
        for (size_t i = 0; i < symbol_list.size(); ++i)
            if (!symbol_list[i].name.empty()) symbols[symbol_list[i].name] = int(i);
    }

    void symbol_attribute(pending_symbol& s, const std::vector<word>& w, const std::string& where,
                          const std::string& line)
    {
        const std::string& key = w[0].text;
        std::string why;
        size_t k = 1;
        // Char symbols have lengths as bounds, which `parse_ref` is told through `length`. Kind 0
        // is left by a refused kind and is treated the same way.
        bool is_char = (s.r.kind & 3) == 3 || (s.r.kind & 3) == 0;
        if (key == "prompt" || key == "default" || key == "lower" || key == "upper") {
            uint16_t& field = key == "prompt"    ? s.r.prompt_ref
                              : key == "default" ? s.r.default_ref
                              : key == "lower"   ? s.r.lower_ref
                                                 : s.r.upper_ref;
            bool length = is_char && (key == "lower" || key == "upper");
            if (!parse_ref(w, k, field, length, why)) fail(where, why);
            else if (k != w.size()) fail(where, "extra words after the value reference");
        } else if (key == "provider" && (w.size() == 3 || w.size() == 4) &&
                   w[1].text == "handler") {
            int16_t slot;
            // A provider needs a real slot, so `none` is refused here. The type sits in the top
            // three bits, as in a value reference: slot 37 is stored as 0x2025, while a list, set
            // in `finish`, uses 0x4000.
            if (!parse_slot(w[2].text, slot, why) || slot < 0)
                fail(where, why.empty() ? "provider needs a slot" : why);
            else s.r.provider = uint16_t(0x2000 + slot);
        } else if (key == "provider" && w.size() == 3 && w[1].text == "list") {
            s.provider_list = w[2].text;
        } else if (key == "mode" && (w.size() == 2 || (w.size() == 3 && w[1].text == "take_if"))) {
            const std::string& m = w[1].text;
            int mode = m == "none"      ? 0
                       : m == "take"    ? 2
                       : m == "take_if" ? 4
                       : m == "show"    ? 6
                       : m == "force"   ? 8
                                        : -1;
            // `take_if` is the one mode with a third word; without its condition the two sides of
            // the second test differ and the line is refused.
            if (mode < 0 || (mode == 4) != (w.size() == 3))
                fail(where, "mode must be none, take, take_if <condition>, show or force");
            else {
                s.r.default_mode = uint8_t(mode);
                if (mode == 4) s.mode_condition = w[2].text;
            }
        } else if (key == "must_match" && w.size() == 1) {
            s.r.flags |= 2;
        } else if (key == "carry_on" && w.size() == 1) {
            s.r.flags |= 4;
        } else if (key == "history" && w.size() == 1) {
            s.r.flags |= 8;
        } else if (key == "means" && w.size() >= 2) {
            if (!rest_text(line, w, 1, s.means) || s.means.empty())
                fail(where, "a symbol's meaning is a text");
        } else if (key == "number" && w.size() == 2) {
            char* end = nullptr;
            // Base 10, unlike `parse_int`, so 010 is symbol 10 and not 8. Numbers 0 and 1 belong
            // to the reserved symbols.
            const long n = std::strtol(w[1].text.c_str(), &end, 10);
            if (!end || *end || n < 2 || n > 0x3FFF) fail(where, "a symbol number is 2..16383");
            else s.number = int(n);
        } else {
            fail(where, "unknown or malformed symbol attribute " + key);
        }
    }

    // Resolves names across files and fills the image. `list_names` are the lists known
    // to the generator (empty when no list sources are given).
    // builtin <number> <name> <type code> [<dim1> <dim1 kind> [<dim2> <dim2 kind>]]
    void builtin_line(const std::vector<word>& w, const std::string& where)
    {
        // Word k goes to v[k - 1]: the number is v[0], the type code v[2] and the dimensions v[3]
        // to v[6], which stay 0 when not given. v[1] is the place of the name and is not used.
        // Dimensions come in pairs of size and kind, hence 4, 6 or 8 words.
        long v[7] = {0, 0, 0, 0, 0, 0, 0};
        bool ok = (w.size() == 4 || w.size() == 6 || w.size() == 8) && is_name(w[2].text) &&
                  parse_int(w[1].text, v[0]) && parse_int(w[3].text, v[2]);
        for (size_t k = 4; ok && k < w.size(); ++k) ok = parse_int(w[k].text, v[k - 1]);
        if (!ok) {
            fail(where,
                 "expected: builtin <number> <name> <type code> [<dim1> <dim1 kind> "
                 "[<dim2> <dim2 kind>]]");
            return;
        }
        builtin_variable b;
        b.where = where;
        b.name = w[2].text;
        b.number = int(v[0]);
        b.code = int(v[2]);
        b.dim1 = int(v[3]);
        b.dim1_kind = int(v[4]);
        b.dim2 = int(v[5]);
        b.dim2_kind = int(v[6]);
        builtins.push_back(b);
    }

    // The table of built-in variables must be complete: every number once, names unique, the
    // type codes and their counts those of the table, dimensions that fit the kind.
    void check_builtins()
    {
        // Sources without a `builtin` line are accepted; as soon as there is one, the whole set
        // has to be there.
        if (builtins.empty()) return;
        // type code -> number of variables of that code
        const std::map<int, int> code_counts = {{9, 38},  {10, 94},  {11, 1},  {14, 12},
                                                {15, 8},  {25, 54},  {26, 58}, {27, 66},
                                                {29, 33}, {30, 200}, {31, 55}};
        // `seen` goes by number and `counts` by type code. The counts expected above add up to
        // 619, the value of `builtin_count`, so a variable added to the sources needs both
        // changed.
        std::vector<int> seen(builtin_count, 0);
        std::map<int, int> counts;
        std::set<std::string> names;
        // Program variables and built-in ones share one name index, so `names` starts with the
        // former. `finish` calls this check before it adds the built-in names to `variables`;
        // otherwise each would clash with itself.
        for (const program_variable& p : variables) names.insert(p.name);
        for (const builtin_variable& b : builtins) {
            if (b.number < 0 || b.number >= builtin_count) {
                fail(b.where, "builtin number outside 0.." + std::to_string(builtin_count - 1));
                continue;
            }
            if (seen[size_t(b.number)]++) fail(b.where, "builtin number is given twice");
            if (!names.insert(b.name).second)
                fail(b.where, "variable " + b.name + " is defined twice");
            if (!code_counts.count(b.code)) fail(b.where, "unknown type code");
            ++counts[b.code];
            // Bit 2 of the type code marks an array or text: it is set in 14, 15, 29, 30 and 31
            // and clear in 9, 10, 11, 25, 26 and 27.
            const bool indexed = (b.code & 4) != 0;
            if (b.dim1 < 0 || b.dim1 > 32767 || b.dim2 < 0 || b.dim2 > 32767 || b.dim1_kind < 0 ||
                b.dim1_kind > 7 || b.dim2_kind < 0 || b.dim2_kind > 7)
                fail(b.where, "dimension or dimension kind out of range");
            else if (!indexed && (b.dim1 || b.dim1_kind || b.dim2 || b.dim2_kind))
                fail(b.where, "a scalar has no dimensions");
            else if (indexed && b.dim1 == 0 && b.dim1_kind == 0)
                fail(b.where, "an array or text needs a first dimension");
            else if (b.dim2_kind && !b.dim1_kind)
                fail(b.where, "a second dimension that follows the lens needs a first one too");
        }
        // A missing number has no line of its own to report, so the place of the first `builtin`
        // line is given.
        for (int n = 0; n < builtin_count; ++n)
            if (!seen[size_t(n)])
                fail(builtins.front().where, "builtin number " + std::to_string(n) + " is missing");
        for (const auto& [code, count] : code_counts)
            if (counts[code] != count)
                fail(builtins.front().where, "type code " + std::to_string(code) + ": " +
                                                 std::to_string(counts[code]) + " variables, " +
                                                 std::to_string(count) + " expected");
    }

    static constexpr int builtin_count = 619;

    // The built-in variables as C++ initialisers, for the lens data model's table.
    bool write_builtins(const std::string& path) const
    {
        // Sorts by number through a table of pointers. A null left in it means a missing number,
        // and then no file is written. That includes definitions without a `builtin` line, for
        // which `--globals-out` ends in an error.
        std::vector<const builtin_variable*> order(size_t(builtin_count), nullptr);
        for (const builtin_variable& b : builtins)
            if (b.number >= 0 && b.number < builtin_count) order[size_t(b.number)] = &b;
        std::string text =
            "// Generated by vkgen from tables/defs/*.def: the built-in variables in\n"
            "// number order, VK_GLOBAL(name, number, type code, dim1, dim1 kind,\n"
            "// dim2, dim2 kind).\n";
        for (const builtin_variable* b : order) {
            if (!b) return false;
            text += "VK_GLOBAL(" + b->name + ", " + std::to_string(b->number) + ", " +
                    std::to_string(b->code) + ", " + std::to_string(b->dim1) + ", " +
                    std::to_string(b->dim1_kind) + ", " + std::to_string(b->dim2) + ", " +
                    std::to_string(b->dim2_kind) + ")\n";
        }
        std::ifstream old(path);
        std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (before == text) return true;  // unchanged: keep the file's time
        std::ofstream out(path, std::ios::trunc);
        out << text;
        return bool(out);
    }

    // The meaning of every argument: the command's own `arg` line, else that of the command
    // its `means_as` names (and so on), else its symbol's `means`. A symbol that has a prompt
    // means what its prompt says; the run time falls back on it.
    std::string meaning_of(const pending_command& c, int n, int depth = 0) const
    {
        if (auto it = c.meanings.find(n); it != c.meanings.end()) return it->second.text;
        // The depth ends a ring of `means_as`, where two commands name each other: after 16 steps
        // the search falls through to the symbols.
        if (!c.means_as.empty() && depth < 16) {
            auto other = command_by_name.find(c.means_as);
            if (other != command_by_name.end())
                for (const pending_command& o : commands)
                    if (o.number == other->second) return meaning_of(o, n, depth + 1);
        }
        if (n >= 1 && size_t(n) <= c.args.size()) {
            // Arguments count from 1 and `args` from 0. A symbol's number is its index in
            // `symbol_list`, so this must run after `place_numbered_symbols`.
            auto it = symbols.find(c.args[size_t(n - 1)]);
            if (it != symbols.end()) return symbol_list[size_t(it->second)].means;
        }
        return "";
    }

    void resolve_meanings()
    {
        for (const pending_symbol& s : symbol_list)
            if (!s.means.empty() && s.r.prompt_ref != 0)
                fail(s.where, "symbol " + s.name + " has a prompt: its prompt is its meaning");
        // Indexed by command number like the descriptors, which `finish` has to have sized first;
        // numbers without a command keep an empty string.
        image.argument_meanings.assign(image.descriptors.size(), std::string());
        for (const pending_command& c : commands) {
            // An open list names no symbols to count, so meanings are allowed for the 24 arguments
            // it can take.
            const bool open = std::find(c.args.begin(), c.args.end(), "open_list") != c.args.end();
            const int count = open ? 24 : int(c.args.size());
            for (const auto& [n, line] : c.meanings) {
                if (n > count)
                    fail(line.where, "argument " + std::to_string(n) + " has a meaning, but " +
                                         (c.names.empty() ? "the command" : c.names[0]) + " has " +
                                         std::to_string(count) + " arguments");
                // A line feed separates the meanings, so one inside a text would shift the later
                // meanings to the wrong arguments.
                if (line.text.find('\n') != std::string::npos)
                    fail(line.where, "an argument's meaning is one line");
            }
            if (!c.means_as.empty()) {
                auto other = command_by_name.find(c.means_as);
                if (other == command_by_name.end())
                    fail(c.means_as_where, "means_as names no command: " + c.means_as);
                else if (other->second == c.number)
                    fail(c.means_as_where, "means_as names the command itself");
            }
            // each meaning ends with a line feed; trailing arguments without one are left out
            std::string texts;
            // A meaning's line gives its argument number, so an empty one in the middle keeps its
            // line feed. For the meanings a, none, b, none the text grows to a, LF, LF, b, LF, LF;
            // `used` stops at 5 bytes, after the line feed of b, and the rest is cut.
            size_t used = 0;
            for (int n = 1; n <= count; ++n) {
                const std::string text = meaning_of(c, n);
                texts += text + '\n';
                if (!text.empty()) used = texts.size();
            }
            texts.resize(used);
            image.argument_meanings[size_t(c.number)] = texts;
        }
    }

    bool finish(const std::vector<list_source>& list_table, const std::string& version)
    {
        check_builtins();
        image.version = version;
        // The index here is a list's number in the written table, so `main` must pass the vector
        // it encoded, in the same order and with `command_groups` already added.
        for (size_t i = 0; i < list_table.size(); ++i) lists.emplace(list_table[i].name, int(i));

        place_numbered_symbols();
        // Text block: symbol names.
        for (pending_symbol& s : symbol_list) {
            // The offset has 16 bits and would wrap beyond 65535. The size test after the loop
            // reports that case, and `finish` then answers false, so nothing is encoded.
            s.r.name_offset = uint16_t(image.text_block.size());
            image.text_block.insert(image.text_block.end(), s.name.begin(), s.name.end());
            image.text_block.push_back(0);
            if (!s.provider_list.empty()) {
                auto it = lists.find(s.provider_list);
                if (it == lists.end()) fail(s.where, "unknown list " + s.provider_list);
                else s.r.provider = uint16_t(0x4000 + it->second);
            }
            if (!s.mode_condition.empty()) {
                auto it = conditions.find(s.mode_condition);
                if (it == conditions.end()) fail(s.where, "unknown condition " + s.mode_condition);
                else s.r.default_condition = uint8_t(it->second);
            }
            // A symbol whose list comes from a provider command shows its default.
            if ((s.r.provider & 0xE000) == 0x2000 && s.r.default_mode == 0) s.r.default_mode = 6;
            image.symbols.push_back(s.r);
        }
        if (image.text_block.size() > 0xFFFF) fail("defs", "symbol names exceed the text block");

        // Descriptors are indexed by command number, so the numbers 3 and 7 alone give eight of
        // them, with default ones in the gaps. Without commands the size is -1 + 1, or 0.
        int max_number = -1;
        for (const pending_command& c : commands) max_number = std::max(max_number, c.number);
        image.descriptors.assign(size_t(max_number + 1), command_descriptor{});
        std::vector<std::pair<std::string, uint16_t>> names;
        for (pending_command& c : commands) {
            for (const std::string& n : c.names) names.emplace_back(n, uint16_t(c.number));
            // `always` is the written form of having no condition and leaves the descriptor's
            // default in place.
            if (!c.condition.empty() && c.condition != "always") {
                auto it = conditions.find(c.condition);
                if (it == conditions.end()) fail(c.where, "unknown condition " + c.condition);
                else c.d.condition = uint8_t(it->second);
            }
            std::vector<uint16_t> arg_symbols;
            for (const std::string& a : c.args) {
                auto it = symbols.find(a);
                if (it == symbols.end()) fail(c.where, "unknown symbol " + a);
                else arg_symbols.push_back(uint16_t(it->second));
            }
            if (arg_symbols.size() > 255) fail(c.where, "too many arguments");
            c.d.argument_count = uint8_t(arg_symbols.size());
            // A single argument is held in the descriptor itself, as the symbol's number. Two or
            // more go to the shared `argument_symbols`, and the field holds where they start: with
            // 10 entries there, a command with 2 arguments gets 10 and the next such command 12.
            // `argument_count` tells which reading holds.
            if (arg_symbols.size() == 1) {
                c.d.argument_ref = int16_t(arg_symbols[0]);
            } else if (arg_symbols.size() >= 2) {
                c.d.argument_ref = int16_t(image.argument_symbols.size());
                image.argument_symbols.insert(image.argument_symbols.end(), arg_symbols.begin(),
                                              arg_symbols.end());
            }
            image.descriptors[size_t(c.number)] = c.d;
        }
        resolve_meanings();
        image.command_names = name_index_build(names);
        // Slots follow the names in index order. A variable that stands for a global holds
        // its reference: the program-global mark with the value kind, the item number
        // (big-endian) and no dimensions.
        // A built-in variable's slot: the built-in mark with the value kind, its number
        // (big-endian) and its number of indexes (a text buffer counts as one).
        for (const builtin_variable& b : builtins) variables.push_back({b.name, std::string()});
        // A slot carries no name: slot i belongs to name i. Names and slots are therefore built in
        // one pass over this sorted vector, and the order is that of `compare_names`, not plain
        // string order.
        std::sort(variables.begin(), variables.end(),
                  [](const program_variable& a, const program_variable& b) {
                      return compare_names(a.name, b.name) < 0;
                  });
        // Pointers into `builtins`, which must not grow or move from here on.
        std::map<std::string, const builtin_variable*> builtin_by_name;
        for (const builtin_variable& b : builtins) builtin_by_name[b.name] = &b;
        std::vector<std::string> variable_names;
        for (const program_variable& v : variables) {
            variable_names.push_back(v.name);
            uint8_t slot[4] = {0, 0, 0, 0};
            // The name is looked up among the built-in ones only when the variable stands for no
            // global.
            auto bi = v.global.empty() ? builtin_by_name.find(v.name) : builtin_by_name.end();
            if (bi != builtin_by_name.end()) {
                const builtin_variable& b = *bi->second;
                // Number 300 with type code 30 and one dimension gives 0x0A, 1, 44, 1: code 30 has
                // kind 2 in its low two bits, 300 is 256 + 44, and a first dimension alone makes
                // one index.
                slot[0] = uint8_t(0x08 | (b.code & 3));
                slot[1] = uint8_t(b.number >> 8);
                slot[2] = uint8_t(b.number);
                slot[3] = uint8_t(!(b.code & 4) ? 0 : (b.dim2 || b.dim2_kind) ? 2 : 1);
                image.program_slots.insert(image.program_slots.end(), slot, slot + 4);
                continue;
            }
            auto it = v.global.empty() ? globals.end() : globals.find(v.global);
            if (it != globals.end()) {
                // Item 5 of kind double gives 0x12, 0, 5, 0. A program variable that stands for no
                // global keeps four zero bytes.
                slot[0] = uint8_t(0x10 | global_kinds[size_t(it->second)]);
                slot[1] = uint8_t(it->second >> 8);
                slot[2] = uint8_t(it->second);
            }
            image.program_slots.insert(image.program_slots.end(), slot, slot + 4);
        }
        image.program_names = program_index_build(variable_names);
        if (image.work_area_size == 0) image.work_area_size = 4000;
        if (image.code_area_size == 0) image.code_area_size = 4096;
        // Looks at the errors of the whole run, so a fault found while the lists or definitions
        // were read also answers false here.
        return error_count == 0;
    }
};

// The list "command_groups": one item per group heading (a file without one is named after
// the file without its extension), in alphabetical order, whose value holds the names of the
// group's commands separated by blanks.
list_source command_groups_list(const defs_builder& defs)
{
    // Keyed by heading, so files that share a heading share one item, and the map supplies the
    // alphabetical order.
    std::map<std::string, std::string> names_of;
    for (const auto& c : defs.commands) {
        if (c.names.empty()) continue;
        std::string group = c.group;
        if (group.empty()) group = fs::path(c.where.substr(0, c.where.find(':'))).stem().string();
        std::string& names = names_of[group];
        if (!names.empty()) names += ' ';
        names += c.names[0];
    }
    list_source groups;
    groups.name = "command_groups";
    for (auto& [group, names] : names_of) groups.items.emplace_back(group, names);
    return groups;
}

bool build_lists(const std::string& dir, std::vector<list_source>& lists, long& pool_size)
{
    std::vector<word> w;
    std::set<std::string> names;
    // -1 stands for not given: a `menu_pool` line replaces it, otherwise the size is worked out
    // after the loop.
    pool_size = -1;
    for (const source_line& l : read_sources(dir, ".lst")) {
        if (!split_words(l.text, w) || w.empty()) {
            fail(l.where, "unreadable line");
            continue;
        }
        if (l.indented) {
            if (lists.empty()) {
                fail(l.where, "item outside a list");
                continue;
            }
            // An item without a second word has no value at all, which differs from an empty value
            // written as "".
            std::optional<std::string> value;
            if (w.size() > 1) {
                std::string v;
                if (!rest_text(l.text, w, 1, v)) fail(l.where, "bad escape");
                value = v;
            }
            lists.back().items.emplace_back(w[0].text, value);
            continue;
        }
        if (w[0].text == "list" && (w.size() == 2 || (w.size() == 3 && w[2].text == "menu"))) {
            if (!names.insert(w[1].text).second)
                fail(l.where, "list " + w[1].text + " is defined twice");
            list_source s;
            s.name = w[1].text;
            s.menu = w.size() == 3;
            lists.push_back(s);
        } else if (w[0].text == "menu_pool" && w.size() == 2) {
            if (!parse_int(w[1].text, pool_size) || pool_size < 0 || pool_size > 0xFFFF)
                fail(l.where, "menu_pool needs a size 0..65535");
        } else {
            fail(l.where, "expected: list <name> [menu]");
        }
    }
    if (pool_size < 0) {
        // Room for the text of each item of the menu lists plus one byte: the items `open` and
        // `save` need 5 + 5 = 10 bytes. `main` passes the size on as 16 bits, hence the cap at
        // 65535.
        pool_size = 0;
        for (const auto& s : lists)
            if (s.menu)
                for (const auto& it : s.items) pool_size += long(it.first.size() + 1);
        pool_size = std::min(pool_size, 0xFFFFL);
    }
    return error_count == 0;
}

bool build_ctable(const std::string& dir, const std::map<std::string, int>& commands,
                  std::vector<command_record_source>& records)
{
    std::vector<word> w;
    for (const source_line& l : read_sources(dir, ".ct")) {
        if (!split_words(l.text, w) || w.empty()) {
            fail(l.where, "unreadable line");
            continue;
        }
        if (l.indented) {
            // A text line belongs to the last record, so there has to be one. Its two keys are
            // stored in a byte each.
            long a, b;
            if (records.empty() || w.size() < 3 || w[0].text != "text" ||
                !parse_int(w[1].text, a) || !parse_int(w[2].text, b) || a < 0 || a > 255 || b < 0 ||
                b > 255) {
                fail(l.where, "expected: text <a> <b> <text> inside a record");
                continue;
            }
            command_text_source t;
            t.key_a = uint8_t(a);
            t.key_b = uint8_t(b);
            if (!rest_text(l.text, w, 3, t.text)) fail(l.where, "bad escape");
            records.back().texts.push_back(t);
            continue;
        }
        long n, kind;
        if (w[0].text != "record" || w.size() < 4 || w[2].text != "kind" ||
            !parse_int(w[3].text, kind) || kind < 0 || kind > 127 ||
            (w.size() == 5 && w[4].text != "lines") || w.size() > 5) {
            fail(l.where, "expected: record <command> kind <0..127> [lines]");
            continue;
        }
        command_record_source r;
        // A number is taken as it is, without a look at the definitions. A name needs `--defs` in
        // the same run, as `commands` comes from there.
        if (parse_int(w[1].text, n)) {
            r.command = int(n);
        } else {
            auto it = commands.find(w[1].text);
            if (it == commands.end()) {
                fail(l.where, "unknown command " + w[1].text);
                continue;
            }
            r.command = it->second;
        }
        r.kind = uint8_t(kind);
        // The fifth word can only be `lines`, since the test above has refused others.
        r.line_tables = w.size() == 5;
        records.push_back(r);
    }
    return error_count == 0;
}

// ---- Stroke font ------------------------------------------------------------------------

// One Hershey glyph: (x, y) points relative to the glyph centre, with pen-up breaks.
struct hershey_glyph {
    // An inner vector is one line drawn without lifting the pen. It may be empty or hold a single
    // point; the functions that turn strokes into words or pairs skip those.
    std::vector<std::vector<std::pair<int, int>>> strokes;
};

bool read_hershey(const std::string& path, std::vector<hershey_glyph>& glyphs)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line too short for the eight-character head still takes a place, so that the entries
        // after it keep the positions that the font sources name.
        if (line.size() < 8) {
            glyphs.push_back({});
            continue;
        }
        // Counted from 0, columns 5 to 7 hold the number of character pairs, and the pairs start
        // at column 8.
        int count = std::atoi(line.substr(5, 3).c_str());
        std::string data = line.substr(8);
        // Long glyphs may continue on the following lines.
        while (data.size() < size_t(2 * count) && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            data += line;
        }
        hershey_glyph g;
        g.strokes.emplace_back();
        // Pair 0 holds the left and right edges of the glyph, not a point, so the points start at
        // pair 1.
        for (int i = 1; i < count && size_t(2 * i + 1) < data.size() + 1; ++i) {
            char cx = data[size_t(2 * i)], cy = data[size_t(2 * i + 1)];
            // A blank and an R lift the pen: the next point opens a new stroke.
            if (cx == ' ' && cy == 'R') {
                g.strokes.emplace_back();
                continue;
            }
            // Coordinates are characters counted from R: `M` is -5 and `W` is 5.
            g.strokes.back().emplace_back(cx - 'R', cy - 'R');
        }
        glyphs.push_back(g);
    }
    return true;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Text glyph: Hershey x about the centre, y down with the base line at 9 and capitals at
// -12; font units: a 40-unit cell, base line gy = 68, capitals about 44 above it.
std::vector<uint16_t> text_glyph_words(const hershey_glyph& g, double scale, int centre_x,
                                       int base_y, int hershey_base)
{
    std::vector<uint16_t> words;
    for (const auto& stroke : g.strokes) {
        // A single point draws nothing, since the first point of a stroke is a move.
        if (stroke.size() < 2) continue;
        for (size_t i = 0; i < stroke.size(); ++i) {
            // x is held to 0..127 and y to 0..255. With scale 2, centre 20 and base 68, a Hershey
            // x of -5 gives 20 - 10 = 10, and a capital's top at -12 gives 68 + 2 * (-12 - 9) =
            // 26.
            int gx = clamp(int(std::lround(centre_x + scale * stroke[i].first)), 0, 127);
            int gy =
                clamp(int(std::lround(base_y + scale * (stroke[i].second - hershey_base))), 0, 255);
            uint16_t wd = glyph_word(i > 0, unsigned(gx), unsigned(gy));
            if (wd == 0) wd = glyph_word(false, 0, 1);  // a move to (0, 0) would end the glyph
            words.push_back(wd);
        }
    }
    return words;
}

// Symbol pairs in units of 4 font units about (0, 13).
std::vector<uint8_t> symbol_pairs(const hershey_glyph& g)
{
    std::vector<uint8_t> pairs;
    for (const auto& stroke : g.strokes) {
        if (stroke.size() < 2) continue;
        for (size_t i = 0; i < stroke.size(); ++i) {
            // Halved and rounded, then limited so that the magnitude fits six bits. The y below
            // also changes its sign, because Hershey counts it downwards and the symbols upwards.
            int x = clamp(int(std::lround(stroke[i].first * 0.5)), -62, 62);
            int dy = clamp(int(std::lround(-stroke[i].second * 0.5)), -63, 63);
            // Bit 7 is set for a drawn point, bit 6 for a negative x, and the rest is the size of
            // x. In the second byte bit 6 is set for a dy of 0 or more. A drawn point (-8, 6) has
            // x = -4 and dy = -3 and becomes 0xC4 and 3.
            uint8_t b0 = uint8_t((i > 0 ? 0x80 : 0) | (x < 0 ? 0x40 : 0) | (x < 0 ? -x : x));
            uint8_t b1 = uint8_t(dy >= 0 ? (0x40 | dy) : -dy);  // dy = 0 as +0 keeps b1 nonzero
            pairs.push_back(b0);
            pairs.push_back(b1);
        }
    }
    // A pair of zeros ends the symbol. No point gives such a pair, since its second byte has bit 6
    // set or a size of at least 1.
    pairs.push_back(0);
    pairs.push_back(0);
    return pairs;
}

bool build_font(const std::string& dir, const std::string& hershey_dir, const std::string& out_dir)
{
    // Glyphs have a fixed number of places, empty until a source line fills them; symbols grow as
    // far as the highest code used.
    std::vector<std::vector<uint16_t>> glyphs(stroke_font_glyphs);
    std::vector<std::vector<uint8_t>> symbols;
    // Keeps a Hershey file after it is read, since several source lines may take glyphs from it.
    std::map<std::string, std::vector<hershey_glyph>> files;
    std::vector<word> w;
    for (const source_line& l : read_sources(dir, ".fnt")) {
        long first, last, code;
        if (!split_words(l.text, w) || w.size() != 5 || !parse_int(w[2].text, first) ||
            !parse_int(w[3].text, last) || !parse_int(w[4].text, code) || first < 1 ||
            last < first ||
            (w[0].text != "glyphs" && w[0].text != "markers" && w[0].text != "symbols")) {
            fail(l.where,
                 "expected: glyphs|markers|symbols <file> <first-line> <last-line> <first-code>");
            continue;
        }
        auto& g = files[w[1].text];
        if (g.empty() && !read_hershey((fs::path(hershey_dir) / w[1].text).string(), g)) {
            fail(l.where, "cannot read " + (fs::path(hershey_dir) / w[1].text).string());
            continue;
        }
        // Lines count from 1 up to the number of entries read; a glyph continued over several
        // lines is one entry.
        if (size_t(last) > g.size()) {
            fail(l.where, w[1].text + " has only " + std::to_string(g.size()) + " lines");
            continue;
        }
        bool is_symbol = w[0].text == "symbols";
        long limit = is_symbol ? stroke_font_symbols : stroke_font_glyphs;
        if (code < 0 || code + (last - first) >= limit) {
            fail(l.where, "codes out of range");
            continue;
        }
        for (long line = first; line <= last; ++line) {
            const hershey_glyph& h = g[size_t(line - 1)];
            long c = code + (line - first);
            if (is_symbol) {
                // Codes skipped on the way get the ending pair at once, so they are symbols that
                // draw nothing.
                if (symbols.size() <= size_t(c)) symbols.resize(size_t(c + 1), {0, 0});
                symbols[size_t(c)] = symbol_pairs(h);
            } else if (w[0].text == "glyphs") {
                // A code given again takes the later glyph, as the entry is simply replaced.
                glyphs[size_t(c)] = text_glyph_words(h, 2.0, 20, 68, 9);
            } else {
                // Markers: glyph point (22, 46) is the centre.
                glyphs[size_t(c)] = text_glyph_words(h, 1.5, 22, 46, 0);
            }
        }
    }
    // An earlier fault in the run, in other sources too, keeps the font from being written.
    if (error_count) return false;
    std::vector<uint8_t> bytes;
    if (stroke_font_encode(glyphs, symbols, bytes)) {
        fail(dir, "font too large");
        return false;
    }
    return write_table(out_dir, "gsfont", bytes);
}

#endif  // VKGEN_NAMES_ONLY

}  // namespace

#ifdef VKGEN_NAMES_ONLY
int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2) opt[std::string(argv[i]).substr(2)] = argv[i + 1];
    // `argc` counts the program as well, so an even value means an option without its value.
    if (argc % 2 == 0 || !opt.count("messages") || !opt.count("defs") || !opt.count("out")) {
        std::fprintf(stderr, "usage: vkgen_names --messages DIR --defs DIR --out DIR\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(opt["out"], ec);
    // Both writers run whatever the first one answers, so that one call reports the faults of
    // messages and definitions. They share one error count, so a faulty message file also keeps
    // the definition headers from being written.
    write_message_names(opt["messages"], opt["out"]);
    write_def_names(opt["defs"], opt["out"]);
    return error_count ? 1 : 0;
}
#else
int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each option takes the next word as its value, `--command-groups` included, so a word
        // without dashes or a last option without a value ends in the usage text.
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr,
                         "usage: vkgen --out DIR [--messages DIR] [--defs DIR] [--lists DIR] "
                         "[--ctable DIR] [--font DIR --hershey DIR] [--handler-slots N] "
                         "[--version TEXT] [--messages-name NAME] [--lists-name NAME] "
                         "[--defs-name NAME] [--command-groups yes]\n");
            return 2;
        }
        opt[a.substr(2)] = argv[++i];
    }
    if (!opt.count("out")) {
        std::fprintf(stderr, "vkgen: --out is required\n");
        return 2;
    }
    std::string out = opt["out"];
    std::error_code ec;
    fs::create_directories(out, ec);
    auto get = [&](const char* k, const char* def) {
        return opt.count(k) ? opt[k] : std::string(def);
    };

    std::vector<list_source> lists;
    long pool = 0;
    // Read before the definitions are finished, because symbols refer to lists by number. Without
    // `--lists` the vector stays empty, and a symbol that names a list is reported as unknown.
    const bool lists_read = opt.count("lists") && build_lists(opt["lists"], lists, pool);

    defs_builder defs;
    if (opt.count("handler-slots")) {
        // Set before `read`, which checks the slots against it. The bound can be lowered, but not
        // raised above the 13 bits of a provider's slot.
        long n;
        if (!parse_int(opt["handler-slots"], n) || n < 1 || n > 0x2000)
            fail("--handler-slots", "bad count");
        else defs.handler_slots = n;
    }
    // Has to come before the list table is encoded, as the command groups are gathered from the
    // commands read here.
    if (opt.count("defs")) defs.read(opt["defs"]);
    if (lists_read) {
        // --command-groups yes: the command names of each definitions file, for the help
        // listing; after the written lists, so that their numbers stay.
        if (opt.count("defs") && get("command-groups", "no") == "yes")
            lists.push_back(command_groups_list(defs));
        std::vector<uint8_t> bytes;
        if (list_table_encode(lists, uint16_t(pool), bytes))
            fail(opt["lists"], "list table too large");
        else write_table(out, get("lists-name", "alists"), bytes);
    }
    if (opt.count("defs")) {
        if (defs.finish(lists, get("version", runtime_version_text))) {
            // The code table starts with its eight-byte identifier; without `--qdl` that is all it
            // holds, and it is still written.
            std::vector<uint8_t> code(code_table_identifier, code_table_identifier + 8);
            if (opt.count("qdl")) {
                std::vector<qdl_source_file> sources;
                for (const std::string& file : folder_files(opt["qdl"], ".qdl")) {
                    std::ifstream in(file);
                    std::string text((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
                    sources.push_back({fs::path(file).filename().string(), text});
                }
                std::string errors;
                // A nonzero answer is a failure. The functions' records and names join
                // `defs.image` here, so the definitions must be encoded after this step.
                if (qdl_build_library(defs.image, sources, code, errors)) {
                    std::fprintf(stderr, "%s", errors.c_str());
                    // The compiler's messages are printed as they come, without `fail`, so the
                    // count is raised by hand.
                    ++error_count;
                }
            }
            std::vector<uint8_t> bytes;
            if (opt.count("globals-out") && !defs.write_builtins(opt["globals-out"]))
                fail(opt["globals-out"], "cannot write the built-in variables");
            if (definitions_encode(defs.image, bytes)) fail(opt["defs"], "definitions too large");
            else if (!error_count) {
                // Both tables are written in one place, once the run has no errors, because the
                // function records in the definitions belong to this code.
                write_table(out, get("defs-name", "rtdefs"), bytes);
                write_table(out, "macode", code);
            }
        }
    }
    if (opt.count("ctable")) {
        std::vector<command_record_source> records;
        // `command_by_name` is filled by `read`, so names work here even if `finish` failed. After
        // an earlier fault the records are still checked and reported, but the answer is false and
        // no table is written.
        if (build_ctable(opt["ctable"], defs.command_by_name, records)) {
            std::vector<uint8_t> bytes;
            if (command_text_encode(records, bytes))
                fail(opt["ctable"], "a command record is too large or repeated");
            else write_table(out, "ctable", bytes);
        }
    }
    // Messages and font use nothing built above. After an earlier fault their sources are still
    // checked, so their errors show in the same run, but neither table is written.
    if (opt.count("messages")) build_messages(opt["messages"], out, get("messages-name", "rtmsgs"));
    if (opt.count("font")) build_font(opt["font"], get("hershey", "/usr/share/hershey-fonts"), out);
    return error_count ? 1 : 0;
}
#endif  // VKGEN_NAMES_ONLY
