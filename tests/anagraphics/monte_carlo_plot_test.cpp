// The Monte Carlo picture saved as PNG and read back: the cumulative probability curve (the
// first curve pen after pen 1, pen 3 of the fixture's sequence) and the histogram (the next,
// pen 4) where the plot's own scale puts them, and the plot flag of the command drawing the
// two sides of a radius tolerance.
#include "tests/anagraphics/window_pictures.h"
#include "tests/support/tolerance_zero.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "lens/tolerance_services.h"
#include "optim/install.h"
#include "tolerance/install.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "tolerance/data/tolerance_records.h"

namespace {

class MonteCarloPlot : public WindowPictures {
protected:
    static constexpr int curve_pen = 3, histogram_pen = 4;
    void SetUp() override
    {
        WindowPictures::SetUp();
        optimiser_install();
        tolerance_install();
        tol_mc.worker_count = 1;
    }
    void TearDown() override
    {
        tol_mc.worker_count = 0;
        tolerance_service = tolerance_services{};
        WindowPictures::TearDown();
    }
    static std::string colour(int p)
    {
        const unsigned c = unsigned(pen_colour(p));
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        return hex;
    }
    static std::string absent(double x, double y) { return "!" + plot_fraction(x, y); }
};

// Five changes -0.015, 0, 0, 0, 0.06 with the probabilities 0, 1/4 .. 1.
// Independent, by hand: the axis runs from -0.02 (0.015 rounded up to 2e-2) to 0.1 (0.06
// rounded up to 1e-1), so x = (change + 0.02) / 0.12: 0.041667, 0.166667 and 0.666667. The
// curve runs (0, 0), (0.041667, 0), (0.166667, 0.25 .. 0.75), (0.666667, 1), (1, 1). The 40
// bins are w / 39 = 0.016026 wide from x = 0.041667: the zeros fall into bin 8 (x 0.169872),
// so the bars are 1/3 high at 0.041667 and 0.666667 and 1 at 0.169872. The key of the
// histogram pen stands at x 1.07 from 0 to 0.2.
TEST_F(MonteCarloPlot, CurveAndHistogramStandWhereTheScaleSays)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_NE(mc_plot_service.draw, nullptr);
    const double changes[5] = {-0.015, 0.0, 0.0, 0.0, 0.06};
    const double p[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    ASSERT_EQ(mc_plot_service.draw(5, changes, p), 0);
    const std::filesystem::path png = save("monte_carlo.png");
    EXPECT_TRUE(curves_at(png, colour(curve_pen),
                          {plot_fraction(0.104167, 0.125), plot_fraction(0.416667, 0.875),
                           plot_fraction(0.833333, 1.0), absent(0.5, 0.3), absent(0.8, 0.5)}));
    EXPECT_TRUE(curves_at(png, colour(histogram_pen),
                          {plot_fraction(0.041667, 0.15), plot_fraction(0.666667, 0.15),
                           plot_fraction(0.169872, 0.9), plot_fraction(1.07, 0.1),
                           absent(0.041667, 0.6), absent(0.666667, 0.6), absent(0.4, 0.3)}));
}

// The singlet R 50 / -50, 5 thick, of the model glass with the Sellmeier indices of N-BK7,
// with rdt 0.1 on surface 1 as its only tolerance and the merit |EFL - 100|.
// Independent: a paraxial thick-lens trace gives the changes -0.048310924 (R 50.1) and
// +0.048409321 (R 49.9) of the two end points; the axis runs -0.05 .. 0.05, so the bars stand
// at x = 0.016891 and 0.984093, and nothing is drawn between them below the curve.
TEST_F(MonteCarloPlot, ThePlotFlagDrawsTheTwoSidesOfTheRadius)
{
    if (pil_python().empty()) GTEST_SKIP() << "no python3 with PIL and numpy";
    ASSERT_EQ(
        run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 50", "th 5",
             "gla BK7M 1.516800110 1.522376485 1.514322425", "ast", "ap 12.5", "nxt", "rd -50",
             "ap 12.5", "py 0", "nxt", "OPE NEW", "O 1 \"EFL(1,2)-100\" 1 \"tolop\"", "END"}),
        0)
        << message_buffer_text();
    update();
    zero_every_tolerance();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    ASSERT_EQ(run1("monte_carlo 50 2 1 0 1"), 0) << message_buffer_text();
    ASSERT_EQ(tol_mc.last_run.changes.n, 50);
    const std::filesystem::path png = save("trials.png");
    if (std::getenv("VK_KEEP_PNG"))
        std::filesystem::copy_file(png, std::getenv("VK_KEEP_PNG"),
                                   std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(
        curves_at(png, colour(histogram_pen),
                  {plot_fraction(0.016891, 0.1), plot_fraction(0.984093, 0.1), absent(0.5, 0.1)}));

    // A locked window draws nothing and says so; the run itself completes.
    graphics.contexts[1].command.locked = 1;
    const std::size_t words = graphics.current->list_write;
    entry_errors().clear();
    EXPECT_EQ(run1("monte_carlo 5 2 1 0 1"), 0) << message_buffer_text();
    EXPECT_EQ(tol_mc.last_run.changes.n, 5);
    int locked = 0;
    for (const std::string& e : entry_errors()) locked += e.find("locked") != std::string::npos;
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(graphics.current->list_write, words);
    graphics.contexts[1].command.locked = 0;
}

}  // namespace
