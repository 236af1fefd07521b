// A new lowest error of an annealing run redraws the lens: the status window's command string
// "drl; ddr" reaches the lens drawing and its default rays.
#include "tests/anneal/engine_fixture.h"

#include "anneal/asa_status.h"
#include "platform/anneal_status_window.h"
#include "runtime/flags.h"

namespace {

class AnnealRedraw : public EngineTest {};

TEST_F(AnnealRedraw, TheShortNamesRunTheDrawingCommands)
{
    ASSERT_EQ(
        run("open 1 2 \"" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len\" \"\" 0\n"),
        0)
        << engine_texts();
    flag_clear(flag::lens_drawing_made);
    // quiet, as the status window runs it: a name that reaches no command fails all the same
    EXPECT_EQ(execute_command_string("drl; ddr", -2), 0) << engine_texts();
    EXPECT_TRUE(flag_test(flag::lens_drawing_made));
}

TEST_F(AnnealRedraw, ANewLowestErrorRedrawsTheLens)
{
    ASSERT_EQ(
        run("open 1 2 \"" + std::string(VK_SOURCE_DIR) + "/data/len/cooke_triplet.len\" \"\" 0\n"),
        0)
        << engine_texts();
    anneal_status_set_refresh(true);
    asa.best = 2.0;
    asa_window_update(asa_state::initialise);
    flag_clear(flag::lens_drawing_made);
    // the same lowest error: nothing is drawn
    anneal_status_set_refresh(true);
    asa_window_update(asa_state::sample);
    EXPECT_FALSE(flag_test(flag::lens_drawing_made));
    // a lower one: the lens is drawn and the message window shows the error
    asa.best = 1.0;
    asa.iterations = 7;
    anneal_status_set_refresh(true);
    engine_texts().clear();
    asa_window_update(asa_state::sample);
    EXPECT_TRUE(flag_test(flag::lens_drawing_made));
    EXPECT_NE(engine_texts().find("7 iterations"), std::string::npos) << engine_texts();
}

}  // namespace
