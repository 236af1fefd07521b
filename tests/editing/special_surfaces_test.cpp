// Diffractive and user-defined surfaces, the special-data records, the surface-prefixed
// commands, internal transmittance and the extra glass, typed at the command line on the
// N-BK7 singlet of the lens-entry tests.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "lens/condition_records.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "runtime/lists.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "tests/editing/entry_fixture.h"

namespace {

// First-order EFL of the thick lens of index n (N-BK7 at d), radii r1 and r2, thickness 5:
// 1/f = p1 + p2 - (t / n) p1 p2 with p = (n - 1) / r.
double thick_lens_efl(double n, double r1, double r2)
{
    // The second power carries a minus sign because the light leaves the glass there, so a
    // biconvex lens with r2 below zero gets two positive powers. For n 1.5168 and radii 50 and -50
    // both are 0.010336, and 1/f = 0.020672 - 3.2964 * 0.00010683 = 0.0203198, so f = 49.213.
    const double p1 = (n - 1) / r1, p2 = -(n - 1) / r2;
    return 1.0 / (p1 + p2 - 5.0 / n * p1 * p2);
}

// Surface 2 is tied to surface 1 by a pickup, so the focal length comes out right only if the
// radius went to surface 1 and the lens was updated without a call to update() here.
TEST_F(EntryTest, PrefixedRadiusChangesTheNamedSurfaceAndUpdates)
{
    singlet();
    set_current_surface(2);
    // The source -1 counts back from the current surface, so surface 2 takes its curvature from
    // surface 1 with the sign turned: 1/40 there gives -1/40 here.
    ASSERT_EQ(run1("pk cvm -1 0 0"), 0) << message_buffer_text();
    set_current_surface(3);
    // The current surface is 3 at this point, so a command that ignored its surface number would
    // change surface 3 and leave cursnbr at 3.
    ASSERT_EQ(run1("rd_s 1 40"), 0) << message_buffer_text();
    EXPECT_EQ(cursnbr, 1);
    // Updated at once: the pickup already follows the new radius.
    EXPECT_NEAR(surfaces[2].cv, -1.0 / 40.0, 1e-15);
    const double n = surfaces[1].rn[0];
    EXPECT_NEAR(n, 1.5168, 1e-5);
    // The closed formula is first held against fixed numbers for the old and the new radius, so a
    // slip in the helper cannot hide a wrong efl().
    EXPECT_NEAR(thick_lens_efl(n, 50, -50), 49.212989, 1e-6);
    EXPECT_NEAR(thick_lens_efl(n, 40, -40), 39.541716, 1e-6);
    EXPECT_NEAR(efl(), 39.541716, 1e-6);
}

// A surface number out of range must stop the whole command. It must not fall back to the current
// surface, which is why everything checked in the loop belongs to surface 1, the current one.
TEST_F(EntryTest, PrefixedCommandAboveTheSurfaceLimitRunsNothing)
{
    singlet();
    set_current_surface(1);
    const double cv1 = surfaces[1].cv, th1 = surfaces[1].th;
    const int limit = preference_int(PREF_MAX_SURFACES);
    const std::string rd = "rd_s " + std::to_string(limit + 1) + " 40";
    const std::string tn = "tn5_s " + std::to_string(limit + 1) + " 0.5";
    const std::string line_s = "surface_line_s " + std::to_string(limit + 1) + " 40 5 AIR 10";
    const std::string above = std::to_string(limit + 1);
    // The surface number stands second in th_v and first in pk_s and eik_s, so both argument
    // orders meet the limit. The last line tries a number below zero.
    const std::string th_v = "th_v 7 " + above, pk_s = "pk_s " + above + " th 1 1 0",
                      eik_s = "eik_s " + above + " pnt \"\" 4", below = "th_v 7 -1";
    for (const std::string& line : {tn, line_s, rd, th_v, pk_s, eik_s, below}) {
        EXPECT_NE(failure_of(line.c_str()), "") << line;
        EXPECT_EQ(cursnbr, 1) << line;
        EXPECT_EQ(surfaces[1].cv, cv1) << line;
        EXPECT_EQ(surfaces[1].th, th1) << line;
        // Each null or zero here answers one of the lines above: eikonal_data for eik_s, itn for
        // tn5_s and cvtyp for a curvature changed into a pickup or solve.
        EXPECT_EQ(surfaces[1].eikonal_data, nullptr) << line;
        EXPECT_EQ(surfaces[1].itn, nullptr) << line;
        EXPECT_EQ(surfaces[1].cvtyp, 0) << line;
    }
    // This reads the text left after the last line of the loop, and the limit itself must appear
    // in it.
    EXPECT_NE(std::string(message_buffer_text()).find(std::to_string(limit)), std::string::npos);
}

// Each named-surface form does on its surface what the plain command does when that surface
// is current, and leaves the surface current.
TEST_F(EntryTest, NamedSurfaceFormsDoWhatThePlainCommandDoes)
{
    struct row {
        const char* prefixed;
        const char* plain;
        int surface;
    } const rows[] = {{"th_v 7 1", "th 7", 1},
                      {"pk_s 2 th 1 1 0", "pk th 1 1 0", 2},
                      {"eik_s 1 pnt \"\" 4", "eik pnt \"\" 4", 1}};
    struct state {
        double th, cv;
        int thtyp, eikonal_count;
    };
    // A surface without an eikonal record gives -1, which keeps a missing record apart from one
    // with a count of 0.
    const auto state_of = [](int n) {
        const surface_record& sr = surfaces[n];
        return state{sr.th, sr.cv, sr.thtyp, sr.eikonal_data ? sr.eikonal_data->count : -1};
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.prefixed);
        singlet();
        set_current_surface(r.surface);
        ASSERT_EQ(run1(r.plain), 0) << message_buffer_text();
        // The named form updates by itself, so the plain form is brought up to date before its
        // state is taken; otherwise values that follow from other surfaces could differ.
        update();
        const state want = state_of(r.surface);
        // The named form has to start from a fresh singlet. On the lens the plain command has
        // already changed, a named form that did nothing would still match.
        lens_new();
        singlet();
        // Surface 3 is in none of the rows, so the check of cursnbr below shows that the form
        // itself moved to its surface.
        set_current_surface(3);
        ASSERT_EQ(run1(r.prefixed), 0) << message_buffer_text();
        EXPECT_EQ(cursnbr, r.surface);
        const state got = state_of(r.surface);
        EXPECT_EQ(got.th, want.th);
        EXPECT_EQ(got.cv, want.cv);
        EXPECT_EQ(got.thtyp, want.thtyp);
        EXPECT_EQ(got.eikonal_count, want.eikonal_count);
        lens_new();
    }
    // Independent: the thick singlet R 50, -50 in N-BK7 (n 1.5168) at 7 thick has
    // f = 1 / ((n - 1) (2/50 - (n - 1) 7 / (n 50^2))) = 49.5565; the form updates at once.
    singlet();
    ASSERT_EQ(run1("th_v 7 1"), 0) << message_buffer_text();
    const double n = surfaces[1].rn[0];
    // The formula is written out because thick_lens_efl has the thickness 5 built in, while this
    // lens is 7 thick.
    EXPECT_NEAR(efl(), 1.0 / ((n - 1) * (2.0 / 50 - (n - 1) * 7 / (n * 2500))), 1e-6);
}

