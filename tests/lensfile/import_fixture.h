// The import tests' fixture: the achromat (R 61.06, -38.67, -144.20; t 6.0 N-BK7, 2.5 F2; a
// beam of radius 10; 1 degree; d, F, C) in every format and a Cooke triplet in the forms that
// files of other programs come in, written here from the formats' descriptions, and
// importing a text as a file.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lens/evaluation_marks.h"
#include "lens/optimisation_services.h"
#include "lensfile/import.h"
#include "lensfile/import_reader.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace import_test {

// Focal length and back focus of the achromat at 0.58756 um, in millimetres. expect_achromat holds
// imports to them within 1e-9 relative, about 1e-7 mm, so a change to any radius, thickness or
// index in the texts below needs both worked out anew.
inline constexpr double achromat_efl = 99.9971813538607;
inline constexpr double achromat_image_distance = 95.741363984291;

inline const char* const zmx_achromat =
    "VERS 190513 80 123457\n"
    "MODE SEQ\n"
    "NAME ACHROMAT\n"
    "UNIT MM X W X CM MR CPMM\n"
    "ENPD 2.0E+1\n"
    "FTYP 0 0 3 3 0 0 0\n"
    "XFLN 0 0 0\n"
    "YFLN 0 0.7 1\n"
    "WAVL 0.48613 0.58756 0.65627\n"
    "WWGT 1 1 1\n"
    "PWAV 2\n"
    "SURF 0\n"
    "  TYPE STANDARD\n"
    "  CURV 0.0 0 0 0 0 \"\"\n"
    "  DISZ INFINITY\n"
    "SURF 1\n"
    "  STOP\n"
    "  TYPE STANDARD\n"
    "  CURV 0.016377333770062234 0 0 0 0 \"\"\n"
    "  DISZ 6\n"
    "  GLAS N-BK7 0 0 1.5168 64.17 0 0 0 0 0 0\n"
    "  DIAM 10 0 0 0 1 \"\"\n"
    "SURF 2\n"
    "  TYPE STANDARD\n"
    "  CURV -0.02585983966899405 0 0 0 0 \"\"\n"
    "  DISZ 2.5\n"
    "  GLAS F2 0 0 1.62004 36.37 0 0 0 0 0 0\n"
    "SURF 3\n"
    "  TYPE STANDARD\n"
    "  CURV -0.006934812760055479 0 0 0 0 \"\"\n"
    "  DISZ 95.741363984291\n"
    "SURF 4\n"
    "  TYPE STANDARD\n"
    "  CURV 0.0 0 0 0 0 \"\"\n"
    "  DISZ 0\n";

// The last glass surface has thickness 0 before PIM, so the back focus is not in the text and can
// only come from the paraxial rays. STO marks the surface above it, the first one. Wavelengths are
// in nanometres, with the reference 587.56 second.
inline const char* const seq_achromat =
    "RDM\n"
    "LEN \"VERSION\"\n"
    "TITLE 'ACHROMAT'\n"
    "EPD 20\n"
    "DIM M\n"
    "WL 486.13 587.56 656.27\n"
    "YAN 0 0.7 1\n"
    "SO 0 1e20\n"
    "S 61.06 6.0 NBK7_SCHOTT\n"
    "STO\n"
    "S -38.67 2.5 F2_SCHOTT\n"
    "S -144.20 0\n"
    "PIM\n"
    "SI 0 0\n"
    "GO\n";

// The object height is tan(1 degree) times the object distance: 0.017455064928 x 1e20 = 1.7455e18.
// The glass name is joined to its keyword in SCHOTN-BK7 and set apart by a blank in SCHOT F2, so
// both spellings are read.
inline const char* const keyword_achromat =
    "a preamble that is not run\n"
    "LENS\n"
    "WJS00 ACHROMAT\n"
    "; the object at infinity, one degree off the axis\n"
    "WAVL 0.58756 0.48613 0.65627\n"
    "OBJ 1.7455064928217585e18 10\n"
    "TH 1e20\n"
    "AIR 1 1 1\n"
    "RD 61.06 0\n"
    "TH 6.0\n"
    "STOP\n"
    "SCHOTN-BK7 1.5168 1.52238 1.51432\n"
    "RD -38.67 0\n"
    "TH 2.5\n"
    "SCHOT F2 1.62004 1.63208 1.61503\n"
    "RD -144.20 0\n"
    "PY 0\n"
    "AIR 1 1 1\n"
    "END\n";

