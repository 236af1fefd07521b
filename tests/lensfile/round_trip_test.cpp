// Write, read and write again gives the same bytes, for a lens of each keyword family that
// lens entry reads; and the lines that stand for the family are in the file, so that a
// family that the writer and the reader both dropped would show.
#include "editing/lens_entry.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace {

struct round_trip_case {
    const char* family;
    std::vector<const char*> commands;  // after the achromat's surfaces 1 and 2
    std::vector<const char*> lines;     // lines the file must hold
};

std::vector<round_trip_case> cases()
{
    return {
        {"plain asphere",
         {"ad 1.5e-6", "ae -2e-9", "af 3e-12"},
         {"AD    1.5e-06", "AE   -2.0e-09", "AF   3.0e-12"}},
        {"even asphere kind",
         {"asp asr 8", "as2 1e-5", "as3 -2e-8"},
         {"ASP ASR  8", "AS2  0.00001", "AS3  -2.0e-08"}},
        {"toric", {"cvx 0.01", "ccx -0.5"}, {"CVX  0.01", "CCX  -0.5"}},
        {"decentres and tilts",
         {"dt 1", "dcy 0.5", "tla 2.5", "ben"},
         {"DT   1", "DCY  0.5", "TLA  2.5", "BEN"}},
        {"special apertures",
         {"apn 1", "atp a 2", "ay1 a 3", "ax2 a 4"},
         {"APN  1", "AY1 A 3.0", "AX2 A 4.0", "ATP A 2"}},
        {"quoted note and coating",
         {"not \"a \\\"quoted\\\" note\"", "mco \"AR\\\\2\""},
         {"NOT \"a \\\"quoted\\\" note\"", "MCO \"AR\\\\2\""}},
        {"grating and flags",
         {"gor 1", "gsp 0.001", "frn", "asi", "tir", "rod"},
         {"GOR  1", "GSP  0.001", "FRN FRESNEL", "ASI ALTERNATE", "TIR YES", "ROD YES"}},
        {"solves", {"pu -0.05"}, {"PU   -0.05"}},
        {"pickups", {"pk cv -1 0 0.001"}, {"PK CV   -1 0.001"}},
        // LN, also the name of the logarithm, is read there as the pickup kind
        {"span pickups", {"pk ln 1 2 0.25"}, {"PK LN   -1 0 0.25"}},
        {"aperture", {"ap chk 9.5"}, {"AP CHK 9.5"}},
        {"lens-wide texts",
         {"des \"A \\\"B\\\"\"", "sno3 \"third note\"", "pre 0.9"},
         {"DES  \"A \\\"B\\\"\"", "SNO3 \"third note\"", "PRE  0.9"}},
    };
}

class RoundTrip : public LensFileTest {
protected:
    // Reads these lines, each ended as the writer ends them, as a lens file: every line reads.
    void read_lines(std::initializer_list<const char*> lines)
    {
        std::string text;
        for (const char* line : lines) text += std::string(line) + "\r\n";
        ASSERT_EQ(read_text(text), 0) << message_buffer;
        ASSERT_EQ(last_lens_read.failed_lines, 0) << all_lines();
    }
    // Saves the lens and reads the save back: the saved text, which the lens read back must
    // save again.
    std::string save_and_read_back()
    {
        const std::string first = written();
        EXPECT_EQ(read_lens_file_named(path("written.len").c_str(), nullptr), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0) << all_lines();
        return first;
    }
};

TEST_F(RoundTrip, EveryFamilyComesBackByteForByte)
{
    for (const round_trip_case& c : cases()) {
        SCOPED_TRACE(c.family);
        lens_new();
        std::vector<const char*> commands = {"LEN NEW \"RT\"", "EBR 10", "ANG 1",     "nxt",
                                             "rd 61.06",       "th 6.0", "gla N-BK7", "nxt",
                                             "rd -38.67",      "th 2.5"};
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        for (const char* k : {"gla F2", "nxt", "rd -144.2", "py 0", "nxt", "END 4"})
            commands.push_back(k);
        bool built = true;
        for (const char* k : commands) {
            const int r = run1(k);
            EXPECT_EQ(r, 0) << k << ": " << message_buffer << failure_of(k);
            built = built && r == 0;
        }
        if (!built) continue;
        update();
        const std::string first = written();
        for (const char* line : c.lines)
            EXPECT_NE(first.find(std::string("\r\n") + line + "\r\n"), std::string::npos)
                << line << "\n"
                << first;
        ASSERT_EQ(read_lens_file_named(path("written.len").c_str(), nullptr), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0) << all_lines();
        const std::string second = written();
        EXPECT_EQ(second, first) << first << "\n----\n" << second;
    }
}

