// How the thickness of a surface's coating layers varies with the distance r from the
// surface's axis, as the deposition left it: a point source over a rotating substrate (PTS),
// a second source model (DSS) and a polynomial in r^2 (POL). Each model gives the factor on
// every layer's phase thickness at the ray's point (x, y) of the surface's local frame.
#pragma once

struct luf_record;

namespace layer_uniformity_kind {
enum : int { point_source = 1, second_source = 2, polynomial = 3 };
}

// 0 with the factor in out; 1 with out = 1.0 when the model cannot be evaluated there.
int layer_uniformity_pts(const luf_record& u, double x, double y, double* out);
int layer_uniformity_dss(const luf_record& u, double x, double y, double* out);
int layer_uniformity_pol(const luf_record& u, double x, double y, double* out);
// The model of the record's kind; false (factor 1.0) for no record, another kind or a model
// that cannot be evaluated.
bool layer_uniformity_factor(const luf_record* u, double x, double y, double* out);
