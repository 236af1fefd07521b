// The slider graphics windows: one scroll control per used slider in the slider control
// window, the lens drawn into graphic window 32 and one analysis plot into 31 (windows two
// lower for each further configuration), and the redraw after every move of a control.
#pragma once

// Plot types of the slider windows.
namespace slider_plot_type {
enum : int {
    none = 10,          // no window: only the controls
    lens_only = 11,     // the lens drawing of each configuration
    ray_fans = 12,      // plr wvt yx at the field point(s)
    field = 13,         // plf
    spot = 14,          // spd and pls at the field point(s)
    opd_fans = 15,      // plo wvt at the field point(s)
    longitudinal = 16,  // pla wvt
};
}

// Half-range a slider of this item code gets when it has none (0: from the derivative
// increment of the item).
double slider_default_half_range(int item_code);

// The steps that a loaded slider file and the accepted spreadsheet share before the windows
// open: the lens up to date, sliders beyond the image dropped, the configuration count raised
// to the sliders', decentre/tilt records for decentre and tilt sliders, configuration items
// and the per-configuration drawing scales. 0 or the failure.
int slider_prepare_windows();
// Controls, lens drawings and plots; 0, -2396 (no used slider) or the last failure.
int open_slider_graphics();
// The scroll-control callback: stores value into the lens item of entry id - 100, updates
// the lens, runs Sw_callback when enabled and redraws. 0 or the failure.
int slider_changed(int index, int id, double value);
// The analysis plot of the current configuration in the current window.
int slider_plot(bool first);
