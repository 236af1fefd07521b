/*
 * Looks up one value in an ini file under the user's configuration directory. Each lookup works
 * out the path from the environment and reads the whole file again, so nothing is cached and an
 * edit shows at the next call. Lines are scanned in order while tracking whether the current
 * section is the wanted one.
 */
#include "platform/profile.h"

#include "platform/paths.h"

#include <strings.h>

#include <cstdio>
#include <vector>

namespace {

std::string config_dir()
{
    const char* x = plat_getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset; without HOME either, the path starts at the current
    // directory.
    if (x && *x) return plat_path_join(x, "vesk");
    const char* h = plat_getenv("HOME");
    return plat_path_join(plat_path_join((h && *h) ? h : ".", ".config"), "vesk");
}

std::string trim(std::string_view s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

bool same_text(std::string_view a, std::string_view b)
{
    // Equal sizes come first, since strncasecmp is bounded only by the length of a.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The lines of the profile; none when it is missing or no regular file (a FIFO there would
// hold the start until someone wrote into it).
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::FILE* f = plat_fopen_regular(path, "r", nullptr);
    if (!f) return lines;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // Keeps a last line that has no newline.
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}

// Section name of a "[name]" line, or false.
bool section_of(const std::string& line, std::string* name)
{
    std::string t = trim(line);
    // The length check stops a lone bracket from serving as both ends.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    *name = trim(std::string_view(t).substr(1, t.size() - 2));
    return true;
}

}  // namespace

std::string plat_profile_path() { return plat_path_join(config_dir(), "win.ini"); }

std::string plat_profile_get(std::string_view section, std::string_view key,
                             std::string_view default_value)
{
    bool in_section = false;
    for (const std::string& line : read_lines(plat_profile_path())) {
        std::string name;
        if (section_of(line, &name)) {
            // Set anew at each header, so a section that appears twice is searched in both places.
            in_section = same_text(name, section);
            continue;
        }
        if (!in_section) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The first match wins, and only the first '=' splits: a=b=c gives b=c. A key with nothing
        // after the '=' returns an empty text, not the default.
        if (same_text(trim(std::string_view(line).substr(0, eq)), key))
            return trim(std::string_view(line).substr(eq + 1));
    }
    return std::string(default_value);
}
