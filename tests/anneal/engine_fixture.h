// The whole program's shared code started in the test process without windows, the way the
// background annealing program starts it: lens lines and commands run through the command
// language, and the engine's texts are kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_services.h"
#include "app/startup.h"
#include "optim/asa_engine.h"
#include "platform/message_box.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/text_output.h"
#include "tests/support/headless_program.h"
#include "tests/support/test_dir.h"

inline std::string& engine_texts()
{
    static std::string texts;
    return texts;
}

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        const fs::path data = test_process_dir("anneal_engine_data");
        ASSERT_EQ(headless_program_start(
                      {.data = data,
                       .report = [](int, const char* text) { engine_texts() += text; },
                       .message = [](int, const char* text) { engine_texts() += text; }}),
                  0);
        asa_service.print = [](const char* text) { engine_texts() += text; };
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("anneal_engine_data"));
    }
    void SetUp() override
    {
        engine_texts().clear();
        asa_set_state(asa_state::stopped);
    }
    // Runs lines of commands; the result of the first that fails, else 0.
    static int run(const std::string& lines)
    {
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            const std::string line = lines.substr(start, end - start);
            start = end + 1;
            if (line.empty()) continue;
            if (const int r = execute_command_string(line.c_str(), 0); r != 0) return r;
        }
        return 0;
    }
};
