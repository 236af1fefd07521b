// The IGES device and the export commands: the example file line by line, the curve writers,
// the singlet's section and 3-D view read back by an independent IGES reader (the DRAW test
// harness of the OpenCASCADE package, skipped when it is not installed), the DXF exports read
// by ezdxf, the file names and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/cad_export.h"
#include "drawing/iges_curves.h"
#include "drawing/iges_writer.h"
#include "app/prefs_access.h"
#include "lens/special_data.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "tests/drawing/drawing_fixture.h"

namespace {

bool no_clock(std::tm*) { return false; }

// One edge as the reader sees it: its curve kind, parameter range and points.
struct read_edge {
    std::string kind;  // "Circle", "Line", ...
    double t1 = 0, t2 = 0;
    double start[3] = {}, mid[3] = {}, end[3] = {};
};
struct read_shape {
    int wires = 0;
    std::vector<read_edge> edges;
    std::vector<int> wire_edges;  // edges per wire
    std::vector<std::vector<std::array<double, 3>>> wire_vertices;
};

class IgesTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        iges_local_time = no_clock;
    }
    void TearDown() override
    {
        DrawingTest::TearDown();
        iges_local_time = saved_clock;
    }
    bool (*saved_clock)(std::tm*) = iges_local_time;

    std::vector<std::string> lines_of(const char* name)
    {
        return split_crlf(file_text(dir / name));
    }
    // The file read by DRAW: every edge with its curve and points, every wire with its vertices.
    bool draw_read(const std::filesystem::path& file, read_shape& out)
    {
        if (std::system("command -v occt-draw > /dev/null 2>&1") != 0) return false;
        // DRAW loads its plugins by their unversioned names, which only the development
        // package installs; links beside the test serve when it is missing
        const std::filesystem::path libs = dir / "occt_libs";
        std::filesystem::create_directories(libs);
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
            const std::string n = e.path().filename().string();
            const std::size_t so = n.find(".so.7");
            if (n.rfind("libTK", 0) == 0 && so != std::string::npos && n.size() == so + 5) {
                std::error_code ec;
                std::filesystem::create_symlink(e.path(), libs / n.substr(0, so + 3), ec);
            }
        }
        const std::filesystem::path script = dir / "read.tcl", result = dir / "draw.txt";
        std::ofstream(script)
            << "pload MODELING DATAEXCHANGE\n"
               "igesbrep "
            << file.string()
            << " s *\n"
               "set f [open "
            << result.string()
            << " w]\n"
               "set ws [explode s W]\n"
               "if {[llength $ws] == 0} {set ws s}\n"
               "foreach w $ws {\n"
               "  set es [explode $w E]\n"
               "  set vs {}\n"
               "  foreach v [explode $w V] { mkpoint p $v; set c [coord p x y z];\n"
               "    lappend vs \"[dval x] [dval y] [dval z]\" }\n"
               "  puts $f \"W [llength $es] [join $vs ,]\"\n"
               "}\n"
               "foreach e [explode s E] {\n"
               "  mkcurve c $e\n"
               "  set d [dump c]\n"
               "  set k Other\n"
               "  if {[string first Circle $d] >= 0} {set k Circle}\n"
               "  if {[string first Line $d] >= 0} {set k Line}\n"
               "  if {[string first Ellipse $d] >= 0} {set k Ellipse}\n"
               "  bounds c t1 t2\n"
               "  set a [dval t1]; set b [dval t2]\n"
               "  cvalue c $a x1 y1 z1\n"
               "  cvalue c [expr ($a+$b)/2] x2 y2 z2\n"
               "  cvalue c $b x3 y3 z3\n"
               "  puts $f \"E $k $a $b [dval x1] [dval y1] [dval z1] [dval x2] [dval y2] [dval z2] "
               "[dval x3] [dval y3] [dval z3]\"\n"
               "}\n"
               "close $f\n"
               "exit\n";
        const std::string cmd = "LD_LIBRARY_PATH='" + libs.string() +
                                "' timeout 120 occt-draw -b -f '" + script.string() + "' > '" +
                                (dir / "draw.log").string() + "' 2>&1";
        if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(result)) {
            ADD_FAILURE() << "DRAW could not read the file: " << file_text(dir / "draw.log");
            return true;
        }
        std::istringstream in(file_text(result));
        for (std::string l; std::getline(in, l);) {
            std::istringstream f(l);
            std::string tag;
            f >> tag;
            if (tag == "W") {
                ++out.wires;
                int n = 0;
                f >> n;
                out.wire_edges.push_back(n);
                std::string rest;
                std::getline(f, rest);
                std::vector<std::array<double, 3>> vs;
                std::istringstream r(rest);
                for (std::string v; std::getline(r, v, ',');) {
                    std::array<double, 3> p{};
                    if (std::sscanf(v.c_str(), "%lf %lf %lf", &p[0], &p[1], &p[2]) == 3)
                        vs.push_back(p);
                }
                out.wire_vertices.push_back(vs);
            } else if (tag == "E") {
                read_edge e;
                f >> e.kind >> e.t1 >> e.t2;
                for (double* p : {e.start, e.mid, e.end}) f >> p[0] >> p[1] >> p[2];
                out.edges.push_back(e);
            }
        }
        if (out.edges.empty()) ADD_FAILURE() << file_text(dir / "draw.log");
        return true;
    }
    std::vector<std::string> check_80_columns(const char* name)
    {
        const std::string text = file_text(dir / name);
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("NAN"), std::string::npos);
        const std::vector<std::string> lines = lines_of(name);
        for (const std::string& l : lines) EXPECT_EQ(l.size(), 80u) << l;
        return lines;
    }
    // The export through the front end: cad_export kind view ... into the file name.
    int cad_export(const std::string& line)
    {
        const int r = run1(line.c_str());
        return r;
    }
};

}  // namespace

