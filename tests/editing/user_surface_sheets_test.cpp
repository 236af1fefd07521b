// The user-defined surface and eikonal sheets: the records the launcher makes, the rows,
// the counts that keep the first coefficients, the names cut to their field, the refused
// bindings, the delete buttons and the eikonal removed when it got no procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_begin_end.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/lens_file_services.h"
#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "runtime/arguments.h"
#include "tests/editing/special_sheet_fixture.h"

namespace {

using namespace special_sheet_test;

class UserSurfaceSheets : public SpecialSheetTest {
protected:
    void SetUp() override
    {
        SpecialSheetTest::SetUp();
        // These words outlive a test, so both are cleared to keep one test's open sheet from
        // showing in the next.
        user_surface_sheet = special_sheet_words{};
        eikonal_sheet = special_sheet_words{};
    }
    // Only the launcher: the tests look at what it made before the sheet is filled.
    static int open(int type)
    {
        const std::string line = "special_data_sheet " + std::to_string(type);
        return execute_command_string(line.c_str(), 0);
    }
    using SpecialSheetTest::send_int;
    // Passes cursnbr as the middle argument. The using line above keeps the three-argument form
    // visible, which this overload would otherwise hide.
    static int send_int(int item, int v) { return SpecialSheetTest::send_int(item, cursnbr, v); }
};

TEST_F(UserSurfaceSheets, TheLauncherMakesTheRecordsOfTenCoefficients)
{
    struct open_case {
        int type;
        sheet_callback callback;
        int snapshot;
        int rows;  // ((10 - 1) / 5) * 3 + 8 for a user surface, ((10 - 1) / 5 + 3) * 3 eikonal
    };
    const open_case cases[] = {
        {55, user_surface_sheet_callback, -1479, 11},
        {56, user_surface_sheet_callback, -1479, 11},
        {52, eikonal_sheet_callback, -1519, 12},
    };
    for (const open_case& c : cases) {
        framework::snapshots.clear();
        ASSERT_EQ(open(c.type), 0) << c.type << message_buffer;
        EXPECT_EQ(framework::callback, c.callback) << c.type;
        EXPECT_EQ(framework::rows, c.rows) << c.type;
        ASSERT_EQ(framework::snapshots.size(), 1u) << c.type;
        EXPECT_EQ(framework::snapshots[0], std::make_pair(c.snapshot, 9)) << c.type;
    }
    ASSERT_NE(surfaces[1].user_surface, nullptr);
    // the record made by type 55 stays; type 56 opens it as it is
    EXPECT_EQ(surfaces[1].user_surface->ustyp, user_surface_kind::traces_ray);
    EXPECT_EQ(surfaces[1].user_surface->count, 10);
    ASSERT_NE(surfaces[1].eikonal_data, nullptr);
    EXPECT_EQ(surfaces[1].eikonal_data->count, 10);
    EXPECT_EQ(surfaces[1].eikonal_data->kind, 0);
    EXPECT_STREQ(surfaces[1].eikonal_data->proc_name, "");

    // a sag surface on a fresh surface takes kind 2
    cursnbr = 2;
    ASSERT_EQ(open(56), 0);
    ASSERT_NE(surfaces[2].user_surface, nullptr);
    EXPECT_EQ(surfaces[2].user_surface->ustyp, user_surface_kind::supplies_sag);
}

TEST_F(UserSurfaceSheets, UserSurfaceCountKeepsTheFirstCoefficientsAndTheName)
{
    ASSERT_EQ(open(55), 0);
    send(SHEET_FILL);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(send_real(1068, i, 1.5 + i), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].user_surface->ut[1], 1.5);  // coefficient 1 is the first cell
    EXPECT_EQ(edit_text(1068, 9), "10.5");
    ASSERT_EQ(send_text(1066, "lens_proc"), 0);
    EXPECT_EQ(edit_text(1066, 0), "lens_proc");

    ASSERT_EQ(send_int(1064, 3), 0);
    const user_surface_record* u = surfaces[1].user_surface;
    ASSERT_EQ(u->count, 3);
    EXPECT_DOUBLE_EQ(u->ut[1], 1.5);
    EXPECT_DOUBLE_EQ(u->ut[3], 3.5);
    EXPECT_STREQ(u->proc_name, "lens_proc");
    EXPECT_EQ(u->ustyp, user_surface_kind::traces_ray);
    // (3 - 1) / 5 is 0 in integers, so 0 * 3 + 8 gives 8 rows, three fewer than for ten
    // coefficients.
    EXPECT_EQ(special_sheet_rows(55, 1), 8);

