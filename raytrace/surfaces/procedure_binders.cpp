/*
 * Turns the procedure text of a special surface record into a module and a procedure pointer, and
 * gives both back. Each binder unbinds the record first, so binding again drops the old library,
 * and then passes the text to the resolver through bind_text. A result of 0 with no procedure
 * bound is a normal outcome, because such a text runs as a command at trace time. The lens reaches
 * these functions through the table that surface_procedures_install fills.
 */
#include "raytrace/surfaces/procedure_binders.h"

#include <cstring>
#include <string>

#include "lens/procedure_binding.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "raytrace/surfaces/diffractive_phase.h"
#include "raytrace/surfaces/user_command_text.h"
#include "runtime/extension_libraries.h"
#include "runtime/name_index.h"
#include "runtime/service_tables.h"
#include "messages/lens.h"
#include "messages/shell.h"

namespace {

constexpr int compiled_function_base = 8190;

// The resolver's result, or 0 for a text that is no library text but names a compiled
// function (it runs as a command at trace time).
int bind_text(const char* text, size_t size, void** module, void** procedure)
{
    // The text may fill its array without a NUL, so the scan stops at size and the string copy
    // supplies the terminator.
    size_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    const std::string t(text, n);
    const int r = resolve_external_proc(t.c_str(), module, procedure);
    // Only this one failure can turn into success; every other resolver error is returned even if
    // a function of that name exists. An index of 8190 is refused and 8191 is accepted.
    if (r == msg_ext_no_library_part && symbol_find_word(t.c_str()) > compiled_function_base)
        return 0;
    return r;
}

}  // namespace

int bind_user_surface_procedure(user_surface_record* rec)
{
    if (!rec) return msg_null_record;
    unbind_user_surface_procedure(rec);
    rec->sag_proc = rec->trace_proc = nullptr;
    const bool sag = rec->ustyp == user_surface_kind::supplies_sag;
    // Seven bytes are the six letters and the NUL. The default is written into the record, so it
    // stays there for the trace; a record of the sag kind gets no default.
    if (!sag && rec->proc_name[0] == '\0') std::memcpy(rec->proc_name, "utrace", 7);
    void* proc = nullptr;
    const int r = bind_text(rec->proc_name, sizeof rec->proc_name, &rec->module, &proc);
    (sag ? rec->sag_proc : rec->trace_proc) = proc;
    return r;
}

int bind_doe_procedure(diffractive_record* rec)
{
    if (!rec) return msg_null_record;
    unbind_doe_procedure(rec);
    return bind_text(rec->proc_name, sizeof rec->proc_name, &rec->module, &rec->procedure);
}

int bind_eikonal_procedure(eikonal_record* rec)
{
    if (!rec) return msg_null_record;
    // Unbinding comes before the test for an empty text, so a record whose text was cleared still
    // gives up its old library.
    unbind_eikonal_procedure(rec);
    if (rec->proc_name[0] == '\0') return 0;  // an eikonal without a procedure binds nothing
    return bind_text(rec->proc_name, sizeof rec->proc_name, &rec->module, &rec->procedure);
}

int bind_grin_procedure(grin_record* rec)
{
    if (!rec) return msg_null_record;
    unbind_grin_procedure(rec);
    return bind_text(rec->proc_name, sizeof rec->proc_name, &rec->module, &rec->procedure);
}

void unbind_user_surface_procedure(user_surface_record* rec)
{
    if (!rec) return;
    // The binder fills one of the two pointers at most, so whichever is set is the procedure to
    // release. It is copied before both fields are cleared.
    void* proc = rec->trace_proc ? rec->trace_proc : rec->sag_proc;
    rec->sag_proc = rec->trace_proc = nullptr;
    release_external_proc(&rec->module, &proc);
    rec->module = nullptr;
}

void unbind_doe_procedure(diffractive_record* rec)
{
    if (!rec) return;
    release_external_proc(&rec->module, &rec->procedure);
    rec->module = rec->procedure = nullptr;
}

void unbind_grin_procedure(grin_record* rec)
{
    if (!rec) return;
    release_external_proc(&rec->module, &rec->procedure);
    rec->module = rec->procedure = nullptr;
}

void unbind_eikonal_procedure(eikonal_record* rec)
{
    if (!rec) return;
    release_external_proc(&rec->module, &rec->procedure);
    rec->module = rec->procedure = nullptr;
}

void surface_procedures_install()
{
    fill_given(procedure_binding_service, {.bind_user_surface = bind_user_surface_procedure,
                                           .bind_doe = bind_doe_procedure,
                                           .bind_eikonal = bind_eikonal_procedure,
                                           .bind_grin = bind_grin_procedure,
                                           .unbind_doe = unbind_doe_procedure,
                                           .unbind_grin = unbind_grin_procedure,
                                           .unbind_user_surface = unbind_user_surface_procedure,
                                           .unbind_eikonal = unbind_eikonal_procedure});
    diffractive_phase_command_install();
    extension_commands_install();
}