TEST(IgesNumbers, ThreeDigitExponents)
{
    EXPECT_EQ(iges_number(1), "1.000000E+000");
    EXPECT_EQ(iges_number(-0.25), "-2.500000E-001");
    EXPECT_EQ(iges_number(0), "0.000000E+000");
    EXPECT_EQ(iges_number(1e40), "1.000000E+040");
    EXPECT_EQ(iges_number(1.5e-300), "1.500000E-300");
    EXPECT_EQ(iges_number(std::nan("")), "0.000000E+000");
    EXPECT_EQ(iges_date_text(nullptr), "13H900101.000000,");
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 16, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    EXPECT_EQ(iges_date_text(&t), "13H261216.090507,");
    EXPECT_STREQ(iges_units_text(1), "2,2HMM,");
    EXPECT_STREQ(iges_units_text(25.4), "1,4HINCH,");
    EXPECT_STREQ(iges_units_text(10), "10,2HCM,");
    EXPECT_STREQ(iges_units_text(1000), "6,1HM,");
    EXPECT_STREQ(iges_units_text(2), "3,5HLENSM,");
}

TEST(IgesCurves, ArcsConicsAndSplineSegments)
{
    // a plane: the centre at 1E+40, both ends on the axis line X = 0
    const std::vector<std::string> flat = iges_arc_lines(0, 5, profile_half::positive);
    ASSERT_EQ(flat.size(), 4u);
    EXPECT_EQ(flat[1], "1.000000E+040,0.000000E+000,");
    EXPECT_EQ(flat[2], "0.000000E+000,5.000000E+000,");
    // beyond the hemisphere the edge point lies at X = r
    const std::vector<std::string> over = iges_arc_lines(0.1, 20, profile_half::positive);
    EXPECT_EQ(over[2], "1.000000E+001,2.000000E+001,");
    int form = 0;
    iges_conic_lines(0.02, -1, 10, profile_half::positive, &form);
    EXPECT_EQ(form, 3);
    iges_conic_lines(0.02, -1.5, 10, profile_half::positive, &form);
    EXPECT_EQ(form, 2);
    const std::vector<std::string> conic =
        iges_conic_lines(0.02, 0, 10, profile_half::negative, &form);
    EXPECT_EQ(form, 1);
    EXPECT_EQ(conic[0], "104,2.000000E-002,0.000000E+000,2.000000E-002,");
    EXPECT_EQ(conic[1], "-2.000000E+000,0.000000E+000,0.000000E+000,0.000000E+000,");
    // segments: the knot at or above the height, all of them at or beyond the last knot
    const double x[5] = {0, 1, 2, 3, 4};
    EXPECT_EQ(iges_spline_segments(x, 5, 2.5), 3);
    EXPECT_EQ(iges_spline_segments(x, 5, 2), 2);
    EXPECT_EQ(iges_spline_segments(x, 5, 4), 4);
    EXPECT_EQ(iges_spline_segments(x, 5, 9), 4);
}

