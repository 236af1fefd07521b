/*
 * Opens the two GL libraries at run time and fills gl_entries, the table through which the drawing
 * files call them. gl_library_load runs load_once a single time, which opens the rendering
 * library, then the utility library, and looks the entries up by name. The define on top keeps the
 * header from renaming the GL functions, whose plain names are needed here.
 */
#define VK_GL_LIBRARY_ENTRIES_ONLY
#include "output/gl_library.h"

#if VK_HAVE_OSMESA

#include <string>

#include "platform/shared_library.h"
#include "runtime/messages.h"
#include "messages/graphics.h"

gl_library_entries gl_entries;

namespace {

// The names the libraries go by, the newest first.
const char* const render_names[] = {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"};
const char* const utility_names[] = {"libGLU.so.1", "libGLU.so"};

template <std::size_t N>
void* open_first(const char* const (&names)[N], std::string* why)
{
    for (const char* name : names)
        if (void* library = plat_library_open(name)) return library;
    // Read after the last attempt, so the reason belongs to the last name tried while the message
    // names the first.
    const char* error = plat_library_error();
    *why = std::string(names[0]) + (error ? std::string(" (") + error + ")" : std::string());
    return nullptr;
}

// Sets entry to the symbol name of library; the first one missing is named in *missing.
template <class F>
void look_up(void* library, F*& entry, const char* name, std::string* missing)
{
    entry = reinterpret_cast<F*>(plat_library_symbol(library, name));
    if (!entry && missing->empty()) *missing = name;
}

bool load_once()
{
    std::string missing;
    void* render = open_first(render_names, &missing);
    void* utility = render ? open_first(utility_names, &missing) : nullptr;
    if (render && utility) {
#define VK_GL_RENDER_ENTRY(name) look_up(render, gl_entries.name, #name, &missing);
#define VK_GL_UTILITY_ENTRY(name) look_up(utility, gl_entries.name, #name, &missing);
        VK_GL_RENDER_FUNCTIONS(VK_GL_RENDER_ENTRY)
        VK_GL_UTILITY_FUNCTIONS(VK_GL_UTILITY_ENTRY)
#undef VK_GL_RENDER_ENTRY
#undef VK_GL_UTILITY_ENTRY
        if (missing.empty()) return true;
    }
    // The table is either full or empty: leftover entries would point into the libraries closed
    // below.
    gl_entries = gl_library_entries{};
    plat_library_close(utility);
    plat_library_close(render);
    error_detail = missing.c_str();
    report_error(msg_no_gl_library);
    return false;
}

}  // namespace

bool gl_library_load()
{
    static const bool loaded = load_once();
    return loaded;
}

#endif
