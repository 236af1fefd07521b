// Run-time definitions and the run-time start: the tables the build generates, the start-up
// errors, the records the generator writes and the loader reads, truncated and damaged
// tables, work areas across reloads, the start-up list, compiled code blocks.
#include "runtime/definitions.h"

#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "runtime/stroke_font.h"
#include "runtime/table_files.h"
#include "table_sandbox.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// A file that cannot be opened gives an empty vector, which the size checks in the callers turn
// into a test failure.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
// bytes are written out before a loader opens the file.
void write_file(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// StartUpReadsEveryRecord checks this text by position as well as by name. Conditions and globals
// count from 0, and the symbols here begin at 2 because 0 and 1 are reserved. Reordering entries,
// or adding one in the middle, changes the expected indices.
const char* fixture_defs = R"(work_area 5000
code_area 1024
constant pi 3.14159
global title text "Lens"
global count int 42
variable answer
condition has_graphic refuse -300 0
condition busy refuse -9 ~(4 | 5) & 26
symbol surface int
    prompt msg -303
    default 1
    lower 0
    upper const pi
    history
symbol glass_name char text
    prompt msg 7
    lower 1
    upper 32
    provider list glasses
    must_match
symbol choice double
    provider handler 12
    mode take_if has_graphic
command 40 draw_lens dl draw_lens_x
    handler 40
    dialog 41
    result double
    condition has_graphic
    context l
    mask 3
    args surface glass_name
command 7 help
    handler 392
    args choice
    slider_only
)";

// The start-up list has nine entries and one long name, so that both the limit of six entries and
// the cut to 15 characters are exercised.
const char* fixture_lists = R"(list glasses
    BK7 1
    F2 2
list startup_switches
    Output_echo 1
    Output_log 2
    Debug 3
    Revert_enable_with_a_long_name 4
    Five 5
    Six 6
    Seven 7
    Eight 8
    Nine 9
)";

struct Definitions : ::testing::Test {
    table_sandbox box;
    report_capture reports;

    // Generates the tables but does not start the runtime, so that a test can first move, patch or
    // cut a table and then watch the start fail.
    void SetUp() override
    {
        reset_runtime();
        box.use();
        // Messages -6, -7 and -8 supply the texts "Wrong version", "Cannot open" and "Damaged"
        // that the error tests look for. Messages -68 and -71 hold the words help and
        // startup_switches, which are also the names of a command and a list in the fixtures.
        box.write("src/msgs/a.msg",
                  "-6 error s Wrong version: %s\n-7 error s Cannot open %s\n"
                  "-8 error s Damaged: %s\n-10 error - No memory\n"
                  "-68 info - help\n-71 info - startup_switches\n");
        box.write("src/defs/a.def", fixture_defs);
        box.write("src/lists/a.lst", fixture_lists);
        generate_all();
    }
    void TearDown() override { reset_runtime(); }

    // Rebuilds the tables from whatever sources the sandbox holds now, with extra options placed
    // after the standard ones. A failing ASSERT here returns from this helper alone; when a test
    // body calls it, the body still runs on.
    void generate_all(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--out",      box.root_amo(),
                                         "--messages", (box.base / "src/msgs").string(),
                                         "--defs",     (box.base / "src/defs").string(),
                                         "--lists",    (box.base / "src/lists").string(),
                                         "--font",     std::string(VK_SOURCE_DIR) + "/tables/font",
                                         "--hershey",  VK_HERSHEY_DIR};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string errors;
        ASSERT_EQ(box.generate(args, &errors), 0) << errors;
    }

    // The copy in the root directory. DataCopyIsUsedUnlessOlderThanTheRootCopy adds a second one
    // in the data directory.
    std::string defs_path() const { return box.root_amo() + "/vkrtdefs.amo"; }
};

}  // namespace

