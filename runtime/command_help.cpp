// The help command.
#include "runtime/command_help.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/operand_help.h"
#include "messages/runtime_keywords.h"
#include "messages/shell.h"
#include "defs/runtime.h"

command_help_services command_help_service;

void command_help_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, command_help_service, VK_ENTRY(command_page), VK_ENTRY(show),
                  VK_ENTRY(operand_page));
}

namespace {

constexpr size_t line_width = 78;
constexpr int open_list_arguments = 24;  // the most values an open argument list takes
constexpr int symbol_text = 0x10, symbol_array = 0x20;  // kind bits of a symbol record

std::string number_text(double v, bool whole)
{
    char buffer[64];
    if (whole) std::snprintf(buffer, sizeof buffer, "%.0f", v);
    else std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// A value reference as the form shows it: a number, a message text, or what it names.
std::string reference_text(uint16_t reference, bool whole)
{
    const uint16_t type = reference & VREF_TYPE_MASK, index = reference & VREF_INDEX_MASK;
    switch (type) {
    case VREF_NONE: return "";
    case VREF_MESSAGE_POSITIVE:
    case VREF_MESSAGE_NEGATIVE: {
        const char* t = message_text(type == VREF_MESSAGE_POSITIVE ? index : -int(index));
        return std::string("\"") + (t ? t : "") + "\"";
    }
    case VREF_LIST_ITEM: return "choice " + std::to_string(index + 1) + " of its list";
    case VREF_PREFERENCE: return "a preference";
    default: break;
    }
    double v = 0.0;
    if (value_reference_number(reference, &v) == 0) return number_text(v, whole);
    return "a setting";
}

// The kind of value as the user types it.
std::string kind_text(const symbol_record& r)
{
    if (r.kind & symbol_text) return "text";
    std::string kind;
    switch (r.kind & 3) {
    case 1: kind = "whole number"; break;
    case 2: kind = "number"; break;
    default: kind = "character"; break;
    }
    return (r.kind & symbol_array) ? "array of " + kind + "s" : kind;
}

// Whether the argument may be left out, as the default mode decides.
const char* mode_text(const symbol_record& r)
{
    switch (r.default_mode) {
    case 2:
    case 8: return "may be left out";
    case 4: return "may be left out when the set-up allows, else asked";
    case 6: return "asked when left out, Enter takes the default";
    default: return "asked when left out";
    }
}

// The choices of a list provider: "mon 0, poly 1"; empty for a handler or an empty list.
std::string choices_text(const symbol_record& r)
{
    if ((r.provider & VREF_TYPE_MASK) != 0x4000) return "";
    const int saved = current_list;
    list_select(r.provider & VREF_INDEX_MASK);
    std::string text;
    for (int k = 0; k < current_list_count && k < int(list_item_names.size()); ++k) {
        const char* name = list_item_names[size_t(k)];
        const char* value = k < int(list_item_values.size()) ? list_item_values[size_t(k)] : "";
        if (!name || !*name || (value && *value == '$')) continue;
        std::string label = list_item_label(name);
        for (char& ch : label)
            if (ch == '_') ch = ' ';
        // the key a user may type in place of the label, as in "{mon}Monochromatic"
        const char* open = std::strchr(name, '{');
        const char* close = open ? std::strchr(open, '}') : nullptr;
        if (open && close && close > open + 1) label += " (" + std::string(open + 1, close) + ")";
        if (!text.empty()) text += ", ";
        text += label;
        if (value && *value) text += std::string(" = ") + value;
    }
    if (saved >= 0) list_select(saved);
    else current_list = -1;
    return text;
}

// The prompt of an argument without the punctuation that ends it at the prompt line.
std::string prompt_of(const symbol_record& r)
{
    std::string prompt = symbol_prompt_text(r);
    while (!prompt.empty() &&
           (prompt.back() == ' ' || prompt.back() == ':' || prompt.back() == '?'))
        prompt.pop_back();
    while (!prompt.empty() && prompt.front() == ' ') prompt.erase(prompt.begin());
    return prompt;
}

// Prints text wrapped at the line width: the first row after head, the others after indent.
void print_hanging(const std::string& head, const std::string& indent, const std::string& text)
{
    std::string row = head;
    size_t at = 0;
    bool first_word = true;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end == at) break;
        const std::string word = text.substr(at, end - at);
        if (!first_word && row.size() + 1 + word.size() > line_width) {
            print_line(row.c_str());
            row = indent;
            first_word = true;
        }
        if (!first_word) row += ' ';
        row += word;
        first_word = false;
        at = end;
    }
    if (!first_word || row != indent) print_line(row.c_str());
}

