// Pictures of a graphic window: the words recorded for each primitive, the pixels they give
// in a 640 x 400 raster (positions computed by hand from the device mapping), zoom, erasing
// to a mark, pens, and the refusals that leave a picture unchanged.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics_fixture.h"
#include "output/graphics_text.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"

namespace {

void draw_line(double x0, double y0, double x1, double y1)
{
    gr_move(x0, y0);
    gr_draw(x1, y1);
    gr_update(0);
}

void rectangle(double lo, double hi, int fill)
{
    const double x[] = {lo, hi, hi, lo, lo}, y[] = {lo, lo, hi, hi, lo};
    gr_polygon(x, y, 5, fill);
}

}  // namespace

TEST_F(GraphicsWindow, ALineIsRecordedCentredOnTheDevice)
{
    gr_pen(2);
    draw_line(0.25, 0.25, 0.75, 0.75);
    // device (5120, 9599) and (15359, 3200) less the half sizes 10240 and 6400
    const std::vector<std::uint16_t> expected = {0x0802, 0x4802, 0xEC00, 0x0C7F, 0x13FF, 0xF380, 0};
    EXPECT_EQ(words(), expected);
}

TEST_F(GraphicsWindow, ALineCoversOnePixelPerColumnNearTheSegment)
{
    draw_line(0.1, 0.2, 0.9, 0.7);
    EXPECT_EQ(count(BLACK), 512);
    EXPECT_EQ(raster().pixel(64, 319), BLACK);
    EXPECT_EQ(raster().pixel(575, 120), BLACK);
    for (int x = 0; x < 640; ++x) {
        int in_column = 0;
        for (int y = 0; y < 400; ++y) {
            if (raster().pixel(x, y) != BLACK) continue;
            ++in_column;
            const double on_line = 319 + (x - 64) * (120.0 - 319) / (575 - 64);
            EXPECT_LE(std::fabs(y - on_line), 0.5) << x << "," << y;
        }
        EXPECT_EQ(in_column, x >= 64 && x <= 575 ? 1 : 0) << x;
    }
}

TEST_F(GraphicsWindow, AFilledRectangleIsARingRoundItsFill)
{
    rectangle(0.25, 0.75, 2);
    const std::vector<int> box = {160, 100, 479, 299};
    EXPECT_EQ(ink_box(), box);
    // outline on the box edges: 2 x 320 + 2 x 198 pixels; fill inside: 318 x 198
    EXPECT_EQ(count(BLACK), 1036);
    EXPECT_EQ(count(RED), 62964);
    // filled with the pen's own colour there is no outline: the fill covers 319 x 199
    gr_begin(1);
    rectangle(0.25, 0.75, 1);
    EXPECT_EQ(count(BLACK), 63481);
    EXPECT_EQ(count(RED), 0);
}

TEST_F(GraphicsWindow, AFilledTriangleCoversThePixelCentresInside)
{
    gr_pen(2);
    const double x[] = {0.25, 0.75, 0.5}, y[] = {0.25, 0.25, 0.75};
    gr_polygon(x, y, 3, 2);
    EXPECT_EQ(count(RED), 31740);
    EXPECT_EQ(count(BLACK), 0);
    // every red pixel lies within the triangle (160, 299) (479, 299) (320, 100)
    for (int py = 0; py < 400; ++py)
        for (int px = 0; px < 640; ++px) {
            if (raster().pixel(px, py) != RED) continue;
            EXPECT_TRUE(py >= 100 && py <= 299) << px << "," << py;
            const double half = (py - 100) * 160.0 / 199;
            EXPECT_TRUE(px >= 320 - half - 1 && px <= 320 + half) << px << "," << py;
        }
}

TEST_F(GraphicsWindow, TextInkComesFromTheGlyphsOfTheFont)
{
    gr_text_size(4, 0, 0);
    gr_move(0.25, 0.5);
    gr_text("Ag");
    // glyph point (gx, gy) of character i lands on pixel (160 + 40 i + gx, 132 + gy)
    const std::vector<int> box = {164, 158, 232, 214};
    EXPECT_EQ(ink_box(), box);
}

