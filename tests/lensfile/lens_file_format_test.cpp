// The byte format of a lens file: the checksum, the header line, the number form, the line
// ends, and the file of a new lens.
#include "tests/lensfile/lens_file_fixture.h"

namespace {

uint16_t crc_of_append(uint16_t crc, const std::string& text)
{
    for (unsigned char c : text) crc = crc16_update(crc, c);
    return crc;
}
uint16_t crc_of(const std::string& text) { return crc_of_append(0, text); }

TEST(LensFileFormat, ChecksumIsTheXmodemCrc)
{
    // published check value of CRC-16/XMODEM, and two values computed by hand
    EXPECT_EQ(crc_of("123456789"), 12739);
    EXPECT_EQ(crc_of("abc\r"), 21945);
    EXPECT_EQ(crc_of("abc"), 40406);
    EXPECT_EQ(crc_of(""), 0);
}

TEST(LensFileFormat, HeaderKeepsItsLengthForEveryChecksum)
{
    EXPECT_EQ(lens_header_text("6.2", 12739, 0, 517), "// VESK 6.2 12739     0   517");
    EXPECT_EQ(lens_header_text("6.2", 0, 65535, 1).size(),
              lens_header_text("6.2", 65535, 0, 0).size());
    lens_header_values h;
    ASSERT_TRUE(parse_lens_header("// VESK 6.2 12739     0   517", h));
    EXPECT_FALSE(h.older);
    EXPECT_EQ(h.version, "6.2");
    EXPECT_EQ(h.len, 12739);
    EXPECT_EQ(h.opc, 517);
    ASSERT_TRUE(parse_lens_header("VESK 5.1 1 2 3", h));
    EXPECT_TRUE(h.older);
    EXPECT_EQ(h.ope, 2);
    EXPECT_FALSE(parse_lens_header("LEN NEW", h));
    // a version text longer than 31 characters is taken bounded, the numbers still read
    ASSERT_TRUE(parse_lens_header(("// VESK " + std::string(60, '9') + " 1 2 3").c_str(), h));
    EXPECT_EQ(h.version.size(), 31u);
    EXPECT_EQ(h.opc, 3);
}

TEST(LensFileFormat, NumbersInTheirFileForm)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {1.0 / 3.0, "0.3333333333333"},
        {123456.7, "1.234567e+05"},
        {1e-6, "1.0e-06"},
        {25.4, "25.4"},
        {-3.0, "-3.0"},
        {2.5, "2.5"},
        {1e20, "1.0e+20"},
        {0.58756, "0.58756"},
    };
    for (const auto& c : cases) EXPECT_EQ(lens_file_number(c.value), c.text) << c.value;
}

TEST(LensFileFormat, QuotedTextsAreEscaped)
{
    EXPECT_EQ(lens_file_quoted("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(lens_file_quoted("c:\\x\\"), "\"c:\\\\x\\\\\"");
    EXPECT_EQ(lens_file_quoted(""), "\"\"");
}

class NewLensFile : public LensFileTest {};

TEST_F(NewLensFile, HoldsTheDefaultsAndEndsEveryLineWithCrLf)
{
    lens_new();
    update();
    const std::string text = written();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    ASSERT_GT(lines.size(), 5u);
    for (const char* expected : {"LEN NEW \"          \" 0 2", "EBR  1.0", "ANG  0.0000572957795",
                                 "TH   1.0e+20", "WV 0.58756 0.48613 0.65627", "END  2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n"
                                                                                << text;
    // the header carries the checksums of what follows; the operating conditions are defaults
    lens_header_values h;
    ASSERT_TRUE(parse_lens_header(lines[0].c_str(), h));
    EXPECT_EQ(h.version, "6.2");
    EXPECT_EQ(h.opc, 0);
    // the lens checksum covers the lines from "LEN NEW" to "END", each with its CR
    uint16_t len = 0;
    for (size_t k = 1; k < lines.size(); k++) {
        len = crc_of_append(len, lines[k] + "\r");
        if (lines[k] == "END  2") break;
    }
    EXPECT_EQ(h.len, len);
}

TEST_F(NewLensFile, LensWideLinesTakeTheirForms)
{
    lens_new();
    lens.fldspec = field_spec::ang;
    lens.ang = 0.5235987755982988;  // 30 degrees, written in degrees
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", "A \"B\"");
    lens.afo = 1;            // an afocal lens writes 0 as its focal length
    lens.tem = 20.0;         // exactly the default: no line
    lens.pre = 1.0 + 1e-12;  // off the default: written
    update();
    const std::string text = written();
    EXPECT_NE(text.find("\r\nLEN NEW \"A \\\"B\\\"\" 0 2\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nANG  30.0\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\nTEM "), std::string::npos);
    EXPECT_NE(text.find("\r\nPRE  1.000000000001\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nAFO 1\r\n"), std::string::npos);
}

TEST_F(NewLensFile, ChecksumOnlyWritesNothingAndAgreesWithTheFile)
{
    lens_new();
    update();
    const std::string text = written();
    lens_header_values h;
    ASSERT_TRUE(parse_lens_header(text.c_str(), h));
    lens_file_checksums = lens_file_checksums_record{};
    lens_checksums_compute();
    EXPECT_EQ(lens_file_checksums.len, h.len);
    EXPECT_EQ(lens_file_checksums.ope, h.ope);
    EXPECT_EQ(lens_file_checksums.opc, h.opc);
    EXPECT_EQ(lens_file_checksums.section, 0);
    EXPECT_EQ(lens_file_checksums.checksum_only, 0);
}

TEST_F(NewLensFile, ACommentLineIsOutsideTheChecksums)
{
    lens_new();
    update();
    const std::string plain = written();
    const std::string commented = written("");
    const size_t first_end = plain.find("\r\n") + 2;
    EXPECT_EQ(commented.substr(0, first_end), plain.substr(0, first_end));
    EXPECT_EQ(commented.substr(first_end, 5), "// \r\n");
    EXPECT_EQ(commented.substr(first_end + 5), plain.substr(first_end));
}

}  // namespace
