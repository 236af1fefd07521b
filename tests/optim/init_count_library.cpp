// A stand-in for the operand library, planted in a data folder's bin: it counts the loads
// that ran its InitLibrary, and its volume reports that count as the result.
#include "extlib/extlib.h"

namespace {
int init_calls = 0;
}

EXT_EXPORT void InitLibrary(ext_outbuf_callback, ext_command_callback, ext_item_address_callback)
{
    ++init_calls;
}

EXT_EXPORT void volume(int n, double* values)
{
    if (n > 0 && values) values[0] = 1000.0 + init_calls;
}
