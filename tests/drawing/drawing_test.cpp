// The lens drawing on the DXF device, read back by ezdxf: the singlet's section with its
// element edges and default rays, the 3-D view's faces, the DXF groups and the number texts.
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "output/sheet_cells.h"
#include "tests/drawing/drawing_fixture.h"
#include "messages/drawing.h"

TEST(RealToText, TheCompactDecimalTexts)
{
    const std::pair<double, const char*> cases[] = {
        {0, " 0"},
        {1, " 1"},
        {25.4, " 25.4"},
        {-2.25, "-2.25"},
        {0.001, " 0.001"},
        {0.0005, " 5E-04"},
        {123456, " 1.23456E+05"},
        {3.14159265358979, " 3.14159265359"},
        {12345.678901234, " 12345.67890123"},
        {1e41, " 1E+40"},
        {1e-40, " 1E-40"},
        {1000, " 1000"},
        {100000, " 1E+05"},
        {-0.5, "-0.5"},
    };
    for (const auto& [v, text] : cases) {
        SCOPED_TRACE(v);
        EXPECT_EQ(real_to_text(v), text);
    }
    EXPECT_EQ(int_to_text(0), "0");
    EXPECT_EQ(int_to_text(-12), "-12");
}

TEST_F(DrawingTest, TheExamplePolylineAndItsClosings)
{
    open_dxf("example.dxf");
    const double a[3] = {0, 0, 0}, b[3] = {0, 10, 0}, c[3] = {0, 10, 2.5};
    std::fflush(device.cad_file);
    const std::size_t header = split_crlf(file_text(dir / "example.dxf")).size();
    device_begin_polyline(a);
    device_next_point(b);
    device_next_point(c);
    dxf_device(dxf_op::close_polyline);
    dxf_device(dxf_op::close_polyline);  // a second close writes nothing
    device_begin_polyline(b);            // one vertex: closed with a second, equal one
    dxf_device(dxf_op::close_polyline);
    dxf_real_field(1e-41);
    std::fflush(device.cad_file);
    const std::vector<std::string> lines = split_crlf(file_text(dir / "example.dxf"));
    const std::vector<std::string> expected = {
        "  0",    "POLYLINE", "  8",  "0",      " 66",    "     1", " 10",    "0.0",    " 20",
        "0.0",    " 30",      "0.0",  " 70",    "     8", "  0",    "VERTEX", "  8",    "0",
        " 10",    "0.0",      " 20",  "0.0",    " 30",    "0.0",    " 70",    "    32", "  0",
        "VERTEX", "  8",      "0",    " 10",    "0.0",    " 20",    " 10",    " 30",    "0.0",
        " 70",    "    32",   "  0",  "VERTEX", "  8",    "0",      " 10",    "0.0",    " 20",
        " 10",    " 30",      " 2.5", " 70",    "    32", "  0",    "SEQEND", "  8",    "0"};
    ASSERT_GE(lines.size(), header + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[header + i], expected[i]) << "line " << i;
    // the single-vertex polyline: POLYLINE with its vertex (26 lines), the copy, SEQEND
    const std::size_t one = header + expected.size();
    ASSERT_EQ(lines.size(), one + 26 + 12 + 4 + 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lines[one + 14 + i], lines[one + 26 + i]);
    EXPECT_EQ(lines[one + 38 + 1], "SEQEND");
    EXPECT_EQ(lines.back(), "0.0");
}

TEST_F(DrawingTest, AnInchLensStatesItsUnitInTheHeader)
{
    lens.uni = 25.4;
    open_dxf("inch.dxf");
    close_dxf();
    const std::vector<std::string> lines = split_crlf(file_text(dir / "inch.dxf"));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "999");
    EXPECT_EQ(lines[1], "VESK Optical Design Program DXF Output, Version 6.03");
    EXPECT_EQ(lines[7], "mm per LENS UNIT (1=mm, 25.4=inches, etc.):  25.4");
    EXPECT_EQ(lines.back(), "EOF");
}

