// The slider graphics windows on the headless window framework: the singlet's lens drawing in
// window 32 and its ray fans in 31, a new picture in both after each move of a control, one
// pair of windows per configuration titled by its number, and the plot type without windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anagraphics/install.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/sliders/slider_table.h"
#include "anagraphics/sliders/slider_windows.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "app/graphic_output_windows.h"
#include "app/graphic_window_services.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/sliders.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "lens/global_access.h"
#include "lens/global_table.h"
#include "runtime/qdl_command_line.h"
#include "runtime/qdl_globals.h"
#include "drawing/drawing_state.h"
#include "drawing/install.h"
#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "tests/anagraphics/window_pictures.h"
#include "tests/editing/entry_fixture.h"
#include "tests/support/headless_program.h"
#include "tests/support/program_tables.h"

namespace {

namespace fs = std::filesystem;

// The program's tables, generated into the test's data folder (whose tables the run time
// takes before the shipped ones) with one procedure more: "Sw_callback", which keeps its
// three arguments in the built-in variables a, b and c and counts its calls in d.
void program_tables_with_callback()
{
#ifdef VK_TABLE_GENERATOR
    const fs::path data = test_process_dir("lens_entry_test_data"), qdl = data / "qdl";
    copy_program_qdl(qdl);
    std::ofstream(qdl / "callback.qdl")
        << "void Sw_callback(int argument, int item, int surface)\n{\n"
        << "    a = argument;\n    b = item;\n    c = surface;\n    d = d + 1;\n}\n";
    const fs::path amo = data / "bin" / "amo";
    fs::create_directories(amo);
    const std::string gen = program_tables_command(amo, qdl) + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
#endif
}

// The built-in double variable number n (a is 18, b 19, c 20, d 21).
double builtin_double(int n)
{
    double v = 0;
    if (const void* p = globaldata_address_hook(n, 0, 0)) std::memcpy(&v, p, sizeof v);
    return v;
}
// The calls of the callback since the last reset, and the values of the last one.
void calls_reset() { ASSERT_EQ(execute_command_string("d = 0", 0), 0); }
std::vector<double> last_call()
{
    return {builtin_double(21), builtin_double(18), builtin_double(19), builtin_double(20)};
}

class SliderWindows : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        program_tables_with_callback();
        EntryTest::SetUpTestSuite();
        globaldata_install();  // the built-in variables the callback sets
        spot_diagram_install();
        anagraphics_install();
        drawing_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        plat_window_reset();
        window_framework_reset();
        graphics_reset_all();
        gr_output_window = 0;
        frame_alive = 0;
        ASSERT_EQ(headless_frame_laid_out(), 0);
        graphic_window_service.context_create = gr_context_create;
        graphic_window_service.paint = gr_window_paint;
        graphic_window_service.resized = gr_window_resized;
        graphic_window_service.zoom = gr_window_zoom;
        graphic_output_windows_install();
        graphics_windows_install();
        for (const char* on : {"Graphics_autoclear", "Graphics_labels", "Graphics_axes"})
            pref_set_flag(pref_key_number(on), 1);
        pref_set_double(pref_key_number("Graphics_minimum_scale"), 1e-10);
        pref_set_double(pref_key_number("Graphics_scale"), 0);
        ASSERT_EQ(spot_arrays_alloc(), 0);
        ASSERT_EQ(lens_drawing_init(), 0);
        slider_settings_reset();
        slider_clear_all();
        ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                       "rd -50", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    void TearDown() override
    {
        slider_clear_all();
        slider_settings_reset();
        graphic_window_service = {};
        frame_alive = 0;
        prefs_release();
        graphics_reset_all();
        spot_arrays_free();
    }
    static bool open(int n) { return window_slots[n + 6].state != 0; }
    static std::string title(int n) { return window_slots[n + 6].title; }
    // The display list of graphic window n as it stands.
    static std::vector<std::uint16_t> picture(int n)
    {
        const graphic_context& c = graphics.contexts[n];
        const std::size_t words = std::min(c.list_write, c.list.size());
        return std::vector<std::uint16_t>(c.list.begin(), c.list.begin() + long(words));
    }
    // The texts of graphic window n's display list.
    static std::vector<std::string> texts(int n) { return picture_texts(graphics.contexts[n]); }
    static std::vector<std::string> field_labels(int n)
    {
        std::vector<std::string> out;
        for (const std::string& t : texts(n))
            if (t.rfind("Field ", 0) == 0) out.push_back(t);
        return out;
    }
    static void curvature_slider(int configuration = 1)
    {
        variable_record& v = slider_table[0];
        v.surface = 1, v.configuration = int16_t(configuration), v.item_code = 1;
        slider_complete_entry(0);
    }
};

}  // namespace