TEST_F(GraphicsWindow, TextLinesAreCutAt131Characters)
{
    gr_text_size(0.1, 0, 0);
    gr_move(0.01, 0.5);
    gr_text(std::string(300, 'x').c_str());
    const auto list = words();
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0], GR_OP_TEXT_ATTR | 0);
    const std::size_t at = 5;  // the attribute record has four words after its first
    EXPECT_EQ(list[at] & GR_OP_MASK, GR_OP_TEXT);
    EXPECT_EQ(list[at] & GR_OPERAND_MASK, 131 / 2 + 1);
    EXPECT_EQ(strnlen(reinterpret_cast<const char*>(&list[at + 3]), 200), 131u);
}

TEST_F(GraphicsWindow, ZoomEnlargesAboutTheCentreWithScrollBarsOfItsPage)
{
    draw_line(0.1, 0.2, 0.9, 0.7);
    EXPECT_EQ(gr_set_zoom(2, 0.5, 0.5), 1);
    EXPECT_EQ(graphics.current->zoom, 2000);
    EXPECT_EQ(graphics.current->zoom_level, 17);
    plat_scroll_info info;
    ASSERT_TRUE(plat_get_scroll_info(w, PLAT_SB_HORZ, &info));
    EXPECT_EQ(info.min, 250);
    EXPECT_EQ(info.max, 1249);
    EXPECT_EQ(info.page, 500u);
    // the ends of the line in the zoomed window
    const plat_point a = gr_device_to_output(2048, 10239), b = gr_device_to_output(18431, 3840);
    EXPECT_EQ(a.x, -192);
    EXPECT_EQ(a.y, 439);
    EXPECT_EQ(b.x, 831);
    EXPECT_EQ(b.y, 40);
    // the repainted line crosses the window's middle column near y = 239.3
    int hits = 0;
    for (int y = 236; y <= 242; ++y) hits += raster().pixel(320, y) == BLACK;
    EXPECT_GE(hits, 1);
}

TEST_F(GraphicsWindow, ZoomNeedsAPictureAndStaysInItsLimits)
{
    EXPECT_EQ(gr_set_zoom(2, 0.5, 0.5), 0);  // nothing drawn yet
    draw_line(0.1, 0.2, 0.9, 0.7);
    EXPECT_EQ(gr_set_zoom(0.5, -1, -1), 0);
    EXPECT_EQ(gr_set_zoom(100, 0.5, 0.5), 1);
    EXPECT_EQ(graphics.current->zoom, 16000);
    EXPECT_EQ(graphics.current->zoom_level, 14);
}

TEST_F(GraphicsWindow, ErasingToTheMarkRestoresTheRasterEveryTime)
{
    rectangle(0.2, 0.6, 2);
    draw_line(0.1, 0.9, 0.9, 0.1);
    const plat_raster before = raster();
    gr_set_mark();
    for (int round = 0; round < 2; ++round) {
        gr_pen(3);
        draw_line(0.1, 0.1, 0.8, 0.95);
        gr_move(0.3, 0.3);
        gr_draw(0.35, 0.8);
        gr_draw(0.7, 0.2);
        gr_update(0);
        EXPECT_NE(raster().rgb, before.rgb);
        gr_erase_to_mark();
        EXPECT_EQ(raster().rgb, before.rgb) << "round " << round;
    }
}

TEST_F(GraphicsWindow, PensFollowTheSequenceAndWrapRound)
{
    const int sequence[] = {3, 5};
    gr_set_pen_sequence(sequence, 2);
    gr_pen(0);
    EXPECT_EQ(graphics.current->pen, 3);
    gr_pen(-1);
    EXPECT_EQ(graphics.current->pen, 5);
    gr_pen(-1);
    EXPECT_EQ(graphics.current->pen, 3);
    gr_pen(10);
    EXPECT_EQ(graphics.current->pen, 2);
    gr_line_style(7);
    EXPECT_EQ(graphics.current->line_style, 2);
    const std::vector<std::uint16_t> expected = {0x0803, 0x0805, 0x0803, 0x0802, 0x6002, 0};
    EXPECT_EQ(words(), expected);
}

