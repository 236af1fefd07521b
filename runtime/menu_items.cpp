/*
 * Keeps the command texts behind menu items and toolbar buttons, together with the condition that
 * decides whether each is enabled. Menu items are added to one shared text pool and a record list,
 * which menu_next_item_state walks to report state changes; toolbar buttons live in separate
 * slots, each with its own pool. Both get their condition number from command_condition, which
 * searches the command text for a known symbol. Running a button goes through the installed
 * run_command service, or through the command interpreter when there is none.
 */
#include "runtime/menu_items.h"

#include "numeric/memory.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"
#include "messages/runtime_keywords.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Is 1 while command_query_answer runs the query part of a command.
int toolbar_query_mode = 0;
toolbar_position toolbar_last_button;
menu_item_services menu_item_service;
void menu_item_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, menu_item_service, VK_ENTRY(run_command), VK_ENTRY(tooltip_remove),
                  VK_ENTRY(strip_sheet_mark));
}

namespace {

constexpr int RECORD_GROWTH = 50;
constexpr int BUTTON_GROWTH = 25;
constexpr int TOOLBAR_POOL_STEP = 512;
constexpr int QUERY_KEYWORD = msg_query;

// Does not grow while items are added, because menu_add_item hands out pointers into it; only a
// reset changes its size.
std::vector<char> pool;
size_t pool_used = 0;
std::vector<menu_item_record> records;
struct popup_slot {
    int text_offset = -1;
    int first_record = -1;
};
popup_slot popups[MENU_POPUP_SLOTS];
// Record reported last by menu_next_item_state; -1 means that the next call starts at the first
// one.
int cursor = -1;
const char empty_text[] = "";

// This pool may grow and move, so buttons keep offsets into it instead of pointers.
struct toolbar_state {
    std::vector<toolbar_button> buttons;
    std::vector<char> pool = std::vector<char>(TOOLBAR_POOL_STEP);
    size_t pool_end = 0;
};
toolbar_state toolbars[TOOLBAR_SLOTS];

std::string lower_copy(const char* text, size_t limit)
{
    std::string s(text ? text : "");
    if (s.size() > limit) s.resize(limit);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string query_keyword() { return lower_copy(msg_keyword(QUERY_KEYWORD), 255); }

toolbar_button* button_of(int slot, int i)
{
    if (slot < 0 || slot >= TOOLBAR_SLOTS) return nullptr;
    std::vector<toolbar_button>& b = toolbars[slot].buttons;
    if (i < 0 || i >= static_cast<int>(b.size())) return nullptr;
    return &b[static_cast<size_t>(i)];
}

int run_as_menu_command(const char* text)
{
    if (menu_item_service.run_command) return menu_item_service.run_command(text);
    return execute_command_string(text, 0);
}

}  // namespace

int menu_pool_reset_size(unsigned size)
{
    // Size 0 is a no-op: the texts and records stay as they are.
    if (size == 0) return 0;
    // The pool is only ever enlarged here; a smaller request reuses the existing memory from its
    // start. Either way, text pointers handed out before are no longer valid.
    if (size > pool.size()) {
        try {
            pool.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            pool.clear();
            pool_used = 0;
            return msg_no_memory;
        }
    }
    pool_used = 0;
    records.clear();
    for (popup_slot& p : popups) p = popup_slot{};
    cursor = -1;
    return 0;
}

int menu_pool_reset() { return menu_pool_reset_size(list_menu_pool_size()); }

const char* menu_add_item(plat_hmenu menu, uint32_t identifier, uint16_t word, int popup,
                          const char* text)
{
    if (!text) text = "";
    const size_t n = std::strlen(text) + 1;
    // When the text does not fit, nothing is recorded and the caller gets a shared empty text, so
    // the result is never null.
    if (pool.empty() || pool_used + n > pool.size()) return empty_text;
    const int offset = static_cast<int>(pool_used);
    std::memcpy(pool.data() + pool_used, text, n);
    pool_used += n;
    popup_slot* slot = popup >= 0 && popup < MENU_POPUP_SLOTS ? &popups[popup] : nullptr;
    // Only the first item added for a popup sets its text offset, and likewise its first record
    // below. The two can belong to different items, since not every item gets a record.
    if (slot && slot->text_offset < 0) slot->text_offset = offset;
    const int condition = command_condition(text);
    // 255 means that no condition is known; such an item keeps its text in the pool but is left
    // out of the state walk.
    if (menu && condition < 255) {
        if (records.size() == records.capacity()) records.reserve(records.size() + RECORD_GROWTH);
        records.push_back({menu, identifier, word, 1, static_cast<uint8_t>(condition)});
        if (slot && slot->first_record < 0)
            slot->first_record = static_cast<int>(records.size()) - 1;
    }
    return pool.data() + offset;
}

// Works on a lower-case copy of at most 255 characters: drops a leading query part, then steps
// into a gwx or gwe call, and looks up what is left. GWX("Abc") becomes gwx("abc"), and abc") goes
// to symbol_find_word. Without a known symbol the result is 255.
int command_condition(const char* text)
{
    std::string s = lower_copy(text, 255);
    const std::string keyword = query_keyword();
    if (!keyword.empty()) {
        size_t k = s.find(keyword);
        if (k != std::string::npos) {
            // The query part ends at the first semicolon behind the keyword. If nothing follows
            // that semicolon, the whole text is kept for the lookup.
            size_t semicolon = s.find(';', k + keyword.size());
            if (semicolon != std::string::npos && semicolon + 1 < s.size())
                s = s.substr(semicolon + 1);
        }
    }
    for (const char* prefix : {"gwx", "gwe"}) {
        // The prefix counts only when a blank or '(' follows, so "gwxy" is passed over and the
        // search continues behind it.
        size_t at = s.find(prefix);
        while (at != std::string::npos &&
               !(at + 3 < s.size() && (s[at + 3] == ' ' || s[at + 3] == '(')))
            at = s.find(prefix, at + 1);
        if (at != std::string::npos) {
            // Skips the three letters and the blank or bracket after them.
            s = s.substr(at + 4);
            if (!s.empty() && s[0] == '"') s = s.substr(1);
            break;
        }
    }
    const int n = symbol_find_word(s.c_str());
    if (n < 0) return 255;
    // Numbers below 0x2000 index the descriptors, the others the functions: 0x2005 is function 5.
    // An index past the end of its table gives 255.
    if (n < 0x2000)
        return n < static_cast<int>(rt_defs.descriptors.size())
                   ? rt_defs.descriptors[static_cast<size_t>(n)].condition
                   : 255;
    const int f = n - 0x2000;
    return f < static_cast<int>(rt_defs.functions.size())
               ? rt_defs.functions[static_cast<size_t>(f)].condition
               : 255;
}

// Each call moves on by one record and returns its menu. After the last record it returns 0 and
// rewinds, so a walk has to run to that 0 for the next one to begin at the first record. Null
// output pointers are allowed.
plat_hmenu menu_next_item_state(int* old_out, int* new_out, int* word_out, uint32_t* identifier_out)
{
    ++cursor;
    if (cursor >= static_cast<int>(records.size())) {
        cursor = -1;
        if (identifier_out) *identifier_out = 0;
        return 0;
    }
    menu_item_record& r = records[static_cast<size_t>(cursor)];
    const uint8_t enabled = cond_disabled(r.condition) == 0 ? 1 : 0;
    if (old_out) *old_out = r.enabled;
    if (new_out) *new_out = enabled;
    if (word_out) *word_out = r.word;
    if (identifier_out) *identifier_out = r.identifier;
    // The new state is stored at once, so a change shows as a difference between old and new in
    // one walk only.
    r.enabled = enabled;
    return r.menu;
}

int menu_item_count() { return static_cast<int>(records.size()); }

const char* menu_popup_first_text(int popup)
{
    if (popup < 0 || popup >= MENU_POPUP_SLOTS || popups[popup].text_offset < 0) return nullptr;
    return pool.data() + popups[popup].text_offset;
}

int menu_popup_first_record(int popup)
{
    return popup >= 0 && popup < MENU_POPUP_SLOTS ? popups[popup].first_record : -1;
}

// Command -1 empties the slot and destroys its button windows; any other command appends a button.
// Running out of memory is returned as msg_no_memory and not thrown.
int toolbar_set_button(int command, int slot, plat_hwnd button, plat_hwnd owner, const char* text,
                       int value)
{
    if (slot < 0 || slot >= TOOLBAR_SLOTS) return -1;
    toolbar_state& t = toolbars[slot];
    try {
        if (command == -1) {
            for (const toolbar_button& b : t.buttons) {
                // The tooltip goes first, while the button window it belongs to still exists.
                call_if(menu_item_service.tooltip_remove, slot, b.button);
                if (b.button) plat_destroy_window(b.button);
            }
            t.buttons.clear();
            t.pool.assign(TOOLBAR_POOL_STEP, '\0');
            t.pool_end = 0;
            return 0;
        }
        if (!text) text = "";
        const size_t n = std::strlen(text) + 1;
        // Grows in steps of 512: with 500 bytes used, a text of 20 bytes takes the pool from 512
        // to 1024.
        while (t.pool_end + n > t.pool.size())
            t.pool.resize(t.pool.size() + TOOLBAR_POOL_STEP, '\0');
        std::memcpy(t.pool.data() + t.pool_end, text, n);
        if (t.buttons.size() == t.buttons.capacity())
            t.buttons.reserve(t.buttons.size() + BUTTON_GROWTH);
        toolbar_button b;
        b.button = button;
        b.owner = owner;
        b.text_offset = static_cast<int>(t.pool_end);
        b.value = value;
        const int condition = command_condition(text);
        b.condition = static_cast<uint8_t>(condition);
        b.enabled = cond_disabled(condition) == 0 ? 1 : 0;
        t.pool_end += n;
        t.buttons.push_back(b);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    return 0;
}

int toolbar_button_count(int slot)
{
    return slot >= 0 && slot < TOOLBAR_SLOTS ? static_cast<int>(toolbars[slot].buttons.size()) : 0;
}

const toolbar_button* toolbar_button_at(int slot, int i) { return button_of(slot, i); }

// The pointer holds only until the slot gets another button or is emptied, as both can move or
// overwrite the pool.
const char* toolbar_button_text(int slot, int i)
{
    const toolbar_button* b = button_of(slot, i);
    if (!b || b->text_offset < 0) return nullptr;
    return toolbars[slot].pool.data() + b->text_offset;
}

int toolbar_pool_capacity(int slot)
{
    return slot >= 0 && slot < TOOLBAR_SLOTS ? static_cast<int>(toolbars[slot].pool.size()) : 0;
}

// Returns the button window only when its state has changed since the last check, otherwise 0. An
// unchanged button still fills enabled_out; a missing button or one without a window leaves it
// untouched.
plat_hwnd toolbar_button_update(int slot, int i, int* enabled_out)
{
    toolbar_button* b = button_of(slot, i);
    if (!b || !b->button) return 0;
    const uint8_t enabled = cond_disabled(b->condition) == 0 ? 1 : 0;
    if (enabled_out) *enabled_out = enabled;
    if (enabled == b->enabled) return 0;
    b->enabled = enabled;
    return b->button;
}

void toolbar_button_run(int slot, int i)
{
    const char* text = toolbar_button_text(slot, i);
    if (!text) return;
    const std::string command = text;  // running may rebuild the toolbar
    dispatcher.prompt_state = flag_test(flag::spreadsheet_shown) ? 1 : 0;
    run_as_menu_command(command.c_str());
}

// Runs only the query part of a command and returns the answer it left in
// dispatcher.dialog_request, or -1 when the text has no such part. If the keyword were "ask", the
// text "ask(1);go" would run "ask(1)".
int command_query_answer(const char* text)
{
    const std::string keyword = query_keyword();
    const std::string lower = lower_copy(text, std::strlen(text));
    if (keyword.empty() || lower.size() <= keyword.size()) return -1;
    const size_t k = lower.find(keyword);
    if (k == std::string::npos) return -1;
    const size_t semicolon = lower.find(';', k + keyword.size());
    if (semicolon == std::string::npos) return -1;

    // Lower-casing works byte by byte, so positions found in the lower-case copy also fit the
    // original text, which is run with its own capitals.
    const std::string query = std::string(text).substr(k, semicolon - k);
    // Both values are put back afterwards, so a query can run inside another command without
    // disturbing its state.
    const int saved_answer = dispatcher.dialog_request;
    const int saved_mode = toolbar_query_mode;
    toolbar_query_mode = 1;
    // A query that sets no answer therefore gives 0.
    dispatcher.dialog_request = 0;
    execute_command_string(query.c_str(), 0);
    const int answer = dispatcher.dialog_request;
    toolbar_query_mode = saved_mode;
    dispatcher.dialog_request = saved_answer;
    return answer;
}

int toolbar_button_try(int slot, int i)
{
    const char* stored = toolbar_button_text(slot, i);
    if (!stored) return 0;
    // Copied because the query may run commands that rebuild the toolbar and its pool; for the
    // same reason the button is looked up again afterwards.
    const std::string text = stored;
    const int answer = command_query_answer(text.c_str());
    // Answer 2 alone lets the command run; no query (-1) and any other answer stop here.
    if (answer != 2) return 0;

    const toolbar_button* b = button_of(slot, i);
    plat_rect r;
    // Keeps the lower left corner of the button, or 0, 0 when its window has no rectangle to
    // offer.
    if (b && b->button && plat_get_window_rect(b->button, &r))
        toolbar_last_button = {r.left, r.bottom};
    else toolbar_last_button = {0, 0};
    call_if(menu_item_service.strip_sheet_mark, 2);
    dispatcher.prompt_state = flag_test(flag::spreadsheet_shown) ? 1 : 0;
    run_as_menu_command(text.c_str());
    return i;
}

// Unlike menu_pool_reset_size this also empties the pool itself, so menu_add_item returns empty
// texts until a reset with a nonzero size. Button windows are not destroyed here; command -1 of
// toolbar_set_button does that.
void menu_items_reset()
{
    pool.clear();
    pool_used = 0;
    records.clear();
    for (popup_slot& p : popups) p = popup_slot{};
    cursor = -1;
    for (toolbar_state& t : toolbars) t = toolbar_state{};
    toolbar_query_mode = 0;
    toolbar_last_button = {};
}
