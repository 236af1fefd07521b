/*
 * Turns the text of an operand definition into two operand_component records and back, and keeps
 * the operand and component tables in step as operands are defined, inserted and deleted.
 * parse_operand_def drives scanner and parse_term, which finds a keyword's code in the keyword
 * list and hands the bracketed numbers to apply_arguments; operand_def_text goes the other way
 * through append_component. Both select the operand keyword list first, since the word lookups
 * work on whichever list is current. References name earlier operands by index, so inserting and
 * deleting renumber them, and a change to the tables clears operand_plan_valid.
 */
#include "optim/operand_language.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "lens/config_select.h"
#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "optim/opt_tables.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/operand_edit.h"
#include "messages/optimisation.h"

namespace {

constexpr int max_callback_index = 200;
constexpr int max_zernike_index = 36;
constexpr int code_zernike = 404;

// The tokenizer's state: the scan position and the text of the last token.
struct scanner {
    const char* p = "";
    std::string token;

    // Reads the rest of a number whose first character next() has put in token. An integer may
    // have 40 digits; a real may have 41 before its exponent, and a 42nd is malformed. 2.5e-3
    // counts two digits and comes back as real, while a lone point has none and is invalid.
    int scan_number()
    {
        int digits = 0;
        bool point = false, exponent = false;
        auto add = [&](char c) { token += c; };
        // the first character is in token already
        if (token[0] == '.') point = true;
        else digits = 1;
        while (true) {
            const char c = *p;
            if (std::isdigit(static_cast<unsigned char>(c))) {
                if (++digits > 41) return operand_token::malformed;
                add(c);
                ++p;
            } else if (c == '.' && !point) {
                point = true;
                add(c);
                ++p;
            } else {
                break;
            }
        }
        if ((*p == 'e' || *p == 'E') && digits > 0) {
            exponent = true;
            add(*p++);
            if (*p == '+' || *p == '-') add(*p++);
            int e = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                if (++e > 3) return operand_token::malformed;
                add(*p++);
            }
            if (e == 0) return operand_token::malformed;
        }
        if (digits == 0) return operand_token::invalid;
        if (point || exponent) return operand_token::real;
        return digits <= 40 ? operand_token::integer : operand_token::invalid;
    }

    // Returns the kind of the next token and leaves its text in token. Characters up to 32 and
    // from 128 on are skipped as blanks between tokens. Signs come back as tokens of their own, so
    // a number is never negative here.
    int next()
    {
        token.clear();
        while (*p &&
               (static_cast<unsigned char>(*p) <= 32 || static_cast<unsigned char>(*p) >= 128))
            ++p;
        if (!*p) return operand_token::end;
        const char c = *p;
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            token = c;
            ++p;
            return scan_number();
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') {
                // Characters past the eighth are consumed but not kept, so longer words that agree
                // in their first eight read alike; upper case makes the lookup independent of how
                // the word was typed.
                if (token.size() < 8)
                    token += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
                ++p;
            }
            return operand_token::name;
        }
        ++p;
        token = c;
        switch (c) {
        case '-': return operand_token::minus;
        case '+': return operand_token::plus;
        case '*':
            if (*p == '*') {
                ++p;
                token = "**";
                return operand_token::power;
            }
            return operand_token::times;
        case '/': return operand_token::divide;
        case '^': return operand_token::power;
        case '<': return operand_token::less;
        case '>': return operand_token::greater;
        case '(': return operand_token::open;
        case ')': return operand_token::close;
        case ',': return operand_token::comma;
        default: return operand_token::invalid;
        }
    }
};

// Wavelengths are typed from 1 and stored from 0; 0 and 1 both give the first, 3 gives index 2.
int wavelength_field(int w, int32_t& field)
{
    if (w < 0) return msg_negative_wavelength;
    field = w >= 1 ? w - 1 : 0;
    return 0;
}

// The code a keyword stands for, rebuilt from kind and sub-code. Lens data spans two hundreds:
// sub-code 121 gives 221, while kind 3 with sub-code 7 gives 307.
int code_of(const operand_component& c)
{
    return c.kind == component_kind::lens ? 100 + c.subcode : c.kind * 100 + c.subcode;
}

