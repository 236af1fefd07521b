// Shared set-up of the special-data sheet tests: a singlet, a framework that records the
// level it is given, the snapshots taken and the rows printed, and synthetic events.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_begin_end.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/lens_file_services.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "runtime/arguments.h"
#include "tests/editing/entry_fixture.h"

namespace special_sheet_test {

// Lets tests drive a special-data sheet without a screen. SetUp installs hooks that store the
// callback and row count an opening passes, log the snapshot calls and collect printed lines, then
// types in a small lens. A test calls open first, which runs the command and sends the fill event;
// the send helpers then build one event each and pass it to the stored callback, so they need a
// sheet that really opened. The records are static and SetUp resets them, except the printed
// lines, which stay until a test clears them.
inline std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

struct framework {
    // -1 rows means that no sheet has begun, which a count of 0 could not tell.
    static inline int rows = -1, closed = 0;
    static inline sheet_callback callback = nullptr;
    // Saves and restores share one list, so a test can check their order as well as their number.
    static inline std::vector<std::pair<int, int>> snapshots;  // (name, mode); save is 9
};

class SpecialSheetTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        lens_editing_commands_install();
        lens_sheet_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        framework::rows = -1;
        framework::closed = 0;
        framework::callback = nullptr;
        framework::snapshots.clear();
        // Each service table is replaced whole before its hooks are set, so nothing an earlier
        // test installed carries over.
        lens_sheet_service = lens_sheet_services{};
        lens_sheet_service.begin = [](sheet_callback c, int r, int) {
            framework::callback = c;
            framework::rows = r;
            return 0;
        };
        lens_sheet_service.close = [] { ++framework::closed; };
        lens_file_service = lens_file_services{};
        lens_file_service.snapshot_save = [](int n) { framework::snapshots.emplace_back(n, 9); };
        lens_file_service.snapshot_restore = [](int n, int m) {
            framework::snapshots.emplace_back(n, m);
        };
        procedure_binding_service = procedure_binding_services{};
        // Static because output_set_sink is given its address, which must still be valid after
        // SetUp returns.
        static output_sink sink{};
        sink.add_line = [](int, int, const char* line, const unsigned char*) {
            printed().push_back(line);
        };
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        output_slot = OUTPUT_SPREADSHEET;
        ASSERT_EQ(run({"wv 0.58756 0.48613", "th 100", "ebr 5", "nxt", "rd 50", "th 5",
                       "gla X 1.5168", "nxt", "rd -50", "th 40", "nxt", "th 10", "nxt"}),
                  0)
            << message_buffer;  // surfaces 1 and 2 a singlet, 3 a dummy, 4 the image
        update();
        // Set after the typed commands, so a test starts on surface 1 wherever they left the
        // cursor.
        cursnbr = 1;
    }
    void TearDown() override
    {
        // SetUp does not touch this hook; clearing it here keeps a prompt set by one test out of
        // the next.
        argument_prompt_service.prompt = nullptr;
        procedure_binding_service = procedure_binding_services{};
        output_slot = OUTPUT_TEXT_1;
        lens_sheet_service = lens_sheet_services{};
        lens_file_service = lens_file_services{};
        EntryTest::TearDown();
    }
    static int open(int type)
    {
        const std::string line = "special_data_sheet " + std::to_string(type);
        const int r = execute_command_string(line.c_str(), 0);
        // A type without a sheet can return 0 and leave the callback null, so both are checked
        // before the fill. The result of the fill is dropped; the caller gets that of the command.
        if (r == 0 && framework::callback) send(SHEET_FILL);
        return r;
    }
    static int send(int code, int item = 0, int row = 0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.first_row = row;
        e.sub_code = sub;
        return framework::callback(&e);
    }
    static int send_real(int item, int row, double v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = row;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return framework::callback(&e);
    }
    static int send_int(int item, int row, int v)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        e.first_row = row;
        e.value_kind = VALUE_INT;
        e.value.i = v;
        return framework::callback(&e);
    }
    static int send_text(int item, const char* text)
    {
        sheet_event e{};
        e.event_code = SHEET_VALUE_CHANGED;
        e.item_code = item;
        // Unlike the numeric helpers, this one takes no row: the text goes to the surface at
        // cursnbr.
        e.first_row = cursnbr;
        e.value_kind = VALUE_TEXT;
        e.value.text = text;
        return framework::callback(&e);
    }
    static std::string edit_text(int item, int row)
    {
        // The callback writes the cell's text into this buffer. It starts zeroed, so a callback
        // that writes nothing gives an empty string.
        char buffer[SHEET_TEXT_MAX + 1] = {};
        sheet_event e{};
        e.event_code = SHEET_CELL_CURRENT;
        e.item_code = item;
        e.first_row = row;
        e.value.text = buffer;
        framework::callback(&e);
        return buffer;
    }
    static std::string shown()
    {
        std::string s;
        for (const std::string& l : printed()) s += l + "\n";
        return s;
    }
};

}  // namespace special_sheet_test
