/*
 * Draws pseudo-random integers and turns them into uniform and normal deviates. random_uniform
 * scales what random_int returns, and random_gauss combines pairs of uniforms. The generator
 * state, the shuffle table and the spare normal deviate live in numeric_work_state, so the three
 * functions share one sequence, and a nonzero seed given to one restarts it for the others.
 */
#include "numeric/random.h"

#include <cmath>
#include <ctime>

#include "numeric/work_state.h"

namespace {

constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;
constexpr int32_t kSchrageQ = 127773;  // kModulus / kMultiplier
constexpr int32_t kSchrageR = 2836;    // kModulus % kMultiplier
constexpr int32_t kSlotDivisor = 67108864;
constexpr double kScale = 4.656612875245797e-10;

// One step of x <- 16807 x mod (2^31 - 1) without overflowing 32 bits (Schrage's method).
int32_t congruence_step(int32_t x)
{
    int32_t k = x / kSchrageQ;
    x = kMultiplier * (x - k * kSchrageQ) - kSchrageR * k;
    if (x < 0) x += kModulus;
    return x;
}

int32_t clock_seed()
{
    return static_cast<int32_t>(static_cast<long long>(std::time(nullptr)) % 1000000000LL);
}

}  // namespace

int32_t random_int(int32_t seed)
{
    numeric_work_record& st = numeric_work_state;
    if (seed < 0) st.rng_state = -clock_seed();
    else if (seed > 0) st.rng_state = -seed;

    // A state of zero or below asks for a refill, which is why a new seed is stored negated above.
    if (st.rng_state <= 0 || st.rng_last == 0) {
        int32_t x = -st.rng_state;
        if (x < 1) x = clock_seed();
        // A start value that is a multiple of the modulus (the seed 2^31-1, or a clock reading
        // of 0) would lock the congruence at 0; start from 1 instead.
        if (x % kModulus == 0) x = 1;
        // The first eight steps only warm up the congruence; the other 32 fill the table from slot
        // 31 down.
        for (int j = 39; j >= 0; --j) {
            x = congruence_step(x);
            if (j < 32) st.rng_shuffle[j] = x;
        }
        st.rng_last = st.rng_shuffle[0];
        st.rng_state = x;
    }

    st.rng_state = congruence_step(st.rng_state);
    // The previous output picks the slot: dividing by 2^26 maps 1 .. 2^31-2 onto 0 .. 31.
    int32_t j = st.rng_last / kSlotDivisor;
    int32_t result = st.rng_shuffle[j];
    st.rng_shuffle[j] = st.rng_state;
    st.rng_last = result;
    return result;
}

double random_uniform(int32_t seed) { return random_int(seed) * kScale; }

double random_gauss(int32_t seed)
{
    numeric_work_record& st = numeric_work_state;
    if (st.gauss_spare_valid && seed == 0) {
        st.gauss_spare_valid = 0;
        return st.gauss_spare;
    }
    double a, b, r;
    int32_t first_seed = seed;
    do {
        a = 2.0 * random_uniform(first_seed) - 1.0;
        b = 2.0 * random_uniform(0) - 1.0;
        r = a * a + b * b;
        // Only the first draw may reseed; passing a positive seed again after a rejection would
        // repeat the same pair forever.
        first_seed = 0;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    st.gauss_spare = a * f;
    st.gauss_spare_valid = 1;
    return b * f;
}
