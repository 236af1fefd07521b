// Window snapshots: numbered PNG files that never overwrite one another and read back to the
// window's pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "platform/gdi.h"
#include "platform/raster.h"
#include "platform/window.h"
#include "runtime/messages.h"
#include "tests/support/test_dir.h"
#include "messages/sheet_labels.h"

namespace fs = std::filesystem;

namespace {

// Saves a small painted window as numbered PNG files in a temporary folder, then checks the number
// chosen, the pixels read back and the error results. SetUp registers the class, creates a 20 by
// 10 window and paints it; the tests hand the window and folder to window_snapshot, and read
// decodes the file it names. The window system and report_error_sink are global, so TearDown
// resets the one and puts the other back.
struct Snapshot : ::testing::Test {
    fs::path dir;
    plat_hwnd w = 0;
    void (*saved_sink)(int, const char*) = nullptr;
    void SetUp() override
    {
        dir = make_temp_dir("vk_snap");
        plat_window_reset();
        plat_wndclass c;
        c.proc = plat_def_window_proc;
        c.style = PLAT_CS_OWNDC;
        c.class_name = "Canvas";
        plat_register_class(c);
        w = plat_create_window(0, "Canvas", "", PLAT_WS_POPUP, 0, 0, 20, 10, 0, 0, 0, nullptr);
        const plat_hdc dc = plat_get_dc(w);
        plat_fill_rect(dc, {0, 0, 20, 10}, plat_get_stock_object(PLAT_WHITE_BRUSH));
        // Right and bottom are exclusive, so black covers x 3 to 7 and y 2 to 5.
        plat_fill_rect(dc, {3, 2, 8, 6}, plat_get_stock_object(PLAT_BLACK_BRUSH));
        saved_sink = report_error_sink;
        report_error_sink = [](int, const char*) {};
    }
    void TearDown() override
    {
        report_error_sink = saved_sink;
        plat_window_reset();
        fs::remove_all(dir);
    }
    plat_raster read(const std::string& path)
    {
        const std::string bytes = file_text(path);
        plat_raster r;
        // A fatal ASSERT needs a void function, so a failed decode is only recorded here and the
        // caller goes on with r.
        EXPECT_EQ(raster_decode_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &r), 0);
        return r;
    }
};

TEST_F(Snapshot, TheFirstIsNumberOneAndReadsBackToTheWindowsPixels)
{
    std::string path;
    ASSERT_EQ(window_snapshot(w, false, dir.string(), &path), 0);
    EXPECT_EQ(fs::path(path).filename(), "0001.png");
    const plat_raster r = read(path);
    const plat_raster* shown = plat_window_raster(w);
    ASSERT_EQ(r.width, 20);
    ASSERT_EQ(r.height, 10);
    EXPECT_EQ(r.rgb, shown->rgb);
    EXPECT_EQ(r.pixel(3, 2), 0u);         // the black block
    EXPECT_EQ(r.pixel(8, 6), 0xFFFFFFu);  // its right and bottom edges are outside it
}

TEST_F(Snapshot, TheNumberGoesOnAfterTheHighestFilePresent)
{
    std::ofstream(dir / "0007.png") << "x";
    // Counting this file would make the next number 13, and the .txt below would make it 101.
    std::ofstream(dir / "12.png") << "x";    // not four digits: not a snapshot
    std::ofstream(dir / "0100.txt") << "x";  // not a picture
    std::string path;
    ASSERT_EQ(window_snapshot(w, false, dir.string(), &path), 0);
    EXPECT_EQ(fs::path(path).filename(), "0008.png");
    EXPECT_EQ(file_text(dir / "0007.png"), "x");  // never overwritten
    // the run's own count is kept even when its file is gone
    fs::remove(path);
    // The highest number on disk is 7 again, so the folder alone would give 0008 a second time.
    ASSERT_EQ(window_snapshot(w, false, dir.string(), &path), 0);
    EXPECT_EQ(fs::path(path).filename(), "0009.png");
}

TEST_F(Snapshot, TheFramedFormGrowsByTwoWithABlackBorder)
{
    std::string path;
    ASSERT_EQ(window_snapshot(w, true, dir.string(), &path), 0);
    const plat_raster r = read(path);
    // Two pixels on each side: 20 + 2 x 2 = 24 and 10 + 2 x 2 = 14, which also moves the black
    // block from 3, 2 to 5, 4.
    ASSERT_EQ(r.width, 24);
    ASSERT_EQ(r.height, 14);
    EXPECT_EQ(r.pixel(0, 0), 0u);
    EXPECT_EQ(r.pixel(23, 13), 0u);
    EXPECT_EQ(r.pixel(2, 2), 0xFFFFFFu);  // the window's first pixel
    EXPECT_EQ(r.pixel(5, 4), 0u);         // its black block at 3, 2
}

TEST_F(Snapshot, AFolderThatCannotTakeTheFileOrNoWindowIsAnError)
{
    // The folder "gone" is never created; the check for an empty dir below also shows that the
    // call does not create it.
    EXPECT_EQ(window_snapshot(w, false, (dir / "gone").string(), nullptr), -7);
    EXPECT_EQ(window_snapshot(0, false, dir.string(), nullptr), msg_snapshot_copy_failed);
    EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
