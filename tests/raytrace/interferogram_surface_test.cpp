// Interferogram data in the ray trace: a grid read from a file looked up bilinearly, a
// wavefront that adds its waves to the path and bends the ray by its slope as a grating does,
// a filter that takes the weight away, and points outside the data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "lens/interferogram_file.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "tests/raytrace/lens_fixture.h"
#include "messages/raytrace.h"

namespace {

namespace fs = std::filesystem;

// A record read from a file of the given text, with the data radius 3.
struct file_record {
    interferogram_record r{};
    int result;
    explicit file_record(const std::string& text)
    {
        char tmpl[] = "/tmp/vk_int_trace_XXXXXX";
        const fs::path dir = mkdtemp(tmpl);
        std::ofstream(dir / "t.int") << text;
        result = read_interferogram_into((dir / "t.int").c_str(), r, 3.0);
        fs::remove_all(dir);
    }
    ~file_record()
    {
        mem_free_2d(r.grid);
        mem_free(r.file_coefs);
        mem_free(r.poly_coefs);
    }
};

// A flat surface 1 of glass 1.5 with the record, the wavelength 0.6 micrometres.
struct data_lens {
    test_lens t{3};
    wavelength_row rows[1] = {{0.6, 1.0}};
    wavelength_row* saved = wavelengths;
    explicit data_lens(interferogram_record* r)
    {
        t.set_index(1, 1.5);
        t[1].th = 10.0;
        t[1].interferogram = r;
        wavelengths = rows;
    }
    ~data_lens()
    {
        wavelengths = saved;
        t[1].interferogram = nullptr;
    }
    ray_record onto_surface(double x, double y, uint8_t check = 0)
    {
        ray_record r = ray_at(t, x, y, 0.0, 0.0, 0.0, 1.0);
        r.check_ap = check;
        trace_to_next_surface(&r, nullptr);
        return r;
    }
};

}  // namespace

TEST(InterferogramSurface, GridFromAFileIsInterpolatedBilinearly)
{
    // Rows from +y down, columns from -x; radius 3, so samples are 3 apart.
    file_record f("Grid\nGRD 3 3 WFR WVL 0.5 SSZ 2\n0 2 4\n1 3 5\n2 4 12\n");
    ASSERT_EQ(f.result, 0);
    double v, gx, gy;
    ASSERT_EQ(interferogram_value(&f.r, 1.5, -1.5, &v, &gx, &gy), 0);
    // The cell of samples 3, 5 (upper) and 4, 12 (lower) at its centre, in waves (SSZ 2).
    EXPECT_NEAR(v, (3 + 5 + 4 + 12) / 4.0 / 2, 1e-14);
    EXPECT_NEAR(gx, ((5 - 3) + (12 - 4)) / 2.0 / 3.0 / 2, 1e-14);
    EXPECT_NEAR(gy, -((4 - 3) + (12 - 5)) / 2.0 / 3.0 / 2, 1e-14);
    // A sample point itself, and a point outside the data.
    ASSERT_EQ(interferogram_value(&f.r, 0.0, 0.0, &v, &gx, &gy), 0);
    EXPECT_NEAR(v, 1.5, 1e-14);
    EXPECT_EQ(interferogram_value(&f.r, 3.5, 0.0, &v, &gx, &gy), 1);
}

TEST(InterferogramSurface, WavefrontAddsItsWavesAndBendsByItsSlope)
{
    const double lambda = 0.6 * 0.001;  // lens units of millimetres
    {
        file_record f("Constant\nGRD 2 2 WFR WVL 0.5 SSZ 1\n2 2\n2 2\n");
        ASSERT_EQ(f.result, 0);
        data_lens lens_(&f.r);
        const ray_record r = lens_.onto_surface(0.5, 0.5);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(r.pth, 2 * lambda, 1e-15);
        EXPECT_NEAR(r.m, 1.0, 1e-15);
        EXPECT_EQ(r.rnr, lens_.t[1].rn);
    }
    {
        // One wave over the 6 units of x: slope 1/6 wave per unit. At normal incidence the
        // grating equation gives n' k' = lambda / 6.
        file_record f("Tilt\nGRD 2 2 WFR WVL 0.5 SSZ 1\n0 1\n0 1\n");
        ASSERT_EQ(f.result, 0);
        data_lens lens_(&f.r);
        const ray_record r = lens_.onto_surface(0.0, 0.0);
        ASSERT_EQ(r.err, 0);
        EXPECT_NEAR(1.5 * r.k, lambda / 6.0, 1e-15);
        EXPECT_NEAR(r.l, 0.0, 1e-15);
        EXPECT_NEAR(r.pth, 0.5 * lambda, 1e-15);
    }
}

TEST(InterferogramSurface, FilterAndPointsOutsideTheData)
{
    file_record f("Dark\nGRD 2 2 FIL SSZ 1\n0 0\n0 0\n");
    ASSERT_EQ(f.result, 0);
    data_lens lens_(&f.r);
    const ray_record dark = lens_.onto_surface(0.5, 0.5);
    ASSERT_EQ(dark.err, 0);
    EXPECT_EQ(dark.wgt, 0.0);
    // Outside the data: unchanged without aperture checking, -3148 with it.
    const ray_record free = lens_.onto_surface(0.0, 4.0);
    EXPECT_EQ(free.err, 0);
    EXPECT_EQ(free.wgt, 1.0);
    const ray_record checked = lens_.onto_surface(0.0, 4.0, 1);
    EXPECT_EQ(checked.err, msg_ray_outside_aperture);
}
