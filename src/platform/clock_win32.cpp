/*
 * Serves the clock from the system's performance counter unless a shared replacement source is
 * installed, which changes both the ticks and the frequency reported.
 */
#include <windows.h>

#include <atomic>

#include "platform/clock.h"

namespace platform {
namespace {
std::atomic<CounterSource> counter_source{nullptr};

std::int64_t QueryCounter() {
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}
}  // namespace

// Read this after installing or removing a source; a frequency kept from before would scale the
// other counter's ticks wrongly.
std::int64_t PerformanceFrequency() noexcept {
  // A fake counter ticks in nanoseconds, as it does on every system.
  if (counter_source.load() != nullptr) return 1'000'000'000;
  LARGE_INTEGER frequency{};
  // The fallback of 1 keeps callers that divide by the frequency from dividing by zero.
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 1;
  return frequency.QuadPart;
}

std::int64_t PerformanceCounter() noexcept {
  const CounterSource source = counter_source.load();
  return source != nullptr ? source() : QueryCounter();
}

void SetCounterSource(CounterSource source) noexcept { counter_source.store(source); }

Date UtcDate() noexcept {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  return Date{now.wDay, now.wMonth, now.wYear};
}

void SleepMs(unsigned milliseconds) noexcept { ::Sleep(milliseconds); }

void YieldThread() noexcept { ::Sleep(0); }

}  // namespace platform
