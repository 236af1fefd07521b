// The lens drawing conditions (view, surfaces drawn, colours and the ray fans drawn through
// the lens) and the image-evaluation parameters. Each command sets its field to the value
// given, or, with a nonzero reset argument, back to the field's default.
#include <algorithm>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/image_eval_record.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/command_place.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_2.h"
#include "messages/run_limits.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry_2b.h"

namespace {

const char* switch_label(int v) { return v ? "On" : "Off"; }

void echo_switch(int command, int v)
{
    echo_command_name("%-15s         ", command);
    print_formatted("%3s\n", switch_label(v));
}

// The reset argument at position i: nonzero asks for the default.
bool reset_asked(int i) { return arg_integer(i) != 0; }

// Sets one field of one ray fan: argument 0 is the zero-based fan index, argument 1 the value and
// argument 2 the reset flag. The doubles, the switch dlyf and the integers each have their own
// branch, because they differ in storage and in echo.
int drawing_fan(drawing_conditions_record& d, int command)
{
    const int i = arg_integer(0, -1);
    // Both limits are needed: dlnf is the number of fans in use, while the array can be longer
    // because lowering dlnf does not shrink it. A missing index falls back to -1 and is refused
    // here as well.
    if (i < 0 || i >= d.dlnf || i >= d.fans_allocated || !d.fans) {
        // The message gives the highest valid index, so 2 when dlnf is 3.
        return fail(msg_fan_index, d.dlnf - 1);
    }
    drawing_ray_fan& f = d.fans[i];
    const bool reset = reset_asked(2);
    // The place of the command in this list is also the index into fields[] below, so both lists
    // must keep the same order. A negative place means that the command is not one of the doubles.
    if (const int field =
            command_place({cmd::dlfp, cmd::dlxf, cmd::dlmn, cmd::dlmx, cmd::dlos}, command);
        field >= 0) {
        double value = arg_double(1);
        // Some defaults depend on the fan: fan 0 gets dlmn -1 and dlmx 1, fan 1 gets dlfp 0.7, and
        // everything else here goes back to 0.
        if (reset) {
            switch (command) {
            case cmd::dlfp: value = i == 1 ? 0.7 : 0.0; break;
            case cmd::dlmn: value = i == 0 ? -1.0 : 0.0; break;
            case cmd::dlmx: value = i == 0 ? 1.0 : 0.0; break;
            default: value = 0.0; break;
            }
        }
        double* fields[] = {&f.dlfp, &f.dlxf, &f.dlmn, &f.dlmx, &f.dlos};
        *fields[field] = value;
        echo_command_name("%-15s", command);
        print_formatted("%2d ", i);
        echo_double_end(value);
        return 0;
    }
    if (command == cmd::dlyf) {
        f.dlyf = static_cast<uint8_t>(reset ? 1 : arg_integer(1));
        echo_switch(command, f.dlyf);
        return 0;
    }
    int value = arg_integer(1);
    // On reset dlnr becomes 3 for fan 0 and 0 for the other fans, dlwn becomes 1 and dlcf 0.
    if (reset) value = command == cmd::dlnr ? (i == 0 ? 3 : 0) : command == cmd::dlwn ? 1 : 0;
    (command == cmd::dlnr ? f.dlnr : command == cmd::dlwn ? f.dlwn : f.dlcf) = value;
    echo_command_name("%-15s", command);
    print_formatted("%2d %9d\n", i, value);
    return 0;
}

// Sets a field of the record itself. There is no fan index here, so the value is argument 0 and
// the reset flag argument 1, one place earlier than in drawing_fan.
int drawing_value(drawing_conditions_record& d, int command)
{
    const bool reset = reset_asked(1);
    if (const int field = command_place({cmd::dlid, cmd::dlfd, cmd::dlxs, cmd::dlys}, command);
        field >= 0) {
        const double value = reset ? 0.0 : arg_double(0);
        double* fields[] = {&d.dlid, &d.dlfd, &d.dlxs, &d.dlys};
        *fields[field] = value;
        echo_command_double("%-15s", command, value);
        return 0;
    }
    if (command == cmd::dlas || command == cmd::dlhr) {
        // The two switches have opposite defaults: dlas goes back to off, dlhr to on.
        const int value = reset ? (command == cmd::dlas ? 0 : 1) : arg_integer(0);
        (command == cmd::dlas ? d.dlas : d.dlhr) = static_cast<uint8_t>(value);
        echo_switch(command, value);
        return 0;
    }
    int value = arg_integer(0);
    switch (command) {
    case cmd::dlfs:
    case cmd::dlls:
        // A surface outside 1 to imsnbr - 1 is stored as 0 instead of being refused. With imsnbr
        // 6, surface 5 is kept and 6 becomes 0.
        if (reset || value < 1 || value > lens.imsnbr - 1) value = 0;
        (command == cmd::dlfs ? d.dlfs : d.dlls) = value;
        break;
    case cmd::dlva: d.dlva = value = reset ? 30 : value; break;
    case cmd::dlha: d.dlha = value = reset ? 240 : value; break;
    case cmd::dlap: d.dlap = value = reset ? 0 : value; break;
    case cmd::dlri: d.dlri = value = reset ? 3 : value; break;
    case cmd::dlnf: {
        if (reset) value = 3;
        if (value < 0) value = 0;
        // The array grows before dlnf is changed, so that when memory runs out the old count still
        // matches the fans that exist. A smaller count keeps the array and the contents of the
        // fans beyond it.
        const int r = drawing_fans_grow(d, value);
        if (r != 0) return r;
        d.dlnf = value;
        globaldata_resize();
        break;
    }
    case cmd::dlsp: d.dlsp = value = reset ? 4 : value; break;
    case cmd::dlrs: d.dlrs = value = reset ? 0 : value; break;
    case cmd::dlcv: d.dlcv = value = reset ? 0 : value; break;
    case cmd::dlpp:
        // Too many points are refused with a message and leave dlpp as it was, while too few are
        // quietly raised to 2.
        if (!reset && value > max_profile_points)
            return fail(msg_profile_points, max_profile_points);
        d.dlpp = value = reset ? 41 : std::max(value, 2);
        break;
    case cmd::dlsr:
    case cmd::dlsg:
    case cmd::dlsb: {
        static const int defaults[] = {175, 185, 250};
        const int field = command_place({cmd::dlsr, cmd::dlsg, cmd::dlsb}, command);
        // Clamping makes the value fit the byte it is stored in: 300 is stored and echoed as 255,
        // -5 as 0.
        value = reset ? defaults[field] : std::clamp(value, 0, 255);
        uint8_t* fields[] = {&d.dlsr, &d.dlsg, &d.dlsb};
        *fields[field] = static_cast<uint8_t>(value);
        break;
    }
    default: return 0;
    }
    echo_command_int("%-15s", command, value);
    return 0;
}

}  // namespace

