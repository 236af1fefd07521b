// The built program imports each format's achromat with the import command and lists its
// focal length; a malformed file leaves the lens that was in memory.
#include <cmath>
#include <sstream>

#include "tests/lensfile/import_fixture.h"
#include "tests/support/program_run.h"

namespace {

using namespace import_test;

// The number after "EFL" in the program's output, NaN when there is none.
double efl_of(const std::string& out)
{
    std::istringstream in(out);
    for (std::string word; in >> word;)
        if (word == "EFL") {
            std::string value;
            in >> value;
            return std::strtod(value.c_str(), nullptr);
        }
    return std::nan("");
}

class ImportProgram : public ProgramRun {
protected:
    std::string file(const char* name, const std::string& text)
    {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

TEST_F(ImportProgram, EveryFormatImportsAndListsItsFocalLength)
{
    const std::pair<const char*, std::string> files[] = {
        {"achromat.zmx", zmx_achromat},      {"achromat.seq", seq_achromat},
        {"achromat.lens", keyword_achromat}, {"achromat.len", len_achromat()},
        {"achromat.lns", len_achromat()},    {"achromat.dat", dat_achromat()}};
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        const std::string p = file(name, text);
        EXPECT_EQ(run("import_lens 0 \"" + p + "\"\nfirst_order 0 1 1 0\n"), 0);
        EXPECT_NEAR(efl_of(out), 99.997181, 5e-7) << out << err;
        EXPECT_NE((out + err).find("has been imported from"), std::string::npos) << out << err;
    }
}

// The singlet R 50, -50, 5 thick in N-BK7 (nd 1.5168001): the thick-lens formula gives
// f = 1 / ((n - 1) (2/50 - (n - 1) 5 / (n 50^2))) = 49.212989.
TEST_F(ImportProgram, AMalformedFileLeavesTheLensInMemory)
{
    std::string cut = len_achromat();
    cut.resize(cut.find("95.74") + 4);
    const std::string p = file("cut.len", cut);
    EXPECT_EQ(run("len new \"SINGLET\"\nebr 10\nang 1\nwv 0.58756 0.48613 0.65627\n"
                  "nxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\npy 0\nnxt\nend\n"
                  "import_lens 0 \"" +
                  p + "\"\nfirst_order 0 1 1 0\n"),
              0);
    EXPECT_NEAR(efl_of(out), 49.212989, 5e-6) << out << err;
    EXPECT_NE((out + err).find("the file ends inside this line"), std::string::npos) << out << err;
}

}  // namespace

TEST_F(ImportProgram, TheDialogTakesTheFileFromItsChooser)
{
    // The chooser lists its entries on standard error and the next line answers with a path.
    const std::string p = file("achromat.zmx", zmx_achromat);
    EXPECT_EQ(run("import_lens_dialog 4\n" + p + "\nfirst_order 0 1 1 0\n"), 0);
    EXPECT_NEAR(efl_of(out), 99.997181, 5e-7) << out << err;
}
