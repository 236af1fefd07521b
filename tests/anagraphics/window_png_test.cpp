// Analysis windows read back as PNG files by python3 with PIL and numpy: the curves lie at the
// window fractions that independent calculations give, and a window redrawn from its
// regeneration record (its stored text, or the window command it stores) gives the same file
// byte for byte.
#include <string>

#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "window_pictures.h"

namespace fs = std::filesystem;

// Independent: exact trace of the mirror (python3, reflection off the sphere of radius 1000,
// image plane 500 from the vertex): DY -0.0628534 at py 1, -0.0078235 at 0.5, odd in py, on
// the scale 0.1. The field point is on the axis of a symmetric lens, so the run has a half
// sagittal fan: the tangential panel's world window is (-1.2, 2.6, -1.1, 1.4) and the sagittal
// one's (-2.5, 1.3, -1.1, 1.4), both over the whole window. Tangential: x = (py + 1.2) / 3.8,
// y = (DY / 0.1 + 1.1) / 2.5: (0.578947, 0.188586) at py 1, (0.447368, 0.408706) at 0.5,
// (0.052632, 0.691414) at -1; sagittal (0.921053, 0.188586) at px 1.
TEST_F(WindowPictures, TheRayInterceptsOfTheMirrorAreWhereTheTraceSays)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    mirror();
    ASSERT_EQ(run1("plot_ray_intercepts 0 0 0 0 21"), 0) << message_buffer_text();
    const fs::path png = save("fans.png");
    if (std::getenv("VK_KEEP_PNG"))
        fs::copy_file(png, std::getenv("VK_KEEP_PNG"), fs::copy_options::overwrite_existing);
    EXPECT_TRUE(curves_at(png, curve_colours(),
                          {"0.578947,0.188586", "0.447368,0.408706", "0.052632,0.691414",
                           "0.921053,0.188586", "!0.578947,0.691414"}));
}

// The Spot Display of the mirror owns the window; its stored text replayed as the window does
// it (flag 7 set), and its stored window command re-run (the popup's second choice), draw the
// same picture: the same PNG bytes, and the record stays.
TEST_F(WindowPictures, ARedrawFromTheRecordGivesTheSamePicture)
{
    mirror();
    ASSERT_EQ(run1("plot_spot_diagram cen sym 0.0 0"), 0) << message_buffer_text();
    const std::string first = file_text(save("drawn.png"));
    const window_command_record record = graphics.contexts[1].command;
    ASSERT_FALSE(record.command_text.empty());
    ASSERT_GT(record.command_number, 0);

    flag_set(flag::output_suppressed);
    const int replayed = execute_command_string(record.command_text.c_str(), 0);
    flag_clear(flag::output_suppressed);
    ASSERT_EQ(replayed, 0) << message_buffer_text();
    EXPECT_TRUE(file_text(save("replayed.png")) == first);
    EXPECT_EQ(graphics.contexts[1].command.command_text, record.command_text);

    ASSERT_EQ(window_command_rerun(), 0) << message_buffer_text();
    EXPECT_TRUE(file_text(save("rerun.png")) == first);
    EXPECT_EQ(graphics.contexts[1].command.command_text, record.command_text);
}
