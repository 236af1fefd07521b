// Configuration data through the lens file: the items are written in the configuration
// section and read back into the same table, and the configurations give the lens the same
// values after the round trip (two singlets whose focal lengths follow from paraxial
// matrices: gap 10 gives EFL 28.4689, gap 30 gives 37.2188).
#include <algorithm>
#include <sstream>
#include <vector>

#include "lens/config_select.h"
#include "tests/lensfile/config_items_text.h"
#include "tests/lensfile/config_fixture.h"
#include "runtime/result_codes.h"

namespace {

class ConfigRoundTrip : public ConfigFileTest {
protected:
    static double efl_of(int configuration)
    {
        EXPECT_EQ(config_select(configuration, nullptr), 0);
        entry_lines().clear();
        EXPECT_EQ(run1("first_order 0 1 1 0"), 0) << message_buffer;
        for (const std::string& l : entry_lines()) {
            const size_t at = l.find("EFL");
            if (at != std::string::npos) return std::strtod(l.c_str() + at + 3, nullptr);
        }
        ADD_FAILURE() << "no EFL line";
        return 0.0;
    }
};

TEST_F(ConfigRoundTrip, ItemsAndTheirConfigurationsComeBackFromTheFile)
{
    ASSERT_EQ(run({"nxt",
                   "rd 50",
                   "th 5",
                   "gla X 1.5168",
                   "nxt",
                   "rd -50",
                   "th 10",
                   "nxt",
                   "rd 50",
                   "th 5",
                   "gla X 1.5168",
                   "nxt",
                   "rd -50",
                   "th 20",
                   "nxt",
                   "wv 0.5876 0.4861 0.6563",
                   "configuration_edit new",
                   "TH 2 2 30",
                   "AD 1 2 0.001",
                   "WV2 3 0.55",
                   "ASP 3 3 ISR 6",
                   "GLA 1 3 AIR",
                   "EBR 2 4",
                   "END"}),
              0)
        << message_buffer;
    update();
    const std::string before = config_items_text();
    ASSERT_EQ(lens.config_item_count, 6) << before;
    EXPECT_NEAR(efl_of(2), 37.2188, 1e-4);
    EXPECT_NEAR(efl_of(1), 28.4689, 1e-4);

    const std::string text = written();
    EXPECT_NE(text.find("\r\nCFG NEW\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nWV2 3 0.55"), std::string::npos) << text;
    lens_new();
    ASSERT_EQ(lens.config_item_count, 0);
    ASSERT_EQ(read_text(text), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0);
    EXPECT_EQ(config_items_text(), before);
    EXPECT_EQ(lens.maxcfg, 3);
    EXPECT_EQ(flag_test(config_flag::entry_open), 0);  // the section left no entry open
    EXPECT_NEAR(efl_of(2), 37.2188, 1e-4);
    EXPECT_NEAR(efl_of(1), 28.4689, 1e-4);
    EXPECT_DOUBLE_EQ(surfaces[2].th, 10.0);
}

// A glass whose name holds parentheses, as a configuration item: it reads back, and so do the
// items after it.
TEST_F(ConfigRoundTrip, AGlassNameWithParenthesesReadsBackWithTheItemsAfterIt)
{
    build(sample_lenses().front());  // the triplet
    ASSERT_EQ(run({"configuration_edit new", "GLA 1 2 K-VC79(M)", "TH 2 2 7", "EBR 2 3", "END"}), 0)
        << message_buffer;
    const std::string before = config_items_text();
    ASSERT_EQ(lens.config_item_count, 3) << before;
    const std::string text = written();
    lens_new();
    ASSERT_EQ(read_text(text), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0);
    EXPECT_EQ(config_items_text(), before);
    EXPECT_EQ(written(), text);
}

}  // namespace

namespace {

// Every item command of configuration entry, each setting its item in configuration 2 of the
// triplet; the words the writer gives the lens-wide switches (AFO 2 afocal, RAIM 2 Tel, SYMS 2
// Sym) and the drawing switch (DRW 2 2 OFF) must be taken back by the same commands.
class ConfigItemReadBack : public ConfigRoundTrip {
protected:
    static std::string sorted_lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& l : lines) out += l;
        return out;
    }
    // The configuration section of a written lens file; "" when it has none.
    static std::string config_section(const std::string& text)
    {
        const size_t at = text.find("CFG NEW");
        return at == std::string::npos ? std::string() : text.substr(at);
    }
};

