/*
 * Fills the shared test_glass_table from a text file and returns 0 or a message number. Each line
 * passes through comment removal and a blank check before it counts as a value, and the state of
 * an open block comment travels from line to line. The table is emptied before the file is opened,
 * then sorted and counted after the last line read, so a search belongs after the read has
 * returned.
 */
#include "lensfile/test_glass.h"

#include "platform/paths.h"
#include "runtime/table_files.h"
#include "messages/lens_catalogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

test_glass_list test_glass_table;

namespace {

// A radius this large (x 10000) no longer fits the integers of the table.
constexpr double largest_scaled_radius = 1e9;

std::string test_glass_path(const char* name)
{
    if (std::strchr(name, plat_separator)) return name;
    return root_directory + plat_separator + "bin" + plat_separator + "lmo" + plat_separator + name;
}

// The text of a line that lies outside comments; in_block carries a "/*" comment across lines.
std::string uncommented(const char* line, bool& in_block)
{
    std::string text = line;
    if (in_block) {
        const size_t end = text.find("*/");
        if (end == std::string::npos) return {};
        in_block = false;
        return text.substr(end + 2);
    }
    const size_t slashes = text.find("//");
    const size_t block = text.find("/*");
    if (slashes != std::string::npos && (block == std::string::npos || slashes < block))
        return text.substr(0, slashes);
    if (block != std::string::npos) {
        const size_t end = text.find("*/", block + 2);
        if (end == std::string::npos) {
            in_block = true;
            return text.substr(0, block);
        }
        return text.substr(0, block) + " " + text.substr(end + 2);
    }
    return text;
}

bool blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    });
}

}  // namespace

int read_test_glass_file(const char* name)
{
    test_glass_table.count = 0;
    test_glass_table.radius.clear();
    FILE* file = std::fopen(test_glass_path(name ? name : "").c_str(), "r");
    if (!file) return msg_test_glass_missing;
    int result = 0;
    bool in_block = false;
    bool have_count = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        const std::string text = uncommented(line, in_block);
        if (blank(text)) continue;
        if (!have_count) {
            int count = 0;
            if (std::sscanf(text.c_str(), "%d", &count) != 1) {
                result = msg_test_glass_not_number;
                break;
            }
            // An odd count, such as -5, only means that nothing is reserved; it neither limits nor
            // checks the radii that follow.
            if (count > 0 && count < 100000) test_glass_table.radius.reserve(size_t(count));
            have_count = true;
            continue;
        }
        double r = 0.0;
        // "%lf" also accepts "inf" and "nan", which have no integer form.
        if (std::sscanf(text.c_str(), "%lf", &r) != 1 || !std::isfinite(r)) {
            result = msg_test_glass_not_number;
            break;
        }
        const double scaled = r * 10000.0;
        // Tested before the conversion, because a double outside the range of int has no defined
        // result; -25.5 is stored as -255000.
        if (std::fabs(scaled) < largest_scaled_radius)
            test_glass_table.radius.push_back(int(std::round(scaled)));
    }
    std::fclose(file);
    // The snap and the fitting search the table, so it is kept in ascending order.
    std::sort(test_glass_table.radius.begin(), test_glass_table.radius.end());
    test_glass_table.count = int(test_glass_table.radius.size());
    return result;
}
