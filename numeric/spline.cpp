// The library's one cubic spline: fitted once into the module state, evaluated many times.
// Its end conditions make the third derivative of the first (last) interval equal to that of
// the cubic through the first (last) four points, so four points give that cubic exactly.
#include <initializer_list>

#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "numeric/status.h"
#include "numeric/work_state.h"
#include "messages/math.h"

namespace {

void spline_discard()
{
    numeric_work_record& st = numeric_work_state;
    for (double** p : {&st.spline_x, &st.spline_y, &st.spline_b, &st.spline_c, &st.spline_d}) {
        mem_free(*p);
        *p = nullptr;
    }
    st.spline_intervals = 0;
    st.spline_capacity = 0;
    st.spline_last_interval = 0;
}

bool spline_reserve(int n)
{
    numeric_work_record& st = numeric_work_state;
    if (n <= st.spline_capacity) return true;
    spline_discard();
    for (double** p : {&st.spline_x, &st.spline_y, &st.spline_b, &st.spline_c, &st.spline_d}) {
        *p = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        if (!*p) return false;
    }
    st.spline_capacity = n;
    return true;
}

// Solves for c (half the second derivative at each point) the tridiagonal system of the
// interior continuity rows and the two end rows; k = intervals >= 3. work holds 5 (k+1).
void solve_second_derivatives(const double* h, const double* s, int k, double* c, double* work)
{
    const int n = k + 1;
    double* alpha = work;
    double* beta = work + n;
    double* rhs = work + 2 * n;
    double* e = work + 3 * n;
    double* f = work + 4 * n;
    for (int i = 1; i < k; ++i) {
        alpha[i] = 0.5 * h[i] / (h[i - 1] + h[i]);
        beta[i] = 0.5 - alpha[i];
        rhs[i] = 1.5 * (s[i] - s[i - 1]) / (h[i - 1] + h[i]);
    }
    // End rows: c0 - c1 = r0 and -c(k-1) + ck = rk.
    alpha[0] = -1.0;
    beta[0] = 0.0;
    rhs[0] = -2.0 * h[0] * (rhs[2] - rhs[1]) / (h[0] + h[1] + h[2]);
    alpha[k] = 0.0;
    beta[k] = -1.0;
    rhs[k] = 2.0 * h[k - 1] * (rhs[k - 1] - rhs[k - 2]) / (h[k - 3] + h[k - 2] + h[k - 1]);

    // Elimination from the last row upwards, substitution downwards.
    e[k] = 1.0;
    f[k] = rhs[k];
    for (int j = k; j >= 1; --j) {
        e[j - 1] = 1.0 / (1.0 - beta[j] * e[j] * alpha[j - 1]);
        f[j - 1] = rhs[j - 1] - e[j] * alpha[j - 1] * f[j];
    }
    c[0] = f[0] * e[0];
    for (int i = 1; i <= k; ++i) c[i] = (f[i] - c[i - 1] * beta[i]) * e[i];
}

}  // namespace

int cubic_spline_fit(const double* x, const double* y, int n)
{
    if (n < 2) return msg_spline_needs_least_two_points;
    numeric_work_record& st = numeric_work_state;
    st.spline_intervals = 0;  // no spline until this fit succeeds
    if (!spline_reserve(n)) {
        spline_discard();
        return numeric_status::no_memory;
    }
    // Widths h, slopes s and five elimination vectors.
    auto* work = static_cast<double*>(mem_alloc_array(7 * n, sizeof(double)));
    if (!work) {
        spline_discard();
        return numeric_status::no_memory;
    }
    double* h = work;
    double* s = work + n;

    for (int i = 0; i < n; ++i) {
        st.spline_x[i] = x[i];
        st.spline_y[i] = y[i];
    }
    for (int i = 1; i < n; ++i) {
        h[i - 1] = x[i] - x[i - 1];
        if (!(h[i - 1] > 0.0)) {
            mem_free(work);
            spline_discard();
            return msg_spline_needs_least_two_points;
        }
        s[i - 1] = (y[i] - y[i - 1]) / h[i - 1];
    }

    const int k = n - 1;
    double* b = st.spline_b;
    double* c = st.spline_c;
    double* d = st.spline_d;
    if (k == 1) {  // the straight line
        b[0] = s[0];
        c[0] = c[1] = 0.0;
        d[0] = 0.0;
    } else if (k == 2) {  // the parabola through the three points
        c[1] = (s[1] - s[0]) / (h[1] + h[0]);
        c[0] = c[1];
        b[0] = s[0] - h[0] * c[0];
        b[1] = s[0] + h[0] * c[0];
        d[0] = d[1] = 0.0;
    } else {
        solve_second_derivatives(h, s, k, c, work + 2 * n);
        for (int i = 0; i < k; ++i) {
            b[i] = s[i] - (2.0 * c[i] + c[i + 1]) * h[i] * 0.3333333333333333;
            d[i] = (c[i + 1] - c[i]) / (3.0 * h[i]);
        }
    }
    mem_free(work);
    st.spline_last_interval = 0;
    st.spline_intervals = k;
    return 0;
}

int cubic_spline_eval(double x, double* value, double* derivative)
{
    numeric_work_record& st = numeric_work_state;
    const int k = st.spline_intervals;
    if (k < 1) return msg_no_kept_spline;
    const double* xs = st.spline_x;
    if (x < xs[0]) {
        *value = st.spline_y[0];
        *derivative = 0.0;
        return 0;
    }
    int i = st.spline_last_interval;
    if (i < 0 || i >= k || x < xs[i]) i = 0;
    while (i < k - 1 && x >= xs[i + 1]) ++i;
    st.spline_last_interval = i;
    if (x >= xs[k]) {
        *value = st.spline_y[k];
        *derivative = 0.0;
        return 0;
    }
    const double t = x - xs[i];
    const double di = st.spline_d[i], ci = st.spline_c[i], bi = st.spline_b[i];
    *value = ((di * t + ci) * t + bi) * t + st.spline_y[i];
    *derivative = (3.0 * di * t + 2.0 * ci) * t + bi;
    return 0;
}
