// What the assembled program does not provide: the service-table entries that are still
// empty once every subsystem has installed its services. Each piece of work that fills an
// entry removes it from the list below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "lens/editing_services.h"
#include "lens/surface_record.h"
#include "optim/field_point_sheet.h"
#include "lens/global_access.h"
#include "lens/global_table.h"
#include "lens/optimisation_services.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "runtime/user_database.h"
#include "runtime/user_database_commands.h"

namespace {

namespace fs = std::filesystem;

// The program's own sources: every file of the subsystem folders (not the tests, benchmarks,
// fuzz targets or the extension libraries, which stand in for callers of their own), with its
// path below the source folder.
std::vector<std::pair<std::string, std::string>> program_sources(const char* extension)
{
    const fs::path root = VK_SOURCE_DIR;
    const std::set<std::string> not_program = {"tests", "bench", "fuzz", "extlib", "build",
                                               "tools", "data",  "docs", "cmake"};
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name[0] == '.' || not_program.count(name) ||
            name.rfind("build", 0) == 0)
            continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path())) {
            if (!e.is_regular_file() || e.path().extension() != extension) continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            files.emplace_back(fs::relative(e.path(), root).string(), text.str());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const std::vector<std::string> expected_empty = {
    // the console front end's, which it fills when it is installed (before the program's
    // installs, and not in this test): a display front end asks again
    "argument_prompt_service.answer_unusable",
    // empty by design: the run time's own OK/Cancel box asks veskapp's questions (the
    // annealing program answers them with Cancel)
    "message_output_service.question_box",
    // empty by design: the drawing layer has no batch of drawing calls to limit
    "graphic_window_service.batch_limit",
    // the annealing program's own: veskapp's engine prints through the text output
    "asa_service.print",
};

TEST(ProgramServices, EmptyEntriesAreTheKnownGaps)
{
    program_services_install();
    const std::vector<std::string> empty = program_empty_service_entries();
    std::printf("%zu empty service entries:\n", empty.size());
    for (const std::string& e : empty) std::printf("  %s\n", e.c_str());
    EXPECT_EQ(empty, expected_empty);
}

// A service table is filled one way: fill_given with named entries, which neither clears the
// entries of the table's other owners nor lets an entry land in another's place. The test lists
// every fill of the program's sources and finds no entry assigned by itself, no table assigned
// whole and no fill by position. (Clearing an entry or a table, = nullptr or = {}, is no fill.)
TEST(ProgramServices, EveryServiceTableIsFilledOneWay)
{
    const std::regex entry_assigned(R"(\b(\w+_service|frame_output_sink)\.\w+\s*=\s*([^=\s]\S*))");
    const std::regex table_assigned(R"(\b(\w+_service)\s*=\s*\w*\{\s*([^}\s]))");
    const std::regex fill(R"(\bfill_given\(\s*(\w+),\s*\w*\{\s*(\S))");
    int fills = 0, files = 0;
    for (const auto& [path, text] : program_sources(".cpp")) {
        int here = 0;
        for (auto m = std::sregex_iterator(text.begin(), text.end(), fill);
             m != std::sregex_iterator(); ++m) {
            EXPECT_EQ((*m)[2].str(), ".") << path << ": " << (*m)[1] << " is filled by position";
            ++here;
        }
        for (auto m = std::sregex_iterator(text.begin(), text.end(), entry_assigned);
             m != std::sregex_iterator(); ++m)
            if ((*m)[2].str().rfind("nullptr", 0) != 0)
                ADD_FAILURE() << path << ": an entry of " << (*m)[1] << " is assigned by itself";
        for (auto m = std::sregex_iterator(text.begin(), text.end(), table_assigned);
             m != std::sregex_iterator(); ++m)
            ADD_FAILURE() << path << ": " << (*m)[1] << " is assigned whole";
        if (here) std::printf("  %3d  %s\n", here, path.c_str());
        fills += here;
        files += here > 0;
    }
    std::printf("%d service-table fills in %d files, each by fill_given\n", fills, files);
    EXPECT_GT(fills, 100);
}

// The installs register the lister of every table the headers declare, so that the list of
// empty entries cannot miss a table.
TEST(ProgramServices, EveryDeclaredListerIsRegistered)
{
    program_services_install();
    const std::regex lister(R"(\bvoid (\w+_empty)\(std::vector<std::string>& ?\w*\);)");
    std::vector<std::string> declared;
    for (const auto& [path, text] : program_sources(".h"))
        for (auto m = std::sregex_iterator(text.begin(), text.end(), lister);
             m != std::sregex_iterator(); ++m)
            declared.push_back((*m)[1].str());
    ASSERT_GT(declared.size(), 60u);
    EXPECT_EQ(registered_service_lister_count(), declared.size());
    // Installed again, nothing is registered twice.
    program_services_install();
    EXPECT_EQ(registered_service_lister_count(), declared.size());
}

// A call into another subsystem goes through a service table; a function pointer that a header
// declares outside the tables says in the comment above it why it stays one ("a test seam" or
// "a plain pointer"), so that a new hook cannot slip in beside the tables unexplained.
TEST(ProgramServices, EveryHookOutsideTheTablesSaysWhyItStays)
{
    // the abort poll of the long computations, owned by its own rework
    const std::set<std::string> owned_elsewhere = {"poll_abort_key"};
    const std::regex pointer(R"(^extern [^;(]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    const std::regex alias(R"(^using (\w+) = [^;(]*\(\s*\*\s*\)\s*\()");
    const std::regex reason(R"(test seam|plain pointer)", std::regex::icase);
    int hooks = 0;
    for (const auto& [path, text] : program_sources(".h")) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::set<std::string> aliases;
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_search(line, m, alias)) aliases.insert(m[1]);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string name;
            if (std::regex_search(lines[i], m, pointer)) {
                name = m[1];
            } else if (lines[i].rfind("extern ", 0) == 0) {
                std::istringstream words(lines[i].substr(7));
                std::string type, variable;
                words >> type >> variable;
                // (an array of them is a table: the command table's slots)
                if (!aliases.count(type) || variable.find('[') != std::string::npos) continue;
                name = variable.substr(0, variable.find(';'));
            } else {
                continue;
            }
            ++hooks;
            if (owned_elsewhere.count(name)) continue;
            // the comment block above the declaration, past the alias the declaration uses
            std::size_t k = i;
            while (k > 0 && lines[k - 1].rfind("using ", 0) == 0) --k;
            std::string comment;
            while (k > 0 && lines[k - 1].rfind("//", 0) == 0)
                comment = lines[--k].substr(2) + comment;
            EXPECT_TRUE(std::regex_search(comment, reason))
                << path << ": " << name
                << " is a function pointer outside the service tables; move it into its owner's "
                   "table or say in the comment above it why it stays a plain pointer";
        }
    }
    std::printf("%d function pointers outside the service tables\n", hooks);
    EXPECT_GT(hooks, 5);
}

// Every one of the 619 variables has the storage its class gives it, and a variable whose value
// another part of the program keeps reads that part's own storage, not a copy of it.
TEST(ProgramServices, EveryBuiltInVariableReadsWhatTheProgramHolds)
{
    program_services_install();
    globaldata_bind_lens();
    const std::map<int, const void*> owners = {
        {gv_cursnbr, &cursnbr},
        {gv_error_handler, dispatcher.error_handler},
        {gv_varnbr, &varnbr},
        {gv_oprnbr, &oprnbr},
        {gv_oprmax, &oprmax},
        {gv_raynbr, &raynbr},
        {gv_fptnbr, &fptnbr},
        {gv_raymax, &raymax},
        {gv_fptmax, &fptmax},
        {gv_sdsnbr, &sdsnbr},
        {gv_trr_fbx, &trr_fbx},
        {gv_trr_fby, &trr_fby},
        {gv_trr_fbz, &trr_fbz},
        {gv_trr_fxrf, &trr_fxrf},
        {gv_trr_fyrf, &trr_fyrf},
        {gv_trr_fds, &trr_fds},
        {gv_trr_fpt, &trr_fpt},
        {gv_dbcbfct, user_db.callback_function.text},
        {gv_dbtitle, user_db.title.text},
        {gv_dbenv, &user_db.state},
        {gv_command_argument_database, command_argument_database.text},
        {gv_imsnbr, &lens.imsnbr},
        {gv_ebr, &lens.ebr},
        {gv_cfg, &lens.cfg},
        {gv_numw, &lens.numw},
        {gv_fptssopen, &fptssopen},
    };
    int walked = 0;
    for (int n = 0; n < GLOBALDATA_COUNT; ++n, ++walked) {
        SCOPED_TRACE(globaldata_name(n));
        const void* address = globaldata_table[n].address;
        switch (globaldata_storage_of(n)) {
        case globaldata_storage::fixed:
        case globaldata_storage::bound_lens:
            EXPECT_NE(address, nullptr);
            EXPECT_EQ(globaldata_address_hook(n, 0, 0), address);
            break;
        case globaldata_storage::per_call:
            EXPECT_EQ(address, nullptr);  // bound only while a procedure runs
            break;
        case globaldata_storage::computed: EXPECT_EQ(address, nullptr); break;
        }
        if (const auto o = owners.find(n); o != owners.end()) {
            EXPECT_EQ(address, o->second);
        }
    }
    EXPECT_EQ(walked, 619);
    // A set through the variable is what the program works with.
    *static_cast<int32_t*>(globaldata_table[gv_fptnbr].address) = 7;
    *static_cast<double*>(globaldata_table[gv_trr_fby].address) = 0.5;
    EXPECT_EQ(fptnbr, 7);
    EXPECT_EQ(trr_fby, 0.5);
    fptnbr = 1;
    trr_fby = 0.0;
}

}  // namespace
