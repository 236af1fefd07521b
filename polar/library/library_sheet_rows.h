// The row operations that the film-material sheet and the coating sheet share: a table of
// rows whose storage (its size) may exceed the rows in use, with insert, delete, copy, paste
// and reverse on the rows that a sheet event selects. The operations never touch a row
// outside the rows in use, and deleting every row leaves one empty row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "output/sheet_cells.h"
#include "messages/runtime_tables.h"

template <class Row>
struct library_sheet_table {
    std::vector<Row>& rows;  // the storage; rows.size() is the capacity
    int& count;              // rows in use, at least 1 while the sheet is open
    std::size_t grow_step;   // rows added when the storage is full
    Row empty;               // what a new or emptied row holds
};

// The rows an event selects, inside the rows in use: [*first, *last]. A range that runs to the
// end (last_row -1) ends at the last row in use.
inline void library_sheet_selection(const sheet_event& e, int count, int* first, int* last)
{
    int a = e.first_row, b = e.last_row < 0 ? count - 1 : e.last_row;
    if (a > b) std::swap(a, b);
    *first = std::clamp(a, 0, std::max(count - 1, 0));
    *last = std::clamp(b, *first, std::max(count - 1, 0));
}

// Makes room for n more rows in use; false when there is no memory (nothing changed).
template <class Row>
bool library_rows_reserve(library_sheet_table<Row>& t, std::size_t n)
{
    const std::size_t needed = static_cast<std::size_t>(t.count) + n;
    if (needed <= t.rows.size()) return true;
    const std::size_t steps = (needed - t.rows.size() + t.grow_step - 1) / t.grow_step;
    try {
        t.rows.resize(t.rows.size() + steps * t.grow_step, t.empty);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Inserts the rows before row `at` (0 to count). False when there is no memory.
template <class Row>
bool library_rows_insert(library_sheet_table<Row>& t, int at, const std::vector<Row>& rows)
{
    if (rows.empty()) return true;
    if (!library_rows_reserve(t, rows.size())) return false;
    at = std::clamp(at, 0, t.count);
    const auto begin = t.rows.begin();
    std::move_backward(begin + at, begin + t.count, begin + t.count + rows.size());
    std::copy(rows.begin(), rows.end(), begin + at);
    t.count += static_cast<int>(rows.size());
    return true;
}

// Removes rows [first, last] of the rows in use; the last row left is emptied instead.
template <class Row>
void library_rows_delete(library_sheet_table<Row>& t, int first, int last)
{
    for (int k = first; k <= last && t.count > 0; ++k) {
        if (t.count == 1) {
            t.rows[0] = t.empty;
            break;
        }
        // Rows move up as they go: the next selected row is at `first` again.
        std::move(t.rows.begin() + first + 1, t.rows.begin() + t.count, t.rows.begin() + first);
        --t.count;
        t.rows[static_cast<std::size_t>(t.count)] = t.empty;
    }
}

template <class Row>
void library_rows_reverse(library_sheet_table<Row>& t, int first, int last)
{
    std::reverse(t.rows.begin() + first, t.rows.begin() + last + 1);
}

// The row operations of a sheet event (codes 1, 2, 12 to 15) on the table, with the sheet's
// clipboard. 0, 1 when the event is no row operation, or -10 when there is no memory.
template <class Row>
int library_rows_event(library_sheet_table<Row>& t, const sheet_event& e, std::vector<Row>& clip)
{
    enum : int { insert = 1, remove = 2, reverse = 12, cut = 13, copy = 14, paste = 15 };
    int first = 0, last = 0;
    library_sheet_selection(e, t.count, &first, &last);
    switch (e.event_code) {
    case insert:
        return library_rows_insert(t, e.sub_code != 0 ? last + 1 : first, {t.empty})
                   ? 0
                   : msg_no_memory;
    case remove: library_rows_delete(t, first, last); return 0;
    case reverse: library_rows_reverse(t, first, last); return 0;
    case cut:
    case copy: try { clip.assign(t.rows.begin() + first, t.rows.begin() + last + 1);
        } catch (const std::bad_alloc&) {
            return msg_no_memory;
        }
        if (e.event_code == cut) library_rows_delete(t, first, last);
        return 0;
    case paste: return library_rows_insert(t, first, clip) ? 0 : msg_no_memory;
    default: return 1;
    }
}
