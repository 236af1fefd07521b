// The preference commands of the command language (set, show, the three typed value
// functions, the graphics settings and the size limits) and their installation with the
// two preference hooks.
#pragma once

int set_preference_cmd();      // handler slot 89
int set_graphics_prefs_cmd();  // 90
int set_size_limits_cmd();     // 92
int show_preference_cmd();     // 93
int pref_double_fn();          // 94
int pref_int_fn();             // 95
int pref_flag_fn();            // 96

// Installs the handlers above and the flag and preference hooks of the command table.
void prefs_commands_install();

// Names of the lists the commands take their labels from.
inline constexpr const char preference_list_name[] = "preference_names";
inline constexpr const char on_off_list_name[] = "on_off";
