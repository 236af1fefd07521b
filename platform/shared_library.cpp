/*
 * Thin wrappers over the dynamic loader that answer null or empty arguments themselves: open a
 * library, look up its symbols, then close it once for each successful open.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

void* plat_library_open(const char* path)
{
    if (!path || !*path) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

const char* plat_library_error() { return dlerror(); }

void* plat_library_symbol(void* library, const char* name)
{
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void plat_library_close(void* library)
{
    if (library) dlclose(library);
}

bool plat_library_loaded(const char* path)
{
    if (!path || !*path) return false;
    // RTLD_NOLOAD maps nothing new, but success still adds a reference, which must be dropped
    // again.
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}
