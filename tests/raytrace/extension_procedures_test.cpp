// Procedures of the sample extension libraries bound to surfaces, the binding rules and the
// refusals of bad procedure texts and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "extlib/extlib.h"
#include "lens_fixture.h"
#include "platform/shared_library.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/diffractive_phase.h"
#include "raytrace/surfaces/doe.h"
#include "raytrace/surfaces/procedure_binders.h"
#include "raytrace/surfaces/udf_call.h"
#include "raytrace/surfaces/user_ray_trace.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/extension_libraries.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"
#include "messages/raytrace.h"

namespace fs = std::filesystem;

namespace {

// Text output of the code under test, one entry per line. SetUp empties it, so a test sees just
// what it printed itself.
std::vector<std::string> lines;
void record_line(int, int, const char* line, const unsigned char*) { lines.push_back(line); }
int width_of(int) { return 250; }
// Only the line writer and the width query are supplied; the other six callbacks stay null.
const output_sink sink = {record_line, width_of, nullptr, nullptr,
                          nullptr,     nullptr,  nullptr, nullptr};

// Set once by SetUpTestSuite. The tests plant libraries below it, so it must hold the process id
// before the first path is built from it.
std::string data_dir;

// Path of a sample library in the root's bin folder, not in the bin folder of data_dir, which is
// searched first.
std::string library_path(const char* name) { return std::string(VK_ROOT_DIR) + "/bin/" + name; }
// Asks the platform whether that very file is loaded in this process; the tests use it to prove
// that a release really unloads.
bool loaded(const std::string& path) { return plat_library_loaded(path.c_str()); }

// The lens values the ray-trace library asks for: curvature and conic constant by surface.
void* lens_item(int item, int i, int)
{
    // An index outside 0..imsnbr yields null. Otherwise the pointer leads into the live surface
    // table, so a library reads the values the lens has at the moment of the call.
    if (!surfaces || i < 0 || i > lens.imsnbr) return nullptr;
    if (item == 148) return &surfaces[i].cv;
    if (item == 153) return &surfaces[i].cc;
    return nullptr;
}

// Each test runs with its own output sink, lens callback and wavelength table, all installed
// through globals. TearDown has to take them out again, because the wavelength table is a member
// of the fixture object and dies with it.
class ExtensionProcedures : public ::testing::Test {
protected:
    static void TearDownTestSuite() { fs::remove_all(data_dir); }
    static void SetUpTestSuite()
    {
        // One data folder per test process: the tests run side by side and plant files there.
        data_dir =
            (fs::temp_directory_path() / ("vk_extension_procedures_" + std::to_string(getpid())))
                .string();
        // The bin folder is made up front because tests copy libraries straight into it.
        fs::create_directories(data_dir + "/bin");
        ASSERT_EQ(headless_start({.data = data_dir, .report = headless_quiet}), 0);
        data_directory = data_dir;
        root_directory = VK_ROOT_DIR;
    }
    void SetUp() override
    {
        dispatch_reset();
        runtime_ready = 1;
        output_slot = OUTPUT_TEXT_1;
        active_text_window = 1;
        output_set_sink(&sink);
        text_output_reset();
        lines.clear();
        dispatch_service.global_address = lens_item;
        saved_rows = wavelengths;
        wavelengths = rows;
    }
    void TearDown() override
    {
        // Must happen before the fixture object goes, or the global would point at a destroyed
        // table.
        wavelengths = saved_rows;
        dispatch_service.global_address = nullptr;
        extension_commands_reset();
        output_set_sink(nullptr);
        runtime_ready = 0;
    }
    // The first wavelength equals the dwv of user_phase_record, so a ray with wavelength index 0
    // gets the phase of order 1 as path without any scaling by lambda / dwv.
    wavelength_row rows[2] = {{0.5876, 1}, {0.4861, 1}};
    wavelength_row* saved_rows = nullptr;
};

// A user-surface record of the ray-trace kind with the given text.
user_surface_record trace_record(const char* text)
{
    // The record starts zeroed, so trace_proc is null until a binder fills it, and the copy below,
    // one byte short of the field, always leaves a terminating zero.
    user_surface_record u{};
    u.ustyp = user_surface_kind::traces_ray;
    std::strncpy(u.proc_name, text, sizeof u.proc_name - 1);
    return u;
}

// A diffractive record of the user kind with the given text and coefficients.
struct user_phase_record {
    // rec.user points at the coefficients of this same object, so a copy would still read the
    // original's array; keep the object in place while a surface refers to it. The count is passed
    // apart from the values, which lets a test announce fewer coefficients than are stored.
    double coefficients[2];
    diffractive_record rec{};
    user_phase_record(const char* text, int count, double c0 = 0, double c1 = 0)
        : coefficients{c0, c1}
    {
        rec.doe = diffractive_kind::user_phase;
        rec.user_count = static_cast<int16_t>(count);
        rec.user = coefficients;
        rec.dwv = 0.5876;
        std::strncpy(rec.proc_name, text, sizeof rec.proc_name - 1);
    }
};

// Conic cv 0.05, cc -1 with A4 1e-4 (standard asphere, six working coefficients) behind air,
// index 1.5 after it.
struct conic_lens {
    // The asphere record points at working and surface 1 points at the record, so the object must
    // neither be copied nor destroyed before the last trace through it.
    test_lens t{4};
    double working[6] = {0, 0, 1e-4, 0, 0, 0};
    asphere_record asp{};
    conic_lens()
    {
        t.set_curvature(1, 0.05, -1.0);
        t.set_index(1, 1.5);
        t[1].th = 10;
        asp.asp = asphere_kind::plain;
        asp.working_count = 6;
        asp.working = working;
        t[1].asphere = &asp;
        t[1].srftyp = surface_type::polynomial_asphere;
        lens.imsnbr = 3;
    }
};

ray_record sample_ray(const test_lens& t) { return ray_at(t, 1, 0.5, -1, 0.1, 0, std::sqrt(0.99)); }

}  // namespace

