/*
 * Defines both per-lens records, which start from their member defaults.
 */
#include "lens/evaluation_marks.h"

stored_ref_ray_request stored_ref_ray_args;
gaussian_beam_settings_record gaussian_beam_settings{};
