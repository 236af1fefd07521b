// End-to-end tests of msgbuild: the built program runs on small sources in a temporary
// installation (root and data directories), and the table it writes is read back through
// the run time's message reader.
#include <gtest/gtest.h>

#include "tests/support/terminal_session.h"

#include "runtime/message_table.h"
#include "runtime/table_files.h"
#include "tests/support/test_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Names of files a save left beside its table ("x.amo.XXXXXX"), one per line; empty when none.
std::string temporary_files_in(const fs::path& folder)
{
    std::string names;
    // With the error_code overload a folder that cannot be opened gives an empty range instead of
    // an exception, so it counts as holding no leftovers.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().find(".amo.") != std::string::npos)
            names += e.path().filename().string() + "\n";
    return names;
}

// Creates missing parent folders first, so a test can name a source in a folder that does not
// exist yet. An existing file is replaced whole, and binary mode keeps the bytes, NULs included,
// exactly as the test gives them.
void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct run_result {
    // Stays -1 unless the command ended normally, so it can never be mistaken for one of the
    // program's own results.
    int exit_code = -1;
    std::string output;
};

// A system table with a few texts: entry 0, message -1 (entry 3999) and message -3000.
message_table_image system_table()
{
    // A message number n sits at index 4000 + n in the combined table: -1 at 3999, -3000 at 1000,
    // and a user string 7 later at 4007. The system table therefore ends at 3999, just below the
    // user strings.
    message_table_image t;
    message_table_set_text(t, 0, "No such message", 2);
    message_table_set_text(t, 1000, "system minus three thousand", 0);
    message_table_set_text(t, 3999, "system minus one", 1);
    // The unused entries copy entry 0's record, so they answer with its text and class 2 without
    // adding to the pool. Entry 1000 is passed over because it already has its own text.
    for (int i = 1; i < 3999; ++i)
        if (i != 1000) t.entries[size_t(i)] = t.entries[0];
    return t;
}

// SetUp lays out an installation holding just the error table and the system table. A test then
// writes sources, calls run, and reads the result either as raw bytes or through open_tables
// followed by text. The calls to text need open_tables first, and again after a run whose new
// table is to be read.
class Msgbuild : public ::testing::Test {
protected:
    // root is handed to the program as VKROOT and holds the public sources and tables; data is
    // handed over as VKDATA and holds the private ones. Both lie under top, so removing top clears
    // everything a test made.
    fs::path top, root, data;

    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string, which
        // afterwards holds the real path.
        std::string templ = (fs::temp_directory_path() / "msgbuild_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        top = templ;
        root = top / "root";
        data = top / "data";
        fs::create_directories(root / "bin/amo");
        fs::create_directories(data / "bin/amo");
        // The built error table with its classes, but every text "E<number>[%s]" so that the
        // output names the error numbers.
        message_table_image built;
        ASSERT_EQ(message_table_read_file(MSMSGS_PATH, built), 0);
        message_table_image errors;
        for (int i = 0; i <= built.highest; ++i) {
            int cls = built.entries[size_t(i)].msg_class;
            // Error number n is stored at index 100 + n, so entry 67 becomes "E-33". Class bit 2
            // decides whether the text takes an argument: with it the entry prints as "E-33[7]",
            // without it as a bare "E-41".
            std::string text = "E" + std::to_string(i - 100) + ((cls & 2) ? "[%s]" : "");
            ASSERT_EQ(message_table_set_text(errors, i, text, cls), 0);
        }
        // The file names begin with "vk", the prefix the tests pass with -a; that option is what
        // leads the program to these two tables.
        ASSERT_EQ(message_table_write_file((root / "bin/amo/vkmsmsgs.amo").string(), errors), 0);
        ASSERT_EQ(
            message_table_write_file((root / "bin/amo/vkrtmsgs.amo").string(), system_table()), 0);
    }

    void TearDown() override { fs::remove_all(top); }

    // The default name fits the pattern of a string source; a test that wants several sources
    // numbers them a_string2.qdl and so on. A name such as b_string1.qdl is not picked up.
    fs::path public_source(const std::string& name = "a_string1.qdl")
    {
        return root / "public/qdl" / name;
    }
    fs::path private_source(const std::string& name = "a_string1.qdl")
    {
        return data / "qdl" / name;
    }
    fs::path public_table() { return root / "bin/amo/vkusmsgs.amo"; }
    fs::path private_table() { return data / "bin/amo/vkusmsgs.amo"; }

