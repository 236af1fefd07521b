// The lens's image-evaluation parameters (the bar target and the source of the extended-object
// image): their defaults and the one rule by which every user makes the record.
#pragma once

struct image_eval_params_record;

// Every double 0 except the bar width 0.01 and the period 0.02, 64 image points, 3 bars, both
// flags off.
void image_eval_defaults(image_eval_params_record* record);

// The lens's record, made with the defaults when it does not exist yet; null when memory is
// short (nothing is made).
image_eval_params_record* image_eval_params_ensure();
