// The built program as a person at a terminal uses it: veskapp on a pseudo-terminal, with
// the line editor, the prompts and their defaults, the console's Esc, the history keys,
// Ctrl-C and the signals that end it; and its command line.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dde_server.h"
#include "platform/local_socket.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path program = fs::path(VK_ROOT_DIR) / "veskapp";
constexpr size_t npos = std::string::npos;

class Terminal : public ::testing::Test {
protected:
    fs::path dir, data;
    terminal_session term;

    void SetUp() override
    {
        if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
        dir = make_temp_dir("vk_terminal");
        data = dir / "data";
    }
    void TearDown() override
    {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::vector<std::string> environment() const
    {
        return {"VKDATA=" + data.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                "TERM=xterm"};
    }
    // Starts the program and waits for its first command prompt; the position after it.
    size_t start()
    {
        EXPECT_TRUE(term.start(program.string(), {}, dir.string(), environment()));
        const size_t at = term.wait_for("VESK> ");
        EXPECT_NE(at, npos) << term.transcript();
        return at;
    }
    // Types a line and waits for the next command prompt; the position after it.
    size_t line(const std::string& text, size_t from)
    {
        term.type(text + "\r");
        const size_t at = term.wait_for("VESK> ", from + 1);
        EXPECT_NE(at, npos) << "after " << text << ":\n" << term.transcript();
        return at == npos ? from : at;
    }
    std::string since(size_t from) const { return term.transcript().substr(from); }
};

}  // namespace

TEST_F(Terminal, TheBannerNamesTheVersionAndTheWayOutOfAPrompt)
{
    start();
    EXPECT_NE(term.transcript().find("VESK 6.2 - help for help, . cancels a prompt"), npos)
        << term.transcript();
}

TEST_F(Terminal, EnterAtAPromptTakesTheShownDefault)
{
    size_t at = start();
    term.type("first_order\r");
    const size_t prompt =
        term.wait_for("Section: 0 the y section, 1 the x section with the two factors [0]: ", at);
    ASSERT_NE(prompt, npos) << term.transcript();
    term.type("\r");
    // the default section 0 is taken: the command runs at once and lists the new lens
    const size_t next = term.wait_for("VESK> ", prompt);
    ASSERT_NE(next, npos) << term.transcript();
    const std::string answer = term.transcript().substr(prompt, next - prompt);
    EXPECT_NE(answer.find("FIRST-ORDER DATA"), npos) << answer;
    EXPECT_EQ(answer.find("Section: 0 the y section"), npos) << "asked again:\n" << answer;
    EXPECT_EQ(answer.find("nan"), npos) << answer;
}

TEST_F(Terminal, ADotCtrlDOrCtrlCCancelsThePromptAndTheProgramGoesOn)
{
    size_t at = start();
    for (const char* cancel : {".\r", "\x04", "\x03"}) {
        term.type("show_preference\r");
        const size_t prompt = term.wait_for("Preference: ", at);
        ASSERT_NE(prompt, npos) << term.transcript();
        term.settle(50);  // a person's key comes after the prompt has settled
        term.type(cancel);
        at = term.wait_for("VESK> ", prompt);
        ASSERT_NE(at, npos) << term.transcript();
        // the command was cancelled, not run with an answer
        EXPECT_EQ(term.transcript().find(" = ", prompt), npos) << since(prompt);
        const size_t printed = line("print(1)", at);
        EXPECT_NE(term.transcript().substr(at, printed - at).find("  1\r\n"), npos) << since(at);
        at = printed;
    }
}

