// Creating and resizing the special-data records of a surface: coefficient counts per
// kind and order, one-block coefficient records, spline records and the spline pair,
// hologram defaults and interferogram records.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "lens/lens_data.h"
#include "lens/lens_messages.h"
#include "lens/procedure_binding.h"
#include "lens/editing_services.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "lens/update.h"
#include "lens/special_data.h"
#include "numeric/memory.h"
#include "runtime/flags.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry_2b.h"

// Highest x-y polynomial term reached by the first n + 1 fringe Zernike terms.
static const int fringe_term_table[37] = {0,  2,  2,  5,  5,  5,  9,  9,  14, 14, 14, 14, 14,
                                          20, 20, 27, 27, 27, 27, 27, 27, 27, 35, 35, 44, 44,
                                          44, 44, 44, 44, 44, 44, 44, 54, 54, 65, 90};

int surface_out_of_range(int s) { return fail(msg_surface_out_of_range, s); }

// n is the highest term index, counted from 0, and is clamped to 0..36. For n = 8 the table gives
// 14, so nine fringe terms need the x-y terms 0 to 14.
int fringe_term_count(int n) { return fringe_term_table[std::clamp(n, 0, 36)]; }

// For kinds whose working set is as long as the user's. Setting known matters: the surface
// functions take counts without it as an order to remove the record.
static coefficient_counts same(int count)
{
    coefficient_counts c{};
    c.user = c.working = count;
    c.known = true;
    return c;
}

// In these three functions order 0 gives the same count as order 10: 10 / 2 + 1 = 6, 10 * 13 / 2 +
// 1 = 66 and 10 + 1 = 11. An odd order rounds down in even_radial, so 7 gives 4 just as 6 does.
static int even_radial(int n) { return n == 0 ? 6 : n / 2 + 1; }
static int xy_poly(int n) { return n == 0 ? 66 : n * (n + 3) / 2 + 1; }
static int radial_ext(int n) { return n == 0 ? 11 : n + 1; }

// An order outside 0..limit, a negative one included, is replaced by the limit, and limit_order
// records this for the caller's message: order 25 with limit 20 gives 21 coefficients. In the
// fringe case the working set can be longer than the user's: n = 36 gives 37 user and 91 working
// coefficients.
static coefficient_counts zernike_counts(int n, int limit, bool fringe)
{
    coefficient_counts c{};
    c.known = true;
    if (n < 0 || n > limit) {
        c.limit_order = limit;
        n = limit;
    }
    c.user = n + 1;
    c.working = fringe ? fringe_term_count(n) + 1 : n + 1;
    return c;
}

// For the toric, biconic and no-base kinds n = 1 or 2 gives the same length as n = 10: 8, 16, and
// 9 or 19 for the two without a base. A negative n can lead to a negative count, which
// counts_storable refuses later.
coefficient_counts asphere_counts(int kind, int n)
{
    switch (kind) {
    case asphere_kind::plain:
    case asphere_kind::even_radial: return same(even_radial(n));
    case asphere_kind::xy_polynomial:
    case asphere_kind::xy_polynomial_abs: return same(xy_poly(n));
    case asphere_kind::radial_series: return same(n < 3 ? 8 : n - 2);
    case asphere_kind::toric_x:
    case asphere_kind::toric_y: return same(n == 0 ? 0 : (n == 1 || n == 2) ? 8 : n - 2);
    case asphere_kind::biconic: return same(n == 0 ? 0 : (n == 1 || n == 2) ? 16 : 2 * n - 4);
    case asphere_kind::radial_series_no_base:
        return same(n == 0 ? 1 : (n == 1 || n == 2) ? 9 : n - 1);
    case asphere_kind::xy_series_no_base:
        return same(n == 0 ? 3 : (n == 1 || n == 2) ? 19 : 2 * n - 1);
    case asphere_kind::radial_zernike: return zernike_counts(n, 20, false);
    case asphere_kind::fringe_zernike: return zernike_counts(n, 36, true);
    case asphere_kind::radial_all_powers: return same(radial_ext(n));
    case asphere_kind::numbered: {
        // n packs two numbers: 5012 means sub-kind 5 with order 12. An order of 0 or a sub-kind
        // not listed gives no coefficients, yet the kind is still known, so the record is made.
        const int k = n / 1000, m = n % 1000;
        int count = 0;
        if (m >= 1) {
            switch (k) {
            case asphere_kind::plain: count = 6; break;
            case asphere_kind::even_radial: count = m / 2 + 1; break;
            case asphere_kind::radial_series: count = m < 3 ? 8 : m - 2; break;
            case asphere_kind::radial_zernike: count = m < 21 ? m + 1 : 21; break;
            case asphere_kind::radial_all_powers: count = m + 1; break;
            default: count = 0; break;
            }
        }
        coefficient_counts c = same(count);
        c.sub_kind = k;
        return c;
    }
    default: return coefficient_counts{};
    }
}

