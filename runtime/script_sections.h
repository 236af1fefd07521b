// Script sections: named blocks of command text in script files (".scp", in the folder "scp"
// of the data directory or "public/scp" of the root). A call runs one section with up to six
// numeric and three text parameters; inside a running script, sections already run are not
// compiled again but run from the compiled-string cache.
#pragma once

#include <string>

constexpr int SCRIPT_BODY_MAX = 8191;
constexpr int SCRIPT_TEXT_PARAMETERS = 3;
constexpr int SCRIPT_NUMBER_PARAMETERS = 6;
constexpr int SCRIPT_TEXT_SIZE = 257;

// The parameters of the running section (also stored into the built-in variables arg1 to
// arg6 and str1 to str3 when those have storage).
struct script_parameters {
    double numbers[SCRIPT_NUMBER_PARAMETERS] = {};
    char texts[SCRIPT_TEXT_PARAMETERS][SCRIPT_TEXT_SIZE] = {};
};
extern script_parameters script_args;

// Whether scripts are running, and the file of the outermost one ("" when none).
int script_nesting();

// A section found in a file's text: the body (each line without its leading blanks, with its
// line end) and the line number of its header; found false when the text has no such
// section. Lines longer than 255 characters are read as several lines.
struct script_section_text {
    bool found = false;
    int header_line = 0;
    std::string body;
};
script_section_text find_script_section(const std::string& file_text, const std::string& name);

// The handler of slot 31: argument 0 the name ("section" or "section:file"), then numbers and
// texts for the parameters.
int script_section_cmd();
void script_sections_install();
