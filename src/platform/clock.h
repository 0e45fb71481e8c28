#pragma once
// Time in place of the performance counter, the system date and Sleep.
//
// Contract: PerformanceCounter ticks at PerformanceFrequency ticks per second and never goes back.
// UtcDate gives the current calendar date. SleepMs(0) gives up the rest of the time slice.
// Tests may install a fake counter; passing null restores the real one.
#include <cstdint>

namespace platform {

[[nodiscard]] std::int64_t PerformanceFrequency() noexcept;
[[nodiscard]] std::int64_t PerformanceCounter() noexcept;
using CounterSource = std::int64_t (*)();
void SetCounterSource(CounterSource source) noexcept;

struct Date {
  int day = 1;    // 1..31
  int month = 1;  // 1..12
  int year = 1970;
};
[[nodiscard]] Date UtcDate() noexcept;

void SleepMs(unsigned milliseconds) noexcept;
void YieldThread() noexcept;

}  // namespace platform
