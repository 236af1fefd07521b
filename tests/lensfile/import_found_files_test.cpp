// Files as other programs and people write them: UTF-16 and Latin-1 text, several commands
// on a line, continued lines and comments, glass names with their maker, glasses that no
// catalog holds, aspheres, a field on the axis only, an afocal lens, and the summary that
// says what was not taken. The fixtures are written here by hand.
#include <cmath>
#include <cstdio>

#include "editing/lens_entry.h"
#include "lens/special_data.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/dispatch.h"
#include "tests/lensfile/import_fixture.h"

namespace {

using namespace import_test;

// What the listings show of the lens: the prescription with its media and indices, the
// wavelengths, the aperture and the field.
std::string prescription()
{
    std::string t;
    char b[200];
    std::snprintf(b, sizeof b, "ims %d ast %d apspec %d ebr %.10f fldspec %d ang %.12f numw %d\n",
                  lens.imsnbr, lens.ast, lens.apspec, lens.ebr, lens.fldspec, lens.ang, lens.numw);
    t += b;
    for (int w = 0; w < lens.numw; w++) {
        std::snprintf(b, sizeof b, "wl %.8f %.4f\n", wavelengths[w].wavelength,
                      wavelengths[w].weight);
        t += b;
    }
    for (int s = 0; s <= lens.imsnbr; s++) {
        const surface_record& r = surfaces[s];
        std::snprintf(b, sizeof b, "%d cv %.15g th %.10g %s %d n %.12f %.12f %.12f\n", s, r.cv,
                      r.th, r.glass_name, r.gltyp, r.rn ? r.rn[0] : 0.0, r.rn ? r.rn[1] : 0.0,
                      r.rn ? r.rn[2] : 0.0);
        t += b;
    }
    return t;
}

class ImportFound : public ImportTest {
protected:
    // Whether the summary after the import holds a line with the text.
    size_t printed(const std::string& part) const
    {
        size_t n = 0;
        for (const auto* lines : {&entry_lines(), &entry_errors()})
            for (const std::string& l : *lines) n += l.find(part) != std::string::npos;
        return n;
    }
    // The lines of the summary: those that begin with the file's name and its line numbers.
    size_t summary_lines(const std::string& name) const
    {
        return printed(path(name) + ", line ") + printed(path(name) + ", lines ");
    }
};

TEST_F(ImportFound, TheTripletInEveryFormGivesOneLens)
{
    ASSERT_EQ(import_text("t16.zmx", utf16(zmx_triplet(true, "\r\n", "f/5"), false, true)), 0)
        << message_buffer;
    EXPECT_NEAR(efl_now(), triplet_efl, 1e-6);
    EXPECT_NEAR(wavelengths[0].wavelength, 0.58756, 1e-12);
    EXPECT_EQ(lens.numw, 3) << "the 0.55 filler rows are not wavelengths";
    EXPECT_EQ(glass(1), "N-SK16");
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::catalog_glass) << "1.5/40 is only a placeholder";
    const std::string listing = prescription();

    // Latin-1, CR LF, no line end after the last line
    ASSERT_EQ(import_text("t1.zmx", zmx_triplet(false, "\r\n",
                                                "Feld \xB1"
                                                "20\xB0")),
              0)
        << message_buffer;
    EXPECT_NEAR(efl_now(), triplet_efl, 1e-6);
    EXPECT_EQ(std::string(lens.system_notes[0]),
              "Feld \xC2\xB1"
              "20\xC2\xB0");
    EXPECT_EQ(prescription(), listing);

    ASSERT_EQ(import_text("t.seq", seq_triplet), 0) << message_buffer;
    EXPECT_NEAR(efl_now(), triplet_efl, 1e-6);
    EXPECT_EQ(glass(3), "F2");
    EXPECT_EQ(glass(5), "N-SK16");
    EXPECT_EQ(prescription(), listing);
    EXPECT_EQ(summary_lines("t.seq"), 0u) << "nothing of the file was dropped";
    EXPECT_EQ(std::string(lens.lens_title), "Cooke triplet");
}

