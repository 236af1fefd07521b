// Reading the running command's arguments by position: a missing or cancelled argument gives
// the fallback; an integer is read as a double and a double as its integer part.
#pragma once

#include "runtime/definitions.h"
#include "runtime/dispatch.h"

inline const value_record* command_arg(int i)
{
    return (dispatcher.arg_list && i >= 0 && i < dispatcher.arg_count) ? dispatcher.arg_list[i]
                                                                       : nullptr;
}
inline bool command_arg_given(int i)
{
    const value_record* v = command_arg(i);
    return v && v->given > 0;
}
inline int command_arg_int(int i, int fallback = 0)
{
    const value_record* v = command_arg(i);
    if (!v || v->given < 0) return fallback;
    if (v->kind == value_kind::integer) return v->int_value;
    if (v->kind == value_kind::real) return static_cast<int>(v->real_value);
    return fallback;
}
inline double command_arg_double(int i, double fallback = 0.0)
{
    const value_record* v = command_arg(i);
    if (!v || v->given < 0) return fallback;
    if (v->kind == value_kind::real) return v->real_value;
    if (v->kind == value_kind::integer) return v->int_value;
    return fallback;
}
