// The walk of a ray through a non-sequential group: at each step every member is tried from
// the point the ray left, the nearest one hit is taken, and the member's action (refract into
// its own or another member's medium, reflect, absorb, pass through, or head for the exit)
// turns the ray. The walk ends at the exit surface, on an error, or after 127 hits.
#pragma once

struct ray_record;

// Member actions (surface_record::nsq_act_ord and nsq_act_ref).
namespace group_action {
enum : int {
    own_medium = 0,     // refract into the member's own medium
    member_medium = 1,  // refract into the medium of the member nsq_gsn
    reflect = 2,        // reflect: the medium behind is the one the ray is in
    absorb = 3,         // the ray stops (-3145)
    pass = 4,           // the ray goes on unchanged
    then_exit = 5,      // refract as 0, then look only for the exit surface
};
}  // namespace group_action

// Conditions of an action (nsq_con_ord and nsq_con_ref); an action whose condition fails
// counts as own_medium.
namespace group_condition {
enum : int {
    always = 0,
    cosine_not_positive = 1,
    cosine_not_negative = 2,
    hits_below = 3,  // while the member's hit count is below the hit number (2 when 0)
    hits_above = 4,  // when the hit count exceeds the hit number (1 when 0)
};
}  // namespace group_condition

// The ray has just crossed surface s, which enters a group: the walk starts there.
void group_walk_begin(ray_record* ray, int s);

// One step of the walk (in_group 1): to the nearest member and through its action. ref
// replaces the reference ray for the surface dispatch.
void group_walk_step(ray_record* ray, const ray_record* ref);
