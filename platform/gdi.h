// Drawing services of the platform layer: device contexts that draw into the RGB raster of a
// window (or of a memory bitmap), pens, brushes (solid, hatched, null), fonts through
// platform/font.h, palettes, rectangular clipping, lines, rectangles, polygons, text, bit
// blits and saving any window's raster as an image file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/raster.h"
#include "platform/window.h"

using plat_hdc = std::uintptr_t;
using plat_hgdiobj = std::uintptr_t;  // pen, brush, font, bitmap, palette or region

constexpr plat_colour plat_rgb(int r, int g, int b)
{
    return plat_colour((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
constexpr int plat_red(plat_colour c) { return int(c & 255); }
constexpr int plat_green(plat_colour c) { return int((c >> 8) & 255); }
constexpr int plat_blue(plat_colour c) { return int((c >> 16) & 255); }
constexpr plat_colour plat_palette_rgb(int r, int g, int b)
{
    return 0x02000000u | plat_rgb(r, g, b);
}
constexpr plat_colour plat_palette_index(int i) { return 0x01000000u | plat_colour(i & 0xFFFF); }
constexpr plat_colour PLAT_CLR_INVALID = 0xFFFFFFFFu;

// device contexts
plat_hdc plat_get_dc(plat_hwnd hwnd);  // the class's own context for CS_OWNDC windows
int plat_release_dc(plat_hwnd hwnd, plat_hdc dc);
plat_hdc plat_create_compatible_dc(plat_hdc dc);  // memory context with a 1 x 1 mono bitmap
bool plat_delete_dc(plat_hdc dc);
plat_hwnd plat_window_from_dc(plat_hdc dc);

// objects
inline constexpr int PLAT_PS_SOLID = 0;
inline constexpr int PLAT_PS_DASH = 1;
inline constexpr int PLAT_PS_DOT = 2;
inline constexpr int PLAT_PS_DASHDOT = 3;
inline constexpr int PLAT_PS_DASHDOTDOT = 4;
inline constexpr int PLAT_PS_NULL = 5;
inline constexpr int PLAT_HS_HORIZONTAL = 0;
inline constexpr int PLAT_HS_VERTICAL = 1;
inline constexpr int PLAT_HS_FDIAGONAL = 2;
inline constexpr int PLAT_HS_BDIAGONAL = 3;
inline constexpr int PLAT_HS_CROSS = 4;
inline constexpr int PLAT_HS_DIAGCROSS = 5;
inline constexpr int PLAT_WHITE_BRUSH = 0;
inline constexpr int PLAT_LTGRAY_BRUSH = 1;
inline constexpr int PLAT_GRAY_BRUSH = 2;
inline constexpr int PLAT_DKGRAY_BRUSH = 3;
inline constexpr int PLAT_BLACK_BRUSH = 4;
inline constexpr int PLAT_NULL_BRUSH = 5;
inline constexpr int PLAT_WHITE_PEN = 6;
inline constexpr int PLAT_BLACK_PEN = 7;
inline constexpr int PLAT_NULL_PEN = 8;
inline constexpr int PLAT_OEM_FIXED_FONT = 10;
inline constexpr int PLAT_ANSI_FIXED_FONT = 11;
inline constexpr int PLAT_ANSI_VAR_FONT = 12;
inline constexpr int PLAT_SYSTEM_FONT = 13;
inline constexpr int PLAT_DEVICE_DEFAULT_FONT = 14;
inline constexpr int PLAT_DEFAULT_PALETTE = 15;
inline constexpr int PLAT_SYSTEM_FIXED_FONT = 16;
inline constexpr int PLAT_DEFAULT_GUI_FONT = 17;
inline constexpr int PLAT_STOCK_COUNT = 18;
struct plat_logfont {
    std::int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
    std::uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0, out_precision = 0,
                 clip_precision = 0, quality = 0, pitch_and_family = 0;
    char face_name[32] = {};
};
inline constexpr std::uint8_t PLAT_DEFAULT_PITCH = 0;
inline constexpr std::uint8_t PLAT_FIXED_PITCH = 1;
inline constexpr std::uint8_t PLAT_VARIABLE_PITCH = 2;
struct plat_textmetric {
    int height = 0, ascent = 0, descent = 0, internal_leading = 0, external_leading = 0;
    int ave_char_width = 0, max_char_width = 0, weight = 400;
    std::uint8_t pitch_and_family = 0;
};
struct plat_palette_entry {
    std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

plat_hgdiobj plat_get_stock_object(int index);
plat_hgdiobj plat_create_pen(int style, int width, plat_colour colour);
plat_hgdiobj plat_create_solid_brush(plat_colour colour);
plat_hgdiobj plat_create_hatch_brush(int hatch, plat_colour colour);
plat_hgdiobj plat_get_sys_colour_brush(int index);
plat_hgdiobj plat_create_font_indirect(const plat_logfont& font);
bool plat_get_font_logfont(plat_hgdiobj font, plat_logfont* out);  // also for stock fonts
plat_hgdiobj plat_create_palette(std::span<const plat_palette_entry> entries);
bool plat_resize_palette(plat_hgdiobj palette, int entries);
int plat_set_palette_entries(plat_hgdiobj palette, int start,
                             std::span<const plat_palette_entry> entries);
int plat_get_palette_entries(plat_hgdiobj palette, int start, std::span<plat_palette_entry> out);
plat_hgdiobj plat_create_compatible_bitmap(plat_hdc dc, int width, int height);
plat_hgdiobj plat_create_bitmap(int width, int height, int bits_per_pixel);  // 1 = monochrome
plat_hgdiobj plat_create_dib_bitmap(const plat_dib& dib);
bool plat_get_bitmap_size(plat_hgdiobj bitmap, int* width, int* height);
plat_hgdiobj plat_create_rect_rgn(int left, int top, int right, int bottom);
bool plat_delete_object(plat_hgdiobj object);  // stock objects and selected objects stay
std::size_t plat_gdi_object_count();           // objects alive besides the stock ones (leak checks)

plat_hgdiobj plat_select_object(plat_hdc dc, plat_hgdiobj object);  // returns the previous one
inline constexpr int PLAT_OBJ_PEN = 1;
inline constexpr int PLAT_OBJ_BRUSH = 2;
inline constexpr int PLAT_OBJ_FONT = 6;
inline constexpr int PLAT_OBJ_BITMAP = 7;
inline constexpr int PLAT_OBJ_PAL = 5;
inline constexpr int PLAT_OBJ_REGION = 8;
plat_hgdiobj plat_select_palette(plat_hdc dc, plat_hgdiobj palette, bool background);
unsigned plat_realize_palette(
    plat_hdc dc);  // entries that changed (always 0 on this true-colour screen)

// state
plat_colour plat_set_text_colour(plat_hdc dc, plat_colour colour);
plat_colour plat_set_bk_colour(plat_hdc dc, plat_colour colour);
inline constexpr int PLAT_TRANSPARENT = 1;
inline constexpr int PLAT_OPAQUE = 2;
int plat_set_bk_mode(plat_hdc dc, int mode);
inline constexpr unsigned PLAT_TA_TOP = 0;
inline constexpr unsigned PLAT_TA_LEFT = 0;
inline constexpr unsigned PLAT_TA_UPDATECP = 1;
inline constexpr unsigned PLAT_TA_RIGHT = 2;
inline constexpr unsigned PLAT_TA_CENTER = 6;
inline constexpr unsigned PLAT_TA_BOTTOM = 8;
inline constexpr unsigned PLAT_TA_BASELINE = 24;
unsigned plat_set_text_align(plat_hdc dc, unsigned align);
inline constexpr int PLAT_R2_BLACK = 1;
inline constexpr int PLAT_R2_NOT = 6;
inline constexpr int PLAT_R2_XORPEN = 7;
inline constexpr int PLAT_R2_NOTXORPEN = 10;
inline constexpr int PLAT_R2_COPYPEN = 13;
inline constexpr int PLAT_R2_WHITE = 16;
int plat_set_rop2(plat_hdc dc, int mode);
inline constexpr int PLAT_ALTERNATE = 1;
inline constexpr int PLAT_WINDING = 2;

// clipping (rectangles in device coordinates); a null region removes the clip
int plat_select_clip_rgn(plat_hdc dc, plat_hgdiobj region);
int plat_intersect_clip_rect(plat_hdc dc, int left, int top, int right, int bottom);

// drawing
bool plat_move_to(plat_hdc dc, int x, int y, plat_point* old);
bool plat_line_to(plat_hdc dc, int x, int y);  // the end point is not drawn
bool plat_polyline(plat_hdc dc, std::span<const plat_point> points);
bool plat_polygon(plat_hdc dc, std::span<const plat_point> points);
bool plat_rectangle(plat_hdc dc, int left, int top, int right, int bottom);
int plat_fill_rect(plat_hdc dc, const plat_rect& rect,
                   plat_hgdiobj brush);  // brush or system colour + 1
int plat_frame_rect(plat_hdc dc, const plat_rect& rect, plat_hgdiobj brush);
plat_colour plat_set_pixel(plat_hdc dc, int x, int y, plat_colour colour);
plat_colour plat_get_pixel(plat_hdc dc, int x, int y);
bool plat_text_out(plat_hdc dc, int x, int y, const char* text, int length);
inline constexpr unsigned PLAT_ETO_OPAQUE = 2;
inline constexpr unsigned PLAT_ETO_CLIPPED = 4;
bool plat_ext_text_out(plat_hdc dc, int x, int y, unsigned options, const plat_rect* rect,
                       const char* text, int length);
bool plat_get_text_extent(plat_hdc dc, const char* text, int length, int* width, int* height);
bool plat_get_text_metrics(plat_hdc dc, plat_textmetric* out);

// raster operations of blits
inline constexpr std::uint32_t PLAT_SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t PLAT_SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t PLAT_SRCAND = 0x008800C6;
inline constexpr std::uint32_t PLAT_SRCINVERT = 0x00660046;
inline constexpr std::uint32_t PLAT_NOTSRCCOPY = 0x00330008;
inline constexpr std::uint32_t PLAT_DSTINVERT = 0x00550009;
inline constexpr std::uint32_t PLAT_PATCOPY = 0x00F00021;
inline constexpr std::uint32_t PLAT_PATINVERT = 0x005A0049;
inline constexpr std::uint32_t PLAT_BLACKNESS = 0x00000042;
inline constexpr std::uint32_t PLAT_WHITENESS = 0x00FF0062;
// Any ternary raster operation (pattern, source, destination) is applied bit by bit.
bool plat_bit_blt(plat_hdc dst, int x, int y, int width, int height, plat_hdc src, int sx, int sy,
                  std::uint32_t rop);
int plat_set_dib_bits_to_device(plat_hdc dc, int x, int y, const plat_dib& dib);

// rasters and snapshots
// The raster a window draws into (its client area); null for an unknown window.
const plat_raster* plat_window_raster(plat_hwnd hwnd);
// The window's raster with the rasters of its visible children laid over it at their places.
plat_raster plat_compose_window(plat_hwnd hwnd);
// A caption band as the layer draws it (the captions of MDI children, and of the boxes and
// popups on a screen that no window manager decorates): filled in the active or inactive
// caption colour, the text in bold cut before the close box, the close box at the band's right
// end (close 0: none, 1: Close can be chosen, 2: greyed).
void plat_draw_caption(plat_raster& out, const plat_rect& band, const std::string& text,
                       bool active, int close);
// The close box of a caption band (empty when the band is too small for one).
plat_rect plat_caption_close_box(const plat_rect& band);
// Writes the window (with its children) as ".png" or, for any other name, binary PPM. 0 or -1.
int plat_save_window_image(plat_hwnd hwnd, const std::string& path);

// Colour of a colour value as drawn in dc (palette indexes resolved through its palette).
plat_colour plat_resolve_colour(plat_hdc dc, plat_colour colour);
