/*
 * Finds a named block of command text in a script file and runs it as a command string. The
 * command handler stores the parameters, tries the compiled-string cache when a script is already
 * running, then searches the candidate files and hands the body to run_body. The nesting count and
 * the outermost script's file are shared state: they decide which files are searched, when the
 * cache is cleared and when the compile area is put back.
 */
#include "runtime/script_sections.h"

#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/qdl_command_line.h"
#include "runtime/qdl_globals.h"
#include "runtime/table_files.h"
#include "runtime/result_codes.h"
#include "messages/file_commands.h"
#include "messages/qdl_files.h"
#include "defs/qdl_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// One set serves all nesting levels: each call overwrites it, and nothing puts the caller's values
// back afterwards.
script_parameters script_args;

namespace {

// Built-in variables of the parameters: arg1 to arg6, str1 to str3.
constexpr int first_number_variable = 59;
// Follows directly on the six numbers: entries 59 to 64 of globaldata_table, then 65 to 67.
constexpr int first_text_variable = 65;
constexpr int script_file_kind = 1;
constexpr size_t line_buffer = 256;  // one read takes at most 255 characters

int nesting = 0;
// Written and used by the outermost script only, so code compiled by nested sections stays until
// that script ends.
int saved_compiled_lines = 0;
std::string script_file;  // the file of the outermost running script
// error_location keeps a pointer into this string while a body runs, so it must not change during
// nested runs.
std::string source_name;  // its name without the folder, for error messages

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// blanks.
bool is_blank_char(char c) { return static_cast<unsigned char>(c) <= 32; }

bool blank_line(const std::string& line)
{
    for (char c : line)
        if (!is_blank_char(c)) return false;
    return true;
}

// Lines as a 256-byte buffer reads them: through the line feed, at most 255 characters.
std::vector<std::string> buffer_lines(const std::string& text)
{
    // A line of 600 characters with its line feed becomes pieces of 255, 255 and 90, and each
    // counts as a line in the numbering.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t n = 0;
        while (at + n < text.size() && n < line_buffer - 1) {
            if (text[at + n++] == '\n') break;
        }
        lines.push_back(text.substr(at, n));
        at += n;
    }
    return lines;
}

// Whether the line is the header "*name" (case ignored, nothing but blanks after it).
bool is_header(const std::string& line, const std::string& name)
{
    size_t k = 0;
    while (k < line.size() && is_blank_char(line[k])) ++k;
    if (k >= line.size() || line[k] != '*') return false;
    ++k;
    // An empty name matches no header. The length is compared before the text, and the rest of the
    // line is checked below, so "*plot2" is no header for "plot".
    if (name.empty() || line.size() - k < name.size() ||
        strncasecmp(line.c_str() + k, name.c_str(), name.size()) != 0)
        return false;
    for (k += name.size(); k < line.size(); ++k)
        if (!is_blank_char(line[k])) return false;
    return true;
}

void store_number(int i, double v)
{
    script_args.numbers[i] = v;
    if (void* p = globaldata_table[first_number_variable + i].address) std::memcpy(p, &v, sizeof v);
}

// Longer text is cut to fit: to 256 characters in script_args, and to one less than dim1 in the
// built-in variable.
void store_text(int i, const char* text)
{
    std::snprintf(script_args.texts[i], SCRIPT_TEXT_SIZE, "%s", text);
    const globaldata_descriptor& d = globaldata_table[first_text_variable + i];
    if (d.address && d.dim1 > 0)
        std::snprintf(static_cast<char*>(d.address), static_cast<size_t>(d.dim1), "%s", text);
}

// Clears the parameters and stores the call's: texts and numbers in their order.
void store_parameters()
{
    // Clearing first makes parameters that the call leaves out read as 0 and "" instead of keeping
    // an earlier call's values.
    for (int i = 0; i < SCRIPT_NUMBER_PARAMETERS; ++i) store_number(i, 0.0);
    for (int i = 0; i < SCRIPT_TEXT_PARAMETERS; ++i) store_text(i, "");
    // Texts and numbers are counted apart: after the name, the arguments 5, "a", 7 give arg1 = 5,
    // str1 = "a" and arg2 = 7. Those beyond the sixth number or third text are dropped.
    int texts = 0, numbers = 0;
    for (int i = 1; i < dispatcher.arg_count; ++i) {
        if (const char* text = builtin_text(i)) {
            if (texts < SCRIPT_TEXT_PARAMETERS) store_text(texts++, text);
        } else if (builtin_is_number(i)) {
            if (numbers < SCRIPT_NUMBER_PARAMETERS) store_number(numbers++, builtin_double(i, 0));
        }
    }
}

