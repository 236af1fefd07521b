// The cumulative-probability table of Monte Carlo tolerancing in the built program never
// falls: the Cooke triplet sample, its class default tolerances, an error function generated
// over three field points and the last thickness as a compensator, run with 5, 20 and 50
// trials from ten seeds each.
#include "tests/support/program_run.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

class MonteCarloPercentiles : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (dir.empty()) return;
        copy_sample("cooke_triplet", "triplet.len");
    }
    // The set-up of the trials, then one run per seed.
    std::string script(int trials, const std::vector<int>& seeds) const
    {
        std::string s = "open 1 2 \"" + (dir / "triplet.len").string() +
                        "\"\nRST NEW\nF 1 0\nF 2 0.7\nF 3 1\nEND\n"
                        "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 0 1 0 0 0 0 0 1\n"
                        "VAR NEW\nV 1 6 0 TH\nEND\n";
        for (const int seed : seeds)
            s += "monte_carlo " + std::to_string(trials) + " 0 1 1 " + std::to_string(seed) + "\n";
        return s;
    }
    // Every printed cumulative-probability table: (probability in %, value) in the order of
    // the probabilities (the three columns one after the other).
    std::vector<std::vector<std::pair<double, double>>> tables() const
    {
        std::vector<std::vector<std::pair<double, double>>> all;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.find("CUMULATIVE PROBABILITY") == std::string::npos) continue;
            std::vector<std::pair<double, double>> column[3];
            for (int row = 0; row < 15 && std::getline(in, line); ++row) {
                std::istringstream words(line);
                for (auto& c : column) {
                    double q, v;
                    if (words >> q >> v) c.emplace_back(q, v);
                }
            }
            std::vector<std::pair<double, double>> t;
            for (const auto& c : column) t.insert(t.end(), c.begin(), c.end());
            all.push_back(t);
        }
        return all;
    }
};

}  // namespace

TEST_F(MonteCarloPercentiles, NoRowFallsBelowTheOneBefore)
{
    const std::vector<int> seeds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const int trials : {5, 20, 50}) {
        SCOPED_TRACE(std::to_string(trials) + " trials");
        ASSERT_EQ(run(script(trials, seeds)), 0) << err;
        const auto all = tables();
        ASSERT_EQ(all.size(), seeds.size()) << out << err;
        for (size_t s = 0; s < all.size(); ++s) {
            SCOPED_TRACE("seed " + std::to_string(seeds[s]));
            ASSERT_EQ(all[s].size(), 45u);
            for (size_t i = 1; i < all[s].size(); ++i)
                EXPECT_GE(all[s][i].second, all[s][i - 1].second)
                    << all[s][i - 1].first << " % to " << all[s][i].first << " %";
        }
    }
}

// Independent: with 50 trials from seed 7 the parabolas about 6 % and 90 % would fall; there
// the table takes the straight line between the sorted changes of the trial file, at
// cumulative probabilities i / 49 (worked from the file in the test).
TEST_F(MonteCarloPercentiles, WhereTheParabolaWouldFallTheTrialsAreJoinedStraight)
{
    ASSERT_EQ(run(script(50, {7})), 0) << err;
    const auto all = tables();
    ASSERT_EQ(all.size(), 1u) << out << err;
    std::istringstream in(file_text(dir / "triplet_efc.txt"));
    std::vector<double> sorted;
    bool listed = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("MC No.") != std::string::npos) {
            listed = true;
            continue;
        }
        std::istringstream words(line);
        int trial;
        double v;
        if (listed && words >> trial >> v) sorted.insert(sorted.begin(), v);  // listed falling
        else if (listed) break;
    }
    ASSERT_EQ(sorted.size(), 50u);
    for (const auto& [percent, value] : all[0]) {
        if (percent != 6.0 && percent != 90.0) continue;
        SCOPED_TRACE(percent);
        const double at = percent / 100.0 * 49.0;
        const int k = static_cast<int>(at);
        const double linear = sorted[k] + (sorted[k + 1] - sorted[k]) * (at - k);
        EXPECT_NEAR(value, linear, 1e-6);
    }
}
