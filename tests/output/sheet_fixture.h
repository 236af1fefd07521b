// The set-up the text-window and sheet tests share: text windows without a screen, whose
// printed lines fill their records, and a clean sheet state.
#pragma once
#include <gtest/gtest.h>

#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"

// The font every test window uses: ascent 11, characters 7 by 14 pixels.
inline constexpr text_font_info test_window_font{0, 11, 7, 14};

// No window, slot or text record left from an earlier test; the main window exists and
// text window 1 is the active one.
inline void text_windows_fresh()
{
    plat_window_reset();
    window_slots_reset();
    text_windows_reset_all();
    text_output_reset();
    runtime_ready = 1;
    active_text_window = 1;
}

// Printed text goes into the record of the window of output_slot.
inline void text_windows_take_output()
{
    static output_sink sink{};
    sink = output_sink{};
    text_window_fill_sink(sink);
    output_set_sink(&sink);
}

// The output window (type 1, 10 rows) and a sheet window (type 3, the current sheet) of
// sheet_rows rows, filled by what is printed, with no sheet callback and no current cell.
inline void sheet_windows_fresh(int sheet_rows)
{
    text_windows_fresh();
    sheet_cells_reset();
    sheet_window_type = 3;
    ASSERT_EQ(text_window_init(0, 1, test_window_font, 1999, 10, 0), 0);
    ASSERT_EQ(text_window_init(0, 3, test_window_font, 1999, sheet_rows, 84), 0);
    text_windows_take_output();
    sheet_level_service = {};
}

// What a sheet test leaves: no output sink, no callback, no sheet state.
inline void sheet_windows_release()
{
    output_set_sink(nullptr);
    sheet_level_service = {};
    sheet_cells_reset();
}
