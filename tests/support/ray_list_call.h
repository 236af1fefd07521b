// The ray list command (trace_ray_list) called as QDL calls it, with arrays: a count of rays,
// their wavelength numbers, seven input arrays (x, y, z, k, l, m, intensity) and seven output
// arrays of as many rays, each passed as a given array argument.
#pragma once

#include <cstdint>
#include <vector>

#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"

struct ray_list_call {
    std::vector<value_record> v = std::vector<value_record>(16);  // the arguments, 0 the count

    ray_list_call(int n, int* wavelength, double* const in[7], double* const out[7])
    {
        v[0].kind = 1;
        v[0].int_value = n;
        auto array = [&](value_record& r, void* p, int kind) {
            r.kind = static_cast<uint16_t>(kind);
            r.pointer = p;
            r.count = n;
            r.given = 1;
        };
        array(v[1], wavelength, 1);
        for (int i = 0; i < 7; ++i) array(v[2 + i], in[i], 2);
        for (int i = 0; i < 7; ++i) array(v[9 + i], out[i], 2);
    }
    // Runs the command on the arguments as they are now; its result.
    int run()
    {
        std::vector<value_record*> p;
        for (value_record& r : v) p.push_back(&r);
        dispatcher.arg_list = p.data();
        dispatcher.arg_count = static_cast<int>(p.size());
        const int r = trace_ray_list_cmd();
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        return r;
    }
};