TEST(IgesCurves, SplineLineCounts)
{
    // 3N + ceil((N + 1) / 4) + 4 lines for N segments, over a profile of up to 9 knots
    surface_record s{};
    spline_record sp{};
    double h[9], z[9], d1[9], d2[9];
    for (int i = 0; i < 9; ++i) h[i] = i, z[i] = 0.01 * i * i, d1[i] = 0.02 * i, d2[i] = 0.02;
    sp.sh = h, sp.sag = z, sp.ss = d1, sp.curvature = d2, sp.point_count = 9;
    s.spline = &sp;
    for (int N = 1; N <= 8; ++N) {
        SCOPED_TRACE(N);
        const auto lines = iges_spline_lines(s, point_kind::spline_yz, N, profile_half::negative);
        EXPECT_EQ(int(lines.size()), 3 * N + (N + 1 + 3) / 4 + 4);
        EXPECT_EQ(lines.back().back(), ';');
        for (const std::string& l : lines) EXPECT_LE(l.size(), 65u);
    }
    s.spline = nullptr;
    EXPECT_TRUE(iges_spline_lines(s, point_kind::spline_yz, 3, profile_half::positive).empty());
}

// The example of the writer: one polyline through (0, 0, 0), (0, 10, 0), (0, 10, 5).
TEST_F(IgesTest, TheExampleFileLineByLine)
{
    ASSERT_EQ(run({"nxt", "nxt"}), 0);
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "DEMO DOUBLET");
    std::snprintf(lens.designer_name, sizeof lens.designer_name, "ABC");
    lens.uni = 1;
    ASSERT_EQ(drawing_buffers_alloc(false), 0);
    device.cad_file = std::fopen((dir / "demo.igs").c_str(), "wb");
    ASSERT_NE(device.cad_file, nullptr);
    drawing.device_kind = device_kind::iges;
    drawing.view_type = view_kind::section;
    iges_file_name = "demo.igs";
    iges_device(iges_op::header);
    const double a[3] = {0, 0, 0}, b[3] = {0, 10, 0}, c[3] = {0, 10, 5};
    device_begin_polyline(a);
    device_next_point(b);
    device_next_point(c);
    iges_device(iges_op::close_polyline);
    device_begin_polyline(c);  // one point: no entity
    iges_device(iges_op::close_polyline);
    iges_device(iges_op::end_file);
    std::fclose(device.cad_file);
    device.cad_file = nullptr;
    const std::vector<std::string> lines = check_80_columns("demo.igs");
    const std::vector<std::string> expected = {
        "VESK Optical Design Program IGES Output, Version 6.03                   S0000001",
        "Lens ID:                                                                S0000002",
        "DEMO DOUBLET                                                            S0000003",
        "Designer:  ABC                                                          S0000004",
        "mm per LENS UNIT (1=mm, 25.4=inches, etc.):   1                         S0000005",
        ",,40HDEMO DOUBLET                            ,20Hdemo.igs            ,  G0000001",
        "17HQUENLOR VESK-6.05,9HVESK-6.05,32,38,6,99,15,                         G0000002",
        "40HDEMO DOUBLET                            ,1.0,2,2HMM,32767,3.2767D1,  G0000003",
        "13H900101.000000,1.0D-08, 10,                                           G0000004",
        "4HVESK,13HPelleth, Inc.,6,0;                                            G0000005",
        "     110       1       0       1       0                        00010000D0000001",
        "     110                       2                                        D0000002",
        "     110       3       0       1       0                        00010000D0000003",
        "     110                       2                                        D0000004",
        "     102       5       0       1       0                        00000001D0000005",
        "     102                       1                                        D0000006",
        "110,0.000000E+000,0.000000E+000,0.000000E+000,                         1P0000001",
        "0.000000E+000,1.000000E+001,0.000000E+000;                             1P0000002",
        "110,0.000000E+000,1.000000E+001,0.000000E+000,                         3P0000003",
        "0.000000E+000,1.000000E+001,5.000000E+000;                             3P0000004",
        "102,2,1,3;                                                             5P0000005",
        "S0000005G0000005D0000006P0000005                                        T0000001",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
    read_shape shape;
    if (!draw_read(dir / "demo.igs", shape)) GTEST_SKIP() << "occt-draw is not installed";
    ASSERT_EQ(shape.wires, 1);
    EXPECT_EQ(shape.wire_edges[0], 2);
    ASSERT_EQ(shape.edges.size(), 2u);
    const double want[3][3] = {{0, 0, 0}, {0, 10, 0}, {0, 10, 5}};
    for (const auto& w : want) {
        bool found = false;
        for (const read_edge& e : shape.edges)
            for (const double* p : {e.start, e.end})
                found = found || std::hypot(p[0] - w[0], p[1] - w[1], p[2] - w[2]) < 1e-9;
        EXPECT_TRUE(found) << w[0] << " " << w[1] << " " << w[2];
    }
}