// Prints words after an indent, wrapped at the line width.
void print_wrapped(const std::string& indent, const char* words)
{
    std::string row = indent;
    const char* p = words;
    while (*p) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        if (end == p) break;
        const std::string word(p, size_t(end - p));
        if (row.size() > indent.size() && row.size() + 1 + word.size() > line_width) {
            print_line(row.c_str());
            row = indent;
        }
        if (row.size() > indent.size()) row += ' ';
        row += word;
        p = end;
    }
    if (row.size() > indent.size()) print_line(row.c_str());
}

int list_commands()
{
    print_message(msg_help_heading);
    print_newline();
    const int groups = list_find("command_groups", 0);
    list_select(groups);
    if (groups < 0 || current_list_count <= 0) {
        // no generated groups: every command name of the index, in index order
        std::string all;
        const int count = name_index_count(rt_defs.command_names);
        for (int k = 0; k < count; ++k) {
            const std::string name(name_index_name(rt_defs.command_names, k));
            if (!all.empty()) all += ' ';
            all += name;
        }
        print_wrapped("  ", all.c_str());
        current_list = -1;
        return 0;
    }
    // copied first: printing may load other lists over the current one
    std::vector<std::pair<std::string, std::string>> rows;
    for (int k = 0; k < current_list_count && k < int(list_item_names.size()); ++k) {
        const char* name = list_item_names[size_t(k)];
        const char* value = k < int(list_item_values.size()) ? list_item_values[size_t(k)] : "";
        rows.emplace_back(name ? name : "", value ? value : "");
    }
    current_list = -1;
    for (const auto& [group, names] : rows) {
        print_newline();
        print_line((group + ":").c_str());
        print_wrapped("  ", names.c_str());
    }
    print_newline();
    print_message(msg_help_usage);
    print_newline();
    return 0;
}

// The page of an operand keyword, or the line that says it has none.
void operand_help(const std::string& keyword)
{
    if (call_or(command_help_service.operand_page, -1, keyword.c_str()) == 0) return;
    print_message(msg_operand_help_missing, keyword.c_str());
    print_newline();
}

// The argument form of command n (its page first, when it has one).
int command_form_of(int n, const char* name)
{
    // the command's help page first, when the program has one; then its argument form
    if (call_or(command_help_service.command_page, -1, n) == 0) print_newline();
    print_formatted("%s (command %d)", name, n);
    print_newline();
    const command_descriptor& d = rt_defs.descriptors[size_t(n)];
    if (d.argument_count == 0) {
        print_message(msg_no_arguments);
        print_newline();
        return 0;
    }
    for (int i = 0; i < d.argument_count; ++i) {
        const int s = command_arg_symbol(n, i);
        if (s == 0) {
            // an open list: the values its positions take, as far as the definitions say
            print_line("  any number of values");
            for (int k = i; k < open_list_arguments; ++k) {
                const std::string meaning = argument_meaning_text(n, k);
                if (meaning.empty()) continue;
                char head[16];
                std::snprintf(head, sizeof head, "  %d. ", k + 1);
                print_hanging(head, std::string(std::strlen(head), ' '), meaning);
            }
            break;
        }
        char head[16];
        std::snprintf(head, sizeof head, "  %d. ", i + 1);
        const std::string indent(std::strlen(head), ' ');
        std::string meaning = help_argument_meaning(n, i);
        if (meaning.empty()) meaning = help_symbol_prompt(s);
        print_hanging(head, indent, meaning);
        print_hanging(indent, indent, help_symbol_line(s));
    }
    return 0;
}

int command_form(const char* name)
{
    const std::string keyword = help_operand_keyword(name);
    const int n = name_table_find(rt_defs.command_names, name);
    if (n < 0 || n >= int(rt_defs.descriptors.size())) {
        if (!keyword.empty()) {
            operand_help(keyword);
            return 0;
        }
        return fail(msg_no_such_command, name);
    }
    // a command and an operand keyword of one name: the command, then the operand
    if (!keyword.empty()) {
        const int r = command_form_of(n, name);
        print_newline();
        operand_help(keyword);
        return r;
    }
    return command_form_of(n, name);
}

}  // namespace

int command_help_show(int n)
{
    const char* name = command_name(n);
    return command_form(name ? name : "");
}

bool is_help_keyword(const char* text)
{
    const char* keyword = msg_keyword(msg_help_runtime_keywords);
    if (!text || !keyword || !keyword[0]) return false;
    while (*text == ' ' || *text == '\t') ++text;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    return length == std::strlen(keyword) && strncasecmp(text, keyword, length) == 0;
}

int help_keyword_command()
{
    const int n = error_location.preparing_command;
    return n >= 0 && n < int(rt_defs.descriptors.size()) ? n : -1;
}

