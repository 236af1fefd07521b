// Configuration copies of the special-data records: the first item of a configuration that
// changes a record of a surface makes a full copy of it in the surface's side-table row, the
// items change the copy, and the copy and the surface's own record trade places by pointer
// at the end of the exchange; restoring configuration 1 trades them back.
#include "lens/grin_storage.h"
#include "lens/config_select.h"

#include "lens/editing_services.h"
#include "messages/lens.h"
#include "messages/lens_entry_2.h"
#include "messages/runtime_tables.h"
#include "lens/interferogram_file.h"
#include "lens/procedure_binding.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "runtime/messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Copies made since the last restore; the swap has nothing to do while it is 0 (a row that
// the lens freed in between only costs a scan).
int copies_made = 0;

// Widens an integer item to double so that the copy functions handle one type; they cast back
// where the field is an integer. Text items are read from c.value.text instead.
double item_value(const config_item& c)
{
    return c.value_kind == config_value_kind::integer ? c.value.i : c.value.d;
}

// Returns a zeroed record, or null without a message; the callers report the lack of memory
// themselves.
template <typename T>
T* alloc_record()
{
    T* r = static_cast<T*>(mem_alloc_array(1, sizeof(T)));
    if (r) std::memset(static_cast<void*>(r), 0, sizeof(T));
    return r;
}

// The row of surface s in side table t.
surface_side_row* side_row(int t, int s)
{
    // Null when the table has not been allocated or the surface number is out of range; the copy
    // functions then drop the item silently.
    return surface_side_table[t] && surface_index_valid(s) ? &surface_side_table[t][s] : nullptr;
}

// ---- Plain records: copied whole, defaults when the surface has none ----

template <typename T>
T* plain_copy(int t, int s, T* source, void (*defaults)(T&))
{
    // The first item for a row fills the copy; later items find made set and get the same copy
    // back, so several items for one surface add up. The surface's own record is only read here.
    surface_side_row* row = side_row(t, s);
    if (!row) return nullptr;
    if (!row->made) {
        T* copy = static_cast<T*>(row->copy);
        // A buffer left in the row by an earlier exchange is used again, so memory is allocated
        // only the first time.
        if (!copy) copy = alloc_record<T>();
        if (!copy) {
            show_error(msg_no_memory);
            return nullptr;
        }
        if (source) *copy = *source;
        else defaults(*copy);
        // The row owns the copy from here on. The flag is set only once the copy is filled,
        // because config_swap_special_records trades every row that has it set.
        row->copy = copy;
        row->made = 1;
        ++copies_made;
    }
    return static_cast<T*>(row->copy);
}

void hologram_defaults(hologram_record& h) { h = hologram_record{}; }
void decenter_defaults(decenter_record& d)
{
    d = decenter_record{};
    d.dt = decenter_mode::decentre_then_tilt;
}
void jones_defaults(jones_record& j)
{
    j = jones_record{};
    j.jaa = 1.0;
    j.jad = 1.0;
}
void profile_defaults(profile_record& p) { p = profile_record{}; }

void copy_hologram(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    hologram_record* h = plain_copy(side_hologram, c.surface, s.hologram, hologram_defaults);
    if (!h) return;
    const double v = item_value(c);
    switch (c.item_code) {
    case 1128: h->hv1 = static_cast<uint8_t>(v); break;
    case 1129: h->hv2 = static_cast<uint8_t>(v); break;
    case 1130: h->hor = static_cast<int32_t>(v); break;
    case 1131: h->hwv = v; break;
    case 1132: h->hx1 = v; break;
    case 1133: h->hy1 = v; break;
    case 1134: h->hz1 = v; break;
    case 1135: h->hx2 = v; break;
    case 1136: h->hy2 = v; break;
    case 1137: h->hz2 = v; break;
    default: break;
    }
}

void copy_decenter(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    decenter_record* d = plain_copy(side_decenter, c.surface, s.decenter, decenter_defaults);
    if (!d) return;
    const double v = item_value(c);
    switch (c.item_code) {
    case 1158: d->dt = static_cast<int32_t>(v); break;
    case 1159: d->dcx = v; break;
    case 1160: d->dcy = v; break;
    case 1161: d->dcz = v; break;
    case 1162: d->tla = v; break;
    case 1163: d->tlb = v; break;
    case 1164: d->tlc = v; break;
    // Any nonzero value switches the field on; a plain cast would turn 0.5 into 0.
    case 1166: d->bcr = v != 0.0 ? 1 : 0; break;
    case 1167: d->tox = v; break;
    case 1168: d->toy = v; break;
    case 1169: d->toz = v; break;
    default: break;  // 1165 only makes the copy
    }
}

