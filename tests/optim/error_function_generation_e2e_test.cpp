// Error-function generation through the built program: wavelength and field samples, pupil
// ray sets and operand groups, read back from the lens file that the program writes, against
// Gauss rules and grid counts computed independently.
#include "tests/optim/output_lines.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct field_line {
    double fby, fbx, weight;
    int configuration, tag;
};
struct ray_line {
    bool ref;
    double fy, fx, weight;
};
struct operand_line {
    std::string definition;
    double weight;
    std::string name;
};

class Generation : public ProgramRun {
protected:
    std::string lens_text;
    std::vector<double> wv, ww;
    std::vector<field_line> fields;
    std::vector<ray_line> rays;
    std::vector<operand_line> operands;

    // Runs the input and then saves the lens; the saved file is parsed.
    int run_and_save(const std::string& input)
    {
        const std::string path = (dir / "saved.len").string();
        std::filesystem::remove(path);
        const int rc = run(input + "save_file 1 2 \"" + path + "\"\n");
        lens_text = file_text(path);
        parse();
        return rc;
    }
    static std::vector<std::string> quoted_words(const std::string& line)
    {
        std::vector<std::string> w;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                i++;
                continue;
            }
            if (line[i] == '"') {
                const size_t e = line.find('"', i + 1);
                w.push_back(line.substr(i + 1, e - i - 1));
                i = e + 1;
            } else {
                const size_t e = line.find(' ', i);
                w.push_back(line.substr(i, e == std::string::npos ? e : e - i));
                i = e == std::string::npos ? line.size() : e;
            }
        }
        return w;
    }
    void parse()
    {
        wv.clear();
        ww.clear();
        fields.clear();
        rays.clear();
        operands.clear();
        for (const std::string& line : output_lines(lens_text, "")) {
            const std::vector<std::string> w = line_words(line);
            if (w.empty()) continue;
            if (w[0] == "WV" || w[0] == "WW")
                for (size_t k = 1; k < w.size(); k++)
                    (w[0] == "WV" ? wv : ww).push_back(std::stod(w[k]));
            if (w[0] == "F" && w.size() >= 14)
                fields.push_back({std::stod(w[2]), std::stod(w[3]), std::stod(w[11]),
                                  std::stoi(w[12]), std::stoi(w[13])});
            if (w[0] == "R" && w.size() >= 5) {
                const bool ref = w[2] == "REF";
                const size_t k = ref ? 3 : 2;
                rays.push_back({ref, std::stod(w[k]), std::stod(w[k + 1]), std::stod(w[k + 2])});
            }
            if (w[0] == "O") {
                const std::vector<std::string> q = quoted_words(line);
                if (q.size() >= 5) operands.push_back({q[2], std::stod(q[3]), q[4]});
            }
        }
    }
    std::string names() const
    {
        std::string s;
        for (const operand_line& o : operands) s += o.name + " ";
        return s;
    }
};

// A singlet of N-BK7 on surfaces 1 and 2, image surface 3: rotationally symmetric.
const std::string singlet =
    "wv 0.58756\nebr 10\nang 5\nnxt\nrd 50\nth 5\ngla N-BK7\nast\nnxt\nrd -50\npy 0\nnxt\n";
// The same with a third surface: the image is surface 4.
const std::string doublet =
    "wv 0.58756\nebr 10\nang 5\nnxt\nrd 50\nth 5\ngla N-BK7\nast\nnxt\nrd -40\nth 2\ngla F2\nnxt\n"
    "rd -150\npy 0\nnxt\n";
// A Cooke triplet: stop on surface 4, field angle 20 degrees.
const std::string triplet =
    "wv 0.58756 0.48613 0.65627\nebr 6.25\nang 20\nnxt\nrd 22.73\nth 3.5\ngla N-SK16\nnxt\n"
    "rd -167.46\nth 5\nnxt\nrd -23.16\nth 1.2\ngla F2\nnxt\nrd 24.16\nth 4.5\nast\nnxt\n"
    "rd 171.73\nth 3\ngla N-SK16\nnxt\nrd -19.07\nth 41.36\npy 0\nnxt\n";

