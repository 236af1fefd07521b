// The thread count of the trace and the analyses, set by VESK_THREADS: the triplet's spot
// diagram, transfer functions and Zernike fit print the same on one thread as on eight, and a
// value that is no count is reported once on standard error while the default is used.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ThreadSetting : public ProgramRun {
protected:
    // The analyses of the triplet sample with VESK_THREADS set to value: the spot diagram of
    // 129 divisions at three wavelengths, the transfer function in x and y and through focus,
    // the Zernike fits (by default a lighter script).
    int run_triplet(const std::string& value, bool full = true)
    {
        env = "VESK_THREADS='" + value + "' ";
        args = "'" + std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len'";
        return run(full ? "spd 1 0 129\nmtf 0 0 0 0\nmtf 0 0 0 1\nmtf 1 0 0 0\nzfit\nzfitp\n"
                        : "spd 1 0 33\nmtf 0 0 0 1\nzfit\n");
    }
    // What the script prints on the triplet on 1 thread, checked to be what it prints on 2, 4
    // and 8, byte for byte, with nothing on standard error.
    std::string triplet_on_every_count(const std::string& script)
    {
        args = "'" + std::string(VK_ROOT_DIR) + "/public/len/cooke_triplet.len'";
        std::string one;
        for (const char* threads : {"1", "2", "4", "8"}) {
            env = std::string("VESK_THREADS=") + threads + " ";
            EXPECT_EQ(run(script), 0) << err;
            EXPECT_EQ(err, "") << threads;
            if (one.empty()) one = out;
            else EXPECT_EQ(out, one) << threads << " threads";
        }
        return one;
    }
};

}  // namespace

TEST_F(ThreadSetting, OneThreadPrintsWhatEightDo)
{
    ASSERT_EQ(run_triplet("1"), 0) << err;
    const std::string one = out;
    EXPECT_EQ(err, "");
    ASSERT_EQ(run_triplet("8"), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, one);
    // the listings are there
    EXPECT_NE(one.find("Cut-off frequency:"), std::string::npos) << one;
    EXPECT_NE(one.find("RMS of the fitted"), std::string::npos) << one;
    EXPECT_NE(one.find("12972"), std::string::npos) << one;
}

// The spot diagram prints the same, byte for byte, on 1, 2, 4 and 8 threads: a grid of some
// 800 000 rays (some 200 parts of its sums, phasors and sampling check), one off the axis at
// all wavelengths, and one over the vignetted pupil.
TEST_F(ThreadSetting, SpotDiagramPrintsTheSameOnAnyThreadCount)
{
    const std::string script =
        "spd 0 0 1024\ntrr 0.7\nspd 1 0 301\nsdis yes\nspd 1 0 129\nsdis no\n";
    const std::string one = triplet_on_every_count(script);
    EXPECT_NE(one.find("STREHL"), std::string::npos) << one;
    EXPECT_NE(one.find("805088"), std::string::npos) << one;
}

TEST_F(ThreadSetting, AValueThatIsNoCountIsReportedOnce)
{
    ASSERT_EQ(run_triplet("1", false), 0) << err;
    const std::string one = out;
    for (const char* bad : {"0", "257", "many", "-2", "3.5"}) {
        ASSERT_EQ(run_triplet(bad, false), 0) << bad;
        EXPECT_EQ(out, one) << bad;
        const std::string message =
            std::string("VESK_THREADS=") + bad + " is not a number from 1 to 256";
        const size_t at = err.find(message);
        EXPECT_NE(at, std::string::npos) << bad << ": " << err;
        EXPECT_EQ(err.find(message, at + 1), std::string::npos) << err;
    }
}

// The FFT PSF's energy tables, moments, peaks and line spreads of the triplet at three fields
// (all wavelengths, one wavelength, on the reference sphere, in squares) print the same, byte
// for byte, on 1, 2, 4 and 8 threads: the rounding of the centroid of a spot on the y axis
// (x about 1e-19) shows any change in the order of a sum.
TEST_F(ThreadSetting, FftPsfPrintsTheSameOnAnyThreadCount)
{
    const std::string script =
        "trr 0\npsfee 1 0 512 200 0 0 0 0 0\n"
        "trr 0.7\npsfee 1 0 512 256 0 0 0 0 0\npsfes 0 2 256 100 0 1 0 0 0\n"
        "dlsf 0 1 0 0 0 11 256 100 0\n"
        "sdis yes\npsfee 1 0 256 100 0 0 0 0 0\nsdis no\n"
        "trr 1\npsfee 1 0 512 200 101 1 0 0 12\n";
    const std::string one = triplet_on_every_count(script);
    EXPECT_NE(one.find("Centroid"), std::string::npos) << one;
    EXPECT_NE(one.find("FWHM"), std::string::npos) << one;
}
