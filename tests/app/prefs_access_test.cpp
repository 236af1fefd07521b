// Preference setters with their side effects, the run time's view of the preferences and
// the preference commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/spot_data.h"
#include "app/prefs_access.h"
#include "app/prefs_commands.h"
#include "app/prefs_store.h"
#include "app/window_show.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "output/graphics_context.h"

// Services the setters call, recorded here in place of their owners.
static std::vector<std::string> reads;
// An entry is the index and the text joined by a colon, such as "0:/home/a.len", so one comparison
// checks both.
static std::vector<std::string> recent;
static void install_recording_services()
{
    // The resize fails above 50000, which lets a test choose the outcome by the number it sets:
    // 40000 passes, 60000 is refused.
    preference_change_service.spot_arrays_resize = [](int n) { return n > 50000 ? -1 : 0; };
    // The name is noted before the result is decided, so refused reads appear in the list too. A
    // name that begins with "good" succeeds; another gives -470.
    preference_change_service.read_test_glass_file = [](const char* name) {
        reads.push_back(name);
        return std::strncmp(name, "good", 4) == 0 ? 0 : -470;
    };
    preference_change_service.recent_file_set = [](int index, const char* text) {
        recent.push_back(std::to_string(index) + ":" + text);
    };
}

namespace {

std::vector<std::string> reports;
// Takes the place of the error sink during a test. A null text is kept as an empty string, so the
// count of reports stays right.
void capture(int, const char* text) { reports.push_back(text ? text : ""); }

// Arguments of a command call.
struct call_args {
    // The dispatcher is pointed at these records, so the object must live until the command under
    // test has returned.
    value_record records[10];
    value_record* pointers[10];
    // Holds the characters a text record points to. There is one buffer for all records, so a
    // second set_text replaces the text of the first.
    std::string text;
    call_args()
    {
        for (int k = 0; k < 10; ++k) pointers[k] = &records[k];
        dispatcher.arg_list = pointers;
        dispatcher.arg_count = 10;
    }
    // The setters mark a record as given and tag its kind: 1 for an integer, 2 for a real, 3 for
    // text.
    void set_int(int k, int v)
    {
        records[k].int_value = v, records[k].kind = 1, records[k].given = 1;
    }
    void set_real(int k, double v)
    {
        records[k].real_value = v, records[k].kind = 2, records[k].given = 1;
    }
    void set_text(int k, const char* t)
    {
        text = t;
        records[k].pointer = text.data();
        // The count includes the closing NUL: "Jones" gives 6.
        records[k].count = uint16_t(text.size() + 1);
        records[k].kind = 3;
        records[k].given = 1;
    }
    // Clears the dispatcher's list so that it does not point at dead records. Since this clears
    // whatever list is set, one object has to end before the next is made.
    ~call_args()
    {
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
    }
};

class Prefs : public ::testing::Test {
protected:
    void (*saved_sink)(int, const char*) = nullptr;
    void SetUp() override
    {
        // The layout comes first because the tests store into the preference block; if it fails,
        // the test body is not run.
        ASSERT_EQ(prefs_layout(), 0);
        install_recording_services();
        reads.clear();
        recent.clear();
        reports.clear();
        saved_sink = report_error_sink;
        report_error_sink = capture;
        limits_locked = 0;
    }
    void TearDown() override
    {
        report_error_sink = saved_sink;
        limits_locked = 0;
        // Puts default services back, so the recording functions do not stay installed for tests
        // outside this fixture.
        preference_change_service = preference_change_services{};
        prefs_release();
    }
};

}  // namespace

