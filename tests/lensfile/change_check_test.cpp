// Snapshots, revert and the question before a changed lens is replaced.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/lensfile/lens_file_fixture.h"
#include "messages/lens_file.h"

namespace {

std::vector<int>& questions()
{
    static std::vector<int> asked;
    return asked;
}
// Each question's default button (Enter) and the answer it takes with nobody to answer.
struct asked_defaults {
    int message, keep_work, keep_files;
    bool operator==(const asked_defaults&) const = default;
};
std::vector<asked_defaults>& defaults()
{
    static std::vector<asked_defaults> asked;
    return asked;
}
int answer = 1;

class ChangeCheck : public LensFileTest {
protected:
    void SetUp() override
    {
        LensFileTest::SetUp();
        questions().clear();
        answer = 1;
        defaults().clear();
        lens_file_ui_service.ask_yes_no_cancel = [](int message, const char*, int keep_work,
                                                    int keep_files) {
            questions().push_back(message);
            defaults().push_back({message, keep_work, keep_files});
            return answer;
        };
    }
    void TearDown() override
    {
        lens_file_ui_service = lens_file_ui_services{};
        for (int n : {-1496, -1497}) std::remove(snapshot_path(n).c_str());
        LensFileTest::TearDown();
    }
};

TEST_F(ChangeCheck, SnapshotsLiveInAFolderOfTheUsersOwn)
{
    const std::string p = snapshot_path(-1496);
    ASSERT_FALSE(p.empty());
    struct stat st {};
    ASSERT_EQ(::stat(snapshot_folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_NE(p.find(std::to_string(::getpid())), std::string::npos);
    EXPECT_NE(snapshot_path(-1496), snapshot_path(-1497));
}

TEST_F(ChangeCheck, AnUnchangedLensIsNotAskedAbout)
{
    build(sample_lenses()[1]);
    lens_snapshot_save(-1496);
    EXPECT_TRUE(std::filesystem::exists(snapshot_path(-1496)));
    EXPECT_EQ(lens_snapshot_unchanged(-1496), 1);
    EXPECT_TRUE(questions().empty());
    ASSERT_EQ(run1("EBR 12"), 0);
    answer = -9999;
    EXPECT_EQ(lens_snapshot_unchanged(-1496), -9999);
    EXPECT_EQ(questions(), std::vector<int>{msg_snapshot_changed});
}

TEST_F(ChangeCheck, RestoreBringsBackTheLensAndItsFileName)
{
    build(sample_lenses()[1]);
    preference_set_string(PREF_LENS_FILE, "/somewhere/achromat.len");
    lens_snapshot_save(-1496);
    preference_set_string(PREF_LENS_FILE, "/elsewhere/other.len");
    ASSERT_EQ(run1("EBR 3"), 0);
    surfaces[2].cv = 1 / 77.0;
    lens_snapshot_restore(-1496, 1);
    EXPECT_DOUBLE_EQ(lens.ebr, 10.0);
    EXPECT_NEAR(surfaces[2].cv, 1 / -38.67, 1e-15);
    EXPECT_STREQ(preference_text(PREF_LENS_FILE), "/somewhere/achromat.len");
    EXPECT_FALSE(std::filesystem::exists(snapshot_path(-1496)));
    EXPECT_EQ(flag_test(flag::snapshot_restoring), 0);

    // mode -1 reads it back and keeps it; mode 0 only deletes it
    lens_snapshot_save(-1497);
    ASSERT_EQ(run1("EBR 4"), 0);
    lens_snapshot_restore(-1497, -1);
    EXPECT_DOUBLE_EQ(lens.ebr, 10.0);
    EXPECT_TRUE(std::filesystem::exists(snapshot_path(-1497)));
    ASSERT_EQ(run1("EBR 4"), 0);
    lens_snapshot_restore(-1497, 0);
    EXPECT_DOUBLE_EQ(lens.ebr, 4.0);
    EXPECT_FALSE(std::filesystem::exists(snapshot_path(-1497)));
}

TEST_F(ChangeCheck, WithRevertOffNoSnapshotIsTakenButAChangeIsStillAsked)
{
    lens_new();
    lens_new_baseline_compute();
    preference_set_flag(PREF_REVERT_ENABLE, 0);
    lens_snapshot_save(-1496);
    EXPECT_FALSE(std::filesystem::exists(snapshot_path(-1496)));
    ASSERT_EQ(run1("EBR 3"), 0);
    EXPECT_EQ(lens_snapshot_unchanged(-1496), 1);
    lens_snapshot_restore(-1496, 1);
    EXPECT_DOUBLE_EQ(lens.ebr, 3.0);
    EXPECT_TRUE(questions().empty());
    // leaving the changed lens asks all the same
    EXPECT_EQ(save_if_changed(), 1);
    EXPECT_EQ(questions(), std::vector<int>{msg_save_new_lens});
}

TEST_F(ChangeCheck, TheQuestionDependsOnTheFileTheLensCameFrom)
{
    lens_new();
    lens_new_baseline_compute();
    EXPECT_EQ(save_if_changed(), 0) << "the new lens is unchanged";
    ASSERT_EQ(run1("EBR 3"), 0);
    EXPECT_EQ(save_if_changed(), 1);

    // read from a file of this version: unchanged, then changed
    const std::string current = path("current.len");
    build(sample_lenses()[1]);
    ASSERT_EQ(write_lens_file_named(current.c_str(), nullptr), 0);
    ASSERT_EQ(read_lens_file_named(current.c_str(), nullptr), 0);
    preference_set_string(PREF_LENS_FILE, current.c_str());
    EXPECT_EQ(save_if_changed(), 0);
    ASSERT_EQ(run1("EBR 11"), 0);
    EXPECT_EQ(save_if_changed(), 1);

    // read from an older file: the older question
    std::string text = file_text(current);
    const std::string older = path("older.len");
    write_text(older, "VESK 5.0 0 0 0" + text.substr(text.find("\r\n")));
    ASSERT_EQ(read_lens_file_named(older.c_str(), nullptr), 0);
    preference_set_string(PREF_LENS_FILE, older.c_str());
    EXPECT_EQ(save_if_changed(), 1);
    EXPECT_EQ(questions(),
              (std::vector<int>{msg_save_new_lens, msg_save_changes, msg_save_changes_old}));

    // yes runs the save command; a save that fails (its folder is missing) is reported as such
    preference_set_string(PREF_LENS_FILE, path("missing/older.len").c_str());
    answer = 0;
    EXPECT_EQ(save_if_changed(), -9998);
    answer = -9999;
    EXPECT_EQ(save_if_changed(), -9999);
}

TEST_F(ChangeCheck, AReadWithFailingLinesCountsAsChanged)
{
    std::string text = file_text(sample_path("achromat.len"));
    text.insert(text.find("END  4"), "NO_SUCH_KEYWORD 1\r\n");
    const std::string p = path("broken.len");
    write_text(p, text);
    ASSERT_EQ(read_lens_file_named(p.c_str(), nullptr), 0);
    EXPECT_EQ(last_lens_read.failed_lines, 1);
    preference_set_string(PREF_LENS_FILE, p.c_str());
    // the lens is what the file says (its header checksums are those of the good lines), but
    // saving over it would lose the line that failed: the user is asked
    EXPECT_EQ(save_if_changed(), 1);
    EXPECT_EQ(questions().size(), 1u);
}

// Every question of the lens files: Enter gives the answer that keeps the work (the sheet's
// edits, the changed lens written, the file that the save would replace), and nobody answering
// gives the one that leaves the files as they are (no).
TEST_F(ChangeCheck, EachQuestionsDefaultKeepsTheWorkAndNobodyChangesAFile)
{
    build(sample_lenses()[1]);
    const std::string own = path("own.len");
    ASSERT_EQ(write_lens_file_named(own.c_str(), nullptr), 0);
    ASSERT_EQ(read_lens_file_named(own.c_str(), nullptr), 0);
    preference_set_string(PREF_LENS_FILE, own.c_str());
    lens_snapshot_save(-1496);
    ASSERT_EQ(run1("EBR 12"), 0);
    // the sheet's question: yes discards, so no is the default
    EXPECT_EQ(lens_snapshot_unchanged(-1496), 1);
    // leaving the changed lens: yes saves it, the default
    EXPECT_EQ(save_if_changed(), 1);
    // writing over another file: yes replaces it, so no is the default
    const std::string other = path("other.len");
    write_text(other, "not a lens\n");
    EXPECT_EQ(lens_overwrite_confirm(other, true), -9998);
    // the file was read with refused lines: yes loses them, so no is the default
    std::string text = file_text(sample_path("achromat.len"));
    text.insert(text.find("END  4"), "NO_SUCH_KEYWORD 1\r\n");
    const std::string broken = path("broken.len");
    write_text(broken, text);
    ASSERT_EQ(read_lens_file_named(broken.c_str(), nullptr), 0);
    preference_set_string(PREF_LENS_FILE, broken.c_str());
    EXPECT_EQ(save_if_changed(), 1);
    const std::vector<asked_defaults> expected = {{msg_snapshot_changed, 1, 1},
                                                  {msg_save_changes, 0, 1},
                                                  {msg_replace_file, 1, 1},
                                                  {msg_save_loses_lines, 1, 1}};
    EXPECT_EQ(defaults(), expected);
}

}  // namespace
