// The built-in variables through the program: lines of the command language that read and
// set the lens by name, with their printed values and the messages of refused stores.
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

class Variables : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        char tmpl[] = "/tmp/vk_globals_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs the lines; the printed lines (trimmed) and the message output.
    std::pair<std::vector<std::string>, std::string> run(const std::string& input)
    {
        std::ofstream(dir / "in.txt") << input;
        // a runtime folder of its own: the program's exchange server starts there quietly
        const std::string cmd = "cd '" + dir.string() + "' && mkdir -p run && XDG_RUNTIME_DIR='" +
                                (dir / "run").string() + "' XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' '" + program.string() + "' < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
        std::vector<std::string> out;
        std::istringstream text(file_text(dir / "out.txt"));
        for (std::string line; std::getline(text, line);) out.push_back(trim(line));
        return {out, file_text(dir / "err.txt")};
    }
};

// The lens set up by name: image surface 2, the d, F and C lines, beam radius 1, lengths in
// millimetres, one configuration.
const char* lens_lines =
    "imsnbr = 2\nnumw = 3\nwv[1] = 0.5875618\nwv[2] = 0.4861327\n"
    "wv[3] = 0.6562725\nebr = 1\nuni = 1\nmaxcfg = 1\n";

TEST_F(Variables, ReadAndSetTheLensByName)
{
    const struct {
        const char* lines;
        std::vector<std::string> out;
        const char* message;  // text of the message output, or null for none
    } cases[] = {
        {"print(imsnbr, ims_1, curwav)\n", {"2   1   1"}, nullptr},
        {"print(wv[2])\n", {"0.486133"}, nullptr},
        // a radius sets the curvature 1 / 10
        {"cv[1] = 0.02\nprint(rd[1])\nrd[1] = 10\nprint(cv[1])\n",
         {"50.000000", "0.100000"},
         nullptr},
        {"print(cfwt[1], toth)\n", {"1.000000    0.010000"}, nullptr},
        {"ap[1] = 15\nprint(tht[1])\nap[1] = 15.005\nprint(tht[1])\n",
         {"0.200000", "0.400000"},
         nullptr},
        {"print(wv[4])\nprint(1)\n", {"1"}, "An index lies outside the array."},
        {"print(tlrd[1])\nuni = 25.4\nprint(tlrd[1])\n", {"1.000000", "0.040000"}, nullptr},
        {"ttun = 3\nprint(tlst[1])\n", {"1.8000e+03"}, nullptr},
        {"imsnbr = 1000\nprint(imsnbr)\n", {"2"}, "outside the range of this variable"},
        {"ims = 0\nprint(ims)\n", {"2"}, "outside the range of this variable"},
        {"imsnbr++\nprint(imsnbr)\nwav--\nprint(wav)\n",
         {"3", "0"},
         "outside the range of this variable"},
        {"rn[1][1] = 2\nprint(1)\n", {"1"}, "cannot be written"},
        {"numw = 1\nprint(numw)\nprint(wv[2])\nprint(2)\n",
         {"1", "2"},
         "An index lies outside the array."},
        {"l = 2.5\nx = 2.5\nprint(l, x)\n", {"2    2.500000"}, nullptr},
        {"print(pi, dr, on, off)\n", {"3.141593    0.017453   1   0"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto [out, err] = run(std::string(lens_lines) + c.lines);
        EXPECT_EQ(out, c.out);
        if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else EXPECT_EQ(err, "");
    }
}

// The counts and next numbers of the optimiser's tables and the reference-ray request are the
// program's own: with 2 variables and 2 operands the next numbers offered are 3 and 3, the
// operand count 2, and the new lens's 3 field points offer 4; a set request shows in the next
// relative trace, and the next reference ray sets it again.
TEST_F(Variables, OptimisationCountsAndReferenceRequestAreTheProgramsOwn)
{
    const char* singlet =
        "len new \"\"\nebr 10\nwv 0.58756\nnxt\nrd 50\nth 5\ngla n-bk7\nast\nnxt\nrd -50\n"
        "py 0\nnxt\nend\n"
        "VAR NEW\nV 1 1 0 CV -0.05 0.05\nV 2 2 0 CV -0.05 0.05\nEND\n"
        "OPE NEW\nO 1 \"EFL(1,2)-100\" 1 \"\"\nO 2 \"SA3\" 1 \"\"\nEND\n";
    const auto [out, err] =
        run(std::string(singlet) +
            "print(varnbr, oprnbr, oprmax, fptnbr, fptmax, raynbr, sdsnbr)\n"
            "trr_fby = 0.5\ntr 0 0 0 0 0 1\nrr 0 0.7\nprint(trr_fby, trr_fds, trr_fpt)\n");
    const auto& lines = out;  // a plain reference, which the lambda below captures
    const auto has = [&](const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    };
    EXPECT_TRUE(has("3   3   2   4   3   1   1"));
    EXPECT_TRUE(has("Ray trace relative to the reference ray of FBY 0.5, FBX 0, FBZ 0"));
    EXPECT_TRUE(has("0.700000   0   1"));
    EXPECT_EQ(err, "");
}

// A reference-ray command takes the arguments left out from the stored request, so a request
// set by its variables is the one the bare command traces; the arguments given replace theirs.
TEST_F(Variables, ABareReferenceRayTracesTheStoredRequest)
{
    const char* singlet =
        "len new \"\"\nebr 10\nang 5\nwv 0.58756\nnxt\nrd 50\nth 5\n"
        "gla n-bk7\nast\nnxt\nrd -50\npy 0\nnxt\nend\n";
    const auto [out, err] = run(std::string(singlet) +
                                "trr_fby = 0.5\nrr\nrr 0 0.7\ntrr_fbx = 0.2\nrr\n"
                                "rr 0 -1 0 0\nprint(trr_fby, trr_fbx)\n");
    std::vector<std::string> object_points;
    for (const std::string& l : out)
        if (l.rfind("Object point", 0) == 0) object_points.push_back(l.substr(l.find(':') + 1));
    const std::vector<std::string> expected = {
        "    0.500000      --          --",
        "    0.700000      --          --",
        "    0.700000    0.200000      --",
        "   -1.000000      --          --",
    };
    EXPECT_EQ(object_points, expected);
    EXPECT_EQ(out.back(), "-1.000000      --") << "the arguments given are the request";
    EXPECT_EQ(err, "");
}

}  // namespace
