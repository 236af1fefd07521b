// Printing the front window on a private X server with the keyboard in a sheet: the lens is
// drawn, the surface sheet opened and a cell of it clicked, and with the cell current
// `printer_setup graphics pdf` and `print_window` are typed. The PDF holds the picture of the
// graphic window in front (its title read back by pdftotext), and the outcome is shown in
// the message line and written to the text window, as the console shows it. With a listing's
// text window above the picture, window 0 is still the graphic window in front. A print to a
// folder that does not exist shows its error box and keeps the file's name and the reason in
// the text window.
#include <cstring>
#include <mutex>

#include "app/message_line.h"
#include "output/graphics_context.h"
#include "output/sheet_cells.h"
#include "output/text_window.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "tests/app/desktop_session.h"

namespace {

std::mutex lock;
std::string message_shown;  // the message line, as the watch last read it
std::string told_line;      // the newest line of text window 1 that tells of a print
std::string failure_line;   // the newest line of text window 1 that tells of a failed one
std::atomic<int> cell_x{-1}, cell_y{-1};
std::atomic<bool> cell_current{false};
std::atomic<bool> picture_drawn{false};  // graphic window 1 holds the lens drawing
std::atomic<bool> text_in_front{false};  // text window 1 lies above every graphic window
std::atomic<bool> box_shown{false};      // an error box is shown on the server
std::atomic<bool> radii_listed{false};   // text window 1 holds the radius listing
std::string dialog_shown;  // the file dialog's folder, name and reason, as the watch last read them

void watch(plat_hwnd, unsigned, std::uintptr_t, std::uint32_t)
{
    if (!frame_state.frame) return;
    // the radius of surface 1, where the sheet shows it
    if (plat_point p; cell_x < 0 && desktop::sheet_cell_point("22.730000", &p)) {
        cell_y = p.y;
        cell_x = p.x;
    }
    cell_current = current_cell.item_code != 0;
    const graphic_context& first = graphics.contexts[1];
    picture_drawn = first.created && first.list_write > 0;
    text_in_front = front_output_slot() == SLOT_TEXT_1;
    const plat_hwnd box = plat_message_box_window();
    box_shown = box && display_x11_window_of(box) && plat_is_window_visible(box);
    std::string told, failed;
    const text_window_record& t = text_windows[SLOT_TEXT_1];
    for (int n = t.line_count - 1; n >= 0 && n >= t.line_count - 20; --n) {
        const char* line = text_window_line(SLOT_TEXT_1, n);
        if (line && told.empty() && std::strstr(line, "has been printed")) told = line;
        if (line && failed.empty() && std::strstr(line, "cannot be opened")) failed = line;
        if (line && std::strstr(line, "RADIUS DATA OF THE LENS")) radii_listed = true;
    }
    plat_file_window_view view;
    const bool dialog = plat_file_dialog_window_view(&view);
    const std::lock_guard<std::mutex> hold(lock);
    if (dialog) dialog_shown = view.folder + " | " + view.name + " | " + view.reason;
    message_shown = message_first_line();
    told_line = told;
    failure_line = failed;
}

std::string dialog_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return dialog_shown;
}

std::string failure_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return failure_line;
}

std::string message_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return message_shown;
}

std::string told_now()
{
    const std::lock_guard<std::mutex> hold(lock);
    return told_line;
}

