/*
 * Builds and maintains globaldata_table, where the command language finds the address and
 * dimensions of its built-in variables. globaldata_install starts it: globaldata_table_init copies
 * the start dimensions from sources and gives the fixed variables slices of one shared block, then
 * the hooks and services are handed over. Lens-wide entries stay null until globaldata_bind_lens
 * stores their field addresses, so that call has to come after the init, which resets the
 * addresses. Later the lens calls back through the service table: a resize recounts the lens and
 * rewrites the dimensions that follow it, and the title and designer are copied into their
 * buffers.
 */
#include "lens/global_table.h"

#include "lens/editing_services.h"
#include "lens/global_access.h"
#include "lens/global_variable_services.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One entry of the table source. The two kinds decide which lens count replaces a start dimension
// in resize_from_lens; kind 0 selects none.
struct globaldata_source {
    const char* name;
    int16_t code, dim1;
    uint16_t dim1_kind;
    int16_t dim2;
    uint16_t dim2_kind;
};

// The macro drops the entry's number and sources is read by position, so the included entries have
// to stand in number order without gaps. Otherwise a gv_ number would pick another variable's name
// and dimensions.
const globaldata_source sources[GLOBALDATA_COUNT] = {
#define VK_GLOBAL(name, number, code, dim1, dim1_kind, dim2, dim2_kind) \
    {#name, code, dim1, dim1_kind, dim2, dim2_kind},
#include "globaldata_entries.inc"
#undef VK_GLOBAL
};

// Storage of the fixed variables: one block for the whole run, 8-byte aligned slices.
std::vector<double> fixed_storage;

// Bytes per element, from the low two bits of the code: code 6 is binary 110, kind 2, so 8 bytes.
int element_size(int code)
{
    switch (code & globaldata_kind_mask) {
    case 1: return 4;
    case 2: return 8;
    default: return 1;
    }
}

bool in(int n, int first, int last) { return n >= first && n <= last; }

// The per-surface maxima that second dimensions follow.
struct lens_counts {
    int surfaces, wavelengths, tolerance_items, configurations, fans;
    // Lower limits that count_lens can only raise: a lens without aspheres still gets 66 asphere
    // terms.
    int asphere = 66, diffractive = 66, user_terms = 11, apertures = 1, spline_points = 5,
        eikonal = 10, channels = 2, grin = 10;
};

lens_counts count_lens()
{
    lens_counts c{};
    // Surfaces are numbered from 0, so image surface 10 gives 11 elements.
    c.surfaces = lens.imsnbr + 1;
    c.wavelengths = lens.numw + 1;
    c.tolerance_items = numugt + 1;
    c.configurations = lens.maxcfg + 1;
    const drawing_conditions_record* d = lens.drawing_conditions;
    c.fans = d && d->fans ? std::max(0, d->dlnf) : 0;
    // Without a surface array the lens-wide counts stand and the per-surface ones keep their lower
    // limits.
    if (!surfaces) return c;
    const int last = std::min(lens.imsnbr, max_surfaces());
    for (int n = 0; n <= last; ++n) {
        const surface_record& s = surfaces[n];
        if (s.asphere) c.asphere = std::max<int>(c.asphere, s.asphere->user_count);
        if (s.diffractive) c.diffractive = std::max<int>(c.diffractive, s.diffractive->user_count);
        // The limit of 11 already includes the extra one: count 10 gives 11 and changes nothing,
        // count 12 gives 13.
        if (s.user_surface) c.user_terms = std::max(c.user_terms, s.user_surface->count + 1);
        c.apertures = std::max(c.apertures, s.numsap + 1);
        if (s.spline) c.spline_points = std::max<int>(c.spline_points, s.spline->point_count);
        if (s.eikonal_data) c.eikonal = std::max<int>(c.eikonal, s.eikonal_data->count);
        if (s.lens_array) c.channels = std::max(c.channels, s.lens_array->ary_numchn + 1);
        if (s.grin) c.grin = std::max(c.grin, s.grin->coefficient_count);
    }
    return c;
}

// Dimensions are stored in 16 bits: -3 becomes 0 and 40000 becomes 32767 instead of wrapping to a
// negative number.
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, 0, 32767)); }

