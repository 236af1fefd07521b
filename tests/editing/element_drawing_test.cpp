// Element drawing data: records made by the commands hold the class-0 defaults, the commands
// store what the lens file writes, eligibility follows the media, and the element values of
// a singlet come from its glass and surfaces (N-BK7: nd 1.5168, Vd 64.17).
#include "tests/editing/entry_fixture.h"

#include <string>

#include "editing/element_drawing.h"

extern int cursnbr;

namespace {

// Each test starts from the singlet with surface 1 current, so the elm commands typed without a
// surface number fill the record that record() reads.
class DrawingTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        singlet();
        update();
        // The last "nxt" of singlet() leaves the entry at surface 3, the image, so the front of
        // the glass has to be made current again.
        set_current_surface(1);
    }
    // Dereferences the pointer unchecked: a command or drawing_record_ensure must have made the
    // record first.
    static element_drawing_record& record() { return *surfaces[1].element_drawing; }
};

}  // namespace

// With no diameter known the record starts at 0 and takes the defaults of the smallest size class.
// The reference r is bound once, so the later checks also rely on elmmed changing the record in
// place instead of replacing it.
TEST_F(DrawingTest, RecordOfACommandHoldsTheClassZeroDefaults)
{
    ASSERT_EQ(run1("elmttl \"Lens\" \"P-1\" \"1 Jan 2026\" 1"), 0) << message_buffer_text();
    const element_drawing_record& r = record();
    EXPECT_EQ(r.diameter, 0.0);
    EXPECT_EQ(r.diameter_tol_plus, 0.2);
    EXPECT_EQ(r.diameter_tol_minus, 0.2);
    EXPECT_EQ(r.bubble_count, 3);
    EXPECT_EQ(r.bubble_size, 0.16);
    EXPECT_EQ(r.stress_birefringence, 20);
    EXPECT_EQ(r.inhomogeneity_class, 1);
    for (const element_drawing_side* s : {r.first_side, r.second_side}) {
        EXPECT_EQ(s->chamfer_min, 0.1);
        EXPECT_EQ(s->chamfer_max, 0.3);
        EXPECT_EQ(s->imperfection_count, 3);
    }
    EXPECT_STREQ(r.title, "Lens");
    EXPECT_STREQ(r.part_number, "P-1");
    EXPECT_STREQ(r.date, "1 Jan 2026");
    EXPECT_EQ(r.datum_axis, 1);
    // A later diameter does not bring the size defaults back.
    ASSERT_EQ(run1("elmmed 40 0.3 0.25 5 0 0 0 0 0 2"), 0) << message_buffer_text();
    // The first two numbers of elmmed are the diameter and its plus tolerance, and the tenth is
    // the scale code. The minus tolerance is an optional eleventh.
    EXPECT_EQ(r.diameter, 40.0);
    EXPECT_EQ(r.diameter_tol_plus, 0.3);
    EXPECT_EQ(r.diameter_tol_minus, 0.3);  // no minus tolerance: the plus one
    EXPECT_EQ(r.first_side->chamfer_min, 0.1);
    // A negative minus tolerance counts as not given: -1 leaves 0.3 standing, while the 0.1 of the
    // next command is stored.
    ASSERT_EQ(run1("elmmed 40 0.3 0.25 5 0 0 0 0 0 2 -1"), 0);
    EXPECT_EQ(r.diameter_tol_minus, 0.3);
    ASSERT_EQ(run1("elmmed 40 0.3 0.25 5 0 0 0 0 0 2 0.1"), 0);
    EXPECT_EQ(r.diameter_tol_minus, 0.1);
    EXPECT_EQ(r.scale_code, 2);
}

// The size passed is half the diameter: 12.5 selects the class of a 25 mm element, and 50.0 that
// of 100 mm. The second call overwrites what the first one set, on the same record.
TEST_F(DrawingTest, SizeDefaultsOfA25MillimetreElement)
{
    ASSERT_EQ(drawing_record_ensure(surfaces[1]), 0);
    element_drawing_record& r = record();
    drawing_defaults_by_size(r, 12.5);
    EXPECT_EQ(r.diameter_tol_plus, 0.5);
    EXPECT_EQ(r.bubble_count, 5);
    EXPECT_EQ(r.bubble_size, 0.25);
    EXPECT_EQ(r.stress_birefringence, 20);
    EXPECT_EQ(r.striae_class, 1);
    EXPECT_EQ(r.second_side->chamfer_min, 0.2);
    EXPECT_EQ(r.second_side->chamfer_max, 0.4);
    EXPECT_EQ(r.second_side->imperfection_size, 0.25);
    drawing_defaults_by_size(r, 50.0);  // 100 mm is the top of class 2
    EXPECT_EQ(r.diameter_tol_plus, 1.0);
    EXPECT_EQ(r.stress_birefringence, 0);
}

