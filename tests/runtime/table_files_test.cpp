// Table files: directories, opening with the identifier check, read primitives, the short
// read that closes a table with one report, the data-versus-root choice by age.
#include "runtime/table_files.h"

#include "runtime/message_table.h"

#include "table_sandbox.h"
#include "tests/support/fifo_watch.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <fstream>

namespace {

// Exercises the table reader on small files written byte by byte into a sandbox that holds a root
// and a data folder. The fixture points the environment at the sandbox, derives the directories
// from it and opens the message table, in that order, because the reports checked later take their
// wording from the messages. The reader keeps one current table: amo_open sets it, the read calls
// advance through it, and a failed read or amo_close clears it. Tests therefore close each table
// before opening the next.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Sets access and modification time alike. The ASSERT leaves only this helper, so the calling test
// runs on after a failure.
void set_mtime(const std::string& path, time_t t)
{
    utimbuf times{t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

struct TableFiles : ::testing::Test {
    table_sandbox box;
    report_capture reports;
    void SetUp() override
    {
        box.use();
        // A global that outlives a test, so it is cleared before each one.
        table_choice_flags = 0;
        ASSERT_EQ(amo_init_dirs(), 0);
        box.standard_messages();
        ASSERT_EQ(msg_open(), 0);
    }
    void TearDown() override { msg_close(); }
};

}  // namespace

TEST_F(TableFiles, DirectoriesComeFromTheEnvironment)
{
    EXPECT_EQ(root_directory, box.root());
    EXPECT_EQ(data_directory, box.data());
    EXPECT_EQ(amo_path(1, "rtmsgs.amo"), box.root() + "/bin/amo/vkrtmsgs.amo");
    EXPECT_EQ(amo_path(0, "usmsgs.amo"), box.data() + "/bin/amo/vkusmsgs.amo");

    for (const char* missing : {"VKROOT", "VKDATA"}) {
        // Restores both variables, so that only the one named here is missing, first unset and
        // then empty.
        box.use();
        unsetenv(missing);
        EXPECT_EQ(amo_init_dirs(), -168) << missing;
        box.use();
        setenv(missing, "", 1);
        EXPECT_EQ(amo_init_dirs(), -168) << missing << " empty";
    }
}

TEST_F(TableFiles, ReadPrimitivesBothByteOrders)
{
    write_bytes(box.root_amo() + "/vkraw.amo",
                {0x01, 0x02, 0x01, 0x02, 0x78, 0x56, 0x34, 0x12, 0xAB});
    // Without an identifier nothing is checked or skipped: the first read starts at byte 0.
    ASSERT_EQ(amo_open(1, "raw.amo", nullptr), 0);
    // The same bytes 01 02 give 1 * 256 + 2 = 258 high byte first and 1 + 2 * 256 = 513 low byte
    // first; the four-byte read is low byte first too.
    EXPECT_EQ(amo_read_be16(), 258u);
    EXPECT_EQ(amo_read_u16(), 513u);
    EXPECT_EQ(amo_read_u32(), 0x12345678u);
    EXPECT_EQ(amo_read_u8(), 0xABu);
    EXPECT_EQ(amo_close(0), 0);
    EXPECT_TRUE(reports.reports.empty());
}

TEST_F(TableFiles, IdentifierCheck)
{
    // An identifier takes eight bytes, its closing NUL included. Bytes after it do not matter, a
    // different one gives -6, and a file shorter than eight bytes gives -8, even when what it
    // holds agrees.
    struct {
        std::vector<uint8_t> bytes;
        int expected;
    } cases[] = {
        {{'a', 'm', 'm', 's', '_', '0', '1', 0}, 0},
        {{'a', 'm', 'm', 's', '_', '0', '1', 0, 'x'}, 0},
        {{'a', 'm', 'm', 's', '_', '0', '2', 0}, -6},
        {{'a', 'm', 'm', 's'}, -8},
        {{}, -8},
    };
    for (const auto& c : cases) {
        write_bytes(box.root_amo() + "/vkid.amo", c.bytes);
        EXPECT_EQ(amo_open(1, "id.amo", "amms_01"), c.expected) << c.bytes.size();
        EXPECT_EQ(amo_current_file() != nullptr, c.expected == 0);
        amo_close(0);
    }
    EXPECT_EQ(amo_open(1, "absent.amo", "amms_01"), -7);
    // An identifier that differs only after its NUL still matches.
    write_bytes(box.root_amo() + "/vkid.amo", {'a', 'b', 0, 'X', 'Y', 'Z', 'W', 'V'});
    // The literal goes on after its NUL, so eight bytes can be read from it, but the comparison
    // ends at the NUL.
    EXPECT_EQ(amo_open(1, "id.amo", "ab\0QQQQQ"), 0);
    amo_close(0);
    EXPECT_TRUE(reports.reports.empty()) << "amo_open reports nothing";
}

TEST_F(TableFiles, ShortReadClosesTheTableAndReportsOnce)
{
    write_bytes(box.root_amo() + "/vkshort.amo", {'a', 'm', 'c', 'l', '_', '0', '1', 0, 0x05});
    ASSERT_EQ(amo_open(1, "short.amo", "amcl_01"), 0);
    EXPECT_EQ(amo_read_be16(), 0u);  // one byte left: short read
    EXPECT_EQ(amo_current_file(), nullptr);
    EXPECT_EQ(amo_read_u32(), 0u);  // later reads do nothing
    // The close still returns -1 although 0 is passed, which is how a loader learns of the earlier
    // short read. It adds no second report.
    EXPECT_EQ(amo_close(0), -1);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.last_detail(), box.root_amo() + "/vkshort.amo");
    EXPECT_EQ(reports.last().rfind("Short or damaged: ", 0), 0u) << reports.last();
}

TEST_F(TableFiles, BlockLongerThanTheFileIsRefusedWithoutAllocating)
{
    write_bytes(box.root_amo() + "/vkblk.amo", {'a', 'm', 'c', 'l', '_', '0', '1', 0, 1, 2, 3, 4});
    ASSERT_EQ(amo_open(1, "blk.amo", "amcl_01"), 0);
    std::vector<uint8_t> block;
    EXPECT_EQ(amo_read_block(0, block), 0);
    EXPECT_TRUE(block.empty());
    // Asks for 2^40 bytes with only four left. The size has to be checked against the file before
    // the vector grows.
    EXPECT_EQ(amo_read_block(size_t(1) << 40, block), -1);
    EXPECT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(amo_current_file(), nullptr);

    // The refused read closed the table, so it is opened again; the block then starts right after
    // the identifier.
    ASSERT_EQ(amo_open(1, "blk.amo", "amcl_01"), 0);
    ASSERT_EQ(amo_read_block(4, block), 0);
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(amo_close(0), 0);
}

TEST_F(TableFiles, CloseWithCodeReportsThePath)
{
    write_bytes(box.root_amo() + "/vkx.amo", {'a', 'm', 'c', 'l', '_', '0', '1', 0});
    ASSERT_EQ(amo_open(1, "x.amo", nullptr), 0);
    // A code other than 0 makes the close fail and selects the wording of the report.
    EXPECT_EQ(amo_close(-6), -1);
    EXPECT_EQ(amo_current_file(), nullptr);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.last_detail(), box.root_amo() + "/vkx.amo");
    EXPECT_EQ(reports.last().rfind("Wrong identifier or version: ", 0), 0u) << reports.last();
}

