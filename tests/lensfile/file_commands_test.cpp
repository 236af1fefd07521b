// The file commands run as typed: saving and opening lens files by name, the recent-file
// list and the lens folder, new lenses (the perfect lens against its closed form), folders,
// deleting, revert, the start-up name and the exit question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lensfile/file_commands.h"
#include "lensfile/file_names.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tests/lensfile/pref_fake.h"

namespace {

namespace fs = std::filesystem;

// Runs file commands as typed lines and checks what they leave behind: the lens in memory, the
// files on disk and the preference entries. A test on the fixture gets its own fake preference
// store, whose lens and text folders are the test's directory. The usual path is to build a lens,
// take its fingerprint, run a command, then compare the fingerprint and the preferences with what
// they were. The start-up and exit functions are called directly, since they are not typed
// commands. Where a command asks a question, the test may plug its own answer into the service
// table and put the defaults back afterwards.
class FileCommandsTest : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        file_commands_install();
    }
    void SetUp() override
    {
        LensFileTest::SetUp();
        // The fake has to exist before the entries are set. Both folders then point to the test's
        // own directory, so a relative name in a command resolves there.
        prefs = std::make_unique<pref_fake>();
        pref_fake::set(PREF_CURRENT_DIRECTORY, dir.string());
        pref_fake::set(PREF_CURRENT_TEXT_DIRECTORY, dir.string());
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the fake goes first, while the base fixture
        // still stands.
        prefs.reset();
        LensFileTest::TearDown();
    }
    // The tests count on this sample having its image at surface 4, which they use as a quick sign
    // that the right lens was read.
    static const sample_lens& achromat() { return sample_lenses()[1]; }
    // Errors of earlier commands are cleared first, so last_error() can only report this line. The
    // result is 0 on success.
    static int run(const std::string& line)
    {
        entry_errors().clear();
        return run1(line.c_str());
    }
    // With no error the result is an empty string, so a search in it fails the check instead of
    // calling back() on an empty list.
    static std::string last_error() { return entry_errors().empty() ? "" : entry_errors().back(); }
    // The lens's checksums and text hash, computed without writing.
    static std::string fingerprint()
    {
        // The numbers joined below are globals. Computing them here makes the string describe the
        // lens as it is now, not as it was at an earlier call.
        lens_checksums_compute();
        return std::to_string(lens_file_checksums.len) + "/" +
               std::to_string(lens_file_checksums.ope) + "/" +
               std::to_string(lens_file_checksums.opc) + "/" + std::to_string(lens_text_hash);
    }
    std::unique_ptr<pref_fake> prefs;
};

// The name is typed without an extension and the save adds ".len", so the preferences must hold
// the completed path and not the typed one.
TEST_F(FileCommandsTest, SaveAndOpenByNameKeepTheLensTheRecentListAndTheFolder)
{
    build(achromat());
    const std::string before = fingerprint();
    const double efl_before = efl();
    const fs::path other = dir / "other folder";
    fs::create_directory(other);
    const std::string saved = (other / "copy.len").string();

    // The quotes keep the path one argument although its folder name contains a blank.
    ASSERT_EQ(run("save_file 1 2 \"" + (other / "copy").string() + "\""), 0) << message_buffer;
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), saved);
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST), saved);
    EXPECT_EQ(pref_fake::get(PREF_CURRENT_DIRECTORY), other.string());  // absolute: its folder

    lens_new();
    // Guards the check after the open: if a new lens had the same fingerprint, an open that read
    // nothing would pass too.
    ASSERT_NE(fingerprint(), before);
    ASSERT_EQ(run("open 1 2 \"" + saved + "\" \"\" 0"), 0) << message_buffer;
    EXPECT_EQ(fingerprint(), before);
    // 99.9971813538607 from the prescription's own paraxial trace
    EXPECT_NEAR(efl(), 99.9971813538607, 5e-5);
    // Much tighter than the check against the outside value, because writing and reading the lens
    // must lose practically no digits.
    EXPECT_NEAR(efl(), efl_before, 1e-9);
}

