// Toolbars: button sizes from the bitmap files (and text faces for missing or broken ones),
// tooltip pairs, the rows of the toolbar bytes and the scan of the toolbar lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/output_popups.h"
#include "app/toolbar_strips.h"
#include "app/toolbars.h"
#include "app/window_framework.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/lists.h"
#include "runtime/menu_items.h"
#include "runtime/table_files.h"
#include "tests/runtime/table_sandbox.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Checks the path from toolbar lists and bitmap files to live buttons: a list entry becomes a
// definition, the signed bytes of a window slot arrange definitions in rows, and the build turns
// that layout into child windows with tooltips. Later tests follow a pressed button through its
// popup prompt to its release. The fixtures write their own message and list tables, start the
// runtime on them and reset it at the end. Window slots, frame_state and the prompt variables are
// globals shared by the tests, so their set-up and clean-up matter.
void put32(std::string& s, size_t at, std::uint32_t v)
{
    // Lowest byte first, the order BMP headers use: 40 is stored as 40, 0, 0, 0.
    for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
}

// A BMP file of w x h pixels at the bit depth, cut to `keep` bytes when keep >= 0.
std::string bmp(int w, int h, int bits, long keep = -1)
{
    // Depths up to 8 bits carry a palette of 4-byte entries: 16 entries at 4 bits, none at 24.
    // Depth 7 gets 128, so that file is complete and only its depth is wrong.
    const long colours = bits <= 8 ? 1L << bits : 0;
    // BMP rows are padded to whole 4-byte units: 30 pixels at 1 bit need 4 bytes, 16 pixels at 24
    // bits need 48.
    const long row = ((long(bits) * w + 31) / 32) * 4;
    // A negative height means the rows run top down, so the size uses its absolute value. A 16 x
    // 16 picture at 4 bits takes 54 + 64 + 8 * 16 = 246 bytes.
    std::string s(size_t(54 + 4 * colours + row * (h < 0 ? -h : h)), '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, std::uint32_t(s.size()));
    put32(s, 10, std::uint32_t(54 + 4 * colours));
    put32(s, 14, 40);
    put32(s, 18, std::uint32_t(w));
    put32(s, 22, std::uint32_t(h));
    s[26] = 1;
    s[28] = char(bits);
    // The cut comes last, so the header still states the full size and the file is shorter than it
    // claims.
    if (keep >= 0) s.resize(size_t(keep));
    return s;
}

TEST(ToolbarButtons, BitmapsGiveTheirSizeAndBrokenOnesNone)
{
    const fs::path dir = make_temp_dir("vk_bma");
    // The expected button is 4 pixels larger than the picture each way, 30 x 15 giving 34 x 19,
    // but a 12 x 12 picture keeps its size. The cut files stop at byte 30, inside the 54 header
    // bytes, and at byte 300 of 822, inside the pixels.
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        int width, height;  // of the button
    } cases[] = {
        {"sixteen", bmp(16, 16, 4), true, 20, 20},
        {"twelve", bmp(12, 12, 24), true, 12, 12},
        {"fifteen", bmp(30, 15, 1), true, 34, 19},
        {"topdown", bmp(16, -16, 8), true, 20, 20},
        {"cut_header", bmp(16, 16, 4, 30), false, 0, 0},
        {"cut_pixels", bmp(16, 16, 24, 300), false, 0, 0},
        {"absurd_width",
         [] {
             std::string b = bmp(16, 16, 4);
             put32(b, 18, 1u << 30);  // a width no file of this size holds
             return b;
         }(),
         false, 0, 0},
        {"odd_depth", bmp(16, 16, 7), false, 0, 0},
        {"not_bmp", std::string(100, 'x'), false, 0, 0},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".bmp");
        std::ofstream(p, std::ios::binary) << c.bytes;
        int w = 0, h = 0;
        EXPECT_EQ(bmp_picture_size(p.string(), &w, &h), c.ok) << c.name;
        if (!c.ok) continue;
        int bw = 0, bh = 0;
        button_size_of_picture(w, h, &bw, &bh);
        EXPECT_EQ(bw, c.width) << c.name;
        EXPECT_EQ(bh, c.height) << c.name;
    }
    int w = 0, h = 0;
    EXPECT_FALSE(bmp_picture_size((dir / "missing.bmp").string(), &w, &h));
    // A text face is 4 pixels wider than its text, 31 giving 35, and has a fixed height of 14.
    button_size_of_text(31, &w, &h);
    EXPECT_EQ(w, 35);
    EXPECT_EQ(h, 14);
    fs::remove_all(dir);
}

