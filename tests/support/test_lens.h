// Test lenses written into the current lens (`lens` and `surfaces`), read like a lens table:
//
//     test_lens_builder(medium)
//         .object_at_infinity()
//         .beam_radius(10.0)
//         .surfaces({{.radius = 50.0, .th = 5.0, .n = 1.5, .stop = true},
//                    {.th = 50.0, .marginal_height = 0.0}});
//
// Each row (or surface()) steps to the next surface, from surface 1 on, and puts the image
// surface right after it; a row sets the items it names and the other calls one item each,
// on the lens or on the current surface, and everything else stays as it was. How a medium of index n is stored is the caller's (a
// model glass in the allocated lens, an index array in a lens of the test's own), and so is
// the writing of a curvature when the surface kind follows from it.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

#include "lens/surface_record.h"

// One surface of a lens table; what is not named stays as it is.
struct test_surface {
    std::optional<double> radius = {};    // of curvature; 0 a plane
    std::optional<double> cv = {};        // curvature, instead of the radius
    std::optional<double> cc = {};        // conic constant
    std::optional<double> th = {};        // thickness to the next surface
    std::optional<double> n = {};         // index of the medium behind it
    std::optional<double> ap = {};        // clear aperture radius
    std::optional<double> given_ap = {};  // clear aperture radius, entered (not solved)
    bool mirror = false;
    bool stop = false;
    std::optional<double> marginal_height = {};  // thickness solved for this height on the next
};

class test_lens_builder {
public:
    // Stores a medium of index n behind surface s.
    using medium_setter = std::function<void(int s, double n)>;
    // Writes curvature cv and conic constant cc of surface s.
    using curvature_setter = std::function<void(int s, double cv, double cc)>;

    explicit test_lens_builder(medium_setter medium, curvature_setter curvature = plain_curvature)
        : medium_(std::move(medium)), curvature_(std::move(curvature))
    {
    }

    // ---- the lens ----
    test_lens_builder& wavelengths(int count)
    {
        lens.numw = count;
        return *this;
    }
    // Object distance (thickness of surface 0); at infinity from 1e8 on.
    test_lens_builder& object_distance(double distance)
    {
        ::surfaces[0].th = distance;
        return *this;
    }
    test_lens_builder& object_at_infinity() { return object_distance(1e20); }
    // Medium of the object space.
    test_lens_builder& object_index(double n)
    {
        medium_(0, n);
        return *this;
    }
    // Entrance beam radius (the marginal height on surface 1 for a finite object).
    test_lens_builder& beam_radius(double radius)
    {
        lens.ebr = radius;
        return *this;
    }
    // How the aperture is given (0: the entrance beam radius).
    test_lens_builder& aperture_kind(int kind)
    {
        lens.apspec = kind;
        return *this;
    }
    // Field angle of the chief ray in the object space, in radians.
    test_lens_builder& field_angle(double angle)
    {
        lens.ang = angle;
        return *this;
    }

    // ---- the surfaces, from 1 on ----
    test_lens_builder& surface()
    {
        ++s_;
        cv_ = ::surfaces[s_].cv;
        cc_ = ::surfaces[s_].cc;
        lens.imsnbr = s_ + 1;
        return *this;
    }
    // Radius of curvature; 0 is a plane.
    test_lens_builder& radius(double r) { return curvature(r == 0.0 ? 0.0 : 1.0 / r); }
    test_lens_builder& curvature(double cv)
    {
        cv_ = cv;
        curvature_(s_, cv_, cc_);
        return *this;
    }
    test_lens_builder& conic(double cc)
    {
        cc_ = cc;
        curvature_(s_, cv_, cc_);
        return *this;
    }
    // Distance to the next surface.
    test_lens_builder& thickness(double t)
    {
        ::surfaces[s_].th = t;
        return *this;
    }
    // Medium of index n behind the surface.
    test_lens_builder& index(double n)
    {
        medium_(s_, n);
        return *this;
    }
    // The surface reflects (the medium behind it is the one before, the direction reversed).
    test_lens_builder& mirror()
    {
        ::surfaces[s_].gltyp = 4;
        return *this;
    }
    // Clear aperture radius.
    test_lens_builder& aperture(double radius)
    {
        ::surfaces[s_].ap = radius;
        return *this;
    }
    // Clear aperture radius as entered: the lens update keeps it.
    test_lens_builder& given_aperture(double radius)
    {
        ::surfaces[s_].ap = radius;
        ::surfaces[s_].aptyp = ::aperture_kind::given;
        return *this;
    }
    // The aperture stop.
    test_lens_builder& stop()
    {
        lens.ast = s_;
        return *this;
    }
    // The thickness solved so that the marginal ray has height h on the next surface.
    test_lens_builder& solve_marginal_height(double h)
    {
        ::surfaces[s_].thtyp = 5;
        ::surfaces[s_].thdat = h;
        return *this;
    }

    // The next surfaces, one row each.
    test_lens_builder& surfaces(std::initializer_list<test_surface> rows)
    {
        for (const test_surface& r : rows) {
            surface();
            if (r.radius) radius(*r.radius);
            if (r.cv) curvature(*r.cv);
            if (r.cc) conic(*r.cc);
            if (r.th) thickness(*r.th);
            if (r.n) index(*r.n);
            if (r.mirror) mirror();
            if (r.ap) aperture(*r.ap);
            if (r.given_ap) given_aperture(*r.given_ap);
            if (r.stop) stop();
            if (r.marginal_height) solve_marginal_height(*r.marginal_height);
        }
        return *this;
    }

    int current() const { return s_; }

    static void plain_curvature(int s, double cv, double cc)
    {
        ::surfaces[s].cv = cv;
        ::surfaces[s].cc = cc;
    }

private:
    medium_setter medium_;
    curvature_setter curvature_;
    int s_ = 0;
    double cv_ = 0.0, cc_ = 0.0;
};
