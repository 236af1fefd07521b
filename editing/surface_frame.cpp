/*
 * Brackets the work of a command on a surface given by number. The constructor checks the number,
 * sets the entry flags, pushes a call context and makes the surface current. The finish step
 * undoes this first and then updates the lens, unless the caller passes a nonzero result. A closed
 * mark lets finish and the destructor both close the frame while the context is popped only once.
 */
#include "editing/surface_frame.h"

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"

namespace {
}  // namespace

named_surface_frame::named_surface_frame(int n, bool prefixed) : prefixed_(prefixed)
{
    entry_lens_ready();
    if (n < 0 || n > preference_int(PREF_MAX_SURFACES)) {
        format_message(msg_no_such_surface, n, preference_int(PREF_MAX_SURFACES));
        refusal_ = result_message_in_buffer;
        // Nothing has been pushed or set yet, so the destructor must not undo anything.
        closed_ = true;
        return;
    }
    flag_set(flag::lens_entry);
    if (prefixed_) flag_set(flag::surface_command_running);
    push_call_context('L');
    if (!flag_test(flag::editor_drives_entry)) print_newline();
    const int r = set_current_surface(n);
    opened_ = true;
    if (r != 0) {
        format_message(r, preference_int(PREF_MAX_SURFACES));
        refusal_ = result_message_in_buffer;
        opened_ = false;
        close();
    }
}

named_surface_frame::~named_surface_frame() { close(); }

void named_surface_frame::close()
{
    if (closed_) return;
    closed_ = true;
    group_selection_clear();
    pop_call_context();
    flag_clear(flag::lens_entry);
    if (prefixed_) flag_clear(flag::surface_command_running);
    status_message(0);
}

int named_surface_frame::finish(int r)
{
    close();
    if (r != 0) return r;
    return entry_update();
}
