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

namespace {

// Whether a bare word at argument `index` of command n is read as a text (a name).
bool text_argument(int n, int index)
{
    if (n < 0 || n >= 0x2000 || index < 0) return false;
    return symbol_takes_text(command_arg_symbol(n, index));
}

// A name that is no plain word (K-VC79(M), a model glass A/B*2), given as a quoted text: so
// it is the name itself, whatever its characters would say to the command language.
std::string quoted(const std::string& word)
{
    std::string q = "\"";
    for (const char c : word) {
        if (c == '\\') q += '\\';
        q += c;
    }
    return q + '"';
}

}  // namespace

int lens_file_line_prepare(const char* line, std::string& runnable)
{
    // the words of the line outside quoted texts; a comment ("//") ends it
    runnable.clear();
    std::string first;
    bool first_done = false;
    int command = -1, argument = -1;  // the first word's command and the argument reached
    const char* p = line;
    while (*p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t') {
            runnable += *p++;
            continue;
        }
        if (c == '/' && p[1] == '/') {
            // A comment after a command does not run: where a text is read as it stands
            // ("DES A//X;..."), the command language would read on through it.
            if (!first_done) runnable += p;
            break;
        }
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
            runnable.append(text - 1, p + 1);
            ++p;
            ++argument;
            continue;
        }
        std::string word;
        while (*p && plain_word_char(static_cast<unsigned char>(*p))) word += *p++;
        const bool plain = !word.empty() && (!*p || *p == ' ' || *p == '\t' || *p == '"' ||
                                             (*p == '/' && p[1] == '/'));
        if (!plain) {
            // at a name's place any printable word is the name, read as a quoted text
            if (!first_done || !text_argument(command, argument + 1)) return msg_line_refused;
            for (; *p && *p != ' ' && *p != '\t'; ++p) {
                const auto b = static_cast<unsigned char>(*p);
                if (b <= ' ' || b >= 0x7F || b == '"' || (b == '/' && p[1] == '/'))
                    return msg_line_refused;
                word += *p;
            }
            if (!bare_library_names(word)) return msg_line_refused;
            runnable += quoted(word);
            ++argument;
            continue;
        }
        if (!first_done) {
            first = word;
            first_done = true;
            command = command_of_word(first);
            runnable += word;
            continue;
        }
        ++argument;
        const auto w0 = static_cast<unsigned char>(word[0]);
        if (std::isdigit(w0) || w0 == '.' || w0 == '-' || w0 == '+') {
            // a decimal number that is finite: "1e999", "1.2.3" or "0x10" is no value
            if (!decimal_number_text(word) || !std::isfinite(std::strtod(word.c_str(), nullptr)))
                return msg_line_refused;
            runnable += word;
            continue;
        }
        // a word that is the name of a command other than a lens-data command is refused,
        // unless it stands where a name is read: there it is the name
        std::string lower;
        for (char ch : word)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const int n = name_table_find(rt_defs.command_names, lower);
        const bool other_command =
            n >= 0x2000 || (n >= 0 && n < static_cast<int>(rt_defs.descriptors.size()) &&
                            !allowed_slots().count(rt_defs.descriptors[n].handler));
        if (n >= 0 && argument_choice(command, argument, word.c_str())) {
            runnable += word;
        } else if (!other_command) {
            runnable += word;
        } else if (text_argument(command, argument)) {
            runnable += quoted(word);
        } else {
            return msg_line_refused;
        }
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

