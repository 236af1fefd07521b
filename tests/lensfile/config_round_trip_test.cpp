// Configuration data through the lens file: the items are written in the configuration
// section and read back into the same table, and the configurations give the lens the same
// values after the round trip (two singlets whose focal lengths follow from paraxial
// matrices: gap 10 gives EFL 28.4689, gap 30 gives 37.2188).
#include "editing/config_items.h"
#include "lens/config_select.h"
#include "tests/lensfile/config_items_text.h"
#include "tests/lensfile/lens_file_fixture.h"

namespace {

class ConfigRoundTrip : public LensFileTest {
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
    static double efl_of(int configuration)
    {
        EXPECT_EQ(config_select(configuration, nullptr), 0);
        entry_lines().clear();
        EXPECT_EQ(run1("first_order 0 1 1 0"), 0) << message_buffer;
        for (const std::string& l : entry_lines()) {
            const size_t at = l.find("EFL");
            if (at != std::string::npos) return std::strtod(l.c_str() + at + 3, nullptr);
        }
        ADD_FAILURE() << "no EFL line";
        return 0.0;
    }
};

TEST_F(ConfigRoundTrip, ItemsAndTheirConfigurationsComeBackFromTheFile)
{
    ASSERT_EQ(run({"nxt",
                   "rd 50",
                   "th 5",
                   "gla X 1.5168",
                   "nxt",
                   "rd -50",
                   "th 10",
                   "nxt",
                   "rd 50",
                   "th 5",
                   "gla X 1.5168",
                   "nxt",
                   "rd -50",
                   "th 20",
                   "nxt",
                   "wv 0.5876 0.4861 0.6563",
                   "configuration_edit new",
                   "TH 2 2 30",
                   "AD 1 2 0.001",
                   "WV2 3 0.55",
                   "ASP 3 3 ISR 6",
                   "GLA 1 3 AIR",
                   "EBR 2 4",
                   "END"}),
              0)
        << message_buffer;
    update();
    const std::string before = config_items_text();
    ASSERT_EQ(lens.config_item_count, 6) << before;
    EXPECT_NEAR(efl_of(2), 37.2188, 1e-4);
    EXPECT_NEAR(efl_of(1), 28.4689, 1e-4);

    const std::string text = written();
    EXPECT_NE(text.find("\r\nCFG NEW\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nWV2 3 0.55"), std::string::npos) << text;
    lens_new();
    ASSERT_EQ(lens.config_item_count, 0);
    ASSERT_EQ(read_text(text), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0);
    EXPECT_EQ(config_items_text(), before);
    EXPECT_EQ(lens.maxcfg, 3);
    EXPECT_EQ(flag_test(config_flag::entry_open), 0);  // the section left no entry open
    EXPECT_NEAR(efl_of(2), 37.2188, 1e-4);
    EXPECT_NEAR(efl_of(1), 28.4689, 1e-4);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 10.0);
}

}  // namespace
