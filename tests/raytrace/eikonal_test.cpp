// Eikonal surfaces and the library of eikonal functions: the angle eikonal of a sphere against
// a real refracting sphere, the closed forms of the library's functions, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "extlib/extlib.h"
#include "lens_fixture.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/eikonal_surface.h"
#include "raytrace/surfaces/procedure_binders.h"
#include "runtime/dispatch.h"
#include "runtime/extension_libraries.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "tests/support/headless_start.h"
#include "messages/raytrace.h"

namespace fs = std::filesystem;

namespace {

std::string data_dir;

// The library asks for the indices of the media before and after the surface.
void* lens_item(int item, int i, int j)
{
    if (!surfaces || i < 0 || i > lens.imsnbr || item != ext_item::rn || j < 1) return nullptr;
    return const_cast<double*>(surfaces[i].rn + (j - 1));
}

class Eikonal : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data_dir =
            (fs::temp_directory_path() / ("vk_eikonal_" + std::to_string(getpid()))).string();
        fs::create_directories(data_dir + "/bin");
        ASSERT_EQ(headless_start({.data = data_dir, .report = headless_quiet}), 0);
        data_directory = data_dir;
        root_directory = VK_ROOT_DIR;
    }
    static void TearDownTestSuite() { fs::remove_all(data_dir); }
    void SetUp() override
    {
        runtime_ready = 1;
        dispatch_service.global_address = lens_item;
    }
    void TearDown() override
    {
        dispatch_service.global_address = nullptr;
        runtime_ready = 0;
    }
};

// Calls the library function name with the cosines and coefficients; W, or nan on error.
double library_path_of(const char* name, double K, double L, double Kp, double Lp,
                       std::initializer_list<double> c, int ncf = -1)
{
    void *module = nullptr, *proc = nullptr;
    const std::string text = std::string(name) + "[eikonal]";
    EXPECT_EQ(resolve_external_proc(text.c_str(), &module, &proc), 0) << name;
    if (!proc) return std::nan("");
    double cof[20] = {};
    int i = 0;
    for (double v : c) cof[i++] = v;
    eik = eik_variables{};
    eik.k = K;
    eik.l = L;
    eik.kp = Kp;
    eik.lp = Lp;
    eik.ncf = ncf < 0 ? i : ncf;
    eik.path = -777.0;
    eik_arg_block[13] = cof;
    reinterpret_cast<ext_block_proc>(proc)(eik_arg_block);
    release_external_proc(&module, &proc);
    return eik.err != 0 ? std::nan("") : eik.path;
}

}  // namespace

TEST_F(Eikonal, SphereEikonalMatchesARealSphereCarriedBackToItsVertexPlane)
{
    const double R = 50.0, n = 1.0, np = 1.5, y0 = 5.0, L0 = 0.1;
    test_lens t(3);
    t.set_index(1, np);
    t[1].th = 10.0;
    eikonal_record rec{};
    std::strcpy(rec.proc_name, "spheric[eikonal]");
    rec.kind = eikonal_kind::angle;
    rec.count = 1;
    rec.ei[0] = R;
    ASSERT_EQ(bind_eikonal_procedure(&rec), 0);
    t[1].eikonal_data = &rec;

    // The real sphere: meet it from the vertex plane, refract, go back to the vertex plane.
    const double M0 = std::sqrt(1 - L0 * L0), c = 1.0 / R;
    const double B = M0 - c * (L0 * y0), C = c * y0 * y0;
    const double s = C / (B + std::sqrt(B * B - c * C));
    const double ys = y0 + s * L0, zs = s * M0;
    const double Ny = -c * ys, Nz = 1 - c * zs;  // unit normal (radius R)
    const double ci = Ny * L0 + Nz * M0, mu = n / np;
    const double g = std::sqrt(1 - mu * mu * (1 - ci * ci)) - mu * ci;
    const double Lp = mu * L0 + g * Ny, Mp = mu * M0 + g * Nz;
    const double y_back = ys - zs * Lp / Mp;

    ray_record r = ray_at(t, 0.0, y0, 0.0, 0.0, L0, M0);
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    EXPECT_NEAR(r.l, Lp, 1e-6);
    EXPECT_NEAR(r.y, y_back, 1e-6);
    EXPECT_NEAR(r.y, 5.017161, 1e-6);
    EXPECT_NEAR(r.l, 0.0327096, 1e-6);
    EXPECT_NEAR(r.m, Mp, 1e-6);
    EXPECT_DOUBLE_EQ(r.z, 0.0);
    EXPECT_EQ(r.rnr, t[1].rn);
    // A ray going the other way keeps a negative m.
    ray_record back = ray_at(t, 0.0, y0, 0.0, 0.0, L0, -M0);
    back.sfc = 1;
    back.rnl = t[0].rn;
    back.nx = back.ny = 0;
    back.nz = 1;
    back.nn = 1;
    eikonal_surface_trace(&t[1], &back);
    ASSERT_EQ(back.err, 0);
    EXPECT_LT(back.m, 0.0);
    t[1].eikonal_data = nullptr;
    unbind_eikonal_procedure(&rec);
}