namespace {

// The kinds of line the reader tells apart, each by how the line begins.
enum class line_kind {
    header,         // "// VESK ..." or the older "VESK ...", while no header has been read
    comment,        // "// " and a text
    lens_new,       // "LEN NEW": the lens begins
    surface,        // "NXT": the next surface
    configuration,  // "CFG NEW": the configuration section
    variables,      // "VAR NEW": the variable section
    optimisation,   // "RST NEW", "SDS NEW", "OPE NEW": the optimisation sections
    end,            // "END": the end of the lens or of the section the reading is in
    other,
};

// The kind of a line; a header is looked for only while `header_wanted`, and read into h.
line_kind classify(const char* line, bool header_wanted, lens_header_values& h)
{
    if (header_wanted && parse_lens_header(line, h)) return line_kind::header;
    if (starts_with(line, "// ")) return line_kind::comment;
    if (starts_with(line, "LEN NEW")) return line_kind::lens_new;
    if (starts_with(line, "NXT")) return line_kind::surface;
    if (starts_with(line, "CFG NEW")) return line_kind::configuration;
    if (starts_with(line, "VAR NEW")) return line_kind::variables;
    if (starts_with(line, "RST NEW") || starts_with(line, "SDS NEW") ||
        starts_with(line, "OPE NEW"))
        return line_kind::optimisation;
    if (starts_with(line, "END")) return line_kind::end;
    return line_kind::other;
}

line_kind classify(const char* line)
{
    lens_header_values unused;
    return classify(line, false, unused);
}

bool opens_section(line_kind k)
{
    return k == line_kind::configuration || k == line_kind::variables ||
           k == line_kind::optimisation;
}

// How far a reading has come through its file.
struct reading_progress {
    // the part of the file: before, in or after its lens section (LEN NEW up to END)
    enum class stage { before_lens, in_lens, after_lens };
    std::string* comment = nullptr;  // the caller's buffer for the first comment line, or null
    std::string file_name;
    int line_number = 0;
    int result = 0;  // 0, or why the reading stopped
    bool header_seen = false;
    lens_header_values header;
    int header_line = 0;
    bool comment_taken = false;
    bool old_file = false;  // a header read carried a version of 5.2 or lower
    stage part = stage::before_lens;
    long surfaces_named = 0;     // the count of the LEN NEW line
    int deepest_surface = 0;     // the highest surface a line of the lens section made current
    bool surfaces_full = false;  // a surface line found the lens holding the most surfaces allowed
    bool in_section = false;     // in a configuration, variable or optimisation section
    bool lens_touched = false;   // a line has run: the optimisation sections were emptied first
    file_line_sums sums;
};

enum class step { next, stop };

// Ends the reading before the line with a message formatted into message_buffer.
template <class... Args>
step refuse(reading_progress& p, int message, Args... args)
{
    format_message(message, args...);
    p.result = result_message_in_buffer;
    return step::stop;
}

// What a reading opens, closed on its one way out whatever ended it: the section a stopped
// reading was in, the configuration entry (its section has no end line), the lens entry of a
// file cut before its END line (the next commands would add to its lens), the input file,
// and the reading state: the group-entry words, text output off, the reading flags.
class reading_scope {
public:
    reading_scope()
        : saved_kind_(lens.group_entry_kind),
          saved_first_(lens.group_entry_first),
          quiet_(0),
          entry_was_open_(flag_test(flag::lens_entry) != 0)
    {
        lens.group_entry_kind = lens.group_entry_first = lens.group_entry_last = 0;
        lens.lens_file_reading = 1;
        flag_set(flag::reading_lens_file);
    }
    ~reading_scope() { close(nullptr); }
    reading_scope(const reading_scope&) = delete;
    reading_scope& operator=(const reading_scope&) = delete;

