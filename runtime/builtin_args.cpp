#include "runtime/builtin_args.h"

#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"

#include <cstdint>
#include <cstring>

value_record* builtin_arg(int i) { return command_arg(i); }

bool builtin_arg_given(int i)
{
    const value_record* r = builtin_arg(i);
    return r && r->given == 1;
}

bool builtin_arg_written(int i)
{
    if (!builtin_arg(i)) return false;
    if (dispatcher.arg_list != dispatcher.written_args_of) return builtin_arg_given(i);
    return i < 32 && (dispatcher.written_args >> i & 1u) != 0;
}

bool builtin_arg_is_variable(int i)
{
    if (!builtin_arg(i) || dispatcher.arg_list != dispatcher.written_args_of) return false;
    return i < 32 && (dispatcher.variable_args >> i & 1u) != 0;
}

bool builtin_is_number(int i)
{
    const value_record* r = builtin_arg(i);
    return r && r->count == 0 &&
           (r->kind == value_kind::integer || r->kind == value_kind::real ||
            r->kind == value_kind::text);
}

int builtin_int(int i, int fallback)
{
    if (!builtin_is_number(i)) return fallback;
    const value_record& r = *dispatcher.arg_list[i];
    if (r.kind == value_kind::real) {
        const double d = r.real_value;
        return d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int>(d) : fallback;
    }
    return r.int_value;
}

double builtin_double(int i, double fallback)
{
    if (!builtin_is_number(i)) return fallback;
    const value_record& r = *dispatcher.arg_list[i];
    return r.kind == value_kind::real ? r.real_value : static_cast<double>(r.int_value);
}

const char* builtin_text(int i)
{
    const value_record* r = builtin_arg(i);
    if (!r || r->kind != value_kind::text || r->count == 0 || !r->pointer) return nullptr;
    const size_t size =
        static_cast<size_t>(r->count) * (r->second_dimension ? r->second_dimension : 1);
    return std::memchr(r->pointer, 0, size) ? static_cast<const char*>(r->pointer) : nullptr;
}

char* builtin_string_target(int i, size_t* size)
{
    value_record* r = builtin_arg(i);
    if (!r || r->kind != value_kind::text || r->count == 0 || r->second_dimension != 0 ||
        !r->pointer)
        return nullptr;
    // a text written in the call lies in the code area: it is no variable to write into
    const auto* p = static_cast<const uint8_t*>(r->pointer);
    const auto& code = rt_defs.code_area;
    if (!code.empty() && p >= code.data() && p < code.data() + code.size()) return nullptr;
    if (size) *size = r->count;
    return static_cast<char*>(r->pointer);
}
