// The legends of the report pages read from the window's display list: every legend entry (a
// marker, or a marker symbol in a text) is drawn in the pen of the curve it names, and the
// point spread page's pictures, height bars and energy curves share their panel's pen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "drawing/install.h"
#include "output/graphics_context.h"
#include "runtime/extension_libraries.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "window_pictures.h"

namespace {

// A marker drawn in the picture: a marker record, or a marker symbol ("@1") in a text, with
// the pen it is drawn in and, for a text, the whole text.
struct drawn_mark {
    int symbol = 0, pen = 0;
    bool in_text = false;
    std::string text;
};
// A text of the picture with the pen in force where it starts.
struct drawn_text {
    std::string text;
    int pen = 0;
    std::size_t at = 0;  // its record's place in the list
};
struct list_reading {
    std::vector<drawn_mark> marks;
    std::vector<drawn_text> texts;
    std::vector<std::pair<std::size_t, int>> polylines;  // place in the list, pen
};

// Walks the current window's display list as the replay does: pen records change the pen,
// a text's pen escapes (character 12 and a digit) change it for the rest of the text.
list_reading read_display_list()
{
    const graphic_context& c = *graphics.current;
    list_reading r;
    int pen = 1;  // a replay starts in pen 1
    for (std::size_t i = 0; i < c.list_write;) {
        const std::uint16_t w = c.list[i];
        const std::size_t len = gr_record_length(w);
        if (len == 0) break;
        const int op = w & GR_OP_MASK;
        if (op == GR_OP_PEN) pen = w & GR_OPERAND_MASK;
        if (op == GR_OP_POLYLINE) r.polylines.push_back({i, pen});
        if (op == GR_OP_MARKERS) r.marks.push_back({(c.list[i + 1] >> 8) & 0x7F, pen, false, {}});
        if (op == GR_OP_TEXT || op == GR_OP_TEXT_OFFSET) {
            const std::size_t head = op == GR_OP_TEXT ? 3 : 5;
            const char* p = reinterpret_cast<const char*>(&c.list[i + head]);
            const std::string text(p, strnlen(p, 2 * (len - head)));
            r.texts.push_back({text, pen, i});
            int in_text = pen;
            for (std::size_t k = 0; k + 1 < text.size(); ++k) {
                const char ch = text[k], next = text[k + 1];
                if (ch == 12 && next >= '0' && next <= '9') in_text = next - '0', ++k;
                else if (ch == '@' && next >= '0' && next <= '9')
                    r.marks.push_back({next - '0', in_text, true, text}), ++k;
            }
        }
        i += len;
    }
    return r;
}

// The pen of the first curve of curves[from..] with the marker symbol; 0 when none.
int curve_pen(const std::vector<drawn_curve>& curves, std::size_t from, int symbol)
{
    for (std::size_t i = from; i < curves.size(); ++i)
        if (std::abs(curves[i].marker) == symbol) return curves[i].pen;
    return 0;
}
std::size_t first_with(const std::vector<drawn_curve>& curves, std::size_t from, int symbol)
{
    for (std::size_t i = from; i < curves.size(); ++i)
        if (std::abs(curves[i].marker) == symbol) return i;
    return curves.size();
}
int last_pen(const std::vector<drawn_curve>& curves, int symbol)
{
    for (std::size_t i = curves.size(); i-- > 0;)
        if (std::abs(curves[i].marker) == symbol) return curves[i].pen;
    return 0;
}
// The pen at the marker symbol of the text that contains `key`; 0 when there is none.
int text_mark_pen(const list_reading& r, const std::string& key, int symbol, int nth = 0)
{
    for (const drawn_mark& m : r.marks)
        if (m.in_text && m.symbol == symbol && m.text.find(key) != std::string::npos && nth-- == 0)
            return m.pen;
    return 0;
}

class ReportLegends : public WindowPictures {
protected:
    static void SetUpTestSuite()
    {
        WindowPictures::SetUpTestSuite();
        extension_commands_install();  // trace_ref_ray
        drawing_install();             // draw_lens
    }
    void SetUp() override
    {
        WindowPictures::SetUp();
        preference_set_flag(PREF_OUTPUT_SWITCH, 1);
    }
};

}  // namespace