TEST_F(EntryTest, PrefixedMediumReachesItsSurface)
{
    singlet();
    set_current_surface(3);
    ASSERT_EQ(run1("gla_s N-SF6 1"), 0) << message_buffer_text();
    EXPECT_EQ(cursnbr, 1);
    // Glass names can be padded with blanks to the width of their field, so just the five letters
    // of the name are compared.
    EXPECT_EQ(std::string(surfaces[1].glass_name).substr(0, 5), "N-SF6");
}

TEST_F(EntryTest, DiffractiveKindsAndCoefficients)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("doe dfr 4"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].diffractive, nullptr);
    diffractive_record* d = surfaces[1].diffractive;
    EXPECT_EQ(d->doe, diffractive_kind::even_radial);
    // The number of coefficients is read from the record and not assumed. They count from 0, so
    // with m of them the last is df(m - 1), and the line built from m below is the first one past
    // the end.
    const int m = d->user_count;
    ASSERT_GT(m, 0);
    ASSERT_EQ(run1("df0 -0.005"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].diffractive->user[0], -0.005);
    const std::string past = "df" + std::to_string(m) + " 1";
    EXPECT_NE(failure_of(past.c_str()), "");
    ASSERT_EQ(run1("dwv 0.5876"), 0);
    EXPECT_EQ(surfaces[1].diffractive->dwv, 0.5876);
    // Zone-plate and user-phase commands refuse an element of another kind.
    EXPECT_NE(failure_of("zr0 1"), "");
    EXPECT_NE(failure_of("zrt on"), "");
    EXPECT_NE(failure_of("udf0 1"), "");
    EXPECT_NE(failure_of("udn phase"), "");
    // The four refused commands, and the one past the end, must not have touched the coefficient
    // stored earlier.
    EXPECT_EQ(surfaces[1].diffractive->user[0], -0.005);
    ASSERT_EQ(run1("doe_clear"), 0);
    EXPECT_EQ(surfaces[1].diffractive, nullptr);
    EXPECT_EQ(surfaces[1].dor, 0);
    // Without a record every coefficient command is refused and nothing is made.
    EXPECT_NE(failure_of("df0 1"), "");
    EXPECT_NE(failure_of("dwv 0.5"), "");
    EXPECT_EQ(surfaces[1].diffractive, nullptr);
}

