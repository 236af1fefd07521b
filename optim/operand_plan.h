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

// The parts of the chain that one evaluation can be shared in, each walked in a process of
// its own: part 0 takes the lens-data and paraxial components, and each part the ray-set
// components of a range of field points (every wavelength and ray of them, in the chain's
// order), so that each part traces and aims every ray as the whole walk does. The group means
// are walked after every part (plan_part::combinations); the references, ends of groups and
// constants, which the combination after the walk takes, are walked in no part. A parting is
// set by the first field point of each part after the first.
namespace plan_part {
enum : int { whole_chain = -1, combinations = -2 };
constexpr int most = 8;
}  // namespace plan_part
struct plan_parting {
    int32_t parts = 1;
    int32_t first_field[plan_part::most] = {};  // first_field[p]: the first field point of part p
};
// The parting of the plan into up to `parts` parts, balanced by their ray-set components; one
// part when the chain cannot be parted so that every part's values are the whole walk's: a
// component of a spot-diagram set, an external or callback result, rays aimed at the stop or
// leaving pupil values for their group, wide-angle aiming (which keeps its aim from one field
// point to the next), field points with pupil data, or fewer field points than parts.
plan_parting plan_parting_for(int parts);
// From now on the walk goes along part `part` of `parting` (plan_part::combinations: the
// components after every part; plan_part::whole_chain: the whole chain, as the plan built it).
void plan_walk_part(const plan_parting& parting, int part);
// The components the walk of part `part` of `parting` evaluates (after plan_walk_part).
const std::vector<int32_t>& plan_part_components(const plan_parting& parting, int part);

// Installs the plan into the lens's optimiser table and the paraxial trace's chain table.
void operand_plan_install();
