// Esc in a special-data sheet: the lens is compared with the snapshot taken when the sheet
// opened, with the program's own snapshot files. A record the sheet made for itself and
// nobody edited is no change, so leaving asks nothing and the lens is as it was; an edit
// still asks, and data the surface had before the sheet opened stay.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "editing/diffractive_sheets.h"
#include "editing/grin_commands.h"
#include "lensfile/change_check.h"
#include "lensfile/lens_reader.h"
#include "runtime/preferences.h"
#include "tests/editing/special_sheet_fixture.h"
#include "messages/lens_file.h"

namespace {

using namespace special_sheet_test;

std::vector<int>& questions()
{
    static std::vector<int> asked;
    return asked;
}

class SheetCancel : public SpecialSheetTest {
protected:
    void SetUp() override
    {
        SpecialSheetTest::SetUp();
        dir = make_temp_dir("sheet_cancel_test");
        preference_set_flag(PREF_REVERT_ENABLE, 1);
        preference_set_string(PREF_LENS_FILE, "");
        lens_file_service.snapshot_save = lens_snapshot_save;
        lens_file_service.snapshot_unchanged = lens_snapshot_unchanged;
        lens_file_service.snapshot_restore = lens_snapshot_restore;
        questions().clear();
        // "no": keep the changes, the level closes normally
        lens_file_ui_service.ask_yes_no_cancel = [](int message, const char*, int, int) {
            questions().push_back(message);
            return 1;
        };
        // a new profile gets 8 intervals (or 9 points)
        argument_prompt_service.prompt = [](const char*, char* out, const char*, int) {
            std::strcpy(out, "9");
            return 0;
        };
        for (special_sheet_words* w :
             {&note_sheet, &conic_sheet, &asphere_sheet, &paraxial_lens_sheet, &jones_sheet,
              &controls_sheet, &interferogram_sheet, &coating_sheet, &nonsequential_sheet,
              &polynomial_sheet, &user_surface_sheet, &eikonal_sheet, &coordinates_sheet,
              &profile_sheet, &grin_sheet, &diffractive_sheet, &hologram_sheet, &grating_sheet})
            *w = special_sheet_words{};
    }
    void TearDown() override
    {
        lens_file_ui_service = lens_file_ui_services{};
        std::filesystem::remove_all(dir);
        SpecialSheetTest::TearDown();
    }
    // The lens as a lens file writes it.
    std::string lens_text()
    {
        const std::string p = (dir / "lens.len").string();
        EXPECT_EQ(write_lens_file_named(p.c_str(), nullptr), 0) << message_buffer;
        return file_text(p);
    }
    // The lines of the lens now that are not lines of `before`, and the reverse.
    std::string difference(const std::string& before)
    {
        auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            std::string::size_type at = 0;
            while (at < text.size()) {
                const auto end = text.find('\n', at);
                out.push_back(text.substr(at, end - at));
                if (end == std::string::npos) break;
                at = end + 1;
            }
            return out;
        };
        const std::vector<std::string> was = lines(before), now = lines(lens_text());
        std::string d;
        for (std::size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
            const std::string a = i < was.size() ? was[i] : "", b = i < now.size() ? now[i] : "";
            if (a != b) d += "-" + a + "\n+" + b + "\n";
        }
        return d;
    }
    // Reads the lens back from the text `before` gave.
    void restore(const std::string& before)
    {
        const std::string p = (dir / "before.len").string();
        std::ofstream(p, std::ios::binary) << before;
        ASSERT_EQ(read_lens_file_named(p.c_str(), nullptr), 0) << message_buffer;
        update();
        cursnbr = 1;
    }
    // Esc as the main loop gives it: the request, then the close its answer asks for.
    static int escape()
    {
        const int answer = send(SHEET_CLOSE_REQUEST);
        if (answer == 1) send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
        else if (answer == 0) send(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED);
        return answer;
    }

    std::filesystem::path dir;
};

// Every sheet that makes a record on a surface without one.
constexpr int making_types[] = {7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                24, 25, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41,
                                42, 43, 44, 45, 46, 47, 48, 49, 51, 52, 55, 56, 57};

