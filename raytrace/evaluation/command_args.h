// Reading the arguments of the running ray-trace command: one definition for the ray listing and
// the ray fan handlers.
#pragma once

#include "runtime/dispatch.h"

namespace ray_command_args {

// Argument i of the running command; a missing one reads as 0 and not given.
inline const value_record* arg(int i)
{
    return (dispatcher.arg_list && i >= 0 && i < dispatcher.arg_count) ? dispatcher.arg_list[i]
                                                                       : nullptr;
}
inline int arg_int(int i)
{
    const value_record* v = arg(i);
    if (!v) return 0;
    return v->kind == value_kind::real ? static_cast<int>(v->real_value) : v->int_value;
}
inline double arg_real(int i)
{
    const value_record* v = arg(i);
    if (!v) return 0.0;
    return v->kind == value_kind::integer ? static_cast<double>(v->int_value) : v->real_value;
}
// A text argument; "" when it is missing or not a text.
inline const char* arg_text(int i)
{
    const value_record* v = arg(i);
    return v && v->kind == value_kind::text && v->pointer ? static_cast<const char*>(v->pointer)
                                                          : "";
}
inline bool arg_given(int i)
{
    const value_record* v = arg(i);
    return v && v->given == 1;
}

}  // namespace ray_command_args
