// Inserting and deleting surfaces with every stored surface number renumbered (pickups,
// solves, coordinate and aperture references, lens-wide surfaces, drawing limits,
// configuration items, tolerance items, variables, operands and boundary vertices), the
// group helpers, the reference check before a deletion and the wavelength save/restore.
#include <algorithm>
#include <cstring>

#include "lens/update.h"
#include "lens/lens_data.h"
#include "lens/lens_messages.h"
#include "lens/procedure_binding.h"
#include "lens/editing_services.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "lens/global_variable_services.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "numeric/memory.h"
#include "runtime/flags.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/runtime_tables.h"

// Configuration item codes whose value is a surface number: skp, rfs, imsnbr, ast.
static bool item_value_is_surface(int code)
{
    // For these codes config_items_renumber shifts the stored value as well as the surface the
    // item belongs to.
    return code == 1127 || code == 1252 || code == 1253 || code == 1254;
}

// Only numbers at or past `from` move: with from 3 and by 1, 2 stays 2 and 3 becomes 4. The sum is
// computed as int, hence the cast back to 16 bits.
static void shift_if(int16_t& v, int from, int by)
{
    if (v >= from) v = static_cast<int16_t>(v + by);
}

// The argument binds by reference, so the width of the field picks the overload.
static void shift_if(int32_t& v, int from, int by)
{
    if (v >= from) v += by;
}

// ---- Insertion ----

// Raises every reference to a surface >= n held inside surface i.
static void renumber_refs_for_insert(surface_record& s, int n)
{
    // Fields are shifted whatever kind of pickup or solve is active. Since surface_insert refuses
    // n below 1, a field holding 0 never moves.
    shift_if(s.glpksn, n, 1);
    shift_if(s.cvpksn, n, 1);
    shift_if(s.thpksn1, n, 1);
    shift_if(s.thpksn2, n, 1);
    shift_if(s.appksn, n, 1);
    if (s.decenter) shift_if(s.decenter->pickup_source, n, 1);
    if (s.return_coords) shift_if(s.return_coords->pickup_source, n, 1);
    if (s.global_coords) shift_if(s.global_coords->pickup_source, n, 1);
    if (s.special_apertures)
        for (int k = 0; k < s.numsap; k++) shift_if(s.special_apertures[k].pickup_surface, n, 1);
    if (s.diffractive) shift_if(s.diffractive->dfcsn, n, 1);
}

// Rows are moved by plain assignment, so whatever a row owns moves with it and must end up in
// exactly one row.
static void side_rows_move_up(int n)
{
    const int last = max_surfaces();
    for (int t = 0; t < side_table_count; t++) {
        surface_side_row* rows = surface_side_table[t];
        if (!rows) continue;
        side_row_free_copy(t, last);  // a spare row; empty unless something left a copy
        // Runs from the top down so that each row is copied before it is overwritten.
        for (int i = last - 1; i >= n; i--) rows[i + 1] = rows[i];
        // Row n + 1 now holds the old contents; row n is blanked without freeing anything.
        rows[n] = surface_side_row{};
    }
}

// The caller must have released row n first, as surface_delete does with side_row_free_copy,
// because the first assignment overwrites it.
static void side_rows_move_down(int n)
{
    const int last = max_surfaces();
    for (int t = 0; t < side_table_count; t++) {
        surface_side_row* rows = surface_side_table[t];
        if (!rows) continue;
        for (int i = n; i < last; i++) rows[i] = rows[i + 1];
        rows[last] = surface_side_row{};
    }
}

// When deleting, an item on surface n keeps its number and only later ones drop. A value that is a
// surface number is tested with >= n both ways, so on deletion a value of n becomes n - 1, as skip
// targets do.
static void config_items_renumber(int n, int by, bool deleting)
{
    if (!config_items) return;
    const int count = std::min(lens.config_item_count, max_config_items());
    for (int i = 0; i < count; i++) {
        config_item& c = config_items[i];
        if (deleting ? c.surface > n : c.surface >= n) c.surface += by;
        if (!item_value_is_surface(c.item_code)) continue;
        if (c.value_kind == config_value_kind::integer && c.value.i >= n) c.value.i += by;
        if (c.value_kind == config_value_kind::real && c.value.d >= n) c.value.d += by;
    }
}

