// The external operand procedures against a small stand-in for the program: lens items by
// code, a command callback that records the texts and plays the spot listing into a ring,
// and the ring read back by row and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "extlib/extlib.h"
#include "runtime/result_codes.h"

EXT_EXPORT void InitLibrary(ext_outbuf_callback, ext_command_callback, ext_item_address_callback);
EXT_EXPORT void volume(int n, double* values);
EXT_EXPORT void spotsize(int n, double* values);

namespace {

struct stand_in {
    int32_t cfg = 1, imsnbr = 0;
    std::vector<double> th, ap;  // index 0 the object surface
    std::vector<std::string> commands;
    std::map<std::pair<int, int>, double> ring;
    bool output_text = true;
    std::vector<double> radii;  // RMS radius the next spot listings print, in turn
    std::string failing;        // a command that fails once
    int failing_at = -1;        // ... at this occurrence of it (0 the first)
    std::map<std::string, int> seen;
};
stand_in S;

void* item(int code, int i, int j)
{
    if (j != 0) return nullptr;
    if (code == ext_item::cfg && i == 0) return &S.cfg;
    if (code == ext_item::imsnbr && i == 0) return &S.imsnbr;
    if (code == ext_item::th && i >= 0 && i < static_cast<int>(S.th.size())) return &S.th[i];
    if (code == ext_item::ap && i >= 0 && i < static_cast<int>(S.ap.size())) return &S.ap[i];
    return nullptr;
}

double outbuf(int row, int column)
{
    const auto it = S.ring.find({row, column});
    return it == S.ring.end() ? 0.0 : it->second;
}

int command(const char* text, int mode)
{
    EXPECT_EQ(mode, 0);
    const std::string t = text;
    S.commands.push_back(t);
    if (t == S.failing && S.seen[t]++ == S.failing_at) return result_silent_abort;
    if (t == "ssbuf_reset()") S.ring.clear();
    else if (t == "set_preference(output_text, off)") S.output_text = false;
    else if (t == "set_preference(output_text, on)") S.output_text = true;
    else if (t.rfind("if (!preference_flag(output_text))", 0) == 0) {
        if (!S.output_text) S.ring[{1, 1}] = 1.0;
    } else if (t == "spot_diagram(mon, 0, 10.0)") {
        // a listing whose fourth row holds the radius in its third column
        S.ring[{4, 3}] = S.radii.empty() ? 0.0 : S.radii.front();
        if (!S.radii.empty()) S.radii.erase(S.radii.begin());
    }
    return 0;
}

class ExternalOperands : public ::testing::Test {
protected:
    void SetUp() override
    {
        S = stand_in{};
        InitLibrary(outbuf, command, item);
    }
    // Surfaces 1..m with these thicknesses and aperture radii; m is the image surface.
    static void lens(const std::vector<double>& th, const std::vector<double>& ap)
    {
        S.imsnbr = static_cast<int32_t>(th.size());
        S.th = th;
        S.ap = ap;
        S.th.insert(S.th.begin(), 1e10);  // the object distance never counts
        S.ap.insert(S.ap.begin(), 1e10);
    }
};

TEST_F(ExternalOperands, VolumeIsTheCubeRootOfTheEnclosingCylinder)
{
    struct row {
        std::vector<double> th, ap;
        double expected;  // hand value of (length * rmax^2 * pi)^(1/3)
    };
    const row rows[] = {
        // z runs 5, 3, 13, 16, 16: length 16, largest radius 12
        {{5, -2, 10, 3, 0}, {10, 12, 11, 9, 4}, 19.343903448},
        // z runs -5, -3, -13: zmax stays 0, length 13, radius 3
        {{-5, 2, -10}, {1, 2, 3}, 7.163279739},
        // the thickness after the image surface is part of the length
        {{1, 100}, {1, 0.5}, 6.820618345},
        // apertures of zero or below never exceed the start
        {{5, 5}, {0, -3}, 0.0},
    };
    for (const row& r : rows) {
        lens(r.th, r.ap);
        double values[20];
        std::fill(std::begin(values), std::end(values), -7.0);
        volume(20, values);
        EXPECT_NEAR(values[0], r.expected, 1e-8) << r.th.size();
        EXPECT_EQ(values[1], -7.0);
    }
    EXPECT_TRUE(S.commands.empty());
}

TEST_F(ExternalOperands, EachConfigurationWritesOnlyItsOwnSlots)
{
    lens({5, -2, 10, 3, 0}, {10, 12, 11, 9, 4});
    S.radii = {0.1, 0.2, 0.3};
    struct row {
        int cfg, n;
        const char* written;  // per slot: v volume, s spotsize, . untouched
    };
    const row rows[] = {
        {1, 1, "v....."},
        {2, 1, "......"},  // volume needs n >= c
        {2, 2, ".v...."},
        {3, 6, "..v..."},
    };
    for (const row& r : rows) {
        S.cfg = r.cfg;
        double values[6] = {-1, -1, -1, -1, -1, -1};
        volume(r.n, values);
        for (int k = 0; k < 6; ++k) {
            if (r.written[k] == 'v') EXPECT_NEAR(values[k], 19.343903448, 1e-8) << r.cfg;
            else EXPECT_EQ(values[k], -1.0) << r.cfg << " slot " << k;
        }
    }

    // spotsize in configuration 2 needs six slots: with five it runs nothing at all
    S.cfg = 2;
    double values[6] = {-1, -1, -1, -1, -1, -1};
    spotsize(5, values);
    EXPECT_TRUE(S.commands.empty());
    for (double v : values) EXPECT_EQ(v, -1.0);
    spotsize(6, values);
    const double expected[6] = {-1, -1, -1, 0.1, 0.2, 0.3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(values[k], expected[k]) << k;
}

TEST_F(ExternalOperands, SpotsizeRunsTheThreeFieldsWithTheOutputOff)
{
    S.radii = {0.011, 0.027, 0.052};
    double values[3] = {};
    spotsize(3, values);
    const std::vector<std::string> expected = {
        "ssbuf_reset()",
        "if (!preference_flag(output_text)) print_quiet(1.0)",
        "set_preference(output_text, off)",
        "trace_ref_ray(0.0)",
        "ssbuf_reset()",
        "spot_diagram(mon, 0, 10.0)",
        "trace_ref_ray(0.7)",
        "ssbuf_reset()",
        "spot_diagram(mon, 0, 10.0)",
        "trace_ref_ray(1.0)",
        "ssbuf_reset()",
        "spot_diagram(mon, 0, 10.0)",
        "set_preference(output_text, on)",
    };
    EXPECT_EQ(S.commands, expected);
    EXPECT_EQ(values[0], 0.011);
    EXPECT_EQ(values[1], 0.027);
    EXPECT_EQ(values[2], 0.052);
    EXPECT_TRUE(S.output_text);

    // Text output that was off stays off.
    S.commands.clear();
    S.output_text = false;
    S.radii = {0.011, 0.027, 0.052};
    spotsize(3, values);
    EXPECT_FALSE(S.output_text);
    EXPECT_NE(S.commands.back(), "set_preference(output_text, on)");
    EXPECT_EQ(values[2], 0.052);
}

TEST_F(ExternalOperands, AFailedCommandGivesTheFailureValueNeverAnOldRingValue)
{
    struct row {
        const char* failing;
        int at;
        double expected[3];
    };
    // each listing prints 0.5, 0.6, 0.7 in turn; a failed field skips its listing
    const row rows[] = {
        {"trace_ref_ray(0.7)", 0, {0.5, 1e20, 0.6}},
        {"spot_diagram(mon, 0, 10.0)", 0, {1e20, 0.5, 0.6}},
        {"ssbuf_reset()", 3, {0.5, 0.6, 1e20}},  // the probe's is the first
    };
    for (const row& r : rows) {
        S.commands.clear();
        S.seen.clear();
        S.ring.clear();
        S.ring[{4, 3}] = 0.9;  // an old listing's number
        S.radii = {0.5, 0.6, 0.7};
        S.failing = r.failing;
        S.failing_at = r.at;
        double values[3] = {};
        spotsize(3, values);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(values[k], r.expected[k]) << r.failing << " " << k;
        EXPECT_TRUE(S.output_text) << r.failing;
    }
}

}  // namespace