// The largest number of arguments of a component and whether it takes a list at all.
int max_arguments(const operand_component& c)
{
    // The last place is the configuration number, so a ray code up to 537 takes field point, ray,
    // wavelength, surface and configuration. Kinds that fall to the default take no list.
    const int code = code_of(c);
    switch (c.kind) {
    case component_kind::lens: return code <= 221 ? 2 : 3;
    case component_kind::paraxial: return code >= 307 && code <= 310 ? 2 : 3;
    case component_kind::ray: return code <= 537 ? 5 : 4;
    case component_kind::spot_set: return code == 401 || code == 402 ? 3 : 2;
    case component_kind::external:
    case component_kind::callback: return 1;
    case component_kind::group_end: return 2;
    default: return 0;
    }
}

// Stores the numbers of an argument list in the fields that suit the kind. Returns 0 or a message
// code; c may be partly filled after a refusal.
int apply_arguments(operand_component& c, const int* a, int count)
{
    const int m = max_arguments(c);
    if (m == 0 || count > m) return msg_operand_syntax;
    // Only a full list names the configuration. For code 150, (3) is surface 3, and (3,2) is
    // surface 3 in configuration 2; a 0 there means configuration 1. It is taken off the count, so
    // the switch below sees the other arguments alone.
    if (count == m) {
        if (a[m - 1] < 0) return msg_negative_configuration;
        if (a[m - 1] > config_number_limit) {
            return fail(msg_ray_set_commands_configuration, a[m - 1], config_number_limit);
        }
        c.configuration = static_cast<int16_t>(a[m - 1] == 0 ? 1 : a[m - 1]);
        --count;
    }
    for (int k = 0; k < count; k++)
        if (a[k] > 32767 || a[k] < -32768) return msg_operand_syntax;
    const int code = code_of(c);
    int r = 0;
    switch (c.kind) {
    case component_kind::lens:
        if (code <= 221) {
            if (count >= 1) c.surface = static_cast<int16_t>(a[0]);
        } else {
            if (count >= 1) c.wavelength_index = static_cast<int16_t>(a[0]);
            if (count >= 2) c.surface = static_cast<int16_t>(a[1]);
        }
        break;
    case component_kind::paraxial:
        if (code >= 307 && code <= 310) {
            if (count >= 1) c.surface = static_cast<int16_t>(a[0]);
        } else {
            if (count >= 1 && (r = wavelength_field(a[0], c.wavelength_index)) != 0) return r;
            if (count >= 2) c.surface = static_cast<int16_t>(a[1]);
        }
        break;
    case component_kind::ray:
        // Field point and ray must both be given; they are typed from 1, stored from 0 and checked
        // against the table sizes as they stand now.
        if (count < 2) return msg_ray_operand_arguments;
        if (a[0] - 1 < 0 || a[0] - 1 >= fptmax) return msg_field_point_argument_range;
        if (a[1] - 1 < 0 || a[1] - 1 >= raymax) return msg_ray_argument_range;
        c.field_point = static_cast<int16_t>(a[0] - 1);
        c.ray = static_cast<int16_t>(a[1] - 1);
        if (count >= 3 && (r = wavelength_field(a[2], c.wavelength_index)) != 0) return r;
        if (count >= 4 && code <= 537) c.surface = static_cast<int16_t>(a[3]);
        break;
    case component_kind::spot_set:
        if (count >= 1) {
            if (a[0] - 1 < 0 || a[0] - 1 > spot_set_last) return msg_spot_set_argument_range;
            c.field_point = static_cast<int16_t>(a[0] - 1);
        }
        if ((code == 401 || code == 402) && count >= 2) {
            if (a[1] < 0) return msg_negative_second_argument;
            c.ray = static_cast<int16_t>(a[1]);
        }
        break;
    case component_kind::group_end:
        if (count >= 1) c.surface = static_cast<int16_t>(a[0]);
        break;
    default: break;
    }
    return 0;
}

int keywords_list = -1;  // the operand keyword list's number, once found

// What the keyword list gave for each word and code asked so far: a generated error function
// has thousands of operands with a few keywords, and a search of the list for each costs more
// than the rest of an operand's text. Kept while the list table stays the one they came from.
struct keyword_memory {
    struct meaning {
        bool found = false;
        int code = 0, n = -1;
    };
    unsigned generation = ~0u;  // of the list table the words and labels came from
    std::unordered_map<std::string, meaning> words;
    std::unordered_map<int, std::string> labels;
    // false: the operand keyword list is not the current one, and nothing is kept
    bool hold()
    {
        if (keywords_list < 0 || current_list != keywords_list) return false;
        if (generation == list_generation()) return true;
        words.clear();
        labels.clear();
        generation = list_generation();
        return true;
    }
} keywords_seen;

