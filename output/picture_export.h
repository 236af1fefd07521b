// Pictures of graphic windows leaving the program: files chosen by their extension (".hgl"
// HPGL plot, ".png" image of the window, ".pdf" and ".ps" pages), printing and the clipboard.
#pragma once

#include <string>

// The kind of picture file a name asks for.
enum picture_file_kind : int {
    PICTURE_UNKNOWN = -1,
    PICTURE_HPGL = 0,
    PICTURE_PNG = 4,
    PICTURE_PDF = 7,
    PICTURE_PS = 8,
};
picture_file_kind picture_kind_of(const std::string& name);

// to_file nonzero: writes the current window's picture to name (ask, or an empty name, would
// open the save dialog: until there is one the export is cancelled); 0 prints it with the
// graphics printer settings (ask shows the print dialog). 0, or an error (-9998 with the
// message prepared).
int export_graphics(int to_file, int ask, const char* name);

// The current window's raster as a PNG file. 0, -107 (no graphic window) or -9998.
int gr_save_png(const char* name);
// The same as a 24-bit BMP file.
int gr_save_bmp(const char* name);

// Copies the current window's raster to the clipboard as a PNG picture. 0 or -9998.
int graphics_copy_to_clipboard();