TEST(ToolbarButtons, APairedTooltipShowsEachHalfByState)
{
    // The double tilde parts the two halves: state 1 reads the first, state 0 the second. Text
    // without it makes no pair and returns -1, which the lookup below answers with a null pointer.
    const int pair = toolbar_tip_pair_add("Run the trace~~No lens to trace");
    ASSERT_GE(pair, 0);
    EXPECT_STREQ(toolbar_tip_text(pair, 1), "Run the trace");
    EXPECT_STREQ(toolbar_tip_text(pair, 0), "No lens to trace");
    EXPECT_EQ(toolbar_tip_pair_add("A fixed text"), -1);
    EXPECT_EQ(toolbar_tip_text(pair + 1, 1), nullptr);
    EXPECT_EQ(toolbar_tip_text(-1, 1), nullptr);
}

TEST(ToolbarRows, ANegativeByteStartsARowAndZeroIsSkipped)
{
    // The absolute value of a byte is the toolbar number and the sign only breaks the row: 1, 2,
    // 0, -5, 6 gives the rows {1, 2} and {5, 6}, the zero leaving no gap.
    const struct {
        std::int8_t bytes[8];
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {{3, -4, 0, 0, 0, 0, 0, 0}, {{3}, {4}}},
        {{1, 2, 0, -5, 6, 0, 0, 0}, {{1, 2}, {5, 6}}},
        {{-1, 2, 0, 0, 0, 0, 0, 0}, {{1, 2}}},  // a row break before the first starts nothing
        {{0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(toolbar_rows(c.bytes), c.rows);
}

// Builds a set of lists with a hole in it: toolbar2 is missing, toolbar4 is there but empty, and
// toolbar5 has an entry that must stay out of reach. In toolbar1 the minus before spot starts the
// right-hand group.
struct ToolbarLists : ::testing::Test {
    table_sandbox box;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        box.write("src/msgs/toolbar.msg", "-128 info - toolbar\n");
        box.generate_runtime("",
                             "list toolbar1\n    \"trace,Trace~~No lens\" trace\n"
                             "    \"-spot,Spot\" spot\n"
                             "list toolbar3\n    open open\n"
                             "list toolbar4\n"
                             "list toolbar5\n    never never\n");
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
        root_directory = box.root();
        fs::create_directories(box.base / "root/bin/bma");
        // Only trace gets a bitmap, so spot and open fall back to text faces. It has to exist
        // before a test loads the definitions, since the button size is taken from it.
        std::ofstream(box.base / "root/bin/bma/trace.bmp", std::ios::binary) << bmp(16, 16, 4);
    }
    void TearDown() override { reset_runtime(); }
};

TEST_F(ToolbarLists, AMissingListIsSkippedAndAnEmptyOneEndsTheScan)
{
    toolbar_definitions_load();
    const std::vector<toolbar_def>& one = toolbar_definition(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].width, 20);  // a 16-pixel bitmap
    EXPECT_FALSE(one[0].text_face);
    EXPECT_STREQ(toolbar_tip_text(one[0].tip_pair, 0), "No lens");
    EXPECT_EQ(one[0].command, "trace");
    // no bitmap: a text face, first of the right-hand group
    EXPECT_TRUE(one[1].text_face);
    // The negative width is how a definition marks the start of the right-hand group; the size
    // itself is the text width plus 4.
    EXPECT_EQ(one[1].width, -(toolbar_text_width("spot") + 4));
    EXPECT_EQ(one[1].height, 14);
    EXPECT_EQ(one[1].tooltip, "Spot");
    EXPECT_EQ(toolbar_definition(3).size(), 1u);  // after the missing toolbar 2
    EXPECT_TRUE(toolbar_definition(5).empty());   // behind the empty toolbar 4
}

// Where one button should stand: the toolbar number, the position of the button within that
// toolbar's definition counted from 0, and its rectangle in the strip.
struct toolbar_expect {
    int toolbar, index, x, y, width, height;
};

TEST_F(ToolbarLists, ButtonsStandInRowsBottomAlignedWithTheSlotsSpacing)
{
    toolbar_definitions_load();
    // Measured at run time, so the expected places hold whatever width the text has.
    const int spot = toolbar_text_width("spot") + 4, open = toolbar_text_width("open") + 4;
    const std::int8_t two_rows[8] = {1, -3, 0, 0, 0, 0, 0, 0};
    const std::int8_t one_row[8] = {3, 3, 0, 0, 0, 0, 0, 0};
    // In the graphic case the first row starts at 1 and ends at 1 + 20 = 21, so the 14-pixel face
    // starts at 21 - 14 = 7. The next row starts at 21, and the strip is 21 + 14 + 1 = 36 high.
    // The frame starts at 3 and ends with 2 spare pixels; the sheet starts at 2 and ends with 3.
    const struct {
        const char* what;
        int slot;
        const std::int8_t* bytes;
        std::vector<toolbar_expect> buttons;
        int strip_height;
    } cases[] = {
        // a 20-pixel bitmap button, then a 14-pixel text face bottom-aligned beside it; the
        // next row 20 lower (text windows 2 more)
        {"graphic",
         SLOT_GRAPHIC_FIRST,
         two_rows,
         {{1, 0, 0, 1, 20, 20}, {1, 1, 20, 7, spot, 14}, {3, 0, 0, 21, open, 14}},
         21 + 14 + 1},
        {"text",
         SLOT_TEXT_1,
         two_rows,
         {{1, 0, 0, 1, 20, 20}, {1, 1, 20, 7, spot, 14}, {3, 0, 0, 23, open, 14}},
         23 + 14 + 1},
        {"frame",
         SLOT_FRAME,
         two_rows,
         {{1, 0, 0, 3, 20, 20}, {1, 1, 20, 9, spot, 14}, {3, 0, 0, 23, open, 14}},
         23 + 14 + 2},
        // the sheet's right-hand group stands at the strip's end; rows 1 closer
        {"sheet",
         SLOT_SHEET,
         two_rows,
         {{1, 0, 0, 2, 20, 20}, {1, 1, 400 - (spot + 4) - 4, 8, spot, 14}, {3, 0, 0, 21, open, 14}},
         21 + 14 + 3},
        // buttons lower than 15 pixels stand 1 pixel apart
        {"narrow",
         SLOT_GRAPHIC_FIRST,
         one_row,
         {{3, 0, 0, 1, open, 14}, {3, 0, open + 1, 1, open, 14}},
         1 + 14 + 1},
    };
    for (const auto& c : cases) {
        const toolbar_layout l = toolbar_layout_of(c.slot, c.bytes, 400);
        // An assertion that stops the test, because the loop below indexes both vectors with the
        // same counter.
        ASSERT_EQ(l.buttons.size(), c.buttons.size()) << c.what;
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const toolbar_place& p = l.buttons[i];
            const toolbar_expect& e = c.buttons[i];
            EXPECT_EQ(p.toolbar, e.toolbar) << c.what << i;
            EXPECT_EQ(p.index, e.index) << c.what << i;
            EXPECT_EQ(p.x, e.x) << c.what << i;
            EXPECT_EQ(p.y, e.y) << c.what << i;
            EXPECT_EQ(p.width, e.width) << c.what << i;
            EXPECT_EQ(p.height, e.height) << c.what << i;
        }
        EXPECT_EQ(l.strip_height, c.strip_height) << c.what;
    }
    // the sheet's groups: the widest left and right parts of the rows
    const toolbar_layout sheet = toolbar_layout_of(SLOT_SHEET, two_rows, 400);
    // The left parts are the trace bitmap, 20 wide, in the first row and open in the second, and
    // the wider one counts. Only spot stands on the right.
    EXPECT_EQ(sheet.left_width, std::max(20, open));
    EXPECT_EQ(sheet.right_width, spot + 4);
    const std::int8_t none[8] = {};
    // Without toolbars a graphic window has no strip at all, while the frame keeps a strip 1 pixel
    // high.
    EXPECT_EQ(toolbar_layout_of(SLOT_GRAPHIC_FIRST, none, 400).strip_height, 0);
    EXPECT_EQ(toolbar_layout_of(SLOT_FRAME, none, 400).strip_height, 1);
}

