// Windows that no one sees: on the console they exist (their text is listed and printed from
// their contents) but nothing shows them.
#pragma once

#include "platform/window.h"

// While unseen, the message loop paints nothing; what it would have painted is painted when
// something draws on a window or reads its pixels (plat_window_raster, plat_compose_window), so
// that those see the same pixels. Reset with the window layer.
void plat_set_windows_unseen(bool unseen);
// Whether the windows are unseen now: code that draws on a window outside its paint may leave
// the window invalid instead, for its paint to draw when the pixels are wanted.
bool plat_windows_unseen();
// A drawing owed to a window: code that would draw on the window now may record what it draws
// and leave draw(hwnd) to make the drawing, which is called once, before anything else draws
// on the window or reads its pixels (after the paint the window owes, if any); when the windows
// are seen again it is made at once. A null draw forgets the drawing owed.
void plat_owe_drawing(plat_hwnd hwnd, void (*draw)(plat_hwnd));
