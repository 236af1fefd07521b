// Reading lens files: the header forms, the old-file conversion, the surface limit, a failing
// line inside a section, lines that are refused whole, and insertion into a lens.
#include <cmath>
#include <sstream>

#include "lens/media_used_glass.h"
#include "tests/lensfile/lens_file_fixture.h"
#include "tests/support/fifo_watch.h"
#include "messages/lens_file.h"

namespace {

class LensReader : public LensFileTest {
protected:
    // The achromat as shipped, with its first line replaced.
    static std::string achromat_with_header(const std::string& header)
    {
        std::string text = file_text(sample_path("achromat.len"));
        return header + text.substr(text.find("\r\n"));
    }
    // Opens the text as a lens file with the open command (the lines run inside a command);
    // what was printed and reported meanwhile.
    std::string opened(const std::string& name, const std::string& text)
    {
        const std::string p = path(name);
        write_text(p, text);
        entry_lines().clear();
        entry_errors().clear();
        EXPECT_EQ(run1(("open 1 2 \"" + p + "\" \"\" 0").c_str()), 0) << message_buffer;
        std::string said = all_lines();
        for (const std::string& e : entry_errors()) said += e + "\n";
        return said;
    }
    static size_t occurrences(const std::string& text, const char* piece)
    {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; ++at) ++n;
        return n;
    }
    static void fan_count(int n)
    {
        ASSERT_NE(lens.drawing_conditions, nullptr);
        lens.drawing_conditions->dlnf = n;
    }
};

TEST_F(LensReader, HeaderFormsSetTheVersionAndTheConversion)
{
    const struct {
        const char* header;
        const char* version;
        bool old_file;
    } cases[] = {
        {"// VESK 6.2 1 2 3", "6.2", false},  // checksums that disagree: read, and named
        {"VESK 6.2 1 2 3", "3.00", true},     // the older form counts as 3.00
        {"// VESK 5.2     0     0     0", "5.2", true},
        {"// VESK 5.21     0     0     0", "5.21", false},
        {"// a lens of the vesk kind", "3.00", false},  // skipped, the rest runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(read_text(achromat_with_header(c.header)), 0) << message_buffer;
        EXPECT_STREQ(lens.lens_file_version, c.version);
        EXPECT_EQ(last_lens_read.old_file, c.old_file);
        EXPECT_EQ(lens.imsnbr, 4);
        EXPECT_NEAR(surfaces[1].cv, 1 / 61.06, 1e-15);
    }
}

TEST_F(LensReader, OldFilesGetThreeDrawingFans)
{
    // an old file's drawing conditions hold fewer fans; after the read there are three
    read_text(achromat_with_header("// VESK 5.0 0 0 0"));
    ASSERT_NE(lens.drawing_conditions, nullptr);
    EXPECT_GE(lens.drawing_conditions->fans_allocated, 3);
    EXPECT_DOUBLE_EQ(lens.drawing_conditions->fans[1].dlfp, 0.7);
    EXPECT_DOUBLE_EQ(lens.drawing_conditions->fans[2].dlfp, 1.0);
    EXPECT_EQ(lens.drawing_conditions->dlnf, 3);
    EXPECT_EQ(lens.drawing_conditions->fans[1].dlnr, 0);
}