    // Closes (once) what the reading of p left open; whether the file's line ends were mixed.
    bool close(const reading_progress* p)
    {
        if (closed_) return line_ends_mixed_;
        closed_ = true;
        if (p && p->result == result_silent_abort && (p->in_section || flag_test(flag::lens_entry)))
            execute_command_string("END", 0);
        if (flag_test(config_flag::entry_open)) execute_command_string("END", 0);
        if (!entry_was_open_ && flag_test(flag::lens_entry))
            execute_command_string(("END " + std::to_string(lens.imsnbr)).c_str(), 0);
        line_ends_mixed_ = lens_file_line_ends_mixed();
        lens_file_close_read();
        quiet_.end();
        lens.lens_file_reading = 0;
        flag_clear(flag::reading_lens_file);
        lens.group_entry_kind = saved_kind_;
        lens.group_entry_first = saved_first_;
        return line_ends_mixed_;
    }

private:
    int saved_kind_, saved_first_;
    output_switch_scope quiet_;
    bool entry_was_open_;
    bool closed_ = false, line_ends_mixed_ = false;
};

// The optimisation sections start empty (when their commands exist) before the first line of
// the file runs: a file refused before that (empty, or without its header) leaves the lens as
// it was.
void touch_lens(reading_progress& p)
{
    if (p.lens_touched) return;
    p.lens_touched = true;
    if (symbol_find_word("OPE") < 0) return;
    for (const char* c : {"OPE NEW", "END", "SDS NEW", "END", "RST NEW", "END"})
        execute_command_string(c, 0);
}

void take_header(reading_progress& p, const lens_header_values& h)
{
    p.header = h;
    p.header_line = p.line_number;
    if (!h.older)
        std::snprintf(lens.lens_file_version, sizeof lens.lens_file_version, "%s",
                      h.version.c_str());
    p.header_seen = true;
    if (preference_flag(show_header_preference)) {
        const output_switch_scope shown(1);
        print_formatted("\nVersion: %s\n", h.older ? h.version.c_str() : lens.lens_file_version);
        print_formatted("Checksums: LEN=%d, OPE=%d, OPC=%d\n", h.len, h.ope, h.opc);
    }
    const double v = std::strtod(h.older ? "3.00" : h.version.c_str(), nullptr);
    lens.old_lens_file = v <= 5.2 ? 1 : 0;
    p.old_file = p.old_file || lens.old_lens_file;
}

void take_comment(reading_progress& p, const char* line)
{
    if (!p.header_seen) return;
    if (p.comment && !p.comment_taken) {
        *p.comment = line + 3;
        p.comment_taken = true;
    }
    if (last_lens_read.comment.empty()) last_lens_read.comment = line + 3;
}

// The checksums over the lines as read: every line after the header but the comment line
// right after it, and where the lens section, the variable section and the optimisation
// sections end. Taken before the line moves the reading on.
void sum_line(reading_progress& p, line_kind kind, const char* line)
{
    file_line_sums& s = p.sums;
    if (p.header_seen && !(p.line_number == p.header_line + 1 && kind == line_kind::comment))
        s.add(line);
    const bool lens_over = p.part == reading_progress::stage::after_lens;
    if (p.part != reading_progress::stage::before_lens && !p.in_section && kind == line_kind::end) {
        if (s.lens_end == file_line_sums::none) s.lens_end = s.count();
    } else if (lens_over && s.optimisation == file_line_sums::none) {
        if (kind == line_kind::variables && s.variables == file_line_sums::none)
            s.variables = s.count() - 1;
        if (kind == line_kind::optimisation) s.optimisation = s.count() - 1;
    }
}

// The lens section begins at its LEN NEW line and ends at the first END line outside a
// section after it; the later sections are optional.
void move_on(reading_progress& p, line_kind kind, const char* line)
{
    using stage = reading_progress::stage;
    if (kind == line_kind::lens_new && p.part == stage::before_lens) {
        p.part = stage::in_lens;
        p.surfaces_named = surface_count_of(line);
    } else if (p.part != stage::before_lens && !p.in_section && kind == line_kind::end) {
        p.part = stage::after_lens;
    }
    if (opens_section(kind)) p.in_section = true;
}

// Whether a line holds a command: it is neither blank nor a comment.
bool runs_a_command(const char* line)
{
    while (*line == ' ' || *line == '\t') ++line;
    return *line != '\0' && !(line[0] == '/' && line[1] == '/');
}

// When the lens is full, the lines of the surfaces that do not fit are skipped, unread and
// without a word each, up to the lens's END line; its lens-wide lines still apply.
bool skipped_as_extra_surface(const reading_progress& p, const char* line)
{
    if (!p.surfaces_full || p.part == reading_progress::stage::after_lens) return false;
    if (lens_wide_tail_line(line)) return false;
    note_failure(p.line_number);
    return true;
}

// A new lens starts with more surfaces than a lens of one surface, the image, holds: when the
// lens's END line names an image surface that no line of the file went beyond, the surfaces
// after it are the new lens's, not the file's, and the image surface is the one it names.
void keep_image_surface_of_file(const reading_progress& p, const char* line)
{
    const long image = surface_count_of(line);
    if (image < 1 || image >= lens.imsnbr || p.deepest_surface > image) return;
    execute_command_string(("IMS " + std::to_string(image)).c_str(), 0);
}

// After a failing line in a section the rest of the section is dropped, up to and with its
// END line, and the section closed.
void drop_rest_of_section(reading_progress& p, char* line)
{
    while (read_lens_line(line) > 0) {
        ++p.line_number;
        p.sums.add(line);
        if (!lens_line_overlong && classify(line) == line_kind::end) break;
    }
    execute_command_string("END", 0);
    p.in_section = false;
}

// A line too long for a lens file or holding a NUL byte is named and not read; as the first
// line it is no header.
step take_unreadable_line(reading_progress& p)
{
    format_message(lens_line_overlong ? msg_line_overlong : msg_line_refused, p.file_name.c_str(),
                   p.line_number);
    const std::string text = message_buffer;
    {
        const output_switch_scope shown(1);
        print_formatted("%s\n", text.c_str());
    }
    note_failure(p.line_number);
    if (!p.header_seen && p.line_number == 1) return refuse(p, msg_lens_file_no_header);
    return step::next;
}

// The line checked and run as a command; a failing line is reported and the reading goes on.
step run_line(reading_progress& p, line_kind kind, char* line)
{
    const unsigned long stops_before = abort_stops_taken;
    std::string runnable;
    int r = lens_file_line_prepare(line, runnable);
    if (r != 0) {
        format_message(msg_line_refused, p.file_name.c_str(), p.line_number);
        const std::string text = message_buffer;
        const output_switch_scope shown(1);
        print_formatted("%s\n", text.c_str());
    } else {
        touch_lens(p);
        r = execute_command_string(runnable.c_str(), 0);
    }
    // a stop taken while the line ran ends the reading: the line did not fail
    if (abort_stops_taken != stops_before) {
        p.result = result_silent_abort;
        return step::stop;
    }
    if (p.part == reading_progress::stage::in_lens)
        p.deepest_surface = std::max(p.deepest_surface, cursnbr);
    if (r == 0) {
        if (kind == line_kind::end) p.in_section = false;
        return step::next;
    }
    note_failure(p.line_number);
    print_failure(p.line_number, line);
    if (kind == line_kind::surface && p.part != reading_progress::stage::after_lens &&
        lens.imsnbr >= preference_int(PREF_MAX_SURFACES))
        p.surfaces_full = true;
    // Without its LEN NEW the lines after it would change the lens that is there: a file
    // whose LEN NEW is refused or fails is read no further.
    if (kind == line_kind::lens_new)
        return refuse(p, msg_line_refused, p.file_name.c_str(), p.line_number);
    if (p.in_section) drop_rest_of_section(p, line);
    return step::next;
}

step take_line(reading_progress& p, char* line)
{
    ++p.line_number;
    if (lens_line_overlong || lens_line_has_nul) return take_unreadable_line(p);
    lens_header_values h;
    const line_kind kind = classify(line, !p.header_seen, h);
    if (kind == line_kind::header) {
        take_header(p, h);
        return step::next;
    }
    if (!p.header_seen && p.line_number == 1) {
        if (std::strstr(line, "VESK") || std::strstr(line, "vesk") || std::strstr(line, "Vesk"))
            return step::next;
        return refuse(p, msg_lens_file_no_header);
    }
    if (kind == line_kind::comment) take_comment(p, line);
    sum_line(p, kind, line);
    if (kind == line_kind::lens_new && surface_count_of(line) > preference_int(PREF_MAX_SURFACES))
        return refuse(p, msg_catalog_too_many, preference_int(PREF_MAX_SURFACES));
    const bool lens_end =
        kind == line_kind::end && p.part == reading_progress::stage::in_lens && !p.in_section;
    move_on(p, kind, line);
    if (lens_end) keep_image_surface_of_file(p, line);
    // Before its LEN NEW line a file holds only its header and comments: a command there (a
    // file whose LEN NEW line is damaged) would change the lens that is open, so that what the
    // file gives would depend on the lens read before it. The file is read no further.
    if (p.part == reading_progress::stage::before_lens && runs_a_command(line)) {
        note_failure(p.line_number);
        print_failure(p.line_number, line);
        return refuse(p, msg_line_refused, p.file_name.c_str(), p.line_number);
    }
    if (skipped_as_extra_surface(p, line)) return step::next;
    return run_line(p, kind, line);
}

// What shows that lines are missing although every line read was taken; empty when nothing
// does. lens_file_checksums hold the checksums of the lens in memory.
std::string missing_lines_reason(const reading_progress& p, bool this_versions_header,
                                 bool line_ends_mixed)
{
    const lens_header_values& h = p.header;
    if (p.part == reading_progress::stage::in_lens)
        return "it ends before the END line of its lens";
    if (p.surfaces_named > 0 && p.surfaces_named != lens.imsnbr)
        return "its LEN NEW line names " + std::to_string(p.surfaces_named) + " surfaces, and " +
               std::to_string(lens.imsnbr) + " were read";
    // The header holds the checksums of the lines as they were written: a lens whose numbers
    // move in their last digit when written again (a radius is kept as its curvature) no
    // longer gives them, but its lines do. A file whose header matches neither the lines read
    // nor the lens they give has been cut or edited.
    if (this_versions_header &&
        (unsigned(h.len) != lens_file_checksums.len || unsigned(h.ope) != lens_file_checksums.ope ||
         unsigned(h.opc) != lens_file_checksums.opc) &&
        !p.sums.match(h))
        return "the checksums of its header do not match the lens read";
    if (line_ends_mixed) return "some of its lines end with a CR alone, others with an LF";
    return "";
}

// The lens read brought up to date: group thicknesses, the update, the variables' values,
// the older files' drawing fans; then the file noted as the lens's file, and what is missing.
int finish_reading(reading_progress& p, bool line_ends_mixed)
{
    if (p.result == 0) p.result = group_thickness_to_decenter();
    const int u = lens_update(nullptr);
    (void)u;  // a failing update shows in every listing; the read itself succeeded
    variables_take_lens_values();
    if (lens.cfg != 1) config_select(1, nullptr);
    warn_nonzero_constraints();
    if (p.old_file) convert_old_drawing_fans();
    last_lens_read.old_file = p.old_file;
    const std::string& file_name = p.file_name;
    if (last_lens_read.failed_lines > 0) {
        print_message(msg_read_incomplete, last_lens_read.failed_lines, file_name.c_str(),
                      last_lens_read.first_failed);
        print_newline();
    }
    // (only this version's writer makes the checksums this version computes)
    const lens_header_values& h = p.header;
    const bool this_versions_header =
        p.header_seen && !h.older && h.version == program_version_text();
    // a file refused before any of its lines ran is not the lens's file
    if (p.lens_touched || p.result == 0)
        lens_file_note_read(file_name,
                            p.header_seen && p.result == 0 && last_lens_read.failed_lines == 0,
                            {unsigned(h.len) & 0xFFFF, unsigned(h.ope) & 0xFFFF,
                             unsigned(h.opc) & 0xFFFF, this_versions_header});
    if (p.result != 0) return p.result;
    const std::string why = missing_lines_reason(p, this_versions_header, line_ends_mixed);
    if (!why.empty()) {
        print_message(msg_lens_file_cut, file_name.c_str(), why.c_str());
        lens_file_note_cut();
        last_lens_read.missing_lines = true;
    }
    return p.result;
}

}  // namespace

