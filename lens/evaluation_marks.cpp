#include "lens/evaluation_marks.h"

int gaussian_beam_recompute_mark = 0;
stored_ref_ray_request stored_ref_ray_args;
