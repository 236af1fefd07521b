/*
 * Carries out the commands that open, save, list and delete lens and text files, make and remove
 * folders, start a new lens and revert to the saved one. Each handler looks at
 * dispatcher.current_command, takes a path from its arguments, a chooser or the preferences, and
 * passes it to a shared helper that reads or writes. The preferences carry the lens file, the text
 * file and their folders from one command to the next. For lenses that are opened or saved, they
 * change only after the read or write succeeded. The window is reached through
 * file_command_service, and the handlers through the slots filled at the end.
 */
#include "lensfile/file_commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "editing/entry_common.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens/editing_services.h"
#include "lens/update.h"
#include "lensfile/change_check.h"
#include "lensfile/file_names.h"
#include "lensfile/lens_catalog.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "numeric/memory.h"
#include "platform/atomic_save.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/save_failure.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/app.h"
#include "messages/desktop.h"
#include "messages/file_chooser.h"
#include "messages/file_commands.h"
#include "messages/lens_file.h"
#include "messages/runtime_tables.h"
#include "defs/file_commands.h"
#include "defs/program_slots.h"

// The calls below go through call_or_not_available, call_or and call_if, not straight through
// these entries. Keep to that for new calls, since an entry may not have been filled.
file_command_services file_command_service{};

void file_command_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, file_command_service, VK_ENTRY(choose_file), VK_ENTRY(edit_window_text),
                  VK_ENTRY(edit_window_clear), VK_ENTRY(edit_window_caption),
                  VK_ENTRY(edit_window_close));
}