TEST_F(SliderWindows, EachMoveDrawsANewLensAndPlot)
{
    slider_settings.plot_type = slider_plot_type::ray_fans;
    curvature_slider();
    ASSERT_EQ(slider_prepare_windows(), 0) << message_buffer_text();
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    ASSERT_TRUE(open(32));
    ASSERT_TRUE(open(31));
    const auto lens0 = picture(32), plot0 = picture(31);
    EXPECT_FALSE(lens0.empty());
    EXPECT_FALSE(plot0.empty());
    const double kept = slider_settings.kept_plot_scale;
    EXPECT_GT(kept, 0);
    ASSERT_EQ(slider_changed(0, 100, 0.021), 0) << message_buffer_text();
    const auto lens1 = picture(32), plot1 = picture(31);
    EXPECT_NE(lens1, lens0);
    EXPECT_NE(plot1, plot0);
    // the scale chosen by the first drawing is kept on every move
    EXPECT_EQ(slider_settings.kept_plot_scale, kept);
    EXPECT_EQ(graphics_pref("Graphics_current_scale"), kept);
    ASSERT_EQ(slider_changed(0, 100, 0.022), 0) << message_buffer_text();
    EXPECT_NE(picture(32), lens1);
    EXPECT_NE(picture(31), plot1);
}

// A move of the control runs the callback with the drawing deferred: both windows hold their
// new pictures afterwards, no mark is left over, drawing is immediate again and the window
// current before the move is current again.
TEST_F(SliderWindows, AMoveOfTheControlShowsBothWindowsAfterItsDrawing)
{
    ASSERT_GE(select_output_window(1, 0, 0, 0, 0), 0);
    slider_settings.plot_type = slider_plot_type::ray_fans;
    curvature_slider();
    ASSERT_EQ(slider_prepare_windows(), 0) << message_buffer_text();
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    const auto lens0 = picture(32), plot0 = picture(31);
    const int before = graphics.current_n;
    slider_scroll(0, 3, 0, 0);  // a page to the right
    EXPECT_NE(picture(32), lens0);
    EXPECT_NE(picture(31), plot0);
    EXPECT_FALSE(graphics.deferred);
    EXPECT_TRUE(graphics.immediate);
    EXPECT_EQ(graphics.current_n, before);
    for (int n = 1; n < GR_WINDOWS; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(graphics.clear_mark[n] || graphics.repaint_mark[n]);
    }
    EXPECT_GT(surfaces[1].cv, 0.02);  // the curvature moved with the control
}

TEST_F(SliderWindows, PlotTypeTenClosesBothWindows)
{
    // the last graphic window always stays open: window 1 is open beside them
    ASSERT_GE(select_output_window(1, 0, 0, 0, 0), 0);
    slider_settings.plot_type = slider_plot_type::ray_fans;
    curvature_slider();
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    ASSERT_TRUE(open(32));
    slider_clear_all();
    slider_settings.plot_type = slider_plot_type::none;
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    EXPECT_FALSE(open(32));
    EXPECT_FALSE(open(31));
    EXPECT_TRUE(open(1));
    EXPECT_EQ(sliders[0].id, 100);
}

TEST_F(SliderWindows, ThreeConfigurationsUseThreePairsOfWindows)
{
    slider_settings.plot_type = slider_plot_type::ray_fans;
    curvature_slider(3);
    ASSERT_EQ(slider_prepare_windows(), 0) << message_buffer_text();
    ASSERT_EQ(lens.maxcfg, 3);
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const int lens_window = 34 - 2 * c;
        ASSERT_TRUE(open(lens_window));
        ASSERT_TRUE(open(lens_window - 1));
        EXPECT_EQ(title(lens_window), "CFG " + std::to_string(c));
        EXPECT_EQ(title(lens_window - 1), "CFG " + std::to_string(c));
        const std::vector<std::string> t = texts(lens_window);
        EXPECT_NE(std::find(t.begin(), t.end(), "CFG " + std::to_string(c)), t.end());
    }
    EXPECT_FALSE(open(26));
}

// Three bands at the fields 1.0, 0.7 and 0.0, or 1.0, 0.0 and -1.0 with a decentred surface.
TEST_F(SliderWindows, TheThreeBandsRunTheirFields)
{
    slider_settings.plot_type = slider_plot_type::ray_fans;
    slider_settings.field_mode = true;
    curvature_slider();
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    EXPECT_EQ(field_labels(31),
              (std::vector<std::string>{"Field 1.000000", "Field 0.700000", "Field 0.000000"}));
    ASSERT_EQ(surface_ensure_coordinates(2), 0);
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    EXPECT_TRUE(slider_settings.decentred);
    EXPECT_EQ(field_labels(31),
              (std::vector<std::string>{"Field 1.000000", "Field 0.000000", "Field -1.000000"}));
}