TEST_F(ImportFound, EveryTextEncodingDecodesToTheSameLines)
{
    const std::string text = "NAME T\xC3\xA9st\r\nSURF 1\rDISZ 5\nGLAS F2";
    const std::string latin1 = "NAME T\xE9st\r\nSURF 1\rDISZ 5\nGLAS F2";
    std::string wide_le = "\xFF\xFE", wide_be = "\xFE\xFF";
    for (char c : std::string("NAME T")) wide_le += std::string(1, c) + '\0';
    for (char c : std::string("NAME T")) wide_be += std::string(1, '\0') + c;
    wide_le += std::string("\xE9\0", 2);
    wide_be += std::string("\0\xE9", 2);
    for (char c : std::string("st\r\nSURF 1\rDISZ 5\nGLAS F2")) {
        wide_le += std::string(1, c) + '\0';
        wide_be += std::string(1, '\0') + c;
    }
    const std::pair<const char*, std::string> forms[] = {
        {"UTF-8", text},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text},
        {"Latin-1", latin1},
        {"UTF-16 LE with mark", wide_le},
        {"UTF-16 BE with mark", wide_be},
        {"UTF-16 LE", wide_le.substr(2)},
        {"UTF-16 BE", wide_be.substr(2)},
    };
    const std::vector<std::string> want = {"NAME T\xC3\xA9st", "SURF 1", "DISZ 5", "GLAS F2"};
    for (const auto& [what, bytes] : forms) {
        std::string decoded, encoding;
        ASSERT_TRUE(import_decode_text(bytes, decoded, encoding)) << what;
        EXPECT_EQ(import_text_lines(decoded), want) << what << " read as " << encoding;
    }
    std::string decoded, encoding;
    EXPECT_FALSE(import_decode_text(std::string("SURF 1\n\0\0\0\x01\x02", 11), decoded, encoding));
}

// An aspheric surface of a .seq file traces as the same surface typed with its coefficients.
TEST_F(ImportFound, SeqAsphereTracesAsTheTypedOne)
{
    const std::string seq =
        "EPD 20\nWL 587.56\nYAN 0 5\nSO 0 1e20\n"
        "S 40 6 N-BK7; STO\n"
        "ASP; K -0.8\n"
        "A 1.5e-5; B -2.0e-8\n"
        "S -200 45\nSI 0 0\n";
    ASSERT_EQ(import_text("asp.seq", seq), 0) << message_buffer;
    ASSERT_NE(surfaces[1].asphere, nullptr);
    const auto ray = [] {
        EXPECT_EQ(aim_ray(0, 0, 0), 0);
        ray_record r{};
        r.fy = 0.9;
        r.fby = 1.0;
        r.mode = 2;
        trace_ray_to_image(&r);
        EXPECT_EQ(r.err, 0);
        return r;
    };
    const ray_record imported = ray();
    const char* const typed[] = {"LEN NEW \"TYPED\"",
                                 "EBR 10",
                                 "WV 0.58756",
                                 "ANG 5",
                                 "TH 1e20",
                                 "NXT",
                                 "RD 40",
                                 "TH 6",
                                 "GLA N-BK7",
                                 "AST",
                                 "CC -0.8",
                                 "AD 1.5e-5",
                                 "AE -2.0e-8",
                                 "NXT",
                                 "RD -200",
                                 "TH 45",
                                 "NXT",
                                 "END 3"};
    for (const char* line : typed) ASSERT_EQ(execute_command_string(line, 0), 0) << line;
    ASSERT_EQ(lens_update(nullptr), 0);
    const ray_record by_hand = ray();
    EXPECT_NEAR(imported.x, by_hand.x, 1e-12);
    EXPECT_NEAR(imported.y, by_hand.y, 1e-12);
    EXPECT_NEAR(imported.l, by_hand.l, 1e-12);
    EXPECT_NEAR(imported.m, by_hand.m, 1e-12);
    // the coefficients do bend the ray: without the r^4 term it lands elsewhere
    surface_set_asphere_coef(1, 4, 0.0);
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_GT(std::fabs(ray().y - imported.y), 1e-3);

    // a coefficient above r^10 makes the surface an even-radial asphere with all of them
    std::string higher = seq;
    higher.replace(higher.find("B -2.0e-8"), 9, "B -2.0e-8; E 3.0e-16");
    ASSERT_EQ(import_text("asp12.seq", higher), 0) << message_buffer;
    const ray_record imported12 = ray();
    const char* const typed12[] = {"LEN NEW \"TYPED\"", "EBR 10",      "WV 0.58756",  "ANG 5",
                                   "TH 1e20",           "NXT",         "RD 40",       "TH 6",
                                   "GLA N-BK7",         "AST",         "CC -0.8",     "ASP ASR 18",
                                   "AS2 1.5e-5",        "AS3 -2.0e-8", "AS6 3.0e-16", "NXT",
                                   "RD -200",           "TH 45",       "NXT",         "END 3"};
    for (const char* line : typed12) ASSERT_EQ(execute_command_string(line, 0), 0) << line;
    ASSERT_EQ(lens_update(nullptr), 0);
    const ray_record by_hand12 = ray();
    EXPECT_NEAR(imported12.y, by_hand12.y, 1e-12);
    EXPECT_NEAR(imported12.l, by_hand12.l, 1e-12);
    EXPECT_GT(std::fabs(imported12.y - imported.y), 1e-9) << "the r^12 term is in the surface";
}

