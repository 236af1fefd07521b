/*
 * Manages the one matrix that holds the current factors, together with the arrays around it, all
 * in numeric_work_state. factor_matrix may point to the library's own copy or to a caller's
 * matrix, so only factor_copy is ever freed here.
 */
#include "numeric/linalg_work.h"

#include "numeric/linalg.h"
#include "numeric/memory.h"
#include "numeric/work_state.h"

bool linalg_ensure_own_copy(int rows, int cols)
{
    numeric_work_record& st = numeric_work_state;
    // Both dimensions must fit: after 9 x 3, a request for 3 x 9 allocates anew. The old contents
    // are not carried over.
    if (st.factor_cols_capacity == 0 || rows > st.factor_rows_capacity ||
        cols > st.factor_cols_capacity) {
        linalg_free_own_copy();
        st.factor_copy = reinterpret_cast<double**>(mem_alloc_2d(rows, cols, sizeof(double)));
        if (!st.factor_copy) return false;
        st.factor_rows_capacity = rows;
        st.factor_cols_capacity = cols;
    }
    st.factor_matrix = st.factor_copy;
    return true;
}

void linalg_free_own_copy()
{
    numeric_work_record& st = numeric_work_state;
    if (st.factor_matrix == st.factor_copy) st.factor_matrix = nullptr;
    mem_free_2d(st.factor_copy);
    st.factor_copy = nullptr;
    st.factor_rows_capacity = 0;
    st.factor_cols_capacity = 0;
}

void linalg_free_work()
{
    numeric_work_record& st = numeric_work_state;
    st.lu_size = 0;
    st.svd_size = 0;
    linalg_free_own_copy();
    // A caller's matrix is only forgotten, not freed.
    st.factor_matrix = nullptr;
    mem_free(st.lu_pivots);
    mem_free(st.lu_scales);
    st.lu_pivots = nullptr;
    st.lu_scales = nullptr;
    st.lu_capacity = 0;
    mem_free(st.svd_w);
    mem_free(st.svd_work);
    mem_free_2d(st.svd_v);
    st.svd_w = nullptr;
    st.svd_work = nullptr;
    st.svd_v = nullptr;
    st.svd_capacity = 0;
    st.svd_wmax = 0.0;
}