// Traces one ray twice through the same shape, first with the library's procedure and then with
// the built-in asphere, after comparing the first result with fixed reference numbers.
TEST_F(ExtensionProcedures, UserRayTraceLibraryMatchesItsReferenceRayAndTheBuiltInAsphere)
{
    conic_lens L;
    user_surface_record u = trace_record("utrace[traceext]");
    ASSERT_EQ(bind_user_surface_procedure(&u), 0);
    ASSERT_NE(u.trace_proc, nullptr);
    L.t[1].user_surface = &u;
    ray_record r = sample_ray(L.t);
    r.pth = 7.0;  // the library must set the step itself
    trace_to_next_surface(&r, nullptr);
    ASSERT_EQ(r.err, 0);
    // The step carries x along: 1 + 0.1 * 1.042172 = 1.104217, while y stays 0.5 because the ray
    // has no y component before the surface.
    EXPECT_NEAR(r.x, 1.104217, 1e-6);
    // The sag at the hit point: r^2 = 1.104217^2 + 0.5^2 = 1.469295, so 0.025 * r^2 + 1e-4 * r^4 =
    // 0.0367324 + 0.0002159 = 0.0369483.
    EXPECT_NEAR(r.z, 0.0369483, 1e-7);
    EXPECT_NEAR(r.step, 1.042172, 1e-6);
    EXPECT_NEAR(r.k, 0.0479263, 1e-7);
    EXPECT_NEAR(r.l, -0.0084858, 1e-7);
    EXPECT_NEAR(r.m, 0.998815, 1e-6);
    EXPECT_EQ(r.wgt, 1.0);
    EXPECT_NEAR(r.pth, 7.0 + r.step, 1e-12);  // index 1 before the surface
    EXPECT_EQ(utr.err, 0);

    // The same surface traced by the built-in asphere.
    L.t[1].user_surface = nullptr;
    // The asphere data stayed attached to surface 1 all along, so taking away the user surface is
    // enough to switch to the built-in trace.
    ray_record b = sample_ray(L.t);
    b.pth = 7.0;
    trace_to_next_surface(&b, nullptr);
    ASSERT_EQ(b.err, 0);
    for (double ray_record::*f : {&ray_record::x, &ray_record::y, &ray_record::z, &ray_record::k,
                                  &ray_record::l, &ray_record::m, &ray_record::pth})
        EXPECT_NEAR(r.*f, b.*f, 1e-9);
    // This was the only binding, so the library has to be gone from the process afterwards.
    unbind_user_surface_procedure(&u);
    EXPECT_FALSE(loaded(library_path("traceext.so")));
}