void resize_from_lens()
{
    const lens_counts c = count_lens();
    for (globaldata_descriptor& d : globaldata_table) {
        switch (d.dim1_kind) {
        case dimension_kind::surfaces: d.dim1 = clamp16(c.surfaces); break;
        case dimension_kind::configurations: d.dim1 = clamp16(c.configurations); break;
        case dimension_kind::tolerance_items: d.dim1 = clamp16(c.tolerance_items); break;
        case dimension_kind::wavelengths: d.dim1 = clamp16(c.wavelengths); break;
        // This kind and channels set both dimensions. The dim2 switch runs afterwards, so a
        // dim2_kind other than 0 would overwrite the dim2 set here.
        case dimension_kind::grin_terms:
            d.dim1 = clamp16(c.surfaces);
            d.dim2 = clamp16(c.grin);
            break;
        case dimension_kind::channels:
            d.dim1 = clamp16(c.surfaces);
            d.dim2 = clamp16(c.channels);
            break;
        case dimension_kind::fans: d.dim1 = clamp16(c.fans); break;
        default: break;
        }
        // The same kind number selects another count for the second dimension: surfaces means the
        // spline points here, configurations the asphere terms. Only wavelengths gives the same
        // count in both.
        switch (d.dim2_kind) {
        case dimension_kind::surfaces: d.dim2 = clamp16(c.spline_points); break;
        case dimension_kind::configurations: d.dim2 = clamp16(c.asphere); break;
        case dimension_kind::tolerance_items: d.dim2 = clamp16(c.diffractive); break;
        case dimension_kind::wavelengths: d.dim2 = clamp16(c.wavelengths); break;
        case dimension_kind::grin_terms: d.dim2 = clamp16(c.user_terms); break;
        case dimension_kind::channels: d.dim2 = clamp16(c.apertures); break;
        case dimension_kind::fans: d.dim2 = clamp16(c.eikonal); break;
        default: break;
        }
    }
}

// The first dimension includes the terminating zero: with dim1 20 at most 19 characters are kept.
// A null text empties the buffer, and an unbound variable is left alone.
void copy_text(int n, const char* text)
{
    char* buffer = static_cast<char*>(globaldata_table[n].address);
    const int size = globaldata_table[n].dim1;
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

}  // namespace

const char* globaldata_name(int n)
{
    return n >= 0 && n < GLOBALDATA_COUNT ? sources[n].name : nullptr;
}

int globaldata_type_code(int n) { return n >= 0 && n < GLOBALDATA_COUNT ? sources[n].code : 0; }

// Compares exactly, case included, and walks the whole table in the worst case.
int globaldata_find(const char* name)
{
    if (!name) return -1;
    for (int n = 0; n < GLOBALDATA_COUNT; ++n)
        if (std::strcmp(sources[n].name, name) == 0) return n;
    return -1;
}

// Sorts the variables by number alone. A number in none of the ranges, such as 127, 132, 140 or
// one outside the table, counts as computed, and globaldata_bind_per_call relies on that.
// Inserting an entry shifts the numbers after it, so these ranges have to move with it.
globaldata_storage globaldata_storage_of(int n)
{
    if (in(n, 540, 541) || n == 557 || n == 579 || n == 593 || n == 605)
        return globaldata_storage::per_call;
    if (in(n, 0, 109) || in(n, 513, 539) || in(n, 542, 556) || in(n, 558, 578) || in(n, 580, 592) ||
        in(n, 594, 604) || in(n, 606, 611))
        return globaldata_storage::fixed;
    if ((in(n, 110, 144) && n != 127 && n != 132 && n != 140) || n == 372 || in(n, 458, 474) ||
        n == 480)
        return globaldata_storage::bound_lens;
    return globaldata_storage::computed;
}

