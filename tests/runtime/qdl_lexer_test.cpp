// Tokens of the compiler front end: operators, numbers, character and string literals,
// comments, keywords and the separators of argument-list mode.
#include "runtime/qdl_lexer.h"
#include "messages/qdl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the lexer by reading short texts and comparing the tokens with tables of expected ones.
// The lexer works on global state: lex_begin sets the source, lex_next_token advances, and
// current_token holds the result, so a token must be copied before the next read. tokens_of wraps
// that cycle for most tests, while the push-back test drives the calls itself because it changes
// the input between reads. An expected_token can leave its value or its text unchecked.
struct expected_token {
    int code;
    int value;         // operator byte, int value or keyword code (-1: not checked)
    std::string text;  // token text ("" not checked)
};

// Returns the tokens up to and including the end token or the first negative code, so back() shows
// how the reading stopped. The limit of 20 reads keeps a lexer that does not advance from looping
// forever; a longer text would be cut there.
std::vector<qdl_token> tokens_of(const char* text, bool argument_mode = false)
{
    lex_begin(text, 0, false);
    // This flag is a global that outlives the call, so it is cleared again before returning;
    // otherwise a later test that calls lex_begin itself could read in argument-list mode.
    argument_list_mode = argument_mode;
    std::vector<qdl_token> out;
    for (int k = 0; k < 20; ++k) {
        lex_next_token();
        out.push_back(current_token);
        // Tested after the push, so the end or error token is part of the result.
        if (current_token.code == TOK_END || current_token.code < 0) break;
    }
    argument_list_mode = false;
    return out;
}

TEST(Lexer, TokenSequences)
{
    // Some rows pin choices that differ from C. A leading zero does not mean octal (010 is 10), an
    // unknown escape gives the character itself ('\q' is 113), and "1e" falls back to the integer
    // 1 and the word e. In a string the escaped quote is resolved but \n stays as backslash and n,
    // and a line break with the blanks after it becomes one blank.
    const struct {
        const char* text;
        bool argument_mode;
        std::vector<expected_token> tokens;
    } cases[] = {
        {"a<<=2", false, {{TOK_WORD, -1, "a"}, {TOK_ASSIGN, 0xDA, ""}, {TOK_INT, 2, ""}}},
        {"a<-b",
         false,
         {{TOK_WORD, -1, "a"},
          {TOK_BINARY, 0x73, ""},
          {TOK_BINARY, 0x72, ""},
          {TOK_WORD, -1, "b"}}},
        {"x.y", false, {{TOK_WORD, -1, "x"}, {TOK_DOT, TOK_DOT, ""}, {TOK_WORD, -1, "y"}}},
        {"x**=2",
         false,
         {{TOK_WORD, -1, "x"}, {TOK_BINARY, 0x63, ""}, {TOK_ASSIGN, 0xFB, ""}, {TOK_INT, 2, ""}}},
        {"a||b&&!c",
         false,
         {{TOK_WORD, -1, ""},
          {TOK_BINARY, 0x7A, ""},
          {TOK_WORD, -1, ""},
          {TOK_BINARY, 0x79, ""},
          {TOK_PREFIX, 0x7E, ""},
          {TOK_WORD, -1, ""}}},
        {"i++ --j",
         false,
         {{TOK_WORD, -1, "i"},
          {TOK_INCREMENT, 0x64, ""},
          {TOK_INCREMENT, 0x65, ""},
          {TOK_WORD, -1, "j"}}},
        {"010 0x1F", false, {{TOK_INT, 10, ""}, {TOK_INT, 31, ""}}},
        {"1e", false, {{TOK_INT, 1, ""}, {TOK_WORD, -1, "e"}}},
        {"'A' '\\101' '\\x41' '\\q' '\\n'",
         false,
         {{TOK_INT, 65, ""},
          {TOK_INT, 65, ""},
          {TOK_INT, 65, ""},
          {TOK_INT, 113, ""},
          {TOK_INT, 10, ""}}},
        {"'ab", false, {{TOK_QUOTE, TOK_QUOTE, ""}, {TOK_WORD, -1, "ab"}}},
        {"While STR_PREF elsewhere",
         false,
         {{TOK_WHILE, -1, ""}, {TOK_STR_PREF, -1, ""}, {TOK_WORD, -1, "elsewhere"}}},
        {"a /* note */ b // rest",
         false,
         {{TOK_WORD, -1, "a"}, {TOK_WORD, -1, "b"}, {TOK_END, -1, ""}}},
        {"\"a\\\"b\" \"c\\nd\"", false, {{TOK_STRING, -1, "a\"b"}, {TOK_STRING, -1, "c\\nd"}}},
        {"\"one\n   two\"", false, {{TOK_STRING, -1, "one two"}}},
        // Argument-list mode: blanks and commas separate, two commas leave an empty argument.
        {"1  2,,3",
         true,
         {{TOK_INT, 1, ""},
          {TOK_COMMA, -1, ""},
          {TOK_INT, 2, ""},
          {TOK_COMMA, -1, ""},
          {TOK_COMMA, -1, ""},
          {TOK_INT, 3, ""}}},
        {"1 , 2",
         true,
         {{TOK_INT, 1, ""}, {TOK_COMMA, -1, ""}, {TOK_INT, 2, ""}, {TOK_END, -1, ""}}},
        {"1 + 2",
         true,
         {{TOK_INT, 1, ""}, {TOK_COMMA, -1, ""}, {TOK_BINARY, 0x71, ""}, {TOK_INT, 2, ""}}},
    };
    for (const auto& c : cases) {
        const std::vector<qdl_token> got = tokens_of(c.text, c.argument_mode);
        // The expected tokens are a prefix: "x.y" lists three but yields a fourth, the end token.
        // The fatal check keeps the indexing below within got.
        ASSERT_GE(got.size(), c.tokens.size()) << c.text;
        for (size_t k = 0; k < c.tokens.size(); ++k) {
            EXPECT_EQ(got[k].code, c.tokens[k].code) << c.text << " token " << k;
            if (c.tokens[k].value >= 0 && got[k].code != TOK_WHILE && got[k].code != TOK_STR_PREF) {
                EXPECT_EQ(got[k].value, c.tokens[k].value) << c.text << " token " << k;
            }
            if (!c.tokens[k].text.empty()) {
                EXPECT_EQ(got[k].text, c.tokens[k].text) << c.text << " token " << k;
            }
        }
    }
}

