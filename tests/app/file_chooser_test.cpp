// The program's file chooser: the types from the lists, the jump folders of the types'
// extensions, the results of cancels and failures, and the database template refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_chooser.h"
#include "app/main_loop.h"
#include "platform/file_dialog.h"
#include "runtime/messages.h"
#include "messages/database.h"
#include "messages/file_chooser.h"

namespace fs = std::filesystem;

namespace {

// Drives file_types_choose and file_pattern_choose through the console form of the file dialog,
// with answers read from temporary files. The fixture builds a folder tree for each test,
// registers the private and public folders as jump labels and swaps the error sink for one that
// appends to this list. answer() has to come before a call that is to reach the dialog. Type,
// directory and file go in and come back through the same variables, so the tests check them after
// failures as well as the returned code.
std::vector<std::string> reports;

class FileChooser : public ::testing::Test {
protected:
    fs::path root;
    std::FILE* in = nullptr;
    std::FILE* err = nullptr;
    void (*saved_sink)(int, const char*) = nullptr;
    // The lists share only the values 1 and 2: 3 is a type without a filter, 4 a filter without a
    // type.
    const std::vector<chooser_type> types = {{1, "*.len"}, {2, "*.txt"}, {3, "*.*"}};
    const std::vector<chooser_type> filters = {
        {1, "Lens files (*.len),*.len"}, {2, "Texts (*.txt),*.txt"}, {4, "Any,*"}};