TEST_F(ToolbarLists, BuiltButtonsRunTheirCommandsAndTheirTooltipFollowsTheState)
{
    plat_window_reset();
    window_slots_reset();
    toolbar_strips_reset();
    toolbar_strips_install();
    window_slot& s = window_slots[SLOT_GRAPHIC_FIRST];
    s.window =
        plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    // The strip starts 10 pixels high; the height expected after the build comes from the rows, 1
    // + 20 + 14 + 1 = 36.
    s.strip = plat_create_window(0, "STATIC", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 0, 0, 400, 10,
                                 s.window, 0, 0, nullptr);
    const std::int8_t bytes[8] = {1, -3, 0, 0, 0, 0, 0, 0};
    std::copy(bytes, bytes + 8, s.toolbars);
    ASSERT_EQ(toolbar_build(SLOT_GRAPHIC_FIRST), 0);
    ASSERT_EQ(toolbar_button_count(SLOT_GRAPHIC_FIRST), 3);
    EXPECT_EQ(s.strip_height, 36);
    EXPECT_STREQ(toolbar_button_text(SLOT_GRAPHIC_FIRST, 2), "open");
    const plat_hwnd trace = toolbar_button_at(SLOT_GRAPHIC_FIRST, 0)->button;
    // Control ids start at 20 and run on across rows and toolbars, so the third button, though the
    // first of toolbar 3, has 22.
    EXPECT_EQ(plat_get_dlg_ctrl_id(trace), 20);
    EXPECT_EQ(plat_get_dlg_ctrl_id(toolbar_button_at(SLOT_GRAPHIC_FIRST, 2)->button), 22);
    plat_rect r{};
    plat_get_client_rect(trace, &r);
    EXPECT_EQ(r.width(), 20);
    EXPECT_EQ(toolbar_tooltip_text(trace), "Trace");
    // Disabling the window alone switches the text to the second half, with no rebuild, so the
    // state is read when the text is asked for.
    plat_enable_window(trace, false);
    EXPECT_EQ(toolbar_tooltip_text(trace), "No lens");
    EXPECT_EQ(toolbar_tooltip_text(toolbar_button_at(SLOT_GRAPHIC_FIRST, 1)->button), "Spot");
    // a second build replaces the buttons, whose tooltips go with them
    ASSERT_EQ(toolbar_build(SLOT_GRAPHIC_FIRST), 0);
    EXPECT_EQ(toolbar_button_count(SLOT_GRAPHIC_FIRST), 3);
    // This handle belongs to the first build. An empty text shows that its tooltip entry went with
    // the old button.
    EXPECT_EQ(toolbar_tooltip_text(trace), "");
    window_slots_reset();
    plat_window_reset();
}

