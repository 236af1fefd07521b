// The status window of an annealing run on the window layer: hidden until a run, the main
// window disabled and following it while shown, the close box as the run's stop request, the
// one-second refresh, and the layout of its lines.
#include <gtest/gtest.h>

#include "platform/anneal_status_window.h"
#include "platform/window.h"

namespace {

class StatusWindow : public ::testing::Test {
protected:
    plat_hwnd main = 0;
    void SetUp() override
    {
        plat_window_reset();
        plat_wndclass cls;
        cls.proc = plat_def_window_proc;
        cls.class_name = "status_test_main";
        ASSERT_NE(plat_register_class(cls), 0u);
        main = plat_create_window(0, "status_test_main", "Main", PLAT_WS_OVERLAPPEDWINDOW, 0, 0,
                                  400, 300, 0, 0, 0, nullptr);
        ASSERT_NE(main, 0u);
        plat_show_window(main, PLAT_SW_SHOWNORMAL);
        static const char* const texts[] = {"Filename: [none]",
                                            "Version:", "Lowest RMS error:", "# iterations:"};
        ASSERT_EQ(
            anneal_status_create({"VESK_asa", "ASA window", 4, texts, 100, 50, nullptr, main}), 0);
    }
    void TearDown() override
    {
        anneal_status_destroy();
        plat_window_reset();
    }
};

TEST_F(StatusWindow, ARunShowsItAndDisablesTheMainWindowUntilItEnds)
{
    const plat_hwnd w = anneal_status_window();
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(plat_is_window_visible(w));
    EXPECT_EQ(anneal_status_line(0), "Filename: [none]");
    EXPECT_EQ(anneal_status_line(3), "# iterations:");
    plat_rect client;
    ASSERT_TRUE(plat_get_client_rect(w, &client));
    EXPECT_EQ(client.width(), 520);

    anneal_status_begin();
    EXPECT_TRUE(plat_is_window_visible(w));
    EXPECT_FALSE(plat_is_window_enabled(main));
    EXPECT_TRUE(anneal_status_refresh_due());
    EXPECT_FALSE(anneal_status_close_requested());

    // minimising it minimises the main window; restoring it restores the main window
    plat_send_message(w, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0);
    EXPECT_TRUE(plat_is_iconic(main));
    plat_send_message(w, PLAT_WM_SIZE, PLAT_SIZE_RESTORED, 0);
    EXPECT_FALSE(plat_is_iconic(main));

    // the close box only asks; the window stays
    plat_send_message(w, PLAT_WM_CLOSE, 0, 0);
    EXPECT_TRUE(anneal_status_close_requested());
    EXPECT_TRUE(plat_is_window(w));

    anneal_status_set_refresh(false);
    plat_send_message(w, PLAT_WM_TIMER, 1007, 0);
    EXPECT_TRUE(anneal_status_refresh_due());

    anneal_status_end();
    EXPECT_FALSE(plat_is_window_visible(w));
    EXPECT_TRUE(plat_is_window_enabled(main));
    EXPECT_TRUE(plat_is_window_visible(main));
}

}  // namespace
