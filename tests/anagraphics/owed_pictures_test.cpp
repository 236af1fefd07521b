// While no one sees the windows (the console) a graphic window's picture is only recorded and
// drawn when its pixels are used: the pixels then read are byte for byte those that drawing
// each record when it was made leaves, and the display list is the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anagraphics/windows/psf_map.h"
#include "platform/window_unseen.h"
#include "runtime/command_args.h"
#include "window_pictures.h"

namespace {

class OwedPictures : public ParaboloidPictures {
protected:
    void TearDown() override
    {
        plat_set_windows_unseen(false);
        ParaboloidPictures::TearDown();
    }
    // The display list of window 1 as drawn.
    static std::vector<std::uint16_t> list()
    {
        const graphic_context& c = graphics.contexts[1];
        return {c.list.begin(), c.list.begin() + std::ptrdiff_t(c.list_write)};
    }
};

// The FFT point-spread map in colours, grey and relief, drawn by its handler.
int psf_map(int display)
{
    direct_call c({display, 0, 0, 1, 64, 32, 0, 0, 63, 0, 0, 0, 0, 0, 0},
                  {7, 9, 10, 11, 12, 13, 14}, {0, 0, -1, -1, -1, -1, -1});
    return c.run(3681, psf_map_window);
}

struct picture_case {
    const char* name;
    const char* line;  // a command line, or null for the map of display `display`
    int display;
};

const picture_case cases[] = {
    {"psf map colours", nullptr, 0},
    {"psf map grey", nullptr, 1},
    {"psf map relief", nullptr, 2},
    {"psf page", "report_psf_page", 0},
    {"psf waterfall", "plot_psf_waterfall 1 0 1 64 32 1 0 63 0", 0},
    {"spot diagram", "plot_spot_diagram cen sym 0.0 0.01", 0},
    {"spot page", "report_spot_page", 0},
    {"ray intercepts", "plot_ray_intercepts 0 0 0 0 21", 0},
    {"wavefront map", "plot_wavefront map 1 0.1 0.1", 0},
    {"wavefront page", "report_wavefront_page", 0},
    {"mtf", "plot_mtf tfr mon 0 0.0 0.0 0 21 Yes", 0},
    {"diffraction energy", "plot_diffraction_energy 0 1 64 32 63 0.05", 0},
};

int draw(const picture_case& p)
{
    return p.line ? execute_command_string(p.line, 0) : psf_map(p.display);
}

}  // namespace

TEST_F(OwedPictures, TheOwedPictureIsTheDrawnPictureByteForByte)
{
    for (const picture_case& p : cases) {
        SCOPED_TRACE(p.name);
        plat_set_windows_unseen(false);
        ASSERT_EQ(draw(p), 0) << message_buffer_text();
        ASSERT_FALSE(graphics.contexts[1].behind);
        const std::vector<std::uint16_t> drawn_list = list();
        const std::vector<std::uint8_t> drawn = raster().rgb;
        // a window of another picture first, so that the owed one must clear it
        ASSERT_EQ(execute_command_string("plot_ray_intercepts", 0), 0) << message_buffer_text();

        plat_set_windows_unseen(true);
        ASSERT_EQ(draw(p), 0) << message_buffer_text();
        EXPECT_TRUE(graphics.contexts[1].behind);
        EXPECT_TRUE(list() == drawn_list);
        const std::vector<std::uint8_t> owed = raster().rgb;  // reading draws the picture
        EXPECT_FALSE(graphics.contexts[1].behind);
        EXPECT_TRUE(owed == drawn);
    }
}

// A picture saved to a file while it is owed is the picture drawn; and one left owed when the
// windows are seen again is drawn then.
TEST_F(OwedPictures, SavingOrShowingTheWindowDrawsTheOwedPicture)
{
    ASSERT_EQ(psf_map(0), 0) << message_buffer_text();
    const std::string drawn = file_text(save("drawn.png"));

    plat_set_windows_unseen(true);
    ASSERT_EQ(psf_map(0), 0) << message_buffer_text();
    ASSERT_TRUE(graphics.contexts[1].behind);
    EXPECT_TRUE(file_text(save("owed.png")) == drawn);

    ASSERT_EQ(psf_map(0), 0) << message_buffer_text();
    ASSERT_TRUE(graphics.contexts[1].behind);
    plat_set_windows_unseen(false);
    EXPECT_FALSE(graphics.contexts[1].behind);
    EXPECT_TRUE(file_text(save("shown.png")) == drawn);
}