// For kind 11 the surface field is left alone. For kind 1 with a subcode above 121 the wavelength
// index is treated as a second surface number. surfaces_unreferenced_check uses the same two
// conditions, so keep them in step.
static void operands_renumber(int n, int by, bool deleting)
{
    if (!operand_components) return;
    for (int i = 0; i < 2 * oprmax; i++) {
        operand_component& c = operand_components[i];
        auto moved = [&](int v) { return deleting ? v > n : v >= n; };
        if (c.kind != 11 && moved(c.surface)) c.surface = static_cast<int16_t>(c.surface + by);
        if (c.kind == 1 && c.subcode > 121 && moved(c.wavelength_index)) c.wavelength_index += by;
    }
}

// The three surface numbers of each record move independently; on deletion a number equal to n is
// kept.
static void tolerance_items_renumber(int n, int by, bool deleting)
{
    if (!user_tolerance_table) return;
    for (int i = 0; i < numugt; i++) {
        user_tolerance_record& u = user_tolerance_table[i];
        for (int32_t* v : {&u.ugt_fsn, &u.ugt_lsn, &u.ugt_tosn})
            if (deleting ? *v > n : *v >= n) *v += by;
    }
}

// Puts an empty surface at n and moves the old surface n and all later ones up by one. With image
// surface 5 and n = 3, records 5, 4, 3 go to 6, 5, 4 and record 3 is cleared. References are
// raised while the records still sit at their old places.
int surface_insert(int n)
{
    if (!surfaces || n < 1 || n > lens.imsnbr) {
        return fail(msg_surface_out_of_range, n);
    }
    // max_surfaces() is itself a usable index, so the image surface may move onto it but not past
    // it.
    if (lens.imsnbr + 1 > max_surfaces()) {
        return fail(msg_too_many_surfaces, max_surfaces());
    }

    // Group position of the surface now at n; non-sequential order references move.
    int p = 0;
    // Read before the records move. An offset p of 0 means that n is ungrouped or is the first
    // surface of its group; the new surface then stays outside the group.
    const uint8_t group_kind = surfaces[n].grptype;
    if (group_kind != 0) {
        const int first = group_first_surface(n);
        p = n - first;
        // Order references count from the first surface of the group, so they are compared with p
        // and not with n. In a group starting at 4, inserting at 6 gives p = 2, and active
        // references of 2 or more go up by one.
        if (group_kind == 1 && p > 0) {
            for (int i = first + 1;
                 i <= lens.imsnbr && surfaces[i].grpcode == group_position::member; i++) {
                surface_record& s = surfaces[i];
                if (s.nsq_act_ord == 1 && s.nsq_gsn_ord >= p) s.nsq_gsn_ord++;
                if (s.nsq_act_ref == 1 && s.nsq_gsn_ref >= p) s.nsq_gsn_ref++;
            }
        }
    }

    // Boundary vertices of earlier surfaces that lie on the moving ones.
    boundary_renumber(n, 0);

    // References inside every surface (also those before n that point past it), then
    // the records move up.
    for (int i = 0; i <= lens.imsnbr; i++) renumber_refs_for_insert(surfaces[i], n);
    // Copied from the image surface downwards, so no record is overwritten before it has been
    // moved.
    for (int i = lens.imsnbr; i >= n; i--) surface_copy(i, i + 1);

    // 4 - 8. Counts, skip targets and lens-wide surfaces.
    lens.imsnbr += 1;
    // Skip targets are not part of renumber_refs_for_insert; this pass runs after the move and up
    // to the raised image number, so the moved image record is covered too.
    for (int i = 0; i <= lens.imsnbr; i++) shift_if(surfaces[i].skp, n, 1);
    shift_if(lens.ast, n, 1);
    shift_if(lens.rfs, n, 1);
    // A value of 1 stays when inserting at 1, so it then names the new surface.
    if (!(lens.gcs == 1 && n == 1)) shift_if(lens.gcs, n, 1);
    if (lens.drawing_conditions) {
        shift_if(lens.drawing_conditions->dlfs, n, 1);
        shift_if(lens.drawing_conditions->dlls, n, 1);
    }
    tolerance_items_renumber(n, 1, false);

    // 9 - 13. Global variables, configuration items, side tables, the new surface.
    globaldata_resize();
    config_items_renumber(n, 1, false);
    side_rows_move_up(n);
    surface_clear(n);
    // The cleared record has lost its group marks. With p above 0 the new surface lies behind the
    // first surface of the group, even when n was the leaving one, so it joins as a member.
    if (p > 0) {
        surfaces[n].grptype = group_kind;
        surfaces[n].grpcode = group_position::member;
    }

    // 14 - 17. Media, variables and operands.
    lens.media_changed = 1;
    // last_variable is the index of the last entry, not a count, hence the inclusive test.
    if (variable_table)
        for (int i = 0; i <= last_variable && i < variable_capacity; i++)
            shift_if(variable_table[i].surface, n, 1);
    operands_renumber(n, 1, false);
    if (oprmax > 0) {
        operand_plan_stale = 1;
        operand_eval_plan();
    }
    return 0;
}

