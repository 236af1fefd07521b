// Glasses that a foreign lens file gives by nd and Vd (an index:V-number pair, a glass code, a
// ".zmx" GLAS line with its index and V-number) or by a private table, imported by the built
// program on lenses whose wavelengths are not the d, F and C lines.
//
// Independent: the file's nd and Vd belong to the d (587.5618 nm), F (486.1327 nm) and C
// (656.2725 nm) lines. The test's own glass is the two-term dispersion n = A + B / w^2 through
// nd and nF - nC = (nd - 1) / Vd. The lens's model glass is its index at the first wavelength
// with its dispersion over wavelengths 2 and 3: both are the test glass's (to 1e-6, the lines'
// last digits); the index at wavelength 2 follows the model's normal partial dispersion, which
// for a crown glass between 450 and 700 nm lies within 1e-4 of the test's dispersion (common
// dispersion models differ by that much off the d line). The singlet R 100 / -100, 10 thick,
// has the focal length of the thick-lens formula 1/f = (n - 1) (2/R - (n - 1) t / (n R^2)) at
// the index of its first wavelength. A private table lists the file's own indices at its
// tabulated wavelengths.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double test_index(double nd, double vd, double w_nm)
{
    const double d = 0.5875618, f = 0.4861327, c = 0.6562725, w = w_nm * 1e-3;
    const double b = (nd - 1.0) / vd / (1.0 / (f * f) - 1.0 / (c * c));
    return nd - b / (d * d) + b / (w * w);
}

double thick_singlet_efl(double n)
{
    const double r = 100.0, t = 10.0;
    return 1.0 / ((n - 1.0) * (2.0 / r - (n - 1.0) * t / (n * r * r)));
}

// The indices listed for surface 1 (list_indices): RN1, RN2, ... up to `count`.
std::vector<double> listed_indices(const std::string& out, int count)
{
    std::istringstream in(out);
    std::vector<double> n;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string surface, glass;
        if (!(row >> surface >> glass) || surface != "1") continue;
        n.clear();
        for (double v; static_cast<int>(n.size()) < count && row >> v;) n.push_back(v);
    }
    return n;
}

double efl_of(const std::string& out)
{
    std::istringstream in(out);
    for (std::string word; in >> word;)
        if (word == "EFL") {
            std::string value;
            in >> value;
            return std::strtod(value.c_str(), nullptr);
        }
    return std::nan("");
}

class ImportModelGlass : public ProgramRun {
protected:
    // Imports `text` as the file `name` and lists its first-order data and indices.
    void import(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name) << text;
        ASSERT_EQ(run("import_lens 0 \"" + (dir / name).string() +
                      "\"\nfirst_order 0 1 1 0\nlist_indices\n"),
                  0)
            << err;
    }
};

std::string seq_singlet(const std::string& wavelengths, const std::string& glass)
{
    return "EPD 20\nWL " + wavelengths + "; REF 1\nYAN 0 1\nSO 0 1e20\nS 100 10 " + glass +
           "; STO\nS -100 90\nSI 0 0\n";
}

std::string zmx_singlet(const std::string& wavelengths, const std::string& glass)
{
    return "VERS 190513 80 123457\nMODE SEQ\nNAME SINGLET\nUNIT MM X W X CM MR CPMM\n"
           "ENPD 2.0E+1\nFTYP 0 0 3 3 0 0 0\nXFLN 0 0 0\nYFLN 0 0.7 1\nWAVL " +
           wavelengths +
           "\nPWAV 1\nSURF 0\n  TYPE STANDARD\n  CURV 0.0 0 0 0 0 \"\"\n  DISZ INFINITY\n"
           "SURF 1\n  STOP\n  TYPE STANDARD\n  CURV 0.01 0 0 0 0 \"\"\n  DISZ 10\n  GLAS " +
           glass +
           "\nSURF 2\n  TYPE STANDARD\n  CURV -0.01 0 0 0 0 \"\"\n  DISZ 90\n"
           "SURF 3\n  TYPE STANDARD\n  CURV 0.0 0 0 0 0 \"\"\n  DISZ 0\n";
}

