// The string source language: lexer with C-like comments, the preprocessor (define, undef,
// ifdef, ifndef, endif, include) and the entries "number-expression , class , "text" ;".
#include "msgbuild/msgbuild.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr int end_of_input = -1;
constexpr size_t max_open_files = 9;
constexpr size_t pushback_size = 500;
constexpr size_t max_identifier = 47;
constexpr size_t max_string = 381;
constexpr size_t max_defines = 500;
constexpr int max_expansions = 64;  // a name whose text names itself again, directly or not
constexpr int max_nesting = 200;    // parentheses of one number expression, as in QDL

enum class token_kind {
    end,
    identifier,
    integer,
    bad_integer,
    real,
    string,
    lparen,
    rparen,
    star,
    plus,
    minus,
    comma,
    colon,
    semicolon,
};

struct token {
    token_kind kind = token_kind::end;
    std::string text;    // as written (strings: their contents)
    uint32_t value = 0;  // integers
};

bool is_ident_start(int c) { return c == '_' || std::isalpha(static_cast<unsigned char>(c)); }
bool is_ident_char(int c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
int hex_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string s)
{
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// ---- character input -------------------------------------------------------------------

// Next byte of the top file, refilling its 512-byte buffer; end_of_input at its end.
int file_byte(msgbuild_run& run, msgbuild_source& src)
{
    if (src.position >= src.length) {
        if (src.failed || !src.file) return end_of_input;
        src.length = std::fread(src.buffer.data(), 1, src.buffer.size(), src.file);
        src.position = 0;
        if (src.length == 0) {
            if (std::ferror(src.file)) {
                src.failed = true;
                msgbuild_error(run, mb_read_error, src.path);
            }
            return end_of_input;
        }
    }
    return static_cast<unsigned char>(src.buffer[src.position++]);
}

// Next character: the push-back buffer first, then the current file. A CR before LF is
// dropped so that sources with either line end read alike. Ends when the run turned fatal.
int get_char(msgbuild_run& run)
{
    auto& in = run.input;
    if (run.fatal || in.stack.empty()) return end_of_input;
    auto& src = in.stack.back();
    int c;
    if (!src.pushback.empty()) {
        c = static_cast<unsigned char>(src.pushback.back());
        src.pushback.pop_back();
    } else {
        c = file_byte(run, src);
        if (c == '\r') {
            int next = file_byte(run, src);
            if (next == '\n') c = '\n';
            else if (next != end_of_input) src.position--;  // the byte is still in the buffer
        }
    }
    if (c == '\n') src.line++;
    return c;
}

void unget_char(msgbuild_run& run, int c)
{
    if (c == end_of_input) return;
    auto& in = run.input;
    if (in.stack.empty()) return;
    auto& src = in.stack.back();
    if (c == '\n') src.line--;
    src.pushback.push_back(static_cast<char>(c));
}

int peek_char(msgbuild_run& run)
{
    int c = get_char(run);
    unget_char(run, c);
    return c;
}

// Ends the current file; true when an including file continues.
bool pop_file(msgbuild_run& run)
{
    auto& in = run.input;
    if (in.stack.size() <= 1) return false;
    if (in.stack.back().file) std::fclose(in.stack.back().file);
    in.stack.pop_back();
    return true;
}

// ---- strings, comments, numbers ---------------------------------------------------------

// Reads a string after its opening quote. \\ and \" give the character; a backslash at a
// line end continues the line; other backslash pairs stay as written for the run time.
// A line break becomes one blank and the next line's leading blanks are dropped.
void read_string(msgbuild_run& run, std::string& out)
{
    out.clear();
    bool too_long = false;
    auto append = [&](char ch) {
        if (out.size() < max_string) out.push_back(ch);
        else if (!too_long) {
            too_long = true;
            msgbuild_error(run, mb_string_too_long, out);
        }
    };
    for (;;) {
        int c = get_char(run);
        if (c == end_of_input) {
            msgbuild_error(run, mb_eof_in_string, out);
            return;
        }
        if (c == '"') return;
        if (c == '\\') {
            int n = get_char(run);
            if (n == '\\' || n == '"') append(static_cast<char>(n));
            else if (n == '\n') continue;
            else if (n == end_of_input) {
                msgbuild_error(run, mb_eof_in_string, out);
                return;
            } else {
                append('\\');
                append(static_cast<char>(n));
            }
        } else if (c == '\n') {
            append(' ');
            int n;
            do n = get_char(run);
            while (is_blank(n));
            unget_char(run, n);
        } else {
            append(static_cast<char>(c));
        }
    }
}

// Skips a slash-star comment whose opening has been read; false at an end of file.
bool skip_block_comment(msgbuild_run& run)
{
    int prev = 0;
    for (;;) {
        int c = get_char(run);
        if (c == end_of_input) {
            msgbuild_error(run, mb_eof_in_comment, "");
            return false;
        }
        if (prev == '*' && c == '/') return true;
        prev = c;
    }
}

void skip_line(msgbuild_run& run)
{
    int c;
    do c = get_char(run);
    while (c != '\n' && c != end_of_input);
}

// Quotes a string's text so that reading it again gives the same text.
std::string quote_text(const std::string& text)
{
    std::string q = "\"";
    for (char ch : text) {
        if (ch == '\\' || ch == '"') q.push_back('\\');
        q.push_back(ch);
    }
    q.push_back('"');
    return q;
}

// A number whose first character c has been read (a digit, or '.' before a digit).
void read_number(msgbuild_run& run, int c, token& tok)
{
    tok.text.assign(1, static_cast<char>(c));
    if (c == '0' && (peek_char(run) == 'x' || peek_char(run) == 'X')) {
        tok.text.push_back(static_cast<char>(get_char(run)));
        uint64_t v = 0;
        int digits = 0, significant = 0;
        int d;
        while ((d = hex_value(peek_char(run))) >= 0) {
            tok.text.push_back(static_cast<char>(get_char(run)));
            digits++;
            if (significant > 0 || d != 0) significant++;
            if (significant <= 8) v = v * 16 + static_cast<uint64_t>(d);
        }
        tok.kind = (digits > 0 && significant <= 8) ? token_kind::integer : token_kind::bad_integer;
        tok.value = static_cast<uint32_t>(v);
        return;
    }
    bool real = (c == '.');
    for (;;) {
        int n = peek_char(run);
        if (std::isdigit(n)) {
            tok.text.push_back(static_cast<char>(get_char(run)));
        } else if (n == '.' && !real) {
            real = true;
            tok.text.push_back(static_cast<char>(get_char(run)));
        } else if (n == 'e' || n == 'E') {
            // An exponent only when digits follow (with an optional sign).
            get_char(run);
            int s = get_char(run);
            int d = s;
            if (s == '+' || s == '-') d = peek_char(run);
            if (!std::isdigit(d)) {
                unget_char(run, s);
                unget_char(run, n);
                break;
            }
            tok.text.push_back(static_cast<char>(n));
            tok.text.push_back(static_cast<char>(s));
            while (std::isdigit(peek_char(run)))
                tok.text.push_back(static_cast<char>(get_char(run)));
            real = true;
            break;
        } else {
            break;
        }
    }
    if (real) {
        tok.kind = token_kind::real;
        return;
    }
    size_t first = tok.text.find_first_not_of('0');
    std::string digits = first == std::string::npos ? "0" : tok.text.substr(first);
    uint64_t v = 0;
    if (digits.size() <= 10) v = std::strtoull(digits.c_str(), nullptr, 10);
    tok.kind =
        (digits.size() <= 10 && v <= 0xFFFFFFFFull) ? token_kind::integer : token_kind::bad_integer;
    tok.value = static_cast<uint32_t>(v);
}

// A character constant after its opening quote.
void read_char_constant(msgbuild_run& run, token& tok)
{
    tok.text = "'";
    tok.kind = token_kind::bad_integer;
    int c = get_char(run);
    if (c == end_of_input || c == '\n') {
        unget_char(run, c);
        return;
    }
    tok.text.push_back(static_cast<char>(c));
    uint32_t v = static_cast<unsigned char>(c);
    if (c == '\\') {
        int e = get_char(run);
        if (e == end_of_input || e == '\n') {
            unget_char(run, e);
            return;
        }
        tok.text.push_back(static_cast<char>(e));
        switch (e) {
        case 'b': v = 8; break;
        case 'f': v = 12; break;
        case 'n': v = 10; break;
        case 'r': v = 13; break;
        case 't': v = 9; break;
        case 'v': v = 11; break;
        case 'x': {
            v = 0;
            int count = 0, d;
            while (count < 2 && (d = hex_value(peek_char(run))) >= 0) {
                tok.text.push_back(static_cast<char>(get_char(run)));
                v = v * 16 + static_cast<uint32_t>(d);
                count++;
            }
            if (count == 0) v = 'x';
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                v = static_cast<uint32_t>(e - '0');
                for (int count = 1; count < 3 && peek_char(run) >= '0' && peek_char(run) <= '7';
                     count++) {
                    int d = get_char(run);
                    tok.text.push_back(static_cast<char>(d));
                    v = v * 8 + static_cast<uint32_t>(d - '0');
                }
            } else {
                v = static_cast<unsigned char>(e);
            }
        }
    }
    int close = get_char(run);
    if (close != '\'') {
        unget_char(run, close);
        return;
    }
    tok.text.push_back('\'');
    tok.kind = token_kind::integer;
    tok.value = v;
}

// ---- preprocessor ------------------------------------------------------------------------

bool is_directive_name(const std::string& name)
{
    return name == "define" || name == "undef" || name == "ifdef" || name == "ifndef" ||
           name == "endif" || name == "include";
}

// Reads blanks and an identifier on the directive line; the identifier lower-cased, or
// empty when the line ends first. bad is set when something other than a name follows.
std::string directive_name(msgbuild_run& run, bool& bad)
{
    bad = false;
    int c;
    do c = get_char(run);
    while (is_blank(c));
    if (c == '\n' || c == end_of_input) {
        unget_char(run, c);
        return {};
    }
    if (!is_ident_start(c)) {
        unget_char(run, c);
        bad = true;
        return {};
    }
    std::string name(1, static_cast<char>(c));
    while (is_ident_char(peek_char(run))) name.push_back(static_cast<char>(get_char(run)));
    return lower(name);
}

// The text of a define: the rest of the line without comments and trailing blanks; quoted
// parts are read as strings.
std::string define_text(msgbuild_run& run)
{
    std::string text;
    int c;
    do c = get_char(run);
    while (is_blank(c));
    for (;; c = get_char(run)) {
        if (c == end_of_input) break;
        if (c == '\n') {
            unget_char(run, c);
            break;
        }
        if (c == '"') {
            std::string s;
            read_string(run, s);
            text += quote_text(s);
            continue;
        }
        if (c == '/' && peek_char(run) == '*') {
            get_char(run);
            if (!skip_block_comment(run)) break;
            text.push_back(' ');
            continue;
        }
        if (c == '/' && peek_char(run) == '/') {
            skip_line(run);
            unget_char(run, '\n');
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    return text;
}

// The argument name of define, undef, ifdef and ifndef; empty after a reported error.
std::string directive_argument(msgbuild_run& run)
{
    bool bad = false;
    std::string name = directive_name(run, bad);
    if (bad) {
        msgbuild_error(run, mb_directive_bad_name,
                       std::string(1, static_cast<char>(peek_char(run))));
        return {};
    }
    if (name.empty()) {
        msgbuild_error(run, mb_directive_no_name, "");
        return {};
    }
    if (is_directive_name(name)) {
        msgbuild_error(run, mb_directive_bad_name, name);
        return {};
    }
    return name;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether path lies below folder once both are resolved (links and "..").
bool below_folder(const std::filesystem::path& path, const std::string& folder)
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::weakly_canonical(
        folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder), ec);
    if (ec || base.empty()) return false;
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // the trailing separator of a folder name
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

// A string source is a text file: no NUL byte anywhere (the words of a binary file would
// otherwise be echoed by the error messages).
bool is_text_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char block[4096];
    bool text = true;
    size_t n;
    while (text && (n = std::fread(block, 1, sizeof block, f)) > 0)
        text = std::find(block, block + n, '\0') == block + n;
    std::fclose(f);
    return text;
}

// An include reads only below the folder of the main source and the public and private qdl
// folders (links and ".." resolved first), whether the file exists or not.
bool inside_source_folders(const msgbuild_run& run, const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    bool inside = below_folder(resolved, folder_of(run.input.stack.front().path));
    for (const std::string& folder : run.include_folders)
        inside = inside || below_folder(resolved, folder);
    return inside;
}

// ... and only text files there. (A folder passes here and fails as a read error, which
// names it.)
bool readable_as_source(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && is_text_file(path);
}

void include_file(msgbuild_run& run)
{
    int c;
    do c = get_char(run);
    while (is_blank(c));
    std::string name;
    if (c == '"') {
        while ((c = get_char(run)) != '"' && c != '\n' && c != end_of_input)
            name.push_back(static_cast<char>(c));
        if (c != '"') unget_char(run, c);
    } else {
        while (c != end_of_input && c != '\n' && !is_blank(c)) {
            name.push_back(static_cast<char>(c));
            c = get_char(run);
        }
        unget_char(run, c);
    }
    // Errors name the directive's line; the includer goes on with its next line.
    if (name.empty()) {
        msgbuild_error(run, mb_include_no_name, "");
        skip_line(run);
        return;
    }
    for (auto& ch : name)
        if (ch == '\\') ch = '/';
    if (run.input.stack.size() >= max_open_files) {
        msgbuild_error(run, mb_include_depth, name);
        skip_line(run);
        return;
    }
    std::string path = name[0] == '/' ? name : folder_of(run.input.stack.back().path) + name;
    if (!inside_source_folders(run, path)) {
        msgbuild_error(run, mb_include_refused, name);
        skip_line(run);
        return;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        msgbuild_error(run, mb_include_open, name);
        skip_line(run);
        return;
    }
    if (!readable_as_source(path, st)) {
        msgbuild_error(run, mb_include_refused, name);
        skip_line(run);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        msgbuild_error(run, mb_include_open, name);
        skip_line(run);
        return;
    }
    skip_line(run);
    msgbuild_source src;
    src.file = f;
    src.path = path;
    run.input.stack.push_back(std::move(src));
}

// Handles a directive after its '#'.
void directive(msgbuild_run& run)
{
    auto& in = run.input;
    bool skipping = in.skip_depth > 0;
    int c;
    do c = get_char(run);
    while (is_blank(c));
    if (c == '\n' || c == end_of_input) {  // '#' alone on its line
        unget_char(run, c);
        return;
    }
    std::string name;
    if (is_ident_start(c)) {
        name.push_back(static_cast<char>(c));
        while (is_ident_char(peek_char(run))) name.push_back(static_cast<char>(get_char(run)));
        name = lower(name);
    } else {
        unget_char(run, c);
    }

    if (skipping) {
        if (name == "ifdef" || name == "ifndef") in.skip_depth++;
        else if (name == "endif") in.skip_depth--;
        skip_line(run);
        return;
    }

    if (name == "define") {
        std::string key = directive_argument(run);
        if (!key.empty()) {
            std::string text = define_text(run);
            if (lower(text) == key) return;  // a name defined as itself would never end
            auto it = in.defines.find(key);
            if (it != in.defines.end()) {
                if (it->second != text) msgbuild_error(run, mb_define_conflict, key);
            } else if (in.defines.size() >= max_defines) {
                msgbuild_error(run, mb_define_table_full, "the name " + key);
            } else {
                in.defines.emplace(key, text);
            }
        }
    } else if (name == "undef") {
        std::string key = directive_argument(run);
        if (!key.empty()) in.defines.erase(key);
    } else if (name == "ifdef" || name == "ifndef") {
        std::string key = directive_argument(run);
        if (!key.empty()) {
            bool defined = in.defines.count(key) != 0;
            if (defined == (name == "ifdef")) in.open_sections++;
            else in.skip_depth = 1;
        }
    } else if (name == "endif") {
        if (in.open_sections > 0) in.open_sections--;
    } else if (name == "include") {
        include_file(run);
        return;
    } else {
        msgbuild_error(run, mb_bad_character, name.empty() ? std::string("#") : "#" + name);
    }
    skip_line(run);
}

// ---- tokens ------------------------------------------------------------------------------

void next_token(msgbuild_run& run, token& tok)
{
    auto& in = run.input;
    for (;;) {
        tok.text.clear();
        tok.value = 0;
        // The names read again in a row are counted afresh from a character of the file. While
        // the text of a name is being read they go on counting, so that a name whose text gives
        // a token before naming itself again (#define a ( a) stops at the bound rather than
        // yielding tokens for ever.
        if (in.stack.empty() || in.stack.back().pushback.empty()) in.expansions = 0;
        int c = get_char(run);
        if (c == end_of_input) {
            if (!run.fatal && pop_file(run)) continue;
            tok.kind = token_kind::end;
            in.expansions = 0;
            return;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
        if (c == '/' && peek_char(run) == '*') {
            get_char(run);
            skip_block_comment(run);
            continue;
        }
        if (c == '/' && peek_char(run) == '/') {
            skip_line(run);
            continue;
        }
        if (c == '#') {
            directive(run);
            continue;
        }
        if (c == '"') {
            read_string(run, tok.text);
            if (in.skip_depth > 0) continue;
            tok.kind = token_kind::string;
            return;
        }
        if (in.skip_depth > 0) continue;  // a false section: only comments, strings, directives

        if (is_ident_start(c)) {
            std::string name(1, static_cast<char>(c));
            int n;
            while (is_ident_char(n = get_char(run)))
                if (name.size() < max_identifier) name.push_back(static_cast<char>(n));
            unget_char(run, n);
            name = lower(name);
            auto it = in.defines.find(name);
            if (it != in.defines.end()) {
                // Read the text again in place of the name; a blank keeps it apart from what follows.
                auto& pushback = in.stack.back().pushback;
                if (++in.expansions > max_expansions ||
                    pushback.size() + it->second.size() + 1 > pushback_size) {
                    msgbuild_error(run, mb_pushback_full, name);
                    continue;
                }
                pushback.push_back(' ');
                pushback.append(it->second.rbegin(), it->second.rend());
                continue;
            }
            tok.kind = token_kind::identifier;
            tok.text = name;
            return;
        }
        if (std::isdigit(c) || (c == '.' && std::isdigit(peek_char(run)))) {
            read_number(run, c, tok);
            return;
        }
        if (c == '\'') {
            read_char_constant(run, tok);
            return;
        }
        tok.text.assign(1, static_cast<char>(c));
        switch (c) {
        case '(': tok.kind = token_kind::lparen; return;
        case ')': tok.kind = token_kind::rparen; return;
        case '*': tok.kind = token_kind::star; return;
        case '+': tok.kind = token_kind::plus; return;
        case '-': tok.kind = token_kind::minus; return;
        case ',': tok.kind = token_kind::comma; return;
        case ':': tok.kind = token_kind::colon; return;
        case ';': tok.kind = token_kind::semicolon; return;
        default: msgbuild_error(run, mb_bad_character, tok.text);
        }
    }
}

// ---- entries -----------------------------------------------------------------------------

// Recursive-descent evaluation of a number expression in 32-bit integers; tok is the
// current token on entry and the first token after the expression on return.
bool eval_expression(msgbuild_run& run, token& tok, uint32_t& value);

bool eval_factor(msgbuild_run& run, token& tok, uint32_t& value)
{
    if (tok.kind == token_kind::integer) {
        value = tok.value;
        next_token(run, tok);
        return true;
    }
    if (tok.kind == token_kind::lparen) {
        if (run.input.nesting >= max_nesting) {
            msgbuild_error(run, mb_nested_too_deep, "parentheses nested deeper than 200 levels");
            return false;
        }
        ++run.input.nesting;
        next_token(run, tok);
        const bool ok = eval_expression(run, tok, value) && tok.kind == token_kind::rparen;
        --run.input.nesting;
        if (!ok) return false;
        next_token(run, tok);
        return true;
    }
    return false;
}

bool eval_term(msgbuild_run& run, token& tok, uint32_t& value)
{
    if (!eval_factor(run, tok, value)) return false;
    while (tok.kind == token_kind::star) {
        next_token(run, tok);
        uint32_t rhs;
        if (!eval_factor(run, tok, rhs)) return false;
        value *= rhs;  // unsigned arithmetic wraps like the 32-bit integers it stands for
    }
    return true;
}

bool eval_expression(msgbuild_run& run, token& tok, uint32_t& value)
{
    bool negate = false;
    if (tok.kind == token_kind::plus || tok.kind == token_kind::minus) {
        negate = tok.kind == token_kind::minus;
        next_token(run, tok);
    }
    if (!eval_term(run, tok, value)) return false;
    if (negate) value = 0u - value;
    while (tok.kind == token_kind::plus || tok.kind == token_kind::minus) {
        bool minus = tok.kind == token_kind::minus;
        next_token(run, tok);
        uint32_t rhs;
        if (!eval_term(run, tok, rhs)) return false;
        value = minus ? value - rhs : value + rhs;
    }
    return true;
}

// Skips to the end of the entry: up to and including ';' (tok is the current token).
void skip_entry(msgbuild_run& run, token& tok)
{
    while (tok.kind != token_kind::semicolon && tok.kind != token_kind::end) next_token(run, tok);
}

int class_keyword(const std::string& word)
{
    if (word == "e" || word == "error") return 2;
    if (word == "w" || word == "warning") return 1;
    if (word == "i" || word == "info") return 0;
    return -1;
}

// Stores an entry's text in the table; the slot is free and the number valid.
void store_entry(msgbuild_run& run, int slot, const std::string& text_in, int cls)
{
    std::string text = text_in;
    if (text.size() > static_cast<size_t>(mb_max_text)) {
        msgbuild_error(run, mb_text_too_long, text.substr(0, 40));
        text.clear();
    }
    long stored = text.empty() ? 1 : static_cast<long>(text.size());
    run.remaining -= 4;  // each entry also costs its index bytes
    // Besides the pool's own capacity, the whole file must stay within the 18-bit offsets:
    // identifier, N, the index up to the highest entry, and the pool.
    long highest = std::max(run.table.highest, slot);
    long file_size =
        mb_header_size + 4 * (highest + 1) + static_cast<long>(run.table.pool.size()) + stored;
    if (stored > run.remaining || file_size > mb_file_limit ||
        message_table_set_text(run.table, slot, text, cls) != message_table_ok) {
        msgbuild_error(run, mb_pool_full, "");
        return;
    }
    run.remaining -= stored;
}

// One entry; tok holds its first token and, on return, the token after it.
void compile_entry(msgbuild_run& run, token& tok)
{
    uint32_t raw = 0;
    if (!eval_expression(run, tok, raw) ||
        (tok.kind != token_kind::comma && tok.kind != token_kind::colon)) {
        if (run.fatal) return;  // the nesting bound ended the run; its error was the report
        msgbuild_error(run, mb_syntax, tok.text);
        skip_entry(run, tok);
        next_token(run, tok);
        return;
    }
    int32_t number = static_cast<int32_t>(raw);
    const auto& range = run.range;
    if (number < range.low || number > range.high) {
        msgbuild_error(run, mb_number_range, std::to_string(range.high));
        skip_entry(run, tok);
        next_token(run, tok);
        return;
    }
    int slot = number + range.slot_base;
    if (table_entry_in_use(run.table, slot)) {
        msgbuild_error(run, mb_duplicate, std::to_string(number));
        skip_entry(run, tok);
        next_token(run, tok);
        return;
    }

    int cls = 0;
    bool have_text = false;
    std::string text;
    next_token(run, tok);
    switch (tok.kind) {
    case token_kind::identifier:
        cls = class_keyword(tok.text);
        if (cls < 0) {
            msgbuild_error(run, mb_class_identifier, tok.text);
            cls = 0;
        }
        break;
    case token_kind::integer:
        if (tok.value > 63) {
            msgbuild_error(run, mb_class_range, "63");
            cls = 0;
        } else {
            cls = static_cast<int>(tok.value);
        }
        break;
    case token_kind::string:
        // The text where the class belongs: report it and take the text as it stands.
        msgbuild_error(run, mb_class_string, tok.text);
        have_text = true;
        text = tok.text;
        break;
    case token_kind::semicolon:
    case token_kind::end:
        msgbuild_error(run, mb_syntax, tok.text);
        next_token(run, tok);
        return;
    default: msgbuild_error(run, mb_syntax, tok.text); break;
    }

    if (!have_text) {
        next_token(run, tok);
        if (tok.kind == token_kind::comma) next_token(run, tok);
        if (tok.kind != token_kind::string) {
            msgbuild_error(run, mb_no_string, tok.text);
            skip_entry(run, tok);
            next_token(run, tok);
            return;
        }
        text = tok.text;
    }
    store_entry(run, slot, text, cls);

    next_token(run, tok);
    if (tok.kind == token_kind::semicolon) {
        next_token(run, tok);
    } else if (tok.kind != token_kind::end) {
        // The token may well start the next entry; it is kept for it.
        msgbuild_error(run, mb_no_semicolon, tok.text);
    }
}

}  // namespace

int msgbuild_open_main(msgbuild_run& run, const std::string& path)
{
    msgbuild_close_input(run);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        msgbuild_error(run, mb_source_open, path);
        return mb_source_open;
    }
    msgbuild_source src;
    src.file = f;
    src.path = path;
    run.input.stack.push_back(std::move(src));
    return 0;
}

void msgbuild_close_input(msgbuild_run& run)
{
    for (auto& src : run.input.stack)
        if (src.file) std::fclose(src.file);
    run.input = msgbuild_input{};
}

void msgbuild_compile_file(msgbuild_run& run)
{
    auto& in = run.input;
    in.defines.clear();
    in.skip_depth = 0;
    in.open_sections = 0;
    // This platform counts as the NT family of the predefined names.
    in.defines["_windows_"] = "1";
    in.defines["_winnt_"] = "1";
    for (const auto& d : run.defines) {
        size_t eq = d.find('=');
        std::string name = lower(d.substr(0, eq));
        in.defines[name] = eq == std::string::npos ? std::string("0") : d.substr(eq + 1);
    }

    token tok;
    next_token(run, tok);
    while (tok.kind != token_kind::end && !run.fatal) {
        compile_entry(run, tok);
    }
    msgbuild_close_input(run);
}
