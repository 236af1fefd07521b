#include "runtime/command_args.h"

#include "numeric/checked_number.h"

#include <cmath>
#include <cstring>

#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/value_integer.h"

value_record* command_arg(int i)
{
    if (i < 0 || i >= dispatcher.arg_count || !dispatcher.arg_list || !dispatcher.arg_list[i])
        return nullptr;
    return dispatcher.arg_list[i];
}

namespace {

const value_record* argument(int i) { return command_arg(i); }

// A record that holds one number: an int, a double or a char (not an array or a text).
const value_record* scalar(int i)
{
    const value_record* v = argument(i);
    return v && v->count == 0 ? v : nullptr;
}

}  // namespace

int arg_given_state(int i)
{
    const value_record* v = argument(i);
    return v ? v->given : 0;
}

int arg_int(int i, int fallback)
{
    const value_record* v = scalar(i);
    return v ? value_integer(*v) : fallback;
}

double arg_real(int i, double fallback)
{
    const value_record* v = scalar(i);
    if (!v) return fallback;
    return v->kind == value_kind::real ? v->real_value : static_cast<double>(v->int_value);
}

int arg_int_if_given(int i, int fallback)
{
    return arg_given_state(i) != 0 ? arg_int(i, fallback) : fallback;
}

double arg_real_if_given(int i, double fallback)
{
    return arg_given_state(i) != 0 ? arg_real(i, fallback) : fallback;
}

const char* arg_text_if_given(int i, const char* fallback)
{
    return arg_given_state(i) != 0 ? arg_text(i, fallback) : fallback;
}

int arg_int_unless_default(int i, int fallback)
{
    return arg_given_state(i) < 0 ? fallback : arg_int(i, fallback);
}

double arg_real_unless_default(int i, double fallback)
{
    return arg_given_state(i) < 0 ? fallback : arg_real(i, fallback);
}

const char* arg_text(int i, const char* fallback)
{
    const value_record* v = argument(i);
    if (!v || !(v->kind == value_kind::text || v->kind == value_kind::none) || v->count == 0 ||
        v->second_dimension || !v->pointer)
        return fallback;
    return std::memchr(v->pointer, 0, v->count) ? static_cast<const char*>(v->pointer) : fallback;
}

bool omitted(const value_record& v)
{
    if (v.given != 1) return true;
    if (v.kind == value_kind::real) return v.real_value == omitted_value;
    if (v.kind == value_kind::integer) return v.int_value == omitted_surface;
    if (v.kind == value_kind::text || v.kind == value_kind::none)
        return !v.pointer || !*static_cast<const char*>(v.pointer);
    return false;
}

bool arg_given(int i)
{
    const value_record* v = argument(i);
    return v && !omitted(*v);
}

int arg_integer(int i, int fallback)
{
    const value_record* v = argument(i);
    if (!v || omitted(*v)) return fallback;
    if (v->kind == value_kind::integer || v->kind == value_kind::real) return value_integer(*v);
    return fallback;
}

int value_integer(const value_record& v)
{
    int n = 0;
    return v.kind != value_kind::real ? v.int_value : int_of_real(v.real_value, &n) ? n : 0;
}

double arg_double(int i, double fallback)
{
    const value_record* v = argument(i);
    if (!v || omitted(*v)) return fallback;
    if (v->kind == value_kind::real) return v->real_value;
    if (v->kind == value_kind::integer) return v->int_value;
    return fallback;
}

bool arg_is_text(int i)
{
    const value_record* v = argument(i);
    return v && (v->kind == value_kind::text || v->kind == value_kind::none);
}

std::string arg_string(int i)
{
    const value_record* v = argument(i);
    if (!v || !(v->kind == value_kind::text || v->kind == value_kind::none) || !v->pointer)
        return {};
    const char* text = static_cast<const char*>(v->pointer);
    return v->count ? std::string(text, strnlen(text, v->count)) : std::string(text);
}

value_record given_int_value(int v)
{
    value_record r;
    r.kind = value_kind::integer;
    r.given = 1;
    r.int_value = v;
    return r;
}

value_record given_real_value(double v)
{
    value_record r;
    r.kind = value_kind::real;
    r.given = 1;
    r.real_value = v;
    return r;
}

int run_as_command(int command, value_record* const* values, int count, int (*handler)())
{
    const int saved_command = dispatcher.current_command, saved_count = dispatcher.arg_count;
    value_record** saved_list = dispatcher.arg_list;
    dispatcher.current_command = command;
    dispatcher.arg_count = count;
    dispatcher.arg_list = const_cast<value_record**>(values);
    history_record_current_command();
    const int r = handler();
    dispatcher.current_command = saved_command;
    dispatcher.arg_count = saved_count;
    dispatcher.arg_list = saved_list;
    return r;
}