// Checks the library's phase and gradient at one point against the closed form, then checks by ray
// tracing that this phase images one axial point onto another.
TEST_F(ExtensionProcedures, UserPhaseLibraryGivesTheOnAxisHologram)
{
    test_lens t(4);
    user_phase_record d("onax_hoe[diffrext]", 2, -50, 80);
    ASSERT_EQ(bind_doe_procedure(&d.rec), 0);
    t[1].diffractive = &d.rec;
    t[1].dor = 1;
    double phase, gx, gy;
    ASSERT_EQ(doe_phase(&t[1], 1, 0.3, 0.4, 0.0, &phase, &gx, &gy), 0);
    // Here r^2 = 0.09 + 0.16 = 0.25. The distances to the two points exceed 80 and 50 by
    // 0.00156248 and 0.00249994, and the phase is minus their sum, -0.00406242.
    const double expected = (80 - std::sqrt(6400.25)) - (-50 + std::sqrt(2500.25));
    EXPECT_NEAR(phase, expected, 1e-15);
    EXPECT_NEAR(phase, -0.00406242, 1e-8);
    EXPECT_NEAR(gx, -0.3 * (1 / std::sqrt(2500.25) + 1 / std::sqrt(6400.25)), 1e-15);
    EXPECT_NEAR(gx, -0.00974963, 1e-8);

    // Rays from the axial point 50 before the surface meet the axis at 80 with equal paths.
    t[1].th = 80;
    t[1].ap = t[2].ap = 100;
    lens.imsnbr = 3;
    // For h = 10 the legs are 50.990195 and 80.622577, together 131.612772; the phase there is
    // -1.612772, which brings the sum back to 50 + 80 = 130.
    for (double h : {1.0, 5.0, 10.0}) {
        const double len = std::hypot(h, 50.0);
        ray_record r = ray_at(t, 0, 0, -50, 0, h / len, 50 / len);
        trace_to_next_surface(&r, nullptr);
        ASSERT_EQ(r.err, 0) << h;
        EXPECT_NEAR(r.z - r.y * r.m / r.l, 80.0, 1e-9) << h;
        EXPECT_NEAR(r.pth + std::hypot(r.y, 80.0 - r.z), 130.0, 1e-9) << h;
    }
    unbind_doe_procedure(&d.rec);
}

// A failed bind must leave the record without pointers and the process without the library;
// repeated binds must not pile up loads.
TEST_F(ExtensionProcedures, BindingRules)
{
    const std::string diffrext = library_path("diffrext.so");
    struct row {
        const char* text;
        int result;
    };
    // No library, no export, no closing bracket, a compiled function, a built-in command.
    const row rows[] = {{"onax_hoe[nolib]", -212},
                        {"nosuch[diffrext]", -211},
                        {"a[b", -210},
                        {"ocm[3]=4; ocm[4]=1.5", -210},  // a statement, not a library
                        {"opc_init", 0},
                        {"exit", -210}};
    for (const row& c : rows) {
        user_phase_record d(c.text, 2);
        EXPECT_EQ(bind_doe_procedure(&d.rec), c.result) << c.text;
        // This holds for opc_init too: its bind succeeds with 0, yet there is no library and no
        // address to store, so null pointers alone do not mean that the text is unusable.
        EXPECT_EQ(d.rec.procedure, nullptr) << c.text;
        EXPECT_EQ(d.rec.module, nullptr) << c.text;
        EXPECT_FALSE(loaded(diffrext)) << c.text;
    }
    // Rebinding releases the previous load each time.
    user_phase_record d("onax_hoe[diffrext]", 2);
    // Loads of a shared library are counted. If one of the hundred binds kept its predecessor's
    // load, the single unbind below would not unload the file.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bind_doe_procedure(&d.rec), 0);
    EXPECT_TRUE(loaded(diffrext));
    unbind_doe_procedure(&d.rec);
    EXPECT_FALSE(loaded(diffrext));
    EXPECT_EQ(d.rec.module, nullptr);
    unbind_doe_procedure(nullptr);

    // An empty ray-trace text binds as the default procedure name.
    user_surface_record u = trace_record("");
    // The default name is written into the record before the lookup, so it stays there although no
    // such function exists here and the bind fails.
    EXPECT_EQ(bind_user_surface_procedure(&u), -210);
    EXPECT_STREQ(u.proc_name, "utrace");
    EXPECT_EQ(bind_user_surface_procedure(nullptr), -1062);
}

