// Services of the message window (the prompt and message line of the command strip), which
// the window framework, the keys and the main loop call. The message-window subsystem fills
// the table; an empty entry leaves the strip as it is.
#pragma once

#include <string>
#include <vector>

struct message_window_services {
    // Shows text of kind (0 the empty start state); 0 or a negative message number.
    // Null: 0, nothing shown.
    int (*show)(int kind, const char* text) = nullptr;
    // Ends the message of the prompt label of slot. Null: nothing.
    void (*prompt_label_clear)(int slot) = nullptr;
    // Scroll code of the message scroll bar. Null: nothing.
    void (*scroll)(int code) = nullptr;
};
extern message_window_services message_window_service;
// Adds "message_window_service.<entry>" to out for every empty entry.
void message_window_services_empty(std::vector<std::string>& out);