TEST(BuiltTables, BeginWithTheirIdentifiers)
{
    // Looks at the tables the build itself produced, not at sandbox ones.
    std::string amo = std::string(VK_ROOT_DIR) + "/bin/amo/";
    struct {
        const char* file;
        const char* id;
    } tables[] = {{"vkrtmsgs.amo", "amms_01"}, {"vkrtdefs.amo", "amdo_01"},
                  {"vkalists.amo", "amal_11"}, {"vkctable.amo", "amct_01"},
                  {"vkmacode.amo", "amcl_01"}, {"vkgsfont.amo", "amgf_01"}};
    for (const auto& t : tables) {
        std::vector<uint8_t> b = read_file(amo + t.file);
        ASSERT_GE(b.size(), 8u) << t.file;
        // The identifiers have seven characters, so comparing eight bytes also requires the
        // terminating NUL.
        EXPECT_EQ(std::memcmp(b.data(), t.id, 8), 0) << t.file;  // includes the NUL
    }
    std::vector<uint8_t> defs = read_file(amo + "vkrtdefs.amo");
    ASSERT_GE(defs.size(), 12u);
    // The version follows as a length byte and its characters: 3 at offset 8, then "6.2" at
    // offsets 9 to 11. That is why 12 bytes are required first.
    EXPECT_EQ(defs[8], 3);
    EXPECT_EQ(std::memcmp(defs.data() + 9, "6.2", 3), 0);
}

TEST(BuiltTables, StartUpLoadsThemAndEveryHandlerSlotExists)
{
    reset_runtime();
    table_sandbox box;
    setenv("VKROOT", VK_ROOT_DIR, 1);
    // With the data directory inside the sandbox, tables in the data directory of whoever runs the
    // test cannot take the place of the built ones.
    setenv("VKDATA", box.data().c_str(), 1);
    report_capture reports;
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    EXPECT_TRUE(reports.reports.empty()) << reports.last();
    EXPECT_GT(name_index_count(rt_defs.command_names), 0);

    // Every handler, dialog handler and provider command named by the definitions must be a
    // slot of the handler table, whose size the build takes from the same definitions.
    const int handler_slots = command_table_size;
    for (size_t n = 0; n < rt_defs.descriptors.size(); ++n) {
        EXPECT_LT(rt_defs.descriptors[n].handler, handler_slots) << "command " << n;
        EXPECT_LT(rt_defs.descriptors[n].dialog_handler, handler_slots) << "command " << n;
        // -1 stands for a command without a handler, such as a gap in the numbering; anything
        // lower would be a bad slot.
        EXPECT_GE(rt_defs.descriptors[n].handler, -1);
    }
    for (int s = 0; s < symbol_count(); ++s) {
        // The top three bits of a provider reference tell its sort and the low 13 bits hold the
        // number. For "provider handler 12" that is 0x2000 + 12, so masking with 0x1FFF gives slot
        // 12.
        if ((rt_defs.symbols[size_t(s)].provider & 0xE000) == 0x2000) {
            EXPECT_LT(rt_defs.symbols[size_t(s)].provider & 0x1FFF, handler_slots)
                << symbol_name(s);
        }
    }
    // The printable ASCII glyphs are in the stroke font.
    ASSERT_TRUE(stroke_font.loaded);
    for (int c = 33; c < 127; ++c) {
        // This has to be an ASSERT: with an index past the end, the next line would read outside
        // glyph_words.
        ASSERT_LT(stroke_font.glyph_index[c], stroke_font.glyph_words.size()) << c;
        EXPECT_NE(stroke_font.glyph_words[stroke_font.glyph_index[c]], 0)
            << "glyph " << c << " is empty";
    }
    reset_runtime();
}

TEST(BuiltTables, TheShippedTablesHoldNoTestCommands)
{
    reset_runtime();
    table_sandbox box;
    setenv("VKROOT", VK_ROOT_DIR, 1);
    setenv("VKDATA", box.data().c_str(), 1);
    report_capture reports;
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    // The dispatch tests run shell_test_args from their own set of tables. Finding these words
    // here would mean that test definitions had got into the shipped ones.
    for (const char* word : {"shell_test_args", "shell_test_fail", "shell_test_count"})
        EXPECT_LT(symbol_find_word(word), 0) << word;
    EXPECT_LT(list_find("shell_test_units", 0), 0);
    reset_runtime();
}