coefficient_counts diffractive_counts(int kind, int n)
{
    switch (kind) {
    case diffractive_kind::even_radial: return same(even_radial(n));
    case diffractive_kind::xy_polynomial:
    case diffractive_kind::xy_polynomial_abs: return same(xy_poly(n));
    case diffractive_kind::radial_all_powers: return same(radial_ext(n));
    case diffractive_kind::radial_zernike: return zernike_counts(n, 20, false);
    case diffractive_kind::fringe_zernike: return zernike_counts(n, 36, true);
    case diffractive_kind::user_phase: return same(n < 0 ? 10 : n);
    default: return coefficient_counts{};
    }
}

// Counts that a record can hold: 16-bit fields, and never negative.
static bool counts_storable(const coefficient_counts& c)
{
    return c.user >= 0 && c.working >= 0 && c.user <= 32767 && c.working <= 32767;
}

// One block holds the header and the doubles behind it, so a single mem_free releases both. The
// size is checked before the cast because it is passed on as an int.
static void* block_alloc(size_t header, int doubles)
{
    const size_t bytes = header + sizeof(double) * static_cast<size_t>(doubles);
    if (bytes > 0x7fffffff) return nullptr;
    return mem_alloc_array(1, static_cast<int>(bytes));
}

// Asphere and diffractive records share one layout: a header followed by the working
// coefficients and then the user's.
template <typename Record>
static Record* coefficient_record_alloc(int working_count, int user_count)
{
    auto* r = static_cast<Record*>(block_alloc(sizeof(Record), working_count + user_count));
    if (!r) return nullptr;
    *r = Record{};
    r->working_count = static_cast<int16_t>(working_count);
    r->user_count = static_cast<int16_t>(user_count);
    // Both pointers lead into the record's own block: with 91 working and 37 user coefficients,
    // user starts 91 doubles after the header. A plain copy of the record would therefore still
    // point into the old block. The coefficients themselves are not set here.
    r->working = reinterpret_cast<double*>(r + 1);
    r->user = r->working + working_count;
    return r;
}

// A resized record keeps the coefficients both sizes hold; the new ones start at zero.
template <typename Record>
static void keep_coefficients(const Record& old, Record& r)
{
    // The counts of r must be set before this call. Shrinking from 10 to 6 drops the last four
    // coefficients, growing from 6 to 10 zeroes the last four.
    const int keep = std::min<int>(old.user_count, r.user_count);
    for (int i = 0; i < r.user_count; i++) r.user[i] = i < keep ? old.user[i] : 0.0;
    const int keep_w = std::min<int>(old.working_count, r.working_count);
    for (int i = 0; i < r.working_count; i++) r.working[i] = i < keep_w ? old.working[i] : 0.0;
}

asphere_record* asphere_record_alloc(int working_count, int user_count)
{
    return coefficient_record_alloc<asphere_record>(working_count, user_count);
}