// Independent: the spheres of radius 50 about (0, 0, 50) and (0, 0, -45) cut by the rims at
// 12.5: each half-profile spans asin(12.5 / 50) = 0.252680255 rad, its middle at the angle
// half of that (y = 50 sin 0.12634, z = 50 (1 - cos 0.12634)), the rims at z 1.587708 and
// 3.412292; the rays as in the exact trace of the DXF test.
TEST_F(IgesTest, TheSingletSectionReadBackByDraw)
{
    singlet();
    const std::string file = (dir / "section.igs").string();
    ASSERT_EQ(cad_export("cad_export 1 0 1 0 0 0 \"\" \"" + file + "\""), 0)
        << message_buffer_text();
    for (const std::string& e : entry_errors()) ADD_FAILURE() << "shown: " << e;
    EXPECT_EQ(drawing.device_kind, device_kind::screen);
    EXPECT_EQ(device.cad_file, nullptr);
    const std::vector<std::string> lines = check_80_columns("section.igs");
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[8].substr(0, 32), "13H900101.000000,1.0D-08, 12.5, ");
    EXPECT_EQ(lines[5].substr(45, 25), ",20H" + file.substr(file.size() - 20) + ",");
    read_shape shape;
    if (!draw_read(dir / "section.igs", shape)) GTEST_SKIP() << "occt-draw is not installed";
    const double span = std::asin(12.5 / 50), half = span / 2;
    const double my = 50 * std::sin(half), mz = 50 * (1 - std::cos(half));
    int arcs = 0, edge_lines = 0, ray_lines = 0;
    for (const read_edge& e : shape.edges) {
        if (e.kind == "Circle") {
            ++arcs;
            EXPECT_NEAR(std::fabs(e.t2 - e.t1), span, 1e-6);
            EXPECT_NEAR(e.mid[0], 0, 1e-6);
            EXPECT_NEAR(std::fabs(e.mid[1]), my, 1e-6);
            const bool second = e.mid[2] > 2.5;
            EXPECT_NEAR(e.mid[2], second ? 5 - mz : mz, 1e-6);
            const double cz = second ? -45 : 50;
            for (const double* p : {e.start, e.mid, e.end})
                EXPECT_NEAR(std::hypot(p[0], p[1], p[2] - cz), 50, 1e-6);
            const double rim = std::fabs(e.start[1]) > 1 ? e.start[2] : e.end[2];
            EXPECT_NEAR(rim, second ? 3.412292 : 1.587708, 1e-6);
        } else if (e.kind == "Line" && std::fabs(std::fabs(e.start[1]) - 12.5) < 1e-6 &&
                   std::fabs(std::fabs(e.end[1]) - 12.5) < 1e-6) {
            ++edge_lines;
            EXPECT_NEAR(
                std::hypot(e.end[0] - e.start[0], e.end[1] - e.start[1], e.end[2] - e.start[2]),
                1.824584, 1e-6);
        } else if (e.kind == "Line") {
            ++ray_lines;
        } else {
            ADD_FAILURE() << "an edge of kind " << e.kind;
        }
    }
    EXPECT_EQ(arcs, 4);
    EXPECT_EQ(edge_lines, 2);
    EXPECT_EQ(ray_lines, 6 * 3);
    // the axial fan's outer rays: four corners each
    const double want[4][2] = {
        {10, -6.25}, {10, 1.010205}, {9.790809, 4.032031}, {8.226921, 11.25}};
    for (double sign : {1.0, -1.0}) {
        bool found = false;
        for (const auto& vs : shape.wire_vertices) {
            if (vs.size() != 4) continue;
            bool all = true;
            for (const auto& w : want) {
                bool one = false;
                for (const auto& v : vs)
                    one = one || (std::fabs(v[1] - sign * w[0]) < 1e-6 &&
                                  std::fabs(v[2] - w[1]) < 1e-6 && std::fabs(v[0]) < 1e-9);
                all = all && one;
            }
            found = found || all;
        }
        EXPECT_TRUE(found) << sign;
    }
}