TEST_F(EntryTest, ZonePlateAndUserPhase)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("zoe zrr 3"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].diffractive, nullptr);
    EXPECT_EQ(surfaces[1].diffractive->doe, diffractive_kind::radial_zernike);
    ASSERT_EQ(run1("zrt on"), 0);
    EXPECT_EQ(surfaces[1].diffractive->zrt, 1);
    ASSERT_EQ(run1("zrt off"), 0);
    EXPECT_EQ(surfaces[1].diffractive->zrt, 0);
    // The element is redefined over the zone plate with no clear in between, and the kind must
    // change from radial_zernike to user_phase.
    ASSERT_EQ(run1("doe udf 2"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].diffractive->doe, diffractive_kind::user_phase);
    ASSERT_EQ(run1("udf1 80"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].diffractive->user[1], 80.0);
}

// Procedure names are cut to their fields; a name that could reach outside the library
// folders is refused before it is stored.
TEST_F(EntryTest, ProcedureNamesAreCutAndPathsRefused)
{
    singlet();
    set_current_surface(1);
    // Both records must exist before the loop, since each pass reads the name in the diffractive
    // record and the one in the user-surface record, whichever command was typed.
    ASSERT_EQ(run1("doe udf 2"), 0);
    ASSERT_EQ(run1("usr 4"), 0) << message_buffer_text();
    // The bracketed part is where a path could slip in: a parent folder, an absolute path, a
    // backslash and a plain subfolder are tried.
    for (const char* line : {"udn \"x[../evil]\"", "udn \"x[/abs/evil]\"", "udn \"x[a\\\\b]\"",
                             "unm \"x[../evil]\"", "unm \"p[a/b]\""}) {
        EXPECT_NE(failure_of(line), "") << line;
        EXPECT_EQ(surfaces[1].diffractive->proc_name[0], '\0') << line;
        EXPECT_EQ(surfaces[1].user_surface->proc_name[0], '\0') << line;
    }
    // Without the extension-library loader a name is kept as given, cut to its field.
    const procedure_binding_services saved = procedure_binding_service;
    // An empty set of services leaves no loader to call, so the 40 letters reach the name fields
    // directly. The saved services are put back at the end because the variable is shared with
    // other tests in the process.
    procedure_binding_service = procedure_binding_services{};
    const std::string longer(40, 'q');
    ASSERT_EQ(run1(("unm \"" + longer + "\"").c_str()), 0) << message_buffer_text();
    // The three records have name fields of different widths: of the 40 letters, 23 are kept here,
    // 26 in the diffractive record and 24 in the eikonal record.
    EXPECT_EQ(std::string(surfaces[1].user_surface->proc_name), longer.substr(0, 23));
    ASSERT_EQ(run1(("udn \"" + longer + "\"").c_str()), 0) << message_buffer_text();
    EXPECT_EQ(std::string(surfaces[1].diffractive->proc_name), longer.substr(0, 26));
    ASSERT_EQ(run1(("eik pnt \"" + longer + "\" 2").c_str()), 0) << message_buffer_text();
    EXPECT_EQ(std::string(surfaces[1].eikonal_data->proc_name), longer.substr(0, 24));
    procedure_binding_service = saved;
}

TEST_F(EntryTest, UserSurfaceCoefficientsCountFromOne)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("usr 4"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].user_surface, nullptr);
    EXPECT_EQ(surfaces[1].user_surface->ustyp, user_surface_kind::traces_ray);
    // With four coefficients counted from 1, ut4 is the last valid one, and ut0 and ut5 lie just
    // outside either end.
    ASSERT_EQ(run1("ut4 2.5"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].user_surface->ut[4], 2.5);
    entry_errors().clear();
    // The buffer is emptied first so that the 4 looked for below, the highest number allowed, can
    // come only from the refusal of ut5.
    message_buffer[0] = '\0';
    EXPECT_NE(run1("ut5 1"), 0);
    EXPECT_NE(std::string(message_buffer_text()).find("4"), std::string::npos);
    EXPECT_NE(failure_of("ut0 1"), "");
    ASSERT_EQ(run1("uds 4"), 0);
    EXPECT_EQ(surfaces[1].user_surface->ustyp, user_surface_kind::supplies_sag);
    EXPECT_EQ(surfaces[1].user_surface->ut[4], 2.5);  // kept when the record is remade
    ASSERT_EQ(run1("usr_clear"), 0);
    EXPECT_EQ(surfaces[1].user_surface, nullptr);
    EXPECT_EQ(run1("usr_clear"), 0);  // only echoes
    // The object surface takes no user-surface record, and the refusal must not leave an empty one
    // behind.
    set_current_surface(0);
    EXPECT_NE(failure_of("usr 2"), "");
    EXPECT_EQ(surfaces[0].user_surface, nullptr);
}

