/*
 * Finds help pages as text files below the help folder and prints them into the text output. A
 * request of kind and number becomes a path in help_page_path, an operand keyword one in
 * help_operand_page_path, and print_page prints either. An empty path stands for "no such page"
 * throughout, so bad names and missing files end in the same message.
 */
#include "app/help_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/help_services.h"
#include "app/startup.h"
#include "platform/paths.h"
#include "runtime/command_help.h"
#include "runtime/command_texts.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/sheet_labels.h"

namespace {

// A name may be joined to the folder only when it cannot leave it.
bool safe_relative(const std::string& name)
{
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        // Only a whole component ".." is refused: "a/../b" fails while "a..b" passes. The loop
        // also sees the last component, which has no '/' after it.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

void help_windows_close() {}  // pages are printed into the text windows: nothing stays open

}  // namespace

std::string help_folder()
{
    const std::string name = help_name[0] ? help_name : "_veskhelp";
    return std::string(root_dir) + plat_separator + "hlp" + plat_separator + name;
}

std::string help_page_path(int mode, int n)
{
    const std::string folder = help_folder() + plat_separator;
    switch (mode) {
    case HELP_CONTENTS: return folder + "index.txt";
    case HELP_CONTEXT: return folder + "ctx" + plat_separator + std::to_string(n) + ".txt";
    case HELP_COMMAND: {
        const std::string short_name = command_short_name(n);
        // The empty test also protects short_name[0] below, which names the letter folder: "abc"
        // gives cmd/a/abc.txt.
        if (short_name.empty() || !safe_relative(short_name)) return "";
        return folder + "cmd" + plat_separator + short_name[0] + plat_separator + short_name +
               ".txt";
    }
    case HELP_TOPIC: {
        const char* topic = message_text(-n);
        if (!topic || !safe_relative(topic)) return "";
        // The message text is the complete relative path; unlike the other kinds, no ".txt" is
        // added.
        return folder + topic;
    }
    default: return "";
    }
}

namespace {

// Prints the page of a file line by line; 0, or msg_no_context_help when there is none.
int print_page(const std::string& path)
{
    if (path.empty()) return msg_no_context_help;
    std::ifstream in(path);
    if (!in) return msg_no_context_help;
    std::string line;
    while (std::getline(in, line)) {
        // Files with CR LF line ends leave the carriage return on the line, as getline removes
        // only the newline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        print_line(line.c_str());
    }
    return 0;
}

}  // namespace

int show_help(int mode, int n) { return print_page(help_page_path(mode, n)); }

int help_command_page(int command) { return show_help(HELP_COMMAND, command); }

std::string help_operand_page_path(const char* keyword)
{
    const std::string name = keyword ? keyword : "";
    // Keywords are a single file name, so even a harmless '/' is refused here.
    if (!safe_relative(name) || name.find('/') != std::string::npos) return "";
    return help_folder() + plat_separator + "opr" + plat_separator + name + ".txt";
}

int help_operand_page(const char* keyword) { return print_page(help_operand_page_path(keyword)); }

int command_help_context(int command)
{
    // Must come first: it reads the record that command_record_find then searches. A text that is
    // no number also gives 0.
    if (read_command_record(command) < 0) return 0;
    const char* text = command_record_find(91, 91);
    return text ? std::atoi(text) : 0;
}

void help_files_install()
{
    fill_given(help_service, {.show = show_help,
                              .context_of_command = command_help_context,
                              .close_all = help_windows_close});
    fill_given(
        command_help_service,
        {.command_page = help_command_page, .show = show_help, .operand_page = help_operand_page});
}
