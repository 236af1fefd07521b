// An evaluation chain of ray operands held by a test: field points, ray-set rays and kind-5
// components sorted by derived index, served to the operand rays through their cursor entries.
#pragma once

#include <algorithm>
#include <vector>

#include "lens/optimisation_services.h"
#include "raytrace/evaluation/operand_rays.h"

// Feeds trace_operand_rays a hand-built evaluation chain and keeps what it hands back. A test adds
// field points and rays, requests quantities with ask(), calls start() to sort them and place the
// cursor, runs the trace, then reads the results through find() or chain. The trace reaches this
// object through the operand_ray_service callbacks, which follow cursor along chain, and through
// globals such as field_points and fptnbr. Construction saves those globals and destruction
// restores them, so one fixture may be alive at a time. The lens must be installed before ask(),
// because derived indices depend on it.
struct operand_chain_fixture {
    struct component {
        int kind = operand_kind_ray;
        int sub_code = 1;
        int wavelength = 0;
        int field = 0, ray = 0, surface = 0;
        int derived_index = 0;
        double value = 0.0;
        bool failed = false;
        double pupil[2] = {0, 0};
    };
    struct rayset_ray {
        double fy, fx;
        int aiming;  // 1 aimed at the stop, else relative
    };
    std::vector<field_point_record> points;
    std::vector<rayset_ray> rays;
    std::vector<component> chain;
    // Position in chain of the component to serve next; -1 means that the chain is empty, not yet
    // started or walked to its end.
    int cursor = -1;
    bool global = false, object_derivatives = false, axial_any = false, polarization = false;
    unsigned axial_wavelengths = 0;

    // The callbacks capture nothing and find the fixture here. Destruction sets it to null, not to
    // an earlier fixture, so fixtures must not be nested.
    static inline operand_chain_fixture* current = nullptr;
    operand_ray_services saved_services;
    field_point_record* saved_points;
    int saved[5];

    explicit operand_chain_fixture(int field_capacity = 4, int ray_capacity = 12)
    {
        saved_services = operand_ray_service;
        saved_points = field_points;
        saved[0] = fptmax, saved[1] = fptnbr, saved[2] = raymax, saved[3] = raynbr;
        saved[4] = field_point_capacity;
        points.resize(size_t(field_capacity));
        fptmax = field_point_capacity = field_capacity;
        raymax = ray_capacity;
        fptnbr = raynbr = 0;
        // The global points into the vector's own storage, so points must keep its size from here
        // on; growing it would leave field_points dangling.
        field_points = points.data();
        current = this;
        operand_ray_service = operand_ray_services{};
        operand_ray_service.cursor_component = [](paraxial_component_view* out) {
            operand_chain_fixture* f = current;
            if (f->cursor < 0 || f->cursor >= int(f->chain.size())) return -1;
            const component& c = f->chain[size_t(f->cursor)];
            *out = {c.kind, c.sub_code, c.wavelength, c.derived_index, 0, 0};
            return 0;
        };
        operand_ray_service.cursor_index = [] { return current->cursor; };
        operand_ray_service.cursor_store = [](double v, bool served) {
            component& c = current->chain[size_t(current->cursor)];
            c.value = v;
            c.failed = !served;
        };
        operand_ray_service.next_component = [] {
            operand_chain_fixture* f = current;
            // The test for >= 0 comes first so that a finished chain stays finished; incrementing
            // -1 would restart it at component 0. With three components the cursor runs 0, 1, 2,
            // -1.
            if (f->cursor >= 0 && ++f->cursor >= int(f->chain.size())) f->cursor = -1;
        };
        operand_ray_service.rayset_ray = [](int r, double* fy, double* fx, int* aiming) {
            if (r < 0 || r >= int(current->rays.size())) return -1;
            *fy = current->rays[size_t(r)].fy;
            *fx = current->rays[size_t(r)].fx;
            *aiming = current->rays[size_t(r)].aiming;
            return 0;
        };
        // The needs of the chain, marked by start() as the evaluation plan marks them.
        operand_ray_service.wants = [](int need, int w) {
            const operand_chain_fixture* f = current;
            if (need == operand_need::axial_chief_ray)
                return int(w < 0 ? f->axial_any : (w < 32 && (f->axial_wavelengths >> w) & 1));
            if (need == operand_need::global_frames) return int(f->global);
            if (need == operand_need::object_derivatives) return int(f->object_derivatives);
            if (need == operand_need::polarization) return int(f->polarization);
            return 0;
        };
        operand_ray_service.store_pupil_values = [](double a, double b) {
            component& c = current->chain[size_t(current->cursor)];
            c.pupil[0] = a;
            c.pupil[1] = b;
        };
    }
    ~operand_chain_fixture()
    {
        operand_ray_service = saved_services;
        field_points = saved_points;
        fptmax = saved[0], fptnbr = saved[1], raymax = saved[2], raynbr = saved[3];
        field_point_capacity = saved[4];
        current = nullptr;
    }
    operand_chain_fixture(const operand_chain_fixture&) = delete;
    operand_chain_fixture& operator=(const operand_chain_fixture&) = delete;

