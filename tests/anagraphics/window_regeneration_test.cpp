// Graphic windows drawn again for the lens as it is now, on the headless window framework: a
// window that a window command drew stores that command, and after the lens changes,
// gr_regenerate, gr_regenerate_all, the popup's "run" and "rpt" and a left double click each
// draw the picture that the window command typed afresh draws, pixel for pixel; a window with
// nothing to run says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anagraphics/install.h"
#include "analysis/spot_data.h"
#include "analysis/spot_install.h"
#include "app/graphic_output_windows.h"
#include "app/graphic_window_services.h"
#include "app/graphics_commands.h"
#include "app/history.h"
#include "app/output_popups.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_regeneration.h"
#include "app/window_show.h"
#include "drawing/drawing_state.h"
#include "drawing/install.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/popup_menu.h"
#include "platform/window.h"
#include "runtime/arguments.h"
#include "runtime/text_output.h"
#include "tests/editing/entry_fixture.h"
#include "tests/support/picture_texts.h"
#include "tests/support/headless_program.h"
#include "messages/shell.h"
#include "messages/window_regeneration.h"

namespace {

// The popup's next answer, the label of an entry as the console form of the popup takes it.
std::string popup_key;

unsigned answer_popup(plat_hmenu menu, void*)
{
    std::FILE* in = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fputs((popup_key + "\n").c_str(), in);
    std::rewind(in);
    const unsigned id = plat_popup_menu_console(menu, in, err);
    std::fclose(in);
    std::fclose(err);
    return id;
}

// What graphic window 1 shows: its drawing area's pixels and its display list.
struct shown_picture {
    plat_raster pixels;
    std::vector<std::uint16_t> list;
};

// The pixels in which two pictures differ (all of them when the sizes differ).
int differing(const plat_raster& a, const plat_raster& b)
{
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class WindowRegeneration : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        spot_diagram_install();
        anagraphics_install();
        drawing_install();
        graphics_commands_install();
        output_popups_install();
        argument_prompt_service.prompt = prompt_argument_loop;
        plat_set_popup_menu_policy(answer_popup, nullptr);
    }
    static void TearDownTestSuite()
    {
        plat_set_popup_menu_policy(nullptr, nullptr);
        argument_prompt_service.prompt = nullptr;
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        plat_window_reset();
        window_framework_reset();
        graphics_reset_all();
        gr_output_window = 0;
        frame_alive = 0;
        ASSERT_EQ(headless_frame_laid_out(), 0);
        graphic_output_windows_install();
        graphic_mouse_install();
        graphics_windows_install();
        for (const char* on : {"Graphics_autoclear", "Graphics_labels", "Graphics_axes"})
            pref_set_flag(pref_key_number(on), 1);
        pref_set_double(pref_key_number("Graphics_minimum_scale"), 1e-10);
        pref_set_double(pref_key_number("Graphics_scale"), 0);
        ASSERT_EQ(spot_arrays_alloc(), 0);
        ASSERT_EQ(lens_drawing_init(), 0);
        // a cemented doublet with its stop in front: every analysis changes with its first
        // radius
        ASSERT_EQ(run({"wv 0.48613 0.58756 0.65627", "ebr 8", "ang 3", "nxt", "ast", "th 2", "nxt",
                       "rd 61.07", "th 6", "gla N-BK7", "nxt", "rd -44.43", "th 2.5", "gla F2",
                       "nxt", "rd -129.9", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
        entry_errors().clear();
    }
    void TearDown() override
    {
        graphic_window_service = {};
        frame_alive = 0;
        prefs_release();
        graphics_reset_all();
        spot_arrays_free();
    }
    static shown_picture shown()
    {
        shown_picture p;
        const graphic_context& c = graphics.contexts[1];
        p.list.assign(c.list.begin(), c.list.begin() + long(std::min(c.list_write, c.list.size())));
        if (const plat_raster* r = plat_window_raster(window_slots[SLOT_GRAPHIC_FIRST].client_area))
            p.pixels = *r;
        return p;
    }
    static int line(const std::string& text) { return execute_command_string(text.c_str(), 0); }
    static void double_click()
    {
        const plat_lparam at = plat_make_lparam(100, 100);
        plat_freeze_clock(true);
        gr_mouse_event(1, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, at);
        plat_advance_clock(50);
        gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at);
        plat_advance_clock(50);
        gr_mouse_event(1, PLAT_WM_LBUTTONDBLCLK, PLAT_MK_LBUTTON, at);
        gr_mouse_event(1, PLAT_WM_LBUTTONUP, 0, at);
        plat_advance_clock(1000);
        plat_msg m;
        while (plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) plat_dispatch_message(&m);
        plat_freeze_clock(false);
    }
};

}  // namespace

TEST_F(WindowRegeneration, EveryWayOfDrawingAWindowAgainDrawsWhatItsCommandDrawsNow)
{
    const char* const commands[] = {"ray_analysis_window 2 0 2 4", "ray_analysis_window 3",
                                    "spot_diagram_window 1", "transfer_function_window 0 1 0 1",
                                    "draw_lens"};
    // the ways of drawing the window again, each run after the lens has changed
    const struct {
        const char* name;
        int (*run)();
    } ways[] = {
        {"gr_regenerate 1", [] { return line("gr_regenerate 1"); }},
        {"gr_regenerate_all", [] { return line("gr_regenerate_all"); }},
        {"popup run",
         [] {
             popup_key = "Run the window's command";
             gr_window_popup(1, 50, 50);
             return 0;
         }},
        {"popup rpt",
         [] {
             popup_key = "Repeat the window's command";
             gr_window_popup(1, 50, 50);
             return 0;
         }},
        {"double click",
         [] {
             double_click();
             return 0;
         }},
    };
    for (const char* command : commands) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(command) + " by " + way.name);
            ASSERT_EQ(line("rd_s 2 61.07"), 0);
            ASSERT_EQ(line(command), 0) << message_buffer_text();
            const shown_picture before = shown();
            ASSERT_GT(before.pixels.width, 0);
            // the window keeps the window command, whose line runs again
            const window_command_record& r = graphics.contexts[1].command;
            const std::string word = std::string(command).substr(0, std::string(command).find(' '));
            EXPECT_NE(r.command_text.find(word), std::string::npos) << r.command_text;
            EXPECT_GT(r.command_number, 0);