// Tries names that would reach a library by a path, or that contain characters other than the
// accepted ones, and then checks the length limit and the search order.
TEST_F(ExtensionProcedures, LibraryNamesAreBareAndLookedUpOnlyInTheBinFolders)
{
    // Planted libraries next to the data folder and below its bin folder.
    const std::string diffrext = library_path("diffrext.so");
    // Both are copies of a working library, so if a name such as ../evil or a/b were followed from
    // the bin folder, the load would succeed and be noticed.
    const std::string evil = data_dir + "/evil.so", nested = data_dir + "/bin/a/b.so";
    fs::create_directories(data_dir + "/bin/a");
    fs::copy_file(diffrext, evil, fs::copy_options::overwrite_existing);
    fs::copy_file(diffrext, nested, fs::copy_options::overwrite_existing);
    const std::string absolute = "x[" + data_dir + "/evil]";
    // This file lies in a searched folder and has the wanted function, so the refusal of ext-lib
    // can only come from the hyphen in its name.
    fs::copy_file(diffrext, data_dir + "/bin/ext-lib.so", fs::copy_options::overwrite_existing);
    for (const char* text : {"x[../evil]", "x[/abs/evil]", "x[a/b]", "x[]", "x[a.b]", "x[a b]",
                             "onax_hoe[ext-lib]", absolute.c_str()}) {
        void *module = nullptr, *proc = nullptr;
        // Texts of up to 51 characters get as far as the library name and fail with -212; longer
        // ones fail with -210. Only the absolute path can go either way, since its length depends
        // on the temporary folder: under /tmp with a five-digit process id it has 42 characters.
        const int expected = std::strlen(text) <= 51 ? -212 : -210;
        EXPECT_EQ(resolve_external_proc(text, &module, &proc), expected) << text;
        EXPECT_EQ(module, nullptr);
        EXPECT_FALSE(loaded(evil)) << text;
        EXPECT_FALSE(loaded(nested)) << text;
    }
    // An over-long text is refused whole, never cut to a shorter name.
    const std::string long_text = "onax_hoe[diffrext]" + std::string(42, ' ');
    // 18 characters of valid text plus 42 blanks. Cut to the limit it would still read
    // onax_hoe[diffrext] and load, which is why the blanks are at the end.
    ASSERT_EQ(long_text.size(), 60u);
    void *module = nullptr, *proc = nullptr;
    EXPECT_EQ(resolve_external_proc(long_text.c_str(), &module, &proc), -210);
    EXPECT_EQ(resolve_external_proc("", &module, &proc), -210);
    EXPECT_EQ(resolve_external_proc("onax_hoe", &module, &proc), -210);
    EXPECT_FALSE(loaded(diffrext));
    release_external_proc(&module, &proc);  // nothing bound: nothing happens

    // A library in the data folder's bin wins over the root's.
    fs::copy_file(library_path("traceext.so"), data_dir + "/bin/diffrext.so",
                  fs::copy_options::overwrite_existing);
    // utrace belongs to traceext, so finding it under the name diffrext shows that the copy in the
    // data folder was opened.
    EXPECT_EQ(resolve_external_proc("utrace[diffrext]", &module, &proc), 0);
    release_external_proc(&module, &proc);
    // The copy must go, as later tests of this process resolve diffrext and would otherwise get
    // the wrong library.
    fs::remove(data_dir + "/bin/diffrext.so");
    fs::remove(data_dir + "/bin/ext-lib.so");
    fs::remove(evil);
    fs::remove(nested);
}