TEST_F(LensReader, FilesThatAreRefusedBeforeAnyLineRuns)
{
    const std::string title = "NOTHING RUN";
    lens_new();
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", title.c_str());
    const struct {
        std::string text;
        int message;
    } cases[] = {
        // no header and no product word: nothing is run
        {"LEN NEW \"X\" 0 3\r\nEBR 7\r\nEND 3\r\n", msg_lens_file_no_header},
        // more surfaces than the lens may hold
        {"// VESK 6.2 0 0 0\r\nLEN NEW \"X\" 0 100000\r\nEBR 7\r\n", msg_catalog_too_many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        message_buffer[0] = '\0';
        EXPECT_EQ(read_text(c.text), -9998);
        EXPECT_NE(
            std::string(message_buffer).find(c.message == msg_catalog_too_many ? "150" : "header"),
            std::string::npos)
            << message_buffer;
        EXPECT_EQ(lens.lens_title, title);
        EXPECT_DOUBLE_EQ(lens.ebr, 1.0);
        EXPECT_EQ(flag_test(flag::reading_lens_file), 0);
        EXPECT_EQ(preference_flag(PREF_OUTPUT_SWITCH), 1);
    }
}

// A LEN NEW line that is refused (here a form feed at its end, found by the lens-file fuzz
// target) ends the read: the surfaces after it would otherwise be added to the lens that is
// there, the achromat of 4 surfaces.
TEST_F(LensReader, ARefusedLenNewEndsTheRead)
{
    ASSERT_EQ(read_text(file_text(sample_path("achromat.len"))), 0);
    ASSERT_EQ(lens.imsnbr, 4);
    const std::string text =
        "// VESK 6.2 0 0 0\r\nLEN NEW \"X\" 0 3\f\r\nEBR 7\r\n"
        "AIR\r\nNXT\r\nGLA N-BK7\r\nRD 50\r\nTH 5\r\nNXT\r\nAIR\r\n"
        "NXT\r\nEND 3\r\n";
    message_buffer[0] = '\0';
    EXPECT_EQ(read_text(text), -9998);
    EXPECT_NE(std::string(message_buffer).find("line 2"), std::string::npos) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 4);
    EXPECT_DOUBLE_EQ(lens.ebr, 10.0);
    EXPECT_EQ(flag_test(flag::reading_lens_file), 0);
}

TEST_F(LensReader, AFailingLineInAConfigurationSectionSkipsToItsEnd)
{
    std::string text = file_text(sample_path("achromat.len"));
    const size_t end = text.find("END  4\r\n") + 8;
    text.insert(end, "CFG NEW\r\nNO_SUCH_KEYWORD 1 2 3\r\nEBR 3\r\nEND\r\nANG 2\r\n");
    EXPECT_EQ(read_text(text), 0);
    EXPECT_EQ(last_lens_read.failed_lines, 1);
    EXPECT_DOUBLE_EQ(lens.ebr, 10.0) << "the rest of the section is dropped";
    EXPECT_NEAR(lens.ang * 57.29577951308232, 2.0, 1e-12) << "lines after the section run";
}

TEST_F(LensReader, BadLinesAreRefusedWholeWithFileAndLine)
{
    const std::string lines[] = {
        "exit",
        "ebr = 5",
        "EBR 5; exit",
        "fdel \"x.len\"",
        "if (1) { EBR 5 }",
        "EBR 1e999",
        "EBR 5 exit",
        "GTO 1000000",
        "mco \"proc[../lib]\"",
        "mco \"proc[/usr/lib/x]\"",
        "mco \"unclosed",
        std::string(300, 'A'),
        std::string("EBR 5\0 exit", 11),
    };
    const std::string base = file_text(sample_path("achromat.len"));
    const size_t end = base.find("END  4");
    for (const std::string& bad : lines) {
        SCOPED_TRACE(bad.substr(0, 40));
        std::string text = base;
        text.insert(end, bad + "\r\n");
        entry_lines().clear();
        EXPECT_EQ(read_text(text), 0);
        EXPECT_EQ(last_lens_read.failed_lines, 1);
        EXPECT_EQ(last_lens_read.first_failed, 27);  // the line before "END  4"
        EXPECT_DOUBLE_EQ(lens.ebr, 10.0);
        EXPECT_EQ(lens.imsnbr, 4);
        EXPECT_NE(all_lines().find("input.len, line 27"), std::string::npos) << all_lines();
    }
}