TEST_F(ToolbarLists, TheStripsShareOneTooltipControlWithShortDelaysOwnedByTheFrame)
{
    plat_window_reset();
    window_slots_reset();
    toolbar_strips_reset();
    toolbar_strips_install();
    const plat_hwnd saved_frame = frame_state.frame, saved_tips = frame_state.tooltips;
    frame_state.frame =
        plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    // With no control recorded, the build has to create one and store it here.
    frame_state.tooltips = 0;
    window_slot& s = window_slots[SLOT_GRAPHIC_FIRST];
    s.window =
        plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    s.strip = plat_create_window(0, "STATIC", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 0, 0, 400, 10,
                                 s.window, 0, 0, nullptr);
    s.toolbars[0] = 1;
    ASSERT_EQ(toolbar_build(SLOT_GRAPHIC_FIRST), 0);
    const plat_hwnd tips = frame_state.tooltips;
    ASSERT_NE(tips, 0u);
    EXPECT_EQ(plat_get_parent(tips), frame_state.frame);
    EXPECT_TRUE(plat_get_window_long(tips, PLAT_GWL_EXSTYLE) & PLAT_WS_EX_TOPMOST);
    const auto style = std::uint32_t(plat_get_window_long(tips, PLAT_GWL_STYLE));
    // Both bits are masked and compared as a whole; a plain truth test would pass with only one of
    // them set.
    EXPECT_EQ(style & (PLAT_TTS_ALWAYSTIP | PLAT_TTS_NOPREFIX),
              PLAT_TTS_ALWAYSTIP | PLAT_TTS_NOPREFIX);
    // Delays are in milliseconds: a tip appears after 10, stays up to 32 seconds, and the next one
    // follows after 10.
    EXPECT_EQ(plat_send_message(tips, PLAT_TTM_GETDELAYTIME, PLAT_TTDT_INITIAL, 0), 10);
    EXPECT_EQ(plat_send_message(tips, PLAT_TTM_GETDELAYTIME, PLAT_TTDT_AUTOPOP, 0), 32000);
    EXPECT_EQ(plat_send_message(tips, PLAT_TTM_GETDELAYTIME, PLAT_TTDT_RESHOW, 0), 10);
    // a rebuild of the definitions keeps the one control
    toolbar_rebuild_request();
    ASSERT_EQ(toolbar_build(SLOT_GRAPHIC_FIRST), 0);
    EXPECT_EQ(frame_state.tooltips, tips);
    EXPECT_EQ(tooltip_control(), tips);
    // The saved handles go back before the windows are reset, so frame_state does not keep handles
    // of windows made for this test.
    frame_state.frame = saved_frame;
    frame_state.tooltips = saved_tips;
    window_slots_reset();
    plat_window_reset();
}

