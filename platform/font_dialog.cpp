// The font dialog and its console form.
#include "platform/font_dialog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

int console_form(plat_font_request& request, void*);

// Never null: plat_set_font_dialog_policy puts the console form back when it is given a null
// policy, so plat_font_dialog calls this without a check.
plat_font_dialog_policy current_policy = console_form;
void* current_user = nullptr;
// While null, the console form uses stdin and stderr, looked up at each call.
std::FILE* console_in = nullptr;
std::FILE* console_err = nullptr;

struct face_entry {
    const char* name;
    bool fixed;
};
// The faces the layer maps logical fonts onto.
constexpr face_entry faces[] = {
    {"DejaVu Sans Mono", true},
    {"DejaVu Sans", false},
    {"DejaVu Serif", false},
};

std::string lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int console_form(plat_font_request& r, void*)
{
    std::FILE* in = console_in ? console_in : stdin;
    std::FILE* err = console_err ? console_err : stderr;
    const std::vector<std::string> offered = plat_font_faces(r.fixed_only);
    std::fprintf(err, "[Choose %s:] %s %d\n", r.subject.c_str(), r.font.face_name,
                 r.font.height < 0 ? -r.font.height : r.font.height);
    for (size_t i = 0; i < offered.size(); ++i)
        std::fprintf(err, "%3zu %s\n", i + 1, offered[i].c_str());
    std::fputs("number or face, and a size (empty cancels): ", err);
    std::fflush(err);
    char line[256];
    if (!std::fgets(line, sizeof line, in)) {
        std::fputc('\n', err);
        return PLAT_IDCANCEL;
    }
    std::string text = line;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::fprintf(err, "%s\n", text.c_str());
    std::fflush(err);
    if (text.empty()) return PLAT_IDCANCEL;
    // a trailing number after a blank is the size
    int size = 0;
    // Only the text after the last blank can be a size, and only if all of it is a number from 1
    // to 200: "DejaVu Sans 14" becomes "DejaVu Sans" and 14, while "DejaVu Sans" stays whole.
    const size_t blank = text.rfind(' ');
    if (blank != std::string::npos) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str() + blank + 1, &end, 10);
        if (end && *end == '\0' && v > 0 && v <= 200) {
            size = int(v);
            text.erase(blank);
        }
    }
    int chosen = -1;
    char* end = nullptr;
    // A number counts only if it fills the whole text, so "2" takes offered[1]. Anything else, an
    // out-of-range number included, is compared with the names.
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end && *end == '\0' && number >= 1 && number <= long(offered.size()))
        chosen = int(number - 1);
    for (size_t i = 0; chosen < 0 && i < offered.size(); ++i)
        if (lower(offered[i]) == lower(text)) chosen = int(i);
    if (chosen < 0) {
        std::fprintf(err, "%s: no such face\n", text.c_str());
        return PLAT_IDCANCEL;
    }
    std::snprintf(r.font.face_name, sizeof r.font.face_name, "%s", offered[size_t(chosen)].c_str());
    const bool fixed = offered[size_t(chosen)].find("Mono") != std::string::npos;
    r.font.pitch_and_family = fixed ? PLAT_FIXED_PITCH : PLAT_VARIABLE_PITCH;
    // A negative height asks for a character height. Without a size the request keeps the height
    // it came with.
    if (size) r.font.height = -size;
    return PLAT_IDOK;
}

}  // namespace

void plat_set_font_dialog_policy(plat_font_dialog_policy policy, void* user)
{
    current_policy = policy ? policy : console_form;
    current_user = policy ? user : nullptr;
}

void plat_font_dialog_console_streams(std::FILE* in, std::FILE* err)
{
    console_in = in;
    console_err = err;
}

int plat_font_dialog(plat_font_request& request)
{
    // The policy works on a copy, so a cancelled dialog leaves the request untouched even if the
    // policy had already edited it. On OK only the font is taken over.
    plat_font_request edited = request;
    if (current_policy(edited, current_user) != PLAT_IDOK) return PLAT_IDCANCEL;
    request.font = edited.font;
    return PLAT_IDOK;
}

std::vector<std::string> plat_font_faces(bool fixed_only)
{
    std::vector<std::string> out;
    for (const face_entry& f : faces)
        if (f.fixed || !fixed_only) out.push_back(f.name);
    return out;
}