TEST_F(Eikonal, SingularEikonalFailsTheRay)
{
    test_lens t(3);
    t.set_index(1, 1.5);
    eikonal_record rec{};
    std::strcpy(rec.proc_name, "angthrd[eikonal]");
    rec.kind = eikonal_kind::angle;
    rec.count = 7;  // all zero: E does not depend on the unknowns
    ASSERT_EQ(bind_eikonal_procedure(&rec), 0);
    t[1].eikonal_data = &rec;
    ray_record r = ray_at(t, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_user_procedure);
    // Too few coefficients for the function: its error word fails the ray as well.
    rec.count = 3;
    rec.ei[0] = 1.0;
    ray_record r2 = ray_at(t, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    trace_to_next_surface(&r2, nullptr);
    EXPECT_EQ(r2.err, msg_ray_user_procedure);
    t[1].eikonal_data = nullptr;
    unbind_eikonal_procedure(&rec);
}

TEST_F(Eikonal, LibraryFunctionsAgainstTheirClosedForms)
{
    // Fourier with all cosines 0: W = 0 for any c0.
    EXPECT_DOUBLE_EQ(library_path_of("Fourier", 0, 0, 0, 0, {3.7}), 0.0);
    // Fourier: W = -(S' + S + C - 2) c0.
    {
        const double K = 0.1, L = 0.2, Kp = -0.05, Lp = 0.3;
        const double S = std::sqrt(1 - K * K - L * L), Sp = std::sqrt(1 - Kp * Kp - Lp * Lp);
        EXPECT_NEAR(library_path_of("Fourier", K, L, Kp, Lp, {2.0}),
                    -(Sp + S + K * Kp + L * Lp - 2) * 2.0, 1e-15);
    }
    // angthrd with c0 = 1: W = a + b - C, that is b for K = L = 0 and a for K' = L' = 0.
    EXPECT_NEAR(library_path_of("angthrd", 0, 0, 0.3, 0.4, {1, 0, 0, 0, 0, 0, 0}), 0.125, 1e-15);
    EXPECT_NEAR(library_path_of("angthrd", 0.3, 0.4, 0, 0, {1, 0, 0, 0, 0, 0, 0}), 0.125, 1e-15);
    // angthrd term by term: c4 C^2 alone.
    EXPECT_NEAR(library_path_of("angthrd", 0.3, 0.1, 0.2, -0.4, {0, 0, 0, 0, 2, 0, 0}),
                2 * std::pow(0.3 * 0.2 - 0.1 * 0.4, 2), 1e-15);
    // ang35 with c7..c16 zero equals angthrd; its fifth-order term c13 C^3.
    EXPECT_NEAR(library_path_of("ang35", 0.3, 0.1, 0.2, -0.4,
                                {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                library_path_of("angthrd", 0.3, 0.1, 0.2, -0.4, {1, 2, 3, 4, 5, 6, 7}), 1e-15);
    EXPECT_NEAR(library_path_of("ang35", 0.3, 0.1, 0.2, -0.4,
                                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
                std::pow(0.3 * 0.2 - 0.1 * 0.4, 3), 1e-15);
    // concent with K = K', L = L': D = 0, W = 0.
    EXPECT_NEAR(library_path_of("concent", 0.3, 0.2, 0.3, 0.2, {1, 2, 3, 4, 5, 6}), 0.0, 1e-15);
    // Outside the unit circle: the error word, W left alone; ptangpf does not test.
    EXPECT_TRUE(std::isnan(library_path_of("angthrd", 0.9, 0.5, 0, 0, {1, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(eik.path, -777.0);
    EXPECT_FALSE(std::isnan(library_path_of("ptangpf", 0.9, 0.5, 0, 0, {10, 0.5})));
    // Fewer coefficients in the block than the function reads: the error word.
    EXPECT_TRUE(std::isnan(library_path_of("ang35", 0, 0, 0, 0, {1, 2, 3}, 3)));
}