TEST_F(RoundTrip, AConditionBlockChangeMovesOnlyTheConditionChecksum)
{
    build(sample_lenses()[1]);
    lens_checksums_compute();
    const lens_file_checksums_record before = lens_file_checksums;
    ASSERT_NE(lens.opt_conditions, nullptr);
    lens.opt_conditions->opdf = 0.002;
    lens_checksums_compute();
    EXPECT_EQ(lens_file_checksums.len, before.len);
    EXPECT_EQ(lens_file_checksums.ope, before.ope);
    EXPECT_NE(lens_file_checksums.opc, before.opc);
    EXPECT_NE(written().find("\r\nOPDF 0.002\r\n"), std::string::npos);
    // a lens change moves the lens checksum and leaves the conditions' alone
    const uint16_t opc = lens_file_checksums.opc;
    ASSERT_EQ(run1("EBR 11"), 0);
    lens_checksums_compute();
    EXPECT_NE(lens_file_checksums.len, before.len);
    EXPECT_EQ(lens_file_checksums.opc, opc);
}

TEST_F(RoundTrip, TheSurfaceDataTextOfARange)
{
    build(sample_lenses()[1]);
    const std::string text = surface_lines_text(1, 2);
    EXPECT_EQ(text,
              "NXT;GLA N-BK7     ;RD   61.06;TH   6.0;NXT;GLA F2        ;RD   -38.67;TH   2.5;");
    // text-buffer mode leaves the checksums alone and the next lens section ends it
    lens_checksums_compute();
    EXPECT_FALSE(text_buffer_mode);
}

}  // namespace

// A glass's thermal expansion that differs from its catalog value is written as a "TCE" line,
// and that line must set the surface's value again when the file is read.
TEST_F(RoundTrip, AThermalExpansionOtherThanTheCatalogsReadsBack)
{
    lens_new();
    for (const char* k :
         {"LEN NEW \"TC\"", "EBR 10", "ANG 1", "nxt", "rd 61.06", "th 6.0", "gla N-BK7", "tce 65",
          "nxt", "rd -38.67", "th 2.5", "gla F2", "nxt", "rd -144.2", "py 0", "nxt", "END 4"})
        ASSERT_EQ(run1(k), 0) << k << ": " << message_buffer << failure_of(k);
    update();
    const double catalog_f2 = surfaces[2].tce;
    ASSERT_EQ(surfaces[1].tce, 65.0);
    const std::string first = written();
    EXPECT_NE(first.find("\r\nTCE "), std::string::npos) << first;
    // F2 keeps its catalog value, so only surface 1 has a line
    EXPECT_EQ(first.find("\r\nTCE "), first.rfind("\r\nTCE ")) << first;
    ASSERT_EQ(read_lens_file_named(path("written.len").c_str(), nullptr), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0) << all_lines();
    EXPECT_EQ(surfaces[1].tce, 65.0);
    EXPECT_EQ(surfaces[2].tce, catalog_f2);
    EXPECT_EQ(written(), first);
}

// A new lens starts with an infinite object distance (1e20), so an object distance of zero is
// a value of its own that the file must carry: without its line it would read back infinite
// and the second save would differ from the first. So is one of 8.3e-90, which the rule of the
// other thicknesses (a value within 1e-40 of 0 is left out) would take for 0.
TEST_F(RoundTrip, AnObjectDistanceOfZeroReadsBackAsZero)
{
    for (const char* distance : {"th 0", "th 8.3e-90"}) {
        SCOPED_TRACE(distance);
        lens_new();
        for (const char* k : {"LEN NEW \"OB\"", "EBR 10", "ANG 1", distance, "nxt", "rd 61.06",
                              "th 6.0", "gla N-BK7", "nxt", "rd -38.67", "th 50", "nxt", "END 3"})
            ASSERT_EQ(run1(k), 0) << k << ": " << message_buffer << failure_of(k);
        const double th0 = surfaces[0].th;
        ASSERT_EQ(th0, std::strtod(distance + 3, nullptr));
        const std::string first = save_and_read_back();
        EXPECT_EQ(surfaces[0].th, th0);
        EXPECT_EQ(written(), first);
    }
}