// The callback runs when enabled: once when the controls open, with the argument and item 0
// of surface 0 (no slider is named), and after each move with the argument, the moved
// slider's item code and its surface, after the lens has taken the new value; disabled, it
// does not run.
TEST_F(SliderWindows, TheCallbackGetsTheArgumentAndTheMovedItem)
{
#ifndef VK_TABLE_GENERATOR
    GTEST_SKIP() << "no table generator";
#endif
    slider_settings.plot_type = slider_plot_type::lens_only;
    slider_settings.callback_enabled = true;
    slider_settings.callback_argument = 7;
    variable_record& v = slider_table[1];  // the second entry: thickness of surface 1
    v.surface = 1, v.configuration = 1, v.item_code = 3;
    slider_complete_entry(1);
    curvature_slider();
    slider_settings.slider_count = 2;
    ASSERT_EQ(slider_prepare_windows(), 0) << message_buffer_text();
    calls_reset();
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    EXPECT_EQ(last_call(), (std::vector<double>{1, 7, 0, 0}));
    const struct {
        int id;
        double value;
        std::vector<double> expected;
    } moves[] = {{100, 0.021, {1, 7, 1, 1}}, {101, 6.0, {1, 7, 3, 1}}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.id);
        calls_reset();
        ASSERT_EQ(slider_changed(0, m.id, m.value), 0) << message_buffer_text();
        EXPECT_EQ(last_call(), m.expected);
    }
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.021);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 6.0);
    slider_settings.callback_enabled = false;
    calls_reset();
    ASSERT_EQ(slider_changed(0, 100, 0.022), 0) << message_buffer_text();
    EXPECT_EQ(builtin_double(21), 0);
}

// After each move windows 32 and 31 show new pictures: each window exported as PNG and read
// back with PIL differs from its picture before the move in some pixels, and both hold ink
// of the pen colours beside the background.
TEST_F(SliderWindows, BothWindowsShowANewPictureAfterEachMove)
{
    const std::string python = pil_python();
    if (python.empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    const fs::path dir = make_temp_dir("vk_slider_png");
    slider_settings.plot_type = slider_plot_type::ray_fans;
    curvature_slider();
    ASSERT_EQ(slider_prepare_windows(), 0) << message_buffer_text();
    ASSERT_EQ(open_slider_graphics(), 0) << message_buffer_text();
    const auto save = [&](int n, const std::string& name) {
        const fs::path png = dir / (name + ".png");
        EXPECT_GE(select_output_window(n, 0, 0, 0, 0), 0);
        EXPECT_EQ(export_graphics(1, 0, png.c_str()), 0) << message_buffer_text();
        return png;
    };
    // the count of pixels that differ between two pictures of one size, and of the second's
    // pixels that are not the background of its corner
    const auto compare = [&](const fs::path& a, const fs::path& b) {
        const fs::path out = dir / "diff.txt";
        const std::string script =
            "import sys, numpy as np; from PIL import Image\n"
            "a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
            "b = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(int)\n"
            "assert a.shape == b.shape\n"
            "print(int((a != b).any(axis=2).sum()), int((b != b[0, 0]).any(axis=2).sum()))\n";
        const std::string command = python + " -c \"" + script + "\" '" + a.string() + "' '" +
                                    b.string() + "' > '" + out.string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << file_text(out);
        std::istringstream in(file_text(out));
        long changed = -1, ink = -1;
        in >> changed >> ink;
        return std::pair{changed, ink};
    };
    fs::path lens = save(32, "lens0"), plot = save(31, "plot0");
    int step = 0;
    for (const double c : {0.021, 0.022}) {
        SCOPED_TRACE(c);
        ASSERT_EQ(slider_changed(0, 100, c), 0) << message_buffer_text();
        ++step;
        const fs::path lens1 = save(32, "lens" + std::to_string(step));
        const fs::path plot1 = save(31, "plot" + std::to_string(step));
        for (const auto& [before, after] : {std::pair{lens, lens1}, std::pair{plot, plot1}}) {
            SCOPED_TRACE(after.filename().string());
            const auto [changed, ink] = compare(before, after);
            EXPECT_GT(changed, 20);
            EXPECT_GT(ink, 500);
        }
        lens = lens1, plot = plot1;
    }
    fs::remove_all(dir);
}