TEST_F(ExtensionProcedures, ALibraryThatAFileNamesLoadsOnlyWhenTheUserAllows)
{
    // Static because the replacement question box is a plain function pointer, and a lambda that
    // captures cannot become one.
    static std::vector<std::string> asked;
    static int answer = 0;
    int (*const saved_box)(int, const char*) = message_output_service.question_box;
    message_output_service.question_box = [](int, const char* text) {
        return asked.push_back(text), answer;
    };
    const std::string extoper = library_path("extoper.so");
    struct row {
        bool reading;
        int answer, result, questions;
    };
    // An answer of -9999 refuses and 0 allows. In the last row the refusing answer is set but must
    // have no effect, because no file is being read.
    const row rows[] = {
        {true, -9999, -212, 1},  // refused: nothing is loaded
        {true, 0, 0, 1},         // allowed
        {false, -9999, 0, 0},    // typed: nobody is asked
    };
    for (const row& r : rows) {
        asked.clear();
        answer = r.answer;
        if (r.reading) flag_set(flag::reading_lens_file);
        void *module = nullptr, *proc = nullptr;
        EXPECT_EQ(resolve_external_proc("volume[extoper]", &module, &proc), r.result);
        // Cleared right after the call and before any assertion that can leave the test, so the
        // flag does not reach other tests.
        flag_clear(flag::reading_lens_file);
        ASSERT_EQ(asked.size(), size_t(r.questions));
        if (r.questions) {
            EXPECT_NE(asked[0].find("extoper"), std::string::npos) << asked[0];
        }
        EXPECT_EQ(loaded(extoper), r.result == 0);
        release_external_proc(&module, &proc);
        EXPECT_FALSE(loaded(extoper));
    }
    message_output_service.question_box = saved_box;
}

// Attaches records that were never bound or whose bind failed, and follows what the trace makes of
// each: a ray error, the default name, or a compiled function run by its name.
TEST_F(ExtensionProcedures, UnboundTextsRunNothingAndFailTheRay)
{
    // "exit" names a built-in command: it is never run, the ray fails.
    conic_lens L;
    user_surface_record u = trace_record("exit");
    EXPECT_EQ(bind_user_surface_procedure(&u), -210);
    L.t[1].user_surface = &u;
    ray_record r = sample_ray(L.t);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_user_procedure);
    EXPECT_EQ(utr.err, -1);
    // The failed ray still stands at its starting x, and the running flag is down again even
    // though the procedure failed.
    EXPECT_EQ(r.x, 1.0);
    EXPECT_FALSE(flag_test(flag::user_ray_trace_running));

    // An empty text runs the default name, which stays in the record; no such function here.
    user_surface_record empty = trace_record("");
    L.t[1].user_surface = &empty;
    r = sample_ray(L.t);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_user_procedure);
    EXPECT_STREQ(empty.proc_name, "utrace");

    // A compiled function runs; the values it leaves in the variables become the ray's.
    user_surface_record fn = trace_record("opc_init");
    L.t[1].user_surface = &fn;
    r = sample_ray(L.t);
    r.pth = 0.25;
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(utr.err, 0);
    EXPECT_EQ(r.x, 1.0);
    EXPECT_EQ(r.step, 0.25);  // utr_pth unchanged: the accumulated path comes back as the step
    // The path of 0.25 from before the surface plus the step of 0.25 times index 1 gives 0.5.
    EXPECT_EQ(r.pth, 0.5);
    EXPECT_EQ(r.rnr, L.t[1].rn);
    EXPECT_FALSE(flag_test(flag::user_ray_trace_running));

    test_lens t(4);
    // A diffractive surface with an unusable text reports its own error, not the one of a user
    // surface.
    user_phase_record d("exit", 2);
    t[1].diffractive = &d.rec;
    t[1].dor = 1;
    r = ray_at(t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_diffraction_failed);
}

TEST_F(ExtensionProcedures, FailingUserPhaseFailsTheRayAndLeavesTheLensAsItWas)
{
    test_lens t(4);
    user_phase_record d("onax_hoe[diffrext]", 1, -50);  // one coefficient: the library fails
    ASSERT_EQ(bind_doe_procedure(&d.rec), 0);
    t[1].diffractive = &d.rec;
    t[1].dor = 1;
    // Both copies are taken after the bind and the attachment, so any byte that differs later was
    // changed by the failing trace.
    const surface_record before = t[1];
    const diffractive_record rec_before = d.rec;
    ray_record r = ray_at(t, 0, 1, 0, 0, 0, 1);
    trace_to_next_surface(&r, nullptr);
    EXPECT_EQ(r.err, msg_ray_diffraction_failed);
    EXPECT_EQ(std::memcmp(&before, &t[1], sizeof before), 0);
    EXPECT_EQ(std::memcmp(&rec_before, &d.rec, sizeof rec_before), 0);
    double phase, py, px;
    // The results start uninitialised, so the zeros below must have been written by the call
    // itself, on its failing path.
    diffractive_phase_at(1, 1.0, 0.0, &phase, &py, &px);
    EXPECT_EQ(phase, 0.0);
    EXPECT_EQ(py, 0.0);
    unbind_doe_procedure(&d.rec);
}

