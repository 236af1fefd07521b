/*
 * Answers script commands with text taken from the lens. The text commands read a number from the
 * dispatcher, check its range and write the text into the buffer that globaldata_table holds for
 * their string variable; the surface ones share one lookup, so a bad surface number is refused the
 * same way in each. The sheet commands turn the dispatcher's current command into a code and pass
 * it to the services in sheet_command_service. The clipboard functions exchange raw bytes, with
 * command_text_buffer as the receiving side. surface_texts_install connects the handlers to their
 * slots.
 */
#include "lens/surface_texts.h"

#include <cstdio>
#include <cstring>

#include "lens/global_table.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_2.h"
#include "messages/raytrace.h"
#include "defs/sheet_rows.h"
#include "defs/surface_texts.h"

sheet_command_services sheet_command_service;
std::string command_text_buffer;

void sheet_command_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, sheet_command_service, VK_ENTRY(post), VK_ENTRY(request_update));
}

int command_text_capacity = 0;

namespace {

// A missing or null argument reads as 0, so a surface command called without one answers for
// surface 0, while system_note_cmd refuses it.
int first_argument()
{
    return dispatcher.arg_list && dispatcher.arg_count > 0 && dispatcher.arg_list[0]
               ? dispatcher.arg_list[0]->int_value
               : 0;
}

// The declared length dim1 includes the terminator: with dim1 8, a ten-character text is cut to
// its first 7. A null text is written as an empty one.
void set_buffer(int variable, const char* text)
{
    char* buffer = static_cast<char*>(globaldata_table[variable].address);
    const int size = globaldata_table[variable].dim1;
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, std::size_t(size), "%s", text ? text : "");
}

// The surface the first argument names, or null (the buffer is emptied and the refusal shown).
const surface_record* named_surface(int variable)
{
    const int n = first_argument();
    // imsnbr is itself a valid index: with imsnbr 5, surfaces 0 to 5 are accepted and 6 is
    // refused.
    if (!surfaces || n < 0 || n > lens.imsnbr) {
        set_buffer(variable, "");
        show_error(msg_phase_no_surface, n);
        return nullptr;
    }
    return &surfaces[n];
}

int copy_surface_text(int variable, const char* (*field)(const surface_record&))
{
    const surface_record* s = named_surface(variable);
    // named_surface has already emptied the buffer and shown the error, so only the result code is
    // left to return.
    if (!s) return result_message_in_buffer;
    set_buffer(variable, field(*s));
    return 0;
}

}  // namespace

int lens_update_cmd() { return lens_update(nullptr); }

int glass_name_cmd()
{
    return copy_surface_text(gv_glass_name,
                             [](const surface_record& s) -> const char* { return s.glass_name; });
}

// A surface without a note gives an empty text and result 0, which differs from a refused surface
// number. The coating, interferogram and extra glass commands treat a missing entry the same way.
int surface_note_cmd()
{
    return copy_surface_text(gv_surface_note, [](const surface_record& s) -> const char* {
        return s.note_text ? s.note_text : "";
    });
}

int coating_name_cmd()
{
    return copy_surface_text(gv_multilayer_name, [](const surface_record& s) -> const char* {
        return s.coating_name ? s.coating_name : "";
    });
}

int itf_file_name_cmd()
{
    return copy_surface_text(gv_itf_file_name, [](const surface_record& s) -> const char* {
        return s.interferogram ? s.interferogram->file_name : "";
    });
}

int extra_glass_name_cmd()
{
    return copy_surface_text(gv_extra_glass_name, [](const surface_record& s) -> const char* {
        return s.birefringence ? s.birefringence->name : "";
    });
}

int system_note_cmd()
{
    const int n = first_argument();
    if (n < 1 || n > 10) {
        set_buffer(gv_system_note, "");
        return fail(msg_note_line_outside, n);
    }
    set_buffer(gv_system_note, lens.system_notes[n - 1]);
    return 0;
}

