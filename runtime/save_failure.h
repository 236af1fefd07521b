// The message of a save that platform/atomic_save refused.
#pragma once

#include <string>
#include <string_view>

// Formats the message of a failed save of path into message_buffer and returns -9998: the
// read-only folder for plat_save_error::folder_read_only, the read-only file for
// file_read_only, the refused link (of a chain, the one refused) for link_refused,
// else fallback, a message taking the path as its one text, or with with_reason the path and
// the reason (the system's text for errno as the save left it).
int save_failure(int code, std::string_view path, int fallback, bool with_reason = false);

// Why a save failed, as the end of a sentence: "its folder is read-only", "the file is
// read-only", "it is no plain file", "it is a link that another user made in a shared folder",
// or the system's text for error (EIO when error is 0).
std::string save_failure_reason(int code, int error);