// An edge-thickness solve on the image surface has no next surface to hold the edge against,
// so the update leaves the image thickness as the surface holds it: the file must carry that
// thickness beside the solve, or it reads back as 0.
TEST_F(RoundTrip, AnEdgeSolveOnTheImageSurfaceKeepsItsThickness)
{
    ASSERT_NO_FATAL_FAILURE(
        read_lines({"// VESK 6.2 0 0 0", "LEN NEW \"EDGE AT IMAGE\" 0 2", "EBR  1.0", "// SRF 0",
                    "AIR ", "NXT  // SRF 1", "AIR ", "TH   10.0", "NXT  // SRF 2", "AIR ",
                    "TH   8.0", "ET   0.0 0.0", "END  2"}));
    ASSERT_EQ(lens.imsnbr, 2);
    ASSERT_EQ(surfaces[2].thtyp, thickness_kind::edge_solve);
    ASSERT_EQ(surfaces[2].th, 8.0);
    const std::string first = save_and_read_back();
    EXPECT_NE(first.find("TH   8.0\r\nET   0.0 0.0\r\n"), std::string::npos) << first;
    EXPECT_EQ(surfaces[2].thtyp, thickness_kind::edge_solve);
    EXPECT_EQ(surfaces[2].th, 8.0);
    EXPECT_EQ(written(), first);
}

// An image-space aperture that does not give the entrance beam leaves the beam as it was, so
// the file must carry that beam: a numerical aperture above n' = 1, an f-number below 0.5, or
// any image-space aperture of a lens whose update stops (a beam of radius 0 has no marginal
// ray at the stop). The commands refuse the first two; a file's lines are taken as they stand.
// A reachable one sets the beam from the focal length (49.213, the thick-lens formula with
// n = 1.5168, radii 50 and -50, 5 thick): 0.1 x 49.213 for NA 0.1, F/5 and a slope of -0.1
// alike, and the file holds only the aperture's line, as before.
TEST_F(RoundTrip, AnImageApertureThatGivesNoBeamKeepsTheEntranceBeam)
{
    struct aperture_case {
        const char* beam_line;
        const char* aperture;
        uint8_t spec;
        double beam;   // the entrance beam radius after the update
        bool written;  // the beam's line is in the file the lens is saved as
    };
    const aperture_case cases[] = {
        {"EBR  3.0", "NAP  50.0", aperture_spec::nap, 3.0, true},
        {"EBR  3.0", "FNO  0.2", aperture_spec::fno, 3.0, true},
        {"EBR  0.0", "PUK  -0.1", aperture_spec::puk, 0.0, true},
        {"EBR  0.0", "NAP  0.1", aperture_spec::nap, 0.0, true},
        {"EBR  3.0", "NAP  0.1", aperture_spec::nap, 4.9213, false},
        {"EBR  3.0", "FNO  5.0", aperture_spec::fno, 4.9213, false},
        {"EBR  3.0", "PUK  -0.1", aperture_spec::puk, 4.9213, false},
    };
    for (const aperture_case& k : cases) {
        SCOPED_TRACE(std::string(k.beam_line) + " " + k.aperture);
        ASSERT_NO_FATAL_FAILURE(read_lines({"// VESK 6.2 0 0 0",
                                            "LEN NEW \"NO BEAM\" 0 3",
                                            k.beam_line,
                                            k.aperture,
                                            "ANG  1.0",
                                            "// SRF 0",
                                            "AIR ",
                                            "TH   1.0e+20",
                                            "NXT  // SRF 1",
                                            "GLA N-BK7",
                                            "RD   50.0",
                                            "TH   5.0",
                                            "NXT  // SRF 2",
                                            "AIR ",
                                            "RD   -50.0",
                                            "PY   0.0",
                                            "NXT  // SRF 3",
                                            "AIR ",
                                            "WV 0.58756",
                                            "END  3"}));
        const int updated = lens_update(nullptr);
        EXPECT_EQ(updated != 0, k.beam == 0.0) << updated;
        ASSERT_EQ(lens.apspec, k.spec);
        ASSERT_NEAR(lens.ebr, k.beam, 1e-3);
        const std::string first = save_and_read_back();
        EXPECT_EQ(first.find(std::string(k.beam_line) + "\r\n") != std::string::npos, k.written)
            << first;
        EXPECT_EQ(lens_update(nullptr), updated);
        EXPECT_EQ(lens.apspec, k.spec);
        EXPECT_NEAR(lens.ebr, k.beam, 1e-3);
        EXPECT_EQ(written(), first);
    }
}

