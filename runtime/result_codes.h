// The two results every command and service may give besides 0 and a message number:
// the text of the error already formatted into message_buffer, and a silent abort (the
// user cancelled, or the error has been reported already). Callers test for them by name.
#pragma once

#include "runtime/messages.h"  // format_message

// The report is the text formatted into message_buffer; report_error shows it as it stands.
constexpr int result_message_in_buffer = -9998;
// Nothing more is shown: the user cancelled, or the error was reported where it happened.
constexpr int result_silent_abort = -9999;

// True for the two results above: a caller passes them on without formatting again.
constexpr bool result_is_reported(int r)
{
    return r == result_message_in_buffer || r == result_silent_abort;
}

// Formats message `number` with its arguments into message_buffer and gives the result that
// reports it, so a failing command writes `return fail(msg_x, value);`.
template <class... A>
int fail(int number, const A&... a)
{
    format_message(number, a...);
    return result_message_in_buffer;
}