// The whole text of an open file; false on a read error.
bool read_all(std::FILE* f, std::string& out)
{
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    // fread gives 0 both at the end and on an error; only ferror tells them apart.
    return !std::ferror(f);
}

std::string without_folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs a section's body as a script (the outermost one saves and restores the compile area).
int run_body(const script_section_text& s, const std::string& path)
{
    if (s.body.empty()) return 0;
    // Must be taken before nesting goes up, as the clean-up below relies on it too.
    const bool outermost = nesting == 0;
    const char* saved_source = error_location.source_name;
    if (outermost) {
        saved_compiled_lines = compiled_line_count();
        script_file = path;
        source_name = without_folder(path);
    }
    ++nesting;
    error_location.source_name = source_name.c_str();
    const int rc = execute_command_string(s.body.c_str(), -s.header_line);
    --nesting;
    error_location.source_name = saved_source;
    if (outermost) {
        compiled_line_count_restore(saved_compiled_lines);
        script_file.clear();
    }
    return rc;
}

}  // namespace

int script_nesting() { return nesting; }

// A header counts only at the start of the text or after a blank line, and the body runs to the
// next blank line or the end. A header followed at once by a blank line is found with an empty
// body, which run_body takes as success.
script_section_text find_script_section(const std::string& file_text, const std::string& name)
{
    script_section_text s;
    const std::vector<std::string> lines = buffer_lines(file_text);
    bool previous_blank = true;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (previous_blank && is_header(line, name)) {
            s.found = true;
            s.header_line = static_cast<int>(k) + 1;
            for (size_t j = k + 1; j < lines.size() && !blank_line(lines[j]); ++j) {
                size_t start = 0;
                while (start < lines[j].size() &&
                       (lines[j][start] == ' ' || lines[j][start] == '\t'))
                    ++start;
                s.body += lines[j].substr(start);
            }
            return s;
        }
        previous_blank = blank_line(line);
    }
    return s;
}

int script_section_cmd()
{
    const char* given = builtin_text(0);
    const std::string name = given ? given : "";
    store_parameters();
    // The compile area was put back when the last outermost script ended, so a new one must not
    // find cached entries from before.
    if (nesting == 0) {
        string_cache_clear();
    } else if (const int entry = string_cache_find(name.c_str())) {
        // compiled when it ran before in this script: run that code again
        return execute_command_string("$$$", -entry);
    }

    std::string section = name;
    std::vector<std::string> files;
    // "plot:demo" means section "plot" in file "demo" and no other file.
    const size_t colon = name.find(':');
    if (colon != std::string::npos) {
        section = name.substr(0, colon);
        files.push_back(name.substr(colon + 1));
    } else if (nesting == 0) {
        files = {section, "default"};
    } else {
        // Inside a script from "demo.scp", a call of "plot" tries the files "demo", "default" and
        // "plot" in that order; an outermost call tries only "plot" and "default".
        const std::string current = without_folder(script_file);
        const size_t dot = current.rfind('.');
        const std::string current_name =
            dot == std::string::npos ? current : current.substr(0, dot);
        files.push_back(current_name);
        if (current_name != "default") files.push_back("default");
        files.push_back(section);
    }
    for (const std::string& f : files) {
        // Refused before anything is opened, since such a name could lead out of the script
        // folders.
        if (f.find('/') != std::string::npos || f.find("..") != std::string::npos) {
            return fail(msg_script_bad_name, f.c_str());
        }
    }

    // The place is the outer loop: every candidate is tried in the first place before the second,
    // so "default" there wins over a better-named file in the second.
    for (int where : {1, 2}) {
        for (const std::string& f : files) {
            if (f.empty()) continue;
            std::string path;
            std::FILE* stream =
                open_data_or_root_file(script_file_kind, where, path, f.c_str(), "r");
            if (!stream) continue;
            std::string text;
            const bool ok = read_all(stream, text);
            std::fclose(stream);
            // A read error ends the search, while a file that lacks the section only moves it on
            // to the next candidate.
            if (!ok) {
                return fail(-8, path.c_str());
            }
            const script_section_text s = find_script_section(text, section);
            if (!s.found) continue;
            if (s.body.size() > SCRIPT_BODY_MAX) {
                return fail(msg_script_too_long);
            }
            return run_body(s, path);
        }
    }
    return fail(msg_script_not_found, name.c_str());
}

void script_sections_install()
{
    command_table_install(slot::script_section_cmd, script_section_cmd);
}
