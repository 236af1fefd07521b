// The slider graphics windows and their redraw after each move of a control.
#include "anagraphics/sliders/slider_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/sliders/slider_table.h"
#include "app/graphic_output_windows.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/sliders.h"
#include "editing/lens_sheet.h"
#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "optim/lens_items.h"
#include "optim/opt_blocks.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "messages/slider_windows.h"

namespace {

constexpr int pref_text_output = 37;
// Control ids are 100 plus the table index, so the control of entry 7 has id 107 and
// slider_changed gets the entry back by subtracting.
constexpr int first_control_id = 100;
// While both model-glass items are variables, lens_item_set takes the partner item from the
// variables; a slider moves one item alone.
constexpr int glass_mode_from_variables = 3;

int run(const char* text) { return execute_command_string(text, 0); }

// The graphics preferences a slider drawing switches off and restores afterwards.
struct saved_graphics_prefs {
    int autoclear, labels, axes;
    double scale;
    int drawing_target;
    // The initialisers read the user's values before the body clears the three flags. The scale is
    // saved as well, because the drawing code below sets it again and again.
    saved_graphics_prefs()
        : autoclear(pref_flag(pref_key_number("Graphics_autoclear"))),
          labels(pref_flag(pref_key_number("Graphics_labels"))),
          axes(pref_flag(pref_key_number("Graphics_axes"))),
          scale(graphics_pref("Graphics_scale")),
          drawing_target(gr_output_window)
    {
        for (const char* name : {"Graphics_autoclear", "Graphics_labels", "Graphics_axes"})
            pref_set_flag(pref_key_number(name), 0);
    }
    // Runs when the enclosing block ends, whatever the drawing returned, and also selects the
    // window that was current at construction if its number was positive.
    ~saved_graphics_prefs()
    {
        pref_set_flag(pref_key_number("Graphics_autoclear"), autoclear);
        pref_set_flag(pref_key_number("Graphics_labels"), labels);
        pref_set_flag(pref_key_number("Graphics_axes"), axes);
        graphics_pref_set("Graphics_scale", scale);
        if (drawing_target > 0) select_output_window(drawing_target, 0, 0, 0, 0);
    }
};

bool configuration_skipped(int c)
{
    // A configuration is left out when its cfac is 0. Without a weight table, or with c beyond its
    // count, the configuration is drawn.
    return lens.config_weights && c < lens.config_weight_count && !lens.config_weights[c].cfac;
}

void configuration_label(int c)
{
    // The drawing before has its own coordinates; after this call positions are fractions from 0
    // to 1, so the label stays in the same place at any scale.
    world_window(0, 1, 0, 1);
    gr_pen(1);
    text_at(0.95, 0.95, 9);
    gr_print_message(msg_slider_config_label, c);
}

void field_label(double field)
{
    world_window(0, 1, 0, 1);
    text_at(0.05, 0.95, 3);
    const std::string f = format_real(field, 9, 2);
    gr_print_message(msg_slider_field_label, f.c_str());
}

const char* plot_command(int type)
{
    switch (type) {
    case slider_plot_type::ray_fans: return "plr wvt yx 0.0 0.0";
    case slider_plot_type::opd_fans: return "plo wvt 0.0 0.0";
    default: return "pls";
    }
}

// The reference ray at the field, then the plot; the reference ray prints no listing.
int field_point_plot(double field, bool first, bool keep_scale_after)
{
    // Text output stays off for the spot and plot commands too. There is no early return below, so
    // the flag is put back even when a command fails.
    const int was_on = preference_flag(pref_text_output);
    preference_set_flag(pref_text_output, 0);
    if (!first) graphics_pref_set("Graphics_scale", slider_settings.kept_plot_scale);
    char text[96];
    std::snprintf(text, sizeof text, "trr %s 0.0 0.0 0.0 0.0", format_real(field, 2, 0));
    int r = run(text);
    if (r == 0) {
        // The spot plot needs its spot data computed for the ray just traced, so spd runs before
        // pls. A failure of trr or spd skips what follows and becomes the result.
        if (slider_settings.plot_type == slider_plot_type::spot) r = run("spd");
        if (r == 0) r = run(plot_command(slider_settings.plot_type));
    }
    // The first plot may choose its own scale. That scale is read back and then imposed, so the
    // plots that follow in the same window can be compared with it.
    if (first && keep_scale_after) {
        slider_settings.kept_plot_scale = graphics_pref("Graphics_current_scale");
        graphics_pref_set("Graphics_scale", slider_settings.kept_plot_scale);
    }
    preference_set_flag(pref_text_output, was_on);
    return r;
}

// Draws the lens and the plot of every configuration into their windows.
int draw_configurations(bool first)
{
    const slider_settings_record& s = slider_settings;
    const int configurations = std::max(1, int(lens.maxcfg));
    // With the lens alone each configuration uses one window: 32, 31, 30. With a plot it uses two:
    // lens 32 and plot 31, then lens 30 and plot 29.
    const int step = s.plot_type == slider_plot_type::lens_only ? 1 : 2;
    int lens_window = s.plot_type == slider_plot_type::none ? 0 : 32;
    int result = 0;
    for (int c = 1; c <= configurations; ++c) {
        // Leaving here does not lower lens_window, so the next configuration drawn takes the
        // numbers the skipped one would have had.
        if (configurations > 1 && configuration_skipped(c)) continue;
        config_select(c, nullptr);
        // Ends the loop at once for plot type none, whose window number starts at 0, and otherwise
        // when the window numbers run out: at a step of 2, after sixteen drawn configurations.
        if (lens_window <= 0) break;
        if (select_output_window(lens_window, 0, 0, 0, 0) < 0) continue;
        gr_begin(first ? 1 : 0);
        // A redraw imposes the scale that the first drawing of this configuration settled on, so
        // the lens keeps its size on the screen while a slider moves.
        if (!first && configurations > 1 && size_t(c) < s.config_scales.size())
            graphics_pref_set("Graphics_scale", s.config_scales[size_t(c)]);
        result = run(first || configurations > 1 ? "draw_lens" : "draw_lens 6");
        if (result == 0) result = run("draw_default_rays");
        if (configurations > 1) {
            if (first && size_t(c) < slider_settings.config_scales.size())
                slider_settings.config_scales[size_t(c)] = graphics_pref("Graphics_current_scale");
            configuration_label(c);
            if (first) {
                char title[32];
                std::snprintf(title, sizeof title, "CFG %d", c);
                gr_window_set_title(title);
            }
        }
        if (!graphics.deferred) gr_update(1);  // a slider move shows it once, afterwards
        if (s.plot_type != slider_plot_type::lens_only && lens_window > 1 &&
            select_output_window(lens_window - 1, 0, 0, 0, 0) >= 0) {
            gr_begin(first ? 1 : 0);
            // The guard object has switched the axes off for the lens drawing; the plots other
            // than the spot need them on again.
            if (s.plot_type != slider_plot_type::spot)
                pref_set_flag(pref_key_number("Graphics_axes"), 1);
            if (first) {
                // A user scale of 0 stays 0 here, which lets the first plot scale itself;
                // slider_plot then stores the scale really used.
                slider_settings.kept_plot_scale =
                    std::fabs(s.plot_scale) > 1e-40 ? s.plot_scale : 0.0;
            }
            graphics_pref_set("Graphics_scale", s.kept_plot_scale);
            result = slider_plot(first);
            if (first && configurations > 1) {
                char title[32];
                std::snprintf(title, sizeof title, "CFG %d", c);
                gr_window_set_title(title);
            }
            if (!graphics.deferred) gr_update(1);
        }
        lens_window -= step;
    }
    // The loop leaves its last configuration current, so configuration 1 is selected again for
    // whatever runs next.
    config_select(1, nullptr);
    return result;
}

bool is_coordinate_item(int code)
{
    return (code >= 13 && code <= 18) || (code >= 115 && code <= 117);
}

}  // namespace

