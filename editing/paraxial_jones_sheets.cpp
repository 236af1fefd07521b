// The sheets of the small records of the current surface: the paraxial lens values (pfl,
// pfm) and the Jones matrix. Each makes its record on opening when the surface has none and
// removes it again on closing when it was never edited and holds its initial values.
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/surface_extras.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"
#include "messages/special_sheets.h"
#include "output/sheet_cells.h"

// Buttons of the paraxial lens and Jones matrix sheets.
namespace paraxial_jones_cell {
constexpr int delete_paraxial_lens = 963;
constexpr int delete_jones_matrix = 966;
}  // namespace paraxial_jones_cell

namespace {

}  // namespace

special_sheet_words paraxial_lens_sheet;
special_sheet_words jones_sheet;

namespace {

constexpr int snapshot_paraxial = -1530;
constexpr int snapshot_jones = -1532;

template <typename T>
void free_record(T*& p)
{
    mem_free(p);
    p = nullptr;
}

void edit_text(sheet_event* e, int button)
{
    if (e->item_code == button) return;
    if (char* out = sheet_event_text(e))
        std::snprintf(out, 256, "%s", format_real(command_cell_map(e->item_code, cursnbr), 2, 0));
}

void real_cell(int item, int s, double v)
{
    print_value_cell(item, s, v);
    print_text("@");
}

bool identity(const jones_record& j)
{
    return j.jaa == 1.0 && j.jpa == 0.0 && j.jab == 0.0 && j.jpb == 0.0 && j.jac == 0.0 &&
           j.jpc == 0.0 && j.jad == 1.0 && j.jpd == 0.0;
}

// The record a sheet made on opening goes again while nobody edited it and it holds its
// initial values: on leaving with Esc and on closing. 0, or the failure of the lens update.
int drop_made_profile(int s)
{
    const profile_record* p = surfaces[s].profile;
    if (paraxial_lens_sheet.changed != 0 || !p || p->pfl != 0.0 || p->pfm != 0.0) return 0;
    free_record(surfaces[s].profile);
    lens.lens_changed = 1;
    return special_sheet_update();
}

int drop_made_jones(int s)
{
    const jones_record* j = surfaces[s].jones;
    if (jones_sheet.changed != 0 || !j || !identity(*j)) return 0;
    free_record(surfaces[s].jones);
    lens.lens_changed = 1;
    return special_sheet_update();
}

}  // namespace

// ---- Paraxial lens ----

void paraxial_lens_sheet_display()
{
    const int s = cursnbr;
    const profile_record* p = surfaces[s].profile;
    set_sheet_context(1017, msg_paraxial_lens);
    print_surface_heading();
    print_text("\n");
    print_text("\n");
    print_message(msg_focal_length_pfl);
    real_cell(1037, s, p ? p->pfl : 0.0);
    print_text("\n");
    print_message(msg_magnification_pfm);
    real_cell(1038, s, p ? p->pfm : 0.0);
    print_text("\n\n");
    set_line_attribute(CELL_BUTTON | paraxial_jones_cell::delete_paraxial_lens, 0);
    print_message(msg_delete_paraxial_lens);
}

int paraxial_lens_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        special_sheet_open(paraxial_lens_sheet, snapshot_paraxial, sr.profile != nullptr);
        if (!sr.profile) {
            sr.profile = static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
            if (!sr.profile) return msg_no_memory;
            *sr.profile = profile_record{};
            // The curvature and its solve stay until a nonzero value makes the surface a
            // paraxial lens.
            lens.lens_changed = 1;
            special_sheet_update();
        }
        paraxial_lens_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made on opening and never edited is no change of the lens
        drop_made_profile(s);
        return special_sheet_close_request(snapshot_paraxial);
    case SHEET_CLOSE: {
        // a sheet covered by a nested level keeps its record for when it shows again
        const int r = e.sub_code < SHEET_COVERED ? drop_made_profile(s) : 0;
        special_sheet_close(paraxial_lens_sheet, snapshot_paraxial, e.sub_code);
        return r;
    }
    case SHEET_CELL_CURRENT: edit_text(event, 963); return 0;
    case SHEET_HAND_BACK:
        free_record(sr.profile);
        lens.lens_changed = 1;
        lens_update(nullptr);
        call_if(lens_sheet_service.close);
        return 0;
    case SHEET_VALUE_CHANGED:
        if (sr.profile && e.value_kind == VALUE_DOUBLE &&
            (e.item_code == 1037 || e.item_code == 1038)) {
            (e.item_code == 1037 ? sr.profile->pfl : sr.profile->pfm) = e.value.d;
            if (e.value.d != 0.0 && sr.cvtyp != curvature_kind::none)
                surface_set_curvature_solve(s, curvature_kind::none, 0, 0.0, sr.cv);
            lens.lens_changed = 1;
        }
        paraxial_lens_sheet.changed = 1;
        return special_sheet_rebuild(paraxial_lens_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, paraxial_lens_sheet_display);
    default: return 0;
    }
}