TEST_F(ConfigItemReadBack, EveryItemKindOfConfigurationTwoReopensAsItWasSet)
{
    const char* const lines[] = {
        "CV 2 2 0.02",   "RD 3 2 -40",    "CVDAT 2 2 0.5", "TH 2 2 3.5",   "THDAT 2 2 0.25",
        "AP 2 2 7.5",    "CC 2 2 -0.5",   "GSP 2 2 0.001", "FCV 2 2 0.01", "FCC 2 2 -1",
        "CVX 2 2 0.015", "CCX 2 2 -0.3",  "TCE 2 2 71",    "DOR 2 2 2",    "FRN 2 2 1",
        "ASI 2 2 1",     "TIR 2 2 1",     "DRW 2 2 0",     "DRW 2 2 1",    "DRW 2 2 2",
        "DRW 2 2 3",     "LDP 2 2 5",     "SKP 2 2 1",     "OBH 2 -100",   "ANG 2 15",
        "GIH 2 12",      "PRE 2 0.5",     "EBR 2 5",       "NAO 2 0.1",    "PUK 2 -0.1",
        "NAP 2 0.1",     "FNO 2 6",       "XABA 2 0.5",    "SASD 2 0.2",   "RFS 2 2",
        "IMS 2 6",       "AST 2 3",       "AMO 2 0",       "AMO 2 1",      "AMO 2 2",
        "AFO 2 0",       "AFO 2 1",       "WARM 2 1",      "WARM 2 0",     "TELE 2 1",
        "XARM 2 1",      "RAIM 2 0",      "RAIM 2 1",      "RAIM 2 2",     "RAIM 2 3",
        "RAIM 2 4",      "RAIM 2 5",      "GCS 2 3",       "SYMS 2 0",     "SYMS 2 1",
        "SYMS 2 2",      "GLA 2 2 N-BK7", "GLA 4 2 AIR",
    };
    for (const char* item : lines) {
        SCOPED_TRACE(item);
        build(sample_lenses()[0]);
        ASSERT_EQ(run({"configuration_edit new", item, "END"}), 0) << message_buffer;
        ASSERT_EQ(lens.config_item_count, 1);
        const std::string before = config_items_text();
        const std::string text = written();
        lens_new();
        ASSERT_EQ(read_text(text), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0) << config_section(text);
        EXPECT_EQ(config_items_text(), before);
        // a second save writes the same configuration section
        EXPECT_EQ(config_section(written()), config_section(text));
        config_items_empty();
    }
}

}  // namespace

namespace {

// Item commands as a damaged or foreign file may hold them: anywhere in the lens, under their
// own names and with words left over, or with a value that only a number carries. The saved
// copy reads back with the same items, each holding the choice that its word names.
TEST_F(ConfigItemReadBack, HostileItemLinesGiveASavedCopyThatReadsBack)
{
    build(sample_lenses()[0]);
    std::string text = written();
    const size_t after_len_new = text.find("\r\n", text.find("LEN NEW")) + 2;
    text.insert(after_len_new,
                "AFO_C 3 0 0 0\r\nRAIM_C 3 0 0 0\r\nRAIM_C 2 9\r\nAMO_C 2 7\r\nSYMS_C 4 5\r\n"
                "DRW_C 2 2 8\r\nTELE_C 4 3\r\n");
    lens_new();
    ASSERT_EQ(read_text(text), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0);
    // the listed choice of each: RAIM 9 is CRR (1), AMO 7 UNC (2), SYMS 5 AUT (0), DRW 8 AUT
    // (0), TELE on is RAIM TEL (5)
    // (the items of one configuration keep no order among themselves)
    const std::string items = sorted_lines(config_items_text());
    EXPECT_EQ(items,
              "1124 2 2 0 0\n1255 0 2 0 2\n1256 0 3 0 0\n1260 0 2 0 1\n1260 0 3 0 0\n"
              "1260 0 4 0 5\n1264 0 4 0 0\n");
    const std::string saved = written();
    EXPECT_NE(saved.find("\r\nAFO 3 focal\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nRAIM 4 Tel\r\n"), std::string::npos) << saved;
    lens_new();
    ASSERT_EQ(read_text(saved), 0) << message_buffer;
    EXPECT_EQ(last_lens_read.failed_lines, 0) << saved;
    EXPECT_EQ(sorted_lines(config_items_text()), items);
}

// A file whose LEN NEW line is damaged holds lens lines before any LEN NEW: run, they would
// change the lens read before it, and what the file gives would depend on that lens. It is
// refused at its first such line, and the lens open stays as it was, configurations and all.
TEST_F(ConfigRoundTrip, LinesBeforeTheLenNewLineAreRefusedAndLeaveTheLensOpen)
{
    const std::string with_configurations =
        "// VESK 6.2     0     0     0\r\nLEN NEW \"A\" 0 3\r\nEBR  6.25\r\nANG  20.0\r\n"
        "AIR\r\nTH   1.0e+20\r\nNXT\r\nGLA N-BK7\r\nRD   50.0\r\nTH   5.0\r\nNXT\r\nAIR\r\n"
        "RD   -50.0\r\nPY   0.0\r\nNXT\r\nAIR\r\nEND  3\r\nCFG NEW\r\nTH 1 2 7.0\r\n"
        "EBR 2 3.0\r\n";
    const struct {
        const char* name;
        const char* first_lines;  // after the header
        int refused_line;
    } cases[] = {
        {"a damaged LEN NEW", "LxN NEW \"B\" 0 2\r\nEBR  10.0\r\n", 2},
        {"none", "// a comment\r\n\r\nANG  1.0\r\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = std::string("// VESK 6.2     0     0     0\r\n") +
                                    c.first_lines +
                                    "AIR\r\nTH   1.0e+20\r\nNXT\r\nGLA N-BK7\r\nRD   40.0\r\n"
                                    "NXT\r\nAIR\r\nEND  2\r\n";
        ASSERT_EQ(read_text(with_configurations), 0) << message_buffer;
        ASSERT_EQ(lens.config_item_count, 2);
        const std::string before = written();
        EXPECT_EQ(read_text(damaged), result_message_in_buffer);
        EXPECT_NE(std::string(message_buffer).find("line " + std::to_string(c.refused_line)),
                  std::string::npos)
            << message_buffer;
        EXPECT_EQ(lens.imsnbr, 3);
        EXPECT_EQ(lens.ebr, 6.25);
        EXPECT_EQ(written(), before);
    }
}

}  // namespace