TEST_F(Terminal, UpThenEnterRunsThePreviousLineAgain)
{
    size_t at = start();
    at = line("print(40+2)", at);
    term.type("\x1b[A");
    const size_t recalled = term.wait_for("print(40+2)", at);  // the line is shown again
    ASSERT_NE(recalled, npos) << term.transcript();
    term.type("\r");
    const size_t again = term.wait_for("VESK> ", term.wait_for("42", recalled));
    ASSERT_NE(again, npos) << term.transcript();
    // the history holds the line once and no escape sequence
    const size_t listed = line("history", again);
    const std::string history = term.transcript().substr(again, listed - again);
    EXPECT_NE(history.find("print(40+2)"), npos) << history;
    EXPECT_EQ(history.find("[A"), npos) << history;
    // Down past the newest line gives back what was typed before browsing
    term.type("pri\x1b[A\x1b[Bnt(5)\r");
    const size_t typed = term.wait_for("VESK> ", term.wait_for("  5\r\n", listed));
    EXPECT_NE(typed, npos) << since(listed);
}

TEST_F(Terminal, CtrlCStopsARunningLoopAndTheNextLineRuns)
{
    size_t at = start();
    term.type("while(1);\r");
    ASSERT_NE(term.wait_for("while(1);\r\n", at), npos) << term.transcript();  // it runs now
    term.settle(200);
    term.type("\x03");
    const size_t stopped = term.wait_for("Interrupted.", at);
    ASSERT_NE(stopped, npos) << term.transcript();
    at = term.wait_for("VESK> ", stopped);
    ASSERT_NE(at, npos) << term.transcript();
    const size_t printed = line("print(7)", at);
    EXPECT_NE(term.transcript().substr(at, printed - at).find("  7\r\n"), npos) << since(at);
}

TEST_F(Terminal, CtrlCTwiceAtThePromptEndsTheProgramAndSavesThePreferences)
{
    start();
    term.type("\x03");
    term.settle(100);
    term.type("\x03");
    // the status of an interrupt, as the shell's own would be
    EXPECT_EQ(term.wait_exit(), 128 + SIGINT) << term.transcript();
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
}

TEST_F(Terminal, OneCtrlCAtThePromptOnlyOffersTheExit)
{
    size_t at = start();
    term.type("\x03");
    at = term.wait_for("VESK> ", at);
    ASSERT_NE(at, npos) << term.transcript();
    term.settle(1100);  // the second press comes too late to end the program
    term.type("\x03");
    at = term.wait_for("VESK> ", at);
    ASSERT_NE(at, npos) << term.transcript();
    const size_t printed = line("print(3)", at);
    EXPECT_NE(term.transcript().substr(at, printed - at).find("  3\r\n"), npos) << since(at);
}

TEST_F(Terminal, TerminateAndHangUpEndThroughTheExitAndSaveThePreferences)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        terminal_session session;
        ASSERT_TRUE(session.start(program.string(), {}, dir.string(), environment()));
        ASSERT_NE(session.wait_for("VESK> "), npos) << session.transcript();
        fs::remove(data / "vesk.ini");
        session.signal(sig);
        // the status says that a signal ended it, as the shell's own would
        EXPECT_EQ(session.wait_exit(), 128 + sig) << sig << session.transcript();
        EXPECT_TRUE(fs::exists(data / "vesk.ini")) << sig;
    }
}

TEST_F(Terminal, TerminateStopsARunningLoopAndEnds)
{
    size_t at = start();
    term.type("while(1);\r");
    ASSERT_NE(term.wait_for("while(1);\r\n", at), npos) << term.transcript();  // it runs now
    term.settle(200);
    fs::remove(data / "vesk.ini");
    term.signal(SIGTERM);
    EXPECT_EQ(term.wait_exit(), 128 + SIGTERM) << since(at);
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
}

// ---- Piped input and the command line ------------------------------------------------------

namespace {

struct piped_result {
    int status = -1;
    std::string out, err;
};

piped_result run_piped(const fs::path& dir, const std::string& input, const std::string& args = "")
{
    std::ofstream(dir / "in.txt") << input;
    const std::string cmd = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" +
                            (dir / "config").string() + "' VKDATA='" + (dir / "data").string() +
                            "' '" + program.string() + "' " + args +
                            " < in.txt > out.txt 2> err.txt";
    piped_result r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = file_text(dir / "out.txt");
    r.err = file_text(dir / "err.txt");
    return r;
}

}  // namespace