TEST_F(EntryTest, SplineProfileAndPointTable)
{
    singlet();
    set_current_surface(1);
    // The number given to spl is the last index, not the count: spl 10 makes 11 points, so sh10 is
    // accepted and sh11 refused.
    ASSERT_EQ(run1("spl 10"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].spline, nullptr);
    EXPECT_EQ(surfaces[1].spline->point_count, 11);
    EXPECT_EQ(surfaces[1].spline->kind, spline_kind::solved_profile);
    ASSERT_EQ(run1("sh10 2.5"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].spline->sh[10], 2.5);
    message_buffer[0] = '\0';
    EXPECT_NE(run1("sh11 1"), 0);
    EXPECT_NE(std::string(message_buffer_text()).find("10"), std::string::npos);
    ASSERT_EQ(run1("spl_clear"), 0);
    EXPECT_EQ(surfaces[1].spline, nullptr);
    entry_lines().clear();
    // Unlike spl, abc_l takes the number of points: 10 of them run from 0 to 9, so abcz9 is the
    // last and abcx10 is refused. The echo must show the 9.
    ASSERT_EQ(run1("abc_l 10"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].spline->point_count, 10);
    EXPECT_EQ(surfaces[1].spline->kind, spline_kind::point_surface);
    EXPECT_NE(all_lines().find("9"), std::string::npos) << all_lines();
    ASSERT_EQ(run1("abcz9 0.25"), 0) << message_buffer_text();
    EXPECT_EQ(surfaces[1].spline->abcz[9], 0.25);
    EXPECT_NE(failure_of("abcx10 1"), "");
}

TEST_F(EntryTest, EikonalRedefinedKeepsValuesAndName)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("eik pnt \"\" 5"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].eikonal_data, nullptr);
    // The name goes straight into the record, because the eik command above was given an empty one
    // and the redefinition needs a name to keep.
    std::strcpy(surfaces[1].eikonal_data->proc_name, "eikfun");
    for (int i = 0; i < 5; ++i) {
        const std::string line = "ei" + std::to_string(i) + " " + std::to_string(i + 1);
        ASSERT_EQ(run1(line.c_str()), 0) << line << message_buffer_text();
    }
    surfaces[1].eikonal_data->module = nullptr;
    // Going from 5 values to 3 keeps the first three, 1, 2 and 3, and ei3, valid a moment ago, is
    // refused afterwards. The kind does change, to 2.
    ASSERT_EQ(run1("eik ang \"other\" 3"), 0) << message_buffer_text();
    // The pointer is taken after the command, since a redefinition may put a new record in place
    // of the old one.
    const eikonal_record* e = surfaces[1].eikonal_data;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->count, 3);
    EXPECT_EQ(e->kind, 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->ei[i], i + 1.0) << i;
    EXPECT_STREQ(e->proc_name, "eikfun");  // the name argument of a redefinition is not used
    EXPECT_NE(failure_of("ei3 1"), "");
    // A negative count is refused before the existing record is touched, so its count stays 3.
    EXPECT_NE(failure_of("eik pnt \"\" -1"), "");
    EXPECT_EQ(surfaces[1].eikonal_data->count, 3);
    ASSERT_EQ(run1("eik_clear"), 0);
    EXPECT_EQ(surfaces[1].eikonal_data, nullptr);
}

TEST_F(EntryTest, PerfectLensJonesAndLayerRecords)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("pfl 50"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].profile, nullptr);
    EXPECT_EQ(surfaces[1].profile->pfl, 50.0);
    EXPECT_EQ(surfaces[1].profile->pfm, 0.0);
    // Setting one value makes the whole record, and the others get starting values that are not
    // all zero: jaa is 1 and jpa is 0.
    ASSERT_EQ(run1("jad 0.5"), 0);
    const jones_record* j = surfaces[1].jones;
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->jaa, 1.0);
    EXPECT_EQ(j->jad, 0.5);
    EXPECT_EQ(j->jpa, 0.0);
    // The values run from lt0 to lt15 and lt[0] starts at 1. The two lines tried below fall just
    // outside either end; lt_ takes the index as an argument, which is how -1 can be typed.
    ASSERT_EQ(run1("lt15 0.25"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].luf_record, nullptr);
    EXPECT_EQ(surfaces[1].luf_record->lt[0], 1.0);
    EXPECT_EQ(surfaces[1].luf_record->lt[15], 0.25);
    for (const char* line : {"lt16 1", "lt_ -1 1"}) EXPECT_NE(failure_of(line), "") << line;
    ASSERT_EQ(run1("luf pol"), 0);
    EXPECT_EQ(surfaces[1].luf_record->luf, 3);
    set_current_surface(0);
    EXPECT_NE(failure_of("pfl 5"), "");
    EXPECT_NE(failure_of("jaa 1"), "");
    EXPECT_EQ(surfaces[0].profile, nullptr);
    EXPECT_EQ(surfaces[0].jones, nullptr);
}