// ---- Deletion ----

// Follows a chain of medium pickups from surface n to the surface that holds the medium.
static int medium_pickup_end(int n)
{
    // The step limit ends a ring of pickups, and a pickup of itself or of an invalid surface stops
    // the walk. The surface returned can then still be a pickup, which resolve_medium_pickup turns
    // into air.
    int s = n;
    for (int steps = 0; steps <= max_surfaces() && surface_index_valid(s) &&
                        surfaces[s].gltyp == medium_kind::pickup;
         steps++) {
        const int next = surfaces[s].glpksn;
        if (next == s || !surface_index_valid(next)) break;
        s = next;
    }
    return s;
}

// A medium pickup of the deleted surface n takes the medium at the end of the chain itself.
static void resolve_medium_pickup(int j, int n)
{
    // Needs record n and the old numbering, so it runs before renumber_refs_for_delete. If surface
    // 2 picks up from 4 and 4 from 6, deleting 4 gives surface 2 the medium of 6.
    surface_record& s = surfaces[j];
    const surface_record& e = surfaces[medium_pickup_end(n)];
    const int kind = e.gltyp == medium_kind::pickup ? int(medium_kind::air) : int(e.gltyp);
    char name[11];
    std::memcpy(name, e.gltyp == medium_kind::pickup ? "AIR       " : e.glass_name, 11);
    name[10] = '\0';
    // Table and model glasses are shared records of the used-glass table: setting them
    // again would rebuild their values from the running command, so the surface only
    // takes the kind and the name, and the lens update finds the record by name.
    const bool tabulated = kind == 0 || kind == 3;
    // The fields are also written directly when surface_set_glass refuses, for example because the
    // glass is an optimisation variable; otherwise the surface would go on picking up from a
    // deleted one.
    if (tabulated || surface_set_glass(j, kind, name, 0) != 0) {
        s.gltyp = static_cast<uint8_t>(kind);
        glass_name_store(s.glass_name, name);
        s.glpksn = 0;
        // Matches the expansion that surface_set_glass gives these two kinds.
        if (tabulated) s.tce = 0.0;
    }
}

