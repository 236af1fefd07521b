// A lens saved, opened again and saved once more gives the same file byte for byte: for a lens
// typed in, an imported one and each sample lens. The first line carries the focal length of
// the lens as it is, also on the first save.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>
#include <string>

#include "tests/lensfile/import_fixture.h"
#include "tests/support/program_run.h"

namespace {

class SaveStable : public ProgramRun {
protected:
    // Sets the lens up with the lines, saves it as a.len, opens that and saves it as b.len.
    void save_twice(const std::string& setup)
    {
        const std::string a = (dir / "a").string(), b = (dir / "b").string();
        EXPECT_EQ(run(setup + "save_file 1 2 \"" + a + "\"\nopen 1 2 \"" + a +
                      ".len\" \"\" 0\nsave_file 1 2 \"" + b + "\"\n"),
                  0);
        first = file_text(dir / "a.len");
        second = file_text(dir / "b.len");
    }
    // Opens a lens file of the fuzz seeds, saves it as a.len, opens that and saves it as b.len.
    void open_save_twice(const std::string& seed)
    {
        const std::filesystem::path file =
            std::filesystem::path(VK_SOURCE_DIR) / "fuzz/corpus/lens_file" / seed;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        save_twice("open 1 2 \"" + file.string() + "\" \"\" 0\n");
    }
    std::string first, second;
};

// The "LEN NEW" line of a lens file, without its line end.
std::string len_new_line(const std::string& text)
{
    const size_t a = text.find("LEN NEW");
    if (a == std::string::npos) return "";
    return text.substr(a, text.find_first_of("\r\n", a) - a);
}

// The singlet R 50, -50, 5 thick in N-BK7 (nd 1.5168001): the thick-lens formula gives
// f = 1 / ((n - 1) (2/50 - (n - 1) 5 / (n 50^2))) = 49.212989, written with five digits.
TEST_F(SaveStable, ATypedSingletSavesAsItReadsBack)
{
    save_twice(
        "len new \"\"\nebr 10\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\n"
        "rd -50\npy 0\nnxt\nend\n");
    ASSERT_FALSE(first.empty()) << out << err;
    EXPECT_EQ(len_new_line(first), "LEN NEW \"\" 49.213 3");
    EXPECT_EQ(second, first) << out << err;
}

// The same singlet typed on the starting lens, without opening or closing the lens entry: the
// save brings the lens up to date before it writes the focal length.
TEST_F(SaveStable, ASingletTypedWithoutEndSavesItsFocalLength)
{
    save_twice("ebr 10\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\npy 0\nnxt\n");
    ASSERT_FALSE(first.empty()) << out << err;
    EXPECT_EQ(len_new_line(first), "LEN NEW \"\" 49.213 3");
    EXPECT_EQ(second, first) << out << err;
}

// An aperture of 0 is written too: left out, the lens read back would get the new lens's
// EBR 1 (found by the lens-file fuzz target). A numerical aperture of 0 leaves an EBR of 0.
TEST_F(SaveStable, AZeroApertureIsWrittenAndReadBack)
{
    for (const std::string line : {"ebr 0", "nao 0"}) {
        SCOPED_TRACE(line);
        save_twice("len new \"\"\n" + line +
                   "\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\nnxt\nend\n");
        ASSERT_FALSE(first.empty()) << out << err;
        EXPECT_NE(first.find("\nEBR  0.0"), std::string::npos) << first;
        EXPECT_EQ(second, first) << out << err;
    }
}

TEST_F(SaveStable, SampleAndImportedLensesSaveAsTheyReadBack)
{
    const std::string zmx = (dir / "achromat.zmx").string();
    std::ofstream(zmx, std::ios::binary) << import_test::zmx_achromat;
    const std::vector<std::string> samples = {"achromat", "asphere", "cassegrain", "cooke_triplet",
                                              "singlet"};
    std::vector<std::pair<std::string, std::string>> cases;
    for (const std::string& s : samples)
        cases.push_back(
            {s, "open 1 2 \"" +
                    (std::filesystem::path(VK_ROOT_DIR) / "public" / "len" / s).string() +
                    ".len\" \"\" 0\n"});
    cases.push_back({"achromat.zmx", "import_lens 0 \"" + zmx + "\"\n"});
    for (const auto& [name, setup] : cases) {
        SCOPED_TRACE(name);
        save_twice(setup);
        ASSERT_FALSE(first.empty()) << out << err;
        EXPECT_EQ(second, first) << out << err;
    }
}

// A medium given by indices under a catalog glass's name ("GLA N-BK7 10") and then replaced by
// air left its definition behind; the catalog glass of that name on the next surface took the
// definition's index 10 (EFL 2.9), while the saved file, which no longer holds the definition,
// read back as the catalog glass. A catalog name means the catalog glass.
TEST_F(SaveStable, ACatalogGlassIsNotAnOldDefinitionOfItsName)
{
    save_twice(
        "len new \"\"\nebr 10\nwv 0.58756\nnxt\nast\ngla n-bk7 10\nair\nth 10\nnxt\nrd 50\n"
        "th 5\ngla n-bk7\nnxt\nrd -50\npy 0\nnxt\nend\n");
    ASSERT_FALSE(first.empty()) << out << err;
    // Independent: the thick-lens formula of the singlet above, 49.212989.
    EXPECT_EQ(len_new_line(first), "LEN NEW \"\" 49.213 4");
    EXPECT_EQ(second, first) << out << err;
}

// The polarization parameters are lens data: the reader takes the PZ lines the writer emits
// (they were refused as commands that are no lens data, and lost on the next save).
TEST_F(SaveStable, PolarizationParametersReadBack)
{
    save_twice(
        "len new \"\"\nebr 10\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\n"
        "nxt\nrd -50\npy 0\nnxt\nend\npzdp 0.6\npzer 0.5\npzea 30\npzlh 1\npzrt 1\n");
    ASSERT_FALSE(first.empty()) << out << err;
    for (const char* line : {"PZDP 0.6", "PZER 0.5", "PZEA 30.0", "PZLH On", "PZRT On"})
        EXPECT_NE(first.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n"
                                                                             << first;
    EXPECT_EQ(err.find("only lens data commands"), std::string::npos) << err;
    EXPECT_EQ(second, first) << out << err;
}

// A lens whose ray set was emptied (typed, or a ray-set block lost to a bad line) keeps it
// empty: a file without the block would read as the three default field points.
TEST_F(SaveStable, AnEmptyRaySetStaysEmpty)
{
    save_twice(
        "len new \"\"\nebr 10\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\n"
        "nxt\nrd -50\npy 0\nnxt\nend\nOPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nEND\n"
        "RST NEW\nEND\n");
    ASSERT_FALSE(first.empty()) << out << err;
    EXPECT_NE(first.find("RST NEW\r\nEND\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("\r\nF 1 "), std::string::npos) << first;
    EXPECT_EQ(second, first) << out << err;
}

// "AP 0" on the object surface asked for a solved aperture, which the file cannot hold: the
// first save left the surface's AP line out and the second, of a new lens whose object surface
// has its given aperture, wrote it. The object surface's aperture stays given.
TEST_F(SaveStable, TheObjectSurfaceApertureStaysGiven)
{
    open_save_twice("object_surface_aperture_zero.len");
    ASSERT_FALSE(first.empty()) << out << err;
    const size_t srf1 = first.find("NXT");
    ASSERT_NE(srf1, std::string::npos) << first;
    EXPECT_NE(first.substr(0, srf1).find("\r\nAP  "), std::string::npos) << first;
    EXPECT_EQ(second, first) << out << err;
}

// A lone CR inside a quoted text (the title of a damaged LEN NEW line) is refused: the writer
// ends a line at a CR, so the saved title split its line, the LEN NEW line of the saved file
// was refused and the second save held another lens (more surfaces, an empty ray set).
TEST_F(SaveStable, ALoneCrInATextIsRefused)
{
    open_save_twice("title_with_a_lone_cr.len");
    ASSERT_FALSE(first.empty()) << out << err;
    EXPECT_NE(out.find("Error at line 2"), std::string::npos) << out;
    EXPECT_EQ(first.find("\r\nb\""), std::string::npos) << first;
    EXPECT_EQ(second, first) << out << err;
}

// Surface 1 of a lens file gives a medium by indices under a catalog glass's name ("GLA N-BK7
// 10"), then header lines and AIR; surface 2 names the catalog glass. The catalog glass is
// meant there: it took the left-over definition's index 10, and the saved file, which holds no
// definition, read back as the catalog glass, another lens.
TEST_F(SaveStable, ACatalogGlassAfterAnIndexDefinitionInALensFile)
{
    open_save_twice("glass_by_indices_then_air.len");
    ASSERT_FALSE(first.empty()) << out << err;
    // Independent: the thick-lens formula of the N-BK7 singlet R 50, -50, 5 thick, 49.212989.
    EXPECT_EQ(len_new_line(first), "LEN NEW \"SINGLET\" 49.213 4");
    EXPECT_EQ(second, first) << out << err;
}

// A radius is kept as its curvature and written as 1/cv with 13 decimals, which does not give
// every curvature back: 506.0000000000001 is saved as ...0002 and then as ...0003. A file the
// program wrote reopens as its own all the same, in every part of the file (the lens, the
// configurations, the operating conditions, the variables and the optimisation sections): no
// open names it cut or edited, no save over it is refused, and a lens only opened is not
// taken for a changed one.
TEST_F(SaveStable, TenSavesAndReopensOfARadiusWhoseDigitsMove)
{
    const std::string singlet =
        (std::filesystem::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len").string();
    const std::string s = (dir / "s").string();
    std::string script = "open 1 2 \"" + singlet +
                         "\" \"\" 0\nrd_s 1 506.0000000000001\nth_c 1 2 7.5\nopdf 0.002\n"
                         "dlid 3\nVAR NEW\nV 1 1 1 CV -1 1 0 0\nEND\n"
                         "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nEND\n";
    for (int k = 0; k < 10; ++k)
        script += "save_file 1 2 \"" + s + "\"\nopen 1 2 \"" + s + ".len\" \"\" 0\n";
    script += "open 1 2 \"" + singlet + "\" \"\" 0\nprint(98765)\n";
    EXPECT_EQ(run(script), 0);
    const std::string both = out + err;
    EXPECT_NE(out.find("98765"), std::string::npos) << both;
    EXPECT_EQ(both.find("cut short or edited"), std::string::npos) << both;
    EXPECT_EQ(both.find("not saved"), std::string::npos) << both;
    EXPECT_EQ(both.find("[Question]"), std::string::npos) << both;
    size_t saves = 0;
    for (size_t at = 0; (at = out.find("The lens has been saved", at)) != std::string::npos; ++at)
        ++saves;
    EXPECT_EQ(saves, 10u) << both;
    const std::string file = file_text(dir / "s.len");
    for (const char* line : {"\r\nTH 1 2 7.5\r\n", "\r\nOPDF 0.002\r\n", "\r\nVAR NEW\r\n",
                             "\r\nOPE NEW\r\n", "\r\nRD   506.00000000000"})
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
}

// A file that is cut short, or edited in any part of it, is still named at the open.
TEST_F(SaveStable, ACutOrEditedFileIsStillNamed)
{
    const std::string singlet =
        (std::filesystem::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len").string();
    const std::string s = (dir / "s").string();
    ASSERT_EQ(run("open 1 2 \"" + singlet +
                  "\" \"\" 0\nrd_s 1 506.0000000000001\nth_c 1 2 7.5\nopdf 0.002\n"
                  "VAR NEW\nV 1 1 1 CV -1 1 0 0\nEND\n"
                  "OPE NEW\nO 1 \"EFL(1,2)\" CON 100 \"\"\nEND\n"
                  "save_file 1 2 \"" +
                  s + "\"\n"),
              0);
    const std::string whole = file_text(dir / "s.len");
    ASSERT_NE(whole.find("\r\nOPE NEW\r\n"), std::string::npos) << out << err;
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const struct {
        const char* part;
        std::string text;
        const char* why;
    } cases[] = {
        {"cut in the lens", whole.substr(0, whole.find("NXT  // SRF 2")), "ends before the END"},
        {"a radius", replaced("RD   -50.0", "RD   -51.0"), "checksums of its header"},
        {"a configuration", replaced("TH 1 2 7.5", "TH 1 2 7.6"), "checksums of its header"},
        {"a condition", replaced("OPDF 0.002", "OPDF 0.003"), "checksums of its header"},
        {"a variable", replaced("V 1 1 1 CV -1.0", "V 1 1 1 CV -2.0"), "checksums of its header"},
        {"an operand", replaced("CON 100.0", "CON 101.0"), "checksums of its header"},
        {"a line added", replaced("ANG  1.0\r\n", "ANG  1.0\r\nTEM  25.0\r\n"),
         "checksums of its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        std::ofstream(dir / "e.len", std::ios::binary) << c.text;
        EXPECT_EQ(run("open 1 2 \"" + (dir / "e.len").string() + "\" \"\" 0\n"), 0);
        EXPECT_NE(out.find("e.len may be cut short or edited"), std::string::npos) << out << err;
        EXPECT_NE(out.find(c.why), std::string::npos) << out << err;
    }
    // and the file as written is not
    EXPECT_EQ(run("open 1 2 \"" + s + ".len\" \"\" 0\n"), 0);
    EXPECT_EQ((out + err).find("cut short or edited"), std::string::npos) << out << err;
}

// A file cut short inside a group (LMO and no LME, no END line; the cut one of the lens-file
// fuzz target, and one of a non-sequential group) left the group open in the lens, and the
// writer wrote it open: read back, every surface after the group's first and one more at the
// END line went into the group ("its LEN NEW line names 4 surfaces, and 5 were read"). The
// writer closes every group it opens, so that the saved copy reads back with its own count
// and saves again as it reads.
TEST_F(SaveStable, AGroupLeftOpenIsClosedInTheSavedCopy)
{
    const std::filesystem::path seed = std::filesystem::path(VK_SOURCE_DIR) /
                                       "fuzz/corpus/lens_file/group_left_open_by_a_cut_file.len";
    const std::filesystem::path nss = dir / "nss.len";
    std::ofstream(nss, std::ios::binary)
        << "// VESK 6.2 0 0 0\r\nLEN NEW \"G\" 50 4\r\nEBR  10.0\r\nTH   1.0e+20\r\n"
           "NXT  // SRF 1\r\nRD 50\r\nTH 5\r\nNXT  // SRF 2\r\nLMO NSS\r\nRD 40\r\nTH 3\r\n"
           "NXT  // SRF 3\r\nRD 30\r\nTH 2\r\nNXT  // SRF 4\r\nAIR\r\n";
    for (const std::filesystem::path& file : {seed, nss}) {
        SCOPED_TRACE(file.filename().string());
        const std::string a = (dir / "a").string(), b = (dir / "b").string(),
                          c = (dir / "c").string();
        EXPECT_EQ(run("open 1 2 \"" + file.string() + "\" \"\" 0\nsave_copy 1 2 \"" + a +
                      "\"\nopen 1 2 \"" + a + ".len\" \"\" 0\nsave_copy 1 2 \"" + b +
                      "\"\nopen 1 2 \"" + b + ".len\" \"\" 0\nsave_copy 1 2 \"" + c + "\"\n"),
                  0);
        const std::string first = file_text(dir / "a.len"), second = file_text(dir / "b.len");
        ASSERT_NE(first.find("\r\nLMO "), std::string::npos) << first << out << err;
        EXPECT_NE(first.find("\r\nLME\r\n"), std::string::npos) << first;
        // the copies name the count they hold; only the cut file itself is named
        EXPECT_EQ(out.find("a.len may be cut short"), std::string::npos) << out;
        EXPECT_EQ(out.find("b.len may be cut short"), std::string::npos) << out;
        EXPECT_EQ(len_new_line(first).substr(len_new_line(first).rfind(' ')),
                  len_new_line(second).substr(len_new_line(second).rfind(' ')))
            << first << second;
        EXPECT_EQ(file_text(dir / "c.len"), second) << out << err;
    }
}

}  // namespace
