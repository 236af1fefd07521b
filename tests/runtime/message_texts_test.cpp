// Every message number the program's sources raise has its text in tables/messages: a number
// without one reaches the user as "Unknown message". The numbers are gathered from the
// sources as the code raises them (a message call with a number, a message constant, a
// returned number, the label numbers of a sheet, a table of message numbers, the two choices
// of a ternary in a message call) and compared with the numbers the tables define.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string message_calls =
    R"((?:fail|show_error|report_error|format_message|ask_question|ask_file_question|)"
    R"(print_message|status_message|report_line|gr_print_message|message_text|choice_pair|)"
    R"(set_sheet_context))";

// Numbers that need no text of the tables: the two result codes, and message numbers whose
// text only a user's table gives (the name of a user's pen-colour list).
const std::set<int> no_text_needed = {-9998, -9999, -245};

std::set<int> defined_numbers(const fs::path& folder)
{
    std::set<int> numbers;
    const std::regex line(R"(^\s*(-?\d+)\s)");
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path());
        std::smatch m;
        for (std::string text; std::getline(in, text);)
            if (std::regex_search(text, m, line)) numbers.insert(std::stoi(m[1]));
    }
    return numbers;
}

// The numbers a source line raises.
std::vector<int> raised_numbers(const std::string& line)
{
    static const std::regex call(R"(\b)" + message_calls + R"(\s*\(\s*(-\d+)\b)");
    static const std::regex constant(R"(\bconstexpr\s+int\s+msg_\w+\s*=\s*(-\d+)\s*;)");
    static const std::regex returned(R"(\breturn\s+(-\d{2,})\s*;)");
    static const std::regex pair(
        R"(\b(?:choice_pair\s*\([^;]*?|set_sheet_context\s*\(\s*)(-\d+)\s*,\s*(-\d+))");
    static const std::regex table(
        R"(\b\w*(?:messages|msgs|lines|labels)\w*\s*\[\w*\]\s*=\s*\{([^}]*)\})");
    static const std::regex call_start(R"(\b)" + message_calls + R"(\s*\()");
    static const std::regex choice(R"([?:]\s*(-\d{2,})(?![.\d]))");
    static const std::regex number(R"(-\d{2,})");
    // a snapshot is named by a message number that is never shown
    static const std::regex snapshot(
        R"(\b\w+_snapshot\s*=|\blens_snapshot_\w+\s*\(|\bsnapshot\w*\s*=\s*-)");
    std::vector<int> found;
    if (std::regex_search(line, snapshot)) return found;
    auto all = [&](const std::regex& r) {
        for (std::sregex_iterator it(line.begin(), line.end(), r), end; it != end; ++it)
            for (size_t g = 1; g < it->size(); ++g)
                if ((*it)[g].matched) {
                    const std::string s = (*it)[g];
                    if (&r == &table) {
                        for (std::sregex_iterator n(s.begin(), s.end(), number), e; n != e; ++n)
                            found.push_back(std::stoi(n->str()));
                    } else {
                        found.push_back(std::stoi(s));
                    }
                }
    };
    all(call);
    all(constant);
    all(returned);
    all(pair);
    all(table);
    if (std::regex_search(line, call_start)) all(choice);
    return found;
}

// The names the message lines give their numbers (the word after the number).
std::set<std::string> message_names(const fs::path& folder)
{
    std::set<std::string> names;
    const std::regex line(R"(^\s*-?\d+\s+(msg_\w+)\s)");
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path());
        std::smatch m;
        for (std::string text; std::getline(in, text);)
            if (std::regex_search(text, m, line)) names.insert(m[1]);
    }
    return names;
}

