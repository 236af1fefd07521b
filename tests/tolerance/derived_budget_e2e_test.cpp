// Derived tolerances of image-quality tolerancing, engine 1, that keep their budget: the rows
// that a row's minimum or a step raised above the allowed rise, and the rows whose listed
// change misses a re-trace of the lens, carry a mark and their table a footnote, through the
// built program on the Cooke triplet (RMS wavefront error on axis, allowed rise 0.01).
//
// Independent: the change table, run on the tolerances the derivation stored, traces the lens
// changed on both sides of each one and lists the change of the RMS wavefront error (STRL(1)
// of a set of 17 pupil divisions on axis, the error function's only operand); every row
// without a mark must stay within 10 % of the allowed rise there. The derived tilt of surface 3
// (0.1746 degrees without rounding) re-traces to a rise of 0.0114, above the 0.01 it lists.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

const char* const rms_operand =
    "RST NEW\nF 1 0\nEND\nSDS NEW\nS 1 0 1 17 1 1\nEND\nOPE NEW\nO 1 \"STRL(1)\" 1 \"rmsF\"\nEND\n";
constexpr double allowed = 0.01;

struct row {
    double t = 0.0, plus = 0.0, minus = 0.0;
    std::string marks;
};

// The rows of every table in text, by title and surface ("--" rows left out).
std::map<std::pair<std::string, int>, row> tables(const std::string& text)
{
    static const std::regex title(R"(^[A-Z][A-Z ,-]*\([A-Z]{3}\)$)");
    std::map<std::pair<std::string, int>, row> out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (std::regex_match(line, title)) {
            current = line;
            continue;
        }
        if (current.empty()) continue;
        std::istringstream l(line);
        int s = 0;
        row r;
        if (!(l >> s >> r.t >> r.plus >> r.minus)) continue;
        for (std::string w; l >> w;) r.marks += w;
        out[{current, s}] = r;
    }
    return out;
}

class DerivedBudget : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (!dir.empty()) copy_sample("cooke_triplet", "triplet.len");
    }
};

TEST_F(DerivedBudget, EveryUnmarkedRowKeepsItsBudgetWhenReTraced)
{
    // derived, stored and rounded to the steps of the default rows; then the change table
    const std::string input = std::string(rms_operand) +
                              "iq_tolerance_rms 1 0 29 0 1 17 0.01 0 0 0 0 1 1 1\n"
                              "change_table 29\n";
    ASSERT_EQ(run(input, {"triplet.len"}), 0) << err;
    const size_t table = out.find("CHANGE TABLE TOLERANCING");
    ASSERT_NE(table, std::string::npos) << out;
    const auto derived = tables(out.substr(0, table));
    const auto retraced = tables(out.substr(table));
    int unmarked = 0, above = 0;
    for (const auto& [key, d] : derived) {
        SCOPED_TRACE(key.first + " " + std::to_string(key.second));
        ASSERT_TRUE(retraced.count(key)) << out;
        const row& r = retraced.at(key);
        EXPECT_NEAR(r.t, d.t, 1e-9 + 1e-6 * d.t);  // the change table reads the stored value
        const double listed = std::max(d.plus, d.minus);
        const double traced = std::max(r.plus, r.minus);
        const bool raised = d.marks.find('^') != std::string::npos;
        const bool missed = d.marks.find('~') != std::string::npos;
        EXPECT_EQ(raised, listed > allowed * (1.0 + 1e-4)) << d.marks;
        if (raised) ++above;
        if (!raised && !missed) {
            ++unmarked;
            EXPECT_LE(traced, 1.1 * allowed);
            EXPECT_NEAR(d.plus, r.plus, 0.1 * std::max(std::fabs(d.plus), std::fabs(d.minus)));
            EXPECT_NEAR(d.minus, r.minus, 0.1 * std::max(std::fabs(d.plus), std::fabs(d.minus)));
        }
        // a row above its budget on the re-trace is marked one way or the other
        if (traced > 1.1 * allowed) {
            EXPECT_TRUE(raised || missed) << d.marks;
        }
    }
    EXPECT_GE(unmarked, 5) << out;
    EXPECT_GE(above, 5) << out;
    // one footnote per table that has a row of its mark
    std::set<std::string> with_above, with_missed;
    for (const auto& [key, d] : derived) {
        if (d.marks.find('^') != std::string::npos) with_above.insert(key.first);
        if (d.marks.find('~') != std::string::npos) with_missed.insert(key.first);
    }
    const std::string engine1 = out.substr(0, table);
    const auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = engine1.find(what); at != std::string::npos;
             at = engine1.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\n^ Above the allowed rise"), static_cast<int>(with_above.size())) << out;
    EXPECT_EQ(count("\n~ The listed change misses"), static_cast<int>(with_missed.size())) << out;
}

TEST_F(DerivedBudget, TheTiltOfSurfaceThreeMissesItsReTrace)
{
    ASSERT_EQ(run("iq_tolerance_rms 1 0 12 0 1 17 0.01 0 0 0 0 0 0 1\n", {"triplet.len"}), 0)
        << err;
    const auto rows = tables(out);
    const auto tilt = rows.find({"SURFACE TILT ALPHA (TLT)", 3});
    ASSERT_NE(tilt, rows.end()) << out;
    EXPECT_NEAR(tilt->second.t, 0.1746, 1e-4) << out;
    EXPECT_NEAR(tilt->second.plus, allowed, 1e-6) << out;
    EXPECT_EQ(tilt->second.marks, "~") << out;
    // the table closes with one footnote for its marks, and the marks need no other
    const size_t note = out.find("~ The listed change misses a re-trace");
    ASSERT_NE(note, std::string::npos) << out;
    EXPECT_EQ(out.find("~ The listed change", note + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("^ Above"), std::string::npos) << out;
}

}  // namespace