namespace {

// A message without text becomes "", because a null pointer must reach neither std::string nor a
// "%s".
const char* text_of(int message)
{
    const char* t = message_text(message);
    return t ? t : "";
}

// The result is a copy, so it still holds the old value after the same preference is set again.
// file_open_revert_cmd uses this for the lens file name around the read.
std::string pref_text(int n)
{
    const char* t = preference_text(n);
    return t ? t : "";
}

// A message of a file command as a line of its own in the output.
template <class... A>
void report_line(int message, const A&... a)
{
    print_message(message, a...);
    print_newline();
}

// The remembered kind of the edit window's open and save choosers.
int text_kind = 2;

// Arguments 0..3 of most file commands: kind, folder selector, name, subfolder.
int resolve_args(int first, resolved_file_name& out)
{
    // With first = 0 the name is argument 2 and the subfolder argument 3. Argument 4 stays free
    // for the caller: open_cmd takes it as the switch for the save question, insert_file passes it
    // on to the insertion. A missing folder selector counts as 2.
    const std::string name = arg_string(first + 2);
    const std::string sub = arg_string(first + 3);
    return resolve_file_name(arg_integer(first), arg_integer(first + 1, 2), name.c_str(),
                             sub.c_str(), out);
}

// A Lens_file whose name part is the untitled name (followed by "." or its end).
bool lens_untitled(const std::string& file)
{
    // A lens that has no file name yet counts as untitled, so file_save asks for a name instead of
    // writing to an empty path.
    if (file.empty()) return true;
    const size_t slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string untitled = text_of(msg_file_commands_untitled);
    // The character after the match decides. If the untitled text were "untitled", then "untitled"
    // and "untitled.len" would match but "untitled2.len" would not. The size test comes before the
    // index, so base[untitled.size()] is read only when the name is longer.
    return base.compare(0, untitled.size(), untitled) == 0 &&
           (base.size() == untitled.size() || base[untitled.size()] == '.');
}

// The mode says what the chooser is for: 0 open lens, 1 save lens, 2 delete, 4 and 5 open and save
// for the edit window. `out` goes in as well as out, since the save command passes the present
// name in it. Callers treat msg_chooser_cancelled as a normal end: they print it and return 0.
int choose(int mode, const char* pattern, const char* prompt, std::string& out)
{
    const int r = call_or_not_available(file_command_service.choose_file, "the file chooser", mode,
                                        pattern, prompt, out);
    return r;
}

// Saves the lens to path; add_recent and set_folder as the command asks. With another_file an
// existing file that is not the lens's own is replaced only when the user says yes.
int write_lens_to(const std::string& path, bool add_recent, bool set_folder, bool another_file)
{
    // The question comes before everything else, so a refusal returns before the lens is updated
    // or the file is touched.
    if (const int r = lens_overwrite_confirm(path, another_file); r != 0) return r;
    // The first line carries the focal length: a lens typed in without an update since its
    // last change is brought up to date first, as any command that evaluates it does. An
    // unchanged lens is not updated again: that would discard what was computed on it (the
    // spot diagram, the tables of the direct integration) although nothing changed.
    if (lens.lens_changed || lens.media_changed || !lens.lens_updated) lens_update(nullptr);
    const int r = write_lens_file_named(path.c_str(), nullptr);
    // A failed write leaves the lens file name, the recent files and the current folder as they
    // were.
    if (r != 0) return r;
    preference_set_string(PREF_LENS_FILE, path.c_str());
    if (add_recent) recent_file_add(path.c_str());
    if (set_folder) preference_set_string(PREF_CURRENT_DIRECTORY, folder_of(path).c_str());
    report_line(msg_lens_saved, path);
    return 0;
}

int save_lens_as_chosen()
{
    std::string chosen = pref_text(PREF_LENS_FILE);  // the lens's own name is offered
    const std::string prompt = pref_text(PREF_CURRENT_DIRECTORY);
    const int r = choose(1, "*.len", prompt.c_str(), chosen);
    if (r == msg_chooser_cancelled) {
        report_line(msg_chooser_cancelled);
        return 0;
    }
    if (r != 0) return r;
    if (preference_flag(PREF_VKL_LENS_EXTENSION)) {
        const size_t slash = chosen.rfind('/');
        const size_t dot = chosen.rfind('.');
        // A dot counts only after the last slash: "/a.b/lens" has its dot in the folder name and
        // becomes "/a.b/lens.vkl". "/a/lens.LEN" becomes "/a/lens.vkl", and "/a/lens.txt" stays.
        // strcasecmp compares up to the end of the name, so the four characters replaced are
        // exactly the extension.
        const bool has_ext =
            dot != std::string::npos && (slash == std::string::npos || dot > slash);
        if (!has_ext) chosen += ".vkl";
        else if (strcasecmp(chosen.c_str() + dot, ".len") == 0) chosen.replace(dot, 4, ".vkl");
    }
    // the chooser has asked before it offered an existing file
    return write_lens_to(chosen, true, true, false);
}

int write_edit_text(const std::string& path, int kind, bool caption)
{
    preference_set_string(PREF_EDIT_FILE, path.c_str());
    const std::string text = call_or(file_command_service.edit_window_text, std::string());
    if (const int r = plat_save_whole(path, text); r != 0)
        return save_failure(r, path, msg_lens_file_unwritable);
    report_line(msg_text_saved, path);
    (void)kind;
    // editwin_save and editwin_save_close pass false: they write back to the remembered file, so
    // the caption and the edit_file_named flag need no change.
    if (caption) {
        call_if(file_command_service.edit_window_caption, path.c_str());
        flag_set(file_flag::edit_file_named);
    }
    return 0;
}

int open_text_into_edit(const std::string& path)
{
    // The last argument selects the use of the text: 1 for the edit window (here and in
    // editwin_reload), 0 for type_file, 2 for insert_file. Result -7 is turned into a message that
    // names the path; other results are passed on unchanged.
    const int r = print_text_file(path.c_str(), 1);
    if (r != 0) {
        if (r == -7) {
            return fail(msg_lens_file_unreadable, path);
        }
        return r;
    }
    preference_set_string(PREF_EDIT_FILE, path.c_str());
    call_if(file_command_service.edit_window_caption, path.c_str());
    flag_set(file_flag::edit_file_named);
    preference_set_string(PREF_CURRENT_TEXT_DIRECTORY, folder_of(path).c_str());
    report_line(msg_text_opened, path);
    return 0;
}

int open_lens_path(const std::string& path, bool add_recent, bool set_folder)
{
    // an open that the user stops leaves the lens that was there
    kept_lens before;
    // If no snapshot could be written the open still goes ahead, but a stop is then returned like
    // any other error, with nothing put back.
    const bool kept = lens_keep(before, msg_open_stopped);
    const int r = read_lens_file_named(path.c_str(), nullptr);
    // Only a stop by the user brings the old lens back. After any other error the snapshot is
    // dropped and the lens stays as the reader left it.
    if (r == result_silent_abort && kept) {
        lens_put_back(before);
        report_line(msg_open_stopped, path);
        return r;
    }
    // Once a lens was kept, each way out must pass through lens_put_back or lens_forget, because
    // these remove the snapshot file.
    if (kept) lens_forget(before);
    if (r != 0) return r;
    preference_set_string(PREF_LENS_FILE, path.c_str());
    if (add_recent) recent_file_add(path.c_str());
    if (set_folder) preference_set_string(PREF_CURRENT_DIRECTORY, folder_of(path).c_str());
    return 0;
}

int open_cmd()
{
    resolved_file_name f;
    if (const int r = resolve_args(0, f); r != 0) return r;
    if (f.kind == file_kind::user_database) return not_available("user databases");
    if (f.kind != file_kind::lens_any && f.kind != file_kind::lens)
        return open_text_into_edit(f.path);
    // Argument 4 is 1 when not given; 0 skips the question. Unchanged, saved and declined all go
    // on to the open. A cancel or a failed save ends the command here, while the old lens is still
    // in memory.
    if (arg_integer(4, 1) != 0) {
        const int answer = save_if_changed();
        if (answer == result_silent_abort) return result_silent_abort;
        if (answer == result_message_in_buffer) return result_message_in_buffer;
    }
    // Only cmd::open enters the file in the recent files, and it moves the current folder only
    // when the name was given as an absolute path. open_only does neither.
    const bool listed = dispatcher.current_command == cmd::open;
    return open_lens_path(f.path, listed, listed && f.absolute);
}

int save_cmd()
{
    resolved_file_name f;
    if (const int r = resolve_args(0, f); r != 0) return r;
    // A save under a given name may hit some other lens's file, so write_lens_to is told to ask.
    // save_copy stays out of the recent files and leaves the current folder alone. Any kind other
    // than lens saves the text of the edit window.
    if (f.kind == file_kind::lens)
        return write_lens_to(f.path, dispatcher.current_command != cmd::save_copy,
                             dispatcher.current_command == cmd::save_file && f.absolute, true);
    return write_edit_text(f.path, f.kind, true);
}

int folder_cmd()
{
    const std::string name = arg_string(1);
    // Only making a folder refuses a dot; an existing folder with a dot in its name can still be
    // removed.
    if (dispatcher.current_command == cmd::make_folder && name.find('.') != std::string::npos) {
        return fail(msg_folder_name_has_dot, name);
    }
    const std::string path = build_directory_path(file_kind::lens, arg_integer(0, 2), name.c_str());
    if (dispatcher.current_command == cmd::make_folder) {
        if (const int r = make_directory(path); r != 0) return r;
        report_line(msg_folder_made, path);
        return 0;
    }
    if (const int r = remove_directory(path); r != 0) return r;
    report_line(msg_folder_removed, path);
    return 0;
}

int file_list_for_prompt(int kind, int selector, const char* subfolder, bool keep, int mode,
                         int columns)
{
    const char* pattern = kind == file_kind::lens            ? "*.len"
                          : kind == file_kind::user_database ? "*.cdb"
                                                             : nullptr;
    // Declared outside the if because pattern may point into it until the listing is done.
    std::string own;
    if (!pattern) {
        const std::string ext = default_extension(kind);
        own = ext.empty() ? std::string("*") : "*." + ext;
        pattern = own.c_str();
    }
    // Lenses may end in .len or .vkl, so the lens kind passes a second pattern; the other kinds
    // have one.
    return list_directory_files(pattern, kind == file_kind::lens ? "*.vkl" : nullptr,
                                build_directory_path(kind, selector, subfolder), FILE_LIST_MAX,
                                keep, mode, columns);
}

}  // namespace