// Independent: the sag of a sphere z = c y^2 / (1 + sqrt(1 - c^2 y^2)), with c = 1/50 and
// -1/50 and the second vertex at z 5; a profile of N = floor(2 asin(12.5/50) * 90/pi) = 14
// segments; the lead-in and lead-out half the aperture, 6.25.
TEST_F(DrawingTest, TheSingletSectionReadBackByEzdxf)
{
    singlet();
    export_dxf("section.dxf", "lens_drawing 1");
    const std::vector<std::string> entities = ezdxf_entities("section.dxf");
    std::vector<std::vector<std::array<double, 3>>> profiles, edges, rays;
    std::map<std::string, int> ray_layers;
    for (const std::string& e : entities) {
        ASSERT_EQ(e[0], 'P') << e;
        std::istringstream in(e);
        std::string kind, layer;
        int n = 0;
        in >> kind >> layer >> n;
        auto pts = points_of(e, 3);
        ASSERT_EQ(int(pts.size()), n);
        if (n == 15) profiles.push_back(pts);
        else if (n == 3) edges.push_back(pts);
        else if (n == 4) rays.push_back(pts), ++ray_layers[layer];
        else ADD_FAILURE() << "a polyline of " << n << " vertices";
    }
    EXPECT_EQ(entities.size(), 12u);
    ASSERT_EQ(profiles.size(), 4u);
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_EQ(rays.size(), 6u);
    auto sag = [](double c, double y) { return c * y * y / (1 + std::sqrt(1 - c * c * y * y)); };
    for (const auto& p : profiles) {
        const bool second = p.back()[2] > 2.5;
        const double c = second ? -0.02 : 0.02, z0 = second ? 5.0 : 0.0;
        const double sign = p.back()[1] > 0 ? 1 : -1;
        for (int k = 0; k <= 14; ++k) {
            SCOPED_TRACE(k);
            const double y = sign * 12.5 * k / 14;
            EXPECT_NEAR(p[std::size_t(k)][0], 0, 1e-9);
            EXPECT_NEAR(p[std::size_t(k)][1], y, 1e-9);
            EXPECT_NEAR(p[std::size_t(k)][2], z0 + sag(c, y), 1e-9);
        }
    }
    EXPECT_NEAR(sag(0.02, 12.5), 1.587708172407, 1e-12);
    for (const auto& e : edges) {
        const double y = e[0][1];
        EXPECT_NEAR(std::fabs(y), 12.5, 1e-9);
        EXPECT_NEAR(e.back()[1], y, 1e-9);
        EXPECT_NEAR(std::min(e.front()[2], e.back()[2]), 1.587708172407, 1e-9);
        EXPECT_NEAR(std::max(e.front()[2], e.back()[2]), 3.412291827593, 1e-9);
    }
    // the axial fan: start at the lead-in, the sphere crossings by an exact trace, the end
    // plane at the lead-out behind the last surface
    const double n = surfaces[1].rn[0];
    for (double y0 : {10.0, -10.0}) {
        SCOPED_TRACE(y0);
        const std::array<double, 3>* found = nullptr;
        for (const auto& r : rays)
            if (std::fabs(r[0][1] - y0) < 1e-9 && std::fabs(r[1][1] - y0) < 1e-9) found = r.data();
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found[0][2], -6.25, 1e-9);
        const double z1 = sag(0.02, 10);
        EXPECT_NEAR(found[1][2], z1, 1e-9);
        EXPECT_NEAR(z1, 1.010205144, 1e-9);
        // refraction at the first sphere (centre (0, 50)), then the second (centre (0, -45))
        double ny = -10 / 50.0, nz = (50 - z1) / 50.0;  // unit normal towards the centre side
        const double cosi = nz;                         // direction (0, 1) . normal
        const double mu = 1 / n;
        const double cost = std::sqrt(1 - mu * mu * (1 - cosi * cosi));
        double dy = mu * 0 + (cost - mu * cosi) * ny, dz = mu * 1 + (cost - mu * cosi) * nz;
        // intersect y = 10 + t dy, z = z1 + t dz with the sphere about (0, -45) of radius 50
        const double py = 10, pz = z1 + 45;
        const double B = py * dy + pz * dz, C = py * py + pz * pz - 2500;
        const double t = -B + std::sqrt(B * B - C);
        const double y2 = 10 + t * dy, z2 = z1 + t * dz;
        EXPECT_NEAR(std::fabs(found[2][1]), y2, 1e-9);
        EXPECT_NEAR(found[2][2], z2, 1e-9);
        EXPECT_NEAR(found[3][2], 11.25, 1e-9);
        (void)ny;
    }
    int on_axis = 0;
    for (const auto& r : rays)
        if (std::fabs(r[0][1]) < 1e-12 && std::fabs(r[3][1]) < 1e-12) ++on_axis;
    EXPECT_EQ(on_axis, 1);
    EXPECT_EQ(ray_layers.size(), 2u);  // each fan on a layer of its own
    // the 2-D extents: 17.5 across (lead-in to lead-out), 25 up
    drawing_extents_2d();
    EXPECT_NEAR(drawing.extent_h_max - drawing.extent_h_min, 17.5, 1e-9);
    EXPECT_NEAR(drawing.extent_v_max - drawing.extent_v_min, 25, 1e-9);
    EXPECT_NEAR(drawing.extent_aspect, 1.4285714, 1e-7);
}