// Calls f(file:line, line) for every line of the program's own sources (.cpp, .h), not those
// of the tests, benchmarks, fuzzers, extension samples, tables or build folders.
void for_each_source_line(const fs::path& root,
                          const std::function<void(const std::string&, const std::string&)>& f)
{
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_directory() && it.depth() == 0) {
            static const std::set<std::string> outside = {"tests",  "bench", "fuzz",   "extlib",
                                                          "tables", "docs",  "Testing"};
            if (outside.count(rel) || rel.rfind("build", 0) == 0 || rel[0] == '.')
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(it->path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) f(rel + ":" + std::to_string(n), line);
    }
}

}  // namespace

TEST(MessageTexts, TheGatheringFindsEachFormANumberIsRaisedIn)
{
    struct form {
        const char* line;
        std::vector<int> numbers;
    };
    const form forms[] = {
        {"    return fail(-3904, key, low, high);", {-3904}},
        {"constexpr int msg_no_tables = -3869;", {-3869}},
        {"        return -62;", {-62}},
        {"    choice_pair(724, lens.epxy, -1095, -1096, false);", {-1095, -1096}},
        {"    set_sheet_context(-1041, -847);", {-1041, -847}},
        {"    const int raim_messages[] = {-1140, -1141, -1142};", {-1140, -1141, -1142}},
        {"    print_message(zernike(kind) ? -812 : -579);", {-812, -579}},
        {"constexpr int msg_setup_snapshot = -1509;", {}},
        {"    return -1;", {}},
        {"    const double x = a ? -10.5 : 3;", {}},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.line);
        const std::vector<int> found = raised_numbers(f.line);
        EXPECT_EQ(std::set<int>(found.begin(), found.end()),
                  std::set<int>(f.numbers.begin(), f.numbers.end()));
    }
}

TEST(MessageTexts, EveryNumberTheSourcesRaiseHasItsText)
{
    const fs::path root = VK_SOURCE_DIR;
    const std::set<int> defined = defined_numbers(root / "tables" / "messages");
    const std::set<std::string> names = message_names(root / "tables" / "messages");
    const std::regex name_word(R"(\bmsg_\w+)");
    ASSERT_GT(defined.size(), 2000u);
    std::map<int, std::string> missing;
    size_t raised = 0;
    for_each_source_line(root, [&](const std::string& where, const std::string& line) {
        for (const int number : raised_numbers(line)) {
            ++raised;
            if (!defined.count(number) && !no_text_needed.count(number) && !missing.count(number))
                missing[number] = where;
        }
        // a message named from the tables has its text: the header holds only those names
        for (std::sregex_iterator it(line.begin(), line.end(), name_word), end; it != end; ++it)
            raised += names.count(it->str());
    });
    EXPECT_GT(raised, 1500u);
    std::ostringstream list;
    for (const auto& [number, where] : missing) list << number << "  " << where << "\n";
    EXPECT_TRUE(missing.empty()) << "message numbers without a text:\n" << list.str();
}

// A message the code returns or prints goes by its name from the tables (message_names.h),
// never by a bare number that no reader can check against its text.
TEST(MessageTexts, NoSourceReturnsOrPrintsABareMessageNumber)
{
    const std::regex bare(R"(\breturn\s+-\d{2,}\s*;|print_message\s*\(\s*-\d+\s*\))");
    for (const char* line : {"    return -503;", "  if (!p) return -10;", "print_message(-919);",
                             "    gr_print_message(-2290);"})
        EXPECT_TRUE(std::regex_search(std::string(line), bare)) << line;
    for (const char* line : {"    return -1;", "    return msg_no_memory;",
                             "    print_message(msg_heading);", "    return -x;"})
        EXPECT_FALSE(std::regex_search(std::string(line), bare)) << line;
    std::string found;
    for_each_source_line(VK_SOURCE_DIR, [&](const std::string& where, const std::string& line) {
        const std::string code = line.substr(0, line.find("//"));
        if (std::regex_search(code, bare)) found += where + ": " + line + "\n";
    });
    EXPECT_TRUE(found.empty()) << "bare message numbers:\n" << found;
}