void copy_jones(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    jones_record* j = plain_copy(side_jones, c.surface, s.jones, jones_defaults);
    if (!j) return;
    // The order of this list is the order of the item codes from 1282 on: 1284 picks index 2,
    // which is jab. Moving an entry would send values to the wrong field.
    double* fields[8] = {&j->jaa, &j->jpa, &j->jab, &j->jpb, &j->jac, &j->jpc, &j->jad, &j->jpd};
    if (c.item_code >= 1282 && c.item_code <= 1289) *fields[c.item_code - 1282] = item_value(c);
}

void copy_profile(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    profile_record* p = plain_copy(side_profile, c.surface, s.profile, profile_defaults);
    if (!p) return;
    // config_copy_item sends only 1138 and 1139 here, so the other branch stands for 1139.
    if (c.item_code == 1138) p->pfl = item_value(c);
    else p->pfm = item_value(c);
}

// ---- Special apertures: an array of entries with its own count ----

void reset_aperture(special_aperture_entry& e, int index)
{
    e = special_aperture_entry{};
    e.atp = 1;
    e.aac = 4;
    // Index 0 gives 'A' and index 2 gives 'C'; the limit of 26 entries in aperture_copy_resize
    // keeps this within the alphabet.
    e.letter = static_cast<char>('A' + index);
    e.pickup_letter = ' ';
}

// Gives the copy room for count entries; new entries are reset.
bool aperture_copy_resize(surface_side_row& row, int count)
{
    count = std::clamp(count, 0, 26);
    // The buffer only grows. A smaller count leaves it in place and just lowers row.count, while a
    // row without a buffer gets one of at least one entry even for a count of 0.
    if (count > row.count || !row.copy) {
        auto* grown = static_cast<special_aperture_entry*>(
            mem_realloc(row.copy, std::max(count, 1), sizeof(special_aperture_entry)));
        if (!grown) {
            show_error(msg_no_memory);
            return false;
        }
        // Entries already in the buffer are kept, so only those from the old count on are reset.
        // Growing from 2 to 5 resets indices 2 to 4, which get the letters C, D and E; a first
        // allocation resets them all.
        for (int k = row.copy ? row.count : 0; k < std::max(count, 1); ++k)
            reset_aperture(grown[k], k);
        row.copy = grown;
    }
    row.count = static_cast<int16_t>(count);
    return true;
}

void copy_apertures(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    surface_side_row* row = side_row(side_special_apertures, c.surface);
    if (!row) return;
    if (!row->made) {
        // A surface without apertures of its own takes the count that the row already carries, and
        // its entries start from the defaults.
        const int count = s.special_apertures ? s.numsap : std::max<int>(row->count, 0);
        // With the old count at 0 the resize treats every entry as new, so nothing from an earlier
        // exchange survives in the buffer.
        row->count = 0;
        if (!aperture_copy_resize(*row, count)) return;
        auto* copy = static_cast<special_aperture_entry*>(row->copy);
        for (int k = 0; k < count; ++k) {
            if (s.special_apertures) copy[k] = s.special_apertures[k];
            else reset_aperture(copy[k], k);
        }
        row->made = 1;
        ++copies_made;
    }
    int code = c.item_code;
    // Codes 1218 to 1224 are a second set for 1225 to 1231: 1220 becomes 1227 and sets ax1.
    if (code >= 1218 && code <= 1224) code += 7;
    if (code == 1275) code = 1276;
    if (code == 1276) {
        // This item changes the number of entries, not an entry, and so ignores sub_index. It has
        // to come before items that address the added entries, since those beyond the count are
        // dropped below.
        aperture_copy_resize(*row, static_cast<int>(item_value(c)));
        return;
    }
    const int k = c.sub_index - 1;  // entries are counted from 1
    if (k < 0 || k >= row->count) return;
    special_aperture_entry& e = static_cast<special_aperture_entry*>(row->copy)[k];
    const double v = item_value(c);
    switch (code) {
    case 1225:
    case 1236: e.ay1 = v; break;
    case 1226:
    case 1237: e.ay2 = v; break;
    case 1238: e.avy3 = v; break;
    case 1239: e.avy4 = v; break;
    case 1227:
    case 1232: e.ax1 = v; break;
    case 1228:
    case 1233: e.ax2 = v; break;
    case 1234: e.avx3 = v; break;
    case 1235: e.avx4 = v; break;
    case 1229: e.aan = v; break;
    case 1230: e.atp = static_cast<uint8_t>(v); break;
    case 1231: e.aac = static_cast<uint8_t>(v); break;
    case 1240: e.agn = static_cast<uint8_t>(v); break;
    default: break;
    }
}

