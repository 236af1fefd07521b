// Message tables: the file format (writer and reader), entry mapping of message numbers,
// the ring of fetched texts, keywords, the choice of table and damaged tables.
#include "runtime/message_table.h"

#include "runtime/table_files.h"
#include "table_sandbox.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Covers message tables from the byte layout up to the lookup a program uses. The MessageFormat
// tests work on images in memory: texts are set, encoded, damaged and decoded, with an error code
// for each kind of damage. The MessageTable tests run the generator on message sources inside a
// sandbox, open the resulting table with msg_open and fetch texts by number. Fetched texts live in
// a shared ring and keywords in a cache that outlasts the table, so the order of fetches matters.
// The two file helpers let tests cut a generated table short.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Replaces the whole file, which is how a shortened table takes the place of the generated one.
// The stream closes at the end of the statement, so msg_open can follow at once.
void write_file(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// Gives each test its own sandbox and no table: a test makes what it needs with make_table and
// then calls msg_open. The choice flags are global, so they are set back to 0 here.
struct MessageTable : ::testing::Test {
    table_sandbox box;
    report_capture reports;
    void SetUp() override
    {
        box.use();
        table_choice_flags = 0;
        ASSERT_EQ(amo_init_dirs(), 0);
    }
    // Runs before the members are destroyed, so the table is closed while the sandbox still
    // exists.
    void TearDown() override { msg_close(); }

    // Writes message sources and generates the table `name` into the root or data folder.
    void make_table(const std::string& source, const std::string& name = "rtmsgs",
                    bool data = false)
    {
        // The suffix keeps the sources of a root table and a data table of the same name apart, as
        // TableChoiceOrder needs for usmsgs.
        std::string dir = "src/" + name + (data ? "_data" : "");
        std::filesystem::remove_all(box.base / dir);
        box.write(dir + "/a.msg", source);
        std::string errors;
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on to
        // its msg_open.
        ASSERT_EQ(box.generate({"--out", data ? box.data_amo() : box.root_amo(), "--messages",
                                (box.base / dir).string(), "--messages-name", name},
                               &errors),
                  0)
            << errors;
    }
};

}  // namespace

TEST(MessageFormat, EntryIndexOfNumbers)
{
    struct {
        int number, highest, index;
    } cases[] = {
        {0, 4500, 4000}, {-4000, 4500, 0},   {-4001, 4500, 0}, {500, 4500, 4500},
        {501, 4500, 0},  {-168, 3999, 3832}, {0, 3999, 0},     {1, 4001, 4001},
    };
    // The index is number + 4000, and 0 when that falls outside 0 to highest. So -168 gives 3832,
    // while number 0 in a table ending at 3999 would need 4000 and falls back to entry 0.
    for (const auto& c : cases)
        EXPECT_EQ(message_entry_index(c.number, c.highest), c.index)
            << c.number << " " << c.highest;
}

TEST(MessageFormat, EntryBytes)
{
    // Byte 3 = 0x09: class 2, offset bits 17-16 = 1.
    const uint8_t raw[4] = {0x12, 0x34, 7, 0x09};
    // Bytes 0 and 1 are the low 16 bits of the offset, high byte first: 0x1234 with bit 16 from
    // byte 3 makes 0x11234. Byte 2 is the length.
    message_entry e = message_entry_unpack(raw);
    EXPECT_EQ(e.msg_class, 2);
    EXPECT_EQ(e.pool_offset, 0x11234u);
    EXPECT_EQ(e.length, 7);
    uint8_t back[4];
    message_entry_pack(0x11234, 7, 2, back);
    EXPECT_EQ(std::memcmp(raw, back, 4), 0);
}

