// The shipped definitions: every argument of every command says what it means, so that help
// and the console's prompt for a missing argument can say it; and a few commands' meanings
// read as the arguments of their handlers do.
#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Starts the runtime once for the whole suite and reads the loaded definitions without changing
// them. One test walks each named command and collects the arguments whose meaning text is empty;
// the other looks up a few commands by name and compares how their meanings begin. Both pick the
// text source by the argument's symbol, since an open list has symbol 0 and its text comes from
// argument_meaning_text instead of help_argument_meaning.
class ShippedMeanings : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::string data = test_process_dir("vk_shipped_meanings").string();
        ASSERT_EQ(headless_start({.data = data}), 0);
    }
};

TEST_F(ShippedMeanings, EveryArgumentOfEveryCommandHasAMeaning)
{
    std::vector<std::string> missing;
    int arguments = 0;
    for (int n = 0; n < int(rt_defs.descriptors.size()); ++n) {
        const char* named = command_name(n);
        // Numbers without a name are skipped, as there is no command to report for them.
        if (!named || !*named) continue;
        const std::string name = named;
        const command_descriptor& d = rt_defs.descriptors[size_t(n)];
        for (int i = 0; i < d.argument_count; ++i) {
            ++arguments;
            if (command_arg_symbol(n, i) == 0) {
                // an open list: its first position at least
                if (argument_meaning_text(n, i).empty())
                    missing.push_back(name + " (any number of values)");
                // An open list ends the walk: the positions after its first one are neither
                // counted nor required to have a meaning.
                break;
            }
            if (help_argument_meaning(n, i).empty())
                missing.push_back(name + " argument " + std::to_string(i + 1));
        }
    }
    // Guards against an empty pass: with no definitions loaded, nothing would be missing either.
    EXPECT_GT(arguments, 3000);
    std::string shown;
    // At most 40 entries are written out, but the message still gives the full count.
    for (size_t i = 0; i < missing.size() && i < 40; ++i) shown += "\n  " + missing[i];
    EXPECT_TRUE(missing.empty()) << missing.size() << " arguments without a meaning:" << shown;
}

// Returns the lowest number whose name matches exactly, case included, or -1 when there is none.
int command_named(const std::string& name)
{
    for (int n = 0; n < int(rt_defs.descriptors.size()); ++n)
        if (const char* named = command_name(n); named && name == named) return n;
    return -1;
}

struct meaning_check {
    const char* command;
    std::initializer_list<const char*> starts;  // the first words of each argument's meaning
};

TEST_F(ShippedMeanings, TheMeaningsOfSomeCommandsSayWhatTheirHandlersRead)
{
    const meaning_check checks[] = {
        {"psf_array",
         {"Wavelengths: 1 all (when the lens has two or more), 0 one", "Wavelength number",
          "Grid size, rounded down to a power of two", "Pupil samples across the pupil"}},
        {"monte_carlo",
         {"Trials (below 1: 25)", "Distribution of the deviates: 0 uniform, 1 truncated Gaussian",
          "Draw the plot of the trials", "Write a lens file per trial and the report file",
          "Seed of the random deviates"}},
        {"dxf_output",
         {"View code: 1 the default section, 2 the plan view", "Surfaces: 1 every surface",
          "Draw the object, image and dummy surfaces too", "First surface", "Last surface",
          "Name of the DXF file"}},
        {"report_mtf_page", {"Highest frequency in cycles per mm", "Points of the curves"}},
        {"ray_analysis_window",
         {"Form: 0 the y-fan listing, 1 the x-fan listing, 2 ray intercepts",
          "Kind of the listing (forms 0, 1)", "Wavelengths (forms 2 to 5 and 7)",
          "Components of the ray intercepts (form 2)", "Lower end of fy", "Upper end of fy",
          "Lower end of fx", "Upper end of fx", "Offset of the other pupil coordinate", "Scale",
          "Abscissa scale", "Rays of each fan", "Plot the fans against the ray slopes"}},
    };
    for (const meaning_check& check : checks) {
        SCOPED_TRACE(check.command);
        const int n = command_named(check.command);
        // Stops the test here on an unknown name, before -1 could be used as a command number.
        ASSERT_GE(n, 0);
        int i = 0;
        // Only the listed positions are compared, so a command may have further arguments that go
        // unchecked.
        for (const char* start : check.starts) {
            // an open list (report_mtf_page) keeps its positions' meanings without symbols
            const std::string meaning = command_arg_symbol(n, i) == 0 ? argument_meaning_text(n, i)
                                                                      : help_argument_meaning(n, i);
            // rfind from position 0 can match only at the start, so 0 means the meaning begins
            // with these words; a later occurrence does not count.
            EXPECT_EQ(meaning.rfind(start, 0), 0u) << "argument " << i + 1 << ": " << meaning;
            ++i;
        }
    }
}

}  // namespace
