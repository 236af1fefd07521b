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