TEST_F(FileCommandsTest, OpenOnlyAndSaveCopyLeaveTheRecentListAndFolder)
{
    build(achromat());
    pref_fake::set(PREF_MRU_FIRST, "first.len");
    const std::string copy = (dir / "copy.len").string();
    ASSERT_EQ(run("save_copy 1 2 \"" + copy + "\""), 0) << message_buffer;
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST), "first.len");
    // The copy lies in the folder that SetUp made current, so a change of folder by open_only
    // would not show. A different value makes it visible.
    pref_fake::set(PREF_CURRENT_DIRECTORY, "/elsewhere");
    lens_new();
    ASSERT_EQ(run("open_only 1 2 \"" + copy + "\" \"\" 0"), 0) << message_buffer;
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), copy);
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST), "first.len");
    EXPECT_EQ(pref_fake::get(PREF_CURRENT_DIRECTORY), "/elsewhere");
    EXPECT_EQ(lens.imsnbr, 4);
}

TEST_F(FileCommandsTest, RelativeNamesGoIntoTheLensFolderAndBlanksAreKept)
{
    build(achromat());
    fs::create_directory(dir / "sub dir");
    // The second name is a subfolder of the lens folder, so the file becomes "sub dir/two
    // words.len" below it.
    ASSERT_EQ(run("save_file 1 2 \"two words\" \"sub dir\""), 0) << message_buffer;
    EXPECT_TRUE(fs::exists(dir / "sub dir" / "two words.len"));
    EXPECT_EQ(pref_fake::get(PREF_CURRENT_DIRECTORY), dir.string());  // relative: unchanged
    lens_new();
    ASSERT_EQ(run("open 1 2 \"two words\" \"sub dir\" 0"), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 4);
}

TEST_F(FileCommandsTest, FailedOpenReportsAndKeepsTheLens)
{
    build(achromat());
    const std::string before = fingerprint();
    pref_fake::set(PREF_LENS_FILE, "kept.len");
    // The error must name "missing.len" although "missing" was typed: the extension is added
    // before the file is looked for, and the user sees the name that was really tried.
    EXPECT_NE(run("open 1 2 missing \"\" 0"), 0);
    EXPECT_NE(last_error().find("missing.len"), std::string::npos) << last_error();
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), "kept.len");
}

TEST_F(FileCommandsTest, SavingIntoAReadOnlyFolderFailsAndChangesNothing)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    build(achromat());
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    // Without write permission no file can be made in the folder. The execute permission stays,
    // because the check below must still be able to look inside it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    pref_fake::set(PREF_LENS_FILE, "kept.len");
    EXPECT_NE(run("save_file 1 2 \"" + (locked / "a").string() + "\""), 0);
    EXPECT_FALSE(fs::exists(locked / "a.len"));
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), "kept.len");
    // SetUp puts nothing in the recent list, so an empty first entry shows that the failed save
    // added no name.
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST), "");
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(FileCommandsTest, PerfectLensFollowsItsClosedForm)
{
    // The first three fields are typed into the command, the other three are expected from it.
    struct row {
        double f, m, r;
        double ebr, object_distance, obh;
    };
    // ebr = |r (1 - m) f / sqrt(1 - r^2 m^2)|, object distance (1 - 1/m) f, obh -1e-6 of it
    const double big = -1;  // m = 0: the new lens's object distance stays
    // First row worked through: 0.05 * 2 * 100 / sqrt(1 - 0.0025) = 10 / 0.99875 = 10.0125, and
    // the distance is (1 + 1) * 100 = 200. In the second row m is 0, the root is 1 and 0.05 * 100
    // = 5 remains.
    const row rows[] = {
        {100, -1, 0.05, 10.012523486435178, 200, -2.0e-4},
        {100, 0, 0.05, 5.0, big, 0},
        {100, -1, 0, 10.012523486435178, 200, -2.0e-4},         // r 0 becomes 0.05
        {0, -2, 0.1, 0.3 / std::sqrt(1 - 0.04), 1.5, -1.5e-6},  // f 0 becomes 1
    };
    for (const row& r : rows) {
        char line[200];
        // Seventeen significant digits carry a double through text and back unchanged, so the
        // typed value adds no error to the comparisons at 1e-12.
        std::snprintf(line, sizeof line, "new_lens perfect 2 0 %.17g %.17g %.17g", r.f, r.m, r.r);
        lens_new();
        const double th_before = surfaces[0].th;
        ASSERT_EQ(run(line), 0) << message_buffer;
        EXPECT_EQ(lens.imsnbr, 3);
        EXPECT_NEAR(lens.ebr, r.ebr, 1e-12) << line;
        // With m = 0 the formula would divide by zero, so there is no distance to set and the one
        // of the new lens must survive. The marker -1 is negative and cannot match a real row.
        if (r.object_distance == big) {
            EXPECT_EQ(surfaces[0].th, th_before) << line;
        } else {
            EXPECT_NEAR(surfaces[0].th, r.object_distance, 1e-12) << line;
            EXPECT_NEAR(lens.obh, r.obh, 1e-16) << line;
        }
        ASSERT_NE(surfaces[2].profile, nullptr);
        // The replacement of f = 0 by 1 must reach the stored profile, not just the values
        // computed from it.
        EXPECT_EQ(surfaces[2].profile->pfl, r.f == 0 ? 1.0 : r.f);
        EXPECT_EQ(surfaces[2].profile->pfm, r.m);
        EXPECT_STREQ(surfaces[2].note_text, "PERFECT");
        EXPECT_EQ(surfaces[2].thtyp, thickness_kind::marginal_height_solve);
        EXPECT_EQ(surfaces[1].grpcode, group_position::enters);
        EXPECT_EQ(surfaces[2].grpcode, group_position::leaves);
        EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), (dir / "perfect.len").string());
    }
}

