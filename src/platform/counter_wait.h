#pragma once
// Waiting for a shared counter to change: the dispatcher waits on its running workers.
//
// Contract: WaitWhileEquals returns once the counter no longer holds old; it may also return
// early, so callers test their condition again. WakeAllWaiters wakes every thread waiting on the
// counter; a worker calls it after each change. On Linux these are the atomic's own wait and
// notify (a futex); on Windows WaitOnAddress and WakeByAddressAll, because the C++ runtime's
// atomic wait there can lose a wake-up and leave the dispatcher waiting for ever.
#include <atomic>
#include <cstdint>

namespace platform {

void WaitWhileEquals(std::atomic<std::int32_t>& counter, std::int32_t old) noexcept;
void WakeAllWaiters(std::atomic<std::int32_t>& counter) noexcept;

}  // namespace platform
