// Rules the command dialogs apply to list entries: the number an entry stands for, and the
// arguments a chosen entry leaves available.
#pragma once

// The integer an entry stands for: its value text read as a decimal integer after the leading
// bytes below 32 (the dependency marks); an entry without a value text stands for its position.
long dialog_entry_integer(const char* value_text, int position);

// A chosen entry whose value text begins with bytes below 32 names, with each such byte, an
// argument (0-based) that stays available; every later argument of the count after argument i
// that is not named becomes unavailable (given[j] = -1). Marks only accumulate: nothing is made
// available again here. Bytes that name no argument are ignored.
void dialog_dependency_apply(const char* value_text, int i, int count, int* given);
