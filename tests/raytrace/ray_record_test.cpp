/*
 * Pins down the ray record that surface tracing passes from step to step: its memory layout, what
 * survives in it when a ray fails, and that it can be copied as raw bytes. The layout is checked
 * against fixed offsets. The error rules are checked on records filled by hand, while the copy
 * test starts a real ray and steps the original and its copy through the same lens until both
 * reach the image surface or fail.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "lens_fixture.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "messages/raytrace.h"

namespace {

TEST(RayRecord, FieldOrderWithNativePointers)
{
    // The 32-bit record's order with 8-byte pointers: every field after the first pointer moves on
    // by four bytes per pointer before it.
    EXPECT_EQ(offsetof(ray_record, fbx), 0u);
    EXPECT_EQ(offsetof(ray_record, m), 80u);
    EXPECT_EQ(offsetof(ray_record, rnr), 104u);
    EXPECT_EQ(offsetof(ray_record, sfc), 120u);
    EXPECT_EQ(offsetof(ray_record, err), 128u);
    EXPECT_EQ(offsetof(ray_record, dx), 136u);
    EXPECT_EQ(offsetof(ray_record, cmat), 280u);
    EXPECT_EQ(offsetof(ray_record, vx), 424u);
    EXPECT_EQ(offsetof(ray_record, medr), 448u);
    EXPECT_EQ(offsetof(ray_record, grp_member), 480u);
    EXPECT_EQ(offsetof(ray_record, mode), 492u);
    EXPECT_EQ(offsetof(ray_record, kind), 499u);
    // The size is a multiple of 8, so the doubles stay aligned in an array of records.
    EXPECT_EQ(sizeof(ray_record), 504u);
}

// One call of set_ray_error: the record state that steers it, the code to store, and whether the
// results must come back as zero.
struct error_case {
    const char* name;
    int mode;
    uint8_t in_group;
    int16_t rod_state;
    int code;
    bool results_cleared;
};

TEST(RayRecord, SetRayErrorKeepsOrClearsTheResultsByMode)
{
    const error_case cases[] = {
        {"mode 2 clears", 2, 0, 0, msg_ray_outside_aperture, true},
        {"mode 4 stores silently", 4, 0, 0, msg_ray_outside_aperture, false},
        {"mode 3 keeps the object point", 3, 0, 0, msg_ray_misses_surface, false},
        {"miss inside a group", 2, 1, 0, msg_ray_misses_surface, false},
        {"other error inside a group", 2, 1, 0, msg_ray_obstructed, true},
        {"rod state set", 0, 0, 1, msg_ray_total_reflection, false},
    };
    // The results start at 7.0, a value that clearing cannot leave behind, so 0.0 afterwards
    // proves a reset and 7.0 proves they were kept. The code itself must be stored in either case.
    for (const error_case& c : cases) {
        ray_record r{};
        r.mode = static_cast<uint8_t>(c.mode);
        r.in_group = c.in_group;
        r.rod_state = c.rod_state;
        r.dx = r.dy = r.dz = r.dxt = r.dyt = r.daux = 7.0;
        set_ray_error(&r, c.code);
        EXPECT_EQ(r.err, c.code) << c.name;
        EXPECT_EQ(r.dx, c.results_cleared ? 0.0 : 7.0) << c.name;
        EXPECT_EQ(r.daux, c.results_cleared ? 0.0 : 7.0) << c.name;
    }
}

// A pointer from the record into itself would still lead to the original after the copy, and the
// two traces could then disturb each other.
TEST(RayRecord, ACopiedRecordTracesTheSame)
{
    test_lens t(4);
    t[0].th = 8;
    t.set_curvature(1, 0.03);
    t.set_index(1, 1.6);
    t[1].th = 4;
    t.set_curvature(2, -0.01);
    t[2].th = 20;
    ray_record a{};
    a.fby = 1.5;
    a.fx = 0.02;
    a.ep_y = 1;
    a.mode = 8;
    start_ray_explicit(&a);
    alignas(ray_record) unsigned char buffer[sizeof(ray_record)];
    std::memcpy(buffer, &a, sizeof a);
    ray_record b;
    std::memcpy(&b, buffer, sizeof b);
    while (a.err == 0 && a.sfc < lens.imsnbr) trace_to_next_surface(&a, nullptr);
    while (b.err == 0 && b.sfc < lens.imsnbr) trace_to_next_surface(&b, nullptr);
    // Compares whole records byte for byte, padding included; memcpy carried the padding over too.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
