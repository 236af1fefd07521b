/*
 * Turns a text into tokens, one for each call of lex_next_token, which leaves its result in the
 * shared current_token. Characters come from the pushback stack first and then from the source, so
 * a reader that has looked too far ahead returns what it does not need, last character first.
 * lex_begin starts a text and must come before its first token. lex_next_token skips blanks and
 * comments, then picks a reader by the first character or takes the longest operator. A token that
 * fails carries the error as its code, while lexical_error keeps the first error of the text.
 */
#include "runtime/qdl_lexer.h"
#include "messages/qdl.h"
#include "messages/shell.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

qdl_token current_token;
bool argument_list_mode = false;
bool argument_form_taken = false;
int lexical_error = 0;
int lex_line = 0;

namespace {

// Points into the caller's text, which is not copied: that text must stay alive and unchanged
// until its last token has been read.
const char* source = "";
std::string pushback;  // read from the back
// Where the last character came from. String reading needs it to tell the 0x7F frame of a
// pushed-back string from the same byte in the source.
bool from_pushback = false;
bool counting_lines = false;
bool alone = false;

// A longer word is cut, not refused: two words that agree in their first 47 characters become the
// same word.
constexpr size_t WORD_MAX = 47;
// Counts the characters kept as the number's text, which leaves out a "0x" prefix. One more is an
// error, not a cut.
constexpr size_t NUMBER_MAX = 252;
// A literal holds at most 259 characters: the longest text a lens record keeps (a file name)
// must go through the lens file line that writes it.
constexpr size_t STRING_MAX = 259;

struct keyword {
    const char* text;
    int code;
};
// Must stay in alphabetical order, because find_keyword uses a binary search.
constexpr keyword keywords[] = {
    {"break", TOK_BREAK},     {"case", TOK_CASE},   {"continue", TOK_CONTINUE},
    {"default", TOK_DEFAULT}, {"do", TOK_DO},       {"else", TOK_ELSE},
    {"for", TOK_FOR},         {"if", TOK_IF},       {"str_pref", TOK_STR_PREF},
    {"switch", TOK_SWITCH},   {"while", TOK_WHILE},
};

// For punctuation the value repeats the code. A compound assignment has the byte of its plain
// operator with the top bit set: "+" is 0x71 and "+=" is 0xF1.
struct operator_entry {
    const char* text;
    int code;
    int value;
};
// Sorted by text (byte order) for the binary search.
constexpr operator_entry operators[] = {
    {"!", TOK_PREFIX, 0x7E},           {"!=", TOK_BINARY, 0x78},
    {"%", TOK_BINARY, 0x70},           {"%=", TOK_ASSIGN, 0xF0},
    {"&", TOK_BINARY, 0x5D},           {"&&", TOK_BINARY, 0x79},
    {"&=", TOK_ASSIGN, 0xDD},          {"(", TOK_LPAREN, TOK_LPAREN},
    {")", TOK_RPAREN, TOK_RPAREN},     {"*", TOK_BINARY, 0x6E},
    {"**", TOK_BINARY, 0x63},          {"*=", TOK_ASSIGN, 0xEE},
    {"+", TOK_BINARY, 0x71},           {"++", TOK_INCREMENT, 0x64},
    {"+=", TOK_ASSIGN, 0xF1},          {",", TOK_COMMA, TOK_COMMA},
    {"-", TOK_BINARY, 0x72},           {"--", TOK_INCREMENT, 0x65},
    {"-=", TOK_ASSIGN, 0xF2},          {".", TOK_DOT, TOK_DOT},
    {"/", TOK_BINARY, 0x6F},           {"/=", TOK_ASSIGN, 0xEF},
    {":", TOK_COLON, TOK_COLON},       {";", TOK_SEMICOLON, TOK_SEMICOLON},
    {"<", TOK_BINARY, 0x73},           {"<<", TOK_BINARY, 0x5A},
    {"<<=", TOK_ASSIGN, 0xDA},         {"<=", TOK_BINARY, 0x74},
    {"=", TOK_ASSIGN, 0xFB},           {"==", TOK_BINARY, 0x77},
    {">", TOK_BINARY, 0x75},           {">=", TOK_BINARY, 0x76},
    {">>", TOK_BINARY, 0x5B},          {">>=", TOK_ASSIGN, 0xDB},
    {"?", TOK_QUESTION, TOK_QUESTION}, {"[", TOK_LBRACKET, TOK_LBRACKET},
    {"]", TOK_RBRACKET, TOK_RBRACKET}, {"^", TOK_BINARY, 0x5E},
    {"^=", TOK_ASSIGN, 0xDE},          {"{", TOK_LBRACE, TOK_LBRACE},
    {"|", TOK_BINARY, 0x5F},           {"|=", TOK_ASSIGN, 0xDF},
    {"||", TOK_BINARY, 0x7A},          {"}", TOK_RBRACE, TOK_RBRACE},
    {"~", TOK_PREFIX, 0x5C},
};

const operator_entry* find_operator(std::string_view text)
{
    auto it = std::lower_bound(
        std::begin(operators), std::end(operators), text,
        [](const operator_entry& e, std::string_view t) { return std::string_view(e.text) < t; });
    // The search stops at the first entry that is not less than the text, which may be another
    // operator: "!x" stops at "%". Only an exact match counts.
    return it != std::end(operators) && std::string_view(it->text) == text ? it : nullptr;
}

int find_keyword(const std::string& word)
{
    // The longest keywords have 8 characters, so a longer word needs no search. A longer keyword
    // would need a higher limit here.
    if (word.size() > 8) return TOK_WORD;
    auto it = std::lower_bound(
        std::begin(keywords), std::end(keywords), word,
        [](const keyword& k, const std::string& w) { return std::string_view(k.text) < w; });
    return it != std::end(keywords) && word == it->text ? it->code : TOK_WORD;
}

// The token shows the latest error, lexical_error the first. The readers end with "return
// set_error(...)", so the code set here must be the last thing written to the token.
void set_error(int code)
{
    current_token.code = code;
    if (!lexical_error) lexical_error = code;
}

int end_error() { return alone ? msg_expression_ends_unexpectedly : msg_text_ends_unexpectedly; }

bool is_word_char(int c) { return std::isalnum(c) || c == '_'; }

// Reads a character and records it in the token's raw text.
int take()
{
    // The 0 at the end of the text is not recorded.
    const int c = lex_read_char();
    if (c) current_token.raw += static_cast<char>(c);
    return c;
}

// Undoes take. Several characters must be returned in the reverse of their reading order, since
// raw and the pushback stack both work from their ends.
void untake(int c)
{
    if (!c) return;
    if (!current_token.raw.empty()) current_token.raw.pop_back();
    lex_unread_char(c);
}

void read_word(int c)
{
    std::string typed;
    // The first character is already in raw when the reader is called; take adds the rest.
    // Characters beyond WORD_MAX are still consumed, so they do not start a new word.
    while (is_word_char(c)) {
        if (typed.size() < WORD_MAX) typed += static_cast<char>(c);
        c = take();
    }
    untake(c);
    current_token.typed = typed;
    current_token.text = typed;
    for (char& ch : current_token.text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The search uses the lower-cased text, so "While" is a keyword too. The typed form keeps its
    // case for push_back_token.
    current_token.code = find_keyword(current_token.text);
    current_token.value = current_token.code;
}

// Only too many characters are an error here. A number out of range is still an ordinary token,
// with invalid set and a value of 0.
void read_number(int c)
{
    std::string text;
    bool real = false, hex = false;
    // Appends first and then tells whether the text still fits.
    auto add = [&](int ch) {
        text += static_cast<char>(ch);
        return text.size() <= NUMBER_MAX;
    };
    if (c == '0') {
        const int d = take();
        if (d == 'x' || d == 'X') {
            hex = true;
            c = take();
            while (std::isxdigit(c)) {
                if (!add(c)) return set_error(msg_token_too_long);
                c = take();
            }
            untake(c);
            current_token.code = TOK_INT;
            std::string digits = text;
            // Leading zeros do not count towards the 8 digits allowed: "0x0000000012" leaves "12".
            // With zeros alone the search finds nothing, min turns that into the whole length, and
            // the empty rest is read as 0.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
            errno = 0;
            const unsigned long long v =
                digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, 16);
            // "0x" without digits is invalid, and so is a value above 0x7FFFFFFF: 0xFFFFFFFF has
            // only 8 digits but does not fit an int.
            current_token.invalid =
                text.empty() || digits.size() > 8 || v > static_cast<unsigned long long>(INT_MAX);
            current_token.value = current_token.invalid ? 0 : static_cast<int>(v);
            current_token.text = "0x" + text;
            return;
        }
        // Not hexadecimal: the character goes back and the loop below starts from the "0" still
        // held in c.
        untake(d);
    }
    int digits_before_exponent = 0;
    // A second point ends the number, so "1.2.3" is read as 1.2 and then .3. The counter takes the
    // digits on both sides of the point: "1.25" counts 3.
    while (std::isdigit(c) || (c == '.' && !real)) {
        if (c == '.') real = true;
        else ++digits_before_exponent;
        if (!add(c)) return set_error(msg_token_too_long);
        c = take();
    }
    int exponent = 0;
    if ((c == 'e' || c == 'E') && digits_before_exponent > 0) {
        const int s = take();
        int d = s;
        bool sign = false;
        if (s == '+' || s == '-') {
            sign = true;
            d = take();
        }
        if (std::isdigit(d)) {
            real = true;
            // The result can be ignored, because a digit follows and its own add reports a text
            // that became too long here. An "E" is stored as "e".
            add('e');
            if (sign) add(s);
            std::string exp_digits;
            while (std::isdigit(d)) {
                exp_digits += static_cast<char>(d);
                if (!add(d)) return set_error(msg_token_too_long);
                d = take();
            }
            untake(d);
            // Longer exponents are not converted; 10000 stands for them and lies above the limit
            // of 300 tested below.
            exponent = exp_digits.size() > 4 ? 10000 : std::atoi(exp_digits.c_str());
        } else {
            // An "e" without digits ends the number and is read again.
            untake(d);
            // For "2e+x" the "x", "+" and "e" go back in that order and the number is 2. Without a
            // sign, s is the same character as d and has already gone back.
            if (sign) untake(s);
            untake(c);
        }
    } else {
        untake(c);
    }
    (void)hex;
    current_token.text = text;
    if (real) {
        current_token.code = TOK_DOUBLE;
        // The exponent is held without its sign, so 1e-301 is invalid just as 1e301 is.
        current_token.invalid = exponent > 300 || digits_before_exponent > 48;
        current_token.real = current_token.invalid ? 0.0 : std::strtod(text.c_str(), nullptr);
        return;
    }
    current_token.code = TOK_INT;
    std::string digits = text;
    // The last digit always stays: "007" becomes "7" and "000" becomes "0".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));  // no octal
    // Ten digits fit a long long; more might not and are not converted. The largest valid value is
    // 2147483647.
    const long long v = digits.size() > 10 ? LLONG_MAX : std::atoll(digits.c_str());
    current_token.invalid = digits.size() > 10 || v > INT_MAX;
    current_token.value = current_token.invalid ? 0 : static_cast<int>(v);
}

void read_char_literal()
{
    // The characters read so far, in order, for the case without a closing quote.
    std::string seen;
    // Used in place of take: seen does the work of raw until it is known whether this is a
    // literal.
    auto next = [&]() {
        const int c = lex_read_char();
        if (c) seen += static_cast<char>(c);
        return c;
    };
    int value = 0;
    int c = next();
    // Two quotes with nothing between them are no literal. An escaped quote passes, because c is
    // then the backslash.
    bool ok = c != 0 && c != '\'';
    if (c == '\\') {
        c = next();
        switch (c) {
        case 'n': value = 10; break;
        case 't': value = 9; break;
        case 'r': value = 13; break;
        case 'b': value = 8; break;
        case 'f': value = 12; break;
        case 'v': value = 11; break;
        case 'x': {
            int n = 0, k = 0;
            int d = next();
            // At most two digits: "\x41" gives 4 * 16 + 1 = 65. After the second one d is set to
            // 0, so nothing is read ahead and nothing has to go back.
            while (k < 2 && std::isxdigit(d)) {
                n = n * 16 + (std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
                ++k;
                d = k < 2 ? next() : 0;
            }
            if (k < 2 && d) {
                // The character is read again as the possible closing quote; left in seen, it
                // would be there twice.
                seen.pop_back();
                lex_unread_char(d);
            }
            value = n;
            break;
        }
        case 0: ok = false; break;
        default:
            if (c >= '0' && c <= '7') {
                int n = c - '0', k = 1;
                int d = next();
                // At most three octal digits: "\101" goes through 1 and 8 to 65.
                while (k < 3 && d >= '0' && d <= '7') {
                    n = n * 8 + d - '0';
                    ++k;
                    d = k < 3 ? next() : 0;
                }
                if (k < 3 && d) {
                    seen.pop_back();
                    lex_unread_char(d);
                }
                // Three digits can reach 511, so the value is kept to one byte: "\777" gives 255.
                value = n & 0xFF;
            } else {
                // Another escaped character stands for itself, which is how a quote or a backslash
                // is written.
                value = c;
            }
        }
    } else {
        value = c;
    }
    const int close = ok ? next() : 0;
    if (ok && close == '\'') {
        current_token.code = TOK_INT;
        current_token.value = value;
        current_token.text = "'" + seen;
        // push_back_token returns a number by its raw text, so raw must hold the whole literal
        // with both quotes.
        current_token.raw = current_token.text;
        return;
    }
    // Without its closing quote the "'" is an operator token; the rest is read again.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        lex_unread_char(static_cast<unsigned char>(*it));
    current_token.code = TOK_QUOTE;
    current_token.value = TOK_QUOTE;
    current_token.text = "'";
    current_token.raw = "'";
}

// A string literal after its opening quote. Characters that the lexer read ahead and put
// back are source characters like any other, so a quote among them closes the literal. A
// string token that the compiler put back (compiler_string) is framed by 0x7F instead and
// taken as it stands: its text may hold quotes and backslashes.
void read_string_literal(bool compiler_string = false)
{
    std::string text;
    for (;;) {
        int c = lex_read_char();
        if (c == 0) return set_error(end_error());
        if (compiler_string) {
            if (c == 0x7F && from_pushback) break;
        } else if (c == '"') {
            break;
        } else if (c == '\\') {
            const int d = lex_read_char();
            // A backslash at the end of a line joins the lines: neither character enters the text,
            // and the next line's indent is kept.
            if (d == '\n') continue;
            if (d == '\\' || d == '"') {
                c = d;
            } else {
                // Other escapes keep their backslash: "\n" in a string stays two characters.
                text += '\\';
                if (d == 0) return set_error(end_error());
                c = d;
            }
        } else if (c == '\n') {
            // A line break inside a literal is one blank; the next line's indent is dropped.
            c = ' ';
            int d;
            do d = lex_read_char();
            while (d == ' ' || d == '\t');
            // The first character after the indent is handled in the next round. If it is another
            // line break, it gives a second blank.
            lex_unread_char(d);
        }
        if (text.size() >= STRING_MAX) return set_error(msg_token_too_long);
        text += static_cast<char>(c);
    }
    current_token.code = TOK_STRING;
    current_token.text = text;
    current_token.value = static_cast<int>(text.size());
}

}  // namespace

void lex_begin(const char* text, int line, bool expression_alone)
{
    source = text ? text : "";
    pushback.clear();
    from_pushback = false;
    counting_lines = line > 0;
    lex_line = line;
    alone = expression_alone;
    lexical_error = 0;
    argument_list_mode = false;
    // The code of an empty token is TOK_END, which ends no operand, so the token itself does not
    // make blanks at the start into a separator.
    current_token = qdl_token{};
}

int lex_read_char()
{
    if (!pushback.empty()) {
        from_pushback = true;
        // Without the unsigned char, bytes from 128 up would become negative on platforms where
        // char is signed.
        const int c = static_cast<unsigned char>(pushback.back());
        pushback.pop_back();
        return c;
    }
    from_pushback = false;
    if (!*source) return 0;
    const int c = static_cast<unsigned char>(*source++);
    // Lines are counted only at the first reading, so a newline put back and read again does not
    // count twice.
    if (c == '\n' && counting_lines) ++lex_line;
    return c;
}

void lex_unread_char(int c)
{
    // Lets callers return whatever they read ahead without testing for the end. A 0 on the stack
    // would look like the end of the text in its middle.
    if (!c) return;
    if (pushback.size() >= PUSHBACK_SIZE) {
        if (!lexical_error) lexical_error = msg_pushback_full;
        return;
    }
    pushback += static_cast<char>(c);
}

int push_back_text(const std::string& text)
{
    // All or nothing: a text that does not fit leaves the stack as it was.
    if (pushback.size() + text.size() > PUSHBACK_SIZE) {
        if (!lexical_error) lexical_error = msg_pushback_full;
        return msg_pushback_full;
    }
    // The last character goes first, so that the first one lies on top: "ab" is stored as "ba".
    for (auto it = text.rbegin(); it != text.rend(); ++it) pushback += *it;
    return 0;
}

void push_back_token()
{
    switch (current_token.code) {
    case TOK_END: return;
    // The longest literal takes 261 of the 320 places with its frame.
    case TOK_STRING: push_back_text("\x7F" + current_token.text + "\x7F"); return;
    // A blank that served as separator goes back as a comma too. current_token is still a comma
    // then, and after it a blank would be skipped instead of separating.
    case TOK_COMMA: push_back_text(","); return;
    default:
        if (current_token.code >= TOK_WHILE && current_token.code <= TOK_STR_PREF)
            push_back_text(current_token.typed);
        else if (current_token.code == TOK_WORD) push_back_text(current_token.typed);
        else push_back_text(current_token.raw);
    }
}

namespace {

// Whether a token can end an operand: blanks after it separate arguments, blanks after an
// operator do not.
bool ends_operand(const qdl_token& t)
{
    // In "a -b" the blank follows a word and separates two arguments; in "a+ b" it follows an
    // operator and is skipped.
    return t.code == TOK_WORD || t.code == TOK_INT || t.code == TOK_DOUBLE ||
           t.code == TOK_STRING || t.code == TOK_RPAREN || t.code == TOK_RBRACKET ||
           t.code == TOK_INCREMENT || t.code == TOK_QUESTION;
}

}  // namespace

void lex_next_token()
{
    // Must be taken before the token is cleared below. The flag holds for one token only.
    const bool previous_ends_operand = ends_operand(current_token) || argument_form_taken;
    argument_form_taken = false;
    current_token = qdl_token{};
    bool skipped = false;
    int c;
    for (;;) {
        c = lex_read_char();
        if (c != 0 && c <= 32) {
            skipped = true;
            continue;
        }
        if (c == '/') {
            const int d = lex_read_char();
            if (d == '*') {
                int prev = 0;
                for (;;) {
                    const int e = lex_read_char();
                    if (e == 0) return set_error(end_error());
                    if (prev == '*' && e == '/') break;
                    prev = e;
                }
                // A comment counts as a blank and can therefore separate arguments.
                skipped = true;
                continue;
            }
            if (d == '/') {
                int e;
                do e = lex_read_char();
                while (e != 0 && e != '\n');
                skipped = true;
                continue;
            }
            lex_unread_char(d);
        }
        if (argument_list_mode && c == ',') {
            // A comma with the blanks around it is one separator.
            int e;
            // Blanks before the comma were skipped by the outer loop, so "a , b" yields one
            // separator, not two or three.
            do e = lex_read_char();
            while (e != 0 && e <= 32);
            lex_unread_char(e);
            current_token.code = TOK_COMMA;
            current_token.value = TOK_COMMA;
            current_token.text = ",";
            current_token.raw = ",";
            return;
        }
        break;
    }
    // Blanks before the end of the text make no separator. The character goes back to begin the
    // next token, and as a comma ends no operand, no second separator follows.
    if (argument_list_mode && skipped && c != 0 && previous_ends_operand) {
        lex_unread_char(c);
        current_token.code = TOK_COMMA;
        current_token.value = TOK_COMMA;
        current_token.text = " ";
        current_token.raw = " ";
        return;
    }
    if (c == 0) {
        current_token.code = TOK_END;
        return;
    }
    current_token.raw = std::string(1, static_cast<char>(c));
    if (std::isalpha(c) || c == '_') return read_word(c);
    if (std::isdigit(c)) return read_number(c);
    if (c == '.') {
        // Looks one character ahead: ".5" is a number, any other point goes on to the operators.
        const int d = lex_read_char();
        lex_unread_char(d);
        if (std::isdigit(d)) return read_number(c);
    }
    if (c == '\'') return read_char_literal();
    if (c == '"') return read_string_literal();
    if (c == 0x7F && from_pushback) return read_string_literal(true);
    if (c >= 128) {
        current_token.text = current_token.raw;
        return set_error(msg_syntax_error);
    }
    // The longest operator of at most three characters.
    std::string text(1, static_cast<char>(c));
    const int c2 = lex_read_char();
    const int c3 = c2 ? lex_read_char() : 0;
    if (c2) text += static_cast<char>(c2);
    if (c3) text += static_cast<char>(c3);
    // Drops characters from the end until an operator remains: "+-b" returns "b", then "-", and
    // leaves "+".
    while (!text.empty() && !find_operator(text)) {
        lex_unread_char(static_cast<unsigned char>(text.back()));
        text.pop_back();
    }
    if (text.empty()) {
        current_token.text = std::string(1, static_cast<char>(c));
        return set_error(msg_syntax_error);
    }
    // Cannot be null, since the loop above stopped at a text that was found.
    const operator_entry* op = find_operator(text);
    current_token.code = op->code;
    current_token.value = op->value;
    current_token.text = text;
    current_token.raw = text;
}
