// What the layer's own dialog windows share: a modal captioned window centred on the screen
// and run in a nested loop, and the drawing of their buttons and boxes in the default GUI font.
#pragma once

#include <string>

#include "platform/gdi.h"
#include "platform/message_box.h"  // PLAT_IDCANCEL
#include "platform/window.h"

struct plat_dialog_run {
    plat_hwnd hwnd = 0;
    plat_hwnd previous_active = 0, previous_focus = 0;
};

// The height of a line of the default GUI font.
int plat_dialog_line_height();
// The width of a text in the default GUI font.
int plat_dialog_text_width(const std::string& text);
// Registers the class (once), creates the window with the client size given, state as its user
// data, shows it and takes the focus; run.hwnd stays 0 when it cannot be created.
plat_dialog_run plat_dialog_open(const char* class_name, plat_wndproc proc, const char* caption,
                                 int client_width, int client_height, void* state);
// Dispatches the window's messages until done; input for other windows is dropped (the dialog
// is modal). False when the program is quitting (the quit is posted again for the outer loop).
bool plat_dialog_loop(const plat_dialog_run& run, const bool& done);
// Destroys the window and gives the activation and the focus back.
void plat_dialog_close(const plat_dialog_run& run);

// Opens the dialog over state (which has `done` and `answer`), runs it until done and closes it;
// meanwhile open_state and open_hwnd name it (for the queries of tests), and a dialog of the
// same kind opened inside gives them back afterwards. The answer, or PLAT_IDCANCEL when the
// window cannot be made or the program is quitting.
template <class State>
int plat_dialog_run_modal(const char* class_name, plat_wndproc proc, const char* caption,
                          int client_width, int client_height, State& state, State*& open_state,
                          plat_hwnd& open_hwnd)
{
    const plat_dialog_run run =
        plat_dialog_open(class_name, proc, caption, client_width, client_height, &state);
    if (!run.hwnd) return PLAT_IDCANCEL;
    State* const outer_state = open_state;
    const plat_hwnd outer_hwnd = open_hwnd;
    open_state = &state;
    open_hwnd = run.hwnd;
    if (!plat_dialog_loop(run, state.done)) state.answer = PLAT_IDCANCEL;
    open_state = outer_state;
    open_hwnd = outer_hwnd;
    plat_dialog_close(run);
    return state.answer;
}

// Drawing: the face of the dialog, a white framed box, a button with its label centred (an '&'
// marks a key: not shown, the letter after it underlined), text clipped to a box.
void plat_dialog_face(plat_hdc dc, const plat_rect& client);
void plat_dialog_box(plat_hdc dc, const plat_rect& box);
void plat_dialog_button(plat_hdc dc, const plat_rect& r, const std::string& label, bool is_default);
void plat_dialog_text(plat_hdc dc, const plat_rect& clip, int x, int y, const std::string& text);
// A label without its '&' marks ("&&" stays one ampersand) and its key, lower case (0: none).
std::string plat_dialog_label_text(const std::string& label);
char plat_dialog_label_key(const std::string& label);
bool plat_dialog_inside(const plat_rect& r, int x, int y);
// The keyboard's focus shown on a control: a dotted ring just inside its rectangle.
void plat_dialog_focus(plat_hdc dc, const plat_rect& r);
// The place the focus goes to among count places from focus: the next for Tab, the one before
// with Shift held, wrapping round.
int plat_dialog_tab(int focus, int count);
