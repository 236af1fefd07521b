// The coordinates sheet: the record it makes on opening and drops again when nothing was
// edited, the typed and toggled values, a picked-up surface that refuses typing, the bend
// that a tilt offset switches off, the coordinate return and its surface, the removal that
// closes the sheet, and a display that changes no data.
#include "tests/editing/special_sheet_fixture.h"

namespace {

using namespace special_sheet_test;

class CoordinatesSheet : public SpecialSheetTest {
protected:
    void SetUp() override
    {
        SpecialSheetTest::SetUp();
        coordinates_sheet = special_sheet_words{};
        cursnbr = 2;
    }
    static int open_sheet() { return open(6); }
    static decenter_record& coords() { return *surfaces[2].decenter; }
};

TEST_F(CoordinatesSheet, ARecordMadeForTheSheetGoesAgainUnlessEdited)
{
    ASSERT_EQ(surfaces[2].decenter, nullptr);
    ASSERT_EQ(open_sheet(), 0) << message_buffer;
    EXPECT_EQ(framework::callback, coordinates_sheet_callback);
    EXPECT_EQ(framework::rows, 15);
    ASSERT_FALSE(framework::snapshots.empty());
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1483, 9));
    ASSERT_NE(surfaces[2].decenter, nullptr);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(surfaces[2].decenter, nullptr);

    // an edit keeps the record, even when every value is 0 again
    ASSERT_EQ(open_sheet(), 0);
    ASSERT_EQ(send_real(877, 2, 0.5), 0);
    ASSERT_EQ(send_real(877, 2, 0.0), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_NE(surfaces[2].decenter, nullptr);
}

// Cancelling the sheet compares the lens with the snapshot taken on opening: a record the
// sheet made and nobody edited is no change, so nothing asks to keep it.
TEST_F(CoordinatesSheet, CancellingAnUneditedSheetFindsTheLensUnchanged)
{
    // the lens equals the snapshot while surface 2 has no coordinates, as before opening
    lens_file_service.snapshot_unchanged = [](int) { return surfaces[2].decenter ? 0 : 1; };
    ASSERT_EQ(open_sheet(), 0) << message_buffer;
    ASSERT_NE(surfaces[2].decenter, nullptr);
    EXPECT_EQ(send(SHEET_CLOSE_REQUEST, 0, 0, 0), 1);
    EXPECT_EQ(surfaces[2].decenter, nullptr);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSE_ABANDONED), 0);

    // an edited record is a change
    ASSERT_EQ(open_sheet(), 0);
    ASSERT_EQ(send_real(877, 2, 0.5), 0);
    EXPECT_EQ(send(SHEET_CLOSE_REQUEST, 0, 0, 0), 0);
    EXPECT_NE(surfaces[2].decenter, nullptr);
    lens_file_service.snapshot_unchanged = nullptr;
}

TEST_F(CoordinatesSheet, TypedValuesAndToggles)
{
    ASSERT_EQ(open_sheet(), 0);
    struct typed {
        int item;
        double decenter_record::*field;
    };
    const typed cells[] = {
        {876, &decenter_record::dcx}, {877, &decenter_record::dcy}, {878, &decenter_record::dcz},
        {879, &decenter_record::tla}, {880, &decenter_record::tlb}, {881, &decenter_record::tlc},
        {888, &decenter_record::tox}, {889, &decenter_record::toy}, {890, &decenter_record::toz}};
    double v = 0.25;
    for (const typed& c : cells) {
        ASSERT_EQ(send_real(c.item, 2, v), 0) << c.item << message_buffer;
        EXPECT_DOUBLE_EQ(coords().*c.field, v) << c.item;
        EXPECT_EQ(edit_text(c.item, 2), format_real(v, 2, 0)) << c.item;
        v += 0.25;
    }
    EXPECT_EQ(coords().dt, 1);
    ASSERT_EQ(send(SHEET_HAND_BACK, 875, 2), 0);
    EXPECT_EQ(coords().dt, -1);
    ASSERT_EQ(send_int(875, 2, 3), 0);
    EXPECT_EQ(coords().dt, 1);
    ASSERT_EQ(send(SHEET_HAND_BACK, 886, 2), 0);
    EXPECT_EQ(coords().bcr, 1);
    ASSERT_EQ(send(SHEET_HAND_BACK, 886, 2), 0);
    EXPECT_EQ(coords().bcr, 0);
}