diffractive_record* diffractive_record_alloc(int working_count, int user_count)
{
    return coefficient_record_alloc<diffractive_record>(working_count, user_count);
}

// The block has n + 1 doubles because the parameters are carried over from index 1 to n in
// surface_make_user_record. The bound of 32766 keeps n + 1 within a signed 16-bit value.
user_surface_record* user_surface_record_alloc(int n)
{
    if (n < 0 || n > 32766) return nullptr;
    auto* r = static_cast<user_surface_record*>(block_alloc(sizeof(user_surface_record), n + 1));
    if (!r) return nullptr;
    *r = user_surface_record{};
    r->count = static_cast<int16_t>(n);
    r->ut = reinterpret_cast<double*>(r + 1);
    for (int i = 0; i <= n; i++) r->ut[i] = 0.0;
    return r;
}

static void set_toric_for_kind(surface_record& sr, int kind)
{
    switch (kind) {
    case asphere_kind::toric_x: sr.toric = toric_kind::x_profile; break;
    case asphere_kind::toric_y: sr.toric = toric_kind::y_profile; break;
    case asphere_kind::biconic:
    case asphere_kind::numbered: sr.toric = toric_kind::none; break;
    case asphere_kind::radial_series_no_base:
    case asphere_kind::xy_series_no_base:
        // A new record of these kinds starts from a plane base. In a lens file the surface's
        // curvature and conic lines come before this one and hold what the saved lens had.
        if (lens.lens_file_reading) break;
        sr.toric = toric_kind::none;
        sr.cv = sr.cc = sr.cvx = sr.ccx = 0.0;
        break;
    default: break;
    }
}

// Creates, resizes or removes the asphere record of surface s. A kind without known counts removes
// it, the same kind again keeps the coefficients that fit, and another kind starts with the user's
// coefficients at zero.
int surface_make_asphere(int s, int kind, int n)
{
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    surface_record& sr = surfaces[s];
    const coefficient_counts c = asphere_counts(kind, n);
    if (!c.known) {
        mem_free(sr.asphere);
        sr.asphere = nullptr;
        lens.lens_changed = 1;
        return 0;
    }
    if (!counts_storable(c)) return msg_coefficient_count_range;
    set_toric_for_kind(sr, kind);
    if (c.limit_order > 0) show_error(msg_order_too_high_largest_order, c.limit_order);

    asphere_record* old = sr.asphere;
    if (!old || old->asp != kind) {
        mem_free(old);
        // The pointer is cleared along with the record, so a failed allocation below leaves the
        // surface with no asphere rather than with a freed one.
        sr.asphere = nullptr;
        asphere_record* r = asphere_record_alloc(c.working, c.user);
        if (!r) {
            return fail(msg_lens_no_memory);
        }
        r->sub_kind = static_cast<int16_t>(kind == asphere_kind::numbered ? c.sub_kind : 0);
        r->asp = static_cast<uint8_t>(kind);
        for (int i = 0; i < c.user; i++) r->user[i] = 0.0;
        sr.asphere = r;
    } else {
        // In a resize the new record is made first; if that fails, the old one is still in place.
        asphere_record* r = asphere_record_alloc(c.working, c.user);
        if (!r) return msg_no_memory;
        r->sub_kind = static_cast<int16_t>(kind == 101 ? c.sub_kind : old->sub_kind);
        r->asp = old->asp;
        keep_coefficients(*old, *r);
        mem_free(old);
        sr.asphere = r;
    }
    sr.asphere->refresh = 1;
    lens.lens_changed = 1;
    return 0;
}

