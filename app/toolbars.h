// Toolbars: the button definitions read from the toolbar lists ("toolbar1", "toolbar2", ...),
// their bitmaps or text faces, the tooltip pairs and the rows the slot's toolbar bytes make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"

// The standard toolbar of each kind of window: the frame's, a text window's and a graphic
// window's. The popup menus offer them, and a window without a stored placement shows its own
// when the preference for it is on (Show_toolbar, Show_graphics_toolbar).
constexpr int frame_standard_toolbar = 1;
constexpr int text_standard_toolbar = 2;
constexpr int graphic_standard_toolbar = 6;

// A button of a toolbar list item: label "bitmap[,tooltip]" (a leading "-" on the bitmap
// starts the right-hand group), value the command text.
struct toolbar_def {
    std::string bitmap;
    std::string command;
    std::string tooltip;  // a fixed text
    int tip_pair = -1;    // or the index of an enabled/disabled pair
    int width = 0;        // negative: the first button of the right-hand group
    int height = 0;
    bool text_face = false;  // no bitmap file: the name is drawn as text
    plat_hgdiobj bitmap_handle = 0;
};

// The size of a BMP file's picture; false when the file is missing or its header is cut
// short or absurd (the reader never goes past the file's end).
bool bmp_picture_size(const std::string& path, int* width, int* height);
// Reads a BMP file (1, 4, 8, 16, 24 or 32 bits, uncompressed) as 24-bit rows; false, with
// nothing read past the file's end, when it is missing or its header is cut short or absurd.
bool bmp_read(const std::string& path, plat_dib* out);
// The button for a picture: its own size, or 4 pixels more each way from 15 pixels high.
void button_size_of_picture(int width, int height, int* button_width, int* button_height);
// The button of a text face: the text's width + 4 by 14 pixels.
void button_size_of_text(int text_width, int* button_width, int* button_height);

// The button bitmap <root>/bin/bma/<name>.bmp with the button's size; without a usable file
// the name drawn in the default GUI font on the button face (text_face set).
plat_hgdiobj button_bitmap_load(const std::string& name, int* button_width, int* button_height,
                                bool* text_face);
// The same file as a menu check-mark bitmap with its own size; 0 when there is none.
plat_hgdiobj menu_bitmap_load(const std::string& name, int* width, int* height);

// Splits a tooltip "enabled~~disabled" into a pair (index into the pair lists, -1 for a fixed
// text).
int toolbar_tip_pair_add(const std::string& tooltip);
// The enabled or disabled text of pair index; null when the index is out of range.
const char* toolbar_tip_text(int index, int enabled);

// The toolbars of a slot's eight toolbar bytes by row: a negative byte starts a new row, 0 is
// skipped.
std::vector<std::vector<int>> toolbar_rows(const std::int8_t bytes[8]);

// Reads the toolbar lists 1, 2, ... up to the first that exists but is empty (a missing list
// is skipped); the bitmaps come from the root's bin/bma folder. The definitions by toolbar.
void toolbar_definitions_load();
const std::vector<toolbar_def>& toolbar_definition(int toolbar);
// Text width of a text face (the default GUI font's measure).
int toolbar_text_width(const std::string& text);
