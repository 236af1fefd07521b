// The front end of the QDL compiler: the character source with its pushback stack, blank and
// comment skipping, the argument-list mode in which blanks separate arguments, and the
// tokens with their keyword and operator tables.
#pragma once

#include <string>

// Token codes.
enum : int {
    TOK_END = 900,
    TOK_WORD = 901,
    TOK_INT = 902,
    TOK_DOUBLE = 903,
    TOK_STRING = 904,
    TOK_WHILE = 9,
    TOK_DO = 10,
    TOK_CONTINUE = 11,
    TOK_BREAK = 12,
    TOK_IF = 13,
    TOK_ELSE = 14,
    TOK_FOR = 15,
    TOK_SWITCH = 16,
    TOK_CASE = 17,
    TOK_DEFAULT = 18,
    TOK_STR_PREF = 28,
    TOK_PREFIX = 304,     // value 0x7E "!" or 0x5C "~"
    TOK_BINARY = 305,     // value: the operator byte
    TOK_ASSIGN = 306,     // value: 0x80 | operator byte (0xFB for "=")
    TOK_INCREMENT = 308,  // value 0x64 "++" or 0x65 "--"
    TOK_QUOTE = 39,       // "'" without a closing quote
    TOK_QUESTION = 97,
    TOK_LBRACE = 102,
    TOK_RBRACE = 103,
    TOK_LBRACKET = 104,
    TOK_RBRACKET = 105,
    TOK_COMMA = 106,  // also the separator of argument-list mode
    TOK_DOT = 107,
    TOK_COLON = 108,
    TOK_SEMICOLON = 109,
    TOK_LPAREN = 124,
    TOK_RPAREN = 125,
};

struct qdl_token {
    int code = TOK_END;
    int value = 0;         // operator byte, keyword code, int value or text length
    double real = 0.0;     // value of a double constant
    bool invalid = false;  // a number out of range (-41 when used)
    std::string text;      // lower-cased word, literal characters, operator text
    std::string typed;     // the word as typed
    std::string raw;       // the characters the token was read from
};

extern qdl_token current_token;

// Size of the pushback stack: room for a string literal of the longest length (259
// characters) pushed back in its frame, with the characters read around it.
constexpr int PUSHBACK_SIZE = 320;

// Starts reading a text: pushback empty, lexical error cleared; line counting from `line`
// (0 leaves it off). `expression_alone` makes an unexpected end -76 instead of -75.
void lex_begin(const char* text, int line, bool expression_alone);
// Reads the next token into current_token.
void lex_next_token();
// Pushes a text back so that it is read next; msg_pushback_full when it does not fit.
int push_back_text(const std::string& text);
// Pushes the current token back (a word as typed, a string with its quotes).
void push_back_token();
// Reads one character (pushback first, then the source; the end gives 0 again and again).
int lex_read_char();
void lex_unread_char(int c);

extern bool argument_list_mode;
// Set by the compiler when a "*" or "?" stood alone as an argument, so that blanks after it
// separate like blanks after an operand.
extern bool argument_form_taken;
extern int lexical_error;  // first lexical error of the compile (negative), 0 none
extern int lex_line;       // newlines read when line counting is on