    // Runs the program through the shell from top. The paths are quoted, but args goes in as it
    // stands, so the shell splits it into words and a path inside it needs its own quotes.
    // Standard output and standard error land in one file in the order written, which lets tests
    // compare the whole output exactly.
    run_result run(const std::string& args, bool with_env = true)
    {
        fs::path out = top / "output.txt";
        std::string cmd = "cd '" + top.string() + "' && ";
        cmd += with_env ? "VKROOT='" + root.string() + "' VKDATA='" + data.string() + "' "
                        : std::string("env -u VKROOT -u VKDATA ");
        cmd += std::string("'") + MSGBUILD_PATH + "' " + args + " > '" + out.string() + "' 2>&1";
        int status = std::system(cmd.c_str());
        run_result r;
        // system returns a wait status, not the exit code: an exit with 8 arrives as 2048 on the
        // usual platforms, so the code has to be taken out with the macros.
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = file_text(out);
        return r;
    }

    // Reads the user table back through the run time: data copy first, then the root copy.
    void open_tables()
    {
        // run sets these variables for the child process alone, so the test process needs them too
        // before amo_init_dirs. They stay set after the test, which is why they are overwritten
        // here each time.
        setenv("VKROOT", root.c_str(), 1);
        setenv("VKDATA", data.c_str(), 1);
        ASSERT_EQ(amo_init_dirs(), 0);
        table_choice_flags = 0;
        ASSERT_EQ(msg_open(), 0);
    }

    std::string text(int number, int* cls = nullptr)
    {
        // The class starts at -1, a value no table entry has, so a lookup that left it unset would
        // fail a class comparison.
        int c = -1;
        std::string t = msg_text(number, &c);
        if (cls) *cls = c;
        return t;
    }
};

// The number expressions work out as 3*(2+1) = 9, -2+3*4 = 10, 0x0B = 11, 'A'-53 = 65-53 = 12, a
// tab times three = 27, '\x1E' = 30 and '\044' = 36. Leading zeros do not make a number octal: the
// long 0...040 is 40. The separator may be a comma or a colon, and the last entry may lack its
// semicolon.
TEST_F(Msgbuild, CompilesEntriesWithExpressionsClassesAndPreprocessor)
{
    // In the strings, a line break with the indentation after it becomes one space, an escaped
    // quote becomes a quote and a doubled backslash a single one, while a backslash with n stays
    // two characters. A false section hides its entries entirely; were the nested 15 compiled, the
    // later 15 would be refused as a duplicate. The lone "#" and the surplus "#endif" are
    // accepted.
    write_file(public_source(),
               "/* numbers as expressions */\n"
               "3*(2+1), e, \"nine\";\n"
               "-2+3*4 : w \"ten\";\n"
               "0x0B, i, \"eleven\";\n"
               "'A'-53, 5, \"twelve\";\n"
               "#define THIRTEEN 13 // a comment\n"
               "#define GREETING \"Hello \\\"you\\\"\"\n"
               "THIRTEEN, info, GREETING;\n"
               "#ifdef _win95_\n"
               "14, e, \"only on the older family\";\n"
               "#endif\n"
               "#ifndef _win95_\n"
               "#ifdef nothing_defined\n"
               "15, e, \"nested false section\";\n"
               "#endif\n"
               "15, warning, \"not 9x\";\n"
               "#endif\n"
               "#ifdef DEBUG\n"
               "16, e, \"debug %s 100%\";\n"
               "#endif\n"
               "17, 0, \"line one\n"
               "        line two\";\n"
               "18, 0, \"keep \\n and \\\\ as written\";\n"
               "19, 0, \"\";\n"
               "#define TWENTY_ONE 21\n"
               "#undef TWENTY_ONE\n"
               "#undef never_defined\n"
               "#ifdef TWENTY_ONE\n"
               "21, e, \"removed name\";\n"
               "#endif\n"
               "#\n"
               "#endif\n"
               "'\\t'*3, 0, \"tab times three\";\n"
               "'\\x1E', 0, \"hex escape\";\n"
               "'\\044', 0, \"octal escape\";\n"
               "00000000000000000000000000000000040 , 0, \"leading zeros\";\n"
               "20, 0, \"last without semicolon\"");
    // -D DEBUG is what turns on the section holding message 16; the source itself never defines
    // that name.
    auto r = run("-a vk -D DEBUG");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "Compiling public qdl strings\n");
    open_tables();
    struct expected {
        int number;
        const char* text;
        int cls;
    };
    // The class words map to numbers: e is 2, w and warning are 1, i and info are 0. A class may
    // also be given as a number, as in 12's 5, and is stored unchanged.
    const expected cases[] = {
        {9, "nine", 2},
        {10, "ten", 1},
        {11, "eleven", 0},
        {12, "twelve", 5},
        {13, "Hello \"you\"", 0},
        {15, "not 9x", 1},
        {16, "debug %s 100%", 2},
        {17, "line one line two", 0},
        {18, "keep \\n and \\ as written", 0},
        {19, "", 0},
        {20, "last without semicolon", 0},
        {27, "tab times three", 0},
        {30, "hex escape", 0},
        {36, "octal escape", 0},
        {40, "leading zeros", 0},
    };
    for (const auto& c : cases) {
        int cls = -1;
        EXPECT_EQ(text(c.number, &cls), c.text) << c.number;
        EXPECT_EQ(cls, c.cls) << c.number;
    }
    int cls = -1;
    EXPECT_EQ(text(14, &cls), "No such message");  // skipped section: unused, entry 0's text
    EXPECT_EQ(cls, 2);
    // TWENTY_ONE was removed by #undef before the #ifdef, so the section is skipped just as for a
    // name never defined.
    EXPECT_EQ(text(21), "No such message");
    EXPECT_EQ(temporary_files_in(root / "bin/amo"), "");
}