    ASSERT_EQ(send_int(1064, 5), 0);
    // Read from the surface again, so the checks do not rely on the record keeping its address
    // through a count edit.
    u = surfaces[1].user_surface;
    ASSERT_EQ(u->count, 5);
    EXPECT_DOUBLE_EQ(u->ut[3], 3.5);
    // Coefficient 4 was 4.5 before the cut to three; growing back gives 0, not the old value.
    EXPECT_DOUBLE_EQ(u->ut[4], 0.0);
    EXPECT_DOUBLE_EQ(u->ut[5], 0.0);
    // a negative count changes nothing, a coefficient outside the record is not written
    ASSERT_EQ(send_int(1064, -2), 0);
    EXPECT_EQ(surfaces[1].user_surface->count, 5);
    // Cell 5 would be coefficient 6 of five, and cell -1 would land in ut[0], which is why ut[0]
    // is checked. Both edits still return 0.
    ASSERT_EQ(send_real(1068, 5, 9.0), 0);
    ASSERT_EQ(send_real(1068, -1, 9.0), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].user_surface->ut[0], 0.0);

    // no coefficients: heading, count, name, an empty row and the button
    ASSERT_EQ(send_int(1064, 0), 0);
    // The general row formula would give 8 here, since (0 - 1) / 5 also truncates to 0, so a count
    // of zero needs its own case.
    EXPECT_EQ(special_sheet_rows(55, 1), 5);
}

TEST_F(UserSurfaceSheets, UserSurfaceNamesAreCutAndARefusedBindingEmptiesThem)
{
    ASSERT_EQ(open(56), 0);
    send(SHEET_FILL);
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    // Static because the lambda captures nothing and could not use an ordinary local.
    static std::string bound;
    procedure_binding_service.bind_user_surface = [](user_surface_record* r) {
        bound = r->proc_name;
        return 0;
    };
    ASSERT_EQ(send_text(1066, thirty.c_str()), 0);
    // The binder sees the name already cut to 23 characters, a to w, so the cut happens before the
    // binding.
    EXPECT_EQ(bound, thirty.substr(0, 23));
    EXPECT_EQ(std::string(surfaces[1].user_surface->proc_name), thirty.substr(0, 23));

    procedure_binding_service.bind_user_surface = [](user_surface_record*) { return 1; };
    // Stored before the refusal, to show that the name is lost while coefficient and count stay.
    ASSERT_EQ(send_real(1068, 0, 2.0), 0);
    EXPECT_EQ(send_text(1066, "missing"), -9998);
    EXPECT_STREQ(surfaces[1].user_surface->proc_name, "");
    EXPECT_DOUBLE_EQ(surfaces[1].user_surface->ut[1], 2.0);
    EXPECT_EQ(surfaces[1].user_surface->count, 10);
}

TEST_F(UserSurfaceSheets, LabelsCountFromOneForUserSurfacesAndFromZeroForEikonals)
{
    ASSERT_EQ(open(55), 0);
    // Cleared after opening, so the searches see only what the fill prints.
    printed().clear();
    send(SHEET_FILL);
    std::string text = shown();
    // The trailing blank matters: without it UT10 would satisfy the search for UT1.
    EXPECT_NE(text.find("UT1 "), std::string::npos);
    EXPECT_NE(text.find("UT10"), std::string::npos);
    EXPECT_EQ(text.find("UT0"), std::string::npos);
    EXPECT_EQ(text.find("UT11"), std::string::npos);

    ASSERT_EQ(open(52), 0);
    printed().clear();
    send(SHEET_FILL);
    text = shown();
    EXPECT_NE(text.find("EI0 "), std::string::npos);
    EXPECT_NE(text.find("EI9 "), std::string::npos);
    EXPECT_EQ(text.find("EI10"), std::string::npos);
    EXPECT_NE(text.find("Point"), std::string::npos);
}

TEST_F(UserSurfaceSheets, DeleteButtons)
{
    ASSERT_EQ(open(55), 0);
    send(SHEET_FILL);
    EXPECT_EQ(send(SHEET_HAND_BACK, 916), 0);
    EXPECT_EQ(surfaces[1].user_surface, nullptr);
    EXPECT_EQ(framework::closed, 1);

    ASSERT_EQ(open(52), 0);
    send(SHEET_FILL);
    EXPECT_EQ(send(SHEET_HAND_BACK, 937), 0);
    EXPECT_EQ(surfaces[1].eikonal_data, nullptr);
    // The count runs on through the test, so this is the second closing.
    EXPECT_EQ(framework::closed, 2);
}

