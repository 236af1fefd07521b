// The link to the background annealing program: fake children that send bad messages, the real
// program answering starts and stops and writing its solutions, a killed child, and the
// refusals of the commands. The main program's lens never changes.
#include "tests/anneal/engine_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "anneal/anneal_link.h"
#include "anneal/anneal_protocol.h"
#include "lens/lens_data.h"
#include "lensfile/lens_reader.h"
#include "runtime/flags.h"
#include "messages/anneal.h"

namespace fs = std::filesystem;

namespace {

const fs::path anneal_program = fs::path(VK_ROOT_DIR) / "anneal";

// The equiconvex singlet (EFL 100) with both curvatures annealed within +-0.05, minimising the
// focal-length error and the third-order spherical aberration: the start's RMS error is
// sqrt((0 + 0.1585971^2) / 2) = 0.11215.
const std::string singlet =
    "wv 0.58756\nebr 10\nnxt\ncv 0.0097395629\nth 4\ngla N-BK7\nast\nnxt\ncv -0.0097395629\n"
    "py 0\nnxt\nVAR NEW\nV 1 1 0 CV -0.05 0.05\nV 2 2 0 CV -0.05 0.05\nEND\n"
    "OPE NEW\nO 1 \"EFL(1,2)-100\" 1 \"\"\nO 2 \"SA3\" 1 \"\"\nEND\n";

std::vector<std::string>& boxes()
{
    static std::vector<std::string> texts;
    return texts;
}

class Background : public EngineTest {
protected:
    fs::path dir;
    void SetUp() override
    {
        EngineTest::SetUp();
        dir = make_temp_dir("vk_background");
        boxes().clear();
        plat_set_message_box_policy(
            [](const char*, const char* text, int, void*) -> int {
                boxes().push_back(text ? text : "");
                return PLAT_IDOK;
            },
            nullptr);
        lens_new();
        ASSERT_EQ(run(singlet), 0) << engine_texts();
        lens_before = lens_text("before.len");
    }
    void TearDown() override
    {
        if (anneal_link_up()) {
            anneal_link_quit();
            wait_down(5000);
        }
        fs::remove_all(dir);
    }
    // The lens as its file reads.
    std::string lens_text(const char* name)
    {
        const fs::path p = dir / name;
        EXPECT_EQ(write_lens_file_named(p.c_str(), nullptr), 0);
        std::string text = file_text(p);
        fs::remove(p);
        return text;
    }
    // Polls until the link is down (true) or the time is up.
    static bool wait_down(int ms)
    {
        for (int t = 0; t < ms && anneal_link_up(); t += 20) anneal_link_wait(20);
        return !anneal_link_up();
    }
    // Polls until the printed texts hold `what`.
    static bool wait_text(const std::string& what, int ms)
    {
        for (int t = 0; t < ms; t += 20) {
            anneal_link_wait(20);
            if (engine_texts().find(what) != std::string::npos) return true;
        }
        return false;
    }
    std::string lens_before;
};

TEST_F(Background, BadMessagesFromTheChildCloseTheLinkWithTheirReport)
{
    struct Case {
        const char* script;  // what the fake child writes (printf)
        const char* report;
        const char* printed;  // a text that reaches the output first, or ""
    };
    const Case cases[] = {
        {"printf 'c\\000\\000\\000'", "Unrecognized data type received from ASA process.", ""},
        // a text block cut after 100 bytes
        {"printf '\\004\\000\\000\\000'; head -c 100 /dev/zero", "Communication error.", ""},
        // the end of the input without word 2
        {"printf ''", "Communication error.", ""},
        // a block without its NUL is refused, the next message still read
        {"printf '\\004\\000\\000\\000'; head -c 256 /dev/zero | tr '\\000' A; printf "
         "'\\002\\000\\000\\000'",
         "Stopped background ASA application.", "text block without its end"},
    };
    for (const Case& c : cases) {
        engine_texts().clear();
        boxes().clear();
        ASSERT_EQ(anneal_link_start({"/bin/sh", "-c", c.script}), 0);
        EXPECT_TRUE(flag_test(flag_anneal_connected));
        ASSERT_TRUE(wait_down(5000)) << c.script;
        EXPECT_FALSE(flag_test(flag_anneal_connected));
        ASSERT_EQ(boxes().size(), 1u) << c.script;
        EXPECT_NE(boxes()[0].find(c.report), std::string::npos) << boxes()[0];
        if (c.printed[0]) {
            EXPECT_NE(engine_texts().find(c.printed), std::string::npos) << engine_texts();
        }
        EXPECT_EQ(anneal_link_run("x.len", 1), msg_anneal_not_connected);
        EXPECT_EQ(anneal_link_stop(), msg_anneal_not_connected);
        EXPECT_EQ(anneal_link_quit(), msg_anneal_not_connected);
    }
    EXPECT_EQ(lens_text("after.len"), lens_before);
}

TEST_F(Background, TheProgramAnswersAndStoresEachRunsSolution)
{
    if (!fs::exists(anneal_program)) GTEST_SKIP() << "anneal is not built";
    const fs::path lens_file = dir / "single.len";
    ASSERT_EQ(write_lens_file_named(lens_file.c_str(), nullptr), 0);
    setenv("VK_ANNEAL_SEED", "3", 1);
    ASSERT_EQ(anneal_link_start(anneal_link_default_command(false)), 0);
    EXPECT_EQ(anneal_link_start(anneal_link_default_command(false)), msg_anneal_already_started);
    ASSERT_EQ(anneal_link_stop(), 0);
    EXPECT_TRUE(wait_text("ASA is not running.\n", 20000)) << engine_texts();

    ASSERT_EQ(anneal_link_run(lens_file.string(), 3), 0);
    // a second start while the first runs is refused, its payload consumed
    ASSERT_EQ(anneal_link_run(lens_file.string(), 3), 0);
    EXPECT_TRUE(wait_text("Can't start ASA run; ASA is already running.\n", 20000))
        << engine_texts();
    const fs::path solutions[] = {dir / "single0.len", dir / "single1.len", dir / "single2.len"};
    for (int t = 0; t < 100000 && !fs::exists(solutions[2]); t += 50) anneal_link_wait(50);
    for (const fs::path& s : solutions) ASSERT_TRUE(fs::exists(s)) << s << "\n" << engine_texts();
    // still connected: it answers a stop, then ends on quit
    ASSERT_TRUE(anneal_link_up());
    ASSERT_EQ(anneal_link_stop(), 0);
    EXPECT_TRUE(wait_text("ASA is not running.\n", 20000)) << engine_texts();
    ASSERT_EQ(anneal_link_quit(), 0);
    EXPECT_TRUE(wait_down(10000));
    EXPECT_NE(anneal_link_last_report().find("Stopped background ASA application."),
              std::string::npos);

    // the solutions read back with their note and an error below the start's
    for (const fs::path& s : solutions) {
        const std::string text = file_text(s);
        const size_t note = text.find("ASA solution:  RMS error = ");
        ASSERT_NE(note, std::string::npos) << text;
        const double rms = std::stod(text.substr(note + 27));
        EXPECT_LT(rms, 0.1121) << s;
    }
    EXPECT_EQ(lens_text("after.len"), lens_before);
    unsetenv("VK_ANNEAL_SEED");
}

TEST_F(Background, AKilledChildIsReportedAndANewStartWorks)
{
    if (!fs::exists(anneal_program)) GTEST_SKIP() << "anneal is not built";
    const fs::path lens_file = dir / "kill.len";
    ASSERT_EQ(write_lens_file_named(lens_file.c_str(), nullptr), 0);
    ASSERT_EQ(anneal_link_start(anneal_link_default_command(false)), 0);
    ASSERT_EQ(anneal_link_run(lens_file.string(), 0), 0);  // no limit: runs until stopped
    for (int t = 0; t < 20000 && !fs::exists(dir / "kill0.len"); t += 50) anneal_link_wait(50);
    ASSERT_GT(anneal_link_child(), 0);
    ::kill(anneal_link_child(), SIGKILL);
    ASSERT_TRUE(wait_down(10000));
    EXPECT_FALSE(flag_test(flag_anneal_connected));
    EXPECT_NE(anneal_link_last_report().find("Communication error."), std::string::npos);
    EXPECT_EQ(anneal_link_run(lens_file.string(), 1), msg_anneal_not_connected);
    EXPECT_EQ(lens_text("after.len"), lens_before);
    ASSERT_EQ(anneal_link_start(anneal_link_default_command(false)), 0);
    ASSERT_EQ(anneal_link_stop(), 0);
    EXPECT_TRUE(wait_text("ASA is not running.\n", 20000)) << engine_texts();
}

TEST_F(Background, ACutStartEndsTheProgramWithAFailure)
{
    if (!fs::exists(anneal_program)) GTEST_SKIP() << "anneal is not built";
    // the program on two pipes of the test's own
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(anneal_program.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, anneal_program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // word 1 and 30 of its 276 bytes, then the end of the input
    unsigned char bytes[34] = {1, 0, 0, 0};
    ASSERT_TRUE(anneal_write_all(in[1], bytes, sizeof bytes));
    ::close(in[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    ::close(out[0]);
}

TEST_F(Background, NamesWithoutRoomForTheDigitsAreRefused)
{
    if (!fs::exists(anneal_program)) GTEST_SKIP() << "anneal is not built";
    long (*saved)(const std::string&) = anneal_name_max;
    anneal_name_max = [](const std::string&) -> long { return 12; };
    ASSERT_EQ(anneal_link_start(anneal_link_default_command(false)), 0);
    EXPECT_EQ(anneal_link_run((dir / "abcdefgh.len").string(), 1), msg_solution_name_no_room);
    anneal_name_max = saved;
}

}  // namespace

namespace {

// Without the background program the start says why, once, in the command's error line.
TEST_F(Background, AStartWithoutTheProgramSaysWhy)
{
    char saved[sizeof root_dir];
    std::snprintf(saved, sizeof saved, "%s", root_dir);
    std::snprintf(root_dir, sizeof root_dir, "%s", dir.c_str());  // holds no anneal program
    engine_texts().clear();
    const int r = run("anneal_start");
    std::snprintf(root_dir, sizeof root_dir, "%s", saved);
    EXPECT_NE(r, 0);
    EXPECT_FALSE(anneal_link_up());
    const std::string why = "The background annealing program cannot be started.";
    const std::string& texts = engine_texts();
    // the error line carries the reason, and the reason is not shown a second time
    const size_t at = texts.find("Error in anneal_start: \n" + why);
    ASSERT_NE(at, std::string::npos) << texts;
    EXPECT_EQ(texts.find(why), texts.find(why, at)) << texts;
    EXPECT_EQ(texts.find(why, texts.find(why) + 1), std::string::npos) << texts;
    EXPECT_EQ(lens_text("after.len"), lens_before);
}

}  // namespace