TEST_F(Msgbuild, IncludesAreReadRelativeToTheIncludingFile)
{
    // part.h names deeper.h without a folder, and without quotes. It is found only because the
    // search starts in inc, where part.h lies; from the main source's folder the same name would
    // be missing. Entry 3 shows that reading resumes after the include.
    write_file(public_source(), "1, e, \"main\";\n#include \"inc/part.h\"\n3, e, \"after\";\n");
    write_file(root / "public/qdl/inc/part.h", "#include deeper.h\n2, w, \"included\";\n");
    write_file(root / "public/qdl/inc/deeper.h", "#define FOUR 4\n");
    // Both sources of the folder go into one table, so their numbers share one range.
    write_file(public_source("a_string2.qdl"), "5, e, \"second source\";\n");
    auto r = run("-a vk");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    open_tables();
    EXPECT_EQ(text(1), "main");
    EXPECT_EQ(text(2), "included");
    EXPECT_EQ(text(3), "after");
    EXPECT_EQ(text(5), "second source");
}

TEST_F(Msgbuild, LayeredTableKeepsTheBaseTexts)
{
    write_file(public_source(), "7, e, \"public seven\";\n");
    ASSERT_EQ(run("-a vk").exit_code, 0);
    // The private run starts from the public user table, which already contains the system
    // messages, and adds its own strings. Number 3 lies below the public 7 but was never given a
    // text there, so it may be filled.
    write_file(private_source(), "8, i, \"private eight\";\n3, w, \"private three\";\n");
    auto r = run("-a vk -p");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "Compiling private qdl strings\n");
    open_tables();
    int cls = -1;
    EXPECT_EQ(text(-1, &cls), "system minus one");
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(text(-3000), "system minus three thousand");
    EXPECT_EQ(text(7), "public seven");
    EXPECT_EQ(text(8), "private eight");
    EXPECT_EQ(text(3), "private three");  // a gap of the public table is free
    // Index 4400 lies past the last entry of the table, 4008, and is answered with entry 0's text
    // and class, like a gap inside it.
    EXPECT_EQ(text(400, &cls), "No such message");
    EXPECT_EQ(cls, 2);

    // The public user table alone does not hold the private strings.
    message_table_image pub;
    ASSERT_EQ(message_table_read_file(public_table().string(), pub), 0);
    // The public table still ends at index 4000 + 7; had the private run written into it, the end
    // would be 4008.
    EXPECT_EQ(pub.highest, 4007);
    EXPECT_EQ(message_table_get_text(pub, 4007), "public seven");
}

TEST_F(Msgbuild, PrivateStringsCannotReplacePublicOnes)
{
    write_file(public_source(), "7, e, \"public seven\";\n");
    ASSERT_EQ(run("-a vk").exit_code, 0);
    write_file(private_source(), "\n7, e, \"private seven\";\n");
    auto r = run("-a vk -p");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "Compiling private qdl strings\n a_string1.qdl 2: E-33[7]\n");
}

TEST_F(Msgbuild, PrivateRunWithoutPublicTableLayersOverSystemTable)
{
    write_file(private_source(), "4, e, \"four\";\n");
    ASSERT_EQ(run("-a vk -p").exit_code, 0);
    // The private run does not create a public table on the way; both lookups below are answered
    // from the private table, which carries the system texts along.
    EXPECT_FALSE(fs::exists(public_table()));
    open_tables();
    EXPECT_EQ(text(4), "four");
    EXPECT_EQ(text(-1), "system minus one");
}

