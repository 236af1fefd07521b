// Sliders: labelled scroll bars in the slider window, each setting one number. Every move of
// a bar computes the slider's value, (position + offset) x step + base, and calls the
// slider's callback with it; while the callback runs slider_busy is set.
#pragma once

#include <string>
#include <vector>

constexpr int SLIDER_COUNT = 32;

// Kinds of slider.
enum : int {
    SLIDER_REAL = 0,     // a real value; the step bar multiplies or divides the step by 10
    SLIDER_INTEGER = 1,  // whole numbers from lo to hi
    SLIDER_STEPS = 2,    // a real value over a fixed number of steps
    SLIDER_LIST = 3,     // one of the texts of a list
};

using slider_callback = int (*)(int index, int id, double value);

struct slider_record {
    int id = 0;  // 0: the record is free
    int position = 0;
    int track = 0;  // 1: act while the thumb is dragged, 0: only when it is released
    int page = 0;
    int kind = 0;
    int offset = 0;
    int steps = 0;
    double step = 0.0;
    double base = 0.0;
    int range_max = 0;  // the bar ranges 0 .. range_max
    slider_callback callback = nullptr;
    std::string label, value_text, step_text;
    std::vector<std::string> list;  // SLIDER_LIST: the texts, the first at value 1
};
extern slider_record sliders[SLIDER_COUNT];

// A new slider in the first free record: its index 0..31, msg_no_free_slider, or the error
// of a list slider. steps: for SLIDER_STEPS the number of steps (0: 200); for SLIDER_LIST the
// column of the user database named by source whose values are the texts (lo and hi become
// 1 and their number). When the slider window is shown every slider is removed first.
int slider_add(int kind, int track, int id, const char* label, slider_callback callback, double lo,
               double hi, double value, int steps, const char* source);
// A real slider over lo .. hi starting at lo, tracking the thumb, whose moves call
// callback(value): 0, or msg_no_free_slider.
int slider_add_value_slider(int id, const char* label, double lo, double hi,
                            int (*callback)(double value));
// Range and value of the slider with this id again (computed as for kind); 0 or
// msg_no_such_slider.
int slider_set(int id, int kind, double lo, double hi, double value);
// The value of the slider with this id; 0 or msg_no_such_slider.
int slider_get_value(int id, double* value);
// The value of record index.
double slider_value(int index);
void slider_set_range(int index, int kind, double lo, double hi, double value);
void slider_show_value(int index);
// A scroll-bar code (0 line left, 1 line right, 2 page left, 3 page right, 4 thumb released,
// 5 thumb dragged to pos) on the bar of index, or a step change (1 step x 10, -1 step / 10)
// from its step bar.
void slider_scroll(int index, int code, int pos, int step_change);
// Stacks the sliders in use in the slider window and shows it.
void slider_window_layout();
// Removes every slider and hides the slider window.
void slider_clear_all();

// Fills the slider services of the window framework and the sliders of the paraxial sheets.
void sliders_install();