TEST_F(Terminal, PipedInputShowsNoBannerAndNoCommandPrompt)
{
    const piped_result r = run_piped(dir, "print(1)\nshow_preference\n.\nprint(2)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  1\n  2\n");
    EXPECT_EQ(r.err.find("VESK>"), npos) << r.err;
    EXPECT_EQ(r.err.find("help for help"), npos) << r.err;
    EXPECT_EQ(r.err.find(" = "), npos) << "the cancelled command ran:\n" << r.err;
}

TEST_F(Terminal, PipedEmptyLineTakesTheDefault)
{
    const piped_result r = run_piped(dir, "paraxial_ray_trace\n\n\n\n\nprint(5)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Whole lens: 1 all surfaces, 0 the range of the next two arguments [1]: "),
              npos)
        << r.err;
    EXPECT_NE(r.out.find("PARAXIAL RAY TRACE"), npos) << r.out;
    EXPECT_NE(r.out.find("  5\n"), npos) << r.out;
}

// A line of a script that holds a NUL byte is refused alone, by its number; the lines around
// it run as they stand.
TEST_F(Terminal, APipedLineWithANulByteIsRefusedAloneByItsNumber)
{
    struct {
        std::string input, out;
        int refused;
    } cases[] = {
        {std::string("print(1)\0\nprint(2)\nprint(3)\n", 28), "  2\n  3\n", 1},
        {std::string("print(1)\nprint(\0 2)\nprint(3)\n", 29), "  1\n  3\n", 2},
        {std::string("print(1)\nprint(2)\n\0", 19), "  1\n  2\n", 3},
    };
    for (const auto& c : cases) {
        const piped_result r = run_piped(dir, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
        EXPECT_NE(r.err.find("Line " + std::to_string(c.refused) +
                             " of the input holds a NUL byte and is not run."),
                  npos)
            << r.err;
        EXPECT_EQ(r.err.find("Unexpected text"), npos) << r.err;
    }
}

// A line longer than the 255 characters a command line holds is refused and named with its
// length; the lines around it run. Before, its end was dropped and what ran was another line:
// a sum of 200 ones printed 127, and 23 blocks nested on one line said "The text ends
// unexpectedly.", which no text of the line did. A line of 255 characters runs whole.
TEST_F(Terminal, APipedLineLongerThanACommandLineIsRefusedByItsLength)
{
    std::string sum = "x=1";
    for (int k = 1; k < 200; ++k) sum += "+1";
    std::string nested = "x=0; ";
    for (int k = 0; k < 23; ++k) nested += "if (1) { ";
    nested += "x=2";
    for (int k = 0; k < 23; ++k) nested += " }";
    std::string fits = "x=1";
    while (fits.size() + 2 <= 255) fits += "+1";
    ASSERT_EQ(fits.size(), 255u);
    const struct {
        std::string line, out;
    } cases[] = {
        {sum, "   7.000000\n"},
        {nested, "   7.000000\n"},
        {fits, " 127.000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.size());
        const piped_result r = run_piped(dir, "x=7\n" + c.line + "\nprint(x)\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
        const std::string named = "A line of " + std::to_string(c.line.size()) +
                                  " characters is longer than a command line, which holds 255, "
                                  "and is not run.";
        EXPECT_EQ(r.err.find(named) != npos, c.line.size() > 255) << r.err;
        EXPECT_EQ(r.err.find("ends unexpectedly"), npos) << r.err;
    }
}

TEST_F(Terminal, HelpListsTheCommandsAndTheArgumentFormOfOne)
{
    const piped_result r = run_piped(dir, "help\nhelp first_order\nhelp no_such_name\n");
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"First-order and aberration data:", "first_order",
                             "Program and preferences:", "history_clear", "Command language:"})
        EXPECT_NE(r.out.find(text), npos) << text << "\n" << r.out;
    const size_t form = r.out.find("first_order (command 340)");
    ASSERT_NE(form, npos) << r.out;
    const std::string rows = r.out.substr(form);
    for (const char* text :
         {"1. Section: 0 the y section", "whole number", "default 0,", "from 0 to 1",
          "2. Aperture factor of the x section", "number", "default 1",
          "3. Field factor of the x section", "4. Wavelength number, from 1", "from 0 to 99"})
        EXPECT_NE(rows.find(text), npos) << text << "\n" << rows;
    EXPECT_NE(r.err.find("There is no command named no_such_name."), npos) << r.err;
}

TEST_F(Terminal, ListingsOfTheLensInMemoryPrintNoUndefinedNumbers)
{
    const piped_result r = run_piped(
        dir,
        "first_order(0, 1, 1, 0)\nfirst_order(1, 1, 1, 0)\nparaxial_ray_trace(1, 0, 0, 0, 1, 1, "
        "0)\nthird_order_sums(1, 0, 0, 0)\nchromatic_sums(1, 0, 0)\nreference_ray\n"
        "trace_ray(0,0,0,0,0,1,0,0,0,0,0)\nray_fan(0,0,0,0,0,0)\n");
    EXPECT_EQ(r.status, 0);
    for (const char* bad : {"nan", "NAN", "inf", "INF"}) {
        EXPECT_EQ(r.out.find(bad), npos) << r.out;
        EXPECT_EQ(r.err.find(bad), npos) << r.err;
    }
    EXPECT_NE(r.out.find("FIRST-ORDER DATA"), npos) << r.out;
}

TEST_F(Terminal, CommandLineOptions)
{
    piped_result r = run_piped(dir, "", "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage:"), npos) << r.out;
    EXPECT_NE(r.out.find("--console"), npos) << r.out;
    r = run_piped(dir, "", "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "VESK 6.2\n");
    for (const char* bad : {"--no-such-option", "-q", "a.len b.len"}) {
        r = run_piped(dir, "print(1)\n", bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find("usage:"), npos) << bad << r.err;
    }
    // --console is accepted and the program runs as before
    r = run_piped(dir, "print(1)\n", "--console");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  1\n");
}

// The program goes on with the lens in memory and runs the script, but the exit status (3)
// says that the lens it was given never was the lens the script ran on; a lens that opens
// leaves the status 0.
TEST_F(Terminal, ALensFileOnTheCommandLineThatCannotBeOpenedIsReported)
{
    std::ofstream(dir / "present.len") << "a lens\n";
    for (const char* file : {"missing.len", "present.len"}) {
        const piped_result r = run_piped(dir, "print(1)\nfirst_order 0 1 1 0\n", file);
        EXPECT_EQ(r.status, 3) << file << r.err;
        EXPECT_NE(r.err.find(std::string("cannot open ") + file), npos) << r.err;
        EXPECT_EQ(r.out.rfind("  1\n", 0), 0u) << file << r.out;  // the script ran
        EXPECT_NE(r.out.find("FIRST-ORDER DATA"), npos) << file << r.out;
    }
    fs::copy_file(fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len", dir / "singlet.len",
                  fs::copy_options::overwrite_existing);
    const piped_result opened = run_piped(dir, "print(1)\n", "singlet.len");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.err.find("cannot open"), npos) << opened.err;
}