TEST_F(Prefs, IndicesAndTextLengthsAreChecked)
{
    // Preference 15 takes indices 0 to 40 and 0 to 6, and preference 16 takes 0 to 255; the rows
    // try the last good index and the first bad one. A wrong type or an unknown number gives the
    // same -1 as a bad index.
    struct {
        int n, i, j, result;
    } ints[] = {
        {15, 40, 6, 0},  {15, 41, 0, -1},  {15, 0, 7, -1}, {15, -1, 0, -1},
        {16, 255, 0, 0}, {16, 256, 0, -1}, {9, 0, 0, 0},   {2, 0, 0, -1} /* a double */,
        {17, 0, 0, -1},
    };
    for (const auto& c : ints)
        EXPECT_EQ(pref_set_int(c.n, 5, c.i, c.j), c.result) << c.n << " " << c.i << " " << c.j;
    EXPECT_EQ(pref_int(15, 40, 6), 5);
    EXPECT_EQ(pref_set_double(2, 1.5, 2), 0);
    EXPECT_EQ(pref_set_double(2, 1.5, 3), -1);
    EXPECT_DOUBLE_EQ(pref_double(2, 2), 1.5);
    // 36 characters are the most this text holds. The refused 37 leave the earlier text whole,
    // with nothing cut to fit.
    EXPECT_EQ(pref_set_string(61, std::string(36, 'x').c_str()), 0);
    EXPECT_EQ(pref_set_string(61, std::string(37, 'y').c_str()), -1);
    EXPECT_EQ(std::string(pref_address(61)), std::string(36, 'x'));
    EXPECT_EQ(pref_set_string(36, "On"), -1);  // a flag has no text
}

TEST_F(Prefs, SizeLimitsWaitForTheNextStartWhileALensIsOpen)
{
    pref_set_int(PREF_MAX_SURFACES, 150);
    // Set by hand to the stored value, so that the 300 found below can come from the locked call
    // alone.
    deferred_max_surfaces = 150;
    limits_locked = 1;
    // While locked, the call still returns 0: the stored size stays 150 and the new one goes to
    // deferred_max_surfaces.
    EXPECT_EQ(pref_set_int(PREF_MAX_SURFACES, 300), 0);
    EXPECT_EQ(pref_int(PREF_MAX_SURFACES), 150);
    EXPECT_EQ(deferred_max_surfaces, 300);
    EXPECT_EQ(reports.size(), 1u);  // the "next start" message

    // The ray limit is not held back by the lock. The arrays are resized before the value is kept,
    // so a refused 60000 leaves 32000 in place.
    pref_set_int(PREF_MAX_SPD_RAYS, 32000);
    EXPECT_EQ(pref_set_int(PREF_MAX_SPD_RAYS, 60000), -9998);  // the arrays cannot grow
    EXPECT_EQ(pref_int(PREF_MAX_SPD_RAYS), 32000);
    EXPECT_EQ(pref_set_int(PREF_MAX_SPD_RAYS, 40000), 0);
    EXPECT_EQ(pref_int(PREF_MAX_SPD_RAYS), 40000);
    EXPECT_EQ(spot_array_capacity, 40000);

    limits_locked = 0;
    EXPECT_EQ(pref_set_int(PREF_MAX_SURFACES, 80), 0);
    EXPECT_EQ(pref_int(PREF_MAX_SURFACES), 80);
}

// A large spot diagram grows the ray table past the most the settings file may name: what is
// stored (and written at the exit) stays a value the next start takes.
TEST_F(Prefs, AGrownRayTableIsStoredAsAValueTheNextStartTakes)
{
    prefs_install_services();
    ASSERT_NE(spot_service.store_ray_capacity, nullptr);
    int low = 0, high = 0;
    ASSERT_TRUE(pref_int_range(PREF_MAX_SPD_RAYS, &low, &high));
    spot_service.store_ray_capacity(40000);
    EXPECT_EQ(pref_int(PREF_MAX_SPD_RAYS), 40000);
    // A capacity above the allowed range is stored as its upper end, not refused.
    spot_service.store_ray_capacity(high + 612000);
    EXPECT_EQ(pref_int(PREF_MAX_SPD_RAYS), high);
    EXPECT_TRUE(pref_int_allowed(PREF_MAX_SPD_RAYS, pref_int(PREF_MAX_SPD_RAYS)));
}

TEST_F(Prefs, TestGlassFileGetsItsExtensionAndAFailureKeepsTheOldOne)
{
    // A name without an extension gets ".tgl", while "bad.x" keeps its own.
    EXPECT_EQ(pref_set_string(PREF_TEST_GLASS_FILE, "good"), 0);
    EXPECT_STREQ(pref_address(PREF_TEST_GLASS_FILE), "good.tgl");
    EXPECT_EQ(pref_set_string(PREF_TEST_GLASS_FILE, "bad.x"), -9998);
    EXPECT_STREQ(pref_address(PREF_TEST_GLASS_FILE), "good.tgl");
    const std::vector<std::string> expected = {"good.tgl", "bad.x",
                                               "good.tgl"};  // the old table is read again
    EXPECT_EQ(reads, expected);
}

