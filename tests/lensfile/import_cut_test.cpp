// Foreign files that show they may be cut short or edited: a .seq without its closing GO, a
// .zmx whose surfaces are not numbered in sequence or that ends inside a surface or inside the
// lens, and a last line without its line end. Each imports what it holds and names the file
// once with the reason; the same files whole, with any line ends and in UTF-16, say nothing.
#include <string>
#include <vector>

#include "tests/lensfile/import_fixture.h"

namespace {

using namespace import_test;

// How many printed lines and shown messages hold the text.
size_t count_of(const std::string& part)
{
    size_t n = 0;
    for (const auto* lines : {&entry_lines(), &entry_errors()})
        for (const std::string& l : *lines) n += l.find(part) != std::string::npos;
    return n;
}

// The text up to (not including) the line that begins with `line`.
std::string cut_before(const std::string& text, const std::string& line)
{
    const size_t at = text.find("\n" + line);
    EXPECT_NE(at, std::string::npos) << line;
    return text.substr(0, at + 1);
}

std::string with_line_ends(const std::string& text, const std::string& eol)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += eol;
        else out += c;
    }
    return out;
}

class ImportCut : public ImportTest {
protected:
    // The file imports, and one message names it and says why it may be cut short.
    void expect_named(const std::string& name, const std::string& text, const std::string& why)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(import_text(name, text), 0) << message_buffer;
        EXPECT_EQ(count_of(path(name) + " may be cut short or edited: " + why +
                           ". It counts as read with lines missing."),
                  1u);
        EXPECT_EQ(count_of("may be cut short"), 1u);
        EXPECT_EQ(count_of("has been imported from " + path(name)), 1u);
    }
};

TEST_F(ImportCut, ASeqFileCutShortIsNamed)
{
    // Cut before the second surface line: the N-BK7 surface and the image in the glass,
    // whose focal length is R / (n - 1) of the one surface.
    expect_named("before.seq", cut_before(seq_achromat, "S -38.67"),
                 "it ends before its closing GO line");
    const double n = surfaces[1].rn[0];
    EXPECT_NEAR(n, 1.5168, 1e-4);
    EXPECT_NEAR(efl_now(), 61.06 / (n - 1.0), 1e-6);
    // cut inside that line: the line is read as it stands, and its missing end is named
    std::string inside = seq_achromat;
    inside.resize(inside.find("S -38.67") + 7);
    expect_named("inside.seq", inside, "its last line, 11, has no line end");
    // a whole file with the closing GO as its last line, without its line end, is complete
    std::string whole = seq_achromat;
    whole.pop_back();
    ASSERT_EQ(import_text("whole.seq", whole), 0) << message_buffer;
    EXPECT_EQ(count_of("may be cut short"), 0u);
    expect_achromat("GO without a line end");
}

TEST_F(ImportCut, AZmxFileCutShortOrRenumberedIsNamed)
{
    // cut before SURF 2: the last surface has the crown after it
    expect_named("before.zmx", cut_before(zmx_achromat, "SURF 2"),
                 "it ends inside the lens: its last surface, 1, has the glass N-BK7 after it");
    // cut inside the block of surface 3, before its distance
    expect_named("inside.zmx", cut_before(zmx_achromat, "  DISZ 95.74"),
                 "it ends inside surface 3, whose DISZ line is missing");
    // a last line without its line end
    std::string open = zmx_achromat;
    open.pop_back();
    expect_named("open.zmx", open, "its last line, 35, has no line end");
    // a surface number out of sequence is named; the surface is still the next one
    std::string renumbered = zmx_achromat;
    renumbered.replace(renumbered.find("SURF 2"), 6, "SURF -2");
    expect_named("minus.zmx", renumbered,
                 "its surfaces are not numbered in sequence: SURF -2 at line 23 follows SURF 1");
    expect_achromat("SURF -2");
    std::string skipped = zmx_achromat;
    skipped.replace(skipped.find("SURF 4"), 6, "SURF 5");
    expect_named("jump.zmx", skipped,
                 "its surfaces are not numbered in sequence: SURF 5 at line 32 follows SURF 3");
}

// The whole files with LF, CR and CR LF line ends and as UTF-16 of either byte order with its
// mark import as the achromat and say nothing of a cut.
TEST_F(ImportCut, WholeFilesInAnyFormSayNothing)
{
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"a.seq", seq_achromat}, {"a.zmx", zmx_achromat}}) {
        const std::string ext = name.substr(1);
        const std::pair<std::string, std::string> forms[] = {
            {"lf", text},
            {"cr", with_line_ends(text, "\r")},
            {"crlf", with_line_ends(text, "\r\n")},
            {"utf16le", utf16(with_line_ends(text, "\r\n"), false, true)},
            {"utf16be", utf16(text, true, true)}};
        for (const auto& [form, bytes] : forms) {
            SCOPED_TRACE(name + " " + form);
            ASSERT_EQ(import_text(form + ext, bytes), 0) << message_buffer;
            EXPECT_EQ(count_of("may be cut short"), 0u);
            expect_achromat(form.c_str());
        }
    }
}

}  // namespace
