// The dialog box of a built-in command started in prompt mode, in the built program's console
// form: set_preference opens it with the preference's values; the keys move the focus, typed
// values commit with Enter and a second Enter runs the command.
#include "tests/support/program_run.h"

namespace {

class DialogBox : public ProgramRun {
protected:
    // Whether the output or the messages hold the text.
    bool out_has(const std::string& text) const
    {
        return out.find(text) != std::string::npos || err.find(text) != std::string::npos;
    }
};

TEST_F(DialogBox, TheTypedValueRunsSetPreference)
{
    // the preference's list, then row, column, index, the real and the integer value
    run("\\dialog set_preference Graphics_pen_width\n\\key tab tab tab tab tab\n\\type 150\n"
        "\\key enter\n\\key enter\nshow_preference Graphics_pen_width\nhistory\n");
    EXPECT_NE(err.find("dialog set_preference"), std::string::npos) << err;
    EXPECT_TRUE(out_has("graphics pen width = 150")) << out << err;
    EXPECT_TRUE(out_has("set_preference graphics_pen_width 0 0 0 0.0 150")) << out << err;
}

TEST_F(DialogBox, AnExpressionInAnIntegerFieldTakesItsWholeValue)
{
    // the expression's value, truncated toward zero; one that does not compile keeps the 5
    // committed before it
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"2*3", "= 6"}, {"7.9", "= 7"}, {"-7.9", "= -7"}, {"5\n\\key enter\n\\type 2*(", "= 5"}};
    for (const auto& c : cases) {
        run(std::string("\\dialog set_preference Graphics_pen_width\n\\key tab tab tab tab tab\n"
                        "\\type ") +
            c.typed + "\n\\key enter\n\\key enter\nshow_preference Graphics_pen_width\n");
        EXPECT_TRUE(out_has(std::string("graphics pen width ") + c.shown)) << c.typed << out << err;
    }
}

TEST_F(DialogBox, TheCommandsOwnNameIsRefusedInAField)
{
    run("\\dialog set_preference Graphics_pen_width\n\\key tab tab tab tab tab\n"
        "\\type set_preference\n\\key enter\n\\show\n\\key esc\n");
    EXPECT_NE(err.find("A command name cannot be the value of a field."), std::string::npos) << err;
    EXPECT_NE(err.find("> Integer value: 0"), std::string::npos) << err;
}

TEST_F(DialogBox, TheAboutBoxClosesAtTheNextLine)
{
    // the line after "about" closes the box and runs as typed
    run("about\nprint(3)\n");
    EXPECT_TRUE(out_has("3")) << err;
}

}  // namespace
