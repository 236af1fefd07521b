// The commands that hand a surface's texts to a script: each get_ command fills the string
// variable of its name, which the script then prints; a surface without the text gives the
// empty text; lens_update runs the lens update; help explains each.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class SurfaceTextCommands : public ProgramRun {
protected:
    // The printed lines between the marker lines "<<" and ">>" of the script.
    std::vector<std::string> marked() const
    {
        std::vector<std::string> lines, all = out_lines();
        bool in = false;
        for (const std::string& l : all) {
            if (l == ">>") in = false;
            if (in) lines.push_back(l);
            if (l == "<<") in = true;
        }
        return lines;
    }
};

TEST_F(SurfaceTextCommands, EachCommandFillsItsVariableFromTheLens)
{
    const std::string grid = (dir / "bench.int").string();
    std::ofstream(grid) << "Bench\nGRD 2 1 WFR WVL 0.55 SSZ 10\n7 8\n";
    // the user's own coating library with one coating, AR1
    std::filesystem::create_directories(dir / "data" / "bin" / "glc");
    std::ofstream(dir / "data" / "bin" / "glc" / "multilay.vcd")
        << "Coatings\nMUL " << std::string("AR1").append(29, ' ')
        << "\nMRW 0.55\nMTH QWT\nMLO ITS\nMNL 1\nLTH 1.0\nLIN 1.38 0.0\n";
    // a doublet whose first surface has a note, the coating, an interferogram and an
    // extraordinary glass, and a second line of system notes
    const std::string lens =
        "LEN NEW \"TEXTS\" 10 3\nSNO2 \"second line of notes\"\nEBR 5\nAIR\nTH 1e20\n"
        "NXT\nGLA N-SK16\nRD 50\nTH 4\nNOT \"front crown\"\nMCO \"AR1\"\nITF \"" +
        grid +
        "\"\nGLE N-SF5\n"
        "NXT\nAIR\nRD -50\nTH 45\nNXT\nAIR\nEND\n";
    const char* const script =
        "print(\"<<\")\n"
        "get_glass_name 1\nprint(glass_name)\n"
        "get_surface_note 1\nprint(surface_note)\n"
        "get_system_note 2\nprint(system_note)\n"
        "get_multilayer_name 1\nprint(multilayer_name)\n"
        "get_itf_file_name 1\nprint(itf_file_name)\n"
        "get_extra_glass_name 1\nprint(extra_glass_name)\n"
        // surface 2 has none of the texts: each variable is emptied
        "get_surface_note 2\nget_multilayer_name 2\nget_itf_file_name 2\n"
        "get_extra_glass_name 2\nget_system_note 3\n"
        "print(surface_note, multilayer_name, itf_file_name, extra_glass_name, system_note, "
        "\"|\")\n"
        "get_glass_name 2\nprint(glass_name)\n"
        "print(\">>\")\n";
    ASSERT_EQ(run(lens + script), 0) << err;
    const std::vector<std::string> lines = marked();
    const std::vector<std::string> expected = {
        "N-SK16", "front crown", "second line of notes", "AR1", grid, "N-SF5",
        "     |",  // five empty texts, each printed with its separating blank
        "AIR"};
    EXPECT_EQ(lines, expected) << out << err;
}

// A marginal-ray angle solve on the last surface follows a curvature changed through its
// variable only when the lens update runs. Independent: the paraxial marginal ray by hand,
// n'u' = nu - y (n' - n) c, y1 = 5 (EBR), u1 = 0, N-SK16 n = 1.62041 at 0.58756 um, t = 4:
// n u1' = -5 * 0.62041 * 0.03 = -0.0930615, y2 = 5 - 4 * 0.0930615 / 1.62041 = 4.770276;
// u2' = -0.1 gives c2 = (-0.1 + 0.0930615) / (4.770276 * 0.62041) = -0.0023445; for the
// curvature as entered (RD 50, c1 = 0.02) the same steps give -0.012623.
TEST_F(SurfaceTextCommands, LensUpdateRunsTheUpdateAndHelpExplainsEachCommand)
{
    ASSERT_EQ(run("LEN NEW \"S\" 10 2\nEBR 5\nAIR\nTH 1e20\nNXT\nGLA N-SK16\nRD 50\nTH 4\n"
                  "NXT\nAIR\nPU -0.1\nTH 45\nNXT\nAIR\nEND\n"
                  "cv[1] = 0.03\nprint(\"<<\")\nprint(cv[2])\nlens_update\nprint(cv[2])\n"
                  "print(\">>\")\n"
                  "help lens_update\nhelp get_glass_name\nhelp get_system_note\n"
                  "help get_multilayer_name\n"),
              0)
        << err;
    const std::vector<std::string> lines = marked();
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_NEAR(std::stod(lines[0]), -0.012623, 2e-6) << lines[0];  // solved for RD 50
    EXPECT_NEAR(std::stod(lines[1]), -0.0023445, 2e-6) << lines[1];
    EXPECT_EQ(err.find("Unknown"), std::string::npos) << err;
    for (const char* text :
         {"lens_update (command", "get_glass_name (command", "Surface whose glass name goes into",
          "Line of the system notes, 1 to 10", "copy the coating name of a surface into"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

TEST_F(SurfaceTextCommands, ASurfaceOutsideTheLensIsRefusedByItsBounds)
{
    args = "'" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len'";
    ASSERT_EQ(run("get_glass_name 8\nget_system_note 11\nget_system_note 0\n"), 0) << err;
    EXPECT_NE(err.find("The value must not be greater than 7."), std::string::npos) << err;
    EXPECT_NE(err.find("The value must not be greater than 10."), std::string::npos) << err;
    EXPECT_NE(err.find("The value must not be less than 1."), std::string::npos) << err;
}

}  // namespace