TEST_F(GraphicsWindow, LongPolylinesAreSplitIntoRecordsOf200Points)
{
    gr_move(0.1, 0.1);
    for (int i = 1; i <= 201; ++i) gr_draw(0.1 + i * 0.004, 0.1 + (i % 2) * 0.3);
    gr_update(0);
    const auto list = words();
    ASSERT_EQ(list[0], GR_OP_POLYLINE | 200);
    const std::size_t second = 1 + 2 * 200;
    ASSERT_EQ(list[second], GR_OP_POLYLINE | 3);
    // the second record starts where the first ended
    EXPECT_EQ(list[second + 1], list[second - 2]);
    EXPECT_EQ(list[second + 2], list[second - 1]);
}

// A point that falls on the device point before it is recorded once, on a line wholly inside
// and on one the clipper cuts.
TEST_F(GraphicsWindow, ARepeatedDevicePointIsRecordedOnce)
{
    gr_move(0.25, 0.25);
    gr_draw(0.25, 0.25);
    gr_draw(0.75, 0.75);
    gr_draw(0.75 + 1e-9, 0.75);
    gr_update(0);
    // (5120, 9599) and (15359, 3200) as in the line above, less the half sizes
    const std::uint16_t inside[] = {GR_OP_POLYLINE | 2, 0xEC00, 0x0C7F, 0x13FF, 0xF380};
    EXPECT_TRUE(std::equal(std::begin(inside), std::end(inside), words().begin()));
    TearDown();
    SetUp();
    gr_move(0.25, 0.25);
    gr_draw(0.25, 0.25);
    gr_draw(0.75, 0.75);
    gr_draw(1.5, 0.75);
    gr_update(0);
    const std::vector<std::uint16_t> cut = words();
    ASSERT_EQ(cut[0], GR_OP_POLYLINE | 3);
    EXPECT_EQ(cut[3], 0x13FF);
    EXPECT_EQ(std::int16_t(cut[5]), 20478 - 10240);  // one unit inside the right edge
}

// A run of draws passed at once records and paints what the same draws made one by one do:
// across the 200-point records, with points pending before it, with repeated device points
// and with parts outside the window that the clipper cuts.
TEST_F(GraphicsWindow, ARunOfDrawsIsTheDrawsOneByOne)
{
    struct run_case {
        const char* name;
        int pending;    // draws made one by one before the run (-1: not even a move)
        int n;          // points of the run
        double x0, dx;  // the run's x: x0 + i dx
        double y0, dy;  // and y: y0 + dy times a zigzag of period 7
    };
    const run_case cases[] = {
        {"nothing pending", -1, 450, 0.1, 0.0017, 0.5, 0.05},
        {"after a move", 0, 199, 0.1, 0.004, 0.2, 0.1},
        {"filling a record", 150, 120, 0.1, 0.006, 0.3, 0.02},
        {"repeats", 3, 300, 0.2, 1e-7, 0.4, 1e-7},
        {"leaving and entering", 10, 400, -0.3, 0.004, -0.2, 0.25},
    };
    const auto zigzag = [](int i) { return double(std::abs(i % 7 - 3)); };
    const auto draw = [&](const run_case& r, bool at_once) {
        if (r.pending >= 0) gr_move(0.05, 0.05);
        for (int i = 1; i <= r.pending; ++i) gr_draw(0.05 + i * 0.0003, 0.05 + (i % 2) * 0.01);
        std::vector<double> x, y;
        for (int i = 0; i < r.n; ++i)
            x.push_back(r.x0 + i * r.dx), y.push_back(r.y0 + r.dy * zigzag(i));
        if (at_once) gr_draw_points(x.data(), y.data(), r.n);
        else
            for (int i = 0; i < r.n; ++i) gr_draw(x[std::size_t(i)], y[std::size_t(i)]);
        double cx = 0, cy = 0;
        gr_current_point(&cx, &cy);
        EXPECT_EQ(cx, x.back());
        EXPECT_EQ(cy, y.back());
        EXPECT_TRUE(flag_test(GR_FLAG_PICTURE));
        gr_update(0);
    };
    for (const run_case& r : cases) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        draw(r, false);
        const std::vector<std::uint16_t> one_by_one = words();
        const std::vector<std::uint8_t> pixels = raster().rgb;
        ASSERT_GT(one_by_one.size(), 3u);
        TearDown();
        SetUp();
        draw(r, true);
        EXPECT_TRUE(words() == one_by_one);
        EXPECT_TRUE(raster().rgb == pixels);
    }
}