// Resolves or lowers the references of surface j to the deleted surface n and beyond.
static void renumber_refs_for_delete(int j, int n)
{
    surface_record& s = surfaces[j];

    // No pickup of n itself is left here, since surface_delete has resolved them all before this
    // pass.
    if (s.glpksn > n) s.glpksn--;

    // An active pickup of n is ended; under another curvature type the same number is only a
    // leftover and is zeroed.
    if ((s.cvtyp == curvature_kind::pickup_plus || s.cvtyp == curvature_kind::pickup_minus) &&
        s.cvpksn == n)
        surface_clear_curvature_pickup(j);
    else if (s.cvpksn == n) s.cvpksn = 0;
    else if (s.cvpksn > n) s.cvpksn--;

    // A pickup or a solve that measures from the deleted surface cannot stay.
    if (s.thtyp != thickness_kind::none && (s.thpksn1 == n || s.thpksn2 == n)) {
        // Relies on the order of the thickness kinds: pickups come up to distance_pickup_minus and
        // solves after it. A new kind must be placed accordingly.
        if (s.thtyp <= thickness_kind::distance_pickup_minus) surface_clear_thickness_pickup(j);
        else surface_clear_thickness_solve(j);
    }
    // Zeroing must come before lowering: with n = 4, a reference to 5 lowered first would become 4
    // and then be wiped as if it named the deleted surface.
    if (s.thpksn1 == n) s.thpksn1 = 0;
    if (s.thpksn2 == n) s.thpksn2 = 0;
    if (s.thpksn1 > n) s.thpksn1--;
    if (s.thpksn2 > n) s.thpksn2--;

    if (s.aptyp == aperture_kind::pickup && s.appksn == n) surface_clear_aperture_pickup(j);
    if (s.appksn == n) s.appksn = 0;
    else if (s.appksn > n) s.appksn--;

    // The decenter record stays with its own values and loses only its pickup, whereas return and
    // global coordinate records that pick up from n are freed whole.
    if (s.decenter) {
        decenter_record& d = *s.decenter;
        if (d.pickup_source == n) d.pickup_source = d.pickup_sign = 0;
        else if (d.pickup_source > n) d.pickup_source--;
    }
    // Walks over the addresses of the two pointers so that the surface's own pointer is nulled
    // after the free.
    for (decenter_record** rec : {&s.return_coords, &s.global_coords}) {
        if (!*rec) continue;
        if ((*rec)->pickup_source == n) {
            mem_free(*rec);
            *rec = nullptr;
        } else if ((*rec)->pickup_source > n) {
            (*rec)->pickup_source--;
        }
    }
    if (s.special_apertures) {
        for (int k = 0; k < s.numsap; k++) {
            special_aperture_entry& e = s.special_apertures[k];
            // The number and the letter name the picked-up aperture together, so both are reset.
            if (e.pickup_surface == n) {
                e.pickup_surface = 0;
                e.pickup_letter = ' ';
            } else if (e.pickup_surface > n) {
                e.pickup_surface--;
            }
        }
    }
    if (s.diffractive) {
        // Diffractive data picked up from n is dropped. The procedure is unbound first because the
        // binding is reached through the record.
        if (s.diffractive->dfcsn == n) {
            unbind_doe_proc(s.diffractive);
            mem_free(s.diffractive);
            s.diffractive = nullptr;
        } else if (s.diffractive->dfcsn > n) {
            s.diffractive->dfcsn--;
        }
    }
}

