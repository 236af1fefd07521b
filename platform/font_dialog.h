// The font dialog of the platform layer: choose a face and a size among the outline faces the
// layer renders. Without a display the answer comes from a policy: the default one is the
// console form, which lists the faces on its error stream and reads the next line of its
// input stream: a face's number or name, optionally followed by the size in pixels; an empty
// line cancels.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/message_box.h"  // the answers PLAT_IDOK and PLAT_IDCANCEL

struct plat_font_request {
    std::string subject;      // what the font is for
    bool fixed_only = false;  // only fixed-pitch faces
    plat_logfont font;        // in: the font to start from; out: the font chosen
};

using plat_font_dialog_policy = int (*)(plat_font_request& request, void* user);
void plat_set_font_dialog_policy(plat_font_dialog_policy policy, void* user);
void plat_font_dialog_console_streams(std::FILE* in, std::FILE* err);
// PLAT_IDOK with request.font changed, or PLAT_IDCANCEL with it as it was.
int plat_font_dialog(plat_font_request& request);
// The faces offered: the fixed-pitch faces only, or all.
std::vector<std::string> plat_font_faces(bool fixed_only);

// The window form the display front end installs: the faces in a list, the size field and
// OK/Cancel, answered by mouse or keyboard in a nested loop, with the console form's results.
int plat_font_dialog_window_policy(plat_font_request& request, void* user);
// The window form shown now (0: none).
plat_hwnd plat_font_dialog_window();
// What the window form shows now: the faces offered, the one selected and the size field.
struct plat_font_window_view {
    std::vector<std::string> faces;
    int selected = -1;
    std::string size;
};
bool plat_font_dialog_window_view(plat_font_window_view* out);
// Where a face's row, or the OK or Cancel button (index unused), lies in its client area.
enum : int { PLAT_FONT_PART_FACE = 0, PLAT_FONT_PART_OK = 1, PLAT_FONT_PART_CANCEL = 2 };
bool plat_font_dialog_window_rect(int part, int index, plat_rect* out);
