// Shared set-up of the lens-entry tests: the run time with the program's tables and glass
// catalogs, one lens, the lens-entry, paraxial and ray commands, and a text window whose
// lines are kept so that listings can be read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "editing/lens_entry.h"
#include "lens/editing_services.h"
#include "lens/global_table.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/update_trace_bridge.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

inline std::vector<std::string>& entry_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline std::vector<std::string>& entry_errors()
{
    static std::vector<std::string> texts;
    return texts;
}

class EntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("lens_entry_test_data");
        static output_sink sink{};
        sink.add_line = [](int, int, const char* line, const unsigned char*) {
            entry_lines().push_back(line);
        };
        sink.line_width = [](int) { return 250; };
        headless_start({.data = data,
                        .report = [](int, const char* text) { entry_errors().push_back(text); },
                        .message = [](int, const char* text) { entry_errors().push_back(text); },
                        .output = &sink});
        if (!surfaces) {
            ASSERT_EQ(lens_alloc(), 0);
        }
        lens_update_use_ray_trace();
        // the built-in variables, which some commands' defaults read (the reference-ray request)
        globaldata_install();
        reference_request_bind_globals();
        raytrace_commands_install();
        paraxial_commands_install();
        lens_entry_install();
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("lens_entry_test_data"));
    }
    void SetUp() override
    {
        lens_new();
        config_store_service = config_store_services{};
        output_prefs = output_preferences{};
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        runtime_ready = 1;
        text_output_reset();
        entry_lines().clear();
        entry_errors().clear();
    }

    // Runs each line as a typed command; the result of the last failing line, else 0.
    static int run(std::initializer_list<const char*> lines)
    {
        return run(std::vector<const char*>(lines));
    }
    static int run(const std::vector<const char*>& lines)
    {
        int result = 0;
        for (const char* line : lines) {
            const int r = execute_command_string(line, 0);
            if (r != 0) result = r;
        }
        return result;
    }
    static int run1(const char* line) { return execute_command_string(line, 0); }

    // The number after the label in the last printed line that starts with it.
    static double listed(const std::string& label)
    {
        for (auto it = entry_lines().rbegin(); it != entry_lines().rend(); ++it) {
            std::istringstream in(*it);
            std::string word;
            in >> word;
            if (word != label) continue;
            std::string value;
            in >> value;
            return value == "--" ? 0.0 : std::strtod(value.c_str(), nullptr);
        }
        ADD_FAILURE() << "no line starting with " << label;
        return 0.0;
    }
    // EFL of first_order at wavelength w (0: the current one).
    static double efl(int w = 0)
    {
        entry_lines().clear();
        const std::string line = "first_order 0 1 1 " + std::to_string(w);
        EXPECT_EQ(run1(line.c_str()), 0) << message_buffer_text();
        return listed("EFL");
    }
    // Y of the last ray listing line of surface s.
    static double ray_y(int s) { return listed(std::to_string(s)); }
    static std::string message_buffer_text() { return message_buffer; }
    static std::string all_lines()
    {
        std::string s;
        for (const std::string& l : entry_lines()) s += l + "\n";
        return s;
    }

    // R 50 / -50, 5 of N-BK7, the image at the paraxial focus (the singlet of the tables).
    static void singlet()
    {
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla N-BK7", "nxt", "rd -50", "py 0", "nxt"}), 0)
            << message_buffer_text();
    }
    static void update() { ASSERT_EQ(lens_update(nullptr), 0); }
};

// The error a failing line reported ("" when the line succeeded).
inline std::string failure_of(const char* line)
{
    entry_errors().clear();
    message_buffer[0] = '\0';
    const int r = execute_command_string(line, 0);
    if (r == 0) return "";
    std::string s;
    for (const std::string& e : entry_errors()) s += e + "|";
    return s.empty() ? std::string("failed:") + message_buffer : s;
}