// The through-focus page: each marker of the legend column (on-axis 1, the 0.7 field's T 3 and
// S 4, the full field's 5 and 6, the ideal curve's 7) is in the pen of the curve drawn with it.
TEST_F(ReportLegends, TheTransferFunctionLegendTakesItsCurvesPens)
{
    mirror(true);
    ASSERT_EQ(run1("sdad 65"), 0) << message_buffer_text();
    ASSERT_EQ(run1("ang 1"), 0) << message_buffer_text();
    int rc = 0;
    const std::vector<drawn_curve> curves = curves_drawn_by("report_tf_mtf_page 0.0 0.0 21", &rc);
    ASSERT_EQ(rc, 0) << message_buffer_text();
    const list_reading r = read_display_list();
    for (int symbol : {1, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(symbol);
        const int pen = curve_pen(curves, 0, symbol);
        ASSERT_GT(pen, 0);
        std::set<int> pens;
        int records = 0;
        for (const drawn_mark& m : r.marks)
            if (!m.in_text && m.symbol == symbol) pens.insert(m.pen), ++records;
        EXPECT_GE(records, 2);  // the curve's markers and the legend's
        EXPECT_EQ(pens, std::set<int>{pen});
    }
}

// The point spread page: the picture of each panel, its height bar and its encircled-energy
// curve (markers 1, 3, 5 as the panel titles show) share one pen, a different one per panel.
TEST_F(ReportLegends, ThePsfPanelsAndTheirEnergyCurvesShareTheirPens)
{
    mirror(true);
    ASSERT_EQ(run1("sdad 65"), 0) << message_buffer_text();
    ASSERT_EQ(run1("ang 1"), 0) << message_buffer_text();
    int rc = 0;
    const std::vector<drawn_curve> curves = curves_drawn_by("report_psf_page", &rc);
    ASSERT_EQ(rc, 0) << message_buffer_text();
    ASSERT_EQ(curves.size(), 3u);
    const list_reading r = read_display_list();
    std::vector<const drawn_text*> bars;
    for (const drawn_text& t : r.texts)
        if (t.text.rfind("Height", 0) == 0) bars.push_back(&t);
    ASSERT_EQ(bars.size(), 3u);
    std::set<int> panel_pens;
    const int markers[3] = {1, 3, 5};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::abs(curves[std::size_t(k)].marker), markers[k]);
        EXPECT_EQ(bars[std::size_t(k)]->pen, curves[std::size_t(k)].pen);
        // the picture: the pen of most polylines since the previous panel's bar
        const std::size_t from = k == 0 ? 0 : bars[std::size_t(k - 1)]->at;
        std::map<int, int> counts;
        for (const auto& [at, pen] : r.polylines)
            if (at > from && at < bars[std::size_t(k)]->at) ++counts[pen];
        int picture_pen = 0;
        for (const auto& [pen, n] : counts)
            if (picture_pen == 0 || n > counts[picture_pen]) picture_pen = pen;
        EXPECT_EQ(picture_pen, curves[std::size_t(k)].pen);
        panel_pens.insert(picture_pen);
    }
    EXPECT_EQ(panel_pens.size(), 3u);
}

// The ray trace page of a lens of three wavelengths: the wavelength legend's markers are in
// the pens of the fans' curves, the astigmatism's S and T and the lateral colour's P and S in
// the pens of their curves.
TEST_F(ReportLegends, TheRayTraceLegendsTakeTheirCurvesPens)
{
    mirror(true);
    ASSERT_EQ(run1("ang 1"), 0) << message_buffer_text();
    ASSERT_EQ(run1("wv 0.58756 0.48613 0.65627"), 0) << message_buffer_text();
    int rc = 0;
    const std::vector<drawn_curve> curves = curves_drawn_by("report_ray_trace_page", &rc);
    ASSERT_EQ(rc, 0) << message_buffer_text();
    const list_reading r = read_display_list();
    for (int symbol : {1, 3, 5}) {
        SCOPED_TRACE(symbol);
        const int pen = curve_pen(curves, 0, symbol);
        ASSERT_GT(pen, 0);
        EXPECT_EQ(text_mark_pen(r, ":", symbol), pen);
    }
    // the field curves come first among the curves of marker 2, the lateral colour last
    const std::size_t astigmatism = first_with(curves, 0, 2);
    ASSERT_LT(astigmatism, curves.size());
    EXPECT_EQ(text_mark_pen(r, "S @2", 2), curves[astigmatism].pen);
    EXPECT_EQ(text_mark_pen(r, "T @1", 1), curve_pen(curves, astigmatism, 1));
    EXPECT_EQ(text_mark_pen(r, "P @1", 1), last_pen(curves, 1));
    EXPECT_EQ(text_mark_pen(r, "P @1", 2), last_pen(curves, 2));
    EXPECT_NE(curves[astigmatism].pen, curve_pen(curves, astigmatism, 1));
}
