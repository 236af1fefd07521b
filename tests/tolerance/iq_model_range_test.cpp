// The image-quality tolerancing tables on the Cooke triplet at full field, 40 c/mm, with the
// class defaults and a radius tolerance of 0.1 on surface 3: no MTF with its listed change
// leaves 0..1, in the item tables and in the statistics of both engines, and a row closes
// with the mark "!" exactly where its own printed model leaves its range, with one footnote
// under each table that has such a row.
//
// Independent: the rule is applied here to the numbers each row prints (the plus and minus
// changes and, with the detail option, the second- and first-order terms a and b): an MTF item
// is out of range when a change a + b or a - b is larger than the nominal M0 or takes the MTF
// past 0..1, or when |a| > |b| and |a| >= 0.1 M0; an RMS item when the change of the RMS
// exceeds the nominal RMS W0 or the square V0^2 + a +- b is negative. A listed MTF change is
// a +- b held within -M0 .. 1 - M0; a listed RMS change sqrt(max(0, V0^2 + a +- b)) - W0. A
// mean m and deviation s of an MTF within 0..1 satisfy 0 <= M0 + m <= 1 and s^2 <= u (1 - u),
// u = M0 + m (the largest variance of a measure within 0..1 of mean u).
#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "diffops/install.h"
#include "lens/condition_records.h"
#include "lens/tolerance_services.h"
#include "lensfile/lens_reader.h"
#include "optim/install.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "tests/diffops/diffops_fixture.h"
#include "tolerance/install.h"
#include "tolerance/iq/install.h"
#include "tolerance/iq/iq_engine1.h"
#include "tolerance/iq/iq_engine2.h"
#include "tolerance/iq/iq_setup.h"
#include "tolerance/data/tolerance_records.h"