void expect_values(const std::vector<double>& got, const std::vector<double>& want, double tol,
                   const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << what << " " << i;
}

TEST_F(Generation, ColourSamplesOrderTheGaussNodesAroundTheMiddleOfTheBand)
{
    struct band {
        const char* command;
        std::vector<double> wavelengths, weights;
    } bands[] = {
        // Gauss rule in the colour coordinate with its Jacobian as weight
        {"color_samples 3 0.4 0.7", {0.5055453, 0.4188859, 0.6445352}, {0.9775949, 0.3903638, 1}},
        // below 0.4: no colour mapping, plain Gauss-Legendre on the band
        {"color_samples 3 0.35 0.7", {0.525, 0.3894456, 0.6605544}, {1, 0.625, 0.625}},
        // five nodes l1 < ... < l5 of Gauss-Legendre on [0.35, 0.7]: l3, l2, l4, l1, l5
        {"color_samples 5 0.35 0.7",
         {0.525, 0.4307679, 0.6192321, 0.3664185, 0.6835815},
         {1, 0.8413395, 0.8413395, 0.416473, 0.416473}},
        {"color_samples 1 0.35 0.7", {0.525}, {1}},
    };
    for (const band& b : bands) {
        ASSERT_EQ(run_and_save(singlet + b.command + "\n"), 0) << err;
        expect_values(wv, b.wavelengths, 1.5e-7, b.command);
        expect_values(ww, b.weights, 1.5e-7, b.command);
    }
}

TEST_F(Generation, FieldSamplesByMethod)
{
    struct sampling {
        const char* command;
        std::vector<double> heights, weights;
    } cases[] = {
        {"field_samples 5 6", {0, 0.25, 0.5, 0.75, 1}, {1, 1, 1, 1, 1}},
        {"field_samples 5 5", {0, 0.5, 0.7071068, 0.8660254, 1}, {1, 1, 1, 1, 1}},
        {"field_samples 1 1", {0.7071068}, {1}},
        // Gauss-Legendre in the squared height: u = 0.5 -+ sqrt(0.15), weights 5/18, 8/18
        {"field_samples 3 1", {0.3357107, 0.7071068, 0.9419651}, {0.625, 1, 0.625}},
        // Radau in u: 0, (6 -+ sqrt 6)/10, weights 1/9, (16 +- sqrt 6)/36
        {"field_samples 3 2", {0, 0.5958616, 0.9192111}, {0.2168082, 1, 0.7344653}},
        // mirrored: the axis sample once, with twice its weight
        {"field_samples 3 2 1 0 1",
         {0, 0.5958616, 0.9192111, -0.5958616, -0.9192111},
         {0.4336163, 1, 0.7344653, 1, 0.7344653}},
        // Lobatto needs two samples: axis and rim
        {"field_samples 1 3", {0, 1}, {1, 1}},
    };
    for (const sampling& c : cases) {
        ASSERT_EQ(run_and_save(singlet + c.command + "\n"), 0) << err;
        std::vector<double> h, w;
        for (const field_line& f : fields) {
            h.push_back(f.fby);
            w.push_back(f.weight);
            EXPECT_EQ(f.configuration, 0) << c.command;
        }
        expect_values(h, c.heights, 1.5e-7, c.command);
        expect_values(w, c.weights, 1.5e-7, c.command);
    }
}

// Asked to, the field sampling opens the field-point sheet on its samples afterwards.
TEST_F(Generation, FieldSamplesOpenTheFieldPointSheet)
{
    ASSERT_EQ(run(singlet + "print(fptssopen)\nfield_samples 3 1 1 0 0 1\nprint(fptssopen)\n"), 0)
        << err;
    const std::vector<std::string> lines = out_lines();
    int open = 0, closed = 0;
    for (const std::string& l : lines) {
        open += l == "  1";
        closed += l == "  0";
    }
    EXPECT_EQ(closed, 1) << out;
    EXPECT_EQ(open, 1) << out;
    EXPECT_NE(out.find("0.941965"), std::string::npos) << out;  // the third sample's height
}

