// Start-up of the built program: the data directory, the start-up failures and their exit
// status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/terminal_session.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

class Startup : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_startup");
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Exit status of the program on `input`; standard error in err. An empty data directory
    // leaves VKDATA unset (the profile and the default apply).
    int run(const fs::path& binary, const std::string& data, const std::string& input,
            std::string* err, std::string* out = nullptr)
    {
        std::ofstream(dir / "in.txt") << input;
        std::string cmd = "cd '" + dir.string() + "' && env -u VKDATA -u VKROOT XDG_CONFIG_HOME='" +
                          (dir / "config").string() + "' ";
        if (!data.empty()) cmd += "VKDATA='" + data + "' ";
        cmd += "'" + binary.string() + "' < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        *err = file_text(dir / "err.txt");
        if (out) *out = file_text(dir / "out.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

}  // namespace

TEST_F(Startup, AMissingDataDirectoryIsCreated)
{
    const fs::path data = dir / "a" / "b" / "data";
    std::string err;
    EXPECT_EQ(run(program, data.string(), "print(1)\n", &err), 0) << err;
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
}

TEST_F(Startup, ADataDirectoryThatCannotBeMadeIsReportedNotFatal)
{
    std::ofstream(dir / "plain_file") << "x";
    const fs::path data = dir / "plain_file" / "data";
    std::string err, out;
    // the run works; the preferences could not be saved, so its status says it failed
    EXPECT_EQ(run(program, data.string(), "print(8)\n", &err, &out), 1);
    EXPECT_NE(err.find("cannot be created or written"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot be saved"), std::string::npos) << err;  // the exit could not save
    EXPECT_NE(out.find("8"), std::string::npos);
}

TEST_F(Startup, TheProfileNamesTheDataDirectory)
{
    const fs::path data = dir / "from_profile";
    fs::create_directories(dir / "config" / "vesk");
    std::ofstream(dir / "config" / "vesk" / "win.ini")
        << "[VESK 6.2]\nVKDATA=" << data.string() << "\n";
    std::string err;
    EXPECT_EQ(run(program, "", "print(1)\n", &err), 0) << err;
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
}

TEST_F(Startup, MissingTablesGiveTheStartUpMessageAndAFailureStatus)
{
    const fs::path lone = dir / "lone";
    fs::create_directories(lone);
    fs::copy_file(program, lone / "veskapp");
    std::string err;
    const int status = run(lone / "veskapp", (dir / "data").string(), "print(1)\n", &err);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("Can't open a required file."), std::string::npos) << err;
}

// Size limits no start could allocate tables for: each start opens with the defaults for
// that run, says so, and the ini file keeps the user's lines.
TEST_F(Startup, SizeLimitsOutOfRangeGiveTheDefaultsAndTheIniKeepsTheLines)
{
    const fs::path data = dir / "data";
    fs::create_directories(data);
    const std::string ini = "[Lens]\nMax_surfaces=2000000000\nMax_config_items=2147483647\n";
    std::ofstream(data / "vesk.ini") << ini;
    for (int start = 0; start < 2; ++start) {
        std::string err, out;
        EXPECT_EQ(
            run(program, data.string(),
                "print(preference_int(9, 0, 0, 0), preference_int(32, 0, 0, 0))\n", &err, &out),
            0)
            << err;
        EXPECT_NE(out.find("150"), std::string::npos) << out;
        EXPECT_NE(out.find("200"), std::string::npos) << out;
        EXPECT_NE(err.find("Max_surfaces in vesk.ini cannot be used"), std::string::npos) << err;
        EXPECT_NE(err.find("Max_config_items in vesk.ini cannot be used"), std::string::npos)
            << err;
        const std::string saved = file_text(data / "vesk.ini");
        EXPECT_NE(saved.find("Max_surfaces=2000000000\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("Max_config_items=2147483647\n"), std::string::npos) << saved;
    }
}

// The command refuses such limits, so they never reach the ini file.
TEST_F(Startup, SetSizeLimitsRefusesLimitsNoStartCouldAllocate)
{
    const fs::path data = dir / "data";
    std::string err, out;
    EXPECT_EQ(run(program, data.string(), "set_size_limits(150, 25, 2147483647, 32000)\n", &err), 0)
        << err;
    EXPECT_NE(err.find("Max_config_items must lie between 1 and 100000"), std::string::npos) << err;
    EXPECT_EQ(file_text(data / "vesk.ini").find("2147483647"), std::string::npos);
    EXPECT_EQ(
        run(program, data.string(), "set_size_limits(400, 30, 500, 1000)\nprint(8)\n", &err, &out),
        0)
        << err;
    EXPECT_NE(out.find("8"), std::string::npos);
    const std::string saved = file_text(data / "vesk.ini");
    EXPECT_NE(saved.find("Max_surfaces=400\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Max_config_items=500\n"), std::string::npos) << saved;
}

// Window geometry beyond the screen (once an out-of-memory abort at every start) is kept
// on the screen for the run; the ini file keeps the user's line.
TEST_F(Startup, WindowGeometryOffTheScreenIsClampedAndTheIniKeepsTheLine)
{
    const fs::path data = dir / "data";
    fs::create_directories(data);
    std::ofstream(data / "vesk.ini")
        << "[Program]\nWindow_geometry_1=0 0 100000 100000 12802 0 0\n"
           "Window_geometry_2=2147483647 2147483647 500 400 12802 0 0\n";
    for (int start = 0; start < 2; ++start) {
        std::string err, out;
        EXPECT_EQ(run(program, data.string(), "print(5)\n", &err, &out), 0) << err;
        EXPECT_NE(out.find("5"), std::string::npos);
        EXPECT_NE(err.find("Window_geometry_1 in vesk.ini cannot be used"), std::string::npos)
            << err;
        const std::string saved = file_text(data / "vesk.ini");
        EXPECT_NE(saved.find("Window_geometry_1=0 0 100000 100000 12802 0 0\n"), std::string::npos)
            << saved;
        EXPECT_NE(saved.find("Window_geometry_2=2147483647 2147483647 500 400 12802 0 0\n"),
                  std::string::npos)
            << saved;
    }
}

// A real that is not a number or infinite is refused for the default; a text too long for
// its field is cut, never emptied; both name the key.
// What the program saves at exit reads back at the next start without a word.
TEST_F(Startup, TheSavedGeometryReadsBackWithoutMessages)
{
    const fs::path data = dir / "data";
    std::string err, out;
    ASSERT_EQ(run(program, data.string(), "print(1)\n", &err), 0) << err;
    const std::string first = file_text(data / "vesk.ini");
    ASSERT_EQ(run(program, data.string(), "print(2)\n", &err), 0) << err;
    EXPECT_EQ(err.find("vesk.ini"), std::string::npos) << err;
    EXPECT_EQ(file_text(data / "vesk.ini"), first);
}

TEST_F(Startup, NonFiniteRealsAndLongTextsFromTheIni)
{
    const fs::path data = dir / "data";
    fs::create_directories(data);
    std::ofstream(data / "vesk.ini")
        << "[Lens]\nWavelength_default_0=nan\nWavelength_default_1=inf\nDesigner=ABCDEFGHIJK\n";
    std::string err, out;
    EXPECT_EQ(
        run(program, data.string(),
            "print(preference_double(2, 0, 0, 0), preference_double(2, 0, 0, 1))\n", &err, &out),
        0)
        << err;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    EXPECT_NE(out.find("0.58756"), std::string::npos) << out;
    EXPECT_NE(out.find("0.48613"), std::string::npos) << out;
    EXPECT_NE(err.find("Wavelength_default_0 in vesk.ini cannot be used"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Wavelength_default_1 in vesk.ini cannot be used"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Designer in vesk.ini is longer than 10 characters"), std::string::npos)
        << err;
    const std::string saved = file_text(data / "vesk.ini");
    EXPECT_NE(saved.find("Designer=ABCDEFGHIJK\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Wavelength_default_0=nan\n"), std::string::npos) << saved;
}

TEST_F(Startup, AFreshDataFolderStartsWithoutACatalogMessage)
{
    std::string err;
    EXPECT_EQ(run(program, (dir / "data").string(), "print(1)\n", &err), 0) << err;
    EXPECT_EQ(err.find("could not be opened"), std::string::npos) << err;
}

TEST_F(Startup, AMissingShippedCatalogIsNamed)
{
    const fs::path copy = dir / "root";
    fs::copy(fs::path(VK_ROOT_DIR), copy, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(copy / "bin" / "glc" / "hoya.glc"));
    std::string err, out;
    EXPECT_EQ(run(copy / "veskapp", (dir / "data").string(), "print(1)\n", &err, &out), 0) << err;
    EXPECT_NE(err.find("A glass catalog could not be opened: hoya.glc"), std::string::npos) << err;
    EXPECT_NE(out.find("1"), std::string::npos);
}

TEST_F(Startup, TheOutputLogIsCompleteAfterTheExit)
{
    const fs::path data = dir / "data";
    std::string err;
    EXPECT_EQ(run(program, data.string(),
                  "set_preference(output_log, 0, 0, 0, 0, 0, \"\", 1)\nprint(\"one\")\n"
                  "print(2*3)\n",
                  &err),
              0)
        << err;
    EXPECT_EQ(file_text(data / "vklog.txt"), "one\n  6\n");
}

// The tip of the day greets a person at a terminal; a run fed by a script shows none and
// leaves the counter where it was.
TEST_F(Startup, ATipsFileGivesItsFirstTipAndTheCounterIsKept)
{
    const fs::path copy = dir / "root";
    fs::copy(fs::path(VK_ROOT_DIR), copy, fs::copy_options::recursive);
    fs::create_directories(copy / "hlp");
    std::ofstream(copy / "hlp" / "vktips.txt") << "Press F1 for help.\n\nType history.\n";
    const fs::path data = dir / "data";
    const std::vector<std::string> environment = {
        "VKDATA=" + data.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(), "TERM=xterm"};
    const auto at_terminal = [&] {
        terminal_session term;
        EXPECT_TRUE(term.start((copy / "veskapp").string(), {}, dir.string(), environment));
        EXPECT_NE(term.wait_for("VESK> "), std::string::npos) << term.transcript();
        term.type("exit\r");
        EXPECT_EQ(term.wait_exit(), 0) << term.transcript();
        return term.transcript();
    };
    std::string seen = at_terminal();
    EXPECT_NE(seen.find("Press F1 for help."), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Type history."), std::string::npos) << seen;
    const std::string ini = file_text(data / "vesk.ini");
    EXPECT_NE(ini.find("Startup_tip_number=1\n"), std::string::npos) << ini;
    // a script run says nothing of tips and keeps the counter
    std::string err;
    EXPECT_EQ(run(copy / "veskapp", data.string(), "print(1)\n", &err), 0) << err;
    EXPECT_EQ(err.find("Type history."), std::string::npos) << err;
    EXPECT_NE(file_text(data / "vesk.ini").find("Startup_tip_number=1\n"), std::string::npos);
    // the next run at the terminal goes on with the second tip
    seen = at_terminal();
    EXPECT_NE(seen.find("Type history."), std::string::npos) << seen;
}