int help_keyword_request()
{
    const int n = help_keyword_command();
    if (n >= 0) command_help_show(n);
    return result_silent_abort;
}

std::string help_argument_meaning(int command, int index)
{
    std::string meaning = argument_meaning_text(command, index);
    if (!meaning.empty()) return meaning;
    const int s = command_arg_symbol(command, index);
    if (s <= 1 || s >= symbol_count()) return "";
    const symbol_record& r = rt_defs.symbols[size_t(s)];
    // a symbol with a prompt of its own means what the prompt asks
    if ((r.prompt_ref & VREF_TYPE_MASK) == VREF_NONE) return "";
    return prompt_of(r);
}

std::string help_symbol_prompt(int n)
{
    if (n == 1) return "a value";
    if (n < 0 || n >= symbol_count()) return "";
    return prompt_of(rt_defs.symbols[size_t(n)]);
}

std::string help_symbol_line(int n)
{
    if (n <= 1 || n >= symbol_count()) return "";
    const symbol_record& r = rt_defs.symbols[size_t(n)];
    std::string line = kind_text(r) + ", " + mode_text(r);
    const bool whole = (r.kind & 3) != 2 || (r.kind & symbol_text);
    const std::string given = reference_text(r.default_ref, whole);
    if (!given.empty()) line += ", default " + given;
    const std::string lower = reference_text(r.lower_ref, whole);
    const std::string upper = reference_text(r.upper_ref, whole);
    if (r.kind & symbol_text) {
        if (!upper.empty()) line += ", at most " + upper + " characters";
    } else if (!lower.empty() && !upper.empty()) {
        line += ", from " + lower + " to " + upper;
    } else if (!lower.empty()) {
        line += ", at least " + lower;
    } else if (!upper.empty()) {
        line += ", at most " + upper;
    }
    const std::string choices = choices_text(r);
    if (!choices.empty()) line += (r.flags & 2) ? "; one of: " + choices : "; choices: " + choices;
    else if ((r.provider & VREF_TYPE_MASK) == 0x2000)
        line += (r.flags & 2) ? "; one of its choices" : "; choices offered";
    return line;
}

int help_topics_cmd()
{
    static std::vector<std::string> names;
    names.assign(1, "commands");
    const int count = name_index_count(rt_defs.command_names);
    for (int k = 0; k < count; ++k) names.emplace_back(name_index_name(rt_defs.command_names, k));
    static const char empty[] = "";
    list_item_names.clear();
    list_item_values.clear();
    for (const std::string& n : names) {
        list_item_names.push_back(n.c_str());
        // "commands" stands for the empty topic; a command's item has no value: its name
        list_item_values.push_back(list_item_names.size() == 1 ? empty : nullptr);
    }
    current_list_count = int(names.size());
    return 0;
}

int help_cmd()
{
    if (provider_running || dispatcher.current_command == HELP_TOPICS_COMMAND)
        return help_topics_cmd();
    const value_record* topic =
        dispatcher.arg_count > 0 && dispatcher.arg_list ? dispatcher.arg_list[0] : nullptr;
    const char* text = topic && topic->kind == value_kind::text && topic->pointer
                           ? static_cast<const char*>(topic->pointer)
                           : "";
    while (*text == ' ') ++text;
    std::string name = text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() || name == "commands") return list_commands();
    // a number is the kind of help (the form the help keyword's command takes in a call)
    if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 4)
        return call_or_not_available(command_help_service.show, "Help", std::atoi(name.c_str()), 0);
    return command_form(name.c_str());
}

std::string help_operand_keyword(const char* topic)
{
    std::string word;
    for (const char* p = topic ? topic : ""; *p && *p != '(' && *p != ' '; ++p)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (word.empty()) return "";
    // O and a number: a reference to an earlier operand
    if (word[0] == 'O' && word.find_first_not_of("0123456789", 1) == std::string::npos) return "O";
    const int list = list_find("operand_keywords", 0);
    if (list < 0) return "";
    const int saved = current_list;
    list_select(list);
    // the operand language matches a keyword by its first 8 characters
    int index = -1;
    const char* value = list_match_word(word.substr(0, 8).c_str(), &index);
    std::string keyword;
    if (value && index >= 0 && index < int(list_item_names.size()) &&
        list_item_names[size_t(index)])
        keyword = list_item_names[size_t(index)];
    if (saved >= 0) list_select(saved);
    else current_list = -1;
    while (!keyword.empty() && keyword.back() == '_') keyword.pop_back();
    return keyword;
}

void command_help_install() { command_table_install(slot::help_cmd, help_cmd); }