TEST_F(EntryTest, InterferogramRecordFromAFile)
{
    namespace fs = std::filesystem;
    singlet();
    // With no folder preference the files are looked for in the working folder.
    ASSERT_STREQ(preference_text(PREF_INT_FILE_DIRECTORY), "");
    ASSERT_STREQ(preference_text(PREF_DATA_DIRECTORY), "");
    const fs::path folder = test_process_dir("lens_entry_int_files");
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so the previous one is kept and set again
    // before the test folder is removed.
    fs::current_path(folder);
    std::ofstream(folder / "ramp.int") << "ramp\nGRD 3 3 SUR WVL 0.6328 SSZ 1000\n1 2 3\n4 5 6\n"
                                          "7 8 9\n";
    // This file differs from the good one by its missing SSZ scale, which is enough for itf to
    // reject it.
    std::ofstream(folder / "noscale.int") << "bad\nGRD 3 3 SUR WVL 0.6328\n1 2 3\n4 5 6\n7 8 9\n";
    set_current_surface(1);
    ASSERT_EQ(run1("ap 12.5"), 0);
    EXPECT_NE(failure_of("itr 1"), "");  // no record yet
    ASSERT_EQ(run1("itf ramp"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].interferogram, nullptr);
    // A value of 0 stands for the aperture of the surface, so itr becomes the 12.5 set with ap
    // above.
    ASSERT_EQ(run1("itr 0"), 0);
    EXPECT_EQ(surfaces[1].interferogram->itr, 12.5);
    ASSERT_EQ(run1("itm y"), 0);
    EXPECT_EQ(surfaces[1].interferogram->itm, 2);
    // The copy is made by value, because a failed itf must leave the record as it was and a
    // pointer would show the changed values on both sides.
    const interferogram_record before = *surfaces[1].interferogram;
    struct {
        const char* line;
        const char* message;
    } const bad[] = {{"itf missing", "cannot be opened"},
                     {"itf noscale", "is not an interferogram file"},
                     {"itf \"../x\"", "cannot be opened"}};
    for (const auto& [line, message] : bad) {
        // The returned text and the message buffer are joined, so the wanted words are found in
        // whichever of the two they were reported.
        const std::string why = failure_of(line) + message_buffer_text();
        EXPECT_NE(why.find(message), std::string::npos) << line << ": " << why;
        ASSERT_NE(surfaces[1].interferogram, nullptr);
        EXPECT_EQ(surfaces[1].interferogram->itr, before.itr) << line;
        EXPECT_EQ(surfaces[1].interferogram->grid, before.grid) << line;
    }
    // The list of files to choose from.
    ASSERT_EQ(interferogram_file_list(), 0);
    // Both files are listed in name order, noscale.int included, although itf refuses it: being
    // listed does not mean the content can be read.
    ASSERT_EQ(current_list_count, 2);
    EXPECT_STREQ(list_item_names[0], "noscale.int");
    EXPECT_STREQ(list_item_names[1], "ramp.int");
    ASSERT_EQ(run1("itf_clear"), 0);
    EXPECT_EQ(surfaces[1].interferogram, nullptr);
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST_F(EntryTest, DrawingFansGrowAndColoursClamp)
{
    singlet();
    drawing_conditions_record& d = *lens.drawing_conditions;
    ASSERT_EQ(d.dlnf, 3);
    // The first fan is copied before the list grows, and the record is reached through lens again
    // afterwards, so the checks do not depend on the fans staying at the same place in memory.
    const drawing_ray_fan first = d.fans[0];
    ASSERT_EQ(run1("dlnf 5"), 0) << message_buffer_text();
    EXPECT_EQ(lens.drawing_conditions->dlnf, 5);
    ASSERT_GE(lens.drawing_conditions->fans_allocated, 5);
    EXPECT_EQ(lens.drawing_conditions->fans[0].dlnr, first.dlnr);
    // Fans added by growing start with defaults: fan 4, the last of five, gets 1 for dlwn and dlyf
    // and 0 for dlfp.
    EXPECT_EQ(lens.drawing_conditions->fans[4].dlwn, 1);
    EXPECT_EQ(lens.drawing_conditions->fans[4].dlyf, 1);
    EXPECT_EQ(lens.drawing_conditions->fans[4].dlfp, 0.0);
    ASSERT_EQ(run1("dlnf 3"), 0);
    message_buffer[0] = '\0';
    // With three fans the indices are 0 to 2, so fan 3 is refused, although room for five was
    // allocated, and the message names 2 as the highest.
    EXPECT_NE(run1("dlnr 3 5"), 0);
    EXPECT_NE(std::string(message_buffer_text()).find("2"), std::string::npos);
    ASSERT_EQ(run1("dlfp 1 0.3"), 0);
    EXPECT_EQ(lens.drawing_conditions->fans[1].dlfp, 0.3);
    ASSERT_EQ(run1("dlfp 1 0 1"), 0);  // reset: fan 1 goes back to 0.7
    EXPECT_EQ(lens.drawing_conditions->fans[1].dlfp, 0.7);
    // The trailing 1 asks for the default, so the 0.3 typed before it is ignored. The default
    // depends on the fan: 0.7 for fan 1 and 0 for fan 2.
    ASSERT_EQ(run1("dlfp 2 0.3 1"), 0);
    EXPECT_EQ(lens.drawing_conditions->fans[2].dlfp, 0.0);
    struct {
        const char* line;
        // The stored colour is one byte, so the clamp must come before the conversion: unclamped,
        // 300 would wrap to 44 and -5 to 251. The last row resets to the default 175 whatever
        // value is typed.
        uint8_t expected;
    } const colours[] = {{"dlsr 300", 255}, {"dlsr -5", 0}, {"dlsr 100", 100}, {"dlsr 7 1", 175}};
    for (const auto& c : colours) {
        ASSERT_EQ(run1(c.line), 0) << c.line;
        EXPECT_EQ(lens.drawing_conditions->dlsr, c.expected) << c.line;
    }
    // The command returns 0 here too, so the refusal shows only in the value, which stays 0.
    ASSERT_EQ(run1("dlfs 3"), 0);  // the image surface is no first drawn surface
    EXPECT_EQ(lens.drawing_conditions->dlfs, 0);
    ASSERT_EQ(run1("dlfs 2"), 0);
    EXPECT_EQ(lens.drawing_conditions->dlfs, 2);
}

TEST_F(EntryTest, ImageEvaluationValuesAndDefaults)
{
    singlet();
    // The first value typed makes the record, and the values not typed must hold their defaults,
    // not zero.
    ASSERT_EQ(run1("pcsg 0.5"), 0) << message_buffer_text();
    ASSERT_NE(lens.image_eval_params, nullptr);
    EXPECT_EQ(lens.image_eval_params->pcsg, 0.5);
    EXPECT_EQ(lens.image_eval_params->pcbw, 0.01);
    EXPECT_EQ(lens.image_eval_params->pcip, 64);
    ASSERT_EQ(run1("pcbp 0.5"), 0);
    // The second argument 1 asks for the default, so 0.02 is stored and not the 0 typed before it.
    ASSERT_EQ(run1("pcbp 0 1"), 0);
    EXPECT_EQ(lens.image_eval_params->pcbp, 0.02);
    ASSERT_EQ(run1("pcnb 7"), 0);
    EXPECT_EQ(lens.image_eval_params->pcnb, 7);
    ASSERT_EQ(run1("pcen on"), 0);
    EXPECT_EQ(lens.image_eval_params->pcen, 1);
}

TEST_F(EntryTest, TransmittancesAndExtraGlass)
{
    singlet();
    // The transmittances and extra indices below are stored one per wavelength, so the expected
    // values rest on there being three.
    ASSERT_EQ(lens.numw, 3);
    set_current_surface(1);
    ASSERT_EQ(run1("tn5 0.99 0.98 0.97"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].itn, nullptr);
    EXPECT_EQ(surfaces[1].itn[0], 0.99);
    EXPECT_EQ(surfaces[1].itn[1], 0.98);
    EXPECT_EQ(surfaces[1].itn[2], 0.97);
    // The surface indices are brought up to date here, because gle fills the index that is not
    // typed from them.
    update();
    ASSERT_EQ(run1("gle x 1.6 1.61"), 0) << message_buffer_text();
    const birefringence_record* b = surfaces[1].birefringence;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(b->name), "X         ");
    EXPECT_EQ(b->rne[0], 1.6);
    EXPECT_EQ(b->rne[1], 1.61);
    // The third is the surface's own index: N-BK7 at the third wavelength.
    EXPECT_EQ(b->rne[2], surfaces[1].rn[2]);
    // The expected index depends on which wavelength stands third: 1.514322 if it is the red one,
    // above 0.6, or 1.522376 if it is the blue one.
    EXPECT_NEAR(b->rne[2], wavelengths[2].wavelength > 0.6 ? 1.514322 : 1.522376, 2e-6);
    // Names are put in capitals and held in ten characters: a short one is padded with blanks, as
    // X was, and this one of twelve letters is cut.
    ASSERT_EQ(run1("gle abcdefghijkl 1.5"), 0);
    EXPECT_EQ(std::string(surfaces[1].birefringence->name), "ABCDEFGHIJ");
    ASSERT_EQ(run1("bry 2"), 0);
    EXPECT_EQ(surfaces[1].birefringence->bry, 0);
    ASSERT_EQ(run1("bry ext"), 0);
    EXPECT_EQ(surfaces[1].birefringence->bry, 1);
    // A picked-up medium carries no extra glass.
    set_current_surface(2);
    // Surface 1, the source of the pickup, still has its extra glass, so the null check below also
    // shows that the pickup does not bring that record along.
    ASSERT_EQ(run1("pk gla -1"), 0) << message_buffer_text();
    EXPECT_NE(failure_of("gle_clear"), "");
    EXPECT_NE(failure_of("gle x 1.5"), "");
    EXPECT_EQ(surfaces[2].birefringence, nullptr);
    set_current_surface(0);
    EXPECT_NE(failure_of("gle x 1.5"), "");
    EXPECT_EQ(surfaces[0].birefringence, nullptr);
}

