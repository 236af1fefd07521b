// The lens command (a new lens, back into lens entry, or the complete listing) and the end
// of lens entry, with the service table of the current-surface and group-entry code.
#include "editing/lens_begin_end.h"
#include "editing/lens_entry.h"

#include <cstdio>

#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "paraxial/lens_listing.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_editing.h"
#include "defs/lens_editing.h"

namespace {

// Switches lens entry on and off and settles the lens when entry ends. Beginning it either lists
// the lens and leaves, or makes a new lens or resumes the present one, then pushes the 'L' context
// and sets the entry flag. Ending it places the image surface, clears the flag and pops the
// context, and only then completes the gradient-index data, converts group thicknesses and updates
// the lens. A separate check tells whether a surface range cuts through a lens array.
const value_record* argument(int i)
{
    return (dispatcher.arg_list && i >= 0 && i < dispatcher.arg_count) ? dispatcher.arg_list[i]
                                                                       : nullptr;
}

// A missing, ungiven or non-text argument and a null pointer all give an empty string, so the
// result can go straight to a "%s" format.
const char* text_argument(int i)
{
    const value_record* v = argument(i);
    if (!v || v->given <= 0 || (v->kind != value_kind::text && v->kind != value_kind::none) ||
        !v->pointer)
        return "";
    return static_cast<const char*>(v->pointer);
}

}  // namespace

int array_range_check(int a, int b)
{
    bool open = false;
    bool broken = false;
    // The walk ends early at the first invalid index or at an end mark without its start. With a
    // start on 4 and its end on 6, the range 3..5 finishes still open and is refused, while 3..6
    // passes.
    for (int s = a; s <= b && surface_index_valid(s) && !broken; s++) {
        const uint8_t mark = surfaces[s].array_mark;
        if (mark == array_bracket::starts) {
            open = true;
        } else if (mark == array_bracket::ends) {
            if (!open) broken = true;
            open = false;
        }
    }
    if (!broken && !open) return 0;
    if (a == b) format_message(msg_array_single, a);
    else format_message(msg_array_cut, a, b);
    return result_message_in_buffer;
}

int lens_entry_begin_cmd()
{
    const int mode = int_argument(0, 0);
    // The listing returns before the context is pushed, so it needs no end command.
    if (mode == -1) return list_lens_complete();
    if (mode == 1) {
        flag_set(flag::lens_entered);
        lens_new();
        // The title field holds 32 characters; a longer title is cut.
        std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", text_argument(1));
        globaldata_copy_lens_texts(lens.lens_title, lens.designer_name);
        print_message(msg_new_lens);
    } else {
        print_message(msg_entry_resumed);
        cursnbr = 0;
    }
    print_message(msg_current_surface, cursnbr);
    push_call_context('L');
    flag_set(flag::lens_entry);
    status_message(msg_lens_begin_end_entry_status, cursnbr);
    return 0;
}

int lens_entry_end_cmd()
{
    const bool text_on = preference_flag(PREF_OUTPUT_SWITCH) != 0;
    const int old_image = lens.imsnbr;
    const int wanted = text_on ? int_argument(0, old_image) : old_image;
    // The image surface must name an allocated record.
    if (text_on && (wanted < 1 || wanted > max_surfaces())) {
        return fail(msg_image_surface_bounds, max_surfaces());
    }

    int result = 0;
    if (lens.group_entry_kind != 0 && lens.group_entry_last != 0) {
        if (cursnbr == lens.imsnbr) {
            if (lens.imsnbr >= max_surfaces()) result = msg_lens_no_memory;
            else lens.imsnbr++;
        }
        group_entry_close();
    }
    if (text_on) {
        // With the old image at 9, a wanted image of 6, surfaces 6 and 7 in a group and 8 outside
        // it, the image becomes 8. A wanted image at or beyond the old one is taken as given.
        int image = wanted;
        // Surfaces of a group stay in front of the image surface.
        while (image < old_image && surfaces[image].grptype != group_kind::none) image++;
        lens.imsnbr = image;
    }
    // A shortened lens could leave the current surface behind the image.
    if (cursnbr > lens.imsnbr) cursnbr = lens.imsnbr;

    group_selection_clear();
    globaldata_resize();
    echo_command_name("%s ", dispatcher.current_command);
    print_int(lens.imsnbr);
    print_newline();
    flag_clear(flag::lens_entry);
    pop_call_context();
    status_message(0);
    lens.media_changed = 1;

    for (int s = 1; s < lens.imsnbr; s++)
        if (surfaces[s].grin) grin_fill_wavelength_coefs(s);

    // This step and the update run even after an earlier failure, but only the first failure is
    // returned.
    if (const int g = group_thickness_to_decenter(); g != 0 && result == 0) result = g;
    if (const int u = lens_update(nullptr); u != 0 && result == 0) {
        format_message(u, lens.update_surface);
        result = result_message_in_buffer;
    }
    for (uint8_t& m : lens.tolerance_change_marks) m = 1;
    return result;
}

void lens_editing_commands_install()
{
    command_table_install(slot::lens_entry_begin_cmd, lens_entry_begin_cmd);
    command_table_install(slot::lens_entry_end_cmd, lens_entry_end_cmd);
    command_table_install(slot::surface_edit_cmd, surface_edit_cmd);
}
