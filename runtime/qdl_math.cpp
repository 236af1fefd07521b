/*
 * Carries out the mathematical commands of the runtime: elementary functions, Fourier transforms,
 * linear systems, array and matrix operations, interpolation and splines. The handlers take their
 * arguments from the shared dispatcher; arrays are used in the caller's own storage, so results
 * written to them need no copying back, while single values go out through set_result_double or
 * through reference arguments. A handler returns 0 when it is done or when it passes over a
 * command that is not its own, and an error code otherwise. qdl_math_install enters the handlers
 * in the command table and has to run before they can be reached there.
 */
#include "runtime/qdl_math.h"

#include "numeric/fft.h"
#include "numeric/interpolate.h"
#include "numeric/linalg.h"
#include "numeric/memory.h"
#include "runtime/command_args.h"
#include "runtime/command_place.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/value_integer.h"
#include "messages/math.h"
#include "messages/qdl.h"
#include "messages/runtime_tables.h"
#include "defs/math.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// An array of doubles passed by reference: its storage and shape, or null.
struct real_array {
    double* data = nullptr;
    int rows = 0;     // first dimension (the length of a one-dimensional array)
    int columns = 0;  // second dimension, 0 for one dimension
    // A columns value of 0 marks one dimension and must not be multiplied in.
    int length() const { return columns ? rows * columns : rows; }
};

// A missing argument, one of another kind, a single value and a null pointer all give an array
// with null data, so callers need only one test. The argument count is checked first, before the
// list is indexed.
real_array array_arg(int i)
{
    real_array a;
    if (i >= dispatcher.arg_count) return a;
    const value_record& r = *dispatcher.arg_list[i];
    if (r.kind != 2 || r.count == 0 || !r.pointer) return a;
    // The storage stays the argument's own: nothing here allocates or frees the elements.
    a.data = static_cast<double*>(r.pointer);
    a.rows = r.count;
    a.columns = r.second_dimension;
    return a;
}

// Row pointers over a matrix argument's own storage, so results land in the caller's array.
struct row_pointers {
    // Null when there is no array or no memory for the pointers; the handlers test it before use.
    double** rows = nullptr;
    explicit row_pointers(const real_array& a)
        : rows(a.data ? reinterpret_cast<double**>(
                            mem_row_pointers(a.data, a.rows, a.columns, sizeof(double)))
                      : nullptr)
    {
    }
    // Frees the row pointers only, not the elements they point to.
    ~row_pointers() { mem_free(rows); }
    // A copy would free the same pointers a second time.
    row_pointers(const row_pointers&) = delete;
    row_pointers& operator=(const row_pointers&) = delete;
};

// An array with null data is neither a matrix nor a vector, so these two tests also catch missing
// arguments.
bool is_matrix(const real_array& a) { return a.data && a.columns > 0; }
bool is_vector(const real_array& a) { return a.data && a.columns == 0; }

}  // namespace

// Computes one function of x, or of x and x2 for atan2, min, max and pow. On a domain error y is
// left as it was. A command not known here gives 1, so callers must choose the command first.
int math_function_value(int command, double x, double x2, double& y)
{
    switch (command) {
    case cmd::sin: y = std::sin(x); return 0;
    case cmd::cos: y = std::cos(x); return 0;
    case cmd::tan: y = std::tan(x); return 0;
    case cmd::asin:
    case cmd::acos:
        if (x < -1.0 || x > 1.0) return msg_arc_domain;
        y = command == cmd::asin ? std::asin(x) : std::acos(x);
        return 0;
    // The origin gives 0 whatever the signs of the zeros; std::atan2 alone would give pi for 0 and
    // -0.0.
    case cmd::atan2: y = x == 0.0 && x2 == 0.0 ? 0.0 : std::atan2(x, x2); return 0;
    // With one NaN operand fmin and fmax return the other operand.
    case cmd::min: y = std::fmin(x, x2); return 0;
    case cmd::max: y = std::fmax(x, x2); return 0;
    case cmd::sqrt:
        if (x < 0.0) return msg_square_root_domain;
        y = std::sqrt(x);
        return 0;
    case cmd::exp: y = std::exp(x); return 0;
    case cmd::ln:
    case cmd::log10:
        // Zero is refused as well, unlike for the square root.
        if (x <= 0.0) return msg_logarithm_domain;
        y = command == cmd::ln ? std::log(x) : std::log10(x);
        return 0;
    case cmd::abs: y = std::fabs(x); return 0;
    case cmd::pow: {
        value_temp base, exponent;
        base.kind = qdl::KIND_DOUBLE;
        base.real_value = x;
        exponent.kind = qdl::KIND_DOUBLE;
        exponent.real_value = x2;
        // The operation leaves its result in base, whose kind may be an integer or a double
        // afterwards, so the next line looks at the kind before reading it.
        if (const int r = power_operation(base, exponent)) return r;
        y = base.kind == qdl::KIND_DOUBLE ? base.real_value : base.int_value;
        return 0;
    }
    case cmd::bessel_j0: y = std::cyl_bessel_j(0.0, std::fabs(x)); return 0;
    // std::cyl_bessel_j is defined for arguments from 0 up. J0 is even, so the absolute value is
    // enough there; J1 is odd and gets the sign of x back.
    case cmd::bessel_j1: y = (x < 0 ? -1.0 : 1.0) * std::cyl_bessel_j(1.0, std::fabs(x)); return 0;
    case cmd::ceil: y = std::ceil(x); return 0;
    case cmd::floor: y = std::floor(x); return 0;
    // Halves go away from zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, while
    // 2.4 becomes 2.9 and gives 2.
    case cmd::round: y = std::trunc(x < 0.0 ? x - 0.5 : x + 0.5); return 0;
    default: return 1;
    }
}

