// On a fresh data folder the folders that the start-up's settings name are there before the
// first file is written to them: the wavefront map's interferogram file is written.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class FreshDataFolder : public ProgramRun {};

TEST_F(FreshDataFolder, TheWavefrontMapIsWrittenIntoTheInterferogramFolder)
{
    ASSERT_FALSE(std::filesystem::exists(dir / "data"));
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len'";
    ASSERT_EQ(run("wavefront_map 0 2 0 1 31 0 0 0 0 0 0 0 0 0 0.1 1 p.int\n"), 0) << err;
    EXPECT_EQ(err.find("cannot be written"), std::string::npos) << err;
    const std::filesystem::path written = dir / "data" / "int" / "p.int";
    ASSERT_TRUE(std::filesystem::exists(written)) << out << err;
    // an interferogram file: a title, then its header
    const std::string text = file_text(written);
    EXPECT_NE(text.find("GRD 32 32 WFR"), std::string::npos) << text.substr(0, 200);
    // the folder of the command texts, which the settings name as well
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "qdl"));
}

}  // namespace
