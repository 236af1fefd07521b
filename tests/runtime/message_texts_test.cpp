// Every message number the program's sources raise has its text in tables/messages: a number
// without one reaches the user as "Unknown message". The numbers are gathered from the
// sources as the code raises them (a message call with a number, a message constant, a
// returned number, the label numbers of a sheet, a table of message numbers, the two choices
// of a ternary in a message call) and compared with the numbers the tables define.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/source_tool.h"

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

// A message the code returns, passes or lists goes by its name from the tables
// ("messages/<file>.h"), never by a bare number that no reader can check against its text. A
// parameter takes a message number when some call passes it one by its name, so the guard
// knows every function that takes one, old or new (tools/name_messages.py --check).
TEST(MessageTexts, NoSourceGivesABareMessageNumber)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    std::string listing;
    EXPECT_EQ(run_source_tool("name_messages.py", "--check", &listing), 0)
        << "bare message numbers:\n"
        << listing;
    EXPECT_TRUE(listing.empty()) << listing;

    // planted: a bare number passed to fail, to a choice of a message call, returned, listed in
    // a table of messages, in a message member of a table of records, in a range-for over
    // messages; not a coordinate (also in a record or a loop), nor a help topic, nor a
    // single-digit code
    const std::string planted =
        "int f(int x)\n"
        "{\n"
        "    if (x) return fail(-3012, x);\n"
        "    print_message(x > 2 ? -812 : -579);\n"
        "    static const int labels[2] = {-1242, -1243};\n"
        "    gr_move(-250, 0);\n"
        "    set_sheet_context(-1024, msg_no_memory);\n"
        "    if (x < 0) return -1;\n"
        "    return x > 1 ? 0 : -503;\n"
        "}\n"
        "struct row { int offset, title; };\n"
        "const row rows[] = {{-250, -3341}, {-300, 0}};\n"
        "void g() { for (int m : {-1684, -1685}) print_message(m); }\n"
        "void h() { for (int y : {-250, -1685, 3}) gr_move(y, 0); }\n";
    EXPECT_EQ(check_planted_source("name_messages.py", planted, &listing), 1) << listing;
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(':') + 1, line.find("  ") - line.find(':') - 1));
    const std::vector<std::string> expected = {"3: -3012",  "4: -812",   "4: -579",
                                               "5: -1242",  "5: -1243",  "9: -503",
                                               "12: -3341", "13: -1684", "13: -1685"};
    EXPECT_EQ(lines, expected) << listing;
}

// The forms a message number takes on its way to a message call: a local that holds it (given
// at its declaration, assigned later, or chosen by a ternary), and a parameter of a lambda or
// a function of the file that passes it on to a message call. Not a local that holds a
// coordinate, a snapshot's key, nor the other parameter of such a function.
TEST(MessageTexts, TheGuardFollowsNumbersThroughLocalsLambdasAndTernaries)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    const std::string planted =
        "int shown(int m, int y)\n"
        "{\n"
        "    gr_move(y, 0);\n"
        "    return print_message(m);\n"
        "}\n"
        "void f(int x)\n"
        "{\n"
        "    int title = -3012, offset = -250;\n"
        "    if (x) title = x > 2 ? -812 : -579;\n"
        "    print_message(title);\n"
        "    gr_move(offset, 0);\n"
        "    const auto line = [&](int message, int y) { print_message(message); };\n"
        "    line(-1242, -250);\n"
        "    shown(-1243, -300);\n"
        "    const int snapshot_name = -1684;\n"
        "    print_message(snapshot_name);\n"
        "}\n";
    std::string listing;
    EXPECT_EQ(check_planted_source("name_messages.py", planted, &listing), 1) << listing;
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(':') + 1, line.find("  ") - line.find(':') - 1));
    const std::vector<std::string> expected = {"8: -3012", "9: -812", "9: -579", "13: -1242",
                                               "14: -1243"};
    EXPECT_EQ(lines, expected) << listing;
}