// ---- Coefficient records: the copy has at least the source's counts ----

void copy_asphere(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    surface_side_row* row = side_row(side_asphere, c.surface);
    if (!row) return;
    auto* copy = static_cast<asphere_record*>(row->copy);
    if (!row->made) {
        const asphere_record* src = s.asphere;
        // The buffer in the row is good enough when both its counts reach those of the surface's
        // record; otherwise a larger one replaces it.
        if (src && (!copy || copy->user_count < src->user_count ||
                    copy->working_count < src->working_count)) {
            asphere_record* grown = asphere_record_alloc(src->working_count, src->user_count);
            if (!grown) {
                show_error(msg_no_memory);
                return;
            }
            // A kind already held by the old buffer wins over the surface's kind, so replacing the
            // buffer does not change it.
            grown->asp = copy ? copy->asp : src->asp;
            grown->sub_kind = copy ? copy->sub_kind : src->sub_kind;
            mem_free(copy);
            copy = grown;
            row->copy = copy;
        }
        if (!copy) return;  // no record to copy and none made by the configuration store
        // Entries beyond the source are zeroed: a copy with 5 places filled from a record with 3
        // has 0 at indices 3 and 4.
        for (int k = 0; k < copy->user_count; ++k)
            copy->user[k] = src && k < src->user_count ? src->user[k] : 0.0;
        copy->refresh = 1;
        // Besides marking the copy, the flag remembers the surface's toric setting: 1 is stored as
        // 2, 2 as 3 and anything else as 1. The restore decodes it, so the two mappings must be
        // changed together.
        row->made = s.toric == 1 ? 2 : s.toric == 2 ? 3 : 1;
        ++copies_made;
    }
    const int n = copy->user_count, k = copy->asp, sub = c.sub_index;
    const double v = item_value(c);
    // Drops any index outside the copy, including the -1 that the cases below use when the kind
    // has no such coefficient.
    auto set = [&](int i) {
        if (i >= 0 && i < n) copy->user[i] = v;
    };
    int i = -1;
    switch (c.item_code) {
    case 1110:
    case 1111:
    case 1112:
    case 1113:
        // The four codes write user[2] to user[5] and turn the kind to 0. The test asks for room
        // up to the written index: 1113 writes user[5] and needs 6 entries.
        if (n >= c.item_code - 1110 + 3) {
            copy->asp = 0;
            copy->user[c.item_code - 1110 + 2] = v;
        }
        break;
    case 1114:
        if ((k == 7 || k == 8) && n >= 1) copy->user[0] = v;
        break;
    case 1115:
        if (k == 8 && n >= 3) copy->user[1] = v;
        break;
    case 1116:
        if (k == 8 && n >= 3) copy->user[2] = v;
        break;
    case 1140: set(sub); break;
    case 1141:
        // The place of a coefficient depends on the kind. For a sub_index of 4, kinds 3 and 4 give
        // index 1, kind 7 gives 2, kind 8 gives 5 and kind 6 gives 2.
        i = k == 3 || k == 4 ? sub - 3
            : k == 7         ? sub - 2
            : k == 8         ? 2 * sub - 3
            : k == 6         ? 2 * sub - 6
                             : -1;
        set(i);
        break;
    case 1147:
    case 1149:
        // For kinds 8 and 6 this is the place right after the one that 1141 and 1148 use, so the
        // two series interleave: with kind 8 and a sub_index of 4 they write 5 and this writes 6.
        i = k == 5 ? sub - 3 : k == 8 ? 2 * sub - 2 : k == 6 ? 2 * sub - 5 : -1;
        set(i);
        break;
    case 1148:
        // Same places as 1141 for kinds 4, 6 and 8, but kinds 3 and 7 are not accepted here.
        i = k == 4 ? sub - 3 : k == 8 ? 2 * sub - 3 : k == 6 ? 2 * sub - 6 : -1;
        set(i);
        break;
    // Only the kind changes and the coefficients stay where they are. Items that follow are placed
    // by the new kind, so their order relative to this one matters.
    case 1274: copy->asp = static_cast<uint8_t>(v); break;
    default: break;
    }
    copy->refresh = 1;
}