TEST_F(SheetCancel, EscOnAnUneditedSheetAsksNothingAndLeavesTheLensAsItWas)
{
    const std::string before = lens_text();
    for (int type : making_types) {
        SCOPED_TRACE("type " + std::to_string(type));
        questions().clear();
        framework::callback = nullptr;
        ASSERT_EQ(open(type), 0) << message_buffer;
        ASSERT_NE(framework::callback, nullptr);
        EXPECT_EQ(escape(), 1);
        EXPECT_TRUE(questions().empty());
        EXPECT_EQ(difference(before), "");
        restore(before);
    }
}

// An edit of the record the sheet made is a change: Esc asks, and the answer "no" keeps it.
TEST_F(SheetCancel, EscAfterAnEditAsksAndTheAnswerNoKeepsTheEdit)
{
    struct edit_case {
        int type, item, row;
        double value;
        bool (*kept)();
    };
    const edit_case cases[] = {
        {7, 1037, 1, 100.0,
         [] { return surfaces[1].profile && surfaces[1].profile->pfl == 100.0; }},
        {10, 909, 1, 1e-6,
         [] { return surfaces[1].asphere && surfaces[1].asphere->user[2] == 1e-6; }},
        {16, 970, 0, 1e-6,
         [] { return surfaces[1].asphere && surfaces[1].asphere->user[0] == 1e-6; }},
        {24, 975, 1, 0.5, [] { return surfaces[1].spline && surfaces[1].spline->sh[1] == 0.5; }},
        {28, 962, 1, 2.0, [] { return surfaces[1].hologram && surfaces[1].hologram->hx1 == 2.0; }},
        {33, 990, 0, 1e-3,
         [] { return surfaces[1].diffractive && surfaces[1].diffractive->user[0] == 1e-3; }},
        {38, 919, 0, 1.6, [] { return surfaces[1].grin != nullptr; }},
        {51, 1078, 1, 0.5, [] { return surfaces[1].jones && surfaces[1].jones->jaa == 0.5; }},
        {52, 1077, 0, 0.5,
         [] { return surfaces[1].eikonal_data && surfaces[1].eikonal_data->ei[0] == 0.5; }},
        {55, 1068, 0, 0.5,
         [] { return surfaces[1].user_surface && surfaces[1].user_surface->ut[1] == 0.5; }},
    };
    const std::string before = lens_text();
    for (const edit_case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        questions().clear();
        ASSERT_EQ(open(c.type), 0) << message_buffer;
        send_real(c.item, c.row, c.value);
        EXPECT_EQ(send(SHEET_CLOSE_REQUEST), 1);
        EXPECT_EQ(questions(), std::vector<int>{msg_snapshot_changed});
        EXPECT_TRUE(c.kept());
        send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
        // an eikonal that names no procedure is not kept on closing, edited or not
        EXPECT_EQ(c.kept(), c.type != 52);
        restore(before);
    }
}

// Data the surface had before the sheet opened are no record of the sheet's own: Esc asks
// nothing and keeps them, even when they hold only zeros as a new record would.
TEST_F(SheetCancel, EscKeepsDataTheSurfaceHadBefore)
{
    struct existing_case {
        int type;
        void (*make)();
        bool (*present)();
    };
    const existing_case cases[] = {
        {10, [] { surface_make_asphere(1, 0, 0); }, [] { return surfaces[1].asphere != nullptr; }},
        {11, [] { surface_make_asphere(1, 1, 10); }, [] { return surfaces[1].asphere != nullptr; }},
        {16, [] { surface_make_asphere(1, 4, 10); }, [] { return surfaces[1].asphere != nullptr; }},
        {24, [] { surface_make_spline(1, 8); }, [] { return surfaces[1].spline != nullptr; }},
        {29, [] { surface_make_diffractive(1, 0, 10); },
         [] { return surfaces[1].diffractive != nullptr; }},
        {38, [] { surface_make_grin(1, 2, 0); }, [] { return surfaces[1].grin != nullptr; }},
        {55, [] { surface_make_user_record(1, 10, 1); },
         [] { return surfaces[1].user_surface != nullptr; }},
        {57, [] { surface_make_interferogram(1); },
         [] { return surfaces[1].interferogram != nullptr; }},
    };
    for (const existing_case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const std::string clean = lens_text();
        c.make();
        update();
        const std::string before = lens_text();
        questions().clear();
        ASSERT_EQ(open(c.type), 0) << message_buffer;
        EXPECT_EQ(escape(), 1);
        EXPECT_TRUE(questions().empty());
        EXPECT_TRUE(c.present());
        EXPECT_EQ(difference(before), "");
        restore(clean);
    }
}

}  // namespace
