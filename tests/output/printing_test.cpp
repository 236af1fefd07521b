// Printing pictures with the graphics printer settings: the print dialog's policy, the PDF
// page of a print, and the spooler queue (argv only, and refused when none is installed).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "graphics_fixture.h"
#include "output/hpgl_writer.h"
#include "output/picture_export.h"
#include "output/print_page.h"
#include "platform/print_dialog.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a finished picture of one diagonal line, reset printer settings and a temporary
// folder of its own. The tests then change PATH, the dialog policy and printers.graphics, all of
// which outlive a single test, so TearDown and the next SetUp have to undo them.
class Printing : public GraphicsWindow {
protected:
    fs::path dir;
    // Tests replace PATH to decide which spooler can be found; the value from before the test is
    // kept here for TearDown.
    std::string saved_path;
    void SetUp() override
    {
        GraphicsWindow::SetUp();
        dir = make_temp_dir("vk_printing");
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        printer_setup(0, 0, "", 0, "");
        gr_move(0.1, 0.1);
        gr_draw(0.9, 0.9);
        gr_end_picture();
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        // The policy may still hold a pointer into a path string local to the test body, which is
        // gone by now, so it is cleared before another test can print.
        plat_set_print_dialog_policy(nullptr, nullptr);
        fs::remove_all(dir);
        GraphicsWindow::TearDown();
    }
};

// Leaves the set-up as it was given; only the returned button tells the print to stop.
int cancel(int, plat_print_setup*, void*) { return PLAT_IDCANCEL; }

// Plays a user who picks PostScript and a file. The path comes in through the user pointer given
// with the policy, and the choice goes back by writing into the caller's set-up.
int choose_postscript(int kind, plat_print_setup* s, void* user)
{
    EXPECT_EQ(kind, PLAT_PRINT_DIALOG);
    s->destination = PLAT_PRINT_TO_PS;
    std::snprintf(s->file, sizeof s->file, "%s", static_cast<const char*>(user));
    return PLAT_IDOK;
}

}  // namespace

TEST_F(Printing, APrintGoesToTheGraphicsPrinterFile)
{
    const fs::path file = dir / "print.pdf";
    // With a second argument of 0, export_graphics takes this file name as it stands; the dialog
    // test passes 1 to have the policy asked first.
    std::snprintf(printers.graphics.file, sizeof printers.graphics.file, "%s", file.c_str());
    ASSERT_EQ(export_graphics(0, 0, nullptr), 0);
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // file begins with the PDF signature.
    EXPECT_EQ(file_text(file).rfind("%PDF", 0), 0u);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("window 1"), std::string::npos) << reports.back();
}

TEST_F(Printing, ThePrintDialogChoosesOrCancels)
{
    const fs::path ps = dir / "print.ps";
    plat_set_print_dialog_policy(choose_postscript, const_cast<char*>(ps.c_str()));
    ASSERT_EQ(export_graphics(0, 1, nullptr), 0);
    EXPECT_EQ(file_text(ps).rfind("%!PS", 0), 0u);
    EXPECT_EQ(printers.graphics.destination, PLAT_PRINT_TO_PS);  // kept for the next print
    plat_set_print_dialog_policy(cancel, nullptr);
    // The first print's file has to go, or its presence would hide whether the cancelled print
    // wrote anything.
    fs::remove(ps);
    reports.clear();
    // A cancel is not an error: the result is still 0, and the single report is what tells the
    // user.
    ASSERT_EQ(export_graphics(0, 1, nullptr), 0);
    EXPECT_FALSE(fs::exists(ps));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], message_text(-145));
}

TEST_F(Printing, AQueueNeedsAnInstalledSpooler)
{
    // The temporary folder is empty and is now the whole search path, so no spooler is found even
    // on a machine that has one.
    setenv("PATH", dir.c_str(), 1);
    ASSERT_TRUE(print_spooler_path().empty());
    // A copy, so that the queue destination does not get into the shared printer settings.
    plat_print_setup setup = printers.graphics;
    setup.destination = PLAT_PRINT_TO_QUEUE;
    std::snprintf(setup.queue, sizeof setup.queue, "%s", "office");
    EXPECT_EQ(print_picture(setup), -9998);
    EXPECT_NE(std::string(message_buffer).find("office"), std::string::npos) << message_buffer;
}