TEST_F(ImportModelGlass, NdAndVdOfTheLinesBecomeTheGlassAtTheLensWavelengths)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<double> nm;  // the lens's wavelengths
        double nd, vd;
        bool crown;  // every index within 1e-4 of the test's dispersion
    } cases[] = {
        {"one.seq", seq_singlet("550.0", "1.5168:64.17"), {550.0}, 1.5168, 64.17, true},
        {"three.seq",
         seq_singlet("550 587.5618 656.2725", "1.5168:64.17"),
         {550.0, 587.5618, 656.2725},
         1.5168,
         64.17,
         true},
        // a glass code: index 1 + 517 / 1000, V-number 642 / 10
        {"code.seq",
         seq_singlet("550 480 640", "517642"),
         {550.0, 480.0, 640.0},
         1.517,
         64.2,
         true},
        {"crown.zmx",
         zmx_singlet("0.55 0.45 0.7", "MYCROWN 0 0 1.5168 64.17 0 0 0 0 0 0"),
         {550.0, 450.0, 700.0},
         1.5168,
         64.17,
         true},
        {"flint.zmx",
         zmx_singlet("0.55 0.45 0.7", "MYFLINT 0 0 1.62004 36.37 0 0 0 0 0 0"),
         {550.0, 450.0, 700.0},
         1.62004,
         36.37,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        import(c.name, c.text);
        const int count = static_cast<int>(c.nm.size());
        const std::vector<double> n = listed_indices(out, count);
        ASSERT_EQ(static_cast<int>(n.size()), count) << out;
        const auto model = [&](int k) { return test_index(c.nd, c.vd, c.nm[k]); };
        EXPECT_NEAR(n[0], model(0), 1e-6) << out;
        if (count >= 3) {
            EXPECT_NEAR(n[1] - n[2], model(1) - model(2), 1e-6) << out;
        }
        for (int k = 0; c.crown && k < count; ++k) {
            SCOPED_TRACE(c.nm[static_cast<size_t>(k)]);
            EXPECT_NEAR(n[static_cast<size_t>(k)], model(k), 1e-4) << out;
        }
        EXPECT_NEAR(efl_of(out), thick_singlet_efl(model(0)), 2e-3) << out;
        // the import says what it made of the file's values (on lines the console wraps)
        std::string said;
        for (char ch : out + err)
            if (ch != '\n') said += ch;
        EXPECT_NE(said.find("of the d, F and C lines"), std::string::npos) << out << err;
    }
    // The singlet at 550 nm: n(550 nm) 1.518526 by the test's model, f 98.1022.
    import("again.seq", seq_singlet("550.0", "1.5168:64.17"));
    EXPECT_NEAR(test_index(1.5168, 64.17, 550.0), 1.518526, 1e-6);
    EXPECT_NEAR(efl_of(out), 98.1022, 2e-3) << out;
}

TEST_F(ImportModelGlass, APrivateTableListsItsOwnIndicesAtItsWavelengths)
{
    const std::string prv =
        "PRV\nPWL 486.1 546.1 587.6 656.3 706.5\n"
        "'E48' 1.53894 1.53462 1.53116 1.52816 1.52629\nEND\n";
    const std::string lens = "EPD 2\nYAN 0 1\nSO 0 1e20\nS 5 1 E48; STO\nS -5 4\nSI 0 0\n";
    import("e48.seq", prv + "WL 587.6 486.1 706.5; REF 1\n" + lens);
    const std::vector<double> n = listed_indices(out, 3);
    ASSERT_EQ(n.size(), 3u) << out;
    EXPECT_NEAR(n[0], 1.53116, 1e-6) << out;
    EXPECT_NEAR(n[1], 1.53894, 1e-6) << out;
    EXPECT_NEAR(n[2], 1.52629, 1e-6) << out;
    // between the points the lens interpolates the table
    import("e48b.seq", prv + "WL 560 500 620; REF 1\n" + lens);
    const std::vector<double> m = listed_indices(out, 3);
    ASSERT_EQ(m.size(), 3u) << out;
    EXPECT_LT(m[0], 1.53462);
    EXPECT_GT(m[0], 1.53116);
    EXPECT_LT(m[1], 1.53894);
    EXPECT_GT(m[1], 1.53462);
}

}  // namespace