    // A field point (fby, fbx, fbz, its stop target fx, fy; pupil bounds -1..1).
    int add_field_point(double fby, double fbx = 0, double fbz = 0, double fx = 0, double fy = 0)
    {
        // fptnbr is both the next free slot and the index returned, so at most field_capacity
        // points may be added.
        field_point_record& p = points[size_t(fptnbr)];
        p = field_point_record{};
        p.fby = fby, p.fbx = fbx, p.fbz = fbz, p.fxrf = fx, p.fyrf = fy;
        p.pupil_x_min = p.pupil_y_min = -1.0;
        p.pupil_x_max = p.pupil_y_max = 1.0;
        return fptnbr++;
    }
    int add_ray(double fy, double fx = 0, int aiming = 0)
    {
        rays.push_back({fy, fx, aiming});
        raynbr = int(rays.size());
        return raynbr - 1;
    }
    // A component asking sub-code k of ray r of field point f at wavelength w on surface s.
    void ask(int k, int w, int f, int r, int s)
    {
        component c;
        c.sub_code = k;
        c.wavelength = w;
        c.field = f, c.ray = r, c.surface = s;
        // A surface of 0 or below counts back from the image surface, so with lens.imsnbr 3 a
        // request for surface 0 gets the same index as one for surface 3.
        c.derived_index = ray_operand_index(w, f, r, s);
        chain.push_back(c);
    }
    // Sorts the chain as the evaluation plan does and puts the cursor on its first component.
    void start()
    {
        // The stable sort keeps components of the same ray and surface in the order they were
        // asked.
        std::stable_sort(chain.begin(), chain.end(), [](const component& a, const component& b) {
            return a.derived_index < b.derived_index;
        });
        cursor = chain.empty() ? -1 : 0;
        global = object_derivatives = axial_any = polarization = false;
        axial_wavelengths = 0;
        for (const component& c : chain) {
            const int k = c.sub_code;
            global |= k >= 17 && k <= 30;
            object_derivatives |= k >= 52 && k <= 59;
            polarization |= k >= 33 && k <= 37;
            if (k == 43 || k == 60 || k == 61) {
                axial_any = true;
                // A wavelength of 32 or more has no bit in the mask; axial_any still records that
                // it was asked.
                if (c.wavelength < 32) axial_wavelengths |= 1u << c.wavelength;
            }
        }
    }
    // The cursor back on the first component of a sorted chain (another pass).
    void rewind() { cursor = chain.empty() ? -1 : 0; }
    // Looks up by derived index, so an image-surface component can be found as surface 0 or by its
    // number. Without a match it returns the first component of the chain, so pass a key that was
    // asked; the chain must not be empty.
    const component& find(int k, int w, int f, int r, int s) const
    {
        const int index = ray_operand_index(w, f, r, s);
        for (const component& c : chain)
            if (c.derived_index == index && c.sub_code == k) return c;
        return chain.front();
    }
};
