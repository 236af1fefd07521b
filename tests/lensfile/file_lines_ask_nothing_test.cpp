// A lens file gives its values in its lines: while one is read no argument is asked for and
// no question is put (either would take its answer from the input that follows the open), and
// a model glass whose index is refused leaves the surface and the used glasses as they were.
#include <cstring>

#include "lens/media_used_glass.h"
#include "runtime/arguments.h"
#include "runtime/result_codes.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace {

int prompts_put = 0, questions_put = 0;

// Every prompt is counted and cancelled.
int counting_prompt(const char*, char*, const char*, int)
{
    ++prompts_put;
    return result_silent_abort;
}

int counting_question(int, const char*)
{
    ++questions_put;
    return 0;  // OK
}

class FileLinesAskNothing : public LensFileTest {
protected:
    void SetUp() override
    {
        LensFileTest::SetUp();
        prompts_put = questions_put = 0;
        argument_prompt_service.prompt = counting_prompt;
        message_output_service.question_box = counting_question;
    }
    void TearDown() override
    {
        argument_prompt_service.prompt = nullptr;
        message_output_service.question_box = nullptr;
        LensFileTest::TearDown();
    }
    static std::string medium_of(int s) { return std::string(surfaces[s].glass_name, 10); }
};

TEST_F(FileLinesAskNothing, NoLineAsksForAValueOrPutsAQuestion)
{
    build(sample_lenses()[4]);  // the singlet: N-BK7 behind surface 1
    std::string text = written();
    const std::string after = "GLA N-BK7     \r\n";
    ASSERT_NE(text.find(after), std::string::npos) << text;
    // a model glass that names no index (a prompt at the keyboard), and a profile on a
    // surface with an asphere (the question whether the profile replaces it)
    text.insert(text.find(after) + after.size(), "GLF MOD XYZ\r\nAD 4.0e-6\r\nSPL 4\r\n");
    lens_new();
    ASSERT_EQ(read_text(text), 0) << message_buffer;
    EXPECT_EQ(prompts_put, 0);
    EXPECT_EQ(questions_put, 0);
    EXPECT_EQ(last_lens_read.failed_lines, 2);  // GLF MOD XYZ and SPL 4
    // neither line changed the surface: its glass, and the asphere the question would replace
    EXPECT_EQ(medium_of(1), "N-BK7     ");
    EXPECT_EQ(used_glass_definition_find("XYZ       "), -1);
    EXPECT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].spline, nullptr);
}

TEST_F(FileLinesAskNothing, ARefusedModelGlassIndexChangesNothing)
{
    lens_new();
    ASSERT_EQ(run({"LEN NEW \"TWO\"", "EBR 10", "ANG 1", "WV 0.58756 0.48613 0.65627", "nxt",
                   "rd 50", "th 5", "gla mod MYG 1.6 40", "nxt", "rd -50", "th 3", "gla F2"}),
              0)
        << message_buffer;
    // the same model glass on surface 2 at the keyboard, its index prompt cancelled
    EXPECT_NE(run1("gla mod MYG"), 0);
    EXPECT_EQ(prompts_put, 1);
    ASSERT_EQ(run({"nxt", "rd -100", "py 0", "nxt", "END 4"}), 0) << message_buffer;
    update();
    EXPECT_EQ(medium_of(2), "F2        ");
    EXPECT_EQ(surfaces[2].gltyp, medium_kind::catalog_glass);
    // surface 1 keeps the definition it shares by name. Independent: a model glass is
    // defined by its index at the first wavelength, here d
    ASSERT_NE(surfaces[1].rn, nullptr);
    EXPECT_NEAR(surfaces[1].rn[0], 1.6, 1e-12);
}

}  // namespace
