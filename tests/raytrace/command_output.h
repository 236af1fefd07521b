// The lines a command prints, caught from the text output, and the argument vector of a handler
// called directly: for the tests of the geometry commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "lens/global_table.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

namespace command_output {

inline std::vector<std::string> lines;
inline void record_line(int, int, const char* line, const unsigned char*) { lines.push_back(line); }
inline int width_of(int) { return 250; }
inline const output_sink sink = {record_line, width_of, nullptr, nullptr,
                                 nullptr,     nullptr,  nullptr, nullptr};

// The numbers of a line after its last colon (a zero may be printed as "--").
inline std::vector<double> numbers(const std::string& line)
{
    const size_t colon = line.rfind(':');
    const std::string s = colon == std::string::npos ? line : line.substr(colon + 1);
    std::vector<double> v;
    const char* p = s.c_str();
    while (*p) {
        if (*p == ' ') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            v.push_back(0.0);
            p += 2;
        } else {
            char* end;
            const double x = std::strtod(p, &end);
            if (end == p) {
                ++p;
                continue;
            }
            v.push_back(x);
            p = end;
        }
    }
    return v;
}

// The lines that hold numbers only (table rows), parsed.
inline std::vector<std::vector<double>> number_rows()
{
    std::vector<std::vector<double>> rows;
    for (const std::string& l : lines)
        if (l.find_first_not_of(" 0123456789.-+eE") == std::string::npos && !l.empty())
            rows.push_back(numbers(l));
    return rows;
}

inline std::string line_starting(const std::string& start)
{
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0) return l;
    return {};
}

// Arguments of a handler called without the command language (integers and doubles).
struct handler_args {
    std::vector<value_record> values;
    std::vector<value_record*> pointers;
    handler_args(std::initializer_list<double> v, std::initializer_list<int> integer_positions)
    {
        values.resize(v.size());
        int i = 0;
        for (double x : v) {
            value_record& r = values[i];
            r = value_record{};
            r.given = 1;
            bool integer = false;
            for (int k : integer_positions) integer |= k == i;
            if (integer) {
                r.kind = 1;
                r.int_value = int(x);
            } else {
                r.kind = 2;
                r.real_value = x;
            }
            ++i;
        }
        for (value_record& r : values) pointers.push_back(&r);
        dispatcher.arg_list = pointers.data();
        dispatcher.arg_count = int(pointers.size());
    }
    ~handler_args()
    {
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
    }
};

// The run time started once (message texts, command definitions), output caught per test.
class CommandOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::string data =
            (std::filesystem::temp_directory_path() / "vk_geometry_commands_data").string();
        ASSERT_EQ(headless_start({.data = data, .report = headless_quiet}), 0);
        // the built-in variables, which some commands' defaults read (the reference-ray request)
        globaldata_install();
        reference_request_bind_globals();
    }
    void SetUp() override
    {
        dispatch_reset();
        runtime_ready = 1;
        output_prefs = output_preferences{};
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        output_set_sink(&sink);
        text_output_reset();
        lines.clear();
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        runtime_ready = 0;
    }
    static int run(const char* text) { return execute_command_string(text, 0); }
};

}  // namespace command_output
