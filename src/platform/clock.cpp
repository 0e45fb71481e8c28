/*
 * Takes the counter from the steady clock, or from an installed source that replaces it for all
 * threads, and the date from the system time in UTC.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {
std::atomic<CounterSource> counter_source{nullptr};

std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::int64_t PerformanceFrequency() noexcept { return 1'000'000'000; }

std::int64_t PerformanceCounter() noexcept {
  // Loaded once, so the pointer tested is the one called even if another thread swaps the source
  // in between.
  const CounterSource source = counter_source.load();
  return source != nullptr ? source() : SteadyNanoseconds();
}

void SetCounterSource(CounterSource source) noexcept { counter_source.store(source); }

Date UtcDate() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (gmtime_r(&now, &parts) == nullptr) return Date{};
  // tm counts months from 0 and years from 1900: 0 and 124 become January 2024.
  return Date{parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900};
}

void SleepMs(unsigned milliseconds) noexcept {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void YieldThread() noexcept { std::this_thread::yield(); }

}  // namespace platform
