// The kit of every extension library: InitLibrary keeps the program's three callbacks, and
// the wrappers forward to them.
#include <cstring>

#include "extlib/extlib.h"

namespace {

// Null until InitLibrary stores them; every wrapper below tests its pointer first, so an early
// call yields a default instead of jumping through null.
ext_outbuf_callback outbuf_cb = nullptr;
ext_command_callback command_cb = nullptr;
ext_item_address_callback item_cb = nullptr;

}  // namespace

// Arguments are stored unchecked: a null one leaves its wrapper giving the same default as before
// the call.
EXT_EXPORT void InitLibrary(ext_outbuf_callback outbuf, ext_command_callback command,
                            ext_item_address_callback item_address)
{
    outbuf_cb = outbuf;
    command_cb = command;
    item_cb = item_address;
}

double ext_outbuf_value(int row, int column) { return outbuf_cb ? outbuf_cb(row, column) : 0.0; }

// Without a callback the result is -1 rather than 0, so callers that test for nonzero, such as
// run_all, see a failure.
int ext_run_command(const char* text) { return command_cb ? command_cb(text, 0) : -1; }

void* ext_item_address(int item, int i, int j) { return item_cb ? item_cb(item, i, j) : nullptr; }

uint8_t ext_get_byte(int item, int i, int j)
{
    const void* p = ext_item_address(item, i, j);
    uint8_t v = 0;
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

void ext_set_byte(int item, int i, int j, uint8_t value)
{
    if (void* p = ext_item_address(item, i, j)) std::memcpy(p, &value, sizeof value);
}

int32_t ext_get_int(int item, int i, int j)
{
    const void* p = ext_item_address(item, i, j);
    int32_t v = 0;
    // Copying bytes needs no alignment at the address. The width comes from the getter, not the
    // item, so the caller must pick the one matching the variable's type.
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

void ext_set_int(int item, int i, int j, int32_t value)
{
    if (void* p = ext_item_address(item, i, j)) std::memcpy(p, &value, sizeof value);
}

double ext_get_double(int item, int i, int j)
{
    const void* p = ext_item_address(item, i, j);
    double v = 0.0;
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

void ext_set_double(int item, int i, int j, double value)
{
    if (void* p = ext_item_address(item, i, j)) std::memcpy(p, &value, sizeof value);
}

void ext_set_string(int item, int i, int j, const char* text)
{
    if (!text) return;
    // The + 1 carries the terminating zero: "abc" writes four bytes.
    if (void* p = ext_item_address(item, i, j)) std::memcpy(p, text, std::strlen(text) + 1);
}
