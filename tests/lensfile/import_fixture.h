// The import tests' fixture: the achromat (R 61.06, -38.67, -144.20; t 6.0 N-BK7, 2.5 F2; a
// beam of radius 10; 1 degree; d, F, C) in every format, written here from the format's
// description, and importing a text as a file.
#pragma once
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lens/evaluation_marks.h"
#include "lens/optimisation_link.h"
#include "lensfile/import.h"
#include "lensfile/import_reader.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace import_test {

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
    if (layout == 3 || layout == 5)
        for (int i = 0; i < 100; i++) t += "999,not a surface\n";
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
        entry_lines().clear();
        entry_errors().clear();
        return import_lens_file(format, p.c_str());
    }
    static double image_distance()
    {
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
        EXPECT_NEAR(efl_now(), efl, 1e-9 * efl);
        EXPECT_NEAR(traced_efl(), efl, 1e-9 * efl);
        EXPECT_NEAR(image_distance(), achromat_image_distance, 1e-9 * achromat_image_distance);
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
        lens_checksums_compute();
        return std::to_string(lens_file_checksums.len) + " " +
               std::to_string(lens_file_checksums.ope) + " " +
               std::to_string(lens_file_checksums.opc) + " " +
               std::string(preference_text(PREF_LENS_FILE));
    }
    static std::string glass(int s)
    {
        std::string g = surfaces[s].glass_name;
        return g.substr(0, g.find_last_not_of(' ') + 1);
    }
};
}  // namespace import_test
