#include "platform/write_failure.h"

#include <atomic>
#include <cstdint>

#include "platform/file.h"

namespace platform {
namespace {

// Writes still allowed before the failing one (negative: no failure), and whether everything
// after the failure fails too.
std::atomic<std::int64_t> writes_before_failure{-1};
std::atomic<bool> failed_for_good{false};
std::atomic<bool> fail_later_calls{false};

}  // namespace

bool InjectedWriteFailure(std::size_t& allowed) noexcept {
  if (failed_for_good.load()) {
    allowed = 0;
    return true;
  }
  std::int64_t left = writes_before_failure.load();
  while (left >= 0) {
    if (writes_before_failure.compare_exchange_weak(left, left - 1)) {
      if (left > 0) return false;
      if (fail_later_calls.load()) failed_for_good.store(true);
      allowed /= 2;
      return true;
    }
  }
  return false;
}

bool WritesFailedForGood() noexcept { return failed_for_good.load(); }

void SetWriteFailureAfter(std::int64_t writes, bool later_fail) noexcept {
  failed_for_good.store(false);
  fail_later_calls.store(later_fail);
  writes_before_failure.store(writes < 0 ? -1 : writes);
}

}  // namespace platform