TEST_F(GraphicsWindow, AnOutsidePolylineRecordsNothingAndACrossingOneIsClipped)
{
    draw_line(1.2, 0.5, 1.5, 0.6);
    EXPECT_EQ(words(), std::vector<std::uint16_t>{0});
    draw_line(0.5, 0.5, 1.5, 0.5);
    const auto list = words();
    ASSERT_EQ(list[0], GR_OP_POLYLINE | 2);
    // clipped one unit inside the right edge of the device (20479)
    EXPECT_EQ(std::int16_t(list[3]), 20478 - 10240);
}

TEST_F(GraphicsWindow, ReplayStopsAtADamagedRecord)
{
    draw_line(0.1, 0.5, 0.9, 0.5);
    graphic_context& c = *graphics.current;
    // a damaged record, then a line that must not be drawn
    const std::uint16_t bad = GR_OP_INVALID;
    gr_append(&bad, 1);
    const std::uint16_t line[] = {GR_OP_POLYLINE | 2, 0, 0, 100, 100};
    gr_append(line, 5);
    const int black_before = count(BLACK);
    gr_clear_window(c.dc);
    gr_update(1);
    EXPECT_EQ(count(BLACK), black_before);
    // a count that runs past the end of the list
    gr_begin(1);
    const std::uint16_t long_line[] = {GR_OP_POLYLINE | 150, 0, 0};
    gr_append(long_line, 3);
    gr_update(1);
    EXPECT_EQ(count(BLACK), 0);
}

TEST_F(GraphicsWindow, AZeroSizeWorldWindowIsRefused)
{
    view_record world{0.5, 0.5, 0, 1, 0};
    EXPECT_EQ(gr_window(0, 0, &world), -1);
    view_record tall{0, 1, 0.3, 0.3, 1};
    EXPECT_EQ(gr_window(0, 0, &tall), -1);
    EXPECT_EQ(words(), std::vector<std::uint16_t>{0});
    EXPECT_EQ(graphics.current->world.x1, 1);
    EXPECT_TRUE(std::isfinite(graphics.current->scale_x));
}

TEST_F(GraphicsWindow, ALockedWindowKeepsItsPicture)
{
    draw_line(0.1, 0.5, 0.9, 0.5);
    const auto list = words();
    graphics.current->command.locked = 1;
    gr_begin(1);
    EXPECT_EQ(words(), list);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], message_text(-220));
    // what is drawn next is neither recorded nor drawn over the kept picture
    const plat_raster kept = raster();
    draw_line(0.1, 0.9, 0.9, 0.1);
    gr_pen(2);
    gr_text("x");
    EXPECT_EQ(words(), list);
    EXPECT_EQ(raster().rgb, kept.rgb);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(GraphicsWindow, AFullListIsReportedOnceAndKeepsItsRecords)
{
    graphics.list_word_limit = 16000;
    for (int i = 0; i < 4000; ++i) draw_line(0.1, 0.1 + i * 1e-4, 0.9, 0.2);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("window 1"), std::string::npos) << reports[0];
    const graphic_context& c = *graphics.current;
    EXPECT_LE(c.list_write + 1, c.list.size());
    EXPECT_EQ(c.list[c.list_write], 0);
    // the records kept are whole polylines
    EXPECT_EQ(c.list_write % 5, 0u);
}

TEST_F(GraphicsWindow, PaintingReplaysThePicture)
{
    draw_line(0.1, 0.2, 0.9, 0.7);
    const plat_raster drawn = raster();
    gr_clear_window(graphics.current->dc);
    EXPECT_EQ(count(BLACK), 0);
    plat_invalidate_rect(w, nullptr, false);
    gr_window_paint(7);
    EXPECT_EQ(raster().rgb, drawn.rgb);
}

