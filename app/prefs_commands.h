// The preference commands of the command language (set, show, the three typed value
// functions, the graphics settings and the size limits) and their installation with the
// two preference hooks.
#pragma once

int set_preference_cmd();
int set_graphics_prefs_cmd();
int set_size_limits_cmd();
int show_preference_cmd();
int pref_double_fn();
int pref_int_fn();
int pref_flag_fn();

// Installs the handlers above and the flag and preference hooks of the command table.
void prefs_commands_install();

// Names of the lists the commands take their labels from.
inline constexpr const char preference_list_name[] = "preference_names";
inline constexpr const char on_off_list_name[] = "on_off";