// On a terminal the save question is put and waits; only an explicit yes writes the changed
// lens: Enter takes the shown default, no, which leaves the file, and so does Ctrl-D, the end
// of the input, where nobody answers.
TEST_F(Terminal, TheSaveQuestionWaitsAndOnlyAnExplicitYesSaves)
{
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len";
    const std::string original = file_text(sample);
    struct {
        const char* answer;
        bool saved;
    } cases[] = {{"y\r", true}, {"yes\r", true}, {"\r", false}, {"\x04", false}, {"no\r", false}};
    for (const auto& c : cases) {
        fs::copy_file(sample, dir / "x.len", fs::copy_options::overwrite_existing);
        terminal_session session;
        ASSERT_TRUE(session.start(program.string(), {"x.len"}, dir.string(), environment()));
        size_t at = session.wait_for("VESK> ");
        ASSERT_NE(at, npos) << session.transcript();
        session.type("rd_s 1 30\r");
        at = session.wait_for("VESK> ", at);
        ASSERT_NE(at, npos) << session.transcript();
        session.type("exit\r");
        const size_t asked = session.wait_for("(yes/no/cancel) [no] ", at);
        ASSERT_NE(asked, npos) << session.transcript();
        EXPECT_NE(session.transcript().find("Save the changes?", at), npos) << session.transcript();
        session.settle(50);  // the answer comes after the question has settled
        session.type(c.answer);
        EXPECT_EQ(session.wait_exit(), 0) << session.transcript();
        const std::string text = file_text(dir / "x.len");
        EXPECT_EQ(text.find("RD   30.0") != npos, c.saved) << c.answer << session.transcript();
        if (!c.saved) {
            EXPECT_EQ(text, original) << c.answer;
        }
    }
}

