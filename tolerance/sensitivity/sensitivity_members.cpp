// The per-item routines of a sensitivity run: each toleranced surface or user tolerance item
// of the run's kind is moved to its tolerance side through the perturbation of the change
// tables (the same lens change, the same temporary surfaces, the same exact restore), the
// eighteen quantities are evaluated into its row, and the lens is put back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/global_coords.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "optim/forked_workers.h"
#include "tolerance/perturbation.h"
#include "tolerance/sensitivity/sensitivity.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"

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
    for (tol_sens_record& r : tol_sens.records) {
        r.deltas[i] = 0.0;
        r.failed[i] = 1;
    }
}

}  // namespace

namespace {

// What one item's worker returns through shared memory: the result of moving it, whether it
// made private coordinate records, and its row of the eighteen quantities.
struct item_result {
    int32_t moved;
    uint8_t framed;
    uint8_t failed[sens_q::count];
    double deltas[sens_q::count];
};

// Item i moved to its tolerance side, evaluated and put back; its row is copied into out. The
// lens is brought up to date again after each item, so that the next one starts from what the
// update makes of the nominal lens (the clear apertures that a fringe count or an edge tilt
// reads, say) and not from what it made of this item's change: each row is then the same
// whichever items ran before it, in this process or in a worker.
void compute_item(int code, int i, const int* marks, item_result& out)
{
    tol_perturbation p;
    out.moved = tol_perturbation_begin(p, code, i, marks, code);
    if (out.moved != 0) return;
    out.framed = !p.coordinates.empty();
    tol_perturbation_side(p, 1);
    if (tol_perturbation_update(p) == 0) tol_sens_evaluate(i);
    else mark_row_failed(i);
    tol_perturbation_end(p);
    for (int q = 0; q < sens_q::count; ++q) {
        out.deltas[q] = tol_sens.records[q].deltas[i];
        out.failed[q] = tol_sens.records[q].failed[i];
    }
}

}  // namespace

void tol_sens_perturb(int id, int first, int last)
{
    const int code = code_of(id);
    if (code == 0 || tol_sens.count == 0) return;
    const bool items = code >= tol_item::ugt_dcy;
    std::vector<int> marks;
    if (code >= tol_item::cdy && code <= tol_item::ccb) {
        marks.assign(static_cast<size_t>(lens.imsnbr + 1), element_mark::none);
        mark_lens_elements(marks.data(), lens.imsnbr);
    }
    const int rows = items ? numugt : lens.imsnbr + 1;
    // The rows to compute: selected by the run and not kept from an earlier one.
    std::vector<int> todo;
    for (int i = 0; i < tol_sens.count; ++i) {
        if (i >= rows) {
            tol_sens.computed[i] = 0;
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
        if (!selected) tol_sens.computed[i] = 0;
        else if (!tol_sens.computed[i]) todo.push_back(i);
    }

    // Every item starts from the nominal lens and changes nothing another item reads, so the
    // items run in forked workers, each on a private copy of the lens, and come back by index.
    const int n = static_cast<int>(todo.size());
    const size_t bytes = sizeof(item_result) * static_cast<size_t>(std::max(n, 1));
    auto* results = static_cast<item_result*>(shared_block_alloc(bytes));
    forked_tasks tasks;
    bool ok = results && forked_tasks_alloc(tasks, n);
    const int* mark_data = marks.empty() ? nullptr : marks.data();
    if (ok) {
        int workers = tol_sens.worker_count > 0 ? tol_sens.worker_count : trace_thread_count();
        if (tol_sens.road == tol_sens_road_kind::command_thread) workers = 1;
        if (tol_sens.road == tol_sens_road_kind::forked) workers = std::max(workers, 2);
        // An item gives the same row in any process, so one that a stalled worker holds may be
        // computed again on the command thread.
        tasks.repeatable = true;
        tasks.expected_task_seconds = tol_sens.evaluation_seconds;
        forked_tasks_run(
            tasks, workers, tol_sens.road == tol_sens_road_kind::chosen,
            [&](int j) {
                compute_item(code, todo[static_cast<size_t>(j)], mark_data,
                             results[static_cast<size_t>(j)]);
                return uint8_t{1};
            },
            [](int) {}, forked_stop{});
        tol_sens.last_processes = std::max(tasks.workers_used, 1);
    }
    bool framed = false, stop = !ok;
    if (!ok) report_error(msg_no_memory);
    for (int j = 0; j < n; ++j) {
        const int i = todo[static_cast<size_t>(j)];
        const item_result& r = results ? results[static_cast<size_t>(j)] : item_result{};
        if (stop || r.moved == tol_not_perturbed) {
            tol_sens.computed[i] = 0;
            continue;
        }
        if (r.moved != 0) {
            // Lens full (-3598 formatted) or no memory: nothing changed; no later row is done.
            report_error(r.moved);
            tol_sens.computed[i] = 0;
            stop = true;
            continue;
        }
        framed = framed || r.framed;
        for (int q = 0; q < sens_q::count; ++q) {
            tol_sens.records[q].deltas[i] = r.deltas[q];
            tol_sens.records[q].failed[i] = r.failed[q];
        }
        tol_sens.computed[i] = 1;
    }
    forked_tasks_free(tasks);
    shared_block_free(results, bytes);
    lens.media_changed = 1;
    lens.lens_changed = 1;
    if (lens_update(nullptr) == 0 && framed) compute_global_coordinates(lens.imsnbr);
}