TEST_F(Definitions, GeneratorRefusesHandlerSlotsOutsideTheTable)
{
    // With 393 slots the valid numbers are 0 to 392, so 393 is the first one too high. On the low
    // side -2 is tried, since -1 is the stored value for no handler.
    for (const char* slot : {"393", "-2", "1000"}) {
        std::filesystem::remove_all(box.base / "src/bad");
        box.write("src/bad/a.def", std::string("command 1 x\n    handler ") + slot + "\n");
        std::string errors;
        EXPECT_NE(box.generate({"--out", (box.base / "out").string(), "--defs",
                                (box.base / "src/bad").string(), "--handler-slots", "393"},
                               &errors),
                  0)
            << slot;
        EXPECT_NE(errors.find("a.def:2:"), std::string::npos) << errors;
    }
}

TEST_F(Definitions, StartUpReadsEveryRecord)
{
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    // 1 means the definitions came from the root directory; a copy taken from the data directory
    // gives 0.
    EXPECT_EQ(rtdefs_directory, 1);

    int n = name_table_find(rt_defs.command_names, "draw_lens");
    ASSERT_EQ(n, 40);
    EXPECT_EQ(name_table_find(rt_defs.command_names, "dl"), 40);
    // Descriptors are indexed by command number, so the highest number, 40, makes 41 entries.
    // Unused numbers in between are filled with handler -1.
    ASSERT_EQ(rt_defs.descriptors.size(), 41u);
    const command_descriptor& d = rt_defs.descriptors[40];
    EXPECT_EQ(d.handler, 40);
    EXPECT_EQ(d.dialog_handler, 41);
    EXPECT_EQ(d.result_flags, 2);
    // Holds the index of the condition, and has_graphic is number 0. As 0 is a real index, a
    // command without a condition stores 255, as command 7 does below.
    EXPECT_EQ(d.condition, 0);
    EXPECT_EQ(d.context_letter, 'l');
    EXPECT_EQ(d.context_mask, 3);
    ASSERT_EQ(d.argument_count, 2);
    // With two arguments argument_ref is the position of the first one in argument_symbols, and
    // the second follows it. The bits above 0x3FFF are masked off to leave the symbol number.
    ASSERT_LE(size_t(d.argument_ref) + 2, rt_defs.argument_symbols.size());
    EXPECT_STREQ(symbol_name(rt_defs.argument_symbols[size_t(d.argument_ref)] & 0x3FFF), "surface");
    EXPECT_STREQ(symbol_name(rt_defs.argument_symbols[size_t(d.argument_ref) + 1] & 0x3FFF),
                 "glass_name");

    const command_descriptor& h = rt_defs.descriptors[7];
    EXPECT_EQ(h.handler, 392);
    EXPECT_EQ(h.dialog_handler, -1);
    EXPECT_EQ(h.result_flags, 0x40);
    EXPECT_EQ(h.condition, 255);
    EXPECT_EQ(h.argument_count, 1);
    // With a single argument argument_ref is the symbol number itself, with no detour through
    // argument_symbols. Code that reads it must look at argument_count first.
    EXPECT_STREQ(symbol_name(h.argument_ref), "choice");
    EXPECT_EQ(rt_defs.descriptors[3].handler, -1) << "a gap in the command numbers";
    EXPECT_EQ(help_command_number, 7);

    // Symbols 0 and 1 are reserved for the open list and the plain value.
    ASSERT_EQ(symbol_count(), 5);
    EXPECT_STREQ(symbol_name(0), "open_list");
    EXPECT_STREQ(symbol_name(1), "plain_value");
    const symbol_record& s = rt_defs.symbols[2];
    // The sign of a message number goes into the reference: -303 becomes 0x6000 + 303, while
    // message 7 of glass_name becomes 0x4000 + 7.
    EXPECT_EQ(s.prompt_ref, 0x6000 + 303);
    // The default and the bounds of this int are references into the constants table: 0x2000 marks
    // the sort and the low 13 bits are the index. The named constant pi is reached the same way as
    // the literals 1 and 0.
    EXPECT_EQ(s.default_ref & 0xE000, 0x2000);
    EXPECT_DOUBLE_EQ(rt_defs.constants[s.default_ref & 0x1FFF], 1.0);
    EXPECT_DOUBLE_EQ(rt_defs.constants[s.lower_ref & 0x1FFF], 0.0);
    EXPECT_DOUBLE_EQ(rt_defs.constants[s.upper_ref & 0x1FFF], 3.14159);
    EXPECT_EQ(s.kind, 1);
    // The word history sets 8; must_match on the next symbol sets 2.
    EXPECT_EQ(s.flags, 8);
    const symbol_record& g = rt_defs.symbols[3];
    EXPECT_EQ(g.kind, 0x13);
    EXPECT_EQ(g.prompt_ref, 0x4000 + 7);
    // For this text symbol the bounds 1 and 32 are stored as plain numbers, not as references to
    // constants like those of surface.
    EXPECT_EQ(g.lower_ref, 1);
    EXPECT_EQ(g.upper_ref, 32);
    // 0x4000 marks a list as provider, and glasses is list 0.
    EXPECT_EQ(g.provider, 0x4000 + 0);
    EXPECT_EQ(g.flags, 2);
    const symbol_record& c = rt_defs.symbols[4];
    EXPECT_EQ(c.provider, 0x2000 + 12);
    // take_if is stored as mode 4 together with the index of its condition, here 0 for
    // has_graphic.
    EXPECT_EQ(c.default_mode, 4);
    EXPECT_EQ(c.default_condition, 0);

    ASSERT_EQ(rt_defs.global_count, 2);
    ASSERT_EQ(rt_defs.global_items.size(), 2u);
    // The characters of a text global start four bytes into its item, whereas the int global below
    // starts at the first byte.
    EXPECT_STREQ(reinterpret_cast<const char*>(rt_defs.global_items[0] + 4), "Lens");
    int32_t count;
    // Copied byte by byte because the item is raw table data, which need not be aligned for an
    // int32_t.
    std::memcpy(&count, rt_defs.global_items[1], 4);
    EXPECT_EQ(count, 42);
    std::string name;
    EXPECT_NE(variable_find(false, "answer", &name), nullptr);
    EXPECT_EQ(name, "answer");
    // An unknown name gives a null pointer, and the caller may pass null when it does not want the
    // name back.
    EXPECT_EQ(variable_find(false, "question", nullptr), nullptr);

    // W = 5000: one area of 5000 bytes and one of 4 x 4000.
    EXPECT_EQ(rt_defs.work_area.size(), 5000u);
    EXPECT_EQ(rt_defs.work_area_large.size(), 16000u);
    EXPECT_EQ(rt_defs.work_area_count, 4000);
    EXPECT_EQ(rt_defs.code_area.size(), 1024u);

    EXPECT_EQ(cond_count(), 2);
    EXPECT_EQ(cond_refusal_code(0), -300);
    EXPECT_EQ(cond_refusal_code(1), -9);
}

