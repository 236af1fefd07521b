// The README says what holds whatever the tree grows to: its fuzz table names every target of
// fuzz/ (and no other), and it gives no number of tests, which would be wrong after the next
// test is added.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readme()
{
    std::ifstream in(fs::path(VK_SOURCE_DIR) / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(Readme, TheFuzzTableNamesEveryTarget)
{
    std::set<std::string> targets;
    for (const auto& e : fs::directory_iterator(fs::path(VK_SOURCE_DIR) / "fuzz")) {
        const std::string name = e.path().filename().string();
        const std::string ending = "_fuzz.cpp";
        if (name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            targets.insert(name.substr(0, name.size() - ending.size()));
    }
    ASSERT_GE(targets.size(), 20u);
    // the table's rows: "| `target` | what it reads |" after the heading "| target |"
    const std::string text = readme();
    const size_t table = text.find("| target | what it reads |");
    ASSERT_NE(table, std::string::npos);
    std::set<std::string> rows;
    std::istringstream in(text.substr(table));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);  // the rule under the heading
    const std::regex row(R"(^\| `(\w+)` \|)");
    for (std::smatch m; std::getline(in, line) && std::regex_search(line, m, row);)
        rows.insert(m[1]);
    EXPECT_EQ(rows, targets);
}

TEST(Readme, GivesNoCountOfTestsThatGoesStale)
{
    const std::string text = readme();
    const std::regex count(R"(\b\d[\d,]* tests\b)");
    std::smatch m;
    EXPECT_FALSE(std::regex_search(text, m, count)) << "the README counts tests: " << m.str();
}
