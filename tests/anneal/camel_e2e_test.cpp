// The derivative-free optimisers of the built program on a function with several minima: the
// six-hump camel of two conic constants x in [-3, 3] and y in [-2, 2], returned by a compiled
// operand function as sqrt(f + 1.0316285), so that the error function (its square) is 0 at the
// two global minima (+-0.089842, -+0.712656) and 0.8161646 at the two local ones
// (-+1.703607, +-0.796084), values computed independently of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";
const fs::path sources = fs::path(VK_SOURCE_DIR) / "tables";

double camel(double x, double y)
{
    return (4.0 - 2.1 * x * x + x * x * x * x / 3.0) * x * x + x * y + (-4.0 + 4.0 * y * y) * y * y;
}

// The lens: two surfaces whose conic constants start at (x, y); the operand function "camel".
std::string camel_lens(double x, double y)
{
    std::ostringstream s;
    s.precision(17);
    s << "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\ncc " << x
      << "\nnxt\ncv -0.0097395629\ncc " << y << "\npy 0\nnxt\n"
      << "VAR NEW\nV 1 1 0 2 -3 3\nV 2 2 0 2 -2 2\nEND\nOPE NEW\nO 1 \"OCM1\" 1 \"\"\nEND\n"
      << "opoc \"camel\"\n";
    return s.str();
}

struct run_result {
    int status = -1;
    std::string out, err;
};

class Camel : public ::testing::Test {
protected:
    static fs::path base;
    static void SetUpTestSuite()
    {
        if (!fs::exists(program)) return;
        base = make_temp_dir("vk_camel");
        const fs::path qdl = base / "qdl";
        fs::create_directories(qdl);
        for (const auto& e : fs::directory_iterator(sources / "qdl"))
            fs::copy_file(e.path(), qdl / e.path().filename());
        std::ofstream(qdl / "camel.qdl")
            << "void camel()\n{\n    double x = cc[1];\n    double y = cc[2];\n"
               "    double f = (4 - 2.1 * x * x + x * x * x * x / 3) * x * x + x * y +\n"
               "               (-4 + 4 * y * y) * y * y;\n    ocm[1] = sqrt(f + 1.0316285);\n}\n";
        const fs::path amo = base / "amo";
        fs::create_directories(amo);
        const std::string gen =
            "'" + std::string(VK_TABLE_GENERATOR) + "' --out '" + amo.string() + "' --defs '" +
            (sources / "defs").string() + "' --lists '" + (sources / "lists").string() +
            "' --ctable '" + (sources / "ctable").string() + "' --qdl '" + qdl.string() +
            "' --command-groups yes > '" + (base / "gen.txt").string() + "' 2>&1";
        ASSERT_EQ(std::system(gen.c_str()), 0) << file_text(base / "gen.txt");
    }
    static void TearDownTestSuite()
    {
        if (!base.empty()) fs::remove_all(base);
    }
    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    }
    // Runs the program in a folder of its own (name) with the compiled function and a seed.
    static run_result run(const std::string& name, const std::string& input, int seed = 1)
    {
        const fs::path dir = base / name;
        fs::create_directories(dir / "data" / "bin");
        fs::create_directories(dir / "run");
        fs::copy(base / "amo", dir / "data" / "bin" / "amo",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::ofstream(dir / "in.txt") << input;
        const std::string cmd =
            "cd '" + dir.string() + "' && VK_ANNEAL_SEED=" + std::to_string(seed) +
            " XDG_RUNTIME_DIR='" + (dir / "run").string() + "' XDG_CONFIG_HOME='" +
            (dir / "config").string() + "' VKDATA='" + (dir / "data").string() + "' '" +
            program.string() + "' < in.txt > out.txt 2> err.txt";
        run_result r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = file_text(dir / "out.txt");
        r.err = file_text(dir / "err.txt");
        return r;
    }
    // The two numbers of the last line that holds exactly two numbers.
    static bool last_pair(const std::string& out, double& x, double& y)
    {
        std::istringstream in(out);
        bool found = false;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string a, b, extra;
            if (!(words >> a >> b) || (words >> extra)) continue;
            char *ea = nullptr, *eb = nullptr;
            const double va = std::strtod(a.c_str(), &ea), vb = std::strtod(b.c_str(), &eb);
            if (*ea || *eb) continue;
            x = va;
            y = vb;
            found = true;
        }
        return found;
    }
};
fs::path Camel::base;