// The written layout, checked byte by byte: one string 7 over a system table with N = 3999.
TEST_F(Msgbuild, WrittenLayoutPutsThePoolAfterTheIndex)
{
    write_file(public_source(), "7, 3, \"seven\";\n");
    ASSERT_EQ(run("-a vk").exit_code, 0);
    std::string bytes = file_text(public_table());
    auto u8 = [&](size_t at) { return unsigned(static_cast<unsigned char>(bytes.at(at))); };
    // The length is given explicitly because the identifier's eighth byte is a NUL, which a plain
    // literal would drop.
    ASSERT_EQ(bytes.substr(0, 8), std::string("amms_01\0", 8));
    const unsigned n = 4007;
    // The highest index follows the identifier as two bytes, high byte first.
    EXPECT_EQ(u8(8) * 256 + u8(9), n);
    // The pool starts after the 10 header bytes and n + 1 index entries of 4 bytes: 10 + 4 * 4008
    // = 4 * 4007 + 14 = 16042.
    const unsigned pool = 4 * n + 14;
    // An entry is four bytes: the middle and low bytes of the offset, the text length, then the
    // class in the upper six bits with the offset's top two bits below it. Entry 0 at offset 16042
    // (0x3EAA), length 15, class 2 is thus 3E AA 0F 08. Offsets have 18 bits and classes end at
    // 63.
    auto entry_offset = [&](unsigned i) {
        size_t e = 10 + 4 * i;
        return ((u8(e + 3) & 3u) << 16) | (u8(e) << 8) | u8(e + 1);
    };
    // Entry 0 is the first text of the system table's pool: "No such message" (15 bytes).
    EXPECT_EQ(entry_offset(0), pool);
    EXPECT_EQ(u8(10 + 2), 15u);
    EXPECT_EQ(bytes.substr(pool, 15), "No such message");
    // The gap between the system table and string 7 costs index entries but no pool bytes: each
    // points at entry 0's text and carries its length and class.
    for (unsigned i = 4000; i <= 4006; ++i) {
        EXPECT_EQ(entry_offset(i), pool) << i;
        EXPECT_EQ(u8(10 + 4 * i + 2), 15u) << i;
        EXPECT_EQ(u8(10 + 4 * i + 3) >> 2, 2u) << i;
    }
    unsigned seven = entry_offset(4007);
    EXPECT_EQ(u8(10 + 4 * 4007 + 2), 5u);
    EXPECT_EQ(u8(10 + 4 * 4007 + 3) >> 2, 3u);
    EXPECT_EQ(bytes.substr(seven, 5), "seven");
    // Texts have no terminator and the newest one is last, so the file ends right after "seven".
    EXPECT_EQ(bytes.size(), size_t(seven) + 5);
}