TEST_F(TableFiles, StampCheckPrefersTheNewerRootCopy)
{
    std::vector<uint8_t> any = {'a', 'm', 'm', 's', '_', '0', '1', 0};
    struct {
        const char* data_name;
        const char* root_name;
        time_t data_time, root_time;
        const char* system_name;
        int expected;
    } cases[] = {
        {"usmsgs.amo", "usmsgs.amo", 1000, 2000, "rtmsgs.amo", 4},  // data older: root wins
        {"usmsgs.amo", "usmsgs.amo", 3000, 2000, "rtmsgs.amo", 0},
        {"ulists.amo", "alists.amo", 1000, 2000, "alists.amo", 4},  // no root user copy: system
        {"ulists.amo", "alists.amo", 3000, 2000, "alists.amo", 0},
        {"rtdefs.amo", "none.amo", 1000, 2000, nullptr, 0},  // no root copy, no system
        {"rtdefs.amo", "rtdefs.amo", 1000, 2000, nullptr, 4},
    };
    for (const auto& c : cases) {
        // A new sandbox for each row: a root file left by an earlier row would otherwise count as
        // the root copy in a later one.
        table_sandbox fresh;
        fresh.use();
        ASSERT_EQ(amo_init_dirs(), 0);
        std::string d = fresh.data_amo() + "/vk" + c.data_name,
                    r = fresh.root_amo() + "/vk" + c.root_name;
        write_bytes(d, any);
        write_bytes(r, any);
        set_mtime(d, c.data_time);
        set_mtime(r, c.root_time);
        // Cleared for each row, so that a 4 set by the row before cannot pass for this one's
        // result.
        table_choice_flags = 0;
        // With data time 1000 and root time 2000 the flag becomes 4; with 3000 against 2000 it
        // stays 0.
        amo_check_stamp(c.data_name, c.system_name);
        EXPECT_EQ(table_choice_flags, c.expected) << c.data_name << " " << c.root_name;
    }
    table_choice_flags = 0;
}