// Unlike open_cmd, this does not offer to save a changed lens. A caller that wants the question
// must call save_if_changed first.
int open_lens_named(const char* name, bool add_recent, bool set_folder)
{
    resolved_file_name f;
    if (const int r =
            resolve_file_name(file_kind::lens, folder_selector::current, name, nullptr, f);
        r != 0)
        return r;
    return open_lens_path(f.path, add_recent, set_folder);
}

int file_command()
{
    switch (dispatcher.current_command) {
    case cmd::insert_file: {
        resolved_file_name f;
        if (const int r = resolve_args(0, f); r != 0) return r;
        if (f.kind == file_kind::lens) return insert_lens_file(f.path.c_str(), arg_integer(4, 1));
        const int r = print_text_file(f.path.c_str(), 2);
        if (r == -7) {
            return fail(msg_lens_file_unreadable, f.path);
        }
        return r;
    }
    case cmd::list_files: {
        // The order differs from resolve_args: argument 2 is the listing mode here, not a name,
        // and argument 4 the number of columns.
        const std::string sub = arg_string(3);
        return file_list_for_prompt(arg_integer(0, 1), arg_integer(1, 2), sub.c_str(), false,
                                    arg_integer(2), arg_integer(4));
    }
    case cmd::type_file: {
        resolved_file_name f;
        if (const int r = resolve_args(0, f); r != 0) return r;
        const int r = print_text_file(f.path.c_str(), 0);
        if (r == -7) {
            return fail(msg_lens_file_unreadable, f.path);
        }
        return r;
    }
    case cmd::delete_lens_file: {
        resolved_file_name f;
        if (const int r = resolve_args(0, f); r != 0) return r;
        if (const int r = delete_file(f.path); r != 0) return r;
        report_line(msg_file_deleted, f.path);
        return 0;
    }
    case cmd::make_folder:
    case cmd::remove_folder: return folder_cmd();
    case cmd::save_file:
    case cmd::save_copy: return save_cmd();
    case cmd::file_save: {
        const std::string file = pref_text(PREF_LENS_FILE);
        if (lens_untitled(file)) return save_lens_as_chosen();
        // The path is the lens's own file, so the question about replacing another file is not
        // needed. lens_overwrite_confirm can still ask when that file was read with refused lines.
        return write_lens_to(file, true, false, false);
    }
    case cmd::file_save_as: return save_lens_as_chosen();
    case cmd::open:
    case cmd::open_only: return open_cmd();
    case cmd::file_open: {
        const int answer = save_if_changed();
        // A cancel ends this command as done with 0, whereas open_cmd hands the abort on to its
        // caller.
        if (answer == result_silent_abort) return 0;
        if (answer == result_message_in_buffer) return result_message_in_buffer;
        std::string chosen;
        const std::string prompt = pref_text(PREF_CURRENT_DIRECTORY);
        const int r = choose(0, "*.len", prompt.c_str(), chosen);
        if (r == msg_chooser_cancelled) {
            report_line(msg_chooser_cancelled);
            return 0;
        }
        if (r != 0) return r;
        return open_lens_path(chosen, true, true);
    }
    case cmd::editwin_open:
    case cmd::editwin_save_as: {
        // Without an argument the kind of the last chosen file is used again, and it sets the
        // pattern the chooser shows.
        if (arg_given(0)) text_kind = arg_integer(0, text_kind);
        std::string chosen;
        const std::string prompt = pref_text(PREF_CURRENT_TEXT_DIRECTORY);
        const std::string ext = default_extension(text_kind);
        const std::string pattern = ext.empty() ? std::string("*") : "*." + ext;
        const int r = choose(dispatcher.current_command == cmd::editwin_open ? 4 : 5,
                             pattern.c_str(), prompt.c_str(), chosen);
        if (r == msg_chooser_cancelled) {
            report_line(msg_chooser_cancelled);
            return 0;
        }
        if (r != 0) return r;
        const int kind = file_kind_of_name(chosen.c_str());
        // A name whose kind is not recognised gives 0, which is remembered as kind 2, the starting
        // value of text_kind.
        text_kind = kind == 0 ? 2 : kind;
        preference_set_string(PREF_CURRENT_TEXT_DIRECTORY, folder_of(chosen).c_str());
        if (dispatcher.current_command == cmd::editwin_save_as)
            return write_edit_text(chosen, text_kind, true);
        return open_text_into_edit(chosen);
    }
    case cmd::editwin_save:
    case cmd::editwin_save_close: {
        const std::string file = pref_text(PREF_EDIT_FILE);
        const int r = write_edit_text(file, file_kind_of_name(file.c_str()), false);
        // The window is closed only after a successful save; on an error it stays open with its
        // text.
        if (r != 0 || dispatcher.current_command == cmd::editwin_save) return r;
        call_if(file_command_service.edit_window_close);
        return 0;
    }
    case cmd::file_delete: {
        std::string chosen;
        const std::string prompt = pref_text(PREF_CURRENT_DIRECTORY);
        const int r = choose(2, "*.len", prompt.c_str(), chosen);
        if (r == msg_chooser_cancelled) {
            report_line(msg_chooser_cancelled);
            return 0;
        }
        if (r != 0) return r;
        preference_set_string(PREF_CURRENT_DIRECTORY, folder_of(chosen).c_str());
        if (const int d = delete_file(chosen); d != 0) return d;
        report_line(msg_file_deleted, chosen);
        return 0;
    }
    default: return 0;
    }
}