TEST_F(Prefs, RecentFilesShowThePartAfterLen)
{
    // The cut comes after the first "len" directory, so a second one further down stays in the
    // shown text. A path without such a directory is shown whole. Preferences 75 and 77 arrive as
    // indices 0 and 2, and the stored path is not shortened.
    pref_set_string(77, "C:\\vesk\\len\\sub\\len\\a.len");
    pref_set_string(75, "/home/a.len");
    const std::vector<std::string> expected = {"2:sub\\len\\a.len", "0:/home/a.len"};
    EXPECT_EQ(recent, expected);
    EXPECT_STREQ(pref_address(77), "C:\\vesk\\len\\sub\\len\\a.len");
}

TEST_F(Prefs, FlagsReachTheSwitchesOfTheOutputLayer)
{
    // The switches are global and the fixture does not restore them, so the test keeps a copy.
    const output_preferences saved = output_prefs;
    struct {
        int n;
        int* mirror;
    } cases[] = {
        {71, &output_prefs.output_text}, {39, &output_prefs.output_echo},
        {74, &output_prefs.five_place},  {72, &output_prefs.trim_numeric},
        {65, &output_prefs.print_zero},  {37, &output_prefs.output_switch},
    };
    for (const auto& c : cases) {
        // A nonzero value is stored as 1, in the preference and in its switch alike.
        pref_set_flag(c.n, 7);
        EXPECT_EQ(pref_flag(c.n), 1);
        EXPECT_EQ(*c.mirror, 1) << c.n;
        pref_set_flag(c.n, 0);
        EXPECT_EQ(*c.mirror, 0) << c.n;
    }
    output_prefs = saved;
}

TEST_F(Prefs, RuntimeHookGivesAddressesAndTypes)
{
    int type = 0;
    EXPECT_EQ(pref_runtime_hook(9, &type),
              static_cast<void*>(pref_block + pref_descriptors[9].offset));
    // These type codes are not the kinds of an argument record: 3 is a flag here and 4 a text,
    // whereas a text argument has kind 3.
    EXPECT_EQ(type, 1);
    pref_runtime_hook(0, &type);
    EXPECT_EQ(type, 2);
    pref_runtime_hook(36, &type);
    EXPECT_EQ(type, 3);
    pref_runtime_hook(35, &type);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(pref_runtime_hook(17, &type), nullptr);

    // The numbers from 8001 take their preference from argument 0. For the matrix 15, 8001 and
    // 8002 give its highest indices, 40 and 6, and 8003 gives the element named by arguments 1 and
    // 2.
    call_args a;
    a.set_int(0, 15);
    a.set_int(1, 2);
    a.set_int(2, 3);
    EXPECT_EQ(*static_cast<int*>(pref_runtime_hook(8001, &type)), 40);
    EXPECT_EQ(*static_cast<int*>(pref_runtime_hook(8002, &type)), 6);
    pref_set_int(15, 99, 2, 3);
    EXPECT_EQ(*static_cast<int*>(pref_runtime_hook(8003, &type)), 99);
}

TEST_F(Prefs, CompilerOptionsGetTheProgramDefinitions)
{
    pref_set_string(PREF_COMPILER_OPTIONS, "-O");
    EXPECT_STREQ(compiler_option_line, "-O -D _VESK_MERL_ -D _VESK_TANSY_ -D _OPENGL_GRAPHICS_");
}