// Revert asks whether to save the changes first, so as to read the file back as it is: only
// an explicit yes saves them (and the file read back then holds them); Enter and no leave the
// file byte for byte and the lens in memory is the file's again.
TEST_F(Terminal, RevertKeepsTheFileUnlessTheAnswerIsAnExplicitYes)
{
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len";
    const std::string original = file_text(sample);
    struct {
        const char* answer;
        bool saved;
    } cases[] = {{"\r", false}, {"n\r", false}, {"yes\r", true}};
    for (const auto& c : cases) {
        fs::copy_file(sample, dir / "x.len", fs::copy_options::overwrite_existing);
        terminal_session session;
        ASSERT_TRUE(session.start(program.string(), {}, dir.string(), environment()));
        size_t at = session.wait_for("VESK> ");
        ASSERT_NE(at, npos) << session.transcript();
        for (const std::string& typed :
             {"open 1 2 \"" + (dir / "x.len").string() + "\" \"\" 1", std::string("rd_s 1 31")}) {
            session.type(typed + "\r");
            at = session.wait_for("VESK> ", at + 1);
            ASSERT_NE(at, npos) << typed << session.transcript();
        }
        session.type("revert\r");
        const size_t asked = session.wait_for("(yes/no/cancel) [no] ", at);
        ASSERT_NE(asked, npos) << session.transcript();
        EXPECT_NE(session.transcript().find("Save the changes?", at), npos) << session.transcript();
        session.settle(50);
        session.type(c.answer);
        at = session.wait_for("VESK> ", asked);
        ASSERT_NE(at, npos) << session.transcript();
        session.type("print(rd[1])\r");
        at = session.wait_for("VESK> ", at + 1);
        ASSERT_NE(at, npos) << session.transcript();
        // the singlet's file has radius 50 on surface 1
        EXPECT_NE(session.transcript().find(c.saved ? "  31.000000" : "  50.000000", asked), npos)
            << c.answer << session.transcript().substr(asked);
        const std::string text = file_text(dir / "x.len");
        if (c.saved) {
            EXPECT_NE(text.find("RD   31.0"), npos) << c.answer << text;
        } else {
            EXPECT_EQ(text, original) << c.answer;
        }
        // the lens is its file's now: the exit asks nothing
        session.type("exit\r");
        EXPECT_EQ(session.wait_exit(), 0) << c.answer << session.transcript().substr(at);
        EXPECT_EQ(session.transcript().find("(yes/no/cancel)", at), npos) << c.answer;
    }
}