TEST_F(ImportFound, AFieldOnTheAxisKeepsThePupil)
{
    const std::string seq =
        "EPD 25\nWL 587.56\nYAN 0.0\nSO 0 1e20\n"
        "S 100 5 N-BK7; STO\nS -100 95\nSI 0 0\n";
    ASSERT_EQ(import_text("axis.seq", seq), 0) << message_buffer;
    EXPECT_NEAR(lens.ebr, 12.5, 1e-12);
    EXPECT_EQ(lens.ang, field_angle_from_degrees(0.0));
    EXPECT_GT(efl_now(), 90.0);
    EXPECT_LT(efl_now(), 110.0);
}

// A Kepler telescope of two equal lenses, 5 thick, R 100 and -100 in a glass of index 1.5
// at the primary wavelength: each has f = 1 / ((n-1) 2/R - (n-1)^2 t / (n R^2)) = 12000/119
// = 100.840336..., its principal planes lie h = f (n-1) t / (n R) = 200/119 = 1.680672...
// inside, so the gap between the lenses that makes the power zero is 2 f - 2 h = 23600/119
// = 198.31932773109244.
TEST_F(ImportFound, AnAfocalTelescopeListsAsAfocal)
{
    const std::string seq =
        "EPD 20\nWL 587.56\nYAN 0 1\nSO 0 1e20\n"
        "S 100 5 1.5:60; STO\nS -100 198.31932773109244\n"
        "S 100 5 1.5:60\nS -100 50\nSI 0 0\n";
    ASSERT_EQ(import_text("kepler.seq", seq), 0) << message_buffer;
    EXPECT_NEAR(surfaces[1].rn[0], 1.5, 1e-9);
    EXPECT_NEAR(lens.ebr, 10.0, 1e-9);
    first_order_record r{};
    first_order_data(0, 0, &r);
    for (double v : r.v) EXPECT_EQ(v, 0.0) << "an afocal lens has no focal data";
}