int read_lens_file(std::string* comment)
{
    reading_scope scope;
    reading_progress p;
    p.comment = comment;
    p.file_name = lens_file_input_name();
    last_lens_read = lens_read_state{};
    lens.old_lens_file = 0;
    std::snprintf(lens.lens_file_version, sizeof lens.lens_file_version, "%s", "3.00");
    char line[LENS_LINE_MAX + 1];
    while (read_lens_line(line) > 0) {
        // a stop asked for ends the reading before the line, which stays unread
        if (const int stop = lens_read_polls ? abort_key_poll() : 0; stop != 0) {
            p.result = stop;
            break;
        }
        if (take_line(p, line) == step::stop) break;
    }
    const bool line_ends_mixed = scope.close(&p);
    if (p.result == 0 && p.line_number == 0) refuse(p, msg_lens_file_empty, p.file_name.c_str());
    // a stopped reading is undone by its caller: the part read is not made a lens of
    if (p.result == result_silent_abort) return p.result;
    return finish_reading(p, line_ends_mixed);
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
    const line_kind kind = classify(line);
    if (kind == line_kind::lens_new) {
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
    if (kind == line_kind::end) {
        const int r = surface_delete(cursnbr);
        insertion_on = 0;
        wavelengths_save_restore(1);
        return r;
    }
    if (general_line) return 0;
    std::string runnable;
    if (lens_file_line_prepare(line, runnable) != 0)
        return fail(msg_line_refused, lens_file_input_name(), 0);
    return execute_command_string(runnable.c_str(), 0);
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
