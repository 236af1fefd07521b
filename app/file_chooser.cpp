// The file chooser over the platform layer's file dialog.
#include "app/file_chooser.h"

#include "app/dialog_services.h"
#include "app/main_loop.h"
#include "app/window_framework.h"
#include "lensfile/import.h"
#include "output/print_settings.h"
#include "platform/window.h"
#include "runtime/arguments.h"
#include "platform/file_dialog.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "runtime/user_database_commands.h"
#include "messages/database.h"
#include "messages/file_chooser.h"
#include "messages/graphics.h"
#include "messages/print_files.h"

#include <cctype>
#include <cstdlib>

namespace {

// The folders of the Private and Public buttons.
std::string private_folder, public_folder;
std::string private_label = "Private", public_label = "Public";

constexpr const char template_name[] = "_dbtemplate.cdb";

// Resets the busy mark and the frame on every return of the chooser.
struct busy_mark {
    // The earlier value is kept, not assumed to be 0, because the chooser may be opened by a
    // command that is itself running.
    int saved = command_executing;
    bool frame_disabled = false;
    explicit busy_mark(int mode)
    {
        command_executing = 1;  // menu commands only beep while the dialog is up
        if ((mode & chooser_edit_owner) && frame_state.frame) {
            plat_enable_window(frame_state.frame, false);
            frame_disabled = true;
        }
        set_wait_cursor(0);
    }
    ~busy_mark()
    {
        command_executing = saved;
        if (frame_disabled) plat_enable_window(frame_state.frame, true);
    }
};

// The first match wins. index is written only on a match, so a caller's start value of -1 survives
// a miss, and the result points into list, which must outlive it.
const chooser_type* find_value(const std::vector<chooser_type>& list, int value, int* index)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value == value) {
            if (index) *index = int(i);
            return &list[i];
        }
    return nullptr;
}

// A folder followed by the extension's sub-folder, unless the extension stands for any.
std::string jump_folder(const std::string& folder, const std::string& ext)
{
    // For the extension "len", both "/data" and "/data/" give "/data/len"; for "*" the folder
    // stays as it is. An empty folder stays empty rather than becoming "/len".
    if (folder.empty() || ext.empty() || ext[0] == '*') return folder;
    return folder.back() == '/' ? folder + ext : folder + "/" + ext;
}

// The file type of a filter label "description,pattern"; a label without the pattern
// stands for the files of its extension.
plat_file_type filter_type(const std::string& label)
{
    // "Lens files (*.len),*.len" splits into the description "Lens files (*.len)" and the pattern
    // "*.len". The first comma divides, so the description cannot hold one.
    const size_t comma = label.find(',');
    if (comma != std::string::npos) return {label.substr(0, comma), label.substr(comma + 1)};
    const std::string ext = chooser_type_extension(label);
    return {label, ext == "*" ? "*" : "*." + ext};
}

