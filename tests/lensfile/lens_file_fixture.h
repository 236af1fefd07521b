// Shared set-up of the lens-file tests: the lens-entry fixture, a folder of the test's own,
// the sample lenses as the commands that build them, and writing and reading lens files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editing/lens_begin_end.h"
#include "lens/condition_records.h"
#include "lensfile/change_check.h"
#include "lensfile/file_commands.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "lensfile/section_writer.h"
#include "runtime/preferences.h"
#include "tests/editing/entry_fixture.h"
#include "tests/support/sample_lens_lines.h"

// Lens-file tests get their lenses in two ways: build() runs a sample's entry commands, and
// read_text() puts a text into a file and runs the reader on it. written() goes the other way,
// saving the lens in memory and returning the bytes, so a round trip can be compared as text. The
// lens, the preferences and the entry state are global, so SetUp brings the preferences and entry
// state to known values before each test. The files lie in a folder that lasts for one test.
struct sample_lens {
    const char* file;
    std::vector<const char*> commands;
};

// Lines a, then b, then c.
inline std::vector<const char*> lines_joined(std::vector<const char*> a,
                                             const std::vector<const char*>& b,
                                             std::initializer_list<const char*> c)
{
    // The vector a is a copy, so appending leaves the caller's lines alone. The order has to hold,
    // as the lines are run as commands one after the other.
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// The bundled samples: wavelengths d, F, C; the stop on surface 1 unless "AST" says otherwise.
inline const std::vector<sample_lens>& sample_lenses()
{
    // Tests pick samples by position, [1] for the achromat and back() for the singlet, so a new
    // sample must not move these. The number after END is that of the image surface: the achromat
    // has four nxt lines and ends with END 4.
    static const std::vector<sample_lens> samples = {
        {"cooke_triplet.len", lines_joined({"LEN NEW \"COOKE TRIPLET\"", "EBR 6.25", "ANG 20",
                                            "WV 0.58756 0.48613 0.65627"},
                                           cooke_triplet_surface_lines(), {"END 7"})},
        {"achromat.len",
         {"LEN NEW \"ACHROMAT\"", "EBR 10", "ANG 1", "WV 0.58756 0.48613 0.65627", "nxt",
          "rd 61.06", "th 6.0", "gla N-BK7", "nxt", "rd -38.67", "th 2.5", "gla F2", "nxt",
          "rd -144.20", "py 0", "nxt", "END 4"}},
        {"cassegrain.len",
         {"LEN NEW \"CASSEGRAIN\"", "EBR 100", "ANG 0.2", "WV 0.58756 0.48613 0.65627", "nxt",
          "rfl", "rd -800", "cc -1", "th -300", "nxt", "rfl", "rd -250", "cc -2.25", "th 500",
          "nxt", "END 3"}},
        {"asphere.len",
         {"LEN NEW \"ASPHERE\"", "EBR 12.5", "ANG 2", "WV 0.58756 0.48613 0.65627", "nxt",
          "rd 29.27", "cc -1.564", "ad 4.0e-6", "ae -1.3e-9", "th 8.0", "gla N-BK7", "nxt",
          "rd -200", "py 0", "nxt", "END 3"}},
        {"singlet.len",
         {"LEN NEW \"SINGLET\"", "EBR 10", "ANG 1", "WV 0.58756 0.48613 0.65627", "nxt", "rd 50",
          "th 5", "gla N-BK7", "nxt", "rd -50", "py 0", "nxt", "END 3"}},
    };
    return samples;
}

class LensFileTest : public EntryTest {
protected:
    // The base set-up runs first; the two installs then add the commands that the samples and the
    // tests type through run1.
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        lens_editing_commands_install();
        file_commands_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        dir = make_temp_dir("lensfile_test");
        // Preferences outlast a test, so the ones these tests depend on are set afresh each time.
        preference_set_flag(PREF_OUTPUT_SWITCH, 1);
        preference_set_flag(PREF_REVERT_ENABLE, 1);
        preference_set_string(PREF_LENS_FILE, "");
        // A test that stopped between LEN NEW and END would leave lens entry open, and the next
        // test's commands would count as lines of that lens.
        flag_clear(flag::lens_entry);
        while (call_context_depth() > 0) pop_call_context();
    }
    void TearDown() override
    {
        // A test may have made the folder read-only; without its rights back, remove_all could not
        // delete what is in it.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A failing command ends build() but not the test that called it, since ASSERT_EQ only returns
    // from the function it stands in; that also requires the void return type.
    static void build(const sample_lens& s)
    {
        lens_new();
        for (const char* c : s.commands) ASSERT_EQ(run1(c), 0) << c << ": " << message_buffer;
        update();
    }
    // The lens in memory as the writer writes it.
    std::string written(const char* comment = nullptr)
    {
        // Each call writes over the same file. A null comment writes no comment line, while an
        // empty one still writes a line "// ".
        const std::string p = path("written.len");
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed write is
        // recorded and the call goes on.
        EXPECT_EQ(write_lens_file_named(p.c_str(), comment), 0) << message_buffer;
        return file_text(p);
    }
    static void write_text(const std::string& p, const std::string& text)
    {
        // Binary mode keeps CR LF, a lone CR and zero bytes as the test gave them. The stream
        // closes on return, so the text is complete before a reader opens the file.
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    // Reads a lens file given as text; the reader's result.
    int read_text(const std::string& text, std::string* comment = nullptr)
    {
        const std::string p = path("input.len");
        write_text(p, text);
        // A result of 0 does not mean that every line was taken: failed lines are counted in
        // last_lens_read, and -9998 means the file was refused.
        return read_lens_file_named(p.c_str(), comment);
    }
    // These are the shipped files in the source tree; tests change a copy of their text, not the
    // files.
    static std::string sample_path(const char* file)
    {
        return std::string(VK_SOURCE_DIR) + "/data/len/" + file;
    }

    std::filesystem::path dir;
};
