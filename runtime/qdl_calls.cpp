// Calls of compiled functions and built-in commands from the byte code: the argument forms
// and how each is bound, the call stack and enable conditions, results, the copy-back of
// scalar variables passed by reference, and the error handler of a failing function.
#include "runtime/qdl_calls.h"

#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_globals.h"

#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/startup.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_math.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/qdl.h"
#include "messages/shell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

int command_effect_word = 0;
int default_mask = 0;

namespace {

constexpr int RECORD_POOL_SIZE = 120;
constexpr int TEXT_POOL_SIZE = 60;
constexpr int MAX_ARGUMENTS = 24;
constexpr uint32_t NOT_LOADED = 0xFFFFFFFFu;

value_record record_pool[RECORD_POOL_SIZE];
char text_pool[TEXT_POOL_SIZE][ARGUMENT_TEXT_SIZE];
int records_used = 0;
int texts_used = 0;

int call_command_stack[qdl::MAX_ACTIVE_CALLS + 1];

// Terminated copies of char references whose storage holds no NUL, one per record.
char reference_texts[RECORD_POOL_SIZE][ARGUMENT_TEXT_SIZE];

// Scratch of compiled calls: prompted and default values are obtained here first.
value_record scratch_value;
char scratch_text[ARGUMENT_TEXT_SIZE];

const symbol_record* symbol_of(int symbol)
{
    return symbol > 1 && symbol < symbol_count() ? &rt_defs.symbols[static_cast<size_t>(symbol)]
                                                 : nullptr;
}

bool expect_end()
{
    if (code_fetch() == qdl::END) return true;
    if (!run_error) run_error = -2;
    return false;
}

// Where a reference argument points.
struct reference_target {
    uint8_t* pointer = nullptr;  // scalar address, or the array header (null for built-ins)
    uint8_t* data = nullptr;     // elements of an array or text
    int dim1 = 0, dim2 = 0;
    int builtin = -1;  // built-in variable number
};

int be16_at(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Reads the address part of a reference (after its reference byte).
bool read_reference(int ref, reference_target& t)
{
    const bool whole = (ref & qdl::REF_ELEMENT) != 0;
    if (ref & qdl::REF_BUILTIN) {
        t.builtin = code_fetch_be16();
        if (run_error) return false;
        if (t.builtin >= GLOBALDATA_COUNT) {
            run_error = -2;
            return false;
        }
    } else if (ref & qdl::REF_GLOBAL) {
        const int n = code_fetch_be16();
        if (run_error) return false;
        if (static_cast<size_t>(n) >= rt_defs.global_items.size() ||
            !rt_defs.global_items[static_cast<size_t>(n)]) {
            run_error = -2;
            return false;
        }
        t.pointer = rt_defs.global_items[static_cast<size_t>(n)];
    } else {
        const int slot = frame_base + code_fetch();
        if (run_error) return false;
        if (slot >= next_local || slot >= local_capacity ||
            !local_table[static_cast<size_t>(slot)]) {
            run_error = -2;
            return false;
        }
        t.pointer = local_table[static_cast<size_t>(slot)];
    }
    if (t.pointer && whole) {
        t.dim1 = be16_at(t.pointer);
        t.dim2 = be16_at(t.pointer + 2);
        if (t.dim1 == qdl::REFERENCE_HEADER) {
            t.builtin = t.dim2;
            if (t.builtin >= GLOBALDATA_COUNT) {
                run_error = -2;
                return false;
            }
        } else {
            t.data = t.pointer + 4;
        }
    }
    if (t.builtin >= 0) {
        const globaldata_descriptor& d = globaldata_table[t.builtin];
        uint8_t* address = static_cast<uint8_t*>(d.address);
        if (!address && dispatch_service.global_address)
            address = static_cast<uint8_t*>(dispatch_service.global_address(t.builtin, 0, 0));
        if (whole) {
            t.data = address;
            t.dim1 = d.dim1;
            t.dim2 = d.dim2 > 0 ? d.dim2 : 0;
        } else {
            t.pointer = address;
        }
    }
    return true;
}

// The text of a char reference r for a command: the storage itself when a NUL ends the text
// inside it, else a terminated copy of what the storage holds, which r then points to. A
// computed built-in that follows a count of the lens (a character per surface) has one
// character behind its address, not a text.
const char* reference_text(const reference_target& t, value_record& r)
{
    if (!t.data) return nullptr;
    size_t bytes = size_t(std::max(t.dim1, 1)) * size_t(std::max(t.dim2, 1));
    if (t.builtin >= 0 && !globaldata_table[t.builtin].address &&
        globaldata_table[t.builtin].dim1_kind != 0)
        bytes = 1;
    const char* data = reinterpret_cast<const char*>(t.data);
    if (std::memchr(data, 0, bytes)) return data;
    char* copy = reference_texts[&r - record_pool];
    const size_t n = std::min(bytes, size_t(ARGUMENT_TEXT_SIZE - 1));
    std::memcpy(copy, data, n);
    copy[n] = '\0';
    r.pointer = copy;
    r.count = static_cast<uint16_t>(n + 1);
    return copy;
}

// Checks a string against a char symbol's length bounds.
int check_string_length(const symbol_record* s, const char* text)
{
    if (!s || (s->kind & 3) != qdl::KIND_CHAR) return 0;
    const int length = text ? static_cast<int>(strnlen(text, 65535)) : 0;
    auto bound = [](uint16_t ref, int* out) {
        if (ref == 0) return false;
        if ((ref & VREF_TYPE_MASK) == 0) {
            *out = ref;
            return true;
        }
        double d = 0;
        if (value_reference_number(ref, &d)) return false;
        *out = static_cast<int>(d);
        return true;
    };
    int upper = 0, lower = 0;
    if (bound(s->upper_ref, &upper) && length > upper) {
        return fail(msg_text_must_not_longer_than, upper);
    }
    if (bound(s->lower_ref, &lower) && length < lower) {
        return fail(msg_text_must_least_characters_long, lower);
    }
    return 0;
}

void copy_value_to_record(int kind, const uint8_t* address, value_record& r)
{
    r.real_value = 0.0;
    r.kind = static_cast<uint16_t>(kind);
    r.count = 0;
    r.second_dimension = 0;
    if (!address) return;
    if (kind == qdl::KIND_DOUBLE) std::memcpy(&r.real_value, address, 8);
    else if (kind == qdl::KIND_INT) std::memcpy(&r.int_value, address, 4);
    else r.int_value = *address;
}

void copy_record_to_variable(int kind, const value_record& r, uint8_t* address)
{
    if (!address) return;
    if (kind == qdl::KIND_DOUBLE) std::memcpy(address, &r.real_value, 8);
    else if (kind == qdl::KIND_INT) std::memcpy(address, &r.int_value, 4);
    else *address = static_cast<uint8_t>(r.int_value);
}

value_record record_from_temp(const value_temp& v)
{
    value_record r;
    r.kind = v.kind == qdl::KIND_DOUBLE ? 2 : 1;
    if (r.kind == 2) r.real_value = v.real_value;
    else r.int_value = v.int_value;
    return r;
}

// Raw entry of argument i of a command or function (the symbol in the low 14 bits, 0x4000
// when the argument needs a reference).
int symbol_of_argument(int command, int i)
{
    const int s = call_arg_symbol(command, i);
    return s < 0 ? 1 : s;
}

// Allocates the next local from a value record (a scalar, a text or an array) and copies
// the value into it.
uint8_t* local_from_value(const value_record& r)
{
    const int kind = r.kind == 0 ? qdl::KIND_CHAR : r.kind;
    if (r.count == 0) {
        uint8_t* a = alloc_local(kind, 0, 0);
        if (!a) return nullptr;
        if (kind == qdl::KIND_DOUBLE) std::memcpy(a, &r.real_value, 8);
        else if (kind == qdl::KIND_INT) std::memcpy(a, &r.int_value, 4);
        else *a = static_cast<uint8_t>(r.int_value);
        return a;
    }
    const int dim1 = r.count, dim2 = r.second_dimension;
    if (dim1 > 32000 || dim2 > 32000) {
        run_error = msg_fft_size;
        return nullptr;
    }
    uint8_t* block = alloc_local(kind, dim1, dim2);
    if (!block) return nullptr;
    if (r.pointer) {
        const size_t bytes = static_cast<size_t>(dim1) * (dim2 ? dim2 : 1) * element_size(kind);
        if (kind == qdl::KIND_CHAR && dim2 == 0)
            std::memcpy(block + 4, r.pointer,
                        strnlen(static_cast<const char*>(r.pointer), bytes - 1));
        else std::memcpy(block + 4, r.pointer, bytes);
    }
    return block;
}

// Allocates a scalar local of the symbol's kind from an evaluated value.
uint8_t* bind_value_argument(const symbol_record* s, const value_temp& v)
{
    value_record input = record_from_temp(v);
    value_record stored = input;
    if (s) {
        const int rc = store_checked_value(*s, input, stored);
        if (rc) {
            run_error = rc;
            return nullptr;
        }
    } else if (v.kind == qdl::KIND_CHAR) {
        stored.kind = qdl::KIND_CHAR;
    }
    return local_from_value(stored);
}

void run_error_handler_if_set()
{
    if (!run_error || run_error == result_silent_abort || run_error == handled_run_error ||
        dispatcher.error_handler_running || !dispatcher.error_handler[0])
        return;
    const std::string text = dispatcher.error_handler;
    dispatcher.error_handler_running = 1;
    dispatcher.error_handler_code = run_error;
    run_error = 0;
    execute_command_string(text.c_str(), 0);
    run_error = dispatcher.error_handler_code;
    handled_run_error = run_error;
    dispatcher.error_handler_running = 0;
}

// Makes the code of immediate level k (or of compiled function f) current again.
bool resume_caller(int caller, int offset)
{
    if (caller >= 0) {
        compiled_function_record& r = rt_defs.functions[static_cast<size_t>(caller)];
        dispatcher.current_command = caller | 0x2000;
        if (r.load_offset == NOT_LOADED && load_function_code(r)) {
            error_detail = command_name(caller | 0x2000);
            run_error = -9;
            return false;
        }
        code_start = rt_defs.code_area.data() + r.load_offset;
        code_limit = code_start + r.code_length;
    } else {
        const int level = -caller;
        code_start = level_code_start[level];
        code_limit = level_code_limit[level];
        if (caller == -1) dispatcher.current_command = -1;
    }
    code_pointer = code_start + offset;
    return true;
}

}  // namespace

int enter_call(int condition)
{
    if (active_calls >= qdl::MAX_ACTIVE_CALLS) return -5;
    call_command_stack[active_calls++] = dispatcher.current_command;
    if (condition != cond_none && cond_disabled(condition)) {
        const int c = cond_refusal_code(condition);
        if (c == 1) return msg_command_not_available;
        // a code is the message number negated; one the table gives as the message number
        // itself (negative) is that message
        if (c != 0) return c < 0 ? c : -c;
    }
    return 0;
}

void leave_call()
{
    if (active_calls > 0) --active_calls;
}

int call_stack_entry(int i)
{
    if (i == 0) return dispatcher.current_command;
    if (i < 0 || i > active_calls) return -1;
    return call_command_stack[active_calls - i];
}

void call_pools_reset()
{
    records_used = 0;
    texts_used = 0;
}

void invoke_function(value_temp& value)
{
    code_fetch();
    const int n = code_fetch_be16();
    if (run_error) return;
    if (static_cast<size_t>(n) >= rt_defs.functions.size()) {
        run_error = -2;
        return;
    }
    const int function = n | 0x2000;
    compiled_function_record& record = rt_defs.functions[static_cast<size_t>(n)];
    int rc = enter_call(record.condition);
    if (rc) {
        run_error = rc;
        return;
    }
    const int saved_base = frame_base, saved_next = next_local;
    const uint32_t saved_fill = work_fill;
    const int new_base = next_local;

    // A pending dialog request opens the command dialog for the function instead.
    if ((dispatcher.prompt_state > 0 || dispatcher.prompt_state == -1 ||
         dispatcher.dialog_request == 1) &&
        !(dispatch_service.command_dialog_visible && dispatch_service.command_dialog_visible())) {
        dispatcher.dialog_request = 0;
        if (record.argument_count > 0 && strncasecmp(command_name(function), "htmlhelp", 8) != 0 &&
            dispatch_service.function_dialog) {
            dispatcher.prompt_state = -2;
            dispatch_service.function_dialog(function);
            run_error = result_silent_abort;
            return;
        }
        dispatcher.prompt_state = 0;
    }

    for (int i = 0; i < record.argument_count; ++i) {
        const int slot = next_local;
        if (slot >= local_capacity) {
            run_error = msg_there_no_more_room_local;
            return;
        }
        const symbol_record* s = symbol_of(symbol_of_argument(function, i));
        uint8_t* bound = nullptr;
        error_location.preparing_command = function;
        error_location.preparing_argument = i;
        const int form = code_peek();
        if (form == qdl::ARG_OMITTED || form == qdl::ARG_ASK || form == qdl::ARG_DEFAULT) {
            code_fetch();
            if (!s) {
                run_error = msg_argument_cannot_omitted;
                return;
            }
            symbol_record& sym = rt_defs.symbols[static_cast<size_t>(s - rt_defs.symbols.data())];
            scratch_value = value_record{};
            if (form == qdl::ARG_DEFAULT) {
                argument_prompt_state = -1;
            } else {
                if (form == qdl::ARG_ASK) argument_prompt_state = 1;
                rc = dispatch_symbol_call(sym);
                if (rc) {
                    run_error = rc;
                    return;
                }
            }
            rc = argument_prompt_loop(sym, scratch_text, scratch_value);
            if (rc) {
                run_error = rc;
                return;
            }
            bound = local_from_value(scratch_value);
        } else if (form == qdl::ARG_REFERENCE) {
            code_fetch();
            const int ref = code_fetch();
            if (ref < 0) return;
            if (ref == qdl::ARG_TEXT) {
                const int length = code_fetch_be16();
                const int preference = code_fetch_be16();
                if (run_error) return;
                if (length > 0) {
                    if (code_limit - code_pointer < length + 1 || code_pointer[length - 1] != 0) {
                        run_error = -2;
                        return;
                    }
                    bound =
                        const_cast<uint8_t*>(code_pointer - 4);  // the literal's own array header
                    const char* text = reinterpret_cast<const char*>(code_pointer);
                    code_pointer += length;
                    rc = check_string_length(s, text);
                    if (rc == 0 && s && (s->provider & VREF_TYPE_MASK) == 0x2000) {
                        symbol_record& sym =
                            rt_defs.symbols[static_cast<size_t>(s - rt_defs.symbols.data())];
                        std::snprintf(scratch_text, sizeof scratch_text, "%s", text);
                        scratch_value = value_record{};
                        rc = dispatch_symbol_call(sym);
                        if (rc == 0) rc = argument_convert(sym, scratch_text, scratch_value);
                        if (rc == 0) bound = local_from_value(scratch_value);
                        if (run_error) return;
                    }
                    if (rc) {
                        run_error = rc;
                        return;
                    }
                } else {
                    int type = 0;
                    const char* text = static_cast<const char*>(
                        call_or(dispatch_service.pref_address, nullptr, preference, &type));
                    if (!text || type != 4) {
                        run_error = msg_default_not_found;
                        return;
                    }
                    scratch_value = value_record{};
                    std::snprintf(scratch_text, sizeof scratch_text, "%s", text);
                    scratch_value.pointer = scratch_text;
                    scratch_value.kind = qdl::KIND_CHAR;
                    scratch_value.count = static_cast<uint16_t>(std::strlen(scratch_text) + 1);
                    bound = local_from_value(scratch_value);
                }
            } else {
                reference_target t;
                if (!read_reference(ref, t)) return;
                if (t.builtin >= 0 && (ref & qdl::REF_ELEMENT)) {
                    bound = alloc_local(qdl::KIND_CHAR, 1, 0);
                    if (!bound) return;
                    bound[0] = qdl::REFERENCE_HEADER >> 8;
                    bound[1] = qdl::REFERENCE_HEADER & 0xFF;
                    bound[2] = static_cast<uint8_t>(t.builtin >> 8);
                    bound[3] = static_cast<uint8_t>(t.builtin);
                    if (s && (s->kind & 3) == qdl::KIND_CHAR) {
                        rc = check_string_length(s, reinterpret_cast<const char*>(t.data));
                        if (rc) {
                            run_error = rc;
                            return;
                        }
                    }
                } else {
                    bound = t.pointer;
                    if (!bound) {
                        // A built-in scalar without storage: the callee works on a copy.
                        bound = alloc_local(ref & 3, 0, 0);
                        if (!bound) return;
                    }
                }
            }
            if (!expect_end()) return;
        } else {
            value_temp v;
            eval_expression(v, 0);
            if (run_error) return;
            if (!expect_end()) return;
            bound = bind_value_argument(s, v);
        }
        if (run_error || !bound) {
            if (!run_error) run_error = msg_there_no_more_room_local;
            return;
        }
        local_table[static_cast<size_t>(slot)] = bound;
        next_local = slot + 1;
    }
    error_location.preparing_command = -1;
    error_location.preparing_argument = -1;

    const int caller = current_function;
    const int caller_offset = static_cast<int>(code_pointer - code_start);
    dispatcher.current_command = function;
    if (record.load_offset == NOT_LOADED && load_function_code(record)) {
        error_detail = command_name(function);
        run_error = -9;
        return;
    }
    code_start = rt_defs.code_area.data() + record.load_offset;
    code_limit = code_start + record.code_length;
    code_pointer = code_start;
    current_function = n;
    frame_base = new_base;
    value.kind = 0;
    exec_statements(value);
    run_error_handler_if_set();
    if (run_error) return;

    current_function = caller;
    if (!resume_caller(caller, caller_offset)) return;
    leave_call();
    frame_base = saved_base;
    next_local = saved_next;
    work_fill = saved_fill;
}

namespace {

// A command called from a program, while its arguments are prepared.
struct command_call {
    int n = 0;  // the command
    bool open_list = false;
    int count = 0;  // the arguments it may take
    int records_mark = 0, texts_mark = 0;
    value_record* pointers[MAX_ARGUMENTS] = {};
    struct copy_back {
        uint8_t* address;
        int kind;
        int index;
    } backs[MAX_ARGUMENTS];
    int back_count = 0;
    const char* carried = nullptr;  // a text that the argument before took for this one
    uint32_t written = 0;    // the arguments the call writes (or the user answers when asked)
    uint32_t variables = 0;  // the scalar variables among them, copied back after the call