// Every keyword that is not known, and the glass that no catalog holds, make one line each
// of the summary; a keyword that repeats is one line with both line numbers.
TEST_F(ImportFound, TheSummarySaysWhatWasDropped)
{
    std::string zmx = zmx_achromat;
    zmx.insert(zmx.find("SURF 0"), "FUTR 1\nXTRA 2\nFUTR 3\nQQQQ\n");
    zmx.replace(zmx.find("GLAS F2 0 0 1.62004 36.37"), 25, "GLAS NOSUCH 0 0 0 0");
    ASSERT_EQ(import_text("dropped.zmx", zmx), 0) << message_buffer;
    EXPECT_EQ(summary_lines("dropped.zmx"), 3u + 1u);
    EXPECT_EQ(printed("lines 12, 14: the keyword FUTR is not known"), 1u);
    EXPECT_EQ(printed("NOSUCH of surface 2 is in no loaded catalog"), 1u);
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::air);
}

// A line that cannot be read is skipped and named; the rest of the file is the lens.
TEST_F(ImportFound, AnUnreadableLineIsSkipped)
{
    std::string zmx = zmx_achromat;
    zmx.replace(zmx.find("WWGT 1 1 1"), 10, "WWGT 1 x 1");
    ASSERT_EQ(import_text("skip.zmx", zmx), 0) << message_buffer;
    expect_achromat("a bad weight line");
    EXPECT_EQ(printed("line 10: the line could not be read"), 1u);
    EXPECT_EQ(printed(path("skip.zmx") + ": 1 of its lines could not be read"), 1u);

    std::string seq = seq_achromat;
    seq.replace(seq.find("EPD 20"), 6, "EPD 20; YAN 0 0.7 1; WTW 1 x");
    ASSERT_EQ(import_text("skip.seq", seq), 0) << message_buffer;
    expect_achromat("a bad weight in a joined line");
}

// Two model glasses of one name with other indices stay two media; a glass of the catalogs
// wins over the placeholder model of its line.
TEST_F(ImportFound, ModelGlassesOfOneNameStayApart)
{
    std::string zmx = zmx_achromat;
    zmx.replace(zmx.find("GLAS N-BK7 0 0 1.5168 64.17"), 27, "GLAS ___BLANK 0 0 1.489 57.4");
    zmx.replace(zmx.find("GLAS F2 0 0 1.62004 36.37"), 25, "GLAS ___BLANK 0 0 1.583 30.0");
    ASSERT_EQ(import_text("blank.zmx", zmx), 0) << message_buffer;
    EXPECT_NEAR(surfaces[1].rn[0], 1.489, 2e-4);
    EXPECT_NEAR(surfaces[2].rn[0], 1.583, 2e-4);
    EXPECT_EQ(printed("glass ___BLANK of surface"), 2u);
}

// Glass names with their maker's catalog, an index and V-number pair, and a private glass.
TEST_F(ImportFound, SeqGlassesByMakerCodeAndPrivateDefinition)
{
    const std::string seq =
        "PRV\nPWL 656.27 587.56 486.13\n'MYCROWN' 1.51432 1.51680 1.52238\n"
        "END\n"
        "EPD 20\nWL 587.56 486.13 656.27; REF 1\nYAN 0 1\nSO 0 1e20\n"
        "S 50 4 SLAL8_OHARA\nS -50 1\nS 50 4 STIH53_OHARA\nS -50 1\n"
        "S 50 4 S-LAL8_OHARA\nS -50 1\nS 50 4 1.5168:64.17\nS -50 1\n"
        "S 50 4 MYCROWN; STO\nS -50 40\nSI 0 0\n";
    ASSERT_EQ(import_text("makers.seq", seq), 0) << message_buffer;
    EXPECT_EQ(glass(1), "S-LAL8");
    EXPECT_EQ(glass(3), "S-TIH53");
    EXPECT_EQ(glass(5), "S-LAL8");
    EXPECT_EQ(surfaces[7].gltyp, medium_kind::model_glass);
    EXPECT_NEAR(surfaces[7].rn[0], 1.5168, 1e-9);
    // the private glass keeps its table: the lens's wavelengths are tabulated ones
    EXPECT_EQ(surfaces[9].gltyp, medium_kind::table_glass_matched);
    EXPECT_NEAR(surfaces[9].rn[0], 1.5168, 1e-6);
    EXPECT_NEAR(surfaces[9].rn[1], 1.52238, 1e-6);
    EXPECT_NEAR(surfaces[9].rn[2], 1.51432, 1e-6);
}