// A command run by a toolbar button after its query prompts at the button: the popup stands
// below it, centred on it or above it as the list's name says.
struct ToolbarPopups : ::testing::Test {
    table_sandbox box;
    plat_hwnd saved_frame = 0;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        // The three placement names stand in the message file as well as in the lists. The list
        // named other has no message, which makes it the ordinary case.
        box.write("src/msgs/toolbar.msg",
                  "-238 info - toolbar_top\n-239 info - toolbar_middle\n"
                  "-240 info - toolbar_bottom\n");
        // The word in braces is the answer a choice gives and the rest is the label: choosing the
        // second entry returns "two".
        const char* items = "    \"{one} One\" 1\n    \"{two} Two\" 2\n    \"{three} Three\" 3\n";
        box.generate_runtime("", std::string("list toolbar_top\n") + items +
                                     "list toolbar_middle\n" + items + "list toolbar_bottom\n" +
                                     items + "list other\n" + items);
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
        plat_window_reset();
        toolbar_strips_install();
        saved_frame = frame_state.frame;
        frame_state.frame =
            plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    }
    void TearDown() override
    {
        // The held button and the mark are globals that would carry over into the next test, so
        // they are cleared along with the windows.
        frame_state.frame = saved_frame;
        frame_state.command_from_sheet = 0;
        held_strip_button = 0;
        command_prompt_state = 0;
        plat_window_reset();
        reset_runtime();
    }
};

TEST_F(ToolbarPopups, TheListsNameSetsWhereThePopupStandsAgainstTheButton)
{
    const struct {
        const char* list;
        unsigned align;
    } cases[] = {
        {"toolbar_top", PLAT_TPM_TOPALIGN},
        {"toolbar_middle", PLAT_TPM_VCENTERALIGN},
        {"toolbar_bottom", PLAT_TPM_BOTTOMALIGN},
        {"other", PLAT_TPM_TOPALIGN},  // any other list drops down from the button
    };
    // The calls below go through this pointer, so the test stops here if toolbar_strips_install
    // has not filled it.
    ASSERT_NE(menu_item_service.strip_sheet_mark, nullptr);
    for (const auto& c : cases) {
        list_select(list_find(c.list, 0));
        ASSERT_EQ(current_list_count, 3) << c.list;
        // as a button's accepted query leaves it
        menu_item_service.strip_sheet_mark(toolbar_popup_mark);
        // The popup must open at exactly this point in each case; the list's name changes the
        // alignment flag and not the coordinates.
        toolbar_last_button = {120, 45};
        plat_set_popup_menu_choice(2);
        std::string answer;
        EXPECT_EQ(prompt_popup_choose(answer), 1) << c.list;
        EXPECT_EQ(answer, "two") << c.list;
        const plat_popup_track t = plat_last_popup_track();
        EXPECT_EQ(t.x, 120) << c.list;
        EXPECT_EQ(t.y, 45) << c.list;
        // Top alignment is the absence of the other two vertical flags, its value being 0, so the
        // check masks those two and compares.
        EXPECT_EQ(t.flags & (PLAT_TPM_VCENTERALIGN | PLAT_TPM_BOTTOMALIGN), c.align) << c.list;
        EXPECT_EQ(t.owner, frame_state.frame) << c.list;
    }
    // nothing chosen ends the prompt; without the mark the prompt takes no popup form
    std::string answer;
    // The last pass used up its popup choice but left the mark set, so this prompt opens and ends
    // with -1. Once the mark is cleared the result is 0, which tells the caller that no popup was
    // used.
    EXPECT_EQ(prompt_popup_choose(answer), -1);
    frame_state.command_from_sheet = 0;
    EXPECT_EQ(prompt_popup_choose(answer), 0);
}