double slider_default_half_range(int item_code)
{
    if (item_code == 1 || item_code == 5 || item_code == 6) return 0.1;
    if (item_code == 2 || item_code == 3 || is_coordinate_item(item_code)) return 10.0;
    return 0.0;
}

int slider_plot(bool first)
{
    slider_settings_record& s = slider_settings;
    int r = 0;
    if (s.plot_type == slider_plot_type::field || s.plot_type == slider_plot_type::longitudinal) {
        // The first plot runs with the scale the caller set and its resulting scale is kept; a
        // redraw imposes that kept scale instead.
        if (!first) graphics_pref_set("Graphics_scale", s.kept_plot_scale);
        r = run(s.plot_type == slider_plot_type::field ? "plf" : "pla wvt");
        if (first) s.kept_plot_scale = graphics_pref("Graphics_current_scale");
    } else if (s.plot_type == slider_plot_type::ray_fans || s.plot_type == slider_plot_type::spot ||
               s.plot_type == slider_plot_type::opd_fans) {
        if (!s.field_mode) {
            field_label(s.field_value);
            r = field_point_plot(s.field_value, first, false);
            if (first) s.kept_plot_scale = graphics_pref("Graphics_current_scale");
        } else {
            // Each field point gets a third of the window height. A centred lens behaves alike at
            // opposite fields, so 1, 0.7 and 0 suffice; with a decentre record that symmetry is
            // gone and 1, 0 and -1 are plotted.
            const double bands[3][2] = {{0.66666, 1.0}, {0.33333, 0.66666}, {0.0, 0.33333}};
            const double fields[3] = {1.0, s.decentred ? 0.0 : 0.7, s.decentred ? -1.0 : 0.0};
            for (int b = 0; b < 3; ++b) {
                view_record v{0, 1, bands[b][0], bands[b][1], 0};
                gr_window(1, 1, &v);
                gr_pen(1);
                field_label(fields[b]);
                // In a first drawing only band 0 may scale itself. Bands 1 and 2 are passed as not
                // first and so take the scale band 0 has kept.
                r = field_point_plot(fields[b], first && b == 0, true);
                if (first && b > 0) graphics_pref_set("Graphics_scale", s.kept_plot_scale);
            }
            // Gives the view back its full height; otherwise the configuration label and later
            // drawings would stay inside the last band.
            view_record whole{0, 1, 0, 1, 0};
            gr_window(1, 1, &whole);
        }
    }
    if (lens.maxcfg > 1) configuration_label(lens.cfg);
    return r;
}

