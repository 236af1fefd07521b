// The help command: `help` lists the command names of the loaded definitions under the
// group headings of their definitions files (the generated list "command_groups"), and
// `help NAME` prints the command's help page, when the program has one, and then its
// arguments: per argument what it means (the definitions' text, which the console's prompt
// for a missing argument shows too), its kind, how a missing value is obtained, its default,
// bounds and choices. A NAME that is an operand keyword (EFL, SA3, DIFA ...) prints the
// keyword's page, after the command's when a command has the same name.
#pragma once

#include <string>
#include <vector>
#include "defs/runtime.h"

// The help pages of the program, which live above the run time.
struct command_help_services {
    // Prints the help page of command n; 0, or a negative message number when it has none.
    // Null: no pages (help NAME prints the argument form alone).
    int (*command_page)(int command) = nullptr;
    // Shows help of a kind (0 the contents, 1 context n, 3 command n's page, 4 the topic of
    // message -n); 0, or a negative message number. Null: "Help" is not available.
    int (*show)(int mode, int n) = nullptr;
    // Prints the help page of an operand keyword (as its list names it, without the "_" of a
    // keyword that carries a number: "EFL", "ZRN", "O"); 0, or a negative message number when
    // it has none.
    int (*operand_page)(const char* keyword) = nullptr;
};
extern command_help_services command_help_service;
// Adds "command_help_service.<entry>" to out for every empty entry.
void command_help_services_empty(std::vector<std::string>& out);

// Handler slot of the help command. The provider of its topics (command 87) is served by
// the same slot: every other slot of the table belongs to a command of its own.
constexpr int HELP_TOPICS_COMMAND = cmd::help_topics;

// The handler: its one argument is the topic text (empty or "commands": the list of
// commands; a whole number: that kind of help, 0 the contents). Run as a list provider, or as command 87, it fills the topics instead.
int help_cmd();
// Provider of the topic's choices: "commands" and every command name, so that a command's
// name is taken as the topic's text rather than called.
int help_topics_cmd();
void command_help_install();

// The operand keyword that a help topic names, letter case aside: "EFL", "EFL(1,2)" and "efl"
// name EFL, "ZRN4" names ZRN, "O3" names O (a reference to an earlier operand); empty when it
// names none.
std::string help_operand_keyword(const char* topic);

// Shows the help of command n: its page when the program has one, then its argument form.
// 0, or -9998 (reported) when there is no such command.
int command_help_show(int n);
// True when text is the help keyword (message -68's keyword), letter case and surrounding
// blanks ignored. Given as a command's argument, or answered at its prompt, it asks for that
// command's help instead of a value.
bool is_help_keyword(const char* text);
// The built-in command whose arguments are being prepared, or -1.
int help_keyword_command();
// Shows the help of that command and gives -9999, the code that ends the call without a
// further message.
int help_keyword_request();

// What help NAME says of an argument of symbol n: its prompt, the text the console shows
// when it asks for the argument ("Aperture divisions (0: the set-up's)"), and a line with the
// kind of value, whether it may be left out, its default, range and choices ("whole number,
// may be left out, default 0, from 0 to 1; choices: Monochromatic (mon) = 0, ...").
std::string help_symbol_prompt(int n);
// What argument `index` (from 0) of command n means: the definitions' text for it, else the
// prompt of its symbol when the symbol has one of its own; empty when neither says.
std::string help_argument_meaning(int command, int index);
std::string help_symbol_line(int n);