TEST_F(GraphicsWindow, DotsAndMarkersHaveRecordsOfTheirOwn)
{
    const double x[] = {0.5, 1.5}, y[] = {0.5, 0.5};
    gr_markers(x, y, 2, 0, 1);  // symbol 0: dots, the outside one dropped
    auto list = words();
    ASSERT_EQ(list[0], GR_OP_DOTS | 1);
    EXPECT_EQ(raster().pixel(320, 200), BLACK);
    EXPECT_EQ(count(BLACK), 1);
    gr_begin(1);
    gr_markers(x, y, 2, 1, 1);
    list = words();
    ASSERT_EQ(list[0], GR_OP_MARKERS | 1);
    EXPECT_EQ(list[1], (1 << 8) | 10);
    // the marker glyph is drawn round its point (glyph point (22, 46) is the centre)
    const std::vector<int> box = ink_box();
    ASSERT_NE(box[0], -1);
    EXPECT_LE(box[0], 320);
    EXPECT_GE(box[2], 319);
    EXPECT_LE(box[1], 200);
    EXPECT_GE(box[3], 199);
    EXPECT_LT(box[2] - box[0], 40);
}

TEST_F(GraphicsWindow, KeepAspectDrawsIsotropicAndClipsWhenDrawn)
{
    view_record world{0, 1, 0, 1, 1};
    ASSERT_EQ(gr_window(0, 0, &world), 0);
    EXPECT_EQ(words()[0], GR_OP_KEEP_ASPECT | 1);
    rectangle(0.25, 0.75, 0);
    const std::vector<int> box = ink_box();
    EXPECT_NEAR(box[2] - box[0], box[3] - box[1], 1);  // a square in pixels
    EXPECT_NEAR((box[0] + box[2]) / 2.0, 319.5, 1);
    EXPECT_NEAR((box[1] + box[3]) / 2.0, 199.5, 1);
    // a point far outside is stored clamped to the device and clipped only when drawn
    gr_begin(1);
    ASSERT_EQ(gr_window(0, 0, &world), 0);
    draw_line(0.5, 0.5, 100, 0.5);
    const auto list = words();
    ASSERT_EQ(list[1], GR_OP_POLYLINE | 2);
    EXPECT_EQ(std::int16_t(list[4]), 32750);
    EXPECT_EQ(count(BLACK), 320);  // clipped at the window's right edge: x = 320..639
}

TEST_F(GraphicsWindow, ANewPictureForgetsTheStoredCommandAndItsTitle)
{
    std::snprintf(window_slots[7].title, sizeof window_slots[7].title, "%s", "spot diagram");
    graphics.current->command.command_text = "spot 1";
    gr_begin(0);
    EXPECT_EQ(graphics.current->command.command_text, "spot 1");  // mode 0 keeps it
    gr_begin(1);
    EXPECT_EQ(graphics.current->command.command_text, "");
    EXPECT_STREQ(window_slots[7].title, "");
}

TEST_F(GraphicsWindow, ASymbolStartsATextAndIsDroppedElsewhere)
{
    gr_move(0.5, 0.5);
    gr_text("@B");
    EXPECT_GT(count(BLACK), 0);
    // in the middle of a text the pair is dropped: the same ink as without it
    gr_begin(1);
    gr_move(0.3, 0.5);
    gr_text("a@Bb");
    const plat_raster with_pair = raster();
    gr_begin(1);
    gr_move(0.3, 0.5);
    gr_text("ab");
    EXPECT_EQ(raster().rgb, with_pair.rgb);
    // "@" with a lower-case letter draws that marker glyph and advances one character
    gr_begin(1);
    gr_move(0.3, 0.5);
    gr_text("@b");
    EXPECT_GT(count(BLACK), 0);
}

TEST_F(GraphicsWindow, APenEscapeColoursTheRestAndRepaintingKeepsTheList)
{
    gr_move(0.3, 0.5);
    const char text[] = {'A', 12, '2', 'A', 0};
    gr_text(text);
    EXPECT_GT(count(BLACK), 0);
    EXPECT_GT(count(RED), 0);
    EXPECT_EQ(graphics.current->pen, 1);
    const auto list = words();
    gr_update(1);
    EXPECT_EQ(words(), list);
}

TEST_F(GraphicsWindow, AnOffscreenPictureAppearsWholeWhenShown)
{
    gr_offscreen(1);
    graphics.immediate = false;  // recorded silently, shown by the copy
    draw_line(0.1, 0.2, 0.9, 0.7);
    graphics.immediate = true;
    EXPECT_EQ(count(BLACK), 0);
    gr_offscreen(0);
    EXPECT_EQ(count(BLACK), 512);
    const std::size_t objects = plat_gdi_object_count();
    gr_offscreen(-1);
    EXPECT_LT(plat_gdi_object_count(), objects);
}