// A paraxial lens typed on a curved surface makes it plane; in a file the surface's radius
// comes before the paraxial lens's line and stays.
TEST_F(RoundTrip, AParaxialLensOnACurvedSurfaceKeepsItsRadius)
{
    ASSERT_NO_FATAL_FAILURE(
        read_lines({"// VESK 6.2 0 0 0", "LEN NEW \"PARAXIAL\" 0 2", "EBR  1.0", "// SRF 0", "AIR ",
                    "NXT  // SRF 1", "AIR ", "RD   40.0", "TH   10.0", "PFL    25.0",
                    "NXT  // SRF 2", "AIR ", "RD   -80.0", "PFL    5.0", "END  2"}));
    ASSERT_TRUE(surfaces[1].profile && surfaces[2].profile);
    EXPECT_EQ(surfaces[1].cv, 1.0 / 40.0);
    EXPECT_EQ(surfaces[2].cv, -1.0 / 80.0);
    const std::string first = save_and_read_back();
    EXPECT_EQ(surfaces[1].cv, 1.0 / 40.0);
    EXPECT_EQ(surfaces[2].cv, -1.0 / 80.0);
    EXPECT_EQ(written(), first);

    ASSERT_EQ(set_current_surface(1), 0);
    ASSERT_EQ(run1("pfl_clear"), 0) << message_buffer;
    ASSERT_EQ(run1("pfl 25"), 0) << message_buffer;
    EXPECT_EQ(surfaces[1].cv, 0.0);
}

// A cone-type asphere typed on a surface makes it plane; in a file the surface's radius and
// conic come before the asphere's line and stay.
TEST_F(RoundTrip, AConeAsphereKeepsTheRadiusAndConicBeforeIt)
{
    for (const char* kind : {"ASP CNR  4", "ASP CNX  4"}) {
        SCOPED_TRACE(kind);
        ASSERT_NO_FATAL_FAILURE(
            read_lines({"// VESK 6.2 0 0 0", "LEN NEW \"CONE\" 0 3", "EBR  1.0", "// SRF 0", "AIR ",
                        "NXT  // SRF 1", "GLA N-BK7", "RD   30.0", "TH   5.0", "CC   -0.5", kind,
                        "NXT  // SRF 2", "AIR ", "RD   -50.0", "TH   40.0", "NXT  // SRF 3", "AIR ",
                        "END  3"}));
        ASSERT_TRUE(surfaces[1].asphere);
        EXPECT_EQ(surfaces[1].cv, 1.0 / 30.0);
        EXPECT_EQ(surfaces[1].cc, -0.5);
        const std::string first = save_and_read_back();
        EXPECT_EQ(surfaces[1].cv, 1.0 / 30.0);
        EXPECT_EQ(surfaces[1].cc, -0.5);
        EXPECT_EQ(written(), first);
    }

    // typed, the kind still starts from a plane base
    ASSERT_EQ(set_current_surface(1), 0);
    ASSERT_EQ(run1("asp cnr 4"), 0) << message_buffer;
    EXPECT_EQ(surfaces[1].cv, 0.0);
    EXPECT_EQ(surfaces[1].cc, 0.0);
}

// A lens of one surface, the image (IMS 1 leaves it), is written with its END line naming
// surface 1: read back it is that lens, not the new lens's three surfaces. A file whose lines
// go beyond the surface its END line names keeps every surface they made.
TEST_F(RoundTrip, ALensWhoseImageIsSurfaceOneReadsBackAsSuch)
{
    struct image_case {
        const char* last_surface_line;  // the surface line after surface 1's, or none
        int image;
    };
    for (const image_case& k : {image_case{nullptr, 1}, image_case{"NXT  // SRF 2", 2}}) {
        SCOPED_TRACE(k.image);
        std::vector<const char*> lines = {"// VESK 6.2 0 0 0",
                                          "LEN NEW \"IMAGE ONLY\" 0 1",
                                          "EBR  1.0",
                                          "// SRF 0",
                                          "AIR ",
                                          "TH   10.0",
                                          "NXT  // SRF 1",
                                          "GLA N-BK7",
                                          "RD   50.0",
                                          "TH   5.0"};
        if (k.last_surface_line) lines.push_back(k.last_surface_line);
        lines.push_back("END  1");
        std::string text;
        for (const char* line : lines) text += std::string(line) + "\r\n";
        ASSERT_EQ(read_text(text), 0) << message_buffer;
        ASSERT_EQ(last_lens_read.failed_lines, 0) << all_lines();
        EXPECT_EQ(lens.imsnbr, k.image);
        EXPECT_EQ(surfaces[1].cv, 1.0 / 50.0);
        const std::string first = save_and_read_back();
        EXPECT_FALSE(last_lens_read.missing_lines);
        EXPECT_EQ(lens.imsnbr, k.image);
        EXPECT_EQ(surfaces[1].cv, 1.0 / 50.0);
        EXPECT_EQ(written(), first);
    }
}