namespace {

// One row of an item table with the detail columns.
struct detail_row {
    std::string table;
    int surface = 0;
    double plus = 0.0, minus = 0.0, a = 0.0, b = 0.0;
    bool marked = false;
};

// A printed number, the dash of an exact zero as 0.
double number(const std::string& s) { return s == "--" ? 0.0 : std::stod(s); }

int keep_going(int, const char*) { return 0; }

class IqModelRange : public DiffopsTest {
protected:
    static void SetUpTestSuite()
    {
        DiffopsTest::SetUpTestSuite();
        optimiser_install();
        tolerance_install();
        tolerance_iq_install();
        diffops_install();
    }
    void SetUp() override
    {
        DiffopsTest::SetUp();
        message_output_service.question_box = keep_going;
    }
    void TearDown() override
    {
        message_output_service.question_box = nullptr;
        tol_iq2_release();
        tol_iq2.stale = 1;
        DiffopsTest::TearDown();
    }
    // The ray set's field points at (0, fby, 0), each with the full pupil and weight 1.
    static void field_points(const std::vector<double>& fby)
    {
        ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
        while (fptmax < static_cast<int>(fby.size()))
            ASSERT_EQ(opt_rayset_insert(rayset_kind::field_point, fptmax), 0);
        fptmax = static_cast<int>(fby.size());
        for (size_t i = 0; i < fby.size(); i++) {
            field_point_record& p = field_point_table[i];
            p = field_point_record{};
            p.fby = fby[i];
            p.pupil_x_min = p.pupil_y_min = -1.0;
            p.pupil_x_max = p.pupil_y_max = 1.0;
            p.weight = 1.0;
        }
    }
    static void triplet()
    {
        lens_new();
        const std::string path = std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len";
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
        ASSERT_EQ(tol_iq_setup(), 0);
        tolerance_record* t = tol_record_ensure(3);
        ASSERT_NE(t, nullptr);
        t->values[tol_field::rdt] = 0.1;
        preference_set_flag(65, 1);  // zeros print as numbers
    }
    static std::vector<std::string> lines() { return entry_lines(); }
    // The first number after `label` on a printed line.
    static double value_after(const std::string& label)
    {
        for (const std::string& l : entry_lines()) {
            const size_t p = l.find(label);
            if (p == std::string::npos) continue;
            return number(
                std::regex_replace(l.substr(p + label.size()), std::regex("^\\s*(\\S+).*$"), "$1"));
        }
        ADD_FAILURE() << "no line with " << label;
        return 0.0;
    }
    // Engine 1's detail rows, the tables (title: the line before the column heading) and,
    // per table, how many footnote lines follow its RSS line and whether any other line is
    // one.
    static std::vector<detail_row> engine1_rows(const std::string& footnote, int* bad_notes)
    {
        static const std::regex row(
            "^\\s+(\\d+)\\s+\\S+?H?\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)(\\s+!)?\\s*$");
        std::vector<detail_row> rows;
        const std::vector<std::string>& l = entry_lines();
        std::string table;
        bool table_marked = false;
        *bad_notes = 0;
        for (size_t i = 0; i < l.size(); i++) {
            if (l[i].rfind("SRF ", 0) == 0 && i >= 2) {
                table = l[i - 2];
                table_marked = false;
                continue;
            }
            std::smatch m;
            if (!table.empty() && std::regex_match(l[i], m, row)) {
                detail_row r;
                r.table = table;
                r.surface = std::stoi(m[1]);
                r.plus = number(m[2]);
                r.minus = number(m[3]);
                r.a = number(m[4]);
                r.b = number(m[5]);
                r.marked = m[6].matched;
                table_marked = table_marked || r.marked;
                rows.push_back(r);
                continue;
            }
            if (l[i].rfind(" RSS", 0) == 0) {
                const bool note = i + 1 < l.size() && l[i + 1] == footnote;
                if (note != table_marked) ++*bad_notes;
                if (note) i++;
                table.clear();
                continue;
            }
            if (l[i].rfind("! ", 0) == 0) ++*bad_notes;
        }
        return rows;
    }
    static const detail_row* find_row(const std::vector<detail_row>& rows, const std::string& table,
                                      int surface)
    {
        for (const detail_row& r : rows)
            if (r.table.find(table) != std::string::npos && r.surface == surface) return &r;
        return nullptr;
    }
};

constexpr const char* mtf_note =
    "! Model out of range (change beyond the nominal, or 2nd order above 1st): re-trace with "
    "change_table.";
constexpr const char* rms_note =
    "! Model out of range (RMS change beyond the nominal, or square below 0): re-trace with "
    "change_table.";

// Whether the printed model of an MTF row leaves its range, away from the rule's edges by
// more than the printing's 1e-6; -1 too near an edge to say.
int mtf_rule(const detail_row& r, double M0)
{
    const double p = r.a + r.b, m = r.a - r.b;
    const double margins[] = {std::fabs(p) - M0, std::fabs(m) - M0, M0 + p - 1.0, M0 + m - 1.0};
    bool out = false, edge = false;
    for (const double d : margins) {
        out = out || d > 0.0;
        edge = edge || std::fabs(d) < 1e-5;
    }
    const double a = std::fabs(r.a), b = std::fabs(r.b);
    const bool second = a > b && a >= 0.1 * M0;
    edge = edge || std::fabs(a - b) < 1e-5 || std::fabs(a - 0.1 * M0) < 1e-5;
    if (edge) return -1;
    return out || second ? 1 : 0;
}

TEST_F(IqModelRange, EngineOneMtfTablesStayWithinZeroAndOneAndMarkTheirModelsOutOfRange)
{
    ASSERT_NO_FATAL_FAILURE(triplet());
    entry_lines().clear();
    ASSERT_EQ(run1("iq_tolerance_mtf_tangential 0 1 29 1 1 40 9 0.01 1.0 0 0 0 0 1 1"), 0)
        << message_buffer_text();
    const double M0 = value_after("Nominal MTF");
    ASSERT_GT(M0, 0.1);
    int bad_notes = 0;
    const std::vector<detail_row> rows = engine1_rows(mtf_note, &bad_notes);
    ASSERT_GT(rows.size(), 40u);
    EXPECT_EQ(bad_notes, 0) << "one footnote under each table with a marked row, none elsewhere";
    int marked = 0;
    for (const detail_row& r : rows) {
        SCOPED_TRACE(r.table + " " + std::to_string(r.surface));
        for (const double d : {r.plus, r.minus}) {
            EXPECT_GE(M0 + d, -1e-6);
            EXPECT_LE(M0 + d, 1.0 + 1e-6);
        }
        EXPECT_NEAR(r.plus, std::clamp(r.a + r.b, -M0, 1.0 - M0), 2e-6);
        EXPECT_NEAR(r.minus, std::clamp(r.a - r.b, -M0, 1.0 - M0), 2e-6);
        const int rule = mtf_rule(r, M0);
        if (rule >= 0) {
            EXPECT_EQ(r.marked, rule == 1);
        }
        marked += r.marked ? 1 : 0;
    }
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, static_cast<int>(rows.size()));
    // The items the model cannot follow: the radius of surface 3 (the model -1.21 x^2 -
    // 0.09 x, the lens re-traced -0.055 / +0.152) and the tilt of surface 4.
    for (const auto& [table, surface] :
         {std::pair<std::string, int>{"(RDT)", 3}, std::pair<std::string, int>{"(TLT)", 4}}) {
        const detail_row* r = find_row(rows, table, surface);
        ASSERT_NE(r, nullptr) << table;
        EXPECT_TRUE(r->marked) << table;
    }
    // The statistics: an expected MTF and its two-sigma range within 0..1, a deviation a
    // measure within 0..1 of that mean can have.
    const double low = value_after("Range of the MTF change (two sigma)");
    const double high = value_after("  to");
    const double m = value_after("Expected change");
    const double s = value_after("standard deviation");
    for (const double d : {low, high, m}) {
        EXPECT_GE(M0 + d, -1e-6);
        EXPECT_LE(M0 + d, 1.0 + 1e-6);
    }
    const double u = M0 + m;
    EXPECT_LE(s * s, u * (1.0 - u) + 1e-6);
}

