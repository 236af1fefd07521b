// The coating-library tests' set-up: a private root whose bin/glc holds a film-material file
// (names b, A, 1X, a) and a coating file (ZED, ALPHA, MID) written by hand from the formats,
// the polarization commands installed, and the prompt hook kept and put back.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "polar/library/coating_editor.h"
#include "polar/library/coating_files.h"
#include "polar/library/coating_table.h"
#include "platform/message_box.h"
#include "polar/install.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/table_files.h"
#include "tests/polar/polar_fixture.h"

namespace library_fs = std::filesystem;

inline std::string slurp(const library_fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LibraryTest : public PolarTest {
protected:
    static inline int questions_asked = 0;
    static inline bool answer_yes = false;
    void SetUp() override
    {
        PolarTest::SetUp();
        kept_root = root_directory;
        kept_data = data_directory;
        root =
            library_fs::temp_directory_path() / ("vk_coating_editor_" + std::to_string(::getpid()));
        library_fs::create_directories(root / "bin" / "glc");
        root_directory = root.string();
        data_directory = (root / "data").string();
        write(film_material_file_name,
              "6.2 Thin film material data\nb          1\n0.5 1.5 0\nA          1\n0.5 1.6 0\n"
              "1X         2\n0.4 1.7 0\n0.6 1.65 0.001\na          1\n0.5 1.4 0\n");
        write(coating_file_name,
              "6.2 Multilayer coatings\nMUL ZED\nMRW 0.55\nMTH QWT\nMLO ITS\nMNL 1\nLTH 1\n"
              "LIN 1.38 0\n\nMUL ALPHA\nMRW 0.5\nMTH MU\nMLO STI\nMNL 2\nLTH 0.1\nLMT 1x\n"
              "LTH 0.2\nLIN 2.1 0.01\n\nMUL MID\nMRW 0.6\nMTH OPT\nMLO ITS\nMNL 0\n");
        polar_install();
        // new files, as after a save: none is remembered as missing from an earlier test
        coating_library_changed();
        kept_prompt = argument_prompt_service.prompt;
        // the save questions: counted, answered yes only when a test says so
        questions_asked = 0;
        answer_yes = false;
        plat_set_message_box_policy(
            [](const char*, const char*, int, void*) {
                ++questions_asked;
                return answer_yes ? int(PLAT_IDYES) : int(PLAT_IDNO);
            },
            nullptr);
    }
    void TearDown() override
    {
        answer_yes = false;
        if (flag_test(coating_editor_flag)) run1("coating_edit_end");
        plat_set_message_box_policy(nullptr, nullptr);
        argument_prompt_service.prompt = kept_prompt;
        root_directory = kept_root;
        data_directory = kept_data;
        library_fs::remove_all(root);
        coating_table_clear();
        PolarTest::TearDown();
    }
    void write(const char* file, const std::string& text)
    {
        std::ofstream(root / "bin" / "glc" / file, std::ios::binary) << text;
    }
    std::string library(const char* file) const { return slurp(root / "bin" / "glc" / file); }
    // The printed lines from the one starting with `first`, up to (not with) an empty line.
    static std::vector<std::string> block_from(const std::string& first)
    {
        std::vector<std::string> out;
        bool in = false;
        for (const std::string& l : entry_lines()) {
            if (!in && l.rfind(first, 0) == 0) in = true;
            else if (in) out.push_back(l);
        }
        return out;
    }
    static std::vector<std::string> words(const std::string& line)
    {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string x; in >> x;) w.push_back(x);
        return w;
    }
    std::string kept_root, kept_data;
    library_fs::path root;
    int (*kept_prompt)(const char*, char*, const char*, int) = nullptr;
};
