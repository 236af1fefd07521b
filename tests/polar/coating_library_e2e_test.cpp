// The coating library in the built program, on a root of its own (a copy of the program beside
// the built tables and glass catalogs) so that what it writes stays in the test's folder: a
// fresh data folder lists an empty library and writes nothing, the editor's question is asked
// as every other question (y on a terminal saves; a script takes no and goes on with its next
// line), and a program tree that cannot take the library leaves it in the data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path built_root = fs::path(VK_ROOT_DIR);
constexpr size_t npos = std::string::npos;

class CoatingLibraryProgram : public ::testing::Test {
protected:
    fs::path dir, root, data;
    std::string out, err;
    bool as_other_user = false;

    void SetUp() override
    {
        if (!fs::exists(built_root / "veskapp")) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_coatings");
        ASSERT_FALSE(dir.empty());
        root = dir / "root", data = dir / "data";
        fs::create_directories(root / "bin" / "glc");
        fs::copy_file(built_root / "veskapp", root / "veskapp");
        fs::create_directory_symlink(built_root / "bin" / "amo", root / "bin" / "amo");
        for (const auto& e : fs::directory_iterator(built_root / "bin" / "glc"))
            if (e.path().extension() == ".glc")
                fs::create_symlink(e.path(), root / "bin" / "glc" / e.path().filename());
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::vector<std::string> environment() const
    {
        return {"VKDATA=" + data.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                "XDG_RUNTIME_DIR=", "TERM=xterm"};
    }
    // Runs the copy on piped input lines; its exit status.
    int run(const std::string& input)
    {
        std::ofstream(dir / "in.txt") << input;
        std::string cmd = "cd '" + dir.string() + "' && env";
        for (const std::string& e : environment()) cmd += " '" + e + "'";
        cmd += " '" + (root / "veskapp").string() + "' < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        out = file_text(dir / "out.txt");
        err = file_text(dir / "err.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // Every file below a folder with its contents, the preferences aside (written at exit).
    static std::map<std::string, std::string> contents(const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            // the settings file and the empty folders that start-up makes for the settings
            // that name them are no writes of a listing
            if (e.path().filename() == "vesk.ini") continue;
            if (e.is_directory() && fs::is_empty(e.path())) continue;
            files[fs::relative(e.path(), folder).string()] =
                e.is_regular_file() ? file_text(e.path()) : std::string("<folder>");
        }
        return files;
    }
    // On a terminal: edits a one-layer coating, answers the question with `answer`, lists
    // the library; the transcript.
    std::string edit_on_terminal(const std::string& answer)
    {
        terminal_session term;
        // as another user, for whom the folders made read-only are so, when run as root
        const bool other = as_other_user && geteuid() == 0;
        const std::string program = other ? "/usr/bin/setpriv" : (root / "veskapp").string();
        std::vector<std::string> args;
        if (other)
            args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                    (root / "veskapp").string()};
        EXPECT_TRUE(term.start(program, args, dir.string(), environment()));
        size_t at = term.wait_for("VESK> ");
        EXPECT_NE(at, npos) << term.transcript();
        term.type("coating_edit 0 \"AR1\"\rlin 1.38 0\rcoating_edit_end\r");
        at = term.wait_for("Save the coating in the library?", at);
        EXPECT_NE(at, npos) << term.transcript();
        term.type(answer + "\r");
        at = term.wait_for("VESK> ", at);
        term.type("list_coating_library 0\r");
        at = term.wait_for("VESK> ", at);
        EXPECT_NE(at, npos) << term.transcript();
        term.type("exit\r");
        term.wait_exit();
        return term.transcript();
    }
};

}  // namespace

TEST_F(CoatingLibraryProgram, AFreshDataFolderListsAnEmptyLibraryAndWritesNothing)
{
    fs::create_directories(data);
    const auto root_before = contents(root), data_before = contents(data);
    ASSERT_EQ(run("list_coating_library 0\nlist_film_materials 0\n"), 0) << err;
    EXPECT_NE(out.find("No coatings yet: the first one saved creates " +
                       (root / "bin" / "glc" / "multilay.vcd").string() + "."),
              npos)
        << out << err;
    EXPECT_NE(out.find("No film materials yet: the first one saved creates " +
                       (root / "bin" / "glc" / "filmmatl.vmd").string() + "."),
              npos)
        << out << err;
    EXPECT_EQ(err.find("rror"), npos) << err;
    EXPECT_EQ(contents(root), root_before);
    EXPECT_EQ(contents(data), data_before);
}

