// Surface-prefixed commands: an ordinary lens-entry command run on a surface that the command
// names, without making that surface current first. The variant of a command is a command of
// its own whose name is the base name plus "_" and one letter; the base command's handler is
// called directly with the arguments moved into place (no command text is built, so no
// argument can run anything else). The named surface stays current and the lens is updated.
#include <string>
#include <vector>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/surface_frame.h"
#include "lens/lens_data.h"
#include "runtime/command_place.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "messages/lens_entry_2.h"
#include "defs/grin.h"
#include "defs/lens_entry_2b.h"

extern int cursnbr;

namespace {

// Gradient-index commands (and their prefixed forms) whose per-wavelength coefficients are
// completed after the run.
bool completes_grin(int command)
{
    return command_among(
        {cmd::nz1, cmd::nz2, cmd::nz3, cmd::nz4, cmd::nr1, cmd::nr2, cmd::nr3, cmd::nr4}, command);
}

// Runs handler `h` as command `command` with `args`, restoring the running command's frame.
int call_as(command_handler h, int command, std::vector<value_record*> args)
{
    const int saved_command = dispatcher.current_command;
    const int saved_count = dispatcher.arg_count;
    value_record** const saved_list = dispatcher.arg_list;
    dispatcher.current_command = command;
    dispatcher.arg_count = static_cast<int>(args.size());
    dispatcher.arg_list = args.data();
    const int r = h ? h() : 0;
    dispatcher.current_command = saved_command;
    dispatcher.arg_count = saved_count;
    dispatcher.arg_list = saved_list;
    return r;
}

std::vector<value_record*> arguments_from(int first)
{
    std::vector<value_record*> out;
    for (int i = first; i < dispatcher.arg_count && dispatcher.arg_list; ++i)
        out.push_back(dispatcher.arg_list[i]);
    return out;
}

// The base command of the running variant: its number, or -1.
int base_command()
{
    const char* name = command_name(dispatcher.current_command);
    if (!name || !*name) return -1;
    const int n = name_table_find(rt_defs.command_names, name);
    return n == dispatcher.current_command ? -1 : n;
}

command_handler handler_of(int command)
{
    if (command < 0 || static_cast<size_t>(command) >= rt_defs.descriptors.size()) return nullptr;
    return command_table_handler(rt_defs.descriptors[static_cast<size_t>(command)].handler);
}

// The frame around the base command on surface n: the update after a success, the
// gradient-index completion after a gradient-index command.
int run_on_surface(int n, command_handler h, int command, std::vector<value_record*> args,
                   bool prefixed, bool media)
{
    named_surface_frame frame(n, prefixed);
    if (!frame.opened()) return frame.result();
    if (!h) return frame.finish(msg_base_command_missing);
    const int r = call_as(h, command, std::move(args));
    if (media) entry_changed(true);
    if (completes_grin(command)) grin_fill_wavelength_coefs(n);
    return frame.finish(r);
}

int run_base(int surface_argument, std::vector<value_record*> args)
{
    const int base = base_command();
    if (base < 0) return msg_base_command_missing;
    return run_on_surface(arg_integer(surface_argument, -1), handler_of(base), base,
                          std::move(args), true, false);
}

}  // namespace

int surface_first_cmd() { return run_base(0, arguments_from(1)); }

int surface_second_cmd()
{
    std::vector<value_record*> args;
    if (dispatcher.arg_count > 0 && dispatcher.arg_list) args.push_back(dispatcher.arg_list[0]);
    for (value_record* v : arguments_from(2)) args.push_back(v);
    return run_base(1, std::move(args));
}

int surface_four_arg_cmd()
{
    entry_changed(true);
    return run_base(0, arguments_from(1));
}

int surface_glass_cmd()
{
    std::vector<value_record*> args;
    if (dispatcher.arg_count > 0 && dispatcher.arg_list) args.push_back(dispatcher.arg_list[0]);
    for (value_record* v : arguments_from(2)) args.push_back(v);
    return run_on_surface(arg_integer(1, -1), medium_cmd, entry_command::medium, std::move(args),
                          false, true);
}

int surface_pickup_cmd()
{
    return run_on_surface(arg_integer(0, -1), pickup_cmd, entry_command::pk, arguments_from(1),
                          false, false);
}

int surface_eikonal_cmd()
{
    std::vector<value_record*> args = arguments_from(1);
    if (args.size() > 3) args.resize(3);
    return run_on_surface(arg_integer(0, -1), eikonal_cmd, cmd::eik, std::move(args), false, false);
}
