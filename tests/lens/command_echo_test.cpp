// Command echo into the text output, the surface range from two arguments, and the test
// for a plain path to the reference surface.
#include <string>
#include <vector>

#include "lens/command_echo.h"
#include "lens_test_support.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/dispatch.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"

namespace {

std::vector<std::string> lines;

class CommandEcho : public LensTest {
protected:
    void SetUp() override
    {
        LensTest::SetUp();
        rt_defs.command_names =
            name_index_build({{"curvature_c", 1101}, {"cv", 1101}, {"wavelength_count", 1500}});
        sink = output_sink{};
        sink.add_line = [](int, int, const char* text, const unsigned char*) {
            lines.emplace_back(text);
        };
        sink.line_width = [](int) { return 128; };
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        runtime_ready = 1;
        output_set_sink(&sink);
        text_output_reset();
        lines.clear();
        flag_clear(flag::editor_drives_entry);
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        runtime_ready = 0;
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
    }
    output_sink sink{};
};

TEST_F(CommandEcho, EchoesNameAndValue)
{
    EXPECT_EQ(echo_command_double("%s", 1101, 0.5), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("CURVATURE ", 0), 0u) << lines[0];  // suffix "_c" removed
    EXPECT_NE(lines[0].find("0.5"), std::string::npos);

    EXPECT_EQ(echo_command_int("%s", 1500, 7), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "WAVELENGTH_COUNT           7");

    // While a spreadsheet edit drives the commands nothing is echoed...
    flag_set(flag::editor_drives_entry);
    EXPECT_NE(echo_command_double("%s", 1101, 1.0), 0);
    EXPECT_NE(echo_command_int("%s", 1500, 1), 0);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(output_current_line().length, 0);
    // ...but the name alone prints regardless.
    echo_command_name("[%s]", 1101);
    print_newline();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[CURVATURE]");
    flag_clear(flag::editor_drives_entry);

    // A format that is not a single "%s" cannot take other arguments.
    echo_command_name("%s %d %n", 1101);
    print_newline();
    EXPECT_EQ(lines.back(), "CURVATURE");
}

TEST_F(CommandEcho, TheNameKeepsTheWidthOfItsFormat)
{
    const struct {
        const char* format;
        const char* line;
    } cases[] = {
        {"%-15s", "CURVATURE      |"}, {"%-15s ", "CURVATURE       |"},
        {"%-3s ", "CURVATURE |"},      {"%12s", "   CURVATURE|"},
        {"%-12.3s", "CUR         |"},  {"[%-11s]", "[CURVATURE  ]|"},
        {"%-15s%d", "CURVATURE|"},  // a second conversion: the bare name
        {"%*s", "CURVATURE|"},      // a width from an argument: the bare name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        echo_command_name(c.format, 1101);
        print_formatted("|");
        print_newline();
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST_F(CommandEcho, SurfaceRangeFromTwoArguments)
{
    make_lens(9);  // image surface 10
    value_record a, b, text;
    a.kind = b.kind = 1;
    text.kind = 3;
    value_record* args[2] = {&a, &b};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 2;
    const struct {
        int first_arg, second_arg;
        int first, last;
    } cases[] = {{0, 5, 0, 10}, {7, 3, 7, 7}, {2, 6, 2, 6}, {2, 99, 2, 10}, {-4, 3, 0, 10}};
    for (const auto& c : cases) {
        a.int_value = c.first_arg;
        b.int_value = c.second_arg;
        int first = -1, last = -1;
        arg_surface_range(0, 1, &first, &last);
        EXPECT_EQ(first, c.first) << c.first_arg << " " << c.second_arg;
        EXPECT_EQ(last, c.last) << c.first_arg << " " << c.second_arg;
    }
    int first = -1, last = -1;
    args[1] = &text;  // not an integer
    arg_surface_range(0, 1, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 10);
    dispatcher.arg_count = 1;  // missing
    arg_surface_range(0, 1, &first, &last);
    EXPECT_EQ(last, 10);
}

TEST_F(CommandEcho, PlainReferencePath)
{
    make_lens(4);
    lens.rfs = 1;
    surfaces[0].rod = 1;
    EXPECT_EQ(ref_surface_path_simple(), 0);  // reference surface 1: always 0
    surfaces[0].rod = 0;
    lens.rfs = 3;
    EXPECT_EQ(ref_surface_path_simple(), 1);
    surfaces[3].rod = 1;  // at the reference surface itself: does not count
    EXPECT_EQ(ref_surface_path_simple(), 1);
    surfaces[2].grptype = 1;
    EXPECT_EQ(ref_surface_path_simple(), 0);
    surfaces[2].grptype = 2;
    ASSERT_EQ(surface_make_user_record(1, 2, 2), 0);
    EXPECT_EQ(ref_surface_path_simple(), 1);  // a sag surface is plain
    surfaces[1].user_surface->ustyp = 1;
    EXPECT_EQ(ref_surface_path_simple(), 0);
}

}  // namespace
