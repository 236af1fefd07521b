// Saving a user file whole or not at all: the new file beside the target, the mode kept, a
// link's file written and the link kept, leftovers of a killed save removed, names planted
// in the folder never followed, and the refusals.
#include "platform/atomic_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

class AtomicSave : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = make_temp_dir("vk_atomic_save");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    int entries() const
    {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
        return n;
    }
    static mode_t mode_of(const fs::path& p)
    {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

}  // namespace

TEST_F(AtomicSave, ReplacesTheFileAndLeavesNothingElse)
{
    write(dir / "a.len", "old");
    ASSERT_EQ(plat_save_whole((dir / "a.len").string(), "new text"), 0);
    EXPECT_EQ(file_text(dir / "a.len"), "new text");
    EXPECT_EQ(entries(), 1);
}

TEST_F(AtomicSave, AnExistingFileKeepsItsMode)
{
    for (const mode_t mode : {0600, 0640, 0644}) {
        write(dir / "a.len", "old");
        ASSERT_EQ(::chmod((dir / "a.len").c_str(), mode), 0);
        ASSERT_EQ(plat_save_whole((dir / "a.len").string(), "new"), 0);
        EXPECT_EQ(mode_of(dir / "a.len"), mode) << std::oct << mode;
    }
}

TEST_F(AtomicSave, ALinkKeepsPointingAtItsFileWhichTakesTheText)
{
    fs::create_directory(dir / "real");
    write(dir / "real/a.len", "old");
    fs::create_symlink("real/a.len", dir / "link.len");
    ASSERT_EQ(plat_save_whole((dir / "link.len").string(), "through the link"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.len"));
    EXPECT_EQ(file_text(dir / "real/a.len"), "through the link");
}

// Only this program's own new files are leftovers: a user's "x.len.backup" or
// "x.len.draft1" has the shape mkstemp gives a suffix but is never removed.
TEST_F(AtomicSave, LeftoversOfAKilledSaveGoAtTheNextSaveOfThatFileOnly)
{
    write(dir / "a.len", "old");
    write(dir / ".a.len.vesk-Xy12ab", "half a save");
    write(dir / ".a.len.vesk-Now123", "a save running in another process");
    write(dir / ".b.len.vesk-Qw34er", "another file's leftover");
    fs::create_symlink("a.len", dir / ".a.len.vesk-Zz99zz");  // a link is never a leftover
    const char* users[] = {"a.len.backup", "a.len.draft1", "a.len.Xy12ab", "a.len.keep",
                           ".a.len.vesk-toolong1"};
    for (const char* name : users) write(dir / name, name);
    // a killed save's file was last written before this save; the running one's is new
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".a.len.vesk-Xy12ab", ".b.len.vesk-Qw34er", "a.len.backup",
                             "a.len.draft1", "a.len.Xy12ab", ".a.len.vesk-toolong1"})
        fs::last_write_time(dir / name, past);
    ASSERT_EQ(plat_save_whole((dir / "a.len").string(), "new"), 0);
    EXPECT_FALSE(fs::exists(dir / ".a.len.vesk-Xy12ab"));
    EXPECT_TRUE(fs::exists(dir / ".a.len.vesk-Now123"));
    EXPECT_TRUE(fs::exists(dir / ".b.len.vesk-Qw34er"));
    EXPECT_TRUE(fs::is_symlink(dir / ".a.len.vesk-Zz99zz"));
    for (const char* name : users) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file_text(dir / name), name);
    }
}