TEST_F(EntryTest, NamedSurfaceTransmittanceUpdatesTypedOneDoesNot)
{
    singlet();
    update();
    set_current_surface(1);
    // The flag is cleared by hand, so the 1 found after tn5 can come only from that command.
    lens.lens_changed = 0;
    ASSERT_EQ(run1("tn5 0.9"), 0);
    EXPECT_EQ(lens.lens_changed, 1);  // left for the next evaluation
    update();
    // Two values are typed for three wavelengths, and the one left out becomes 1.0.
    ASSERT_EQ(run1("tn5_s 2 0.8 0.7"), 0) << message_buffer_text();
    EXPECT_EQ(cursnbr, 2);
    EXPECT_EQ(surfaces[2].itn[1], 0.7);
    EXPECT_EQ(surfaces[2].itn[2], 1.0);
    EXPECT_EQ(lens.lens_changed, 0);  // updated at once
}

TEST_F(EntryTest, SplinePairOnTheCurrentSurfaceAndTheNext)
{
    singlet();
    set_current_surface(1);
    // One command marks two surfaces, the current one as first of the pair and the next as second,
    // while the pair's data sits once in the lens.
    ASSERT_EQ(run1("wwa 10"), 0) << message_buffer_text();
    ASSERT_NE(lens.spline_pair, nullptr);
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::spline_pair_first);
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::spline_pair_second);
    ASSERT_EQ(run1("wwon 0.1"), 0) << message_buffer_text();
    EXPECT_EQ(lens.spline_pair->numerical_aperture, 0.1);
    EXPECT_EQ(lens.spline_pair->finite_object, 1);
    // This command stores its value and also switches the mode, so the order in which the pair
    // commands are typed matters.
    ASSERT_EQ(run1("wwiy 2"), 0);
    EXPECT_EQ(lens.spline_pair->value1, 2.0);
    EXPECT_EQ(lens.spline_pair->mode, spline_pair_mode::afocal);
    // Surface 2 starts no pair: refused, nothing stored.
    set_current_surface(2);
    EXPECT_NE(failure_of("wwoy 7"), "");
    EXPECT_NE(lens.spline_pair->beam_radius, 7.0);
}

