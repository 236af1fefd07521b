// Geometry of the command dialogs: where the rows of fields, labels, radio groups and the
// OK / Cancel / Help row stand, computed from the dialog font and the frame metrics alone so
// the dialog window and its tests share one set of formulas.
#pragma once

#include <string>
#include <vector>

// The font and frame measures the layout depends on.
struct dialog_metrics {
    int char_width = 6;    // average character width of the dialog font
    int char_height = 13;  // character height of the dialog font
    int cx_frame = 4;
    int cy_frame = 4;
    int cy_caption = 19;
    int cy_edge = 2;
    int cx_vscroll = 16;
    int screen_width = 1024;
};

struct dialog_rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The layout cursor: the next control's position, the row unit q and the content width.
struct dialog_cursor {
    int x = 0, y = 0, q = 0;
    int content_width = 0;
};

// Display kinds of an argument's value.
namespace dialog_kind {
enum : int { integer = 1, real = 2, character = 3, text = 4 };
}

// An edit field: its width and the cursor advance in characters, and the printf format of an
// integer-like value (null for a double, shown in the run time's default format, and a text).
struct dialog_field_format {
    int width_chars = 0;
    int advance_chars = 0;
    const char* format = nullptr;
};

// Which dialog the field belongs to: the compiled command's or the built-in command's.
enum class dialog_flavour { compiled, builtin };

dialog_field_format dialog_field_for(dialog_flavour flavour, int kind, long long value,
                                     int max_length);

// The cursor at the first row.
dialog_cursor dialog_layout_start(const dialog_metrics& m);

// An edit-field row: the field at the cursor, its label after it (label_width is the label's
// text width in pixels); the cursor moves to the next row.
struct dialog_field_row {
    dialog_rect field;
    dialog_rect label;
};
dialog_field_row dialog_layout_field_row(dialog_cursor& c, const dialog_metrics& m,
                                         const dialog_field_format& f, int label_width);

// How the entries of a radio group are arranged: columns, and whether they all stand in one row.
struct dialog_radio_columns {
    int columns = 1;
    bool one_row = true;
};
dialog_radio_columns dialog_radio_arrangement(int entries, int widest_label, int screen_width);

// A radio group of the compiled command's dialog: the group box and one button per shown entry.
// label_widths holds the text width of each of the list's count entries; when first_hidden is
// set the first entry (an '@' entry) gets no button. The cursor moves past the group.
struct dialog_radio_group {
    dialog_rect box;
    std::vector<dialog_rect> buttons;
    int rows = 0;
};
dialog_radio_group dialog_layout_radio_group(dialog_cursor& c, const dialog_metrics& m,
                                             int title_width, const int* label_widths, int count,
                                             bool first_hidden);

// The standard buttons and the window size.
struct dialog_button_row {
    dialog_rect ok, cancel, help;
    int window_width = 0;
    int window_height = 0;
};
dialog_button_row dialog_layout_buttons(dialog_cursor& c, const dialog_metrics& m);

// A label from a prompt: a leading "Enter " or "Select " is dropped, the first letter is made
// upper case and one trailing ':' is removed.
std::string dialog_prompt_clean(const std::string& prompt);