TEST_F(Camel, TheDirectionSearchEndsInTheMinimumOfItsBasin)
{
    struct Case {
        double x, y;   // start
        double error;  // error function at the end
        double tolerance;
        double xm, ym;  // the minimum reached
    };
    const Case cases[] = {
        {-1.7, 0.8, 0.8161646, 1e-6, -1.703607, 0.796084},
        // the shift 1.0316285 is the minimum -1.0316284534898774 rounded: the error function
        // is 4.65101e-8 there, not 0
        {0.3, -0.5, 4.65101e-8, 1e-8, 0.089842, -0.712656},
    };
    int k = 0;
    for (const Case& c : cases) {
        const run_result r =
            run("ds" + std::to_string(k++),
                camel_lens(c.x, c.y) + "direction_search 1 50\nprint cc[1] cc[2]\n");
        ASSERT_EQ(r.status, 0) << r.err;
        double x = 0, y = 0;
        ASSERT_TRUE(last_pair(r.out, x, y)) << r.out;
        EXPECT_NEAR(camel(x, y) + 1.0316285, c.error, c.tolerance) << x << " " << y << "\n"
                                                                   << r.out;
        EXPECT_NEAR(x, c.xm, 2e-3) << r.out;
        EXPECT_NEAR(y, c.ym, 2e-3) << r.out;
        EXPECT_NE(r.out.find("Order of the directions"), std::string::npos) << r.out;
    }
}

TEST_F(Camel, NoIterationsAndConstraintsLeaveTheStart)
{
    struct Case {
        std::string extra;
        std::string message;  // expected in the output or errors; empty: none
    };
    const Case cases[] = {
        {"direction_search 1 0\n", ""},
        {"OPE NEW\nO 1 \"OCM1\" 1 \"\"\nO 2 \"CV(1)\" CON 0.02 \"\"\nEND\ndirection_search 1 20\n",
         "cannot hold constraints"},
    };
    int k = 0;
    for (const Case& c : cases) {
        const run_result r = run("fixed" + std::to_string(k++),
                                 camel_lens(-1.0, 0.5) + c.extra + "print cc[1] cc[2]\n");
        ASSERT_EQ(r.status, 0) << r.err;
        double x = 0, y = 0;
        ASSERT_TRUE(last_pair(r.out, x, y)) << r.out;
        EXPECT_EQ(x, -1.0) << c.extra << r.out;
        EXPECT_EQ(y, 0.5) << c.extra << r.out;
        if (!c.message.empty()) {
            EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        }
    }
}

TEST_F(Camel, AnnealingWithTwentySeedsFindsAGlobalMinimumBasin)
{
    // from the local minimum, which the direction search does not leave
    double worst = 0.0;
    for (int seed = 1; seed <= 20; seed++) {
        const run_result r =
            run("asa" + std::to_string(seed),
                camel_lens(-1.703607, 0.796084) + "anneal 1\nprint cc[1] cc[2]\n", seed);
        ASSERT_EQ(r.status, 0) << r.err;
        double x = 0, y = 0;
        ASSERT_TRUE(last_pair(r.out, x, y)) << r.out;
        EXPECT_LT(camel(x, y) + 1.0316285, 0.2) << "seed " << seed << ": " << x << " " << y;
        EXPECT_LE(std::fabs(x), 3.0);
        EXPECT_LE(std::fabs(y), 2.0);
        worst = std::max(worst, camel(x, y) + 1.0316285);
    }
    RecordProperty("worst_error", std::to_string(worst));
}

}  // namespace
