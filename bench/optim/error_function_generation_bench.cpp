// Speed of a user weight function as the quadrature rules of the error-function generation
// call it: one evaluation through the pupil hook (the call compiled once, run with a new
// argument each time) from inside a command, as the generator's commands run it, a whole
// 10-node rule on it, and for comparison one iteration of the command language's loop
// benchmark (the same loop text over the same kind of variables).
#include <benchmark/benchmark.h>

#include "bench/rates.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "optim/error_function_generation.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_command_line.h"
#include "runtime/qdl_compiler.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int evaluation_slot = 390, evaluations_per_command = 100000;
double evaluation_sum = 0.0;

// The command that evaluates the weight function at many radii.
int evaluate_many()
{
    double r = 0.0, sum = 0.0;
    for (int k = 0; k < evaluations_per_command; k++) {
        sum += pupil_weight_radial(r);
        r = r < 1.0 ? r + 1e-3 : 0.0;
    }
    evaluation_sum = sum;
    return 0;
}

// The command that builds the 10-node rule.
int build_rule()
{
    double nodes[11], weights[11];
    weight_functions_forget();
    return weighted_quadrature_rule(1, pupil_weight_radial, 0.0, 1.0, 10, 1e-11, nodes, weights);
}

// Tables of their own in a temporary root: the program variables a (100 doubles), i and x
// (ints) and the weight function w.
bool start_runtime()
{
    static int started = -1;
    if (started >= 0) return started == 1;
    started = 0;
    const fs::path root = test_process_dir("vk_errgen_bench");
    fs::create_directories(root / "root/bin/amo");
    fs::create_directories(root / "data/bin/amo");
    definitions_image image;
    image.code_area_size = 65536;
    image.work_area_size = 8000;
    for (const char* name : {"open_list", "plain_value"}) {
        symbol_record s;
        s.kind = 1;
        s.name_offset = static_cast<uint16_t>(image.text_block.size());
        image.text_block.insert(image.text_block.end(), name, name + std::strlen(name) + 1);
        image.symbols.push_back(s);
    }
    global_item_source array, scalar;
    array.bytes = {0, 100, 0, 0};
    array.bytes.resize(4 + 8 * 100, 0);
    scalar.bytes.assign(8, 0);
    image.globals = {array, scalar, scalar};
    image.program_slots = {0x12, 0, 0, 1, 0x11, 0, 1, 0, 0x11, 0, 2, 0};
    image.program_names = program_index_build({"a", "i", "x"});
    image.descriptors.resize(3);
    for (int k = 1; k <= 2; k++)
        image.descriptors[static_cast<size_t>(k)].handler =
            static_cast<int16_t>(evaluation_slot + k - 1);
    image.command_names = name_index_build({{"evaluate_many", 1}, {"build_rule", 2}});
    command_table_install(evaluation_slot, evaluate_many);
    command_table_install(evaluation_slot + 1, build_rule);
    std::vector<uint8_t> code, defs;
    std::string errors;
    if (qdl_build_library(image, {{"w.qdl", "double w(double r) { return 1 + r * r; }\n"}}, code,
                          errors) != 0 ||
        definitions_encode(image, defs) != 0)
        return false;
    const std::string amo = (root / "root/bin/amo").string();
    if (table_write_file(amo + "/vkrtdefs.amo", defs) != 0 ||
        table_write_file(amo + "/vkmacode.amo", code) != 0)
        return false;
    for (const char* t : {"vkrtmsgs.amo", "vkalists.amo", "vkgsfont.amo"})
        fs::copy_file(std::string(VK_ROOT_DIR) + "/bin/amo/" + t, amo + "/" + t,
                      fs::copy_options::overwrite_existing);
    if (headless_start(
            {.data = root / "data", .root = (root / "root").string(), .report = headless_quiet}) !=
        0)
        return false;
    runtime_ready = 1;
    static opt_conditions_record conditions{};
    std::strcpy(conditions.file_names[weight_function::pupil], "w");
    lens.opt_conditions = &conditions;
    // the user function must be what runs: r (1 + r^2), not the default r
    if (pupil_weight_radial(0.5) != 0.625) return false;
    started = 1;
    return true;
}

void BM_WeightFunctionEvaluation(benchmark::State& state)
{
    if (!start_runtime()) {
        state.SkipWithError("the run time did not start");
        return;
    }
    weight_functions_forget();
    for (auto _ : state) benchmark::DoNotOptimize(run_command_line("evaluate_many"));
    state.SetItemsProcessed(state.iterations() * evaluations_per_command);
    label_rates(state, false);
}
BENCHMARK(BM_WeightFunctionEvaluation);

void BM_TenNodeRuleOnTheWeightFunction(benchmark::State& state)
{
    if (!start_runtime()) {
        state.SkipWithError("the run time did not start");
        return;
    }
    double nodes[11], weights[11];
    for (auto _ : state) {
        weight_functions_forget();
        benchmark::DoNotOptimize(
            weighted_quadrature_rule(1, pupil_weight_radial, 0.0, 1.0, 10, 1e-11, nodes, weights));
    }
}
BENCHMARK(BM_TenNodeRuleOnTheWeightFunction)->Unit(benchmark::kMillisecond);

// The loop of the run time's benchmark: one item is one iteration of its body.
void BM_QdlLoopIteration(benchmark::State& state)
{
    if (!start_runtime()) {
        state.SkipWithError("the run time did not start");
        return;
    }
    const char* loop = "x = 0; for (i = 0; i < 10000; i++) { a[i % 100] = i * 0.5; x += i % 7 }";
    for (auto _ : state) benchmark::DoNotOptimize(run_command_line(loop));
    state.SetItemsProcessed(state.iterations() * 10000);
    label_rates(state, false);
}
BENCHMARK(BM_QdlLoopIteration);

}  // namespace
