// The spreadsheet levels without windows, as the sheet tests start them: fresh window slots,
// a text window and the spreadsheet window with their output sink, the level services
// installed and nothing pending. Returns false when a window cannot be made.
#pragma once

#include "app/main_loop.h"
#include "app/spreadsheet_levels.h"
#include "app/spreadsheet_services.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"

inline bool sheet_levels_set_up()
{
    plat_window_reset();
    window_slots_reset();
    text_windows_reset_all();
    text_output_reset();
    spreadsheet_levels_reset();
    spreadsheet_service = {};
    spreadsheet_levels_install();
    runtime_ready = 1;
    active_text_window = 1;
    output_slot = 1;
    pending_action = 0;
    repeat_counter = 0;
    flag_clear(flag::spreadsheet_shown);
    const text_font_info fi{0, 11, 7, 14};
    if (text_window_init(0, 1, fi, 1999, 10, 0) != 0) return false;
    if (text_window_init(0, 3, fi, 1999, 4, 84) != 0) return false;
    static output_sink sink{};
    sink = output_sink{};
    text_window_fill_sink(sink);
    spreadsheet_fill_sink(sink);
    output_set_sink(&sink);
    return true;
}

inline void sheet_levels_tear_down()
{
    output_set_sink(nullptr);
    report_error_sink = message_show_default;
    spreadsheet_levels_reset();
    spreadsheet_service = {};
}
