#include "lensfile/lens_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "editing/config_items.h"
#include "editing/lens_entry.h"
#include "lens/config_select.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "lensfile/change_check.h"
#include "lensfile/lens_file_io.h"
#include "numeric/checked_number.h"
#include "numeric/crc16.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_file.h"
#include "messages/reliability.h"
#include "messages/runtime_tables.h"

lens_read_state last_lens_read;
bool lens_read_polls = true;

namespace {

// The flag preference that shows the version and checksums of each header read.
constexpr int show_header_preference = 41;

// Handler slots of the lens-data commands: lens-wide data and wavelengths, surface editing,
// drawing and image-evaluation conditions, the lens command, configurations and every
// lens-entry command. The spreadsheet and dialog commands among them are left out.
std::set<int>& allowed_slots()
{
    static std::set<int> slots = [] {
        // 144 the surface tolerances (SPT ... CCB, each with HLD when held), 145 the general
        // operating conditions (TWL, TXYC, TTUN, TOTH ...)
        std::set<int> s = {141, 142, 143, 144, 145, 150, 151, 155};
        for (int k = 159; k <= 219; k++) s.insert(k);
        // 161 the configuration editor, a sheet
        for (int k : {161, 163, 164, 177, 178}) s.erase(k);
        return s;
    }();
    return slots;
}

bool plain_word_char(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '+';
}

// The command a word names: the variant of the innermost command context first ("end" is
// "end_l" inside lens entry), then the plain name.
int command_of_word(const std::string& word)
{
    std::string name;
    for (char c : word) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int depth = call_context_depth();
    const char* top = depth > 0 ? call_context_entry(depth) : "";
    const char letter = top[0] == '_' ? top[1] : top[0];
    if (letter) {
        const int variant = name_table_find(
            rt_defs.command_names,
            name + "_" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
        if (variant >= 0) return variant;
    }
    const int plain = name_table_find(rt_defs.command_names, name);
    if (plain >= 0) return plain;
    // a numbered keyword ("AS2", "SNO3"): the command of its stem and "_", as the compiler
    // takes it, with at most three digits
    const size_t p = name.find_first_of("0123456789");
    if (p == std::string::npos || p == 0 || name.size() - p > 3) return -1;
    for (size_t k = p; k < name.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(name[k]))) return -1;
    const std::string stem = name.substr(0, p) + "_";
    if (letter) {
        const int variant = name_table_find(
            rt_defs.command_names,
            stem + "_" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
        if (variant >= 0) return variant;
    }
    return name_table_find(rt_defs.command_names, stem);
}

// A procedure text ("name[library]") names its library by a bare name: no folder separator
// and no "..", so that nothing but the libraries of the two bin folders can be named.
bool bare_library_names(const std::string& text)
{
    const size_t open = text.find('[');
    if (open == std::string::npos || open == 0 || text.back() != ']') return true;
    const std::string name = text.substr(open + 1, text.size() - open - 2);
    return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

bool starts_with(const char* line, const char* key)
{
    return std::strncmp(line, key, std::strlen(key)) == 0;
}

void print_failure(int line_number, const char* line)
{
    const output_switch_scope shown(1);
    print_formatted("Error at line %d:\n  %s\n\n", line_number, line);
}

void note_failure(int line_number)
{
    if (last_lens_read.failed_lines++ == 0) last_lens_read.first_failed = line_number;
}

// Number after the last blank of a "LEN NEW" line; 0 when there is none.
long surface_count_of(const char* line)
{
    const char* blank = std::strrchr(line, ' ');
    if (!blank) return 0;
    char* end = nullptr;
    const long n = std::strtol(blank + 1, &end, 10);
    return end && end != blank + 1 ? n : 0;
}

int insertion_on = 0;  // the lines of an insertion are inside the inserted surfaces
bool general_line = false;

const char* const general_keywords[] = {
    "AFO",  "AMO",  "NAO",  "EBR",  "PUK",      "NAP",  "FNO",   "ANG",  "OBH",  "GIH",
    "DES",  "IDN",  "AST",  "RFS",  "CALLBACK", "CBK",  "WIRS",  "OPDW", "APCK", "EPXY",
    "CSLV", "NOLC", "GPRT", "TWL",  "FANR",     "UNI",  "WRSP",  "GRCK", "WARM", "SASD",
    "GCS",  "TEM",  "PRE",  "TELE", "ILLUM",    "HTNU", "ELMDF", "SNO",  "XARM", "XABA",
    "RAIM", "ZRXR", "TXYC", "TTUN", "SYMS",     "EVZA"};

bool is_general_line(const char* line)
{
    for (const char* k : general_keywords)
        if (strncasecmp(line, k, std::strlen(k)) == 0) return true;
    return false;
}

// The lens-wide lines that the writer puts between the last surface and the END line: the
// general conditions and the wavelengths and weights ("WV", "WW", "WV12"). When the lens is
// full, the lines of the surfaces that do not fit are skipped up to the END line, but these
// still apply to the lens.
bool lens_wide_tail_line(const char* line)
{
    static const char* const keywords[] = {
        "AFO",  "CBK",  "AMO",  "WRSP", "OPDW", "APCK", "EPXY", "CSLV", "NOLC", "GPRT", "GRCK",
        "RAIM", "HTNU", "ZRXR", "TWL",  "TXYC", "TTUN", "FANR", "SASD", "XABA", "SYMS", "EVZA"};
    const size_t n = std::strcspn(line, " \t");
    const std::string word(line, n);
    for (const char* k : keywords)
        if (strcasecmp(word.c_str(), k) == 0) return true;
    if (n < 2 || std::toupper(static_cast<unsigned char>(line[0])) != 'W') return false;
    const int second = std::toupper(static_cast<unsigned char>(line[1]));
    if (second != 'V' && second != 'W') return false;
    for (size_t k = 2; k < n; ++k)
        if (!std::isdigit(static_cast<unsigned char>(line[k]))) return false;
    return true;
}

// Whether a word at argument `index` of command n is one of the choices that argument takes
// (the pickup kind LN of "PK LN", which is also the name of the logarithm command).
bool argument_choice(int n, int index, const char* word)
{
    if (n < 0 || n >= 0x2000) return false;
    const int symbol = command_arg_symbol(n, index);
    if (symbol_kind(symbol) != 1 && symbol_kind(symbol) != 2) return false;
    if (call_symbol(symbol) != 0) return false;
    int item = -1;
    list_match_word(word, &item);
    return item >= 0;
}

}  // namespace

void lens_file_allow_handler_slot(int slot) { allowed_slots().insert(slot); }

int lens_file_line_check(const char* line)
{
    // the words of the line outside quoted texts; a comment ("//") ends it
    std::string first;
    bool first_done = false;
    int command = -1, argument = -1;  // the first word's command and the argument reached
    const char* p = line;
    while (*p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        if (c == '/' && p[1] == '/') break;
        if (c == '"') {
            if (!first_done) return msg_line_refused;
            const char* text = ++p;
            for (; *p && *p != '"'; ++p) {
                if (*p == '\\' && p[1]) ++p;
                // a control character in a text (a lone CR of a damaged file) is no lens
                // data: the writer would end the line there
                if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t') return msg_line_refused;
            }
            if (*p != '"') return msg_line_refused;
            if (!bare_library_names(std::string(text, p))) return msg_line_refused;
            ++p;
            ++argument;
            continue;
        }
        if (!plain_word_char(c)) return msg_line_refused;
        std::string word;
        while (*p && plain_word_char(static_cast<unsigned char>(*p))) word += *p++;
        if (*p && *p != ' ' && *p != '\t' && *p != '"' && !(*p == '/' && p[1] == '/'))
            return msg_line_refused;
        if (!first_done) {
            first = word;
            first_done = true;
            command = command_of_word(first);
            continue;
        }
        ++argument;
        const auto w0 = static_cast<unsigned char>(word[0]);
        if (std::isdigit(w0) || w0 == '.' || w0 == '-' || w0 == '+') {
            // a decimal number that is finite: "1e999", "1.2.3" or "0x10" is no value
            if (!decimal_number_text(word) || !std::isfinite(std::strtod(word.c_str(), nullptr)))
                return msg_line_refused;
            continue;
        }
        // a word that is the name of a command other than a lens-data command is refused
        std::string lower;
        for (char ch : word)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const int n = name_table_find(rt_defs.command_names, lower);
        if (n >= 0 && argument_choice(command, argument, word.c_str())) continue;
        if (n >= 0x2000) return msg_line_refused;
        if (n >= 0 && n < static_cast<int>(rt_defs.descriptors.size()) &&
            !allowed_slots().count(rt_defs.descriptors[n].handler))
            return msg_line_refused;
    }
    if (!first_done) return 0;  // an empty line or a comment
    const int n = command_of_word(first);
    if (n < 0 || n >= 0x2000 || n >= static_cast<int>(rt_defs.descriptors.size()))
        return msg_line_refused;
    return allowed_slots().count(rt_defs.descriptors[n].handler) ? 0 : msg_line_refused;
}

namespace {

// A constraint with a target other than 0 is worth a word: the file may come from a version
// that held every constraint at 0.
void warn_nonzero_constraints()
{
    for (int k = 0; operand_table && k < oprmax; ++k)
        if (operand_table[k].mode == 1 && operand_table[k].constraint_value != 0.0) {
            show_error(msg_constraint_values);
            return;
        }
}

// The checksums of the lines as the file holds them, to compare with its header: what the
// writer summed while it wrote them. The writer sums every line after the header and the
// comment, each with the CR that ends it, in three runs: the lens section up to the
// operating-condition blocks and its variable section (LEN), the blocks between (OPC), and the
// optimisation sections at the end (OPE). The blocks begin with no line of their own: every
// place between the lens's END line and the variable section is tried, each in a few steps,
// since the CRC of a run of lines follows from the running CRC at either end of the run.
struct file_line_sums {
    static constexpr size_t none = size_t(-1);
    std::vector<uint16_t> crc{0};    // the CRC of the summed lines before line i
    std::vector<uint64_t> bytes{0};  // and their length
    size_t lens_end = none;          // the first line after the lens's END line
    size_t variables = none;         // the "VAR NEW" line after it
    size_t optimisation = none;      // the first optimisation section's line

    size_t count() const { return crc.size() - 1; }
    void add(const char* line)
    {
        uint16_t c = crc.back();
        size_t n = 0;
        for (; line[n]; ++n) c = crc16_update(c, static_cast<unsigned char>(line[n]));
        crc.push_back(crc16_update(c, '\r'));
        bytes.push_back(bytes.back() + n + 1);
    }
    // the CRC of the lines from a up to b
    uint16_t run(size_t a, size_t b) const
    {
        return crc[b] ^ crc16_shift(crc[a], bytes[b] - bytes[a]);
    }
    bool match(const lens_header_values& h) const
    {
        const size_t n = count();
        if (lens_end == none || lens_end > n) return false;
        const size_t d = optimisation != none ? optimisation : n;
        const size_t c = variables != none && variables < d ? variables : d;
        if (lens_end > c || run(d, n) != unsigned(h.ope)) return false;
        const uint16_t variable_run = run(c, d);
        for (size_t k = lens_end; k <= c; ++k) {
            if ((crc16_shift(crc[k], bytes[d] - bytes[c]) ^ variable_run) != unsigned(h.len))
                continue;
            if (run(k, c) == unsigned(h.opc)) return true;
        }
        return false;
    }
};

}  // namespace

int read_lens_file(std::string* comment)
{
    const int saved_kind = lens.group_entry_kind, saved_first = lens.group_entry_first;
    lens.group_entry_kind = lens.group_entry_first = lens.group_entry_last = 0;
    output_switch_scope quiet(0);
    lens.lens_file_reading = 1;
    flag_set(flag::reading_lens_file);
    const std::string file_name = lens_file_input_name();
    last_lens_read = lens_read_state{};

    // The optimisation sections start empty (when their commands exist) before the first line
    // of the file runs: a file refused before that (empty, or without its header) leaves the
    // lens as it was.
    bool lens_touched = false;
    const auto touch_lens = [&lens_touched] {
        if (lens_touched) return;
        lens_touched = true;
        if (symbol_find_word("OPE") >= 0) {
            for (const char* c : {"OPE NEW", "END", "SDS NEW", "END", "RST NEW", "END"})
                execute_command_string(c, 0);
        }
    };
    lens.old_lens_file = 0;
    std::snprintf(lens.lens_file_version, sizeof lens.lens_file_version, "%s", "3.00");
    bool header_seen = false, comment_taken = false, in_section = false, old_file = false;
    bool lens_begun = false, lens_ended = false;
    bool lens_full = false;   // a surface line found the lens holding the most surfaces allowed
    long surfaces_named = 0;  // the count of the LEN NEW line
    lens_header_values header;
    int header_line = 0;
    file_line_sums sums;
    int line_number = 0, result = 0;
    char line[LENS_LINE_MAX + 1];
    while (read_lens_line(line) > 0) {
        // a stop asked for ends the reading before the line, which stays unread
        if (const int stop = lens_read_polls ? abort_key_poll() : 0; stop != 0) {
            result = stop;
            break;
        }
        ++line_number;
        if (lens_line_overlong || lens_line_has_nul) {
            format_message(lens_line_overlong ? msg_line_overlong : msg_line_refused,
                           file_name.c_str(), line_number);
            const std::string text = message_buffer;
            {
                const output_switch_scope shown(1);
                print_formatted("%s\n", text.c_str());
            }
            note_failure(line_number);
            if (!header_seen && line_number == 1) {
                format_message(msg_lens_file_no_header);
                result = result_message_in_buffer;
                break;
            }
            continue;
        }
        if (!header_seen) {
            lens_header_values h;
            if (parse_lens_header(line, h)) {
                header = h;
                header_line = line_number;
                if (!h.older)
                    std::snprintf(lens.lens_file_version, sizeof lens.lens_file_version, "%s",
                                  h.version.c_str());
                header_seen = true;
                if (preference_flag(show_header_preference)) {
                    const output_switch_scope shown(1);
                    print_formatted("\nVersion: %s\n",
                                    h.older ? h.version.c_str() : lens.lens_file_version);
                    print_formatted("Checksums: LEN=%d, OPE=%d, OPC=%d\n", h.len, h.ope, h.opc);
                }
                const double v = std::strtod(h.older ? "3.00" : h.version.c_str(), nullptr);
                lens.old_lens_file = v <= 5.2 ? 1 : 0;
                old_file = old_file || lens.old_lens_file;
                continue;
            }
        }
        if (comment && header_seen && !comment_taken && starts_with(line, "// ")) {
            *comment = line + 3;
            comment_taken = true;
        }
        if (header_seen && starts_with(line, "// ") && last_lens_read.comment.empty())
            last_lens_read.comment = line + 3;
        // the comment line after the header is in no checksum
        if (header_seen && !(line_number == header_line + 1 && starts_with(line, "// ")))
            sums.add(line);
        if (!header_seen && line_number == 1) {
            if (std::strstr(line, "VESK") || std::strstr(line, "vesk") || std::strstr(line, "Vesk"))
                continue;
            format_message(msg_lens_file_no_header);
            result = result_message_in_buffer;
            break;
        }
        if (starts_with(line, "LEN NEW") &&
            surface_count_of(line) > preference_int(PREF_MAX_SURFACES)) {
            format_message(msg_catalog_too_many, preference_int(PREF_MAX_SURFACES));
            result = result_message_in_buffer;
            break;
        }
        if (starts_with(line, "LEN NEW") && !lens_begun) {
            lens_begun = true;
            surfaces_named = surface_count_of(line);
        } else if (lens_begun && !in_section && starts_with(line, "END")) {
            lens_ended = true;  // the end of the lens section; the later sections are optional
            if (sums.lens_end == file_line_sums::none) sums.lens_end = sums.count();
        } else if (lens_ended && sums.optimisation == file_line_sums::none) {
            if (starts_with(line, "VAR NEW") && sums.variables == file_line_sums::none)
                sums.variables = sums.count() - 1;
            if (starts_with(line, "RST NEW") || starts_with(line, "SDS NEW") ||
                starts_with(line, "OPE NEW"))
                sums.optimisation = sums.count() - 1;
        }
        if (starts_with(line, "CFG NEW") || starts_with(line, "RST NEW") ||
            starts_with(line, "SDS NEW") || starts_with(line, "OPE NEW") ||
            starts_with(line, "VAR NEW"))
            in_section = true;
        // the surfaces that do not fit are skipped, their lines unread, without a word each
        if (lens_full && !lens_ended && !lens_wide_tail_line(line)) {
            note_failure(line_number);
            continue;
        }
        const unsigned long stops_before = abort_stops_taken;
        int r = lens_file_line_check(line);
        if (r != 0) {
            format_message(msg_line_refused, file_name.c_str(), line_number);
            const std::string text = message_buffer;
            const output_switch_scope shown(1);
            print_formatted("%s\n", text.c_str());
        } else {
            touch_lens();
            r = execute_command_string(line, 0);
        }
        // a stop taken while the line ran ends the reading: the line did not fail
        if (abort_stops_taken != stops_before) {
            result = result_silent_abort;
            break;
        }
        if (r == 0) {
            if (starts_with(line, "END")) in_section = false;
            continue;
        }
        note_failure(line_number);
        print_failure(line_number, line);
        if (starts_with(line, "NXT") && !lens_ended &&
            lens.imsnbr >= preference_int(PREF_MAX_SURFACES))
            lens_full = true;
        // Without its LEN NEW the lines after it would change the lens that is there: a file
        // whose LEN NEW is refused or fails is read no further.
        if (starts_with(line, "LEN NEW")) {
            format_message(msg_line_refused, file_name.c_str(), line_number);
            result = result_message_in_buffer;
            break;
        }
        if (in_section) {
            // the rest of the section is dropped and the section closed
            while (read_lens_line(line) > 0) {
                ++line_number;
                sums.add(line);
                if (!lens_line_overlong && starts_with(line, "END")) break;
            }
            execute_command_string("END", 0);
            in_section = false;
        }
    }
    // A stopped reading closes the section or the lens entry it was in.
    if (result == result_silent_abort && (in_section || flag_test(flag::lens_entry)))
        execute_command_string("END", 0);
    // The configuration section has no end line: the entry it opened ends with the file.
    if (flag_test(config_flag::entry_open)) execute_command_string("END", 0);
    if (result == 0 && line_number == 0) {
        format_message(msg_lens_file_empty, file_name.c_str());
        result = result_message_in_buffer;
    }
    const bool line_ends_mixed = lens_file_line_ends_mixed();
    lens_file_close_read();
    quiet.end();
    lens.lens_file_reading = 0;
    flag_clear(flag::reading_lens_file);
    lens.group_entry_kind = saved_kind;
    lens.group_entry_first = saved_first;
    // a stopped reading is undone by its caller: the part read is not made a lens of
    if (result == result_silent_abort) return result;

    if (result == 0) result = group_thickness_to_decenter();
    const int u = lens_update(nullptr);
    (void)u;  // a failing update shows in every listing; the read itself succeeded
    variables_take_lens_values();
    if (lens.cfg != 1) config_select(1, nullptr);
    warn_nonzero_constraints();
    if (old_file) convert_old_drawing_fans();
    last_lens_read.old_file = old_file;
    if (last_lens_read.failed_lines > 0) {
        print_message(msg_read_incomplete, last_lens_read.failed_lines, file_name.c_str(),
                      last_lens_read.first_failed);
        print_newline();
    }
    // (only this version's writer makes the checksums this version computes)
    const bool this_versions_header =
        header_seen && !header.older && header.version == program_version_text();
    // a file refused before any of its lines ran is not the lens's file
    if (lens_touched || result == 0)
        lens_file_note_read(file_name,
                            header_seen && result == 0 && last_lens_read.failed_lines == 0,
                            {unsigned(header.len) & 0xFFFF, unsigned(header.ope) & 0xFFFF,
                             unsigned(header.opc) & 0xFFFF, this_versions_header});
    if (result == 0) {
        // What shows that lines are missing although every line read was taken. The note
        // above left the checksums of the lens in memory in lens_file_checksums.
        std::string why;
        if (lens_begun && !lens_ended) {
            why = "it ends before the END line of its lens";
        } else if (surfaces_named > 0 && surfaces_named != lens.imsnbr) {
            why = "its LEN NEW line names " + std::to_string(surfaces_named) + " surfaces, and " +
                  std::to_string(lens.imsnbr) + " were read";
        } else if (this_versions_header &&
                   (unsigned(header.len) != lens_file_checksums.len ||
                    unsigned(header.ope) != lens_file_checksums.ope ||
                    unsigned(header.opc) != lens_file_checksums.opc) &&
                   !sums.match(header)) {
            // The header holds the checksums of the lines as they were written: a lens whose numbers move
            // in their last digit when written again (a radius is kept as its curvature) no
            // longer gives them, but its lines do. A file whose header matches neither the
            // lines read nor the lens they give has been cut or edited.
            why = "the checksums of its header do not match the lens read";
        } else if (line_ends_mixed) {
            why = "some of its lines end with a CR alone, others with an LF";
        }
        if (!why.empty()) {
            print_message(msg_lens_file_cut, file_name.c_str(), why.c_str());
            lens_file_note_cut();
            last_lens_read.missing_lines = true;
        }
    }
    return result;
}

int read_lens_file_named(const char* name, std::string* comment)
{
    const int r = lens_file_open_read(name);
    if (r != 0) return r;
    const int result = read_lens_file(comment);
    lens_file_close_read();
    return result;
}

void convert_old_drawing_fans()
{
    drawing_conditions_record* d = lens.drawing_conditions;
    if (!d) return;
    if (d->fans_allocated < 3 || d->dlnf < 3) {
        if (d->fans_allocated < 3) {
            auto* fans =
                static_cast<drawing_ray_fan*>(std::realloc(d->fans, 3 * sizeof(drawing_ray_fan)));
            if (!fans) {
                show_error(msg_no_memory);
                return;
            }
            d->fans = fans;
            d->fans_allocated = 3;
        }
        for (int k = std::max(d->dlnf, 0); k < 3; k++)
            d->fans[k] = drawing_ray_fan{0.0, 0.0, 0.0, 0.0, 0.0, 0, 1, 0, 1};
    }
    drawing_ray_fan* f = d->fans;
    if (d->dlnf == 0) {
        f[0].dlfp = 0.0;
        f[0].dlmn = -1.0;
        f[0].dlmx = 1.0;
        f[0].dlnr = 3;
    }
    if (d->dlnf == 0 || d->dlnf == 1) {
        f[1].dlfp = 0.7;
        f[1].dlnr = 0;
        f[2].dlfp = 1.0;
        f[2].dlnr = 3;
    } else if (d->dlnf == 2 && std::fabs(f[1].dlfp - 1.0) <= 1e-40) {
        f[2] = f[1];
        f[2].dlfp = 1.0;
        f[1] = drawing_ray_fan{0.7, 0.0, 0.0, 0.0, 0.0, 0, 1, 0, 1};
        d->dlnf = 3;
    }
}

int exec_lens_file_line(const char* line, int n)
{
    general_line = is_general_line(line);
    if (starts_with(line, "LEN NEW")) {
        insertion_on = 0;
        const long count = surface_count_of(line);
        if (count < 1) return msg_insert_count;
        if (lens.imsnbr + count > preference_int(PREF_MAX_SURFACES)) {
            return fail(msg_lens_surfaces_full, preference_int(PREF_MAX_SURFACES));
        }
        wavelengths_save_restore(0);
        return 0;
    }
    const bool surface_line = starts_with(line, "GTO") || starts_with(line, "NXT");
    if (!insertion_on) {
        if (!(starts_with(line, "GTO  1") || starts_with(line, "NXT"))) return 0;
        cursnbr = n - 1;
        insertion_on = 1;
    }
    if (surface_line) {
        if (lens.imsnbr >= preference_int(PREF_MAX_SURFACES)) {
            return fail(msg_lens_surfaces_full, preference_int(PREF_MAX_SURFACES));
        }
        ++cursnbr;
        const int r = surface_insert(cursnbr);
        if (r != 0) return r;
        if (lens.group_entry_kind != 0 && lens.group_entry_last < 0) {
            surfaces[cursnbr].grptype = static_cast<uint8_t>(lens.group_entry_kind);
            surfaces[cursnbr].grpcode = group_position::member;
            if (lens.group_entry_kind == group_kind::nonsequential)
                flag_set(flag::nonsequential_group_entry);
        }
        return 0;
    }
    if (starts_with(line, "END")) {
        const int r = surface_delete(cursnbr);
        insertion_on = 0;
        wavelengths_save_restore(1);
        return r;
    }
    if (general_line) return 0;
    const int check = lens_file_line_check(line);
    if (check != 0) {
        return fail(msg_line_refused, lens_file_input_name(), 0);
    }
    return execute_command_string(line, 0);
}

int insert_lens_file(const char* name, int n)
{
    const int r = lens_file_open_read(name);
    if (r != 0) return r;
    flag_set(flag::lens_entry);
    flag_set(flag::reading_lens_file);
    lens_file_surface_offset = n - 1;
    output_switch_scope quiet(0);
    insertion_on = 0;
    int result = 0;
    char line[LENS_LINE_MAX + 1];
    while (read_lens_line(line) > 0) {
        if (lens_line_overlong || lens_line_has_nul) {
            format_message(msg_line_overlong, name, 0);
            result = result_message_in_buffer;
        } else {
            result = exec_lens_file_line(line, n);
            if (result != 0 && result != result_message_in_buffer) format_message(result);
            if (result != 0) result = result_message_in_buffer;
        }
        if (result != 0) {
            exec_lens_file_line("END", n);
            break;
        }
    }
    flag_clear(flag::lens_entry);
    flag_clear(flag::reading_lens_file);
    lens_file_surface_offset = 0;
    if (result == 0) result = group_thickness_to_decenter();
    if (result == 0) result = lens_update(nullptr);
    quiet.end();
    if (result == 0) print_message(msg_insert_done, name);
    lens_file_close_read();
    return result;
}

int write_lens_file_named(const char* name, const char* comment)
{
    const int r = lens_file_open_write(name);
    if (r != 0) return r;
    write_lens_file(comment);
    const int closed = lens_file_close_write();
    if (closed == 0) lens_file_note_written(name);
    return closed;
}