    void SetUp() override
    {
        // The running test's name is part of the path, so different tests run in parallel do not
        // remove each other's folders.
        root = fs::temp_directory_path() /
               (std::string("vk_chooser_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "public" / "len");
        fs::create_directories(root / "private");
        fs::create_directories(root / "work");
        std::ofstream(root / "public" / "len" / "triplet.len") << "x";
        std::ofstream(root / "work" / "doublet.len") << "x";
        // The ampersands are not typed in an answer: "Public" selects the label "P&ublic".
        directory_labels_set("Folders", "P&rivate", (root / "private").c_str(), "P&ublic",
                             (root / "public").c_str());
        err = std::tmpfile();
        reports.clear();
        saved_sink = report_error_sink;
        // The sink is a plain function pointer, so the lambda can capture nothing; this is why the
        // list it fills is not a fixture member.
        report_error_sink = [](int, const char* text) { reports.push_back(text ? text : ""); };
        command_executing = 0;
    }
    // The dialog lets go of the streams before they are closed. The input stays null in a test
    // that never calls answer().
    void TearDown() override
    {
        report_error_sink = saved_sink;
        plat_file_dialog_console_streams(nullptr, nullptr);
        if (in) std::fclose(in);
        if (err) std::fclose(err);
        fs::remove_all(root);
    }
    // Replaces all input still unread: each call starts a new file, rewound so that the dialog
    // reads it from the start. One line answers one prompt, and an empty line cancels.
    void answer(const std::string& lines)
    {
        if (in) std::fclose(in);
        in = std::tmpfile();
        std::fputs(lines.c_str(), in);
        std::rewind(in);
        plat_file_dialog_console_streams(in, err);
    }
};

// A closing parenthesis after the extension is dropped, and a label with no dot or with nothing
// after it gives "*".
TEST(ChooserTypes, TheExtensionIsTheTextAfterTheLastDot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"*.len", "len"}, {"Lens files (*.len)", "len"}, {"*.*", "*"}, {"no pattern", "*"},
        {"*.", "*"},
    };
    for (const auto& [label, ext] : cases) EXPECT_EQ(chooser_type_extension(label), ext) << label;
}

TEST_F(FileChooser, PublicWithTheLensTypeOpensTheLensSubFolder)
{
    int type = 1;
    std::string directory = (root / "work").string(), file;
    // The first line jumps to the public folder, where type 1 ("len") leads on to its len
    // sub-folder; the second names a file there. The start folder is work, so the returned
    // directory proves the jump.
    answer("Public\ntriplet.len\n");
    ASSERT_EQ(file_types_choose(type, chooser_open, types, filters, "Open", directory, file), 0);
    EXPECT_EQ(file, (root / "public" / "len" / "triplet.len").string());
    EXPECT_EQ(directory, (root / "public" / "len").string());
    EXPECT_EQ(type, 1);
    EXPECT_EQ(command_executing, 0);  // the busy mark is gone again
}

TEST_F(FileChooser, TheTypeBecomesTheChosenFiltersValue)
{
    // type 3 ("*.*") is in the type list but not the filter list
    int type = 3;
    std::string directory = (root / "work").string(), file = "keep";
    EXPECT_EQ(file_types_choose(type, chooser_open, types, filters, "Open", directory, file),
              -9998);
    EXPECT_EQ(reports.size(), 1u);
    type = 5;  // in neither
    EXPECT_EQ(file_types_choose(type, chooser_open, types, filters, "Open", directory, file),
              -9998);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(file, "keep");
    EXPECT_EQ(type, 5);
    // the console shows the filter of the type asked for and returns its value
    type = 2;
    // The name does not match the *.txt filter of type 2, yet it is accepted: the filter does not
    // restrict a typed name.
    answer("doublet.len\n");
    ASSERT_EQ(file_types_choose(type, chooser_open, types, filters, "Open", directory, file), 0);
    EXPECT_EQ(type, 2);
}

TEST_F(FileChooser, CancelAndAVanishedFolderChangeNothing)
{
    int type = 1;
    std::string directory = (root / "work").string(), file = "keep";
    answer("\n");
    EXPECT_EQ(file_types_choose(type, chooser_open, types, filters, "Open", directory, file),
              msg_chooser_cancelled);
    EXPECT_TRUE(reports.empty());
    // Unlike a cancel, which returns its own code and reports nothing, a missing start folder
    // gives -9998 and one report.
    directory = (root / "gone").string();
    answer("doublet.len\n");
    EXPECT_EQ(file_types_choose(type, chooser_open, types, filters, "Open", directory, file),
              -9998);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(file, "keep");
    EXPECT_EQ(directory, (root / "gone").string());
    EXPECT_EQ(command_executing, 0);
}

TEST_F(FileChooser, SavingOverTheDatabaseTemplateIsRefused)
{
    const std::vector<chooser_type> db = {{1, "*.cdb"}};
    const std::vector<chooser_type> db_filter = {{1, "Databases (*.cdb),*.cdb"}};
    int type = 1;
    std::string directory = (root / "work").string(), file = "old.cdb";
    answer("_dbtemplate.cdb\n");
    EXPECT_EQ(file_types_choose(type, chooser_save, db, db_filter, "Save", directory, file),
              msg_db_template);
    EXPECT_EQ(file, "old.cdb");
    EXPECT_EQ(command_executing, 0);  // the program is free again
    // The name typed has no extension; the save adds the filter's, giving mine.cdb, and the file
    // need not exist.
    answer("mine\n");
    ASSERT_EQ(file_types_choose(type, chooser_save, db, db_filter, "Save", directory, file), 0);
    EXPECT_EQ(file, (root / "work" / "mine.cdb").string());
}

TEST_F(FileChooser, TheFileCommandsPatternGoesWithAnAnyFilter)
{
    std::string out = "old";
    answer("doublet.len\n");
    ASSERT_EQ(file_pattern_choose(0, "*.len", (root / "work").c_str(), out), 0);
    EXPECT_EQ(out, (root / "work" / "doublet.len").string());
    // a save offers the name given (an empty answer still cancels, and changes nothing); an
    // open starts from none
    answer("\n");
    EXPECT_EQ(file_pattern_choose(1, "*.len", (root / "work").c_str(), out), msg_chooser_cancelled);
    EXPECT_EQ(out, (root / "work" / "doublet.len").string());
    answer("\n");
    EXPECT_EQ(file_pattern_choose(0, "*.len", (root / "work").c_str(), out), msg_chooser_cancelled);
    // A cancelled open has already emptied the name, so a caller that needs the old one must keep
    // a copy.
    EXPECT_TRUE(out.empty());
}

}  // namespace
