/*
 * Turns a confirmed press of Esc on the owning thread into a flag that stays set, so that worker
 * threads can end early by reading it.
 */
#include "analysis/user_stop.h"

#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "messages/shell.h"

namespace {

constexpr int pref_check_escape = 105;

}  // namespace

user_stop::user_stop()
    : owner_(std::this_thread::get_id()), armed_(preference_flag(pref_check_escape) != 0)
{
}

bool user_stop::requested()
{
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (!armed_ || std::this_thread::get_id() != owner_) return false;
    // When poll_abort_key is not set, no question is asked.
    if (poll_abort_key && poll_abort_key() && ask_stop_question(msg_abort_question))
        stopped_.store(true, std::memory_order_relaxed);
    return stopped_.load(std::memory_order_relaxed);
}