// 3 rings and 4 spokes a quadrant over 0..270 degrees: 90 faces, each a matrix and a closed
// curve of two directory and four parameter lines; the corners on the two spheres.
TEST_F(IgesTest, TheSingletFacesReadBackByDraw)
{
    singlet();
    const int fans = lens.drawing_conditions->dlnf;
    lens.drawing_conditions->dlnf = 0;
    const std::string file = (dir / "faces.igs").string();
    ASSERT_EQ(cad_export("cad_export 1 0 4 0 0 0 \"\" \"" + file + "\""), 0)
        << message_buffer_text();
    std::vector<std::string> lines = check_80_columns("faces.igs");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "S0000005G0000005D0000360P0000720" + std::string(40, ' ') + "T0000001");
    read_shape shape;
    const bool read = draw_read(dir / "faces.igs", shape);
    if (read) {
        EXPECT_EQ(shape.wires, 90);
        for (const auto& vs : shape.wire_vertices)
            for (const auto& p : vs) {
                const double r1 = std::hypot(p[0], p[1], p[2] - 50),
                             r2 = std::hypot(p[0], p[1], p[2] + 45);
                EXPECT_TRUE(std::fabs(r1 - 50) < 1e-5 || std::fabs(r2 - 50) < 1e-5)
                    << p[0] << " " << p[1] << " " << p[2];
            }
    }
    // with the default fans the six rays follow the unchanged faces as composites of lines
    lens.drawing_conditions->dlnf = fans;
    const std::string rays = (dir / "rays.igs").string();
    ASSERT_EQ(cad_export("cad_export 1 0 4 0 0 0 \"\" \"" + rays + "\""), 0)
        << message_buffer_text();
    const std::vector<std::string> with_rays = check_80_columns("rays.igs");
    ASSERT_GT(with_rays.size(), lines.size());
    // the face entries are the same lines
    for (std::size_t i = 10; i < 10 + 360; ++i) EXPECT_EQ(with_rays[i], lines[i]) << i;
    int composites = 0;
    for (std::size_t i = 10; i < with_rays.size(); i += 1)
        if (with_rays[i].rfind("     102", 0) == 0 && with_rays[i][72] == 'D') ++composites;
    EXPECT_EQ(composites, 2 * 6);  // two directory lines each
    if (!read) GTEST_SKIP() << "occt-draw is not installed";
    read_shape again;
    draw_read(dir / "rays.igs", again);
    EXPECT_EQ(again.wires, 96);
}