TEST_F(Definitions, StartUpListFillsAtMostSixEntries)
{
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    // The list has nine entries; Seven, Eight and Nine are left out without failing the start.
    ASSERT_EQ(system_menu_flag_count, 6);
    EXPECT_EQ(system_menu_flags[0].preference, 1);
    EXPECT_STREQ(system_menu_flags[0].text, "Output_echo");
    EXPECT_STREQ(system_menu_flags[3].text, "Revert_enable_w") << "cut to 15 characters";
    EXPECT_EQ(system_menu_flags[5].preference, 6);
    // A second start takes neither the list nor the platform again.
    system_menu_flags[0].preference = 99;
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    EXPECT_EQ(system_menu_flags[0].preference, 99);
}

TEST_F(Definitions, StartUpCallsTheWindowFrameworkOnlyWhenAsked)
{
    // Static because a lambda without captures, as the function pointer needs, can reach it. It is
    // set to 0 again so that a repeated run of the test counts from the start.
    static int calls = 0;
    calls = 0;
    // The comma expression counts the call and returns 0 as the hook's result.
    dispatch_service.create_main_window = [](void*, const char*) { return ++calls, 0; };
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    EXPECT_EQ(calls, 0);
    // The earlier start has filled the list, and a later start skips that one-time work. Setting
    // the count back to -1 makes the next start go through it, this time with the last argument 1.
    system_menu_flag_count = -1;
    ASSERT_EQ(runtime_startup("", nullptr, 1), 0);
    EXPECT_EQ(calls, 1);
    dispatch_service.create_main_window = nullptr;
}

