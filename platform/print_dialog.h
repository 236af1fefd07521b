// Print and page set-up dialogs of the platform layer. A dialog edits a print setting record
// and returns the button chosen. Without a display the answer comes from a policy, as for
// message boxes: the default one keeps the settings and answers OK; callers and tests can
// install their own policy (which may change the settings or cancel).
#pragma once

#include "platform/message_box.h"  // the answers PLAT_IDOK and PLAT_IDCANCEL

enum : int { PLAT_PRINT_DIALOG = 1, PLAT_PAGE_SETUP_DIALOG = 2 };
// Destinations of a print setting; PNG and HPGL files are for pictures only.
enum : int {
    PLAT_PRINT_TO_PDF = 0,
    PLAT_PRINT_TO_PS = 1,
    PLAT_PRINT_TO_QUEUE = 2,
    PLAT_PRINT_TO_PNG = 3,
    PLAT_PRINT_TO_HPGL = 4,
};
enum : int { PLAT_PAPER_A4 = 0, PLAT_PAPER_LETTER = 1 };

struct plat_print_setup {
    int destination = PLAT_PRINT_TO_PDF;
    char file[260] = {};  // the file of a file destination
    char queue[64] = {};  // spooler queue, empty for the default queue
    int paper = PLAT_PAPER_A4;
    int landscape = 0;
    int margins[4] = {1000, 1600, 1000, 1600};  // left, top, right, bottom, 1/100 mm
    int selection = 0;                          // print dialog: 1 when the user chose the selection
    int dpi = 150;                              // a PNG print: pixels per inch of the page
};

// Paper size in hundredths of a millimetre, portrait.
void plat_paper_size(int paper, int* width, int* height);

// (kind, settings to edit, user data) -> PLAT_IDOK or PLAT_IDCANCEL.
using plat_print_dialog_policy = int (*)(int kind, plat_print_setup* setup, void* user);
void plat_set_print_dialog_policy(plat_print_dialog_policy policy, void* user);
// Shows a print (kind 1) or page set-up (kind 2) dialog; the settings change only on OK.
int plat_print_dialog(int kind, plat_print_setup* setup);
