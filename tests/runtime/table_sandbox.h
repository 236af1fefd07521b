// A temporary root and data directory for table tests, with table sources written into it
// and turned into tables by the table generator.
#pragma once

#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct table_sandbox {
    std::filesystem::path base;

    table_sandbox()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "vktablesXXXXXX").string();
        base = mkdtemp(templ.data());
        std::filesystem::create_directories(root_amo());
        std::filesystem::create_directories(data_amo());
    }
    ~table_sandbox() { std::filesystem::remove_all(base); }

    std::string root() const { return (base / "root").string(); }
    std::string data() const { return (base / "data").string(); }
    std::string root_amo() const { return (base / "root/bin/amo").string(); }
    std::string data_amo() const { return (base / "data/bin/amo").string(); }

    // Writes a source file below base (folders created).
    void write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::path p = base / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    // Runs the generator with the arguments (paths below base given relative); the exit
    // code, and its error output in `errors`.
    int generate(const std::vector<std::string>& args, std::string* errors = nullptr) const
    {
        std::string cmd = std::string("'") + VK_TABLE_GENERATOR + "'";
        for (const std::string& a : args) cmd += " '" + a + "'";
        std::string err = (base / "gen_errors.txt").string();
        cmd += " 2> '" + err + "'";
        int rc = std::system(cmd.c_str());
        std::ifstream in(err);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (errors) *errors = text;
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Writes the table-error messages into a root message table.
    void standard_messages() const
    {
        write("src/msgs/tables.msg",
              "-6 error s Wrong identifier or version: %s\n"
              "-7 error s Cannot open %s\n"
              "-8 error s Short or damaged: %s\n"
              "-10 error - No memory\n");
        std::string errors;
        EXPECT_EQ(
            generate({"--out", root_amo(), "--messages", (base / "src/msgs").string()}, &errors), 0)
            << errors;
    }

    // Writes definitions, lists and command-text sources (empty: none) with the table-error
    // messages and the stroke font, and generates all tables into the root folder.
    void generate_runtime(const std::string& defs, const std::string& lists,
                          const std::string& ctable = "") const
    {
        write("src/msgs/tables.msg",
              "-6 error s Wrong version: %s\n-7 error s Cannot open %s\n"
              "-8 error s Damaged: %s\n-10 error - No memory\n-68 info - help\n");
        write("src/defs/a.def", defs);
        write("src/lists/a.lst", lists);
        write("src/ctable/a.ct", ctable);
        std::string errors;
        EXPECT_EQ(
            generate({"--out", root_amo(), "--messages", (base / "src/msgs").string(), "--defs",
                      (base / "src/defs").string(), "--lists", (base / "src/lists").string(),
                      "--ctable", (base / "src/ctable").string(), "--font",
                      std::string(VK_SOURCE_DIR) + "/tables/font", "--hershey", VK_HERSHEY_DIR},
                     &errors),
            0)
            << errors;
    }

    // Points VKROOT and VKDATA at the sandbox.
    void use() const
    {
        setenv("VKROOT", root().c_str(), 1);
        setenv("VKDATA", data().c_str(), 1);
    }
};

// Back to the state before any start: tables closed, start-up not run.
inline void reset_runtime()
{
    msg_close();
    list_close();
    macode_close();
    rt_defs = runtime_definitions{};
    system_menu_flag_count = -1;
    table_choice_flags = 0;
    rtdefs_directory = -1;
}

// Collects reports instead of showing them.
struct report_capture {
    std::vector<std::pair<int, std::string>> reports;
    std::vector<std::string> details;  // error_detail when the report was made
    static report_capture*& current()
    {
        static report_capture* c = nullptr;
        return c;
    }
    void (*saved)(int, const char*);
    report_capture()
    {
        saved = report_error_sink;
        current() = this;
        report_error_sink = [](int cls, const char* text) {
            current()->reports.emplace_back(cls, text);
            current()->details.push_back(error_detail ? error_detail : "");
        };
    }
    ~report_capture()
    {
        report_error_sink = saved;
        current() = nullptr;
    }
    std::string last() const { return reports.empty() ? std::string() : reports.back().second; }
    std::string last_detail() const { return details.empty() ? std::string() : details.back(); }
};
