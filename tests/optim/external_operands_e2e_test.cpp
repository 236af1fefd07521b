// External operands in the built program: the operand function names a procedure of the
// sample operand library, the external components take its results, and the listing shows
// them; library names that could reach outside the bin folders, or that a lens file brings
// with it, load nothing unasked.
#include "tests/support/program_run.h"
#include "tests/optim/output_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ExternalOperands : public ProgramRun {
protected:
    // The value column of operand k (1-based) in the last operand listing; "--" reads 0.
    double listed_value(int k) const
    {
        const std::string prefix = "O " + std::to_string(k) + " ";
        const std::vector<std::string> o = output_lines(out, prefix);
        if (o.empty()) {
            ADD_FAILURE() << "operand " << k << " is not listed\n" << out << err;
            return -1.0;
        }
        const std::vector<std::string> w = line_words(o.back());
        if (w.size() < 5) return -1.0;
        return w[4] == "--" ? 0.0 : std::stod(w[4]);
    }
    // One operand per external result index 0..n-1, listed after the set-up.
    static std::string operands(int n)
    {
        std::string s = "OPE NEW\n";
        for (int k = 0; k < n; ++k)
            s += "O " + std::to_string(k + 1) + " \"EXT" + std::to_string(k) + "\" 1 \"\"\n";
        return s + "END\n";
    }
};

// Surfaces 1..n with these thicknesses and aperture radii; surface n is the image surface.
std::string cylinder_lens(const std::vector<double>& th, const std::vector<double>& ap)
{
    std::string s = "wv 0.58756\nebr 1\n";
    for (size_t i = 0; i < th.size(); ++i)
        s += "nxt\nth " + std::to_string(th[i]) + "\nap " + std::to_string(ap[i]) + "\n";
    return s;
}

// N-BK7 singlet of focal length 100 with a 5 degree field.
const char* const singlet =
    "wv 0.58756\nebr 10\nang 5\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\n"
    "cv -0.0097395629\npy 0\nnxt\n";

TEST_F(ExternalOperands, VolumeIsListedAsAnExternalOperand)
{
    struct row {
        std::vector<double> th, ap;
        double expected;  // (length * rmax^2 * pi)^(1/3) by hand
    };
    const row rows[] = {
        {{5, -2, 10, 3, 0}, {10, 12, 11, 9, 4}, 19.343903},  // (16 * 144 * pi)^(1/3)
        {{-5, 2, -10}, {1, 2, 3}, 7.163280},                 // (13 * 9 * pi)^(1/3)
    };
    for (const row& r : rows) {
        ASSERT_EQ(
            run(cylinder_lens(r.th, r.ap) + "opoc \"volume[extoper]\"\n" + operands(2) + "ope 3\n"),
            0)
            << err;
        EXPECT_NEAR(listed_value(1), r.expected, 2e-6) << out;
        EXPECT_EQ(listed_value(2), 0.0) << out;  // configuration 1 writes only its own slot
    }
}

TEST_F(ExternalOperands, SpotsizeEqualsThePrintedRmsRadii)
{
    std::string input =
        std::string(singlet) + "opoc \"spotsize[extoper]\"\n" + operands(3) + "ope 3\n";
    for (const char* f : {"0.0", "0.7", "1.0"})
        input += std::string("trace_ref_ray(") + f + ")\nspot_diagram(mon, 0, 10.0)\n";
    ASSERT_EQ(run(input), 0) << err;
    // the radius is the third number of the line under each spot-size heading; only the
    // three listings typed at the end show (the operand's own runs are silent)
    std::vector<double> radii;
    const std::vector<std::string> lines = out_lines();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].find("RMS RADIUS") != std::string::npos)
            radii.push_back(std::stod(line_words(lines[i + 1]).at(2)));
    ASSERT_EQ(radii.size(), 3u) << out;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(listed_value(k + 1), radii[size_t(k)]) << k;
    // the spot grows off axis
    EXPECT_LT(radii[0], radii[1]);
    EXPECT_LT(radii[1], radii[2]);
    // the text output is on again afterwards
    EXPECT_NE(out.find("Error function:"), std::string::npos);
}