TEST_F(FileCommandsTest, NewLensNamesAndRefusals)
{
    // With this preference set, a lens name typed without an extension is completed with ".vkl"
    // instead of ".len".
    pref_fake::flags()[PREF_VKL_LENS_EXTENSION] = 1;
    ASSERT_EQ(run("new_lens plain 0 3"), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 4);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), (dir / "plain.vkl").string());
    build(achromat());
    const std::string before = fingerprint();
    pref_fake::set(PREF_LENS_FILE, "kept.len");
    // The folder does not exist. The command must find that out before it replaces the lens, so
    // both the achromat and its file name stay.
    EXPECT_NE(run("new_lens \"/no/such/folder/x\" 0 3"), 0);
    EXPECT_NE(last_error().find("/no/such/folder/x"), std::string::npos) << last_error();
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), "kept.len");
}

TEST_F(FileCommandsTest, FoldersAreMadeAndRemovedInTheLensFolder)
{
    // A folder name with a dot in it is refused, and the error repeats the name.
    EXPECT_NE(run("make_folder 2 \"a.b\""), 0);
    EXPECT_NE(last_error().find("a.b"), std::string::npos) << last_error();
    EXPECT_FALSE(fs::exists(dir / "a.b"));
    ASSERT_EQ(run("make_folder 2 \"new set\""), 0) << message_buffer;
    EXPECT_TRUE(fs::is_directory(dir / "new set"));
    EXPECT_NE(run("make_folder 2 \"new set\""), 0);
    EXPECT_NE(last_error().find("exists"), std::string::npos) << last_error();
    ASSERT_EQ(run("remove_folder 2 \"new set\""), 0) << message_buffer;
    EXPECT_FALSE(fs::exists(dir / "new set"));
}

TEST_F(FileCommandsTest, DeleteChecksTheFileAndCreatesNone)
{
    // The error again carries the completed name. The existence check after it catches a delete
    // that opens the file for writing to test it and so creates it.
    EXPECT_NE(run("delete_lens_file 1 2 gone"), 0);
    EXPECT_NE(last_error().find("gone.len"), std::string::npos) << last_error();
    EXPECT_FALSE(fs::exists(dir / "gone.len"));
    std::ofstream(dir / "there.len") << "x";
    ASSERT_EQ(run("delete_lens_file 1 2 there"), 0) << message_buffer;
    EXPECT_FALSE(fs::exists(dir / "there.len"));
}

TEST_F(FileCommandsTest, ALensFileCannotRunFileCommands)
{
    build(achromat());
    const std::string victim = (dir / "victim.len").string();
    // The file has to exist before the read; otherwise its survival would prove nothing.
    std::ofstream(victim) << "keep";
    const std::string lens_text = written();
    // a line that would delete a file, put after the header of a real lens file
    const size_t header_end = lens_text.find('\n');
    // The cut is one past the line feed, so the header stays whole and the inserted command stands
    // on a line of its own, ended like the others.
    const std::string text = lens_text.substr(0, header_end + 1) + "delete_lens_file 1 2 \"" +
                             victim + "\"\r\n" + lens_text.substr(header_end + 1);
    read_text(text);
    EXPECT_TRUE(fs::exists(victim));
    // The command must be counted as a failed line and not skipped in silence.
    EXPECT_GE(last_lens_read.failed_lines, 1);
}