int surface_delete(int n)
{
    // Surface 0 cannot be deleted, and at least one surface must remain after it. Everything that
    // still needs record n, such as groups, pickups and owned data, is handled before the records
    // move down.
    if (!surfaces || n < 1 || n > lens.imsnbr || lens.imsnbr < 2) {
        return fail(msg_surface_out_of_range, n);
    }

    // Groups.
    surface_record& sn = surfaces[n];
    if (sn.grptype != group_kind::none) {
        const int first = group_first_surface(n);
        const int p = n - first;
        bool dissolved = false;
        if (sn.grpcode != group_position::member) {
            // In a group of surfaces 4 to 7, deleting 4 (p = 0) dissolves the group, while
            // deleting 7 (p = 3) makes surface 6 the leaving one. With p = 1 only the first
            // surface would remain, so the group is dissolved too.
            if (p < 2) {
                group_dissolve(n);
                dissolved = true;
            } else {
                surface_record& prev = surfaces[n - 1];
                prev.grpcode = group_position::leaves;
                if (sn.grptype == group_kind::nonsequential) {
                    prev.nsq_act_ord = prev.nsq_con_ord = prev.nsq_act_ref = prev.nsq_con_ref = 0;
                    prev.nsq_gsn_ord = prev.nsq_gsn_ref = prev.nsq_hnb_ord = prev.nsq_hnb_ref = 0;
                }
            }
        }
        if (!dissolved && sn.grptype == group_kind::nonsequential && p > 0) {
            // With p = 2, an order reference to offset 2 is switched off and one to offset 3
            // becomes 2.
            for (int i = first + 1;
                 i <= lens.imsnbr && surfaces[i].grpcode == group_position::member; i++) {
                surface_record& s = surfaces[i];
                if (s.nsq_act_ord == 1) {
                    if (s.nsq_gsn_ord == p) s.nsq_act_ord = s.nsq_gsn_ord = 0;
                    else if (s.nsq_gsn_ord > p) s.nsq_gsn_ord--;
                }
                if (s.nsq_act_ref == 1) {
                    if (s.nsq_gsn_ref == p) s.nsq_act_ref = s.nsq_gsn_ref = 0;
                    else if (s.nsq_gsn_ref > p) s.nsq_gsn_ref--;
                }
            }
        }
    }

    // 2 - 3. Boundary vertices and references in every other surface.
    boundary_renumber(n, 1);
    // A separate pass, because medium_pickup_end follows chains by the old numbers. When deleting
    // 4 with a chain 4, 6, 8, a source in surface 6 already lowered to 7 would lead to the wrong
    // medium.
    for (int j = 0; j <= lens.imsnbr; j++)
        if (j != n && surfaces[j].gltyp == medium_kind::pickup && surfaces[j].glpksn == n)
            resolve_medium_pickup(j, n);
    for (int j = 0; j <= lens.imsnbr; j++)
        if (j != n) renumber_refs_for_delete(j, n);

    // Lens-array bracket.
    if (sn.array_mark == array_bracket::starts) {
        // An array needs both brackets, so deleting the starting surface also clears the next end
        // mark. The channels go first, since they are reached through the record, and the pointer
        // is nulled so that the later release finds nothing.
        sn.array_mark = array_bracket::none;
        mem_free(sn.lens_array ? sn.lens_array->channels : nullptr);
        mem_free(sn.lens_array);
        sn.lens_array = nullptr;
        for (int i = n + 1; i <= lens.imsnbr; i++)
            if (surfaces[i].array_mark == array_bracket::ends) {
                surfaces[i].array_mark = array_bracket::none;
                break;
            }
    } else if (sn.array_mark == array_bracket::ends) {
        // Deleting the end removes the whole array: the nearest start before it loses its mark,
        // channels and record.
        sn.array_mark = array_bracket::none;
        for (int i = n - 1; i >= 0; i--)
            if (surfaces[i].array_mark == array_bracket::starts) {
                surfaces[i].array_mark = array_bracket::none;
                lens_array_record*& a = surfaces[i].lens_array;
                if (a) mem_free(a->channels);
                mem_free(a);
                a = nullptr;
                break;
            }
    }

    // Skip targets.
    for (int i = 0; i <= lens.imsnbr; i++)
        if (surfaces[i].skp >= n) surfaces[i].skp--;

    // The surface's own data and configuration copies.
    for (int t = 0; t < side_table_count; t++)
        if (surface_side_table[t]) side_row_free_copy(t, n);
    // Read before the surface data is released; the spline pair belongs to the lens and not to the
    // surface, so it is freed separately.
    const bool pair_start = sn.cvtyp == curvature_kind::spline_pair_first;
    surface_free_data(n);
    if (pair_start) {
        mem_free(lens.spline_pair);
        lens.spline_pair = nullptr;
    }

    // 7 and 12. Records and side-table rows move down; the old image record becomes a spare.
    const int old_image = lens.imsnbr;
    // Runs upwards, so each record is read before it is overwritten. When the image surface itself
    // is deleted the loop does nothing, and the surface before it becomes the image.
    for (int i = n; i < old_image; i++) surface_copy(i + 1, i);
    side_rows_move_down(n);
    surface_clear(old_image);

    // 8 - 11. Lens-wide surfaces, drawing limits, tolerance and configuration items.
    if (lens.ast > n) lens.ast--;
    // Numbers equal to n are kept here, unlike skip targets, which drop to n - 1.
    if (lens.rfs > n) lens.rfs--;
    if (lens.gcs > n && lens.gcs > 1) lens.gcs--;
    lens.imsnbr -= 1;
    if (lens.drawing_conditions) {
        if (lens.drawing_conditions->dlfs > n) lens.drawing_conditions->dlfs--;
        if (lens.drawing_conditions->dlls > n) lens.drawing_conditions->dlls--;
    }
    tolerance_items_renumber(n, -1, true);
    globaldata_resize();
    config_items_renumber(n, -1, true);

    // Variables of the deleted surface go; the others follow their surfaces.
    operand_plan_valid = 0;
    if (variable_table) {
        // Runs backwards so that closing a gap moves only entries already checked, even when
        // several variables belong to n. varnbr drops with each removal but not below 1.
        for (int i = std::min(last_variable, variable_capacity - 1); i >= 0; i--) {
            if (variable_table[i].surface != n) continue;
            for (int k = i; k < last_variable; k++) variable_table[k] = variable_table[k + 1];
            last_variable--;
            if (varnbr > 1) varnbr--;
        }
        // No variable of surface n is left, so testing for later surfaces is enough.
        for (int i = 0; i <= last_variable; i++)
            if (variable_table[i].surface > n) variable_table[i].surface--;
        sort_variables();
    }

    // Operands.
    operands_renumber(n, -1, true);
    // The plan is only marked here, whereas surface_insert also evaluates it at once.
    if (oprmax > 0) operand_plan_stale = 1;
    return 0;
}

