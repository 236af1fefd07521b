// The surface sheet hands lines again that it printed before when nothing they are made of
// changed: an edit of one surface shows on the next display and rebuilds only the lines it
// touches, a lens-wide change (number formats, labels, radius mode, folding, line width)
// rebuilds every line, and what is shown is always what a display from scratch shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editing/lens_begin_end.h"
#include "editing/lens_sheet.h"
#include "runtime/preferences.h"
#include "tests/editing/entry_fixture.h"

namespace {

struct printed_line {
    std::string text;
    std::string attributes;
    bool operator==(const printed_line&) const = default;
};

std::vector<printed_line>& lines()
{
    static std::vector<printed_line> l;
    return l;
}

int width = 250;

class SurfaceSheetLines : public EntryTest {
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
        srf_sheet = surface_sheet_state{};
        width = 250;
        static output_sink sink{};
        sink.add_line = [](int, int bytes, const char* line, const unsigned char* a) {
            lines().push_back({line, std::string(reinterpret_cast<const char*>(a), bytes)});
        };
        sink.line_width = [](int) { return width; };
        output_set_sink(&sink);
        output_slot = OUTPUT_SPREADSHEET;
        preference_set_flag(sheet_pref::surface_labels, 0);
        // object, stop, an element of surfaces 2-4, a plane and the image
        ASSERT_EQ(run({"th 100",     "obh 5", "nxt",          "th 5",   "ap 10", "sto 1",  "nxt",
                       "rd 40",      "th 6",  "gla X 1.5168", "ap 10",  "nxt",   "rd -25", "th 3",
                       "gla Y 1.62", "ap 10", "nxt",          "rd -80", "th 40", "ap 10",  "nxt",
                       "th 10",      "ap 12", "nxt",          "ap 3"}),
                  0)
            << message_buffer_text();
        ASSERT_EQ(run1("group_create 2 4 2"), 0) << message_buffer_text();
        lens.gprt = 1;
        update();
    }
    void TearDown() override
    {
        output_slot = OUTPUT_TEXT_1;
        preference_set_flag(sheet_pref::surface_labels, 0);
        lens.gprt = 0;
        output_prefs = output_preferences{};
    }
    // The sheet as displayed now, and the number of lines built for it.
    static std::vector<printed_line> display(long* built = nullptr)
    {
        lines().clear();
        const long before = surface_rows_formatted;
        surface_spreadsheet_display();
        if (built) *built = surface_rows_formatted - before;
        return lines();
    }
    static std::vector<printed_line> from_scratch()
    {
        surface_sheet_lines_forget();
        return display();
    }
    // The line of surface s (the column headings end with "@@").
    static std::string surface_line(const std::vector<printed_line>& sheet, int s)
    {
        std::size_t k = 0;
        while (k < sheet.size() && sheet[k].text.find("@@") == std::string::npos) ++k;
        return k + 1 + std::size_t(s) < sheet.size() ? sheet[k + 1 + std::size_t(s)].text : "";
    }
};

TEST_F(SurfaceSheetLines, AnEditShowsAndRebuildsOnlyTheLinesItTouches)
{
    struct edit_case {
        const char* what;
        std::function<void()> edit;
        int line;          // the surface line that shows the edit (from 0)
        const char* text;  // what it shows
        long built;        // lines built for the display after the edit
    };
    static char note[] = "exit note";
    const edit_case cases[] = {
        {"thickness", [] { surfaces[5].th = 7.25; }, 5, "   7.250000", 1},
        {"curvature", [] { surfaces[3].cv = 0.02; }, 3, "  50.000000", 1},
        {"aperture", [] { surfaces[6].ap = 2.5; }, 6, "   2.500000", 1},
        {"glass", [] { std::memcpy(surfaces[2].glass_name, "         Z", 11); }, 2, "  Z ", 1},
        {"coating letter",
         [] {
             static char name[] = "AR";
             surfaces[1].coating_name = name;
         },
         1, "M", 1},
        // the thickness of surface 0 is not counted once surface 1 is placed globally
        {"global placement",
         [] {
             static decenter_record placed{};
             surfaces[1].global_coords = &placed;
         },
         0, "   0 |   0.000000    |            ", 1},
        // folding the element: the entry line sums the thickness, the member has no line
        {"folding", [] { lens.gprt = 0; }, 2, "ELEMENT    |   9.000000", 3},
        {"exit note", [] { surfaces[4].note_text = note; }, 3, "  exit note", 1},
    };
    display();
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<printed_line> before = display();
        c.edit();
        long built = 0;
        const std::vector<printed_line> after = display(&built);
        EXPECT_EQ(built, c.built);
        EXPECT_NE(surface_line(after, c.line), surface_line(before, c.line));
        EXPECT_NE(surface_line(after, c.line).find(c.text), std::string::npos)
            << surface_line(after, c.line);
        EXPECT_EQ(after, from_scratch());
        // a display with nothing changed builds no line and shows the same
        EXPECT_EQ(display(&built), after);
        EXPECT_EQ(built, 0);
    }
    surfaces[1].coating_name = nullptr;
    surfaces[1].global_coords = nullptr;
    surfaces[4].note_text = nullptr;
}

TEST_F(SurfaceSheetLines, ALensWideChangeRebuildsEveryLine)
{
    struct wide_case {
        const char* what;
        std::function<void()> change;
        const char* shown;  // a text of the surface lines after the change
    };
    const wide_case cases[] = {
        {"five places", [] { output_prefs.five_place = 1; }, "  10.00000"},
        {"trimmed numbers", [] { output_prefs.trim_numeric = 1; }, "  10.0    "},
        {"labels", [] { preference_set_flag(sheet_pref::surface_labels, 1); }, " OBJ |"},
        {"curvature mode", [] { srf_sheet.radius_mode = !srf_sheet.radius_mode; }, " 0.025 "},
        {"line width", [] { width = 60; }, ""},
    };
    const int surface_lines = lens.imsnbr + 1;
    display();
    for (const wide_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<printed_line> before = display();
        c.change();
        long built = 0;
        const std::vector<printed_line> after = display(&built);
        EXPECT_EQ(built, surface_lines);
        EXPECT_NE(after, before);
        std::string all;
        for (const printed_line& l : after) all += l.text + "\n";
        EXPECT_NE(all.find(c.shown), std::string::npos) << all;
        EXPECT_EQ(after, from_scratch());
    }
}

}  // namespace