// Works as copy_asphere does, with a procedure binding in addition. The copy is bound by name on
// its own account and never takes over the binding of the surface's record.
void copy_diffractive(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    surface_side_row* row = side_row(side_diffractive, c.surface);
    if (!row) return;
    auto* copy = static_cast<diffractive_record*>(row->copy);
    if (!row->made) {
        const diffractive_record* src = s.diffractive;
        if (src && (!copy || copy->user_count < src->user_count ||
                    copy->working_count < src->working_count)) {
            diffractive_record* grown =
                diffractive_record_alloc(src->working_count, src->user_count);
            if (!grown) {
                show_error(msg_no_memory);
                return;
            }
            grown->doe = copy ? copy->doe : src->doe;
            // The binding has to be released while the record still exists, so this comes before
            // the free.
            if (copy) unbind_doe_proc(copy);
            mem_free(copy);
            copy = grown;
            row->copy = copy;
        }
        if (!copy) return;
        // A reused buffer may still be bound under its previous name, which is about to be
        // overwritten.
        unbind_doe_proc(copy);
        for (int k = 0; k < copy->user_count; ++k)
            copy->user[k] = src && k < src->user_count ? src->user[k] : 0.0;
        copy->dwv = src ? src->dwv : 0.0;
        copy->dfcsn = src ? src->dfcsn : 0;
        copy->zrt = src ? src->zrt : 0;
        // Without a source only the terminator of the empty string is copied, which is enough to
        // make the name empty. The whole array is taken otherwise, and the next line makes sure
        // that it ends.
        std::memcpy(copy->proc_name, src ? src->proc_name : "", src ? sizeof copy->proc_name : 1);
        copy->proc_name[sizeof copy->proc_name - 1] = 0;
        // Only kind 6 with a name has a procedure to bind.
        if (copy->doe == 6 && copy->proc_name[0]) bind_doe_proc(copy);
        copy->refresh = 1;
        row->made = 1;
        ++copies_made;
    }
    const double v = item_value(c);
    switch (c.item_code) {
    case 1150:
    case 1151:
    case 1154:
        if (c.sub_index >= 0 && c.sub_index < copy->user_count) copy->user[c.sub_index] = v;
        break;
    case 1152: copy->zrt = static_cast<uint8_t>(v); break;
    case 1153:
        // The order is fixed: release the old procedure, replace the name, bind the new one. An
        // item that carries no text empties the name.
        unbind_doe_proc(copy);
        std::snprintf(copy->proc_name, sizeof copy->proc_name, "%s",
                      c.value_kind == config_value_kind::text && c.value.text ? c.value.text : "");
        // A nonzero result means that the binding failed; the name is emptied so that the copy
        // does not name a procedure it is not bound to.
        if (bind_doe_proc(copy)) {
            show_error(msg_diffractive_type_unbound);
            copy->proc_name[0] = 0;
        }
        break;
    case 1155: copy->dwv = v; break;
    case 1272:
    case 1273: copy->doe = static_cast<uint8_t>(v); break;
    default: break;
    }
    copy->refresh = 1;
}

void copy_user_surface(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    surface_side_row* row = side_row(side_user_surface, c.surface);
    if (!row) return;
    auto* copy = static_cast<user_surface_record*>(row->copy);
    if (!row->made) {
        const user_surface_record* src = s.user_surface;
        if (src && (!copy || copy->count < src->count)) {
            user_surface_record* grown = user_surface_record_alloc(src->count);
            if (!grown) {
                show_error(msg_no_memory);
                return;
            }
            if (copy) unbind_user_surface_proc(copy);
            mem_free(copy);
            copy = grown;
            row->copy = copy;
        }
        if (!copy) return;
        unbind_user_surface_proc(copy);
        // The values run from 0 to count inclusive, so a count of 3 means four of them. Item 1242
        // accepts only 1 to count and therefore leaves ut[0] as it was copied.
        for (int k = 0; k <= copy->count; ++k)
            copy->ut[k] = src && k <= src->count ? src->ut[k] : 0.0;
        std::snprintf(copy->proc_name, sizeof copy->proc_name, "%s", src ? src->proc_name : "");
        // Without a source the kind stays what the buffer in the row already had.
        copy->ustyp = src ? src->ustyp : copy->ustyp;
        if (copy->proc_name[0]) bind_user_surface_proc(copy);
        row->made = 1;
        ++copies_made;
    }
    switch (c.item_code) {
    case 1242:
        if (c.sub_index >= 1 && c.sub_index <= copy->count) copy->ut[c.sub_index] = item_value(c);
        break;
    case 1279: copy->ustyp = 1; break;
    case 1281: copy->ustyp = 2; break;
    case 1280:
        // Follows the same order as the diffractive procedure: release, rename, bind, and empty
        // the name if that fails.
        unbind_user_surface_proc(copy);
        std::snprintf(copy->proc_name, sizeof copy->proc_name, "%s",
                      c.value_kind == config_value_kind::text && c.value.text ? c.value.text : "");
        if (bind_user_surface_proc(copy)) {
            show_error(msg_null_record);
            copy->proc_name[0] = 0;
        }
        break;
    default: break;
    }
}