TEST_F(FileCommandsTest, RevertReadsTheFileBack)
{
    build(achromat());
    const std::string saved = (dir / "r.len").string();
    ASSERT_EQ(run("save_file 1 2 \"" + saved + "\""), 0) << message_buffer;
    const std::string before = fingerprint();
    ASSERT_EQ(run("EBR 12"), 0) << message_buffer;
    // Brings the lens up to date after the typed change, before its fingerprint is taken.
    lens_update(nullptr);
    ASSERT_NE(fingerprint(), before);
    // nobody answers the question: no save, then the file is read again
    ASSERT_EQ(run("revert"), 0) << message_buffer;
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), saved);
}

// Arguments are joined with blanks up to the first one that ends in a lens extension, because a
// shell splits an unquoted path at its blanks. "/my", "lenses/a" and "b.LEN" give "/my lenses/a
// b.LEN". The search stops at "x.vkl", so "y.len" is ignored, and "a.len.bak" does not count since
// only the ending decides.
TEST(StartLensName, TheFirstLensArgumentJoinedWithTheOnesBeforeIt)
{
    struct row {
        std::vector<const char*> args;
        const char* name;
    };
    const row rows[] = {
        {{"veskapp", "/data/achromat.len"}, "/data/achromat.len"},
        {{"veskapp", "/my", "lenses/a", "b.LEN"}, "/my lenses/a b.LEN"},
        {{"veskapp", "x.vkl", "y.len"}, "x.vkl"},
        {{"veskapp", ".len"}, ""},  // four characters are no name
        {{"veskapp", "a.len.bak"}, ""},
        {{"veskapp"}, ""},
    };
    for (const row& r : rows) {
        std::vector<char*> argv;
        // The cast only fits the signature of main's argv. These are string literals, so the
        // function must not write through the pointers.
        for (const char* a : r.args) argv.push_back(const_cast<char*>(a));
        // Unlike main's argv, this one has no null pointer at its end, so the count alone must
        // bound the search.
        EXPECT_EQ(start_lens_name(int(argv.size()), argv.data()), r.name);
    }
}

TEST_F(FileCommandsTest, StartUpOpensTheNamedFileAndSetsTheFolder)
{
    build(achromat());
    const fs::path folder = dir / "with blank";
    fs::create_directory(folder);
    const std::string saved = (folder / "a.len").string();
    ASSERT_EQ(write_lens_file_named(saved.c_str(), nullptr), 0);
    const std::string before = fingerprint();
    lens_new();
    // the shell split the path at its blank
    const std::string first = (dir / "with").string();
    // Joined with one blank, the two pieces give the saved path again. The array holds only
    // pointers, so the string behind the first piece must outlive the call.
    std::vector<char*> argv = {const_cast<char*>("veskapp"), const_cast<char*>(first.c_str()),
                               const_cast<char*>("blank/a.len")};
    ASSERT_EQ(open_start_lens_args(int(argv.size()), argv.data()), 0) << message_buffer;
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), saved);
    EXPECT_EQ(pref_fake::get(PREF_CURRENT_DIRECTORY), folder.string());
    // a quote in the name reaches no command line
    const std::string odd = (dir / "q\" delete_lens_file 1 2 x \".len").string();
    ASSERT_EQ(write_lens_file_named(odd.c_str(), nullptr), 0);
    std::vector<char*> argv2 = {const_cast<char*>("veskapp"), const_cast<char*>(odd.c_str())};
    // Pasted between quotes into a command line, this name would end at its inner quote and the
    // rest would be read as further words. The exact name in the preference shows that it was
    // passed whole.
    EXPECT_EQ(open_start_lens_args(2, argv2.data()), 0) << message_buffer;
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), odd);
}

TEST_F(FileCommandsTest, ExitKeepsTheNameOfAnUnchangedLensAndDropsASmallOne)
{
    build(achromat());
    const std::string saved = (dir / "x.len").string();
    ASSERT_EQ(run("save_file 1 2 \"" + saved + "\""), 0) << message_buffer;
    // The lens equals its file here, so there is nothing to lose and the name stays.
    EXPECT_EQ(exit_lens_check(), 0);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), saved);
    // a changed lens with nobody to answer: not saved, the name is dropped
    ASSERT_EQ(run("EBR 12"), 0);
    lens_update(nullptr);
    // Read after the change but before the exit check, so equal text afterwards proves that the
    // exit wrote nothing.
    const std::string on_disk = file_text(saved);
    EXPECT_EQ(exit_lens_check(), 0);
    EXPECT_EQ(pref_fake::get(PREF_LENS_FILE), "");
    EXPECT_EQ(file_text(saved), on_disk);
}

