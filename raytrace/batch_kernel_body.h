// The body of the plain-surface kernel, compiled once per instruction set: each including file
// defines VK_KERNEL_NAMESPACE and the vector width VK_KERNEL_WIDTH of its machines, and has its
// own compiler flags; the 512-bit copy also defines VK_KERNEL_MASK_REGISTERS after including
// the intrinsics header. The body otherwise uses only compiler builtins and its own namespace,
// so that no inline function compiled for a wider instruction set can be picked up by code
// meant for a narrower one.
//
// The formulas and their order of evaluation are those of the single-ray plain step, so that a
// ray carried here ends where the single-ray trace leaves it.
#include "raytrace/batch_kernel.h"

#ifndef VK_KERNEL_NAMESPACE
#error "VK_KERNEL_NAMESPACE names the namespace of this instance of the kernel"
#endif

namespace batch {
namespace VK_KERNEL_NAMESPACE {

namespace {

#ifndef VK_KERNEL_WIDTH
#error "VK_KERNEL_WIDTH gives the doubles per vector of this instance"
#endif
constexpr int width = VK_KERNEL_WIDTH;  // doubles per vector
typedef double vd __attribute__((vector_size(width * sizeof(double))));
static_assert(lanes % width == 0, "a block holds whole vectors");

constexpr double largest = 1.79769313486231570815e308;  // the largest finite double

inline vd splat(double v) { return vd{} + v; }
inline vd load(const double* p) { return *reinterpret_cast<const vd*>(p); }
inline void store(double* p, vd v) { *reinterpret_cast<vd*>(p) = v; }

#if defined(VK_KERNEL_MASK_REGISTERS)
// Lane masks as bits, one per lane: compares write the mask registers, the blends read them,
// and nothing converts between masks and vectors.
typedef __mmask8 vm;
static_assert(width == 8, "one mask bit per lane of a 512-bit vector");
inline vm lt(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
inline vm le(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
inline vm gt(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
inline vm ge(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
inline vm eq(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
inline vm ne(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
inline vd select(vm mask, vd a, vd b) { return _mm512_mask_blend_pd(mask, b, a); }
inline vm all_of(bool flag) { return flag ? 0xFF : 0; }
inline void store_where(double* p, vm mask, vd v) { _mm512_mask_store_pd(p, mask, v); }
#else
// Lane masks as vectors of all-ones or zero lanes, as the vector compares give them.
typedef long long vm __attribute__((vector_size(width * sizeof(double))));
inline vm lt(vd a, vd b) { return a < b; }
inline vm le(vd a, vd b) { return a <= b; }
inline vm gt(vd a, vd b) { return a > b; }
inline vm ge(vd a, vd b) { return a >= b; }
inline vm eq(vd a, vd b) { return a == b; }
inline vm ne(vd a, vd b) { return a != b; }
inline vd select(vm mask, vd a, vd b) { return mask ? a : b; }
inline vm all_of(bool flag) { return vm{} + (flag ? -1LL : 0LL); }
inline void store_where(double* p, vm mask, vd v) { store(p, select(mask, v, load(p))); }
#endif
// Compiles to the vector square root.
inline vd vsqrt(vd v)
{
    vd r;
    for (int j = 0; j < width; ++j) r[j] = __builtin_sqrt(v[j]);
    return r;
}
inline vm lt(vd a, double b) { return lt(a, splat(b)); }
inline vm le(vd a, double b) { return le(a, splat(b)); }
inline vm gt(vd a, double b) { return gt(a, splat(b)); }
inline vm ge(vd a, double b) { return ge(a, splat(b)); }
inline vm eq(vd a, double b) { return eq(a, splat(b)); }
inline vm ne(vd a, double b) { return ne(a, splat(b)); }
// Magnitudes are only compared, so clearing the sign bit serves (it differs from v < 0 ? -v : v
// only in the sign of a zero).
inline vd vabs(vd v)
{
    typedef long long vi __attribute__((vector_size(width * sizeof(double))));
    return reinterpret_cast<vd>(reinterpret_cast<vi>(v) & 0x7FFFFFFFFFFFFFFFLL);
}
inline vm finite(vd v) { return le(vabs(v), largest); }

template <int shape, int turn, bool far_check>
void step_lanes(ray_columns& b, const plain_step_constants& st, int used)
{
    const vd from = splat(st.from), shift = splat(st.shift), shift_image = splat(st.shift_image);
    const vd c = splat(st.c), kc = splat(st.kc), ap2 = splat(st.ap2), n_path = splat(st.n_path),
             chrom = splat(st.chrom), mu = splat(st.mu), asi_sign = splat(st.asi_sign);
    // What holds for the whole step is tested once per vector by a branch that always goes the
    // same way, so that the lanes do no work that a mask would throw away.
    const bool keep_entry = st.keep_entry != 0.0, has_path = st.has_path != 0.0,
               has_chrom = st.has_chrom != 0.0;
    const vm far_ap = all_of(st.far_ap != 0.0), far_neg = all_of(st.far_neg != 0.0),
             far_pos = all_of(st.far_pos != 0.0);
    const vd zero = splat(0.0), one = splat(1.0);
    // The intersection with a curved surface (its square root and division) is found for every
    // lane first, the turn after it: two shorter chains of dependent operations, of which the
    // processor overlaps more vectors than of one long chain.
    alignas(64) double t_col[lanes], sd_col[lanes], miss_col[lanes];
    if constexpr (shape != shape_plane) {
        for (int i = 0; i < used; i += width) {
            const vd x0 = load(b.x + i), y0 = load(b.y + i), zc = load(b.z + i);
            const vd k0 = load(b.k + i), l0 = load(b.l + i), m0 = load(b.m + i);
            const vd rsign = load(b.rsign + i);
            const vd z0 = zc - shift - shift_image;
            vd qa = c;
            vd qb = m0 - c * (k0 * x0 + l0 * y0 + m0 * z0);
            vd qc = c * (x0 * x0 + y0 * y0 + z0 * z0) - 2.0 * z0;
            if constexpr (shape == shape_conic) {
                qa += kc * m0 * m0;
                qb -= kc * z0 * m0;
                qc += kc * z0 * z0;
            }
            const vd disc = qb * qb - qa * qc;
            const vd sd = vsqrt(disc) * (asi_sign * rsign);
            const vd d = qb + sd;
            const vm near_root = gt(vabs(d), vabs(qa));
            store(t_col + i, select(near_root, qc, qb - sd) / select(near_root, d, qa));
            store(sd_col + i, sd);
            const vm miss = lt(disc, 1e-16) | (~near_root & le(vabs(qa), 1e-16));
            store(miss_col + i, select(miss, one, zero));
        }
    }
    for (int i = 0; i < used; i += width) {
        const vd x0 = load(b.x + i), y0 = load(b.y + i), zc = load(b.z + i);
        const vd k0 = load(b.k + i), l0 = load(b.l + i), m0 = load(b.m + i);
        const vd err = load(b.err + i), sfc = load(b.sfc + i), rsign = load(b.rsign + i);
        const vm active = eq(err, 0.0) & eq(sfc, from);
        const vd dir2 = k0 * k0 + l0 * l0 + m0 * m0;
        const vm direction_ok = gt(dir2, 1e-40) & finite(dir2) & finite(x0 + y0 + zc);
        const vd z0 = zc - shift - shift_image;

        // Intersection.
        vd t, sd, nx, ny, nz, nn;
        vm miss, far = vm{};
        if constexpr (shape == shape_plane) {
            const vm steep = ge(vabs(m0), 1e-8);
            t = select(steep, -z0 / select(steep, m0, one), zero);
            miss = ~steep & ge(vabs(z0), 1e-16);
            sd = m0;
            nx = zero;
            ny = zero;
            nz = one;
            nn = one;
        } else {
            t = load(t_col + i);
            sd = load(sd_col + i);
            miss = ne(load(miss_col + i), 0.0);
            const vd zh = z0 + t * m0;
            if constexpr (far_check)
                far = ~miss & ((far_ap & gt((c + kc) * zh, 1.0)) | (far_neg & gt(zh - 1e-8, 0.0)) |
                               (far_pos & lt(zh + 1e-8, 0.0)));
            nx = -c * (x0 + t * k0);
            ny = -c * (y0 + t * l0);
            nz = 1.0 - c * zh;
            if constexpr (shape == shape_conic) {
                nz -= kc * zh;
                nn = nx * nx + ny * ny + nz * nz;
            } else {
                nn = one;
            }
        }
        const vd xh = x0 + t * k0, yh = y0 + t * l0, zh = z0 + t * m0;
        const vm moved = active & direction_ok;  // the step is taken
        const vm reached = moved & ~miss;        // a point on the surface was found
        const vm hit = reached & ~far;           // and it is taken
        const vm vignetted = hit & ne(load(b.check_ap + i), 0.0) & gt(xh * xh + yh * yh, ap2);
        const vm turning = hit & ~vignetted;

        // The turn of the direction.
        vd kn = k0, ln = l0, mn = m0, g = load(b.gamma + i), rs = rsign;
        vm turn_fail = vm{};
        if constexpr (turn == turn_pass) {
            g = zero;
        } else if constexpr (turn != turn_none) {
            vd gr = zero, gm = zero;
            vm reflect = all_of(turn == turn_mirror);
            if constexpr (turn != turn_mirror) {
                const vd q = nn, cs = sd;
                const vd disc = (cs * cs - q) * mu * mu + q;
                const vm refracts = ge(disc, 1e-16);
                if constexpr (turn == turn_refract) {
                    vd root = vsqrt(disc);
                    root = select(lt(mu * cs, 0.0), -root, root);
                    gr = shape == shape_conic ? (root - mu * cs) / q : root - mu * cs;
                    turn_fail = ~refracts;
                } else {
                    turn_fail = refracts;
                    reflect = ~refracts;
                }
            }
            if constexpr (turn == turn_refract) {
                kn = mu * k0 + gr * nx;
                ln = mu * l0 + gr * ny;
                mn = mu * m0 + gr * nz;
                g = gr;
            } else {
                gm = shape == shape_conic ? 2.0 * sd / nn : 2.0 * sd;
                kn = k0 - gm * nx;
                ln = l0 - gm * ny;
                mn = m0 - gm * nz;
                g = gm;
                rs = select(reflect, -rs, rs);
            }
            const vd e = 1.0 - (kn * kn + ln * ln + mn * mn);
            const vd f = 1.0 + 0.5 * e;
            kn *= f;
            ln *= f;
            mn *= f;
        }
        const vm turned = turning & ~turn_fail;

        // Store by mask: a lane keeps every column the single-ray step would not have written.
        // The status of the lanes that stop, in the order of the single-ray step's tests (a later
        // one overrides an earlier one where both hold).
        store_where(b.err + i, active & ~direction_ok, splat(lane_direction_miss));
        store_where(b.err + i, moved & miss,
                    splat(shape == shape_plane ? lane_silent_miss : lane_miss));
        store_where(b.err + i, reached & far, splat(lane_miss));
        store_where(b.err + i, vignetted, splat(lane_aperture));
        store_where(b.err + i, turning & turn_fail,
                    splat(turn == turn_tir ? lane_tir_expected : lane_tir));
        // Where a column changes in some lanes only, the store is masked: the other lanes keep
        // what the column holds. Where two masks nest, the wider store goes first.
        store_where(b.sfc + i, moved, from + 1.0);
        store_where(b.x + i, reached, xh);
        store_where(b.y + i, reached, yh);
        store_where(b.z + i, moved, z0);
        store_where(b.z + i, reached, zh);
        const vd step_old = load(b.step + i);
        const vd step_hit = keep_entry ? t + step_old : t;
        store_where(b.step + i, reached, t);
        store_where(b.step + i, hit, step_hit);
        store_where(b.cosi + i, reached, sd);
        store_where(b.nx + i, hit, nx);
        store_where(b.ny + i, hit, ny);
        store_where(b.nz + i, hit, nz);
        store_where(b.nn + i, hit, nn);
        if (has_path) store_where(b.pth + i, hit, load(b.pth + i) + n_path * t);
        if (has_chrom) store_where(b.cpth + i, hit, load(b.cpth + i) + chrom * t);
        if constexpr (turn != turn_none) {
            store_where(b.k + i, turned, kn);
            store_where(b.l + i, turned, ln);
            store_where(b.m + i, turned, mn);
            store_where(b.gamma + i, turned, g);
            store_where(b.rsign + i, turned, rs);
        }
    }
}

// The refusal of far points is a template argument: without it no lane is refused there, and
// the compiler drops its masks.
template <int shape, bool far_check>
void step_turn(ray_columns& b, const plain_step_constants& st, int used)
{
    switch (st.turn) {
    case turn_none: step_lanes<shape, turn_none, far_check>(b, st, used); break;
    case turn_pass: step_lanes<shape, turn_pass, far_check>(b, st, used); break;
    case turn_refract: step_lanes<shape, turn_refract, far_check>(b, st, used); break;
    case turn_mirror: step_lanes<shape, turn_mirror, far_check>(b, st, used); break;
    default: step_lanes<shape, turn_tir, far_check>(b, st, used); break;
    }
}

template <int shape>
void step_shape(ray_columns& b, const plain_step_constants& st, int used)
{
    if (shape != shape_plane && st.far_check != 0.0) step_turn<shape, true>(b, st, used);
    else step_turn<shape, false>(b, st, used);
}

}  // namespace

void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count, int used)
{
    // whole vectors, never past the block
    used = used <= 0 ? 0 : used >= lanes ? lanes : (used + width - 1) / width * width;
    for (int i = 0; i < count; ++i) {
        const plain_step_constants& st = steps[i];
        if (st.shape == shape_plane) step_shape<shape_plane>(b, st, used);
        else if (st.shape == shape_sphere) step_shape<shape_sphere>(b, st, used);
        else step_shape<shape_conic>(b, st, used);
    }
}

}  // namespace VK_KERNEL_NAMESPACE
}  // namespace batch