TEST_F(Definitions, StartUpErrors)
{
    unsetenv("VKROOT");
    // A missing VKROOT has its own code, -168; the missing tables below give -169.
    EXPECT_EQ(runtime_startup("", nullptr, 0), -168);
    box.use();

    // Definitions missing in both directories: -169 after message -7 with the path.
    std::filesystem::rename(defs_path(), defs_path() + ".away");
    reports.reports.clear();
    EXPECT_EQ(runtime_startup("", nullptr, 0), -169);
    ASSERT_FALSE(reports.reports.empty());
    EXPECT_EQ(reports.last().rfind("Cannot open ", 0), 0u) << reports.last();
    // Both directories lack the file, and the path reported is the one in the root directory.
    EXPECT_EQ(reports.last_detail(), defs_path());
    std::filesystem::rename(defs_path() + ".away", defs_path());

    // No message table: -169.
    reset_runtime();
    std::filesystem::rename(box.root_amo() + "/vkrtmsgs.amo", box.root_amo() + "/away");
    EXPECT_EQ(runtime_startup("", nullptr, 0), -169);
    std::filesystem::rename(box.root_amo() + "/away", box.root_amo() + "/vkrtmsgs.amo");
}

TEST_F(Definitions, WrongVersionIsRefused)
{
    // The accepted version is "6.2". "6.20" begins with it, so comparing just the first three
    // characters would let it through; "6.1" has the right length but other text; the last two try
    // the empty and the very long case.
    for (const char* version :
         {"6.20", "6.1", "", "a_version_text_of_sixty_or_more_characters_is_always_a_mismatch"}) {
        reset_runtime();
        generate_all({"--version", version});
        reports.reports.clear();
        EXPECT_EQ(runtime_startup("", nullptr, 0), -169) << version;
        ASSERT_FALSE(reports.reports.empty()) << version;
        EXPECT_EQ(reports.last().rfind("Wrong version: ", 0), 0u) << reports.last();
        EXPECT_EQ(reports.last_detail(), defs_path());
    }
}

TEST_F(Definitions, EveryTruncationIsReportedAsShort)
{
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    std::vector<uint8_t> good = read_file(defs_path());
    // Starts at 8 so that the identifier stays whole, and then tries each shorter length of the
    // file. A reader that misses one length check fails at the cut that falls into that field.
    for (size_t len = 8; len < good.size(); ++len) {
        write_file(defs_path(), std::vector<uint8_t>(good.begin(), good.begin() + long(len)));
        reports.reports.clear();
        // Calling the loader directly gives its own -1; runtime_startup turns such a failure into
        // -169. ASSERT stops at the first bad length instead of repeating the failure for the
        // rest.
        ASSERT_EQ(load_runtime_definitions(0), -1) << "cut at " << len;
        // One report means that the first short read ends the load. Carrying on would add a report
        // for the fields after it.
        ASSERT_EQ(reports.reports.size(), 1u) << "cut at " << len << ": one report";
        EXPECT_EQ(reports.last().rfind("Damaged: ", 0), 0u)
            << "cut at " << len << ": " << reports.last();
    }
    write_file(defs_path(), good);
    // The untouched table must still load after this long run of failed loads.
    EXPECT_EQ(load_runtime_definitions(0), 0);
}