std::string command_output(const std::string& command)
{
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(DisplayPrinting, TheFrontGraphicWindowIsPrintedWithTheKeyboardInASheetAndTheMessageShows)
{
    if (std::system("command -v pdftotext > /dev/null && command -v pdfinfo > /dev/null") != 0)
        GTEST_SKIP() << "no poppler";
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    std::string found, first_said, first_told, second_said;
    bool failure_boxed = false;
    const desktop::fs::path pdf = s.dir / "x.pdf", second = s.dir / "y.pdf";
    s.run(true, watch, [&](Window frame) {
        s.server.type("draw_lens\n");
        if (!test_x_server::wait_until([] { return picture_drawn.load(); }, 20000))
            found += " draw_lens did not run;";
        s.server.type("lse\n");
        if (!test_x_server::wait_until([] { return cell_x >= 0; }, 20000)) {
            found += " the sheet did not show the radius of surface 1;";
            return;
        }
        s.server.click(frame, cell_x, cell_y);
        if (!test_x_server::wait_until([] { return cell_current.load(); }, 10000))
            found += " no cell became current;";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.server.type("printer_setup graphics pdf \"./x.pdf\"\n");
        s.server.type("print_window\n");
        if (!test_x_server::wait_until([&] { return desktop::fs::exists(pdf); }, 20000))
            found += " no PDF was written;";
        test_x_server::wait_until(
            [] {
                return message_now().find("has been printed") != std::string::npos &&
                       !told_now().empty();
            },
            10000);
        first_said = message_now();
        first_told = told_now();
        s.server.key(XK_Escape);
        s.server.key(XK_Escape);
        // a listing brings text window 1 above the picture: window 0 is still the picture
        s.server.type("list_radii\n");
        test_x_server::wait_until([] { return text_in_front.load(); }, 10000);
        s.server.type("printer_setup graphics pdf \"./y.pdf\"\n");
        s.server.type("print_window\n");
        if (!test_x_server::wait_until([&] { return desktop::fs::exists(second); }, 20000))
            found += " no PDF was written with the text window in front;";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        second_said = message_now();
        // a print that fails: its error box, and its reason kept in the text window
        s.server.type("printer_setup graphics pdf \"./no/such/z.pdf\"\n");
        s.server.type("print_window\n");
        failure_boxed = test_x_server::wait_until([] { return box_shown.load(); }, 20000);
        if (failure_boxed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.server.key(XK_Return);
            test_x_server::wait_until([] { return !box_shown; }, 5000);
        }
        test_x_server::wait_until([] { return !failure_now().empty(); }, 5000);
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_EQ(found, "");
    const std::string said = "The picture of window 1 has been printed to ./x.pdf.";
    EXPECT_EQ(first_said, said);
    EXPECT_NE(first_told.find(said), std::string::npos) << first_told;
    EXPECT_EQ(second_said, "The picture of window 1 has been printed to ./y.pdf.");
    EXPECT_TRUE(failure_boxed) << "the failed print showed no error box";
    EXPECT_EQ(failure_now(),
              "The picture file ./no/such/z.pdf cannot be opened: No such file or directory.");
    EXPECT_FALSE(desktop::fs::exists(s.dir / "no"));
    ASSERT_TRUE(desktop::fs::exists(pdf));
    const std::string info = command_output("pdfinfo '" + pdf.string() + "'");
    const std::size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
    // the lens drawing's heading, not the lines of a text window, both times
    EXPECT_TRUE(text_in_front) << "the listing did not bring its window to the front";
    for (const desktop::fs::path& file : {pdf, second})
        EXPECT_NE(command_output("pdftotext -raw '" + file.string() + "' -").find("COOKE TRIPLET"),
                  std::string::npos)
            << file;
}

// A print to a file that asks for the name opens the "Print graphics to file" dialog for a
// picture and the "Print to file" dialog for a text window; the name typed there is the file
// written, of the kind its extension names.
TEST(DisplayPrinting, AskingForTheFileNameOpensThePrintToFileDialogs)
{
    desktop::session s;
    std::string why;
    if (!s.prepare(&why)) GTEST_SKIP() << why;
    std::string found;
    bool graphics_dialog = false, text_dialog = false;
    // the dialogs start in the folder of the last file, the data folder's at first
    const desktop::fs::path bitmap = s.data / "pic.bmp", text = s.data / "lines.txt";
    s.run(true, watch, [&](Window) {
        s.server.type("draw_lens\n");
        if (!test_x_server::wait_until([] { return picture_drawn.load(); }, 20000))
            found += " draw_lens did not run;";
        s.server.type("print_window 0 1 1 0 \"\"\n");
        const Window picture_box = s.server.wait_window("Print graphics to file", 20000);
        graphics_dialog = picture_box != 0;
        if (graphics_dialog) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.server.focus(picture_box);
            // the name offered (the last picture file's) gives way to the one typed
            for (int k = 0; k < 12; ++k) s.server.key(XK_BackSpace);
            s.server.type("pic.bmp\n");  // at the server's speed: no key may be lost
            if (!test_x_server::wait_until([&] { return desktop::fs::exists(bitmap); }, 20000))
                found += " no bitmap was written (the dialog showed " + dialog_now() + ");";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.server.type("list_radii\n");
        if (!test_x_server::wait_until([] { return radii_listed.load(); }, 20000))
            found += " list_radii did not run;";
        s.server.type("print_window 1 1 1 0 \"\"\n");
        const Window text_box = s.server.wait_window("Print to file", 20000);
        text_dialog = text_box != 0;
        if (text_dialog) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.server.focus(text_box);
            for (int k = 0; k < 12; ++k) s.server.key(XK_BackSpace);
            s.server.type("lines\n");  // the text files' extension is added
            if (!test_x_server::wait_until([&] { return desktop::fs::exists(text); }, 20000))
                found += " no text file was written (the dialog showed " + dialog_now() + ");";
        }
    });
    EXPECT_EQ(s.trouble, "");
    EXPECT_EQ(found, "");
    EXPECT_TRUE(graphics_dialog) << "no \"Print graphics to file\" dialog";
    EXPECT_TRUE(text_dialog) << "no \"Print to file\" dialog";
    ASSERT_TRUE(desktop::fs::exists(bitmap));
    EXPECT_EQ(file_text(bitmap).substr(0, 2), "BM");
    EXPECT_NE(file_text(text).find("RADIUS DATA OF THE LENS: COOKE TRIPLET"), std::string::npos)
        << file_text(text);
}
