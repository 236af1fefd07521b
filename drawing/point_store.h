// The store of points, records and faces that the lens drawings fill and the CAD writers
// and the 3-D renderers read. A leaf record: the IGES writer reads it record by record, so
// its layout stays as it is.
//
// Record kinds by word 1 (w1):
//   >= 0      a polyline point: w0 its own index (first point), 0 (following point) or -1
//             (last point of a closed polyline); w1 its own index; w2 0; w3 the layer.
//   -1, -2    spherical profile of surface w2 (y-z and x-z plane), w0 100.
//   -3, -4    conic profile, w0 104.
//   -5, -6    spline profile, w0 the knot count of the surface's spline record.
//   -10       a reserved row, skipped.
// A profile record's point row holds (h1, h2, f): the rim heights on the positive and the
// negative side and f >= 0 for both halves, f < 0 for one. In the 3-D view the records are
// faces of four point indexes (a negative index hides the edge that ends at that point).
#pragma once

#include <cstdint>

struct point_record {
    int32_t w[4];
};

// Record kinds of word 1 that are not polyline points.
namespace point_kind {
enum : int32_t {
    sphere_yz = -1,
    sphere_xz = -2,
    conic_yz = -3,
    conic_xz = -4,
    spline_yz = -5,
    spline_xz = -6,
    reserved = -10,
};
}  // namespace point_kind

struct point_store_record {
    double (*points)[3] = nullptr;    // point_capacity + 1 rows of (x, y, z)
    point_record* records = nullptr;  // point_capacity + 1 records
    uint8_t* pens = nullptr;          // one pen byte per row (3-D views)
    double (*normals)[3] = nullptr;   // one normal per row (solid model); 1e40 while unset
    int32_t point_count = 0;          // rows in use
    int32_t face_count = 0;           // face records in use (3-D view)
    int32_t point_limit = 0;          // the capacity; 0 while the store is missing
    int32_t surfaces = 0;             // image-surface number the store was sized for
};
extern point_store_record point_store;
