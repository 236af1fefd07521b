// tableinfo ROOT: runs the table steps of the run-time start with VKROOT = ROOT and
// VKDATA = ROOT/private and prints what was loaded.
#include "platform/paths.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "runtime/stroke_font.h"
#include "runtime/table_files.h"

#include <cstdio>
#include <string>

// Starts the run time on one root folder and prints what the start left in its globals: folders,
// definitions, lists, font and switches. The two environment variables are set before
// `runtime_startup`, so that it runs with this root. When the start returns nonzero, the folders
// and the result are still printed and the program ends with 1 before it reads the tables.
int main(int argc, char** argv)
{
    std::string root = argc > 1 ? argv[1] : plat_program_dir();
    std::string data = plat_path_join(root, "private");
    plat_setenv("VKROOT", root.c_str());
    plat_setenv("VKDATA", data.c_str());
    int rc = runtime_startup("", nullptr, 0);
    std::printf("root directory    %s\n", root_directory.c_str());
    std::printf("data directory    %s\n", data_directory.c_str());
    std::printf("start-up result   %d\n", rc);
    if (rc) return 1;
    // Counts the codes 33 to 126, the printable ASCII characters without the blank. A glyph counts
    // when its index lies inside the word table and its first word is not 0, since a zero word
    // ends a glyph; the index is tested first, or the lookup could read past the table.
    int glyphs = 0;
    for (int c = 33; c < 127; ++c)
        if (stroke_font.glyph_index[c] < stroke_font.glyph_words.size() &&
            stroke_font.glyph_words[stroke_font.glyph_index[c]] != 0)
            ++glyphs;
    std::printf("messages          %d entries\n", msg_table_highest() + 1);
    std::printf("commands          %zu descriptors, %d names\n", rt_defs.descriptors.size(),
                name_index_count(rt_defs.command_names));
    std::printf("symbols           %d\n", symbol_count());
    std::printf("constants         %zu\n", rt_defs.constants.size());
    std::printf("conditions        %d\n", cond_count());
    std::printf("global items      %u\n", rt_defs.global_count);
    std::printf("compiled funcs    %zu\n", rt_defs.functions.size());
    std::printf("work area         %u bytes\n", rt_defs.work_area_size);
    std::printf("code area         %u bytes\n", rt_defs.code_area_size);
    std::printf("lists             %d\n", list_table_count());
    std::printf("stroke font       %zu glyph words, %d printable glyphs, %zu symbol bytes\n",
                stroke_font.glyph_words.size(), glyphs, stroke_font.symbol_bytes.size());
    std::printf("start-up switches %d\n", system_menu_flag_count);
    std::printf("help command      %d\n", help_command_number);
    return 0;
}