TEST_F(CoatingLibraryProgram, AScriptAnswersNoAndGoesOnWithItsNextLine)
{
    ASSERT_EQ(run("coating_edit 0 \"AR1\"\nlin 1.38 0\ncoating_edit_end\nprint(4242)\n"), 0) << err;
    EXPECT_NE(err.find("Save the coating in the library?"), npos) << err;
    EXPECT_NE(err.find("The answer taken is no"), npos) << err;
    EXPECT_NE(out.find("4242"), npos) << out << err;  // the line after the question ran
    EXPECT_FALSE(fs::exists(root / "bin" / "glc" / "multilay.vcd"));
    EXPECT_FALSE(fs::exists(data / "bin" / "glc" / "multilay.vcd"));
}

TEST_F(CoatingLibraryProgram, YesOnATerminalSavesTheCoatingAndTheListingShowsIt)
{
    for (const char* no : {"n", "no"}) {
        SCOPED_TRACE(no);
        edit_on_terminal(no);
        EXPECT_FALSE(fs::exists(root / "bin" / "glc" / "multilay.vcd"));
    }
    for (const char* yes : {"y", "yes"}) {
        SCOPED_TRACE(yes);
        const std::string t = edit_on_terminal(yes);
        const std::string file = file_text(root / "bin" / "glc" / "multilay.vcd");
        EXPECT_NE(file.find("\nMUL AR1 "), npos) << file;
        EXPECT_NE(file.find("\nLIN 1.38 0.0\n"), npos) << file;
        const size_t listed = t.find("Coatings in the library:");
        ASSERT_NE(listed, npos) << t;
        EXPECT_NE(t.find("AR1", listed), npos) << t;
    }
}

TEST_F(CoatingLibraryProgram, ATreeThatCannotTakeTheLibraryLeavesItInTheDataFolder)
{
    // the program's catalog folder is a plain file: nothing can be made below it
    fs::remove_all(root / "bin" / "glc");
    std::ofstream(root / "bin" / "glc") << "not a folder\n";
    const fs::path own = data / "bin" / "glc" / "multilay.vcd";
    ASSERT_EQ(run("list_coating_library 0\n"), 0) << err;
    EXPECT_NE(out.find("No coatings yet: the first one saved creates " + own.string() + "."), npos)
        << out << err;
    const std::string t = edit_on_terminal("y");
    EXPECT_NE(file_text(own).find("\nMUL AR1 "), npos) << t;
    const size_t listed = t.find("Coatings in the library:");
    ASSERT_NE(listed, npos) << t;
    EXPECT_NE(t.find("AR1", listed), npos) << t;
}

// Neither the program's tree nor the data folder can take the library: the save is refused
// with the reason, the folder named as read-only when it is, and the program goes on.
TEST_F(CoatingLibraryProgram, AReadOnlyDataFolderIsNamedAsTheReason)
{
    fs::remove_all(root / "bin" / "glc");
    std::ofstream(root / "bin" / "glc") << "not a folder\n";
    fs::create_directories(data);
    if (geteuid() == 0) {
        // the copy's tables are links into the built tree, which a clone in a folder that
        // user cannot enter keeps from it
        if (!other_user_runs_tree(built_root)) copy_in_place_of_links(root);
        for (const auto& e : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(::lchown(e.path().c_str(), other_user_id, other_user_id), 0);
        ASSERT_EQ(::chown(dir.c_str(), other_user_id, other_user_id), 0);
        as_other_user = true;
    }
    ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
    const std::string t = edit_on_terminal("y");
    EXPECT_NE(t.find("The folder " + data.string() + " is read-only: " +
                     (data / "bin" / "glc" / "multilay.vcd").string() + " was not saved."),
              npos)
        << t;
    EXPECT_EQ(t.find("No such file or directory"), npos) << t;
    EXPECT_FALSE(fs::exists(data / "bin"));
    ::chmod(data.c_str(), 0755);
}