TEST(MessageFormat, WriterLayoutAndReadBack)
{
    message_table_image t;
    ASSERT_EQ(message_table_set_text(t, 0, "zero", 2), 0);
    ASSERT_EQ(message_table_set_text(t, 3832, "text %s", 2), 0);
    // An empty text is stored as a single NUL, which is the final 1 in the size checked below.
    ASSERT_EQ(message_table_set_text(t, 4007, "", 0), 0);
    EXPECT_EQ(t.highest, 4007);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(message_table_encode(t, bytes), 0);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(std::memcmp(bytes.data(), "amms_01\0", 8), 0);
    // The highest index follows the 8-byte identifier, high byte first. The index therefore starts
    // at byte 10 and has 4008 entries of 4 bytes, which puts the first text at 10 + 16032 = 16042.
    EXPECT_EQ((bytes[8] << 8) | bytes[9], 4007);
    // The first text starts right after the index, at 4N + 14.
    message_entry first = message_entry_unpack(bytes.data() + 10);
    EXPECT_EQ(first.pool_offset, 4u * 4007 + 14);
    EXPECT_EQ(std::memcmp(bytes.data() + first.pool_offset, "zero", 4), 0);
    // The pool holds "zero" (4), "text %s" (7) and the NUL of the empty text (1), with no
    // terminators between them. Entries without a text take room in the index but none in the
    // pool.
    EXPECT_EQ(bytes.size(), 4u * 4007 + 14 + 4 + 7 + 1);

    message_table_image back;
    ASSERT_EQ(message_table_decode(bytes, back), 0);
    EXPECT_EQ(back.highest, 4007);
    EXPECT_EQ(message_table_get_text(back, 3832), "text %s");
    EXPECT_EQ(message_table_get_text(back, 4007), std::string(1, '\0'))
        << "an empty text is one NUL";
    EXPECT_EQ(back.entries[3832].msg_class, 2);
    EXPECT_EQ(back.pool.size(), t.pool.size());
}

TEST(MessageFormat, DamagedFilesAreRefused)
{
    message_table_image t;
    ASSERT_EQ(message_table_set_text(t, 0, "zero", 2), 0);
    ASSERT_EQ(message_table_set_text(t, 5, "five", 0), 0);
    std::vector<uint8_t> good;
    ASSERT_EQ(message_table_encode(t, good), 0);
    message_table_image out;

    // This table has 10 bytes of header, 6 entries of 4 bytes and 8 bytes of text, 42 in all. The
    // cuts leave 9 bytes (header incomplete), 20 (index should end at 34) and 41 (last text one
    // byte short).
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    } cases[] = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 9),
         message_table_short_header},
        {"short index", std::vector<uint8_t>(good.begin(), good.begin() + 20),
         message_table_short_index},
        {"short pool", std::vector<uint8_t>(good.begin(), good.end() - 1),
         message_table_short_pool},
    };
    for (const auto& c : cases) EXPECT_EQ(message_table_decode(c.bytes, out), c.expected) << c.what;

    std::vector<uint8_t> bad = good;
    bad[0] = 'x';
    EXPECT_EQ(message_table_decode(bad, out), message_table_bad_identifier);
    bad = good;
    // A highest index of 0 is refused as empty, even though entry 0 could hold a text.
    bad[8] = bad[9] = 0;
    EXPECT_EQ(message_table_decode(bad, out), message_table_empty);
    bad = good;
    message_entry_pack(3, 4, 0, bad.data() + 10);  // offset inside the header
    EXPECT_EQ(message_table_decode(bad, out), message_table_bad_entry);
    bad = good;
    // Byte 14 is entry 1, which was never given a text; entries are checked whether or not a
    // writer filled them. An offset past the end counts as a short pool, one inside the header as
    // a bad entry.
    message_entry_pack(uint32_t(good.size()) + 1000, 4, 0, bad.data() + 14);  // past the end
    EXPECT_EQ(message_table_decode(bad, out), message_table_short_pool);
}

TEST(MessageFormat, ReadingSomethingThatIsNoFileIsAnError)
{
    message_table_image out;
    const auto folder = std::filesystem::temp_directory_path();
    // On Linux a directory can be opened like a file and fails at the read, so a successful open
    // alone must not be taken for a readable table.
    EXPECT_EQ(message_table_read_file(folder.string(), out), message_table_io_error);
    EXPECT_EQ(message_table_read_file((folder / "no_such_table.amo").string(), out),
              message_table_io_error);
}

TEST(MessageFormat, WriterLimits)
{
    message_table_image t;
    // The last index is 4500, which is message number 500.
    EXPECT_EQ(message_table_set_text(t, 4501, "x", 0), message_table_bad_index);
    EXPECT_EQ(message_table_set_text(t, 1, std::string(248, 'a'), 0), message_table_too_large);
    EXPECT_EQ(message_table_set_text(t, 1, std::string(247, 'a'), 0), 0);
    // The class has the upper six bits of byte 3, next to two offset bits, so 63 is the largest
    // that fits.
    EXPECT_EQ(message_table_set_text(t, 1, "x", 64), message_table_too_large);
}

