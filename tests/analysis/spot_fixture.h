// The lens-entry test set-up with the spot diagram installed: its arrays, its commands and
// the lenses of the spot tests typed as lens-data commands.
#pragma once

#include <cmath>

#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "tests/editing/entry_fixture.h"

class SpotTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        spot_diagram_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        ASSERT_EQ(spot_arrays_alloc(), 0);
    }
    void TearDown() override { spot_arrays_free(); }

    // Concave mirror of radius 1000 (F/5 at a beam radius of 50), the image at the paraxial
    // focus, one wavelength.
    static void mirror()
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0)
            << message_buffer_text();
    }
    // R 50 / -50, 5 of N-BK7, stop on surface 1, beam radius 5, one wavelength.
    static void bk7_singlet()
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                       "rd -50", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // RMS radius of the spot about its centroid.
    static double rms_radius() { return std::sqrt(spot.moments.var_x + spot.moments.var_y); }
};