// Bad input: each case prints its error number at the file and line, exits 8 and leaves
// the previous table as it was.
TEST_F(Msgbuild, BadInputReportsErrorAndKeepsPreviousTable)
{
    struct bad_case {
        const char* source;
        const char* expected;  // output after the banner
    };
    // 247 characters is a length that still fits an entry, as the full pool test uses; this is one
    // more. Both strings must outlive the case list, which keeps only a pointer to their
    // characters.
    const std::string long_text(248, 'x');
    const std::string too_long = "1, e, \"" + long_text + "\";\n";
    const bad_case cases[] = {
        {"-1, e, \"minus\";\n", " a_string1.qdl 1: E-38[500]\n"},
        {"\n501, e, \"high\";\n", " a_string1.qdl 2: E-38[500]\n"},
        {"1, e, \"a\";\n1, e, \"b\";\n", " a_string1.qdl 2: E-33[1]\n"},
        {"5 e \"no separator\";\n", " a_string1.qdl 1: E-22[e]\n"},
        {"(5, e, \"open paren\";\n", " a_string1.qdl 1: E-22[,]\n"},
        {"1.5, e, \"real\";\n", " a_string1.qdl 1: E-22[1.5]\n"},
        {"99999999999, e, \"too many digits\";\n", " a_string1.qdl 1: E-22[99999999999]\n"},
        {"0x100000000, e, \"33 bits\";\n", " a_string1.qdl 1: E-22[0x100000000]\n"},
        {"1e5, e, \"exponent\";\n", " a_string1.qdl 1: E-22[1e5]\n"},
        {"5, 64, \"class\";\n", " a_string1.qdl 1: E-34[63]\n"},
        {"5, bogus, \"class\";\n", " a_string1.qdl 1: E-35[bogus]\n"},
        {"5, \"text as class\";\n", " a_string1.qdl 1: E-36[text as class]\n"},
        {"5, e;\n", " a_string1.qdl 1: E-32[;]\n"},
        {"5, e, \"a\"\n6, e, \"b\";\n", " a_string1.qdl 2: E-37[6]\n"},
        {"5, e, \"unterminated\n", " a_string1.qdl 2: E-4\n"},
        {"/* open comment\n\n", " a_string1.qdl 3: E-3\n"},
        {"#else\n", " a_string1.qdl 1: E-6[#else]\n"},
        {"5, e, \"x\" $;\n", " a_string1.qdl 1: E-6[$]\n"},
        {"5, e, \"percent\"; %\n", " a_string1.qdl 1: E-6[%]\n"},
        {"#include \"%s%n.h\"\n", " a_string1.qdl 1: E-13[%s%n.h]\n"},
        {"#include \"missing.h\"\n", " a_string1.qdl 1: E-13[missing.h]\n"},
        {"#include\n", " a_string1.qdl 1: E-14\n"},
        {"#include a_string1.qdl\n", " a_string1.qdl 1: E-12[a_string1.qdl]\n"},
        {"#define\n", " a_string1.qdl 1: E-9\n"},
        {"#define 5 x\n", " a_string1.qdl 1: E-8[5]\n"},
        {"#ifdef include\n", " a_string1.qdl 1: E-8[include]\n"},
        {"#define a 1\n#define a 2\n", " a_string1.qdl 2: E-11[a]\n"},
        {"#define a b\n#define b a\na, e, \"loop\";\n",
         " a_string1.qdl 3: E-7[a]\n a_string1.qdl 3: E-22[,]\n"},
        // a name whose text gives a token before naming itself again stops at the bound
        {"#define a ( a\na, e, \"loop\";\n",
         " a_string1.qdl 2: E-7[a]\n a_string1.qdl 2: E-22[,]\n"},
        {too_long.c_str(), " a_string1.qdl 1: E-41\n"},
    };
    // A folder passes the include's name checks but cannot be read as text, so the error is placed
    // in the included file, " adir 1", and not at the #include line.
    fs::create_directories(root / "public/qdl/adir");
    const std::string read_error = " adir 1: E-2[" + (root / "public/qdl/adir").string() + "]\n";
    const bad_case unreadable = {"#include adir\n", read_error.c_str()};
    // A good run first leaves a table to protect; without it, an unchanged table could not be told
    // from one never written.
    write_file(public_source(), "2, e, \"good\";\n");
    ASSERT_EQ(run("-a vk").exit_code, 0);
    const std::string before = file_text(public_table());
    std::vector<bad_case> all(std::begin(cases), std::end(cases));
    all.push_back(unreadable);
    for (const auto& c : all) {
        write_file(public_source(), c.source);
        auto r = run("-a vk");
        EXPECT_EQ(r.exit_code, 8) << c.source;
        EXPECT_EQ(r.output, std::string("Compiling public qdl strings\n") + c.expected) << c.source;
        EXPECT_EQ(file_text(public_table()), before) << c.source;
        EXPECT_EQ(temporary_files_in(root / "bin/amo"), "") << c.source;
    }
}

TEST_F(Msgbuild, OptionErrors)
{
    struct option_case {
        const char* args;
        const char* expected;
    };
    // Once -a vk has been read, errors use the texts of the vk table; before that the program can
    // give just the bare " Error" and number. None of these outputs has the banner, since options
    // are checked before compiling starts. Eight -D names are accepted and the ninth, I, is
    // refused; so is a name of 48 characters.
    const option_case cases[] = {
        {"-a vk -D", " E-23[-D]\n"},
        {"-m", " Error -23\n"},  // no prefix, so no error table
        {"-p", " Error -23\n"},
        {"-a am", " Error -42\n"},
        {"-a AM", " Error -42\n"},
        {"-a abcd", " Error -26\n"},
        {"-a ../", " Error -26\n"},  // a prefix never reaches outside the table folder
        {"-a vk -q", " E-27[-q]\n"},
        {"-a vk -pp", " E-27[-pp]\n"},
        {"-a vk -D A -D B -D C -D D -D E -D F -D G -D H -D I", " E-27[I]\n"},
        {"-a vk -D ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGH",
         " E-27[ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGH]\n"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 8) << c.args;
        EXPECT_EQ(r.output, c.expected) << c.args;
    }
    // An empty command line lacks the required prefix and gives the same number as an option
    // without its value.
    auto none = run("");
    EXPECT_EQ(none.exit_code, 8);
    EXPECT_EQ(none.output, " Error -23\n");
}

TEST_F(Msgbuild, OptionsDefineNamesAndSkipIgnoredOnes)
{
    write_file(public_source(),
               "#ifdef flag\nN, e, \"from define\";\n#endif\nflag+1, e, \"one\";\n");
    // -c, -g and -l each take a value and have no effect. Names ignore case, so -D FLAG satisfies
    // "#ifdef flag". N carries the text 3*4, evaluated as an expression to 12, and flag+1 is 0+1 =
    // 1.
    auto r = run("-c x -D FLAG -g y -D N=3*4 -l z -a vk stop -p");
    ASSERT_EQ(r.exit_code, 0) << r.output;  // parsing stopped before -p: a public run
    open_tables();
    EXPECT_EQ(text(12), "from define");
    EXPECT_EQ(text(1), "one");  // -D FLAG gives the text 0
}