namespace {

// The elementary functions, which two handlers share: math_function_value computes all but
// the last.
constexpr int elementary_functions[] = {
    cmd::sin,       cmd::cos,       cmd::tan,  cmd::asin,  cmd::acos,  cmd::atan2,       cmd::min,
    cmd::max,       cmd::sqrt,      cmd::exp,  cmd::ln,    cmd::log10, cmd::abs,         cmd::pow,
    cmd::bessel_j0, cmd::bessel_j1, cmd::ceil, cmd::floor, cmd::round, cmd::round_digits};

// Whether an elementary function is one of the second handler's.
bool of_second_handler(int command)
{
    // What is not listed here belongs to the first handler, so a new elementary function goes
    // there unless it is added to this list.
    return command_among({cmd::tan, cmd::atan2, cmd::min, cmd::max, cmd::abs, cmd::ceil, cmd::floor,
                          cmd::round, cmd::round_digits},
                         command);
}

// The two handlers of the elementary functions (the second takes its commands, the first the
// others): the value of math_function_value, or of round_significant, as the result.
int math_function_result(bool two)
{
    const int command = dispatcher.current_command;
    // A command of the other handler ends with 0 and sets no result, so each elementary function
    // is computed by just one of the two.
    if (!command_among(elementary_functions, command) || of_second_handler(command) != two)
        return 0;
    const double x = arg_real(0);
    double y = 0.0;
    if (command == cmd::round_digits) {
        y = round_significant(x, arg_int(1));
    } else {
        // The second argument is read only for the functions that have one.
        const bool second = command == cmd::atan2 || command == cmd::min || command == cmd::max ||
                            command == cmd::pow;
        const int rc = math_function_value(command, x, second ? arg_real(1) : 0.0, y);
        // An error leaves before the result is set.
        if (rc) return rc;
    }
    set_result_double(y);
    return 0;
}

}  // namespace

// Finds the handler for a function that math_function_value can compute. Rounding to digits gives
// null although it has a handler, because its value comes from round_significant.
command_handler math_value_handler(int command)
{
    if (!command_among(elementary_functions, command) || command == cmd::round_digits)
        return nullptr;
    return of_second_handler(command) ? &math_function_2_command : &math_function_command;
}

// The handlers take no parameters, so each half needs its own function to pass the flag on.
int math_function_command() { return math_function_result(false); }

int math_function_2_command() { return math_function_result(true); }

// 160 forward, 161 inverse: source array, result array (may be the same), p, q complex points.
int math_fft_command()
{
    if (dispatcher.current_command != cmd::fft && dispatcher.current_command != cmd::fft_inverse)
        return 0;
    const real_array source = array_arg(0), result = array_arg(1);
    const int p = arg_int(2), q = arg_int(3);
    // A complex point takes two doubles, so this is the room needed in both arrays.
    const long doubles = 2L * p * q;
    // A power of two has a single bit set, so it shares none with the number below it. p = 4 and q
    // = 8 give 64 doubles and pass; p = 3 and q = 4 give 24, and 24 & 23 is 16, so they are
    // refused. The range allows 2 to 8192 points.
    const bool power_of_two = doubles >= 4 && doubles <= 16384 && (doubles & (doubles - 1)) == 0;
    if (!source.data || !result.data || p < 1 || q < 1 || !power_of_two ||
        doubles > source.length() || doubles > result.length())
        return msg_fft_size;
    // The elements are taken as pairs of doubles. Longer arrays are accepted, and the last
    // argument selects the inverse.
    fft_2d(reinterpret_cast<const complex*>(source.data), reinterpret_cast<complex*>(result.data),
           p, q, dispatcher.current_command == cmd::fft_inverse ? 1 : 0);
    return 0;
}