// The same two drawings as DXF through the front end: dlcv stays as it was around the 3-D
// export, which writes global coordinates.
TEST_F(IgesTest, TheDxfExportsThroughTheFrontEnd)
{
    singlet();
    lens.drawing_conditions->dlcv = 2;
    ASSERT_EQ(cad_export("cad_export 0 1 0 0 0 0 \"" + (dir / "section.dxf").string() + "\""), 0)
        << message_buffer_text();
    int polylines = 0;
    for (const std::string& e : ezdxf_entities("section.dxf")) polylines += e[0] == 'P';
    EXPECT_EQ(polylines, 12);
    ASSERT_EQ(cad_export("cad_export 0 11 0 0 0 0 \"" + (dir / "faces.dxf").string() + "\""), 0)
        << message_buffer_text();
    EXPECT_EQ(lens.drawing_conditions->dlcv, 2);
    int faces = 0;
    bool z_kept = false;
    for (const std::string& e : ezdxf_entities("faces.dxf"))
        if (e[0] == 'F') {
            ++faces;
            for (const auto& p : points_of(e, 2)) z_kept = z_kept || std::fabs(p[2]) > 1;
        }
    EXPECT_EQ(faces, 90);
    EXPECT_TRUE(z_kept);  // global coordinates, not flattened by dlcv 2
}