int open_slider_graphics()
{
    slider_settings_record& s = slider_settings;
    const int count = std::clamp(s.slider_count, 0, slider_table_size);
    bool used = false;
    for (int i = 0; i < count; ++i) used = used || slider_table[i].item_code != 0;
    if (!used) return msg_no_used_slider;
    // Remembered before any window is closed or opened, so that the user's own target can be
    // selected again at the end.
    const int target = gr_output_window;
    // Closes the windows that the chosen plot type will not draw, so no picture of an earlier
    // setting stays open in them.
    if (s.plot_type <= slider_plot_type::lens_only && lens.maxcfg <= 1) gr_window_close(31);
    if (s.plot_type == slider_plot_type::none) gr_window_close(32);
    s.decentred = false;
    for (int n = 0; n <= lens.imsnbr; ++n) s.decentred = s.decentred || surfaces[n].decenter;

    int result = 0;
    for (int i = 0; i < slider_table_size; ++i) {
        variable_record& v = slider_table[i];
        if (v.item_code == 0) continue;
        if (std::fabs(v.upper) <= 1e-40) {
            double h = slider_default_half_range(v.item_code);
            if (h == 0.0) {
                // No fixed default exists for this item, so its derivative increment is worked out
                // afresh and multiplied by 1000: an increment of 0.0001 passes 0.1 to
                // nice_plot_scale.
                v.increment = 0.0;
                variable_auto_increment(v);
                h = nice_plot_scale(1000.0 * v.increment, 1);
                graphics_pref_set("Graphics_scale", 0);
            }
            v.upper = h;
        }
        result = 0;
        // An entry whose half-range is still zero has no range to scroll over and gets no control.
        if (std::fabs(v.upper) <= 1e-40) continue;
        char label[64];
        if (lens.maxcfg > 1 && v.configuration >= 1)
            std::snprintf(label, sizeof label, "%s %2d (CF %2d)", v.name, v.surface,
                          v.configuration);
        else std::snprintf(label, sizeof label, "%s %2d", v.name, v.surface);
        // The range is centred on the present value: value 50 with half-range 10 scrolls from 40
        // to 60.
        const int r =
            slider_add(SLIDER_REAL, s.continuous_tracking, first_control_id + i, label,
                       slider_changed, v.value - v.upper, v.value + v.upper, v.value, 0, nullptr);
        result = r < 0 ? r : 0;
    }
    if (result < 0) return result;
    if (s.callback_enabled) {
        // The opening call names no slider: item 0 of surface 0.
        char text[96];
        std::snprintf(text, sizeof text, "Sw_callback(%d,%d,%d)", s.callback_argument, 0, 0);
        run(text);
    }
    slider_window_layout();
    {
        // The inner block makes the guard restore the preferences before the remembered target
        // window is selected below.
        const saved_graphics_prefs saved;
        result = draw_configurations(true);
    }
    if (target > 0) select_output_window(target, 0, 0, 0, 0);
    return result;
}