// 162 solve A u = v, 163 v = A u, 174 v = A^T u. A is never changed.
int math_linear_command()
{
    if (dispatcher.current_command != cmd::solve &&
        dispatcher.current_command != cmd::matrix_times_vector &&
        dispatcher.current_command != cmd::transpose_times_vector)
        return 0;
    const real_array A = array_arg(0), u = array_arg(1), v = array_arg(2);
    if (!is_matrix(A) || !is_vector(u) || !is_vector(v)) return msg_array_requirement;
    const bool transposed = dispatcher.current_command == cmd::transpose_times_vector;
    // u is as long as a row of A and v as long as a column, and the transposed product swaps them.
    // With a 3 by 2 matrix u has 2 elements and v 3; for the transpose u has 3 and v 2.
    if (u.rows != (transposed ? A.rows : A.columns) || v.rows != (transposed ? A.columns : A.rows))
        return msg_array_requirement;
    row_pointers a(A);
    if (!a.rows) return msg_no_memory;
    if (dispatcher.current_command == cmd::matrix_times_vector) {
        mat_mul_vec(a.rows, u.data, v.data, A.rows, A.columns);
        return 0;
    }
    if (transposed) {
        mat_transpose_mul_vec(a.rows, u.data, v.data, A.rows, A.columns);
        return 0;
    }
    // A square matrix by LU; a non-square or singular one as least squares by the SVD.
    if (A.rows == A.columns) {
        // Negative means no memory and 0 means the factors are ready. A positive result falls
        // through to the singular value decomposition below.
        const int r = lu_decompose(a.rows, A.rows, 1);
        if (r < 0) return msg_no_memory;
        if (r == 0) {
            // The matrix is not passed again: the solver uses what the decomposition just before
            // it left behind, so the two calls must stay together. v is the right side and u
            // receives the solution.
            lu_solve(v.data, u.data);
            return 0;
        }
    }
    // Here a positive result has no further fallback and is reported as missing convergence.
    if (const int r = svd_decompose(a.rows, A.rows, A.columns, 1); r != 0)
        return r < 0 ? msg_no_memory : msg_no_convergence;
    // Like lu_solve, this relies on the decomposition directly before it.
    svd_solve(0.0, v.data, u.data);
    return 0;
}

// 164/168 fill, 165/169 scale, 166/170 largest, 167/171 smallest, 172 copy. The first number
// of each pair is for one dimension, the second for two; a number that does not fit the
// array's shape does nothing.
int math_array_command()
{
    const real_array a = array_arg(0);
    if (!a.data) return msg_array_requirement;
    const bool two = a.columns > 0;
    int c = dispatcher.current_command;
    if (c >= 168 && c <= 171) {
        if (!two) return 0;
        // Maps a two-dimensional command to its one-dimensional partner, so the code below knows
        // only 164 to 167: 170 becomes 166.
        c -= 4;
    } else if (c >= 164 && c <= 167) {
        if (two) return 0;
    } else if (c == 172) {
        const real_array to = array_arg(1);
        // The target may be longer than the source; its further elements keep their values.
        if (two || !is_vector(to) || to.rows < a.rows) return msg_array_requirement;
        std::copy(a.data, a.data + a.rows, to.data);
        return 0;
    } else {
        return 0;
    }
    // The elements lie one after another, so a matrix is handled as one long array from here on.
    const int n = a.length();
    switch (c) {
    case 164: std::fill(a.data, a.data + n, arg_real(1)); return 0;
    case 165: {
        const double factor = arg_real(1);
        for (int i = 0; i < n; i++) a.data[i] *= factor;
        return 0;
    }
    default: break;
    }
    // The extreme element and its first position, through the reference arguments.
    int best = 0;
    // The strict comparisons keep the earlier element when two are equal. Element 0 is the
    // starting candidate, so the loop begins at 1.
    for (int i = 1; i < n; i++)
        if (c == 166 ? a.data[i] > a.data[best] : a.data[i] < a.data[best]) best = i;
    // A missing argument or an array is skipped without an error, so the positions are optional. A
    // target that is not of kind 2 gets the value cut to an integer.
    auto store = [](int i, double x) {
        if (i >= dispatcher.arg_count) return;
        value_record& r = *dispatcher.arg_list[i];
        if (r.count != 0) return;
        if (r.kind == 2) r.real_value = x;
        else r.int_value = static_cast<int32_t>(x);
    };
    store(1, a.data[best]);
    if (two) {
        // Rows are stored one after another and positions count from 0: with 3 columns, element 7
        // is in row 2, column 1.
        store(2, best / a.columns);
        store(3, best % a.columns);
    } else {
        store(2, best);
    }
    return 0;
}

