// The coating library's catalogues and name lists, and the coating command editor, on library
// files in a private root. The expected file texts are written out by hand from the formats.
#include "tests/polar/polar_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "polar/coating_catalogue.h"
#include "polar/coating_editor.h"
#include "polar/coating_files.h"
#include "polar/coating_table.h"
#include "polar/install.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/table_files.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CoatingEditorTest : public PolarTest {
protected:
    void SetUp() override
    {
        PolarTest::SetUp();
        kept_root = root_directory;
        root = fs::temp_directory_path() / ("vk_coating_editor_" + std::to_string(::getpid()));
        fs::create_directories(root / "bin" / "glc");
        root_directory = root.string();
        write(film_material_file_name,
              "6.2 Thin film material data\nb          1\n0.5 1.5 0\nA          1\n0.5 1.6 0\n"
              "1X         2\n0.4 1.7 0\n0.6 1.65 0.001\na          1\n0.5 1.4 0\n");
        write(coating_file_name,
              "6.2 Multilayer coatings\nMUL ZED\nMRW 0.55\nMTH QWT\nMLO ITS\nMNL 1\nLTH 1\n"
              "LIN 1.38 0\n\nMUL ALPHA\nMRW 0.5\nMTH MU\nMLO STI\nMNL 2\nLTH 0.1\nLMT 1x\n"
              "LTH 0.2\nLIN 2.1 0.01\n\nMUL MID\nMRW 0.6\nMTH OPT\nMLO ITS\nMNL 0\n");
        polar_install();
        kept_prompt = prompt_argument_hook;
    }
    void TearDown() override
    {
        if (flag_test(coating_editor_flag)) run1("coating_edit_end");
        prompt_argument_hook = kept_prompt;
        root_directory = kept_root;
        fs::remove_all(root);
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
    std::string kept_root;
    fs::path root;
    int (*kept_prompt)(const char*, char*, const char*, int) = nullptr;
};

}  // namespace

TEST_F(CoatingEditorTest, CataloguesSortByByteValue)
{
    ASSERT_EQ(run1("list_film_materials 0"), 0) << message_buffer_text();
    auto lines = block_from("Film materials in the library:");
    ASSERT_EQ(lines.size(), 1u) << all_lines();
    EXPECT_EQ(words(lines[0]), (std::vector<std::string>{"1X", "A", "a", "b"}));
    // The full fields: ten characters and two blanks each.
    EXPECT_EQ(lines[0].substr(0, 24), "1X          A           ");
    entry_lines().clear();
    ASSERT_EQ(run1("list_coating_library 0"), 0) << message_buffer_text();
    lines = block_from("Coatings in the library:");
    ASSERT_EQ(lines.size(), 2u) << all_lines();  // two names a line, a line end after the last
    EXPECT_EQ(words(lines[0]), (std::vector<std::string>{"ALPHA", "MID"}));
    EXPECT_EQ(words(lines[1]), (std::vector<std::string>{"ZED"}));
    // One entry each.
    entry_lines().clear();
    ASSERT_EQ(run1("list_film_materials 1 1x"), 0) << message_buffer_text();
    lines = block_from("Film material 1X");
    ASSERT_GE(lines.size(), 3u) << all_lines();
    EXPECT_EQ(words(lines[2]), (std::vector<std::string>{"2", "0.600000", "1.650000", "0.001000"}));
    entry_lines().clear();
    ASSERT_EQ(run1("list_coating_library 1 alpha"), 0) << message_buffer_text();
    const std::string all = all_lines();
    EXPECT_NE(all.find("micrometres"), std::string::npos) << all;
    EXPECT_NE(all.find("substrate to incidence side"), std::string::npos) << all;
    EXPECT_NE(all.find("1X"), std::string::npos) << all;
    EXPECT_NE(run1("list_coating_library 1 nothing"), 0);
}