TEST_F(Msgbuild, ErrorFileReceivesErrorsAndGoesAwayOnSuccess)
{
    fs::path errs = top / "errs.txt";
    write_file(public_source(), "0, e, \"zero\";\n");
    auto r = run("-a vk -m '" + errs.string() + "'");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "");  // no banner, nothing on the console
    EXPECT_EQ(file_text(errs), " a_string1.qdl 1: E-38[500]\n");
    // The second run names the same error file, which still holds the first run's error, so its
    // absence afterwards means it was removed and not merely left unwritten.
    write_file(public_source(), "1, e, \"one\";\n");
    r = run("-a vk -m '" + errs.string() + "'");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(errs));
}

TEST_F(Msgbuild, RealErrorTableTextsCarryNameLineAndToken)
{
    // SetUp already put the numbered texts here, so the copy must be allowed to overwrite. The
    // real text fills its %s with 500, the highest number allowed.
    fs::copy_file(MSMSGS_PATH, root / "bin/amo/vkmsmsgs.amo", fs::copy_options::overwrite_existing);
    write_file(public_source(), "\n\n600, e, \"x\";\n");
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output,
              "Compiling public qdl strings\n"
              " a_string1.qdl 3: The message number must lie between 1 and 500\n");
}

TEST_F(Msgbuild, TooManyErrorsEndTheRunAndRepeatsOnALineCountOnce)
{
    std::string src;
    for (int i = 0; i < 40; ++i) src += "-1, e, \"x\"; 0, e, \"y\";\n";  // two -38 per line
    write_file(public_source(), src);
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    std::string expected = "Compiling public qdl strings\n";
    for (int line = 1; line <= 31; ++line)
        expected += " a_string1.qdl " + std::to_string(line) + ": E-38[500]\n";
    expected += " E-25\n";
    EXPECT_EQ(r.output, expected);
}

TEST_F(Msgbuild, NoSourcesRemovesTheUserTable)
{
    write_file(public_source(), "1, e, \"one\";\n");
    ASSERT_EQ(run("-a vk").exit_code, 0);
    ASSERT_TRUE(fs::exists(public_table()));
    fs::remove(public_source());
    // The decoy's name does not match the source pattern, so the run sees no sources at all. That
    // is a success, and the table of the earlier run goes away instead of serving outdated
    // strings.
    write_file(root / "public/qdl/b_string1.qdl", "2, e, \"not a string source\";\n");
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "Compiling public qdl strings\n");
    EXPECT_FALSE(fs::exists(public_table()));
}

TEST_F(Msgbuild, TableFailures)
{
    // No system table under the strings.
    write_file(public_source(), "1, e, \"one\";\n");
    // The steps of this test build on one another: each damages or restores the tables left by the
    // step before, so their order matters.
    fs::remove(root / "bin/amo/vkrtmsgs.amo");
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "Compiling public qdl strings\n E-19[" +
                            (root / "bin/amo/vkrtmsgs.amo").string() + "]\n");

    // A base table with another identifier, and one cut inside its index.
    write_file(root / "bin/amo/vkrtmsgs.amo",
               std::string("amdo_01\0\0\x05", 10) + std::string(30, '\0'));
    // The header is complete, so it is the identifier alone that sets this error apart from a cut
    // table.
    EXPECT_NE(run("-a vk").output.find("E-21["), std::string::npos);
    // The bytes 0F A0 announce a highest index of 4000, which needs 4 * 4001 = 16004 index bytes;
    // just 30 follow.
    write_file(root / "bin/amo/vkrtmsgs.amo",
               std::string("amms_01\0\x0f\xa0", 10) + std::string(30, '\0'));
    EXPECT_NE(run("-a vk").output.find("E-20["), std::string::npos);

    // The new table cannot replace the old name (a folder stands there): the temporary
    // file goes away again.
    ASSERT_EQ(message_table_write_file((root / "bin/amo/vkrtmsgs.amo").string(), system_table()),
              0);
    // A file cannot be renamed onto a folder, so the table is written completely under its
    // temporary name and fails at the last step, with -40. The missing folder further down fails
    // earlier, at creation, with -29.
    fs::create_directories(public_table());
    r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "Compiling public qdl strings\n E-40[" + public_table().string() + "]\n");
    EXPECT_EQ(temporary_files_in(root / "bin/amo"), "");
    // The folder must go before the private run, which would otherwise find something at the
    // public table's name when choosing its base.
    fs::remove(public_table());

    // A private data folder without bin/amo: the table cannot be created; nothing is left.
    ASSERT_EQ(message_table_write_file((root / "bin/amo/vkrtmsgs.amo").string(), system_table()),
              0);
    fs::remove_all(data / "bin");
    write_file(private_source(), "1, e, \"one\";\n");
    r = run("-a vk -p");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "Compiling private qdl strings\n E-29[" +
                            (data / "bin/amo/vkusmsgs.amo").string() + "]\n");
}

