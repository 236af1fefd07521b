// Lens entry and the lens listings through the built program: lines on standard input, the
// listings on standard output, refusals on standard error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

class LensEntryProgram : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_lens_entry");
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    run_result run(const std::string& input)
    {
        std::ofstream(dir / "in.txt") << input;
        const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' '" + program.string() + "' < in.txt > out.txt 2> err.txt";
        run_result r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = file_text(dir / "out.txt");
        r.err = file_text(dir / "err.txt");
        return r;
    }
    static bool has(const std::string& text, const char* part)
    {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(LensEntryProgram, BeginEndAndTheListingsOfTheEnteredLens)
{
    const run_result r =
        run("len new \"%s%n TITLE\"\nend 100000\nend 3\nlist_radii 0 0 0\n"
            "list_conditions 12\nlisting_wavelength 0\nlisting_wavelength 99\n"
            "len -1\n");
    EXPECT_EQ(r.status, 0);
    // The title is printed as it was typed.
    EXPECT_TRUE(has(r.out, "RADIUS DATA OF THE LENS: %s%n TITLE")) << r.out;
    EXPECT_TRUE(has(r.out, "END   3")) << r.out;
    // The refusals reach the error output; the complete listing holds the set-up.
    EXPECT_TRUE(has(r.err, "The image surface must lie between 1 and")) << r.err;
    EXPECT_TRUE(has(r.err, "The condition block must lie between 0 and 9.")) << r.err;
    EXPECT_TRUE(has(r.err, "The wavelength number must lie between 1 and 3.")) << r.err;
    EXPECT_TRUE(has(r.out, "PARAXIAL SET-UP OF THE LENS")) << r.out;
}

// The achromat typed surface by surface; "END" without a number keeps the image surface the
// last NXT made, and the listings show the updated lens.
TEST_F(LensEntryProgram, TheAchromatEnteredByCommands)
{
    const run_result r =
        run("len new \"ACHROMAT\"\n"
            "ebr 10\nang 1\n"
            "nxt\nrd 61.06\nth 6.0\ngla n-bk7\nast\n"
            "nxt\nrd -38.67\nth 2.5\ngla f2\n"
            "nxt\nrd -144.20\npy 0\n"
            "nxt\nend\n"
            "list_radii 0 0 0\nlist_solves 0 0 0\nlist_apertures 0 0 0\n"
            "list_indices 0 0 0\nparaxial_setup\nlen -1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "END   4")) << r.out;
    EXPECT_TRUE(has(r.out, "95.741364")) << r.out;  // the solved back focus
    EXPECT_TRUE(has(r.out, "99.997181")) << r.out;
    EXPECT_TRUE(has(r.out, "64.166410")) << r.out;
    EXPECT_TRUE(has(r.out, "36.365893")) << r.out;
}

// The keyword listings and the condition blocks of records the lens makes on demand, typed:
// a lens without configurations lists none and keeps its wavelength.
TEST_F(LensEntryProgram, KeywordListingsAndConditionBlocks)
{
    const run_result r =
        run("len new \"KEYWORDS\"\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\nth 45\n"
            "nxt\nend\nlwv 2\nlist_lens_data configurations\nlist_lens_data special all\n"
            "list_conditions evaluation\nlist_conditions tolerance\nlist_conditions weights\n"
            "list_lens_data special decentres 1 2\nlwv\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "CONFIGURATION DATA")) << r.out;
    EXPECT_TRUE(has(r.out, "No configuration items are defined.")) << r.out;
    EXPECT_TRUE(has(r.out, "CONDITIONS: EVALUATION")) << r.out;
    EXPECT_TRUE(has(r.out, "CONDITIONS: TOLERANCE")) << r.out;
    EXPECT_TRUE(has(r.out, "No decentre or tilt data are defined.")) << r.out;
    // The wavelength table after the listings still names wavelength 2 as current.
    EXPECT_TRUE(has(r.out, "\n   2 ")) << r.out;
}

// A pickup whose constant is asked for and left empty has no constant: the answer is the
// symbol's left-out marker, which must not become the constant (the radius was 1e-300).
TEST_F(LensEntryProgram, AnAskedPickupConstantLeftEmptyIsNone)
{
    const run_result r =
        run("th 200\nobh 2\nebr 10\nnxt\nrd 50\nth 5\ngla X 1.5168\nsto 1\nnxt\n"
            "rd -50\nth 45\nPK CVM\n1\n\nfirst_order 0\nprint(cv[2])\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "  -0.020000\n")) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "e+300")) << r.out;
}

// Numbers from outside that no whole value holds, and hexadecimal numbers in a lens file,
// are refused with the argument's message; the lens keeps its values.
TEST_F(LensEntryProgram, NumbersOutOfRangeAndHexNumbersAreRefused)
{
    std::ofstream(dir / "hex.len") << "// VESK 6.2 0 0 0\nLEN NEW \"HEX\" 10 2\nEBR 5\nNXT\n"
                                      "EBR 0x10\nRD 50\nTH 5\nNXT\nEND 2\n";
    const run_result r =
        run("nxt\nrd 50\nth 5\ngla N-BK7\nap 3\nAP 1e18 1\nGLA 1e20\n"
            "print(ap[1])\nopen 1 2 \"" +
            (dir / "hex.len").string() + "\" \"\" 0\nprint(ebr)\n");
    EXPECT_EQ(r.status, 0);
    const std::string all = r.out + r.err;
    EXPECT_TRUE(has(all, "not 1E18")) << all;
    EXPECT_TRUE(has(all, "The number 1e20 is out of range.")) << all;
    EXPECT_TRUE(has(r.out, "  3.000000\n")) << r.out;  // the aperture as it was
    EXPECT_TRUE(has(all, "the first is line 5")) << all;
    EXPECT_TRUE(has(r.out, "  5.000000\n")) << r.out;  // EBR 5, not 16
    EXPECT_FALSE(has(r.out, "  16.000000\n")) << r.out;
}

// A character variable of the lens given where a command takes a text: the command sees the
// one character, never the memory behind it (AddressSanitizer checks the read). Here that
// character is 0xFF, which no lens file line can carry: no glass name, shown escaped, and the
// medium is kept.
TEST_F(LensEntryProgram, ACharacterGlobalGivenForATextIsReadAsOneCharacter)
{
    const run_result r = run("nxt\nrd 50\nth 5\ngla N-BK7\nGLA ASP\nprint(1)\ngla\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "  1\n")) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_TRUE(has(all,
                    "The glass name \\xFF holds a character that a lens file cannot carry; "
                    "the medium is kept."))
        << all;
    EXPECT_EQ(all.find('\xFF'), std::string::npos) << "no raw byte is printed";
    // the medium that the last line lists is the one before
    ASSERT_NE(r.out.rfind("Medium "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind("Medium "), 12), "Medium N-BK7") << r.out;
}

}  // namespace
