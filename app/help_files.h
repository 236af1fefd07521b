// Help as the program's own text files below the root directory: hlp/<help name>/ holds
// index.txt (the contents), cmd/<letter>/<short name>.txt (a command's page, the letter the
// short name's first), opr/<keyword>.txt (an operand keyword's page) and ctx/<n>.txt (the
// help of context n). A page is shown by printing it
// into the current text window.
#pragma once

#include <string>

// Kinds of help request.
enum : int {
    HELP_CONTENTS = 0,  // index.txt
    HELP_CONTEXT = 1,   // ctx/<n>.txt
    HELP_NONE = 2,      // no page
    HELP_COMMAND = 3,   // the page of command n
    HELP_TOPIC = 4,     // the page named by the text of message -n (a path below the folder)
};

// The help folder: <root>/hlp/<help name> (the help name "_veskhelp" when none is set).
std::string help_folder();
// The file of a request, or "" when the request names none (an unknown command, mode 2).
std::string help_page_path(int mode, int n);
// Prints the page of a request line by line; 0, or msg_no_help when there is no such page.
int show_help(int mode, int n);
// The page of command n; 0 or msg_no_help.
int help_command_page(int command);
// The file of an operand keyword's page, opr/<keyword>.txt ("" for a name that would leave
// the folder), and the page printed: 0 or msg_no_context_help.
std::string help_operand_page_path(const char* keyword);
int help_operand_page(const char* keyword);

// The help context of command record `command` of the command texts: the number given as
// its text under the key (91, 91); 0 when it has none.
int command_help_context(int command);

// Fills the help services of the window framework and of the help command.
void help_files_install();
