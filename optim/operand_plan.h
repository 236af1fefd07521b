// The evaluation plan: a chain through every non-empty operand component, sorted by a key
// that puts components needing the same data side by side (lens data, paraxial data by
// wavelength, ray-set rays by wavelength, field point and ray, spot-diagram sets, external
// and callback results, then the combinations), and the cursor that walks it for one
// configuration at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "paraxial/operand_chain_services.h"

extern int plan_chain_head;                   // -1 when the chain is empty
extern int plan_config_count;                 // largest configuration of the components, at least 1
extern int component_cursor;                  // -1 at the end of the chain
extern std::vector<int16_t> paraxial_levels;  // per wavelength
extern uint8_t ray_mark_17_30, ray_mark_43_60_61, ray_mark_52_59, ray_mark_33_37;

// Builds the plan. A failure empties the chain (nothing is evaluated; the evaluation then
// reports -10).
void opt_operand_eval_plan();
// Moves the cursor to the next component the current configuration needs, passing over those
// whose references are out of range (their value becomes 1e20).
void opt_next_operand_component();
// The surface of a component: values below 1 count back from the image surface.
int resolved_surface(int surface);
// Puts the cursor on the first component of the current configuration.
void plan_cursor_start();
// Puts the cursor on component index (one the cursor stood on); -1 or an index off the
// chain ends the walk.
void plan_cursor_set(int index);

// The ray-set components from the cursor on, as the walk reaches them, up to the first
// component of another kind: their views and indices, and the index after them (-1 at the
// end); the cursor stays where it stood.
void plan_cursor_ray_run(std::vector<paraxial_component_view>& views, std::vector<int>& indices);
// Stores n values at the components indices[0..n), each with its failed mark, and puts the
// cursor on indices[n] (indices that plan_cursor_ray_run gave).
void plan_cursor_store_run(const int* indices, const double* values, const uint8_t* failed, int n);

// Installs the plan into the lens's optimiser table and the paraxial trace's chain table.
void operand_plan_install();
