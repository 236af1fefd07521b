// Printing the edit window: the window opened by edit_text_file, text typed into it (with
// tabs), the text printer set to a PDF file and edit_print run. The PDF holds the window's
// lines with each tab taken to its stop, four characters apart (read back by pdftotext), and
// the message line says the edit window has been printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/window_slots.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "tests/support/headless_program.h"
#include "tests/support/outside_reader.h"

namespace {

std::vector<std::string> messages;

TEST(EditPrint, TheTypedTextIsPrintedWithItsTabStopsAndTheMessageSaysSo)
{
    if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "no poppler";
    const std::filesystem::path dir = headless_temp_folder() / "vk_edit_print";
    std::filesystem::remove_all(dir);
    headless_start_options o;
    o.data = dir / "data";
    // what the program says, whether it reaches the reports or the message line
    o.report = o.message = [](int, const char* text) { messages.emplace_back(text ? text : ""); };
    // the edit file's external editor is not started: no edit file is named
    unsetenv("VISUAL");
    unsetenv("EDITOR");
    ASSERT_EQ(headless_program_start(o), 0);
    ASSERT_EQ(headless_frame_laid_out(), 0);
    ASSERT_EQ(execute_command_string("edit_text_file", 0), 0);
    const plat_hwnd edit = window_slots[SLOT_EDIT].client_area;
    ASSERT_TRUE(edit);
    for (char ch : std::string("a\tb\rabcde\tf\rtab\t\tend"))
        plat_send_message(edit, PLAT_WM_CHAR, plat_wparam(static_cast<unsigned char>(ch)), 0);
    const std::filesystem::path pdf = dir / "ed.pdf";
    ASSERT_EQ(
        execute_command_string(
            ("printer_setup text pdf \"" + pdf.string() + "\" a4 portrait 10 10 10 10").c_str(), 0),
        0);
    messages.clear();
    ASSERT_EQ(execute_command_string("edit_print", 0), 0);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string text = command_output("pdftotext -layout '" + pdf.string() + "' -");
    // Independent: stops every four columns put b at column 4, f at 8, end at 8
    EXPECT_NE(text.find("a   b\n"), std::string::npos) << text;
    EXPECT_NE(text.find("abcde   f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tab     end\n"), std::string::npos) << text;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "The edit window has been printed.");
    std::filesystem::remove_all(dir);
}

}  // namespace
