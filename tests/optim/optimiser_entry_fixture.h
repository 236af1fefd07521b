// The lens-entry set-up with the optimiser's commands and tables, for tests that run the
// optimiser's commands in this process.
#pragma once

#include "optim/install.h"
#include "optim/opt_tables.h"
#include "tests/editing/entry_fixture.h"

class OptimiserEntryTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        optimiser_install();
    }
    static void TearDownTestSuite()
    {
        opt_tables_release();
        EntryTest::TearDownTestSuite();
    }
};
