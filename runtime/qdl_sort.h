// The command that sorts an index array by the values of another array: the output's first
// element is the index of the smallest key.
#pragma once

// Arguments: the output int array, the key array (int, double, characters or strings of a
// fixed length), an optional count (0: every key). 0 or msg_sort_arguments, before anything
// is written.
int sort_index_command();
// Puts the handler into its slot.
void qdl_sort_install();
