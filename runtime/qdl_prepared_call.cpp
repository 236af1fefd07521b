#include "runtime/qdl_prepared_call.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_calls.h"
#include "runtime/qdl_compiler.h"
#include "messages/qdl.h"

namespace {

// The number compiled into the call in place of the argument; it is found again in the code
// by its bytes and overwritten before each run.
constexpr double argument_marker = 0.12345678901234566;
constexpr size_t scratch_size = 256;

}  // namespace

bool qdl_plain_identifier(const char* text, size_t max_length)
{
    if (!text || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
        return false;
    size_t n = 0;
    for (; text[n]; n++)
        if (!(std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_')) return false;
    return n <= max_length;
}

int qdl_prepare_call(qdl_prepared_call& call, const char* name)
{
    call.code.clear();
    call.name.clear();
    if (!qdl_plain_identifier(name, 23)) return -1;
    const size_t area = std::min<size_t>(rt_defs.code_area.size(), qdl::COMPILE_AREA_SIZE);
    if (area < scratch_size) return -1;
    char text[64];
    std::snprintf(text, sizeof text, "%s(%.17g)", name, argument_marker);
    // compile into the top of the compile area and put back what lay there: running strings
    // keep their code below, and nothing of theirs is disturbed even when they reach this far
    const uint32_t start = static_cast<uint32_t>(area - scratch_size);
    uint8_t* base = rt_defs.code_area.data() + start;
    std::vector<uint8_t> saved(base, base + scratch_size);
    const int saved_run_error = run_error;
    compile_begin();
    uint32_t length = 0;
    const int rc = compile_text(text, COMPILE_EXPRESSION, start, &length, 0);
    if (rc == 0 && length <= scratch_size) call.code.assign(base, base + length);
    std::memcpy(base, saved.data(), scratch_size);
    run_error = saved_run_error;
    if (rc != 0) return rc;
    uint8_t pattern[10] = {qdl::CONSTANT, qdl::KIND_DOUBLE};
    std::memcpy(pattern + 2, &argument_marker, 8);
    for (size_t i = 0; i + sizeof pattern <= call.code.size(); i++)
        if (std::memcmp(call.code.data() + i, pattern, sizeof pattern) == 0) {
            call.argument_at = i + 2;
            call.name = name;
            return 0;
        }
    call.code.clear();
    return -1;
}

int qdl_run_prepared_call(qdl_prepared_call& call, double x, double* value)
{
    if (call.code.empty()) return -1;
    if (nest_level >= MAX_NEST_LEVELS) return msg_calls_nested_too_deeply;
    // the argument is read before the function body runs, so a run of the same call from
    // inside the function cannot change the run in progress
    std::vector<uint8_t>& code = call.code;
    std::memcpy(code.data() + call.argument_at, &x, 8);
    const uint8_t* saved_pointer = code_pointer;
    const uint8_t* saved_start = code_start;
    const uint8_t* saved_limit = code_limit;
    const int saved_function = current_function;
    const int saved_command = dispatcher.current_command;
    const int saved_mask = default_mask;
    const int saved_run_error = run_error;
    const int saved_level = nest_level;
    // outside running code the call starts a level of its own, as a typed expression does
    if (nest_level < 2) interp_reset();
    current_function = -nest_level;
    level_code_start[nest_level] = code.data();
    level_code_limit[nest_level] = code.data() + code.size();
    ++nest_level;
    code_start = code.data();
    code_limit = code.data() + code.size();
    code_pointer = code_start;
    run_error = 0;
    value_temp v;
    eval_expression(v, 0);
    const int rc = run_error;
    nest_level = saved_level;
    code_pointer = saved_pointer;
    code_start = saved_start;
    code_limit = saved_limit;
    current_function = saved_function;
    dispatcher.current_command = saved_command;
    default_mask = saved_mask;
    run_error = saved_run_error;
    if (rc) return rc;
    switch (v.kind) {
    case qdl::KIND_DOUBLE: *value = v.real_value; return 0;
    case qdl::KIND_INT:
    case qdl::KIND_CHAR: *value = static_cast<double>(v.int_value); return 0;
    default: return -1;
    }
}
