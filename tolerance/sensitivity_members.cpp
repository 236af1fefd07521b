// The per-item routines of a sensitivity run: each toleranced surface or user tolerance item
// of the run's kind is moved to its tolerance side through the perturbation of the change
// tables (the same lens change, the same temporary surfaces, the same exact restore), the
// eighteen quantities are evaluated into its row, and the lens is put back.
#include <cmath>
#include <vector>

#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "raytrace/geometry/global_coords.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "tolerance/perturbation.h"
#include "tolerance/sensitivity.h"
#include "tolerance/tolerance_records.h"

namespace {

// The item code of command number id, or 0.
int code_of(int id)
{
    switch (id) {
    case 1513: return tol_item::rdt;
    case 1514: return tol_item::spt;
    case 1515: return tol_item::irt;
    case 1516: return tol_item::cct;
    case 1517: return tol_item::tht_air;
    case 1518: return tol_item::tht_glass;
    case 1519: return tol_item::rnt;
    case 1520: return tol_item::dct;
    case 1521: return tol_item::tlt;
    case 1522: return tol_item::dzt;
    case 1523: return tol_item::cdy;
    case 1524: return tol_item::caa;
    case 1525: return tol_item::cca;
    case 1545: return tol_item::ugt_dcz;
    case 1546: return tol_item::ugt_dcy;
    case 1547: return tol_item::ugt_tla;
    default: return 0;
    }
}

// The user tolerance item kind a code 21..26 belongs to.
int item_kind(int code)
{
    static constexpr int kinds[6] = {1, 1, 2, 3, 3, 4};
    return kinds[code - tol_item::ugt_dcy];
}

void mark_row_failed(int i)
{
    for (tol_sens_record& r : tol_sens_records) {
        r.deltas[i] = 0.0;
        r.failed[i] = 1;
    }
}

}  // namespace

void tol_sens_perturb(int id, int first, int last)
{
    const int code = code_of(id);
    if (code == 0 || tol_sens_count == 0) return;
    const bool items = code >= tol_item::ugt_dcy;
    std::vector<int> marks;
    if (code >= tol_item::cdy && code <= tol_item::ccb) {
        marks.assign(static_cast<size_t>(lens.imsnbr + 1), element_mark::none);
        mark_lens_elements(marks.data(), lens.imsnbr);
    }
    const int rows = items ? numugt : lens.imsnbr + 1;
    bool framed = false, stop = false;
    for (int i = 0; i < tol_sens_count; ++i) {
        if (i >= rows || stop) {
            tol_sens_computed[i] = 0;
            continue;
        }
        const int where = items ? user_tolerance_table[i].ugt_fsn : i;
        bool selected = where >= first && where <= last;
        if (items) selected = selected && user_tolerance_table[i].ugt_type == item_kind(code);
        if (selected && !marks.empty()) {
            const int m = marks[static_cast<size_t>(i)];
            selected =
                m == element_mark::first || (code != tol_item::cdy && m == element_mark::last);
        }
        if (!selected) {
            tol_sens_computed[i] = 0;
            continue;
        }
        if (tol_sens_computed[i]) continue;
        tol_perturbation p;
        const int r =
            tol_perturbation_begin(p, code, i, marks.empty() ? nullptr : marks.data(), code);
        if (r == tol_not_perturbed) {
            tol_sens_computed[i] = 0;
            continue;
        }
        if (r != 0) {
            // Lens full (-3598 formatted) or no memory: nothing changed; no later row is done.
            report_error(r);
            tol_sens_computed[i] = 0;
            stop = true;
            continue;
        }
        framed = framed || !p.coordinates.empty();
        tol_perturbation_side(p, 1);
        if (tol_perturbation_update(p) == 0) {
            tol_sens_evaluate(i);
        } else {
            mark_row_failed(i);
        }
        tol_perturbation_undo(p);
        tol_sens_computed[i] = 1;
    }
    lens.media_changed = 1;
    lens.lens_changed = 1;
    if (lens_update(nullptr) == 0 && framed) compute_global_coordinates(lens.imsnbr);
}
