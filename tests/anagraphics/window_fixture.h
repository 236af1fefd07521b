// The lens-entry test set-up with the spot diagram and the analysis windows installed, drawing
// into an off-screen graphic window 1 of 809 x 500 pixels (height over width 0.618, so that
// the keep-aspect rule changes nothing) whose pens each have a colour of their own.
#pragma once

#include <cmath>

#include "anagraphics/install.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "tests/editing/entry_fixture.h"

class AnalysisWindowTest : public EntryTest {
protected:
    static constexpr int width = 809, height = 500;
    plat_hwnd w = 0;
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        ASSERT_EQ(prefs_layout(), 0);
        spot_diagram_install();
        anagraphics_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        ASSERT_EQ(spot_arrays_alloc(), 0);
        for (const char* on : {"Graphics_autoclear", "Graphics_labels", "Graphics_axes"})
            pref_set_flag(pref_key_number(on), 1);
        pref_set_double(pref_key_number("Graphics_minimum_scale"), 1e-10);
        pref_set_double(pref_key_number("Graphics_scale"), 0);
        make_window(width, height);
    }
    // Graphic window 1 made afresh, its drawing area window_width x window_height pixels.
    void make_window(int window_width, int window_height)
    {
        plat_window_reset();
        window_slots_reset();
        graphics_reset_all();
        plat_wndclass c;
        c.proc = plat_def_window_proc;
        c.style = PLAT_CS_OWNDC;
        c.class_name = "GraphicArea";
        plat_register_class(c);
        w = plat_create_window(0, "GraphicArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0,
                               window_width, window_height, 0, 0, 0, nullptr);
        window_slots[7].client_area = w;
        plat_colour colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = pen_colour(i);
        graphics_set_pen_colours(colours, 256, 200);
        const int sequence[] = {2, 3, 4, 5, 6, 7};
        gr_set_pen_sequence(sequence, 6);
        ASSERT_EQ(gr_context_create(7, window_width, window_height), 0);
        gr_select_window(1);
        gr_output_window = 1;
        // the device's proportions those of the window, as the keep-aspect rule assumes
        graphics.contexts[1].aspect = double(window_height) / window_width;
        gr_set_aspect(graphics.contexts[1].aspect);
        gr_begin(1);
    }
    void TearDown() override
    {
        graphics_reset_all();
        spot_arrays_free();
    }
    // Pen 0 the white background, pen 1 black, every other pen a colour of its own.
    static plat_colour pen_colour(int p)
    {
        if (p == 0) return 0xFFFFFF;
        if (p == 1) return 0x000000;
        return plat_colour(0x010000 * (p % 256) + 0x000100 * ((37 * p) % 256) + 0x40);
    }
    const plat_raster& raster() const { return *plat_window_raster(w); }
    // Whether pen p inked a pixel within 2 pixels of the window fractions (fx, fy), fy counted
    // from the bottom.
    bool inked_near(int p, double fx, double fy, int tolerance = 2) const
    {
        const plat_raster& r = raster();
        const int cx = int(std::lround(fx * r.width)), cy = int(std::lround((1 - fy) * r.height));
        for (int y = cy - tolerance; y <= cy + tolerance; ++y)
            for (int x = cx - tolerance; x <= cx + tolerance; ++x)
                if (x >= 0 && y >= 0 && x < r.width && y < r.height &&
                    r.pixel(x, y) == pen_colour(p))
                    return true;
        return false;
    }
    // Whether a pen of the pen sequence (2 to 7: the curves) inked near (fx, fy).
    bool curve_near(double fx, double fy) const
    {
        for (int p = 2; p <= 7; ++p)
            if (inked_near(p, fx, fy)) return true;
        return false;
    }
    int count_pen(int p) const
    {
        const plat_raster& r = raster();
        int n = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) n += r.pixel(x, y) == pen_colour(p);
        return n;
    }
    // Concave mirror of radius 1000 (F/5 at a beam radius of 50), the image at the paraxial
    // focus; the paraboloid with cc -1.
    static void mirror(bool paraboloid = false)
    {
        std::vector<const char*> lines = {"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl"};
        if (paraboloid) lines.push_back("cc -1");
        lines.push_back("py 0");
        lines.push_back("nxt");
        ASSERT_EQ(run(lines), 0) << message_buffer_text();
    }
};
