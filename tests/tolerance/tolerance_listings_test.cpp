// The surface, element and item listings on the sample singlet: every number is the default
// that the size-class tables give, worked out by hand ("Independent:").
#include "tests/editing/entry_fixture.h"

#include <sstream>

#include "lens/tolerance_services.h"
#include "runtime/messages.h"
#include "tolerance/install.h"
#include "tolerance/data/tolerance_listings.h"
#include "messages/tolerance.h"

namespace {

class TolListing : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        tolerance_install();
    }
    void TearDown() override { tolerance_service = tolerance_services{}; }
    // The sample singlet (R 50 / -50, 5 mm of N-BK7, image at the paraxial focus) with the
    // aperture radius `ap` on both surfaces and three wavelengths.
    static void singlet_ap(const char* ap)
    {
        const std::string a = std::string("ap ") + ap;
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "nxt", "rd 50", "th 5", "gla N-BK7", a.c_str(),
                       "nxt", "rd -50", a.c_str(), "py 0", "nxt"}),
                  0)
            << message_buffer_text();
        update();
        ASSERT_EQ(lens.numw, 3);
    }
    static std::vector<std::string> words(const std::string& line)
    {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        return w;
    }
    // The words of the lines that follow the line of surface s ("%3d" then a blank).
    static std::vector<std::string> line_of(int s, int offset = 0)
    {
        char head[8];
        std::snprintf(head, sizeof head, "%3d ", s);
        const auto& l = entry_lines();
        for (size_t i = 0; i < l.size(); ++i)
            if (l[i].rfind(head, 0) == 0 && i + offset < l.size()) return words(l[i + offset]);
        ADD_FAILURE() << "no line of surface " << s << "\n" << all_lines();
        return {};
    }
    static std::string listing(const char* command)
    {
        entry_lines().clear();
        EXPECT_EQ(run1(command), 0) << message_buffer_text();
        return all_lines();
    }
};

}  // namespace

// Independent: D = 25 mm is class 1: 10 and 2 fringes, 0.2 mm thickness, 20' wedge =
// 0.3333 degrees; rnt 0.001 and vnt 0.8 behind glass with three wavelengths, none behind air.
TEST_F(TolListing, SurfaceDefaultsOfTheSinglet)
{
    singlet_ap("12.5");
    const std::string text = listing("list_tolerances");
    const std::vector<std::string> s1 = line_of(1), s1b = line_of(1, 1);
    const std::vector<std::string> expect1 = {"1",      "50.0000", "--",     "10.00",
                                              "2.00",   "5.0000",  "0.2000", "N-BK7",
                                              "0.0010", "--",      "0.3333"};
    EXPECT_EQ(s1, expect1) << text;
    const std::vector<std::string> expect1b = {"--", "--", "--", "--", "0.8000", "--", "0.3333"};
    EXPECT_EQ(s1b, expect1b) << text;
    const std::vector<std::string> s2 = line_of(2), s2b = line_of(2, 1);
    ASSERT_EQ(s2.size(), 11u) << text;
    EXPECT_EQ(s2[3], "10.00");
    EXPECT_EQ(s2[6], "0.2000");
    EXPECT_EQ(s2[8], "--");  // rnt behind air
    ASSERT_EQ(s2b.size(), 7u) << text;
    EXPECT_EQ(s2b[4], "--");  // vnt behind air
    EXPECT_EQ(text.find('*'), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

// Independent: D = 50 mm is class 2: the default fringes count over 30 mm and are marked.
TEST_F(TolListing, ClassTwoFringesAreMarked)
{
    singlet_ap("25");
    const std::string text = listing("list_tolerances");
    const std::vector<std::string> s1 = line_of(1);
    ASSERT_GE(s1.size(), 5u) << text;
    EXPECT_EQ(s1[3], "10.00*");
    EXPECT_EQ(s1[4], "2.00*");
    EXPECT_NE(text.find(msg_text(-3353, nullptr)), std::string::npos) << text;
    EXPECT_EQ(text.find(msg_text(-3354, nullptr)), std::string::npos) << text;
}

// Independent: w = 20' x 2.908882e-4 rad per minute; M = (w1 + w2)/2 / |1/50 + 1/50| =
// 0.1454441 -> 0.15 in steps of 0.01; tilt M |c1| = 2.908882e-3 rad = 0.1666667 deg -> 0.17,
// = 10 minutes. Class 2 (10'): M = 0.0727221 -> 0.07, tilt 5' = 0.0833 deg -> 0.08.
TEST_F(TolListing, ElementDefaults)
{
    const struct {
        const char* ap;
        const char* unit;
        double decentre, tilt;
    } cases[] = {{"12.5", "ttun deg", 0.15, 0.17},
                 {"12.5", "ttun min", 0.15, 10.0},
                 {"25", "ttun deg", 0.07, 0.08}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ap) + " " + c.unit);
        lens_new();
        singlet_ap(c.ap);
        ASSERT_EQ(run1(c.unit), 0) << message_buffer_text();
        const std::string text = listing("list_element_tolerances");
        const std::vector<std::string> s1 = line_of(1);
        ASSERT_EQ(s1.size(), 7u) << text;
        EXPECT_NEAR(std::strtod(s1[1].c_str(), nullptr), c.decentre, 1e-9);  // cdy
        EXPECT_NEAR(std::strtod(s1[2].c_str(), nullptr), c.decentre, 1e-9);  // cdx
        EXPECT_NEAR(std::strtod(s1[5].c_str(), nullptr), c.tilt, 1e-9);      // cca
        EXPECT_NEAR(std::strtod(s1[6].c_str(), nullptr), c.tilt, 1e-9);      // ccb
        EXPECT_EQ(line_of(2).size(), 5u) << text;  // the last surface: no decentres
    }
}

TEST_F(TolListing, ElementListingNeedsAnElement)
{
    ASSERT_EQ(run({"nxt", "th 10", "nxt"}), 0);
    update();
    EXPECT_NE(run1("list_element_tolerances"), 0);
    ASSERT_FALSE(entry_errors().empty());
    EXPECT_NE(entry_errors().back().find(msg_text(msg_tolerance_listings_no_element, nullptr)),
              std::string::npos);
}

// A cemented doublet: only its first and last surfaces are listed.
TEST_F(TolListing, CementedDoubletListsItsOuterSurfaces)
{
    ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla N-BK7", "ap 10", "nxt", "rd -40", "th 2", "gla F2",
                   "ap 10", "nxt", "rd -200", "ap 10", "py 0", "nxt"}),
              0)
        << message_buffer_text();
    update();
    const std::string text = listing("list_element_tolerances");
    EXPECT_NE(text.find("  1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("\n  2 "), std::string::npos) << text;
    EXPECT_NE(text.find("  3 "), std::string::npos) << text;
}

TEST_F(TolListing, ItemListing)
{
    singlet_ap("12.5");
    std::string text = listing("list_tolerance_items");
    EXPECT_NE(text.find(msg_text(-3469, nullptr)), std::string::npos) << text;
    ASSERT_EQ(run({"udc 1 2 0.05 0.02", "utl hld 1 2 0.1 0.2 1 0 0 3"}), 0)
        << message_buffer_text();
    text = listing("list_tolerance_items");
    EXPECT_NE(text.find("  1  UDC   1   2"), std::string::npos) << text;
    EXPECT_NE(text.find("  2  UTL   1   2"), std::string::npos) << text;
}