TEST_F(Generation, AnInactiveConfigurationGetsNoFieldPoints)
{
    ASSERT_EQ(run_and_save(singlet + "configuration_edit new\nTH 1 2 6\nEND\nconfig_active 2 0\n"
                                     "field_samples 3 1 2\n"),
              0)
        << err;
    ASSERT_EQ(fields.size(), 3u) << lens_text;
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(fields[i].configuration, 1);
        EXPECT_EQ(fields[i].tag, static_cast<int>(i) + 1);
    }
}

TEST_F(Generation, PupilRaySets)
{
    // one field point on the axis, full pupil: 3 rings x 8 spokes, no centre ray
    ASSERT_EQ(
        run_and_save(singlet + "RST NEW\nF 1 0\nEND\ngenerate_error_function 0 1 0 1 10 1 3 3 4\n"),
        0)
        << err;
    ASSERT_EQ(rays.size(), 24u) << lens_text;
    for (const ray_line& r : rays) EXPECT_GT(std::hypot(r.fy, r.fx), 0.2) << lens_text;
    // the radii are the Gauss nodes for the weight r: each ring's rays lie on one circle
    const double radii[3] = {0.2123405382, 0.5905331356, 0.9114120405};
    for (size_t i = 0; i < rays.size(); i++)
        EXPECT_NEAR(std::hypot(rays[i].fy, rays[i].fx), radii[i / 8], 2e-7) << i;

    // an off-axis point, Radau with plane symmetry and spokes on the axis: the centre ray,
    // then five rays per ring at 0, 45, 90, 135 and 180 degrees from the y axis
    ASSERT_EQ(run_and_save(singlet +
                           "RST NEW\nF 1 1\nEND\ngenerate_error_function 0 1 0 2 10 0 2 2 4 1\n"),
              0)
        << err;
    ASSERT_EQ(rays.size(), 11u) << lens_text;
    EXPECT_EQ(rays[0].fy, 0.0);
    EXPECT_EQ(rays[0].fx, 0.0);
    // Radau nodes in the squared radius: (6 -+ sqrt 6)/10
    const double r1 = std::sqrt((6 - std::sqrt(6.0)) / 10);
    EXPECT_EQ(rays[3].fy, 0.0) << lens_text;  // exactly on the x axis
    EXPECT_NEAR(rays[3].fx, r1, 1e-7);
    EXPECT_NEAR(rays[1].fy, r1, 1e-7);
    EXPECT_NEAR(rays[5].fy, -r1, 1e-7);
    EXPECT_EQ(rays[5].fx, 0.0);
    for (const ray_line& r : rays) EXPECT_GE(r.fx, 0.0);
}

TEST_F(Generation, SquareGridCountsAndWeights)
{
    struct grid {
        const char* args;
        size_t rays;
    } grids[] = {
        {"10 1", 80},  // lines at odd multiples of 0.1; the last (1.1) outside
        {"10 0", 40},  // plane symmetry: x > 0 only
        {"11 1", 88},  // +-11h = 16203 units fall outside
        {"11 0", 44},
        // 230: s = 70 (16200 / 230 = 70.4), h = 114, but the odd multiples inside the rim run
        // to 231 s = 16170 (233 s = 16310 beyond): the grid goes out to them. Independent: the
        // pairs of odd i, j with (i^2 + j^2) 70^2 <= 16200^2 counted apart from the program,
        // 42088 and those with i > 0 21044 (a grid ending at 229 s holds 42060 and 21023).
        {"230 1", 42088},
        {"230 0", 21044},
    };
    for (const grid& g : grids) {
        ASSERT_EQ(run_and_save(singlet + "RST NEW\nF 1 0\nEND\ngenerate_error_function 0 1 0 4 " +
                               g.args + "\n"),
                  0)
            << err;
        ASSERT_EQ(rays.size(), g.rays) << g.args;
        for (const ray_line& r : rays)
            EXPECT_NEAR(r.weight, 1.0 / static_cast<double>(g.rays), 1e-7) << g.args;
    }
    // appending a grid shares the weight among the new rays only
    ASSERT_EQ(
        run_and_save(singlet + "RST NEW\nF 1 0\nEND\ngenerate_error_function 0 1 0 4 10 1\n"
                               "generate_error_function 0 1 0 4 10 0 3 3 4 1 0 0 1 1 0 1 0 0 1\n"),
        0)
        << err;
    ASSERT_EQ(rays.size(), 120u);
    EXPECT_NEAR(rays[0].weight, 1.0 / 80, 1e-7);
    EXPECT_NEAR(rays[119].weight, 1.0 / 40, 1e-7);
}

