// The singlet's wire models and obstruction disks in the DXF file, read back by ezdxf: the
// closed outline of each quadrilateral through the surfaces its vertices sit on, and the disk
// of faces just in front of an obstructed surface.
#include "tests/drawing/drawing_fixture.h"

namespace {

class WireAndObstruction : public DrawingTest {
protected:
    // The singlet with extra lines entered on its first surface.
    static void singlet_with(std::initializer_list<const char*> first_surface)
    {
        std::vector<const char*> lines = {"wv 0.58756 0.48613 0.65627",
                                          "ebr 10",
                                          "nxt",
                                          "rd 50",
                                          "th 5",
                                          "gla N-BK7",
                                          "ap 12.5",
                                          "ast"};
        lines.insert(lines.end(), first_surface);
        for (const char* l : {"nxt", "rd -50", "ap 12.5", "py 0", "nxt"}) lines.push_back(l);
        ASSERT_EQ(run(lines), 0) << message_buffer_text();
    }
    // The drawing alone, as the export command draws it.
    void drawing_only(const char* name, const char* command)
    {
        open_dxf(name);
        ASSERT_EQ(run1(command), 0) << message_buffer_text();
        close_dxf();
    }
    std::vector<std::vector<std::array<double, 3>>> polylines(const char* name)
    {
        std::vector<std::vector<std::array<double, 3>>> out;
        for (const std::string& e : ezdxf_entities(name))
            if (e[0] == 'P') out.push_back(points_of(e, 3));
        return out;
    }
    static bool same(const std::array<double, 3>& p, double x, double y, double z)
    {
        return std::fabs(p[0] - x) < 1e-9 && std::fabs(p[1] - y) < 1e-9 &&
               std::fabs(p[2] - z) < 1e-9;
    }
};

}  // namespace

// Independent: the vertices lie in the frames of surfaces 1 (vertex at z 0) and 2 (vertex at
// z 5, the thickness), both untilted, and the wire points take no sag: (0, 0, 0), (5, 0, 0) on
// surface 1 and (5, 5, 5), (0, 5, 5) on surface 2, the outline closed on the first vertex.
TEST_F(WireAndObstruction, AWireQuadrilateralIsAClosedOutlineThroughItsSurfaces)
{
    singlet_with({"bdi 5 2", "vx 1 0 0 0 0", "vx 2 5 0 0 0", "vx 3 5 5 0 1", "vx 4 0 5 0 1",
                  "vx 5 1 1 1 9", "pf 1 1 2 3 4"});
    drawing_only("wire.dxf", "lens_drawing 1");
    const auto lines = polylines("wire.dxf");
    EXPECT_EQ(lines.size(), 7u);  // 4 profiles, 2 edges and the outline
    int found = 0;
    for (const auto& p : lines) {
        if (p.size() != 5) continue;
        ++found;
        EXPECT_TRUE(same(p[0], 0, 0, 0));
        EXPECT_TRUE(same(p[1], 5, 0, 0));
        EXPECT_TRUE(same(p[2], 5, 5, 5));
        EXPECT_TRUE(same(p[3], 0, 5, 5));
        EXPECT_TRUE(same(p[4], 0, 0, 0));
    }
    EXPECT_EQ(found, 1);
}

// A negative vertex number moves there: 1 to 2, then a new outline from 3 through 4 to 1; a
// quadrilateral with a vertex beyond the image surface is not drawn.
TEST_F(WireAndObstruction, ANegativeVertexBeginsANewPolylineAndFarVerticesAreSkipped)
{
    singlet_with({"bdi 5 2", "vx 1 0 0 0 0", "vx 2 5 0 0 0", "vx 3 5 5 0 1", "vx 4 0 5 0 1",
                  "vx 5 1 1 1 9", "pf 1 1 2 -3 4", "pf 2 1 2 5 4"});
    drawing_only("moves.dxf", "lens_drawing 1");
    std::vector<std::vector<std::array<double, 3>>> wire;
    for (const auto& p : polylines("moves.dxf"))
        if (p.size() == 2 || (p.size() == 3 && same(p[0], 5, 5, 5))) wire.push_back(p);
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_TRUE(same(wire[0][0], 0, 0, 0));
    EXPECT_TRUE(same(wire[0][1], 5, 0, 0));
    EXPECT_TRUE(same(wire[1][1], 0, 5, 5));
    EXPECT_TRUE(same(wire[1][2], 0, 0, 0));
    EXPECT_EQ(polylines("moves.dxf").size(), 8u);  // the second quadrilateral is not there
}