TEST_F(Printing, TheSpoolerGetsItsArgumentsWithoutAShell)
{
    // a stand-in spooler that records its arguments, one per line, and the file's start
    const fs::path lp = dir / "lp", log = dir / "args.txt";
    // The arguments arrive as -d, queue, --, file, so $4 is the file to print. Its first four
    // bytes are read while the spooler runs, because the file is gone once print_picture returns.
    std::ofstream(lp) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string()
                      << "'\nhead -c 4 \"$4\" >> '" << log.string() << "'\n";
    // The script needs the execute permission to be run as a program.
    fs::permissions(lp, fs::perms::owner_all);
    setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
    plat_print_setup setup = printers.graphics;
    setup.destination = PLAT_PRINT_TO_QUEUE;
    // A shell would split this name at the blanks and the semicolon. Read back as one line, it
    // shows that the name was passed as a single argument.
    std::snprintf(setup.queue, sizeof setup.queue, "%s", "a b;rm -rf x");
    ASSERT_EQ(print_picture(setup), 0) << message_buffer;
    std::istringstream args(file_text(log));
    std::string dash_d, queue, ends, file, head;
    std::getline(args, dash_d);
    std::getline(args, queue);
    std::getline(args, ends);
    std::getline(args, file);
    std::getline(args, head);
    EXPECT_EQ(dash_d, "-d");
    EXPECT_EQ(queue, "a b;rm -rf x");
    // The double dash ends the options, so a file name that starts with a dash is not taken for
    // one.
    EXPECT_EQ(ends, "--");
    EXPECT_EQ(head, "%PDF");
    EXPECT_FALSE(fs::exists(file));  // the temporary file is removed after spooling
}

// Six pens are available to the plot, so pen 7 wraps round to 1 while pen 6 keeps its number.
TEST_F(Printing, PlotPensCycleThroughSix)
{
    gr_begin(1);
    gr_pen(7);
    gr_move(0.2, 0.2);
    gr_draw(0.3, 0.3);
    gr_pen(6);
    // The same stroke is drawn again, leaving the pen as the only difference between the two.
    gr_move(0.2, 0.2);
    gr_draw(0.3, 0.3);
    gr_update(0);
    const fs::path file = dir / "pens.hgl";
    ASSERT_EQ(hpgl_plot(file.c_str(), 0, 0, 0, 0), 0);
    const std::string plot = file_text(file);
    const std::size_t first = plot.find("SD6,9999;");
    ASSERT_NE(first, std::string::npos);
    // after the header: pen 7 as SP1, then pen 6 as SP6; the replay's opening pen 1 is not
    // written
    const std::size_t sp1 = plot.find("SP1;", first), sp6 = plot.find("SP6;", first);
    ASSERT_NE(sp1, std::string::npos);
    EXPECT_GT(sp6, sp1);
    EXPECT_EQ(plot.find("SP", first), sp1);
}

TEST_F(Printing, APictureOnBlackIsPrintedInvertedWhenAskedTo)
{
    graphics.options.white_background = false;  // the window is painted on black
    const fs::path file = dir / "black.pdf";
    std::snprintf(printers.graphics.file, sizeof printers.graphics.file, "%s", file.c_str());
    struct answer_t {
        int button;
        bool printed;
    };
    // Cancel must leave no file and Yes must write one. Both return 0, so the file's existence is
    // what tells the two apart.
    for (const answer_t a : {answer_t{PLAT_IDCANCEL, false}, answer_t{PLAT_IDYES, true}}) {
        fs::remove(file);
        // Static because the policy is a plain function pointer: a lambda that captured a local
        // could not be converted to one.
        static int button;
        button = a.button;
        plat_set_message_box_policy([](const char*, const char*, int, void*) { return button; },
                                    nullptr);
        EXPECT_EQ(export_graphics(0, 0, nullptr), 0);
        EXPECT_EQ(fs::exists(file), a.printed);
        EXPECT_EQ(graphics.current->inverse_background, 0);  // toggled back after printing
    }
    plat_set_message_box_policy(nullptr, nullptr);
}

// A print replaces its file whole: the old file's mode is kept and nothing is left beside it;
// a folder standing at the file's name is refused and stays.
TEST_F(Printing, APrintReplacesItsFileWholeAndRefusesAFolder)
{
    const fs::path file = dir / "print.pdf";
    {
        std::ofstream(file) << "old contents";
    }
    // Mode 640 is unlike what a newly created file commonly gets, so finding it again after the
    // print shows that it was carried over.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::snprintf(printers.graphics.file, sizeof printers.graphics.file, "%s", file.c_str());
    ASSERT_EQ(export_graphics(0, 0, nullptr), 0) << message_buffer;
    EXPECT_EQ(file_text(file).rfind("%PDF", 0), 0u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int files = 0;
    // Each regular file adds one. A temporary file left beside print.pdf would make the count 2.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    const fs::path folder = dir / "folder.pdf";
    fs::create_directory(folder);
    std::snprintf(printers.graphics.file, sizeof printers.graphics.file, "%s", folder.c_str());
    EXPECT_NE(export_graphics(0, 0, nullptr), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    // Still empty, so the refused print did not put its output inside the folder either.
    EXPECT_TRUE(fs::is_empty(folder));
}