TEST_F(UserSurfaceSheets, EikonalCountKindAndName)
{
    ASSERT_EQ(open(52), 0);
    send(SHEET_FILL);
    // Cells map to ei[] without the offset of user surfaces: cell 2 puts 0.25 * 3 = 0.75 in ei[2].
    for (int i = 0; i < 10; ++i) ASSERT_EQ(send_real(1077, i, 0.25 * (i + 1)), 0);
    EXPECT_EQ(edit_text(1077, 3), "1.0");
    ASSERT_EQ(send_int(1075, 3), 0);
    // Kept through all the count edits below, so the test expects these to change the record in
    // place.
    eikonal_record* k = surfaces[1].eikonal_data;
    ASSERT_EQ(k->count, 3);
    EXPECT_DOUBLE_EQ(k->ei[2], 0.75);
    EXPECT_EQ(special_sheet_rows(52, 1), 9);
    ASSERT_EQ(send_int(1075, 5), 0);
    EXPECT_EQ(k->count, 5);
    EXPECT_DOUBLE_EQ(k->ei[2], 0.75);
    EXPECT_DOUBLE_EQ(k->ei[3], 0.0);  // the dropped values do not come back
    ASSERT_EQ(send_int(1075, -1), 0);
    ASSERT_EQ(send_int(1075, 41), 0);  // more than the record holds
    EXPECT_EQ(k->count, 5);
    ASSERT_EQ(send_int(1075, 0), 0);
    // As for user surfaces, zero is a case of its own: (0 + 3) * 3 would be 9.
    EXPECT_EQ(special_sheet_rows(52, 1), 6);

    // the kind prompt: cancelled keeps the kind, an answer sets it
    ASSERT_NE(send(SHEET_HAND_BACK, 938), 0);
    EXPECT_EQ(k->kind, 0);
    // The answer goes back as text in the caller's buffer, and the return of 0 means the prompt
    // was not cancelled.
    argument_prompt_service.prompt = [](const char*, char* answer, const char*, int) {
        std::strcpy(answer, "2");
        return 0;
    };
    ASSERT_EQ(send(SHEET_HAND_BACK, 938), 0) << message_buffer;
    EXPECT_EQ(k->kind, 2);

    procedure_binding_service.bind_eikonal = [](eikonal_record*) { return 1; };
    EXPECT_EQ(send_text(939, "nowhere"), -9998);
    EXPECT_STREQ(k->proc_name, "");
    procedure_binding_service.bind_eikonal = nullptr;
    ASSERT_EQ(send_text(939, "eik_proc"), 0);
    EXPECT_EQ(edit_text(939, 0), "eik_proc");
}

TEST_F(UserSurfaceSheets, AnEikonalWithoutProcedureIsRemovedWhenItsSheetCloses)
{
    struct close_case {
        int reason;
        bool kept;
        std::pair<int, int> snapshot;  // the last snapshot call
    };
    // Covering makes no snapshot call, so the last one is still the 9 of the opening; closing
    // sends 0 and abandoning 1.
    const close_case cases[] = {
        {SHEET_COVERED, true, {-1519, 9}},
        {SHEET_CLOSED, false, {-1519, 0}},
        {SHEET_CLOSE_ABANDONED, false, {-1519, 1}},
    };
    for (const close_case& c : cases) {
        framework::snapshots.clear();
        eikonal_sheet = special_sheet_words{};
        ASSERT_EQ(open(52), 0);
        send(SHEET_FILL);
        EXPECT_EQ(send(SHEET_CLOSE, 0, 0, c.reason), 0);
        EXPECT_EQ(surfaces[1].eikonal_data != nullptr, c.kept) << c.reason;
        EXPECT_EQ(framework::snapshots.back(), c.snapshot) << c.reason;
        if (c.kept) {
            // shown again over the same snapshot
            ASSERT_EQ(open(52), 0);
            EXPECT_EQ(framework::snapshots.size(), 1u);
            // The covered case still has its record, so it is closed here; the next case then
            // starts without one.
            send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
            EXPECT_EQ(surfaces[1].eikonal_data, nullptr);
        }
    }
    // a named eikonal stays
    ASSERT_EQ(open(52), 0);
    send(SHEET_FILL);
    ASSERT_EQ(send_text(939, "eik_proc"), 0);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_NE(surfaces[1].eikonal_data, nullptr);
}

}  // namespace
