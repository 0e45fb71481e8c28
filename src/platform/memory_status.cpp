/*
 * Answers memory queries from a fixed override when one is set, else from QuerySystemMemory; a
 * mutex keeps the override's flag and value in step.
 */
#include "platform/memory_status.h"

#include <mutex>

namespace platform {
namespace {

std::mutex override_lock;
bool has_override = false;
MemoryStatus override_status;

}  // namespace

bool QueryMemoryStatus(MemoryStatus& status) noexcept {
  {
    std::lock_guard<std::mutex> lock(override_lock);
    if (has_override) {
      status = override_status;
      return true;
    }
  }
  status = MemoryStatus{};
  if (QuerySystemMemory(status)) return true;
  // Clears whatever the failed query may have written, so false comes with zeros.
  status = MemoryStatus{};
  return false;
}

void SetMemoryStatusOverride(const MemoryStatus* status) noexcept {
  std::lock_guard<std::mutex> lock(override_lock);
  has_override = status != nullptr;
  if (status != nullptr) override_status = *status;
}

}  // namespace platform