// Reads a named list into value and label pairs. A missing name or unknown list gives an empty
// result, which file_types_choose then reports as a missing type. The list is made the current one
// and stays selected.
std::vector<chooser_type> list_items(const char* name)
{
    std::vector<chooser_type> out;
    const int n = name && *name ? list_find(name, 0) : -1;
    if (n < 0) return out;
    list_select(n);
    for (int i = 0; i < current_list_count && i < int(list_item_names.size()); ++i) {
        const char* label = list_item_names[size_t(i)];
        const char* value =
            i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
        // An item without a label or value is passed over, so positions in the result can differ
        // from those in the list.
        if (!label || !value) continue;
        out.push_back({std::atoi(value), label});
    }
    return out;
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Sets the texts and folders of the two folder buttons for the choosers opened after it. The
// unnamed title is not used, as each chooser brings its own. A null becomes an empty text, and the
// default labels do not come back.
void directory_labels_set(const char*, const char* priv_label, const char* priv_dir,
                          const char* pub_label, const char* pub_dir)
{
    private_label = priv_label ? priv_label : "";
    private_folder = priv_dir ? priv_dir : "";
    public_label = pub_label ? pub_label : "";
    public_folder = pub_dir ? pub_dir : "";
}

// Takes the letters, digits, * and _ after the last dot and stops at the first other character:
// "Lens files (*.len)" gives "len". No dot, or nothing usable behind it, gives "*".
std::string chooser_type_extension(const std::string& label)
{
    const size_t dot = label.rfind('.');
    if (dot == std::string::npos) return "*";
    std::string ext;
    for (size_t i = dot + 1; i < label.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        if (!std::isalnum(c) && c != '*' && c != '_') break;
        ext += char(c);
    }
    return ext.empty() ? "*" : ext;
}

// Runs the file dialog and changes type, directory and file only when it returns 0. The type must
// be present in both lists: types gives the extension for the folder buttons, filters the entry
// shown first.
int file_types_choose(int& type, int mode, const std::vector<chooser_type>& types,
                      const std::vector<chooser_type>& filters, const char* title,
                      std::string& directory, std::string& file)
{
    const chooser_type* current = find_value(types, type, nullptr);
    int filter_index = -1;
    const bool filtered = find_value(filters, type, &filter_index) != nullptr;
    if (!current || !filtered) {
        // 1 tells that the type is missing from types, 2 that only its filter is missing.
        show_error(msg_chooser_failed, current ? 2 : 1);
        return result_message_in_buffer;
    }
    const std::string ext = chooser_type_extension(current->label);
    plat_file_request request;
    // The low two bits select the kind of dialog; busy_mark gets the whole mode, because it also
    // reads the owner flag.
    request.mode = mode & 3;
    request.title = title ? title : "";
    request.folder = directory;
    if (request.mode == chooser_save) request.name = name_of(file);
    for (const chooser_type& f : filters) request.types.push_back(filter_type(f.label));
    // The request's types were added in the order of filters, so the same index fits both here and
    // on the way back.
    request.type = filter_index;
    request.jumps.push_back({private_label, jump_folder(private_folder, ext)});
    request.jumps.push_back({public_label, jump_folder(public_folder, ext)});
    const busy_mark busy(mode);
    if (plat_file_dialog(request) != PLAT_IDOK) {
        if (request.error == 0) return msg_chooser_cancelled;
        show_error(msg_chooser_failed, request.error);
        return result_message_in_buffer;
    }
    // A save onto the template is refused before the caller's values are changed; opening it is
    // allowed.
    if (request.mode == chooser_save && request.path.find(template_name) != std::string::npos)
        return msg_db_template;
    // The user may have picked another filter, and its value becomes the new type; an index
    // outside the list leaves type alone.
    if (request.type >= 0 && request.type < int(filters.size()))
        type = filters[size_t(request.type)].value;
    file = request.path;
    directory = folder_of(request.path);
    return 0;
}

int file_list_choose(int& type, int mode, const char* type_list, const char* filter_list,
                     const char* title, std::string& directory, std::string& file)
{
    return file_types_choose(type, mode, list_items(type_list), list_items(filter_list), title,
                             directory, file);
}

int file_pattern_choose(int mode, const char* pattern, const char* folder, std::string& out)
{
    const std::string p = pattern && *pattern ? pattern : "*";
    std::vector<chooser_type> types = {{1, p}};
    // Description and pattern are the same text, so "*.len" is shown as it is. The second entry
    // adds all files, unless the pattern already stands for them.
    std::vector<chooser_type> filters = {{1, p + "," + p}};
    if (p != "*") filters.push_back({2, "*,*"});
    static const char* const verbs[] = {"Open", "Save", "Erase", "Open"};
    const std::string title = std::string(verbs[mode & 3]) + " " + p;
    // Starts on the given pattern. The type and folder that come back are dropped; only the path
    // reaches the caller, in out.
    int type = 1;
    std::string directory = folder ? folder : "";
    if ((mode & 3) != chooser_save) out.clear();  // a save offers the name given in out
    return file_types_choose(type, mode, types, filters, title.c_str(), directory, out);
}

namespace {

// The print-to-file dialog: on a display the file dialog with the list's types; on the console
// the name is asked at the prompt, as a text argument is, with the name offered as the text
// that Enter takes.
int print_file_choose(const char* title, const char* list, int* type, std::string& name)
{
    if (!plat_display_present()) {
        char answer[ARGUMENT_TEXT_SIZE] = {};
        const int rc =
            call_or(argument_prompt_service.prompt, result_silent_abort,
                    message_text(msg_file_name_when_printing_file), answer, name.c_str(), 0);
        // choose is the entry that holds this function; a null here shows that
        // file_chooser_withdraw cleared it during the prompt.
        if (rc != 0 || !answer[0])
            // withdrawn while it asked: the input ended, and nobody can give a name
            return print_file_service.choose ? msg_chooser_cancelled : msg_print_name_needed;
        // No type list was shown, so -1 stands for no type chosen.
        name = answer;
        *type = -1;
        return 0;
    }
    std::string directory = folder_of(name), file = name;
    int chosen = *type;
    // The one list serves as types and filters, so a type found in the first is found in the
    // second as well.
    const int rc = file_list_choose(chosen, chooser_save, list, list, title, directory, file);
    if (rc != 0) return rc;
    *type = chosen;
    name = file;
    return 0;
}

}  // namespace

// Clears two of the entries that file_chooser_install fills; those for import, the user database
// and the button labels stay.
void file_chooser_withdraw()
{
    file_command_service.choose_file = nullptr;
    print_file_service.choose = nullptr;
}

void file_chooser_install()
{
    fill_given(file_command_service, {.choose_file = [](int mode, const char* pattern,
                                                        const char* folder, std::string& out) {
                   return file_pattern_choose(mode, pattern, folder, out);
               }});
    // the import dialog's chooser: the importable types, starting in the current folder
    fill_given(import_dialog_service, {.choose = [](int* type, std::string& path) {
                   const char* current = preference_text(PREF_CURRENT_DIRECTORY);
                   std::string directory = current ? current : "";
                   path.clear();
                   // *type must come in as 1 to 4, or the chooser fails with its message. For 2 to
                   // 4 the folder buttons lead into "len", "seq" or "zmx" below their folders, for
                   // 1 to the folders themselves.
                   return file_types_choose(*type, chooser_open,
                                            {{1, "*.*"}, {2, "*.len"}, {3, "*.seq"}, {4, "*.zmx"}},
                                            {{1, "Keyword lens files (*.*),*.*"},
                                             {2, "Lens files (*.len),*.len"},
                                             {3, "Sequence files (*.seq),*.seq"},
                                             {4, "Lens files of the .zmx form (*.zmx),*.zmx"}},
                                            "Import a lens file", directory, path);
               }});
    // the user database's files; a cancelled chooser ends the command silently
    fill_given(user_database_service, {.choose_file = [](int save, int title, const char* folder,
                                                         const char* name, std::string& chosen) {
                   int type = 1;
                   std::string directory = folder ? folder : "";
                   // The given name is offered only when saving; for opening, file_types_choose
                   // ignores what chosen holds.
                   chosen = name ? name : "";
                   const int r = file_types_choose(type, save ? chooser_save : chooser_open,
                                                   {{1, "*.cdb"}}, {{1, "Databases (*.cdb),*.cdb"}},
                                                   message_text(title), directory, chosen);
                   return r == msg_chooser_cancelled ? result_silent_abort : r;
               }});
    fill_given(print_file_service, {.choose = print_file_choose});
    // the folder buttons of the chooser dialogs
    fill_given(dialog_service, {.file_chooser_labels = directory_labels_set});
}
