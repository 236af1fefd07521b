/*
 * Reads the ray's trace state to choose the surface's new medium and both indices, from which
 * doe_trace forms its index ratio.
 */
#include "raytrace/surfaces/diffracting_media.h"

#include "raytrace/backward_trace.h"

side_media diffracting_media(const surface_record* s, const ray_record* ray)
{
    side_media m{};
    if (reverse_trace_active) {
        m.kind = s->gltyp;
        const int j = reverse_medium_surface(ray->sfc);
        m.index = surfaces[j].rn;
    } else if (ray->in_group == 1) {
        m.kind = s->nsq_medium_kind;
        m.index = s->nsq_rn;
    } else {
        m.kind = s->gltyp;
        m.index = s->rn;
    }
    m.medium = nullptr;  // the surface records carry no medium record pointer yet
    const int w = ray->wvn;
    // State 2 takes nloc on both sides, 1 only after the surface and -1 only before it; a null
    // array counts as index 1.0.
    m.n_out = ray->medium_state >= 1 ? ray->nloc : (m.index ? m.index[w] : 1.0);
    if (ray->medium_state == -1 || ray->medium_state == 2) m.n_in = ray->nloc;
    else m.n_in = ray->rnl ? ray->rnl[w] : 1.0;
    return m;
}