// The .len records; `crown` is the record of the first glass.
inline std::string len_achromat(const std::string& crown = "GLASS, N-BK7, 1.5168, 1.5224, 1.5143",
                                const std::string& fields = "FIELD, 0, 0.7, 1\nFIELD2, 0, 0, 0\n")
{
    // THICK and the glass describe the space in front of their surface: 6.0 and the crown stand
    // under SURFACE 2, not 1. Wavelengths are in millimetres. `crown` comes without its line end,
    // which is added here, while `fields` must bring its own.
    return "ACHROMAT\n"
           "NSURF, 3\n"
           "WAVE, 0.00058756, 0.00048613, 0.00065627\n"
           "PUPIL, 10\n" +
           fields +
           "STOP, 1\n"
           "SURFACE, 1\n"
           "CURV, 0.016377333770062234, 0, 0\n"
           "SURFACE, 2\n"
           "CURV, -0.02585983966899405, 0, 0\n"
           "THICK, 6.0\n" +
           crown +
           "\n"
           "SURFACE, 3\n"
           "CURV, -0.006934812760055479, 0, 0\n"
           "THICK, 2.5\n"
           "GLASS, F2, 1.62004, 1.63208, 1.61503\n"
           "SURFACE, 4\n"
           "CURV, 0, 0, 0\n"
           "THICK, 95.741363984291\n"
           "GLASS, AIR\n"
           "ENDFILE\n";
}

// The .dat layout: nine header lines (layout type T), two lines a surface, the ray line.
inline std::string dat_achromat(int layout = 1)
{
    std::string t =
        "ACHROMAT\n"
        "0," +
        std::to_string(layout) +
        "\n"
        "0,0,,0\n"
        ",0,,,,,,1\n"
        "3,1,1,3,3\n"
        "not used\n"
        "0.00058756,0.00048613,0.00065627,0,0,1,1,1,0,0\n"
        "0,0.7,1\n"
        "not used\n";
    // These layouts carry a hundred more lines between the header and the first surface; an import
    // that did not step over them would meet 999 where it looks for a surface.
    if (layout == 3 || layout == 5)
        for (int i = 0; i < 100; i++) t += "999,not a surface\n";
    // The fourth value is the curvature and the fifth the distance in front of the surface; the
    // indices and the glass name on the second line belong to that same space, so N-BK7 stands
    // with the curvature of R -38.67.
    t += "S,0,0,0.016377333770062234,0,0,0,1,1,1,0,0\n"
         "0,0,0,0,0,0,0,0,0,0,\n"
         "S,0,0,-0.02585983966899405,6.0,0,0,1.5168,1.5224,1.5143,0,0\n"
         "0,0,0,0,0,0,0,0,0,0,N-BK7\n"
         "S,0,0,-0.006934812760055479,2.5,0,0,1.62004,1.63208,1.61503,0,0\n"
         "0,0,0,0,0,0,0,0,0,0,F2\n"
         "S,0,0,0,95.741363984291,0,0,1,1,1,0,0\n"
         "0,0,0,0,0,0,0,0,0,0,AIR\n"
         "0,0,0,0,10,0,1\n";
    return t;
}

// The Cooke triplet's focal length at 0.58756 um by the y-nu trace of
// tests/lensfile/triplet_efl.py, with the Sellmeier indices of schott.glc.
inline constexpr double triplet_efl = 50.021349564;

