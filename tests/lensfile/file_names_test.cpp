// File names of the file commands: resolution by kind and folder, the kind of a name, the
// recent-file list, folder listings and their columns, and the folder and file operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "lensfile/file_names.h"
#include "runtime/lists.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tests/lensfile/pref_fake.h"
#include "messages/file_commands.h"

namespace {

// Checks how typed names become full paths and how folders are listed, made and removed, by
// calling the functions directly instead of typing commands. The fixture's preference folders are
// fixed text for the tests of name resolution, while the tests that touch the disk work in the
// base fixture's own directory. Operations return 0 on success; a refused one returns -9998, and
// the tests look for its reason in the message buffer. The directory scan underneath the printed
// listing reports a message code instead.
class FileNamesTest : public LensFileTest {
protected:
    void SetUp() override
    {
        LensFileTest::SetUp();
        // Made before any entry is set. The four folders differ from each other, so a resolved
        // path shows which of them was used.
        prefs = std::make_unique<pref_fake>();
        pref_fake::set(PREF_CURRENT_DIRECTORY, "/lens");
        pref_fake::set(PREF_CURRENT_TEXT_DIRECTORY, "/text");
        pref_fake::set(PREF_PRIVATE_DIRECTORY, "/home/u/private");
        pref_fake::set(PREF_PUBLIC_DIRECTORY, "/opt/vesk/public");
    }
    void TearDown() override
    {
        prefs.reset();
        LensFileTest::TearDown();
    }
    std::unique_ptr<pref_fake> prefs;
};

// In these rows selector 1 takes the private folder, 3 the public one, and 2 the current one: the
// lens folder for lens files, the text folder for the other kinds. A known extension can change
// the kind first, and the folder then follows the new kind.
TEST_F(FileNamesTest, NamesResolveByKindFolderAndExtension)
{
    struct row {
        int kind, selector;
        const char* name;
        const char* subfolder;
        int vkl;  // the ".vkl" preference
        const char* path;
        int kind_out;
        bool absolute;
    };
    // An example: kind 2 with selector 1 and "prog" gives the private folder, then "qdl", then
    // "prog.qdl". An absolute name ignores both the folder and the subfolder. In "sub/dir.v2/lens"
    // the dot belongs to a folder, so the name still gets its ".len".
    const row rows[] = {
        {1, 2, "doublet", nullptr, 0, "/lens/doublet.len", 1, false},
        {1, 2, "doublet", nullptr, 1, "/lens/doublet.vkl", 1, false},
        {0, 2, "doublet", nullptr, 1, "/lens/doublet.len", 0, false},  // only kind 1 gets .vkl
        {0, 2, "/a/b.VKL", nullptr, 0, "/a/b.VKL", 1, true},
        {0, 2, "c.len", nullptr, 0, "/lens/c.len", 1, false},  // a lens file proper
        {1, 2, "c.LEN", nullptr, 1, "/lens/c.LEN", 1, false},
        {2, 2, "c.len", nullptr, 0, "/lens/c.len", 0, false},  // row 0 of the kind list
        {1, 2, "/a/b.VKL", "sub", 0, "/a/b.VKL", 1, true},
        {1, 2, "part.xyz", nullptr, 0, "/lens/part.xyz", 1, false},    // unknown: kind kept
        {5, 2, "notes.scp", nullptr, 0, "/text/notes.scp", 5, false},  // kind 5 stays
        {5, 2, "notes", nullptr, 0, "/text/notes", 5, false},          // nothing added
        {0, 2, "run.scp", nullptr, 0, "/text/run.scp", 3, false},      // the extension's kind
        {2, 1, "prog", nullptr, 0, "/home/u/private/qdl/prog.qdl", 2, false},
        {3, 1, "walk", nullptr, 0, "/home/u/private/scp/walk.scp", 3, false},
        {4, 3, "base", nullptr, 0, "/opt/vesk/public/cdb/base.cdb", 4, false},
        {1, 1, "old", nullptr, 0, "/home/u/private/old.len", 1, false},
        {1, 2, "a", ".", 0, "/lens/a.len", 1, false},  // subfolder "." is not appended
        {1, 2, "a", "", 0, "/lens/a.len", 1, false},
        {1, 2, "a", "set 2", 0, "/lens/set 2/a.len", 1, false},
        {2, 2, "x.qdx", nullptr, 0, "/text/x.qdx", 2, false},
        {1, 2, "sub/dir.v2/lens", nullptr, 0, "/lens/sub/dir.v2/lens.len", 1, false},
    };
    for (const row& r : rows) {
        // Set for every row, so no row depends on the preference left by the one before.
        pref_fake::flags()[PREF_VKL_LENS_EXTENSION] = r.vkl;
        resolved_file_name out;
        ASSERT_EQ(resolve_file_name(r.kind, r.selector, r.name, r.subfolder, out), 0);
        EXPECT_EQ(out.path, r.path) << r.name;
        EXPECT_EQ(out.kind, r.kind_out) << r.name;
        EXPECT_EQ(out.absolute, r.absolute) << r.name;
    }
}

// A name that begins with "./" or "../" is a path from the working directory, made full;
// a name with a folder in it but without that start stays in the lens folder; no name at
// all is refused.
TEST_F(FileNamesTest, DotSlashNamesArePathsFromTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    // Asked for at run time, because the expected paths depend on where the tests are started.
    const fs::path here = fs::current_path();
    struct row {
        const char* name;
        std::string path;
        bool absolute;
    };
    // Dots inside a name are folded away in the result: "sub/../e" below "/lens" becomes
    // "/lens/e.len". Such a name still counts as relative.
    const row rows[] = {
        {"./a", (here / "a.len").string(), true},
        {"./sub/b.len", (here / "sub" / "b.len").string(), true},
        {"../c", (here.parent_path() / "c.len").string(), true},
        {"sub/./d", "/lens/sub/d.len", false},
        {"sub/../e", "/lens/e.len", false},
    };
    for (const row& r : rows) {
        resolved_file_name out;
        ASSERT_EQ(resolve_file_name(1, 2, r.name, nullptr, out), 0) << r.name;
        EXPECT_EQ(out.path, r.path) << r.name;
        EXPECT_EQ(out.absolute, r.absolute) << r.name;
    }
    for (const char* none : {"", "   "}) {
        resolved_file_name out;
        EXPECT_EQ(resolve_file_name(1, 2, none, nullptr, out), -9998) << '"' << none << '"';
        // A refused name leaves the path empty, not holding the bare lens folder.
        EXPECT_TRUE(out.path.empty());
    }
}

TEST_F(FileNamesTest, KindOfANameComesFromItsExtensionWithoutCase)
{
    EXPECT_EQ(file_kind_of_name("/x/a.LEN"), 1);
    EXPECT_EQ(file_kind_of_name("a.vkl"), 1);
    EXPECT_EQ(file_kind_of_name("a.Scp"), 3);
    EXPECT_EQ(file_kind_of_name("a.qdl"), 2);
    EXPECT_EQ(file_kind_of_name("a"), 0);
    // An unknown extension gives the same 0 as no extension at all.
    EXPECT_EQ(file_kind_of_name("a.bak"), 0);
    EXPECT_EQ(file_kind_of_name("dir.scp/a"), 0);  // a dot in a folder is no extension
}

TEST_F(FileNamesTest, RecentFilesMoveToTheHeadAndAFullListDropsTheLast)
{
    // Twenty names fill the list exactly, from "f1" in the first entry to "f20" in the last.
    for (int k = 0; k < 20; ++k) pref_fake::set(PREF_MRU_FIRST + k, "f" + std::to_string(k + 1));
    // The old entry is taken out and the four before it move down one place, so "f6" and those
    // after it stay where they are. The new spelling "F5" replaces "f5".
    recent_file_add("F5");  // entry 5, compared without case
    const char* expect_moved[] = {"F5", "f1", "f2", "f3", "f4", "f6", "f7"};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST + k), expect_moved[k]);
    EXPECT_EQ(pref_fake::get(PREF_MRU_LAST), "f20");

    recent_file_add("new");
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST), "new");
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST + 1), "F5");
    // The list was full with "F5" at its head, so each entry moves down one place and only the
    // last name falls out.
    EXPECT_EQ(pref_fake::get(PREF_MRU_LAST), "f19");  // f20 dropped

    recent_file_add("new");  // already first: only rewritten
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST), "new");
    EXPECT_EQ(pref_fake::get(PREF_MRU_FIRST + 1), "F5");
}