int slider_changed(int, int id, double value)
{
    const int e = id - first_control_id;
    // An id outside the table, or an entry without an item, changes nothing and counts as success.
    if (e < 0 || e >= slider_table_size || slider_table[e].item_code == 0) return 0;
    variable_record& v = slider_table[e];
    const int configuration = v.configuration < 1 ? 1 : v.configuration;
    uint8_t* glass_mode = nullptr;
    // The surface number is tested before it indexes the array. Clearing both bits makes
    // lens_item_set take the slider's value; the pointer is held until the bits are set again, so
    // surfaces must not move in between.
    if ((v.item_code == 5 || v.item_code == 6) && v.surface >= 0 && v.surface <= lens.imsnbr &&
        (surfaces[v.surface].medium_var_bits & 3) == glass_mode_from_variables) {
        glass_mode = &surfaces[v.surface].medium_var_bits;
        *glass_mode &= uint8_t(~3u);
    }
    // The item has to be set while its own configuration is current, so this comes before
    // lens_item_set.
    if (configuration != lens.cfg) config_select(configuration, nullptr);
    lens_item_set(&v, value);
    if (glass_mode) *glass_mode |= glass_mode_from_variables;
    // The lens must end in configuration 1 and up to date before anything is drawn. If that fails,
    // neither the callback nor the redraw runs.
    if (lens.cfg == 1) {
        if (const int r = lens_update(nullptr); r != 0) return r;
    } else if (const int r = config_select(1, nullptr); r != 0) {
        return r;
    }
    if (slider_settings.callback_enabled) {
        char text[96];
        std::snprintf(text, sizeof text, "Sw_callback(%d,%d,%d)", slider_settings.callback_argument,
                      int(v.item_code), int(v.surface));
        // Runs after the lens update and before the redraw, so what the callback does to the lens
        // shows in the windows.
        run(text);
    }
    int result = 0;
    {
        const saved_graphics_prefs saved;
        result = draw_configurations(false);
    }
    surface_spreadsheet_refresh(0);
    return result;
}
