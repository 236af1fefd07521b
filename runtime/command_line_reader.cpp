/*
 * Turns a typed line into command calls. command_reader_run cuts the line into statements and runs
 * them in turn until one fails. For each, run_statement looks up the leading word, read_arguments
 * turns the rest into tokens, and invoke binds the tokens to value records and runs the command
 * with them. Numbers go through a recursive-descent parser that works directly on the text. Errors
 * travel back as nonzero codes with a detail string, while their place stays in the shared
 * error_location until command_reader_run has reported it.
 */
#include "runtime/command_line_reader.h"

#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int command_reader_error = 0;

namespace {

int argument_counter = 0;
command_result last_result;

// invoke allocates records and text buffers for this many arguments before it knows how long an
// open list is, and refuses a 25th token with -11.
constexpr int OPEN_LIST_MAX = 24;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// ---- Number expressions -------------------------------------------------------------

struct expression_parser {
    const char* p;
    // The first error ends the parse: product and sum return as soon as it is set, so later
    // characters cannot replace its code.
    int error = 0;

    void skip()
    {
        while (is_blank(*p)) ++p;
    }

    // Scans digits, points and an exponent. A point or an exponent makes a double; plain digits
    // make an int while they fit, so 2147483647 is an int and 2147483648 a double. The sign is
    // read in primary, so -2147483648 is a double as well.
    value_record number()
    {
        value_record v;
        const char* start = p;
        bool real = false;
        while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.') {
            if (*p == '.') real = true;
            ++p;
        }
        // The e counts as an exponent only when a digit follows, directly or after a sign. In 2e
        // the number ends at 2, and the e left over makes command_reader_eval return -11.
        if ((*p == 'e' || *p == 'E') && (std::isdigit(static_cast<unsigned char>(p[1])) ||
                                          ((p[1] == '+' || p[1] == '-') && std::isdigit(static_cast<unsigned char>(p[2]))))) {
            real = true;
            p += 2;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
        std::string text(start, p);
        if (text == ".") {
            error = -11;
            return v;
        }
        errno = 0;
        long long n = real ? 0 : std::strtoll(text.c_str(), nullptr, 10);
        if (real || errno == ERANGE || n > INT_MAX) {
            v.kind = 2;
            v.real_value = std::strtod(text.c_str(), nullptr);
        } else {
            v.kind = 1;
            v.int_value = static_cast<int32_t>(n);
        }
        return v;
    }

    // Reads one operand: a parenthesised sum, a signed operand or a number. A sign calls primary
    // again, so it binds tighter than * and /, and --3 gives 3.
    value_record primary()
    {
        skip();
        value_record v;
        if (*p == '(') {
            ++p;
            v = sum();
            skip();
            if (*p != ')') {
                if (!error) error = -11;
                return v;
            }
            ++p;
            return v;
        }
        if (*p == '-' || *p == '+') {
            const bool negate = *p == '-';
            ++p;
            v = primary();
            if (negate) {
                if (v.kind == 2)
                    v.real_value = -v.real_value;
                else
                    v.int_value = static_cast<int32_t>(-static_cast<int64_t>(v.int_value));
            }
            return v;
        }
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.') return number();
        // A word where an operand should stand gives -13, as an unknown command does; anything
        // else, the end of the text included, gives -11.
        error = std::isalpha(static_cast<unsigned char>(*p)) || *p == '_' ? -13 : -11;
        return v;
    }

    // Two ints give an int, so 7/2 is 3, while one double operand makes the result a double, so
    // 7/2. is 3.5. A zero divisor sets -36 in both cases.
    static value_record combine(const value_record& a, const value_record& b, char op, int& error)
    {
        value_record r;
        if (a.kind == 1 && b.kind == 1) {
            // In 64 bits the operation itself cannot overflow, not even the lowest int divided by
            // -1; the cast below keeps the low 32 bits.
            int64_t x = a.int_value, y = b.int_value, z = 0;
            switch (op) {
            case '+': z = x + y; break;
            case '-': z = x - y; break;
            case '*': z = x * y; break;
            default:
                if (y == 0) {
                    error = -36;
                    return r;
                }
                z = x / y;
            }
            r.kind = 1;
            r.int_value = static_cast<int32_t>(z);
            return r;
        }
        double x = a.kind == 2 ? a.real_value : a.int_value, y = b.kind == 2 ? b.real_value : b.int_value;
        r.kind = 2;
        switch (op) {
        case '+': r.real_value = x + y; break;
        case '-': r.real_value = x - y; break;
        case '*': r.real_value = x * y; break;
        default:
            if (y == 0) {
                error = -36;
                return r;
            }
            r.real_value = x / y;
        }
        return r;
    }