void copy_spline(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    surface_side_row* row = side_row(side_spline, c.surface);
    if (!row) return;
    auto* copy = static_cast<spline_record*>(row->copy);
    const spline_record* src = s.spline;
    // Makes sure that the copy holds at least the given number of points and never shrinks it.
    // Because copy is captured by reference, the code after a call works on the new record;
    // pointers taken earlier would be stale.
    auto ensure = [&](int points) -> bool {
        if (copy && copy->point_count >= points) return true;
        // The allocator is passed one less than the number of points: 5 points are asked for as 4.
        spline_record* grown = spline_record_alloc(points - 1);
        if (!grown) {
            show_error(msg_no_memory);
            return false;
        }
        if (copy) {
            for (int k = 0; k < copy->point_count; ++k) {
                grown->sh[k] = copy->sh[k];
                grown->ss[k] = copy->ss[k];
                grown->abcx[k] = copy->abcx[k];
                grown->abcz[k] = copy->abcz[k];
            }
            grown->kind = copy->kind;
            // The old record is released only after its points and kind have been carried over.
            profile_data_free(copy);
        }
        copy = grown;
        row->copy = copy;
        return true;
    };
    if (!row->made) {
        if (src && !ensure(src->point_count)) return;
        if (!copy) return;
        // Runs over the copy's own count, which may exceed the source's. With 6 points in the copy
        // and 4 in the source, points 4 and 5 become 0.
        for (int k = 0; k < copy->point_count; ++k) {
            const bool has = src && k < src->point_count;
            copy->sh[k] = has ? src->sh[k] : 0.0;
            copy->ss[k] = has ? src->ss[k] : 0.0;
            copy->abcx[k] = has ? src->abcx[k] : 0.0;
            copy->abcz[k] = has ? src->abcz[k] : 0.0;
        }
        if (src) copy->kind = src->kind;
        copy->refit = 1;
        row->made = 1;
        ++copies_made;
    }
    const int k = c.sub_index;
    const double v = item_value(c);
    if (c.item_code == 1277 || c.item_code == 1278) {
        const int points = static_cast<int>(v);
        // A count outside 1 to 100000 is ignored. A smaller count than before only lowers
        // point_count; a larger one first needs the room, and the count stays as it was when that
        // fails.
        if (points >= 1 && points <= 100000 && ensure(points)) copy->point_count = points;
        return;
    }
    if (k < 0 || k >= copy->point_count) return;
    switch (c.item_code) {
    case 1142:
    case 1145: copy->sh[k] = v; break;
    case 1143: copy->ss[k] = v; break;
    case 1144: copy->abcx[k] = v; break;
    case 1146: copy->abcz[k] = v; break;
    default: break;
    }
    copy->refit = 1;
}

// Duplicates the sample grid (grid kinds) or the two coefficient arrays (Zernike kinds) of
// src into copy; an allocation that fails leaves that array absent.
void duplicate_interferogram_data(const interferogram_record& src, interferogram_record& copy)
{
    // The two counts serve both forms of data: the width and number of rows of a grid, or the
    // lengths of the file and polynomial coefficient arrays.
    const int a = src.counts[0], b = src.counts[1];
    if (src.grid && a > 0 && b > 0) {
        // Counts of 5 and 3 give 3 rows of 5 samples. Copying everything from the first row on
        // relies on the rows lying in one continuous block, in the source as well as in the copy.
        copy.grid = reinterpret_cast<int32_t**>(mem_alloc_2d(b, a, sizeof(int32_t)));
        if (copy.grid)
            std::memcpy(copy.grid[0], src.grid[0], sizeof(int32_t) * size_t(a) * size_t(b));
        else show_error(msg_no_memory);
    }
    auto duplicate = [](const double* from, int n) -> double* {
        if (!from || n <= 0) return nullptr;
        auto* to = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        if (to) std::memcpy(to, from, sizeof(double) * size_t(n));
        else show_error(msg_no_memory);
        return to;
    };
    copy.file_coefs = duplicate(src.file_coefs, a);
    copy.poly_coefs = duplicate(src.poly_coefs, b);
}

