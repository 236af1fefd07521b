// The tolerance data through a lens file: a lens with tolerances of all three modes, a held
// group decentre, a group tilt with pivot offsets and a changed default block lists the
// same surface, element and item tolerances and the same default block after it was saved
// and read back.
#include <string>

#include "lensfile/lens_reader.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tolerance/install.h"

extern int cursnbr;

namespace {

class TolRoundTrip : public LensFileTest {
protected:
    void SetUp() override
    {
        LensFileTest::SetUp();
        tolerance_install();
    }
    // The lines the four listings print.
    static std::string listings()
    {
        entry_lines().clear();
        for (const char* line : {"list_tolerances", "list_element_tolerances",
                                 "list_tolerance_items", "list_conditions 8"})
            EXPECT_EQ(run1(line), 0) << line << ": " << message_buffer_text();
        return all_lines();
    }
};

TEST_F(TolRoundTrip, ListingsAreTheSameAfterSavingAndReading)
{
    singlet();
    for (const int s : {1, 2}) {
        cursnbr = s;
        ASSERT_EQ(run1("ap 12.5"), 0);
    }
    cursnbr = 1;
    // set (mode 1), held (mode 2) and, everywhere else, the class defaults (mode 0)
    ASSERT_EQ(run({"rdt 0.1", "spt hld 3", "cdy 0.03", "cca hld 0.1", "tlt 0.2"}), 0)
        << message_buffer_text();
    cursnbr = 2;
    ASSERT_EQ(run({"tht hld 0.05", "dct 0.02"}), 0) << message_buffer_text();
    ASSERT_EQ(run({"udc hld 1 2 0.01 0.02", "utl 1 2 0.1 0.2 2 0.5 0.6 0.7",
                   "tlrd 0.01 0.5 0.01 0.03 0.1", "tdrd 1", "toth 0.05"}),
              0)
        << message_buffer_text();
    update();
    const std::string before = listings();
    ASSERT_NE(before.find("UTL"), std::string::npos) << before;

    const std::string text = written();
    lens_new();
    entry_lines().clear();
    const std::string p = path("written.len");
    ASSERT_EQ(read_lens_file_named(p.c_str(), nullptr), 0) << message_buffer_text();
    // every line was read
    EXPECT_EQ(all_lines().find("Error at line"), std::string::npos) << all_lines();
    update();
    EXPECT_EQ(listings(), before) << text;
    EXPECT_EQ(before.find("nan"), std::string::npos) << before;
}

}  // namespace