// `th` and `glass` describe the space after the surface; a null glass is air.
struct triplet_surface {
    double radius, th;
    const char* glass;
};
// seq_triplet repeats these numbers by hand and triplet_efl is derived from them, so the three
// must change together.
inline constexpr triplet_surface triplet[] = {
    {22.01359, 3.25896, "N-SK16"}, {-435.76044, 6.00755, nullptr}, {-22.21328, 0.99997, "F2"},
    {20.29192, 4.75041, nullptr},  {79.68360, 2.95208, "N-SK16"},  {-18.39533, 42.20778, nullptr},
};

inline std::string curvature_text(double radius)
{
    // Seventeen significant digits bring the same double back when the text is read, so no
    // rounding enters the focal length. The radius must not be 0; a plane has no entry in this
    // form.
    char t[40];
    std::snprintf(t, sizeof t, "%.17g", 1.0 / radius);
    return t;
}

// The triplet as a .zmx text; `wavm` chooses the newer wavelength rows (with filler rows)
// over the older WAVL line; `eol` ends the lines.
inline std::string zmx_triplet(bool wavm, const std::string& eol, const std::string& note)
{
    std::string t = "VERS 190513 80 123457" + eol + "MODE SEQ" + eol + "NAME Cooke triplet" + eol +
                    "NOTE 0 " + eol + "NOTE 1 " + note + eol + "UNIT MM X W X CM MR CPMM" + eol +
                    "ENPD 1.0E+1" + eol + "FTYP 0 0 3 3 0 0 0" + eol + "XFLN 0 0 0" + eol +
                    "YFLN 0 14 20" + eol;
    if (wavm) {
        t += "PWAV 2" + eol + "WAVM 1 0.48613 1" + eol + "WAVM 2 0.58756 1" + eol +
             "WAVM 3 0.65627 1" + eol;
        // The filler rows have the same weight 1 as the three real ones, so the weight does not
        // tell them apart.
        for (int k = 4; k <= 12; k++) t += "WAVM " + std::to_string(k) + " 0.55 1" + eol;
    } else {
        t += "WAVL 0.48613 0.58756 0.65627" + eol + "WWGT 1 1 1" + eol + "PWAV 2" + eol;
    }
    t += "SURF 0" + eol + "  TYPE STANDARD" + eol + "  CURV 0.0 0 0 0 0 \"\"" + eol +
         "  DISZ INFINITY" + eol;
    for (int i = 0; i < 6; i++) {
        const triplet_surface& s = triplet[i];
        t += "SURF " + std::to_string(i + 1) + eol;
        // Index 3 is SURF 4, as SURF 0 is the object: the R 20.29192 surface, which also has the
        // STO in seq_triplet.
        if (i == 3) t += "  STOP" + eol;
        t += "  TYPE STANDARD" + eol + "  CURV " + curvature_text(s.radius) + " 0 0 0 0 \"\"" + eol;
        char th[40];
        std::snprintf(th, sizeof th, "%.5f", s.th);
        t += std::string("  DISZ ") + th + eol;
        // The index 1.5 and the 40 are the same for both glasses, so an import that used them in
        // place of the named glass would miss triplet_efl.
        if (s.glass) t += std::string("  GLAS ") + s.glass + " 0 0 1.5 40 0 0 0 0 0 0" + eol;
    }
    // The last line is left without its line end; a caller that needs a complete last line adds
    // `eol`.
    t += "SURF 7" + eol + "  TYPE STANDARD" + eol + "  CURV 0.0 0 0 0 0 \"\"" + eol + "  DISZ 0";
    return t;
}

// The same lens as a .seq text: commands joined by ";", a continued line, comments, and
// glass names with their maker.
inline const char* const seq_triplet =
    "! Cooke triplet, f/5, written by hand\n"
    "RDM; LEN \"TRIPLET\"\n"
    "TITLE 'Cooke triplet'\n"
    "EPD 10.0; DIM M ! millimetres\n"
    "WL 486.13 587.56 656.27; REF 2\n"
    "YAN 0.0 14.0 &\n"
    "  20.0\n"
    "SO 0.0 1e20\n"
    "S 22.01359 3.25896 N-SK16_SCHOTT ! the front crown\n"
    "S -435.76044 6.00755\n"
    "S -22.21328 0.99997 F2_SCHOTT\n"
    "S 20.29192 4.75041; STO\n"
    "S 79.68360 2.95208 NSK16_SCHOTT\n"
    "S -18.39533 42.20778\n"
    "SI 0 0\n"
    "GO\n";