namespace {

// A source line that gives, returns or shows message -10 "Not enough memory.": by its names,
// or by its bare number in a message call, a return or a ternary; not a comparison with it.
bool raises_no_memory(const std::string& code)
{
    static const std::regex named(R"(\bmsg_no_memory\b|\bnumeric_status::no_memory\b)");
    static const std::regex compared(R"([=!]=\s*msg_no_memory\b|\bmsg_no_memory\s*[=!]=)");
    static const std::regex bare(
        R"((?:\b(?:return|fail|show_error|report_error|set_error|format_message|print_message))"
        R"(|\?|:)\s*\(?\s*-10(?![\d.]))");
    return (std::regex_search(code, named) && !std::regex_search(code, compared)) ||
           std::regex_search(code, bare);
}

// An allocation in sight: a call that allocates, grows or makes a record when it is absent,
// a vector that is resized or filled, or a caught bad_alloc.
bool allocates(const std::string& code)
{
    static const std::regex allocation(
        R"(alloc|\bnew\b|\bnew_\w*\(|_new\(|resize|reserve|push_back|emplace|\.assign\(|mmap|)"
        R"(grow|_ensure\()");
    return std::regex_search(code, allocation);
}

// The function a line at column 0 opens: the name before its parameter list.
std::string function_opened(const std::string& line)
{
    static const std::regex header(R"(^[A-Za-z_][\w:<>,*& ]*?\b(\w+)\s*\(.*[^;\s]\s*$)");
    static const std::regex not_function(R"(^(?:if|for|while|switch|return|namespace)\b)");
    std::smatch m;
    if (line.empty() || line[0] == ' ' || line[0] == '#' || line[0] == '/' ||
        std::regex_search(line, not_function) || !std::regex_search(line, m, header))
        return {};
    return m[1];
}

struct memory_exception {
    const char* file;
    const char* function;
    const char* reason;
};

// Uses of message -10 with no allocation in the lines before them that still report a failed
// allocation, each with the reason.
const memory_exception reports_a_callee_allocation[] = {
    {"optim/damped_least_squares.cpp", "decomposition_result",
     "-1 of the LU and SVD decompositions is their failed allocation of work arrays"},
    {"optim/error_function.cpp", "error_function_start",
     "the operand plan stays invalid only after its build caught bad_alloc"},
    {"runtime/qdl_math.cpp", "math_linear_command",
     "row_pointers allocates the row table; the decompositions give -1 for their failed "
     "allocations"},
    {"runtime/qdl_math.cpp", "math_matrix_command", "row_pointers allocates the row table"},
    {"lens/config_copies.cpp", "copy_grin",
     "grin_copy_arrays fails only when it cannot allocate the copied arrays"},
    {"lens/media_resolve.cpp", "resolve_definition",
     "passes on glass_indices_no_memory, the failed allocation of a glass lookup"},
    {"editing/conditions.cpp", "drawing_conditions_cmd",
     "the drawing conditions are absent only after their allocation at the lens reset failed"},
    {"editing/grin_commands.cpp", "grin_command",
     "surface_make_grin leaves no record only when its allocation failed (it shows -503)"},
    {"editing/grin_sheet.cpp", "grin_sheet_prepare",
     "surface_make_grin leaves no record only when its allocation failed"},
    {"editing/config_shadows.cpp", "install", "a null shadow is its maker's failed allocation"},
    {"paraxial/condition_listing.cpp", "list_operating_conditions",
     "make_record allocates an absent record from its defaults"},
    {"paraxial/system_matrix.cpp", "paraxial_surface_arrays",
     "ensure_arrays allocates the three paraxial arrays"},
    {"tolerance/montecarlo/monte_carlo_run.cpp", "mc_run",
     "mc_nominal_take fails only when it cannot allocate the nominal copy"},
    {"tolerance/sensitivity/sensitivity_members.cpp", "tol_sens_perturb",
     "ok is false only when the result rows or the forked tasks could not be allocated"},
    {"tolerance/iq/iq_engine2.cpp", "compensate_mtf",
     "mixed fails only when its row of cross terms cannot be allocated"},
    {"tolerance/iq/tol_opd_change.cpp", "own_change", "accumulator() allocates the block of sums"},
    {"tolerance/iq/tol_opd_change.cpp", "tol_opd_change",
     "take allocates the block of sums with the followers"},
    {"tolerance/iq/tol_diffraction_eval.cpp", "tol_compensator_factorise",
     "-1 of the LU and SVD decompositions is their failed allocation of work arrays"},
    {"tolerance/change/change_tables.cpp", "tol_change_tables_alloc",
     "fit grows the buffers and fails only when it cannot allocate them"},
    {"tolerance/change/change_reports.cpp", "tol_change_summary",
     "operands_ok is false only when the sums could not be allocated"},
    {"numeric/status.h", "",
     "the status a numeric routine gives when its work arrays cannot be had"},
    {"polar/library/library_sheet_rows.h", "library_rows_event",
     "library_rows_insert fails only when the table cannot grow"},
    {"polar/transmission_analysis.cpp", "polarization_analysis_cmd",
     "transmission_arrays_clear allocates the arrays of the analysis"},
};

}  // namespace