TEST_F(TableFiles, CaseInsensitiveFallbackOnOpen)
{
    // The name asked for becomes vkcase.amo, which differs from this file in case alone.
    write_bytes(box.root_amo() + "/VKCase.AMO", {'a', 'm', 'c', 'l', '_', '0', '1', 0});
    EXPECT_EQ(amo_open(1, "case.amo", "amcl_01"), 0);
    amo_close(0);
}

// A table path that is no regular file is named by its path and skipped: the readers go on
// with the next copy (here the root copy of the list table) instead of waiting in the open of
// a FIFO for a writer, which held the start for ever.
TEST_F(TableFiles, WhatIsNoRegularFileIsNamedAndTheNextCopyRead)
{
    write_bytes(box.root_amo() + "/vkalists.amo", {'a', 'm', 'a', 'l', '_', '1', '1', 0});
    const std::string fifo = box.data_amo() + "/vkulists.amo";
    fifo_watch fifos({fifo});
    ASSERT_TRUE(fifos.made());
    int rc = amo_open(0, "ulists.amo", "amal_11");
    EXPECT_FALSE(fifos.reader_waited()) << "the open waited for the FIFO's writer";
    EXPECT_EQ(rc, -7);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.last_detail(), fifo);
    // Reached with 0 only if the check above failed; the table is then closed before the next
    // open.
    if (rc == 0) amo_close(0);
    EXPECT_EQ(amo_open(1, "alists.amo", "amal_11"), 0);
    amo_close(0);

    std::filesystem::create_directory(box.data_amo() + "/vkrtdefs.amo");
    // Drops the FIFO's report, so that the detail read below belongs to the folder.
    reports.reports.clear();
    EXPECT_EQ(amo_open(0, "rtdefs.amo", nullptr), -7);  // a folder opens for reading, too
    EXPECT_EQ(reports.last_detail(), box.data_amo() + "/vkrtdefs.amo");
}

TEST_F(TableFiles, TempDirEndsWithSeparator)
{
    // With or without a final slash in the variable, the result has exactly one.
    for (const char* t : {"/var/tmp", "/var/tmp/"}) {
        setenv("TMPDIR", t, 1);
        EXPECT_EQ(amo_temp_dir(), "/var/tmp/") << t;
    }
    unsetenv("TMPDIR");
    EXPECT_EQ(amo_temp_dir().back(), '/');
}

TEST_F(TableFiles, CaseChangeIsAsciiOnly)
{
    // The byte C4 is a letter in some 8-bit character sets and must stay as it is, while the z
    // before it and the q after it change.
    char text[] = "Ab_z\xC4q";
    str_upper(text);
    EXPECT_STREQ(text, "AB_Z\xC4Q");
}

TEST_F(TableFiles, DataOrRootUserFile)
{
    box.write("root/public/scp/run.scp", "root\n");
    box.write("data/scp/mine.scp", "data\n");
    box.write("root/public/scp/mine.scp", "root\n");
    std::string path;
    struct {
        int kind, where;
        const char* name;
        bool found;
        std::string expected_path;
    } cases[] = {
        {1, 0, "mine", true, box.data() + "/scp/mine.scp"},
        {1, 0, "run", true, box.root() + "/public/scp/run.scp"},
        {1, 1, "run", false, box.data() + "/scp/run.scp"},
        {1, 2, "mine.scp", true, box.root() + "/public/scp/mine.scp"},
        {0, 0, "film", false, box.root() + "/bin/mov/film.mov"},
    };
    // A where of 0 tries data and then root, 1 data alone, 2 root alone. The path is set even when
    // nothing opens, and then names the last place tried. The extension is added only when the
    // name lacks it: mine and mine.scp both lead to a mine.scp.
    for (const auto& c : cases) {
        std::FILE* f = open_data_or_root_file(c.kind, c.where, path, c.name, "r");
        EXPECT_EQ(f != nullptr, c.found) << c.name;
        EXPECT_EQ(path, c.expected_path);
        if (f) std::fclose(f);
    }
}