// Independent: every corner of a face lies on one of the two spheres; 3 rings and 4 spokes a
// quadrant over 0..270 degrees give K = 12 intervals: 36 + 36 skin, 12 rim and 6 section faces.
TEST_F(DrawingTest, TheThreeDimensionalFacesReadBackByEzdxf)
{
    singlet();
    export_dxf("faces.dxf", "lens_drawing 4");
    int faces = 0;
    std::vector<std::array<double, 3>> corners;
    for (const std::string& e : ezdxf_entities("faces.dxf")) {
        if (e[0] != 'F') continue;
        ++faces;
        for (const auto& p : points_of(e, 2)) {
            bool known = false;
            for (const auto& q : corners)
                known = known || (std::fabs(p[0] - q[0]) < 1e-9 && std::fabs(p[1] - q[1]) < 1e-9 &&
                                  std::fabs(p[2] - q[2]) < 1e-9);
            if (!known) corners.push_back(p);
            const double r1 = std::hypot(p[0], p[1], p[2] - 50),
                         r2 = std::hypot(p[0], p[1], p[2] + 45);
            EXPECT_TRUE(std::fabs(r1 - 50) < 1e-9 || std::fabs(r2 - 50) < 1e-9);
        }
    }
    EXPECT_EQ(faces, 90);
    EXPECT_EQ(corners.size(), 80u);
    const std::string text = file_text(dir / "faces.dxf");
    EXPECT_NE(text.find("999\r\nSurface Range: 1 to 2\r\n"), std::string::npos);
    lens.drawing_conditions->dlap = 3;
    export_dxf("full.dxf", "lens_drawing 4");
    faces = 0;
    for (const std::string& e : ezdxf_entities("full.dxf")) faces += e[0] == 'F';
    EXPECT_EQ(faces, 16 * 3 * 2 + 16);  // K = 16, no section faces
}

TEST_F(DrawingTest, RaysAndAnnotationsNeedADrawing)
{
    singlet();
    EXPECT_EQ(draw_default_rays(), msg_no_drawing);
    drawing.device_kind = device_kind::dxf;        // no file open: nothing is written
    EXPECT_EQ(run1("lens_drawing 1 0 0 3 1"), 0);  // last before first: nothing drawn
    EXPECT_FALSE(flag_test(flag::lens_drawing_made));
    EXPECT_EQ(run1("lens_annotation 8"), 0);  // refused on a file device, drawn nowhere
    EXPECT_EQ(run1("lens_drawing 1 0 0 1 2"), 0);
    EXPECT_TRUE(flag_test(flag::lens_drawing_made));
    EXPECT_EQ(draw_default_rays(), 0);
}

