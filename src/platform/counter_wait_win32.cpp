#include <windows.h>

#include "platform/counter_wait.h"

namespace platform {
namespace {
// A wait ends after this long even without a wake-up; the caller looks at the counter again.
constexpr DWORD kWaitSliceMs = 20;
}  // namespace

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

void WaitWhileEquals(std::atomic<std::int32_t>& counter, std::int32_t old) noexcept {
  if (counter.load() != old) return;
  (void)WaitOnAddress(&counter, &old, sizeof old, kWaitSliceMs);
}

void WakeAllWaiters(std::atomic<std::int32_t>& counter) noexcept { WakeByAddressAll(&counter); }

}  // namespace platform
