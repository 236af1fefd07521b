// Shared set-up of the lens tests: one lens allocated for the test program, a new lens
// before every test, and the message numbers that reached the error report.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lens/analysis_services.h"
#include "lens/coating_services.h"
#include "lens/editing_services.h"
#include "lens/evaluation_marks.h"
#include "lens/glass_catalog.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/procedure_binding.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "tests/support/test_lens.h"
#include "tolerance/data/tolerance_record.h"

inline std::vector<std::string>& reported_texts()
{
    static std::vector<std::string> texts;
    return texts;
}

class LensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report_error_sink = [](int, const char* text) { reported_texts().push_back(text); };
        ASSERT_EQ(lens_alloc(), 0);
    }
    static void TearDownTestSuite()
    {
        lens_storage_release();
        // The used-glass table lives for the whole program; the tests give it back so that
        // the leak checker sees only what the lens code itself leaves behind.
        used_glass_release_tables();
        for (used_glass_record& r : used_glasses) {
            delete[] r.rn;
            delete[] r.transmittance;
        }
        used_glasses.clear();
        used_glasses.shrink_to_fit();
    }
    void SetUp() override
    {
        lens_new();
        reported_texts().clear();
    }

    // A lens of `count` refracting surfaces: surface i has curvature 0.01 i and thickness i.
    static void make_lens(int count)
    {
        lens_new();
        test_lens_builder b(no_medium);
        for (int i = 1; i <= count; i++)
            b.surface().curvature(0.01 * i).thickness(i).aperture(10.0 + i);
    }
    // For lenses without glass: a medium asked for fails the test.
    static void no_medium(int s, double)
    {
        ADD_FAILURE() << "no medium is set up for surface " << s;
    }
};

// A zeroed record from the memory helpers, owned by the lens once attached.
template <typename T>
T* new_record()
{
    T* r = static_cast<T*>(mem_alloc_array(1, sizeof(T)));
    std::memset(static_cast<void*>(r), 0, sizeof(T));
    return r;
}
