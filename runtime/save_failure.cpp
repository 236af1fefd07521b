/*
 * Turns the code of a failed save into words, either as a message in message_buffer or as the end
 * of a sentence. Codes with a wording of their own are handled first; the rest fall back to the
 * system's text for the error number.
 */
#include "runtime/save_failure.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/atomic_save.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/file_commands.h"
#include "messages/reliability.h"
#include "messages/run_limits.h"

int save_failure(int code, std::string_view path, int fallback, bool with_reason)
{
    const int error = errno;  // before anything below can change it
    const std::string file(path);
    if (code == plat_save_error::link_refused) {
        // the link that was refused, which may lie further down a chain than the path
        const std::string link = plat_save_refused_link(file);
        format_message(msg_link_not_followed, link.empty() ? file : link);
    } else if (code == plat_save_error::file_read_only) format_message(msg_file_read_only, file);
    else if (code == plat_save_error::folder_read_only)
        format_message(msg_folder_read_only, plat_save_folder(file), file);
    else if (!with_reason) format_message(fallback, file);
    else if (code == plat_save_error::not_regular)
        format_message(fallback, file, "it is no plain file");
    else format_message(fallback, file, std::strerror(error != 0 ? error : EIO));
    return result_message_in_buffer;
}

// The error number is a parameter, so the caller must keep errno from right after the save, before
// other calls change it.
std::string save_failure_reason(int code, int error)
{
    switch (code) {
    case plat_save_error::folder_read_only: return "its folder is read-only";
    case plat_save_error::file_read_only: return "the file is read-only";
    case plat_save_error::not_regular: return "it is no plain file";
    case plat_save_error::link_refused:
        return "it is a link that another user made in a shared folder";
    // EIO stands in for 0, whose system text would read as success.
    default: return std::strerror(error != 0 ? error : EIO);
    }
}
