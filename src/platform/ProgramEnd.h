#pragma once

#include <atomic>

// Whether the program was asked to end unasked (a signal, a session that
// ends with nobody to answer). Set from a signal handler: long work that
// does not return to the event loop meanwhile looks at it and stops, so
// that it does not hold the ending back.
namespace ProgramEnd {

inline std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

inline bool isRequested()
{
    return requested.load(std::memory_order_relaxed);
}

} // namespace ProgramEnd