    // Folds from the left, so 8/4/2 is (8/4)/2 = 1. sum does the same with whole products as
    // operands, which makes 2+3*4 come to 14.
    value_record product()
    {
        value_record v = primary();
        for (;;) {
            skip();
            if (error || (*p != '*' && *p != '/')) return v;
            char op = *p++;
            value_record w = primary();
            if (error) return v;
            v = combine(v, w, op, error);
        }
    }

    value_record sum()
    {
        value_record v = product();
        for (;;) {
            skip();
            if (error || (*p != '+' && *p != '-')) return v;
            char op = *p++;
            value_record w = product();
            if (error) return v;
            v = combine(v, w, op, error);
        }
    }
};

// ---- Statements ----------------------------------------------------------------------

enum class form { omitted, ask, text, value };

struct argument_token {
    form kind;
    std::string text;
};

// Splits a line into statements at ';' outside quotes and parentheses.
std::vector<std::string> split_statements(const char* text)
{
    // At least one statement comes out: an empty text gives one empty statement, and a; gives a
    // and an empty one. An unclosed quote or parenthesis takes in the rest of the line.
    std::vector<std::string> out;
    std::string current;
    int depth = 0;
    char quote = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
        } else if (c == ';' && depth == 0) {
            out.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    out.push_back(current);
    return out;
}

// The form is decided on the trimmed text alone. Quotes come off and make a text of their content,
// so a star inside quotes is a text and not an omitted argument.
argument_token make_token(const std::string& raw)
{
    const std::string t = trim(raw);
    if (t.empty() || t == "*") return {form::omitted, t};
    if (t == "?") return {form::ask, t};
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return {form::text, t.substr(1, t.size() - 2)};
    return {form::value, t};
}

// End of a piece starting at i: a top-level separator (',' and, when blanks separate, a blank).
size_t piece_end(const std::string& s, size_t i, bool blanks_separate)
{
    int depth = 0;
    char quote = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"') quote = c;
        else if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (depth == 0 && (c == ',' || (blanks_separate && is_blank(c)))) break;
    }
    return i;
}

bool is_text_symbol(int symbol)
{
    return symbol > 1 && symbol < symbol_count() && (rt_defs.symbols[symbol].kind & 0x30);
}

// Reads the argument list of a statement. text_last: the last declared argument is a text
// that takes the rest of the statement when the list has no parentheses.
int read_arguments(const std::string& rest, int declared, bool text_last, std::vector<argument_token>& out)
{
    if (!rest.empty() && rest[0] == '(') {
        // Parenthesised: commas separate, the list ends at the matching ')'.
        std::string inner;
        int depth = 1;
        char quote = 0;
        size_t i = 1;
        for (; i < rest.size(); ++i) {
            const char c = rest[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            }
        }
        if (i >= rest.size()) return -11;
        inner = rest.substr(1, i - 1);
        if (!trim(rest.substr(i + 1)).empty()) return -67;
        // Empty parentheses give no tokens, while (,) gives two omitted ones.
        if (trim(inner).empty()) return 0;
        for (size_t pos = 0;;) {
            size_t end = piece_end(inner, pos, false);
            out.push_back(make_token(inner.substr(pos, end - pos)));
            if (end >= inner.size()) break;
            pos = end + 1;
        }
        return 0;
    }
    // Without parentheses: blanks or commas separate; the last text argument takes the rest.
    size_t pos = 0;
    // Tells a comma that ends an argument from one that stands for a missing argument. In 1,,3 the
    // first comma follows a piece and adds nothing, the second adds an omitted entry: 1, omitted,
    // 3.
    bool after_piece = false;
    while (pos < rest.size()) {
        while (pos < rest.size() && is_blank(rest[pos])) ++pos;
        if (pos >= rest.size()) break;
        if (rest[pos] == ',') {
            if (!after_piece) out.push_back({form::omitted, ""});
            after_piece = false;
            ++pos;
            continue;
        }
        // With two declared arguments, 5 my title gives 5 and the text my title, blanks included.
        // A rest of * or ? keeps its form, so the text can still be omitted or asked for.
        if (text_last && static_cast<int>(out.size()) == declared - 1) {
            out.push_back(make_token(rest.substr(pos)));
            if (out.back().kind == form::value) out.back().kind = form::text;
            break;
        }
        size_t end = piece_end(rest, pos, true);
        out.push_back(make_token(rest.substr(pos, end - pos)));
        after_piece = true;
        pos = end;
    }
    return 0;
}

