// Sources and compilers: the kind of a saved source from its name and folder, and compiles
// run by a fake compiler that the test writes (it records its arguments): options arrive as
// words without a shell, the exit codes set the flags, a compiler asleep past its time-out is
// killed with what it started, and a compiler that is not configured never runs.
#include "app/source_compile.h"

#include "app/source_compile_services.h"
#include "app/source_files.h"

#include "app/prefs_ini.h"
#include "app/startup.h"
#include "runtime/definitions.h"
#include "platform/process.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> printed;
void record_line(int, int, const char* text, const unsigned char*) { printed.emplace_back(text); }
int width_of(int) { return 128; }
const output_sink capture = {record_line, width_of, nullptr, nullptr,
                             nullptr,     nullptr,  nullptr, nullptr};

// Gone: no such process, or only its exit status is left (a killed child of the test's
// parent that nobody has reaped yet).
bool process_gone(const fs::path& pid_file)
{
    const std::string text = file_text(pid_file);
    if (text.empty()) return false;
    const int pid = std::stoi(text);
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class SourceCompile : public ::testing::Test {
protected:
    fs::path dir;
    fs::path record, compiler;
    void SetUp() override
    {
        dir = make_temp_dir("vk_compile");
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "root" / "public" / "qdl");
        fs::create_directories(dir / "root" / "bin" / "amo");
        fs::create_directories(dir / "data" / "qdl");
        fs::create_directories(dir / "data" / "bin" / "amo");
        std::snprintf(root_dir, sizeof root_dir, "%s", (dir / "root").c_str());
        std::snprintf(data_dir, sizeof data_dir, "%s", (dir / "data").c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s", (dir / "data" / "vesk.ini").c_str());
        record = dir / "argv.txt";
        compiler = dir / "fake compiler";
        compile_timeout_ms = 60000;
        printed.clear();
        output_set_sink(&capture);
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        text_output_reset();
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        ini_forget();
        root_dir[0] = data_dir[0] = ini_path[0] = '\0';
        compile_options.clear();
        pending_source = {};
        fs::remove_all(dir);
    }
    // The fake compiler: appends each argument on a line of its own, a line "--" after
    // them, writes its error file (the argument after -m), then does what body says.
    void write_compiler(const std::string& body)
    {
        std::ofstream(compiler) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '"
                                << record.string() << "'; done\necho -- >> '" << record.string()
                                << "'\nwhile [ $# -gt 0 ]; do if [ \"$1\" = -m ]; then echo "
                                   "'line 3: an error' > \"$2\"; fi; shift; done\n"
                                << body << "\n";
        fs::permissions(compiler, fs::perms::owner_all);
    }
    void configure(const char* key, const fs::path& program)
    {
        std::ofstream(ini_path) << "[Compilers]\n" << key << "=\"" << program.string() << "\"\n";
        ini_forget();
    }
};

}  // namespace

TEST_F(SourceCompile, KindsFromNameAndFolder)
{
    const std::string pub = (dir / "root" / "public" / "qdl").string() + "/";
    const std::string priv = (dir / "data" / "qdl").string() + "/";
    struct {
        std::string path;
        int kind, private_source;
    } const cases[] = {
        {priv + "a_menu1.qdl", SOURCE_MENUS, 1},
        {pub + "A_STRING.QDL", SOURCE_CODE, 0},  // the prefix is case-sensitive, the extension not
        {pub + "a_string_more.qdl", SOURCE_STRINGS, 0},
        {pub + "a_list.Qdl", SOURCE_LISTS, 0},
        {pub + "x.txt", SOURCE_NONE, 0},
        {pub + "qdl", SOURCE_NONE, 0},
        {(dir / "elsewhere" / "a_menu1.qdl").string(), SOURCE_NONE, 0},
    };
    for (const auto& c : cases) {
        const source_class k = classify_source_file(c.path.c_str());
        EXPECT_EQ(k.kind, c.kind) << c.path;
        if (c.kind) {
            EXPECT_EQ(k.private_source, c.private_source) << c.path;
        }
    }
    // a folder that differs only in letter case is the same folder
    std::string upper = pub;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(classify_source_file((upper + "b.qdl").c_str()).kind, SOURCE_CODE);
}

TEST_F(SourceCompile, OptionsArriveAsWordsAndBothPassesRun)
{
    write_compiler("exit 0");
    configure("strings", compiler);
    pending_source = {SOURCE_STRINGS, 0};
    compile_options = "-D A;rm x";
    EXPECT_EQ(compile_source_file(), 0);
    const std::string root_errs = (dir / "root" / "bin" / "amo" / "msgbuild_errs").string();
    const std::string data_errs = (dir / "data" / "bin" / "amo" / "msgbuild_errs").string();
    EXPECT_EQ(file_text(record), "-a\nvk\n-m\n" + root_errs + "\n-D\nA;rm\nx\n--\n-a\nvk\n-m\n" +
                                     data_errs + "\n-p\n-D\nA;rm\nx\n--\n");
    EXPECT_EQ(table_choice_flags, 0);

    // a private source runs the private pass alone
    fs::remove(record);
    pending_source = {SOURCE_STRINGS, 1};
    compile_options.clear();
    EXPECT_EQ(compile_source_file(), 0);
    EXPECT_EQ(file_text(record), "-a\nvk\n-m\n" + data_errs + "\n-p\n--\n");
}