TEST_F(GraphicsWindow, TextAttributeCommandsSetTheNextText)
{
    value_record a, b;
    value_record* args[] = {&a, &b};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 2;
    a.kind = b.kind = 1;
    a.int_value = 30, b.int_value = 50;
    dispatcher.current_command = 34;
    EXPECT_EQ(cmd_text_attributes(), 0);
    EXPECT_EQ(graphics.text.angle, 30);
    EXPECT_EQ(graphics.text.slant, 0);  // 50 is outside -45..45
    b.int_value = -20;
    cmd_text_attributes();
    EXPECT_EQ(graphics.text.slant, -20);
    a.kind = 2, a.real_value = 3;
    dispatcher.current_command = 36;
    cmd_text_attributes();
    EXPECT_EQ(graphics.text.height, 30);
    b.kind = 2, b.real_value = 5;
    dispatcher.current_command = 37;
    cmd_text_attributes();
    EXPECT_EQ(graphics.text.pitch, 13);
    EXPECT_EQ(graphics.text.line_pitch, 25);
    a.kind = 1, a.int_value = 26;
    dispatcher.current_command = 35;
    cmd_text_attributes();
    EXPECT_EQ(graphics.text.halign, 1);
    EXPECT_EQ(graphics.text.valign, 2);
    EXPECT_EQ(graphics.text.gap, 8);
    EXPECT_EQ(graphics.text.angle, 30);  // the style keeps the angle
    EXPECT_EQ(graphics.text.is_default, 0);
    // a text uses them once, and the record holds them
    gr_move(0.5, 0.5);
    gr_text("x");
    const auto list = words();
    EXPECT_EQ(list[0], GR_OP_TEXT_ATTR);
    EXPECT_EQ(list[1], 30);
    EXPECT_EQ(list[4] & 0xFF, 30);
    EXPECT_EQ(graphics.text.is_default, 1);
    dispatcher.arg_list = nullptr;
    dispatcher.arg_count = 0;
}

// A picture keeps the text height in one byte of tenths: text_height takes 0.1 to 25.5 (and 0,
// the default) and refuses a height the byte cannot hold, keeping the height it had (tenths
// 0 in the table).
TEST_F(GraphicsWindow, TextHeightTakesOnlyWhatThePictureKeeps)
{
    value_record a;
    value_record* args[] = {&a};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 1;
    dispatcher.current_command = 36;
    a.kind = 2;
    struct {
        double height;
        int result, tenths;
    } cases[] = {
        // Independent: round(10 h) must lie in 1..255; 0 takes the default of 10 tenths
        {25.5, 0, 255},   {0.1, 0, 1},       {0.0, 0, 10},     {2.5, 0, 25},
        {30.0, -9998, 0}, {25.56, -9998, 0}, {-1.0, -9998, 0}, {1e300, -9998, 0},
    };
    for (const auto& c : cases) {
        a.real_value = c.height;
        const int before = graphics.text.height;
        EXPECT_EQ(cmd_text_attributes(), c.result) << c.height;
        EXPECT_EQ(graphics.text.height, c.result == 0 ? c.tenths : before) << c.height;
        if (c.result != 0) {
            EXPECT_NE(std::strstr(message_buffer, "0.1 to 25.5"), nullptr) << message_buffer;
        } else {
            // what the command took is what the picture's record holds
            gr_move(0.5, 0.5);
            const std::size_t at = graphics.current->list_write;
            gr_text("x");
            const auto list = words();
            ASSERT_GT(list.size(), at + 4);
            EXPECT_EQ(list[at], GR_OP_TEXT_ATTR) << c.height;
            EXPECT_EQ(list[at + 4] & 0xFF, c.tenths) << c.height;
        }
    }
    dispatcher.arg_list = nullptr;
    dispatcher.arg_count = 0;
}

TEST_F(GraphicsWindow, AResizedWindowIsRedrawnToItsNewSize)
{
    draw_line(0.1, 0.2, 0.9, 0.7);
    plat_set_window_pos(w, 0, 0, 0, 320, 200, PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER);
    gr_window_resized(7);
    EXPECT_EQ(graphics.current->width, 320);
    gr_clear_window(graphics.current->dc);
    gr_update(1);
    // the line's ends at half the size: (32, 159) and (287, 60)
    EXPECT_EQ(raster().pixel(32, 159), BLACK);
    EXPECT_EQ(raster().pixel(287, 60), BLACK);
    EXPECT_EQ(count(BLACK), 256);
}