TEST_F(Generation, RadialOperandsOfARotationallySymmetricLens)
{
    // one axis point, Gauss with 3 rings in the squared radius: u = 0.5 -+ sqrt(0.15), 0.5
    ASSERT_EQ(
        run_and_save(singlet + "RST NEW\nF 1 0\nEND\ngenerate_error_function 0 1 0 1 10 0 3 3 4\n"),
        0)
        << err;
    ASSERT_EQ(rays.size(), 3u) << lens_text;
    const double r[3] = {0.3357107, 0.7071068, 0.9419651}, w[3] = {0.2777778, 0.4444444, 0.2777778};
    ASSERT_EQ(operands.size(), 5u) << lens_text;
    EXPECT_EQ(operands[0].name, "_Yave1");
    EXPECT_EQ(operands[0].definition, "AVE");
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(rays[i].fy, r[i], 1.5e-7);
        EXPECT_EQ(rays[i].fx, 0.0);
        const operand_line& o = operands[static_cast<size_t>(i) + 1];
        EXPECT_EQ(o.name, "_Y" + std::to_string(i + 2));
        // Y of field point 1 and ray i at wavelength 1 in configuration 1, written back in
        // the shortest form
        EXPECT_EQ(o.definition, "Y(1," + std::to_string(i + 1) + ")*0.707107");
        EXPECT_NEAR(o.weight, w[i], 1.5e-7);
    }
    EXPECT_EQ(operands[4].name, "Yrms1");
    EXPECT_EQ(operands[4].definition, "RMS");
    EXPECT_EQ(names().find("_X"), std::string::npos);
}

