#include "runtime/save_failure.h"

#include <string>

#include "platform/atomic_save.h"
#include "runtime/messages.h"

int save_failure(int code, std::string_view path, int fallback)
{
    const std::string file(path);
    if (code == plat_save_error::folder_read_only)
        format_message(msg_folder_read_only, plat_save_folder(file), file);
    else format_message(fallback, file);
    return -9998;
}