// Surface 0 takes no diffractive record: s <= 0 returns 0 with nothing done and no message.
// Otherwise the path is that of surface_make_asphere with one more duty, that a record's procedure
// is unbound before the record is freed.
int surface_make_diffractive(int s, int kind, int n)
{
    if (s <= 0) return 0;
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    surface_record& sr = surfaces[s];
    const coefficient_counts c = diffractive_counts(kind, n);
    if (!c.known) {
        // Kinds beyond the table are never passed by the commands; they remove the record.
        if (sr.diffractive) unbind_doe_proc(sr.diffractive);
        mem_free(sr.diffractive);
        sr.diffractive = nullptr;
        lens.lens_changed = 1;
        return 0;
    }
    if (!counts_storable(c)) return msg_coefficient_count_range;
    if (c.limit_order > 0) show_error(msg_order_too_high_largest_order, c.limit_order);

    diffractive_record* old = sr.diffractive;
    if (!old || old->doe != kind) {
        if (old) unbind_doe_proc(old);
        mem_free(old);
        sr.diffractive = nullptr;
        diffractive_record* r = diffractive_record_alloc(c.working, c.user);
        if (!r) {
            return fail(msg_lens_no_memory);
        }
        r->doe = static_cast<uint8_t>(kind);
        r->dfcsn = 0;
        r->zrt = 0;
        r->proc_name[0] = '\0';
        r->dwv = wavelengths ? wavelengths[0].wavelength : 0.0;
        for (int i = 0; i < c.user; i++) r->user[i] = 0.0;
        sr.diffractive = r;
        sr.dor = 1;
        sr.kco = 1;
    } else {
        diffractive_record* r = diffractive_record_alloc(c.working, c.user);
        if (!r) return msg_no_memory;
        r->doe = old->doe;
        r->dfcsn = old->dfcsn;
        r->zrt = old->zrt;
        std::memcpy(r->proc_name, old->proc_name, sizeof r->proc_name);
        r->dwv = old->dwv;
        keep_coefficients(*old, *r);
        unbind_doe_proc(old);
        mem_free(old);
        sr.diffractive = r;
    }
    sr.diffractive->refresh = 1;
    lens.lens_changed = 1;
    return 0;
}

void hoe_record_defaults(int s)
{
    if (!surface_index_valid(s) || !surfaces[s].hologram) return;
    hologram_record& h = *surfaces[s].hologram;
    h.hv1 = h.hv2 = 0;
    h.hor = 0;
    h.hwv = wavelengths ? wavelengths[0].wavelength : 0.0;
    h.hx1 = h.hy1 = h.hz1 = h.hx2 = h.hy2 = h.hz2 = 0.0;
}

// Gives surface s a user-surface record for n parameters, carrying over the name and the values
// that fit, while the type is taken from kind each time. The old record stays in place until the
// new one is filled.
int surface_make_user_record(int s, int n, int kind)
{
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    surface_record& sr = surfaces[s];
    user_surface_record* old = sr.user_surface;
    user_surface_record* r = user_surface_record_alloc(n);
    if (!r) return msg_lens_no_memory;
    r->ustyp = static_cast<uint8_t>(kind);
    if (!old) {
        r->proc_name[0] = '\0';
        sr.user_surface = r;
        lens.lens_changed = 1;
        return 0;
    }
    std::memcpy(r->proc_name, old->proc_name, sizeof r->proc_name);
    const int keep = std::min<int>(old->count, n);
    for (int i = 1; i <= keep; i++) r->ut[i] = old->ut[i];
    lens.lens_changed = 1;
    // The order matters: the old binding is released while its record still exists, the new record
    // is put in place, and only then is its name bound.
    unbind_user_surface_proc(old);
    mem_free(old);
    sr.user_surface = r;
    // When the name cannot be bound, the record stays on the surface with its parameters but loses
    // the name, and the result says that the text is already in the message buffer.
    if (r->proc_name[0] != '\0' && bind_user_surface_proc(r) != 0) {
        format_message(msg_null_record, r->proc_name);
        r->proc_name[0] = '\0';
        return result_message_in_buffer;
    }
    return 0;
}

// ---- Spline records ----

