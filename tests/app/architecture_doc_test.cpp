// The map of the source tree (docs/architecture.md): every path it names in backquotes exists,
// every code name it writes in backquotes (a function, a table, a constant, `a::b`, `a.b`) is
// a word of the sources, and every folder of the tree down to the second level is named there
// as `folder/` or `folder/sub/`.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path source_dir = VK_SOURCE_DIR;

// Folders a build or a run leaves in the source folder, and the version control's own.
bool left_behind(const std::string& name)
{
    return name.rfind("build", 0) == 0 || name == "Testing" || name == "__pycache__" ||
           (name[0] == '.' && name != ".ci");
}

// The words of the page written in backquotes.
std::vector<std::string> quoted_words()
{
    std::ifstream in(source_dir / "docs" / "architecture.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    std::vector<std::string> words;
    for (size_t open = page.find('`'); open != std::string::npos;) {
        const size_t close = page.find('`', open + 1);
        if (close == std::string::npos) break;
        words.push_back(page.substr(open + 1, close - open - 1));
        open = page.find('`', close + 1);
    }
    return words;
}

// A word that names a path of the tree: it holds a slash, no blank, no placeholder <...>.
bool is_tree_path(const std::string& word)
{
    if (word.find('/') == std::string::npos || word.find_first_of(" <>*") != std::string::npos)
        return false;
    const std::string first = word.substr(0, word.find('/'));
    return !first.empty() && !left_behind(first);
}

// The code names of a quoted word that is no path: its identifiers (of `a::b`, `a.b`, `f()`
// and of a line of code such as `constexpr int x = 5;`), leaving out the parts of a pattern
// (`*_install()`, `vk_<folder>`: an identifier touching a * or a <placeholder>).
std::vector<std::string> code_names(std::string word)
{
    word = std::regex_replace(word, std::regex("<[^>]*>"), "*");
    static const std::regex identifier(R"([A-Za-z_]\w*)");
    std::vector<std::string> names;
    for (auto m = std::sregex_iterator(word.begin(), word.end(), identifier);
         m != std::sregex_iterator(); ++m) {
        const std::size_t at = std::size_t(m->position()), end = at + std::size_t(m->length());
        if ((at > 0 && word[at - 1] == '*') || (end < word.size() && word[end] == '*')) continue;
        names.push_back(m->str());
    }
    return names;
}

// The words (runs of letters, digits and '_') of every file of the tree but this page, and the
// build's and version control's folders.
std::set<std::string> words_of_the_tree()
{
    std::set<std::string> words;
    for (auto it = fs::recursive_directory_iterator(source_dir); it != fs::end(it); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (left_behind(name)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->path() == source_dir / "docs" / "architecture.md")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string word;
        for (char c; in.get(c);) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                word += c;
            } else if (!word.empty()) {
                words.insert(word);
                word.clear();
            }
        }
        if (!word.empty()) words.insert(word);
    }
    return words;
}

}  // namespace

TEST(ArchitecturePage, EveryCodeNameItUsesIsInTheSources)
{
    const std::set<std::string> tree = words_of_the_tree();
    ASSERT_GT(tree.size(), 10000u);
    int checked = 0;
    for (const std::string& word : quoted_words()) {
        if (is_tree_path(word)) continue;
        for (const std::string& name : code_names(word)) {
            EXPECT_TRUE(tree.count(name))
                << "docs/architecture.md names `" << word << "`, but no source has " << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 200);
}

// The seams of the page are the service tables the program's headers declare
// (`extern x_services x_service;`): a table added or renamed without the page fails here.
TEST(ArchitecturePage, EveryServiceTableIsNamed)
{
    std::set<std::string> named;
    for (const std::string& word : quoted_words()) named.insert(word);
    const std::regex table(R"(\nextern (\w+_services) (\w+);)");
    const std::set<std::string> not_program = {"tests", "bench", "fuzz", "extlib", "tools"};
    int tables = 0;
    for (auto it = fs::recursive_directory_iterator(source_dir); it != fs::end(it); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (left_behind(name) || (it.depth() == 0 && not_program.count(name)))
                it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".h") continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string header = text.str();
        for (auto m = std::sregex_iterator(header.begin(), header.end(), table);
             m != std::sregex_iterator(); ++m, ++tables)
            EXPECT_TRUE(named.count((*m)[2].str()))
                << "docs/architecture.md does not name the service table " << (*m)[2] << " of "
                << fs::relative(it->path(), source_dir).string();
    }
    EXPECT_GT(tables, 50);
}

TEST(ArchitecturePage, EveryPathItNamesExists)
{
    const std::vector<std::string> words = quoted_words();
    ASSERT_GT(words.size(), 50u);
    int checked = 0;
    for (const std::string& word : words) {
        if (!is_tree_path(word)) continue;
        const fs::path path = source_dir / word;
        if (word.back() == '/')
            EXPECT_TRUE(fs::is_directory(path)) << "the folder " << word << " does not exist";
        else EXPECT_TRUE(fs::is_regular_file(path)) << "the file " << word << " does not exist";
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

TEST(ArchitecturePage, EveryFolderOfTheTreeIsNamed)
{
    std::set<std::string> named;
    for (const std::string& word : quoted_words())
        if (!word.empty() && word.back() == '/') named.insert(word);
    std::set<std::string> folders;
    for (const auto& top : fs::directory_iterator(source_dir)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || left_behind(name)) continue;
        folders.insert(name + "/");
        for (const auto& sub : fs::directory_iterator(top.path())) {
            const std::string sub_name = sub.path().filename().string();
            if (sub.is_directory() && !left_behind(sub_name))
                folders.insert(name + "/" + sub_name + "/");
        }
    }
    ASSERT_GT(folders.size(), 20u);
    for (const std::string& folder : folders)
        EXPECT_TRUE(named.count(folder)) << "docs/architecture.md does not name " << folder;
}
