/*
 * Writes into an int array the order that would sort a second array of ints, doubles, characters
 * or strings, leaving the keys where they are. The arguments are checked first, then the index is
 * heap sorted by comparing the keys it points to.
 */
#include "runtime/qdl_sort.h"

#include <algorithm>
#include <cstring>

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/value_integer.h"
#include "messages/shell_commands.h"
#include "defs/shell.h"

int sort_index_command()
{
    if (dispatcher.arg_count < 2) return msg_sort_arguments;
    const value_record& out = *dispatcher.arg_list[0];
    const value_record& keys = *dispatcher.arg_list[1];
    if (!out.pointer || !keys.pointer || out.kind != 1 || out.count == 0 || keys.count == 0)
        return msg_sort_arguments;
    // a char array with a second dimension is an array of strings of that length
    const bool strings = keys.kind == 3 && keys.second_dimension > 0;
    const int length = strings ? 0 : std::max<int>(1, keys.second_dimension);
    // A char array of 4 by 16 gives 4 strings to sort; an int array of 4 by 3 is treated as 12
    // separate values.
    int n = strings ? keys.count : keys.count * length;
    if (n < 2) return msg_sort_arguments;
    if (dispatcher.arg_count > 2 && dispatcher.arg_list[2]->count == 0) {
        const value_record& c = *dispatcher.arg_list[2];
        const int count = value_integer(c);
        // A count of 0 means all elements; otherwise it must lie between 2 and n.
        if (count != 0) {
            if (count < 2 || count > n) return msg_sort_arguments;
            n = count;
        }
    }
    const int out_length = out.count * std::max<int>(1, out.second_dimension);
    if (n > out_length) return msg_sort_arguments;

    int* index = static_cast<int*>(out.pointer);
    // Positions count from 0: keys 30, 10, 20 end as 1, 2, 0. Equal keys may come out in either
    // order.
    for (int k = 0; k < n; ++k) index[k] = k;
    const size_t width = keys.second_dimension;
    auto less = [&](int a, int b) {
        switch (keys.kind) {
        case 1: {
            const int32_t* v = static_cast<const int32_t*>(keys.pointer);
            return v[a] < v[b];
        }
        case 2: {
            const double* v = static_cast<const double*>(keys.pointer);
            return v[a] < v[b];
        }
        default:
            if (strings) {
                const char* v = static_cast<const char*>(keys.pointer);
                // The comparison stops at width, so a string that fills its row needs no NUL.
                return std::strncmp(v + size_t(a) * width, v + size_t(b) * width, width) < 0;
            }
            const signed char* v = static_cast<const signed char*>(keys.pointer);
            return v[a] < v[b];
        }
    };
    // a heap sort in place: no allocation, no recursion
    std::make_heap(index, index + n, less);
    std::sort_heap(index, index + n, less);
    return 0;
}

void qdl_sort_install() { command_table_install(slot::sort_index_command, sort_index_command); }