TEST_F(IqModelRange, EngineOneRmsTablesMarkTheirModelsOutOfRange)
{
    ASSERT_NO_FATAL_FAILURE(triplet());
    entry_lines().clear();
    ASSERT_EQ(run1("iq_tolerance_rms 0 1 29 1 1 9 0.01 1.0 0 0 0 0 1 1"), 0)
        << message_buffer_text();
    const double W0 = value_after("Nominal RMS wavefront error (waves)");
    const double V2 = W0 * W0;
    ASSERT_GT(W0, 0.1);
    int bad_notes = 0;
    const std::vector<detail_row> rows = engine1_rows(rms_note, &bad_notes);
    ASSERT_GT(rows.size(), 40u);
    EXPECT_EQ(bad_notes, 0);
    int marked = 0;
    for (const detail_row& r : rows) {
        SCOPED_TRACE(r.table + " " + std::to_string(r.surface));
        bool out = false, edge = false;
        for (const auto& [listed, square] :
             {std::pair{r.plus, V2 + r.a + r.b}, std::pair{r.minus, V2 + r.a - r.b}}) {
            const double d = std::sqrt(std::max(0.0, square)) - W0;
            EXPECT_NEAR(listed, d, 5e-6);
            EXPECT_GE(W0 + listed, -1e-6);
            out = out || square < 0.0 || d > W0;
            edge = edge || std::fabs(square) < 1e-5 || std::fabs(d - W0) < 1e-5;
        }
        if (!edge) {
            EXPECT_EQ(r.marked, out);
        }
        marked += r.marked ? 1 : 0;
    }
    EXPECT_LT(marked, static_cast<int>(rows.size()));
    const double m = value_after("Expected change");
    EXPECT_GE(W0 + m, -1e-6);
}

TEST_F(IqModelRange, EngineTwoMtfTablesStayWithinZeroAndOne)
{
    // Three field points; each record's item table and the summary over the records.
    ASSERT_NO_FATAL_FAILURE(triplet());
    field_points({0.0, 0.7, 1.0});
    entry_lines().clear();
    ASSERT_EQ(run1("iq_tolerance_fields_mtf_tangential 0 1 0 0 0 29 1 1 40 9 0.01 0 0 0 1 0"), 0)
        << message_buffer_text();
    static const std::regex row(
        "^ (\\w{3})\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+(\\S+)\\s+(\\S+)(\\s+!)?\\s*$");
    const std::vector<std::string>& l = entry_lines();
    double M0 = -1.0;
    int records = 0, rows = 0, marked = 0, notes = 0, tilt_marks = 0;
    bool table_marked = false;
    for (size_t i = 0; i < l.size(); i++) {
        if (l[i].rfind("Nominal MTF", 0) == 0) {
            M0 = number(std::regex_replace(l[i], std::regex("^Nominal MTF\\s+(\\S+).*$"), "$1"));
            records++;
            table_marked = false;
            continue;
        }
        std::smatch m;
        if (M0 >= 0.0 && std::regex_match(l[i], m, row)) {
            SCOPED_TRACE(l[i]);
            for (const double d : {number(m[3]), number(m[4])}) {
                EXPECT_GE(M0 + d, -1e-3);
                EXPECT_LE(M0 + d, 1.0 + 1e-3);
            }
            rows++;
            if (m[5].matched) {
                marked++;
                table_marked = true;
                if (m[1] == "TLT" && m[2] == "4" && records == 3) tilt_marks++;
            }
            continue;
        }
        if (l[i].find("RSS") != std::string::npos && M0 >= 0.0) {
            const bool note = i + 1 < l.size() && l[i + 1] == mtf_note;
            EXPECT_EQ(note, table_marked) << "record " << records;
            notes += note ? 1 : 0;
        }
        if (l[i].rfind("Range of the MTF change (two sigma)", 0) == 0) {
            const std::string tail = l[i].substr(36);
            const double low = number(std::regex_replace(tail, std::regex("^\\s*(\\S+).*$"), "$1"));
            const double high =
                number(std::regex_replace(tail, std::regex("^.*to\\s+(\\S+).*$"), "$1"));
            for (const double d : {low, high}) {
                EXPECT_GE(M0 + d, -1e-3) << l[i];
                EXPECT_LE(M0 + d, 1.0 + 1e-3) << l[i];
            }
        }
    }
    EXPECT_EQ(records, 3);
    EXPECT_GT(rows, 100);
    EXPECT_GT(marked, 0);
    EXPECT_GE(notes, 1);
    EXPECT_EQ(tilt_marks, 1) << "the tilt of surface 4 at full field";
}

}  // namespace
