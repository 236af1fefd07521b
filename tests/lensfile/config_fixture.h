// The lens-file tests with configuration entry: its commands installed, and the items and the
// configurations' shadows emptied after each test.
#pragma once

#include "editing/config_items.h"
#include "tests/lensfile/lens_file_fixture.h"

class ConfigFileTest : public LensFileTest {
protected:
    static void SetUpTestSuite()
    {
        LensFileTest::SetUpTestSuite();
        configuration_install();
    }
    void SetUp() override
    {
        LensFileTest::SetUp();
        configuration_install();
        flag_clear(flag::editor_drives_entry);
    }
    void TearDown() override
    {
        config_items_empty();
        config_shadows_release_all();
        LensFileTest::TearDown();
    }
};
