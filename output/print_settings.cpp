// The printing state and the printer set-up (function and command).
#include "output/print_settings.h"

#include <cstdio>
#include <cstring>

#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/graphics.h"

// Holds the default printing state and two printer records, one for text and one for graphics,
// which are filled on first use and then changed in place. Both printer_setup and
// cmd_printer_setup call prepare_defaults before touching a record, so neither works on one
// without its margins and orientation. The command edits a copy and stores it only when every
// argument has passed and any dialog was confirmed.
print_settings current_print_settings;
printer_records printers;
print_file_services print_file_service;

void print_file_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, print_file_service, VK_ENTRY(choose));
}

namespace {

void prepare_defaults()
{
    // Later calls must return here, or each set-up would wipe the settings made before it.
    if (printers.prepared) return;
    printers.text = plat_print_setup{};
    std::memcpy(printers.text.margins, TEXT_MARGINS, sizeof TEXT_MARGINS);
    printers.graphics = plat_print_setup{};
    printers.graphics.landscape = 1;
    std::memcpy(printers.graphics.margins, GRAPHICS_MARGINS, sizeof GRAPHICS_MARGINS);
    printers.prepared = true;
}

}  // namespace

void printers_reset()
{
    // This also clears prepared, so the next set-up call fills in the defaults again.
    printers = printer_records{};
    current_print_settings = print_settings{};
}

void printer_setup(int operation, int print_destination, const char* print_file,
                   int plot_destination, const char* plot_file)
{
    prepare_defaults();
    if (operation == 0) {
        current_print_settings.print_destination = print_destination;
        current_print_settings.plot_destination = plot_destination;
        // A null name is kept as an empty one, and a name over 259 characters is cut to fit with
        // its terminator.
        std::snprintf(current_print_settings.print_file, sizeof current_print_settings.print_file,
                      "%s", print_file ? print_file : "");
        std::snprintf(current_print_settings.plot_file, sizeof current_print_settings.plot_file,
                      "%s", plot_file ? plot_file : "");
        // Margins go back to their defaults on every operation 0, even when the records were
        // prepared earlier; paper, orientation and destination keep their values.
        std::memcpy(printers.text.margins, TEXT_MARGINS, sizeof TEXT_MARGINS);
        std::memcpy(printers.graphics.margins, GRAPHICS_MARGINS, sizeof GRAPHICS_MARGINS);
        return;
    }
    if (operation == 2 || operation == 3) {
        plat_print_setup& setup = operation == 2 ? printers.text : printers.graphics;
        // The dialog gets the stored record itself, not a copy as in cmd_printer_setup.
        plat_print_dialog(PLAT_PAGE_SETUP_DIALOG, &setup);
    }
}

// printer_setup (text 0 / graphics 1, destination, file or queue, paper, orientation, left,
// top, right, bottom margins in mm, PNG resolution in dots per inch). Settings not given are
// asked in the page set-up dialog, except the resolution, which stays as it is.
int cmd_printer_setup()
{
    prepare_defaults();
    const int which = arg_int_if_given(0, 0);
    // Any value of which other than 1 selects the text printer.
    plat_print_setup setup = which == 1 ? printers.graphics : printers.text;
    bool omitted = false;
    const int destination = arg_int_if_given(1, -1);
    const int last = which == 1 ? PLAT_PRINT_TO_HPGL : PLAT_PRINT_TO_QUEUE;
    if (destination > last) {
        return fail(msg_no_file_slot);
    }
    if (destination >= PLAT_PRINT_TO_PDF) setup.destination = destination;
    else omitted = true;
    const char* file = arg_text_if_given(2);
    // An empty queue name is accepted without asking, since spool() then leaves out the -d option;
    // an empty file name opens the dialog.
    if (setup.destination == PLAT_PRINT_TO_QUEUE)
        std::snprintf(setup.queue, sizeof setup.queue, "%s", file);
    else if (*file) std::snprintf(setup.file, sizeof setup.file, "%s", file);
    else omitted = true;
    const int paper = arg_int_if_given(3, -1);
    if (paper == PLAT_PAPER_A4 || paper == PLAT_PAPER_LETTER) setup.paper = paper;
    else omitted = true;
    const int orientation = arg_int_if_given(4, -1);
    if (orientation == 0 || orientation == 1) setup.landscape = orientation;
    else omitted = true;
    for (int i = 0; i < 4; ++i) {
        // -1, the default, leaves the margin to the dialog
        const double mm = arg_real_if_given(5 + i, -1);
        // Written as a negated range so that a NaN is refused too.
        if (mm != -1 && !(mm >= 0 && mm < 100)) {
            return fail(msg_write_failed, mm);
        }
        // Millimetres become rounded hundredths: 12.7 gives 1270.
        if (mm >= 0) setup.margins[i] = int(mm * 100 + 0.5);
        else omitted = true;
    }
    // the resolution of a PNG print; left out, the one in force stays (no dialog asks it)
    const int dpi = arg_int_if_given(9, -1);
    if (dpi != -1) {
        if (dpi < 10 || dpi > 1200) return fail(msg_png_resolution_range, dpi);
        setup.dpi = dpi;
    }
    // Cancelling drops the copy, leaves the stored record unchanged and still returns 0.
    if (omitted && plat_print_dialog(PLAT_PAGE_SETUP_DIALOG, &setup) != PLAT_IDOK) {
        show_error(msg_cancelled);
        return 0;
    }
    (which == 1 ? printers.graphics : printers.text) = setup;
    return 0;
}
