// The map of the source tree (docs/architecture.md): every path it names in backquotes exists,
// and every folder of the tree down to the second level is named there as `folder/` or
// `folder/sub/`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

}  // namespace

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