// A base pool near the 18-bit limit: the first entry whose text no longer fits the file
// reports -31 at its line; the entries before it fit.
TEST_F(Msgbuild, FullPoolIsReportedAtTheEntryThatOverflows)
{
    message_table_image big = system_table();
    const std::string filler(247, 'a');
    // 900 texts of 247 characters add 222300 bytes, bringing the pool near the limit with few
    // enough user entries to stay within the 500 numbers allowed. Entry 1000 keeps its text.
    for (int i = 1; i <= 900; ++i) ASSERT_EQ(message_table_set_text(big, i, filler, 0), 0);
    ASSERT_EQ(message_table_write_file((root / "bin/amo/vkrtmsgs.amo").string(), big), 0);
    // Entry k (number k at index 4000 + k) ends the file at 4 * (4000 + k) + 14 + pool + 247k.
    const long base_pool = long(big.pool.size());
    // An offset of 18 bits reaches 262144 bytes, and each new entry costs 4 index bytes and 247
    // text bytes. With a pool of 222358 bytes this is (262144 - 16014 - 222358) / 251 = 94
    // entries, the division rounding down.
    const long fitting = (262144 - (4 * 4000 + 14) - base_pool) / (4 + 247);
    // Entry k stands on line k, so the line in the error is also the number of the entry that did
    // not fit.
    auto source = [&](long count) {
        std::string src;
        for (long k = 1; k <= count; ++k) src += std::to_string(k) + ", 0, \"" + filler + "\";\n";
        return src;
    };
    write_file(public_source(), source(fitting + 1));
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "Compiling public qdl strings\n a_string1.qdl " +
                            std::to_string(fitting + 1) + ": E-31\n");
    // One entry fewer fits and is written.
    write_file(public_source(), source(fitting));
    r = run("-a vk");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The size is that of the formula above with k = fitting, which also proves that the base
    // texts were carried over once and not repeated.
    EXPECT_EQ(fs::file_size(public_table()),
              size_t(4 * (4000 + fitting) + 14 + base_pool + 247 * fitting));
}

TEST_F(Msgbuild, SourceThatCannotBeOpenedIsReportedAndTheOthersCompiled)
{
    write_file(public_source("a_string1.qdl"), "1, e, \"one\";\n");
    // A link to a missing target is listed in the folder but cannot be opened. Source 3 repeats
    // number 1 on purpose: its duplicate error shows that it was still compiled, and against the
    // entries of source 1.
    fs::create_symlink(top / "nowhere.qdl", public_source("a_string2.qdl"));
    write_file(public_source("a_string3.qdl"), "1, e, \"again\";\n");
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, "Compiling public qdl strings\n E-28[" +
                            public_source("a_string2.qdl").string() +
                            "]\n a_string3.qdl 1: E-33[1]\n");
    EXPECT_FALSE(fs::exists(public_table()));
}

TEST_F(Msgbuild, UnreadableSourceFolderReportsListingError)
{
    // The listing fails before the banner is printed, so the error stands alone in the output.
    write_file(root / "public/qdl", "a file where the folder belongs");
    auto r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.output, " E-43[" + (root / "public/qdl").string() + "]\n");
}

TEST_F(Msgbuild, PrivateErrorsWithXRemoveThePrivateTable)
{
    write_file(private_source(), "1, e, \"one\";\n");
    ASSERT_EQ(run("-a vk -p").exit_code, 0);
    ASSERT_TRUE(fs::exists(private_table()));
    // Only the class 99, above the limit of 63, is at fault here; the missing comma after e is
    // accepted.
    write_file(private_source(),
               "1, e, \"one\"; 2, e \"missing comma is fine\"; 3, 99, \"bad\";\n");
    EXPECT_EQ(run("-a vk -p").exit_code, 8);
    EXPECT_TRUE(fs::exists(private_table()));  // without -x the old table stays
    EXPECT_EQ(run("-a vk -p -x").exit_code, 8);
    EXPECT_FALSE(fs::exists(private_table()));
}

// Number expressions nest like the command language's: 200 levels of parentheses compile,
// one more ends the run with its own error, not a lack of memory (50,000 once overflowed the
// stack).
TEST_F(Msgbuild, ParenthesesNestAtMostTwoHundredLevels)
{
    // Gives balanced parentheses around 4, so the depth is the sole thing wrong with a refused
    // source.
    auto nested = [](int levels) {
        return std::string(size_t(levels), '(') + "4" + std::string(size_t(levels), ')') +
               ", e, \"deep\";\n";
    };
    write_file(public_source(), nested(200));
    auto r = run("-a vk");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    open_tables();
    EXPECT_EQ(text(4), "deep");
    // 201 is the first depth refused. The exact output, with no second error after -17, shows that
    // the run ends there.
    for (int levels : {201, 50000}) {
        write_file(public_source(), nested(levels));
        r = run("-a vk");
        EXPECT_EQ(r.exit_code, 8) << levels;
        EXPECT_EQ(r.output,
                  "Compiling public qdl strings\n a_string1.qdl 1: "
                  "E-17[parentheses nested deeper than 200 levels]\n")
            << levels;
    }
}

