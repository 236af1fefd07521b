/*
 * Creates the lens's image-evaluation record on first request and returns the same one afterwards.
 * The lens gets the pointer only after the defaults are set, so a failed allocation leaves it null
 * for a later try.
 */
#include "lens/image_eval_record.h"

#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"

void image_eval_defaults(image_eval_params_record* record)
{
    *record = image_eval_params_record{};
    record->pcbw = 0.01;
    record->pcbp = 0.02;
    record->pcip = 64;
    record->pcnb = 3;
}

image_eval_params_record* image_eval_params_ensure()
{
    if (lens.image_eval_params) return lens.image_eval_params;
    auto* p = static_cast<image_eval_params_record*>(
        mem_alloc_array(1, sizeof(image_eval_params_record)));
    if (!p) return nullptr;
    image_eval_defaults(p);
    lens.image_eval_params = p;
    return p;
}
