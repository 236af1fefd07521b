#include "numeric/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Independent model of the generator: the congruence in 64-bit arithmetic (no Schrage
// decomposition) behind the same 32-slot shuffle.
struct reference_generator {
    int64_t x = 0;
    int64_t table[32] = {};
    int64_t last = 0;
    explicit reference_generator(int64_t seed) : x(seed)
    {
        for (int j = 39; j >= 0; --j) {
            x = 16807 * x % 2147483647;
            if (j < 32) table[j] = x;
        }
        last = table[0];
    }
    int64_t next()
    {
        x = 16807 * x % 2147483647;
        int64_t j = last / 67108864;
        last = table[j];
        table[j] = x;
        return last;
    }
};

TEST(RandomGenerator, FirstValueForSeedOneFollowsTheRecurrence)
{
    // x_k = 16807^k mod (2^31 - 1) from x_0 = 1. After 40 steps slot j holds x_(40-j); the
    // first draw delivers slot x_40 / 2^26.
    std::vector<int64_t> x(41);
    x[0] = 1;
    for (int k = 1; k <= 40; ++k) x[k] = 16807 * x[k - 1] % 2147483647;
    const int64_t expected = x[40 - x[40] / 67108864];
    EXPECT_EQ(random_int(1), expected);
}

TEST(RandomGenerator, SequencesMatchTheIndependentModel)
{
    for (int32_t seed : {1, 5, 123456789, 2147483646}) {
        reference_generator ref(seed);
        EXPECT_EQ(random_int(seed), ref.next()) << seed;
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(random_int(0), ref.next()) << seed << " " << i;
    }
}

TEST(RandomGenerator, UniformRestartsAndStaysInsideTheOpenInterval)
{
    double a = random_uniform(5);
    EXPECT_EQ(random_uniform(5), a);
    EXPECT_DOUBLE_EQ(a, random_int(5) * 4.656612875245797e-10);
    random_uniform(-1);  // from the clock
    for (int i = 0; i < 100000; ++i) {
        double u = random_uniform(0);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(RandomGenerator, SeedEqualToTheModulusDoesNotLockAtZero)
{
    int32_t v = random_int(2147483647);
    EXPECT_GE(v, 1);
    for (int i = 0; i < 10; ++i) EXPECT_GE(random_int(0), 1);
}

TEST(RandomGauss, PairsComeFromThePolarMethod)
{
    // Rebuild the pair from the uniform deviates of the same seed.
    double a, b, r;
    int32_t s = 9;
    do {
        a = 2.0 * random_uniform(s) - 1.0;
        b = 2.0 * random_uniform(0) - 1.0;
        r = a * a + b * b;
        s = 0;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);

    EXPECT_DOUBLE_EQ(random_gauss(9), b * f);
    EXPECT_DOUBLE_EQ(random_gauss(0), a * f);  // the spare of the pair
}

TEST(RandomGauss, NonzeroSeedDiscardsThePendingSpare)
{
    const double first = random_gauss(3);
    random_gauss(9);                    // leaves a spare pending
    EXPECT_EQ(random_gauss(3), first);  // restarted, spare thrown away
}

TEST(RandomGauss, MomentsOfManyDeviates)
{
    random_gauss(77);
    const int n = 200000;
    double sum = 0.0, sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
        double g = random_gauss(0);
        sum += g;
        sum2 += g * g;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sum2 / n, 1.0, 0.015);
}

}  // namespace
