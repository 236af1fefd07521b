// Printing pages with cairo: the 600-dpi page layout of a picture or of text lines, PDF and
// PostScript files, and the spooler queue.
#pragma once

#include <string>
#include <vector>

#include "platform/print_dialog.h"

constexpr int PRINT_DPI = 600;
constexpr int SCREEN_DPI = 96;  // one logical unit of printed text is one screen pixel

struct print_layout {
    int page_width = 0, page_height = 0;  // hundredths of a millimetre
    int res_x = 0, res_y = 0;             // page in printer pixels
    int printed_w = 0, printed_h = 0;     // picture area in printer pixels
    int offset_x = 0, offset_y = 0;
    int pen_width = 0;  // printer pixels
};

// The picture's page layout for a setting and a plot pen width (scale in percent).
print_layout print_layout_for(const plat_print_setup& setup, int plot_pen_width, int scale = 100);

// Lines of text that fit on a page of the setting for a line height in screen pixels.
int text_lines_per_page(const plat_print_setup& setup, int line_height, int scale = 100);

// Prints the current graphic window's picture on one page of the setting: to its PDF or
// PostScript file, or through the spooler. 0, or -9998 with the message prepared.
int print_picture(const plat_print_setup& setup);

// Prints lines of text (line height in screen pixels). 0 or -9998 with the message prepared.
int print_text_lines(const plat_print_setup& setup, const std::vector<std::string>& lines,
                     int line_height);

// The spooler command used for queues; empty when none is installed.
std::string print_spooler_path();