TEST_F(MessageTable, LookupByNumberWithClasses)
{
    // The word after the number sets the class: error is 2, warning 1, info 0, and a plain number
    // such as 7 is taken as it stands.
    make_table(
        "-4000 error - entry zero\n"
        "-168 error - no environment\n"
        "-2 warning - careful\n"
        "0 info - number zero\n"
        "5 7 - user five\n");
    ASSERT_EQ(msg_open(), 0);
    struct {
        int number;
        const char* text;
        int cls;
    } cases[] = {
        {-168, "no environment", 2}, {-2, "careful", 1},       {0, "number zero", 0},
        {5, "user five", 7},         {-4000, "entry zero", 2}, {-4001, "entry zero", 2},
        {6, "entry zero", 2},        {-3, "entry zero", 2},  // a number without text: entry 0's
    };
    // Numbers without a text (6, -3) and a number below the range (-4001) get the text of entry 0
    // and its class 2, not an empty string.
    for (const auto& c : cases) {
        int cls = -1;
        EXPECT_STREQ(msg_text(c.number, &cls), c.text) << c.number;
        EXPECT_EQ(cls, c.cls) << c.number;
    }
    EXPECT_STREQ(message_text(-2), "careful");
    EXPECT_STREQ(msg_last_text(), "careful");
}

TEST_F(MessageTable, RingRestartsWhenATextWouldReachItsEnd)
{
    std::string t99(99, 'a'), t200(200, 'b'), t98(98, 'c');
    make_table("1 info - " + t99 + "\n2 info - " + t200 + "\n3 info - " + t98 + "\n");
    ASSERT_EQ(msg_open(), 0);
    // Reach a known counter: the 200-byte text lands at offset 0 at the latest on the
    // fourth fetch; then 201 + 99 + 3 x 100 = 600.
    for (int i = 0; i < 4 && msg_text(2, nullptr) != msg_ring_base(); ++i) {
    }
    // The counter is the offset for the next text: 200 characters and a NUL put it at 201.
    ASSERT_EQ(msg_ring_counter(), 201u);
    msg_text(3, nullptr);
    for (int i = 0; i < 3; ++i) msg_text(1, nullptr);
    ASSERT_EQ(msg_ring_counter(), 600u);
    // A pointer from msg_text points into the ring, so a wrap like this one overwrites the oldest
    // texts. Code that keeps a message across many fetches has to copy it.
    const char* p = msg_text(2, nullptr);
    EXPECT_EQ(p, msg_ring_base()) << "600 + 200 reaches 744: the text goes to offset 0";
    EXPECT_EQ(std::string(p), t200);
    EXPECT_EQ(msg_ring_counter(), 201u);
    // A text that still fits stays behind the previous one.
    const char* q = msg_text(1, nullptr);
    EXPECT_EQ(q, msg_ring_base() + 201);
    EXPECT_EQ(std::string(p), t200) << "earlier texts stay valid until the ring wraps";
}

TEST_F(MessageTable, KeywordsAreCachedAndCut)
{
    make_table(
        "-68 info - help\n-241 info - a_keyword_longer_than_twenty_seven\n-69 info - not a "
        "keyword\n");
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(msg_keyword(-68), "help");
    // Keywords are cut to 27 characters. A text with blanks in it, like that of -69, gives an
    // empty keyword.
    EXPECT_STREQ(msg_keyword(-241), "a_keyword_longer_than_twent");
    EXPECT_STREQ(msg_keyword(-69), "");
    // After a recompilation the cached words keep their old wording.
    msg_close();
    make_table("-68 info - aide\n");
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(message_text(-68), "aide");
    // The text comes from the new table but the keyword from the cache, which msg_close does not
    // empty. A later test in the same process would still get "help" for -68.
    EXPECT_STREQ(msg_keyword(-68), "help");
}

TEST_F(MessageTable, TableChoiceOrder)
{
    make_table("-1 info - root system\n", "rtmsgs");
    // The tables are added from the lowest rank up: rtmsgs in the root folder gives way to usmsgs
    // there, and that to usmsgs in the data folder. Each msg_open chooses anew, without a
    // msg_close in between.
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(message_text(-1), "root system");
    make_table("-1 info - root user\n", "usmsgs");
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(message_text(-1), "root user");
    make_table("-1 info - data user\n", "usmsgs", true);
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(message_text(-1), "data user");
    // This flag passes over the data folder's user table, so the root user table is next in order.
    table_choice_flags = 4;
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(message_text(-1), "root user");
    table_choice_flags = 0;
}