TEST_F(Definitions, CountsAndOffsetsAreCheckedAgainstTheTable)
{
    std::vector<uint8_t> good = read_file(defs_path());
    // Block 2 starts after the identifier and the version: patch its size, then the count of
    // the descriptors behind it, and an argument reference.
    size_t block2 = 8 + 1 + 3;
    // Block sizes are stored with the high byte first. The area sizes patched in
    // AreaSizesBeyondTheGeneratorsLimitAreRefused are stored with the low byte first.
    size_t s = (size_t(good[block2]) << 8) | good[block2 + 1];
    // Skips the two size bytes of block 2 and then its content.
    size_t block3 = block2 + 2 + s;
    // Each case overwrites two bytes with a huge number and keeps the file length, so the damage
    // shows up through a check of the value against the table, not through a cut at the end.
    struct {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"name index size", block2, {0xFF, 0xFF}},
        {"descriptor count", block3, {0xFF, 0xFF}},
        {"first name offset", block2 + 4, {0xFF, 0xF0}},
        {"argument reference of command 40", block3 + 2 + 12 * 40 + 2, {0xF0, 0x0F}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
        write_file(defs_path(), bad);
        // Clears what the previous case left, so that each case is judged by its own start.
        reset_runtime();
        reports.reports.clear();
        EXPECT_EQ(runtime_startup("", nullptr, 0), -169) << c.what;
        EXPECT_EQ(reports.last().rfind("Damaged: ", 0), 0u) << c.what << ": " << reports.last();
    }
}

TEST(BuiltTables, CommandsZeroToTwelveAreLeftToTheOutputValueRing)
{
    reset_runtime();
    table_sandbox box;
    setenv("VKROOT", VK_ROOT_DIR, 1);
    setenv("VKDATA", box.data().c_str(), 1);
    report_capture reports;
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    // a named command numbered 0 to 12 is one of the ring's own: values 0-10 (slot 12),
    // counts 11 and 12 (slot 13)
    const int count = name_index_count(rt_defs.command_names);
    // Goes through the names rather than the numbers, so second names of a command are covered
    // too.
    for (int k = 0; k < count; ++k) {
        const std::string name(name_index_name(rt_defs.command_names, k));
        const int n = name_table_find(rt_defs.command_names, name);
        if (n < 0 || n > 12) continue;
        ASSERT_LT(n, int(rt_defs.descriptors.size()));
        EXPECT_EQ(rt_defs.descriptors[size_t(n)].handler, n <= 10 ? 12 : 13)
            << name << " has number " << n;
    }
    // the two commands that had numbers there keep their names
    EXPECT_GT(name_table_find(rt_defs.command_names, "help"), 12);
    // An unknown name gives a negative number, so these two lines also fail if the command has
    // vanished.
    EXPECT_GT(name_table_find(rt_defs.command_names, "_"), 12);
}

TEST_F(Definitions, ReloadKeepsUnchangedWorkAreas)
{
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    // The marker byte and the address together show that the area was neither replaced nor cleared
    // by the reload.
    rt_defs.work_area[17] = 0x5A;
    const uint8_t* before = rt_defs.work_area.data();
    ASSERT_EQ(runtime_reload(), 0);
    EXPECT_EQ(runtime_ready, 1);
    EXPECT_EQ(rt_defs.work_area.data(), before);
    EXPECT_EQ(rt_defs.work_area[17], 0x5A);
    EXPECT_EQ(cond_count(), 2) << "conditions are kept";
    EXPECT_EQ(name_table_find(rt_defs.command_names, "help"), 7);

    // A new W reallocates.
    box.write("src/defs/b.def", "work_area 6000\n");
    generate_all();
    ASSERT_EQ(runtime_reload(), 0);
    EXPECT_EQ(rt_defs.work_area.size(), 6000u);
    // The new area starts at zero; the marker 0x5A is not carried over.
    EXPECT_EQ(rt_defs.work_area[17], 0);
}