TEST(Lexer, NumbersOutOfRangeAreMarkedInvalid)
{
    // An integer out of range keeps the code TOK_INT and is marked by its invalid flag, so callers
    // must look at both. Hexadecimal follows the same limit: 0xFFFFFFFF is invalid rather than -1.
    // Leading zeros do not count towards the size, as the twelve-digit 12 shows.
    const struct {
        const char* text;
        int code;
        bool invalid;
        // A double holds every 32-bit integer exactly, so one column serves both token kinds.
        double value;
    } cases[] = {
        {"2147483647", TOK_INT, false, 2147483647.0},
        {"2147483648", TOK_INT, true, 0},
        {"4294967296", TOK_INT, true, 0},
        {"0x7FFFFFFF", TOK_INT, false, 2147483647.0},
        {"0xFFFFFFFF", TOK_INT, true, 0},
        {"000000000012", TOK_INT, false, 12},
        {".5", TOK_DOUBLE, false, 0.5},
        {"2.5e-3", TOK_DOUBLE, false, 0.0025},
        {"1e300", TOK_DOUBLE, false, 1e300},
        {"1e400", TOK_DOUBLE, true, 0},
    };
    for (const auto& c : cases) {
        const std::vector<qdl_token> t = tokens_of(c.text);
        EXPECT_EQ(t[0].code, c.code) << c.text;
        EXPECT_EQ(t[0].invalid, c.invalid) << c.text;
        if (!c.invalid && c.code == TOK_INT) {
            EXPECT_EQ(t[0].value, static_cast<int>(c.value)) << c.text;
        } else if (!c.invalid) {
            EXPECT_DOUBLE_EQ(t[0].real, c.value) << c.text;
        }
        // The end token must follow at once, which proves the whole text was taken as one number.
        EXPECT_EQ(t[1].code, TOK_END) << c.text;
    }
}

TEST(Lexer, LexicalErrors)
{
    EXPECT_EQ(tokens_of("a /* open").back().code, -75);
    EXPECT_EQ(tokens_of("\"open").back().code, -75);
    EXPECT_EQ(tokens_of("a @ b").back().code, -11);
    // With true as the third argument the same open comment gives -76 instead of -75.
    lex_begin("/* open", 0, true);
    lex_next_token();
    EXPECT_EQ(current_token.code, -76);  // an expression alone
}

TEST(Lexer, PushedBackTextIsReadFirst)
{
    lex_begin("c", 0, false);
    // The trailing blank ends the word b before reading goes on to the c of the source.
    ASSERT_EQ(push_back_text("a b "), 0);
    lex_next_token();
    EXPECT_EQ(current_token.text, "a");
    lex_next_token();
    EXPECT_EQ(current_token.text, "b");
    // Puts back the current token, b, so the next read delivers b a second time and c comes after
    // it.
    push_back_token();
    lex_next_token();
    EXPECT_EQ(current_token.text, "b");
    lex_next_token();
    EXPECT_EQ(current_token.text, "c");
    // a string literal of the longest length, pushed back in its frame, fits; more than the
    // stack holds is refused
    lex_begin("c", 0, false);
    EXPECT_EQ(push_back_text("\x7F" + std::string(259, 'x') + "\x7F"), 0);
    lex_begin("c", 0, false);
    EXPECT_EQ(push_back_text(std::string(PUSHBACK_SIZE + 1, 'x')), msg_pushback_full);
}

// A string literal holds the 259 characters of the longest text a lens record keeps (a file
// name); one more is refused.
TEST(Lexer, StringLiteralsHoldTheLongestRecordText)
{
    // The quotes are added around the n characters and are not part of the limit of 259.
    const auto literal = [](size_t n) { return "\"" + std::string(n, 'n') + "\""; };
    const std::vector<qdl_token> fits = tokens_of(literal(259).c_str());
    ASSERT_FALSE(fits.empty());
    EXPECT_EQ(fits.front().code, TOK_STRING);
    EXPECT_EQ(fits.front().text.size(), 259u);
    EXPECT_EQ(tokens_of(literal(260).c_str()).back().code, msg_token_too_long);
}

}  // namespace
