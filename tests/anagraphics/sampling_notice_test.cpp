// A window whose own sampling cannot hold the image says so as its listing does, on the
// picture (its start, where the picture leaves room for it) and whole in the text output: the diffraction transfer function of the defocused Cooke
// triplet (radius 1 22.73 -> 30: a wavefront of hundreds of waves on 17 divisions) and its FFT
// point-spread waterfall (an image some 4.4 mm across on its default array); the triplet as
// designed draws both without a notice, the waterfall on a grid that holds its image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lens/lens_data.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "tests/support/picture_texts.h"
#include "window_fixture.h"

namespace {

struct window_case {
    const char* good;    // the line on the triplet as designed: its sampling holds the image
    const char* slip;    // the line on the defocused triplet
    const char* notice;  // a part of the notice the listing prints
    const char* start;   // the notice's first words, which the picture shows
};
// The triplet's own image, 0.0755 across, is wider than the waterfall's default array of
// 0.0154 too: on it the waterfall takes the grid that its listing names.
constexpr window_case cases[] = {
    {"transfer_function_window 0 1 0 1 0 0 0 0 0 0 0 0 0 1",
     "transfer_function_window 0 1 0 1 0 0 0 0 0 0 0 0 0 1", "between neighbouring pupil samples",
     "The wavefront changes by"},
    {"spread_function_window 1 1 0 1 0 0 0 0 0 0 0 0 0 128 48", "spread_function_window 1 1 0 1",
     "is wider than the array of", "The image, about"},
};

class SamplingNotice : public AnalysisWindowTest {
protected:
    static void open_triplet()
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    // Whether the picture of the line and the text output hold the notice.
    static std::pair<bool, bool> drawn(const window_case& c, const char* line)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(line), 0) << line << message_buffer_text();
        // the text output may break the notice into lines
        std::string text = all_lines();
        std::replace(text.begin(), text.end(), '\n', ' ');
        return {picture_holds(graphics.contexts[1], c.start),
                text.find(c.notice) != std::string::npos};
    }
};

}  // namespace

TEST_F(SamplingNotice, TheDefocusedTripletsWindowsSayWhatTheirSamplingCannotHold)
{
    open_triplet();
    for (const window_case& c : cases) {
        const auto [on_picture, in_text] = drawn(c, c.good);
        EXPECT_FALSE(on_picture) << c.good;
        EXPECT_FALSE(in_text) << c.good;
    }
    ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
    for (const window_case& c : cases) {
        const auto [on_picture, in_text] = drawn(c, c.slip);
        EXPECT_TRUE(on_picture) << c.slip << "\n"
                                << ::testing::PrintToString(picture_texts(graphics.contexts[1]));
        EXPECT_TRUE(in_text) << c.slip << "\n" << all_lines();
    }
}

// The defocused triplet's image, about 4.4 across, needs an array of 5.3, and the widest any
// grid gives (2048 pupil samples on 4096) spans 4.49: the waterfall's notice says that no
// allowed grid holds it, not that one would.
TEST_F(SamplingNotice, TheWaterfallOfAnImageNoGridHoldsSaysSo)
{
    open_triplet();
    ASSERT_EQ(run1("rd_s 1 30"), 0) << message_buffer_text();
    entry_lines().clear();
    ASSERT_EQ(run1("spread_function_window 1 1 0 1"), 0) << message_buffer_text();
    const std::string text = all_lines();
    EXPECT_NE(text.find("no allowed grid holds it"), std::string::npos) << text;
    EXPECT_NE(text.find("of 2048 pupil samples on a grid of 4096"), std::string::npos) << text;
    EXPECT_EQ(text.find("would hold it"), std::string::npos) << text;
}
