// Change-table tolerancing on the singlet R 50 / -50, 5 thick, of a model glass with the
// Sellmeier indices of N-BK7 (1.516800110, 1.522376485, 1.514322425 at d, F, C), stop on
// surface 1, apertures 12.5, one operand "tolop" EFL(1,2)-100 of weight 1. Every class
// default is zeroed, so only the named tolerance acts. Independent: a paraxial thick-lens
// trace in python3 (1/f = P1 + P2 - t P1 P2 / n), EFL 49.2129886542; the exact fringe radii
// are the circles through the sag changed by N twl / 2.
#include "tests/editing/entry_fixture.h"
#include "tests/support/tolerance_zero.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "lensfile/lens_reader.h"
#include "optim/error_function.h"
#include "optim/install.h"
#include "runtime/result_codes.h"
#include "tests/support/sample_lens_lines.h"
#include "tests/support/test_dir.h"
#include "tolerance/change/change_members.h"
#include "tolerance/change/change_reports.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/install.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/tolerance_changes.h"

namespace {

constexpr double nominal_efl = 49.2129886542;

class TolChange : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        optimiser_install();
        tolerance_install();
    }
    void TearDown() override { tolerance_service = tolerance_services{}; }

    static void singlet()
    {
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 50", "th 5",
                       "gla BK7M 1.516800110 1.522376485 1.514322425", "ast", "ap 12.5", "nxt",
                       "rd -50", "ap 12.5", "py 0", "nxt", "twl 0.54607", "OPE NEW",
                       "O 1 \"EFL(1,2)-100\" 1 \"tolop\"", "END"}),
                  0)
            << message_buffer_text();
        update();
        ASSERT_EQ(lens.ttun, 0);
        zero_defaults();
    }
    // Every tolerance 0 and set, so that no class default acts.
    static void zero_defaults()
    {
        zero_every_tolerance();
        lens.tolerance_change_marks[tol_stale::change] = 1;
    }
    static void tolerance(int s, int field, double v)
    {
        zero_defaults();
        surfaces[s].tolerances->values[field] = v;
    }
    static const tol_change_entry& entry(int code, int index)
    {
        const tol_change_entry* e = tol_change_entry_at(code, index);
        EXPECT_NE(e, nullptr);
        static tol_change_entry none{};
        return e ? *e : none;
    }
    static double tolop(int code, int index, int slot, int k = 0)
    {
        return entry(code, index).tolop_changes[4 * k + slot];
    }
    static std::string lens_text()
    {
        const std::string path = (test_process_dir("tol_change") / "lens.len").string();
        std::filesystem::create_directories(test_process_dir("tol_change"));
        EXPECT_EQ(write_lens_file_named(path.c_str(), ""), 0) << message_buffer_text();
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(TolChange, NominalMeritIsTheDistanceOfTheFocalLengthFrom100)
{
    singlet();
    tolerance(1, tol_field::rdt, 0.1);
    ASSERT_EQ(run1("change_table 1"), 0) << message_buffer_text();
    EXPECT_NEAR(tol_changes.nominal_merit, 100 - nominal_efl, 1e-8);
}

// The changes of "tolop" (= the change of the EFL) at the tolerance side and the opposite
// side; the merit, |EFL - 100|, changes by their negatives.
TEST_F(TolChange, SingleToleranceChangesMatchTheParaxialTrace)
{
    singlet();
    const struct {
        const char* name;
        int code, surface, field;
        double value, plus, minus;
    } cases[] = {
        {"rdt s1", 1, 1, tol_field::rdt, 0.1, 0.048310924334, -0.048409320849},
        {"rdt s2 (sign rule)", 1, 2, tol_field::rdt, 0.1, 0.048310924334, -0.048409320849},
        {"tht glass", 6, 1, tol_field::tht, 0.1, 0.017064237113, -0.017052411520},
        {"dzt s1", 7, 1, tol_field::dzt, 0.1, -0.017052411520, 0.017064237113},
        {"rnt", 8, 1, tol_field::rnt, 0.001, -0.093957171850, 0.094320098802},
        {"spt 10 set", 2, 1, tol_field::spt, 10, 0.040297828564, -0.040225284196},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolerance(c.surface, c.field, c.value);
        char line[40];
        std::snprintf(line, sizeof line, "change_table %d", c.code);
        ASSERT_EQ(run1(line), 0) << message_buffer_text();
        const tol_change_entry& e = entry(c.code, c.surface);
        ASSERT_EQ(e.present, 1);
        EXPECT_NEAR(tolop(c.code, c.surface, 0), c.plus, 1e-8);
        EXPECT_NEAR(tolop(c.code, c.surface, 1), c.minus, 1e-8);
        EXPECT_NEAR(e.change_plus, -c.plus, 1e-8);
        EXPECT_NEAR(e.change_minus, -c.minus, 1e-8);
        EXPECT_EQ(e.failed, 0);
    }
}

TEST_F(TolChange, SumOfSquaresMeritWithOpssOn)
{
    singlet();
    ASSERT_EQ(run1("opss on"), 0) << message_buffer_text();
    ASSERT_TRUE(lens.opt_conditions->opss);
    tolerance(1, tol_field::rdt, 0.1);
    ASSERT_EQ(run1("change_table 1"), 0) << message_buffer_text();
    // (m0 - d)^2 - m0^2 with m0 = 50.7870113458 and d the EFL change.
    EXPECT_NEAR(entry(1, 1).change_plus, -4.904800979, 2e-8);
    EXPECT_NEAR(entry(1, 1).change_minus, 4.919472917, 2e-8);
}

// The V-number member scales the linear dispersion by 1 / (1 + p): V(1 + p), n_d unchanged.
TEST_F(TolChange, VNumberWorkIndicesAndNoChangeOfTheFocalLength)
{
    singlet();
    tolerance(1, tol_field::vnt, 0.8);
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    surfaces[1].tolerances->values[tol_field::vnt] = 0.8;
    ASSERT_EQ(tol_change_tables_alloc(1), 0);
    const double* own = surfaces[1].rn;
    const uint8_t medium = surfaces[1].gltyp;
    auto v_number = [](const double* n) { return (n[0] - 1) / (n[1] - n[2]); };
    EXPECT_NEAR(v_number(own), 64.166410, 1e-6);
    tol_perturbation p;
    ASSERT_EQ(tol_perturbation_begin(p, tol_item::vnt, 1, nullptr, 9), 0);
    const struct {
        int side;
        double f, c, v;
    } sides[] = {{1, 1.522331832, 1.514341694, 64.679742},
                 {-1, 1.522421858, 1.514302846, 63.653079}};
    for (const auto& s : sides) {
        tol_perturbation_side(p, s.side);
        ASSERT_EQ(lens_update(nullptr), 0);
        ASSERT_EQ(surfaces[1].rn, tolerance_index_array);
        EXPECT_NEAR(surfaces[1].rn[0], 1.516800110, 1e-12);
        EXPECT_NEAR(surfaces[1].rn[1], s.f, 1e-9);
        EXPECT_NEAR(surfaces[1].rn[2], s.c, 1e-9);
        EXPECT_NEAR(v_number(surfaces[1].rn), s.v, 2e-6);  // V(1 +- 0.008), given to 6 places
    }
    ASSERT_EQ(tol_perturbation_end(p), 0);
    EXPECT_NE(surfaces[1].rn, tolerance_index_array);
    EXPECT_EQ(surfaces[1].gltyp, medium);
    EXPECT_EQ(surfaces[1].rn, own);
    ASSERT_EQ(run1("change_table 9"), 0) << message_buffer_text();
    EXPECT_NEAR(tolop(9, 1, 0), 0.0, 1e-12);
    EXPECT_NEAR(tolop(9, 1, 1), 0.0, 1e-12);
}

// An index tolerance applied without the runs' index work array is refused as such: the run
// that should have acquired it is at fault, not the memory.
TEST_F(TolChange, AnIndexToleranceWithoutTheIndexWorkArrayIsRefusedAsSuch)
{
    singlet();
    tolerance(1, tol_field::vnt, 0.8);
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    surfaces[1].tolerances->values[tol_field::vnt] = 0.8;
    surfaces[1].tolerances->values[tol_field::rnt] = 0.001;
    tol_change_tables_release();
    tol_index_work_release(~0u);
    ASSERT_EQ(tolerance_index_array, nullptr);
    for (const int code : {tol_item::rnt, tol_item::vnt}) {
        SCOPED_TRACE(code);
        tol_perturbation p;
        EXPECT_EQ(tol_perturbation_begin(p, code, 1, nullptr, code),
                  msg_tolerance_index_work_missing);
    }
}

TEST_F(TolChange, SummaryOfCodeOneAndTheAllowedTolerances)
{
    singlet();
    tolerance(1, tol_field::rdt, 0.1);
    entry_lines().clear();
    ASSERT_EQ(run1("change_table 1"), 0) << message_buffer_text();
    const std::string text = all_lines();
    // merit changes -0.048310924 / +0.048409321: worst case and RSS 0.048409321, RSS/sqrt(3)
    // 0.027949134, RSS x 0.4398128305 0.021291040.
    for (const char* s : {"0.048409", "0.027949", "0.021291"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(text.find("nan"), std::string::npos);
    double u = 0, c = 0;
    tol_allowed_tolerance(entry(1, 1), 0.1, 0.01, &u, &c);
    EXPECT_NEAR(u, 0.0206738, 1e-7);  // the root of the true change is 0.0206739
    tol_allowed_tolerance(entry(1, 1), 0.1, 0.05, &u, &c);
    EXPECT_NEAR(u, 0.1032824, 1e-7);
    tol_allowed_tolerance(entry(1, 1), 0.1, 0.0, &u, &c);
    EXPECT_EQ(u, 0.0);
    entry_lines().clear();
    ASSERT_EQ(run1("allowed_tolerances 1 0.01"), 0) << message_buffer_text();
    EXPECT_NE(all_lines().find("0.020674"), std::string::npos) << all_lines();
}

// A side whose lens update fails holds no result: its column prints "fail", and the summary
// counts the other side alone. A plano-convex lens of index 2, R1 32, R2 -64, stop on
// surface 2, ebr 8: its glass thickness 63 + 1 puts the stop at the focus of surface 1, where
// the marginal ray height is exactly 0 (y2 = 8 - 64 x 8 / 64), and the update refuses the
// stop. Independent: thick lens 1/f = 1/32 + 1/64 - t / 4096, EFL 31.751937984 at t 63 and
// 31.507692308 at t 62; the merit |EFL - 100| changes by +0.244245677 on the opposite side.
TEST_F(TolChange, AFailedLensUpdateIsPrintedAsFailAndLeftOutOfTheSummary)
{
    ASSERT_EQ(run({"ebr 8", "nxt", "rd 32", "th 63", "gla X2 2.0", "ap 8", "nxt", "rd -64", "ast",
                   "ap 8", "th 10", "nxt", "OPE NEW", "O 1 \"EFL(1,2)-100\" 1 \"tolop\"", "END"}),
              0)
        << message_buffer_text();
    update();
    tolerance(1, tol_field::tht, 1.0);
    entry_lines().clear();
    ASSERT_EQ(run1("change_table 6"), 0) << message_buffer_text();
    const tol_change_entry& e = entry(6, 1);
    EXPECT_EQ(e.failed & (tol_failed::plus | tol_failed::minus), tol_failed::plus);
    EXPECT_NEAR(e.change_minus, 0.244245677, 1e-8);
    EXPECT_NEAR(tolop(6, 1, 1), -0.244245677, 1e-8);
    const std::string text = all_lines();
    const size_t row = text.find("\n  1 ");
    ASSERT_NE(row, std::string::npos) << text;
    EXPECT_LT(text.find("fail", row), text.find('\n', row + 1)) << text;
    // the opposite side alone: worst case and RSS 0.244245677, RSS/sqrt(3) 0.141015307,
    // RSS x 0.4398128305 0.107422382
    const size_t summary = text.find("SUMMARY");
    ASSERT_NE(summary, std::string::npos) << text;
    for (const char* v : {"0.244246", "0.141015", "0.107422"})
        EXPECT_NE(text.find(v, summary), std::string::npos) << v << "\n" << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

TEST(TolAllowed, QuadraticModelThroughBothSides)
{
    const struct {
        double p, m, t, b, expect;
    } cases[] = {
        {0.02, -0.02, 0.1, 0.01, 0.05},         // linear
        {0.02, 0.02, 0.1, 0.01, 0.0707106781},  // purely quadratic
        {0.03, 0.01, 1, 0.02, 0.7807764064},    // (sqrt(17) - 1) / 4
        {0.03, 0.01, 1, 0.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(tol_allowed_of_pair(c.p, c.m, c.t, c.b), c.expect, 1e-9) << c.p << " " << c.m;
}

TEST(TolSums, PairsAndWorstCase)
{
    tol_change_sums s;
    tol_change_accumulate(s, 0.2, 0.1);
    EXPECT_DOUBLE_EQ(s.positive, 0.2);
    EXPECT_DOUBLE_EQ(s.squares, 0.04);
    tol_change_accumulate(s, -0.2, -0.1);
    EXPECT_DOUBLE_EQ(s.negative, -0.2);
    tol_change_sums t;
    tol_change_accumulate(t, 0.2, -0.3);
    EXPECT_DOUBLE_EQ(t.positive, 0.2);
    EXPECT_DOUBLE_EQ(t.negative, -0.3);
    EXPECT_DOUBLE_EQ(t.squares, 0.09);
    tol_change_sums w;
    w.positive = 0.5;
    w.negative = -0.5;
    EXPECT_DOUBLE_EQ(tol_worst_case(w), -0.5);
    tol_comp_stats st;
    tol_comp_stats_add(st, 1, 1);
    tol_comp_stats_add(st, -1, -1);
    st.n = 1;
    double r[4];
    tol_comp_stats_result(st, r);
    EXPECT_DOUBLE_EQ(r[0], 0.0);
    EXPECT_DOUBLE_EQ(r[1], 1.0);
    EXPECT_DOUBLE_EQ(r[2], 1.0);
    EXPECT_DOUBLE_EQ(r[3], 1.0);
}

// A curvature variable on surface 2 restores the focal length: the exact curvatures that do
// so are -0.020039917349 (radius 50.1 on surface 1) and -0.019959917006 (49.9).
TEST_F(TolChange, CompensatorRestoresTheFocalLength)
{
    singlet();
    ASSERT_EQ(run({"VAR NEW", "V 1 2 0 CV", "END"}), 0) << message_buffer_text();
    tolerance(1, tol_field::rdt, 0.1);
    const opt_conditions_record before = *lens.opt_conditions;
    ASSERT_EQ(run1("change_table 1"), 0) << message_buffer_text();
    const tol_change_entry& e = entry(1, 1);
    EXPECT_EQ(e.failed, 0);
    EXPECT_LT(std::fabs(e.change_plus_comp), 0.01 * std::fabs(e.change_plus));
    EXPECT_LT(std::fabs(e.change_minus_comp), 0.01 * std::fabs(e.change_minus));
    EXPECT_LT(std::fabs(tolop(1, 1, 2)), 0.01 * std::fabs(tolop(1, 1, 0)));
    const double motion_plus = -0.020039917349 + 0.02, motion_minus = -0.019959917006 + 0.02;
    EXPECT_NEAR(e.comp_values_plus[0] + 0.02, motion_plus, 0.01 * std::fabs(motion_plus));
    EXPECT_NEAR(e.comp_values_minus[0] + 0.02, motion_minus, 0.01 * std::fabs(motion_minus));
    tol_comp_stats st;
    tol_comp_stats_add(st, e.comp_values_plus[0] - tol_changes.saved_variables[0], 1);
    tol_comp_stats_add(st, e.comp_values_minus[0] - tol_changes.saved_variables[0], -1);
    st.n = 1;
    double r[4];
    tol_comp_stats_result(st, r);
    EXPECT_LT(std::fabs(r[0]), 1e-6);
    EXPECT_NEAR(r[1], 4.0000e-5, 4e-7);
    EXPECT_NEAR(r[2], 4.0083e-5, 4e-7);
    EXPECT_NEAR(r[3], 4.0083e-5, 4e-7);
    // The conditions and the variable are as before.
    EXPECT_EQ(std::memcmp(&before, lens.opt_conditions, sizeof before), 0);
    EXPECT_DOUBLE_EQ(surfaces[2].cv, -0.02);
    EXPECT_EQ(tol_compensating, 0);
}

// A second "tolop" holds the real image height of the axial chief ray. Independent: an exact
// sphere trace in python3 (the decentred or tilted sphere intersected and refracted in the
// meridional plane, the image at the paraxial focus).
TEST_F(TolChange, DecentresAndTiltsMoveTheChiefRayAsTheExactTraceDoes)
{
    singlet();
    ASSERT_EQ(run({"RST NEW", "F 1 0", "R 1 0 0", "R 2 -1 0", "END", "OPE NEW",
                   "O 1 \"EFL(1,2)-100\" 1 \"tolop\"", "O 2 \"RY(1,1)\" 1 \"tolop\"", "END"}),
              0)
        << message_buffer_text();
    const struct {
        const char* name;
        int code, surface, field;
        double change, tolerance;
    } cases[] = {
        {"dct s2", 10, 2, tol_field::dct, 0.024566757, 1e-7},
        {"tlt s2", 12, 2, tol_field::tlt, 0.021438521, 1e-7},
        {"cdy s1", 15, 1, tol_field::cdy, 0.0500000, 1e-7},
        {"cca s1", 19, 1, tol_field::cca, 0.0407332, 1e-7},
        {"cca s2", 19, 2, tol_field::cca, 0.0421700, 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolerance(c.surface, c.field, 0.05);
        char line[40];
        std::snprintf(line, sizeof line, "change_table %d", c.code);
        ASSERT_EQ(run1(line), 0) << message_buffer_text();
        const tol_change_entry& e = entry(c.code, c.surface);
        ASSERT_NE(e.present, 0);
        EXPECT_EQ(e.failed, 0);
        const double p = tolop(c.code, c.surface, 0, 1), m = tolop(c.code, c.surface, 1, 1);
        EXPECT_NEAR(std::fabs(p), c.change, c.tolerance);
        EXPECT_NEAR(std::fabs(m), c.change, c.tolerance);
        EXPECT_LT(p * m, 0.0);
        if (c.code == 10) {
            EXPECT_EQ(e.present, 2);
        }
    }
}

TEST_F(TolChange, ASecondRunCallsNoMemberAndAGroupOnlyTheMissingOnes)
{
    singlet();
    zero_defaults();
    surfaces[1].tolerances->values[tol_field::rdt] = 0.1;
    surfaces[1].tolerances->values[tol_field::cct] = 0.5;
    ASSERT_EQ(run1("change_table 1"), 0) << message_buffer_text();
    const long after_first = tol_changes.member_calls;
    ASSERT_EQ(run1("change_table 1"), 0) << message_buffer_text();
    EXPECT_EQ(tol_changes.member_calls, after_first);
    ASSERT_EQ(run1("change_table 27"), 0) << message_buffer_text();
    // group 27: codes 1, 2, 4, 5/6, 7, 8, 9 of both surfaces and the image, less code 1 of
    // the three (computed by the first run, two of them without a tolerance)
    const long group_calls = tol_changes.member_calls - after_first;
    EXPECT_EQ(group_calls, 3 * 7 - 3);
    EXPECT_EQ(entry(4, 1).present, 1);
    ASSERT_EQ(run1("allowed_tolerances 27 0.01"), 0) << message_buffer_text();
    EXPECT_EQ(tol_changes.member_calls, after_first + group_calls);
}

TEST_F(TolChange, RefusedArguments)
{
    singlet();
    EXPECT_NE(failure_of("change_table 30").find("30 is outside 1 to 29"), std::string::npos);
    EXPECT_NE(failure_of("tolerance_changes 2 1").find("2 is outside 0 to 1"), std::string::npos);
    EXPECT_EQ(failure_of("tolerance_changes 0 1"), "");
}

// A full lens refuses every item that inserts surfaces, before anything changes; the other
// entries are computed and the run reports the first refusal after its tables.
TEST_F(TolChange, AFullLensRefusesTheInsertingItemsAndComputesTheRest)
{
    singlet();
    ASSERT_EQ(set_current_surface(1), 0);
    ASSERT_EQ(run1("tla 0.01"), 0) << message_buffer_text();
    while (lens.imsnbr < max_surfaces()) ASSERT_EQ(surface_insert(lens.imsnbr), 0);
    update();
    zero_defaults();
    for (const int f : {tol_field::rdt, tol_field::dzt, tol_field::tlt, tol_field::cdy})
        surfaces[1].tolerances->values[f] = 0.05;
    const int surfaces_before = lens.imsnbr;
    const std::string before = lens_text();
    EXPECT_NE(failure_of("change_table 29").find("Max_surfaces"), std::string::npos);
    EXPECT_EQ(lens.imsnbr, surfaces_before);
    EXPECT_EQ(entry(1, 1).computed, 1);
    EXPECT_EQ(entry(1, 1).present, 1);
    for (const int code : {7, 12, 15}) {
        EXPECT_EQ(entry(code, 1).computed, 0) << code;
        EXPECT_EQ(entry(code, 1).present, 0) << code;
    }
    EXPECT_EQ(lens_text(), before);
}

// After every member the lens file is the same text as before, on the Cooke triplet with
// user items, a fold mirror with its bend flag, a surface returning to itself, a thickness
// variable behind an element and a thickness pickup.
TEST_F(TolChange, EveryMemberRestoresTheLensExactly)
{
    std::vector<const char*> lines = {"EBR 6.25", "ANG 20", "WV 0.58756 0.48613 0.65627"};
    const auto& surfaces_lines = cooke_triplet_surface_lines();
    lines.insert(lines.end(), surfaces_lines.begin(), surfaces_lines.end() - 1);
    for (const char* l : {"th 10", "nxt", "rfl", "tla 45", "ben", "th 10", "nxt", "th 5", "nxt"})
        lines.push_back(l);
    for (const char* l : lines) ASSERT_EQ(failure_of(l), "") << l;
    ASSERT_EQ(lens.imsnbr, 9);
    ASSERT_EQ(set_current_surface(3), 0);
    ASSERT_EQ(run({"dcy 0.2", "rco 3"}), 0) << message_buffer_text();
    ASSERT_TRUE(surfaces[3].return_coords && surfaces[3].return_coords->pickup_source == 3);
    ASSERT_EQ(surfaces[7].ben, 1);
    // Surface 4's air space copies surface 2's, less 0.5.
    surfaces[4].thtyp = thickness_kind::pickup_plus;
    surfaces[4].thpksn1 = 2;
    surfaces[4].thdat = -0.5;
    ASSERT_EQ(run({"VAR NEW", "V 1 2 0 TH", "V 2 3 0 CV", "END", "OPE NEW",
                   "O 1 \"EFL(1,6)\" 1 \"tolop\"", "END", "udc 1 2 0.01 0.02", "ush 3 4 0.05",
                   "utl 5 6 0.01 0.02 4 0.1 0.2 0.3", "ubr 1 6 0.03 1 0 0 0"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(numugt, 4);
    update();
    ASSERT_EQ(tol_prepare_surfaces(0), 0);
    const int surfaces_before = lens.imsnbr;
    ASSERT_EQ(tol_change_tables_alloc(1), 0);
    ASSERT_EQ(tol_change_buffers_alloc(), 0);
    tol_changes.tolop_count = 0;
    tol_save_variables();
    std::vector<int> marks(static_cast<size_t>(lens.imsnbr + 1), 0);
    mark_lens_elements(marks.data(), lens.imsnbr);
    for (int s = 1; s <= lens.imsnbr; ++s) {
        tolerance_record& r = *surfaces[s].tolerances;
        for (int f = 0; f < tol_field::count; ++f)
            if (std::fabs(r.values[f]) < 1e-40) r.values[f] = f == tol_field::vnt ? 1 : 0.01;
    }
    const std::string with_tolerances = lens_text();
    for (int code = 1; code <= 26; ++code) {
        const int last = code >= 21 ? numugt - 1 : lens.imsnbr;
        for (int i = code >= 21 ? 0 : 1; i <= last; ++i) {
            SCOPED_TRACE(testing::Message() << "code " << code << " index " << i);
            tol_change_entry* e = tol_change_entry_at(code, i);
            ASSERT_NE(e, nullptr);
            tol_change_entry_reset(*e);
            const int r = tol_perturb_member(code, i, marks.data(), tol_item::group_all);
            EXPECT_TRUE(r == 0) << r << " " << message_buffer_text();
            EXPECT_EQ(lens.imsnbr, surfaces_before);
            ASSERT_EQ(lens_text(), with_tolerances);
            for (int s = 0; s <= lens.imsnbr; ++s)
                ASSERT_NE(surfaces[s].rn, tolerance_index_array) << s;
        }
    }
}

}  // namespace
