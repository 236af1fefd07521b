// The headings of the analysis windows of the Cooke triplet, drawn off screen at the size of a
// graphic window as the desktop first opens it (400 x 250) and at a larger one: in the strip
// above 0.88 of the window every text stays inside its cell, clear of the cell's borders and
// of the picture's edges, and no text is shrunk to a height that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "output/graphic_windows.h"
#include "tests/support/sample_lens_lines.h"
#include "window_fixture.h"

namespace {

class HeadingFit : public AnalysisWindowTest {
protected:
    void SetUp() override
    {
        AnalysisWindowTest::SetUp();
        graphics_windows_install();
        graphics_pref_set("Graphics_scale", 0);
        std::vector<const char*> lines = {"tit COOKE TRIPLET", "wv 0.58756 0.48613 0.65627",
                                          "ebr 6.25", "ang 20"};
        for (const char* l : cooke_triplet_surface_lines()) lines.push_back(l);
        ASSERT_EQ(run(lines), 0) << message_buffer_text();
    }
    // Whether the pixel is ink (not the white paper).
    bool ink(int x, int y) const { return raster().pixel(x, y) != pen_colour(0); }
    // The rows of the heading strip inside its frame: below the picture's top line, above the
    // rule at 0.88 of the height.
    void strip_rows(int* top, int* bottom) const
    {
        const plat_raster& r = raster();
        const int rule = int((1 - 0.88) * r.height);
        *top = 3;
        *bottom = rule - 3;
    }
    // Whether column x is inked over the whole strip: a border.
    bool border(int x) const
    {
        int top = 0, bottom = 0;
        strip_rows(&top, &bottom);
        if (x < 0 || x >= raster().width) return false;
        for (int y = top; y <= bottom; ++y)
            if (!ink(x, y)) return false;
        return true;
    }
    // The ink in the strip within 3 columns beside the border drawn near column x (the picture's
    // edge or a cell's border); -1 when no border is drawn there.
    int ink_beside(int x) const
    {
        const plat_raster& r = raster();
        int first = -1;
        for (int c = std::max(x - 3, 0); c <= std::min(x + 3, r.width - 1) && first < 0; ++c)
            if (border(c)) first = c;
        if (first < 0) return -1;
        int last = first;
        while (border(last + 1)) ++last;
        int top = 0, bottom = 0, n = 0;
        strip_rows(&top, &bottom);
        for (int d = 1; d <= 3; ++d)
            for (int c : {first - d, last + d})
                if (c >= 0 && c < r.width)
                    for (int y = top; y <= bottom; ++y) n += ink(c, y);
        return n;
    }
    // The tallest run of strip rows that hold ink between columns x0 and x1: the height of a
    // line of text there in pixels (0 when the cell is empty).
    int text_height(int x0, int x1) const
    {
        int top = 0, bottom = 0, best = 0, run_length = 0;
        strip_rows(&top, &bottom);
        for (int y = top; y <= bottom; ++y) {
            bool any = false;
            for (int x = x0; x <= x1 && !any; ++x) any = ink(x, y);
            run_length = any ? run_length + 1 : 0;
            best = std::max(best, run_length);
        }
        return best;
    }
};

}  // namespace

TEST_F(HeadingFit, EveryHeadingTextStaysInItsCellAndReadable)
{
    const struct {
        const char* command;
        std::vector<double> borders;  // the cells' inner borders, as fractions of the width
    } windows[] = {
        {"transfer_function_window 0 1 0 1", {0.6}},
        {"transfer_function_window 1 1 0 1", {0.6}},
        {"ray_analysis_window 2 0 2 4", {0.75}},
        {"ray_analysis_window 3", {0.75}},
        {"ray_analysis_window 4", {0.75}},
        {"spread_function_window 1 0 0 1", {0.5, 0.75}},
        {"spot_diagram_window 1", {0.5, 0.75}},
    };
    // the least height of a line of text in pixels, from the top of its capitals to the foot
    // of its descenders (a title has them, a field's values do not): four fifths of what the
    // window's default text takes
    const struct {
        int width, height;
        int least_title, least_text;
    } sizes[] = {{400, 250, 8, 6}, {809, 500, 15, 12}};
    for (const auto& size : sizes) {
        make_window(size.width, size.height);
        for (const auto& window : windows) {
            SCOPED_TRACE(std::string(window.command) + " at " + std::to_string(size.width));
            ASSERT_EQ(run1(window.command), 0) << message_buffer_text();
            // the picture's left and right edges and every inner border
            std::vector<int> columns = {0, size.width - 1};
            for (double b : window.borders) columns.push_back(int(b * size.width + 0.5));
            for (int x : columns) EXPECT_EQ(ink_beside(x), 0) << "a text touches column " << x;
            // every cell holds a text tall enough to read
            std::vector<double> edges = {0};
            edges.insert(edges.end(), window.borders.begin(), window.borders.end());
            edges.push_back(1);
            for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
                const int x0 = int(edges[k] * size.width) + 4,
                          x1 = int(edges[k + 1] * size.width) - 4;
                EXPECT_GE(text_height(x0, x1), k == 0 ? size.least_title : size.least_text)
                    << "cell " << k;
            }
        }
    }
}