TEST_F(ToolbarPopups, EscOrTheEndOfTheCommandReleasesTheHeldButtonAndDropsTheMark)
{
    const plat_hwnd strip = plat_create_window(0, "STATIC", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 0,
                                               0, 400, 30, frame_state.frame, 0, 0, nullptr);
    const plat_hwnd button =
        plat_create_window(0, "BUTTON", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_BS_OWNERDRAW, 0,
                           0, 20, 20, strip, 20, 0, nullptr);
    // Esc during the popup prompt
    held_strip_button = button;
    frame_state.command_from_sheet = toolbar_popup_mark;
    // Together with the held button and the mark this is the state of a command waiting at its
    // popup, which Esc must undo in one step.
    command_prompt_state = 1;
    command_line_escape();
    // The same value that prompt_argument_loop returns for a cancelled prompt.
    EXPECT_EQ(prompt_result, -9999);
    EXPECT_EQ(held_strip_button, 0u);
    EXPECT_EQ(frame_state.command_from_sheet, 0);
    // the button's command ran to its end
    held_strip_button = button;
    frame_state.command_from_sheet = toolbar_popup_mark;
    queue_command_line("");
    // pending_line is a global pointer, so the buffer is static and stays valid after the test
    // body ends.
    static char line[] = "";
    pending_line = line;
    run_pending_line();
    EXPECT_EQ(held_strip_button, 0u);
    EXPECT_EQ(frame_state.command_from_sheet, 0);
    // the mark of the sheet's own buttons is not the toolbar's: a held button stays held
    held_strip_button = button;
    frame_state.command_from_sheet = 1;
    // The pointer is set again for the second run, this time with a mark other than
    // toolbar_popup_mark, so the mark is what decides over the release.
    pending_line = line;
    run_pending_line();
    EXPECT_EQ(held_strip_button, button);
}

