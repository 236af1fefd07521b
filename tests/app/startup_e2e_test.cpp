// Start-up of the built program: the data directory, the start-up failures and their exit
// status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Startup : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        char tmpl[] = "/tmp/vk_startup_XXXXXX";
        dir = mkdtemp(tmpl);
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
        *err = slurp(dir / "err.txt");
        if (out) *out = slurp(dir / "out.txt");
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
    EXPECT_EQ(run(program, data.string(), "print(8)\n", &err, &out), 0);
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

TEST_F(Startup, LensTablesThatCannotBeAllocatedHalveTheLimitForTheNextStart)
{
    const fs::path data = dir / "data";
    fs::create_directories(data);
    std::ofstream(data / "vesk.ini") << "[Lens]\nMax_surfaces=2000000000\n";
    std::string err;
    EXPECT_NE(run(program, data.string(), "print(1)\n", &err), 0);
    EXPECT_NE(err.find("cannot be allocated"), std::string::npos) << err;
    EXPECT_NE(slurp(data / "vesk.ini").find("Max_surfaces=1000000000\n"), std::string::npos);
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
    EXPECT_EQ(slurp(data / "vklog.txt"), "one\n  6\n");
}
