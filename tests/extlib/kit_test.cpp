/*
 * Calls exported library functions the way a host program would and checks what they write back
 * through pointers. InitLibrary installs the callbacks, so the wrapper and ray trace tests call it
 * before the functions that use them; the hologram test only passes a block of pointers to local
 * variables. The item callback hands out addresses of file-wide variables that keep their values
 * between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "extlib/extlib.h"

EXT_EXPORT void InitLibrary(ext_outbuf_callback, ext_command_callback, ext_item_address_callback);
EXT_EXPORT void onax_hoe(void** block);
EXT_EXPORT void utrace(ext_ray_record* ray, int32_t, double*, int32_t pftyp, int32_t npcf,
                       double* pcf);

namespace {

double store_double = 0;
int32_t store_int = 0;
char store_text[16] = {};
int calls = 0;

// The count rises before the range check, so a refused request is counted too.
void* item(int code, int i, int)
{
    ++calls;
    if (i != 0) return nullptr;  // out of range
    if (code == 1) return &store_double;
    if (code == 2) return &store_int;
    if (code == 3) return store_text;
    return nullptr;
}
// Row and column weigh differently, so swapped arguments would show: (3, 4) gives 34, (4, 3) gives
// 43.
double outbuf(int row, int column) { return row * 10 + column; }
int command(const char* text, int mode) { return static_cast<int>(std::strlen(text)) + mode; }

// The udf_ block of a call, pointing at local variables.
struct udf_call {
    int32_t err = 0, sfc = 1, n = 2, unit = 7;
    double x = 0, y = 0, z = 0, dwv = 0.5876, phase = 0, dx = 0, dy = 0;
    double c[2] = {-50, 80};
    // These pointers refer to this object's own members; a copied udf_call would still point into
    // the original.
    void* block[udf_slot::count];
    udf_call()
    {
        void* slots[udf_slot::count] = {&err, &sfc, &x,    &y,     &z,  &dwv,
                                        &n,   c,    &unit, &phase, &dx, &dy};
        std::memcpy(block, slots, sizeof block);
    }
};

}  // namespace

TEST(ExtensionKit, WrappersForwardAndAreSafeOnNullAddresses)
{
    InitLibrary(nullptr, nullptr, nullptr);
    EXPECT_EQ(ext_get_double(1, 0, 0), 0.0);
    EXPECT_EQ(ext_outbuf_value(1, 1), 0.0);
    InitLibrary(outbuf, command, item);
    InitLibrary(outbuf, command, item);  // a second load hands the same callbacks again
    EXPECT_EQ(ext_outbuf_value(3, 4), 34.0);
    // The length of "abc" is already 3, so the wrapper must pass mode 0.
    EXPECT_EQ(ext_run_command("abc"), 3);
    calls = 0;
    ext_set_double(1, 0, 0, 2.5);
    EXPECT_EQ(ext_get_double(1, 0, 0), 2.5);
    EXPECT_EQ(calls, 2);  // one address request per operation
    ext_set_int(2, 0, 0, -7);
    EXPECT_EQ(ext_get_int(2, 0, 0), -7);
    ext_set_string(3, 0, 0, "lens");
    EXPECT_STREQ(store_text, "lens");
    // An element out of range: the getters give 0, the setters change nothing.
    ext_set_double(1, 5, 0, 9.0);
    EXPECT_EQ(store_double, 2.5);
    EXPECT_EQ(ext_get_double(1, 5, 0), 0.0);
    EXPECT_EQ(ext_get_int(99, 0, 0), 0);
    EXPECT_EQ(ext_get_byte(99, 0, 0), 0);
    EXPECT_EQ(ext_item_address(99, 0, 0), nullptr);
}

TEST(OnAxisHologram, EdgeCases)
{
    udf_call a;  // on the axis: all zero whatever the points
    // Nonzero starting values prove that the zeros below are written and not left over.
    a.phase = a.dx = 1;
    onax_hoe(a.block);
    EXPECT_EQ(a.err, 0);
    EXPECT_EQ(a.unit, 0);
    EXPECT_EQ(a.phase, 0.0);
    EXPECT_EQ(a.dx, 0.0);

    udf_call far;  // a first point beyond 1e8 contributes nothing
    far.c[0] = -5e9;
    far.x = 0.3;
    far.y = 0.4;
    onax_hoe(far.block);
    // x^2 + y^2 = 0.09 + 0.16 = 0.25, so the distance to the second point is sqrt(80^2 + 0.25) and
    // the phase is about -0.00156.
    EXPECT_NEAR(far.phase, 80 - std::sqrt(6400.25), 1e-15);
    EXPECT_NEAR(far.dy, -0.4 / std::sqrt(6400.25), 1e-15);

    udf_call one;  // one coefficient: error, outputs untouched
    one.n = 1;
    one.x = 1;
    onax_hoe(one.block);
    EXPECT_EQ(one.err, 1);
    EXPECT_EQ(one.unit, 7);
    EXPECT_EQ(one.phase, 0.0);
}

TEST(UserRayTraceLibrary, PlaneRefractsBySnellAndAMissFails)
{
    // Static, because a lambda without captures, which converts to a plain function pointer, can
    // still name them.
    static double cv_value = 0, cc_value = 0;
    InitLibrary(outbuf, command, [](int code, int, int) -> void* {
        return code == ext_item::cv ? &cv_value : code == ext_item::cc ? &cc_value : nullptr;
    });
    const double n_before[1] = {1.0}, n_after[1] = {1.5};
    ext_ray_record r{};
    r.x = 1;
    r.z = -2;
    r.k = 0.3;
    r.m = std::sqrt(1 - 0.09);
    r.rnl = n_before;
    r.rnr = n_after;
    utrace(&r, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(r.err, 0);
    EXPECT_NEAR(r.z, 0.0, 1e-15);
    // Across a plane n * k is conserved: 1.0 * 0.3 = 1.5 * 0.2.
    EXPECT_NEAR(r.k, 0.3 / 1.5, 1e-15);
    EXPECT_NEAR(r.step, 2 / std::sqrt(0.91), 1e-12);

    // x = 15 on a sphere of curvature 0.1 misses: only the direction is scaled.
    cv_value = 0.1;
    ext_ray_record miss{};
    miss.x = 15;
    miss.m = 1;
    miss.rnl = n_after;
    miss.rnr = n_before;
    utrace(&miss, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(miss.err, -1);
    EXPECT_EQ(miss.x, 15.0);
    // The index arrays are swapped here, so the direction is scaled by 1.5 / 1.0.
    EXPECT_EQ(miss.m, 1.5);
}
