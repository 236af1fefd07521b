// The file dialog's console form: what it lists, and how the next input line answers it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace fs = std::filesystem;

namespace {

// A folder with two lens files, a text file, a hidden file and a sub-folder.
class FileDialogConsole : public ::testing::Test {
protected:
    // Rebuilt for each test by SetUp, so the item numbers the tests type rest only on the files
    // made there.
    fs::path root;
    std::FILE* in = nullptr;
    std::FILE* err = nullptr;

    void SetUp() override
    {
        // The running test's name is part of the path, so no two tests of this fixture share a
        // folder.
        root =
            fs::temp_directory_path() /
            ("vk_file_dialog_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by a run that ended before TearDown would add entries and shift the
        // numbers.
        fs::remove_all(root);
        // Made before the files: an ofstream creates no folders, so sub/deep.len would silently be
        // missing.
        fs::create_directories(root / "sub");
        for (const char* name : {"b.len", "a.len", "notes.txt", ".hidden.len", "sub/deep.len"})
            std::ofstream(root / name) << "x";
        err = std::tmpfile();
    }
    void TearDown() override
    {
        // The streams are taken back before they are closed, so the dialog is not left holding a
        // closed FILE.
        plat_file_dialog_console_streams(nullptr, nullptr);
        plat_set_message_box_policy(nullptr, nullptr);
        if (in) std::fclose(in);
        if (err) std::fclose(err);
        fs::remove_all(root);
    }
    // Answers the form with the given input lines.
    int run(plat_file_request& r, const std::string& lines)
    {
        // One test may call this several times; each call gets a fresh input, while err keeps
        // collecting.
        if (in) std::fclose(in);
        in = std::tmpfile();
        std::fputs(lines.c_str(), in);
        // Moves back to the start, and is also the repositioning C demands between writing a
        // stream and reading it.
        std::rewind(in);
        plat_file_dialog_console_streams(in, err);
        return plat_file_dialog(r);
    }
    // Returns all the output since SetUp, not just the last run's, so a text found here may come
    // from an earlier run of the same test.
    std::string shown()
    {
        std::rewind(err);
        std::string out;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, err)) out += chunk;
        return out;
    }
    plat_file_request lens_request(int mode)
    {
        plat_file_request r;
        r.mode = mode;
        r.title = "Lens";
        r.folder = root.string();
        r.types = {{"Lens files", "*.len"}, {"All", "*"}};
        return r;
    }
};