// Esc on the surface sheet after an edit asks whether to discard the sheet's changes: Enter
// takes the shown default, no, and the edit stays; yes gives back the lens of the opening.
TEST_F(Terminal, EscOnTheSheetAsksToDiscardAndEnterKeepsTheEdit)
{
    struct {
        const char* answer;
        const char* efl;  // listed after the sheet has closed: that of thickness 10, or 5
    } cases[] = {{"\r", "50.080958"}, {"n\r", "50.080958"}, {"yes\r", "49.212999"}};
    for (const auto& c : cases) {
        terminal_session session;
        ASSERT_TRUE(session.start(program.string(), {}, dir.string(), environment()));
        size_t at = session.wait_for("VESK> ");
        ASSERT_NE(at, npos) << session.transcript();
        for (const char* line : {"th 200", "ebr 10", "nxt", "rd 50", "th 5", "gla X 1.5168", "nxt",
                                 "rd -50", "th 45", "nxt", "lse", "\\click 5 24", "10"}) {
            session.type(std::string(line) + "\r");
            at = session.wait_for("> ", at + 1);
            ASSERT_NE(at, npos) << line << session.transcript();
        }
        session.settle(100);
        session.type("\\key esc\r");
        const size_t asked = session.wait_for("(yes/no/cancel) [no] ", at);
        ASSERT_NE(asked, npos) << session.transcript();
        EXPECT_NE(session.transcript().find("Discard the changes made in this sheet?", at), npos)
            << session.transcript();
        session.settle(50);
        session.type(c.answer);
        at = session.wait_for("VESK> ", asked);
        ASSERT_NE(at, npos) << session.transcript();
        session.type("first_order 0 1 1 0\r");
        at = session.wait_for("VESK> ", at + 1);
        ASSERT_NE(at, npos) << session.transcript();
        EXPECT_NE(session.transcript().find(std::string("EFL             ") + c.efl, asked), npos)
            << c.answer << session.transcript().substr(asked);
        session.type("exit\r");
        session.wait_for("(yes/no/cancel)", at);
        session.settle(50);
        session.type("no\r");
        EXPECT_EQ(session.wait_exit(), 0) << session.transcript();
    }
}

// Told to end while the lens has changes, the program does not wait at the save question: it
// keeps the file and says why, and the changes go to a recovery copy beside it, which opens
// as the changed lens.
TEST_F(Terminal, TerminateWithAChangedLensKeepsTheFileWithoutWaiting)
{
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len";
    fs::copy_file(sample, dir / "x.len", fs::copy_options::overwrite_existing);
    terminal_session session;
    ASSERT_TRUE(session.start(program.string(), {"x.len"}, dir.string(), environment()));
    size_t at = session.wait_for("VESK> ");
    ASSERT_NE(at, npos) << session.transcript();
    session.type("rd_s 1 30\r");
    at = session.wait_for("VESK> ", at);
    ASSERT_NE(at, npos) << session.transcript();
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 128 + SIGTERM) << session.transcript();
    EXPECT_EQ(file_text(dir / "x.len"), file_text(sample));
    EXPECT_NE(session.transcript().find("The answer taken is no: the program was told to end"),
              npos)
        << session.transcript();
    const fs::path copy = dir / "x.recovered.len";
    EXPECT_NE(session.transcript().find("recovery copy " + copy.string()), npos)
        << session.transcript();
    // the copy read by the program: the radius typed before the signal (the sample's is 50)
    ASSERT_TRUE(fs::exists(copy));
    std::ofstream(dir / "in.txt") << "open 1 2 \"" << copy.string() << "\" \"\" 0\nprint(rd[1])\n";
    const std::string cmd = "cd '" + dir.string() + "' && VKDATA='" + data.string() + "' '" +
                            program.string() + "' < in.txt > out.txt 2> err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(file_text(dir / "out.txt").find("  30.000000\n"), npos)
        << file_text(dir / "out.txt") << file_text(dir / "err.txt");
}

