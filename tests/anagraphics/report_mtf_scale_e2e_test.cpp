// The transfer-function page with its default frequency range in the built program, read back
// from its PDF: every curve of the page lies on the one frequency axis the page draws, so each
// equals the transfer-function listing at its field, direction and frequency; fresh, after a
// lens drawing and another report page in the same run (whose pictures chose scales of their
// own), and in the next run, which starts from the preferences the first one saved.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Prints, for each curve of the page's plot (a coloured polyline of many points), its values
// at a quarter, a half, three quarters and the whole of the frequency axis. The plot's frame:
// the curves start at (0, 1) and end at the highest frequency; the lowest black line across
// the frame from its left to its right end is the modulation 0.
const char* read_curves_script = R"py(import re, sys, bisect
text = open(sys.argv[1]).read()
curves, black = [], []
for style, d in re.findall(r'<path style="([^"]*)" d="([^"]*)"', text):
    m = re.search(r'stroke:rgb\(([^)]*)\)', style)
    pts = [(float(a), float(b)) for a, b in re.findall(r'[ML] ([-\d.]+) ([-\d.]+)', d)]
    if m and m.group(1) == '0%,0%,0%': black.append(pts)
    elif len(pts) > 50: curves.append(pts)
x0 = min(p[0][0] for p in curves); y1 = min(p[0][1] for p in curves)
x1 = max(max(q[0] for q in p) for p in curves)
y0 = max(b for p in black for (a, b), (e, f) in zip(p, p[1:])
         if abs(b - f) < 0.01 and abs(min(a, e) - x0) < 0.5 and abs(max(a, e) - x1) < 0.5)
for p in curves:
    xs = [(a - x0) / (x1 - x0) for a, b in p]
    ys = [(y0 - b) / (y0 - y1) for a, b in p]
    row = []
    for t in (0.25, 0.5, 0.75, 1.0):
        i = min(max(bisect.bisect_left(xs, t), 1), len(xs) - 1)
        u = (t - xs[i - 1]) / (xs[i] - xs[i - 1]) if xs[i] != xs[i - 1] else 0.0
        row.append('%.5f' % (ys[i - 1] + u * (ys[i] - ys[i - 1])))
    print(' '.join(row))
)py";

class ReportMtfScale : public ProgramRun {
protected:
    // The curves of the page printed to `pdf`, each its four values.
    std::vector<std::vector<double>> page_curves(const std::string& pdf)
    {
        std::ofstream(dir / "curves.py") << read_curves_script;
        const std::string svg = (dir / (pdf + ".svg")).string();
        const std::string cmd = "pdftocairo -svg '" + (dir / pdf).string() + "' '" + svg +
                                "' && python3 '" + (dir / "curves.py").string() + "' '" + svg +
                                "' > '" + (dir / "curves.txt").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<std::vector<double>> curves;
        std::istringstream in(file_text(dir / "curves.txt"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<double> v;
            for (double x; words >> x;) v.push_back(x);
            if (v.size() == 4) curves.push_back(v);
        }
        return curves;
    }
    // The moduli of the transfer-function listings of the output, rows 2 to 5 of each (a
    // quarter of the highest frequency to all of it), listing after listing.
    std::vector<std::vector<double>> listed() const
    {
        std::vector<std::vector<double>> tables;
        for (const std::string& line : out_lines()) {
            if (line.find("Diffraction transfer function") != std::string::npos) {
                tables.emplace_back();
                continue;
            }
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x);
            if (tables.empty() || w.size() != 5 || w[0] < "2" || w[0] > "5" || w[0].size() != 1)
                continue;
            tables.back().push_back(std::atof(w[2].c_str()));
        }
        return tables;
    }
    // The lines that draw the page into `pdf` and list what it should show: the axial and the
    // two off-axis fields, tangential (y) and sagittal (x), at the page's own frequencies.
    static std::string page_and_listings(const std::string& pdf)
    {
        // the highest frequency of the page: the scale its last picture used
        const std::string f = "preference_double(graphics_current_scale)";
        const std::string range = " " + f + " (" + f + " / 4)\n";
        std::string s = "printer_setup graphics pdf ./" + pdf + " a4 landscape 10 10 10 10\n" +
                        "report_mtf_page\nprint_window\n";
        for (const char* field : {"0.0", "0.7", "1.0"}) {
            s += std::string("trr ") + field + " 0.0 0.0 0.0 0.0\nspot_diagram 1\n";
            s += "mtf 0 1 0 1" + range;
            if (std::string(field) != "0.0") s += "mtf 0 1 0 0" + range;
        }
        return s;
    }
    // Each listed curve is drawn on the page, within 0.01 at every quarter of its axis.
    void expect_page_shows(const std::string& pdf, const std::vector<std::vector<double>>& want)
    {
        const std::vector<std::vector<double>> drawn = page_curves(pdf);
        ASSERT_EQ(drawn.size(), 6u) << "five curves and the ideal one";
        for (const std::vector<double>& w : want) {
            ASSERT_EQ(w.size(), 4u);
            bool found = false;
            for (const std::vector<double>& d : drawn) {
                bool near = true;
                for (size_t k = 0; k < 4; ++k) near = near && std::fabs(d[k] - w[k]) < 0.01;
                found = found || near;
            }
            EXPECT_TRUE(found) << pdf << ": no curve through " << w[0] << " " << w[1] << " " << w[2]
                               << " " << w[3];
        }
    }
};

}  // namespace

TEST_F(ReportMtfScale, EveryCurveLiesOnThePagesAxisWhateverRanBefore)
{
    if (std::system("command -v pdftocairo >/dev/null && command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "no PDF reader";
    for (const char* lens : {"cooke_triplet", "achromat"}) {
        SCOPED_TRACE(lens);
        copy_sample(lens, "lens.len");
        std::filesystem::remove_all(dir / "data");
        // fresh; then after a lens drawing and the spot page, whose pictures leave scales of
        // their own as the last one used
        ASSERT_EQ(run(page_and_listings("fresh.pdf") + "lens_drawing 1 0 0 0 0 0 0 0 0 0\n" +
                          "report_spot_page\n" + page_and_listings("after.pdf"),
                      {"lens.len"}),
                  0)
            << err;
        std::vector<std::vector<double>> tables = listed();
        ASSERT_EQ(tables.size(), 10u) << out;
        expect_page_shows("fresh.pdf", {tables.begin(), tables.begin() + 5});
        expect_page_shows("after.pdf", {tables.begin() + 5, tables.end()});
        // the next run, with the preferences of this one
        ASSERT_EQ(run(page_and_listings("next.pdf"), {"lens.len"}), 0) << err;
        tables = listed();
        ASSERT_EQ(tables.size(), 5u) << out;
        expect_page_shows("next.pdf", tables);
        EXPECT_NE(file_text(dir / "data" / "vesk.ini").find("Graphics_current_scale=0.0\n"),
                  std::string::npos)
            << "the last picture's scale is not kept for the next run";
    }
}
