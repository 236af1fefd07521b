// What the graphic windows show is the lens in memory, or they say otherwise, on a private X
// server:
// - after an open of another lens, a window that holds its command shows the new lens, pixel
//   for pixel as typing its command afresh draws it; a locked one keeps its picture and says
//   in its caption and on its picture which file it was drawn for; after an edit a window says
//   that it was drawn before it, until it is drawn again or the edit is undone;
// - Esc during the FFT waterfall of a 4096 grid and in an endless loop of the command language
//   says "Stopped by Esc." in the text window and on the message line, and the waterfall's
//   window is captioned unfinished, or, stopped before its new picture began, says that it
//   shows the previous one; a window closed and selected again is blank.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

#include "app/abort_poll.h"
#include "app/history.h"
#include "app/message_line.h"
#include "output/graphics_context.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "tests/app/desktop_session.h"
#include "tests/support/picture_texts.h"

namespace {

using namespace std::chrono_literals;

struct seen_state {
    std::string caption[3];               // of graphic windows 1 and 2
    bool shown[3] = {};                   // graphic windows 1 and 2 shown
    bool noted[3] = {};                   // their pictures hold a "drawn for" note
    plat_point caption_at{};              // the middle of window 1's caption
    std::string newest;                   // the newest line of the command history
    std::vector<std::string> text_lines;  // text window 1's lines
    std::string message;                  // the message line
    plat_raster picture;                  // window 1's drawing area as the server shows it
    int picture_request = 0, picture_read = 0;
    std::uint32_t pictures = 0;  // window 1's count of pictures begun
};
std::mutex lock;
seen_state seen;

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    const std::lock_guard<std::mutex> hold(lock);
    const char* e = history_entry(0);
    seen.newest = e ? e : "";
    for (int n = 1; n <= 2; ++n) {
        const window_slot& s = window_slots[SLOT_GRAPHIC_FIRST + n - 1];
        const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
        seen.shown[n] = w && plat_is_window_visible(w) && s.client_area;
        seen.caption[n] = w ? plat_get_window_text(w) : "";
        seen.noted[n] =
            graphics.contexts[n].created && picture_holds(graphics.contexts[n], "drawn for");
    }
    seen.text_lines.clear();
    const text_window_record& t = text_windows[SLOT_TEXT_1];
    for (int n = 0; n < t.line_count; ++n)
        if (const char* line = text_window_line(SLOT_TEXT_1, n)) seen.text_lines.emplace_back(line);
    seen.message = message_first_line();
    seen.pictures = graphics.contexts[1].pictures;
    const window_slot& s = window_slots[SLOT_GRAPHIC_FIRST];
    if (!seen.shown[1]) return;
    plat_rect outer{};
    plat_get_window_rect(s.window, &outer);
    seen.caption_at = desktop::outer_in_frame(s.window, outer.width() / 2,
                                              4 + plat_get_system_metric(PLAT_SM_CYCAPTION) / 2);
    if (seen.picture_request > seen.picture_read) {
        plat_rect client{};
        plat_get_client_rect(s.client_area, &client);
        display_x11_sync();
        const plat_point at = desktop::in_frame(s.client_area, 0, 0);
        seen.picture = plat_raster{};
        display_x11_read_back(frame_state.frame, at.x, at.y, client.width(), client.height(),
                              &seen.picture);
        seen.picture_read = seen.picture_request;
    }
}

seen_state now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return seen;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Window 1's picture as the server shows it, the window in front.
plat_raster picture(test_x_server& server, Window frame)
{
    const plat_point caption = now().caption_at;
    server.click(frame, caption.x, caption.y);
    std::this_thread::sleep_for(600ms);
    int n = 0;
    {
        const std::lock_guard<std::mutex> hold(lock);
        n = ++seen.picture_request;
    }
    test_x_server::wait_until([n] { return now().picture_read >= n; }, 10000);
    return now().picture;
}

int differing(const plat_raster& a, const plat_raster& b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Another lens of the same title beside the session's: the triplet with the first radius given.
std::filesystem::path triplet_with_first_radius(const desktop::session& s, const char* radius)
{
    const std::filesystem::path other = s.dir / "other.len";
    std::ifstream in(s.lens);
    std::ofstream out(other);
    for (std::string line; std::getline(in, line);)
        out << (line.rfind("RD   22.73", 0) == 0 ? std::string("RD   ") + radius : line) << "\n";
    return other;
}

// Types a line and then a numbered print, and waits for the print: the line has run. A line
// that does not run within the time is added to found.
struct line_runner {
    desktop::session& s;
    std::vector<std::string>& found;
    int timeout_ms = 30000;
    int marks = 0;
    void operator()(const std::string& text)
    {
        const std::string mark = "print(" + std::to_string(++marks) + ")";
        s.server.type(text + "\n" + mark + "\n");
        if (!test_x_server::wait_until([&] { return now().newest == mark; }, timeout_ms))
            found.push_back("the line " + text + " did not run");
    }
};

}  // namespace

