// The fixture of the drawing tests: the singlet of the lens drawing, the file devices driven
// as the export commands drive them, and ezdxf as the reader of the DXF files.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/conditions_sheet.h"
#include "drawing/default_rays.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/dxf_writer.h"
#include "drawing/install.h"
#include "drawing/lens_window.h"
#include "drawing/point_store.h"
#include "drawing/solid_model.h"
#include "drawing/view_faces.h"
#include "output/gl_window.h"
#include "output/graphic_windows.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/flags.h"
#include "tests/editing/entry_fixture.h"

// Splits CRLF text into lines and supplies the fixture that exports a lens drawing to DXF and
// reads it back with an outside program. A test normally calls singlet, then export_dxf, which
// opens the file, runs the drawing and ray commands and closes it; ezdxf_entities turns the file
// into one text line per entity, and points_of turns such a line into coordinates. The file handle
// and device kind are globals shared with the drawing code, so each test starts from a cleared
// flag and ends with a device reset. The splitter drops text after the last CRLF, so a
// half-written line is not returned.
inline std::vector<std::string> split_crlf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class DrawingTest : public EntryTest {
protected:
    std::filesystem::path dir;
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        drawing_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        ASSERT_EQ(lens_drawing_init(), 0);
        dir = make_temp_dir("vk_drawing");
        // The flag outlives a test; left set, it would let rays be drawn without a drawing in the
        // next one.
        flag_clear(flag::lens_drawing_made);
    }
    void TearDown() override
    {
        drawing.device_kind = device_kind::screen;
        // Still open when a test ends without close_dxf, for example after a failed assertion in
        // export_dxf.
        if (device.cad_file) std::fclose(device.cad_file);
        device = drawing_device_state{};
        lens_drawing_free();
        if (!std::getenv("VK_KEEP_DXF")) std::filesystem::remove_all(dir);
    }
    // R 50 / -50, 5 of N-BK7, apertures 12.5, beam radius 10, image at the paraxial focus.
    static void singlet()
    {
        ASSERT_EQ(run({"wv 0.58756 0.48613 0.65627", "ebr 10", "nxt", "rd 50", "th 5", "gla N-BK7",
                       "ap 12.5", "ast", "nxt", "rd -50", "ap 12.5", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    void open_dxf(const char* name)
    {
        // Binary mode keeps the CRLF pairs exactly as the device writes them.
        device.cad_file = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(device.cad_file, nullptr);
        drawing.device_kind = device_kind::dxf;
        dxf_device(dxf_op::header);
    }
    void close_dxf()
    {
        // The end of the file must be written while the handle is still open.
        dxf_device(dxf_op::end_file);
        std::fclose(device.cad_file);
        // Cleared so that TearDown does not close the same handle twice.
        device.cad_file = nullptr;
        drawing.device_kind = device_kind::screen;
    }
    // The export as the command will run it: the drawing, the default rays, the end.
    void export_dxf(const char* name, const std::string& drawing_command)
    {
        open_dxf(name);
        ASSERT_EQ(run1(drawing_command.c_str()), 0) << message_buffer_text();
        ASSERT_EQ(run1("draw_default_rays"), 0) << message_buffer_text();
        close_dxf();
        // A command can return 0 and still have shown an error, so each message shown counts as a
        // failure.
        for (const std::string& e : entry_errors()) ADD_FAILURE() << "shown: " << e;
    }
    // Runs python3 with ezdxf on the file: one line per entity.
    std::vector<std::string> ezdxf_entities(const char* name)
    {
        const std::filesystem::path script = dir / "read.py";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before python runs it. Polylines print as "P layer count points" and faces as
        // "F layer points"; other entity types print nothing.
        std::ofstream(script) << "import sys, ezdxf\n"
                                 "doc = ezdxf.readfile(sys.argv[1])\n"
                                 "for e in doc.modelspace():\n"
                                 "    t = e.dxftype()\n"
                                 "    if t == 'POLYLINE':\n"
                                 "        pts = [tuple(v.dxf.location) for v in e.vertices]\n"
                                 "        print('P', e.dxf.layer, len(pts), ' "
                                 "'.join('%.12f,%.12f,%.12f' % p for p in pts))\n"
                                 "    elif t == '3DFACE':\n"
                                 "        print('F', e.dxf.layer, ' '.join('%.12f,%.12f,%.12f' % "
                                 "tuple(e[i]) for i in range(4)))\n";
        const std::filesystem::path out = dir / "read.txt";
        // Standard error goes to the same file, so a python traceback appears in the failure
        // message below.
        const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" +
                                (dir / name).string() + "' > '" + out.string() + "' 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            // A fatal assertion cannot be used in a function that returns a value, hence the
            // recorded failure and the empty result.
            ADD_FAILURE() << "ezdxf could not read the file: " << file_text(out);
            return {};
        }
        std::vector<std::string> lines;
        std::istringstream in(file_text(out));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    static std::vector<std::array<double, 3>> points_of(const std::string& line, int skip)
    {
        std::istringstream in(line);
        std::string w;
        // Skips the leading words: 3 for a polyline, 2 for a face. With skip 3, "P 0 2 0.0,0.0,0.0
        // 0.0,10.0,0.0" gives two points.
        for (int i = 0; i < skip; ++i) in >> w;
        std::vector<std::array<double, 3>> pts;
        while (in >> w) {
            std::array<double, 3> p{};
            std::sscanf(w.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]);
            pts.push_back(p);
        }
        return pts;
    }
};