// Hidden lines: the facets of two faces seen along z.
TEST_F(DrawingTest, HiddenLineFacetsAndEdges)
{
    ASSERT_EQ(run({"nxt", "nxt"}), 0);
    ASSERT_EQ(drawing_buffers_alloc(false), 0);
    point_store_record& ps = point_store;
    const double pts[5][3] = {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}, {2, 0, 5}};
    for (const auto& p : pts) {
        for (int k = 0; k < 3; ++k) ps.points[ps.point_count][k] = p[k];
        ps.pens[ps.point_count++] = 0;
    }
    add_face(0, 1, 2, 2);  // a triangle: its last two corners coincide
    add_face(0, 2, 3, 0);
    add_face(1, 4, 2, 2);
    ASSERT_EQ(ps.face_count, 3);
    drawing.view_type = view_kind::unprojected;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};  // depth negated again below
    std::copy(identity, identity + 9, drawing.view_matrix);
    drawing.device_kind = device_kind::iges;  // collect the drawn segments in the store
    hidden_line_draw();
    // the triangle gave one facet, the two shared edges 0-2 and 1-2 are drawn once
    EXPECT_EQ(solid_edge_count(), 7);
    EXPECT_EQ(solid_facet_count(), 3);
    EXPECT_EQ(ps.point_count, 5 + 2 * 7);  // every edge lies in the faces' plane: all drawn
    // a segment in the plane of a facet is not hidden; one behind it is
    const int before = ps.point_count;
    const double a[3] = {0.2, 0.5, 5}, b[3] = {0.4, 0.6, 5};
    hidden_segment(a, b, 0);
    EXPECT_EQ(ps.point_count, before + 2);
    const double c[3] = {0.2, 0.5, 6}, d[3] = {0.4, 0.6, 6};
    hidden_segment(c, d, 0);
    EXPECT_EQ(ps.point_count, before + 2);
    drawing.device_kind = device_kind::screen;
}

TEST_F(DrawingTest, SheetValuesOutOfRangeAreIgnoredAndNewFansInitialised)
{
    singlet();
    drawing_conditions_record& dc = *lens.drawing_conditions;
    ASSERT_EQ(dc.dlnf, 3);
    // a first surface equal to the image surface is ignored
    EXPECT_EQ(drawing_conditions_value(644, 0, lens.imsnbr), 0);
    EXPECT_EQ(dc.dlfs, 0);
    EXPECT_EQ(drawing_conditions_value(644, 0, 1), 0);
    EXPECT_EQ(dc.dlfs, 1);
    EXPECT_EQ(drawing_conditions_value(666, 0, 300), 0);  // colours are 0..255
    EXPECT_EQ(dc.dlsr, 175);
    EXPECT_EQ(drawing_conditions_value(665, 0, 1), 0);  // at least two profile points
    EXPECT_NE(dc.dlpp, 1);
    // dlnf 0 hides the fans, the old ones come back unchanged
    EXPECT_EQ(drawing_conditions_value(650, 0, 0), 0);
    EXPECT_EQ(dc.dlnf, 0);
    EXPECT_EQ(drawing_conditions_value(650, 0, 3), 0);
    EXPECT_EQ(dc.fans[2].dlnr, 3);
    EXPECT_EQ(dc.fans[2].dlfp, 1.0);
    // beyond the capacity the new fans start as zeroed fans of wavelength 1 along y
    EXPECT_EQ(drawing_conditions_value(650, 0, 6), 0);
    ASSERT_EQ(dc.dlnf, 6);
    ASSERT_GE(dc.fans_allocated, 6);
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(dc.fans[i].dlnr, 0);
        EXPECT_EQ(dc.fans[i].dlwn, 1);
        EXPECT_EQ(dc.fans[i].dlyf, 1);
        EXPECT_EQ(dc.fans[i].dlmn, 0.0);
    }
    // a new fan of 5 rays with zero limits gets -1 and 1
    EXPECT_EQ(drawing_conditions_value(658, 4, 5), 0);
    EXPECT_EQ(dc.fans[4].dlnr, 5);
    EXPECT_EQ(dc.fans[4].dlmn, -1.0);
    EXPECT_EQ(dc.fans[4].dlmx, 1.0);
    EXPECT_EQ(drawing_conditions_value(650, 0, -1), 0);  // a negative count is ignored
    EXPECT_EQ(dc.dlnf, 6);
}

TEST_F(DrawingTest, TheRegenerationTextOfAnyLength)
{
    const std::string line = "lens_drawing 1 " + std::string(400, '1');
    const std::string text = regeneration_text(line, 2.5);
    EXPECT_EQ(text.rfind("stp gsca 2.5;", 0), 0u) << text;
    EXPECT_NE(text.find(line), std::string::npos);  // nothing cut, whatever the length
    EXPECT_EQ(text.substr(text.size() - 19), ";draw_default_rays;");
    EXPECT_EQ(regeneration_text("lens_drawing 1", 0), "lens_drawing 1;draw_default_rays;");
}

