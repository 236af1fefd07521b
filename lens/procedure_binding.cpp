/*
 * Routes the binding and release of user-surface, diffractive, eikonal and gradient procedures to
 * an installed loader, or falls back to clearing the record's pointers. The binding fallback
 * reports success for a record so cleared, which lets the lens code run without a loader. The
 * fallbacks leave the procedure name in the record untouched, and an installed entry receives the
 * record pointer as it came, null included.
 */
#include "lens/procedure_binding.h"

#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "runtime/service_tables.h"
#include "messages/lens.h"

procedure_binding_services procedure_binding_service;

void procedure_binding_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, procedure_binding_service, VK_ENTRY(bind_user_surface), VK_ENTRY(bind_doe),
                  VK_ENTRY(bind_eikonal), VK_ENTRY(bind_grin), VK_ENTRY(unbind_doe),
                  VK_ENTRY(unbind_grin), VK_ENTRY(unbind_user_surface), VK_ENTRY(unbind_eikonal));
}

int bind_user_surface_proc(user_surface_record* rec)
{
    if (procedure_binding_service.bind_user_surface)
        return procedure_binding_service.bind_user_surface(rec);
    if (!rec) return msg_null_record;
    // The procedures are cleared together with the module, so that no pointer from an earlier
    // binding stays behind.
    rec->module = nullptr;
    rec->sag_proc = nullptr;
    rec->trace_proc = nullptr;
    return 0;
}

int bind_doe_proc(diffractive_record* rec)
{
    if (procedure_binding_service.bind_doe) return procedure_binding_service.bind_doe(rec);
    if (!rec) return msg_null_record;
    rec->module = nullptr;
    rec->procedure = nullptr;
    return 0;
}

int bind_eikonal_proc(eikonal_record* rec)
{
    if (procedure_binding_service.bind_eikonal) return procedure_binding_service.bind_eikonal(rec);
    if (!rec) return msg_null_record;
    rec->module = nullptr;
    rec->procedure = nullptr;
    return 0;
}

int bind_grin_proc(grin_record* rec)
{
    if (procedure_binding_service.bind_grin) return procedure_binding_service.bind_grin(rec);
    if (!rec) return msg_null_record;
    rec->module = nullptr;
    rec->procedure = nullptr;
    return 0;
}

// Has to run while the record still exists, so the surface code unbinds before it frees; the
// fallback passes over a null record.
void unbind_doe_proc(diffractive_record* rec)
{
    if (procedure_binding_service.unbind_doe) return procedure_binding_service.unbind_doe(rec);
    if (rec) rec->module = rec->procedure = nullptr;
}

void unbind_grin_proc(grin_record* rec)
{
    if (procedure_binding_service.unbind_grin) return procedure_binding_service.unbind_grin(rec);
    if (rec) rec->module = rec->procedure = nullptr;
}

void unbind_user_surface_proc(user_surface_record* rec)
{
    if (procedure_binding_service.unbind_user_surface)
        return procedure_binding_service.unbind_user_surface(rec);
    // A user surface has two procedures, so three pointers are cleared here against two in the
    // other records.
    if (rec) rec->module = rec->sag_proc = rec->trace_proc = nullptr;
}

void unbind_eikonal_proc(eikonal_record* rec)
{
    if (procedure_binding_service.unbind_eikonal)
        return procedure_binding_service.unbind_eikonal(rec);
    if (rec) rec->module = rec->procedure = nullptr;
}