TEST_F(DrawingTest, ChamferAsWidthAndToleranceOrAsLimits)
{
    const struct {
        const char* line;
        double min, max;
    } cases[] = {{"elmsf1 1 0.3 0.1 0.25 4 0", 0.2, 0.4},
                 {"elmsf1 1 0.3 0.1 0.25 4 1", 0.3, 0.1},
                 {"elmsf1 1 0.5 0 0.25 4 0", 0.5, 0.0}};
    for (const auto& c : cases) {
        ASSERT_EQ(run1(c.line), 0) << c.line << message_buffer_text();
        // The limits are compared with a margin because 0.3 - 0.1 is not exactly 0.2 in binary
        // floating point.
        EXPECT_NEAR(record().first_side->chamfer_min, c.min, 1e-15) << c.line;
        EXPECT_NEAR(record().first_side->chamfer_max, c.max, 1e-15) << c.line;
        EXPECT_EQ(record().first_side->imperfection_count, 4);
    }
    // Side 3 is ignored without an error: the command still returns 0, and side 2 keeps its
    // default chamfer of 0.1 instead of taking the 9.
    ASSERT_EQ(run1("elmsf1 3 9 9 9 9 0"), 0);  // neither side: nothing changes
    EXPECT_EQ(record().second_side->chamfer_min, 0.1);
    ASSERT_EQ(run({"elmsf2 2 0.5 1 0.1 0.2 0.3", "elmsf3 2 0.4 0.6 2 3 49 1 7 8",
                   "elmsf4 2 \"AR\" \"10 J/cm2\""}),
              0);
    // The distinct numbers show which argument lands in which field: in elmsf3 the two sizes come
    // first, then the two counts, then the test character, and the final 8 is setting4.
    const element_drawing_side& s = *record().second_side;
    EXPECT_EQ(s.edge_chip_size, 0.5);
    EXPECT_EQ(s.rms_asymmetric, 0.3);
    EXPECT_EQ(s.long_scratch_size, 0.4);
    EXPECT_EQ(s.coating_imperfection_size, 0.6);
    EXPECT_EQ(s.long_scratch_count, 2);
    EXPECT_EQ(s.coating_imperfection_count, 3);
    EXPECT_EQ(s.test_character, 49);
    EXPECT_EQ(s.setting4, 8);
    EXPECT_STREQ(s.coating, "AR");
    EXPECT_STREQ(s.laser_damage, "10 J/cm2");
}

// Whole strings are compared, so the test also shows that the terminator directly follows the cut
// text: 35 characters for the title, 15 for the part number and date, 32 for each side text.
TEST_F(DrawingTest, TextsAreCutToTheirFields)
{
    const std::string hundred(100, 'x');
    const std::string line = "elmttl \"" + hundred + "\" \"" + hundred + "\" \"" + hundred + "\" 0";
    ASSERT_EQ(run1(line.c_str()), 0) << message_buffer_text();
    EXPECT_EQ(std::string(record().title), std::string(35, 'x'));
    EXPECT_EQ(std::string(record().part_number), std::string(15, 'x'));
    EXPECT_EQ(std::string(record().date), std::string(15, 'x'));
    const std::string sides = "elmsf4 1 \"" + hundred + "\" \"" + hundred + "\"";
    ASSERT_EQ(run1(sides.c_str()), 0);
    EXPECT_EQ(std::string(record().first_side->coating), std::string(32, 'x'));
    EXPECT_EQ(std::string(record().first_side->laser_damage), std::string(32, 'x'));
}

