// Begin and end of lens entry (the lens command and the end command of lens entry), and the
// surface editing commands (insert, delete, go to, skip).
#pragma once

// 0 when surfaces a..b hold whole lens arrays; else -9998 after message -1019 (a) when a
// equals b, or -1020 (a, b).
int array_range_check(int a, int b);

// Command handlers.
int lens_entry_begin_cmd();
int lens_entry_end_cmd();
int surface_edit_cmd();
void lens_editing_commands_install();