// The solid model rendered off-screen at 400 x 300: the element's centre shows the lit solid
// colour, the corners of the window (outside the element's projected box) the background.
TEST_F(DrawingTest, TheSolidModelIsLitInsideItsOutlineOnly)
{
    if (!gl_available()) GTEST_SKIP() << "this build has no OpenGL (OSMesa not found)";
    singlet();
    plat_wndclass c;
    c.proc = plat_def_window_proc;
    c.style = PLAT_CS_OWNDC;
    c.class_name = "GraphicArea";
    plat_register_class(c);
    const plat_hwnd area = plat_create_window(0, "GraphicArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                              0, 0, 400, 300, 0, 0, 0, nullptr);
    window_slots[7].client_area = area;
    ASSERT_EQ(gr_context_create(7, 400, 300), 0);
    gr_select_window(1);
    gr_begin(1);
    const plat_colour background = plat_window_raster(area)->pixel(200, 150);
    lens_drawing_args a;
    a.view_code = 12;
    ASSERT_EQ(lens_drawing_run(a), 0);
    ASSERT_GT(point_store.face_count, 0);
    EXPECT_GT(solid_facet_count(), point_store.face_count / 3);  // the faces towards the eye
    EXPECT_EQ(gl_list_count(1), 1);
    const plat_raster& r = *plat_window_raster(area);
    const plat_colour centre = r.pixel(200, 150);
    EXPECT_NE(centre, background);
    EXPECT_NE(centre, plat_colour(0));  // lit, not black
    // the solid colour (175, 185, 250) lit: blue stays the strongest component
    const int red = int(centre & 0xFF), blue = int(centre >> 16 & 0xFF);
    EXPECT_GT(blue, red);
    for (auto [x, y] : {std::pair{0, 0}, {399, 0}, {0, 299}, {399, 299}})
        EXPECT_EQ(r.pixel(x, y), background) << x << "," << y;
    graphics_reset_all();
}

namespace {

// The pixels of a window's raster, row by row.
std::vector<plat_colour> pixels_of(plat_hwnd area)
{
    const plat_raster& r = *plat_window_raster(area);
    std::vector<plat_colour> out;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) out.push_back(r.pixel(x, y));
    return out;
}

}  // namespace

