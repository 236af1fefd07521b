// An evaluation shared in parts of the plan's chain, as the derivative columns' workers share a
// side of a column: each part walked alone (after the other parts, in either order, from
// component values left stale by the walk before), the parts' values then put together and the
// combinations walked and combined give the whole evaluation's component values and residuals
// bit for bit, for generated error functions of transverse errors, chromatic groups, edge
// thickness and a square pupil grid on the sample lenses; and a chain that cannot be parted so
// (rays aimed at the stop, as the distortion operands' are; wide-angle aiming) is left whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "optim/error_function.h"
#include "optim/operand_plan.h"
#include "optim/opt_tables.h"
#include "tests/optim/optimiser_entry_fixture.h"

namespace {

class OperandParts : public OptimiserEntryTest {
protected:
    // The sample lens, with the lines `after` (a configuration section) after its lens data.
    static void read_sample(const char* file, const char* after = nullptr)
    {
        lens_new();
        std::string path = std::string(VK_ROOT_DIR) + "/public/len/" + file;
        if (after) {
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const size_t end = text.find("\r\nEND");
            ASSERT_NE(end, std::string::npos);
            text.insert(text.find("\r\n", end + 2) + 2, after);
            const std::filesystem::path folder = test_process_dir("operand_parts_test");
            std::filesystem::create_directories(folder);
            path = (folder / file).string();
            std::ofstream(path, std::ios::binary) << text;
        }
        ASSERT_EQ(read_lens_file_named(path.c_str(), nullptr), 0) << message_buffer_text();
        ASSERT_EQ(lens_update(nullptr), 0);
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(test_process_dir("operand_parts_test"));
        OptimiserEntryTest::TearDownTestSuite();
    }
    static bool walked_in_parts(const operand_component& c)
    {
        return c.kind == component_kind::lens || c.kind == component_kind::paraxial ||
               c.kind == component_kind::ray || c.kind == component_kind::group_start;
    }
    // What a worker's tables hold before a part: the values of some other evaluation, and
    // failed marks where a ray could not be traced there (the walk marks each ray-set
    // component both ways; nothing else marks a component failed but the evaluation's start).
    static void stale_values()
    {
        for (int j = 0; j < 2 * oprmax; j++) {
            operand_component& c = component_table[j];
            if (!walked_in_parts(c)) continue;
            c.value = 12345.678;
            if (c.kind == component_kind::ray) c.component_failed = 1;
        }
    }
};

struct evaluation {
    std::vector<double> values, residuals;
    std::vector<uint8_t> failed;
};

evaluation taken()
{
    evaluation e;
    for (int j = 0; j < 2 * oprmax; j++) {
        e.values.push_back(component_table[j].value);
        e.failed.push_back(component_table[j].component_failed);
    }
    for (int i = 0; i < oprmax; i++) e.residuals.push_back(operand_table[i].residual);
    return e;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct parts_case {
    const char* name;
    const char* lens;
    std::vector<const char*> setup;
    const char* configurations = nullptr;
};

}  // namespace

TEST_F(OperandParts, PartsPutTogetherGiveTheWholeEvaluationBitForBit)
{
    const parts_case cases[] = {
        {"triplet, transverse errors at nine field points and three wavelengths",
         "cooke_triplet.len",
         {"field_samples 9 1",
          "generate_error_function 0 1 0 1 10 0 10 10 12 1 0 1 1 1 0 1 0 0 0"}},
        {"triplet, chromatic groups and edge thickness",
         "cooke_triplet.len",
         {"field_samples 5 1", "generate_error_function 0 1 0 1 10 0 4 4 6 1 0 2 1 1 0 1 1 1 0"}},
        {"achromat, square pupil grid",
         "achromat.len",
         {"field_samples 4 1", "generate_error_function 0 1 0 4 6 0 4 4 6 1 0 1 1 1 0 1 0 0 0"}},
        {"achromat in two configurations",
         "achromat.len",
         {"field_samples 3 1", "generate_error_function 0 1 0 1 10 0 4 4 6 1 0 1 1 2 0 1 0 0 0"},
         "CFG NEW\r\nTH 2 2 8\r\nEBR 2 4\r\nEND\r\n"},
    };
    for (const parts_case& c : cases) {
        SCOPED_TRACE(c.name);
        read_sample(c.lens, c.configurations);
        ASSERT_EQ(run(c.setup), 0) << message_buffer_text();
        if (c.configurations) {
            ASSERT_EQ(plan_config_count, 2);
        }
        ASSERT_GT(oprmax, 100);
        ASSERT_EQ(eval_error_function(0), 0) << message_buffer_text();
        const evaluation whole = taken();
        int parted = 0;
        for (const int wanted : {2, 3, 4, plan_part::most}) {
            const plan_parting parting = plan_parting_for(wanted);
            if (parting.parts < 2) continue;
            parted++;
            EXPECT_LE(parting.parts, wanted);
            for (const bool backwards : {false, true}) {
                SCOPED_TRACE(std::to_string(parting.parts) + (backwards ? " backwards" : ""));
                std::vector<evaluation> parts(static_cast<size_t>(parting.parts));
                for (int k = 0; k < parting.parts; k++) {
                    const int p = backwards ? parting.parts - 1 - k : k;
                    stale_values();
                    plan_walk_part(parting, p);
                    walk_operand_components();
                    plan_walk_part(parting, plan_part::whole_chain);
                    parts[static_cast<size_t>(p)] = taken();
                }
                stale_values();
                std::vector<int> in_part(static_cast<size_t>(2 * oprmax), -1);
                for (int p = 0; p < parting.parts; p++)
                    for (const int32_t j : plan_part_components(parting, p)) {
                        // each component in one part alone
                        EXPECT_EQ(in_part[static_cast<size_t>(j)], -1) << j;
                        in_part[static_cast<size_t>(j)] = p;
                        component_table[j].value = parts[static_cast<size_t>(p)].values[j];
                        component_table[j].component_failed =
                            parts[static_cast<size_t>(p)].failed[j];
                    }
                plan_walk_part(parting, plan_part::combinations);
                walk_operand_components();
                plan_walk_part(parting, plan_part::whole_chain);
                combine_operand_components();
                const evaluation together = taken();
                EXPECT_TRUE(same_bits(together.values, whole.values));
                EXPECT_EQ(together.failed, whole.failed);
                EXPECT_TRUE(same_bits(together.residuals, whole.residuals));
                for (int j = 0; j < 2 * oprmax; j++) {
                    if (component_table[j].kind == component_kind::ray) {
                        EXPECT_GE(in_part[static_cast<size_t>(j)], 0) << j;
                    }
                }
            }
        }
        // nine, five, four and three field points leave room for more than one part
        EXPECT_GT(parted, 0);
        // the whole chain walks as before once the parts are done
        ASSERT_EQ(eval_error_function(0), 0);
        EXPECT_TRUE(same_bits(taken().residuals, whole.residuals));
    }
}

TEST_F(OperandParts, ChainsThatCannotBePartedStayWhole)
{
    read_sample("cooke_triplet.len");
    ASSERT_EQ(run({"field_samples 3 1",
                   "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0"}),
              0)
        << message_buffer_text();
    ASSERT_EQ(eval_error_function(0), 0);
    ASSERT_GT(plan_parting_for(3).parts, 1);
    // as many parts as field points at most, and one part asked for is one
    EXPECT_EQ(plan_parting_for(plan_part::most).parts, 3);
    EXPECT_EQ(plan_parting_for(1).parts, 1);
    // a ray aimed at the stop moves the reference ray of its field point
    ASSERT_NE(ray_table, nullptr);
    ray_table[0].ray_kind = 1;
    EXPECT_EQ(plan_parting_for(3).parts, 1);
    ray_table[0].ray_kind = 0;
    // wide-angle aiming keeps its aim from one field point to the next
    lens.warm = 1;
    EXPECT_EQ(plan_parting_for(3).parts, 1);
    lens.warm = 0;
    const int32_t aiming = lens.raim;
    lens.raim = aim_mode::wide_angle;
    EXPECT_EQ(plan_parting_for(3).parts, 1);
    lens.raim = aiming;
    EXPECT_GT(plan_parting_for(3).parts, 1);
    // the distortion operands' chief rays are aimed at the stop
    ASSERT_EQ(run({"generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 1 1 0 0 0"}), 0)
        << message_buffer_text();
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(plan_parting_for(3).parts, 1);
}