// Grows the fan array to n fans; the new fans are zeroed with dlwn and dlyf 1.
int drawing_fans_grow(drawing_conditions_record& d, int n)
{
    // The array never shrinks, so a request for fewer fans succeeds without doing anything.
    if (n <= d.fans_allocated) return 0;
    // A second block is allocated and filled before the old one is given up, so a failed
    // allocation leaves the record unchanged.
    auto* fans = static_cast<drawing_ray_fan*>(mem_alloc_array(n, sizeof(drawing_ray_fan)));
    if (!fans) return msg_no_memory;
    for (int k = 0; k < n; ++k) {
        if (k < d.fans_allocated && d.fans) {
            fans[k] = d.fans[k];
            continue;
        }
        fans[k] = drawing_ray_fan{};
        fans[k].dlwn = 1;
        fans[k].dlyf = 1;
    }
    // The old block can go only now, as the loop above copied from it. The record owns the new
    // block from here on.
    mem_free(d.fans);
    d.fans = fans;
    d.fans_allocated = n;
    return 0;
}

// Sends the commands of a ray fan to drawing_fan and the rest to drawing_value. The choice matters
// because the two read their arguments at different positions.
int drawing_conditions_cmd()
{
    entry_lens_ready();
    drawing_conditions_record* d = lens.drawing_conditions;
    if (!d) return msg_no_memory;
    const int command = dispatcher.current_command;
    sheet_output_scope output;
    // the commands of a ray fan's fields
    const bool fan = command_among({cmd::dlfp, cmd::dlxf, cmd::dlmn, cmd::dlmx, cmd::dlos,
                                    cmd::dlnr, cmd::dlyf, cmd::dlwn, cmd::dlcf},
                                   command);
    const int r = fan ? drawing_fan(*d, command) : drawing_value(*d, command);
    return r;
}

// Sets one image-evaluation parameter. The defaults come from a local record filled by
// image_eval_defaults, so a reset copies the field from there and no default of a number is
// repeated here.
int image_eval_cmd()
{
    entry_lens_ready();
    image_eval_params_record* p = image_eval_params_ensure();
    if (!p) return msg_no_memory;
    const int command = dispatcher.current_command;
    const bool reset = reset_asked(1);
    sheet_output_scope output;
    image_eval_params_record d;
    image_eval_defaults(&d);
    if (const int field =
            command_place({cmd::pcsg, cmd::pcxs, cmd::pcys, cmd::pcia, cmd::pcgx, cmd::pcgy,
                           cmd::pcbw, cmd::pcbp, cmd::pcmi, cmd::pcsp, cmd::pcbg},
                          command);
        field >= 0) {
        // fields[] and defaults[] follow the order of the command list above. A new parameter must
        // go to the same place in all three, or a command would write or reset another field.
        double* fields[] = {&p->pcsg, &p->pcxs, &p->pcys, &p->pcia, &p->pcgx, &p->pcgy,
                            &p->pcbw, &p->pcbp, &p->pcmi, &p->pcsp, &p->pcbg};
        const double* defaults[] = {&d.pcsg, &d.pcxs, &d.pcys, &d.pcia, &d.pcgx, &d.pcgy,
                                    &d.pcbw, &d.pcbp, &d.pcmi, &d.pcsp, &d.pcbg};
        const double value = reset ? *defaults[field] : arg_double(0);
        *fields[field] = value;
        echo_command_double("%-15s", command, value);
    } else if (command == cmd::pcip || command == cmd::pcnb) {
        const int value = reset ? (command == cmd::pcip ? d.pcip : d.pcnb) : arg_integer(0);
        (command == cmd::pcip ? p->pcip : p->pcnb) = value;
        echo_command_int("%-15s", command, value);
    } else if (command == cmd::pcen || command == cmd::pcis) {
        // These two switches go back to off directly, without looking at the default record.
        const int value = reset ? 0 : arg_integer(0);
        (command == cmd::pcen ? p->pcen : p->pcis) = static_cast<uint8_t>(value);
        echo_switch(command, value);
    }
    return 0;
}
