// The undo log of a perturbation: every field a perturbation writes and every surface it
// inserts is logged, and the log is undone in reverse order. Since the undo runs backwards,
// the surfaces lie where they lay when each step was logged, so the saved addresses of
// surface fields are right again when their step is undone.
#pragma once

#include <cstring>
#include <type_traits>

#include "tolerance/perturbation.h"

namespace tol_log {

// Writes value into field, logging the field's present value first.
template <class T>
void set(tol_perturbation& p, T& field, T value)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
    tol_undo_step u{&field, static_cast<int>(sizeof(T)), 0, {}};
    std::memcpy(u.old, &field, sizeof(T));
    p.undo.push_back(u);
    field = value;
}

// Logs a field that side will write, so that the undo puts its value back.
template <class T>
void keep(tol_perturbation& p, T& field)
{
    set(p, field, field);
}

// Inserts a surface at n (the caller has checked the capacity): 0, or the insertion's error.
int insert(tol_perturbation& p, int n);

// Undoes the whole log.
void undo_all(tol_perturbation& p);

}  // namespace tol_log
