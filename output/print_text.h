// Printing the lines of a text window: to a text file, or on the text printer's pages.
#pragma once

// window 0 means the current text window; range 0 all lines, 1 from the first visible line,
// 2 the selection, 3 the selection when there is one, else the lines from the first visible
// one in page mode, else all (ranges apply to the current text window only).
// 0, or -9998 after the message has been prepared.
int print_text_window(int window, int to_file, int with_dialog, int range, const char* file_name);

// Command handler of print_window (slot 116).
int cmd_print_window();
