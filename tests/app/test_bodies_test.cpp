// Every test of the suite checks something: a body with no expectation, no assertion, no
// skip and no call of a checking helper passes whatever the code does, and reports a green
// line for nothing (a snippet runner left in as a test is the usual case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Where the literal or comment that starts at `i` ends (one past it), or `i` when none does:
// braces inside strings, characters and comments do not count.
size_t past_literal(const std::string& text, size_t i)
{
    if (text.compare(i, 2, "//") == 0) return std::min(text.find('\n', i), text.size());
    if (text.compare(i, 2, "/*") == 0) return std::min(text.find("*/", i + 2), text.size()) + 2;
    if (text.compare(i, 2, "R\"") == 0) {
        const size_t paren = text.find('(', i);
        const std::string close = ")" + text.substr(i + 2, paren - i - 2) + "\"";
        return std::min(text.find(close, paren), text.size()) + close.size();
    }
    if (text[i] != '"' && text[i] != '\'') return i;
    if (text[i] == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))
        return i;  // a digit separator (1'000)
    for (size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == '\\') ++j;
        else if (text[j] == text[i]) return j + 1;
    }
    return text.size();
}

// The body of the braces that open at `open` (the text between them), or "" when unbalanced.
std::string braced_body(const std::string& text, size_t open)
{
    int depth = 1;
    for (size_t i = open + 1; i < text.size();) {
        const size_t past = past_literal(text, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
        ++i;
    }
    return "";
}

// A body that checks: a gtest expectation, assertion, failure or skip (not SUCCEED, which
// checks nothing), or a call of a helper whose name says it checks (expect_..., check_...,
// assert_..., require_..., verify_...).
bool checks_something(const std::string& body)
{
    static const std::regex check(R"(\b(EXPECT_|ASSERT_|FAIL\s*\(|ADD_FAILURE|GTEST_SKIP)|)"
                                  R"(\b\w*(expect|check|assert|require|verify)\w*\s*\()",
                                  std::regex::icase);
    return std::regex_search(body, check);
}

// "file: Suite.Name" for each test of the text whose body checks nothing.
std::vector<std::string> tests_checking_nothing(const std::string& file, const std::string& text)
{
    static const std::regex head(R"(\b(TEST|TEST_F|TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)\s*\{)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), head), end; it != end; ++it) {
        const size_t open = it->position(0) + it->length(0) - 1;
        if (!checks_something(braced_body(text, open)))
            found.push_back(file + ": " + (*it)[2].str() + "." + (*it)[3].str());
    }
    return found;
}

}  // namespace

TEST(TestBodies, EveryTestOfTheSuiteChecksSomething)
{
    const fs::path tests = fs::path(VK_SOURCE_DIR) / "tests";
    std::vector<std::string> found;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tests)) {
        if (entry.path().extension() != ".cpp") continue;
        ++files;
        for (auto& name : tests_checking_nothing(fs::relative(entry.path(), tests).string(),
                                                 file_text(entry.path())))
            found.push_back(name);
    }
    EXPECT_GT(files, 100u);
    std::string list;
    for (const auto& name : found) list += "  " + name + "\n";
    EXPECT_TRUE(found.empty()) << "tests whose body checks nothing:\n" << list;
}

// The scan itself: a snippet runner that prints is caught; expectations, skips and checking
// helpers count, also inside nested braces; a brace in the body does not end it early.
TEST(TestBodies, TheScanFindsABodyThatOnlyPrints)
{
    const std::string planted =
        "TEST_F(Language, Debug)\n{\n    const char* env = getenv(\"X\");\n"
        "    if (!env) return;\n    printf(\"rc %d\\n\", run(env));\n}\n"
        "TEST(A, Checks) { for (int i : {1, 2}) { EXPECT_EQ(i, i); } }\n"
        "TEST(A, Skips) { GTEST_SKIP() << \"no display\"; }\n"
        "TEST(A, Helper) { if (x) { y(); } check_listing(z); }\n"
        "TEST(A, Braces) { f(\"{x\", '{'); /* { */ EXPECT_TRUE(g()); }\n";
    const auto found = tests_checking_nothing("planted.cpp", planted);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "planted.cpp: Language.Debug");
}