TEST_F(GraphicsWindow, BarsDrawABoxRoundTheCharactersBetweenThem)
{
    gr_text_size(4, 0, 0);  // one font unit per pixel
    gr_move(0.25, 0.5);
    const char boxed[] = {11, 'x', 11, 0};
    gr_text(boxed);
    // the first bar sits 20 units back: its line at x = 160 - 20 + 22 = 162 from
    // y = 132 + 6 to 132 + 85; the second 80 units (two advances) further; top and bottom
    // lines join them
    const std::vector<int> box = {162, 138, 242, 217};
    EXPECT_EQ(ink_box(), box);
    EXPECT_EQ(raster().pixel(200, 138), BLACK);
    EXPECT_EQ(raster().pixel(200, 217), BLACK);
}

TEST_F(GraphicsWindow, TheRunTimeFindsTheStoredCommandOfAWindow)
{
    graphics_windows_install();
    EXPECT_EQ(dispatch_service.graphic_window_record(0), &graphics.current->command);
    EXPECT_EQ(dispatch_service.graphic_window_record(1), &graphics.current->command);
    EXPECT_EQ(dispatch_service.graphic_window_record(2), nullptr);
    EXPECT_EQ(gfx_window_open(1), 1);
    EXPECT_EQ(gfx_window_open(5), 0);
    graphics.current->command.command_number = 40;
    graphics.current->command.locked = 1;
    EXPECT_EQ(window_command_rerun(), -220);
    dispatch_service.graphic_window_record = nullptr;
    dispatch_service.graphic_window_open = nullptr;
}

TEST_F(GraphicsWindow, TheFrameworkZoomsAWindowByItsSlot)
{
    EXPECT_EQ(gr_window_zoom(7), 1000);
    draw_line(0.1, 0.2, 0.9, 0.7);
    gr_window_zoom_by(7, 2.5);
    EXPECT_EQ(gr_window_zoom(7), 2500);
    EXPECT_EQ(graphics.current->zoom_level, 16);
    EXPECT_EQ(graphics.current_n, 1);
    gr_window_zoom_by(7, 0.1);
    EXPECT_EQ(gr_window_zoom(7), 1000);
    EXPECT_EQ(gr_window_zoom(8), 1000);  // a window without a context
}

TEST_F(GraphicsWindow, TextRepaintsAsItWasDrawn)
{
    // plain text, and centred text of a keep-aspect picture (recorded with its offset)
    for (int keep = 0; keep <= 1; ++keep) {
        gr_begin(1);
        view_record world{0, 1, 0, 1, keep};
        ASSERT_EQ(gr_window(0, 0, &world), 0);
        gr_text_style(5, 0);
        gr_text_size(2, 0, 0);
        gr_move(0.5, 0.5);
        gr_text("Lens\nData");
        const auto list = words();
        const bool has_offset_record =
            std::find(list.begin(), list.end(), std::uint16_t(GR_OP_TEXT_OFFSET | 3)) != list.end();
        EXPECT_EQ(has_offset_record, keep == 1);
        const plat_raster drawn = raster();
        EXPECT_GT(count(BLACK), 0);
        gr_clear_window(graphics.current->dc);
        gr_update(1);
        EXPECT_EQ(raster().rgb, drawn.rgb) << "keep " << keep;
    }
}