// The twelve double arrays of a spline record, all of point_count entries.
static std::array<double**, 12> spline_arrays(spline_record* r)
{
    // Freeing, allocating and resizing all walk this list, so an array added to the record needs a
    // place here. The addresses of the pointers are returned, which lets the callers set them;
    // row_start has another type and is handled apart.
    return {&r->sh,       &r->ss,     &r->curvature,  &r->sag,        &r->sorted_x, &r->sorted_y,
            &r->sorted_z, &r->eval_x, &r->eval_value, &r->eval_slope, &r->work1,    &r->work2};
}

void spline_record_free(spline_record* r)
{
    if (!r) return;
    for (double** a : spline_arrays(r)) {
        mem_free(*a);
        *a = nullptr;
    }
    mem_free(r->row_start);
    mem_free(r);
}

// Makes a record for the points 0 to n, so n = 4 gives arrays of 5 entries. The double arrays
// start at 0 and row_start at -1. If one allocation fails, those already made are freed and the
// result is null.
spline_record* spline_record_alloc(int n)
{
    if (n < 0 || n >= 32767) return nullptr;
    const int count = n + 1;
    auto* r = static_cast<spline_record*>(mem_alloc_array(1, sizeof(spline_record)));
    if (!r) return nullptr;
    *r = spline_record{};
    bool ok = true;
    for (double** slot : spline_arrays(r)) {
        if (!ok) break;
        double* a = static_cast<double*>(mem_alloc_array(count, sizeof(double)));
        if (!a) ok = false;
        else std::fill(a, a + count, 0.0);
        *slot = a;
    }
    if (ok) {
        r->row_start = static_cast<int32_t*>(mem_alloc_array(count, sizeof(int32_t)));
        if (!r->row_start) ok = false;
        else std::fill(r->row_start, r->row_start + count, -1);
    }
    if (!ok) {
        spline_record_free(r);
        return nullptr;
    }
    r->point_count = count;
    r->row_count = 0;
    r->refit = 1;
    r->kind = spline_kind::solved_profile;
    return r;
}

int surface_make_spline(int s, int n)
{
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    spline_record* r = spline_record_alloc(n);
    if (!r) return msg_no_memory;
    spline_record_free(surfaces[s].spline);  // callers remove an old record first
    surfaces[s].spline = r;
    lens.lens_changed = 1;
    return 0;
}

int surface_spline_resize(int s, int n)
{
    if (!surface_index_valid(s) || !surfaces[s].spline) return surface_out_of_range(s);
    spline_record* old = surfaces[s].spline;
    if (old->point_count == n + 1) return 0;
    // A fresh record of the new size takes the old values, so that a failure part-way
    // leaves the old record whole.
    spline_record* r = spline_record_alloc(n);
    if (!r) return msg_no_memory;
    // With 11 points resized to 6 the first 6 entries are kept; resized to 21, entries 11 to 20
    // hold the starting values of a fresh record.
    const int keep = std::min(old->point_count, n + 1);
    const auto from = spline_arrays(old);
    const auto to = spline_arrays(r);
    for (int i = 0; i < 12; i++) std::copy(*from[i], *from[i] + keep, *to[i]);
    std::copy(old->row_start, old->row_start + keep, r->row_start);
    r->row_count = old->row_count;
    r->eval_count = old->eval_count;
    r->kind = old->kind;
    r->refit = 1;
    spline_record_free(old);
    surfaces[s].spline = r;
    lens.lens_changed = 1;
    return 0;
}

namespace {
double first_index(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }
// Floors the argument at 1e-40, so the result is at least 1e-20 and can be divided by. A negative
// argument, as from an aperture larger than the index, is caught the same way.
double pair_root(double x) { return std::sqrt(x < 1e-40 ? 1e-40 : x); }
}  // namespace

