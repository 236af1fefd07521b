// The extended-object image has a form of its own: asked for its dialog, the command shows its
// arguments with their labels, and a confirmed form runs it (here its text table).
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ExtendedImageForm : public ProgramRun {};

TEST_F(ExtendedImageForm, TheFormShowsTheArgumentsAndAConfirmedFormRunsTheCommand)
{
    copy_sample("asphere", "asphere.len");
    args = "asphere.len";
    ASSERT_EQ(run("\\dialog extended_image\n\\key Enter\n"), 0) << err;
    for (const char* label : {"Model (0 partially coherent, 1 incoherent): 0",
                              "Graphic window (0 the text table): 0", "Focus shift: 0.000000"})
        EXPECT_NE((out + err).find(label), std::string::npos) << label << "\n" << out << err;
    EXPECT_NE(out.find("PARTIALLY COHERENT IMAGE OF THE BAR TARGET"), std::string::npos)
        << out << err;
}

}  // namespace
