#include "lens/evaluation_marks.h"

int stored_ref_ray_marks[2] = {0, 0};
gaussian_beam_settings_record gaussian_beam_settings{};