inline std::string utf16(const std::string& ascii, bool big_endian, bool mark)
{
    std::string out;
    if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        // Added as a char, since the string "\0" would append nothing. 'S' becomes 00 53 here and
        // 53 00 in the other order.
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

class ImportTest : public LensFileTest {
protected:
    void SetUp() override
    {
        LensFileTest::SetUp();
        import_commands_install();
    }
    // Imports text as a file of that name (format code 0 unless given).
    int import_text(const std::string& name, const std::string& text, int format = 0)
    {
        const std::string p = path(name);
        write_text(p, text);
        // Emptied before each import, so that a test counting messages sees those of this file
        // alone.
        entry_lines().clear();
        entry_errors().clear();
        return import_lens_file(format, p.c_str());
    }
    static double image_distance()
    {
        // Surface 3 is the achromat's last glass surface: the ray leaves it at height ya with
        // slope ua and meets the axis at -ya / ua. The stored thickness is not used.
        const surface_record& s = surfaces[3];
        return -s.par_ya / s.par_ua;
    }
    // Effective focal length by a paraxial trace of the prescription in memory at the first
    // wavelength, with the indices the media resolved to.
    static double traced_efl()
    {
        double y = 10.0, u = 0.0, n = 1.0;
        for (int s = 1; s < lens.imsnbr; s++) {
            const double n2 = surfaces[s].rn ? surfaces[s].rn[0] : 1.0;
            // Paraxial refraction, n2 u2 = n u - y (n2 - n) c. At the first surface u = -10 x
            // 0.5168 x 0.0163773 / 1.5168 = -0.0558, and the transfer over 6 mm then gives y =
            // 9.665. The new slope must be known before y moves on.
            u = (n * u - y * (n2 - n) * surfaces[s].cv) / n2;
            if (s + 1 < lens.imsnbr) y += surfaces[s].th * u;
            n = n2;
        }
        return -10.0 / u;
    }
    void expect_achromat(const char* what, double efl = achromat_efl)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(lens.imsnbr, 4);
        // The program's own first-order value and the separate trace must both agree, so an error
        // in either one shows. `efl` replaces the expected focal length only; the image distance
        // stays the achromat's.
        EXPECT_NEAR(efl_now(), efl, 1e-9 * efl);
        EXPECT_NEAR(traced_efl(), efl, 1e-9 * efl);
        EXPECT_NEAR(image_distance(), achromat_image_distance, 1e-9 * achromat_image_distance);
        // The reference wavelength has to come first in memory, although the .zmx and .seq texts
        // list 0.48613 before it.
        EXPECT_NEAR(wavelengths[0].wavelength, 0.58756, 1e-12);
        EXPECT_EQ(lens.numw, 3);
        EXPECT_EQ(lens.ast, 1);
    }
    static double efl_now()
    {
        first_order_record r{};
        first_order_data(0, 0, &r);
        return r.v[0];
    }
    std::string checksums()
    {
        // Computed anew first, so that the string describes the lens as it is now; two such
        // strings compare equal when the sums and the lens file preference are unchanged.
        lens_checksums_compute();
        return std::to_string(lens_file_checksums.len) + " " +
               std::to_string(lens_file_checksums.ope) + " " +
               std::to_string(lens_file_checksums.opc) + " " +
               std::string(preference_text(PREF_LENS_FILE));
    }
    static std::string glass(int s)
    {
        std::string g = surfaces[s].glass_name;
        // Drops the blanks that pad the name. For a name of blanks alone the search gives npos,
        // and npos + 1 wraps to 0, so the result is empty.
        return g.substr(0, g.find_last_not_of(' ') + 1);
    }
};
}  // namespace import_test