// Works in two passes, because the block's size is known only after the fixed variables are
// measured, and its address is settled only once it has that size. A second call starts over:
// values in the block return to their start, and addresses set by globaldata_bind_lens or
// globaldata_set_address are lost.
void globaldata_table_init()
{
    size_t doubles = 0;
    std::vector<size_t> offset(GLOBALDATA_COUNT, 0);
    for (int n = 0; n < GLOBALDATA_COUNT; ++n) {
        const globaldata_source& s = sources[n];
        globaldata_table[n] = {nullptr, s.dim1, s.dim2, s.dim1_kind, s.dim2_kind};
        if (globaldata_storage_of(n) != globaldata_storage::fixed) continue;
        // A dimension of 0 counts as one element, so a fixed variable always gets storage.
        const size_t elements = static_cast<size_t>(std::max<int>(s.dim1, 1)) *
                                static_cast<size_t>(std::max<int>(s.dim2, 1));
        offset[static_cast<size_t>(n)] = doubles;
        // Rounds up to whole doubles to keep the next slice aligned: ten characters take (10 + 7)
        // / 8 = 2 doubles, three 4-byte integers (12 + 7) / 8 = 2.
        doubles += (elements * static_cast<size_t>(element_size(s.code)) + 7) / 8;
    }
    // The table keeps raw pointers into this vector, so it must not be resized without storing the
    // addresses again.
    fixed_storage.assign(doubles, 0.0);
    for (int n = 0; n < GLOBALDATA_COUNT; ++n)
        if (globaldata_storage_of(n) == globaldata_storage::fixed)
            globaldata_table[n].address = fixed_storage.data() + offset[static_cast<size_t>(n)];
    *static_cast<double*>(globaldata_table[gv_pi].address) = 3.141592653589793;
    *static_cast<double*>(globaldata_table[gv_dr].address) = 0.017453292519943295;
    *static_cast<uint8_t*>(globaldata_table[gv_on].address) = 1;
    // Variables whose storage another part of the program owns.
    globaldata_table[gv_cursnbr].address = &cursnbr;
    globaldata_table[gv_error_handler].address = dispatcher.error_handler;
    // the error handler reads the failed command's code here, and a 0 stored by it is the
    // command's result
    globaldata_table[gv_errno].address = &dispatcher.error_handler_code;
    // The counts and next numbers of the optimisation tables: reading them shows the tables
    // as they are, setting one is what the next table command offers.
    globaldata_table[gv_varnbr].address = &varnbr;
    globaldata_table[gv_oprnbr].address = &oprnbr;
    globaldata_table[gv_oprmax].address = &oprmax;
    globaldata_table[gv_raynbr].address = &raynbr;
    globaldata_table[gv_fptnbr].address = &fptnbr;
    globaldata_table[gv_raymax].address = &raymax;
    globaldata_table[gv_fptmax].address = &fptmax;
    globaldata_table[gv_sdsnbr].address = &sdsnbr;
    static_assert(ERROR_HANDLER_SIZE >= 48, "error_handler holds the variable's 48 bytes");
    static_assert(sizeof dispatcher.error_handler_code == 4, "errno is a 32-bit integer");
}