TEST(DisplayPictures, AfterAnOpenEachWindowShowsTheNewLensOrSaysWhichFileItWasDrawnFor)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    const std::filesystem::path other = triplet_with_first_radius(s, "25.0");
    const char* const command = "ray_analysis_window 2 0 2 4";
    std::vector<std::string> found;
    seen_state after_edit, after_regenerate, after_open, after_undo;
    int open_from_fresh = -1, open_from_before = -1;
    s.run(true, watch, [&](Window frame) {
        line_runner line{s, found};
        line(command);
        line("gr_select 2");
        line("spot_diagram_window 1");
        line("gr_lock 2");
        if (!test_x_server::wait_until([] { return now().shown[1] && now().shown[2]; }, 20000)) {
            found.push_back("the graphic windows did not open");
            return;
        }
        // window 1 in front for each picture of it; window 2 current at the open
        line("gr_select 1");
        const plat_raster before = picture(s.server, frame);
        s.server.focus(frame);
        line("gr_select 2");
        line("open 1 2 \"" + other.string() + "\"");
        after_open = now();
        line("gr_select 1");
        const plat_raster again = picture(s.server, frame);
        s.server.focus(frame);
        line(command);
        const plat_raster afresh = picture(s.server, frame);
        open_from_fresh = differing(again, afresh);
        open_from_before = differing(before, afresh);
        s.server.focus(frame);
        line("rd_s 1 27");
        after_edit = now();
        line("gr_regenerate 1");
        after_regenerate = now();
        // an edit undone: the lens is the picture's again, and its note goes
        line("rd_s 1 30");
        line("rd_s 1 27");
        after_undo = now();
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    // the open: window 1 is drawn for the new lens, the locked window 2 names the file it shows
    EXPECT_FALSE(holds(after_open.caption[1], "drawn for")) << after_open.caption[1];
    EXPECT_FALSE(after_open.noted[1]);
    EXPECT_EQ(open_from_fresh, 0);
    EXPECT_GT(open_from_before, 200);
    EXPECT_TRUE(holds(after_open.caption[2], "drawn for triplet.len")) << after_open.caption[2];
    EXPECT_FALSE(holds(after_open.caption[2], "before an edit")) << after_open.caption[2];
    EXPECT_TRUE(after_open.noted[2]);
    // the edit: window 1 was drawn before it; window 2 still shows the other file
    EXPECT_TRUE(holds(after_edit.caption[1], "drawn for other.len before an edit"))
        << after_edit.caption[1];
    EXPECT_TRUE(after_edit.noted[1]);
    EXPECT_TRUE(holds(after_edit.caption[2], "drawn for triplet.len")) << after_edit.caption[2];
    EXPECT_FALSE(holds(after_edit.caption[2], "before an edit")) << after_edit.caption[2];
    // drawn again, window 1 says nothing more
    EXPECT_FALSE(holds(after_regenerate.caption[1], "drawn for")) << after_regenerate.caption[1];
    EXPECT_FALSE(after_regenerate.noted[1]);
    EXPECT_FALSE(holds(after_undo.caption[1], "drawn for")) << after_undo.caption[1];
    EXPECT_FALSE(after_undo.noted[1]);
}

TEST(DisplayPictures, EscSaysThatItStoppedTheCommandAndTheWaterfallIsCaptionedUnfinished)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen_state after_waterfall, after_loop;
    bool waterfall_ran = false, loop_ran = false;
    s.run(true, watch, [&](Window) {
        auto stop = [&](const std::string& text, bool* ran) {
            s.server.type(text + "\n");
            test_x_server::wait_until([] { return abort_poll_command_running(); }, 10000);
            std::this_thread::sleep_for(1s);
            *ran = abort_poll_command_running();
            s.server.key(XK_Escape);
            test_x_server::wait_until([] { return !abort_poll_command_running(); }, 30000);
            std::this_thread::sleep_for(500ms);
        };
        stop("spread_function_window 1 1 0 1 0 0 0 0 0 0 0 0 0 4096 2048", &waterfall_ran);
        after_waterfall = now();
        s.server.type("print(\"between\")\n");
        test_x_server::wait_until(
            [] {
                const seen_state v = now();
                return !v.text_lines.empty() && v.text_lines.back() == "between";
            },
            10000);
        stop("x = 0; while (1) x++", &loop_ran);
        after_loop = now();
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(waterfall_ran && loop_ran) << "a command had ended before Esc: it proves nothing";
    for (const seen_state* v : {&after_waterfall, &after_loop}) {
        ASSERT_FALSE(v->text_lines.empty());
        EXPECT_EQ(v->text_lines.back(), "Stopped by Esc.");
        EXPECT_EQ(v->message, "Stopped by Esc.");
    }
    EXPECT_TRUE(holds(after_waterfall.caption[1], "unfinished")) << after_waterfall.caption[1];
}

// On the display: after an open of another lens the FFT waterfall's notice is also in the text
// window, its advice on a line of its own; a variable or a tolerance marks no window, an edit
// of a radius marks every one; the mark of the stale waterfall and lens drawing changes no
// pixel of their plots (below the rule under the heading, and below 0.84 of the waterfall's
// window, where its curves stay).
TEST(DisplayPictures, MarksStayAboveThePlotAndAnOpenPutsTheNoticeInTheTextWindow)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    const std::filesystem::path other = triplet_with_first_radius(s, "30.0");
    std::vector<std::string> found;
    seen_state after_variable, after_edit, after_open;
    int lowest_waterfall = -2, lowest_drawing = -2, rows = 0;
    s.run(true, watch, [&](Window frame) {
        line_runner line{s, found, 60000};
        // the lowest row in which two pictures differ; -1 none
        auto lowest = [](const plat_raster& a, const plat_raster& b) {
            if (a.width != b.width || a.height != b.height || a.width == 0) return -2;
            int row = -1;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    if (a.pixel(x, y) != b.pixel(x, y)) row = y;
            return row;
        };
        line("spread_function_window 1 1 0 1");
        line("gr_select 2");
        line("draw_lens");
        if (!test_x_server::wait_until([] { return now().shown[1] && now().shown[2]; }, 20000)) {
            found.push_back("the graphic windows did not open");
            return;
        }
        // the open first (a lens that differs from its file would be asked about)
        line("print(\"before the open\")");
        line("open 1 2 \"" + other.string() + "\"");
        after_open = now();
        line("go_l 1");
        line("V 1 1 0 CV");
        line("rdt 0.01");
        after_variable = now();
        line("gr_select 1");
        const plat_raster waterfall = picture(s.server, frame);
        s.server.focus(frame);
        line("rd_s 1 23");
        after_edit = now();
        line("gr_select 1");
        const plat_raster marked = picture(s.server, frame);
        s.server.focus(frame);
        lowest_waterfall = lowest(waterfall, marked);
        rows = marked.height;
        // the lens drawing in window 1, before and after an edit
        line("draw_lens");
        const plat_raster drawing = picture(s.server, frame);
        s.server.focus(frame);
        line("rd_s 1 23.5");
        const plat_raster drawing_marked = picture(s.server, frame);
        s.server.focus(frame);
        lowest_drawing = lowest(drawing, drawing_marked);
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    for (int n : {1, 2})
        EXPECT_FALSE(holds(after_variable.caption[n], "drawn for")) << after_variable.caption[n];
    for (int n : {1, 2})
        EXPECT_TRUE(holds(after_edit.caption[n], "before an edit")) << after_edit.caption[n];
    ASSERT_GT(rows, 0);
    EXPECT_GE(lowest_waterfall, 0) << "no mark on the waterfall";
    EXPECT_LT(lowest_waterfall, int((1 - 0.84) * rows));
    EXPECT_GE(lowest_drawing, 0) << "no mark on the drawing";
    EXPECT_LT(lowest_drawing, int((1 - 0.88) * rows));
    // the open drew the waterfall for the other lens, and its notice is in the text window
    std::vector<std::string> since;
    for (const std::string& l : after_open.text_lines) {
        if (l == "before the open") since.clear();
        else since.push_back(l);
    }
    bool finding = false, advice = false;
    for (const std::string& l : since) {
        finding = finding || holds(l, "is wider than the array of");
        // the advice begins its own line: the samples that would hold the image, or the
        // widest grid allowed when none does
        const bool begins_advice = !l.empty() && (std::isdigit(static_cast<unsigned char>(l[0])) ||
                                                  l.rfind("the widest,", 0) == 0);
        advice = advice || (begins_advice && holds(l, "pupil samples on a grid of"));
    }
    EXPECT_TRUE(finding && advice) << ::testing::PrintToString(since);
}

// Runs a 4096 waterfall in the current window with Esc typed right after its Enter: the key
// waits in the queue and the first poll of the computation takes it, before any picture began.
void waterfall_stopped_at_once(desktop::session& s)
{
    s.server.type("spread_function_window 1 1 0 1 0 0 0 0 0 0 0 0 0 4096 2048\n");
    s.server.key(XK_Escape);
    test_x_server::wait_until([] { return abort_poll_command_running(); }, 2000);
    test_x_server::wait_until([] { return !abort_poll_command_running(); }, 30000);
    test_x_server::wait_until(
        [] {
            const seen_state v = now();
            return !v.text_lines.empty() && v.text_lines.back() == "Stopped by Esc.";
        },
        10000);
    std::this_thread::sleep_for(500ms);
}

bool blank(const plat_raster& p)
{
    if (p.width == 0) return false;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.pixel(x, y) != plat_rgb(255, 255, 255)) return false;
    return true;
}

// A waterfall stopped by Esc before its new picture began leaves the previous, complete one in
// the window: the caption says that it is the previous picture, not an unfinished one.
TEST(DisplayPictures, AWaterfallStoppedBeforeItDrewSaysItShowsThePreviousPicture)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    seen_state after_small, after_stop;
    plat_raster small, stopped;
    s.run(true, watch, [&](Window frame) {
        s.server.type("spread_function_window 1 1 0 1 0 0 0 0 0 0 0 0 0 64 32\n");
        test_x_server::wait_until([] { return now().pictures > 0; }, 10000);
        test_x_server::wait_until([] { return !abort_poll_command_running(); }, 30000);
        std::this_thread::sleep_for(500ms);
        after_small = now();
        small = picture(s.server, frame);
        s.server.focus(frame);
        waterfall_stopped_at_once(s);
        after_stop = now();
        stopped = picture(s.server, frame);
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_GT(after_small.pictures, 0u);
    EXPECT_FALSE(holds(after_small.caption[1], "unfinished")) << after_small.caption[1];
    ASSERT_FALSE(after_stop.text_lines.empty());
    EXPECT_EQ(after_stop.text_lines.back(), "Stopped by Esc.");
    // no new picture began: the window shows the previous one, pixel for pixel, and says so
    EXPECT_EQ(after_stop.pictures, after_small.pictures);
    EXPECT_FALSE(blank(small));
    EXPECT_EQ(differing(small, stopped), 0);
    EXPECT_TRUE(holds(after_stop.caption[1], "the previous picture")) << after_stop.caption[1];
    EXPECT_FALSE(holds(after_stop.caption[1], "unfinished")) << after_stop.caption[1];
}

// A graphic window closed (Ctrl+F4) and selected again is blank and its caption says nothing
// of the picture it showed before; a waterfall stopped there before it drew is unfinished, for
// there is no previous picture in the window.
TEST(DisplayPictures, AClosedWindowSelectedAgainIsBlankAndAStopThereIsUnfinished)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    std::vector<std::string> found;
    seen_state stopped_before, closed, reopened, stopped_again;
    plat_raster picture_reopened;
    s.run(true, watch, [&](Window frame) {
        line_runner line{s, found};
        line("draw_lens");
        line("gwx 2 \"draw_lens\"");
        line("gr_select 1");
        waterfall_stopped_at_once(s);
        stopped_before = now();
        // window 1 in front, closed by its keys
        picture(s.server, frame);
        s.server.chord(XK_Control_L, XK_F4);
        if (!test_x_server::wait_until([] { return !now().shown[1]; }, 10000))
            found.push_back("Ctrl+F4 did not close window 1");
        closed = now();
        s.server.focus(frame);
        line("gr_select 1");
        test_x_server::wait_until([] { return now().shown[1]; }, 10000);
        reopened = now();
        picture_reopened = picture(s.server, frame);
        s.server.focus(frame);
        waterfall_stopped_at_once(s);
        stopped_again = now();
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    EXPECT_TRUE(holds(stopped_before.caption[1], "the previous picture"))
        << stopped_before.caption[1];
    EXPECT_FALSE(closed.shown[1]);
    ASSERT_TRUE(reopened.shown[1]);
    EXPECT_TRUE(blank(picture_reopened)) << "window 1 shows the picture it had before its close";
    EXPECT_FALSE(holds(reopened.caption[1], "unfinished")) << reopened.caption[1];
    EXPECT_FALSE(holds(reopened.caption[1], "previous")) << reopened.caption[1];
    EXPECT_TRUE(holds(stopped_again.caption[1], "unfinished")) << stopped_again.caption[1];
    EXPECT_FALSE(holds(stopped_again.caption[1], "previous")) << stopped_again.caption[1];
}
