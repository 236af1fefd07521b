// The program scales a copy of a sample lens by 2 from a script; its focal length doubles.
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

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";

TEST(ScalingProgram, ScaleByTwoDoublesTheFocalLength)
{
    if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    const fs::path dir = make_temp_dir("vk_scaling_e2e");
    // a copy: the program may offer to save the scaled lens over the file it read
    fs::copy_file(fs::path(VK_SOURCE_DIR) / "data" / "len" / "achromat.len", dir / "achromat.len");
    {
        std::ofstream script(dir / "in.txt");
        script << "scale_efl by 2\nfirst_order 0 1 1 0\n";
    }
    const std::string cmd = "cd '" + dir.string() + "' && DISPLAY= XDG_CONFIG_HOME='" +
                            (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                            "' '" + program.string() + "' '" + (dir / "achromat.len").string() +
                            "' < in.txt > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string out = file_text(dir / "out.txt");
    // twice the focal length of the sample test's independent trace, 99.9971813538607
    EXPECT_NE(out.find("SCALE EFL BY"), std::string::npos) << out;
    EXPECT_NE(out.find("EFL            199.994363"), std::string::npos)
        << out << file_text(dir / "err.txt");
    fs::remove_all(dir);
}

}  // namespace