namespace {

// The file name of a new lens: a name goes into the lens folder unless it is a path, a name
// without an extension gets the lens extension. False when the folder does not exist or the
// path is too long.
bool new_lens_path(const std::string& name, std::string& out)
{
    if (name.empty()) return false;
    std::string path = path_in_folder(pref_text(PREF_CURRENT_DIRECTORY), name);
    const size_t slash = path.rfind('/');
    // Without a slash, npos + 1 wraps to 0 and the whole name is searched. Any dot in the name
    // counts as an extension, so "lens1.5" gets none added.
    if (path.find('.', slash + 1) == std::string::npos)
        path += preference_flag(PREF_VKL_LENS_EXTENSION) ? ".vkl" : ".len";
    struct stat st;
    const std::string folder = folder_of(path);
    // The longest path accepted has 259 characters. `out` is set only when all tests pass.
    if (path.size() >= 260 || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out = path;
    return true;
}

// The perfect lens of a new lens of type 2: focal length f, magnification m, aperture r.
int perfect_lens_setup(double f, double m, double r)
{
    // Zero input is replaced before it is used: f becomes 1, and r becomes 0.05 unless |m| is 1e7
    // or more, where a zero r leads to a beam radius of 1 further down.
    if (std::fabs(f) < 1e-40) f = 1.0;
    if (r < 1e-40 && std::fabs(m) < 1e7) r = 0.05;
    // r * m is taken as a sine, and dividing by the root of q turns it into a tangent. For f =
    // 100, m = -1, r = 0.1: q = 0.99 and ebr = 20 / 0.995 = 20.1, the tangent 0.1005 times the
    // object distance 200. When q is not positive the divisor is 1, which avoids the root of a
    // negative number.
    const double q = 1.0 - r * r * m * m;
    double ebr = std::fabs(r * (1.0 - m) * f / (q < 1e-40 ? 1.0 : std::sqrt(q)));
    if (ebr < 1e-40) ebr = 1.0;
    lens.ebr = ebr;
    // m near 0 would divide by zero and m near 1 would give no object distance, so both leave
    // surface 0 as it is. For f = 100 and m = -0.5 the distance is (1 + 2) * 100 = 300.
    if (std::fabs(m) > 1e-40 && std::fabs(m - 1.0) > 1e-40) {
        surfaces[0].th = (1.0 - 1.0 / m) * f;
        lens.obh = -1e-6 * surfaces[0].th;
    }
    // Surfaces 1 and 2 are the two sides of the perfect lens, between object 0 and image 3. They
    // exist because new_lens_cmd sets n = 2 for this type before the call.
    surfaces[1].grptype = group_kind::element_group;
    surfaces[1].grpcode = group_position::enters;
    surfaces[1].drw = 3;
    surface_record& s = surfaces[2];
    s.grptype = group_kind::element_group;
    s.grpcode = group_position::leaves;
    surface_set_thickness_solve(2, thickness_kind::marginal_height_solve, 0, 0, 0.0, 0.0, s.th);
    // Memory is taken only when the surface has none yet, and the record holds it from then on, so
    // the error return below loses nothing. The 81 bytes are 80 characters and the end mark.
    if (!s.note_text) s.note_text = static_cast<char*>(mem_alloc_array(81, 1));
    if (!s.note_text) return msg_no_memory;
    std::snprintf(s.note_text, 81, "%s", "PERFECT");
    if (!s.profile)
        s.profile = static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
    if (!s.profile) return msg_no_memory;
    // These are the values after the replacements above, so an f given as 0 is stored as 1.
    s.profile->pfl = f;
    s.profile->pfm = m;
    return 0;
}

}  // namespace

int new_lens_cmd()
{
    if (dispatcher.current_command == cmd::editwin_new) {
        flag_clear(file_flag::edit_file_named);
        call_if(file_command_service.edit_window_clear);
        call_if(file_command_service.edit_window_caption, text_of(msg_no_file));
        return 0;
    }
    if (dispatcher.current_command != cmd::new_lens) return 0;
    const std::string name = arg_string(0);
    const int type = arg_integer(1);
    std::string path;
    if (name.empty()) return fail(msg_new_lens_no_name);
    // The name and the surface count are both tested before lens_new, so a refused command leaves
    // the present lens untouched.
    if (!new_lens_path(name, path)) {
        return fail(msg_new_lens_bad_name, name);
    }
    int n = 0;
    if (type == 0) n = arg_integer(2);
    if (type == 2) n = 2;
    if (n < 0) n = 0;
    // Surfaces run from object 0 to image n + 1, which must stay below the limit. With a limit of
    // 100, n may be at most 98, which makes 99 the image.
    if (n + 1 >= preference_int(PREF_MAX_SURFACES)) {
        return fail(msg_new_lens_bad_name, name);
    }
    // This must come before imsnbr is set, since it starts the lens afresh. globaldata_resize
    // follows once the new image number is in place.
    lens_new();
    lens.imsnbr = n + 1;
    globaldata_resize();
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", text_of(msg_new_lens_title));
    flag_set(file_flag::new_lens);
    // Only the name is remembered here; this command does not write the lens to it.
    preference_set_string(PREF_LENS_FILE, path.c_str());
    if (type == 1) {
        // the lens is a catalog element: its object is placed for v when it is chosen
        cursnbr = 1;
        lens_catalog.new_lens_pending = true;
        lens_catalog.new_lens_value = arg_double(4);
        return 0;
    }
    if (type == 2) {
        const int r = perfect_lens_setup(arg_double(3), arg_double(4), arg_double(5));
        if (r != 0) return r;
    }
    return 0;
}

int file_open_revert_cmd()
{
    if (dispatcher.current_command == cmd::editwin_reload) {
        const std::string file = pref_text(PREF_EDIT_FILE);
        const int r = print_text_file(file.c_str(), 1);
        if (r == -7) {
            return fail(msg_lens_file_unreadable, file);
        }
        return r;
    }
    if (dispatcher.current_command != cmd::revert) return 0;
    // the user asked for the file as it is: only an explicit yes writes the changes first
    const int answer = save_if_changed(false);
    if (answer == result_silent_abort) return 0;
    if (answer == result_message_in_buffer) return result_message_in_buffer;
    const std::string file = pref_text(PREF_LENS_FILE);
    // The flag covers just the read and is cleared before the result is looked at, so a failed
    // read does not leave it set.
    flag_set(file_flag::reverting);
    const int r = read_lens_file_named(file.c_str(), nullptr);
    flag_clear(file_flag::reverting);
    if (r != 0) return r;
    preference_set_string(PREF_LENS_FILE, file.c_str());
    return 0;
}

int directory_list_cmd()
{
    // remove_folder has no kind argument: its argument 0 is already the folder selector, as in
    // folder_cmd. For other commands argument 0 is the kind and argument 1 the selector.
    if (dispatcher.current_command == cmd::remove_folder)
        return file_list_for_prompt(file_kind::lens, arg_integer(0, 2), nullptr, true,
                                    listing_mode::folders, 0);
    return file_list_for_prompt(arg_integer(0, 1), arg_integer(1, 2), nullptr, true,
                                listing_mode::folders, 0);
}

int file_list_cmd()
{
    if (dispatcher.current_command == cmd::remove_folder)
        return file_list_for_prompt(file_kind::lens, arg_integer(0, 2), nullptr, true,
                                    listing_mode::files, 0);
    const std::string sub = arg_string(2);
    return file_list_for_prompt(arg_integer(0, 1), arg_integer(1, 2), sub.c_str(), true,
                                listing_mode::files, 0);
}

int directory_cmd()
{
    const int kind = arg_integer(0, 1);
    const std::string folder = arg_string(1);
    if (!folder.empty()) {
        // a relative folder is taken relative to the lens or text folder; the process's
        // current directory is left alone
        std::string path = folder;
        if (path[0] != '/') {
            const std::string base =
                pref_text(kind == file_kind::qdl_source ? PREF_CURRENT_TEXT_DIRECTORY
                                                        : PREF_CURRENT_DIRECTORY);
            // Without a remembered folder the base is ".", the process's current directory.
            path = (base.empty() ? std::string(".") : base) + "/" + path;
        }
        char full[4096];
        struct stat st;
        // realpath needs an existing path and resolves "..", "." and links, so what is stored is
        // absolute. From "/home/u/lenses", "../old" gives "/home/u/old" when no links are
        // involved. The length limit is the one new_lens_path uses.
        if (!realpath(path.c_str(), full) || stat(full, &st) != 0 || !S_ISDIR(st.st_mode) ||
            std::strlen(full) >= 260) {
            return fail(msg_folder_not_entered, folder);
        }
        // The text kind sets only the text folder, the lens kind only the lens folder, and any
        // other kind sets both. Without a folder argument the command just shows the two.
        if (kind != file_kind::qdl_source) preference_set_string(PREF_CURRENT_DIRECTORY, full);
        if (kind != file_kind::lens) preference_set_string(PREF_CURRENT_TEXT_DIRECTORY, full);
    }
    show_info("Current lens directory is %s\nCurrent text directory is %s",
              pref_text(PREF_CURRENT_DIRECTORY).c_str(),
              pref_text(PREF_CURRENT_TEXT_DIRECTORY).c_str());
    return 0;
}

namespace {

// folder_format is used as a printf format and must contain exactly one "%s", for the data
// directory.
int pick_list(int symbol, const char* folder_format, const char* pattern)
{
    char folder[600];
    std::snprintf(folder, sizeof folder, folder_format, pref_text(PREF_DATA_DIRECTORY).c_str());
    // The item lists hold bare pointers into these strings, so they must outlive the call. Both
    // list commands share this vector: the next call replaces it, and the item lists have to be
    // cleared and filled again with it.
    static std::vector<std::string> kept;
    static const char* none = "No files found";
    const int r =
        list_directory_files(pattern, nullptr, folder, FILE_LIST_MAX, true, listing_mode::files, 0);
    kept = listed_names();
    list_item_names.clear();
    list_item_values.clear();
    for (const std::string& n : kept) {
        list_item_names.push_back(n.c_str());
        list_item_values.push_back(n.c_str());
    }
    // A failed or empty listing still gives one entry, so the list never has a count of 0.
    if (r != 0 || kept.empty()) {
        list_item_names.assign(1, none);
        list_item_values.assign(1, none);
    }
    current_list_count = int(list_item_names.size());
    (void)symbol;  // the argument takes the first entry as its default through its provider
    return 0;
}

}  // namespace

int list_image_files_cmd() { return pick_list(1520, "%s/bin/ima", "*.ima"); }
int list_slider_files_cmd() { return pick_list(734, "%s/bin/vkw", "*.vkw"); }

// Each command function above is reached through its slot, so a new one needs a line here as well.
void file_commands_install()
{
    command_table_install(slot::directory_list_cmd, directory_list_cmd);
    command_table_install(slot::file_list_cmd, file_list_cmd);
    command_table_install(slot::list_slider_files_cmd, list_slider_files_cmd);
    command_table_install(slot::file_command, file_command);
    command_table_install(slot::new_lens_cmd, new_lens_cmd);
    command_table_install(slot::file_open_revert_cmd, file_open_revert_cmd);
    command_table_install(slot::directory_cmd, directory_cmd);
    command_table_install(slot::list_image_files_cmd, list_image_files_cmd);
}
