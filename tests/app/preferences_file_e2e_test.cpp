// The preferences file at start-up through the built program: what is no regular file of at
// most 1 MiB (a FIFO, a link to an endless device, a huge file) is not read, the program
// starts at once with the defaults and says which file it left; a table size out of range
// is refused by its key.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

class PreferencesFile : public ::testing::Test {
protected:
    fs::path dir;
    std::string out, err;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_prefs_file");
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "data");
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    fs::path ini() const { return dir / "data" / "vesk.ini"; }
    // Runs the program on the input, killed after 60 s; its exit status and the seconds taken.
    std::pair<int, double> run(const std::string& input)
    {
        std::ofstream(dir / "in.txt") << input;
        const std::string cmd = "cd '" + dir.string() + "' && XDG_RUNTIME_DIR='" + dir.string() +
                                "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' VKDATA='" +
                                (dir / "data").string() + "' timeout 60 '" + program.string() +
                                "' < in.txt > out.txt 2> err.txt";
        const auto start = std::chrono::steady_clock::now();
        const int raw = std::system(cmd.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out = file_text(dir / "out.txt");
        err = file_text(dir / "err.txt");
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, seconds};
    }
};

}  // namespace

TEST_F(PreferencesFile, WhatIsNoRegularFileIsLeftAndTheDefaultsAreUsed)
{
    const auto make_fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    const auto link_to = [](const char* device) {
        return [device](const fs::path& p) { fs::create_symlink(device, p); };
    };
    const auto huge = [](const fs::path& p) {
        std::ofstream f(p);
        f << "[Lens]\nDesigner=HUGE\n" << std::string(size_t(1) << 20, ';') << "\n";
    };
    const std::function<void(const fs::path&)> setups[] = {make_fifo, link_to("/dev/zero"),
                                                           link_to("/dev/urandom"), huge};
    for (const auto& setup : setups) {
        fs::remove(ini());
        setup(ini());
        // (the exit cannot save the preferences over what is no regular file: it says so)
        const auto [status, seconds] = run("print(1)\n");
        EXPECT_NE(status, -1) << err;
        EXPECT_LT(seconds, 30.0);  // a read that waits ends only at the kill after 60 s
        EXPECT_NE((out + err).find(ini().string() + " is not a regular file"), std::string::npos)
            << out << err;
        EXPECT_NE(out.find("  1\n"), std::string::npos) << out;
    }
    // the FIFO is still a FIFO: the exit wrote no preferences over it
    fs::remove(ini());
    ASSERT_EQ(::mkfifo(ini().c_str(), 0600), 0);
    run("print(1)\n");
    struct stat st;
    ASSERT_EQ(::lstat(ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A preferences file too large to read is the user's all the same: the exit leaves it byte
// for byte as it was, in place of writing the defaults over its settings and comments.
TEST_F(PreferencesFile, AFileTooLargeToReadIsNotSavedOver)
{
    std::string text = "[Lens]\nDesigner=HUGE\n";
    while (text.size() <= (size_t(1) << 20)) text += "; a comment the user keeps\n";
    std::ofstream(ini(), std::ios::binary) << text;
    const auto [status, seconds] = run("print(1)\n");
    EXPECT_NE(status, -1) << err;
    EXPECT_NE((out + err).find(ini().string() + " is not a regular file"), std::string::npos)
        << out << err;
    EXPECT_EQ(file_text(ini()), text);
    for (const auto& e : fs::directory_iterator(dir / "data"))  // nor a new file beside it
        EXPECT_EQ(e.path().filename().string().find(".vesk.ini."), std::string::npos) << e.path();
}

TEST_F(PreferencesFile, TableSizesOutOfRangeAreRefusedByTheirKeys)
{
    std::ofstream(ini()) << "[Optimization]\nOprd_maxrays=2147483647\nOprd_maxoperands=-5\n";
    const auto [status, seconds] = run("print(1)\n");
    (void)seconds;
    EXPECT_EQ(status, 0) << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("The value of Oprd_maxrays in vesk.ini cannot be used; this run uses 30"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("The value of Oprd_maxoperands in vesk.ini cannot be used"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("Not enough memory"), std::string::npos) << all;
}

// A file that is not empty but in which no line is a setting (its lines end with a CR alone,
// an editor wrote it as UTF-16, it holds NUL bytes) is named at the start, and the exit leaves
// it byte for byte as it was: the defaults of the run never replace the user's settings.
TEST_F(PreferencesFile, AFileWithNoReadableSettingIsNamedAndKept)
{
    const std::string lf = "[Graphics]\nGraphics_pen_width=77\n[Lens]\nDesigner=KEPT\n";
    const auto with_ends = [&](const std::string& end) {
        std::string t;
        for (char c : lf) t += c == '\n' ? end : std::string(1, c);
        return t;
    };
    const auto utf16 = [&](bool big_endian) {
        std::string t = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : with_ends("\r\n")) {
            if (big_endian) t += '\0';
            t += c;
            if (!big_endian) t += '\0';
        }
        return t;
    };
    const std::pair<const char*, std::string> files[] = {
        {"CR alone", with_ends("\r")},
        {"UTF-16 LE", utf16(false)},
        {"UTF-16 BE", utf16(true)},
        {"NUL bytes", std::string("\0\0\0\0[Graphics\0", 13)}};
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        std::ofstream(ini(), std::ios::binary) << text;
        // (the exit cannot save the preferences over the file: it says so, with status 1)
        const auto [status, seconds] = run("show_preference Graphics_pen_width\nexit\n");
        (void)seconds;
        EXPECT_NE(status, -1) << err;
        EXPECT_NE((out + err).find("graphics pen width = 100"), std::string::npos) << out << err;
        EXPECT_NE((out + err).find(ini().string() + " is not empty, but no setting can be read"),
                  std::string::npos)
            << out << err;
        EXPECT_EQ(file_text(ini()), text);
    }
    // the same settings with LF or CR LF line ends are read and kept
    for (const std::string& text : {lf, with_ends("\r\n")}) {
        std::ofstream(ini(), std::ios::binary) << text;
        const auto [status, seconds] = run("show_preference Graphics_pen_width\nexit\n");
        (void)seconds;
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ((out + err).find("no setting can be read"), std::string::npos) << out << err;
        EXPECT_NE((out + err).find("graphics pen width = 77"), std::string::npos) << out << err;
        EXPECT_NE(file_text(ini()).find("Graphics_pen_width=77\n"), std::string::npos);
        EXPECT_NE(file_text(ini()).find("Designer=KEPT\n"), std::string::npos);
    }
}

// An integer beyond the int range is refused by its key, as a real that is not finite is;
// the file keeps its line.
TEST_F(PreferencesFile, AnIntegerBeyondItsRangeIsRefusedByItsKey)
{
    std::ofstream(ini()) << "[Graphics]\nGraphics_pen_width=99999999999999999999\n"
                            "Ray_arrow_length=1e999\n";
    const auto [status, seconds] = run("show_preference Graphics_pen_width\nexit\n");
    (void)seconds;
    EXPECT_EQ(status, 0) << err;
    const std::string all = out + err;
    for (const char* used : {"Graphics_pen_width in vesk.ini cannot be used; this run uses 100",
                             "Ray_arrow_length in vesk.ini cannot be used; this run uses 0.5"})
        EXPECT_NE(all.find(std::string("The value of ") + used), std::string::npos) << all;
    const std::string text = file_text(ini());
    EXPECT_NE(text.find("Graphics_pen_width=99999999999999999999\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ray_arrow_length=1e999\n"), std::string::npos) << text;
}
