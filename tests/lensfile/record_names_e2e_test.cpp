// File names that lens records keep (the interferogram of a surface, the entrance and exit
// interferograms of a field point) typed into the built program, saved, read back and saved
// again: the names travel as they were given, up to the 259 characters a record keeps, and
// the two saves are the same bytes.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const wavefront_data = "Wave\nZFR 9 WFR WVL 0.6328 SSZ 1\n0 0 0 0.5 0 0 0 0 0.25\n";
const char* const surface_data = "Ramp\nGRD 3 3 SUR WVL 0.6328 SSZ 1000\n1 2 3\n4 5 6\n7 8 9\n";

class RecordNames : public ProgramRun {
protected:
    // The interferogram folder is the program's working folder: a name then needs only "./"
    // in front of it, so that one of 257 characters makes a path of 259.
    const std::string preamble = "set_preference(int_file_directory, 0, 0, 0, 0, 0, \".\")\n";
    const std::string singlet =
        "nxt\nrd 50\nth 5\ngla N-BK7\nnxt\nrd -50\npy 0\nap 10\nitf \"ramp\"\nnxt\n";

    void write(const std::string& name, const char* text)
    {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name) << text;
    }
    std::string save_open_save(const std::string& a, const std::string& b)
    {
        return preamble + "open 1 2 \"" + (dir / a).string() + "\" \"\" 0\nsave_file 1 2 \"" +
               (dir / b).string() + "\"\n";
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    }
};

TEST_F(RecordNames, ASurfaceInterferogramReadsBackFromItsLensFile)
{
    write("ramp.int", surface_data);
    const std::string a = (dir / "a.len").string();
    ASSERT_EQ(run(preamble + singlet + "save_file 1 2 \"" + a + "\"\n"), 0) << err;
    const std::string first = file_text(dir / "a.len");
    // the name as typed, not the path it was found under (a full path cannot be read back)
    EXPECT_NE(first.find("\r\nITF \"ramp\"\r\n"), std::string::npos) << first;
    ASSERT_EQ(run(save_open_save("a.len", "b.len") + "print(itf_file_name[2])\n"), 0) << err;
    EXPECT_EQ((out + err).find("could not be read"), std::string::npos) << out << err;
    EXPECT_EQ((out + err).find("Error at line"), std::string::npos) << out << err;
    EXPECT_EQ(file_text(dir / "b.len"), first);
}

TEST_F(RecordNames, NamesOfTheLongestARecordKeepsTravelWhole)
{
    // A name of 257 characters: "./" and the name make the 259 characters a record keeps.
    const std::string folder = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
    const std::string wave = folder + std::string(257 - folder.size() - 4, 'w') + ".int";
    const std::string ramp = folder + std::string(257 - folder.size() - 4, 'r') + ".int";
    ASSERT_EQ(wave.size(), 257u);
    write(wave, wavefront_data);
    write(ramp, surface_data);
    write("ramp.int", surface_data);
    write("w.int", wavefront_data);
    // Typed lines hold 255 characters: the lens is typed with short names, and the saved
    // file gets the long ones in their place.
    ASSERT_EQ(run(preamble + singlet + "eif 2 \"w.int\"\nxif 3 \"w.int\"\nsave_file 1 2 \"" +
                  (dir / "short.len").string() + "\"\n"),
              0)
        << err;
    const std::string typed = file_text(dir / "short.len");
    ASSERT_NE(typed.find("EIF 2 \"w.int\""), std::string::npos) << typed;
    std::ofstream(dir / "a.len", std::ios::binary) << replaced(
        replaced(typed, "\"w.int\"", "\"" + wave + "\""), "\"ramp\"", "\"" + ramp + "\"");

    ASSERT_EQ(run(save_open_save("a.len", "b.len") + save_open_save("b.len", "c.len")), 0) << err;
    EXPECT_EQ((out + err).find("could not be read"), std::string::npos) << out << err;
    EXPECT_EQ((out + err).find("Error at line"), std::string::npos) << out << err;
    const std::string b = file_text(dir / "b.len");
    // the lines are longer than 255 characters and are written whole
    for (const std::string& line :
         {"ITF \"" + ramp + "\"", "EIF 2 \"" + wave + "\"", "XIF 3 \"" + wave + "\""}) {
        SCOPED_TRACE(line.substr(0, 6));
        EXPECT_GT(line.size(), 255u);
        EXPECT_NE(b.find("\r\n" + line + "\r\n"), std::string::npos) << b;
    }
    EXPECT_EQ(file_text(dir / "c.len"), b);
    // the file as written by hand differs only in its header's checksums
    const std::string handmade = file_text(dir / "a.len");
    EXPECT_EQ(b.substr(b.find("\r\n")), handmade.substr(handmade.find("\r\n")));
}

}  // namespace
