// Shared libraries loaded at run time: open by path, look a symbol up, close.
#pragma once

// Opens the library at path with its symbols resolved now and kept to itself; null when it
// cannot be opened.
void* plat_library_open(const char* path);

// Why the last open or look-up failed, as the dynamic loader says it; null when it did not.
const char* plat_library_error();

// Address of an exported symbol, or null.
void* plat_library_symbol(void* library, const char* name);

// Releases one opening of the library (a null handle does nothing).
void plat_library_close(void* library);

// Whether the library at path is mapped in this process now (it is not opened by asking).
bool plat_library_loaded(const char* path);