// Reads the value the list gives for a word. From 100000 up it packs code and number: 404012 is
// code 404 with n 12. A smaller value such as 404 is the code itself and n stays -1. found stays
// false for an unknown word or a value that does not begin with a number.
keyword_memory::meaning look_up_keyword(const std::string& name)
{
    keyword_memory::meaning m;
    int index = -1;
    const char* value = list_match_word(name.c_str(), &index);
    if (!value || index < 0) return m;
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (end == value) return m;
    m.found = true;
    if (v >= 100000) {
        m.code = static_cast<int>(v / 1000);
        m.n = static_cast<int>(v % 1000);
    } else {
        m.code = static_cast<int>(v);
    }
    return m;
}

// A keyword and its number: the code, and n (or -1 when the keyword carries none). The
// operand keyword list is current.
bool keyword_code(const std::string& name, int* code, int* n)
{
    keyword_memory::meaning m;
    if (!keywords_seen.hold()) {
        m = look_up_keyword(name);
    } else {
        auto at = keywords_seen.words.find(name);
        if (at == keywords_seen.words.end())
            at = keywords_seen.words.emplace(name, look_up_keyword(name)).first;
        m = at->second;
    }
    if (!m.found) return false;
    *code = m.code;
    *n = m.n;
    return true;
}

// The keyword of a code as an operand's text writes it (trailing blanks and underscores cut).
std::string keyword_label_of(int code)
{
    std::string label = list_label_of_value(code);
    while (!label.empty() && (label.back() == ' ' || label.back() == '_')) label.pop_back();
    return label;
}

std::string keyword_label(int code)
{
    if (!keywords_seen.hold()) return keyword_label_of(code);
    auto at = keywords_seen.labels.find(code);
    if (at == keywords_seen.labels.end())
        at = keywords_seen.labels.emplace(code, keyword_label_of(code)).first;
    return at->second;
}

// One term: a number, a reference or a keyword with its arguments. tok is the token read.
int parse_term(scanner& s, int& tok, int i, operand_component& c)
{
    if (tok == operand_token::integer || tok == operand_token::real) {
        c.value = round_significant(std::strtod(s.token.c_str(), nullptr), 12);
        c.kind = component_kind::number;
        tok = s.next();
        return 0;
    }
    if (tok != operand_token::name) return msg_operand_syntax;
    const std::string& t = s.token;
    if (t[0] == 'O' && t.find_first_not_of("0123456789", 1) == std::string::npos) {
        if (t.size() == 1) return msg_operand_bad_reference;
        const long n = std::strtol(t.c_str() + 1, nullptr, 10);
        // n counts from 1 and i from 0, so n up to i means strictly earlier: operand 5 has i = 4
        // and may name O4 but not O5. This rules out loops and lets operand_delete search later
        // operands only.
        if (n < 1 || n > i) return msg_operand_bad_reference;
        c.kind = component_kind::reference;
        c.subcode = static_cast<int32_t>(n - 1);
        const operand_component* r = component_table + 2 * (n - 1);
        c.configuration = std::max(r[0].configuration, r[1].configuration);
        tok = s.next();
        return 0;
    }
    int code = 0, n = -1;
    if (!keyword_code(t, &code, &n)) return msg_operand_syntax;
    c.kind = static_cast<int16_t>(code / 100);
    c.subcode = code % 100;
    // Code 221 splits into kind 2 and sub-code 21, which becomes kind 1 with sub-code 121; code_of
    // reverses this.
    if (c.kind == 2) {
        c.kind = component_kind::lens;
        c.subcode += 100;
    }
    if (c.kind == 10) c.kind = component_kind::reference;  // never a keyword; kept unknown
    // The number packed with the keyword goes where the kind needs it: into wavelength_index for
    // lens and Zernike codes, into the sub-code itself for external and callback results.
    if (n >= 0) {
        if (c.kind == component_kind::lens) {
            c.wavelength_index = n;
        } else if (c.kind == component_kind::external) {
            const int limit = preference_int(opt_pref::max_external_results);
            if (n >= limit) {
                return fail(msg_external_number_too_large, limit - 1);
            }
            c.subcode = n;
        } else if (c.kind == component_kind::callback) {
            if (n > max_callback_index) {
                return fail(msg_callback_number_too_large, max_callback_index);
            }
            c.subcode = n;
        } else if (code == code_zernike) {
            if (n > max_zernike_index) {
                return fail(msg_zernike_number_too_large, max_zernike_index);
            }
            c.wavelength_index = n;
        }
    }
    tok = s.next();
    if (tok != operand_token::open) {
        if (c.kind == component_kind::ray) return msg_ray_operand_needs_list;
        if (c.kind == component_kind::spot_set) return msg_spot_set_operand_needs_list;
        return 0;
    }
    int a[5];
    int count = 0;
    tok = s.next();
    while (true) {
        bool negative = false;
        if (tok == operand_token::minus) {
            negative = true;
            tok = s.next();
        }
        if (tok != operand_token::integer || count == 5) return msg_operand_syntax;
        const long v = std::strtol(s.token.c_str(), nullptr, 10);
        // The length counts leading zeros too, so an eleven-character 00000000001 is refused. What
        // passes fits an int, also when negated.
        if (s.token.size() > 10 || v > 2147483647L) return msg_operand_syntax;
        a[count++] = static_cast<int>(negative ? -v : v);
        tok = s.next();
        if (tok == operand_token::close) break;
        if (tok != operand_token::comma) return msg_operand_syntax;
        tok = s.next();
    }
    const int r = apply_arguments(c, a, count);
    if (r != 0) return r;
    tok = s.next();
    return 0;
}

