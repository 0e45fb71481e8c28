/*
 * Hands both calls to the atomic itself, with its default sequentially consistent ordering.
 */
#include "platform/counter_wait.h"

namespace platform {

void WaitWhileEquals(std::atomic<std::int32_t>& counter, std::int32_t old) noexcept {
  counter.wait(old);
}

void WakeAllWaiters(std::atomic<std::int32_t>& counter) noexcept { counter.notify_all(); }

}  // namespace platform