// Binds one argument given in a statement into its record.
int bind_argument(int symbol, const argument_token& token, char* text, value_record& v)
{
    current_list_count = 0;
    if (symbol <= 1 || symbol >= symbol_count()) {
        // A plain value without a symbol.
        if (token.kind == form::omitted || token.kind == form::ask) return -53;
        std::snprintf(text, ARGUMENT_TEXT_SIZE, "%s", token.text.c_str());
        if (token.kind == form::text) {
            // The record points into the caller's buffer, which must therefore outlive the
            // command. The count includes the terminating zero, so abc gives 4.
            v.pointer = text;
            v.kind = 3;
            v.count = static_cast<uint16_t>(std::strlen(text) + 1);
            v.given = 1;
            return 0;
        }
        int rc = command_reader_eval(text, v);
        if (rc == 0) v.given = 1;
        return rc;
    }
    symbol_record& r = rt_defs.symbols[symbol];
    // Omitted and asked arguments take the same path, the symbol call and then the prompt loop
    // that gets the record; asking only sets argument_prompt_state beforehand.
    if (token.kind == form::omitted || token.kind == form::ask) {
        if (token.kind == form::ask) argument_prompt_state = 1;
        int rc = dispatch_symbol_call(r);
        if (rc) return rc;
        ++argument_counter;
        return argument_prompt_loop(r, text, v);
    }
    if (r.provider) {
        int rc = dispatch_symbol_call(r);
        if (rc) return rc;
    }
    std::snprintf(text, ARGUMENT_TEXT_SIZE, "%s", token.text.c_str());
    int rc = argument_convert(r, text, v);
    if (rc == 0) v.given = 1;
    return rc;
}

// Runs command n with the given argument tokens. On a binding error the preparation state
// stays set so that the report names the command and the argument.
int invoke(int n, const std::vector<argument_token>& tokens, std::string& detail)
{
    const command_descriptor& d = rt_defs.descriptors[static_cast<size_t>(n)];
    if (cond_disabled(d.condition)) {
        const int c = cond_refusal_code(d.condition);
        if (c == 1) return -14;
        if (c != 0) return -c;
    }
    int count = d.argument_count;
    const bool open_list = count >= 1 && command_arg_symbol(n, 0) == 0;
    if (open_list) count = OPEN_LIST_MAX;
    if (static_cast<int>(tokens.size()) > count) {
        detail = tokens[static_cast<size_t>(count)].text;
        return -11;
    }
    // All three vectors get their full size here and are not resized later, because the pointers
    // and the bound records refer to their elements by address.
    std::vector<value_record> records(static_cast<size_t>(count));
    std::vector<std::array<char, ARGUMENT_TEXT_SIZE>> texts(static_cast<size_t>(count));
    std::vector<value_record*> pointers(static_cast<size_t>(count));
    // A ? in last place asks for the arguments after it too, so they need not be written out.
    const bool ask_rest = !tokens.empty() && tokens.back().kind == form::ask;
    for (int i = 0; i < count; ++i) {
        const argument_token token = i < static_cast<int>(tokens.size())
                                         ? tokens[static_cast<size_t>(i)]
                                         : argument_token{ask_rest ? form::ask : form::omitted, ""};
        if (open_list) {
            if (token.kind == form::omitted) {
                count = i;
                break;
            }
        }
        const int symbol = open_list ? 1 : command_arg_symbol(n, i);
        error_location.preparing_command = n;
        error_location.preparing_argument = i;
        pointers[static_cast<size_t>(i)] = &records[static_cast<size_t>(i)];
        records[static_cast<size_t>(i)].given = 0;
        error_detail = nullptr;  // a detail left by an earlier, unreported error is stale
        int rc = bind_argument(symbol, token, texts[static_cast<size_t>(i)].data(), records[static_cast<size_t>(i)]);
        if (rc) {
            // The detail may point into this call's text buffers: keep a copy.
            detail = error_detail ? std::string(error_detail) : token.text;
            error_detail = nullptr;
            return rc;
        }
    }
    error_location.preparing_command = -1;
    error_location.preparing_argument = -1;

    // A command may be started while another is running, so the outer argument list and command
    // number are kept and put back after the call.
    value_record** saved_list = arg_list;
    const int saved_count = arg_count, saved_command = current_command;
    arg_list = pointers.data();
    arg_count = count;
    result_value.kind = 0;
    int rc = run_command_number(n);
    // The low two bits name the kind of result the command must leave: none gives -16, another
    // kind -15. Setting kind 0 before the call keeps an older result from passing for this one.
    const int expected = d.result_flags & 3;
    if (rc == 0 && expected) {
        if (result_value.kind == 0)
            rc = -16;
        else if (result_value.kind != expected)
            rc = -15;
    }
    last_result = result_value;
    result_value.kind = 0;
    arg_list = saved_list;
    arg_count = saved_count;
    current_command = saved_command;
    return rc;
}

