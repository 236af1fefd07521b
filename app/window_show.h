// Showing and hiding the window of a slot, composing window captions, and carrying a
// changed flag preference into the switch the program reads (the flag mirrors).
#pragma once

// Switch codes of pref_flag_apply (one mirror byte each).
constexpr int FLAG_MIRROR_COUNT = 26;
extern unsigned char flag_mirrors[FLAG_MIRROR_COUNT];

// Set by the main loop while it runs (cleared when the frame is gone).
extern int frame_alive;

void window_slot_show(int shown, int slot);
void slot_store_position(int slot, int showing);
void window_slot_set_title(int slot, int mark);
// Null leaves that caption as it is.
void set_window_captions(const char* frame_text, const char* edit_text);
// Pending caption texts (owned here; the main loop applies them).
extern char* frame_caption_request;
extern char* edit_caption_request;
// Applies pending caption requests (main loop).
void apply_caption_requests();

void pref_flag_apply(int preference, int code, int value);
void toggle_list_flip(int k);

// System-menu switch list: preference, state and label of up to 6 entries.
struct toggle_entry {
    int preference;
    int state;
    char label[16];
};
extern toggle_entry toggle_list[6];
extern int toggle_count;
// Fills the switch list from the run time's start-up list.
void toggle_list_init();

// Installs window_slot_show and window_slot_set_title as the framework's calls.
void window_show_install();