// ---- Boundary data ----

void boundary_renumber(int n, uint8_t deleting)
{
    // References are relative: holder s with value r means surface s + r. Without a set limit only
    // holders before n are visited, since a later holder moves together with the surfaces after
    // it. Must run while records have their old numbers.
    const int limit = lens.renumber_limit >= 1 ? lens.renumber_limit : n;
    for (int s = 1; s < limit && s <= max_surfaces(); s++) {
        boundary_record* b = surfaces[s].boundary;
        if (!b || !b->vertices) continue;
        bool detached = false;
        for (int v = 0; v < b->vertex_count; v++) {
            int32_t& r = b->vertices[v].surface_ref;
            if (r < 0) continue;
            if (!deleting) {
                // Holder 3 with value 4 means surface 7. Inserting at 5 makes the value 5, which
                // is surface 8; deleting 5 makes it 3, which is surface 6; deleting 7 detaches the
                // vertex.
                if (r + s >= n) r += 1;
            } else if (r + s == n) {
                r = -1;
                detached = true;
            } else if (r + s > n) {
                r -= 1;
            }
        }
        if (!detached || !b->faces) continue;
        // A face that uses a detached vertex is emptied by a 0 in its first place, which ends its
        // list. The face count stays, so readers must accept empty faces.
        for (int f = 0; f < b->face_count; f++) {
            boundary_face& face = b->faces[f];
            for (int k = 0; k < 4 && face.v[k] != 0; k++) {
                const int index = face.v[k] < 0 ? -face.v[k] : face.v[k];
                if (index <= b->vertex_count && b->vertices[index - 1].surface_ref < 0) {
                    face.v[0] = 0;
                    break;
                }
            }
        }
    }
}

// ---- Groups ----

int group_first_surface(int n)
{
    // 0 is the answer for an ungrouped or invalid surface, so callers test the group type first
    // when that matters.
    if (!surface_index_valid(n) || surfaces[n].grptype == group_kind::none) return 0;
    for (int i = n; i >= 0; i--)
        if (surfaces[i].grptype == group_kind::none ||
            surfaces[i].grpcode == group_position::enters)
            return i;
    return 0;
}

int group_last_surface(int n)
{
    // If no leaving surface closes the group, the last member found is returned, or n itself when
    // no member follows.
    if (!surface_index_valid(n) || surfaces[n].grptype == group_kind::none) return 0;
    if (surfaces[n].grpcode == group_position::leaves) return n;
    int i = n + 1;
    while (i <= lens.imsnbr && surfaces[i].grptype != group_kind::none &&
           surfaces[i].grpcode == group_position::member)
        i++;
    if (i <= lens.imsnbr && surfaces[i].grptype != group_kind::none &&
        surfaces[i].grpcode == group_position::leaves)
        return i;
    return i - 1;
}

void group_selection_clear()
{
    lens.group_entry_last = 0;
    lens.group_entry_first = 0;
    lens.group_entry_kind = 0;
    flag_clear(flag::group_entry);
    flag_clear(flag::nonsequential_group_entry);
}