void append_list(std::string& out, const int* a, int n)
{
    if (n <= 0) return;
    out += '(';
    for (int k = 0; k < n; k++) {
        if (k) out += ',';
        out += std::to_string(a[k]);
    }
    out += ')';
}

// Lens sub-codes whose keyword carries a number in wavelength_index, printed straight after the
// label. All lie below 122, where the argument list leaves that field alone; from 122 on it holds
// a surface.
bool item_has_sub_index(int item)
{
    switch (item) {
    case 20:
    case 21:
    case 22:
    case 24:
    case 25:
    case 26:
    case 27:
    case 31:
    case 73:
    case 82:
    case 83:
    case 97:
    case 98:
    case 99:
    case 108:
    case 109:
    case 121: return true;
    default: return false;
    }
}

// Writes the operator and then the component in the form parse_term reads. Trailing defaults are
// left off a list, but a later value that is needed brings the earlier places with it, since place
// decides meaning: for code 150, surface 3 gives (3), and surface 0 in configuration 2 gives
// (0,2).
void append_component(std::string& out, const operand_component& c)
{
    // Indexed by component_operator, so the order of the characters must follow that enum; power
    // is written as ** before the table is used.
    static const char ops[] = " -+*/^<>";
    if (c.op == component_operator::power) out += "**";
    else if (c.op > 0 && c.op <= 7) out += ops[c.op];
    if (c.kind == component_kind::number) {
        out += format_real(c.value, 2, 0);
        return;
    }
    if (c.kind == component_kind::reference) {
        out += "O" + std::to_string(c.subcode + 1);
        return;
    }
    // For the kinds above ray the sub-code can be an index, so the label is looked up by the
    // hundred alone, such as 600 for an external result.
    const int code = c.kind <= component_kind::ray ? code_of(c) : c.kind * 100;
    out += keyword_label(code);
    if ((c.kind == component_kind::lens && item_has_sub_index(c.subcode)) || code == code_zernike)
        out += std::to_string(c.wavelength_index);
    if (c.kind == component_kind::external || c.kind == component_kind::callback)
        out += std::to_string(c.subcode);
    const int cfg = c.configuration;
    switch (c.kind) {
    case component_kind::lens:
        if (code <= 221) {
            const int a[2] = {c.surface, cfg};
            append_list(out, a, cfg > 1 ? 2 : c.surface != 0 ? 1 : 0);
        } else {
            const int a[3] = {c.wavelength_index, c.surface, cfg};
            append_list(out, a, cfg > 1 ? 3 : c.surface != 0 ? 2 : c.wavelength_index != 0 ? 1 : 0);
        }
        break;
    case component_kind::paraxial:
        if (code >= 307 && code <= 310) {
            const int a[2] = {c.surface, cfg};
            append_list(out, a, cfg > 1 ? 2 : c.surface != 0 ? 1 : 0);
        } else {
            const int a[3] = {c.wavelength_index + 1, c.surface, cfg};
            append_list(out, a, cfg > 1 ? 3 : c.surface != 0 ? 2 : c.wavelength_index > 0 ? 1 : 0);
        }
        break;
    case component_kind::ray:
        if (code <= 537) {
            const int a[5] = {c.field_point + 1, c.ray + 1, c.wavelength_index + 1, c.surface, cfg};
            append_list(out, a, cfg > 1 ? 5 : c.surface != 0 ? 4 : c.wavelength_index > 0 ? 3 : 2);
        } else {
            const int a[4] = {c.field_point + 1, c.ray + 1, c.wavelength_index + 1, cfg};
            append_list(out, a, cfg > 1 ? 4 : c.wavelength_index > 0 ? 3 : 2);
        }
        break;
    case component_kind::spot_set:
        if (code == 401 || code == 402) {
            const int a[3] = {c.field_point + 1, c.ray, cfg};
            append_list(out, a, cfg > 1 ? 3 : 2);
        } else {
            const int a[2] = {c.field_point + 1, cfg};
            append_list(out, a, cfg > 1 ? 2 : 1);
        }
        break;
    case component_kind::external:
    case component_kind::callback: {
        const int a[1] = {cfg};
        append_list(out, a, cfg > 1 ? 1 : 0);
        break;
    }
    case component_kind::group_end: {
        const int a[1] = {c.surface};
        append_list(out, a, c.surface != 0 ? 1 : 0);
        break;
    }
    default: break;
    }
}

}  // namespace