TEST_F(IgesTest, FileNamesAndFailures)
{
    // a drawing that fails (a lens without surfaces to draw): the file holds the header and
    // the end, and the drawing's result is the command's
    const std::string failed = (dir / "failed.igs").string();
    const int image = lens.imsnbr;
    lens.imsnbr = 1;
    entry_errors().clear();
    EXPECT_NE(cad_export("cad_export 1 0 1 0 0 0 \"\" \"" + failed + "\""), 0);
    lens.imsnbr = image;
    EXPECT_EQ(entry_errors().size(), 1u);  // the drawing's own refusal
    EXPECT_EQ(drawing.device_kind, device_kind::screen);
    const std::vector<std::string> lines = check_80_columns("failed.igs");
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[7].substr(72), "G0000003");
    EXPECT_EQ(lines[9].substr(72), "G0000005");
    EXPECT_EQ(lines.back().substr(0, 32), "S0000005G0000005D0000000P0000000");
    singlet();
    // a name that begins with "/", "./" or "../" is a path; any other is found in the private
    // directory (its folder dwg when there is one)
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(cad_export_path("./cad/lens.dxf"), here + "/cad/lens.dxf");
    EXPECT_EQ(cad_export_path("../lens.dxf"),
              std::filesystem::current_path().parent_path().string() + "/lens.dxf");
    EXPECT_EQ(cad_export_path("/abs/lens.dxf"), "/abs/lens.dxf");
    const char* private_dir = pref_address(PREF_PRIVATE_DIRECTORY);
    const std::filesystem::path base =
        std::filesystem::absolute(private_dir && *private_dir ? private_dir : ".");
    const bool dwg = std::filesystem::is_directory(base / "dwg");
    EXPECT_EQ(cad_export_path("cad/lens.dxf"),
              ((dwg ? base / "dwg" : base) / "cad" / "lens.dxf").lexically_normal().string());
    // an unwritable path: nothing changes
    entry_errors().clear();
    EXPECT_NE(
        cad_export("cad_export 1 0 1 0 0 0 \"\" \"" + (dir / "none" / "x.igs").string() + "\""), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    // the message names the file and the system's reason
    EXPECT_NE(entry_errors()[0].find("The drawing file " + (dir / "none" / "x.igs").string() +
                                     " cannot be opened for writing: No such file or directory."),
              std::string::npos)
        << entry_errors()[0];
    EXPECT_EQ(drawing.device_kind, device_kind::screen);
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST_F(IgesTest, TheSettingsOfTheLastDrawing)
{
    singlet();
    ASSERT_EQ(run1("lens_drawing 1"), 0) << message_buffer_text();
    entry_lines().clear();
    ASSERT_EQ(run1("drawing_settings 1"), 0);
    std::string all;
    for (const std::string& l : entry_lines()) all += l + "\n";
    EXPECT_NE(all.find("Range of the last lens drawing"), std::string::npos) << all;
    EXPECT_EQ(drawing.first_surface, 1);
    EXPECT_EQ(drawing.last_surface, 2);
    EXPECT_EQ(drawing.first_surface_copy, 1);
    EXPECT_EQ(drawing.last_ray_surface, 2);
    EXPECT_DOUBLE_EQ(drawing.lead_in, 6.25);
    EXPECT_DOUBLE_EQ(drawing.lead_out, 6.25);
    ASSERT_EQ(run1("drawing_settings 2 0 0 0 0 0 0 0 4 7"), 0);
    EXPECT_DOUBLE_EQ(drawing.lead_in, 4);
    EXPECT_DOUBLE_EQ(drawing.lead_out, 7);  // the light leaves forwards: the sign is kept
    // one fan on the IGES device: kind 4 takes the object x and ignores the object y
    ASSERT_EQ(drawing_buffers_alloc(false), 0);
    drawing.device_kind = device_kind::iges;
    drawing.view_type = view_kind::section;
    ASSERT_EQ(run1("drawing_settings 4 0 0.7 0 1 0 0 0 0 0 1"), 0);
    drawing.device_kind = device_kind::screen;
    ASSERT_GE(point_store.point_count, 2);
    // a ray from the axial object point through the pupil centre: on the axis at the start
    EXPECT_NEAR(point_store.points[0][1], 0, 1e-12);
    EXPECT_NEAR(point_store.points[0][0], 0, 1e-12);
}

// Units named in the file ("3,5HLENSM,") make Global line 3 one field longer than 72 columns:
// the field that does not fit opens line 4, so that no field loses its delimiter.
TEST_F(IgesTest, NamedUnitsKeepEveryGlobalField)
{
    ASSERT_EQ(run({"nxt", "nxt"}), 0);
    lens.uni = 2;
    device.cad_file = std::fopen((dir / "units.igs").c_str(), "wb");
    ASSERT_NE(device.cad_file, nullptr);
    drawing.device_kind = device_kind::iges;
    iges_file_name = "a-name-of-thirty-characters.ig";
    iges_device(iges_op::header);
    iges_device(iges_op::end_file);
    std::fclose(device.cad_file);
    device.cad_file = nullptr;
    const std::vector<std::string> lines = check_80_columns("units.igs");
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[5].substr(45, 27), ",20Hthirty-characters.ig,  ");
    const std::string g3 = lines[7].substr(0, 72), g4 = lines[8].substr(0, 72);
    EXPECT_EQ(g3.substr(43, 22), ",1.0,3,5HLENSM,32767, ");
    EXPECT_EQ(g3.find_last_not_of(' '), 63u);
    EXPECT_EQ(g4.rfind("3.2767D1,13H900101.000000,1.0D-08, 1E-40,", 0), 0u) << g4;
    EXPECT_EQ(lines[10], "S0000005G0000005D0000000P0000000" + std::string(40, ' ') + "T0000001");
}