// Without "RDM" the values of the surface lines are radii; "RDM N" makes them curvatures,
// and "CUY" gives a curvature in either mode.
TEST_F(ImportFound, SeqRadiusOrCurvature)
{
    const std::string base = "EPD 20\nWL 587.56\nYAN 0 1\nSO 0 1e20\n";
    ASSERT_EQ(import_text("r.seq", base + "S 50 4 N-BK7; STO\nS INF 45\nSI 0 0\n"), 0);
    EXPECT_NEAR(surfaces[1].cv, 0.02, 1e-15);
    EXPECT_EQ(surfaces[2].cv, 0.0);
    ASSERT_EQ(import_text("c.seq", "RDM N\n" + base + "S 0.02 4 N-BK7; STO\nS 0 45\nSI 0 0\n"), 0);
    EXPECT_NEAR(surfaces[1].cv, 0.02, 1e-15);
    ASSERT_EQ(import_text("cuy.seq", base + "S 50 4 N-BK7; STO\nCUY 0.025\nS INF 45\nSI 0 0\n"), 0);
    EXPECT_NEAR(surfaces[1].cv, 0.025, 1e-15);
}

// A .zmx even asphere: its parameters 1 to 8 are the coefficients of r^2 to r^16.
TEST_F(ImportFound, ZmxEvenAsphereParameters)
{
    std::string zmx = zmx_achromat;
    zmx.insert(zmx.find("  CURV 0.016377"), "  TYPE EVENASPH\n  PARM 2 1.5e-5\n  PARM 3 -2e-8\n");
    ASSERT_EQ(import_text("even.zmx", zmx), 0) << message_buffer;
    const asphere_record* a = surfaces[1].asphere;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->user[2], 1.5e-5);
    EXPECT_EQ(a->user[3], -2e-8);
}

TEST_F(ImportFound, AFileOfNoSurfaceIsRefused)
{
    build(sample_lenses()[0]);
    const std::string before = checksums();
    EXPECT_EQ(import_text("empty.seq", "TITLE 'nothing'\nEPD 10; WL 550\n"), -9998);
    EXPECT_NE(std::string(message_buffer).find("no line of the file makes a surface"),
              std::string::npos)
        << message_buffer;
    EXPECT_EQ(checksums(), before);
}

}  // namespace

namespace {

using namespace import_test;

// A model glass of a .seq file whose wavelengths are put in order after the last line (no
// "REF") has its index and V-number at the wavelengths as they end: d, F, C.
TEST_F(ImportTest, ModelGlassesFollowTheWavelengthOrder)
{
    const std::string seq =
        "EPD 20\nWL 486.13 587.56 656.27\nYAN 0 1\nSO 0 1e20\n"
        "S 50 5 1.5168:64.17; STO\nS -50 45\nSI 0 0\n";
    ASSERT_EQ(import_text("noref.seq", seq), 0) << message_buffer;
    ASSERT_NEAR(wavelengths[0].wavelength, 0.58756, 1e-12);
    EXPECT_NEAR(surfaces[1].rn[0], 1.5168, 1e-9);
    EXPECT_NEAR((surfaces[1].rn[0] - 1.0) / (surfaces[1].rn[1] - surfaces[1].rn[2]), 64.17, 1e-6);
}

}  // namespace

namespace {

using namespace import_test;

// A long title of a UTF-16 file is cut between characters, never inside one.
TEST_F(ImportTest, ATitleIsCutBetweenCharacters)
{
    std::string zmx = zmx_achromat;
    zmx.replace(zmx.find("NAME ACHROMAT"), 13,
                "NAME " + std::string(28, 'A') + "\xC3\xA9" + std::string(10, 'B'));
    ASSERT_EQ(import_text("title.zmx", zmx), 0) << message_buffer;
    EXPECT_EQ(std::string(lens.lens_title), std::string(28, 'A') + "...");
}

}  // namespace