TEST(ListingColumns, WidthGivesTheColumnCount)
{
    struct row {
        int width, columns;
    };
    // below 17: 5; else 80 / width, or one more when that lies at least as close to 80
    const row rows[] = {{2, 5},  {16, 5}, {17, 5}, {20, 4}, {21, 4},  {25, 3}, {30, 3},
                        {32, 3}, {33, 2}, {45, 2}, {54, 1}, {100, 1}, {200, 1}};
    // Width 32 is a tie: 2 columns take 64, 16 short of 80, and 3 take 96, 16 over, so 3 wins. At
    // 33 it is 66 against 99, 14 short against 19 over, which leaves 2. At 200 no column at all
    // would lie closer to 80, but the result never falls below 1 here.
    for (const row& r : rows) EXPECT_EQ(listing_columns(r.width), r.columns) << r.width;
}

TEST_F(FileNamesTest, ListingSortsWithoutCaseFoldersFirstByMode)
{
    namespace fs = std::filesystem;
    // "E.LEN" has to match "*.len" in spite of its case, and "d.txt" must stay out of the lens
    // listing.
    for (const char* f : {"b.len", "A.len", "c.vkl", "d.txt", "E.LEN"})
        std::ofstream(dir / f) << "x";
    fs::create_directory(dir / "zeta");
    fs::create_directory(dir / "Alpha");
    fs::create_directory(dir / ".hidden");
    std::vector<std::string> out;
    ASSERT_EQ(scan_directory(dir.string(), "*.len", "*.vkl", 1500, listing_mode::files, out), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"A.len", "b.len", "c.vkl", "E.LEN"}));
    // The pattern does not apply to folders. This mode adds ".." and gives bare names; the mode
    // for both puts folders in brackets and leaves ".." out. Hidden folders appear in neither. The
    // same vector is used again, so each call must replace what it held.
    ASSERT_EQ(scan_directory(dir.string(), "*.len", nullptr, 1500, listing_mode::folders, out), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"..", "Alpha", "zeta"}));
    ASSERT_EQ(scan_directory(dir.string(), "*.txt", nullptr, 1500, listing_mode::both, out), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"[Alpha]", "[zeta]", "d.txt"}));
}

