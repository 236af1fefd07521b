// Calls across a subsystem boundary that the linker cannot resolve by name (the callee is
// linked above the caller, or is not part of this program) go through a service table: a
// struct of function pointers declared in the caller's header, each entry saying what the
// caller does while it is empty. The owning subsystem fills its entries with one install
// call from the program's start (app/program_services.cpp).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Result of a service that this program does not provide. It is reported with message
// -3900, which names the service; distinct from result_message_in_buffer and
// result_silent_abort (runtime/result_codes.h).
constexpr int result_not_available = -3900;

// Makes `what` the detail of the next report and returns result_not_available, so a caller
// writes `return not_available("Help");`. The name is copied.
int not_available(const char* what);

// Adds "table.entry" to `out` when the entry is empty; the listers of the service tables
// are written with it.
template <class T>
void note_empty_entry(std::vector<std::string>& out, const char* table, const char* entry,
                      T* pointer)
{
    if (pointer == nullptr) out.push_back(std::string(table) + "." + entry);
}
#define VK_NOTE_EMPTY(out, table, entry) note_empty_entry(out, #table, #entry, table.entry)

// Calls a filled entry with args, or gives `fallback` for an empty one; the fallback at
// the call site is the one the entry's comment names.
template <class R, class... P, class... A>
R call_or(R (*entry)(P...), std::type_identity_t<R> fallback, A&&... args)
{
    return entry ? entry(std::forward<A>(args)...) : fallback;
}
// Calls a filled entry; an empty one does nothing.
template <class... P, class... A>
void call_if(void (*entry)(P...), A&&... args)
{
    if (entry) entry(std::forward<A>(args)...);
}
// Calls a filled entry, or reports `what` as not available (result_not_available).
template <class... P, class... A>
int call_or_not_available(int (*entry)(P...), const char* what, A&&... args)
{
    return entry ? entry(std::forward<A>(args)...) : not_available(what);
}
