// The filter that turns the first build's output into progress lines (cmake/build-progress):
// each line must come out while the build is still running, not when its output ends. The
// writer below holds its second line back until the test has read the first one, so a filter
// that buffers its input shows up as the writer's time-out line in place of the second one.
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_line(FILE* f)
{
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) line += char(c);
    return line;
}

}  // namespace

TEST(BuildProgress, PrintsEachPartWhileTheBuildRuns)
{
    const fs::path dir = test_process_dir("build_progress");
    fs::create_directories(dir);
    const fs::path flag = dir / "first-line-read";
    fs::remove(flag);
    // the build: a part, a line that is not a part, the same part again, then (once the
    // first progress line was read, or after 20 s) the last part
    const fs::path writer = dir / "build.sh";
    std::ofstream(writer)
        << "printf '[  3%%] Built target vk_numeric\\nScanning dependencies\\n"
           "[  4%%] Built target vk_numeric\\n'\n"
           "i=0\n"
           "while [ ! -f \"$1\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
           "if [ -f \"$1\" ]; then echo '[100%] Built target veskapp'\n"
           "else echo '[100%] Built target held'; fi\n";
    const std::string command = "sh '" + writer.string() + "' '" + flag.string() + "' | sh '" +
                                std::string(VK_SOURCE_DIR) + "/cmake/build-progress'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(read_line(pipe.get()), "  3% built vk_numeric");
    std::ofstream(flag).put('\n');
    EXPECT_EQ(read_line(pipe.get()), "  100% built veskapp");
    EXPECT_EQ(read_line(pipe.get()), "");
}