void group_dissolve(int n)
{
    if (!surface_index_valid(n) || surfaces[n].grptype == group_kind::none) return;
    // Both ends are found before any mark is cleared, because the two helpers read those marks.
    const int f = group_first_surface(n);
    const int l = group_last_surface(n);
    const bool nonsequential = surfaces[f].grptype == group_kind::nonsequential;
    // The service pointer may be unset, in which case this step is skipped. The first surface is
    // left out, as it is when null coordinates are dropped below.
    if (nonsequential && lens_update_service.surface_decenter_tilt_from_global)
        for (int s = f + 1; s <= l; s++)
            lens_update_service.surface_decenter_tilt_from_global(s, 0);
    mem_free(surfaces[f].group);
    surfaces[f].group = nullptr;
    for (int s = f; s <= l; s++) {
        surface_record& r = surfaces[s];
        r.grpcode = group_position::none;
        r.grptype = group_kind::none;
        if (nonsequential) {
            r.eli = 0;
            r.nsq_act_ord = r.nsq_con_ord = r.nsq_act_ref = r.nsq_con_ref = 0;
            r.nsq_gsn_ord = r.nsq_gsn_ref = r.nsq_hnb_ord = r.nsq_hnb_ref = 0;
            if (s > f) surface_drop_null_coordinates(s, 0);
        }
        // Values bound to an element become ordinary ones of the same sort, so an element catalog
        // glass ends as a catalog glass and keeps its name.
        if (r.cvtyp == curvature_kind::element_bound) r.cvtyp = curvature_kind::none;
        if (r.thtyp == thickness_kind::element_bound) r.thtyp = thickness_kind::none;
        if (r.aptyp == aperture_kind::element_bound) r.aptyp = aperture_kind::given;
        if (r.gltyp == medium_kind::element_catalog_glass) r.gltyp = medium_kind::catalog_glass;
        else if (r.gltyp == medium_kind::element_air) r.gltyp = medium_kind::air;
        // Only the first two characters are tested, so any note that starts with them is removed.
        if (r.note_text && std::strncmp(r.note_text, "MG", 2) == 0) {
            mem_free(r.note_text);
            r.note_text = nullptr;
        }
    }
    // A group entry that refers to this group ends with it; one for another group is left alone.
    if (f == lens.group_entry_first) group_selection_clear();
}

int array_end_surface(int n)
{
    if (!surface_index_valid(n) || surfaces[n].array_mark != array_bracket::starts) return 0;
    // The image surface is not searched; 0 means that no end was found.
    for (int i = n; i <= lens.imsnbr - 1; i++)
        if (surfaces[i].array_mark == array_bracket::ends) return i;
    return 0;
}

// ---- Checks before deleting ----

int surfaces_unreferenced_check(int a, int b)
{
    // With b below a only surface a is checked. The first reference found is reported, and
    // surface_delete does not run this check itself.
    b = std::max(a, b);
    const int items = config_items ? std::min(lens.config_item_count, max_config_items()) : 0;
    for (int s = a; s <= b; s++) {
        for (int i = 0; i < items; i++)
            if (config_items[i].surface == s) {
                return fail(msg_surface_used_configuration_item_cannot, s);
            }
        if (!operand_components) continue;
        for (int i = 0; i < 2 * oprmax; i++) {
            const operand_component& c = operand_components[i];
            if ((c.kind != 11 && c.surface == s) ||
                (c.kind == 1 && c.subcode > 121 && c.wavelength_index == s)) {
                return fail(msg_surface_used_optimisation_operand_cannot, s);
            }
        }
    }
    return 0;
}

// ---- Wavelength table around a lens-file insertion ----

static double* saved_wavelengths = nullptr;
// Runs parallel to saved_wavelengths; the two are allocated and freed together.
static double* saved_weights = nullptr;
static int saved_wavelength_count = 0;

int wavelengths_save_restore(uint8_t restore)
{
    // There is a single saved copy, so a second save discards the first.
    if (!restore) {
        mem_free(saved_wavelengths);
        mem_free(saved_weights);
        saved_wavelengths = saved_weights = nullptr;
        saved_wavelength_count = 0;
        // At least one element, so a lens without wavelengths still yields a non-null copy that
        // marks the save as done.
        const int n = std::max(lens.numw, 1);
        saved_wavelengths = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        saved_weights = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        if (!saved_wavelengths || !saved_weights) {
            mem_free(saved_wavelengths);
            mem_free(saved_weights);
            saved_wavelengths = saved_weights = nullptr;
            return msg_no_memory;
        }
        for (int i = 0; i < lens.numw; i++) {
            saved_wavelengths[i] = wavelengths[i].wavelength;
            saved_weights[i] = wavelengths[i].weight;
        }
        saved_wavelength_count = lens.numw;
        return 0;
    }
    if (!saved_wavelengths) return 0;  // nothing saved
    lens.numw = std::min(saved_wavelength_count, max_wavelengths());
    for (int i = 0; i < lens.numw; i++) {
        wavelengths[i].wavelength = saved_wavelengths[i];
        wavelengths[i].weight = saved_weights[i];
    }
    // A restore uses up the copy, so a second one changes nothing.
    mem_free(saved_wavelengths);
    mem_free(saved_weights);
    saved_wavelengths = saved_weights = nullptr;
    saved_wavelength_count = 0;
    return 0;
}