TEST_F(MessageTable, NoTableGivesTheFixedText)
{
    // With no table at all there is a single report, and it names the system table in the root
    // folder. Lookups still work afterwards, giving a fixed text of class 2.
    EXPECT_EQ(msg_open(), -1);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.last_detail(), box.root_amo() + "/vkrtmsgs.amo");
    int cls = 0;
    EXPECT_STREQ(msg_text(-7, &cls), "Cannot access message file");
    EXPECT_EQ(cls, 2);
}

TEST_F(MessageTable, TruncatedTableNeverReadsPastItsEnd)
{
    make_table("-4000 error - entry zero\n-5 info - the last text of the table\n");
    std::string path = box.root_amo() + "/vkrtmsgs.amo";
    std::vector<uint8_t> bytes = read_file(path);
    // Texts lie in the pool in index order, so the cut falls inside the 26 characters of -5 and
    // leaves entry 0 whole. msg_open accepts such a table, unlike message_table_decode; the
    // missing bytes show up at the lookup of -5.
    bytes.resize(bytes.size() - 10);  // cut into the last text
    write_file(path, bytes);
    ASSERT_EQ(msg_open(), 0);
    int cls = 0;
    EXPECT_STREQ(msg_text(-5, &cls), "Cannot access message file");
    EXPECT_EQ(cls, 2);
    EXPECT_STREQ(msg_text(-4000, nullptr), "entry zero");
}

TEST_F(MessageTable, GeneratorChecksConversionsAgainstSignatures)
{
    // The second word declares the argument types in order, with "-" for none. "%%" takes no
    // argument, while %n and the '*' width are refused even with an s declared.
    struct {
        const char* line;
        bool accepted;
    } cases[] = {
        {"-1 error s Cannot open %s.", true},
        {"-1 error d,s Line %d of %s", true},
        {"-1 info - 100%% done", true},
        {"-1 info ld,f %-8ld and %10.3f", true},
        {"-1 error - Cannot open %s.", false},  // conversion not declared
        {"-1 error s,d Line %d of %s", false},  // wrong order
        {"-1 info - 100% done", false},         // a '%' that is not a conversion
        {"-1 info s %n", false},
        {"-1 info s %*s", false},
        {"-1 strange - text", false},
        {"-5000 info - out of range", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(box.base / "src/check");
        box.write("src/check/a.msg", std::string(c.line) + "\n");
        std::string errors;
        int rc = box.generate(
            {"--out", (box.base / "out").string(), "--messages", (box.base / "src/check").string()},
            &errors);
        EXPECT_EQ(rc == 0, c.accepted) << c.line << "\n" << errors;
        if (!c.accepted) {
            EXPECT_NE(errors.find("a.msg:1:"), std::string::npos) << errors;
        }
    }
}

TEST_F(MessageTable, EveryTruncationAnswersSafely)
{
    make_table("-4000 error - entry zero\n-300 info - three hundred\n-5 info - five\n");
    std::string path = box.root_amo() + "/vkrtmsgs.amo";
    std::vector<uint8_t> good = read_file(path);
    // Lengths go up by one byte to 64, through the 10-byte header and the first index entries.
    // Beyond that steps of 97 keep the number of rewrites low, since the index up to message -5
    // (entry 3995) makes the file about 16 KB.
    for (size_t len = 0; len < good.size(); len += len < 64 ? 1 : 97) {
        write_file(path, std::vector<uint8_t>(good.begin(), good.begin() + long(len)));
        reports.reports.clear();
        // The result is ignored because the lookups must answer whether or not the cut table was
        // opened.
        msg_open();
        for (int number : {-4000, -300, -5, 0, 17}) {
            const char* t = msg_text(number, nullptr);
            ASSERT_NE(t, nullptr);
            // A stored length is one byte, so no text, however damaged the table, may come out
            // longer than 255.
            EXPECT_LE(std::strlen(t), 255u);
        }
    }
    // Reopening the whole file shows that the failed opens left nothing behind that blocks a good
    // table.
    write_file(path, good);
    ASSERT_EQ(msg_open(), 0);
    EXPECT_STREQ(message_text(-300), "three hundred");
}