// The new file is hidden and carries the marker, whatever the folder of the target.
TEST_F(AtomicSave, TheNewFileCarriesTheMarkerBesideTheTarget)
{
    plat_save_file save;
    ASSERT_EQ(plat_save_begin(save, (dir / "a.len").string()), 0);
    const std::string name = fs::path(save.temporary).filename().string();
    EXPECT_EQ(fs::path(save.temporary).parent_path(), dir);
    EXPECT_EQ(name.rfind(".a.len.vesk-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".a.len.vesk-").size() + 6);
    plat_save_abandon(save);
    EXPECT_EQ(entries(), 0);
}

// Another user's link in a sticky world-writable folder is refused, as the kernel refuses
// to follow it at an open: neither the file it names nor a new file it points at is
// written. This user's own link there, and another user's link in a folder that is not
// shared, are followed.
TEST_F(AtomicSave, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that another user owns";
    fs::create_directory(dir / "shared");
    fs::create_directory(dir / "private");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    write(dir / "victim.txt", "the victim's text");
    ASSERT_EQ(::chmod((dir / "victim.txt").c_str(), 0640), 0);
    auto plant = [&](const fs::path& link, const fs::path& to, uid_t owner) {
        fs::create_symlink(to, link);
        ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
    };
    plant(dir / "shared/lens.dxf", dir / "victim.txt", 65534);
    plant(dir / "shared/lens.igs", dir / "victim-new.txt", 65534);
    EXPECT_EQ(plat_save_whole((dir / "shared/lens.dxf").string(), "DXF"),
              plat_save_error::link_refused);
    EXPECT_EQ(plat_save_whole((dir / "shared/lens.igs").string(), "IGES"),
              plat_save_error::link_refused);
    EXPECT_EQ(file_text(dir / "victim.txt"), "the victim's text");
    EXPECT_EQ(mode_of(dir / "victim.txt"), 0640u);
    EXPECT_FALSE(fs::exists(dir / "victim-new.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "shared/lens.dxf"));

    plant(dir / "shared/mine.len", dir / "mine.len", geteuid());
    EXPECT_EQ(plat_save_whole((dir / "shared/mine.len").string(), "mine"), 0);
    EXPECT_EQ(file_text(dir / "mine.len"), "mine");
    plant(dir / "private/theirs.len", dir / "theirs.len", 65534);
    EXPECT_EQ(plat_save_whole((dir / "private/theirs.len").string(), "theirs"), 0);
    EXPECT_EQ(file_text(dir / "theirs.len"), "theirs");
}

TEST_F(AtomicSave, ANamePlantedAtAFixedTemporaryNameIsNotFollowed)
{
    write(dir / "victim", "precious");
    for (const char* planted : {"t.cdb.tmp", "t.cdb.vk-tmp"})
        fs::create_symlink(dir / "victim", dir / planted);
    ASSERT_EQ(plat_save_whole((dir / "t.cdb").string(), "table"), 0);
    EXPECT_EQ(file_text(dir / "victim"), "precious");
    EXPECT_EQ(file_text(dir / "t.cdb"), "table");
}

TEST_F(AtomicSave, WhatIsNoPlainFileIsNotReplaced)
{
    fs::create_directory(dir / "folder.len");
    EXPECT_EQ(plat_save_whole((dir / "folder.len").string(), "x"), plat_save_error::not_regular);
    fs::create_symlink("/dev/null", dir / "null.len");
    EXPECT_EQ(plat_save_whole((dir / "null.len").string(), "x"), plat_save_error::not_regular);
    EXPECT_TRUE(fs::is_directory(dir / "folder.len"));
    EXPECT_EQ(entries(), 2);
}

TEST_F(AtomicSave, AReadOnlyFolderIsNamedAsTheReason)
{
    write(dir / "a.len", "old");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    const std::string path = (dir / "a.len").string();
    if (geteuid() != 0) {
        EXPECT_EQ(plat_save_whole(path, "new"), plat_save_error::folder_read_only);
    } else {
        // root writes anywhere: the save runs as another user, for whom the folder is read-only
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            _exit(plat_save_whole(path, "new") == plat_save_error::folder_read_only ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(file_text(dir / "a.len"), "old");
    EXPECT_EQ(entries(), 1);
}

// The save of a plain user: as this process, or when it runs as root (who writes anything)
// in a child as another user, who owns the test's folder and its files for it.
int save_as_plain_user(const fs::path& dir, const std::string& path, const std::string& text)
{
    if (geteuid() != 0) return plat_save_whole(path, text);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (::lchown(e.path().c_str(), 65534, 65534) != 0) return 100;
    if (::chown(dir.c_str(), 65534, 65534) != 0) return 100;
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(-plat_save_whole(path, text));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 100;
    return -WEXITSTATUS(status);
}

// The rename over a file needs only the folder's permission: a file of mode 0444 would be
// replaced where the shell refuses to write it. The save refuses it too, and says why.
TEST_F(AtomicSave, AReadOnlyFileIsNotReplaced)
{
    write(dir / "a.len", "old");
    write(dir / "b.len", "old");
    ASSERT_EQ(::chmod((dir / "a.len").c_str(), 0444), 0);
    EXPECT_EQ(save_as_plain_user(dir, (dir / "a.len").string(), "new"),
              plat_save_error::file_read_only);
    EXPECT_EQ(file_text(dir / "a.len"), "old");
    EXPECT_EQ(mode_of(dir / "a.len"), 0444u);
    // the same user's writable file beside it is saved
    EXPECT_EQ(save_as_plain_user(dir, (dir / "b.len").string(), "new"), 0);
    EXPECT_EQ(file_text(dir / "b.len"), "new");
    EXPECT_EQ(entries(), 2);
}

// In a chain of links, the link that may not be followed is named, not the first.
TEST_F(AtomicSave, TheRefusedLinkOfAChainIsTheOneNamed)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that another user owns";
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    write(dir / "victim.txt", "the victim's text");
    fs::create_symlink(dir / "victim.txt", dir / "shared/theirs.len");
    ASSERT_EQ(::lchown((dir / "shared/theirs.len").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir / "shared/theirs.len", dir / "mine.len");
    EXPECT_EQ(plat_save_whole((dir / "mine.len").string(), "x"), plat_save_error::link_refused);
    EXPECT_EQ(plat_save_refused_link((dir / "mine.len").string()),
              (dir / "shared/theirs.len").string());
    EXPECT_EQ(plat_save_refused_link((dir / "victim.txt").string()), "");
    EXPECT_EQ(file_text(dir / "victim.txt"), "the victim's text");
}

TEST_F(AtomicSave, AnAbandonedSaveLeavesTheTargetAsItWas)
{
    write(dir / "a.len", "old");
    plat_save_file save;
    ASSERT_EQ(plat_save_begin(save, (dir / "a.len").string()), 0);
    std::fputs("partial", save.file);
    plat_save_abandon(save);
    EXPECT_EQ(file_text(dir / "a.len"), "old");
    EXPECT_EQ(entries(), 1);
    // a failed write is a failed save
    ASSERT_EQ(plat_save_begin(save, (dir / "a.len").string()), 0);
    save.failed = true;
    EXPECT_EQ(plat_save_finish(save), plat_save_error::incomplete);
    EXPECT_EQ(file_text(dir / "a.len"), "old");
    EXPECT_EQ(entries(), 1);
}

// A save that need not reach the disk is whole or nothing all the same, and the next save of
// the same file is durable again.
TEST_F(AtomicSave, ASaveThatIsNotDurableStillReplacesTheFileWhole)
{
    write(dir / "a.len", "old");
    plat_save_file save;
    ASSERT_EQ(plat_save_begin(save, (dir / "a.len").string()), 0);
    save.durable = false;
    std::fputs("checkpoint", save.file);
    ASSERT_EQ(plat_save_finish(save), 0);
    EXPECT_EQ(file_text(dir / "a.len"), "checkpoint");
    EXPECT_EQ(entries(), 1);
    EXPECT_TRUE(save.durable);
    ASSERT_EQ(plat_save_begin(save, (dir / "a.len").string()), 0);
    save.durable = false;
    save.failed = true;
    EXPECT_EQ(plat_save_finish(save), plat_save_error::incomplete);
    EXPECT_EQ(file_text(dir / "a.len"), "checkpoint");
    EXPECT_EQ(entries(), 1);
}
