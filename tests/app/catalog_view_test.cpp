// The catalog preview: its fixed-size popup laid out from the list and sheet sizes, output
// and drawing redirected into it and back, its list, clicks on its drawing and its close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/catalog_view.h"
#include "app/graphic_window_services.h"
#include "app/main_loop.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/text_window.h"
#include "runtime/definitions.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"

namespace {

std::vector<catalog_view_event> events;
int answer = 0;
int record_event(catalog_view_event* e)
{
    events.push_back(*e);
    return answer;
}

class CatalogView : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_window_reset();
        window_framework_reset();
        text_output_reset();
        graphics_reset_all();
        catalog_view_reset();
        events.clear();
        answer = 0;
        runtime_ready = 1;
        frame_alive = 0;
        create_main_window("", 1);
        plat_set_window_pos(frame_state.frame, 0, 0, 0, 1200, 900, PLAT_SWP_NOZORDER);
        plat_show_window(frame_state.frame, PLAT_SW_SHOWNORMAL);
        ASSERT_EQ(register_window_classes(), 0);
        window_show_install();
        ASSERT_EQ(prefs_layout(), 0);
        frame_alive = 1;
        graphic_window_service.context_create = gr_context_create;
        ASSERT_EQ(catalog_view_create(4000, 16, 15, 3, 5, 60), 0);
    }
    void TearDown() override
    {
        graphic_window_service.context_create = nullptr;
        frame_alive = 0;
        prefs_release();
        output_set_sink(nullptr);
        graphics_reset_all();
    }
};

TEST_F(CatalogView, ThePopupHasTheSizeOfItsListAndSheetAndCannotBeResized)
{
    const window_slot& s = window_slots[SLOT_CATALOG];
    ASSERT_NE(s.window, plat_hwnd{});
    EXPECT_FALSE(plat_is_window_visible(s.window));
    EXPECT_EQ(plat_get_class_name(s.client_area), "ZizUvu_gmtdr");
    const int lh = frame_state.fixed_height, cw = frame_state.fixed_x_width;
    auto m = [](int k) { return plat_get_system_metric(k); };
    // 16 list rows of 15 columns; 5 sheet rows of 60 columns below a 24-pixel button strip
    const int list_w = m(PLAT_SM_CXVSCROLL) + 15 * cw + 2 * m(PLAT_SM_CXBORDER) + 4;
    const int list_h = (lh + 1) * 16 + 2 * m(PLAT_SM_CYBORDER) + 4;
    const int sheet_w = m(PLAT_SM_CXVSCROLL) + 60 * cw + 2;
    const int sheet_h = m(PLAT_SM_CYHSCROLL) + (lh + 1) * 5 + 4;
    plat_rect c{};
    plat_get_client_rect(s.window, &c);
    EXPECT_EQ(c.height(), list_h + sheet_h + 24);
    EXPECT_EQ(c.width(), sheet_w + m(PLAT_SM_CXBORDER));
    plat_rect draw{};
    plat_get_window_rect(s.client_area, &draw);
    EXPECT_EQ(draw.width(), sheet_w - list_w + m(PLAT_SM_CXBORDER));
    EXPECT_EQ(draw.height(), list_h + sheet_h + 24 - (lh * 3 + 6) - sheet_h - 24);
    EXPECT_EQ(s.min_track_width, s.max_track_width);
    EXPECT_EQ(s.min_track_height, s.max_track_height);
    EXPECT_EQ(s.width, s.max_track_width);
}

TEST_F(CatalogView, OutputGoesIntoThePreviewAndBack)
{
    output_slot = OUTPUT_TEXT_1;
    catalog_view_open("Glasses", 0, record_event, nullptr);
    EXPECT_TRUE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
    EXPECT_EQ(plat_get_window_text(window_slots[SLOT_CATALOG].window), "Glasses");
    EXPECT_TRUE(catalog_view_redirected());
    EXPECT_EQ(output_slot, OUTPUT_CATALOG_LIST);
    EXPECT_EQ(graphics.current_n, 34);
    // a click while output goes to the preview is not handed on
    catalog_view_click(10, 10);
    EXPECT_TRUE(events.empty());
    catalog_view_end();
    EXPECT_FALSE(catalog_view_redirected());
    EXPECT_EQ(output_slot, OUTPUT_TEXT_1);
    catalog_view_click(10, 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_EQ(events[0].row, -1);
    EXPECT_EQ(events[0].code, 0);
    catalog_view_close();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, catalog_view_close_code);
    EXPECT_FALSE(plat_is_window_visible(window_slots[SLOT_CATALOG].window));
}

TEST_F(CatalogView, TheListShowsItsLinesWithTheRowMarkedAndOutputStaysWhereItWas)
{
    output_slot = OUTPUT_TEXT_2;
    marked_line = -1;
    catalog_view_show_list({"BK7  17.2", "F2   20.0", "SF11 25.1"}, 1);
    EXPECT_EQ(output_slot, OUTPUT_TEXT_2);
    EXPECT_STREQ(text_window_line(OUTPUT_CATALOG_LIST, 0), "BK7  17.2");
    EXPECT_STREQ(text_window_line(OUTPUT_CATALOG_LIST, 2), "SF11 25.1");
    EXPECT_EQ(marked_line, 1);
    catalog_view_show_list({}, -1);
    EXPECT_EQ(text_window_line(OUTPUT_CATALOG_LIST, 0), nullptr);
}

}  // namespace