            ASSERT_EQ(line("rd_s 2 45"), 0);
            entry_errors().clear();
            ASSERT_EQ(way.run(), 0) << message_buffer_text();
            EXPECT_TRUE(entry_errors().empty()) << entry_errors()[0];
            const shown_picture again = shown();
            ASSERT_EQ(line(command), 0) << message_buffer_text();
            const shown_picture afresh = shown();
            EXPECT_EQ(differing(again.pixels, afresh.pixels), 0);
            EXPECT_TRUE(again.list == afresh.list);
            // and the lens's change shows
            EXPECT_GT(differing(before.pixels, afresh.pixels), 100);
        }
    }
}

TEST_F(WindowRegeneration, ADrawingWithNothingToRunSaysSo)
{
    ASSERT_GE(select_output_window(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(line("gr_regenerate 1"), 0);
    EXPECT_EQ(line("gr_regenerate_all"), 0);
    const std::vector<std::string> said = {message_string(msg_window_nothing_to_regenerate, 1),
                                           message_string(msg_no_window_to_regenerate)};
    EXPECT_EQ(entry_errors(), said);
    // a locked window is refused, and gr_regenerate_all passes it by
    ASSERT_EQ(line("draw_lens"), 0) << message_buffer_text();
    gr_window_lock(1, 1);
    entry_errors().clear();
    EXPECT_NE(line("gr_regenerate 1"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find(message_string(msg_window_locked)), std::string::npos)
        << entry_errors()[0];
    entry_errors().clear();
    EXPECT_EQ(line("gr_regenerate_all"), 0);
    EXPECT_EQ(entry_errors(),
              std::vector<std::string>{message_string(msg_no_window_to_regenerate)});
    gr_window_lock(0, 1);
}

namespace {

// The last lines of text window 1.
std::vector<std::string> last_text_lines(int count)
{
    std::vector<std::string> out;
    const text_window_record& t = text_windows[SLOT_TEXT_1];
    for (int n = std::max(t.line_count - count, 0); n < t.line_count; ++n)
        if (const char* l = text_window_line(SLOT_TEXT_1, n)) out.emplace_back(l);
    return out;
}

// One command line as the main loop runs it, the windows followed around it.
int main_loop_line(const std::string& text)
{
    graphic_windows_line_begin();
    const int r = execute_command_string(text.c_str(), 0);
    graphic_windows_line_end(false, 0);
    return r;
}

}  // namespace

// A variable or a tolerance changes no picture: no window says it was drawn before an edit;
// a radius does, and every window of that lens says so.
TEST_F(WindowRegeneration, OnlyAnEditOfWhatThePicturesAreDrawnFromMarksThem)
{
    ASSERT_EQ(main_loop_line("gr_select 1"), 0);
    ASSERT_EQ(main_loop_line("ray_analysis_window 2 0 2 4"), 0) << message_buffer_text();
    ASSERT_EQ(main_loop_line("gr_select 2"), 0);
    ASSERT_EQ(main_loop_line("spot_diagram_window 1"), 0) << message_buffer_text();
    set_current_surface(2);
    for (const char* typed : {"V 1 2 0 CV", "rdt 0.01", "tht hld 0.05", "dct 0.02"}) {
        SCOPED_TRACE(typed);
        ASSERT_EQ(main_loop_line(typed), 0) << message_buffer_text();
        for (int n : {1, 2}) EXPECT_EQ(gr_window_picture_note(n), "") << n;
    }
    ASSERT_EQ(main_loop_line("rd_s 2 45"), 0) << message_buffer_text();
    for (int n : {1, 2})
        EXPECT_NE(gr_window_picture_note(n).find("before an edit"), std::string::npos) << n;
}

// The notices and the stale mark of the MTF, the fans, the lens drawing and the FFT waterfall of
// the defocused Cooke triplet: every pixel in which the picture differs with them from the
// picture without them lies above the plot (the unit square's top at 0.8 of the MTF, the rule
// under the heading at 0.88 of the fans and the drawing, 0.84 of the waterfall, whose curves
// stay below), and what the window's notice says is also whole in the text window after the
// window is drawn again (as after an open, or by gr_regenerate_all), in lines a text window
// shows.
TEST_F(WindowRegeneration, MarksAndNoticesStayOutsideThePlotAndNoticesReachTheTextWindow)
{
    lens_new();
    const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
    ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
    ASSERT_EQ(lens_update(nullptr), 0);
    // the picture replayed from its display list, with the texts that hold `part` blanked
    const auto replayed = [](const std::string& part) {
        graphic_context& c = graphics.contexts[1];
        const std::vector<std::uint16_t> kept(c.list.begin(), c.list.begin() + long(c.list_write));
        for (std::size_t i = 0; i < c.list_write;) {
            const std::uint16_t w = c.list[i];
            const std::size_t len = gr_record_length(w);
            if (len == 0) break;
            if (!part.empty() && (w & GR_OP_MASK) == GR_OP_TEXT) {
                char* p = reinterpret_cast<char*>(&c.list[i + 3]);
                const std::size_t n = strnlen(p, 2 * (len - 3));
                if (std::string(p, n).find(part) != std::string::npos) std::memset(p, ' ', n);
            }
            i += len;
        }
        graphics.fresh = true;
        gr_update(1);
        const plat_raster r = shown().pixels;
        std::copy(kept.begin(), kept.end(), c.list.begin());
        return r;
    };
    // the lowest row in which two pictures differ, counted from the top; -1 when none
    const auto lowest_difference = [](const plat_raster& a, const plat_raster& b) {
        int lowest = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) lowest = y;
        return lowest;
    };
    const struct {
        const char* command;
        const char* notice;  // the start of its notice ("" none)
        double plot_top;     // window fraction
    } windows[] = {
        {"transfer_function_window 0 1 0 1 0 0 0 0 0 0 0 0 0 1", "The wavefront changes", 0.8},
        {"ray_analysis_window 2 0 2 4", "", 0.88},
        {"draw_lens", "", 0.88},
        {"spread_function_window 1 1 0 1", "The image, about", 0.84},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.command);
        ASSERT_EQ(main_loop_line("rd_s 1 30"), 0);
        entry_lines().clear();
        ASSERT_EQ(main_loop_line(w.command), 0) << message_buffer_text();
        const plat_raster noticed = replayed("");
        const int top_row = int((1 - w.plot_top) * noticed.height);
        if (*w.notice) {
            const plat_raster without = replayed(w.notice);
            const int lowest = lowest_difference(noticed, without);
            EXPECT_GE(lowest, 0) << "the notice is not on the picture"
                                 << ::testing::PrintToString(picture_texts(graphics.contexts[1]));
            EXPECT_LT(lowest, top_row);
        }
        // an edit marks the picture; the mark stays above the plot too
        ASSERT_EQ(main_loop_line("rd_s 1 30.5"), 0);
        ASSERT_NE(gr_window_picture_note(1).find("before an edit"), std::string::npos);
        const plat_raster marked = replayed("");
        const int lowest = lowest_difference(noticed, marked);
        EXPECT_GE(lowest, 0) << "the mark is not on the picture"
                             << ::testing::PrintToString(picture_texts(graphics.contexts[1]));
        EXPECT_LT(lowest, top_row);
    }
    // drawn again, the waterfall's notice is in the text window whole, in lines of at most 72
    // characters, its advice on a line of its own
    for (const char* again : {"gr_regenerate_all", "gr_regenerate 1"}) {
        SCOPED_TRACE(again);
        print_line("before");
        // (an open draws the windows again by the same run of their commands)
        const std::uint32_t pictures = graphics.contexts[1].pictures;
        ASSERT_EQ(main_loop_line(again), 0) << message_buffer_text();
        EXPECT_NE(graphics.contexts[1].pictures, pictures) << "window 1 is not drawn again";
        bool advice = false;
        std::string all;
        for (const std::string& l : last_text_lines(6)) {
            EXPECT_LE(l.size(), 72u) << l;
            if (l == "before") advice = false, all.clear();
            // the advice begins its own line: the samples that would hold the image, or the
            // widest grid allowed when none does
            const bool begins_advice =
                std::isdigit(static_cast<unsigned char>(l[0])) || l.rfind("the widest,", 0) == 0;
            advice = advice ||
                     (begins_advice && l.find("pupil samples on a grid of") != std::string::npos);
            all += l + " ";
        }
        EXPECT_NE(all.find("is wider than the array of"), std::string::npos) << all;
        EXPECT_TRUE(advice) << all;
    }
}
