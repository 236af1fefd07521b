// Analysis windows saved as PNG files and read back by python3 with PIL and numpy: the
// fixture saves the window and runs tests/anagraphics/curve_pixels.py on it, which finds the
// curve pens' colours within 2 pixels of window fractions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "output/graphic_windows.h"
#include "output/picture_export.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "tests/support/outside_reader.h"
#include "tests/support/picture_texts.h"
#include "tests/support/test_dir.h"
#include "window_fixture.h"

// An interpreter with PIL and numpy, or "" when there is none.
inline std::string pil_python() { return python_with("numpy, PIL"); }

class WindowPictures : public AnalysisWindowTest {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        graphics_windows_install();
        graphics_pref_set("Graphics_scale", 0);
        dir =
            std::filesystem::temp_directory_path() /
            ("vk_window_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        AnalysisWindowTest::TearDown();
    }
    std::filesystem::path save(const char* name) const
    {
        const std::filesystem::path p = dir / name;
        EXPECT_EQ(gr_save_png(p.c_str()), 0);
        return p;
    }
    // The colours of the curve pens (the pen sequence 2 to 7) as the script takes them, RGB.
    static std::string curve_colours()
    {
        std::string s;
        for (int p = 2; p <= 7; ++p) {
            char hex[16];
            // a colour holds red in its low byte, blue in its high one
            const unsigned c = unsigned(pen_colour(p));
            std::snprintf(hex, sizeof hex, "%s%02X%02X%02X", s.empty() ? "" : ",", c & 0xFF,
                          (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            s += hex;
        }
        return s;
    }
    // Runs the read-back script on the picture; its report on failure.
    ::testing::AssertionResult curves_at(const std::filesystem::path& png,
                                         const std::string& colours,
                                         const std::vector<std::string>& points) const
    {
        const std::string python = pil_python();
        std::string command = python + " '" VK_SOURCE_DIR "/tests/anagraphics/curve_pixels.py' '" +
                              png.string() + "' " + colours;
        for (const std::string& p : points) command += " '" + p + "'";
        command += " > '" + (dir / "report.txt").string() + "' 2>&1";
        if (std::system(command.c_str()) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << file_text(dir / "report.txt");
    }
};

// The script's "fx,fy" of the point (x, y) of the unit-square plot area that spans
// -0.2 .. 1.15 by -0.2 .. 1.3 of the window.
inline std::string plot_fraction(double x, double y)
{
    char s[64];
    std::snprintf(s, sizeof s, "%.6f,%.6f", (x + 0.2) / 1.35, (y + 0.2) / 1.5);
    return s;
}

// Runs a command line and gives back the curves it drew, its result in *rc.
inline std::vector<drawn_curve> curves_drawn_by(const char* line, int* rc)
{
    std::vector<drawn_curve> curves;
    keep_drawn_curves(&curves);
    *rc = execute_command_string(line, 0);
    keep_drawn_curves(nullptr);
    return curves;
}

// The pictures of the F/5 paraboloid on a spot diagram of 65 divisions.
class ParaboloidPictures : public WindowPictures {
protected:
    void SetUp() override
    {
        WindowPictures::SetUp();
        mirror(true);
        ASSERT_EQ(run1("sdad 65"), 0) << message_buffer_text();
    }
};

// A handler's arguments for a direct run: given integers, with the double variables out[k] in
// the places listed (out's first values are the inputs of the in/out places).
struct direct_call {
    std::vector<double> out;
    std::vector<value_record> records;
    std::vector<value_record*> pointers;
    direct_call(const std::vector<int>& ints, const std::vector<int>& places,
                std::vector<double> initial)
        : out(std::move(initial)), records(ints.size())
    {
        for (std::size_t i = 0; i < ints.size(); ++i) records[i] = given_int_value(ints[i]);
        for (std::size_t k = 0; k < places.size() && k < out.size(); ++k) {
            value_record& r = records[std::size_t(places[k])];
            r.kind = 2;
            r.count = 1;
            r.pointer = &out[k];
            r.given = 1;
        }
        for (value_record& r : records) pointers.push_back(&r);
    }
    direct_call(const direct_call&) = delete;
    direct_call& operator=(const direct_call&) = delete;
    int run(int command, int (*handler)())
    {
        return run_as_command(command, pointers.data(), int(pointers.size()), handler);
    }
};
