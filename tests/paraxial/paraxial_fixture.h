// Shared set-up of the paraxial tests: the run time's tables (for the listing texts), one
// lens for the program, media given by their index, a text window whose lines are kept,
// and the singlet that most tests trace.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "paraxial/first_order.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/system_matrix.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/lens/model_glass.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"
#include "tests/support/test_lens.h"

inline std::vector<std::string>& printed_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline std::vector<std::string>& error_texts()
{
    static std::vector<std::string> texts;
    return texts;
}

class ParaxialTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("paraxial_test_data");
        static output_sink sink{};
        sink.add_line = [](int, int, const char* line, const unsigned char*) {
            printed_lines().push_back(line);
        };
        sink.line_width = [](int) { return 250; };
        headless_start({.data = data,
                        .report = [](int, const char* text) { error_texts().push_back(text); },
                        .message = [](int, const char* text) { error_texts().push_back(text); },
                        .output = &sink});
        if (!surfaces) {
            ASSERT_EQ(lens_alloc(), 0);
        }
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("paraxial_test_data"));
    }
    void SetUp() override
    {
        lens_new();
        lens_update_service = lens_update_services{};
        output_prefs = output_preferences{};
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        runtime_ready = 1;
        text_output_reset();
        printed_lines().clear();
        error_texts().clear();
    }

    // A medium of index n at every wavelength behind surface s (a definition glass of one
    // wavelength, as the glass command makes it).
    static void medium(int s, double n) { store_model_glass(s, 'N', 5, n); }

    // R1 = 50, R2 = -50, thickness 5, n = 1.5, object at infinity, entrance beam radius 10,
    // stop on surface 1, the back focal distance solved for marginal height 0.
    static void singlet()
    {
        build().wavelengths(1).beam_radius(10.0).aperture_kind(0).object_at_infinity().surfaces({
            {.radius = 50.0, .th = 5.0, .n = 1.5, .stop = true},
            {.radius = -50.0, .th = 40.0, .marginal_height = 0.0},
        });
    }

    // A lens whose media are given by their index.
    static test_lens_builder build() { return test_lens_builder(medium); }

    static void update() { ASSERT_EQ(lens_update(nullptr), 0); }

    // Traces bare rays at wavelength row w (section 1: x section).
    static void trace(int w = 0, int level = 0, uint8_t section = 0)
    {
        paraxial_state.listing = 0;
        paraxial_state.operand_mode = 0;
        paraxial_state.level = level;
        paraxial_state.wavelength = w;
        paraxial_trace(section);
    }

    // Runs a command handler with integer and double arguments in the scratch vector.
    struct arg_value {
        bool real;
        double v;
    };
    static int run_handler(int (*handler)(), int command, std::initializer_list<arg_value> values)
    {
        value_record** list = args_scratch_frame();
        int k = 0;
        for (const arg_value& a : values) {
            value_record& r = *list[k++];
            r = value_record{};
            r.given = 1;
            if (a.real) {
                r.kind = 2;
                r.real_value = a.v;
            } else {
                r.kind = 1;
                r.int_value = static_cast<int>(a.v);
            }
        }
        dispatcher.arg_list = list;
        dispatcher.arg_count = k;
        dispatcher.current_command = command;
        return handler();
    }
    static arg_value int_arg(int v) { return {false, static_cast<double>(v)}; }
    static arg_value real_arg(double v) { return {true, v}; }
};