// The define table holds 500 names, the compiler's own among them; a name beyond them ends the
// run naming it and the full table, not a lack of memory.
TEST_F(Msgbuild, TheDefineTableFullIsReportedByName)
{
    // Each name takes one place in the table, and the entry at the end uses N0 as its number, so a
    // successful run also needs the first define to be still there.
    auto defines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "#define N" + std::to_string(i) + " 4\n";
        return text + "N0, e, \"four\";\n";
    };
    write_file(public_source(), defines(450));
    auto r = run("-a vk");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    write_file(public_source(), defines(600));
    r = run("-a vk");
    EXPECT_EQ(r.exit_code, 8);
    // The compiler's own names take some of the 500 places, so the pattern leaves the last two
    // digits open instead of fixing how many there are. The name is reported in lower case
    // although the source writes N.
    EXPECT_TRUE(std::regex_match(r.output, std::regex("Compiling public qdl strings\n"
                                                      " a_string1.qdl 4\\d\\d: "
                                                      "E-16\\[the name n4\\d\\d\\]\n")))
        << r.output;
}

// An include reads text files below the source's folder and the two qdl folders only; any
// other file is refused by name and none of its words reaches the output.
TEST_F(Msgbuild, IncludeOutsideTheSourceFoldersIsRefusedByName)
{
    write_file(top / "outside/secret.h", "secret_word_one secret_word_two\n");
    // The length keeps the NUL inside the string; that byte is what makes the file not a text
    // file, though it lies in an allowed folder.
    write_file(root / "public/qdl/binary.h", std::string("bin\0ary secret_word_three\n", 26));
    fs::create_symlink(top / "outside/secret.h", root / "public/qdl/link.h");
    const std::string outside = (top / "outside/secret.h").string();
    // link.h lies in the source folder but leads out of it, so the link's target is what counts. A
    // missing file outside gets the same -15 as an existing one, not the -13 of a missing file
    // inside, so the answer does not tell whether it exists.
    const struct {
        std::string include;
    } refused[] = {{"/etc/passwd"}, {outside},    {"../../../outside/secret.h"},
                   {"link.h"},      {"binary.h"}, {"../../../outside/missing.h"}};
    for (const auto& c : refused) {
        write_file(public_source(), "#include \"" + c.include + "\"\n1, e, \"one\";\n");
        auto r = run("-a vk");
        EXPECT_EQ(r.exit_code, 8) << c.include;
        EXPECT_EQ(r.output,
                  "Compiling public qdl strings\n a_string1.qdl 1: E-15[" + c.include + "]\n")
            << c.include;
        EXPECT_EQ(r.output.find("secret_word"), std::string::npos) << c.include;
        EXPECT_EQ(r.output.find("root:"), std::string::npos) << c.include;
    }
    // The private qdl folder is one of the string source folders of a public run.
    write_file(data / "qdl/shared.h", "2, w, \"from the private folder\";\n");
    // An absolute path is accepted when it leads into one of the allowed folders; it is the place
    // that is checked, not the way it is written.
    write_file(public_source(), "#include \"" + (data / "qdl/shared.h").string() + "\"\n");
    auto r = run("-a vk");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    open_tables();
    EXPECT_EQ(text(2), "from the private folder");
}

}  // namespace

TEST(MsgbuildOnATerminal, AnOptionErrorAlsoShowsTheUsage)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char tmpl[] = "/tmp/vk_msgbuild_tty_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        // A session on a terminal is needed because the usage text is tied to one: the option
        // tests above, with output sent to a file, compare the full output and find the error
        // alone.
        terminal_session term;
        ASSERT_TRUE(term.start(MSGBUILD_PATH, args, dir, {"VKROOT=" + dir}));
        EXPECT_EQ(term.wait_exit(), 8);
        // The folder has no tables and no prefix is given, so the error comes as a bare number.
        // The shortened text matches any number beginning with -2, which covers both argument
        // lists.
        EXPECT_NE(term.transcript().find("Error -2"), std::string::npos) << term.transcript();
        EXPECT_NE(term.transcript().find("usage: msgbuild -a PREFIX"), std::string::npos)
            << term.transcript();
    }
    fs::remove_all(dir);
}