// ---- Jones matrix ----

void jones_sheet_display()
{
    const int s = cursnbr;
    const jones_record* j = surfaces[s].jones;
    if (!j) return;
    set_sheet_context(1018, msg_jones_matrix);
    print_surface_heading();
    print_text("\n");
    print_text("\n");
    print_message(msg_amplitude_phase);
    const double v[8] = {j->jaa, j->jpa, j->jab, j->jpb, j->jac, j->jpc, j->jad, j->jpd};
    for (int row = 0; row < 2; ++row) {
        print_text("      ");
        for (int k = 0; k < 2; ++k) {
            const int n = row * 2 + k;  // element A, B, C, D
            if (k == 1) print_text(" |      ");
            print_message(msg_1071, 65 + n);
            print_text(" | ");
            real_cell(1078 + 2 * n, s, v[2 * n]);
            print_text(" | ");
            real_cell(1079 + 2 * n, s, v[2 * n + 1]);
        }
        print_text(" |\n");
    }
    print_text("\n");
    set_line_attribute(CELL_BUTTON | paraxial_jones_cell::delete_jones_matrix, 0);
    print_message(msg_delete_jones_matrix);
}

int jones_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& sr = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        special_sheet_open(jones_sheet, snapshot_jones, sr.jones != nullptr);
        if (!sr.jones) {
            sr.jones = static_cast<jones_record*>(mem_alloc_array(1, sizeof(jones_record)));
            if (!sr.jones) return msg_no_memory;
            *sr.jones = jones_record{};
            sr.jones->jaa = sr.jones->jad = 1.0;
            lens.lens_changed = 1;
            special_sheet_update();
        }
        jones_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        // the record made on opening and never edited is no change of the lens
        drop_made_jones(s);
        return special_sheet_close_request(snapshot_jones);
    case SHEET_CLOSE: {
        // a sheet covered by a nested level keeps its record for when it shows again
        const int r = e.sub_code < SHEET_COVERED ? drop_made_jones(s) : 0;
        special_sheet_close(jones_sheet, snapshot_jones, e.sub_code);
        return r;
    }
    case SHEET_CELL_CURRENT: edit_text(event, 966); return 0;
    case SHEET_HAND_BACK:
        free_record(sr.jones);
        lens.lens_changed = 1;
        call_if(lens_sheet_service.close);
        return 0;
    case SHEET_VALUE_CHANGED:
        if (sr.jones && e.value_kind == VALUE_DOUBLE && e.item_code >= 1078 &&
            e.item_code <= 1085) {
            jones_record& j = *sr.jones;
            double* fields[8] = {&j.jaa, &j.jpa, &j.jab, &j.jpb, &j.jac, &j.jpc, &j.jad, &j.jpd};
            const bool amplitude = (e.item_code - 1078) % 2 == 0;
            // a negative amplitude is ignored; a phase takes any value
            if (!amplitude || e.value.d >= 0.0) {
                *fields[e.item_code - 1078] = e.value.d;
                lens.lens_changed = 1;
            }
        }
        jones_sheet.changed = 1;
        return special_sheet_rebuild(jones_sheet_display);
    case SHEET_COMMAND_LINE: return special_sheet_typed(e, jones_sheet_display);
    default: return 0;
    }
}
