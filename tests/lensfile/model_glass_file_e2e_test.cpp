// A model glass of a lens file, "GLA MOD MYG 1.5168 64.17" on a singlet whose "WV" line comes
// after the surfaces (as the writer puts it), read, saved and read again by the built program.
//
// Independent: while the glass line is read the d, F and C lines are in force, so the
// definition is completed at them: nF = nd + b0 (nd - 1)/V + b1 (nd - 1) = 1.52238333 and
// nC = nF - (nd - 1)/V = 1.51432973 with the basis of the lines (b0 0.724006757580147,
// b1 -0.000478971605446). Between its points the glass is the quadratic through them in
// u = 1/(w - 0.143); by Lagrange's formula n(550 nm) = 1.51852408, n(480 nm) = 1.52283608.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string singlet(const std::string& wavelengths)
{
    return "// VESK 6.2 18199     0     0\nLEN NEW \"MYGS\" 49.2 3\nEBR  10.0\nANG  1.0\nUNI  "
           "1.0\nAIR\nTH   1.0e+20\n"
           "NXT\nGLA MOD MYG 1.5168 64.17\nRD   50.0\nTH   5.0\nNXT\nAIR\nRD   -50.0\n"
           "TH   47.5\nNXT\nAIR\nWV " +
           wavelengths + "\nEND  3\n";
}

// The numbers the lines "N <value>" of the output give, in order.
std::vector<double> marked_numbers(const std::string& out)
{
    std::vector<double> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("N ", 0) == 0) v.push_back(std::strtod(line.c_str() + 2, nullptr));
    return v;
}

class ModelGlassFile : public ProgramRun {};

TEST_F(ModelGlassFile, OneIndexAtOneWavelengthAndASaveChangesNone)
{
    const struct {
        const char* wv;
        double n550, n480;  // at wavelength 1, and after "wv 0.48"
    } cases[] = {{"0.55", 1.51852408, 1.52283608},
                 {"0.55 0.48 0.64", 1.51852408, 1.52283608},
                 {"0.55 0.48613 0.65627", 1.51852408, 1.52283608},
                 {"0.58756 0.48613 0.65627", 1.5168, 1.52283608}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wv);
        // the index at wavelength 1, saved (a new file each time), read again, then at 480 nm
        const std::string saved = "saved" + std::to_string(++k);
        const std::string script =
            "printf(\"N %.9f\\n\", rn[1][1])\n"
            "save_file 1 2 \"./" +
            saved +
            "\"\n"
            "open 1 2 \"./" +
            saved +
            ".len\"\n"
            "printf(\"N %.9f\\n\", rn[1][1])\n"
            "wv 0.48\n"
            "printf(\"N %.9f\\n\", rn[1][1])\n";
        std::ofstream(dir / "mygs.len") << singlet(c.wv);
        ASSERT_EQ(run(script, {"mygs.len"}), 0) << err;
        const std::vector<double> n = marked_numbers(out);
        ASSERT_EQ(n.size(), 3u) << out << err;
        EXPECT_NEAR(n[0], c.n550, 2e-8) << out;
        EXPECT_NEAR(n[1], n[0], 1e-9) << out;
        EXPECT_NEAR(n[2], c.n480, 2e-8) << out;
        // the definition line lists the values that belong to the wavelengths before it
        std::ifstream file(dir / (saved + ".len"));
        std::string text;
        for (char ch : std::string((std::istreambuf_iterator<char>(file)), {}))
            if (ch != '\r') text += ch;
        EXPECT_NE(text.find("WV 0.58756 0.48613 0.65627\nGLA MOD MYG"), std::string::npos) << text;
        EXPECT_NE(text.find(" 1.5168 1.5223833"), std::string::npos) << text;
    }
}

}  // namespace