// The scale bar and its label stand in a band at the top of the drawing that neither the lens
// nor its rays enter. The singlet bent for the least spherical aberration (R 35.87 / -218.0),
// its apertures those of the marginal ray, drawn at 400 x 250 with its default rays: the box
// round the bar and its label holds, before and after the rays, what the bar alone draws there.
TEST_F(DrawingTest, TheScaleBarAndItsLabelKeepClearOfTheLensAndItsRays)
{
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 35.87", "th 5", "gla N-BK7",
                   "ast", "nxt", "rd -218", "py 0", "nxt"}),
              0)
        << message_buffer_text();
    plat_wndclass c;
    c.proc = plat_def_window_proc;
    c.style = PLAT_CS_OWNDC;
    c.class_name = "GraphicArea";
    plat_register_class(c);
    constexpr int width = 400, height = 250;
    const plat_hwnd area = plat_create_window(0, "GraphicArea", "", PLAT_WS_POPUP | PLAT_WS_VISIBLE,
                                              0, 0, width, height, 0, 0, 0, nullptr);
    window_slots[7].client_area = area;
    ASSERT_EQ(gr_context_create(7, width, height), 0);
    gr_select_window(1);
    auto* saved = message_output_service.graphic_text;
    message_output_service.graphic_text = [](const char* text) { gr_text(text); };
    ASSERT_EQ(prefs_layout(), 0);
    std::vector<std::pair<int, int>> flags;
    for (const char* on : {"Graphics_autoclear", "Graphics_labels", "Graphics_axes"}) {
        flags.emplace_back(pref_key_number(on), pref_flag(pref_key_number(on)));
        pref_set_flag(pref_key_number(on), 1);
    }
    lens_drawing_args a;
    ASSERT_EQ(lens_drawing_run(a), 0);
    gr_update(1);  // the picture on the raster; later drawing goes there at once
    const std::vector<plat_colour> lens_only = pixels_of(area);
    ASSERT_EQ(draw_default_rays(), 0);
    const std::vector<plat_colour> with_rays = pixels_of(area);
    // the bar and its label alone, in a new picture of the same world window
    gr_begin(1);
    drawing_viewport_height_scale(drawing.label_height_factor);
    drawing_view_window();
    drawing_scale_bar();
    drawing_viewport_height_scale(1.0 / drawing.label_height_factor);
    gr_update(1);
    const plat_colour background = plat_window_raster(area)->pixel(width / 2, height / 2);
    const std::vector<plat_colour> bar = pixels_of(area);
    message_output_service.graphic_text = saved;
    for (auto [n, value] : flags) pref_set_flag(n, value);
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bar[std::size_t(y * width + x)] != background)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
    ASSERT_GE(x1, x0) << "the scale bar drew nothing";
    ASSERT_LT(y1 - y0, height / 4);  // the bar and its label, not the whole picture
    int lens_pixels = 0, ray_pixels = 0;
    for (int y = std::max(0, y0 - 1); y <= std::min(height - 1, y1 + 1); ++y)
        for (int x = std::max(0, x0 - 1); x <= std::min(width - 1, x1 + 1); ++x) {
            const std::size_t i = std::size_t(y * width + x);
            lens_pixels += lens_only[i] != bar[i];
            ray_pixels += with_rays[i] != lens_only[i];
        }
    EXPECT_EQ(lens_pixels, 0) << "box " << x0 << "," << y0 << " - " << x1 << "," << y1;
    EXPECT_EQ(ray_pixels, 0) << "box " << x0 << "," << y0 << " - " << x1 << "," << y1;
    // the rays were drawn, and reach up to just below the band
    int drawn = 0;
    for (std::size_t i = 0; i < with_rays.size(); ++i) drawn += with_rays[i] != lens_only[i];
    EXPECT_GT(drawn, width);
    graphics_reset_all();
}

// Independent: with every aperture 0 the points of the walk lie on the axis, so the vertical
// extent is the entrance beam radius (half of it each side) and the horizontal one the vertex
// distance 5.
TEST_F(DrawingTest, ALensWithoutAperturesStillGetsADrawableWindow)
{
    singlet();
    drawing.device_kind = device_kind::dxf;  // no file open
    ASSERT_EQ(run1("lens_drawing 1 0 0 1 2"), 0);
    surfaces[1].ap = surfaces[2].ap = 0;
    drawing.lead_in = drawing.lead_out = 0;
    drawing_extents_2d();
    EXPECT_NEAR(drawing.extent_v_max - drawing.extent_v_min, lens.ebr, 1e-12);
    EXPECT_NEAR(drawing.extent_h_max - drawing.extent_h_min, 5, 1e-12);
    EXPECT_NEAR(drawing.extent_aspect, lens.ebr / 5, 1e-12);
}

// Rings and spokes typed so large that the point store would pass its limit: the drawing is
// refused with the limit, not with a lack of memory, and nothing is left half made.
TEST_F(DrawingTest, AMeshBeyondThePointStoreIsRefusedAsTooManyPoints)
{
    singlet();
    ASSERT_EQ(drawing_conditions_value(649, 0, 100000), 0);
    ASSERT_EQ(drawing_conditions_value(651, 0, 100000), 0);
    EXPECT_EQ(drawing_buffers_alloc(true), msg_drawing_too_many_points);
    EXPECT_EQ(point_store.points, nullptr);
    ASSERT_EQ(drawing_conditions_value(649, 0, 3), 0);
    ASSERT_EQ(drawing_conditions_value(651, 0, 4), 0);
    EXPECT_EQ(drawing_buffers_alloc(true), 0);
    EXPECT_NE(point_store.points, nullptr);
}

// The conditions sheet of a lens that has no drawing conditions says so.
TEST_F(DrawingTest, TheConditionsSheetWithoutConditionsSaysSo)
{
    singlet();
    drawing_conditions_record* kept = lens.drawing_conditions;
    lens.drawing_conditions = nullptr;
    sheet_event e{};
    EXPECT_EQ(drawing_conditions_sheet(&e), msg_drawing_no_conditions);
    lens.drawing_conditions = kept;
}