// A table asking for a code or work area beyond the generator's 64 MiB is damaged, not a
// reason to take gigabytes at every start.
TEST_F(Definitions, AreaSizesBeyondTheGeneratorsLimitAreRefused)
{
    constexpr uint32_t marker = 1234567;  // a work area size to find in the table's bytes
    box.write("src/defs/b.def", "work_area 1234567\n");
    generate_all();
    const std::vector<uint8_t> good = read_file(defs_path());
    const uint8_t le[4] = {uint8_t(marker), uint8_t(marker >> 8), uint8_t(marker >> 16),
                           uint8_t(marker >> 24)};
    // Finds the size field by its bytes, so the test does not need to know the layout in front of
    // it. This works as long as the same four bytes do not occur earlier in the table.
    const auto at = std::search(good.begin(), good.end(), le, le + 4);
    ASSERT_NE(at, good.end());
    // The code area size sits directly before the work area size, four bytes lower.
    const size_t work = size_t(at - good.begin()), code = work - 4;
    struct {
        size_t at;
        uint32_t size;
    } cases[] = {{work, 0xFFFFFFF0u}, {code, 64u * 1024 * 1024 + 1}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; ++k) bad[c.at + size_t(k)] = uint8_t(c.size >> (8 * k));
        write_file(defs_path(), bad);
        reset_runtime();
        reports.reports.clear();
        EXPECT_EQ(runtime_startup("", nullptr, 0), -169) << c.size;
        EXPECT_EQ(reports.last().rfind("Damaged: ", 0), 0u) << c.size << reports.last();
        // Neither area may exist, although just one of the two sizes was bad in each case.
        EXPECT_TRUE(rt_defs.work_area.empty() && rt_defs.code_area.empty()) << c.size;
    }
    write_file(defs_path(), good);
    reset_runtime();
    // The unpatched table starts normally with its 1234567 bytes, so the refusals came from the
    // patched sizes.
    EXPECT_EQ(runtime_startup("", nullptr, 0), 0);
    EXPECT_EQ(rt_defs.work_area.size(), size_t(marker));
}

TEST_F(Definitions, DataCopyIsUsedUnlessOlderThanTheRootCopy)
{
    // The copy is made after generation and is not older than the root copy, so the data directory
    // wins and rtdefs_directory is 0.
    std::filesystem::copy_file(defs_path(), box.data_amo() + "/vkrtdefs.amo");
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    EXPECT_EQ(rtdefs_directory, 0);

    reset_runtime();
    // Sets the file time to 1000 seconds after the epoch, far older than the root copy generated
    // in SetUp.
    utimbuf old_time{1000, 1000};
    ASSERT_EQ(utime((box.data_amo() + "/vkrtdefs.amo").c_str(), &old_time), 0);
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    // The passed-over data copy leaves its trace in this flag as well as in the chosen directory.
    EXPECT_EQ(table_choice_flags, 4);
    EXPECT_EQ(rtdefs_directory, 1);
}

TEST_F(Definitions, CodeBlocksFromTheCodeTables)
{
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    // The identifier takes offsets 0 to 7, so offset 8 holds 10 and offset 9 holds 11. Reading
    // three bytes from offset 9 must give 11, 12 and 13.
    std::vector<uint8_t> code = {'a', 'm', 'c', 'l', '_', '0', '1', 0, 10, 11, 12, 13, 14};
    write_file(box.root_amo() + "/vkmacode.amo", code);
    // The private table differs from the common one at offset 9, which lets a single byte tell
    // which file was read.
    code[9] = 99;
    write_file(box.data_amo() + "/vkpvcode.amo", code);
    rtdefs_directory = 1;
    ASSERT_EQ(macode_open(), 0);
    ASSERT_TRUE(macode_is_open());

    std::vector<uint8_t> area(16, 0);
    compiled_function_record r;
    r.code_offset = 9;
    r.code_length = 3;
    // A filler value that the load must replace with the place in the area where the code was put,
    // here 4.
    r.load_offset = 0xFFFFFFFF;
    ASSERT_EQ(code_block_load(r, area, 4), 0);
    EXPECT_EQ(r.load_offset, 4u);
    EXPECT_EQ(area[4], 11);
    EXPECT_EQ(area[6], 13);

    // The same record, offset and length now refer to the private table, so the first byte is 99
    // instead of 11.
    r.private_code = 1;
    ASSERT_EQ(code_block_load(r, area, 0), 0);
    EXPECT_EQ(area[0], 99);

    struct {
        uint32_t code_offset;
        int16_t length;
        // In turn: ten bytes from offset 9 of a 13-byte file; an offset past the file; three bytes
        // at 14 in a 16-byte area, which would end at 17; a negative length.
        uint32_t area_offset;
    } failing[] = {{9, 10, 0}, {100, 1, 0}, {9, 3, 14}, {9, -1, 0}};
    for (const auto& f : failing) {
        compiled_function_record bad;
        bad.code_offset = f.code_offset;
        bad.code_length = f.length;
        bad.load_offset = 77;
        EXPECT_EQ(code_block_load(bad, area, f.area_offset), -1)
            << f.code_offset << " " << f.length;
        // A failed load leaves the record as it was, so a caller does not take 77 for a place
        // where code was loaded.
        EXPECT_EQ(bad.load_offset, 77u);
    }

    // A missing code table is accepted until a function is loaded from it.
    std::filesystem::remove(box.root_amo() + "/vkmacode.amo");
    EXPECT_EQ(macode_open(), 0);
    EXPECT_FALSE(macode_is_open());
    r.private_code = 0;
    EXPECT_EQ(code_block_load(r, area, 0), -1);
}

