// What the command language's drawing records: a polygon from the current point through
// relative steps, a device string kept as it stands, and text of the formatted-text command at
// the current point.
#include "graphics_fixture.h"

#include "output/graphic_mouse.h"
#include "output/graphic_windows.h"
#include "runtime/qdl_print.h"
#include "tests/runtime/handler_call.h"
#include "messages/qdl_text.h"

#include <algorithm>

TEST_F(GraphicsWindow, ARelativePolygonStartsAtTheCurrentPoint)
{
    gr_pen(2);
    gr_move(0.25, 0.25);
    const double dx[] = {0.5, 0, -0.5}, dy[] = {0, 0.5, 0};
    gr_polygon_rel(dx, dy, 3, 0);
    // (0.25, 0.25) (0.75, 0.25) (0.75, 0.75) (0.25, 0.75): device x 5120 and 15359, y 9599 and
    // 3200, less the half sizes 10240 and 6400
    const std::vector<std::uint16_t> expected = {0x0802, 0x4804, 0xEC00, 0x0C7F, 0x13FF, 0x0C7F,
                                                 0x13FF, 0xF380, 0xEC00, 0xF380, 0};
    EXPECT_EQ(words(), expected);
}

TEST_F(GraphicsWindow, DeviceStringsAndTextFromTheFormattedTextCommand)
{
    graphics_windows_install();
    std::vector<char> format;
    // "PU;" and its NUL in two words, low byte first
    ASSERT_EQ(call_args().text(format, "P%c;").integer('U').run(31, print_text_command), 0);
    EXPECT_EQ(words(), (std::vector<std::uint16_t>{0x5002, 0x5550, 0x003B, 0}));
    // an empty text records nothing; an error text is no device string
    ASSERT_EQ(call_args().text(format, "").run(31, print_text_command), 0);
    EXPECT_EQ(words().size(), 4u);
    EXPECT_EQ(call_args().integer(-9998).run(31, print_text_command), msg_no_format);
    EXPECT_EQ(words().size(), 4u);
    // text at the current point: a text record follows
    gr_move(0.5, 0.5);
    ASSERT_EQ(call_args().text(format, "A%d").integer(1).run(33, print_text_command), 0);
    const std::vector<std::uint16_t> w = words();
    EXPECT_TRUE(std::any_of(w.begin() + 3, w.end(), [](std::uint16_t x) {
        return (x & 0x7800) == GR_OP_TEXT;
    })) << w.size();
}

TEST_F(GraphicsWindow, ThePopupOpensAtTheCentreOfTheDrawingArea)
{
    static int seen[3];
    seen[0] = seen[1] = seen[2] = -1;
    graphic_mouse_service.popup = [](int n, int x, int y) {
        seen[0] = n;
        seen[1] = x;
        seen[2] = y;
    };
    gr_popup_menu_centre();
    graphic_mouse_service.popup = nullptr;
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 320);
    EXPECT_EQ(seen[2], 200);
}