// Derives height from aperture or the reverse, with aperture = index * sine and the sine taken
// from the right triangle of height and distance. For index 1, distance 4 and height 3 the
// aperture is 3 / 5 = 0.6; back again, 4 * 0.6 / 0.8 = 3.
void spline_pair_object_side(spline_pair_record& p)
{
    if (!surfaces || lens.imsnbr < 1) return;
    const double n0 = first_index(0), t0 = surfaces[0].th;
    // finite_object 0: the height is given, 1: the aperture
    if (p.finite_object == 0)
        p.numerical_aperture =
            n0 * p.beam_radius / pair_root(t0 * t0 + p.beam_radius * p.beam_radius);
    else
        p.beam_radius = std::fabs(t0) * p.numerical_aperture /
                        pair_root(n0 * n0 - p.numerical_aperture * p.numerical_aperture);
}

// Uses the same two formulas as the object side, with the index before the image and a distance
// that adds the image surface's own thickness to the one before it.
void spline_pair_image_side(spline_pair_record& p)
{
    if (!surfaces || lens.imsnbr < 1) return;
    const double n1 = first_index(lens.imsnbr - 1);
    const double t1 = surfaces[lens.imsnbr - 1].th + surfaces[lens.imsnbr].th;
    // mode afocal: the height (value1) is given, focal: the aperture (value2)
    if (p.mode == spline_pair_mode::afocal)
        p.value2 = n1 * p.value1 / pair_root(t1 * t1 + p.value1 * p.value1);
    else p.value1 = std::fabs(t1) * p.value2 / pair_root(n1 * n1 - p.value2 * p.value2);
}

// Turns surfaces s and s + 1 into a spline pair and fills the pair's record. Any other command
// code returns 0 with nothing done, and the second surface may be the image but not lie beyond it.
int spline_pair_setup(int s, int n, int command_code)
{
    if (command_code != cmd::wwa) return 0;
    if (!surface_index_valid(s) || !surface_index_valid(s + 1) || s + 1 > lens.imsnbr)
        return surface_out_of_range(s);
    // Taken before anything is changed, since the code below sets these very types. A pair already
    // set up here keeps its apertures and mode.
    bool is_new = !lens.spline_pair || surfaces[s].cvtyp != curvature_kind::spline_pair_first ||
                  surfaces[s + 1].cvtyp != curvature_kind::spline_pair_second;
    bool removed = false;
    int result = 0;
    if (!lens.lens_file_reading) {
        // Solves of the listed types are removed from the first surface of the pair through to the
        // image, and one message at the end tells of it. While a lens file is read they are left
        // as they are.
        for (int i = s; i <= lens.imsnbr; i++) {
            const int ct = surfaces[i].cvtyp;
            if (ct == 3 || ct == 4 || (ct >= 8 && ct <= 11)) {
                surfaces[i].cvdat = 0.0;
                surfaces[i].cvtyp = curvature_kind::none;
                removed = true;
            }
            const int tt = surfaces[i].thtyp;
            if (tt == 5 || tt == 6 || tt == 9) {
                surface_clear_thickness_solve(i);
                removed = true;
            }
        }
    }
    // Runs once; a break is the common way out, so that the message about removed solves is still
    // given after a failure.
    do {
        if (!lens.spline_pair) {
            lens.spline_pair =
                static_cast<spline_pair_record*>(mem_alloc_array(1, sizeof(spline_pair_record)));
            if (!lens.spline_pair) {
                result = msg_no_memory;
                break;
            }
            *lens.spline_pair = spline_pair_record{};
        }
        // Records with at least n + 1 points are kept, larger ones included; smaller ones are
        // freed and the next loop makes what is missing.
        for (int i = s; i <= s + 1; i++)
            if (surfaces[i].spline && surfaces[i].spline->point_count < n + 1)
                surface_free_profile(i);
        for (int i = s; i <= s + 1 && result == 0; i++)
            if (!surfaces[i].spline) result = surface_make_spline(i, n);
        if (result != 0) break;
        surfaces[s].cvtyp = curvature_kind::spline_pair_first;
        surfaces[s + 1].cvtyp = curvature_kind::spline_pair_second;
        spline_pair_record& p = *lens.spline_pair;
        p.point_count = n + 1;
        surfaces[s].spline->kind = spline_kind::solved_profile;
        surfaces[s + 1].spline->kind = spline_kind::solved_profile;
        if (!is_new) break;
        p.beam_radius = lens.ebr;
        p.numerical_aperture = lens.nao;
        p.finite_object = std::fabs(surfaces[0].th) <= 9.9e7 ? 1 : 0;
        const bool paraxial_flags =
            flag_test(flag::editor_drives_entry) || flag_test(flag::surface_command_running);
        if (lens.afo) {
            p.value1 = paraxial_flags ? pass_ya : 1.0;
            p.value2 = 0.0;
            p.mode = spline_pair_mode::afocal;
        } else {
            double v2 = 0.05;
            if (paraxial_flags) {
                double v = 0.0;
                if (p.finite_object) v = surfaces[0].rn ? lens.nao / surfaces[0].rn[0] : lens.nao;
                // v is the sine of the object-side angle, so this is its squared cosine, and 1 for
                // an object at infinity. With nao 0.6, index 1 at the object and 1.5 before the
                // image, a pass_ua of 0.1 gives 0.8 * 1.5 * 0.1 = 0.12.
                v = 1.0 - v * v;
                if (v >= 0.0) {
                    v = std::sqrt(v);
                    const int before_image = lens.imsnbr - 1;
                    if (before_image >= 0 && surfaces[before_image].rn)
                        v *= surfaces[before_image].rn[0];
                    v = std::fabs(v * pass_ua);
                } else {
                    v = 0.0;
                }
                // A zero, from an nao larger than the index or a pass_ua of 0, falls back to 0.05,
                // and so does a value beyond 1e40.
                if (std::fabs(v) < 1e-40 || std::fabs(v) > 1e40) v = 0.05;
                v2 = v;
            }
            p.value2 = v2;
            p.value1 = 0.0;
            p.mode = spline_pair_mode::focal;
        }
    } while (false);
    if (removed) show_error(msg_solves_cannot_work_spline_pair, s + 1);
    return result;
}