TEST_F(CoatingEditorTest, NameListsAndAnEmptyLibrary)
{
    ASSERT_EQ(film_material_names(), 0);
    ASSERT_EQ(current_list_count, 4);
    EXPECT_STREQ(list_item_names[0], "1X");  // trailing blanks cut
    EXPECT_STREQ(list_item_names[3], "b");
    ASSERT_EQ(coating_names(), 0);
    ASSERT_EQ(current_list_count, 3);
    EXPECT_STREQ(list_item_values[0], "ALPHA");
    write(film_material_file_name, "6.2 Thin film material data\n");
    EXPECT_EQ(film_material_names(), -2813);
    EXPECT_EQ(current_list_count, 0);
    entry_lines().clear();
    ASSERT_EQ(run1("list_film_materials 0"), 0);
    EXPECT_TRUE(block_from("Film materials in the library:").empty()) << all_lines();
    fs::remove(root / "bin" / "glc" / coating_file_name);
    EXPECT_EQ(coating_names(), -2814);
    entry_errors().clear();
    EXPECT_NE(run1("list_coating_library 0"), 0);
    ASSERT_EQ(entry_errors().size(), 1u);
    EXPECT_NE(entry_errors()[0].find("coating library"), std::string::npos) << entry_errors()[0];
}

TEST_F(CoatingEditorTest, AnEditedCoatingIsSavedWithoutItsEmptyLayers)
{
    prompt_argument_hook = [](const char*, char* answer, const char*, int) {
        std::strcpy(answer, "Yes");
        return 0;
    };
    ASSERT_EQ(run({"coating_edit 0 ar1", "lin 1.38 0", "lth 1", "coating_goto_layer 30"}), 0)
        << message_buffer_text();
    EXPECT_TRUE(flag_test(coating_editor_flag));
    EXPECT_EQ(coating_editor.layer_count, 30);
    EXPECT_GE(coating_editor.rows.size(), 30u);
    const std::string all = all_lines();
    EXPECT_NE(all.find("\nLIN     1.380000"), std::string::npos) << all;
    EXPECT_NE(all.find("\nLTH     1.000000"), std::string::npos) << all;
    // Layer 0 is refused and nothing changes.
    EXPECT_NE(run1("coating_goto_layer 0"), 0);
    EXPECT_EQ(coating_editor.current_layer, 29);
    EXPECT_NE(run1("coating_goto_layer 10001"), 0);
    EXPECT_EQ(coating_editor.layer_count, 30);
    // A material that is not in the library leaves the layer as it was.
    EXPECT_NE(run1("lmt nosuch"), 0);
    EXPECT_EQ(coating_editor.rows[29].kind, 10);
    ASSERT_EQ(run1("coating_edit_end"), 0) << message_buffer_text();
    EXPECT_FALSE(flag_test(coating_editor_flag));
    EXPECT_TRUE(coating_editor.rows.empty());
    const std::string file = library(coating_file_name);
    EXPECT_NE(file.find("\n\nMUL AR1                             \nMRW 0.58756\nMTH QWT\nMLO "
                        "ITS\nMNL 1\nLTH 1.0\nLIN 1.38 0.0\n"),
              std::string::npos)
        << file;
    // Read back through the editor: edit it, a material layer next, saved again.
    ASSERT_EQ(
        run({"coating_edit 1 AR1", "coating_next_layer", "lmt a", "lth 0.5", "coating_edit_end"}),
        0)
        << message_buffer_text();
    EXPECT_NE(library(coating_file_name).find("MNL 2\nLTH 1.0\nLIN 1.38 0.0\nLTH 0.5\nLMT A   "),
              std::string::npos)
        << library(coating_file_name);
    // With the editor closed the layer commands touch nothing.
    EXPECT_NE(run1("lth 3"), 0);
    EXPECT_NE(run1("coating_next_layer"), 0);
    // Delete.
    ASSERT_EQ(run1("coating_edit 2 ar1"), 0) << message_buffer_text();
    EXPECT_EQ(library(coating_file_name).find("AR1"), std::string::npos);
    EXPECT_NE(run1("coating_edit 2 ar1"), 0);
}
