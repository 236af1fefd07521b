// The file, string, script and catalog commands in the built program: a typed session reads
// a file, runs a script section of the data folder, reads a measured-data record and a lens
// catalog.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace {

class BuiltinsProgram : public ProgramRun {};

TEST_F(BuiltinsProgram, ASessionUsesFilesScriptsAndCatalogs)
{
    std::filesystem::create_directories(dir / "data" / "scp");
    std::ofstream(dir / "data" / "scp" / "default.scp")
        << "*Greet\nprint \"section\", (arg1 + arg2)\n\n*other\nprint \"wrong\"\n";
    std::ofstream(dir / "line.txt") << "first line\r\nsecond\n";
    std::ofstream(dir / "bench.txt")
        << "!! Source file: bench\nVersion:1.2\n3\n4\n5\n6\n7\n1, 2, 3, 4, 5, 6, 7.5\n";
    // the program works in the lens folder: the files are named in full
    const std::string line = (dir / "line.txt").string(), bench = (dir / "bench.txt").string();
    const int status = run("print \"opened\", fopen(\"" + line +
                           "\", \"r\")\n"
                           "print \"length\", fgets(1, str1), strlen(str1)\n"
                           "script(\"greet\", 40, 2)\n"
                           "print \"data\", datafile_open(\"" +
                           bench +
                           "\"), "
                           "datafile_read(&x, &y, &z, &u, &v, &w, &a), a\n"
                           "select_lens_catalog mg_pos\n"
                           "exit\n");
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_NE(out.find("opened   1"), std::string::npos) << out;
    EXPECT_NE(out.find("length  10  10"), std::string::npos) << out;
    EXPECT_NE(out.find("section   42.000000"), std::string::npos) << out;
    EXPECT_EQ(out.find("wrong"), std::string::npos) << out;
    EXPECT_NE(out.find("data   0   0    7.500000"), std::string::npos) << out;
    EXPECT_NE(out.find("Lens catalog mg_pos."), std::string::npos) << out;
}

}  // namespace