// Stores addresses, not values, so later changes of these fields show in the table without another
// call. The address loses its type here, so each field's type has to agree with the type code of
// its entry.
void globaldata_bind_lens()
{
    globaldata_descriptor* t = globaldata_table;
    t[gv_imsnbr].address = &lens.imsnbr;
    t[gv_uni].address = &lens.uni;
    t[gv_obh].address = &lens.obh;
    t[gv_ang].address = &lens.ang;
    t[gv_gih].address = &lens.gih;
    t[gv_tem].address = &lens.tem;
    t[gv_pre].address = &lens.pre;
    t[gv_ebr].address = &lens.ebr;
    t[gv_nao].address = &lens.nao;
    t[gv_puk].address = &lens.puk;
    t[gv_nap].address = &lens.nap;
    t[gv_fno].address = &lens.fno;
    t[gv_sasd].address = &lens.sasd;
    t[gv_twl].address = &lens.twl;
    t[gv_cfg].address = &lens.cfg;
    t[gv_maxcfg].address = &lens.maxcfg;
    // ims and imsnbr are two names of one field, as are callback and cbk below: setting one sets
    // the other.
    t[gv_ims].address = &lens.imsnbr;
    t[gv_ast].address = &lens.ast;
    t[gv_rfs].address = &lens.rfs;
    t[gv_numw].address = &lens.numw;
    t[gv_wav].address = &lens.wav;
    t[gv_amo].address = &lens.amo;
    t[gv_afo].address = &lens.afo;
    t[gv_lensym].address = &lens.lensym;
    t[gv_rotsym].address = &lens.rotsym;
    t[gv_gcs].address = &lens.gcs;
    t[gv_txyc].address = &lens.txyc;
    t[gv_ttun].address = &lens.ttun;
    t[gv_syms].address = &lens.syms;
    t[gv_evza].address = &lens.evza;
    t[gv_apspec].address = &lens.apspec;
    t[gv_fldspec].address = &lens.fldspec;
    t[gv_opdw].address = &lens.opdw;
    t[gv_apck].address = &lens.apck;
    t[gv_epxy].address = &lens.epxy;
    t[gv_wrsp].address = &lens.wrsp;
    t[gv_warm].address = &lens.warm;
    t[gv_tele].address = &lens.tele;
    t[gv_xarm].address = &lens.xarm;
    t[gv_htnu].address = &lens.htnu;
    t[gv_grck].address = &lens.grck;
    t[gv_zrxr].address = &lens.zrxr;
    t[gv_raim].address = &lens.raim;
    t[gv_cslv].address = &lens.cslv;
    t[gv_nolc].address = &lens.nolc;
    t[gv_gprt].address = &lens.gprt;
    t[gv_callback].address = &lens.callback;
    t[gv_cbk].address = &lens.callback;
    t[gv_fanr].address = &lens.fanr;
    t[gv_xaba].address = &lens.xaba;
    t[gv_numugt].address = &numugt;
}

void globaldata_table_resize() { resize_from_lens(); }

void globaldata_table_raise_as(int count)
{
    // Only grows the dimension; a smaller count leaves it as it is.
    if (count > globaldata_table[gv_as].dim2) globaldata_table[gv_as].dim2 = clamp16(count);
}

void globaldata_table_copy_texts(const char* lens_title, const char* designer_name)
{
    copy_text(gv_lid, lens_title);
    copy_text(gv_des, designer_name);
}

// Ignores numbers outside the table. Only the pointer is kept, so the storage has to last until
// another address or null replaces it.
void globaldata_set_address(int n, void* address)
{
    if (n >= 0 && n < GLOBALDATA_COUNT) globaldata_table[n].address = address;
}

void globaldata_bind_per_call(int n, double* coefficients, int count)
{
    // Also turns away numbers outside the table, since those count as computed, so the indexing
    // below needs no range test of its own.
    if (globaldata_storage_of(n) != globaldata_storage::per_call) return;
    globaldata_table[n].address = coefficients;
    // Clearing brings back the first dimension of the table source, whatever count says.
    globaldata_table[n].dim1 = coefficients ? clamp16(count) : sources[n].dim1;
}

void globaldata_install()
{
    // Comes first, so that the hooks and services are handed over only when the fixed variables
    // have their storage.
    globaldata_table_init();
    fill_given(dispatch_service, {.global_address = globaldata_address_hook,
                                  .global_string = globaldata_value_text_hook,
                                  .global_store = globaldata_store_hook,
                                  .global_store_plain = globaldata_store_plain});
    fill_given(global_variable_service, {.resize = globaldata_table_resize,
                                         .raise_as_dimension = globaldata_table_raise_as,
                                         .copy_lens_texts = globaldata_table_copy_texts});
}