TEST_F(Prefs, SetPreferenceCommandByType)
{
    {
        call_args a;
        a.set_int(0, 15);  // a matrix: element (args 1, 2)
        a.set_int(1, 4);
        a.set_int(2, 5);
        a.set_int(3, 0);
        // The value is read from a place that depends on the preference's type: argument 5 for an
        // integer, 4 for a real, 6 for text and 7 for a flag.
        a.set_int(5, 1234);
        EXPECT_EQ(set_preference_cmd(), 0);
        EXPECT_EQ(pref_int(15, 4, 5), 1234);
        a.set_int(1, 41);
        // The setter's -1 for a bad index reaches the caller as -400.
        EXPECT_EQ(set_preference_cmd(), -400);
    }
    {
        call_args a;
        a.set_int(0, 2);  // a vector: element args 3
        a.set_int(3, 1);
        a.set_real(4, 0.5461);
        EXPECT_EQ(set_preference_cmd(), 0);
        EXPECT_DOUBLE_EQ(pref_double(2, 1), 0.5461);
    }
    {
        call_args a;
        a.set_int(0, 39);
        a.set_int(7, 1);
        EXPECT_EQ(set_preference_cmd(), 0);
        EXPECT_EQ(pref_flag(39), 1);
        a.set_int(0, 35);
        a.set_text(6, "Jones");
        EXPECT_EQ(set_preference_cmd(), 0);
        EXPECT_STREQ(pref_address(35), "Jones");
        a.set_text(6, "Far too long a name");
        EXPECT_EQ(set_preference_cmd(), -400);
        a.set_int(0, 98);
        a.set_text(6, "missing");
        // A failed side effect keeps its own code, -9998, and is not turned into -400.
        EXPECT_EQ(set_preference_cmd(), -9998);
    }
    // Setting flag 39 above also turned on this global switch, which would otherwise stay on for
    // later tests.
    output_prefs.output_echo = 0;
}

TEST_F(Prefs, TypedValueFunctions)
{
    call_args a;
    a.set_int(0, 9);
    pref_set_int(9, 42);
    // The return value is a status; the preference itself is left in the dispatcher's result.
    // Asking for the wrong type gives -414, with no conversion between integer, real and flag.
    EXPECT_EQ(pref_int_fn(), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, 42);
    EXPECT_EQ(pref_double_fn(), -414);
    EXPECT_EQ(pref_flag_fn(), -414);
    a.set_int(0, 5);
    pref_set_double(5, 0.75);
    EXPECT_EQ(pref_double_fn(), 0);
    EXPECT_DOUBLE_EQ(dispatcher.result_value.real_value, 0.75);
    a.set_int(0, 58);
    pref_set_flag(58, 1);
    EXPECT_EQ(pref_flag_fn(), 0);
    EXPECT_EQ(dispatcher.result_value.char_value, 1);
    EXPECT_EQ(pref_int_fn(), -414);
}

TEST_F(Prefs, GraphicsCommandTurnsLettersIntoPens)
{
    // A letter becomes its place in the alphabet, in either case: "hd" gives 8 and 4. A 0 ends the
    // sequence, and an empty text stands for all eight pens in order.
    struct {
        const char* text;
        std::vector<int> pens;
    } cases[] = {
        {"CAB", {3, 1, 2, 0}},
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 0}},
        {"hd", {8, 4, 0}},
    };
    for (const auto& c : cases) {
        call_args a;
        a.set_real(6, 0.5);
        a.set_real(7, 1e-10);
        a.set_text(8, c.text);
        EXPECT_EQ(set_graphics_prefs_cmd(), 0);
        for (size_t k = 0; k < c.pens.size(); ++k) {
            EXPECT_EQ(pref_int(PREF_PEN_SEQUENCE, int(k)), c.pens[k]) << c.text << " " << k;
            EXPECT_EQ(graphics.pen_sequence[k], c.pens[k]);  // handed to the graphics layer
        }
    }
    // New records, so nothing from the loop carries over. Argument 0 sets flag 51, argument 6 goes
    // to preference 5 and argument 7 to preference 4.
    call_args a;
    a.set_int(0, 1);  // autoclear on, everything else off
    a.set_real(6, 2.0);
    a.set_real(7, 1e-6);
    EXPECT_EQ(set_graphics_prefs_cmd(), 0);
    EXPECT_EQ(pref_flag(51), 1);
    EXPECT_EQ(pref_flag(57), 0);
    EXPECT_DOUBLE_EQ(pref_double(5), 2.0);
    EXPECT_DOUBLE_EQ(pref_double(4), 1e-6);
}