// A whole surface line on a named surface: the medium name is handed over as one value, so a
// name holding a quote or a ';' runs no second command.
TEST_F(EntryTest, PrefixedSurfaceLineRunsNothingElse)
{
    singlet();
    set_current_surface(3);
    ASSERT_EQ(run1("surface_line_s 1 40 5 N-SF6 10"), 0) << message_buffer_text();
    EXPECT_NEAR(surfaces[1].cv, 1.0 / 40.0, 1e-15);
    EXPECT_EQ(std::string(surfaces[1].glass_name).substr(0, 5), "N-SF6");
    const double cv2 = surfaces[2].cv;
    // If the name were pasted into a command line, the first would run rd_s on surface 2 and the
    // second would close the quote and run rd on the current surface.
    for (const char* line : {"surface_line_s 1 45 5 \"N-SF6;rd_s 2 1000\" 10",
                             "surface_line_s 1 45 5 \"X\\\";rd 1000;\" 10"}) {
        EXPECT_NE(failure_of(line), "") << line;  // no such glass
        EXPECT_EQ(surfaces[2].cv, cv2) << line;
        // A radius of 1000 is a curvature of 0.001, so finding that value on any surface from the
        // object to the image would betray a second command that ran.
        for (int n = 0; n <= lens.imsnbr; ++n) EXPECT_NE(surfaces[n].cv, 0.001) << line << n;
        EXPECT_EQ(std::string(surfaces[1].glass_name).substr(0, 5), "N-SF6") << line;
    }
}