// The paraxial pass goes from a non-sequential group's first surface to its last: a curvature
// solve on a member between them is never applied, and the member keeps the radius it was
// given, which the file carries before the solve's line.
TEST_F(RoundTrip, ACurvatureSolveInsideANonSequentialGroupKeepsItsRadius)
{
    for (const char* solve : {"AL", "PU   0.1"}) {
        SCOPED_TRACE(solve);
        ASSERT_NO_FATAL_FAILURE(read_lines(
            {"// VESK 6.2 0 0 0", "LEN NEW \"GROUP\" 0 4", "EBR  1.0", "// SRF 0", "AIR ",
             "NXT  // SRF 1", "AIR ", "LMO NSS", "NXT  // SRF 2", "AIR ", "RD   7.0", solve,
             "NXT  // SRF 3", "AIR ", "LME", "NXT  // SRF 4", "AIR ", "END  4"}));
        ASSERT_NE(surfaces[2].cvtyp, curvature_kind::none);
        EXPECT_EQ(surfaces[2].cv, 1.0 / 7.0);
        const std::string first = save_and_read_back();
        EXPECT_NE(surfaces[2].cvtyp, curvature_kind::none);
        EXPECT_EQ(surfaces[2].cv, 1.0 / 7.0);
        EXPECT_EQ(written(), first);
    }
}

// A curvature pickup on a member inside a non-sequential group is never applied either (the
// paraxial pass steps over the member): the member keeps the radius it was given, which the
// file carries before the pickup's line.
TEST_F(RoundTrip, ACurvaturePickupInsideANonSequentialGroupKeepsItsRadius)
{
    for (const char* pickup : {"PK  CV  -1 1.0", "PK  CVM  -1 0.5"}) {
        SCOPED_TRACE(pickup);
        ASSERT_NO_FATAL_FAILURE(read_lines({"// VESK 6.2 0 0 0",
                                            "LEN NEW \"GROUP\" 0 5",
                                            "EBR  1.0",
                                            "// SRF 0",
                                            "AIR ",
                                            "NXT  // SRF 1",
                                            "AIR ",
                                            "LMO NSS",
                                            "NXT  // SRF 2",
                                            "AIR ",
                                            "RD   5.0",
                                            "NXT  // SRF 3",
                                            "AIR ",
                                            "RD   -7.0",
                                            pickup,
                                            "NXT  // SRF 4",
                                            "AIR ",
                                            "LME",
                                            "NXT  // SRF 5",
                                            "AIR ",
                                            "END  5"}));
        ASSERT_NE(surfaces[3].cvtyp, curvature_kind::none);
        EXPECT_EQ(surfaces[3].cv, -1.0 / 7.0);
        const std::string first = save_and_read_back();
        EXPECT_NE(surfaces[3].cvtyp, curvature_kind::none);
        EXPECT_EQ(surfaces[3].cv, -1.0 / 7.0);
        EXPECT_EQ(written(), first);
    }
}