// Ctrl-C twice at the prompt with a changed lens ends the program as a signal does, with the
// status of an interrupt, but first asks the save question at the terminal: an explicit
// answer there is taken (yes saves, no drops the changes, cancel keeps the program running);
// a question that nobody answers (Ctrl-C again, Ctrl-D) keeps the file and sends the changes
// to a recovery copy, which opens as the changed lens.
TEST_F(Terminal, CtrlCTwiceWithAChangedLensAsksAtTheTerminalAndKeepsTheWork)
{
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len";
    const std::string original = file_text(sample);
    const fs::path copy = dir / "x.recovered.len";
    struct {
        const char* answer;
        bool saved, recovered;
    } cases[] = {{"\x03", false, true},
                 {"\x04", false, true},
                 {"\r", false, false},
                 {"no\r", false, false},
                 {"yes\r", true, false}};
    for (const auto& c : cases) {
        fs::copy_file(sample, dir / "x.len", fs::copy_options::overwrite_existing);
        fs::remove(copy);
        terminal_session session;
        ASSERT_TRUE(session.start(program.string(), {"x.len"}, dir.string(), environment()));
        size_t at = session.wait_for("VESK> ");
        ASSERT_NE(at, npos) << session.transcript();
        session.type("rd_s 1 30\r");
        at = session.wait_for("VESK> ", at);
        ASSERT_NE(at, npos) << session.transcript();
        session.type("\x03");
        ASSERT_NE(session.wait_for("Ctrl-C again within a second ends the program", at), npos)
            << session.transcript();
        session.settle(200);
        session.type("\x03");
        const size_t asked = session.wait_for("(yes/no/cancel) [no] ", at);
        ASSERT_NE(asked, npos) << session.transcript();
        EXPECT_NE(session.transcript().find("Save the changes?", at), npos) << session.transcript();
        session.settle(50);
        session.type(c.answer);
        EXPECT_EQ(session.wait_exit(), 128 + SIGINT) << c.answer << session.transcript();
        const std::string text = file_text(dir / "x.len");
        if (c.saved) {
            EXPECT_NE(text.find("RD   30.0"), npos) << text;
        } else {
            EXPECT_EQ(text, original) << c.answer;
        }
        EXPECT_EQ(fs::exists(copy), c.recovered) << c.answer << session.transcript();
        if (!c.recovered) continue;
        EXPECT_NE(session.transcript().find("recovery copy " + copy.string()), npos)
            << session.transcript();
        // the copy read by the program: the radius typed before the presses (the sample's is 50)
        std::ofstream(dir / "in.txt")
            << "open 1 2 \"" << copy.string() << "\" \"\" 0\nprint(rd[1])\n";
        const std::string cmd = "cd '" + dir.string() + "' && VKDATA='" + data.string() + "' '" +
                                program.string() + "' < in.txt > out.txt 2> err.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_NE(file_text(dir / "out.txt").find("  30.000000\n"), npos)
            << file_text(dir / "out.txt") << file_text(dir / "err.txt");
    }
}

