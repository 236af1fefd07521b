// Menu bars from the menu lists, accelerators and menu commands.
#include "app/menus.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "app/command_line.h"
#include "app/dialog_services.h"
#include "app/main_loop.h"
#include "app/menu_services.h"
#include "app/message_line.h"
#include "app/prefs_access.h"
#include "app/shell_commands.h"
#include "app/snapshot.h"
#include "app/spreadsheet_services.h"
#include "app/toolbar_strips.h"
#include "app/toolbars.h"
#include "app/window_framework.h"
#include "numeric/memory.h"
#include "output/text_selection.h"
#include "output/window_slots.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/menu_items.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/menus.h"
#include "messages/runtime_keywords.h"

// Builds menu bars from named lists, keeps the command text and key behind each item, and turns
// menu choices and key presses into commands. Building registers a text per item; its position
// plus one is the identifier that the menus, the accelerator tables and the lookups share. The
// frame bar has to be built before the edit window's, because building it empties the common text
// table and the edit identifiers follow the frame's. A choice goes from identifier to text to
// run_menu_command, which queues it for the main loop. State updates grey items and popups, and a
// rebuild repeats the whole sequence.
int menu_beeps = 0;

namespace {

// Bounds both recent arrays and the index k; build_menu and menu_recent_file_set test against it.
constexpr int max_recent = 20;
// Accelerators of the edit window are numbered from here, so edit_menu_command_text can tell them
// from plain item identifiers.
constexpr int first_edit_accelerator = 1001;

// A bar with its keys. The frame's entries hold plain identifiers, the edit window's hold numbers
// from 1001 on.
struct menu_set {
    plat_hmenu bar = 0;
    std::vector<accel_entry> accelerators;
};
// translate_accelerators searches the frame's set first, so a key present in both runs the frame's
// item.
menu_set frame_set, edit_set;

// Command texts by identifier - 1 (frame, then the edit window, then the extra accelerators);
// a deque keeps the texts where they are as it grows.
std::deque<std::string> command_texts;
// Identifier of the edit bar's first command, 0 while there is none. It is the base for converting
// the numbers from 1001 on, and building either bar resets it.
int first_edit_id = 0;

// Ties a recent-file slot to the menu item that shows it, so the item can be changed later by its
// identifier.
struct recent_entry {
    int id = 0;
    plat_hmenu menu = 0;
    std::string text;
};
// Emptied when the frame bar is built; position k here belongs to recent_texts[k] and
// recent_opens[k].
std::vector<recent_entry> recent;
// Kept apart from recent so that the file names outlive a rebuild and the new items can show them.
std::string recent_texts[max_recent];
std::string recent_opens[max_recent];  // the command that opens entry k's file ("": none)

// Turns a null message text into an empty string, so callers can compare and search without a null
// test.
std::string keyword(int message)
{
    const char* t = message_text(message);
    return t ? t : "";
}

std::string lower(std::string s)
{
    // The cast matters for accented characters: tolower is undefined for a negative char.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A list's items copied out: building a submenu makes another list current.
std::vector<std::pair<std::string, std::string>> items_of(int list)
{
    std::vector<std::pair<std::string, std::string>> out;
    list_select(list);
    // The count and the name table both bound the loop; a missing value becomes an empty string,
    // so names and values stay paired.
    for (int i = 0; i < current_list_count && i < int(list_item_names.size()); ++i) {
        const char* name = list_item_names[size_t(i)];
        const char* value =
            i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
        out.emplace_back(name ? name : "", value ? value : "");
    }
    return out;
}

int find_menu_list(const std::string& name)
{
    // The lookup with 1 has precedence; the one with 0 is tried when the first gives a negative
    // number.
    const int n = list_find(name.c_str(), 1);
    return n >= 0 ? n : list_find(name.c_str(), 0);
}

// Registers a command text; its identifier.
int add_command(plat_hmenu menu, int popup, const std::string& text)
{
    command_texts.push_back(text);
    // Taken after the push, so identifiers start at 1 and 0 stays free to mean none.
    const int id = int(command_texts.size());
    // The mask fits the word into 16 bits; a result of -1 for an unknown word is stored as 65535.
    menu_add_item(menu, uint32_t(id), uint16_t(symbol_find_word(text.c_str()) & 0xFFFF), popup,
                  text.c_str());
    return id;
}

void add_accelerator(menu_set& set, const std::string& spec, int id, bool is_frame)
{
    accel_entry e;
    // A key text that names no key, such as "Del", stays visible in the label but gets no table
    // entry.
    if (!accelerator_parse(spec, e)) return;
    // For the edit window the identifier is moved to the range from 1001: with first_edit_id 201,
    // identifier 203 becomes 1003. This needs first_edit_id to be set already.
    e.id = uint16_t(is_frame ? id : id - first_edit_id + first_edit_accelerator);
    set.accelerators.push_back(e);
}

std::string recent_text(int k) { return recent_texts[k]; }

// The frame's menu that lists the open windows after its own items (the MDI client fills it).
constexpr const char* window_menu_list = "window_menu";
// Found while the frame bar is built and then passed to the MDI client; 0 when no item refers to
// that list.
plat_hmenu frame_window_menu = 0;

// Works in two passes: first the menu's own items, then its submenus, which were appended empty.
// The direct items therefore get consecutive identifiers ahead of those in the submenus. popup is
// -1 for the bar itself, so its submenus are numbered 0, 1, 2 and so on.
void build_menu(plat_hmenu menu, int list, int popup, bool is_frame, int depth)
{
    menu_set& set = is_frame ? frame_set : edit_set;
    std::vector<std::pair<plat_hmenu, int>> submenus;
    int next_popup = popup;
    for (const auto& [name, value] : items_of(list)) {
        // On the bar itself a leading '-' is not read as a separator mark, hence the test for a
        // popup.
        const menu_label label = menu_label_parse(name, popup >= 0);
        // A value such as "$file_menu" names another list, which becomes a submenu instead of a
        // command.
        const bool submenu = !value.empty() && value[0] == '$';
        if (submenu) {
            // the separator its label asks for stays even when its list does not exist
            if (label.separator) plat_append_menu(menu, PLAT_MF_SEPARATOR, 0, nullptr);
            const int sub = find_menu_list(value.substr(1));
            // The depth limit ends the recursion when lists refer to each other in a circle. A
            // skipped submenu uses up no popup number, because numbers are given out in the second
            // pass.
            if (sub < 0 || depth > 8 || submenus.size() >= 36) continue;
            const plat_hmenu child = plat_create_popup_menu();
            plat_append_menu(menu, PLAT_MF_POPUP | PLAT_MF_STRING, child, label.text.c_str());
            submenus.emplace_back(child, sub);
            if (is_frame && value.substr(1) == window_menu_list) frame_window_menu = child;
            continue;
        }
        if (label.separator) plat_append_menu(menu, PLAT_MF_SEPARATOR, 0, nullptr);
        const bool shared = !value.empty() && value[0] == '@';
        // A text starting with '@' is registered under popup 0 whichever popup holds it; max does
        // the same for items directly on the bar, where popup is -1.
        const int id = add_command(menu, shared ? 0 : std::max(popup, 0), value);
        // Has to come before add_accelerator, which subtracts this base.
        if (!is_frame && first_edit_id == 0) first_edit_id = id;
        if (!label.accelerator.empty()) add_accelerator(set, label.accelerator, id, is_frame);
        if (label.recent) {
            // Further recent entries get no menu item, because the arrays have no slot for them.
            if (int(recent.size()) >= max_recent) continue;
            const int k = int(recent.size());
            recent.push_back({id, menu, recent_text(k)});
            const std::string shown =
                recent_texts[k].empty() ? "&" + std::to_string(k + 1) : recent_texts[k];
            // A slot without a text shows "&1" to "&20", two or three characters, and is greyed;
            // "&1 a" has four and can be chosen.
            plat_append_menu(menu, PLAT_MF_STRING | (shown.size() < 4 ? PLAT_MF_GRAYED : 0),
                             std::uintptr_t(id), shown.c_str());
            continue;
        }
        plat_append_menu(menu, PLAT_MF_STRING, std::uintptr_t(id), label.text.c_str());
        if (!label.bitmap.empty()) {
            // the named picture marks the item in both states
            int w = 0, h = 0;
            // The item was just appended, so its position is the item count minus one.
            if (const plat_hgdiobj b = menu_bitmap_load(label.bitmap, &w, &h))
                plat_set_menu_item_bitmaps(menu, unsigned(plat_get_menu_item_count(menu) - 1),
                                           PLAT_MF_BYPOSITION, b, b);
        }
    }
    for (const auto& [child, sub] : submenus)
        build_menu(child, sub, ++next_popup, is_frame, depth + 1);
}

// The extra accelerators: items with a key and a command text, without a menu entry.
void accelerator_list_add(int list)
{
    for (const auto& [name, value] : items_of(list)) {
        const menu_label label = menu_label_parse(name, false);
        // Values beginning with '$' name submenus and have no command to run.
        if (label.accelerator.empty() || value.empty() || value[0] == '$') continue;
        accel_entry e;
        if (!accelerator_parse(label.accelerator, e)) continue;
        command_texts.push_back(value);
        const int id = int(command_texts.size());
        // Menu 0 stands for an item that no menu shows; the text still takes an identifier from
        // the common table.
        menu_add_item(0, uint32_t(id), 0, 0, value.c_str());
        e.id = uint16_t(id);
        frame_set.accelerators.push_back(e);
    }
}

// Reduces an item to what a user would name: "&Save\tCtrl+S" becomes "save".
std::string shown_label(std::string text)
{
    const size_t tab = text.find('\t');
    if (tab != std::string::npos) text.erase(tab);
    std::string out;
    for (char c : text)
        if (c != '&') out += c;
    return lower(out);
}

// The high bit of a key state marks a key that is down, which makes the value negative.
bool held(int vk) { return plat_get_key_state(vk) < 0; }

}  // namespace

void clipboard_key(int vk)
{
    // The combo box's inner edit control holds the selection, so the clipboard messages go there.
    const plat_hwnd box = frame_state.command_box ? plat_combo_edit(frame_state.command_box) : 0;
    if (vk == 'C') {
        // Selected text has precedence for C; the command box is not tried afterwards, even if the
        // copy fails. X and V ignore that selection.
        if (flag_test(flag::text_selection)) {
            if (const int rc = text_window_copy(0, 2, 0); rc < 0 && rc != result_message_in_buffer)
                show_error(rc);
        } else if (box) {
            plat_send_message(box, PLAT_WM_COPY, 0, 0);
        }
    } else if ((vk == 'X' || vk == 'V') && box) {
        plat_send_message(box, vk == 'X' ? PLAT_WM_CUT : PLAT_WM_PASTE, 0, 0);
    }
}

// The first character gives the modifier and the end of the text gives the key. "S F5" finds the F
// at 2, reads 5 and sets shift; "S Ctrl+N" has no F number, so its last letter N is the key, with
// control and shift. "Del" ends in a small letter and fails.
bool accelerator_parse(const std::string& spec, accel_entry& out)
{
    out = {};
    if (spec.size() < 2) return false;
    const char first = spec[0];
    const size_t f = spec.find('F');
    if (f != std::string::npos && f + 1 < spec.size() &&
        std::isdigit(static_cast<unsigned char>(spec[f + 1]))) {
        const int n = std::atoi(spec.c_str() + f + 1);
        // A number outside 1 to 24 falls through to the letter test, where a text ending in a
        // digit is refused.
        if (n >= 1 && n <= 24) {
            out.key = uint16_t(PLAT_VK_F1 + n - 1);
            out.flags = accel_flag::virtual_key | accel_flag::no_invert;
            // Function keys take at most one modifier, chosen by the first character alone.
            if (first == 'S') out.flags |= accel_flag::shift;
            if (first == 'C') out.flags |= accel_flag::control;
            if (first == 'A') out.flags |= accel_flag::alt;
            return true;
        }
    }
    const char last = spec.back();
    if (last >= 'A' && last <= 'Z' &&
        (first == 'C' || first == 'S' || first == '^' || first == 'A')) {
        out.key = uint16_t(last);
        // Letter keys carry control in each case; a leading S or A adds shift or alt to it.
        out.flags = accel_flag::virtual_key | accel_flag::no_invert | accel_flag::control;
        if (first == 'S') out.flags |= accel_flag::shift;
        if (first == 'A') out.flags |= accel_flag::alt;
        return true;
    }
    return false;
}

std::string accelerator_shown(const std::string& spec)
{
    accel_entry e;
    if (!accelerator_parse(spec, e)) return spec;
    std::string shown;
    // The order Ctrl, Alt, Shift is fixed here, whatever order the specification used.
    if (e.flags & accel_flag::control) shown += "Ctrl+";
    if (e.flags & accel_flag::alt) shown += "Alt+";
    if (e.flags & accel_flag::shift) shown += "Shift+";
    // The virtual key code of a letter is its capital in ASCII, so anything outside the F keys can
    // be appended as a character.
    if (e.key >= PLAT_VK_F1 && e.key < PLAT_VK_F1 + 24)
        shown += "F" + std::to_string(e.key - PLAT_VK_F1 + 1);
    else shown += char(e.key);
    return shown;
}

// Takes the marks off from the front, then the bracketed parts. In a popup
// "-S,Save_As{disk}[Ctrl+S]" gives a separator, bitmap "disk", accelerator "Ctrl+S" and the text
// "&Save As", a tab and "Ctrl+S". The order counts: '-' has to precede '!', and both precede the
// letter with its comma.
menu_label menu_label_parse(const std::string& label, bool in_popup)
{
    menu_label m;
    std::string text = label;
    // A label that is just "-" keeps it as its text, since nothing would be left to show.
    if (in_popup && text.size() > 1 && text[0] == '-') {
        m.separator = true;
        text.erase(0, 1);
    }
    if (!text.empty() && text[0] == '!') {
        m.recent = true;
        text.erase(0, 1);
    }
    if (text.size() > 2 && text[1] == ',') {
        const char c = text[0];
        text.erase(0, 2);
        // The search respects case; when the letter does not occur, the label gets no underlined
        // character.
        const size_t at = text.find(c);
        if (at != std::string::npos) text.insert(at, "&");
    }
    if (const size_t open = text.find('{'); open != std::string::npos) {
        const size_t close = text.find('}', open);
        if (close != std::string::npos) {
            m.bitmap = text.substr(open + 1, close - open - 1);
            text.erase(open, close - open + 1);
        }
    }
    if (const size_t open = text.find('['); open != std::string::npos) {
        const size_t close = text.find(']', open);
        if (close != std::string::npos) {
            m.accelerator = text.substr(open + 1, close - open - 1);
            text.erase(open, close - open + 1);
        }
    }
    // Done after the braces and brackets are cut out, so underscores in a bitmap name or a key
    // text survive.
    for (char& c : text)
        if (c == '_') c = ' ';
    // Menus align what follows a tab in a column of its own, and shown_label cuts the text there.
    if (!m.accelerator.empty()) text += "\t" + accelerator_shown(m.accelerator);
    m.text = text;
    return m;
}

// Old keys are dropped before the list is looked up, so a missing list leaves no keys behind. An
// earlier bar is not destroyed here; rebuild_menus_from does that before it calls.
plat_hmenu menu_bar_create(const char* list_name, plat_hwnd window, int is_frame)
{
    menu_set& set = is_frame ? frame_set : edit_set;
    set.accelerators.clear();
    if (is_frame) {
        // Drops the edit window's texts as well, so the edit bar has to be built again after the
        // frame's.
        command_texts.clear();
        recent.clear();
        first_edit_id = 0;
    } else {
        first_edit_id = 0;
    }
    const int list = list_name && *list_name ? find_menu_list(list_name) : -1;
    if (list < 0) {
        set.bar = 0;
        return 0;
    }
    const plat_hmenu bar = plat_create_menu();
    if (is_frame) frame_window_menu = 0;
    // The -1 marks the bar level, where separators are not parsed and popup numbering begins.
    build_menu(bar, list, -1, is_frame != 0, 0);
    set.bar = bar;
    if (window) {
        plat_set_menu(window, bar);
        plat_draw_menu_bar(window);
    }
    // Sent after the build, because frame_window_menu is not known before; the client lists its
    // child windows in that popup.
    if (is_frame && frame_state.mdi_client)
        plat_send_message(frame_state.mdi_client, PLAT_WM_MDISETMENU, bar,
                          plat_lparam(frame_window_menu));
    if (is_frame) {
        // Added after the bar's own keys. The search takes the first match, so a menu item wins
        // over an extra key with the same combination.
        const int extra = find_menu_list(keyword(msg_main_menu));
        if (extra >= 0) accelerator_list_add(extra);
    }
    return bar;
}

// The pointer refers to storage in this module: building the frame bar, or changing the recent
// entry, ends its validity. A caller that may cause either has to copy the text first.
const char* menu_command_text(int index)
{
    if (index < 0 || index >= int(command_texts.size())) return nullptr;
    // a recent-file entry opens its file
    for (std::size_t k = 0; k < recent.size(); ++k)
        if (recent[k].id == index + 1 && !recent_opens[k].empty()) return recent_opens[k].c_str();
    return command_texts[size_t(index)].c_str();
}

const char* edit_menu_command_text(int id)
{
    if (first_edit_id == 0) return nullptr;
    // Both kinds of number lead to the same index: with first_edit_id 201, accelerator 1003 and
    // item identifier 203 both give 202.
    const int index =
        id >= first_edit_accelerator ? id - first_edit_accelerator + first_edit_id - 1 : id - 1;
    return menu_command_text(index);
}

void message_beep()
{
    ++menu_beeps;
    call_if(shell_service.beep);
}

void echo_message_lines(const char* text, int is_input)
{
    if (!text || (output_slot != OUTPUT_TEXT_1 && output_slot != OUTPUT_TEXT_2)) return;
    const char* prefix = is_input ? ">> " : "<< ";
    bool first = true;
    // Handles one line per round and ends at the line without a newline. For input, "a", an empty
    // line and " b" print as ">> a" and ">> b"; an empty text still prints the prefix once.
    for (const char* line = text;; first = false) {
        while (*line == ' ' || *line == '\t') ++line;
        const char* end = std::strchr(line, '\n');
        const int length = int(end ? end - line : std::strlen(line));
        // The precision limits the output to this line, as the text continues past it without a
        // terminator.
        if (length > 0 || first) print_formatted("%s%.*s\n", prefix, length, line);
        if (!end) break;
        line = end + 1;
    }
}

int menu_command_ends_edit(const char* text)
{
    // Without a spreadsheet service the default 0 leaves the row range flag to decide.
    const bool cell_active =
        call_or(spreadsheet_service.edit_in_progress, 0) != 0 || flag_test(flag::row_range_mode);
    if (!cell_active || !text) return 0;
    // a name the sheet cannot hold a dialog for ends the cell's edit first
    const int word = symbol_find_word(text);
    if (word < 0 || word >= 0x2000) return 1;
    const auto& d = rt_defs.descriptors;
    // The size test comes first, so a word beyond the descriptor table gives 0 and is not looked
    // up.
    return size_t(word) < d.size() && d[size_t(word)].dialog_handler < 0 ? 1 : 0;
}

int run_menu_command(const char* text)
{
    if (!text || !*text) return 0;
    const std::string help = keyword(msg_help_runtime_keywords);
    // An empty keyword would match every text, hence the first test. This branch stands before the
    // busy check, so help also runs while a command executes.
    if (!help.empty() && std::string(text).compare(0, help.size(), help) == 0) {
        execute_command_string(text, 0);
        return 0;
    }
    if (command_executing) {
        message_beep();  // the menus only beep while a command runs
        return 0;
    }
    const std::string command = text;  // the query may rebuild the menus
    constexpr int sheet_line_edit = 2;
    // The default -1 stands for no spreadsheet; it matches neither this test nor the later one for
    // a state of 0 or more.
    if (call_or(spreadsheet_service.edit_state, -1) == sheet_line_edit)
        call_if(spreadsheet_service.edit_mode, 0);
    // A negative prompt state is left alone; otherwise the form is prepared before the command is
    // queued.
    if (dispatcher.prompt_state >= 0) {
        dispatcher.prompt_state = 2;  // the command opens its form
        // a query that answers 3 runs the command without its form
        if (command_query_answer(command.c_str()) == 3) dispatcher.prompt_state = 0;
    }
    // The two ways of ending an edit exclude each other: either the main loop gets a pending
    // action, or the edit mode is set to 0 at once.
    if (menu_command_ends_edit(command.c_str())) pending_action = 106;
    else if (call_or(spreadsheet_service.edit_state, -1) >= 0)
        call_if(spreadsheet_service.edit_mode, 0);
    queue_command_line(command.c_str());
    command_line_clear();
    return 0;
}

void menu_command_ok()
{
    // With no level open, a command running or a cell being edited, the button acts as Enter; the
    // defaults of 0 give the same result without a spreadsheet.
    if (call_or(spreadsheet_service.level_count, 0) <= 0 || command_executing ||
        call_or(spreadsheet_service.cell_editing, 0)) {
        command_line_enter();
        return;
    }
    prompt_label_clear(SLOT_FRAME);
    pending_action = 109;  // close the spreadsheet level
}

int translate_accelerators(const plat_msg& msg)
{
    // Combinations with Alt arrive as system key messages, so both kinds are accepted.
    if (msg.message != PLAT_WM_KEYDOWN && msg.message != PLAT_WM_SYSKEYDOWN) return 0;
    const int vk = int(msg.wparam);
    uint8_t mods = 0;
    if (held(PLAT_VK_SHIFT)) mods |= accel_flag::shift;
    if (held(PLAT_VK_CONTROL)) mods |= accel_flag::control;
    if (held(PLAT_VK_MENU) || msg.message == PLAT_WM_SYSKEYDOWN) mods |= accel_flag::alt;
    constexpr uint8_t mod_bits = accel_flag::shift | accel_flag::control | accel_flag::alt;
    for (const menu_set* set : {&frame_set, &edit_set})
        for (const accel_entry& e : set->accelerators) {
            // The modifiers have to match exactly: with shift and control down mods is 12, which
            // does not equal the 8 of a plain Ctrl entry. The mask leaves out the two flags that
            // are not modifiers.
            if (e.key != vk || (e.flags & mod_bits) != mods) continue;
            const bool edit = set == &edit_set;
            // Undoes the shift made in add_accelerator: with first_edit_id 201, 1003 becomes 203
            // again, the identifier the menu knows.
            const int id = edit ? e.id - first_edit_accelerator + first_edit_id : e.id;
            // a greyed item, or an extra key whose command is disabled, does not run; the key
            // is consumed all the same
            const int state =
                set->bar ? plat_get_menu_state(set->bar, unsigned(id), PLAT_MF_BYCOMMAND) : -1;
            bool blocked = state >= 0 && (state & PLAT_MF_GRAYED) != 0;
            // A negative state means the bar has no such item, as for an extra key, so the
            // condition of the command's own word decides.
            if (state < 0)
                if (const char* t = menu_command_text(id - 1))
                    blocked = symbol_find_word(t) >= 0 && cond_disabled(command_condition(t));
            if (blocked) {
                // Ctrl+C, X and V still reach the selection or the command box when their menu
                // item is greyed.
                if (mods == accel_flag::control) clipboard_key(vk);
                return 1;
            }
            // The high word 1 tells the frame that the command came from an accelerator:
            // identifier 5 is sent as 0x10005. Edit window commands skip the frame and run
            // directly.
            if (!edit && frame_state.frame)
                plat_send_message(frame_state.frame, PLAT_WM_COMMAND,
                                  plat_wparam(unsigned(id) | (1u << 16)), 0);
            else run_menu_command(menu_command_text(id - 1));
            return 1;
        }
    return 0;
}

const std::vector<accel_entry>& frame_accelerators() { return frame_set.accelerators; }

// Goes down one menu per label and takes the first item that matches. The last label has to name
// an item with a command; the labels before it have to name popups.
bool menu_click(const std::vector<std::string>& labels)
{
    plat_hmenu menu = frame_set.bar;
    if (!menu || labels.empty()) return false;
    for (size_t k = 0; k < labels.size(); ++k) {
        const int count = plat_get_menu_item_count(menu);
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (shown_label(plat_get_menu_string(menu, unsigned(i), PLAT_MF_BYPOSITION)) ==
                lower(labels[k]))
                found = i;
        if (found < 0) return false;
        if (k + 1 < labels.size()) {
            menu = plat_get_sub_menu(menu, found);
            if (!menu) return false;
            continue;
        }
        const int id = plat_get_menu_item_id(menu, found);
        // A popup has no identifier of its own and gives a negative number, so a path that ends at
        // a popup is refused.
        if (id <= 0 ||
            (plat_get_menu_state(menu, unsigned(found), PLAT_MF_BYPOSITION) & PLAT_MF_GRAYED) > 0)
            return false;
        // The high word stays 0 here, which marks the command as a menu choice and not a key.
        if (frame_state.frame)
            plat_send_message(frame_state.frame, PLAT_WM_COMMAND, plat_wparam(unsigned(id)), 0);
        else run_menu_command(menu_command_text(id - 1));
        return true;
    }
    return false;
}

void menu_recent_file_set(int k, const char* text)
{
    if (k < 0 || k >= max_recent) return;
    const std::string file = text ? text : "";
    // Slot 0 with "a.txt" becomes "&1 a.txt", so the digit is the key that picks the entry.
    recent_texts[k] = "&" + std::to_string(k + 1) + " " + file;
    // the whole name the entry stands for (the text shown may be its end only)
    const char* whole = pref_address(PREF_MRU_FIRST + k);
    const std::string path = whole && *whole ? whole : file;
    // The quotes keep a path with blanks in one piece; an empty file clears the command, and
    // menu_command_text then falls back to the item's own text.
    recent_opens[k] = path.empty() || file.empty() ? std::string() : "open 1 2 \"" + path + "\"";
    // The texts are stored before this test, so a slot whose item does not exist yet shows them
    // once the bar is built.
    if (k >= int(recent.size()) || !recent[size_t(k)].menu) return;
    recent[size_t(k)].text = recent_texts[k];
    plat_modify_menu_text(recent[size_t(k)].menu, unsigned(recent[size_t(k)].id),
                          PLAT_MF_BYCOMMAND | (file.empty() ? PLAT_MF_GRAYED : 0),
                          recent_texts[k].c_str());
}

namespace {

// Greys a popup (by its position in parent) all of whose items are greyed, walking down
// first; true when the popup has an item that can be chosen.
bool popup_states_apply(plat_hmenu menu)
{
    // Stays false for an empty popup or one with nothing but separators, and the caller then greys
    // it.
    bool any = false;
    const int count = plat_get_menu_item_count(menu);
    for (int i = 0; i < count; ++i) {
        const int state = plat_get_menu_state(menu, unsigned(i), PLAT_MF_BYPOSITION);
        if (state < 0) continue;
        // a popup's state carries its item count above the flag bits
        if (state & PLAT_MF_POPUP) {
            const bool on = popup_states_apply(plat_get_sub_menu(menu, i));
            plat_enable_menu_item(menu, unsigned(i),
                                  PLAT_MF_BYPOSITION | (on ? 0 : PLAT_MF_GRAYED));
            any = any || on;
        } else if (!(state & PLAT_MF_SEPARATOR)) {
            any = any || (state & PLAT_MF_GRAYED) == 0;
        }
    }
    return any;
}

void toolbar_states_update()
{
    for (int slot = 0; slot < WINDOW_SLOT_COUNT; ++slot) {
        // Passes over the slots between the sheet and the first graphic window and those after the
        // autodraw slot.
        if (slot > SLOT_SHEET && (slot < SLOT_GRAPHIC_FIRST || slot > SLOT_AUTODRAW)) continue;
        // Slot 0 is handled without a window in the slot table; the others need one.
        if (slot > 0 && !window_slots[slot].window) continue;
        for (int i = 0; i < toolbar_button_count(slot); ++i) {
            int enabled = 1;
            if (const plat_hwnd b = toolbar_button_update(slot, i, &enabled)) {
                plat_enable_window(b, enabled != 0);
                plat_invalidate_rect(b, nullptr, true);
            }
        }
    }
}

// Changes to items on a bar are not painted until the bar is drawn again.
void redraw_menu_bars()
{
    if (frame_state.frame && frame_set.bar) plat_draw_menu_bar(frame_state.frame);
    if (window_slots[SLOT_EDIT].window && edit_set.bar)
        plat_draw_menu_bar(window_slots[SLOT_EDIT].window);
}

// The state applied last: 1 enabled, 0 greyed for a running command, -1 none yet, which forces the
// next update through.
int last_applied = -1;

}  // namespace

void menu_states_update(int enabled)
{
    if (enabled) {
        // Skips the walk over items and buttons when the enabled state is in place and no
        // condition has changed since.
        if (!conditions_changed && last_applied == 1) return;
        conditions_changed = false;
        last_applied = 1;
        toolbar_states_update();
        // the items whose enable condition changed follow it
        int was = 0, now = 0, word = 0;
        uint32_t id = 0;
        // Walks the registered items until it gets menu 0, and touches just those whose state
        // differs.
        while (const plat_hmenu menu = menu_next_item_state(&was, &now, &word, &id))
            if (was != now)
                plat_enable_menu_item(menu, id, PLAT_MF_BYCOMMAND | (now ? 0 : PLAT_MF_GRAYED));
        // then the popups: one whose items are all greyed is greyed itself
        for (const plat_hmenu bar : {frame_set.bar, edit_set.bar})
            if (bar) popup_states_apply(bar);
        redraw_menu_bars();
        return;
    }
    if (last_applied == 0) return;
    last_applied = 0;
    const plat_hmenu bar = frame_set.bar;
    if (!bar) return;
    // while a command runs: every top-level popup of the frame but the help one is greyed
    const std::string keep = lower(keyword(msg_help));
    const int count = plat_get_menu_item_count(bar);
    for (int i = 0; i < count; ++i) {
        const bool always = frame_state.frame && shown_label(plat_get_menu_string(
                                                     bar, unsigned(i), PLAT_MF_BYPOSITION)) == keep;
        if (!always) plat_enable_menu_item(bar, unsigned(i), PLAT_MF_BYPOSITION | PLAT_MF_GRAYED);
    }
    redraw_menu_bars();
}

int rebuild_menus()
{
    // The temporary strings live until the call returns, so their pointers stay valid throughout
    // it.
    return rebuild_menus_from(keyword(msg_menu_bar).c_str(), keyword(msg_edit_menu).c_str());
}

// The missing list and the pool failure are tested before any menu is taken down, so in both cases
// the old bars stay in place. After that come detaching and destroying, the frame bar, the edit
// bar and finally the toolbars.
int rebuild_menus_from(const char* frame_list, const char* edit_list)
{
    auto& fs = frame_state;
    if (!fs.frame || !frame_set.bar) return 0;
    if (find_menu_list(frame_list) < 0) {
        show_error(msg_menu_list_missing_menus_were);
        return msg_menu_list_missing_menus_were;
    }
    if (const int rc = menu_pool_reset(); rc != 0) {
        show_error(rc);
        return rc;
    }
    // Detached first, so that the window does not hold the handle of a destroyed menu.
    plat_set_menu(fs.frame, 0);
    plat_destroy_menu(frame_set.bar);
    frame_set.bar = 0;
    const plat_hwnd edit = window_slots[SLOT_EDIT].window;
    // The old edit bar is destroyed even when its window is gone; just the detaching needs the
    // window.
    if (edit_set.bar) {
        if (edit) plat_set_menu(edit, 0);
        plat_destroy_menu(edit_set.bar);
        edit_set.bar = 0;
    }
    // The frame goes first, since its build empties the texts and the edit window's identifiers
    // are added behind them.
    menu_bar_create(frame_list, fs.frame, 1);
    if (edit) menu_bar_create(edit_list, edit, 0);
    // Together with conditions_changed this makes the next menu_states_update run in full on the
    // new menus.
    last_applied = -1;
    conditions_changed = true;
    toolbar_rebuild_request();
    for (int slot = 0; slot <= SLOT_AUTODRAW; ++slot) {
        if (slot > SLOT_SHEET && slot < SLOT_GRAPHIC_FIRST) continue;
        window_slot& s = window_slots[slot];
        if (slot > 0 && !s.window) continue;
        if (!s.strip) continue;
        // Saved before toolbar_build, which may change it: a strip going from 24 to 30 makes a
        // window 400 high 406 high.
        const int before = s.strip_height;
        // A failure ends the loop with the new menu bars already in place; the remaining toolbars
        // are not built.
        if (const int rc = toolbar_build(slot); rc != 0) {
            show_error(rc);
            return rc;
        }
        // the window grows or shrinks with its strip
        const plat_hwnd w = slot == SLOT_FRAME ? fs.frame : s.window;
        plat_rect r{};
        if (s.strip_height != before && w && plat_get_window_rect(w, &r))
            plat_set_window_pos(w, 0, 0, 0, r.width(), r.height() + s.strip_height - before,
                                PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    }
    return 0;
}

void menus_install()
{
    // Connects the handlers to the tables through which other modules reach them. run_menu_command
    // goes into two tables, so both routes pass the same busy and cell edit checks.
    fill_given(menu_service, {.bar_create = menu_bar_create,
                              .run_command = run_menu_command,
                              .command_text = menu_command_text,
                              .edit_command_text = edit_menu_command_text,
                              .states_update = menu_states_update,
                              .translate_keys =
                                  [](const plat_msg* msg) {
                                      // The accelerator function takes a reference, so a null
                                      // message has to be turned away here.
                                      if (!msg) return 0;
                                      // Alt+F11 and Alt+F12 also go on to the menus
                                      snapshot_key(*msg);
                                      return translate_accelerators(*msg);
                                  },
                              .rebuild = rebuild_menus});
    fill_given(dialog_service, {.command_ok = menu_command_ok});
    fill_given(message_line_service, {.echo_lines = echo_message_lines});
    fill_given(preference_change_service,
               {.recent_file_set = [](int k, const char* text) { menu_recent_file_set(k, text); }});
    fill_given(menu_item_service, {.run_command = run_menu_command});
}
