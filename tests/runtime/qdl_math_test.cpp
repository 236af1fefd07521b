// The mathematics built-ins called as the dispatcher calls them, with arrays passed by
// reference, checked against hand-computed values; and typed through the program.
#include "runtime/qdl_math.h"

#include "numeric/interpolate.h"
#include "runtime/dispatch.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Exercises the mathematics handlers through call_args, which collects the arguments and then runs
// a handler under a command number. One handler serves several commands, so the number selects the
// function. A handler returns 0 or a negative code; its results come back in
// dispatcher.result_value, in the argument records or in the caller's arrays. The scalar helper
// covers the first case, and its value means something only when the code is 0. Tests that read
// changed records keep a named call_args, and the last test goes through typed program text
// instead.
double scalar(int command, int (*handler)(), std::initializer_list<double> xs, int* code = nullptr)
{
    call_args a;
    for (double x : xs) a.real(x);
    const int r = a.run(command, handler);
    if (code) *code = r;
    return dispatcher.result_value.real_value;
}

}  // namespace

TEST(MathBuiltins, ScalarFunctionsAndTheirDomains)
{
    // For a refused call the expected value is a filler and is not compared. The rows for 131 show
    // that a negative base with a fractional exponent is refused (-85), although -8 has a real
    // cube root, and that zero to a negative power has its own code (-36). Commands 134 and 135
    // round up and down: -0.5 gives 0 and -1. The second argument of 137 counts significant
    // digits, not decimals: 3.14159 with 3 gives 3.14, where three decimals would give 3.142.
    // Command 123 takes y before x, so (1, -1) lies at 0.75 pi.
    struct {
        int command;
        int (*handler)();
        std::initializer_list<double> args;
        double expected;
        int code;
    } const cases[] = {
        {126, math_function_command, {2.0}, std::sqrt(2.0), 0},
        {126, math_function_command, {-1.0}, 0.0, -34},
        {121, math_function_command, {1.0000001}, 0.0, -35},
        {122, math_function_command, {-1.0}, M_PI, 0},
        {128, math_function_command, {0.0}, 0.0, -86},
        {129, math_function_command, {1000.0}, 3.0, 0},
        {127, math_function_command, {1.0}, M_E, 0},
        // Bessel functions of the first kind (tabulated values)
        {132, math_function_command, {1.0}, 0.7651976865579666, 0},
        {133, math_function_command, {1.0}, 0.4400505857449335, 0},
        {133, math_function_command, {-1.0}, -0.4400505857449335, 0},
        {131, math_function_command, {2.0, 10.0}, 1024.0, 0},
        {131, math_function_command, {-8.0, 1.0 / 3.0}, 0.0, -85},
        {131, math_function_command, {0.0, -1.0}, 0.0, -36},
        // rounding half away from zero
        {136, math_function_2_command, {2.5}, 3.0, 0},
        {136, math_function_2_command, {-2.5}, -3.0, 0},
        {136, math_function_2_command, {-2.4}, -2.0, 0},
        {135, math_function_2_command, {-0.5}, -1.0, 0},
        {134, math_function_2_command, {-0.5}, 0.0, 0},
        {137, math_function_2_command, {3.14159, 3.0}, 3.14, 0},
        {123, math_function_2_command, {0.0, 0.0}, 0.0, 0},
        {123, math_function_2_command, {1.0, -1.0}, 0.75 * M_PI, 0},
        {124, math_function_2_command, {3.0, -4.0}, -4.0, 0},
        {125, math_function_2_command, {3.0, -4.0}, 3.0, 0},
        {130, math_function_2_command, {-2.0}, 2.0, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a code that was not set cannot pass for success.
        int code = 1;
        const double y = scalar(c.command, c.handler, c.args, &code);
        EXPECT_EQ(code, c.code) << c.command;
        if (c.code == 0) {
            EXPECT_NEAR(y, c.expected, 1e-12) << c.command;
        }
    }
}

// Matrices are stored row by row and passed with rows before columns. Command 162 takes the
// matrix, the unknowns and the right-hand side, in that order, and the same command serves square,
// overdetermined and singular systems.
TEST(MathBuiltins, LinearSystemsSquareLeastSquaresAndSingular)
{
    {
        // 4 + 6 = 10, 6 + 6 = 12
        std::vector<double> A{4, 3, 6, 3}, u(2), v{10, 12};
        // The copy proves that solving leaves the caller's matrix as it was, although it is passed
        // by reference.
        const std::vector<double> kept = A;
        ASSERT_EQ(call_args().array(A, 2, 2).array(u, 2).array(v, 2).run(162, math_linear_command),
                  0);
        EXPECT_NEAR(u[0], 1.0, 1e-12);
        EXPECT_NEAR(u[1], 2.0, 1e-12);
        EXPECT_EQ(A, kept);
    }
    {
        // Normal equations [[3, 6], [6, 14]] u = (5, 11): u = (2/3, 1/2).
        std::vector<double> A{1, 1, 1, 2, 1, 3}, u(2), v{1, 2, 2};
        // The unknowns have the length of the columns (2) and the right-hand side that of the rows
        // (3).
        ASSERT_EQ(call_args().array(A, 3, 2).array(u, 2).array(v, 3).run(162, math_linear_command),
                  0);
        EXPECT_NEAR(u[0], 2.0 / 3.0, 1e-12);
        EXPECT_NEAR(u[1], 0.5, 1e-12);
    }
    {
        // A singular matrix goes to the least-squares road: the shortest solution (1, 1).
        std::vector<double> A{1, 1, 1, 1}, u(2), v{2, 2};
        ASSERT_EQ(call_args().array(A, 2, 2).array(u, 2).array(v, 2).run(162, math_linear_command),
                  0);
        // Both equations say u0 + u1 = 2, so (2, 0) would solve them too, but with length 2
        // against the square root of 2 for (1, 1).
        EXPECT_NEAR(u[0], 1.0, 1e-12);
        EXPECT_NEAR(u[1], 1.0, 1e-12);
    }
    {
        // Command 163 multiplies the matrix by a vector, and with ones that gives the row sums 3,
        // 7, 11. Command 174 multiplies by the transpose and gives the column sums 1+3+5 = 9 and
        // 2+4+6 = 12, so its vector lengths are swapped. Whole numbers this small are exact in a
        // double, hence the plain comparison.
        std::vector<double> A{1, 2, 3, 4, 5, 6}, u{1, 1}, v(3), w{1, 1, 1}, t(2);
        ASSERT_EQ(call_args().array(A, 3, 2).array(u, 2).array(v, 3).run(163, math_linear_command),
                  0);
        EXPECT_EQ(v, (std::vector<double>{3, 7, 11}));
        ASSERT_EQ(call_args().array(A, 3, 2).array(w, 3).array(t, 2).run(174, math_linear_command),
                  0);
        EXPECT_EQ(t, (std::vector<double>{9, 12}));
        // u of the wrong length: refused, nothing written
        std::vector<double> longer{1, 1, 1}, untouched{-1, -1, -1};
        EXPECT_EQ(call_args()
                      .array(A, 3, 2)
                      .array(longer, 3)
                      .array(untouched, 3)
                      .run(163, math_linear_command),
                  -99);
        EXPECT_EQ(untouched, (std::vector<double>{-1, -1, -1}));
    }
}

TEST(MathBuiltins, ArrayFillScaleExtremesAndCopy)
{
    std::vector<double> a{1, 5, 5};
    call_args extreme;
    // The last two arguments receive the extreme value and its position; -1 is no valid index, so
    // a position left unwritten would show.
    extreme.array(a, 3).real(0).integer(-1);
    ASSERT_EQ(extreme.run(166, math_array_command), 0);
    EXPECT_EQ(extreme.records[1].real_value, 5.0);
    EXPECT_EQ(extreme.records[2].int_value, 1);  // the first of the two

    std::vector<double> m{3, 2, 7, -4, 0, 9};  // 2 x 3
    call_args low;
    // A two-dimensional array needs two positions. The smallest element, -4, is the fourth number
    // stored, which is row 1, column 0 counting from zero.
    low.array(m, 2, 3).real(0).integer(-1).integer(-1);
    ASSERT_EQ(low.run(171, math_array_command), 0);
    EXPECT_EQ(low.records[1].real_value, -4.0);
    EXPECT_EQ(low.records[2].int_value, 1);
    EXPECT_EQ(low.records[3].int_value, 0);

    // A number of the other shape does nothing.
    ASSERT_EQ(call_args().array(a, 3).real(9).run(168, math_array_command), 0);
    EXPECT_EQ(a, (std::vector<double>{1, 5, 5}));
    ASSERT_EQ(call_args().array(m, 2, 3).real(2).run(169, math_array_command), 0);
    EXPECT_EQ(m, (std::vector<double>{6, 4, 14, -8, 0, 18}));
    ASSERT_EQ(call_args().array(a, 3).real(0.5).run(165, math_array_command), 0);
    ASSERT_EQ(call_args().array(a, 3).real(7).run(164, math_array_command), 0);
    EXPECT_EQ(a, (std::vector<double>{7, 7, 7}));

    // The destination may be longer than the source but not shorter; in the longer one the
    // elements past the copy keep their value, here the last 0.
    std::vector<double> shorter(2, 0.0), room(4, 0.0);
    EXPECT_EQ(call_args().array(a, 3).array(shorter, 2).run(172, math_array_command), -99);
    EXPECT_EQ(shorter, (std::vector<double>{0, 0}));
    ASSERT_EQ(call_args().array(a, 3).array(room, 4).run(172, math_array_command), 0);
    EXPECT_EQ(room, (std::vector<double>{7, 7, 7, 0}));
}

TEST(MathBuiltins, MatrixProductsCheckShapesFirst)
{
    std::vector<double> A{1, 2, 3, 4, 5, 6};                        // 2 x 3
    std::vector<double> ata(9), aat(4), B{1, 0, 0, 1, 1, 1}, C(4);  // B 3 x 2
    // Command 175 forms the transpose times the matrix, 3 x 3 here: the first element is 1*1 + 4*4
    // = 17. Command 176 forms the matrix times its transpose, 2 x 2, starting with 1 + 4 + 9 = 14.
    ASSERT_EQ(call_args().array(A, 2, 3).array(ata, 3, 3).run(175, math_matrix_command), 0);
    EXPECT_EQ(ata, (std::vector<double>{17, 22, 27, 22, 29, 36, 27, 36, 45}));
    ASSERT_EQ(call_args().array(A, 2, 3).array(aat, 2, 2).run(176, math_matrix_command), 0);
    EXPECT_EQ(aat, (std::vector<double>{14, 32, 32, 77}));
    ASSERT_EQ(
        call_args().array(A, 2, 3).array(B, 3, 2).array(C, 2, 2).run(177, math_matrix_command), 0);
    // Row 0 of A with column 0 of B gives 1*1 + 2*0 + 3*1 = 4.
    EXPECT_EQ(C, (std::vector<double>{4, 5, 10, 11}));
    // This array has room for more than the four results, yet its 3 x 2 shape is refused: the
    // dimensions must match, not just the size.
    std::vector<double> wrong(6, -1.0);
    EXPECT_EQ(
        call_args().array(A, 2, 3).array(B, 3, 2).array(wrong, 3, 2).run(177, math_matrix_command),
        -99);
    EXPECT_EQ(wrong, std::vector<double>(6, -1.0));
    std::vector<double> copy(6);
    ASSERT_EQ(call_args().array(A, 2, 3).array(copy, 2, 3).run(173, math_matrix_command), 0);
    EXPECT_EQ(copy, A);
}

TEST(MathBuiltins, FourierTransformSizesAndRoundTrip)
{
    // 8 x 8 points (128 doubles): a unit impulse transforms to all ones, and back.
    std::vector<double> data(128, 0.0), spectrum(128, -1.0);
    data[0] = 1.0;
    ASSERT_EQ(call_args()
                  .array(data, 128)
                  .array(spectrum, 128)
                  .integer(8)
                  .integer(8)
                  .run(160, math_fft_command),
              0);
    // Points are stored as real and imaginary part side by side, so point i lies at 2i and 2i + 1.
    for (int i = 0; i < 64; i++) {
        EXPECT_NEAR(spectrum[2 * i], 1.0, 1e-12);
        EXPECT_NEAR(spectrum[2 * i + 1], 0.0, 1e-12);
    }
    // The same array is input and output, so the inverse must work in place. It also includes the
    // division by the 64 points, or the impulse would come back as 64.
    ASSERT_EQ(call_args()
                  .array(spectrum, 128)
                  .array(spectrum, 128)
                  .integer(8)
                  .integer(8)
                  .run(161, math_fft_command),
              0);
    for (int i = 0; i < 128; i++) EXPECT_NEAR(spectrum[i], data[i], 1e-12);

    // 3 x 4 points need exactly these 24 doubles, so the refusal is due to 3 not being a power of
    // two. The 4 x 4 case below needs 32.
    std::vector<double> small(24, 0.0);
    EXPECT_EQ(call_args().array(small, 24).array(small, 24).integer(3).integer(4).run(
                  160, math_fft_command),
              -70);
    // A power of two that the arrays cannot hold
    EXPECT_EQ(call_args().array(small, 24).array(small, 24).integer(4).integer(4).run(
                  160, math_fft_command),
              -70);
}

TEST(MathBuiltins, InterpolationAndSpline)
{
    // Through three points of y = x^2 the polynomial is the parabola itself.
    std::vector<double> x{0, 1, 2}, y{0, 1, 4};
    call_args p;
    p.array(x, 3).array(y, 3).integer(3).real(1.5);
    ASSERT_EQ(p.run(3997, math_interpolate_command), 0);
    EXPECT_NEAR(dispatcher.result_value.real_value, 2.25, 1e-12);
    // A count of 4 exceeds the three points in the arrays.
    EXPECT_EQ(call_args().array(x, 3).array(y, 3).integer(4).real(1.5).run(
                  3997, math_interpolate_command),
              -59);

    // The library's spline reproduces a cubic through four points exactly (its end condition).
    std::vector<double> xs{0, 1, 2, 3}, ys(4);
    // The cubic is x^3 - 2x + 1, with the values 1, 0, 5, 22.
    for (int i = 0; i < 4; i++) ys[i] = xs[i] * xs[i] * xs[i] - 2 * xs[i] + 1;
    EXPECT_EQ(call_args().array(xs, 4).array(ys, 4).integer(5).run(184, math_spline_command), -99);
    // Command 184 prepares the spline and 185 evaluates it without being given the points again,
    // so the two share stored state and must run in this order.
    ASSERT_EQ(call_args().array(xs, 4).array(ys, 4).integer(4).run(184, math_spline_command), 0);
    call_args at;
    // The second and third arguments receive the value and the slope at 2.5: 15.625 - 5 + 1 =
    // 11.625 and 18.75 - 2 = 16.75.
    at.real(2.5).real(0).real(0);
    ASSERT_EQ(at.run(185, math_spline_command), 0);
    EXPECT_NEAR(at.records[1].real_value, 2.5 * 2.5 * 2.5 - 5 + 1, 1e-12);
    EXPECT_NEAR(at.records[2].real_value, 3 * 2.5 * 2.5 - 2, 1e-12);
    std::vector<double> falling{3, 2, 1};
    EXPECT_EQ(call_args().array(falling, 3).array(ys, 3).integer(3).run(184, math_spline_command),
              -193);
    // The refused call has also dropped the earlier spline: the evaluation that worked before now
    // reports -194.
    EXPECT_EQ(at.run(185, math_spline_command), -194);
}

class MathTyped : public ProgramRun {};

TEST_F(MathTyped, FunctionsPrintAndRefuseOutsideTheirDomain)
{
    // The run still returns 0 although the last statement is refused; the refusal is seen in the
    // error text. The argument lies just above 1, so the domain check cannot be a loose one.
    ASSERT_EQ(run("print(sqrt(2))\nprint(round(-2.5), floor(-0.5))\nprint(asin(1.0000001))\n"), 0);
    EXPECT_NE(out.find("   1.414214\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  -3.000000   -1.000000\n"), std::string::npos) << out;
    EXPECT_NE(err.find("from -1 to 1"), std::string::npos) << err;
}
