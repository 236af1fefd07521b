// Text window records: the line ring and view state of every text-like client area (window
// types 0 catalog list area, 1 and 2 the text windows, 3 the spreadsheet window, 4 the catalog
// sheet area), storing finished output lines, emptying, closing, activation, page mode, and
// the painting, scrolling and scroll bars of those areas.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

#include "platform/gdi.h"
#include "platform/window.h"

struct output_sink;

constexpr int TEXT_WINDOW_TYPES = 5;
constexpr int TEXT_WIDE_LINE =
    82;  // longer lines into a window other than the active one are "wide"

// Fields in this order; numbers are 32-bit, handles and pointers native.
struct text_window_record {
    std::int32_t line_width_px;
    std::int32_t view_height_px;
    std::int32_t char_width;
    std::int32_t char_height;
    std::int32_t baseline;
    std::int32_t left_margin;
    std::int32_t top_margin;
    std::int32_t line_height;
    std::int32_t capacity;
    std::int32_t visible_rows;
    std::int32_t ring_start;
    std::int32_t top_line;
    std::int32_t line_count;
    std::int32_t columns;
    std::int32_t attr_bytes_per_line;
    std::int32_t page_lines_left;
    std::int32_t visible_columns;
    std::int32_t first_column;
    std::int32_t widest_line;
    std::int32_t sel_anchor;
    std::int32_t sel_end;
    plat_colour back_colour;
    plat_colour text_colour;
    plat_hgdiobj text_pen;
    plat_hgdiobj back_brush;
    plat_hgdiobj text_brush;
    plat_hwnd vscroll_window;
    plat_hwnd hscroll_window;
    plat_hwnd owner_window;
    plat_hwnd paint_window;
    plat_hdc dc;
    plat_hgdiobj font;
    plat_colour* line_back_colours;
    plat_colour* line_text_colours;
    char* text_ring;
    std::uint8_t* attr_ring;
};

extern text_window_record text_windows[TEXT_WINDOW_TYPES];
extern text_window_record sheet_head_record;

// State kept beside the records (active_text_window and output_slot belong to the output layer).
extern int txt_window;
extern int sheet_window_type;
extern int sheet_open;         // nonzero while a spreadsheet level fills the sheet window
extern int current_text_type;  // type of the current record, -1 none
extern int new_page_pending;
extern int output_overflow;
extern int scrollbar_update_type;
extern int wide_sheet_lines;
extern int mouse_hold;
extern int marked_line;           // marked line of the catalog list, -1 none
extern int text_page_mode;        // mirror of the Output_page_mode preference
extern int scrollbar_info_calls;  // 1: range, page and position in one call; 0: the older calls

// The current record (the head record while it is current).
text_window_record& text_window_current();
bool text_window_head_current();

struct text_font_info {
    plat_hgdiobj font;
    int ascent;
    int char_width;
    int char_height;
};

int text_window_init(plat_hwnd window, int type, const text_font_info& font_info, int capacity,
                     int rows, int columns);
void text_window_select(int type);
void text_window_add_line(int type, int attr_count, const char* text, const std::uint8_t* attrs);
void text_window_reset(int type, int mode);
void text_window_clear();
void text_window_show_line(int count, int n);
int text_window_activate(int n, int rows, int columns);
// Closes text window 1 or 2; msg_last_text_window when the other one is not open.
int text_window_close(int n);
void text_window_set_title(const char* text);

// Stored line n (0 = oldest) of a record and its attribute slot (count byte first).
const char* text_window_line(int type, int n);
const std::uint8_t* text_window_line_attributes(int type, int n);
// Text and attributes (count byte first) of storage slot `slot` of a record, null without rings.
char* text_record_text(text_window_record& r, int slot);
std::uint8_t* text_record_attributes(text_window_record& r, int slot);
// Characters per line slot of a type (the output layer's line width).
int text_window_line_width(int type);
// Puts the two text-window members of the output layer's sink in place.
void text_window_fill_sink(output_sink& sink);

// Painting, scrolling and scroll bars.
void text_window_scrollbars(int type);
void text_window_paint(int type, plat_wparam wparam, plat_lparam lparam, plat_hwnd window);
void text_window_paint_rect(plat_hdc dc, int x, int y, int width, int height);
void text_window_paint_lines(int slot, int y_from, int y_to, int erase_rest);
void sheet_paint_fixed_lines(int first_line, int erase_rest, plat_hdc dc);
void text_window_paint_line(int y, int slot, int erase_rest);
void text_window_scroll(int type, unsigned message, plat_wparam wparam, plat_lparam lparam);
void text_window_scroll_down(int n);
void text_window_scroll_up(int n);
void text_window_scroll_right(int n);
void text_window_scroll_left(int n);
void text_window_scroll_pixels(int a, int b, int mode);
void text_window_clip(plat_hdc dc, int x, int y, int width, int height);
void text_window_resized(int type, plat_wparam wparam, plat_lparam lparam);
void sheet_move_cell(int key, int type);

// The spreadsheet cells of types 3 and 4 are drawn and kept by the sheet code; until it
// installs these calls, sheet lines are drawn as plain text and nothing else happens.
struct text_sheet_services {
    void (*paint_line)(int y, int slot, int erase_rest) = nullptr;  // a sheet line with its cells
    void (*redraw_cell_or_frame)() = nullptr;  // current cell / row-range frame
    int (*scroll_keep_cell)(int n) = nullptr;  // may shorten (or veto with 0) a scroll
    void (*after_scroll)() = nullptr;          // redraws or moves the current cell
    void (*hide_cell)() = nullptr;
    void (*resized_cell_check)() = nullptr;  // a body cell below the last row
    void (*forget_reported_cell)() = nullptr;
    void (*key)(int key, int type) = nullptr;  // sheet keys of the open sheet
    void (*db_move_row)(int n) = nullptr;      // user-database sheet columns
    void (*db_columns)(int* last_page_first, int* first_shown) = nullptr;
    void (*list_mark_line)(int n) = nullptr;  // catalog list mark
};
extern text_sheet_services text_sheet_service;
// Adds "text_sheet_service.entry" to out for each empty entry.
void text_sheet_services_empty(std::vector<std::string>& out);

// Empties every record (freeing the rings) and the state beside them (start-up and tests).
void text_windows_reset_all();
