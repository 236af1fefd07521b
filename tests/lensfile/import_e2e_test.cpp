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

// The field points an import makes are numbered as after a new lens: the next field point
// number follows the last of them (a new lens has three and the number 4).
TEST_F(ImportProgram, ImportedFieldPointsAreNumberedFromOne)
{
    const std::pair<const char*, std::string> files[] = {{"achromat.zmx", zmx_achromat},
                                                         {"achromat.lns", len_achromat()}};
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        const std::string p = file(name, text);
        EXPECT_EQ(
            run("print(fptnbr, fptmax)\nimport_lens 0 \"" + p + "\"\nprint(fptnbr, fptmax)\n"), 0);
        EXPECT_NE(out.find("  4   3\n"), std::string::npos) << out << err;
        const size_t first = out.find("  4   3\n");
        EXPECT_NE(out.find("  4   3\n", first + 1), std::string::npos) << out << err;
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

namespace {

using namespace import_test;

// The output after the import's own lines.
std::string after_import(const std::string& out)
{
    const size_t at = out.find("has been imported from");
    return at == std::string::npos ? "" : out.substr(out.find('\n', at) + 1);
}

// The Cooke triplet written as a UTF-16 .zmx, a Latin-1 .zmx without its last line end and a
// .seq of joined and continued lines lists as one lens, with the focal length of the y-nu
// trace of triplet_efl.py.
TEST_F(ImportProgram, TheTripletListsAlikeInEveryForm)
{
    const std::pair<const char*, std::string> files[] = {
        {"t16.zmx", utf16(zmx_triplet(true, "\r\n", "f/5"), false, true)},
        {"t1.zmx", zmx_triplet(false, "\r\n",
                               "Feld \xB1"
                               "20\xB0")},
        {"t.seq", seq_triplet}};
    std::string first;
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        const std::string p = file(name, text);
        EXPECT_EQ(run("import_lens 0 \"" + p +
                      "\"\nfirst_order 0 1 1 0\nlist_lens_data\n"
                      "list_indices\n"),
                  0);
        EXPECT_NEAR(efl_of(out), triplet_efl, 5e-7) << out << err;
        const std::string listing = after_import(out);
        EXPECT_NE(listing.find("N-SK16"), std::string::npos) << listing;
        if (first.empty()) first = listing;
        else EXPECT_EQ(listing, first);
    }
}

// A telescope of zero power lists its afocal values and no focal length.
TEST_F(ImportProgram, ATelescopeWithoutPowerListsAsAfocal)
{
    const std::string p = file("kepler.seq",
                               "EPD 20\nWL 587.56\nYAN 0 1\nSO 0 1e20\n"
                               "S 100 5 1.5:60; STO\nS -100 198.31932773109244\n"
                               "S 100 5 1.5:60\nS -100 50\nSI 0 0\n");
    EXPECT_EQ(run("import_lens 0 \"" + p + "\"\nfirst_order 0 1 1 0\nparaxial_setup\n"), 0);
    EXPECT_TRUE(std::isnan(efl_of(out))) << out;
    EXPECT_NE(out.find("ANGULAR MAG     -1.000000"), std::string::npos) << out << err;
    EXPECT_NE(out.find("EFFECTIVE FOCAL LEN AFOCAL"), std::string::npos) << out << err;
}

}  // namespace