TEST_F(FileDialogConsole, ListsFoldersThenMatchingFilesAndTheJumps)
{
    plat_file_request r = lens_request(PLAT_FILE_OPEN);
    r.jumps = {{"P&ublic", "/nowhere"}};
    EXPECT_EQ(run(r, "\n"), PLAT_IDCANCEL);
    EXPECT_EQ(r.error, 0);  // the user's cancel, no failure
    EXPECT_TRUE(r.path.empty());
    const std::string text = shown();
    // ".." first, the folder, the lens files sorted; the text and hidden files not offered
    EXPECT_NE(text.find("  1 ../\n  2 sub/\n  3 a.len\n  4 b.len\n  5 Public: /nowhere\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("notes.txt"), std::string::npos);
    // .hidden.len fits the *.len pattern, so only its leading dot can keep it off the list.
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(FileDialogConsole, AnswersByNumberLabelOrPath)
{
    struct answer_case {
        std::string lines;
        fs::path expected;
    };
    // In root the items are 1 ../, 2 sub/, 3 a.len, 4 b.len, so "4" gives b.len.
    const answer_case cases[] = {
        {"4\n", root / "b.len"},
        {"a.len\n", root / "a.len"},
        {"sub\ndeep.len\n", root / "sub" / "deep.len"},
        {"2\n1\n3\n", root / "a.len"},  // into sub, back up, then the first file
        {(root / "notes.txt").string(), root / "notes.txt"},  // a path, any type
    };
    for (const answer_case& c : cases) {
        plat_file_request r = lens_request(PLAT_FILE_OPEN);
        // Ends the last case's line, which has no newline of its own; after the others it adds a
        // blank line, left over once the answer is taken.
        const std::string lines = c.lines + "\n";
        EXPECT_EQ(run(r, lines), PLAT_IDOK) << c.lines;
        // Normalized on both sides, so a path that went through sub/.. still equals the direct
        // one.
        EXPECT_EQ(fs::path(r.path).lexically_normal(), c.expected.lexically_normal()) << c.lines;
    }
}

TEST_F(FileDialogConsole, OpenAsksAgainForAMissingFileAndTheEndOfInputCancels)
{
    plat_file_request r = lens_request(PLAT_FILE_OPEN);
    EXPECT_EQ(run(r, "missing.len\n9\nb.len\n"), PLAT_IDOK);  // 9 is no item: a name too
    EXPECT_EQ(r.path, (root / "b.len").string());
    EXPECT_NE(shown().find("missing.len: no such file"), std::string::npos);
    plat_file_request e = lens_request(PLAT_FILE_ERASE);
    // The refused name is the only line, so the form asks again, meets the end of input and
    // cancels without an error.
    EXPECT_EQ(run(e, "missing.len\n"), PLAT_IDCANCEL);
    EXPECT_EQ(e.error, 0);
    EXPECT_TRUE(e.path.empty());
}

TEST_F(FileDialogConsole, SaveAddsTheTypesExtensionAndAsksBeforeReplacing)
{
    plat_file_request r = lens_request(PLAT_FILE_SAVE);
    // Type 0 is *.len, so "new" becomes new.len.
    EXPECT_EQ(run(r, "new\n"), PLAT_IDOK);
    EXPECT_EQ(r.path, (root / "new.len").string());
    r.type = 1;  // "*" adds nothing
    EXPECT_EQ(run(r, "new\n"), PLAT_IDOK);
    EXPECT_EQ(r.path, (root / "new").string());

    // Static because a lambda passed as a plain function pointer can't capture a local.
    static int asked;
    asked = 0;
    plat_set_message_box_policy(
        [](const char*, const char*, int style, void*) -> int {
            ++asked;
            // The mask leaves only the button set, so other style flags don't matter here.
            EXPECT_EQ(style & PLAT_MB_BUTTONS, PLAT_MB_YESNO);
            return asked == 1 ? PLAT_IDNO : PLAT_IDYES;
        },
        nullptr);
    r.type = 0;
    // Each "a" becomes a.len, which SetUp made, so both lines raise the question.
    EXPECT_EQ(run(r, "a\na\n"), PLAT_IDOK);  // No keeps the form open, Yes takes the file
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(r.path, (root / "a.len").string());
    // a save into a folder that does not exist is refused
    EXPECT_EQ(run(r, "nofolder/x.len\n"), PLAT_IDCANCEL);
    EXPECT_NE(shown().find("no such folder"), std::string::npos);
}

TEST_F(FileDialogConsole, AJumpGoesToItsFolderAndAVanishedFolderFails)
{
    plat_file_request r = lens_request(PLAT_FILE_OPEN);
    // The answers "private" and "Public" match these labels with the & dropped and case ignored.
    r.jumps = {{"P&rivate", (root / "sub").string()}, {"P&ublic", (root / "gone").string()}};
    EXPECT_EQ(run(r, "private\ndeep.len\n"), PLAT_IDOK);
    EXPECT_EQ(r.path, (root / "sub" / "deep.len").string());
    EXPECT_EQ(run(r, "Public\n"), PLAT_IDCANCEL);
    EXPECT_EQ(r.error, PLAT_FILE_NO_FOLDER);
    // r still carries the earlier runs' results, so the empty path below shows that the old choice
    // doesn't survive a failure.
    r.folder = (root / "gone").string();
    EXPECT_EQ(run(r, "a.len\n"), PLAT_IDCANCEL);
    EXPECT_EQ(r.error, PLAT_FILE_NO_FOLDER);
    EXPECT_TRUE(r.path.empty());
}

TEST(FileDialog, APolicyAnswersAndAnEmptyPathIsNoChoice)
{
    // The policy says OK but sets the path to the empty user string; the dialog turns that into a
    // cancel.
    plat_set_file_dialog_policy(
        [](plat_file_request& r, void* user) -> int {
            r.path = static_cast<const char*>(user);
            return PLAT_IDOK;
        },
        const_cast<char*>(""));
    plat_file_request r;
    EXPECT_EQ(plat_file_dialog(r), PLAT_IDCANCEL);
    // Removed so that it can't answer for dialogs opened by later tests.
    plat_set_file_dialog_policy(nullptr, nullptr);
    // Only a pattern of "*." and a plain extension yields one: a*.len ends in .len too, yet gives
    // nothing.
    EXPECT_EQ(plat_file_pattern_extension("*.len"), "len");
    EXPECT_EQ(plat_file_pattern_extension("*"), "");
    EXPECT_EQ(plat_file_pattern_extension("*.*"), "");
    EXPECT_EQ(plat_file_pattern_extension("a*.len"), "");
}

}  // namespace