TEST_F(CoordinatesSheet, APickedUpSurfaceRefusesTypedCoordinates)
{
    ASSERT_EQ(open_sheet(), 0);
    coords().pickup_sign = 1;
    coords().pickup_source = 1;
    message_buffer[0] = '\0';
    send_real(876, 2, 3.0);
    EXPECT_DOUBLE_EQ(coords().dcx, 0.0);
    EXPECT_EQ(coords().pickup_sign, 1);
    printed().clear();
    send(SHEET_FILL);
    EXPECT_NE(shown().find("Picked up"), std::string::npos);
}

TEST_F(CoordinatesSheet, ATiltOffsetSwitchesTheBendOffAtTheNextEdit)
{
    ASSERT_EQ(open_sheet(), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 964, 2), 0);
    EXPECT_EQ(surfaces[2].ben, 1);
    ASSERT_EQ(send(SHEET_HAND_BACK, 964, 2), 0);
    EXPECT_EQ(surfaces[2].ben, 0);
    // with an offset the bend is not allowed: switched on, it is off again after the edit
    ASSERT_EQ(send_real(888, 2, 1.0), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 964, 2), 0);
    EXPECT_EQ(surfaces[2].ben, 0);
    EXPECT_DOUBLE_EQ(coords().tox, 1.0);
    // showing the sheet changes nothing, even what an edit would clear
    surfaces[2].ben = 1;
    coordinates_sheet_display();
    EXPECT_EQ(surfaces[2].ben, 1);
}

TEST_F(CoordinatesSheet, CoordinateReturnAndItsSurface)
{
    ASSERT_EQ(open_sheet(), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 882, 0), 0) << message_buffer;  // "RCO": to itself
    ASSERT_NE(surfaces[2].return_coords, nullptr);
    EXPECT_EQ(surfaces[2].return_coords->pickup_source, 2);
    ASSERT_EQ(send_int(882, 2, 1), 0) << message_buffer;  // "RCO 1"
    EXPECT_EQ(surfaces[2].return_coords->pickup_source, 1);
    EXPECT_EQ(edit_text(882, 2), "1");
    ASSERT_EQ(send_int(882, 2, 0), 0);  // "RCO 0": itself again
    EXPECT_EQ(surfaces[2].return_coords->pickup_source, 2);
    EXPECT_NE(send_int(882, 2, 3), 0);  // a later surface is refused, nothing changes
    EXPECT_EQ(surfaces[2].return_coords->pickup_source, 2);
    ASSERT_EQ(send(SHEET_HAND_BACK, 882, 0), 0);  // "RCD"
    EXPECT_EQ(surfaces[2].return_coords, nullptr);
}

TEST_F(CoordinatesSheet, RemovingTheDataClosesTheSheet)
{
    ASSERT_EQ(open_sheet(), 0);
    ASSERT_EQ(send_real(878, 2, 1.0), 0);
    ASSERT_EQ(send(SHEET_HAND_BACK, 909, 0), 0) << message_buffer;  // "TDD"
    EXPECT_EQ(surfaces[2].decenter, nullptr);
    EXPECT_EQ(framework::closed, 1);
}

TEST_F(CoordinatesSheet, TheImageSurfaceMayNotReturn)
{
    cursnbr = lens.imsnbr;
    ASSERT_EQ(open(6), 0);
    printed().clear();
    send(SHEET_FILL);
    EXPECT_NE(shown().find("Coordinate return:"), std::string::npos);
    EXPECT_EQ(shown().find("Return to surface:"), std::string::npos);
}

}  // namespace