    // Ends the call with the error; the pools go back to where the call found them.
    void fail(int code)
    {
        run_error = code;
        records_used = records_mark;
        texts_used = texts_mark;
    }
};

// How the preparation of one argument went.
enum class argument_step { next, end_of_list, failed };

// An argument omitted, asked for or left at its default: the user's answer, the default, or
// the text the argument before left for it.
argument_step asked_argument(command_call& c, int i, int form, symbol_record* sym, value_record& r,
                             char* text)
{
    code_fetch();
    if (form == qdl::ARG_OMITTED && c.open_list) {
        --records_used;
        --texts_used;
        return argument_step::end_of_list;
    }
    if (!sym) return c.fail(msg_argument_cannot_omitted), argument_step::failed;
    if (form == qdl::ARG_ASK) argument_prompt_state = 1;
    if (form == qdl::ARG_DEFAULT || (default_mask & (1 << i))) argument_prompt_state = -1;
    int rc = dispatch_symbol_call(*sym);
    if (rc) return c.fail(rc), argument_step::failed;
    if (form == qdl::ARG_OMITTED && c.carried) {
        c.written |= 1u << i;  // the text written for the argument before it
        std::snprintf(text, ARGUMENT_TEXT_SIZE, "%s", c.carried);
        c.carried = nullptr;
        rc = argument_convert(*sym, text, r);
        if (rc == 0) r.given = 1;
    } else {
        rc = argument_prompt_loop(*sym, text, r);
    }
    if (rc) return c.fail(rc), argument_step::failed;
    if (r.count == 0) --texts_used;
    return argument_step::next;
}

// A text given in the code, or a preference's text when its length is 0: the record points at
// it. False when the code is damaged or the preference is no text.
bool text_argument(command_call& c, value_record& r)
{
    const int length = code_fetch_be16();
    const int preference = code_fetch_be16();
    if (run_error) return c.fail(run_error), false;
    if (length > 0) {
        if (code_limit - code_pointer < length + 1 || code_pointer[length - 1] != 0)
            return c.fail(-2), false;
        r.pointer = const_cast<uint8_t*>(code_pointer);
        r.count = static_cast<uint16_t>(length);
        code_pointer += length;
    } else {
        int type = 0;
        const char* pref = static_cast<const char*>(
            call_or(dispatch_service.pref_address, nullptr, preference, &type));
        if (!pref || type != 4) return c.fail(msg_default_not_found), false;
        r.pointer = const_cast<char*>(pref);
        r.count = static_cast<uint16_t>(std::strlen(pref) + 1);
    }
    r.kind = qdl::KIND_CHAR;
    return true;
}

// A text handed to a built-in provider, which turns it into the argument's value; when the
// provider refuses it and the next argument is omitted, the text may belong to that one: this
// argument takes its default.
argument_step provided_text_argument(command_call& c, int i, symbol_record& sym,
                                     const char* data_text, value_record& r, char* text)
{
    std::snprintf(text, ARGUMENT_TEXT_SIZE, "%s", data_text);
    int rc = dispatch_symbol_call(sym);
    if (rc == 0) rc = argument_convert(sym, text, r);
    if ((rc == -21 || rc == -43) && (sym.flags & 0x04) && i + 1 < c.count &&
        !(default_mask & (1 << (i + 1))) && code_peek() == qdl::ARG_OMITTED) {
        argument_prompt_state = -2;
        r = value_record{};
        rc = argument_prompt_loop(sym, text, r);
        c.carried = data_text;
        c.written &= ~(1u << i);
    }
    if (rc) return c.fail(rc), argument_step::failed;
    r.given = 1;
    return argument_step::next;
}

// An argument given by reference: a text, an array, or a scalar variable that gets the value
// the command leaves in its argument.
argument_step reference_argument(command_call& c, int i, const symbol_record* s, symbol_record* sym,
                                 value_record& r, char* text)
{
    code_fetch();
    const int ref = code_fetch();
    if (ref < 0) return c.fail(run_error), argument_step::failed;
    const char* data_text = nullptr;
    if (ref == qdl::ARG_TEXT) {
        if (!text_argument(c, r)) return argument_step::failed;
        data_text = static_cast<const char*>(r.pointer);
    } else if (ref & qdl::REF_ELEMENT) {
        reference_target t;
        if (!read_reference(ref, t)) return c.fail(run_error), argument_step::failed;
        r.pointer = t.data;
        r.count = static_cast<uint16_t>(t.dim1);
        r.second_dimension = static_cast<uint16_t>(t.dim2);
        r.kind = static_cast<uint16_t>(ref & 3);
        if ((ref & 3) == qdl::KIND_CHAR) data_text = reference_text(t, r);
    } else {
        reference_target t;
        if (!read_reference(ref, t)) return c.fail(run_error), argument_step::failed;
        copy_value_to_record(ref & 3, t.pointer, r);
        c.backs[c.back_count++] = {t.pointer, ref & 3, i};
        c.variables |= 1u << i;
    }
    if (!expect_end()) return c.fail(run_error), argument_step::failed;
    r.given = 1;
    // The help keyword in place of a value asks for the command's help.
    if (data_text && c.n != help_command_number && is_help_keyword(data_text))
        return c.fail(help_keyword_request()), argument_step::failed;
    if (data_text && sym && ((sym->provider & VREF_TYPE_MASK) == 0x2000 || !(sym->kind & 0x30)))
        return provided_text_argument(c, i, *sym, data_text, r, text);
    --texts_used;
    if (data_text) {
        const int rc = check_string_length(s, data_text);
        if (rc) return c.fail(rc), argument_step::failed;
    }
    return argument_step::next;
}

// An argument given as an expression: its value, checked against the argument's symbol.
argument_step value_argument(command_call& c, symbol_record* sym, value_record& r)
{
    value_temp v;
    eval_expression(v, 0);
    if (run_error) return c.fail(run_error), argument_step::failed;
    if (!expect_end()) return c.fail(run_error), argument_step::failed;
    const value_record input = record_from_temp(v);
    if (sym) {
        const int rc = store_checked_value(*sym, input, r);
        if (rc) return c.fail(rc), argument_step::failed;
    } else {
        r = input;
    }
    r.given = 1;
    --texts_used;
    return argument_step::next;
}

// Argument i: a record and a text from the pools, filled by the argument's form in the code.
argument_step prepare_argument(command_call& c, int i)
{
    if (records_used >= RECORD_POOL_SIZE || texts_used >= TEXT_POOL_SIZE)
        return c.fail(msg_calls_nested_too_deeply), argument_step::failed;
    value_record& r = record_pool[records_used++];
    char* text = text_pool[texts_used++];
    r = value_record{};
    text[0] = '\0';
    c.pointers[i] = &r;
    const int symbol = c.open_list ? 1 : symbol_of_argument(c.n, i);
    const symbol_record* s = symbol_of(symbol);
    symbol_record* sym = s ? &rt_defs.symbols[static_cast<size_t>(symbol)] : nullptr;
    error_location.preparing_command = c.n;
    error_location.preparing_argument = i;
    const int form = code_peek();
    if (form != qdl::ARG_OMITTED && form != qdl::ARG_DEFAULT) c.written |= 1u << i;
    if (form == qdl::ARG_OMITTED || form == qdl::ARG_ASK || form == qdl::ARG_DEFAULT)
        return asked_argument(c, i, form, sym, r, text);
    if (form == qdl::ARG_REFERENCE) return reference_argument(c, i, s, sym, r, text);
    return value_argument(c, sym, r);
}

// Runs the command on the prepared arguments (given is how many), with the dispatcher's
// argument state of the caller kept; its result code.
int run_with_arguments(command_call& c, int given)
{
    value_record** saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count;
    const uint32_t saved_written = dispatcher.written_args;
    const uint32_t saved_variables = dispatcher.variable_args;
    value_record** const saved_written_of = dispatcher.written_args_of;
    dispatcher.arg_list = c.pointers;
    dispatcher.arg_count = given;
    dispatcher.written_args = c.written;
    dispatcher.variable_args = c.variables;
    dispatcher.written_args_of = c.pointers;
    dispatcher.result_value.kind = 0;
    const int rc = run_command_number(c.n);
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    dispatcher.written_args = saved_written;
    dispatcher.variable_args = saved_variables;
    dispatcher.written_args_of = saved_written_of;
    return rc;
}

// The command's result as the call's value; 0, or the message when it has no result of the
// kind the command declares.
int take_command_result(value_temp& value, int expected, bool handler_ran)
{
    if (handler_ran && dispatcher.result_value.kind != expected) {
        // the error handler absorbed the command's error: the call goes on as if it had
        // succeeded, with a zero result
        dispatcher.result_value.real_value = 0.0;
        dispatcher.result_value.kind = static_cast<uint16_t>(expected);
    }
    if (dispatcher.result_value.kind != expected) {
        const int code = dispatcher.result_value.kind == 0 ? msg_command_returned_no_result
                                                           : msg_command_returned_result_wrong_kind;
        dispatcher.result_value.kind = 0;
        return code;
    }
    value.real_value = 0.0;
    value.kind = static_cast<uint8_t>(expected);
    if (expected == qdl::KIND_DOUBLE) value.real_value = dispatcher.result_value.real_value;
    else if (expected == qdl::KIND_INT) value.int_value = dispatcher.result_value.int_value;
    else if (expected == qdl::KIND_CHAR) value.int_value = dispatcher.result_value.char_value;
    dispatcher.result_value.kind = 0;
    return 0;
}

}  // namespace

void invoke_command(value_temp& value)
{
    code_fetch();
    const int n = code_fetch_be16();
    if (run_error) return;
    if (static_cast<size_t>(n) >= rt_defs.descriptors.size()) {
        run_error = -2;
        return;
    }
    const command_descriptor d = rt_defs.descriptors[static_cast<size_t>(n)];
    int rc = enter_call(d.condition);
    if (rc) {
        run_error = rc;
        return;
    }
    if (d.context_mask) command_effect_word |= d.context_mask & dispatcher.command_context_word;

    command_call c;
    c.n = n;
    c.count = d.argument_count;
    c.open_list = c.count >= 1 && command_arg_symbol(n, 0) == 0;
    if (c.open_list) c.count = MAX_ARGUMENTS;
    if (c.count > MAX_ARGUMENTS) c.count = MAX_ARGUMENTS;
    c.records_mark = records_used;
    c.texts_mark = texts_used;
    int i = 0;
    for (; i < c.count; ++i) {
        const argument_step step = prepare_argument(c, i);
        if (step == argument_step::failed) return;
        if (step == argument_step::end_of_list) break;
    }
    error_location.preparing_command = -1;
    error_location.preparing_argument = -1;

    const int handler_runs = dispatcher.error_handler_runs;
    rc = run_with_arguments(c, i);
    if (rc) {
        if (dispatcher.error_handler_runs != handler_runs)
            handled_run_error = rc;  // the command's error
        return c.fail(rc);
    }
    rc = take_command_result(value, d.result_flags & 3,
                             dispatcher.error_handler_runs != handler_runs);
    if (rc) return c.fail(rc);
    for (int k = c.back_count - 1; k >= 0; --k)
        copy_record_to_variable(c.backs[k].kind, *c.pointers[c.backs[k].index], c.backs[k].address);
    records_used = c.records_mark;
    texts_used = c.texts_mark;
    dispatcher.current_command = current_function >= 0 ? (current_function | 0x2000) : -1;
    leave_call();
}

bool is_pure_builtin(int n, int count)
{
    if (n < 0 || static_cast<size_t>(n) >= rt_defs.descriptors.size() || count < 1 || count > 2)
        return false;
    const command_descriptor& d = rt_defs.descriptors[static_cast<size_t>(n)];
    const command_handler h = command_table_handler(d.handler);
    return d.argument_count == count && command_arg_symbol(n, 0) != 0 && d.condition == cond_none &&
           d.context_mask == 0 && (d.result_flags & 3) == qdl::KIND_DOUBLE &&
           (h == &math_function_command || h == &math_function_2_command);
}

int pure_builtin_road(int n, int count)
{
    if (!is_pure_builtin(n, count)) return 0;
    bool bounded = false;
    for (int i = 0; i < count; ++i) {
        const symbol_record* s = symbol_of(symbol_of_argument(n, i));
        if (!s || (s->kind & 3) != value_kind::real) return 0;
        bounded = bounded || s->lower_ref != 0 || s->upper_ref != 0;
    }
    // what call_pure_builtin refuses, and what the plain road does not check again
    const bool callable = active_calls < qdl::MAX_ACTIVE_CALLS && dispatcher.prompt_state <= 0 &&
                          dispatcher.dialog_request == 0 &&
                          records_used + count <= RECORD_POOL_SIZE && texts_used < TEXT_POOL_SIZE;
    // the plain road computes the value itself: only where the built-in's handler would
    const command_handler h =
        command_table_handler(rt_defs.descriptors[static_cast<size_t>(n)].handler);
    return bounded || !callable || h != math_value_handler(n) ? 1 : 2;
}

bool call_pure_builtin_plain(int n, double x, double x2, double& result)
{
    if (!std::isfinite(x) || !std::isfinite(x2)) return false;  // refused as not finite
    if (math_function_value(n, x, x2, result) != 0) return false;
    // what a successful call_pure_builtin leaves
    error_location.preparing_command = -1;
    error_location.preparing_argument = -1;
    dispatcher.current_command = current_function >= 0 ? (current_function | 0x2000) : -1;
    return true;
}

bool call_pure_builtin(int n, const value_temp* args, int count, value_temp& result)
{
    // A refused or failing call goes the whole road (the error handler, the message, the
    // argument pools that the call from the bytes would find full): the handler changes
    // nothing before it fails, so it may run again there.
    if (!is_pure_builtin(n, count) || active_calls >= qdl::MAX_ACTIVE_CALLS ||
        dispatcher.prompt_state > 0 || dispatcher.dialog_request != 0 ||
        records_used + count > RECORD_POOL_SIZE || texts_used >= TEXT_POOL_SIZE)
        return false;
    value_record records[2];
    value_record* pointers[2] = {&records[0], &records[1]};
    for (int i = 0; i < count; ++i) {
        const value_record input = record_from_temp(args[i]);
        const int symbol = symbol_of_argument(n, i);
        if (const symbol_record* s = symbol_of(symbol)) {
            if (store_checked_value(*s, input, records[i])) return false;
        } else {
            records[i] = input;
        }
        records[i].given = 1;
    }
    const command_descriptor& d = rt_defs.descriptors[static_cast<size_t>(n)];
    enter_call(cond_none);
    value_record** saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count;
    const uint32_t saved_written = dispatcher.written_args;
    const uint32_t saved_variables = dispatcher.variable_args;
    value_record** const saved_written_of = dispatcher.written_args_of;
    const int saved_command = dispatcher.current_command;
    dispatcher.arg_list = pointers;
    dispatcher.arg_count = count;
    dispatcher.written_args = (1u << count) - 1;
    dispatcher.variable_args = 0;
    dispatcher.written_args_of = pointers;
    dispatcher.result_value.kind = 0;
    dispatcher.current_command = n;
    ++dispatcher.handler_depth;
    const int rc = command_table_call(d.handler);
    --dispatcher.handler_depth;
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    dispatcher.written_args = saved_written;
    dispatcher.variable_args = saved_variables;
    dispatcher.written_args_of = saved_written_of;
    leave_call();
    if (rc || dispatcher.result_value.kind != qdl::KIND_DOUBLE) {
        dispatcher.result_value.kind = 0;
        dispatcher.current_command = saved_command;
        return false;
    }
    result.real_value = dispatcher.result_value.real_value;
    result.kind = qdl::KIND_DOUBLE;
    result.pending_operator = 0;
    dispatcher.result_value.kind = 0;
    error_location.preparing_command = -1;
    error_location.preparing_argument = -1;
    dispatcher.current_command = current_function >= 0 ? (current_function | 0x2000) : -1;
    return true;
}
