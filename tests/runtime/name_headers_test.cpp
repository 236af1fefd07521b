// The name headers the build writes from the table sources (vkgen_names): a message's name
// after its number, a slot's name after its slot number; one name for one number. A name
// changes nothing in the tables themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct NameHeaders : ::testing::Test {
    fs::path base =
        fs::temp_directory_path() /
        ("vk_name_headers_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override
    {
        fs::remove_all(base);
        fs::create_directories(base / "msgs");
        fs::create_directories(base / "defs");
    }
    void TearDown() override { fs::remove_all(base); }

    void write(const std::string& rel, const std::string& text) const
    {
        std::ofstream(base / rel) << text;
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs a generator; its exit code, its error output in *errors.
    int run(const char* program, const std::string& args, std::string* errors = nullptr) const
    {
        const std::string err = (base / "errors.txt").string();
        const int rc =
            std::system(("'" + std::string(program) + "' " + args + " 2> '" + err + "'").c_str());
        if (errors) *errors = read(err);
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    int names(std::string* errors = nullptr) const
    {
        return run(VK_NAMES_GENERATOR,
                   "--messages '" + (base / "msgs").string() + "' --defs '" +
                       (base / "defs").string() + "' --out '" + (base / "names").string() + "'",
                   errors);
    }
};

TEST_F(NameHeaders, NamesGoIntoTheHeadersAndNotIntoTheTables)
{
    write("msgs/a.msg", "-7 msg_cannot_open error s Cannot open %s\n-8 error - Damaged\n");
    write("defs/a.def",
          "command 1 first\n    handler 5 first_cmd\ncommand 2 second\n"
          "    handler 5 first_cmd\nslot 7 start_lens\n");
    ASSERT_EQ(names(), 0);
    const std::string messages = read(base / "names" / "messages" / "a.h");
    EXPECT_NE(messages.find("inline constexpr int msg_cannot_open = -7;"), std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("-8"), std::string::npos) << messages;
    EXPECT_NE(read(base / "names" / "message_names.h").find("#include \"messages/a.h\""),
              std::string::npos);
    const std::string names = read(base / "names" / "defs" / "a.h");
    EXPECT_NE(names.find("namespace slot {"), std::string::npos) << names;
    EXPECT_NE(names.find("inline constexpr int first_cmd = 5;"), std::string::npos) << names;
    EXPECT_NE(names.find("inline constexpr int start_lens = 7;"), std::string::npos) << names;
    EXPECT_NE(names.find("namespace cmd {"), std::string::npos) << names;
    EXPECT_NE(names.find("inline constexpr int first = 1;"), std::string::npos) << names;
    EXPECT_NE(names.find("inline constexpr int second = 2;"), std::string::npos) << names;
    for (const char* whole : {"slot_names.h", "command_names.h"})
        EXPECT_NE(read(base / "names" / whole).find("#include \"defs/a.h\""), std::string::npos)
            << whole;

    // the same sources without the names give the same tables, byte for byte
    const std::string out = (base / "named").string(), plain = (base / "plain").string();
    ASSERT_EQ(
        run(VK_TABLE_GENERATOR, "--out '" + out + "' --messages '" + (base / "msgs").string() +
                                    "' --defs '" + (base / "defs").string() + "'"),
        0);
    write("msgs/a.msg", "-7 error s Cannot open %s\n-8 error - Damaged\n");
    write("defs/a.def", "command 1 first\n    handler 5\ncommand 2 second\n    handler 5\n");
    ASSERT_EQ(
        run(VK_TABLE_GENERATOR, "--out '" + plain + "' --messages '" + (base / "msgs").string() +
                                    "' --defs '" + (base / "defs").string() + "'"),
        0);
    for (const char* table : {"vkrtmsgs.amo", "vkrtdefs.amo"}) {
        EXPECT_FALSE(read(fs::path(out) / table).empty()) << table;
        EXPECT_EQ(read(fs::path(out) / table), read(fs::path(plain) / table)) << table;
    }
}

TEST_F(NameHeaders, OneNameForOneNumber)
{
    struct bad_case {
        const char* messages;
        const char* defs;
        const char* where;
    };
    const bad_case cases[] = {
        {"-7 msg_a error - A\n-8 msg_a error - B\n", "", "a.msg:2:"},  // a name twice
        {"-7 msg_a error - A\n", "", nullptr},                         // (valid)
        {"", "command 1 x\n    handler 5 x_cmd\ncommand 2 y\n    handler 6 x_cmd\n", "a.def:4:"},
        {"", "command 1 x\n    handler 5 x_cmd\ncommand 2 y\n    handler 5 y_cmd\n", "a.def:4:"},
        {"", "slot 7 Start\n", "a.def:1:"},  // not lower_snake_case
    };
    for (const bad_case& c : cases) {
        write("msgs/a.msg", c.messages);
        write("defs/a.def", c.defs);
        std::string errors;
        const int rc = names(&errors);
        if (!c.where) {
            EXPECT_EQ(rc, 0) << errors;
            continue;
        }
        EXPECT_NE(rc, 0) << c.messages << c.defs;
        EXPECT_NE(errors.find(c.where), std::string::npos) << errors;
    }
}

// Each definitions file has a header of its own with the slots it is the first to name and its
// commands; the table's size is one past the largest slot any line names, and a file that is
// gone takes its header with it.
TEST_F(NameHeaders, EachDefinitionsFileHasItsHeaderAndTheTableItsSize)
{
    write("msgs/a.msg", "");
    write("defs/a.def", "command 10 alpha al\n    handler 5 shared_cmd\nslot 3 start_lens\n");
    write("defs/b.def",
          "command 11 not\n    handler 5 shared_cmd\n    dialog 9 form_cmd\n"
          "symbol s int\n    provider handler 40\n");
    ASSERT_EQ(names(), 0);
    const std::string a = read(base / "names" / "defs" / "a.h"),
                      b = read(base / "names" / "defs" / "b.h");
    EXPECT_NE(a.find("inline constexpr int shared_cmd = 5;"), std::string::npos) << a;
    EXPECT_NE(a.find("inline constexpr int alpha = 10;"), std::string::npos) << a;
    EXPECT_EQ(b.find("shared_cmd"), std::string::npos) << b;  // a.def named it first
    EXPECT_NE(b.find("inline constexpr int form_cmd = 9;"), std::string::npos) << b;
    // a keyword takes a suffix in the code
    EXPECT_NE(b.find("inline constexpr int not_cmd = 11;"), std::string::npos) << b;
    // the unnamed provider slot 40 counts for the size too
    EXPECT_NE(read(base / "names" / "slot_count.h").find("command_table_slots = 41;"),
              std::string::npos);

    // adding a slot to b changes b's header and the size, not a's header
    const auto a_time = fs::last_write_time(base / "names" / "defs" / "a.h");
    write("defs/b.def", "command 11 not\n    handler 41 new_cmd\n");
    ASSERT_EQ(names(), 0);
    EXPECT_EQ(fs::last_write_time(base / "names" / "defs" / "a.h"), a_time);
    EXPECT_NE(read(base / "names" / "defs" / "b.h").find("new_cmd = 41;"), std::string::npos);
    EXPECT_NE(read(base / "names" / "slot_count.h").find("command_table_slots = 42;"),
              std::string::npos);
    fs::remove(base / "defs" / "b.def");
    ASSERT_EQ(names(), 0);
    EXPECT_FALSE(fs::exists(base / "names" / "defs" / "b.h"));
    EXPECT_EQ(read(base / "names" / "slot_names.h").find("defs/b.h"), std::string::npos);
}

// Each message file has a header of its own, so that a message added to one file changes
// only that file's header (and what includes it is compiled again); a file that is gone takes
// its header with it, and a name stays unique over all the files.
TEST_F(NameHeaders, EachMessageFileHasItsHeader)
{
    write("msgs/a.msg", "-7 msg_first error - First\n");
    write("msgs/b.msg", "-8 msg_second error - Second\n");
    ASSERT_EQ(names(), 0);
    const fs::path a = base / "names" / "messages" / "a.h", b = base / "names" / "messages" / "b.h";
    EXPECT_NE(read(a).find("msg_first = -7;"), std::string::npos) << read(a);
    EXPECT_EQ(read(a).find("msg_second"), std::string::npos) << read(a);
    EXPECT_NE(read(b).find("msg_second = -8;"), std::string::npos) << read(b);
    const auto a_time = fs::last_write_time(a);
    write("msgs/b.msg", "-8 msg_second error - Second\n-9 msg_third error - Third\n");
    ASSERT_EQ(names(), 0);
    EXPECT_EQ(fs::last_write_time(a), a_time);
    EXPECT_NE(read(b).find("msg_third = -9;"), std::string::npos) << read(b);
    fs::remove(base / "msgs" / "b.msg");
    ASSERT_EQ(names(), 0);
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(read(base / "names" / "message_names.h").find("messages/b.h"), std::string::npos);
    // one name in two files is refused as in one
    write("msgs/b.msg", "-9 msg_first error - Again\n");
    std::string errors;
    EXPECT_NE(names(&errors), 0);
    EXPECT_NE(errors.find("b.msg:1:"), std::string::npos) << errors;
}

}  // namespace