TEST_F(Generation, EdgeThicknessAndDistortionBounds)
{
    // no symmetry, image surface 4: three of each of the four edge bounds
    ASSERT_EQ(
        run_and_save(doublet + "RST NEW\nF 1 0\nEND\n"
                               "generate_error_function 0 1 0 1 10 1 1 1 2 1 0 0 1 1 0 1 1 0.5\n"),
        0)
        << err;
    std::vector<operand_line> edges;
    for (const operand_line& o : operands)
        if (o.name.find("Eth") != std::string::npos) edges.push_back(o);
    ASSERT_EQ(edges.size(), 12u) << lens_text;
    const char* prefixes[4] = {"_TEth", "_BEth", "_REth", "_LEth"};
    for (size_t k = 0; k < 12; k++) {
        EXPECT_EQ(edges[k].name, prefixes[k / 3] + std::to_string(k % 3 + 1));
        EXPECT_NEAR(edges[k].weight, 1000.0, 1e-9);  // opbw
        EXPECT_EQ(edges[k].definition.find("0.5<PL("), 0u) << edges[k].definition;
    }
    // the last three use the ray at pupil x = +1
    EXPECT_NEAR(rays.back().fx, 1.0, 0.0);
    EXPECT_EQ(rays.back().fy, 0.0);

    // distortion over two configurations: each bound refers to its configuration's DIST
    ASSERT_EQ(run_and_save(singlet + "configuration_edit new\nTH 1 2 6\nEND\nRST NEW\nF 1 0\nEND\n"
                                     "generate_error_function 0 1 0 1 10 0 1 1 2 1 0 0 1 2 1 1\n"),
              0)
        << err;
    int dist = 0, dist2 = 0;
    for (size_t i = 0; i < operands.size(); i++) {
        if (operands[i].name == "Dist") dist = static_cast<int>(i) + 1;
        if (operands[i].name == "Dist2") dist2 = static_cast<int>(i) + 1;
    }
    ASSERT_GT(dist, 0) << lens_text;
    ASSERT_EQ(dist2, dist + 3) << lens_text;
    const size_t d = static_cast<size_t>(dist) - 1;
    EXPECT_EQ(operands[d].weight, 0.0);
    // the full-field point follows the two configurations' copies of F 1; its ray follows
    // the one radial ray of the axis point
    EXPECT_EQ(operands[d].definition, "DIST(3,2)");
    EXPECT_EQ(operands[d + 3].definition, "DIST(3,2,1,2)");
    ASSERT_EQ(fields.size(), 3u) << lens_text;
    EXPECT_EQ(fields[2].fby, 1.0);
    ASSERT_EQ(rays.size(), 2u) << lens_text;
    EXPECT_TRUE(rays[1].ref);
    const std::string o1 = "O" + std::to_string(dist), o2 = "O" + std::to_string(dist2);
    EXPECT_EQ(operands[d + 1].name, "_DistMax");
    EXPECT_EQ(operands[d + 2].name, "_DistMin");
    EXPECT_EQ(operands[d + 4].name, "_DistMax2");
    EXPECT_EQ(operands[d + 5].name, "_DistMin2");
    for (size_t k : {d + 1, d + 2, d + 4, d + 5}) {
        const std::string& t = operands[k].definition;
        const char op = k == d + 1 || k == d + 4 ? '>' : '<';
        const std::string ref = k < d + 3 ? o1 : o2;
        ASSERT_NE(t.find(op), std::string::npos) << t;
        EXPECT_NEAR(std::stod(t.substr(0, t.find(op))), op == '>' ? 0.01 : -0.01, 1e-12) << t;
        EXPECT_EQ(t.substr(t.find(op) + 1), ref) << t;
        EXPECT_NEAR(operands[k].weight, 1000.0, 1e-9);
    }
}

TEST_F(Generation, AfocalAndPathDifferenceGroups)
{
    // an off-axis point with plane symmetry: half pupil, "RMS(1)"; ignoring the symmetry:
    // full pupil, "RMS(2)"
    ASSERT_EQ(run_and_save(singlet +
                           "RST NEW\nF 1 1\nEND\ngenerate_error_function 0 1 0 1 10 0 1 1 2 1 1\n"),
              0)
        << err;
    ASSERT_FALSE(operands.empty());
    EXPECT_EQ(operands.front().name, "_Oave1");
    EXPECT_EQ(operands.back().name, "Orms1");
    EXPECT_EQ(operands.back().definition, "RMS(1)");
    ASSERT_EQ(run_and_save(singlet +
                           "RST NEW\nF 1 1\nEND\ngenerate_error_function 0 1 0 1 10 1 1 1 2 1 1\n"),
              0)
        << err;
    EXPECT_EQ(operands.back().definition, "RMS(2)");
    // afocal, transverse, with chromatic groups
    ASSERT_EQ(run_and_save(singlet + "afo 1\nRST NEW\nF 1 1\nEND\n"
                                     "generate_error_function 0 1 0 1 10 0 1 1 2 1 0 2 1\n"),
              0)
        << err;
    const std::string n = names();
    for (const char* want : {"_XAave1", "XArms1", "_YAave1", "YArms1", "_DMDave1", "DMDrms1"})
        EXPECT_NE(n.find(std::string(want) + " "), std::string::npos) << want << ": " << n;
    EXPECT_EQ(n.find("CHR"), std::string::npos) << n;
    for (const operand_line& o : operands) {
        if (o.name.rfind("_DYA", 0) == 0) {
            EXPECT_EQ(o.definition.find("YA("), 0u) << o.definition;
        }
    }
}