// The prefixed handlers that take their arguments in other places, called as the run time
// calls them.
class PrefixedCall {
public:
    // The kind tells the handler which member of the record holds the value: 1 for int_value, 2
    // for real_value and 3 for pointer. Calls are chained in the order the handler expects its
    // arguments.
    PrefixedCall& integer(int v)
    {
        value_record r;
        r.kind = 1;
        r.given = 1;
        r.int_value = v;
        values_.push_back(r);
        return *this;
    }
    PrefixedCall& real(double v)
    {
        value_record r;
        r.kind = 2;
        r.given = 1;
        r.real_value = v;
        values_.push_back(r);
        return *this;
    }
    PrefixedCall& text(const char* t)
    {
        value_record r;
        r.kind = 3;
        r.given = 1;
        // The text is not copied, so it must outlive run(); the string literals passed in this
        // test do. The count includes the closing null.
        r.pointer = const_cast<char*>(t);
        r.count = static_cast<uint16_t>(std::strlen(t) + 1);
        values_.push_back(r);
        return *this;
    }
    int run(int command, command_handler h)
    {
        std::vector<value_record*> list;
        // The pointers are collected here and not while the values are added, because a growing
        // vector moves its records and would leave earlier pointers dangling.
        for (value_record& v : values_) list.push_back(&v);
        // The dispatcher is shared by the whole program, so its state is put back after the call.
        // Its argument list would otherwise point into a local vector that is gone once run()
        // returns.
        const int saved_command = dispatcher.current_command, saved_count = dispatcher.arg_count;
        value_record** saved_list = dispatcher.arg_list;
        dispatcher.current_command = command;
        dispatcher.arg_count = static_cast<int>(list.size());
        dispatcher.arg_list = list.data();
        const int r = h();
        dispatcher.current_command = saved_command;
        dispatcher.arg_count = saved_count;
        dispatcher.arg_list = saved_list;
        return r;
    }

private:
    std::vector<value_record> values_;
};

TEST_F(EntryTest, PrefixedPickupEikonalAndValueFirstForms)
{
    singlet();
    set_current_surface(3);
    // Pickup: surface, kind, source, second source, constant.
    ASSERT_EQ(PrefixedCall().integer(2).integer(2).integer(-1).real(0).real(0).run(
                  entry_command::pk, surface_pickup_cmd),
              0)
        << message_buffer_text();
    EXPECT_EQ(cursnbr, 2);
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::pickup_minus);
    // The typed source -1 is stored as an absolute number: 2 - 1 = 1.
    EXPECT_EQ(surfaces[2].cvpksn, 1);
    // Eikonal: surface, kind, name, count.
    ASSERT_EQ(
        PrefixedCall().integer(1).integer(3).text("").integer(4).run(1075, surface_eikonal_cmd), 0)
        << message_buffer_text();
    EXPECT_EQ(cursnbr, 1);
    ASSERT_NE(surfaces[1].eikonal_data, nullptr);
    EXPECT_EQ(surfaces[1].eikonal_data->count, 4);
    EXPECT_EQ(surfaces[1].eikonal_data->kind, 3);
    // Value first, then the surface: the radius of the running variant's base command.
    const int rd_s = name_table_find(rt_defs.command_names, "rd_s");
    ASSERT_GT(rd_s, 0);
    ASSERT_EQ(PrefixedCall().real(40).integer(2).run(rd_s, surface_second_cmd), 0)
        << message_buffer_text();
    EXPECT_EQ(cursnbr, 2);
    EXPECT_NEAR(surfaces[2].cv, 1.0 / 40.0, 1e-15);
    const int limit = preference_int(PREF_MAX_SURFACES);
    const double cv2 = surfaces[2].cv;
    // The surface number stands last here and first in the eikonal call after it. Both are one
    // above the limit, and neither may move the current surface away from 2 or change anything on
    // it.
    EXPECT_NE(PrefixedCall().real(30).integer(limit + 1).run(rd_s, surface_second_cmd), 0);
    EXPECT_NE(PrefixedCall().integer(limit + 1).integer(1).text("").integer(2).run(
                  1075, surface_eikonal_cmd),
              0);
    EXPECT_EQ(cursnbr, 2);
    EXPECT_EQ(surfaces[2].cv, cv2);
    EXPECT_EQ(surfaces[2].eikonal_data, nullptr);
}

}  // namespace