// A member's thickness places nothing, and the file leaves it out, except where a thickness
// pickup on a surface past the group takes it as its value: then the file carries it, and the
// pickup reads back as the same thickness.
TEST_F(RoundTrip, AThicknessPickedUpFromANonSequentialMemberKeepsItsValue)
{
    for (const char* pickup : {"PK  TH  -2 0.5", "PK  THM  -2 10.0"}) {
        SCOPED_TRACE(pickup);
        ASSERT_NO_FATAL_FAILURE(read_lines({"// VESK 6.2 0 0 0",
                                            "LEN NEW \"GROUP\" 0 5",
                                            "EBR  1.0",
                                            "// SRF 0",
                                            "AIR ",
                                            "NXT  // SRF 1",
                                            "AIR ",
                                            "LMO NSS",
                                            "NXT  // SRF 2",
                                            "AIR ",
                                            "TH   2.0",
                                            "NXT  // SRF 3",
                                            "AIR ",
                                            "NXT  // SRF 4",
                                            "AIR ",
                                            "LME",
                                            pickup,
                                            "NXT  // SRF 5",
                                            "AIR ",
                                            "END  5"}));
        ASSERT_EQ(lens_update(nullptr), 0) << message_buffer;
        // Independent: 2.0 + 0.5 for the plain pickup, 10.0 - 2.0 for the negative one
        const double picked = surfaces[4].thtyp == thickness_kind::pickup_plus ? 2.5 : 8.0;
        EXPECT_EQ(surfaces[4].th, picked);
        const std::string first = save_and_read_back();
        ASSERT_EQ(lens_update(nullptr), 0) << message_buffer;
        EXPECT_EQ(surfaces[4].th, picked);
        EXPECT_EQ(written(), first);
    }
}

// A surface that a skip link jumps is passed over by the paraxial pass: a solve or pickup of
// its curvature or thickness is never applied, and the surface keeps the radius and thickness
// it was given, which the file carries before the solve's or pickup's line.
TEST_F(RoundTrip, ASolveOnASurfaceASkipLinkJumpsKeepsItsGivenValues)
{
    for (const char* rule :
         {"PU   0.1", "AL", "PK  CV  -1 1.0", "PY   0.0", "PK  TH  -1 1.0", "ET   1.0 2.0"}) {
        SCOPED_TRACE(rule);
        ASSERT_NO_FATAL_FAILURE(read_lines({"// VESK 6.2 0 0 0",
                                            "LEN NEW \"SKIP\" 0 4",
                                            "EBR  1.0",
                                            "// SRF 0",
                                            "AIR ",
                                            "NXT  // SRF 1",
                                            "GLA N-BK7",
                                            "RD   29.0",
                                            "TH   8.0",
                                            "SKP 3",
                                            "NXT  // SRF 2",
                                            "AIR ",
                                            "RD   -50.0",
                                            "TH   5.0",
                                            rule,
                                            "NXT  // SRF 3",
                                            "AIR ",
                                            "NXT  // SRF 4",
                                            "AIR ",
                                            "END  4"}));
        ASSERT_TRUE(surfaces[2].cvtyp != curvature_kind::none ||
                    surfaces[2].thtyp != thickness_kind::none);
        ASSERT_EQ(lens_update(nullptr), 0) << message_buffer;
        EXPECT_EQ(surfaces[2].cv, -1.0 / 50.0);
        EXPECT_EQ(surfaces[2].th, 5.0);
        const std::string first = save_and_read_back();
        ASSERT_EQ(lens_update(nullptr), 0) << message_buffer;
        EXPECT_EQ(surfaces[2].cv, -1.0 / 50.0);
        EXPECT_EQ(surfaces[2].th, 5.0);
        EXPECT_EQ(written(), first);
    }
}

// A curvature pickup brings the conic with the curvature; on a surface the paraxial pass steps
// over it is never applied, and the surface keeps its own conic, which the file carries before
// the pickup's line.
TEST_F(RoundTrip, APickupOnASurfaceASkipLinkJumpsKeepsItsConic)
{
    ASSERT_NO_FATAL_FAILURE(read_lines(
        {"// VESK 6.2 0 0 0", "LEN NEW \"SKIP\" 0 3", "EBR  1.0", "// SRF 0", "AIR ",
         "NXT  // SRF 1", "GLA N-BK7", "RD   29.0", "TH   8.0", "SKP 3", "NXT  // SRF 2", "AIR ",
         "RD   -50.0", "CC   -2.25", "PK  CV  -1 1.0", "NXT  // SRF 3", "AIR ", "END  3"}));
    ASSERT_EQ(surfaces[2].cvtyp, curvature_kind::pickup_plus);
    ASSERT_EQ(lens_update(nullptr), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].cc, -2.25);
    const std::string first = save_and_read_back();
    EXPECT_EQ(surfaces[2].cvtyp, curvature_kind::pickup_plus);
    ASSERT_EQ(lens_update(nullptr), 0) << message_buffer;
    EXPECT_EQ(surfaces[2].cc, -2.25);
    EXPECT_EQ(surfaces[2].cv, -1.0 / 50.0);
    EXPECT_EQ(written(), first);
}