int sheet_open_cmd()
{
    struct posted {
        int command, code;
        bool with_argument;
    };
    static const posted table[] = {
        {cmd::sheet_copy, 14, false},         {cmd::sheet_cut, 13, false},
        {cmd::sheet_delete, 2, false},        {cmd::sheet_paste, 15, false},
        {cmd::sheet_insert, 1, true},         {cmd::sheet_reverse, 12, false},
        {cmd::sheet_invert, 16, false},       {cmd::sheet_insert_file, 18, false},
        {cmd::sheet_lens_catalog, 17, false}, {cmd::sheet_group, 20, true},
        {cmd::sheet_ungroup, 21, false},      {cmd::sheet_scale, 23, false},
    };
    // A current command that is not in the table posts nothing and still returns 0.
    for (const posted& p : table) {
        if (p.command != dispatcher.current_command) continue;
        const int argument = p.with_argument ? first_argument() : 0;
        // These three depend on row_range_mode. For example, sheet_insert with argument 3 calls
        // post(1, 3) when the flag is set and request_update(1, 3) when it is not. Only the second
        // path hands back a result from the service.
        const bool deferred = p.command == cmd::sheet_insert ||
                              p.command == cmd::sheet_insert_file ||
                              p.command == cmd::sheet_lens_catalog;
        if (deferred && !flag_test(flag::row_range_mode)) {
            // no rows are selected: the open sheet is refreshed with the code instead
            return call_or(sheet_command_service.request_update, 0, p.code, argument);
        }
        call_if(sheet_command_service.post, p.code, argument);
        return 0;
    }
    return 0;
}

void text_buffer_clear()
{
    // The string holds one byte more than the capacity, for the terminator, and is never shrunk
    // here. A capacity of 0 still gives one byte.
    if (int(command_text_buffer.size()) < command_text_capacity + 1)
        command_text_buffer.resize(std::size_t(command_text_capacity) + 1);
    std::fill(command_text_buffer.begin(), command_text_buffer.end(), ' ');
    if (!command_text_buffer.empty()) command_text_buffer[0] = '\0';
}

unsigned surface_data_format()
{
    // the name's registered number: the same in every part of the run
    static const unsigned format = plat_register_window_message(surface_data_format_name);
    return format;
}

void clipboard_put_surface_data(const char* buffer, int length)
{
    if (!buffer || length <= 0) return;
    if (!plat_open_clipboard(0)) return;
    // The old contents must be cleared before the block is set; if that fails nothing is put, but
    // the clipboard is closed either way.
    if (plat_empty_clipboard())
        plat_set_clipboard_data(surface_data_format(), std::string(buffer, std::size_t(length)));
    plat_close_clipboard();
}

void clipboard_get_surface_data()
{
    if (!plat_open_clipboard(0)) return;
    std::string block;
    if (!plat_get_clipboard_data(surface_data_format(), &block) || block.empty()) {
        plat_close_clipboard();
        return;
    }
    const int size = int(block.size());
    // The capacity leaves out the terminator: a block of 500 bytes arriving at capacity 200 makes
    // the string 501 bytes long and the capacity 500.
    if (command_text_capacity < size) {
        command_text_buffer.assign(std::size_t(size) + 1, '\0');
        command_text_capacity = size;
    }
    std::memcpy(command_text_buffer.data(), block.data(), block.size());
    plat_close_clipboard();
}

// sheet_open_cmd takes a single slot although it serves twelve sheet commands, because it tells
// them apart by dispatcher.current_command.
void surface_texts_install()
{
    command_table_install(slot::lens_update_cmd, lens_update_cmd);
    command_table_install(slot::glass_name_cmd, glass_name_cmd);
    command_table_install(slot::surface_note_cmd, surface_note_cmd);
    command_table_install(slot::system_note_cmd, system_note_cmd);
    command_table_install(slot::coating_name_cmd, coating_name_cmd);
    command_table_install(slot::itf_file_name_cmd, itf_file_name_cmd);
    command_table_install(slot::extra_glass_name_cmd, extra_glass_name_cmd);
    command_table_install(slot::sheet_open_cmd, sheet_open_cmd);
}
