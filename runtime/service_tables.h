// Calls across a subsystem boundary that the linker cannot resolve by name (the callee is
// linked above the caller, or is not part of this program) go through a service table: a
// struct of function pointers declared in the caller's header, each entry saying what the
// caller does while it is empty. The owning subsystems fill their entries in their install
// functions (fill_given below, the one way a table is filled), which the program's start calls
// (app/program_services.cpp); each subsystem's install registers the listers of the tables its
// headers declare (register_service_listers below).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Makes `what` the detail of the next report and returns result_not_available, so a caller
// writes `return not_available("Help");`. The name is copied.
int not_available(const char* what);

// The listers of the service tables. A lister names every entry of its table once:
//
//     VK_LIST_EMPTY(out, x_service, VK_ENTRY(first), VK_ENTRY(second));
//
// and adds "x_service.entry" to `out` for each empty one, in the order named. A table whose
// entries are not all named does not compile (every entry is one function pointer, so the
// table's size counts them); an entry named twice adds "x_service.(an entry named twice)".
struct listed_entry {
    const char* name;
    std::size_t offset;  // of the entry in its table, in bytes
    bool empty;
};
#define VK_ENTRY(entry)                                                               \
    [](const auto& table) {                                                           \
        return listed_entry{#entry,                                                   \
                            std::size_t(reinterpret_cast<const char*>(&table.entry) - \
                                        reinterpret_cast<const char*>(&table)),       \
                            table.entry == nullptr};                                  \
    }
#define VK_LIST_EMPTY(out, table, ...) list_empty_entries(out, #table, table, __VA_ARGS__)

template <class T, class... E>
void list_empty_entries(std::vector<std::string>& out, const char* name, const T& table,
                        E... entries)
{
    static_assert(sizeof(T) == sizeof...(E) * sizeof(void (*)()),
                  "the lister of a service table names each of its entries once");
    const listed_entry listed[] = {entries(table)...};
    std::vector<std::size_t> offsets;
    for (const listed_entry& e : listed) {
        if (e.empty) out.push_back(std::string(name) + "." + e.name);
        offsets.push_back(e.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
        out.push_back(std::string(name) + ".(an entry named twice)");
}

// The listers of the program's tables. The install of the subsystem that declares a table
// registers its lister, so that no hand-kept list of listers can miss one:
//
//     register_service_listers({x_services_empty, y_services_empty});
//
// A lister registered again (an install run twice) is kept once, at its first place.
using service_lister = void (*)(std::vector<std::string>& out);
void register_service_listers(std::initializer_list<service_lister> listers);
// "table.entry" for every empty entry of every registered table, the tables in the order their
// listers were first registered.
std::vector<std::string> registered_empty_entries();
// The number of registered listers.
std::size_t registered_service_lister_count();

// Fills the entries that `given` fills and keeps the others, so that a table with several
// owners is filled by each in its install without clearing the entries of the others:
//
//     fill_given(x_service, {.first = f, .second = g});
//
// Every entry is one function pointer, as for the listers. Each table gives each entry
// `= nullptr`, so that an initialiser naming only some entries is no missing initialiser to the
// compiler. The entries are named (an entry cannot land in another's place), in the table's
// order (the compiler checks it), and an entry the owner leaves out stays as it was, to be
// listed as empty by the table's lister.
template <class T>
void fill_given(T& table, const T& given)
{
    using entry = void (*)();
    static_assert(std::is_trivially_copyable_v<T>, "a service table holds function pointers only");
    static_assert(sizeof(T) % sizeof(entry) == 0, "a service table holds function pointers only");
    constexpr std::size_t count = sizeof(T) / sizeof(entry);
    entry filled[count];
    entry offered[count];
    std::memcpy(filled, &table, sizeof(T));
    std::memcpy(offered, &given, sizeof(T));
    for (std::size_t k = 0; k < count; ++k)
        if (offered[k]) filled[k] = offered[k];
    std::memcpy(&table, filled, sizeof(T));
}

// Calls a filled entry with args, or gives `fallback` for an empty one; the fallback at
// the call site is the one the entry's comment names.
template <class R, class... P, class... A>
R call_or(R (*entry)(P...), std::type_identity_t<R> fallback, A&&... args)
{
    return entry ? entry(std::forward<A>(args)...) : fallback;
}
// Calls a filled entry; an empty one does nothing. A result of the entry is dropped, as the
// caller that asks for none drops it.
template <class R, class... P, class... A>
void call_if(R (*entry)(P...), A&&... args)
{
    if (entry) entry(std::forward<A>(args)...);
}
// Calls a filled entry, or reports `what` as not available (result_not_available).
template <class... P, class... A>
int call_or_not_available(int (*entry)(P...), const char* what, A&&... args)
{
    return entry ? entry(std::forward<A>(args)...) : not_available(what);
}