TEST(ScratchFrame, TwentyFourRecordsThatKeepTheirContents)
{
    // The frame consists of the same 24 records on each call. Values left by an earlier user are
    // still in it, so whoever fills a record must set the fields that the next step reads.
    value_record** frame = args_scratch_frame();
    std::set<value_record*> distinct(frame, frame + 24);
    EXPECT_EQ(distinct.size(), 24u);
    frame[3]->int_value = 12;
    frame[3]->kind = 1;
    value_record** again = args_scratch_frame();
    EXPECT_EQ(again[3]->int_value, 12);
    EXPECT_EQ(again[3]->kind, 1);
}

TEST_F(Definitions, LocalNamesFollowTheFunctionCode)
{
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    std::vector<uint8_t> names = program_index_build({"beta", "alpha"});
    // Layout built here: identifier, three code bytes, a two-byte length with the name index, then
    // a two-byte length with the values. Both lengths have the low byte first. The reader finds
    // the names from the end of the code, at code_offset 8 plus code_length 3.
    std::vector<uint8_t> file = {'a', 'm', 'c', 'l', '_', '0', '1', 0, 1, 2, 3};
    file.push_back(uint8_t(names.size()));
    file.push_back(uint8_t(names.size() >> 8));
    file.insert(file.end(), names.begin(), names.end());
    file.push_back(8);
    file.push_back(0);
    // Two four-byte slots holding 11 and 22. Slots follow the sorted names, so alpha owns the
    // first and beta the second, although beta was given first.
    for (uint8_t b : {11, 0, 0, 0, 22, 0, 0, 0}) file.push_back(b);
    write_file(box.root_amo() + "/vkmacode.amo", file);
    rtdefs_directory = 1;
    ASSERT_EQ(macode_open(), 0);
    compiled_function_record f;
    f.code_offset = 8;
    f.code_length = 3;
    // Replaces the loaded function table with this one entry, so that 0x2000, the number of
    // function 0, refers to it.
    rt_defs.functions = {f};
    rt_defs.local_names_flag = 1;

    ASSERT_EQ(local_names_load_function(0x2000), 0);
    EXPECT_EQ(local_names_loaded_function(), 0x2000);
    std::string name;
    auto* slot = static_cast<uint8_t*>(variable_find(true, "beta", &name));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 22) << "beta sorts second: slot 1";
    EXPECT_EQ(name, "beta");
    EXPECT_EQ(variable_find(false, "beta", nullptr), nullptr) << "program names only";
    EXPECT_NE(variable_find(true, "answer", nullptr), nullptr) << "then the program names";
    // After this call no function's names are loaded: the function number is back to 0 and beta is
    // unknown again.
    local_names_load(1);
    EXPECT_EQ(local_names_loaded_function(), 0);
    EXPECT_EQ(variable_find(true, "beta", nullptr), nullptr);

    // A local block cut short loads nothing.
    file.resize(file.size() - 3);
    write_file(box.root_amo() + "/vkmacode.amo", file);
    ASSERT_EQ(macode_open(), 0);
    EXPECT_EQ(local_names_load_function(0x2000), -1);
    EXPECT_EQ(local_names_loaded_function(), 0);
    // The names themselves were complete in the file, yet they must not be visible without their
    // values.
    EXPECT_EQ(variable_find(true, "beta", nullptr), nullptr);
}
