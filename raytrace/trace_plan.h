// The trace plan of the batched trace: for one configuration and wavelength, which steps of the
// lens are plain (plane, sphere or conic without special data, decentre or special aperture)
// and the constants of each plain step worked out once.
//
// Plans are built from the updated lens on first use and dropped by trace_plan_invalidate(),
// which the lens update calls through its service table at every update. A caller that edits
// surface records by hand (tests, benchmarks) invalidates itself.
#pragma once

#include <cstdint>
#include <vector>

#include "raytrace/batch_kernel.h"

struct surface_record;

struct trace_plan {
    // What the plan was built from; a plan answers only for the same lens state.
    const surface_record* surfaces = nullptr;
    int imsnbr = 0, cfg = 0, wvn = 0, numw = 0;
    uint8_t afo = 0, xarm = 0;
    unsigned generation = 0;
    // plain[j]: the step from surface j - 1 onto surface j is plain (j = 1 .. imsnbr).
    std::vector<uint8_t> plain;
    // run_end[j]: the last surface of the run of plain steps that holds the step onto j.
    std::vector<int> run_end;
    // steps[j]: the constants of the step onto surface j (meaningful where plain[j]).
    std::vector<batch::plain_step_constants> steps;
    // medium[j]: index array of the medium after surface j for a ray that has refracted (or
    // reflected) at every surface as the plain step does; a ray standing at j with another
    // medium takes the single-ray step instead.
    std::vector<const double*> medium;
    // No surface runs user code or a non-sequential group: blocks may run on several threads.
    bool thread_safe = true;
};

// The plan for wavelength index wvn (0-based) of the lens as it stands; built when missing or
// stale. Called from the thread that owns the lens.
const trace_plan& current_trace_plan(int wvn);

// Drops every plan (the lens has changed).
void trace_plan_invalidate();
