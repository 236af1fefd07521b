// Snapshots of the spreadsheet window as numbered PNG files in the data directory.
#pragma once

#include <string>

#include "platform/window.h"

// The file name of snapshot number n in folder: "<folder>/0001.png".
std::string snapshot_name(const std::string& folder, int n);
// The number after the highest snapshot in folder and after the last one of this run: a
// snapshot never writes over a file.
int snapshot_next_number(const std::string& folder);
// Writes the window (whole 1: the spreadsheet window; 0: its sheet area grown by 2 pixels
// with a black frame) as the next snapshot; 0, or -7 (the file) or -174 shown.
int window_bitmap_dump(int whole);
// The same for any window and folder; the written path into out.
int window_snapshot(plat_hwnd window, bool framed, const std::string& folder, std::string* out);
// Alt+F11 and Alt+F12 while Output_log is on and the spreadsheet window is shown; the key goes
// on to its other uses.
void snapshot_key(const plat_msg& msg);