void copy_interferogram(const config_item& c)
{
    surface_record& s = surfaces[c.surface];
    surface_side_row* row = side_row(side_interferogram, c.surface);
    if (!row) return;
    auto* copy = static_cast<interferogram_record*>(row->copy);
    if (!row->made) {
        // Unlike the other kinds, an old copy is not filled again but released and made anew, as
        // its arrays may have other sizes.
        if (copy) interferogram_record_free(copy);
        copy = alloc_record<interferogram_record>();
        // Stored before the test, so that after a failed allocation the row holds null and not the
        // record just freed.
        row->copy = copy;
        if (!copy) {
            show_error(msg_no_memory);
            return;
        }
        if (const interferogram_record* src = s.interferogram) {
            *copy = *src;
            // The assignment above has also copied the pointers to the surface's arrays. They are
            // cleared before the duplication, so that an allocation that fails leaves null and not
            // an array owned by two records.
            copy->grid = nullptr;
            copy->file_coefs = nullptr;
            copy->poly_coefs = nullptr;
            duplicate_interferogram_data(*src, *copy);
        } else {
            copy->data_scale = 1.0;
            copy->its = 1.0;
            copy->no_data = 32767;
        }
        row->made = 1;
        ++copies_made;
    }
    const double v = item_value(c);
    switch (c.item_code) {
    case 1291:
        // A new file into the copy, scaled by the surface's aperture; a file that cannot be
        // read is reported and leaves the copy as it is.
        if (c.value_kind == config_value_kind::text && c.value.text) {
            const int rc = read_interferogram_file(c.value.text, c.surface, 1, 0, 0);
            if (rc) report_error(rc);  // -9998: the message formatted by the reader
        }
        break;
    case 1292: copy->its = v; break;
    case 1293: copy->itm = static_cast<int32_t>(v); break;
    case 1294: copy->ita = v; break;
    case 1295: copy->itr = v; break;
    case 1296: copy->itx = v; break;
    case 1297: copy->ity = v; break;
    default: break;
    }
}

// Gives the copy its eight per-wavelength arrays and a coefficient block of at least count
// entries, taken from src where it has them.
bool grin_copy_arrays(grin_record& copy, const grin_record* src, int count)
{
    const int W = max_wavelengths();
    if (!copy.wavelength_tables) {
        copy.wavelength_tables = reinterpret_cast<double**>(mem_alloc_2d(8, W, sizeof(double)));
        if (!copy.wavelength_tables) return false;
    }
    // Values are written for every wavelength the program allows; where the source has no tables
    // they become 0.
    for (int r = 0; r < 8; ++r)
        for (int w = 0; w < W; ++w)
            copy.wavelength_tables[r][w] =
                src && src->wavelength_tables ? src->wavelength_tables[r][w] : 0.0;
    // At least 28 places are allocated whatever the source has, which covers the smallest counts
    // set for the grid and measured-profile kinds below.
    count = std::max(count, 28);
    if (!copy.coefficients || copy.coefficient_count < count) {
        auto* grown = static_cast<double*>(mem_realloc(copy.coefficients, count, sizeof(double)));
        if (!grown) return false;
        copy.coefficients = grown;
    }
    const int from = src && src->coefficients ? src->coefficient_count : 0;
    for (int k = 0; k < count; ++k) copy.coefficients[k] = k < from ? src->coefficients[k] : 0.0;
    // A source with 5 coefficients gives a count of 28 for the grid kind, 12 for the measured
    // profile and 5 for the other kinds. The count may thus be lower than the number of places
    // allocated.
    copy.coefficient_count = std::max(from, copy.gdt == grin_kind::grid               ? 28
                                            : copy.gdt == grin_kind::measured_profile ? 12
                                                                                      : from);
    return true;
}

