// Non-window platform services: paths, case fallback, environment, temporary directory,
// file times, the profile store and the monotonic clock.
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The tests call the platform functions against real files, environment variables and the running
// program, and compare what comes back with exact values. Those that need files build a
// temp_folder, whose constructor makes a fresh directory and whose destructor removes it with its
// contents. Environment variables belong to the whole process, so a value set in one test stays
// visible to the next until it is put back or unset.
struct temp_folder {
    fs::path path;
    temp_folder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer rather
        // than a temporary or a constant string.
        std::string t = (fs::temp_directory_path() / "vkplatXXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~temp_folder() { fs::remove_all(path); }
};

}  // namespace

TEST(Paths, JoinAcceptsBothSeparators)
{
    // Exactly one slash ends up between two non-empty parts, backslashes on either side become
    // slashes, and an empty part adds no separator.
    struct {
        const char* dir;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/a/b", "c.amo", "/a/b/c.amo"},
        {"/a/b/", "c.amo", "/a/b/c.amo"},
        {"/a/b", "/c.amo", "/a/b/c.amo"},
        {"/a", "bin\\amo\\vkx.amo", "/a/bin/amo/vkx.amo"},
        {"C:\\x", "y", "C:/x/y"},
        {"", "y", "y"},
        {"/a", "", "/a"},
        {"/", "etc", "/etc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat_path_join(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
    EXPECT_EQ(plat_normalize_separators("a\\b\\c"), "a/b/c");
}

TEST(Paths, CaseInsensitiveFallback)
{
    temp_folder t;
    fs::create_directories(t.path / "Bin" / "AMO");
    std::ofstream(t.path / "Bin" / "AMO" / "VkRtMsgs.Amo") << "x";
    std::string exact = (t.path / "Bin/AMO/VkRtMsgs.Amo").string();
    EXPECT_EQ(plat_resolve_case((t.path / "bin/amo/vkrtmsgs.amo").string()), exact);
    EXPECT_EQ(plat_resolve_case(exact), exact);
    EXPECT_EQ(plat_resolve_case((t.path / "bin\\amo\\VKRTMSGS.AMO").string()), exact);
    // The directories would match Bin/AMO, but with no matching file the whole name must come back
    // untouched, not half corrected.
    std::string missing = (t.path / "bin/amo/none.amo").string();
    EXPECT_EQ(plat_resolve_case(missing), missing);
    EXPECT_TRUE(plat_file_exists((t.path / "BIN/amo/vkrtmsgs.AMO").string()));
    std::FILE* f = plat_fopen((t.path / "bin/amo/vkrtmsgs.amo").string(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Writing creates the name as given.
    f = plat_fopen((t.path / "new.txt").string(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(t.path / "new.txt"));
}

TEST(Paths, ModificationTimes)
{
    temp_folder t;
    std::string p = (t.path / "f").string();
    int64_t time = 0;
    EXPECT_FALSE(plat_file_mtime(p, &time));
    std::ofstream(p) << "x";
    utimbuf stamp{1234567, 1234567};
    ASSERT_EQ(utime(p.c_str(), &stamp), 0);
    ASSERT_TRUE(plat_file_mtime(p, &time));
    // The stamp is in whole seconds and the result in nanoseconds: 1234567 s becomes
    // 1234567000000000.
    EXPECT_EQ(time, 1234567LL * 1000000000LL);
}

TEST(Environment, SetGetAndTemporaryDirectory)
{
    ASSERT_EQ(plat_setenv("VK_PLATFORM_TEST", "value"), 0);
    ASSERT_NE(plat_getenv("VK_PLATFORM_TEST"), nullptr);
    EXPECT_STREQ(plat_getenv("VK_PLATFORM_TEST"), "value");
    unsetenv("VK_PLATFORM_TEST");
    EXPECT_EQ(plat_getenv("VK_PLATFORM_TEST"), nullptr);

    const char* saved = plat_getenv("TMPDIR");
    // The text is copied because the pointer from the environment may no longer hold it once
    // TMPDIR is changed below.
    std::string keep = saved ? saved : "";
    for (const char* t : {"/var/tmp", "/var/tmp/"}) {
        plat_setenv("TMPDIR", t);
        EXPECT_EQ(plat_temp_dir(), "/var/tmp/");
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(plat_temp_dir(), "/tmp/");
    if (saved) plat_setenv("TMPDIR", keep.c_str());
}

TEST(Environment, ProgramDirectoryHoldsThisProgram)
{
    std::string dir = plat_program_dir();
    char exe[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(fs::path(exe).parent_path().string(), dir);
}

TEST(Profile, ValuesByCaseInsensitiveSectionAndKey)
{
    temp_folder t;
    // This points the profile at the temporary folder, so the user's own settings are not read.
    plat_setenv("XDG_CONFIG_HOME", t.path.string().c_str());
    EXPECT_EQ(plat_profile_path(), (t.path / "vesk/win.ini").string());
    EXPECT_EQ(plat_profile_get("VESK 6.2", "VKDATA", "/default"), "/default");
    fs::create_directories(t.path / "vesk");
    std::ofstream(t.path / "vesk/win.ini")
        << "[VESK 6.2]\nVKDATA=/home/user/lenses\nExtra=1\n[Other]\nVKDATA=/elsewhere\n";
    EXPECT_EQ(plat_profile_get("vesk 6.2", "vkdata", ""), "/home/user/lenses");
    EXPECT_EQ(plat_profile_get("Other", "VKDATA", ""), "/elsewhere");
    EXPECT_EQ(plat_profile_get("VESK 6.2", "Extra", ""), "1");
    EXPECT_EQ(plat_profile_get("Other", "Extra", "/default"), "/default");

    // A hand-written file with blanks around the names.
    std::ofstream(t.path / "vesk/win.ini") << "; comment\n[ VESK 6.2 ]\n  VKDATA =  /spaced  \r\n";
    // The file was rewritten after earlier reads, so the lookup must see the new contents; the
    // blanks and the carriage return are trimmed.
    EXPECT_EQ(plat_profile_get("VESK 6.2", "VKDATA", ""), "/spaced");
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Clock, MonotonicMilliseconds)
{
    uint64_t a = plat_monotonic_ms();
    usleep(20000);
    uint64_t b = plat_monotonic_ms();
    // Asking for 15 of the 20 ms slept leaves room for rounding to whole milliseconds.
    EXPECT_GE(b, a + 15);
}
