// Per-wavelength medium data of the current surface beyond its glass: the internal
// transmittances of the medium after it, and the extra glass (a second glass with its own
// indices, its crystal axis and the selector of the extraordinary index). Each has a form
// that names the surface in its first argument.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/surface_frame.h"
#include "lens/command_echo.h"
#include "lens/glass_catalog.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "numeric/memory.h"
#include "runtime/command_place.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_entry_2.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry_2b.h"

// Sets the internal transmittances after a surface and its second, extra glass from command
// arguments. The two entry points at the end pass their work function to run_media_command, which
// settles the surface and the argument shift, runs the work inside an output scope and then
// finishes the entry. The work functions change the global surfaces table directly. They create
// the array or record on first use, filled with neutral values, so a command with few or no values
// still leaves complete data behind.
extern int cursnbr;

namespace {

// Index arguments come after the name and stop before this argument.
constexpr int last_index_argument = 24;

// Argument i of the running command, shifted by `offset` (the surface-addressed forms drop
// their surface argument).
struct shifted_args {
    // 0 for the typed form and 1 for the surface-addressed form: with 1, index 0 of the work
    // function reads argument 1 of the command.
    int offset;
    bool given(int i) const { return arg_given(i + offset); }
    double real(int i) const { return arg_double(i + offset); }
    int integer(int i) const { return arg_integer(i + offset); }
    std::string text(int i) const { return arg_string(i + offset); }
    // Shrinks with the offset so that a test i < count() fits the shifted indices: 4 arguments
    // with offset 1 give 3, that is indices 0 to 2.
    int count() const { return dispatcher.arg_count - offset; }
};

// The values of an array, one per wavelength, after the message: one a line, the lines
// after the first indented by 12 blanks.
void print_per_wavelength(int message, const double* values)
{
    print_message(message);
    for (int w = 0; w < lens.numw; ++w) {
        if (w > 0) print_blanks(12);
        echo_double_end(values[w]);
    }
}

int transmittance_work(int c, int command, const shifted_args& a)
{
    surface_record& s = surfaces[c];
    if (command == cmd::tn5_clear) {
        mem_free(s.itn);
        // A null pointer is how the code below tells that the surface has no transmittances of its
        // own, so the next value command starts again from 1.0.
        s.itn = nullptr;
        entry_changed(true);
        echo_command_name("%s\n", command);
        return 0;
    }
    if (!s.itn) {
        // Sized for the largest number of wavelengths, not the present lens.numw, so entries past
        // the current wavelengths exist and hold 1.0.
        const int n = max_wavelengths();
        s.itn = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
        if (!s.itn) return msg_no_memory;
        std::fill(s.itn, s.itn + n, 1.0);
    }
    // Omitted values keep what stood there: with three wavelengths, 0.99, a gap and 0.97 change
    // entries 0 and 2 and leave entry 1. Values beyond lens.numw are ignored.
    for (int w = 0; w < lens.numw && w < a.count(); ++w)
        if (a.given(w)) s.itn[w] = a.real(w);
    print_per_wavelength(msg_transmittances, s.itn);
    return 0;
}

// Inside a running surface command the message is shown here and the silent abort code goes back;
// otherwise the message itself becomes the result through fail.
int picked_up_refusal(const surface_record& s)
{
    if (flag_test(flag::surface_command_running)) {
        show_error(msg_medium_picked_up, static_cast<int>(s.glpksn));
        return result_silent_abort;
    }
    return fail(msg_medium_picked_up, static_cast<int>(s.glpksn));
}

void free_extra_glass(surface_record& s)
{
    if (!s.birefringence) return;
    mem_free(s.birefringence->rne);
    mem_free(s.birefringence);
    s.birefringence = nullptr;
}

birefringence_record* new_extra_glass()
{
    auto* b = static_cast<birefringence_record*>(mem_alloc_array(1, sizeof(birefringence_record)));
    if (!b) return nullptr;
    *b = birefringence_record{};
    const int n = max_wavelengths();
    b->rne = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    if (!b->rne) {
        // The caller gets a complete record or null, never a record without its index array.
        mem_free(b);
        return nullptr;
    }
    std::fill(b->rne, b->rne + n, 1.0);
    std::memset(b->name, ' ', glass_name_length);
    b->name[glass_name_length] = '\0';
    // With cal at 1 the direction does not start as the zero vector.
    b->cal = 1.0;
    return b;
}

int extra_glass_name(int c, birefringence_record& b, const shifted_args& a)
{
    char name[glass_name_length + 1];
    pad_glass_name(name, a.text(0).c_str());
    for (int i = 0; i < glass_name_length; ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    const surface_record& s = surfaces[c];
    // The argument right after the name decides the form. If it is omitted the name is looked up
    // in the catalogs, even when later indices were typed.
    if (a.count() > 1 && a.given(1)) {
        std::memcpy(b.name, name, sizeof b.name);
        b.kind = 0;
        b.formula = 0;
        for (int w = 0; w < lens.numw; ++w) {
            const int i = w + 1;
            // Missing indices come from the surface's own glass, or are 1.0 if it has none. With
            // three wavelengths and 1.6 1.61 typed, rne[2] becomes rn[2]. Argument 23 is the last
            // one read.
            if (i < last_index_argument && i < a.count() && a.given(i)) b.rne[w] = a.real(i);
            else b.rne[w] = s.rn ? s.rn[w] : 1.0;
        }
        print_message(msg_extra_glass_name, b.name);
        print_newline();
        print_per_wavelength(msg_indices, b.rne);
        entry_changed(true);
        return 0;
    }
    int catalog = 0;
    const int position = find_glass(name, &catalog);
    // Both failure exits come before the first write to b, so a failed lookup leaves the previous
    // name, kind and coefficients in place.
    if (position < 0) {
        print_message(msg_glass_not_in_catalogs, name);
        print_newline();
        return msg_glass_unknown;
    }
    used_glass_record details{};
    if (const int fault = read_glass_details(position, catalog, details)) {
        print_message(fault, name);
        print_newline();
        return fault;
    }
    std::memcpy(b.name, details.name, sizeof b.name);
    b.formula = details.formula_kind;
    b.kind = 2;
    std::copy(details.coefficients, details.coefficients + 6, b.coefficients);
    entry_changed(true);
    print_message(msg_extra_glass_name, b.name);
    print_newline();
    return 0;
}

int extra_glass_work(int c, int command, const shifted_args& a)
{
    surface_record& s = surfaces[c];
    // Clearing is handled before the surface number is tested, so it is also accepted on surface
    // 0, and it is no error when there is nothing to clear.
    if (command == cmd::gle_clear) {
        if (s.gltyp == medium_kind::pickup) return picked_up_refusal(s);
        if (s.birefringence) {
            free_extra_glass(s);
            entry_changed(true);
        }
        echo_command_name("%s\n", command);
        return 0;
    }
    if (c < 1) return msg_object_extra_glass;
    if (s.gltyp == medium_kind::pickup) return picked_up_refusal(s);
    // Within a surface command, direction and switch need an extra glass that already exists.
    // Outside one, the code below creates a record with a blank name to hold the value.
    if (flag_test(flag::surface_command_running) && !s.birefringence &&
        command_among({cmd::cak, cmd::cal, cmd::cam, cmd::bry}, command)) {
        return fail(msg_no_extra_glass, c);
    }
    if (!s.birefringence) {
        s.birefringence = new_extra_glass();
        if (!s.birefringence) return msg_no_memory;
        entry_changed(true);
    }
    birefringence_record& b = *s.birefringence;
    switch (command) {
    case cmd::gle:
    case cmd::gle_s: return extra_glass_name(c, b, a);
    case cmd::cak:
    case cmd::cal:
    case cmd::cam: {
        const double v = a.real(0);
        (command == cmd::cak ? b.cak : command == cmd::cal ? b.cal : b.cam) = v;
        entry_changed(true);
        echo_command_double("%s ", command, v);
        return 0;
    }
    case cmd::bry:
        // Just the value 1 switches it on; 0, 2 or a negative number store 0, which keeps bry a
        // plain 0 or 1.
        b.bry = a.integer(0) == 1 ? 1 : 0;
        entry_changed(true);
        echo_command_name("%s ", command);
        print_message(b.bry ? msg_extraordinary_on : msg_extraordinary_off);
        print_newline();
        return 0;
    default: return 0;
    }
}

// The typed form works on the current surface; the surface-addressed form (argument 0 the
// surface) opens the frame on that surface and always updates the lens.
int run_media_command(int (*work)(int, int, const shifted_args&), int addressed_command)
{
    const int command = dispatcher.current_command;
    if (command == addressed_command) {
        named_surface_frame frame(arg_integer(0, -1), false);
        if (!frame.opened()) return frame.result();
        int r = 0;
        {
            // The block ends the output scope before the frame is finished and the lens updated.
            sheet_output_scope output;
            r = work(cursnbr, command, shifted_args{1});
        }
        entry_changed(true);
        // Result -10 goes back as it is, without frame.finish or entry_finish; the typed form
        // below does the same.
        if (r == -10) return r;
        const int f = frame.finish(r);
        return f == 0 ? 0 : entry_finish(f);
    }
    entry_lens_ready();
    const int c = cursnbr;
    // Without a valid current surface the command ends quietly with 0, and no work function
    // indexes the surfaces table.
    if (!surface_index_valid(c)) return 0;
    int r = 0;
    {
        sheet_output_scope output;
        r = work(c, command, shifted_args{0});
    }
    entry_changed(true);
    if (r == -10) return r;
    return entry_finish(r);
}

}  // namespace

// The number is the command code of the surface-addressed form; under another code the same
// function works on the current surface.
int internal_transmittance_cmd() { return run_media_command(transmittance_work, 591); }
int extra_glass_cmd() { return run_media_command(extra_glass_work, 592); }
