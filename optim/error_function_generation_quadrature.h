// Gaussian quadrature rules for an arbitrary weight function on [a, b]: the monic orthogonal
// polynomials of the weight by the Stieltjes recurrence (inner products by Romberg
// integration), their roots by Brent's method inside the brackets of the previous degree's
// roots, and the weights from the associated (numerator) polynomials. Polynomials are never
// held as monomial coefficients: they are evaluated through the recurrence itself, which
// keeps full accuracy for every degree.
#pragma once

// A weight function of one variable. Weight functions never fail: a user function that
// cannot run gives its default weight (see error_function_generation.h).
using quadrature_weight_fn = double (*)(double x);

namespace quadrature_kind {
enum : int {
    gauss = 1,   // n interior nodes
    radau = 2,   // node a and n interior nodes
    lobatto = 3  // nodes a and b and n - 1 interior nodes
};
}

// Largest node count a rule accepts; a larger request is refused before any allocation.
constexpr int quadrature_max_nodes = 400;

// Builds the rule of kind over [a, b] with n nodes (see quadrature_kind) and the Romberg
// tolerance. nodes and weights must hold n + 1 entries: kind 1 fills 1..n; kind 2 fills
// 0..n (node 0 = a); kind 3 fills 0..n (node 0 = a, node n = b); another kind has no
// weight to integrate (-3031) and writes nothing.
// Interior nodes come in increasing order. 0, -3030 (n outside 0..quadrature_max_nodes) or
// -3031 (an integration or a root search failed). Not re-entrant.
int weighted_quadrature_rule(int kind, quadrature_weight_fn w, double a, double b, int n,
                             double tolerance, double* nodes, double* weights);

// Romberg integration of f over [a, b]: at most 20 stages, 5-point extrapolation from stage
// 5 on, accepted when |error| < tolerance |estimate|. *error is 0, or -9998 after message
// -2950 or -2949 was formatted.
double romberg_integrate(quadrature_weight_fn f, double a, double b, double tolerance, int* error);

// A root of f between lo and hi by Brent's method (at most 100 iterations). *error is 0, or
// -9998 after message -2951 was formatted (equal strict signs at the ends, no convergence).
double brent_root(quadrature_weight_fn f, double lo, double hi, double tolerance, int* error);