// Runs the commands in their working order: 113 loads a library by name, 114 looks up a function
// with the handle from 113, and 116 releases the library. In between, and again after the release,
// handles that are not valid must be refused.
TEST_F(ExtensionProcedures, LibraryCommandsTakeOnlyTheirOwnHandles)
{
    value_record a0, a1;
    value_record* args[2] = {&a0, &a1};
    dispatcher.arg_list = args;
    char name[] = "diffrext", proc[] = "onax_hoe";
    auto text = [](value_record& v, char* s) {
        v.kind = 3;
        v.pointer = s;
        // The count includes the terminating zero: 9 for "diffrext".
        v.count = static_cast<uint16_t>(std::strlen(s) + 1);
    };
    dispatcher.current_command = 113;
    dispatcher.arg_count = 1;
    text(a0, name);
    ASSERT_EQ(ext_operand_proc(), 0);
    const int module = dispatcher.result_value.int_value;
    EXPECT_EQ(module, 1);
    dispatcher.current_command = 114;
    dispatcher.arg_count = 2;
    // a0 still describes a text; it is reset so that the command sees a plain number.
    a0 = value_record{};
    a0.int_value = module;
    text(a1, proc);
    ASSERT_EQ(ext_operand_proc(), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, 1);

    for (int command : {114, 115, 116}) {
        dispatcher.current_command = command;
        // A number that no command has handed out; it must be refused, not used as an address.
        a0.int_value = 12345;
        EXPECT_EQ(ext_operand_proc(), -3962) << command;
    }
    dispatcher.current_command = 116;
    a0.int_value = module;
    EXPECT_EQ(ext_operand_proc(), 0);
    EXPECT_FALSE(loaded(library_path("diffrext.so")));
    // The released library's handles are gone.
    EXPECT_EQ(ext_operand_proc(), -3962);
    dispatcher.current_command = 115;
    // The function handle that 114 returned; releasing the library has to invalidate it as well.
    a0.int_value = 1;
    EXPECT_EQ(ext_operand_proc(), -3962);

    // Nothing is loaded while a file is read.
    flag_set(flag::reading_lens_file);
    dispatcher.current_command = 113;
    dispatcher.arg_count = 1;
    text(a0, name);
    EXPECT_EQ(ext_operand_proc(), -3961);
    flag_clear(flag::reading_lens_file);
    EXPECT_FALSE(loaded(library_path("diffrext.so")));
    // args lives on this test's stack, so the global must not keep pointing at it.
    dispatcher.arg_list = nullptr;
    dispatcher.arg_count = 0;
}

TEST_F(ExtensionProcedures, PhaseCommandRefusesASurfaceOutsideTheLens)
{
    test_lens t(4);
    value_record a0, a1, a2;
    value_record* args[3] = {&a0, &a1, &a2};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 3;
    a0.int_value = -1;
    // A refused surface still returns 0; the refusal shows only in the printed line, which names
    // the number.
    EXPECT_EQ(diffractive_phase_cmd(), 0);
    // Stops the test here when nothing was printed, as back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("-1"), std::string::npos);
    lines.clear();
    t[1].gsp = 0.01;
    t[1].gor = 1;
    a0.int_value = 1;
    a1.real_value = 0.5;
    EXPECT_EQ(diffractive_phase_cmd(), 0);
    EXPECT_GE(lines.size(), 3u);
    dispatcher.arg_list = nullptr;
    dispatcher.arg_count = 0;
}

// A library reads the ray through the leading fields of the record: same order and offsets.
TEST(ExtensionRayRecord, LeadingFieldsSitWhereTheProgramKeepsThem)
{
// Using one token for both records ensures that the same field is compared, and #f puts its name
// into the failure message.
#define VK_SAME_OFFSET(f) EXPECT_EQ(offsetof(ext_ray_record, f), offsetof(ray_record, f)) << #f
    VK_SAME_OFFSET(fbx);
    VK_SAME_OFFSET(fy);
    VK_SAME_OFFSET(x);
    VK_SAME_OFFSET(m);
    VK_SAME_OFFSET(step);
    VK_SAME_OFFSET(wgt);
    VK_SAME_OFFSET(rnr);
    VK_SAME_OFFSET(rnl);
    VK_SAME_OFFSET(sfc);
    VK_SAME_OFFSET(wvn);
    VK_SAME_OFFSET(err);
#undef VK_SAME_OFFSET
}
