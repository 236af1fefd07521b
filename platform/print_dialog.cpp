// Print and page set-up dialogs answered by a policy.
#include "platform/print_dialog.h"

#include "platform/message_box.h"

namespace {

int keep_and_accept(int, plat_print_setup*, void*) { return PLAT_IDOK; }

plat_print_dialog_policy current_policy = keep_and_accept;
void* current_user = nullptr;

}  // namespace

void plat_paper_size(int paper, int* width, int* height)
{
    if (paper == PLAT_PAPER_LETTER) {
        *width = 21590;
        *height = 27940;
    } else {
        *width = 21000;
        *height = 29700;
    }
}

void plat_set_print_dialog_policy(plat_print_dialog_policy policy, void* user)
{
    // A null policy brings back the default and drops the user pointer with it.
    current_policy = policy ? policy : keep_and_accept;
    current_user = policy ? user : nullptr;
}

int plat_print_dialog(int kind, plat_print_setup* setup)
{
    if (!setup) return PLAT_IDCANCEL;
    // The policy edits a copy, so a cancel leaves the caller's record as it was even if the policy
    // had already changed fields.
    plat_print_setup edited = *setup;
    const int answer = current_policy(kind, &edited, current_user);
    if (answer == PLAT_IDOK) *setup = edited;
    // Anything other than PLAT_IDOK counts as a cancel.
    return answer == PLAT_IDOK ? PLAT_IDOK : PLAT_IDCANCEL;
}