// Revert asks whether to save the changes first; Enter (the default button) must read the
// file back as it is, so only an explicit yes writes the changes.
TEST_F(FileCommandsTest, RevertWithTheDefaultAnswerKeepsTheFile)
{
    build(achromat());
    const std::string saved = (dir / "r.len").string();
    ASSERT_EQ(run("save_file 1 2 \"" + saved + "\""), 0) << message_buffer;
    const std::string on_disk = file_text(saved);
    const std::string before = fingerprint();
    // A static can be used in the lambda without a capture. It keeps its value if the test is
    // repeated in one process, hence the reset on the next line.
    static int asked = 0;
    asked = 0;
    // the user presses Enter: the answer is the question's default button
    lens_file_ui_service.ask_yes_no_cancel = [](int, const char*, int keep_work, int) {
        ++asked;
        return keep_work;
    };
    ASSERT_EQ(run("EBR 12"), 0);
    lens_update(nullptr);
    ASSERT_EQ(run("revert"), 0) << message_buffer;
    lens_file_ui_service = lens_file_ui_services{};
    // Exactly one question: the file stayed as it was because of the answer, not because nobody
    // was asked.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(file_text(saved), on_disk) << "Enter at revert wrote the changes";
    EXPECT_EQ(fingerprint(), before) << "the file was not read back";
}

// A program told to end keeps a change that nobody could decline in a recovery copy; a no that
// the user gave at the terminal drops the change, with no copy.
TEST_F(FileCommandsTest, TheRecoveryCopyIsWrittenOnlyForANoThatNobodyGave)
{
    // Both rounds give the same answer and differ only in who gave it. Each has its own file name,
    // so a copy from the first round cannot disturb the second.
    for (const bool nobodys : {true, false}) {
        build(achromat());
        const fs::path saved = dir / (nobodys ? "n.len" : "u.len");
        ASSERT_EQ(run("save_file 1 2 \"" + saved.string() + "\""), 0) << message_buffer;
        ASSERT_EQ(run("EBR 12"), 0);
        lens_update(nullptr);
        static bool by_nobody = false;
        by_nobody = nobodys;
        // The answer 1 is the no of this question.
        lens_file_ui_service.ask_yes_no_cancel = [](int, const char*, int, int) { return 1; };
        lens_file_ui_service.answer_was_nobodys = [] { return by_nobody; };
        exit_lens_keep_recovery(true);
        EXPECT_EQ(exit_lens_check(), 0);
        // Switched off again at once, so that later exit checks in the same process write no
        // recovery copy.
        exit_lens_keep_recovery(false);
        lens_file_ui_service = lens_file_ui_services{};
        const fs::path copy = dir / (nobodys ? "n.recovered.len" : "u.recovered.len");
        EXPECT_EQ(fs::exists(copy), nobodys);
        if (nobodys) {
            // The copy must hold the changed value, not the one that was saved before.
            EXPECT_NE(file_text(copy.string()).find("EBR  12"), std::string::npos)
                << file_text(copy.string());
        }
    }
}

}  // namespace

// With the common umask 022 a newly created file would get mode 0644. A save that puts a new file
// in place of the old one must therefore carry the old mode over.
TEST_F(FileCommandsTest, ASavedLensKeepsTheModeOfItsFile)
{
    build(achromat());
    const fs::path path = dir / "private.len";
    ASSERT_EQ(write_lens_file_named(path.c_str(), nullptr), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // the lens's own file, so the save replaces it without asking
    pref_fake::set(PREF_LENS_FILE, path.string());
    ASSERT_EQ(run("save_file 1 2 \"" + path.string() + "\""), 0) << message_buffer;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type, which st_mode holds as well, and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The edit window's text goes to its file; a link planted at the name an earlier save used
// for its temporary file is not followed.
TEST_F(FileCommandsTest, TheEditTextSaveFollowsNoPlantedLink)
{
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, dir / "notes.txt.vk-tmp");
    const auto saved = file_command_service.edit_window_text;
    file_command_service.edit_window_text = [] { return std::string("edited\n"); };
    pref_fake::set(PREF_EDIT_FILE, (dir / "notes.txt").string());
    // The result is kept and checked later, because a failing ASSERT leaves the test at once and
    // the replaced hook would stay in place.
    const int r = run("editwin_save");
    file_command_service.edit_window_text = saved;
    ASSERT_EQ(r, 0) << last_error();
    EXPECT_EQ(file_text(dir / "notes.txt"), "edited\n");
    EXPECT_EQ(file_text(victim), "precious\n");
}
