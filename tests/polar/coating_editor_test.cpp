// The coating library's catalogues and name lists, and the coating command editor, on library
// files in a private root. The expected file texts are written out by hand from the formats.
#include "tests/polar/library_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "polar/library/coating_catalogue.h"
#include "polar/library/coating_editor.h"
#include "polar/library/coating_files.h"
#include "polar/library/coating_table.h"
#include "polar/install.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/table_files.h"

namespace {

using CoatingEditorTest = LibraryTest;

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

TEST_F(CoatingEditorTest, SixMaterialNamesALine)
{
    std::string file = "6.2 Thin film material data\n";
    for (const char* n : {"G", "F", "E", "D", "C", "B", "A"}) {
        char header[32];
        std::snprintf(header, sizeof header, "%-10s 1\n0.5 1.5 0\n", n);
        file += header;
    }
    write(film_material_file_name, file);
    ASSERT_EQ(run1("list_film_materials 0"), 0) << message_buffer_text();
    const auto lines = block_from("Film materials in the library:");
    ASSERT_EQ(lines.size(), 2u) << all_lines();
    EXPECT_EQ(words(lines[0]), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(words(lines[1]), (std::vector<std::string>{"G"}));  // ended by its line end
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
    std::filesystem::remove(root / "bin" / "glc" / coating_file_name);
    EXPECT_EQ(coating_names(), -2814);
    // A library that is not there lists as empty, says where the first save puts it, and
    // writes nothing.
    entry_errors().clear();
    entry_lines().clear();
    ASSERT_EQ(run1("list_coating_library 0"), 0) << message_buffer_text();
    EXPECT_TRUE(entry_errors().empty());
    const std::string where = (root / "bin" / "glc" / coating_file_name).string();
    EXPECT_NE(all_lines().find("No coatings yet: the first one saved creates " + where + "."),
              std::string::npos)
        << all_lines();
    EXPECT_FALSE(std::filesystem::exists(where));
    std::filesystem::remove(root / "bin" / "glc" / film_material_file_name);
    entry_lines().clear();
    ASSERT_EQ(run1("list_film_materials 0"), 0) << message_buffer_text();
    EXPECT_NE(all_lines().find("No film materials yet: the first one saved creates " +
                               (root / "bin" / "glc" / film_material_file_name).string()),
              std::string::npos)
        << all_lines();
    EXPECT_TRUE(std::filesystem::is_empty(root / "bin" / "glc"));
    EXPECT_FALSE(std::filesystem::exists(root / "data"));
}

TEST_F(CoatingEditorTest, AnEditedCoatingIsSavedWithoutItsEmptyLayers)
{
    answer_yes = true;  // the question of coating_edit_end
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