// ---- Interferogram records ----

void interferogram_record_free(interferogram_record* r)
{
    if (!r) return;
    mem_free_2d(r->grid);
    r->grid = nullptr;
    mem_free(r->file_coefs);
    r->file_coefs = nullptr;
    mem_free(r->poly_coefs);
    r->poly_coefs = nullptr;
    mem_free(r);
}

// Replaces any interferogram with an empty one. The old record goes first, so when memory runs out
// the surface is left with none.
int surface_make_interferogram(int s)
{
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    interferogram_record_free(surfaces[s].interferogram);
    surfaces[s].interferogram = nullptr;
    auto* r = static_cast<interferogram_record*>(mem_alloc_array(1, sizeof(interferogram_record)));
    if (!r) return msg_no_memory;
    *r = interferogram_record{};
    r->data_scale = 1.0;
    r->its = 1.0;
    r->no_data = 32767;
    // The text is empty as a C string, yet the 80 places after the terminator are blanks;
    // file_name gets the same with 259.
    r->note[0] = '\0';
    std::memset(r->note + 1, ' ', 80);
    r->file_name[0] = '\0';
    std::memset(r->file_name + 1, ' ', 259);
    surfaces[s].interferogram = r;
    lens.lens_changed = 1;
    return 0;
}

void decenter_record_reset(decenter_record& d)
{
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    // Entries 0, 4 and 8 are the diagonal of the 3 by 3 matrix, so the record starts with no
    // rotation. They have to be set after the clearing.
    d.rotation[0] = d.rotation[4] = d.rotation[8] = 1.0;
    d.dt = decenter_mode::decentre_then_tilt;
}

int surface_make_decenter(int s)
{
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    // A decentre already there is kept with its values and counts as success.
    if (surfaces[s].decenter) return 0;
    auto* d = static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
    if (!d) return msg_no_memory;
    decenter_record_reset(*d);
    surfaces[s].decenter = d;
    lens.lens_changed = 1;
    return 0;
}