// Resets everything but aux_record: the slot owns that record, and wiping the pointer would lose
// it. The pointer is read first, so c must already be initialised.
void operand_component_clear(operand_component& c)
{
    void* const aux = c.aux_record;
    c = operand_component{};
    c.aux_record = aux;
    c.configuration = 1;
    c.evaluated = 1;
}

// The destination keeps its own aux_record, so no two slots come to own the same record; the
// source's is not carried over.
void operand_component_copy(const operand_component& from, operand_component& to)
{
    void* const aux = to.aux_record;
    to = from;
    to.aux_record = aux;
}

bool select_operand_keywords()
{
    if (keywords_list < 0) keywords_list = list_find("operand_keywords", 0);
    if (keywords_list < 0) return false;
    list_select(keywords_list);
    return true;
}

// Reads an optional sign, a term, and optionally an operator and a second term. For an operand
// past the second, -O2*3 gives a the minus and a reference with sub-code 1, and b the times and
// the number 3. Returns 0 or a message code; a and b may be half filled after a refusal.
int parse_operand_def(int i, operand_component& a, operand_component& b, const char* text)
{
    select_operand_keywords();
    scanner s;
    s.p = text ? text : "";
    int tok = s.next();
    operand_component_clear(a);
    operand_component_clear(b);
    if (tok == operand_token::end) return msg_operand_syntax;
    for (int k = 0; k < 2; k++) {
        operand_component& c = k == 0 ? a : b;
        if (tok == operand_token::end) break;
        if (tok >= operand_token::minus && tok <= operand_token::greater) {
            if (k == 0 && tok != operand_token::minus && tok != operand_token::plus)
                return msg_operand_syntax;
            // The cast relies on the tokens from minus to greater having the same numbers as
            // component_operator.
            c.op = static_cast<int16_t>(tok);
            tok = s.next();
        } else if (k == 1) {
            return msg_operand_syntax;
        }
        const int r = parse_term(s, tok, i, c);
        if (r != 0) return r;
    }
    return tok == operand_token::end ? 0 : msg_operand_syntax;
}

std::string operand_def_text(int i)
{
    if (!component_table || i < 0 || i >= oprmax) return std::string();
    return operand_def_text(component_table[2 * i], component_table[2 * i + 1]);
}

std::string operand_def_text(const operand_component& a, const operand_component& b)
{
    select_operand_keywords();
    std::string out;
    append_component(out, a);
    if (b.kind != component_kind::empty) append_component(out, b);
    return out;
}