TEST(MessageTexts, TheMemoryRuleTellsAnAllocationFromOtherFailures)
{
    for (const char* line : {"    if (!r) return msg_no_memory;", "        show_error(-10);",
                             "    return ok ? 0 : -10;", "            ray->err = msg_no_memory;",
                             "        return numeric_status::no_memory;"})
        EXPECT_TRUE(raises_no_memory(line)) << line;
    for (const char* line : {"    if (r == msg_no_memory) return 1;", "    x = -10.5;",
                             "    return -100;", "    t.th = -10;"})
        EXPECT_FALSE(raises_no_memory(line)) << line;
    for (const char* line :
         {"    auto* p = mem_alloc_array(1, 8);", "    } catch (const std::bad_alloc&) {",
          "    v.resize(n);", "    if (config_weights_grow() != 0)"})
        EXPECT_TRUE(allocates(line)) << line;
    EXPECT_FALSE(allocates("    if (nest_level >= MAX_NEST_LEVELS)"));
    EXPECT_EQ(function_opened("int config_items_resize(int count)"), "config_items_resize");
    EXPECT_EQ(function_opened("static bool counts_storable(const coefficient_counts& c)"),
              "counts_storable");
    EXPECT_EQ(function_opened("    if (x) return f(1);"), "");
    EXPECT_EQ(function_opened("int f(int);"), "");
    EXPECT_EQ(function_opened("int g(int r) { return r; }"), "g");
}

// "Not enough memory." is the report of an allocation that failed, never of an empty service
// entry, an absent record, a wrong argument or a limit: each use of message -10 has an
// allocation in the few lines before it, or passes on a callee's failed allocation (the list
// above, with the reason).
TEST(MessageTexts, NotEnoughMemoryIsReportedOnlyWhereAnAllocationFailed)
{
    constexpr size_t lines_in_sight = 10;
    std::string file, function, found;
    std::vector<std::string> before;
    std::set<std::string> excused;
    for_each_source_line(VK_SOURCE_DIR, [&](const std::string& where, const std::string& line) {
        const std::string here = where.substr(0, where.rfind(':'));
        if (here != file) {
            file = here;
            function.clear();
            before.clear();
        }
        // the lines in sight are those of the same function
        if (const std::string f = function_opened(line); !f.empty()) {
            function = f;
            before.clear();
        }
        const std::string code = line.substr(0, line.find("//"));
        before.push_back(code);
        if (before.size() > lines_in_sight) before.erase(before.begin());
        if (!raises_no_memory(code)) return;
        for (const std::string& b : before)
            if (allocates(b)) return;
        for (const memory_exception& e : reports_a_callee_allocation)
            if (file == e.file && function == e.function) {
                excused.insert(file + ":" + function);
                return;
            }
        found += where + " (" + function + "): " + line + "\n";
    });
    EXPECT_TRUE(found.empty()) << "\"Not enough memory.\" without a failed allocation:\n" << found;
    for (const memory_exception& e : reports_a_callee_allocation)
        EXPECT_TRUE(excused.count(std::string(e.file) + ":" + e.function))
            << "an exception that no longer applies: " << e.file << ":" << e.function;
}