void copy_grin(const config_item& c)
{
    surface_side_row* row = side_row(side_grin, c.surface);
    if (!row) return;
    auto* copy = static_cast<grin_record*>(row->copy);
    if (!row->made) {
        if (!copy) copy = alloc_record<grin_record>();
        if (!copy) {
            show_error(msg_no_memory);
            return;
        }
        row->copy = copy;
        const grin_record* src = surfaces[c.surface].grin;
        // The pointers and the capacity of the copy's own arrays are set aside here, because the
        // assignment of the whole record below overwrites them with the surface's.
        double** tables = copy->wavelength_tables;
        double* coefficients = copy->coefficients;
        double* terms = copy->term_tables;
        const int capacity = copy->coefficient_count;
        if (src) {
            *copy = *src;
        } else {
            *copy = grin_record{};
            copy->gdt = grin_kind::axial_radial;
            copy->dth = 0.1;
            copy->nrx = copy->nry = 1.0;
            copy->gt = 1;
        }
        // The copy keeps its own arrays and binding.
        copy->module = copy->procedure = nullptr;
        copy->wavelength_tables = tables;
        copy->coefficients = coefficients;
        copy->term_tables = terms;
        copy->coefficient_count = capacity;
        // On failure made stays 0, so the copy is not traded into the surface and the next item
        // for it starts the filling again.
        if (!grin_copy_arrays(*copy, src, src ? src->coefficient_count : 0)) {
            show_error(msg_no_memory);
            return;
        }
        row->made = 1;
        ++copies_made;
    }
    const double v = item_value(c);
    const int s = c.sub_index;
    // Writes one wavelength's value in row k of the tables and drops a wavelength index out of
    // range.
    auto table = [&](int k, int element) {
        if (copy->wavelength_tables && element >= 0 && element < max_wavelengths())
            copy->wavelength_tables[k][element] = v;
    };
    auto block = [&](int element) {
        if (copy->coefficients && element >= 0 && element < copy->coefficient_count)
            copy->coefficients[element] = v;
    };
    const int code = c.item_code;
    // Rows 4 to 7 have two sets of codes, and so have rows 0 to 3 below: 1172 and 1205 both write
    // row 5.
    if (code >= 1171 && code <= 1174) return table(4 + code - 1171, s);
    if (code >= 1204 && code <= 1207) return table(4 + code - 1204, s);
    if (code >= 1175 && code <= 1178) return table(code - 1175, s);
    if (code >= 1200 && code <= 1203) return table(code - 1200, s);
    // Four groups of four coefficients, with sub_index counted from 1. Code 1181 with a sub_index
    // of 3 writes element 2 + 8 = 10.
    if (code >= 1179 && code <= 1182) return block(s - 1 + 4 * (code - 1179));
    if (code >= 1187 && code <= 1189) {
        // These codes use rows 0 to 2 by term number, counted from 1, and the next three use rows
        // 3 to 5. Each set is limited by its own term count as well as by the table's width.
        if (s >= 1 && s <= copy->term_counts[0]) table(code - 1187, s - 1);
        return;
    }
    if (code >= 1190 && code <= 1192) {
        if (s >= 1 && s <= copy->term_counts[1]) table(3 + code - 1190, s - 1);
        return;
    }
    double* placement[6] = {&copy->gdx, &copy->gdy, &copy->gdz, &copy->gta, &copy->gtb, &copy->gtc};
    double* values[8] = {&copy->nrx, &copy->nry, &copy->sgc, &copy->sva,
                         &copy->svp, &copy->svf, &copy->tas, &copy->tao};
    switch (code) {
    case 1170: copy->dth = v; break;
    // For a grid the elements 0 to 15 belong to codes 1179 to 1182, so this series starts after
    // them: a sub_index of 2 writes element 18, and element 2 for the other kinds.
    case 1183: block(copy->gdt == grin_kind::grid ? s + 16 : s); break;
    case 1184: copy->gwv = v; break;
    case 1185: copy->gmz = v; break;
    case 1186: copy->goz = v; break;
    case 1193: copy->gt = static_cast<int32_t>(v); break;
    case 1208: block(s); break;
    case 1302:
        copy->gdt = static_cast<uint8_t>(v);
        // Only a value that is practically 0 is replaced, so one set by an earlier item 1184 is
        // kept.
        if ((copy->gdt == grin_kind::grid || copy->gdt == grin_kind::measured_profile) &&
            std::fabs(copy->gwv) < 1e-40)
            copy->gwv = 0.58756;
        // For these kinds sub_index carries the number of coefficients, not a position. Added
        // places are zeroed, and a smaller number only lowers the count without giving memory
        // back.
        if (copy->gdt >= grin_kind::grid && copy->gdt <= grin_kind::measured_profile && s >= 0) {
            if (s > copy->coefficient_count) {
                auto* grown =
                    static_cast<double*>(mem_realloc(copy->coefficients, s, sizeof(double)));
                if (!grown) {
                    show_error(msg_no_memory);
                    break;
                }
                for (int k = copy->coefficient_count; k < s; ++k) grown[k] = 0.0;
                copy->coefficients = grown;
            }
            copy->coefficient_count = s;
        }
        break;
    default:
        // Both ranges index the lists above by code: 1196 picks index 2, gdz, and 1209 picks nrx.
        // A placement item also marks the medium as placed.
        if (code >= 1194 && code <= 1199) {
            *placement[code - 1194] = v;
            copy->placed = 1;
        } else if (code >= 1209 && code <= 1216) {
            *values[code - 1209] = v;
        }
        break;  // 1217: the user procedure of the medium is bound by the gradient-index code
    }
}

