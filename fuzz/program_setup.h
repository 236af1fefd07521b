// Starting what a fuzz target reads through, once per process: the run time alone over the
// built tables, or the whole program's shared code without windows, the way the background
// annealing program starts it. Each gets a data folder inside the scratch folder; every
// message is kept quiet and a question is answered No.
#pragma once

#include "app/program_services.h"
#include "app/startup.h"
#include "fuzz/fuzz_support.h"
#include "platform/message_box.h"
#include "runtime/messages.h"
#include "runtime/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

inline bool runtime_ready()
{
    static const bool ready = [] {
        const std::filesystem::path data = scratch() / "runtime_data";
        std::filesystem::create_directories(data);
        setenv("VKROOT", VK_ROOT_DIR, 1);
        setenv("VKDATA", data.c_str(), 1);
        report_error_sink = [](int, const char*) {};
        message_window_hook = [](int, const char*) {};
        return runtime_startup("", nullptr, 0) == 0;
    }();
    return ready;
}

inline bool program_ready()
{
    static const bool ready = [] {
        const std::filesystem::path data = scratch() / "data";
        std::filesystem::create_directories(data);
        setenv("VKROOT", VK_ROOT_DIR, 1);
        setenv("VKDATA", data.c_str(), 1);
        unsetenv("DISPLAY");
        std::snprintf(root_dir, sizeof root_dir, "%s", VK_ROOT_DIR);
        std::snprintf(data_dir, sizeof data_dir, "%s", data.c_str());
        program_services_install();
        plat_set_message_box_policy(
            [](const char*, const char*, int, void*) -> int { return PLAT_IDNO; }, nullptr);
        if (runtime_startup("", nullptr, 0) != 0) return false;
        char* argv[] = {nullptr};
        if (app_initialise(1, 0, argv) != 0) return false;
        report_error_sink = [](int, const char*) {};
        message_window_hook = [](int, const char*) {};
        return true;
    }();
    return ready;
}

}  // namespace fuzz
