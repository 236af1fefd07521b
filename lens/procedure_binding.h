// Binding of the extension procedures that special surface data name (user surfaces,
// diffractive surfaces, gradient media, eikonal surfaces): the lens binds a procedure when
// its record gets a name and unbinds it before the record goes. The extension-library
// loader fills this table with its install call.
#pragma once

#include <string>
#include <vector>

struct diffractive_record;
struct user_surface_record;
struct grin_record;
struct eikonal_record;

struct procedure_binding_services {
    // Binds the procedures that the record names; 0, or nonzero when they cannot be bound.
    // Null: the record gets no procedure (module and procedures cleared) and the result is
    // 0, so the surface evaluates its text form; -1062 for a null record.
    int (*bind_user_surface)(user_surface_record* rec) = nullptr;
    int (*bind_doe)(diffractive_record* rec) = nullptr;
    int (*bind_eikonal)(eikonal_record* rec) = nullptr;
    int (*bind_grin)(grin_record* rec) = nullptr;
    // Releases the binding of a record. Null: its module and procedure pointers are cleared.
    void (*unbind_doe)(diffractive_record* rec) = nullptr;
    void (*unbind_grin)(grin_record* rec) = nullptr;
    void (*unbind_user_surface)(user_surface_record* rec) = nullptr;
    void (*unbind_eikonal)(eikonal_record* rec) = nullptr;
};
extern procedure_binding_services procedure_binding_service;
// Adds "procedure_binding.<entry>" to out for every empty entry.
void procedure_binding_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
int bind_user_surface_proc(user_surface_record* rec);
int bind_doe_proc(diffractive_record* rec);
int bind_eikonal_proc(eikonal_record* rec);
int bind_grin_proc(grin_record* rec);
void unbind_doe_proc(diffractive_record* rec);
void unbind_grin_proc(grin_record* rec);
void unbind_user_surface_proc(user_surface_record* rec);
void unbind_eikonal_proc(eikonal_record* rec);