// A prompt that offers a list of window options (a toolbar list placed by the toolbar keywords)
// marks the entries whose toolbar the window shows: the window whose strip holds the toolbar
// button that asked, else the frame. Other lists keep their labels.
struct WindowOptionPrompt : ::testing::Test {
    table_sandbox box;
    plat_hwnd saved_frame = 0;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        box.write("src/msgs/toolbar.msg",
                  "-238 info - toolbar_top\n-239 info - toolbar_middle\n"
                  "-240 info - toolbar_bottom\n");
        // The character after the braces is the mark: an asterisk for a toolbar that is shown, a
        // tilde for one that is not. Entry 9 starts with an asterisk so that the tests also see a
        // mark being taken away, not only set.
        const char* items =
            "    \"{tb3}~Lens\" 3\n    \"{tb4}~Rays\" 4\n    \"{tb6}~Plot\" 6\n"
            "    \"{tb9}*Spot\" 9\n";
        box.generate_runtime("", std::string("list toolbar_top\n") + items +
                                     "list toolbar_bottom\n" + items + "list other\n" + items);
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
        plat_window_reset();
        window_slots_reset();
        toolbar_strips_install();
        saved_frame = frame_state.frame;
        frame_state.frame =
            plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
        // The two windows show different toolbars, 6 against 3 and 9, so the resulting marks tell
        // which window was consulted.
        const std::int8_t frame[8] = {6, 0, 0, 0, 0, 0, 0, 0};
        const std::int8_t graphic[8] = {3, -9, 0, 0, 0, 0, 0, 0};  // 9 on a second row
        std::memcpy(window_slots[SLOT_FRAME].toolbars, frame, 8);
        std::memcpy(window_slots[SLOT_GRAPHIC_FIRST + 1].toolbars, graphic, 8);
        // The graphic window is current in these tests, yet a prompt without a button marks the
        // frame's toolbars: the current slot does not decide.
        graphics.current_slot = SLOT_GRAPHIC_FIRST + 1;
    }
    void TearDown() override
    {
        frame_state.frame = saved_frame;
        frame_state.command_from_sheet = 0;
        held_strip_button = 0;
        command_prompt_state = 0;
        graphics.current_slot = 0;
        window_slots_reset();
        plat_window_reset();
        reset_runtime();
    }
    // The sixth characters of the current list's labels.
    static std::string marks()
    {
        std::string s;
        // Index 5 follows the five characters of "{tb3}"; the labels all have a one-digit number,
        // which keeps the mark at that place.
        for (int k = 0; k < current_list_count; ++k) s += list_item_names[size_t(k)][5];
        return s;
    }
    // A toolbar button of graphic window 2 held while its command prompts at it.
    void press_graphic_button()
    {
        const plat_hwnd strip = plat_create_window(0, "STATIC", "", PLAT_WS_VISIBLE, 0, 0, 300, 20,
                                                   frame_state.frame, 0, 0, nullptr);
        // The slot must know the strip, because the held button is only its child: button, parent
        // strip and slot lead to the window whose toolbars are marked.
        window_slots[SLOT_GRAPHIC_FIRST + 1].strip = strip;
        held_strip_button = plat_create_window(0, "BUTTON", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE, 0,
                                               0, 20, 20, strip, 0, 0, nullptr);
        menu_item_service.strip_sheet_mark(toolbar_popup_mark);
        toolbar_last_button = {120, 45};
    }
};

TEST_F(WindowOptionPrompt, TheButtonsWindowMarksTheToolbarsItShows)
{
    ASSERT_NE(menu_item_service.strip_sheet_mark, nullptr);
    list_select(list_find("toolbar_top", 0));
    ASSERT_EQ(current_list_count, 4);
    press_graphic_button();
    // The second entry is {tb4}, so the prompt must succeed and copy "tb4" into the answer.
    plat_set_popup_menu_choice(2);
    char answer[256] = {};
    EXPECT_EQ(prompt_argument_loop("Toolbar", answer, nullptr, 0), 0);
    EXPECT_STREQ(answer, "tb4");
    // graphic window 2 shows toolbars 3 and 9
    EXPECT_EQ(marks(), "*~~*");
    // Only the mark changes; the label text behind it stays as it was.
    EXPECT_STREQ(list_item_names[0] + 6, "Lens");
}

TEST_F(WindowOptionPrompt, WithoutAButtonTheFramesToolbarsAreMarked)
{
    list_select(list_find("toolbar_bottom", 0));
    ASSERT_EQ(current_list_count, 4);
    char answer[256] = {};
    // nothing answers in the list window: the prompt is cancelled, the marks are shown
    EXPECT_EQ(prompt_argument_loop("Toolbar", answer, nullptr, 0), -9999);
    // The frame shows toolbar 6 alone, so entry 6 gains its asterisk and entry 9 loses the one it
    // had in the list.
    EXPECT_EQ(marks(), "~~*~");
}

TEST_F(WindowOptionPrompt, OtherListsKeepTheirMarks)
{
    list_select(list_find("other", 0));
    ASSERT_EQ(current_list_count, 4);
    // The same button and window as in the first test, so only the name of the list can make the
    // difference.
    press_graphic_button();
    plat_set_popup_menu_choice(1);
    char answer[256] = {};
    EXPECT_EQ(prompt_argument_loop("Choice", answer, nullptr, 0), 0);
    EXPECT_STREQ(answer, "tb3");
    // Entry 3 keeps its tilde although the button's window shows toolbar 3, and 9 keeps the
    // asterisk it was written with.
    EXPECT_EQ(marks(), "~~~*");
}

}  // namespace