// 173 B = A, 175 B = A^T A, 176 B = A A^T, 177 C = A B.
int math_matrix_command()
{
    const int c = dispatcher.current_command;
    // 174 lies inside the range of numbers but belongs to math_linear_command.
    if (c != 173 && (c < 175 || c > 177)) return 0;
    const real_array A = array_arg(0), B = array_arg(1), C = array_arg(2);
    if (!is_matrix(A) || !is_matrix(B)) return msg_array_requirement;
    const int n = A.rows, m = A.columns;
    // With A of n rows and m columns, A^T A is m by m and A A^T is n by n. For the product, B
    // needs m rows and C takes n rows and the columns of B.
    const bool fits =
        (c == 173 && B.rows == n && B.columns == m) ||
        (c == 175 && B.rows == m && B.columns == m) ||
        (c == 176 && B.rows == n && B.columns == n) ||
        (c == 177 && B.rows == m && is_matrix(C) && C.rows == n && C.columns == B.columns);
    if (!fits) return msg_array_requirement;
    row_pointers a(A), b(B);
    if (!a.rows || !b.rows) return msg_no_memory;
    switch (c) {
    case 173: mat_copy(a.rows, b.rows, n, m); break;
    case 175: mat_ata(a.rows, b.rows, n, m); break;
    case 176: mat_aat(a.rows, b.rows, n, m); break;
    case 177: {
        // The product is formed apart, so C may share storage with A or B.
        std::vector<double> product(static_cast<size_t>(n) * B.columns);
        real_array p{product.data(), n, B.columns};
        // Gives the temporary product the same row form that mat_mul takes for the arguments.
        row_pointers pr(p);
        if (!pr.rows) return msg_no_memory;
        mat_mul(a.rows, b.rows, pr.rows, n, m, B.columns);
        // C is written only after the product is complete, and its n * B.columns elements match
        // the product one for one.
        std::copy(product.begin(), product.end(), C.data);
        break;
    }
    }
    return 0;
}

// (xa, ya, n, x): the polynomial through the first n points at x.
int math_interpolate_command()
{
    const real_array xa = array_arg(0), ya = array_arg(1);
    const int n = arg_int(2);
    // The total length counts, so a matrix is accepted too and read as one long array.
    if (!xa.data || !ya.data || n > xa.length() || n > ya.length()) return msg_array_too_short;
    double y = 0.0;
    // The library's own error code is passed on, and the result stays unset.
    if (const int r = poly_interpolate(xa.data, ya.data, n, arg_real(3), &y)) return r;
    set_result_double(y);
    return 0;
}

// 184 (x, y, n) fits the library's spline; 185 (x, &value, &slope) evaluates it.
int math_spline_command()
{
    if (dispatcher.current_command == cmd::spline_fit) {
        const real_array x = array_arg(0), y = array_arg(1);
        const int n = arg_int(2);
        if (!x.data || !y.data || n > x.length() || n > y.length()) return msg_array_requirement;
        // The fitted spline is not returned to the caller; the evaluation below takes no spline
        // argument, so a fit has to come before it.
        return cubic_spline_fit(x.data, y.data, n);
    }
    if (dispatcher.current_command != cmd::spline_value) return 0;
    double value = 0.0, slope = 0.0;
    if (const int r = cubic_spline_eval(arg_real(0), &value, &slope)) return r;
    // Value and slope are both optional: the loop ends at the last argument given.
    for (int i = 1; i <= 2 && i < dispatcher.arg_count; i++) {
        value_record& r = *dispatcher.arg_list[i];
        const double x = i == 1 ? value : slope;
        // An argument of another kind is left unchanged, without an error.
        if (r.kind == 2) r.real_value = x;
    }
    return 0;
}

// The slots of the two elementary handlers hold the same functions that math_value_handler
// returns.
void qdl_math_install()
{
    command_table_install(slot::math_function_command, math_function_command);
    command_table_install(slot::math_function_2_command, math_function_2_command);
    command_table_install(slot::math_fft_command, math_fft_command);
    command_table_install(slot::math_linear_command, math_linear_command);
    command_table_install(slot::math_array_command, math_array_command);
    command_table_install(slot::math_matrix_command, math_matrix_command);
    command_table_install(slot::math_interpolate_command, math_interpolate_command);
    command_table_install(slot::math_spline_command, math_spline_command);
}