TEST_F(Generation, TripletEndToEnd)
{
    const std::string a = (dir / "a.len").string(), b = (dir / "b.len").string();
    const std::string vars =
        "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 4 0 CV\nV 5 5 0 CV\n"
        "V 6 6 0 CV\nEND\n";
    ASSERT_EQ(run(triplet + "field_samples 3 1\n" + vars +
                  "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0\n"
                  "save_file 1 2 \"" +
                  a + "\"\nope 5\niterate 3 1\nope 5\n"),
              0)
        << err;
    const std::vector<std::string> e = output_lines(out, "Error function:");
    ASSERT_GE(e.size(), 2u) << out;
    const double before = std::stod(line_words(e.front()).back());
    const double after = std::stod(line_words(e.back()).back());
    EXPECT_TRUE(std::isfinite(before)) << e.front();
    EXPECT_GT(before, 0.0);
    EXPECT_LT(after, before) << out;
    ASSERT_EQ(run("open 1 2 \"" + a + "\" \"\" 0\nsave_file 1 2 \"" + b + "\"\n"), 0) << err;
    // the generated set-up (ray set and operands) comes back byte for byte
    const std::string first = file_text(a), again = file_text(b);
    ASSERT_NE(first.find("OPE NEW"), std::string::npos);
    ASSERT_NE(first.find("RST NEW"), std::string::npos);
    ASSERT_NE(again.find("RST NEW"), std::string::npos);
    EXPECT_TRUE(first.substr(first.find("RST NEW")) == again.substr(again.find("RST NEW")));
}

TEST_F(Generation, BadInputIsRefused)
{
    struct bad {
        std::string input, message;
    } cases[] = {
        {"RST NEW\nEND\ngenerate_error_function 0\n", "no field points"},
        {"color_samples 3 0.7 0.4\n", "upper end of the wavelength band"},
        {"color_samples 26 0.4 0.7\n", "at most 25 wavelengths"},
        {"opcw \"nosuchfunction\"\ncolor_samples 3 0.4 0.7\n",
         "color weight function nosuchfunction"},
        {"opfw \"nosuchfunction\"\nfield_samples 3 1\n", "field weight function nosuchfunction"},
        {"oppw \"nosuchfunction\"\ngenerate_error_function 0\n",
         "pupil weight function nosuchfunction"},
        // a name from a lens file is never run as anything but a plain function name
        {"opfw \"sqrt(4)+sqrt\"\nfield_samples 3 1\n", "field weight function sqrt(4)+sqrt"},
        {"generate_error_function 0 1 0 1 10 0 101\n", "Too many pupil rings"},
        {"generate_error_function 0 1 0 1 10 0 3 3 361\n", "number of spokes"},
        {"generate_error_function 1 201\n", "Too many field samples"},
        {"generate_error_function 0 1 0 4 401\n", "grid density"},
        {"generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 1001\n", "Too many configurations"},
        // a weight function that is 0 over the whole band: no rule can be built
        {"opcw \"floor\"\ncolor_samples 3 0.4 0.7\n", "quadrature rule cannot be built"},
    };
    for (const bad& c : cases) {
        ASSERT_EQ(run_and_save(singlet + c.input), 0) << c.input;
        EXPECT_NE((out + err).find(c.message), std::string::npos) << c.input << out << err;
        // the wavelengths stand as they were
        expect_values(wv, {0.58756}, 0.0, c.input);
    }
}

TEST_F(Generation, BuiltInFunctionsServeAsWeightFunctions)
{
    // the pupil weight sqrt(r) in the radius: Gauss for the weight r^1.5 on [0, 1], whose
    // one-node rule sits at the ratio of moments (1/3.5)/(1/2.5) = 5/7
    ASSERT_EQ(run_and_save(singlet + "RST NEW\nF 1 0\nEND\noppw \"sqrt\"\n"
                                     "generate_error_function 0 1 0 1 10 1 1 1 2\n"),
              0)
        << err;
    ASSERT_EQ(rays.size(), 4u) << lens_text;
    EXPECT_NEAR(std::hypot(rays[0].fy, rays[0].fx), 5.0 / 7.0, 1e-7);
    EXPECT_NEAR(rays[0].weight, 1.0 / 2.5, 1e-7);
}

}  // namespace
