// Files that cannot be imported: cut, holding absurd values, overlong lines, random bytes,
// a lens file of this program. Each fails with a message naming the file (and the line), and
// the lens in memory, its lens-file name and the change checks are exactly as before. In the
// formats read line by line (.zmx, .seq, the keyword format) a line that cannot be read is
// skipped instead, and the file fails only when no surface is left.
#include <cmath>
#include <random>

#include "tests/lensfile/import_fixture.h"

namespace {

using namespace import_test;

struct variant {
    const char* file;
    std::string text;
};

// The base text of each format and a name of that format.
std::vector<variant> bases()
{
    return {{"a.zmx", zmx_achromat},   {"a.seq", seq_achromat},   {"a.txt", keyword_achromat},
            {"a.len", len_achromat()}, {"a.lns", len_achromat()}, {"a.dat", dat_achromat()}};
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class ImportMalformed : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        build(sample_lenses()[0]);  // the Cooke triplet is in memory
        preference_set_string(PREF_LENS_FILE, path("triplet.len").c_str());
        before = checksums();
    }
    // The import fails with a message naming the file and a line; nothing changed.
    void expect_refused(const std::string& name, const std::string& text, const char* what,
                        bool names_line = true)
    {
        SCOPED_TRACE(name + ": " + what);
        stored_ref_ray_args.field = 3;
        EXPECT_EQ(import_text(name, text), -9998);
        const std::string message = message_buffer;
        EXPECT_NE(message.find(path(name)), std::string::npos) << message;
        if (names_line) {
            EXPECT_NE(message.find(", line "), std::string::npos) << message;
        }
        EXPECT_EQ(checksums(), before);
        EXPECT_EQ(lens.imsnbr, 7);
        EXPECT_EQ(stored_ref_ray_args.field, 0);
        EXPECT_EQ(stored_ref_ray_args.last, 1);
    }
    // The file imports with the line skipped and named, and the lens holds no value that is
    // not finite.
    void expect_skipped(const std::string& name, const std::string& text, const char* what)
    {
        SCOPED_TRACE(name + ": " + what);
        ASSERT_EQ(import_text(name, text), 0) << message_buffer;
        size_t skipped = 0;
        for (const std::string& l : entry_lines())
            skipped += l.find("could not be read and has been skipped") != std::string::npos;
        EXPECT_GE(skipped, 1u);
        EXPECT_TRUE(std::isfinite(lens.ebr));
        for (int s = 0; s <= lens.imsnbr; s++) {
            EXPECT_TRUE(std::isfinite(surfaces[s].cv)) << s;
            EXPECT_TRUE(std::isfinite(surfaces[s].th)) << s;
        }
    }
    std::string before;
};

TEST_F(ImportMalformed, CutFilesAreRefused)
{
    for (const variant& b : bases()) {
        // cut inside a number in the second half of the file: the formats of records refuse
        // it; the others read the last line as it stands
        const size_t dot = b.text.find('.', b.text.size() / 2);
        ASSERT_NE(dot, std::string::npos) << b.file;
        const std::string cut = b.text.substr(0, dot + 2);
        const std::string ext = std::string(b.file).substr(1);
        if (ext == ".len" || ext == ".lns" || ext == ".dat")
            expect_refused(b.file, cut, "cut inside a number");
        else EXPECT_EQ(import_text(b.file, cut), 0) << b.file << ": " << message_buffer;
        build(sample_lenses()[0]);
        preference_set_string(PREF_LENS_FILE, path("triplet.len").c_str());
        before = checksums();
    }
    expect_refused("q.zmx", "VERS 1\nNAME \"ACHRO", "cut inside a quoted text");
    expect_refused("q.seq", "RDM\nTITLE 'ACHRO", "cut inside a quoted text");
    // complete lines, but fewer surfaces than the file announces
    std::string len = len_achromat();
    expect_refused("few.len", len.substr(0, len.find("SURFACE, 4")) + "ENDFILE\n",
                   "fewer surfaces");
    std::string dat = dat_achromat();
    size_t end = dat.find("S,0,0,0,95");
    expect_refused("few.dat", dat.substr(0, end), "fewer surfaces");
}

