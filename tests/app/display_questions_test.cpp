// The questions whose default keeps the work, on a private X server: Escape on the surface
// sheet after an edit asks whether to discard the sheet's changes; Enter, on the default
// button No, keeps the edit, and Yes (its letter) gives back the lens of the sheet's opening.
// At the exit, Enter on the question's default button Yes saves the changed lens in its file;
// at Revert the default button is No, and Enter reads the file back as it is.
#include <cmath>
#include <mutex>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/window_slots.h"
#include "platform/message_box.h"
#include "tests/app/desktop_session.h"

namespace {

std::atomic<bool> box_shown{false};
std::atomic<bool> sheet_shown{false};
std::atomic<int> cell_x{-1}, cell_y{-1};  // surface 1's radius cell while the sheet shows it
std::atomic<double> radius{0};            // surface 1's radius in memory
std::string wanted_cell;                  // the text of the cell to find
std::mutex lock;

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    const plat_hwnd box = plat_message_box_window();
    box_shown = box && display_x11_window_of(box) && plat_is_window_visible(box);
    const plat_hwnd area = window_slots[SLOT_SHEET].client_area;
    sheet_shown = area && plat_is_window_visible(area) && window_slots[SLOT_SHEET].state;
    if (surfaces && std::fabs(surfaces[1].cv) > 1e-12) radius = 1 / surfaces[1].cv;
    std::string text;
    {
        const std::lock_guard<std::mutex> hold(lock);
        text = wanted_cell;
    }
    if (plat_point p; cell_x < 0 && !text.empty() && desktop::sheet_cell_point(text.c_str(), &p)) {
        cell_y = p.y;
        cell_x = p.x;
    }
}

}  // namespace

TEST(DisplayQuestions, TheSheetsQuestionKeepsTheEditOnEnterAndTheExitsSavesIt)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    struct outcome {
        bool asked = false, closed = false;
        double radius = 0;  // surface 1's radius once the sheet has closed
    } on_enter, on_yes;
    std::vector<std::string> found;
    s.run(true, watch, [&](Window frame) {
        // the sheet opened, surface 1's radius (shown as `cell`) typed over with `typed`, then
        // Escape and the answer's key
        auto edit_and_escape = [&](const char* cell, const char* typed, KeySym answer, outcome& o) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                wanted_cell = cell;
            }
            cell_x = -1;
            s.server.type("lse\n");
            if (!test_x_server::wait_until([] { return cell_x >= 0; }, 20000)) {
                found.push_back(std::string("the sheet did not show ") + cell);
                return;
            }
            s.server.click(frame, cell_x, cell_y);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            s.server.type(std::string(typed) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            s.server.key(XK_Escape);
            o.asked = test_x_server::wait_until([] { return box_shown.load(); }, 10000);
            if (!o.asked) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.server.key(answer);
            o.closed = test_x_server::wait_until([] { return !box_shown && !sheet_shown; }, 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            o.radius = radius;
            s.server.focus(frame);
        };
        edit_and_escape("22.730000", "30", XK_Return, on_enter);
        edit_and_escape("30.000000", "35", XK_y, on_yes);
        // the session ends with the close button and Enter on the exit question
    });
    EXPECT_EQ(s.trouble, "");
    for (const std::string& f : found) ADD_FAILURE() << f;
    EXPECT_TRUE(on_enter.asked);
    EXPECT_TRUE(on_enter.closed);
    EXPECT_NEAR(on_enter.radius, 30.0, 1e-9) << "Enter kept the edit";
    EXPECT_TRUE(on_yes.asked);
    EXPECT_TRUE(on_yes.closed);
    EXPECT_NEAR(on_yes.radius, 30.0, 1e-9) << "yes gave back the lens of the sheet's opening";
    // Enter on the exit question saved the kept edit
    const std::string saved = file_text(s.lens);
    EXPECT_NE(saved.find("RD   30.0\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("RD   22.73"), std::string::npos) << saved;
}

// Revert asks whether to save the changes first; its default button is No, so that Enter reads
// the file back as it is on disk: the file stays byte for byte, and the lens in memory has the
// file's radius again.
TEST(DisplayQuestions, RevertWithEnterKeepsTheFileAndReadsItBack)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    const std::string original = file_text(s.lens);
    bool edited = false, asked = false, closed = false;
    int focused = 0;  // the answer of the box's button with the focus, which Enter takes
    double after = 0;
    s.run(true, watch, [&](Window frame) {
        s.server.type("rd_s 1 31\n");
        edited = test_x_server::wait_until([] { return std::fabs(radius - 31.0) < 1e-9; }, 10000);
        if (!edited) return;
        s.server.focus(frame);
        s.server.key(XK_F5);
        asked = test_x_server::wait_until([] { return box_shown.load(); }, 10000);
        if (!asked) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        focused = plat_message_box_focused_answer();
        s.server.key(XK_Return);
        closed = test_x_server::wait_until([] { return !box_shown; }, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        after = radius;
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_TRUE(edited);
    EXPECT_TRUE(asked) << "Revert asked nothing";
    EXPECT_EQ(focused, PLAT_IDNO);
    EXPECT_TRUE(closed);
    EXPECT_NEAR(after, 22.73, 1e-9) << "the lens read back from its file";
    EXPECT_EQ(file_text(s.lens), original) << "Enter at Revert wrote the file";
}