// A file whose LEN NEW line names a count the lens may hold, but which holds more surfaces:
// the first surface that does not fit is named once and the lines of the rest are skipped up
// to the END line, while the lens-wide lines between the last surface and END still apply
// (the file's image surface is among those skipped, and so is a stop on a surface that does
// not fit). Each refused surface used to say so, and after 39 every later line of the file
// said "Calls are nested too deeply.".
TEST_F(LensReader, MoreSurfacesThanTheLensHoldsAreNamedOnceAndSkipped)
{
    std::string text = "// VESK 6.2 0 0 0\r\nLEN NEW \"BIG\" 50 7\r\nEBR 10\r\nTH 1e20\r\n";
    for (int s = 1; s <= 200; ++s) {
        text += "NXT  // SRF " + std::to_string(s) + "\r\nRD   " + std::to_string(40 + s) +
                "\r\nTH   1.0\r\n";
        if (s == 180) text += "AST \r\n";
    }
    text += "TWL 0.6\r\nWV 0.5 0.6\r\nWW 1.0 2.0\r\nEND  200\r\n";
    const std::string said = opened("big.len", text);
    EXPECT_EQ(occurrences(said, "most surfaces allowed, 150"), 1u) << said;
    EXPECT_EQ(occurrences(said, "Error at line"), 1u) << said;
    EXPECT_EQ(said.find("nested too deeply"), std::string::npos) << said;
    EXPECT_EQ(lens.imsnbr, 150);
    // surfaces 1 to 149 as given, the 150th (the image) as the 150th block left it
    EXPECT_DOUBLE_EQ(surfaces[149].cv, 1.0 / 189);
    EXPECT_DOUBLE_EQ(surfaces[150].cv, 1.0 / 190);
    EXPECT_EQ(lens.ast, 1) << "the stop of a skipped surface is not put on another";
    EXPECT_EQ(lens.numw, 2);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.6);
    EXPECT_DOUBLE_EQ(wavelengths[1].weight, 2.0);
    EXPECT_DOUBLE_EQ(lens.twl, 0.6);
    // the 50 surfaces skipped, three lines each and the stop, count as lines not read
    EXPECT_EQ(last_lens_read.failed_lines, 151);
    EXPECT_FALSE(lens_file_memory_get().complete);
}

