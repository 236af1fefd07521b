// What the assembled program does not provide: the service-table entries that are still
// empty once every subsystem has installed its services. Each piece of work that fills an
// entry removes it from the list below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const std::vector<std::string> expected_empty = {
    "update_services.ode_surface_pair",
    "update_services.distance_between_surface_points",
};

TEST(ProgramServices, EmptyEntriesAreTheKnownGaps)
{
    program_services_install();
    const std::vector<std::string> empty = program_empty_service_entries();
    std::printf("%zu empty service entries:\n", empty.size());
    for (const std::string& e : empty) std::printf("  %s\n", e.c_str());
    EXPECT_EQ(empty, expected_empty);
}

}  // namespace