// Cancel at the question that Ctrl-C twice put keeps the program running as before: the next
// line runs, and a later exit is an ordinary one (status 0, no recovery copy).
TEST_F(Terminal, CancelAtTheQuestionOfCtrlCTwiceKeepsTheProgramRunning)
{
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len";
    fs::copy_file(sample, dir / "x.len", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(term.start(program.string(), {"x.len"}, dir.string(), environment()));
    size_t at = term.wait_for("VESK> ");
    ASSERT_NE(at, npos) << term.transcript();
    at = line("rd_s 1 30", at);
    term.type("\x03");
    term.settle(200);
    term.type("\x03");
    const size_t asked = term.wait_for("(yes/no/cancel) [no] ", at);
    ASSERT_NE(asked, npos) << term.transcript();
    term.settle(50);
    term.type("cancel\r");
    at = term.wait_for("VESK> ", asked);
    ASSERT_NE(at, npos) << term.transcript();
    const size_t printed = line("print(rd[1])", at);
    EXPECT_NE(term.transcript().substr(at, printed - at).find("  30.000000"), npos) << since(at);
    term.type("exit\r");
    ASSERT_NE(term.wait_for("(yes/no/cancel) [no] ", printed), npos) << since(printed);
    term.settle(50);
    term.type("no\r");
    EXPECT_EQ(term.wait_exit(), 0) << since(printed);
    EXPECT_FALSE(fs::exists(dir / "x.recovered.len"));
    EXPECT_EQ(file_text(dir / "x.len"), file_text(sample));
}

// Ctrl-C pressed again and again to stop a long run: the first stops it, the next two end the
// program, which asks at the terminal; Ctrl-C at the question keeps the change in a recovery
// copy.
TEST_F(Terminal, CtrlCThreeTimesDuringALongRunKeepsTheChangedLens)
{
    const fs::path sample = fs::path(VK_ROOT_DIR) / "public" / "len" / "singlet.len";
    fs::copy_file(sample, dir / "x.len", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(term.start(program.string(), {"x.len"}, dir.string(), environment()));
    size_t at = term.wait_for("VESK> ");
    ASSERT_NE(at, npos) << term.transcript();
    at = line("rd_s 1 30", at);
    term.type("psf_array 0 1 4096 2048\r");
    ASSERT_NE(term.wait_for("psf_array 0 1 4096 2048\r\n", at), npos) << term.transcript();
    term.settle(300);
    for (int k = 0; k < 3; ++k) {
        term.type("\x03");
        term.settle(200);
    }
    const size_t asked = term.wait_for("(yes/no/cancel) [no] ", at);
    ASSERT_NE(asked, npos) << since(at);
    EXPECT_NE(term.transcript().find("Interrupted.", at), npos) << "the run was not stopped";
    term.type("\x03");
    EXPECT_EQ(term.wait_exit(), 128 + SIGINT) << since(at);
    EXPECT_NE(
        term.transcript().find("The answer taken is no: the question was interrupted.", asked),
        npos)
        << since(asked);
    EXPECT_EQ(file_text(dir / "x.len"), file_text(sample));
    EXPECT_TRUE(fs::exists(dir / "x.recovered.len")) << since(at);
}

// A peer of the exchange server that sends request after request and never reads the replies:
// a line typed at the terminal is still answered within a second.
TEST_F(Terminal, AStalledExchangePeerDoesNotHoldUpTheConsole)
{
    const fs::path run = dir / "run";
    fs::create_directories(run);
    std::vector<std::string> env = environment();
    env.push_back("XDG_RUNTIME_DIR=" + run.string());
    ASSERT_TRUE(term.start(program.string(), {}, dir.string(), env));
    size_t at = term.wait_for("VESK> ");
    ASSERT_NE(at, npos) << term.transcript();
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const int hog = plat_local_connect("zivozor");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_GE(hog, 0) << "no exchange server";
    const std::string connect = plat_frame_encode(dde_frame::connect, "System");
    ASSERT_EQ(send(hog, connect.data(), connect.size(), MSG_NOSIGNAL), ssize_t(connect.size()));
    const std::string frame =
        plat_frame_encode(dde_frame::request, std::string("\1\0", 2) + "Topics");
    int sent = 0, refused = 0;
    while (sent < 20000 && refused < 300) {
        if (send(hog, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
            ssize_t(frame.size())) {
            ++sent;
            refused = 0;
        } else {
            ++refused;  // the socket is full
            usleep(1000);
        }
    }
    EXPECT_GT(sent, 10);
    term.type("print(12345)\r");
    EXPECT_NE(term.wait_for("12345", at, 1000), npos) << term.transcript();
    // the program served the peer until it stalled: replies wait in its socket
    char reply[256];
    EXPECT_GT(recv(hog, reply, sizeof reply, MSG_DONTWAIT), 0);
    close(hog);
    at = line("print(7)", at);
    term.type("exit\r");
    EXPECT_EQ(term.wait_exit(), 0) << term.transcript();
}
