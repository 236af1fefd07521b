// Command texts: reading and caching a command's record, keyed texts, printing line tables.
#include "runtime/command_texts.h"

#include "runtime/text_output.h"
#include "table_sandbox.h"

#include <filesystem>

namespace {

// Call log shared by the three hooks that SetUp installs. Entries keep the order of the calls, so
// a test can compare the whole sequence of texts, attributes and line ends at once.
std::vector<std::string> printed;

struct CommandTexts : ::testing::Test {
    table_sandbox box;
    report_capture reports;
    void SetUp() override
    {
        reset_runtime();
        command_record_invalidate();
        box.use();
        // Command 9 has no record here on purpose, and record 12 is keyed by number because no
        // command has that number. In the record texts "\\n" reaches the generator as a backslash
        // and an n, marking a break inside a line table, while "\n" ends the input line.
        box.generate_runtime("command 3 lens_form\ncommand 5 plain_form\ncommand 9 no_form\n", "",
                             "record lens_form kind 5 lines\n"
                             "    text 93 92 \"Surface data\"\n"
                             "    text 93 1 Radius##\\nThickness\\n\\n##\n"
                             "record plain_form kind 127\n"
                             "record 12 kind 0\n"
                             "    text 91 91 \"42\"\n");
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
        printed.clear();
        // The hooks go in after start-up because start-up can install its own printing, which the
        // last test of this fixture relies on.
        command_text_service.text = [](const char* t) {
            printed.push_back(std::string("text:") + t);
        };
        command_text_service.attribute_text = [](unsigned code, int value, const char* t) {
            printed.push_back("attr " + std::to_string(code) + "/" + std::to_string(value) + ":" +
                              t);
        };
        command_text_service.end_line = [] { printed.push_back("end"); };
    }
    void TearDown() override
    {
        // The hooks and the cached record are global state, so they are dropped here before the
        // next test can meet them.
        command_text_service = command_text_services{};
        command_record_invalidate();
        reset_runtime();
    }
};

}  // namespace

TEST_F(CommandTexts, RecordsAreReadOnceAndFoundByKey)
{
    // The counter is compared with its value at this point, since earlier tests in the same
    // process may have read records too.
    unsigned reads = command_record_reads();
    EXPECT_EQ(read_command_record(3), 5);
    EXPECT_EQ(read_command_record(3), 5);
    EXPECT_EQ(command_record_reads(), reads + 1);
    EXPECT_STREQ(command_record_find(93, 92), "Surface data");
    // The two key numbers are ordered: 93, 92 finds the text and 92, 93 does not.
    EXPECT_EQ(command_record_find(92, 93), nullptr);

    EXPECT_EQ(read_command_record(12), 0);
    EXPECT_STREQ(command_record_find(91, 91), "42");

    EXPECT_EQ(read_command_record(5), 127);
    // Reading record 5 replaced record 12 in the cache, so a text found a moment ago must be gone.
    EXPECT_EQ(command_record_find(91, 91), nullptr) << "a record with K = 0";

    EXPECT_EQ(read_command_record(9), -1) << "no record";
    // A failed read leaves nothing cached; otherwise lookups would go on answering from record 5.
    EXPECT_EQ(command_record_cached(), -1);
    EXPECT_EQ(read_command_record(5000), -1) << "past the index";
    EXPECT_EQ(read_command_record(-1), -1);
    EXPECT_TRUE(reports.reports.empty()) << "a command without form is not an error";
}

TEST_F(CommandTexts, LineTablesKeepTrailingHashesOutsideTheAttribute)
{
    ASSERT_EQ(read_command_record(3), 5);
    EXPECT_EQ(print_command_text(93, 1, true), 128);
    // "Radius##" splits into the attribute text "Radius", the plain text "##" and a line end. The
    // empty third line gives a line end alone, and a line made of hashes has no attribute part.
    std::vector<std::string> expected = {"attr 32768/0:Radius",
                                         "text:##",
                                         "end",
                                         "attr 32768/0:Thickness",
                                         "end",
                                         "end",
                                         "text:##",
                                         "end"};
    EXPECT_EQ(printed, expected);

    printed.clear();
    EXPECT_EQ(print_command_text(93, 92, false), 128);
    EXPECT_EQ(printed, std::vector<std::string>{"text:Surface data"});

    ASSERT_EQ(read_command_record(12), 0);
    printed.clear();
    // Record 12 lacks the word lines, so the true passed here has no effect and no "end" is
    // logged.
    EXPECT_EQ(print_command_text(91, 91, true), 0) << "line mode only for line tables";
    EXPECT_EQ(printed, std::vector<std::string>{"text:42"});
}

TEST_F(CommandTexts, MissingOrDamagedTable)
{
    std::string path = box.root_amo() + "/vkctable.amo";
    // The table is changed after start-up, which shows that a record is fetched from the file when
    // it is asked for. Record 12 is the one that suffers from losing the last three bytes.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
    EXPECT_EQ(read_command_record(12), -1) << "record cut short";
    std::filesystem::remove(path);
    EXPECT_EQ(read_command_record(3), -1);
    EXPECT_TRUE(reports.reports.empty());
}

namespace {

std::vector<std::pair<std::string, int>> shown_lines;  // text and attribute bytes
// Keeps the text and the number of attribute bytes; the attribute bytes themselves are not
// compared.
void record_line(int, int n, const char* text, const unsigned char*)
{
    shown_lines.emplace_back(text, n);
}
int wide(int) { return 128; }

}  // namespace

TEST_F(CommandTexts, StartUpMakesThemPrintIntoTheTextOutput)
{
    // SetUp's logging hooks are removed so that the second start-up has to supply the printing.
    command_text_service = command_text_services{};
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    const output_sink sink = {record_line, wide,    nullptr, nullptr,
                              nullptr,     nullptr, nullptr, nullptr};
    output_set_sink(&sink);
    runtime_ready = 1;
    output_slot = OUTPUT_TEXT_1;
    shown_lines.clear();
    ASSERT_EQ(read_command_record(3), 5);
    EXPECT_EQ(print_command_text(93, 1, true), 128);
    // The sink is a local passed by address, so it is taken out before the function ends.
    output_set_sink(nullptr);
    runtime_ready = 0;
    // each line's body under its attribute (one 6-byte record), the hashes outside it
    const std::vector<std::pair<std::string, int>> expected = {
        {"Radius##", 6}, {"Thickness", 6}, {"", 0}, {"##", 0}};
    EXPECT_EQ(shown_lines, expected);
}
