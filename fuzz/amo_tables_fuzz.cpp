// Fuzz target: the readers of the ".amo" table files. The first byte chooses the table, the
// rest replaces that table in a scratch installation whose other tables are the built ones;
// then the run time's table steps run as at start-up, and every record the loaded tables
// describe (messages, compiled functions, lists, command texts) is read once.
#include "fuzz/fuzz_support.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "tests/support/headless_start.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* table_names[] = {"vkrtmsgs.amo", "vkrtdefs.amo", "vkmacode.amo",
                                       "vkalists.amo", "vkctable.amo", "vkgsfont.amo"};
constexpr int table_name_count = int(std::size(table_names));

std::vector<uint8_t> read_all(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Closes every table and forgets what was loaded, as before the first start.
void reset_tables()
{
    msg_close();
    list_close();
    macode_close();
    command_record_invalidate();
    rt_defs = runtime_definitions{};
    system_menu_flag_count = -1;
    table_choice_flags = 0;
    rtdefs_directory = -1;
}

void load_everything()
{
    if (amo_init_dirs() != 0) return;
    if (msg_open() != 0) return;
    const int highest = msg_table_highest();
    for (int n = -highest; n <= 0; n += 97) message_text(n);
    if (load_runtime_definitions(0) != 0) return;
    if (macode_open() == 0) {
        std::vector<uint8_t> area;
        for (auto& f : rt_defs.functions) {
            if (f.code_length <= 0) continue;
            area.assign(size_t(f.code_length) + 16, 0);
            code_block_load(f, area, 0);
        }
    }
    if (list_open(0) == 0)
        for (int n = 0; n < list_table_count(); ++n) list_load(n);
    const int commands = int(rt_defs.descriptors.size());
    for (int n = 0; n < commands && n < int(command_record_capacity); ++n) read_command_record(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        const fs::path r = fuzz::scratch() / "amo_root";
        fuzz::copy_built_tables(r);
        fs::create_directories(fuzz::scratch() / "amo_data/bin/amo");
        headless_environment(
            {.data = fuzz::scratch() / "amo_data", .root = r.string(), .report = headless_quiet});
        return r;
    }();
    static std::vector<std::vector<uint8_t>> originals = [] {
        std::vector<std::vector<uint8_t>> all;
        for (const char* name : table_names) all.push_back(read_all(root / "bin/amo" / name));
        return all;
    }();
    if (size == 0) return 0;
    const int which = data[0] % table_name_count;
    const fs::path target = root / "bin/amo" / table_names[which];
    fuzz::write_file(target, data + 1, size - 1);
    reset_tables();
    load_everything();
    reset_tables();
    const auto& original = originals[size_t(which)];
    fuzz::write_file(target, original.data(), original.size());
    return 0;
}