// command is set only once the word has proved to be a command this reader can run; earlier errors
// are reported without a command number.
int run_statement(const std::string& statement, std::string& detail, int& command)
{
    std::string s = trim(statement);
    if (s.empty()) s = "_";
    size_t i = 0;
    if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) {
        detail = s;
        return -11;
    }
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    const std::string word = s.substr(0, i);
    int n = call_context_depth() > 0 ? symbol_find_word_context(word.c_str(), call_context_entry(call_context_depth())[1])
                                     : symbol_find_word(word.c_str());
    if (n < 0) {
        if (word == "_") return 0;  // an empty line with no command for it
        detail = word;
        return -13;
    }
    if (n >= 0x2000 || n >= static_cast<int>(rt_defs.descriptors.size())) {
        detail = word;
        return -9;  // compiled functions need the interpreter
    }
    command = n;
    std::string rest = s.substr(i);
    const std::string rest_trimmed = trim(rest);
    const int declared = rt_defs.descriptors[static_cast<size_t>(n)].argument_count;
    const bool text_last = declared >= 1 && is_text_symbol(command_arg_symbol(n, declared - 1));
    std::vector<argument_token> tokens;
    int rc = read_arguments(rest_trimmed, declared, text_last, tokens);
    if (rc) {
        detail = rest_trimmed;
        return rc;
    }
    return invoke(n, tokens, detail);
}

}  // namespace

// Takes the whole text or fails: characters left after the sum, as in 2 3, give -11. result is
// written only on success.
int command_reader_eval(const char* text, value_record& result)
{
    expression_parser parser{text ? text : ""};
    value_record v = parser.sum();
    parser.skip();
    if (!parser.error && *parser.p) parser.error = -11;
    if (parser.error) {
        // Cleared so that invoke falls back on the token's own text as the detail.
        error_detail = nullptr;
        return parser.error;
    }
    result.kind = v.kind;
    result.count = 0;
    result.second_dimension = 0;
    if (v.kind == 2)
        result.real_value = v.real_value;
    else
        result.int_value = v.int_value;
    return 0;
}

// Statements before the failing one have already run and are not undone. Null is taken as an empty
// line.
int command_reader_run(const char* text)
{
    command_reader_error = 0;
    error_detail = nullptr;
    for (const std::string& statement : split_statements(text ? text : "")) {
        std::string detail;
        int command = -1;
        const int rc = run_statement(statement, detail, command);
        if (rc == 0) continue;
        command_reader_error = rc;
        // -9999 is this function's own return for an error already reported, so a statement ending
        // with it is not reported again.
        if (rc != -9999) {
            if (!detail.empty()) error_detail = detail.c_str();
            error_location.pending_code = rc;
            error_location.current_command = command;
            report_pending_error();
            // detail ends with this pass of the loop, so the shared pointer to it must go first.
            error_detail = nullptr;
        }
        // invoke leaves the place of a failed binding set for the report; uncleared, it would also
        // be given for a later error.
        error_location.preparing_command = -1;
        error_location.preparing_argument = -1;
        error_location.current_command = -1;
        argument_prompt_state = 0;
        return -9999;
    }
    return 0;
}

void command_reader_reset_argument_counter()
{
    argument_counter = 0;
}

const command_result& command_reader_last_result()
{
    return last_result;
}