// Side table of each record kind and the surface field it pairs with.
void** surface_field(int t, surface_record& s)
{
    // Returns the address of the surface's pointer, so that the swap can exchange it whatever its
    // type. The swap dereferences the result untested, so a new kind of side table needs a case
    // here as well.
    switch (t) {
    case side_hologram: return reinterpret_cast<void**>(&s.hologram);
    case side_decenter: return reinterpret_cast<void**>(&s.decenter);
    case side_diffractive: return reinterpret_cast<void**>(&s.diffractive);
    case side_asphere: return reinterpret_cast<void**>(&s.asphere);
    case side_special_apertures: return reinterpret_cast<void**>(&s.special_apertures);
    case side_user_surface: return reinterpret_cast<void**>(&s.user_surface);
    case side_jones: return reinterpret_cast<void**>(&s.jones);
    case side_interferogram: return reinterpret_cast<void**>(&s.interferogram);
    case side_grin: return reinterpret_cast<void**>(&s.grin);
    case side_spline: return reinterpret_cast<void**>(&s.spline);
    case side_profile: return reinterpret_cast<void**>(&s.profile);
    default: return nullptr;
    }
}

}  // namespace

// Routes one configuration item to the copy of its record kind by its code; a code in none of the
// ranges does nothing. It must run while the surfaces hold their own records: after the swap the
// row holds the surface's own record with made set, and the item would change that one.
void config_copy_item(int item)
{
    const config_item& c = config_items[item];
    if (!surface_index_valid(c.surface)) return;
    const int code = c.item_code;
    if (code >= 1128 && code <= 1137) copy_hologram(c);
    else if (code == 1138 || code == 1139) copy_profile(c);
    else if ((code >= 1110 && code <= 1116) || code == 1140 || code == 1141 ||
             (code >= 1147 && code <= 1149) || code == 1274)
        copy_asphere(c);
    else if ((code >= 1142 && code <= 1146) || code == 1277 || code == 1278) copy_spline(c);
    else if ((code >= 1150 && code <= 1155) || code == 1272 || code == 1273) copy_diffractive(c);
    else if (code >= 1158 && code <= 1169) copy_decenter(c);
    else if ((code >= 1170 && code <= 1217) || code == 1302) copy_grin(c);
    else if ((code >= 1218 && code <= 1240) || code == 1275 || code == 1276) copy_apertures(c);
    else if (code == 1242 || (code >= 1279 && code <= 1281)) copy_user_surface(c);
    else if (code >= 1282 && code <= 1289) copy_jones(c);
    else if (code >= 1291 && code <= 1297) copy_interferogram(c);
}

// Trades every copy made with the record its surface holds. The trade is its own inverse, so after
// the items it is called once with restore 0, and the call with restore nonzero puts the surfaces'
// own records back and ends the exchange.
void config_swap_special_records(int restore)
{
    if (!surfaces || copies_made == 0) return;
    // The counter can go to 0 before the scan, since the scan clears the made flag of each row it
    // trades back.
    if (restore) copies_made = 0;
    // Every row of every table is looked at on each switch: a tight scan of the flags.
    const int last = max_surfaces();
    for (int t = 0; t < side_table_count; ++t) {
        surface_side_row* rows = surface_side_table[t];
        if (!rows) continue;
        for (int s = 0; s <= last; ++s) {
            surface_side_row& row = rows[s];
            if (!row.made) continue;
            surface_record& sr = surfaces[s];
            void** field = surface_field(t, sr);
            std::swap(*field, row.copy);
            // The number of apertures lives beside the array and not in it, so it has to travel
            // with the pointer.
            if (t == side_special_apertures) std::swap(sr.numsap, row.count);
            if (!restore) continue;
            // Decodes what copy_asphere stored: 2 gives toric 1, 3 gives toric 2 and 1 gives 0.
            if (t == side_asphere) sr.toric = row.made == 2 ? 1 : row.made == 3 ? 2 : 0;
            // Only the flag is cleared. The buffer stays in the row and is filled again by the
            // next configuration that needs it.
            row.made = 0;
        }
    }
}
