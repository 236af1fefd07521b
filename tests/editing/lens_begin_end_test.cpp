// Lens entry begin and end, and the surface editing commands: the title bound, the image
// surface that the end command names, insertion, deletion across groups, spline pairs and
// lens arrays, and the skip link.
#include "editing/lens_begin_end.h"
#include "lens/editing_services.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "tests/paraxial/paraxial_fixture.h"

namespace {

// Builds small lenses in the global tables, runs the entry and surface commands on them by command
// number, and checks the result code, the image surface, the current surface and the message.
// Command 2994 begins an entry and 2995 ends it; the surface edits share one handler that goes by
// the number. A plain lens of n surfaces has its image on n + 1, and the numbers in the case
// tables rest on that. The entry flag, the output preference and the current surface are shared
// state that changes what a command does, so tests set them before the call.
class LensEntryTest : public ParaxialTest {
protected:
    void SetUp() override
    {
        ParaxialTest::SetUp();
        // Text output has to be on for the end command to heed its argument; with it off the image
        // surface stays where it is.
        preference_set_flag(PREF_OUTPUT_SWITCH, 1);
        flag_clear(flag::lens_entry);
        flag_clear(flag::editor_drives_entry);
        while (call_context_depth() > 0) pop_call_context();
    }
    // Surfaces 1..count of radius 50 and thickness 1 in a lens of index 1.5 every other one.
    static void plain_lens(int count)
    {
        test_lens_builder b(medium);
        b.wavelengths(1).beam_radius(5.0).object_at_infinity();
        for (int i = 1; i <= count; i++) b.surface().radius(i % 2 ? 50.0 : -50.0).thickness(1.0);
        lens.ast = 1;
    }
    static void group(int first, int last, int type = group_kind::element)
    {
        // The first surface is tested before the last, so a group of one surface would be marked
        // as entered and never left. Callers give at least two.
        for (int s = first; s <= last; s++) {
            surfaces[s].grptype = static_cast<uint8_t>(type);
            surfaces[s].grpcode = s == first  ? group_position::enters
                                  : s == last ? group_position::leaves
                                              : group_position::member;
        }
    }
    static int begin(int mode, const char* title)
    {
        // The two argument slots are cleared before they are filled, so nothing from an earlier
        // command stays in the scratch frame. Kind 1 carries an integer and kind 3 a pointer.
        value_record** list = args_scratch_frame();
        *list[0] = value_record{};
        list[0]->kind = 1;
        list[0]->given = 1;
        list[0]->int_value = mode;
        *list[1] = value_record{};
        list[1]->kind = 3;
        list[1]->given = 1;
        // The title is passed by address, so it must stay alive during the call, and the handler
        // must not write through the pointer: the tests pass string literals.
        list[1]->pointer = const_cast<char*>(title);
        dispatcher.arg_list = list;
        dispatcher.arg_count = 2;
        dispatcher.current_command = 2994;
        return lens_entry_begin_cmd();
    }
    static int end(int image) { return run_handler(lens_entry_end_cmd, 2995, {int_arg(image)}); }
    static int edit(int command, std::initializer_list<arg_value> args)
    {
        return run_handler(surface_edit_cmd, command, args);
    }
    static std::string message_text() { return message_buffer; }
    template <class... A>
    static std::string message(int n, const A&... a)
    {
        // Expected texts are built with the program's own formatter, which writes to
        // message_buffer and so replaces the text a command left there.
        format_message(n, a...);
        return message_buffer;
    }
};

TEST_F(LensEntryTest, NewLensKeepsThirtyTwoCharactersOfItsTitle)
{
    // Forty characters, eight more than are kept.
    const char* title = "0123456789012345678901234567890123456789";
    ASSERT_EQ(begin(1, title), 0);
    EXPECT_EQ(std::string(lens.lens_title), std::string(title, 32));
    EXPECT_EQ(flag_test(flag::lens_entry), 1);
    EXPECT_EQ(flag_test(flag::lens_entered), 1);
    // Stops the test if no context is open, since the next line uses the depth as an index.
    ASSERT_GE(call_context_depth(), 1);
    EXPECT_EQ(call_context_entry(call_context_depth())[1], 'l');
    char announce[64];
    std::snprintf(announce, sizeof announce, "Current surface: %d", 0);
    bool announced = false;
    // The announcement may stand on any printed line, so the matches are gathered over all of
    // them.
    for (const std::string& l : printed_lines()) announced |= l.find(announce) != std::string::npos;
    EXPECT_TRUE(announced);

    // The end of the entry closes the context and the flag.
    plain_lens(2);
    // Two surfaces put the image on 3 already, so this end changes only the entry state.
    ASSERT_EQ(end(3), 0);
    EXPECT_EQ(flag_test(flag::lens_entry), 0);
    EXPECT_EQ(call_context_depth(), 0);
}

// The end command names the image surface; surfaces of a group stay in front of it.
TEST_F(LensEntryTest, EndNamesTheImageSurface)
{
    // In the first case surface 4 lies in the group 4-5, so the image goes to the first surface
    // after the group, 6. Without a group the argument is taken as given, whether it shortens the
    // lens from 7 to 5 or lengthens it from 4 to 6.
    struct end_case {
        const char* what;
        int image_before;
        int group_first, group_last;  // 0: none
        bool text_output;
        int argument;
        int result;
        int image_after;
    } cases[] = {
        {"a group on 4-5 moves the image from 4 to 6", 7, 4, 5, true, 4, 0, 6},
        {"outside any group the argument is taken", 7, 0, 0, true, 5, 0, 5},
        {"a larger number grows the lens", 4, 0, 0, true, 6, 0, 6},
        {"with text output off the image stays", 7, 4, 5, false, 4, 0, 7},
        {"an image above the maximum is refused", 7, 0, 0, true, 100000, -9998, 7},
        {"an image surface below 1 is refused", 7, 0, 0, true, 0, -9998, 7},
    };
    for (const end_case& c : cases) {
        // A fresh lens for each case, since an end moves the image surface and the groups of the
        // case before would still be marked.
        lens_new();
        plain_lens(c.image_before - 1);
        if (c.group_first) group(c.group_first, c.group_last);
        // Set again for every case because a successful end clears it; a refused one must leave it
        // at 1.
        flag_set(flag::lens_entry);
        preference_set_flag(PREF_OUTPUT_SWITCH, c.text_output ? 1 : 0);
        const int r = end(c.argument);
        // Switched back on before the checks, so that a case with the output off does not affect
        // what follows.
        preference_set_flag(PREF_OUTPUT_SWITCH, 1);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(lens.imsnbr, c.image_after) << c.what;
        // A refused end leaves the entry open.
        EXPECT_EQ(flag_test(flag::lens_entry), c.result == 0 ? 0 : 1) << c.what;
    }
}

TEST_F(LensEntryTest, EndClosesAGroupBeingEnteredOnTheImageSurface)
{
    plain_lens(4);
    group(3, 4, group_kind::nonsequential);
    // The helper marked 4 as the end of the group. Turning it into a member and adding the image
    // surface 5 as another member gives a group that is entered at 3 and not yet left.
    surfaces[4].grpcode = group_position::member;
    surfaces[5].grptype = group_kind::nonsequential;
    surfaces[5].grpcode = group_position::member;
    // These words tell the end command that a group is still being entered, from surface 3 on.
    lens.group_entry_first = 3;
    lens.group_entry_kind = group_kind::nonsequential;
    lens.group_entry_last = 1;
    cursnbr = 5;
    flag_set(flag::lens_entry);
    // With the output off the argument 0 is not used; with it on, an image surface of 0 would be
    // refused.
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    const int r = end(0);
    preference_set_flag(PREF_OUTPUT_SWITCH, 1);
    EXPECT_EQ(r, 0);
    // Surface 5 becomes the last of the group, so the image has to move behind it, from 5 to 6.
    EXPECT_EQ(lens.imsnbr, 6);
    EXPECT_EQ(surfaces[5].grpcode, group_position::leaves);
    EXPECT_EQ(lens.group_entry_last, 0);
}

TEST_F(LensEntryTest, InsertBeforeASurfaceOfTheLens)
{
    plain_lens(4);  // image 5
    // A thickness that no other surface has, so that old surface 3 can be recognised at 4 after
    // the insertion.
    surfaces[3].th = 7.0;
    ASSERT_EQ(edit(605, {int_arg(3)}), 0);
    EXPECT_EQ(lens.imsnbr, 6);
    EXPECT_EQ(surfaces[4].th, 7.0);
    EXPECT_EQ(cursnbr, 3);
    // The image is now on 6, so 7 is the first number past the lens and 0 is the object surface;
    // nothing can be inserted before either.
    for (int n : {0, 7}) {
        EXPECT_EQ(edit(829, {int_arg(n)}), -9998) << n;
        EXPECT_EQ(message_text(), message(-499, n)) << n;
    }
    EXPECT_EQ(lens.imsnbr, 6);
    // The second surface of a spline pair keeps its first surface in front of it.
    surfaces[3].cvtyp = curvature_kind::spline_pair_first;
    surfaces[4].cvtyp = curvature_kind::spline_pair_second;
    // A new surface before 4 would come between the two surfaces of the pair.
    EXPECT_EQ(edit(605, {int_arg(4)}), -9998);
    EXPECT_EQ(lens.imsnbr, 6);
}

TEST_F(LensEntryTest, DeleteKeepsGroupsSplinePairsAndArraysWhole)
{
    // Every case starts from the same lens: spline pair on 1-2, group on 4-6, array on 7-8 and
    // image on 9. The message number is 0 where the deletion succeeds.
    struct delete_case {
        const char* what;
        int a, b;
        int result;
        int message;
    } cases[] = {
        {"3-5 cuts the group 4-6", 3, 5, -9998, -1018},
        {"3-6 holds the whole group", 3, 6, 0, 0},
        {"5-6 ends the group's inner run at its end", 5, 6, 0, 0},
        {"5-7 leaves the group", 5, 7, -9998, -1018},
        {"the object surface", 0, 0, -9998, -498},
        {"the image surface", 9, 9, -9998, -498},
        {"one surface of a spline pair", 1, 1, -9998, -498},
        {"a range ending on the first surface of a spline pair", 2, 1, -9998, -498},
        {"one surface holding an array start", 7, 7, -9998, -1019},
        {"a range that holds an array start without its end", 3, 7, -9998, -1020},
    };
    for (const delete_case& c : cases) {
        // Rebuilt for each case, because a successful deletion renumbers the surfaces the next
        // case counts on.
        lens_new();
        plain_lens(8);  // image 9
        group(4, 6);
        surfaces[1].cvtyp = curvature_kind::spline_pair_first;
        surfaces[2].cvtyp = curvature_kind::spline_pair_second;
        surfaces[7].array_mark = array_bracket::starts;
        surfaces[8].array_mark = array_bracket::ends;
        const int image = lens.imsnbr;
        const int r = edit(606, {int_arg(c.a), int_arg(c.b)});
        EXPECT_EQ(r, c.result) << c.what;
        if (r == 0) {
            // Deleting 3-6 takes out four surfaces and moves the image from 9 to 5; deleting 5-6
            // moves it to 7.
            EXPECT_EQ(lens.imsnbr, image - (std::max(c.a, c.b) - c.a + 1)) << c.what;
            EXPECT_EQ(cursnbr, c.a) << c.what;
        } else {
            EXPECT_EQ(lens.imsnbr, image) << c.what;
            // These two messages name both ends of the range, the others only its first surface.
            if (c.message == -1018 || c.message == -1020) {
                EXPECT_EQ(message_text(), message(c.message, c.a, c.b)) << c.what;
            } else {
                EXPECT_EQ(message_text(), message(c.message, c.a)) << c.what;
            }
        }
    }
    // An array whose start lies in the range and whose end does not.
    lens_new();
    plain_lens(8);
    surfaces[3].array_mark = array_bracket::starts;
    surfaces[5].array_mark = array_bracket::ends;
    EXPECT_EQ(edit(828, {int_arg(2), int_arg(4)}), -9998);
    EXPECT_EQ(message_text(), message(-1020, 2, 4));
    // Surfaces 2 to 5 hold the array's start and its end, so the deletion goes through and the
    // image moves from 9 to 5.
    EXPECT_EQ(edit(828, {int_arg(2), int_arg(5)}), 0);
    EXPECT_EQ(lens.imsnbr, 5);
}

TEST_F(LensEntryTest, SkipGoesForwardOnly)
{
    plain_lens(8);
    // The skip is stored on the current surface, so this number decides which targets count as
    // forward.
    cursnbr = 5;
    EXPECT_EQ(edit(830, {int_arg(5)}), -994);
    EXPECT_EQ(edit(830, {int_arg(3)}), -994);
    EXPECT_EQ(surfaces[5].skp, 0);
    ASSERT_EQ(edit(830, {int_arg(7)}), 0);
    EXPECT_EQ(surfaces[5].skp, 7);
    ASSERT_EQ(edit(831, {}), 0);
    EXPECT_EQ(surfaces[5].skp, 0);
    ASSERT_EQ(edit(830, {int_arg(-4)}), 0);  // a negative target is no skip
    EXPECT_EQ(surfaces[5].skp, 0);
    // The object surface takes no skip, even to a target in front of it.
    cursnbr = 0;
    EXPECT_EQ(edit(830, {int_arg(3)}), -994);
    cursnbr = 5;
    group(6, 8, group_kind::nonsequential);
    // Surface 7 is forward of 5, so the direction is fine; it is refused with another code because
    // it lies inside the nonsequential group 6-8.
    EXPECT_EQ(edit(830, {int_arg(7)}), -993);
}

TEST_F(LensEntryTest, GoToMakesASurfaceCurrent)
{
    plain_lens(4);
    ASSERT_EQ(edit(827, {int_arg(3)}), 0);
    EXPECT_EQ(cursnbr, 3);
    // One more than the tables can hold. The message gives that maximum, and the current surface
    // is left alone.
    EXPECT_EQ(edit(827, {int_arg(max_surfaces() + 1)}), -9998);
    EXPECT_EQ(message_text(), message(-1207, max_surfaces()));
    EXPECT_EQ(cursnbr, 3);
}

// Typed edits inside an open lens entry leave the update to its end.
TEST_F(LensEntryTest, EditsInsideAnOpenEntryDoNotUpdate)
{
    plain_lens(4);
    update();
    flag_set(flag::lens_entry);
    // Cleared by hand after a full update, so that a 1 found later can only come from the command
    // under test.
    lens.lens_updated = 0;
    ASSERT_EQ(edit(605, {int_arg(2)}), 0);
    EXPECT_EQ(lens.lens_updated, 0);
    flag_clear(flag::lens_entry);
    // The same kind of edit with the entry closed updates the lens at once.
    ASSERT_EQ(edit(606, {int_arg(2), int_arg(2)}), 0);
    EXPECT_EQ(lens.lens_updated, 1);
}

}  // namespace