// Independent: in the 3-D faces the quadrilateral becomes a face of both sides, first under
// "Surface Range: 0 to 0", with the corners of the outline above in order and reversed.
TEST_F(WireAndObstruction, AWireQuadrilateralIsAFaceOfBothSidesInTheThreeDimensionalView)
{
    singlet_with({"bdi 4 1", "vx 1 0 0 0 0", "vx 2 5 0 0 0", "vx 3 5 5 0 1", "vx 4 0 5 0 1",
                  "pf 1 1 2 3 4"});
    drawing_only("wire_faces.dxf", "lens_drawing 4");
    const std::string text = file_text(dir / "wire_faces.dxf");
    const std::size_t own = text.find("999\r\nSurface Range: 0 to 0\r\n");
    ASSERT_NE(own, std::string::npos);
    EXPECT_LT(own, text.find("999\r\nSurface Range: 1 to 2\r\n"));
    std::vector<std::vector<std::array<double, 3>>> faces;
    for (const std::string& e : ezdxf_entities("wire_faces.dxf"))
        if (e[0] == 'F') faces.push_back(points_of(e, 2));
    ASSERT_EQ(faces.size(), 92u);  // the element's 90 after the two
    const double corners[4][3] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 5}, {0, 5, 5}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(same(faces[0][std::size_t(k)], corners[k][0], corners[k][1], corners[k][2]));
        EXPECT_TRUE(
            same(faces[1][std::size_t(3 - k)], corners[k][0], corners[k][1], corners[k][2]));
    }
}

// Independent: a wire point 30 above the axis on surface 2 reaches past the apertures (12.5),
// so the picture's vertical extent runs from -12.5 to 30.
TEST_F(WireAndObstruction, WirePointsWidenTheExtents)
{
    singlet_with({"bdi 1 1", "vx 1 0 30 0 1"});
    drawing.device_kind = device_kind::dxf;  // no file open
    ASSERT_EQ(run1("lens_drawing 1 0 0 1 2"), 0);
    drawing_extents_2d();
    EXPECT_NEAR(drawing.extent_v_max, 30, 1e-12);
    EXPECT_NEAR(drawing.extent_v_min, -12.5, 1e-12);
}

// Independent: a circular obstruction of radius 3 on surface 1 (sphere of radius 50 about
// (0, 0, 50)) gets a disk of its own with the element's 3 rings and 12 intervals: 36 faces
// after the element's 90, under "Surface Range: 1 to 1"; its 1 + 13 x 3 corners lie within 3 of
// the axis and 0.005 in front of the sphere.
TEST_F(WireAndObstruction, AnObstructionIsADiskJustInFrontOfItsSurface)
{
    singlet_with({"apn 1", "atp A 1", "aac A 2", "ax1 A -3", "ax2 A 3", "ay1 A -3", "ay2 A 3"});
    drawing_only("disk.dxf", "lens_drawing 4");
    const std::string text = file_text(dir / "disk.dxf");
    const std::size_t range = text.find("999\r\nSurface Range: 1 to 1\r\n");
    ASSERT_NE(range, std::string::npos);
    EXPECT_LT(text.find("999\r\nSurface Range: 1 to 2\r\n"), range);
    int faces = 0;
    std::vector<std::array<double, 3>> disk;
    for (const std::string& e : ezdxf_entities("disk.dxf")) {
        if (e[0] != 'F') continue;
        if (++faces <= 90) continue;
        for (const auto& p : points_of(e, 2)) {
            EXPECT_LE(std::hypot(p[0], p[1]), 3 + 1e-9);
            EXPECT_NEAR(std::hypot(p[0], p[1], p[2] + 0.005 - 50), 50, 1e-9);
            bool known = false;
            for (const auto& q : disk) known = known || same(q, p[0], p[1], p[2]);
            if (!known) disk.push_back(p);
        }
    }
    EXPECT_EQ(faces, 126);
    EXPECT_EQ(disk.size(), 40u);
}

namespace {

// A regular array of pitch 10 on a plane first surface (aperture 12.5), its lenslets plane /
// convex (R -50, 5 of N-BK7): the channel centres within the aperture are (0, 0), (+-10, 0)
// and (0, +-10); (+-10, +-10) lie 14.1 out. The plane's normal is the axis, so each channel's
// frame is a shift.
class LensArray : public WireAndObstruction {
protected:
    static void array_lens()
    {
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "th 5", "gla N-BK7",
                       "ap 12.5", "ast", "ary REG 10 10 0", "dac on", "nxt", "rd -50", "ap 12.5",
                       "ear", "th 40", "nxt"}),
                  0)
            << message_buffer_text();
    }
    static constexpr double centres[5][2] = {{0, 0}, {10, 0}, {-10, 0}, {0, 10}, {0, -10}};
};

}  // namespace

