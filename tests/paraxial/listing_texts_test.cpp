// The listing texts of one lens that carries every kind of special data, a non-sequential
// group, a lens array and three configurations: one text per listing code, read against the
// listings' layouts; the ranges without data, the special-data run in its order, the keyword
// command's special-data keywords, the configuration listing that gives the lens back as it
// was, the condition blocks of the other subsystems' records, and counts taken from the
// records.
#include <algorithm>
#include <sstream>

#include "lens/config_select.h"
#include "paraxial/lens_listing.h"
#include "rich_lens_fixture.h"

namespace {

// The text with the trailing blanks of each line removed.
std::string trimmed(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    return out;
}

template <class... A>
std::string message(int n, const A&... a)
{
    format_message(n, a...);
    std::string text = message_buffer;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

int lines_with(const std::string& part)
{
    const std::vector<std::string>& lines = printed_lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

// Index of the first printed line holding part, or -1.
int line_of(const std::string& part)
{
    const std::vector<std::string>& lines = printed_lines();
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
}

struct golden {
    int code;
    const char* text;
};

// Each text was read against the layout of its listing; the numbers in it are the values
// the fixture stores, and the counts derived from them are checked on their own below.
const golden golden_texts[] = {
    {308, R"(CURVATURE DATA OF THE LENS: RICH %s%n LENS
SRF       CURVATURE      THICKNESS      APERTURE RADIUS   GLASS        SPE  NOTE
  0        --        1.0000e+20    1.0000e+14             AIR

  1      0.020000      4.000000      6.000000 A      N1P50000 M * FRONT
  2     -0.020000 P    2.000000      6.000000             AIR   *

  3        --          1.000000      6.000000        N1P50000 MB*
  4           NSS      1.000000      6.000000             AIR   *
  6                    1.000000      6.000000             AIR   *

  7        --          3.000000      6.000000        N1P50000 P *
  8        --          2.000000      6.000000             AIR   *

  9        --         40.000000 S    6.000000             AIR   *

 10        --            --          1.000000
)"},
    {309, R"(RADIUS DATA OF THE LENS: RICH %s%n LENS
SRF        RADIUS        THICKNESS      APERTURE RADIUS   GLASS        SPE  NOTE
  0        --        1.0000e+20    1.0000e+14             AIR

  1     50.000000      4.000000      6.000000 A      N1P50000 M * FRONT
  2    -50.000000 P    2.000000      6.000000             AIR   *

  3        --          1.000000      6.000000        N1P50000 MB*
  4           NSS      1.000000      6.000000             AIR   *
  6                    1.000000      6.000000             AIR   *

  7        --          3.000000      6.000000        N1P50000 P *
  8        --          2.000000      6.000000             AIR   *

  9        --         40.000000 S    6.000000             AIR   *

 10        --            --          1.000000
)"},
    {311, R"(PICKUPS
  2     CVM    1          --
  7     GLA    3
)"},
    {312, R"(SOLVES
  9     PY      0.500000
)"},
    {313, R"(APERTURE DATA
SRF   TYPE     RADIUS
  0     SPC   1.0000e+14
  1     SPC     6.000000
  2     SPC     6.000000
  3     SPC     6.000000
  4     SPC     6.000000
  5     SPC     6.000000
  6     SPC     6.000000
  7     SPC     6.000000
  8     SPC     6.000000
  9     SPC     6.000000
 10     SPC     1.000000
)"},
    {314, R"(SPECIAL SURFACE DATA
  1     SFN   ADO   PDF   SFT
  2     PAS   HOE   TDC
  3     PSP
  4     SFT
  5     GRN   NAD   PPE
  6     USE   PEI
  7     PPF   LAR   PMC
  8     BDA   PID
  9     PDF
)"},
    {315, R"(CONIC AND POLYNOMIAL ASPHERIC DATA
SRF        CC            AD           AE           AF           AG
  1      -1.000000      --          --          --          --
)"},
    {316, R"(ASPHERIC SURFACE DATA
  2   ASP ASX    2 (XY POLYNOMIAL, ORDER)
      AS0       --     AS1     0.500000 AS2     1.000000 AS3     1.500000
      AS4     2.000000 AS5     2.500000
)"},
    {317, R"(DIFFRACTIVE SURFACE DATA
  1   DOE DFR   4 (RADIAL)      DOR   1 DWV      0.500000
                                                    KCO   0 KDP        --
      DF0     0.001000 DF1    -0.250000 DF2       --
  9   ZOE ZRR    2 (ZERNIKE, RADIAL) DOR  -1 DWV      0.500000
      ZRT  NO                                       KCO   0 KDP        --
      ZR0     0.500000 ZR1       --     ZR2       --
)"},
    {318, R"(SPLINE PROFILE DATA
  3   H0        --     S0        --      H1      1.000000 S1     -0.500000
      H2      2.000000 S2     -1.000000
)"},
    {319, R"(DIFFRACTIVE SURFACE DATA
  1   DOE DFR   4 (RADIAL)      DOR   1 DWV      0.500000
                                                    KCO   0 KDP        --
      DF0     0.001000 DF1    -0.250000 DF2       --
  9   ZOE ZRR    2 (ZERNIKE, RADIAL) DOR  -1 DWV      0.500000
      ZRT  NO                                       KCO   0 KDP        --
      ZR0     0.500000 ZR1       --     ZR2       --
)"},
    {320, R"(LENS ARRAYS
SURFACE 7   REGULAR ARRAY TO SURFACE 8              ONE CHANNEL DRAWN
   X SPACING    2.000000   Y SPACING    3.000000   Y OFFSET    1.500000
)"},
    {321, R"(HOLOGRAPHIC SURFACE DATA
  2     HOR  -1         HWV     0.625000
        HV1   1         HX1       --       HY1       --       HZ1   100.000000
        HV2   2         HX2       --       HY2     5.000000   HZ2  -100.000000
)"},
    {322, R"(DECENTRE AND TILT DATA
  2     DT    0         DCX     0.250000   DCY       --       DCZ       --
                        TLA     2.000000   TLB       --       TLC       --
)"},
    {323, R"(BOUNDARY DATA
SURFACE 8
  VERTEX           X            Y            Z    SURFACE
    1        1.000000     2.000000       --             8
    FACE      VERTEX 1     VERTEX 2     VERTEX 3     VERTEX 4
    1            1            2            0            0
)"},
    {324, R"(PFL AND PFM DATA
  7     PFL     0.500000   PFM     0.750000
)"},
    {325, R"(NON-SEQUENTIAL SURFACE ACTIONS
SRF    SIDE         ACTION                                  CONDITION
  5    ORD          PK 6   (AIR)                            POS
  5    REF          OBS                                     BH 2ND HIT
)"},
    {326, R"(USER-DEFINED SURFACE DATA
  6   SAG      UNM  sag[lib]
      UT1     2.000000 UT2    -3.000000
)"},
    {327, R"(EIKONAL SURFACE DATA
  6   Angle   eik   1
      EI0     0.125000
)"},
    {328, R"(JONES MATRIX DATA
SRF        AMPLITUDE        PHASE
  5      JA     1.000000      --          JB       --          --
         JC       --          --          JD     1.000000   90.000000
)"},
    {329, R"(COATINGS
  7    QWAR
)"},
    {330, R"(COATINGS
  7    QWAR
)"},
    {331, R"(INTERFEROGRAM DATA
  8    ITF fringes.int
      DATA WAVEFRONT   FORMAT 9 FRINGE ZERNIKE TERMS
  ITS     1.000000  ITR     4.000000  ITX       --      ITY       --
  ITM  Y    ITA       --
)"},
    {332, R"(GRADIENT-INDEX DATA
  5     GDT WOD (WOOD LENS)
        DTH      0.500000
       WAV         NR1
         1       1.500000
         2       1.510000
         3       1.520000
)"},
    {333, R"(SURFACE NOTES
  1    FRONT
)"},
    {334, R"(OTHER SURFACE DATA
  1     SKP   3
  4     LMO NSS  (3 surfaces)
)"},
    {335, R"(REFRACTIVE INDICES
SRF   GLASS           RN1          RN2          RN3         VNBR          TCE
  0      AIR           1.000000    1.000000    1.000000      --          --
  1      N1P50000      1.500000    1.500000    1.500000      --      236.000000
  2      AIR           1.000000    1.000000    1.000000      --      236.000000
  3      N1P50000      1.500000    1.500000    1.500000      --      236.000000
      EXTRAORDINARY EXTRA    1.600000    1.610000    1.590000   30.000000 BRY NORMALISED AXIS      --          --        1.000000
  4      AIR           1.000000    1.000000    1.000000      --      236.000000
  5      AIR           1.000000    1.000000    1.000000      --      236.000000
  6      AIR           1.000000    1.000000    1.000000      --      236.000000
  7      N1P50000      1.500000    1.500000    1.500000      --      236.000000
  8      AIR           1.000000    1.000000    1.000000      --      236.000000
  9      AIR           1.000000    1.000000    1.000000      --      236.000000
 10      IMAGE SURFACE
)"},
    {336, R"(INTERNAL TRANSMITTANCES
SRF   GLASS        ITN1      ITN2      ITN3
  0      AIR           1.000000    1.000000    1.000000
  1      N1P50000      1.000000    1.000000    1.000000
  2      AIR           1.000000    1.000000    1.000000
  3      N1P50000      1.000000    1.000000    1.000000
  4      AIR           1.000000    1.000000    1.000000
  5      AIR           1.000000    1.000000    1.000000
  6      AIR           1.000000    1.000000    1.000000
  7      N1P50000      1.000000    1.000000    1.000000
  8      AIR           1.000000    1.000000    1.000000
  9      AIR           1.000000    1.000000    1.000000
 10      IMAGE SURFACE
)"},
};

TEST_F(RichLensTest, EveryListingCodeGivesItsText)
{
    for (const golden& g : golden_texts)
        EXPECT_EQ(trimmed(listing_text(g.code)), g.text) << "listing " << g.code;
    // 310 names no listing.
    EXPECT_EQ(listing_text(310), "");
}

// The numbers the listings derive from the records: the order of a coefficient count, the
// last surface of an array or group, a surface given relative to another.
TEST_F(RichLensTest, DerivedNumbersOfTheTexts)
{
    // Order 4 of the radial kind holds three coefficients, the order 2 x-y asphere six and
    // the order 2 radial Zernike zone plate three terms: the listings print 4, 2 and 2.
    EXPECT_EQ(diffractive_counts(diffractive_kind::even_radial, 4).user, 3);
    EXPECT_EQ(asphere_counts(asphere_kind::xy_polynomial, 2).user, 6);
    EXPECT_EQ(diffractive_counts(diffractive_kind::radial_zernike, 2).user, 3);
    listing_text(317);
    EXPECT_EQ(lines_with("DOE DFR   4"), 1);
    EXPECT_EQ(lines_with("ZOE ZRR    2"), 1);
    // The coefficients reach the output-value ring: DF0 and DF1 after DOR/DWV and KCO/KDP.
    EXPECT_EQ(outbuf_value(1, 1), 0.5);
    EXPECT_EQ(outbuf_value(3, 1), 0.001);
    EXPECT_EQ(outbuf_value(3, 2), -0.25);
    // The group of 4 to 6 holds three surfaces; the array of 7 ends on 8; the reflecting
    // member aims at group surface 2, which is surface 4 + 2; the first vertex lies on the
    // surface that holds it (offset 0 from 8).
    listing_text(334);
    EXPECT_EQ(lines_with("LMO NSS  (3 surfaces)"), 1);
    listing_text(320);
    EXPECT_EQ(lines_with(message(-1750, 8)), 1);
    listing_text(325);
    EXPECT_EQ(lines_with("PK 6   (AIR)"), 1);
    // The second medium of surface 3: (1.6 - 1)/(1.61 - 1.59) = 30.
    listing_text(335);
    EXPECT_NEAR(outbuf_value(5, 4), 30.0, 1e-12);
}

// A range whose surfaces carry none of a listing's data prints the heading and the no-data
// message once each.
TEST_F(RichLensTest, ARangeWithoutDataPrintsHeadingAndNoDataMessageOnce)
{
    const struct {
        int code, heading, no_data;
    } cases[] = {
        {317, -1604, -1605}, {318, -1727, -1728}, {319, -1604, -1605}, {320, -1748, -1749},
        {321, -1586, -1587}, {322, -1588, -1589}, {323, -1743, -1744}, {324, -1758, -1759},
        {325, -1613, -1614}, {326, -1590, -1591}, {327, -1729, -1730}, {328, -1793, -1794},
        {329, -1817, -1818}, {330, -1817, -1818}, {331, -1884, -1885}, {332, -1592, -1593}};
    for (const auto& c : cases) {
        const int first = c.code == 321 || c.code == 322 ? 3 : 10;
        listing_text(c.code, first, first);
        EXPECT_EQ(lines_with(message(c.heading)), 1) << c.code;
        EXPECT_EQ(lines_with(message(c.no_data)), 1) << c.code;
        EXPECT_EQ(static_cast<int>(printed_lines().size()), c.code == 325 ? 3 : 2) << c.code;
    }
}

// Mode 1 runs, in its fixed order, each special-data listing that a surface of the range
// needs, and prints no summary.
TEST_F(RichLensTest, SpecialDataRunsEachListingFoundInItsOrder)
{
    printed_lines().clear();
    ASSERT_EQ(run_handler(list_special_data_cmd, 2997, {int_arg(1), int_arg(0), int_arg(0)}), 0);
    EXPECT_EQ(lines_with(message(-1584)), 0);
    const int order[] = {-1597, -1579, -1582, -1727, -1604, -1586, -1588, -1592, -1599,
                         -1590, -1729, -1613, -1748, -1817, -1793, -1758, -1743, -1884};
    int previous = -1;
    for (const int heading : order) {
        const int at = line_of(message(heading));
        EXPECT_GT(at, previous) << heading;
        previous = at;
        EXPECT_EQ(lines_with(message(heading)), 1) << heading;
    }
    // A range of surfaces 2 to 3 runs only the listings those surfaces need.
    printed_lines().clear();
    ASSERT_EQ(
        run_handler(list_special_data_cmd, 2997, {int_arg(1), int_arg(0), int_arg(2), int_arg(3)}),
        0);
    for (const int heading : {-1582, -1727, -1586, -1588})
        EXPECT_EQ(lines_with(message(heading)), 1);
    for (const int heading : {-1597, -1604, -1592, -1884})
        EXPECT_EQ(lines_with(message(heading)), 0);
}

// The keyword command's special-data keywords name their listings.
TEST_F(RichLensTest, SpecialDataKeywordsNameTheirListings)
{
    const struct {
        int keyword, code, heading;
    } cases[] = {{720, 315, -1579}, {721, 316, -1582}, {722, 317, -1604}, {731, 317, -1604},
                 {723, 322, -1588}, {725, 321, -1586}, {726, 332, -1592}, {727, 334, -1599},
                 {728, 326, -1590}, {729, 333, -1597}, {730, 325, -1613}, {732, 318, -1727},
                 {733, 327, -1729}, {734, 323, -1743}, {735, 320, -1748}, {736, 324, -1758},
                 {737, 328, -1793}, {738, 329, -1817}, {739, 331, -1884}};
    for (const auto& c : cases) {
        printed_lines().clear();
        ASSERT_EQ(
            run_handler(list_surface_data_cmd, 2998,
                        {int_arg(701), int_arg(c.keyword), int_arg(0), int_arg(0), int_arg(0)}),
            0);
        EXPECT_EQ(lines_with(message(c.heading)), 1) << c.keyword;
        // The history keeps the listing command that ran; the caller's arguments come back.
        EXPECT_EQ(dispatcher.current_command, c.code) << c.keyword;
        EXPECT_EQ(dispatcher.arg_count, 5) << c.keyword;
    }
    // A keyword of no listing prints nothing.
    printed_lines().clear();
    ASSERT_EQ(run_handler(list_surface_data_cmd, 2998,
                          {int_arg(701), int_arg(724), int_arg(0), int_arg(0), int_arg(0)}),
              0);
    EXPECT_TRUE(printed_lines().empty());
}

// The configuration listing shows every item from configuration 1 and gives the lens back
// in the configuration and at the wavelength it had; configuration 1 keeps every datum.
TEST_F(RichLensTest, ConfigurationListingGivesTheLensBackAsItWas)
{
    // The update of a switch solves the height on 9; configuration 1 as the switches give it
    // back is the reference.
    config_select(3, nullptr);
    config_select(1, nullptr);
    std::vector<double> th, cc;
    for (int s = 0; s <= lens.imsnbr; s++) {
        th.push_back(surfaces[s].th);
        cc.push_back(surfaces[s].cc);
    }
    config_select(3, nullptr);
    ASSERT_EQ(lens.cfg, 3);
    ASSERT_EQ(surfaces[2].th, 4.0);
    lens.wav = 2;
    printed_lines().clear();
    text_output_reset();
    ASSERT_EQ(run_handler(list_surface_data_cmd, 2998,
                          {int_arg(708), int_arg(0), int_arg(0), int_arg(0), int_arg(0)}),
              0);
    EXPECT_EQ(lens.cfg, 3);
    EXPECT_EQ(lens.wav, 2);
    EXPECT_EQ(surfaces[2].th, 4.0);
    EXPECT_EQ(surfaces[1].cc, -0.5);
    // The items in storage order with the values of their configurations, then the weights.
    EXPECT_EQ(outbuf_value(1, 1), 3.0);
    EXPECT_EQ(outbuf_value(2, 1), 4.0);
    EXPECT_EQ(outbuf_value(3, 1), -0.5);
    EXPECT_EQ(outbuf_value(4, 1), 1.0);
    EXPECT_EQ(outbuf_value(6, 1), 3.0);
    EXPECT_EQ(lines_with(message(-1873)), 1);
    config_select(1, nullptr);
    for (int s = 0; s <= lens.imsnbr; s++) {
        EXPECT_EQ(surfaces[s].th, th[size_t(s)]) << s;
        EXPECT_EQ(surfaces[s].cc, cc[size_t(s)]) << s;
    }
    // Without items: the heading and the no-items message only.
    lens.config_item_count = 0;
    printed_lines().clear();
    ASSERT_EQ(list_configuration_items(), 0);
    ASSERT_EQ(printed_lines().size(), 2u);
    EXPECT_EQ(lines_with(message(-1561)), 1);
}

TEST_F(RichLensTest, WeightBlockNumbersEachConfiguration)
{
    lens.maxcfg = 2;
    printed_lines().clear();
    text_output_reset();
    ASSERT_EQ(run_handler(list_operating_conditions, 337, {int_arg(9)}), 0);
    ASSERT_EQ(printed_lines().size(), 4u);
    EXPECT_EQ(printed_lines()[2].rfind("  1   ", 0), 0u);
    EXPECT_EQ(printed_lines()[3].rfind("  2   ", 0), 0u);
    EXPECT_EQ(outbuf_value(2, 1), 2.0);
    EXPECT_EQ(lines_with(message(-1875)), 1);
    // More configurations than weight rows list the rows there are.
    lens.maxcfg = 5;
    printed_lines().clear();
    ASSERT_EQ(run_handler(list_operating_conditions, 337, {int_arg(9)}), 0);
    EXPECT_EQ(printed_lines().size(), 5u);
}

image_eval_params_record* filled_evaluation = nullptr;

// Blocks 1, 2 and 8 make their record with its owner's defaults and keep it.
TEST_F(RichLensTest, RecordsMadeOnDemandGetTheirDefaults)
{
    listing_service.image_eval_defaults = [](image_eval_params_record* r) {
        r->pcsg = 2.5;
        filled_evaluation = r;
    };
    ASSERT_EQ(lens.image_eval_params, nullptr);
    text_output_reset();
    ASSERT_EQ(run_handler(list_operating_conditions, 337, {int_arg(1)}), 0);
    listing_service.image_eval_defaults = nullptr;
    ASSERT_NE(lens.image_eval_params, nullptr);
    EXPECT_EQ(lens.image_eval_params, filled_evaluation);
    EXPECT_EQ(outbuf_value(1, 1), 2.5);
    // Without an owner the records are made zeroed.
    for (int block : {2, 8})
        EXPECT_EQ(run_handler(list_operating_conditions, 337, {int_arg(block)}), 0);
    ASSERT_NE(lens.polarization_params, nullptr);
    ASSERT_NE(lens.tol_default_block, nullptr);
    EXPECT_EQ(lens.tol_default_block->toth, 0.0);
    // A tolerance limit of 0 shows dashes unless "Print_zero" is on; both reach the ring.
    lens.tol_default_block->rows[0].limits[1] = 0.25;
    printed_lines().clear();
    text_output_reset();
    ASSERT_EQ(run_handler(list_operating_conditions, 337, {int_arg(8)}), 0);
    EXPECT_EQ(lines_with("   --      0.2500"), 1);
    preference_set_flag(65, 1);
    printed_lines().clear();
    ASSERT_EQ(run_handler(list_operating_conditions, 337, {int_arg(8)}), 0);
    preference_set_flag(65, 0);
    EXPECT_EQ(lines_with("    0.0    0.2500"), 1);  // a printed zero takes one decimal
}

// The listings read no further than the counts the records give.
TEST_F(RichLensTest, CountsComeFromTheRecords)
{
    // An eikonal count beyond the 40 coefficients the record holds lists the 40.
    surfaces[6].eikonal_data->count = 99;
    for (int i = 0; i < 40; i++) surfaces[6].eikonal_data->ei[i] = i + 1.0;
    listing_text(327);
    EXPECT_EQ(lines_with("eik  40"), 1);  // the count printed in the row
    EXPECT_EQ(static_cast<int>(printed_lines().size()), 2 + 10);
    // A spline record of no points and an array of channels without a table print their
    // heads only.
    surfaces[3].spline->point_count = 0;
    listing_text(318);
    EXPECT_EQ(static_cast<int>(printed_lines().size()), 2);
    surfaces[7].lens_array->ary_typ = 2;
    surfaces[7].lens_array->ary_numchn = 5;
    listing_text(320);
    EXPECT_EQ(lines_with(message(-1754, 8, 0)), 1);
}

// Names from the lens reach the output as data.
TEST_F(RichLensTest, NamesFromTheLensArePrintedVerbatim)
{
    std::snprintf(surfaces[7].coating_name, 81, "%s", "%s%n%x");
    std::snprintf(surfaces[6].user_surface->proc_name, 24, "%s", "%n%s[lib]");
    std::snprintf(surfaces[8].interferogram->file_name, 260, "%s", "%d%n.int");
    listing_text(329);
    EXPECT_EQ(lines_with("%s%n%x"), 1);
    listing_text(326);
    EXPECT_EQ(lines_with("%n%s[lib]"), 1);
    listing_text(331);
    EXPECT_EQ(lines_with("%d%n.int"), 1);
}

struct variant {
    const char* what;
    int code;
    void (*setup)();
    const char* text;
};

const variant variants[] = {
    {"a return of coordinates, global coordinates with bent frames and a tilt origin", 322,
     [] {
         surfaces[2].return_coords = zeroed<decenter_record>();
         surfaces[2].return_coords->pickup_source = 1;
         surfaces[2].global_coords = zeroed<decenter_record>();
         surfaces[2].global_coords->pickup_source = 1;
         surfaces[2].decenter->bcr = 1;
         surfaces[2].decenter->dt = -1;
         surfaces[2].decenter->tox = 0.5;
     },
     R"(DECENTRE AND TILT DATA
  2     RCO   1
        DT   -1         DCX     0.250000   DCY       --       DCZ       --
        GC    1  BCR    TLA     2.000000   TLB       --       TLC       --
                        TOX     0.500000   TOY       --       TOZ       --
)"},
    {"a bend without global coordinates", 322, [] { surfaces[2].ben = 1; },
     R"(DECENTRE AND TILT DATA
  2     DT    0         DCX     0.250000   DCY       --       DCZ       --
        BEN             TLA     2.000000   TLB       --       TLC       --
)"},
    {"a sinusoidal gradient placed in the lens", 332,
     [] {
         grin_record& g = *surfaces[5].grin;
         g.gdt = 8;
         g.sva = 0.125;
         g.svp = 0.25;
         g.svf = std::atan(1.0) * 4.0 / 6.0;
         g.placed = 1;
         g.gt = 1;
         g.gdx = 1.0;
         g.gtb = 3.0;
         for (int w = 0; w < 3; w++) g.wavelength_tables[4][w] = 0.5 * (w + 1);
     },
     R"(GRADIENT-INDEX DATA
  5     GDT SNS (SINUSOIDAL)
        DTH      0.500000
                    SVA     0.125000    SVP     4.000000    SVF    30.000000
       WAV         NZ1          NZ2          NZ3          NZ4
         1       0.500000         --             --             --
         2       1.000000         --             --             --
         3       1.500000         --             --             --
       WAV         NR1          NR2          NR3          NR4
         1       1.500000         --             --             --
         2       1.510000         --             --             --
         3       1.520000         --             --             --

        GT    1         GDX     1.000000   GDY       --       GDZ       --
                        GTA       --       GTB     3.000000   GTC       --
)"},
    {"a gradient grid of 28 coefficients", 332,
     [] {
         grin_record& g = *surfaces[5].grin;
         g.gdt = 11;
         g.gwv = 0.5;
         g.coefficients = zeroed<double>(28);
         g.coefficient_count = 28;
         for (int i = 0; i < 28; i++) g.coefficients[i] = i + 1.0;
     },
     R"(GRADIENT-INDEX DATA
  5     GDT GRD (GRID)
        DTH     0.500000  GWV     0.500000  GMZ       --      GOZ       --
   GNZ 0-5    17.000000   18.000000   19.000000   20.000000   21.000000   22.000000
   GNZ 6-11   23.000000   24.000000   25.000000   26.000000   27.000000   28.000000
  ROW        GRA          GRB          GRC          GRD
  1       1.000000       5.000000       9.000000      13.000000
  2       2.000000       6.000000      10.000000      14.000000
  3       3.000000       7.000000      11.000000      15.000000
  4       4.000000       8.000000      12.000000      16.000000
)"},
    {"a measured gradient profile of two and one terms", 332,
     [] {
         grin_record& g = *surfaces[5].grin;
         g.gdt = 13;
         g.coefficients = zeroed<double>(12);
         g.coefficient_count = 12;
         g.term_counts[0] = 2;
         g.term_counts[1] = 1;
         for (int k = 0; k < 6; k++) g.wavelength_tables[k][0] = k + 1.0;
         g.wavelength_tables[0][1] = 0.5;
     },
     R"(GRADIENT-INDEX DATA
  5     GDT GRM (MEASURED PROFILE)
        DTH     0.500000  GWV       --      GMZ       --      GOZ       --
   GNZ 0-5       --          --          --          --          --          --
   GNZ 6-11      --          --          --          --          --          --
   TERM   1   2
    SKA    1.000000    0.500000
    SKB    2.000000      --
    SKC    3.000000      --
    SLA    4.000000
    SLB    5.000000
    SLC    6.000000
)"},
    {"a table array of three channels, the second off", 320,
     [] {
         lens_array_record& a = *surfaces[7].lens_array;
         a.ary_typ = 2;
         a.ary_dac = 1;
         a.ary_numchn = 3;
         a.channels = zeroed<lens_array_channel>(3);
         a.channels[0] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1};
         a.channels[1] = {0.5, 0.25, 0.0, 0.0, 0.0, 0.0, 0};
         a.channels[2] = {-1.0, 0.5, 0.0, 0.0, 2.0, 0.0, 1};
     },
     R"(LENS ARRAYS
SURFACE 7   TABLE ARRAY TO SURFACE 8, 3 CHANNELS       ALL CHANNELS DRAWN
 CHN           X            Y            Z          TLA          TLB          TLC
   1      1.000000      --          --          --          --          --
   3     -1.000000    0.500000      --          --        2.000000      --
)"},
    {"a point surface of two points", 318,
     [] {
         spline_record& p = *surfaces[3].spline;
         p.kind = 14;
         p.point_count = 2;
         for (int i = 0; i < 2; i++) {
             p.abcx[i] = i;
             p.abcy[i] = 2.0 * i;
             p.abcz[i] = 0.25;
         }
     },
     R"(SPLINE PROFILE DATA
  3   X0        --      Y0        --      Z0      0.250000
      X1      1.000000  Y1      2.000000  Z1      0.250000
)"},
    {"a user phase and a fringe zone plate with x and y exchanged", 317,
     [] {
         surfaces[1].diffractive->doe = 6;
         std::snprintf(surfaces[1].diffractive->proc_name, 27, "%s", "phase[lib]");
         surfaces[9].diffractive->doe = 5;
         surfaces[9].diffractive->zrt = 1;
         lens.zrxr = 1;
     },
     R"(DIFFRACTIVE SURFACE DATA
  1   DOE UDF   3 (USER PHASE)  DOR   1 DWV      0.500000
      UDN phase[lib]                                KCO   0 KDP        --
      UF0     0.001000 UF1    -0.250000 UF2       --
  9   ZOE ZRX    2 (ZERNIKE, FRINGE) DOR  -1 DWV      0.500000
      ZRT YES                                       KCO   0 KDP        --
     Zernike order with x and y exchanged
      ZR0     0.500000 ZR1       --     ZR2       --
)"},
    {"an x-y series without base of nine terms", 316,
     [] {
         surfaces[2].asphere->asp = 8;
         asphere_record* a = asphere_record_alloc(9, 9);
         a->asp = 8;
         for (int i = 0; i < 9; i++) a->user[i] = i + 1.0;
         mem_free(surfaces[2].asphere);
         surfaces[2].asphere = a;
     },
     R"(ASPHERIC SURFACE DATA
  2   ASP CNX    5 (CONIC XY)      CNS      1.000000 CNY      3.000000 CNX      2.000000
      ASC3     4.000000 ASD3     5.000000 ASA4     6.000000 ASB4     7.000000
      ASC5     8.000000 ASD5     9.000000
)"},
    {"a radial series without base of four terms", 316,
     [] {
         asphere_record* a = asphere_record_alloc(4, 4);
         a->asp = 7;
         for (int i = 0; i < 4; i++) a->user[i] = i + 1.0;
         mem_free(surfaces[2].asphere);
         surfaces[2].asphere = a;
     },
     R"(ASPHERIC SURFACE DATA
  2   ASP CNR    5 (CONIC RADIAL)      CNS      1.000000
      ASA3     2.000000 ASA4     3.000000 ASA5     4.000000
)"},
};

// Layout branches the lens above does not reach: each case changes one record and lists
// it. The numbers derived in them: 1/SVP, SVF in degrees, the order of nine and four
// coefficients without a base surface, the grid's coefficient rows.
TEST_F(RichLensTest, SpecialRecordVariantsGiveTheirTexts)
{
    // 1/0.25 = 4 and 30 degrees for pi/6; nine x-y terms without base are order
    // (9 - 7)/2 + 4 = 5, four radial ones 4 + 1 = 5.
    EXPECT_EQ(asphere_counts(asphere_kind::xy_series_no_base, 5).user, 9);
    EXPECT_EQ(asphere_counts(asphere_kind::radial_series_no_base, 5).user, 4);
    for (const variant& v : variants) {
        lens_new();
        rich_lens();
        v.setup();
        EXPECT_EQ(trimmed(listing_text(v.code)), v.text) << v.what;
    }
    lens.zrxr = 0;
}

int coating_definition_surface = -1;

// The coating listing with definitions leaves a line between surfaces and asks the coating
// code for each surface's definition.
TEST_F(RichLensTest, CoatingDefinitionsComeFromTheCoatingCode)
{
    surfaces[2].coating_name = lens_text("AR2");
    listing_service.print_coating_definition = [](int s) {
        coating_definition_surface = s;
        print_text("DEFINITION\n");
    };
    const std::string text = trimmed(listing_text(330));
    listing_service.print_coating_definition = nullptr;
    EXPECT_EQ(text, "COATINGS\n  2    AR2\nDEFINITION\n\n  7    QWAR\nDEFINITION\n");
    EXPECT_EQ(coating_definition_surface, 7);
    // Without definitions no line separates them.
    EXPECT_EQ(trimmed(listing_text(329)), "COATINGS\n  2    AR2\n  7    QWAR\n");
}

// The everything listing ends with the configuration data, the weights and, when a note
// line is not empty, the notes, each once.
TEST_F(RichLensTest, EverythingEndsWithConfigurationsWeightsAndNotes)
{
    const auto everything = [] {
        printed_lines().clear();
        return run_handler(list_surface_data_cmd, 2998,
                           {int_arg(710), int_arg(0), int_arg(0), int_arg(0), int_arg(0)});
    };
    ASSERT_EQ(everything(), 0);
    EXPECT_EQ(lines_with(message(-1560)), 1);
    EXPECT_EQ(lines_with(message(-1873)), 1);
    EXPECT_EQ(lines_with(message(-1607) + "NOTES"), 0);
    EXPECT_GT(line_of(message(-1873)), line_of(message(-1825)));  // after the transmittances
    std::snprintf(lens.system_notes[4], sizeof lens.system_notes[4], "%s", "second note");
    ASSERT_EQ(everything(), 0);
    EXPECT_EQ(lines_with("5: second note"), 1);
    EXPECT_GT(line_of("5: second note"), line_of(message(-1873)));
    // Without configuration items the weights still come.
    lens.config_item_count = 0;
    ASSERT_EQ(everything(), 0);
    EXPECT_EQ(lines_with(message(-1560)), 0);
    EXPECT_EQ(lines_with(message(-1873)), 1);
}

// In a configuration above 1 the headings name it, except those of the lens arrays, the
// boundary data and the notes; the note follows a heading's second line.
TEST_F(RichLensTest, HeadingsNameTheConfiguration)
{
    config_select(2, nullptr);
    ASSERT_EQ(lens.cfg, 2);
    const std::string note = message(-415, 2);
    for (int code = 311; code <= 336; code++) {
        if (code == 314) continue;
        const bool named = code != 320 && code != 323 && code != 333;
        listing_text(code);
        EXPECT_EQ(lines_with(note), named ? 1 : 0) << code;
    }
    listing_text(325);
    ASSERT_GE(printed_lines().size(), 3u);
    EXPECT_EQ(printed_lines()[1], message(-1615));
    config_select(1, nullptr);
}

const config_item* printed_by_store = nullptr;

// Each value of a configuration item in its column; the families the configuration store
// prints go to its printer. No item code here names a command, so the name column is blank.
TEST_F(RichLensTest, ConfigurationItemValues)
{
    const struct {
        int code;
        int16_t kind;
        int value;
        const char* text;
        const char* shown;  // after surface 1, configuration 2 and the sub-index
    } cases[] = {
        {1256, config_value_kind::integer, 1, nullptr, "      Afocal"},
        {1256, config_value_kind::integer, 0, nullptr, "       Focal"},
        {1255, config_value_kind::integer, 1, nullptr, "         ANG"},
        {1257, config_value_kind::integer, 1, nullptr, "         YES"},
        {1260, config_value_kind::integer, 1, nullptr, "         CRR"},
        {1260, config_value_kind::integer, 4, nullptr, "         XRM"},
        {1124, config_value_kind::integer, 2, nullptr, "          AP"},
        {1293, config_value_kind::integer, 1, nullptr, "           X"},
        {1264, config_value_kind::integer, 0, nullptr, "         AUT"},
        {1301, config_value_kind::integer, 1, nullptr, "         EXT"},
        {1125, config_value_kind::integer, 7, nullptr, "           7"},
        {1153, config_value_kind::text, 0, "ABC", "         ABC"},
        {1268, config_value_kind::text, 0, "N-BK7     ", "       N-BK7"},
        {1290, config_value_kind::text, 0, "QWAR", "        QWAR"},
    };
    const int n = static_cast<int>(std::size(cases));
    ASSERT_LE(n + 1, max_config_items());
    for (int k = 0; k < n; k++) {
        config_item& c = config_items[k];
        c = config_item{cases[k].code, 1, 2, 0, cases[k].kind, {}};
        if (cases[k].text) c.value.text = lens_text(cases[k].text);
        else c.value.i = cases[k].value;
    }
    // A wavelength item: printed by the store when it has a printer.
    config_items[n] = config_item{1265, 0, 2, 3, config_value_kind::real, {}};
    config_items[n].value.d = 0.55;
    lens.config_item_count = n + 1;
    printed_lines().clear();
    ASSERT_EQ(list_configuration_items(), 0);
    ASSERT_EQ(static_cast<int>(printed_lines().size()), 2 + n + 1);
    const std::string prefix = "       1    2     0  ";
    // The first five columns name the item's command (from the command tables); the value
    // layout follows them.
    for (int k = 0; k < n; k++)
        EXPECT_EQ(printed_lines()[size_t(2 + k)].substr(5), (prefix + cases[k].shown).substr(5))
            << cases[k].code;
    // Without the store's printer the wavelength item shows its sub-index (after the five
    // columns of its command's name).
    EXPECT_EQ(printed_lines()[size_t(2 + n)].substr(5).rfind(
                  std::string("       0    2     3  ").substr(5), 0),
              0u);

    listing_service.print_config_item = [](const config_item& c) {
        printed_by_store = &c;
        print_text("STORE\n");
    };
    printed_lines().clear();
    ASSERT_EQ(list_configuration_items(), 0);
    listing_service.print_config_item = nullptr;
    EXPECT_EQ(printed_by_store, &config_items[n]);
    EXPECT_EQ(printed_lines().back(), "STORE");
    EXPECT_EQ(lines_with("STORE"), 1);
}

// The first surface of a solved spline pair lists the pair's set-up among the solves.
TEST_F(RichLensTest, SplinePairSetUpAmongTheSolves)
{
    lens.spline_pair = zeroed<spline_pair_record>();
    *lens.spline_pair = spline_pair_record{5.0, 0.1, 0.0, 0.25, 0, spline_pair_mode::focal, 9};
    surfaces[3].cvtyp = curvature_kind::spline_pair_first;
    EXPECT_EQ(trimmed(listing_text(312, 3, 3)),
              "SOLVES\n  3     WWA   9  WWOY    5.000000  WWIN    0.250000\n");
    // A finite object gives the pair's aperture, an afocal pair its image height.
    *lens.spline_pair = spline_pair_record{5.0, 0.1, 2.0, 0.0, 1, spline_pair_mode::afocal, 9};
    listing_text(312, 3, 3);
    EXPECT_EQ(lines_with("WWON"), 1);
    EXPECT_EQ(outbuf_value(1, 1), 0.1);
    EXPECT_EQ(outbuf_value(1, 2), 2.0);
    mem_free(lens.spline_pair);
    lens.spline_pair = nullptr;
}

}  // namespace