// Opens a cleared slot at i, where i equal to oprmax appends. If the table cannot grow it fails
// before anything moves.
int operand_insert(int i)
{
    if (i < 0 || i > oprmax) return msg_operand_number_range;
    if (oprmax >= operand_capacity) {
        const int r = operand_table_grow();
        if (r != 0) return r;
    }
    for (int k = oprmax; k > i; k--) operand_table[k] = operand_table[k - 1];
    // the slots at the end are free (their aux_record null); the moved components keep theirs
    for (int k = 2 * oprmax + 1; k >= 2 * i + 2; k--) {
        component_table[k] = component_table[k - 2];
        operand_component& c = component_table[k];
        // Inserting at i = 1 moves operand 1 to 2, so a reference to 1 becomes 2 and one to 0
        // stays. Components before the gap need no change, as they refer to earlier operands only.
        if (c.kind == component_kind::reference && c.subcode >= i) c.subcode++;
    }
    // After the shift these pointers also sit two slots further on, which now own the records;
    // operand_component_clear would keep them, so they are nulled here without freeing.
    component_table[2 * i].aux_record = component_table[2 * i + 1].aux_record = nullptr;
    operand_table[i] = operand_record{};
    operand_component_clear(component_table[2 * i]);
    operand_component_clear(component_table[2 * i + 1]);
    oprmax++;
    oprnbr++;
    operand_plan_valid = 0;
    return 0;
}

// Refuses while a later operand refers to i, so no reference is left dangling; only later ones
// can, which is why the search starts behind it.
int operand_delete(int i)
{
    if (i < 0 || i >= oprmax) return msg_operand_number_range;
    for (int k = 2 * (i + 1); k < 2 * oprmax; k++)
        if (component_table[k].kind == component_kind::reference && component_table[k].subcode == i)
            return msg_operand_referenced;
    mem_free(component_table[2 * i].aux_record);
    mem_free(component_table[2 * i + 1].aux_record);
    for (int k = 2 * i; k + 2 < 2 * oprmax; k++) {
        component_table[k] = component_table[k + 2];
        operand_component& c = component_table[k];
        if (c.kind == component_kind::reference && c.subcode > i) c.subcode--;
    }
    // The last pair was copied down, or freed when i was the last operand; either way the pointers
    // here must go, or a record could be freed twice.
    component_table[2 * oprmax - 2].aux_record = component_table[2 * oprmax - 1].aux_record =
        nullptr;
    for (int k = i; k + 1 < oprmax; k++) operand_table[k] = operand_table[k + 1];
    oprmax--;
    oprnbr--;
    operand_plan_valid = 0;
    return 0;
}

int operand_name_set(operand_record& o, const std::string& name)
{
    // the lens file writes the name in double quotes
    if (name.find('"') != std::string::npos) return msg_operand_name_quote;
    std::snprintf(o.name, sizeof o.name, "%s", name.c_str());
    return 0;
}

// Checks the number, name and text before the tables are touched, so those refusals change
// nothing. Action 3 inserts at i; any other action overwrites i, or appends when i equals oprmax.
int define_operand(int action, int i, const operand_fields& f)
{
    if (i < 0 || i > oprmax) return msg_operand_number_range;
    if (f.name.find('"') != std::string::npos) return msg_operand_name_quote;
    operand_component a{}, b{};
    // Parsing can come before the insert because references point below i, and inserting at i
    // moves none of those.
    int r = parse_operand_def(i, a, b, f.text.c_str());
    if (r != 0) return r;
    const bool marker =
        a.kind == component_kind::group_start || a.kind == component_kind::group_end;
    if (marker) {
        a.op = 0;
        b.op = 0;
        b.kind = component_kind::empty;
    }
    if (action == 3 || i >= oprmax) {
        r = operand_insert(i);
        if (r != 0) return r;
    }
    operand_record& o = operand_table[i];
    operand_name_set(o, f.name);
    o.residual = o.previous_residual = 0.0;
    o.mode = static_cast<uint8_t>(f.mode != 0 ? 1 : 0);
    // Constraints and group markers carry weight 0, whatever the caller gave.
    o.weight = o.mode == 0 && !marker ? f.weight : 0.0;
    o.constraint_value = o.mode == 1 ? f.constraint_value : 0.0;
    operand_component_copy(a, component_table[2 * i]);
    operand_component_copy(b, component_table[2 * i + 1]);
    // Needed for an operand replaced in place, where operand_insert did not run.
    operand_plan_valid = 0;
    return 0;
}