// Independent: every channel draws the section of one lenslet shifted to its centre: the two
// halves of the plane and of the sphere (14 segments: floor(2 asin(12.5 / 50) 90 / pi)) and
// the two edges, 6 polylines a channel; the sphere's vertex k at (xc, yc +- 12.5 k / 14,
// 5 + sag), sag = c y^2 / (1 + sqrt(1 - c^2 y^2)) with c = -0.02.
TEST_F(LensArray, EachChannelOfTheArrayIsDrawnAtItsCentre)
{
    array_lens();
    drawing_only("array.dxf", "lens_drawing 1");
    const auto lines = polylines("array.dxf");
    EXPECT_EQ(lines.size(), 30u);
    auto sag = [](double y) { return -0.02 * y * y / (1 + std::sqrt(1 - 0.0004 * y * y)); };
    for (const auto& c : centres) {
        SCOPED_TRACE(c[0] * 100 + c[1]);
        int spheres = 0;
        for (const auto& p : lines) {
            if (p.size() != 15 || !same(p[0], c[0], c[1], 5)) continue;
            ++spheres;
            const double sign = p.back()[1] > c[1] ? 1 : -1;
            for (int k = 0; k <= 14; ++k) {
                const double y = sign * 12.5 * k / 14;
                EXPECT_TRUE(same(p[std::size_t(k)], c[0], c[1] + y, 5 + sag(y))) << k;
            }
        }
        EXPECT_EQ(spheres, 2);
    }
}

// Independent: the 3-D faces of every channel: 90 faces each (K = 12, 3 rings), under a
// "Surface Range: 1 to 2" comment of its own, the channels in the order of the grid walk
// (columns from the axis out, rows from the axis out, + before -), with every corner of a
// channel's faces on the plane z 0 within 12.5 of its centre or on the sphere of radius 50
// about (xc, yc, -45).
TEST_F(LensArray, EachChannelOfTheArrayHasItsOwnFaces)
{
    array_lens();
    drawing_only("array_faces.dxf", "lens_drawing 4");
    const std::string text = file_text(dir / "array_faces.dxf");
    int ranges = 0;
    for (std::size_t at = 0; (at = text.find("Surface Range: 1 to 2", at)) != std::string::npos;
         ++at)
        ++ranges;
    EXPECT_EQ(ranges, 5);
    const int order[5] = {0, 3, 4, 1, 2};  // (0, 0), (0, 10), (0, -10), (10, 0), (-10, 0)
    int faces = 0;
    for (const std::string& e : ezdxf_entities("array_faces.dxf")) {
        if (e[0] != 'F') continue;
        const int block = faces++ / 90;
        if (block >= 5) continue;
        const double* c = centres[order[block]];
        for (const auto& p : points_of(e, 2)) {
            const bool plane =
                std::fabs(p[2]) < 1e-9 && std::hypot(p[0] - c[0], p[1] - c[1]) < 12.5 + 1e-9;
            const bool sphere =
                std::fabs(std::hypot(p[0] - c[0], p[1] - c[1], p[2] + 45) - 50) < 1e-9;
            EXPECT_TRUE(plane || sphere) << "channel " << block << ": " << e;
        }
    }
    EXPECT_EQ(faces, 450);
}

// Independent: on a first surface of radius 50 the channel at (10, 0) sits at the sag
// 50 - sqrt(2400) = 1.0102051 and turns to the sphere's normal (-0.2, 0, sqrt(0.96)); its second
// surface's vertex lies 5 along that normal: (9, 0, 1.0102051 + 5 sqrt(0.96)) = (9, 0,
// 5.9091846); likewise (0, 9, 5.9091846) for the channel at (0, 10). The axial channel keeps
// its vertex at (0, 0, 5).
TEST_F(LensArray, TheChannelsOfACurvedArrayTurnToItsNormal)
{
    ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 50", "th 5", "gla N-BK7",
                   "ap 12.5", "ast", "ary REG 10 10 0", "dac on", "nxt", "rd -50", "ap 12.5", "ear",
                   "th 40", "nxt"}),
              0)
        << message_buffer_text();
    drawing_only("curved.dxf", "lens_drawing 1");
    const double z = 50 - std::sqrt(2400.0) + 5 * std::sqrt(0.96);
    EXPECT_NEAR(z, 5.9091846, 1e-7);
    const double vertices[3][3] = {{0, 0, 5}, {9, 0, z}, {0, 9, z}};
    for (const auto& v : vertices) {
        SCOPED_TRACE(v[0] * 10 + v[1]);
        int starts = 0;
        for (const auto& p : polylines("curved.dxf")) starts += same(p[0], v[0], v[1], v[2]);
        EXPECT_EQ(starts, 2);  // the two halves of the second surface's profile
    }
}