TEST_F(ExternalOperands, LibraryTextsThatAreNotBareBindNothing)
{
    // planted where a path in the name would find them
    fs::create_directories(dir / "data" / "bin" / "a");
    for (const fs::path& p : {dir / "data" / "lib.so", dir / "data" / "bin" / "a" / "b.so",
                              dir / "data" / "bin" / "ext-oper.so"})
        fs::copy_file(VK_INIT_COUNT_LIBRARY, p);
    const char* const texts[] = {"volume[../lib]", "volume[a/b]", "volume[ext-oper]",
                                 "volume[nolib]", "nosuch[extoper]"};
    for (const char* text : texts) {
        ASSERT_EQ(run(cylinder_lens({5, 5}, {2, 2}) + "opoc \"" + text + "\"\n" + operands(1) +
                      "ope 3\n"),
                  0)
            << err;
        EXPECT_NE((out + err).find("The operand function cannot be bound"), std::string::npos)
            << text << "\n"
            << out << err;
        EXPECT_EQ(listed_value(1), 0.0) << text;
    }
}

TEST_F(ExternalOperands, TheDataFolderCopyWinsAndEachLoadRunsInitLibrary)
{
    fs::create_directories(dir / "data" / "bin");
    fs::copy_file(VK_INIT_COUNT_LIBRARY, dir / "data" / "bin" / "extoper.so");
    // the stand-in's volume gives 1000 + the number of InitLibrary calls of its load
    const std::string input = cylinder_lens({5, 5}, {2, 2}) + "opoc \"volume[extoper]\"\n" +
                              operands(1) + "ope 3\nope 3\next_load(\"extoper\")\nope 3\n" +
                              "opoc \"volume[extoper]\"\nope 3\n";
    ASSERT_EQ(run(input), 0) << err;
    std::vector<double> values;
    for (const std::string& line : output_lines(out, "O 1 ")) {
        const std::vector<std::string> w = line_words(line);
        if (w.size() >= 5 && w[4] != "--" && w[4].find('.') != std::string::npos)
            values.push_back(std::stod(w[4]));
    }
    // bound once: evaluating twice loads nothing more; the library command loads it once
    // more; binding again releases the old binding's load and makes a new one
    const std::vector<double> expected = {1001, 1001, 1002, 1003};
    EXPECT_EQ(values, expected) << out << err;
}

TEST_F(ExternalOperands, ALensFileThatNamesALibraryLoadsItOnlyWhenAllowed)
{
    const fs::path lens = dir / "named.len";
    std::ofstream(lens)
        << "// VESK 6.2 0 0 0\nLEN NEW \"NAMED\"\nEBR 1.0\nUNI 1.0\nAIR\nTH 1.0e+20\nNXT\nTH 5.0\n"
           "AP 2.0\nNXT\nTH 5.0\nAP 2.0\nNXT\nWV 0.58756\nWW 1.0\n"
           "OPOC \"volume[extoper]\"\nEND 2\n";
    // nobody answers the question here: the answer is no
    ASSERT_EQ(run("open 1 2 \"" + lens.string() + "\" \"\" 0\n" + operands(1) + "ope 3\n"), 0)
        << err;
    EXPECT_NE(err.find("names the extension library extoper"), std::string::npos) << out << err;
    EXPECT_EQ(listed_value(1), 0.0) << out;
    // typed, the same name binds
    ASSERT_EQ(run("open 1 2 \"" + lens.string() + "\" \"\" 0\nopoc \"volume[extoper]\"\n" +
                  operands(1) + "ope 3\n"),
              0)
        << err;
    EXPECT_GT(listed_value(1), 0.0) << out << err;
}

}  // namespace