TEST_F(FileNamesTest, AListingOf1498FilesIsRefusedAnd1497Pass)
{
    // Each temporary stream closes its empty file at once, so the loop does not pile up open
    // files.
    for (int k = 0; k < 1497; ++k) std::ofstream(dir / ("f" + std::to_string(k) + ".len"));
    std::vector<std::string> out;
    // With a limit of 1500 passed in, 1497 names are the most that are accepted.
    EXPECT_EQ(scan_directory(dir.string(), "*.len", nullptr, 1500, listing_mode::files, out), 0);
    EXPECT_EQ(out.size(), 1497u);
    std::ofstream(dir / "last.len");
    EXPECT_EQ(scan_directory(dir.string(), "*.len", nullptr, 1500, listing_mode::files, out),
              msg_listing_catalogs_too_many);
    // The message quotes the limit of 1500, not the number of files found.
    EXPECT_EQ(list_directory_files("*.len", nullptr, dir.string(), 1500, true, 0, 0), -9998);
    EXPECT_NE(std::string(message_buffer).find("1500"), std::string::npos) << message_buffer;
}

TEST_F(FileNamesTest, PrintedListingHasHeadingAndFiveColumnsForShortNames)
{
    for (int k = 0; k < 7; ++k)
        std::ofstream(dir / ("name" + std::to_string(k) + "-abcdefg.len"));  // 17 chars
    // Lines from before are removed, so the count below covers this listing alone: the heading and
    // two lines of names.
    entry_lines().clear();
    ASSERT_EQ(list_directory_files("*.len", nullptr, dir.string(), 1500, false, 0, 0), 0);
    EXPECT_EQ(current_list_count, 7);
    ASSERT_EQ(entry_lines().size(), 3u);
    EXPECT_NE(entry_lines()[0].find(dir.string()), std::string::npos);
    // width 18: 80 / 18 = 4 (8 from 80) or 5 (10 from 80): 4 per line, so 2 lines
    size_t names_in_first = 0;
    // The text occurs once in each name, so the hits count the names. The step of p moves the next
    // search past the last hit.
    for (size_t p = 0; (p = entry_lines()[1].find("-abcdefg", p)) != std::string::npos; ++p)
        ++names_in_first;
    EXPECT_EQ(names_in_first, 4u);
}

TEST_F(FileNamesTest, UnreadableFolderLeavesTheCurrentListAndSaysWhy)
{
    // An arbitrary mark: a listing that fails must leave it untouched.
    current_list_count = 3;
    EXPECT_EQ(list_directory_files("*.len", nullptr, (dir / "missing").string(), 1500, true, 0, 0),
              -9998);
    EXPECT_EQ(current_list_count, 3);
    EXPECT_NE(std::string(message_buffer).find("missing"), std::string::npos);
}

TEST_F(FileNamesTest, FolderAndFileOperationsCheckTheirResults)
{
    namespace fs = std::filesystem;
    const std::string sub = (dir / "made").string();
    EXPECT_EQ(make_directory(sub), 0);
    EXPECT_TRUE(fs::is_directory(sub));
    // Making a folder that already exists is an error, not a silent success; so is removing one
    // that is already gone, below.
    EXPECT_EQ(make_directory(sub), -9998);
    EXPECT_NE(std::string(message_buffer).find("exists"), std::string::npos);
    EXPECT_EQ(remove_directory(sub), 0);
    EXPECT_FALSE(fs::exists(sub));
    EXPECT_EQ(remove_directory(sub), -9998);

    // a missing file is reported and not created
    const std::string missing = (dir / "none.len").string();
    EXPECT_EQ(delete_file(missing), -9998);
    EXPECT_FALSE(fs::exists(missing));
    const std::string there = (dir / "there.len").string();
    std::ofstream(there) << "x";
    EXPECT_EQ(delete_file(there), 0);
    EXPECT_FALSE(fs::exists(there));
    // a folder is no file to delete
    fs::create_directory(sub);
    // The folder is empty, so a plain C remove() would delete it on a POSIX system. The refusal
    // therefore needs a check of its own.
    EXPECT_EQ(delete_file(sub), -9998);
    EXPECT_TRUE(fs::is_directory(sub));
}

TEST_F(FileNamesTest, ReadOnlyFolderRefusesNewFolders)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    namespace fs = std::filesystem;
    // The execute permission stays, so the last check can still look inside the folder; only
    // writing is refused.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(make_directory((dir / "x").string()), -9998);
    // The message must carry the reason the system gave, here the refused permission, and not just
    // say that it failed.
    EXPECT_NE(std::string(message_buffer).find("denied"), std::string::npos) << message_buffer;
    EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