// The elmdf commands fill the lens-wide defaults and mark them in use; a record made afterwards
// copies them. The record is therefore ensured only after all three commands have run.
TEST_F(DrawingTest, LensWideDefaultsSeedNewRecords)
{
    ASSERT_EQ(run({"elmdf1 0.1 0.2 0.3 0.4 0.5 0.6", "elmdf2 1 2 3 4 5 6 7 8 9",
                   "elmdf3 \"MgF2\" \"5 J\""}),
              0)
        << message_buffer_text();
    EXPECT_EQ(element_drawing_defaults.in_use, 1);
    ASSERT_EQ(drawing_record_ensure(surfaces[1]), 0);
    const element_drawing_record& r = record();
    // The nine integers of elmdf2 are split between the record and its sides: the first and eighth
    // go to the record, while the third, sixth, seventh and ninth are read back from a side.
    EXPECT_EQ(r.setting1, 1);
    EXPECT_EQ(r.scale_code, 8);
    const element_drawing_side& s = *r.second_side;
    EXPECT_EQ(s.coating_imperfection_size, 0.1);
    EXPECT_EQ(s.rms_asymmetric, 0.6);
    EXPECT_EQ(s.coating_imperfection_count, 3);
    EXPECT_EQ(s.setting4, 6);
    EXPECT_EQ(s.test_character, 7);
    EXPECT_EQ(s.setting5, 9);
    EXPECT_STREQ(s.coating, "MgF2");
    EXPECT_STREQ(s.laser_damage, "5 J");
    // Today's date, in the C locale's month names.
    const std::string date = r.date;
    // The shortest form, such as "1 Jan 2026", has 10 characters.
    EXPECT_GE(date.size(), 10u);
    bool english = false;
    for (const char* m :
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
        english |= date.find(m) != std::string::npos;
    EXPECT_TRUE(english) << date;
}

// Pruning follows eligibility: the record survives while glass follows surface 1, and is dropped
// with its pointer set to null once "air" has replaced the glass.
TEST_F(DrawingTest, EligibilityAndPruning)
{
    EXPECT_EQ(drawing_surface_eligible(0), 0);
    EXPECT_EQ(drawing_surface_eligible(1), 1);  // glass after, no decentre next
    EXPECT_EQ(drawing_surface_eligible(2), 0);  // the last surface before the image
    ASSERT_EQ(run1("elmttl \"a\" \"b\" \"c\" 0"), 0);
    drawing_records_prune(0);
    EXPECT_NE(surfaces[1].element_drawing, nullptr);
    ASSERT_EQ(run1("air"), 0) << message_buffer_text();
    update();
    EXPECT_EQ(drawing_surface_eligible(1), 0);
    drawing_records_prune(0);
    EXPECT_EQ(surfaces[1].element_drawing, nullptr);
}

TEST_F(DrawingTest, SingletElementData)
{
    // Apertures are semi-diameters, so 10 on surface 1 and 4 on surface 2 become outer diameters
    // of 20 and 8.
    ASSERT_EQ(run({"ap 10", "nxt", "ap 4"}), 0);
    update();
    ASSERT_EQ(drawing_record_ensure(surfaces[1]), 0);
    element_data d{};
    // Collecting fills d and also writes to the record, whose diameter is still 0 here and is
    // raised to 20, the larger of the two sides.
    element_data_collect(1, &d);
    EXPECT_EQ(d.centre_thickness, 5.0);
    EXPECT_NEAR(d.index, 1.516800, 1e-6);
    EXPECT_NEAR(d.abbe, 64.17, 1e-9);
    EXPECT_NEAR(d.wavelength_nm, 587.6, 1e-9);
    EXPECT_EQ(d.index_tol, 0.001);
    EXPECT_EQ(d.abbe_tol, 0.8);
    EXPECT_EQ(d.thickness_tol, 0.2);  // 20 mm: class 1
    EXPECT_NE(std::string(d.glass_text).find("N-BK7"), std::string::npos) << d.glass_text;
    EXPECT_EQ(d.left.surface, 1);
    EXPECT_EQ(d.left.radius, 50.0);
    EXPECT_EQ(d.right.radius, -50.0);
    EXPECT_EQ(d.left.kind, 0);
    EXPECT_EQ(d.left.outer_diameter, 20.0);
    EXPECT_EQ(d.right.outer_diameter, 8.0);
    // Fringes and centring follow the size class of each side by itself, so the two faces of one
    // element can differ.
    EXPECT_EQ(d.left.fringes, 10);  // 20 mm: class 1
    EXPECT_EQ(d.left.irregularity, 2);
    EXPECT_EQ(d.left.centring_minutes, 20);
    EXPECT_EQ(d.right.fringes, 5);  // 8 mm: class 0
    EXPECT_EQ(d.right.centring_minutes, 30);
    EXPECT_EQ(record().diameter, 20.0);  // raised to the outer diameter
}
