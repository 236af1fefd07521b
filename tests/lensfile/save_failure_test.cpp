// A lens save that the disk refuses names the system's own cause (a full disk says "No space
// left on device", a file over the size limit "File too large") and what was kept, and the
// recovery copy that cannot be written says so in one sentence with that cause.
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lensfile/file_commands.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// While it lives, no file of this process may grow past a few bytes: its writes fail with
// EFBIG as on a full disk. The signal SIGXFSZ is left as a user has it: the save must not let
// it end the process.
class file_size_limit {
public:
    file_size_limit()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = 16;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~file_size_limit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

class SaveFailure : public LensFileTest {
protected:
    void TearDown() override
    {
        if (!full.empty()) ::umount2(full.c_str(), MNT_DETACH);
        LensFileTest::TearDown();
    }
    // A small file system of its own, filled to the last byte; false when none can be mounted
    // (not the superuser, or a container that allows no mount).
    bool full_disk()
    {
        const fs::path at = dir / "full";
        fs::create_directory(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
        full = at.string();
        std::ofstream filler(at / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int k = 0; k < 64 && filler; ++k) filler << block;
        return true;
    }
    std::string full;
};

TEST_F(SaveFailure, AFileOverTheSizeLimitIsNamedByItsCause)
{
    build(sample_lenses()[1]);
    const std::string target = path("kept.len");
    write_text(target, "the old file\r\n");
    int r = 0;
    {
        file_size_limit limit;
        ASSERT_TRUE(limit.ok());
        r = write_lens_file_named(target.c_str(), nullptr);
    }
    EXPECT_EQ(r, -9998);
    EXPECT_EQ(std::string(message_buffer), "The lens was not saved: " + target +
                                               " could not be written completely (" +
                                               std::strerror(EFBIG) + "); the old file is kept.");
    EXPECT_EQ(file_text(target), "the old file\r\n");
}

// A save to a new name that the disk refuses says that no file was made: there was no old
// file to keep, and saying that one is kept sends the user looking for it.
TEST_F(SaveFailure, ASaveToANewNameSaysNoFileWasMade)
{
    build(sample_lenses()[1]);
    const std::string target = path("new.len");
    int r = 0;
    {
        file_size_limit limit;
        ASSERT_TRUE(limit.ok());
        r = write_lens_file_named(target.c_str(), nullptr);
    }
    EXPECT_EQ(r, -9998);
    EXPECT_EQ(std::string(message_buffer),
              "The lens was not saved: " + target + " could not be written completely (" +
                  std::strerror(EFBIG) + "), and no file of that name was made.");
    EXPECT_FALSE(fs::exists(target));
    for (const auto& e : fs::directory_iterator(dir))  // nor a new file beside it
        EXPECT_EQ(e.path().filename().string().find("new.len"), std::string::npos) << e.path();
}

TEST_F(SaveFailure, AFullDiskSaysSo)
{
    if (!full_disk()) GTEST_SKIP() << "no file system can be mounted here";
    build(sample_lenses()[1]);
    const std::string target = full + "/kept.len";
    EXPECT_EQ(write_lens_file_named(target.c_str(), nullptr), -9998);
    EXPECT_NE(std::string(message_buffer).find("(No space left on device)"), std::string::npos)
        << message_buffer;
    EXPECT_EQ(std::string(message_buffer).find("old file"), std::string::npos) << message_buffer;
    EXPECT_FALSE(fs::exists(target));
}

// The recovery copy that cannot be written: one sentence, with the cause at its end.
TEST_F(SaveFailure, AnUnwrittenRecoveryCopyIsOneSentence)
{
    build(sample_lenses()[1]);
    preference_set_string(PREF_LENS_FILE, path("gone.len").c_str());
    entry_errors().clear();
    {
        file_size_limit limit;
        ASSERT_TRUE(limit.ok());
        EXPECT_TRUE(exit_lens_recover_now());
    }
    std::string shown;
    for (const std::string& e : entry_errors())
        if (e.find("recovery copy") != std::string::npos) shown = e;
    EXPECT_EQ(shown, "The changed lens could not be written to the recovery copy " +
                         path("gone.recovered.len") + ": " + std::strerror(EFBIG) + ".");
    EXPECT_FALSE(fs::exists(path("gone.recovered.len")));
}

}  // namespace