// The focal length on the LEN NEW line is written so that the line reads back: a degenerate
// lens's -1.2814e-301 (found by the lens-file fuzz target) was refused as a number out of
// range, and with it the whole saved file. The command language takes exponents up to 300.
TEST_F(LensReader, TheFocalLengthOfTheLenNewLineReadsBack)
{
    const struct {
        double focal;
        const char* text;
    } cases[] = {{49.212989, "49.213"}, {-1.2814e-301, "0"}, {1e301, "0"},
                 {1e-300, "1e-300"},    {-1e300, "-1e+300"}, {std::nan(""), "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lens_file_focal_text(c.focal), c.text);
        const std::string text = "// VESK 6.2 0 0 0\r\nLEN NEW \"F\" " +
                                 lens_file_focal_text(c.focal) +
                                 " 2\r\nEBR 7\r\nNXT\r\nRD 50\r\nNXT\r\nEND 2\r\n";
        EXPECT_EQ(read_text(text), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0);
        EXPECT_DOUBLE_EQ(lens.ebr, 7.0);
    }
}

// Lines that fail one after the other inside one command (the open of a file) leave no call
// level behind each: the sixtieth failing line says what the first said, and the lines after
// them apply.
TEST_F(LensReader, ManyFailingLinesLeaveNoNestingBehind)
{
    std::string text = file_text(sample_path("achromat.len"));
    std::string bad;
    for (int k = 0; k < 60; ++k) bad += "GLA NO_SUCH_GLASS\r\n";
    text.insert(text.find("NXT  // SRF 2"), bad);
    text.insert(text.find("END  4"), "TWL 0.6\r\n");
    const std::string said = opened("failing.len", text);
    EXPECT_EQ(said.find("nested too deeply"), std::string::npos) << said;
    EXPECT_EQ(occurrences(said, "in no loaded catalog"), 60u) << said;
    EXPECT_EQ(last_lens_read.failed_lines, 60);
    EXPECT_DOUBLE_EQ(lens.twl, 0.6);
    EXPECT_EQ(lens.imsnbr, 4);
    EXPECT_NEAR(surfaces[3].cv, 1 / -144.20, 1e-15);
}

// Every line end a text file may carry ends a line: CR LF as written, a lone LF, a lone CR.
// Lines that end with a CR alone and others with an LF (CR CR LF, a file converted twice) are
// read line by line as well, but the file is named: its lines may not be the ones meant.
TEST_F(LensReader, CrLfALoneLfAndALoneCrEachEndALine)
{
    const std::string written = file_text(sample_path("achromat.len"));
    auto with_ends = [&](const std::string& end) {
        std::string text;
        for (size_t at = 0, next; (next = written.find("\r\n", at)) != std::string::npos;
             at = next + 2)
            text += written.substr(at, next - at) + end;
        return text;
    };
    const struct {
        const char* end;
        bool named;
    } cases[] = {{"\r\n", false}, {"\n", false}, {"\r", false}, {"\r\r\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.end)));
        lens_new();
        entry_lines().clear();
        EXPECT_EQ(read_text(with_ends(c.end)), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0);
        EXPECT_EQ(lens.imsnbr, 4);
        EXPECT_NEAR(surfaces[1].cv, 1 / 61.06, 1e-15);
        EXPECT_NEAR(surfaces[3].cv, 1 / -144.20, 1e-15);
        EXPECT_EQ(last_lens_read.missing_lines, c.named);
        EXPECT_EQ(all_lines().find("may be cut short or edited") != std::string::npos, c.named)
            << all_lines();
    }
    EXPECT_NE(all_lines().find("some of its lines end with a CR alone"), std::string::npos);
}

// A file whose every line was taken, but which shows that lines are missing, is named at the
// open and counts as read with lines missing: the lens ends before its END line, the LEN NEW
// line's surface count is not the count read, or the header's checksums are not those of the
// lens read (an edited value).
TEST_F(LensReader, AFileThatShowsMissingLinesIsNamed)
{
    const std::string whole = file_text(sample_path("achromat.len"));
    std::string cut = whole.substr(0, whole.find("NXT  // SRF 3"));
    std::string counted = whole;
    counted.replace(counted.find("99.997 4\r\n"), 10, "99.997 5\r\n");
    std::string edited = whole;
    edited.replace(edited.find("61.06"), 5, "61.07");
    const struct {
        const std::string* text;
        const char* why;
    } cases[] = {
        {&cut, "it ends before the END line of its lens"},
        {&counted, "its LEN NEW line names 5 surfaces, and 4 were read"},
        {&edited, "the checksums of its header do not match the lens read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        lens_new();
        entry_lines().clear();
        EXPECT_EQ(read_text(*c.text), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0);
        EXPECT_TRUE(last_lens_read.missing_lines);
        EXPECT_NE(all_lines().find(path("input.len") + " may be cut short or edited: " + c.why),
                  std::string::npos)
            << all_lines();
        EXPECT_FALSE(lens_file_memory_get().complete);
    }
    // the file as written is whole
    lens_new();
    entry_lines().clear();
    EXPECT_EQ(read_text(whole), 0);
    EXPECT_FALSE(last_lens_read.missing_lines);
    EXPECT_TRUE(lens_file_memory_get().complete);
    EXPECT_EQ(all_lines().find("may be cut short"), std::string::npos) << all_lines();
}

// A file cut before its END line leaves no lens entry open: the lines typed next are no lines
// of its lens (they would echo as lens entry and add to it), and the next file read starts
// from the state before.
TEST_F(LensReader, AFileCutBeforeItsEndLeavesNoLensEntryOpen)
{
    const std::string whole = file_text(sample_path("cooke_triplet.len"));
    size_t cut = 0;  // the first 24 lines: the lens up to its fourth surface
    for (int k = 0; k < 24; ++k) cut = whole.find('\n', cut) + 1;
    const std::string said = opened("cut.len", whole.substr(0, cut));
    EXPECT_NE(said.find("it ends before the END line of its lens"), std::string::npos) << said;
    EXPECT_EQ(flag_test(flag::lens_entry), 0);
    EXPECT_EQ(call_context_depth(), 0);
    // Independent: the cut keeps the object and the surfaces up to "NXT  // SRF 4"
    EXPECT_EQ(lens.imsnbr, 4);
    opened("cooke_triplet.len", whole);
    EXPECT_EQ(flag_test(flag::lens_entry), 0);
    EXPECT_EQ(call_context_depth(), 0);
    EXPECT_EQ(written().substr(whole.find("\r\n")), whole.substr(whole.find("\r\n")));
}

// The glass name of surface 1 without its padding.
std::string glass_of_surface_1()
{
    std::string name = surfaces[1].glass_name;
    return name.erase(name.find_last_not_of(' ') + 1);
}

// Every glass name the writer writes reads back as it stands: catalog names with parentheses,
// model glasses whose names hold characters of the command language (an operator, a bracket,
// a separator, a command's name) and glasses given by indices under a name that reads as a
// number (first on the line it would be the model switch), each saved, read and saved again.
TEST_F(LensReader, EveryGlassNameTheWriterWritesReadsBack)
{
    const char* const catalog[] = {"K-VC79(M)", "FDS90(P)"};
    const char* const model[] = {"A/B", "X*Y",  "#1",   "(P)", "*AB", "?X",     "A(B",
                                 "A)B", "&Q",   "A,B",  "A;B", "SIN", "EFL(1)", "{X}",
                                 "A'B", "A\\B", "A[B]", "$X",  "A%B", "-(X)",   "1(A)"};
    std::vector<std::pair<std::string, std::string>> cases;  // the glass line and the name
    for (const char* n : catalog) cases.emplace_back(std::string("gla ") + n, n);
    for (const char* n : {"-0.5", "12", "1E5"})
        cases.emplace_back(std::string("gla 0 ") + n + " 1.5 1.6 1.7", n);
    for (const char* n : model) {
        std::string typed;
        for (const char* c = n; *c; ++c) typed += *c == '\\' ? "\\\\" : std::string(1, *c);
        cases.emplace_back("gla mod \"" + typed + "\" 1.6 50", n);
    }
    for (const auto& [glass_line, name] : cases) {
        SCOPED_TRACE(glass_line);
        build({"",
               {"LEN NEW \"G\"", "EBR 10", "WV 0.58756 0.48613 0.65627", "nxt", "rd 50", "th 5",
                glass_line.c_str(), "nxt", "rd -50", "nxt", "END 3"}});
        ASSERT_EQ(glass_of_surface_1(), name);
        const std::string saved = written();
        lens_new();
        ASSERT_EQ(read_text(saved), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0) << saved;
        EXPECT_EQ(glass_of_surface_1(), name);
        EXPECT_EQ(written(), saved);
    }
}

// A name that no line of a lens file could carry is refused where it is typed, and the
// medium is kept: a quote would open a text, "//" a comment, and number characters that are
// no number read as no value.
TEST_F(LensReader, AGlassNameNoLineCarriesIsRefusedWhereItIsTyped)
{
    for (const char* typed :
         {"gla mod \"A\\\"B\" 1.6 50", "gla mod \"A//B\" 1.6 50", "gla mod \"1A\" 1.6 50",
          "gla mod \"1E999\" 1.6 50", "gla mod \"0X10\" 1.6 50"}) {
        SCOPED_TRACE(typed);
        build(sample_lenses().back());  // the singlet, N-BK7 behind surface 1
        run1("lens");
        run1("go_l 1");
        entry_errors().clear();
        EXPECT_NE(run1(typed), 0);
        std::string said;
        for (const std::string& e : entry_errors()) said += e;
        EXPECT_NE(said.find("that a lens file cannot carry"), std::string::npos) << said;
        run1("end_l");
        EXPECT_EQ(glass_of_surface_1(), "N-BK7");
    }
}

// A comment after a command runs nothing: where a text is read as it stands the command
// language would read on through "//" to the next statement.
TEST_F(LensReader, NoCommandRunsFromTheCommentOfALine)
{
    std::string text = file_text(sample_path("singlet.len"));
    const std::string copy = path("copied");
    for (const char* line : {"DES A//X;save_copy 1 2 \"", "DES A // X;save_copy 1 2 \""}) {
        SCOPED_TRACE(line);
        std::string edited = text;
        const size_t at = edited.find("DES ");
        edited.replace(at, edited.find("\r\n", at) - at, line + copy + "\"");
        lens_new();
        read_text(edited);
        EXPECT_FALSE(std::filesystem::exists(copy + ".len"));
        EXPECT_EQ(lens.imsnbr, 3);
    }
}

TEST_F(LensReader, AnEmptyFileIsNoLensFile)
{
    build(sample_lenses()[1]);
    const std::string own = path("own.len");
    ASSERT_EQ(write_lens_file_named(own.c_str(), nullptr), 0);
    lens_checksums_compute();
    const unsigned before = lens_file_checksums.len;
    message_buffer[0] = '\0';
    EXPECT_EQ(read_text(""), -9998);
    EXPECT_EQ(std::string(message_buffer),
              "This is not a lens file: " + path("input.len") + " is empty.");
    EXPECT_EQ(lens.imsnbr, 4) << "the lens stays";
    // the refused file does not become the lens's file: the lens is still its own file's
    EXPECT_EQ(lens_file_memory_get().name, own);
    EXPECT_TRUE(lens_file_memory_get().complete);
    EXPECT_FALSE(lens_differs_from_file(own.c_str(), nullptr));
    lens_checksums_compute();
    EXPECT_EQ(lens_file_checksums.len, before);
    // and the open command leaves the lens-file name as it was
    preference_set_string(PREF_LENS_FILE, own.c_str());
    EXPECT_NE(run1(("open 1 2 \"" + path("input.len") + "\" \"\" 0").c_str()), 0);
    EXPECT_EQ(std::string(preference_text(PREF_LENS_FILE)), own);
    EXPECT_EQ(lens_file_memory_get().name, own);
}

// A lens file path that names a FIFO or a folder is named and not read, and the lens stays:
// before, the open of a FIFO waited for a writer for ever (a start with such a lens, a script's
// open), and a folder read as an empty file.
TEST_F(LensReader, WhatIsNoRegularFileIsNamedAndNotRead)
{
    build(sample_lenses()[1]);
    const std::string fifo = path("pipe.len"), folder = path("folder.len");
    std::filesystem::create_directory(folder);
    fifo_watch fifos({fifo});
    ASSERT_TRUE(fifos.made());
    for (const std::string& p : {fifo, folder}) {
        SCOPED_TRACE(p);
        message_buffer[0] = '\0';
        EXPECT_EQ(read_lens_file_named(p.c_str(), nullptr), -9998);
        EXPECT_EQ(std::string(message_buffer),
                  p + " is not a regular file (a FIFO, a device or a folder): it is not read.");
        EXPECT_EQ(lens.imsnbr, 4) << "the lens stays";
    }
    EXPECT_FALSE(fifos.reader_waited()) << "the open waited for the FIFO's writer";
}

// An editor's UTF-8 byte-order mark before the header is skipped: the file reads whole, with
// no line counted as unreadable, and a save over it asks nothing.
TEST_F(LensReader, AUtf8MarkBeforeTheHeaderIsSkipped)
{
    const std::string marked = "\xEF\xBB\xBF" + file_text(sample_path("achromat.len"));
    entry_lines().clear();
    ASSERT_EQ(read_text(marked), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0);
    EXPECT_FALSE(last_lens_read.missing_lines);
    EXPECT_EQ(std::string(lens.lens_file_version), "6.2");
    EXPECT_EQ(all_lines().find("could not be read"), std::string::npos) << all_lines();
    EXPECT_TRUE(lens_file_memory_get().complete);
    EXPECT_FALSE(lens_differs_from_file(path("input.len").c_str(), nullptr));
    // a script's save over it (nobody answers a question here) writes the file without mark
    const std::string p = path("input.len");
    ASSERT_EQ(run1(("open 1 2 \"" + p + "\" \"\" 0").c_str()), 0) << message_buffer;
    ASSERT_EQ(run1(("save_file 1 2 \"" + p + "\"").c_str()), 0) << message_buffer;
    EXPECT_EQ(file_text(p).rfind("// VESK ", 0), 0u);
    // bytes that only begin a mark stay in the first line: its header is not taken
    EXPECT_EQ(read_text("\xEF\xBB" + file_text(sample_path("achromat.len"))), 0);
    EXPECT_FALSE(lens_file_memory_get().complete);
}

// The count of unreadable lines and the note that the file may be cut short are two lines.
TEST_F(LensReader, TheReadersTwoMessagesAreLinesOfTheirOwn)
{
    const std::string whole = file_text(sample_path("achromat.len"));
    std::string text = whole.substr(0, whole.find("NXT  // SRF 3"));
    text.insert(text.find("NXT"), "NOT_A_COMMAND 1\r\n");
    entry_lines().clear();
    EXPECT_EQ(read_text(text), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 1);
    EXPECT_NE(all_lines().find("The lens counts as changed.\n" + path("input.len") +
                               " may be cut short or edited"),
              std::string::npos)
        << all_lines();
}

TEST_F(LensReader, ATitleOverThirtyTwoCharactersIsCut)
{
    std::string text = file_text(sample_path("achromat.len"));
    const std::string long_title(100, 'T');
    const size_t at = text.find("\"ACHROMAT\"");
    text.replace(at, 10, "\"" + long_title + "\"");
    EXPECT_EQ(read_text(text), 0);
    EXPECT_EQ(std::string(lens.lens_title), long_title.substr(0, 32));
}

TEST_F(LensReader, AFileOfFiveSurfacesInsertedAtThree)
{
    // the lens into which surfaces 1 to 3 of the cooke triplet's first element come
    build(sample_lenses()[1]);  // the achromat: surfaces 1..3, image 4
    const double achromat_c3 = surfaces[3].cv;
    // a file of surfaces 0..4 whose surfaces 1..3 carry radii 11, 12, 13
    const std::string file =
        "// VESK 6.2 0 0 0\r\nLEN NEW \"FIVE\" 0 4\r\nEBR 99\r\nTH 5\r\n"
        "NXT\r\nRD 11\r\nTH 1\r\nNXT\r\nRD 12\r\nTH 2\r\nNXT\r\nRD 13\r\nTH 3\r\nNXT\r\n"
        "WV 0.5\r\nEND 4\r\n";
    write_text(path("five.len"), file);
    EXPECT_EQ(insert_lens_file(path("five.len").c_str(), 3), 0) << message_buffer;
    EXPECT_EQ(lens.imsnbr, 7);
    EXPECT_NEAR(surfaces[3].cv, 1 / 11.0, 1e-15);
    EXPECT_NEAR(surfaces[4].cv, 1 / 12.0, 1e-15);
    EXPECT_NEAR(surfaces[5].cv, 1 / 13.0, 1e-15);
    EXPECT_DOUBLE_EQ(surfaces[5].th, 3.0);
    EXPECT_NEAR(surfaces[6].cv, achromat_c3, 1e-15) << "the former surface 3 follows";
    // the lens keeps its general conditions and wavelengths
    EXPECT_DOUBLE_EQ(lens.ebr, 10.0);
    EXPECT_EQ(lens.numw, 3);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.58756);
    EXPECT_DOUBLE_EQ(surfaces[0].th, 1e20);
}

TEST_F(LensReader, InsertionRefusesFilesThatDoNotFit)
{
    build(sample_lenses()[1]);
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"// VESK 6.2 0 0 0\r\nLEN NEW \"X\" 0 0\r\nNXT\r\nEND 1\r\n", "no surfaces"},
        {"// VESK 6.2 0 0 0\r\nLEN NEW \"X\" 0 149\r\nNXT\r\nEND 149\r\n", "150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(path("bad.len"), c.text);
        message_buffer[0] = '\0';
        EXPECT_EQ(insert_lens_file(path("bad.len").c_str(), 2), -9998);
        EXPECT_NE(std::string(message_buffer).find(c.message), std::string::npos) << message_buffer;
        EXPECT_EQ(lens.imsnbr, 4) << "nothing was inserted";
        EXPECT_EQ(flag_test(flag::reading_lens_file), 0);
        EXPECT_EQ(lens_file_surface_offset, 0);
    }
}

TEST_F(LensReader, SavingIntoAReadOnlyFolderKeepsTheOldFile)
{
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
    build(sample_lenses()[1]);
    const std::string target = path("kept.len");
    write_text(target, "the old file\r\n");
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    message_buffer[0] = '\0';
    EXPECT_EQ(write_lens_file_named(target.c_str(), nullptr), -9998);
    EXPECT_NE(std::string(message_buffer).find("kept.len"), std::string::npos);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    EXPECT_EQ(file_text(target), "the old file\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left";
    EXPECT_FALSE(lens_file_output_open());
}

TEST_F(LensReader, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    // the written temporary file cannot take the place of the target (a folder, which every
    // user, the superuser too, fails to replace by a file)
    build(sample_lenses()[1]);
    const std::string target = path("folder.len");
    std::filesystem::create_directory(target);
    EXPECT_EQ(write_lens_file_named(target.c_str(), nullptr), -9998);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // and a folder that does not exist: nothing is made
    message_buffer[0] = '\0';
    EXPECT_EQ(write_lens_file_named(path("none/x.len").c_str(), nullptr), -9998);
    EXPECT_NE(std::string(message_buffer).find("none/x.len"), std::string::npos);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);
}

// A model glass entered while two wavelengths are in force, read in a session after another
// lens: its definition holds two values, the index and the index at wavelength 2, and no third
// that marks it completed. The file gives the index and a V-number, which the reading
// completes to the same indices; written as the index at wavelength 2 it would be read as a
// dispersion parameter, and every save would move the glass.
//
// Independent: the V-number of a glass entered with one is the one entered, 64.17; a glass
// entered with dispersion parameter 0.5 gets V = (nd - 1)/(n2 - n3) of its completion.
TEST_F(LensReader, AModelGlassOfTwoWavelengthsReadsBackAsSaved)
{
    const std::string three_wavelengths =
        "// VESK 6.2     0     0     0\r\nLEN NEW \"A\" 0 3\r\nEBR  10.0\r\nANG  1.0\r\n"
        "WV 0.55 0.45 0.65\r\nAIR\r\nTH   1.0e+20\r\nNXT\r\nGLA MOD MYA 1.6 40.0\r\n"
        "RD   50.0\r\nTH   5.0\r\nNXT\r\nAIR\r\nRD   -50.0\r\nPY   0.0\r\nNXT\r\nAIR\r\nEND  3\r\n";
    const auto written_v_number = [](const std::string& text) {
        const size_t at = text.find("GLA MOD MYG ");
        if (at == std::string::npos) return 0.0;
        std::istringstream line(text.substr(at + 12, text.find('\r', at) - at - 12));
        double nd = 0, v = 0;
        line >> nd >> v;
        return v;
    };
    for (const char* entry : {"1.5168 64.17", "1.6 0.5"}) {
        SCOPED_TRACE(entry);
        const std::string two_wavelengths =
            "// VESK 6.2     0     0     0\r\nLEN NEW \"B\" 0 3\r\nEBR  10.0\r\nANG  1.0\r\n"
            "WV 0.58756 0.48613\r\nAIR\r\nTH   1.0e+20\r\nNXT\r\nGLA MOD MYG " +
            std::string(entry) +
            "\r\nRD   50.0\r\nTH   5.0\r\nNXT\r\nAIR\r\nRD   -50.0\r\nPY   0.0\r\nNXT\r\nAIR\r\n"
            "END  3\r\n";
        ASSERT_EQ(read_text(three_wavelengths), 0) << message_buffer;
        ASSERT_EQ(read_text(two_wavelengths), 0) << message_buffer;
        ASSERT_EQ(lens.numw, 2);
        char name[glass_name_length + 1];
        pad_glass_name(name, "MYG");
        const int definition = used_glass_definition_find(name);
        ASSERT_GE(definition, 0);
        const double* m = used_glasses[definition].definition.values;
        const double v_number = (m[0] - 1.0) / (m[1] - m[2]);
        if (std::string(entry) == "1.5168 64.17") {
            EXPECT_NEAR(v_number, 64.17, 1e-9);
        }
        const double n1 = surfaces[1].rn[0], n2 = surfaces[1].rn[1];
        EXPECT_DOUBLE_EQ(n1, std::strtod(entry, nullptr));
        const std::string saved = written();
        EXPECT_NEAR(written_v_number(saved), v_number, 1e-9 * v_number) << saved;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(read_text(saved), 0) << message_buffer;
            EXPECT_EQ(last_lens_read.failed_lines, 0);
            EXPECT_DOUBLE_EQ(surfaces[1].rn[0], n1);
            EXPECT_NEAR(surfaces[1].rn[1], n2, 1e-12);
            EXPECT_EQ(written(), saved);
        }
    }
}

}  // namespace
