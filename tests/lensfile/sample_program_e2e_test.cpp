// The program started on each installed sample lens prints that lens's focal length.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// The command below changes directory before it starts the program, so this path has to be
// absolute.
const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

// The number after "EFL" in the program's output, NaN when there is none.
double efl_of(const std::string& out)
{
    std::istringstream in(out);
    // Only a word that is exactly "EFL" matches, and the first match decides: "EFL 49.99694" gives
    // 49.99694.
    for (std::string word; in >> word;)
        if (word == "EFL") {
            std::string value;
            in >> value;
            return std::strtod(value.c_str(), nullptr);
        }
    // NaN fails EXPECT_NEAR at any tolerance, so a missing listing can't pass.
    return std::nan("");
}

TEST(SampleProgram, EverySampleOpensAndShowsItsFocalLength)
{
    if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    const fs::path dir = make_temp_dir("vk_sample_e2e");
    {
        // The inner block closes the stream, so the script is on disk before the program reads it.
        std::ofstream script(dir / "in.txt");
        script << "first_order 0 1 1 0\n";
    }
    // These repeat the focal lengths in sample_lenses_test.cpp. The tolerance scales with them:
    // 0.1 for 2000, about 0.0025 for 50.
    const struct {
        const char* file;
        double efl;
    } samples[] = {{"cooke_triplet.len", 49.996943729865},
                   {"achromat.len", 99.9971813538607},
                   {"cassegrain.len", 2000.0},
                   {"asphere.len", 50.000811825463}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.file);
        const fs::path lens = fs::path(VK_ROOT_DIR) / "public" / "len" / s.file;
        ASSERT_TRUE(fs::exists(lens));
        // Quotes keep paths with spaces whole; the empty DISPLAY and the temporary config
        // directory keep the user's session out of the run.
        const std::string cmd = "cd '" + dir.string() + "' && DISPLAY= XDG_CONFIG_HOME='" +
                                (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                                "' '" + program.string() + "' '" + lens.string() +
                                "' < in.txt > out.txt 2> err.txt";
        const int raw = std::system(cmd.c_str());
        // WEXITSTATUS has a meaning only after a normal exit.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 0);
        const std::string out = file_text(dir / "out.txt");
        // the listing prints six decimals (five significant digits in exponent form)
        EXPECT_NEAR(efl_of(out), s.efl, 5e-5 * s.efl) << out << file_text(dir / "err.txt");
    }
    fs::remove_all(dir);
}

}  // namespace