// While a slider's callback draws, nothing reaches the screen: the picture begun and the
// window selected are marked, and each marked window is shown once afterwards from its list,
// with the window current before selected again. An overlay mark keeps drawing immediate.
TEST_F(GraphicsWindow, ASliderMoveShowsEachMarkedWindowOnceAfterItsDrawing)
{
    draw_line(0.1, 0.9, 0.9, 0.1);
    gr_update(0);
    ASSERT_GT(count(BLACK), 0);
    gr_defer_begin();
    EXPECT_TRUE(graphics.repaint_mark[1]);  // the current window
    EXPECT_FALSE(graphics.immediate);
    gr_begin(1);
    EXPECT_TRUE(graphics.clear_mark[1]);
    gr_pen(2);
    draw_line(0.1, 0.1, 0.9, 0.9);
    gr_update(0);
    EXPECT_EQ(count(RED), 0);  // recorded, not yet shown
    gr_show_marked_windows(1);
    EXPECT_TRUE(graphics.immediate);
    EXPECT_FALSE(graphics.deferred);
    EXPECT_FALSE(graphics.clear_mark[1] || graphics.repaint_mark[1]);
    EXPECT_EQ(graphics.current_n, 1);
    EXPECT_GT(count(RED), 0);  // the new picture, the old line cleared
    EXPECT_EQ(count(BLACK), 0);

    // with an overlay mark the window draws at once and is not marked
    gr_set_mark();
    gr_defer_begin();
    EXPECT_FALSE(graphics.repaint_mark[1]);
    EXPECT_TRUE(graphics.immediate);
    gr_show_marked_windows(1);
}

// A note goes into the room its picture's heading leaves, in pen 2, each next one a line lower
// (or beside the one before where the room holds one line), shortened with "..." where it does
// not fit; a locked window takes it though it takes no drawing, and a picture without room
// takes none.
TEST_F(GraphicsWindow, NotesStayInThePicturesRoomAndALockedWindowTakesThem)
{
    const std::string long_note =
        "The image, about 4.42 across, is wider than the array of 0.116: 2047 pupil samples on a "
        "grid of 4096 would hold it.";
    const auto texts = [] {
        std::vector<std::string> out;
        const graphic_context& c = *graphics.current;
        for (std::size_t i = 0; i < c.list_write;) {
            const std::uint16_t word = c.list[i];
            const std::size_t len = gr_record_length(word);
            if (len == 0) break;
            if ((word & GR_OP_MASK) == GR_OP_TEXT)
                out.emplace_back(reinterpret_cast<const char*>(&c.list[i + 3]));
            i += len;
        }
        return out;
    };
    // the rows and columns of the red ink
    struct extent {
        int top, bottom, left, right;
    };
    const auto red = [this] {
        const plat_raster& r = raster();
        extent e{r.height, -1, r.width, -1};
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                if (r.pixel(x, y) == RED)
                    e = {std::min(e.top, y), std::max(e.bottom, y), std::min(e.left, x),
                         std::max(e.right, x)};
        return e;
    };
    const struct {
        const char* name;
        double y0, y1;  // the room, from x 0.05 to 0.95 of the window
        bool one_line;
    } rooms[] = {{"a room of two lines", 0.80, 0.90, false},
                 {"a room of one line", 0.85, 0.88, true}};
    for (const auto& room : rooms) {
        SCOPED_TRACE(room.name);
        gr_begin(1);
        draw_line(0.1, 0.5, 0.9, 0.5);
        gr_note_room(0.05, 0.95, room.y0, room.y1);
        graphics.current->command.locked = 1;
        gr_window_note("drawn for a.len");
        gr_window_note(long_note.c_str());
        graphics.current->command.locked = 0;
        const std::vector<std::string> t = texts();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0], "drawn for a.len");
        // the long note is cut after a word's start and ends with the dots
        EXPECT_EQ(t[1].substr(0, 10), long_note.substr(0, 10));
        ASSERT_GT(t[1].size(), 3u);
        EXPECT_EQ(t[1].substr(t[1].size() - 3), "...");
        EXPECT_EQ(graphics.current->notes, 2);
        // every pixel of the notes inside the room, the picture's line kept
        const plat_raster& r = raster();
        const extent e = red();
        EXPECT_GE(e.top, int((1 - room.y1) * r.height) - 1);
        EXPECT_LE(e.bottom, int((1 - room.y0) * r.height) + 1);
        EXPECT_GE(e.left, int(0.05 * r.width) - 1);
        EXPECT_LE(e.right, int(0.95 * r.width) + 1);
        EXPECT_GT(count(BLACK), 0);
        if (room.one_line) {
            EXPECT_LT(e.bottom - e.top, int(0.03 * r.height) + 2);
        }
    }
    // a new picture has no room until its heading gives it one
    gr_begin(1);
    EXPECT_EQ(graphics.current->notes, 0);
    gr_window_note("drawn for a.len");
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(red().bottom, -1);
}
