// The saves of the built program next to the user's own files: a backup or draft named after
// the saved file ("x.len.backup", "x.len.draft1") outlives every writer, and a link that
// another user planted in a folder everyone can write to never sends a save into the file it
// names (the link is refused, by name, and the file stays byte for byte).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/other_user.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

class SaveNeighbours : public ProgramRun {
protected:
    fs::path lens() const { return fs::path(VK_SOURCE_DIR) / "data" / "len" / "singlet.len"; }
    static std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }
};

const char* const drawn_line =
    "gr_begin 1\ngr_world 1 -1 -1 1 1\ngr_move -0.9 -0.5\n"
    "gr_draw 0.9 0.5\ngr_end\n";

}  // namespace

TEST_F(SaveNeighbours, BackupsAndDraftsOfTheSavedFilesOutliveEveryWriter)
{
    const fs::path w = dir / "work", data = dir / "data";
    fs::create_directories(w);
    fs::create_directories(data);
    fs::copy_file(lens(), w / "x.len");
    const char* neighbours[] = {"x.len.backup", "x.len.draft1",   "a.dxf.backup",  "a.dxf.Xy12ab",
                                "b.igs.backup", "pic.png.backup", "pic.pdf.backup"};
    for (const char* n : neighbours) std::ofstream(w / n) << "mine: " << n << "\n";
    std::ofstream(data / "vesk.ini.backup") << "my preferences\n";
    std::ofstream(data / "vesk.ini.draft1") << "my other preferences\n";
    // every writer twice, so that the second save finds the first one's file in place
    std::string script = "open 1 2 " + quoted(w / "x.len") + " \"\" 0\n";
    for (int k = 0; k < 2; ++k)
        script += "save_file 1 2 " + quoted(w / "x.len") + "\ndxf_output 1 0 0 0 0 " +
                  quoted(w / "a.dxf") + "\niges_output 1 0 0 0 " + quoted(w / "b.igs") + "\n";
    for (int k = 0; k < 2; ++k)
        script += std::string(drawn_line) + "printer_setup graphics png " + quoted(w / "pic.png") +
                  "\nprint_window\nprinter_setup graphics pdf " + quoted(w / "pic.pdf") +
                  "\nprint_window\n";
    ASSERT_EQ(run(script), 0) << out << err;
    for (const char* written : {"x.len", "a.dxf", "b.igs", "pic.png", "pic.pdf"}) {
        SCOPED_TRACE(written);
        EXPECT_TRUE(fs::exists(w / written)) << out << err;
    }
    for (const char* n : neighbours) {
        SCOPED_TRACE(n);
        EXPECT_EQ(file_text(w / n), std::string("mine: ") + n + "\n");
    }
    EXPECT_TRUE(fs::exists(data / "vesk.ini"));
    EXPECT_EQ(file_text(data / "vesk.ini.backup"), "my preferences\n");
    EXPECT_EQ(file_text(data / "vesk.ini.draft1"), "my other preferences\n");
    // and the saves leave no file of their own behind
    for (const fs::path& folder : {w, data})
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".vesk-"), std::string::npos) << e.path();
}

TEST_F(SaveNeighbours, AnotherUsersLinkInASharedFolderIsRefusedByName)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that another user owns";
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim_text = "the victim's own text\n";
    std::ofstream(dir / "victim.txt") << victim_text;
    ASSERT_EQ(::chmod((dir / "victim.txt").c_str(), 0640), 0);
    auto plant = [&](const char* name, const fs::path& to) {
        fs::create_symlink(to, shared / name);
        ASSERT_EQ(::lchown((shared / name).c_str(), 65534, 65534), 0);
    };
    plant("lens.dxf", dir / "victim.txt");
    plant("lens.igs", dir / "victim-new.txt");
    plant("pic.pdf", dir / "victim.txt");
    const std::string script = "open 1 2 \"" + lens().string() +
                               "\" \"\" 0\ndxf_output 1 0 0 0 0 " + quoted(shared / "lens.dxf") +
                               "\niges_output 1 0 0 0 " + quoted(shared / "lens.igs") + "\n" +
                               drawn_line + "printer_setup graphics pdf " +
                               quoted(shared / "pic.pdf") + "\nprint_window\n";
    EXPECT_EQ(run(script), 0) << out << err;
    for (const char* name : {"lens.dxf", "lens.igs", "pic.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_NE((out + err).find((shared / name).string() +
                                   " is a link that another user made in a folder everyone "
                                   "can write to"),
                  std::string::npos)
            << out << err;
        EXPECT_TRUE(fs::is_symlink(shared / name));
    }
    EXPECT_EQ(file_text(dir / "victim.txt"), victim_text);
    struct stat st;
    ASSERT_EQ(::stat((dir / "victim.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(dir / "victim-new.txt"));
}

// A lens file and a drawing file of mode 0444 are their owner's, but not for writing: the
// save that would replace them by a rename is refused with the file's name, and both stay
// byte for byte. (Run as another user when the tests run as root, who may write anything.)
TEST_F(SaveNeighbours, ReadOnlyFilesAreNotReplaced)
{
    const fs::path w = dir / "work";
    fs::create_directories(w);
    fs::create_directories(dir / "run");
    fs::copy_file(lens(), w / "ro.len");
    std::ofstream(w / "ro.dxf") << "an old drawing\n";
    const std::string lens_text = file_text(w / "ro.len"), dxf_text = file_text(w / "ro.dxf");
    for (const char* name : {"ro.len", "ro.dxf"}) ASSERT_EQ(::chmod((w / name).c_str(), 0444), 0);
    if (geteuid() == 0) {
        // a clone in a folder that user cannot enter runs a copy of the program
        root = program_tree_for_other_user(root, dir / "program");
        ASSERT_FALSE(root.empty());
        for (const auto& e : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(::lchown(e.path().c_str(), other_user_id, other_user_id), 0);
        ASSERT_EQ(::chown(dir.c_str(), other_user_id, other_user_id), 0);
        env = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string script = "open 1 2 " + quoted(w / "ro.len") +
                               " \"\" 0\nebr 7\nsave_file 1 2 " + quoted(w / "ro.len") +
                               "\ndxf_output 1 0 0 0 0 " + quoted(w / "ro.dxf") +
                               "\nprint(98765)\n";
    EXPECT_EQ(run(script), 0) << out << err;
    EXPECT_NE(out.find("98765"), std::string::npos) << out << err;
    for (const char* name : {"ro.len", "ro.dxf"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(err.find((w / name).string() + " is read-only: it was not saved."),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(file_text(w / "ro.len"), lens_text);
    EXPECT_EQ(file_text(w / "ro.dxf"), dxf_text);
    for (const auto& e : fs::directory_iterator(w))
        EXPECT_EQ(e.path().filename().string().find(".vesk-"), std::string::npos) << e.path();
}
