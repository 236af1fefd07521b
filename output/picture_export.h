// Pictures of graphic windows leaving the program: files chosen by their extension or in the
// "Print graphics to file" dialog (HPGL plots, metafiles, bitmaps, PNG images of the window,
// PDF and PostScript pages), printing and the clipboard.
#pragma once

#include <string>

// The kind of picture file, as the destination codes of the file dialog's types.
enum picture_file_kind : int {
    PICTURE_HPGL = 0,
    PICTURE_METAFILE = 1,            // a Windows metafile without header
    PICTURE_PLACEABLE_METAFILE = 2,  // with the placeable header
    PICTURE_BMP = 4,
    PICTURE_RLE = 5,
    PICTURE_EMF = 6,
    PICTURE_PDF = 7,
    PICTURE_PS = 8,
    PICTURE_PNG = 9,
};
// The kind a name asks for by its extension: ".hgl", ".bmp", ".rle", ".emf", ".png", ".pdf" and
// ".ps" their own, ".wmf" the remembered metafile kind, none a placeable metafile, any other
// an HPGL plot.
picture_file_kind picture_kind_of(const std::string& name);
// Whether a name's extension is one of those with a kind of its own (or ".wmf").
bool picture_extension_known(const std::string& name);

// to_file nonzero: writes the current window's picture to name, a file of the kind its
// extension asks for; with ask, or an empty name, the name comes from the file dialog (on the
// console: the prompt). 0 prints it with the graphics printer settings (ask shows the print
// dialog). 0, or an error (-9998 with the message prepared).
int export_graphics(int to_file, int ask, const char* name);

// The current window's raster as a PNG file. 0, -107 (no graphic window) or -9998.
int gr_save_png(const char* name);
// The current window's raster as a bitmap file: kind 1 plain, 2 run-length encoded (8 bits
// per pixel with the picture's colours; a plain bitmap of a picture of more than 256 colours
// keeps 24 bits per pixel), 0 made and not kept. 0, -107 or -9998.
int gr_save_bmp(const char* name, int kind);

// Copies the current window's raster to the clipboard as a PNG picture. 0 or -9998.
int graphics_copy_to_clipboard();