TEST_F(ImportMalformed, AbsurdValuesAreRefused)
{
    std::string many_wavelengths = "WAVL";
    for (int i = 0; i < 30; i++) many_wavelengths += " 0.5";
    const variant cases[] = {
        {"a.zmx", replaced(zmx_achromat, "DISZ 6", "DISZ 1e400")},
        {"a.zmx", replaced(zmx_achromat, "DISZ 6", "DISZ nan")},
        {"a.zmx", replaced(zmx_achromat, "SURF 2", "SURF 1000000")},
        {"a.zmx", replaced(zmx_achromat, "WAVL 0.48613 0.58756 0.65627", many_wavelengths)},
        {"a.zmx", replaced(zmx_achromat, "PWAV 2", "PWAV 4")},
        {"a.zmx", replaced(zmx_achromat, "MODE SEQ", "NOTE 11 eleven")},
        {"a.seq", replaced(seq_achromat, "S 61.06 6.0", "S 1e-320 6.0")},
        {"a.seq", replaced(seq_achromat, "S 61.06 6.0", "S 61.06 1e400")},
        {"a.seq", replaced(seq_achromat, "DIM M", "REF 7")},
        {"a.txt", replaced(keyword_achromat, "RD 61.06 0", "RD 1e-320 0")},
        {"a.txt", replaced(keyword_achromat, "TH 6.0", "TH -nan")},
        {"a.txt", replaced(keyword_achromat, "TH 6.0", "TH")},
        {"a.len", replaced(len_achromat(), "NSURF, 3", "NSURF, 1000000")},
        {"a.len", replaced(len_achromat(), "SURFACE, 2", "SURFACE, 1000000")},
        {"a.len", replaced(len_achromat(), "THICK, 6.0", "THICK, 1e400")},
        {"a.len", replaced(len_achromat(), "PUPIL, 10", "PUPIL, 1O")},
        {"a.len", replaced(len_achromat(), "GLASS, F2, 1.62004, 1.63208, 1.61503", "GLASS")},
        {"a.dat", replaced(dat_achromat(), "3,1,1,3,3", "1000000,1,1,3,3")},
        {"a.dat", replaced(dat_achromat(), "3,1,1,3,3", "3,1,1,1000,3")},
        {"a.dat", replaced(dat_achromat(), "-0.02585983966899405", "1e400")},
    };
    for (const variant& c : cases) {
        const std::string ext = std::string(c.file).substr(1);
        if (ext == ".len" || ext == ".dat") expect_refused(c.file, c.text, "absurd value");
        else expect_skipped(c.file, c.text, "absurd value");
        build(sample_lenses()[0]);
        preference_set_string(PREF_LENS_FILE, path("triplet.len").c_str());
        before = checksums();
    }
}

TEST_F(ImportMalformed, OverlongLinesAndRandomBytesAreRefused)
{
    std::mt19937 random(27);
    for (const variant& b : bases()) {
        const size_t first = b.text.find('\n') + 1;
        const std::string ext = std::string(b.file).substr(1);
        const std::string overlong =
            b.text.substr(0, first) + std::string(100000, 'X') + "\n" + b.text.substr(first);
        if (ext == ".len" || ext == ".lns" || ext == ".dat") {
            expect_refused(b.file, overlong, "a line of 100000 characters");
        } else {
            expect_skipped(b.file, overlong, "a line of 100000 characters");
            build(sample_lenses()[0]);
            preference_set_string(PREF_LENS_FILE, path("triplet.len").c_str());
            before = checksums();
        }
        // 255 characters is one more than a line may hold
        expect_refused(b.file, b.text.substr(0, first) + std::string(255, 'Y') + "\n",
                       "a line of 255 characters");
        std::string bytes(4096, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 256);
        bytes[100] = '\0';
        expect_refused(b.file, bytes, "random bytes", false);
    }
}

TEST_F(ImportMalformed, OwnLensFilesAndMissingFilesAreRefused)
{
    EXPECT_EQ(
        import_text("native.len", lens_header_text("5.40", 1, 2, 3) + "\nLEN NEW \"X\"\nEND 3\n"),
        -9998);
    EXPECT_EQ(checksums(), before);
    EXPECT_NE(std::string(message_buffer).find("open command"), std::string::npos)
        << message_buffer;
    // a damaged header of this program is no foreign file either
    EXPECT_EQ(import_text("damaged.zmx", "// VESK 5.40 x\nSURF 1\n"), -9998);
    EXPECT_NE(std::string(message_buffer).find("open command"), std::string::npos)
        << message_buffer;
    EXPECT_EQ(import_lens_file(0, path("missing.zmx").c_str()), -9998);
    EXPECT_EQ(checksums(), before);
}

}  // namespace

namespace {

// A text that is no lens of the format imports nothing: no keyword of it, or (keyword format)
// no "LENS" line.
TEST_F(ImportMalformed, FilesWithoutLensDataAreRefused)
{
    for (const char* name : {"notes.zmx", "notes.seq", "notes.len", "notes.lns"})
        expect_refused(name, "Dear reader,\nthis is a letter.\n", "no lens data");
    expect_refused("notes.txt", "WAVL 0.5\nTH 10\nAIR 1 1 1\n", "no LENS line");
}

}  // namespace
