// A session of the built program on a copy of a sample lens in a folder whose name has a
// blank: the lens opens from the command line, is changed, saved under a new name, opened
// again and saved once more, and the program exits; the sample itself stays as it was.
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

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(FileSession, ChangeSaveAsReopenAndExitLeaveTheSample)
{
    if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
    const fs::path dir = make_temp_dir("vk_file_session");
    ASSERT_FALSE(dir.empty());
    const fs::path folder = dir / "my lenses";
    fs::create_directory(folder);
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "achromat.len";
    const fs::path lens = folder / "achromat.len";
    fs::copy_file(sample, lens);
    const std::string original = file_text(lens);
    const fs::path changed = folder / "changed.len", again = folder / "again.len";
    {
        std::ofstream script(dir / "in.txt");
        script << "first_order 0 1 1 0\n"
               << "lens\ntit \"CHANGED\"\nend_l\n"
               << "save_file 1 2 \"" << (folder / "changed").string() << "\"\n"
               << "open 1 2 \"" << changed.string() << "\" \"\" 0\n"
               << "save_copy 1 2 \"" << (folder / "again").string() << "\"\n"
               << "exit\n";
    }
    const std::string cmd = "cd '" + dir.string() + "' && DISPLAY= XDG_CONFIG_HOME='" +
                            (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                            "' '" + program.string() + "' '" + lens.string() +
                            "' < in.txt > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    const std::string out = file_text(dir / "out.txt");
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << out << file_text(dir / "err.txt");
    // the lens opened from the path with a blank: the achromat's focal length
    EXPECT_NE(out.find("EFL             99.997181"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(changed)) << out;
    ASSERT_TRUE(fs::exists(again)) << out;
    const std::string saved = file_text(changed);
    EXPECT_NE(saved.find("LEN NEW \"CHANGED\""), std::string::npos) << saved;
    // opened again, the lens has the checksums it was saved with
    EXPECT_EQ(first_line(file_text(again)), first_line(saved));
    EXPECT_EQ(file_text(again), saved);
    EXPECT_NE(first_line(saved), first_line(original));
    EXPECT_EQ(file_text(lens), original);
    fs::remove_all(dir);
}

}  // namespace