TEST_F(SourceCompile, ExitCodesSetTheFlagsAndTheErrorFileIsPrinted)
{
    struct {
        const char* body;
        bool private_source;
        int flags;
    } const cases[] = {
        {"exit 8", false, 1},
        {"exit 8", true, 5},
        {"exit 3", false, 2},
    };
    runtime_ready = 1;  // output reaches the text windows
    for (const auto& c : cases) {
        write_compiler(c.body);
        configure("code", compiler);
        printed.clear();
        pending_source = {SOURCE_CODE, c.private_source ? 1 : 0};
        EXPECT_EQ(compile_source_file(), c.flags) << c.body;
        EXPECT_EQ(table_choice_flags, 0) << "shown and cleared";
        bool error_line = false;
        for (const std::string& l : printed) error_line |= l.find("line 3: an error") != l.npos;
        EXPECT_EQ(error_line, c.flags != 2) << c.body;
    }
    runtime_ready = 0;
}

TEST_F(SourceCompile, AsleepPastTheTimeOutIsKilledWithWhatItStarted)
{
    const fs::path own = dir / "own.pid", child = dir / "child.pid";
    write_compiler("echo $$ > '" + own.string() + "'\nsleep 30 &\necho $! > '" + child.string() +
                   "'\nwait");
    configure("lists", compiler);
    compile_timeout_ms = 1000;
    pending_source = {SOURCE_LISTS, 0};
    EXPECT_EQ(compile_source_file(), 2);
    EXPECT_TRUE(process_gone(own));
    // the sleeping child was killed with its group; give the system a moment to reap it
    for (int k = 0; k < 100 && !process_gone(child); ++k) usleep(10000);
    EXPECT_TRUE(process_gone(child));
}

TEST_F(SourceCompile, AnUnconfiguredCompilerNeverRuns)
{
    write_compiler("exit 0");
    configure("strings", compiler);  // only strings named
    for (const int kind : {SOURCE_CODE, SOURCE_LISTS, SOURCE_MENUS}) {
        pending_source = {kind, 0};
        EXPECT_EQ(compile_source_file(), 2) << kind;
    }
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(compiler_program(2), "");
    // the strings compiler defaults to the program's own
    std::ofstream(ini_path) << "[Other]\n";
    ini_forget();
    EXPECT_EQ(compiler_program(0), (dir / "root" / "msgbuild").string());
}

TEST(ExternalPrograms, NoShellAndTheExitCode)
{
    const fs::path dir = make_temp_dir("vk_run");
    ASSERT_FALSE(dir.empty());
    const std::string marker = (dir / "made").string();
    // a shell would run the second command; as words it is an argument of true
    EXPECT_EQ(run_program_wait(("true ; touch " + marker).c_str(), 5), 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(run_program_wait("false", 5), 1);
    EXPECT_EQ(run_program_wait("/no/such/program", 5), -1);
    EXPECT_EQ(run_program_wait("", 5), -1);
    EXPECT_EQ(plat_command_words("a \"b c\"  d\"e\""),
              (std::vector<std::string>{"a", "b c", "de"}));
    fs::remove_all(dir);
}

TEST_F(SourceCompile, ListingDeliversFoldersAndTheFilesOfBothExtensions)
{
    const fs::path folder = dir / "listing";
    fs::create_directories(folder / "sub");
    for (const char* name : {"a.len", "b.VKL", "c.txt", "noext", "d.len.bak"})
        std::ofstream(folder / name) << "x";
    std::vector<std::string> names;
    std::string name;
    int length = -1;
    ASSERT_EQ(dir_next_file(0, name, &length, folder.c_str(), "*.len", "*.vkl"), 0);
    while (!name.empty()) {
        EXPECT_EQ(length, int(name.size()));
        names.push_back(name);
        ASSERT_EQ(dir_next_file(1, name, &length, folder.c_str(), "*.len", "*.vkl"), 0);
    }
    EXPECT_EQ(length, 0);
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {" .", " .", " sub", "a.len", "b.VKL"};
    EXPECT_EQ(names, expected);
    // the listing closed at its end; "*.*" takes every file
    EXPECT_EQ(dir_next_file(1, name, &length, folder.c_str(), "*.*", ""), -1);
    int files = 0;
    for (int r = dir_next_file(0, name, &length, folder.c_str(), "*.*", "");
         r == 0 && !name.empty(); r = dir_next_file(1, name, &length, folder.c_str(), "*.*", ""))
        files += name[0] != ' ';
    EXPECT_EQ(files, 5);
    EXPECT_EQ(dir_next_file(0, name, &length, (dir / "none").c_str(), "*.*", ""), -1);
}

TEST_F(SourceCompile, NewerSourcesOnlyOfConfiguredCompilersAskForACompile)
{
    const fs::path table = dir / "root" / "bin" / "amo" / "vkrtmsgs.amo";
    std::ofstream(table) << "t";
    const auto old_time = fs::last_write_time(table) - std::chrono::hours(1);
    fs::last_write_time(table, old_time);
    const fs::path code = dir / "root" / "public" / "qdl" / "lens.qdl";
    std::ofstream(code) << "x";
    struct {
        const char* step;
        bool configure_code;
        int flag;
    } const cases[] = {
        {"a code source without a code compiler", false, 0},
        {"the same with the code compiler configured", true, 1},
    };
    for (const auto& c : cases) {
        sources_newer_flag = 0;
        if (c.configure_code) configure("code", compiler);
        sources_newer_check();
        EXPECT_EQ(sources_newer_flag, c.flag) << c.step;
    }
    // sources older than the tables ask for nothing
    fs::last_write_time(code, old_time - std::chrono::hours(1));
    sources_newer_flag = 0;
    sources_newer_check();
    EXPECT_EQ(sources_newer_flag, 0);
}
