/*
 * Sizes the raster memory budget from one reading of free memory.
 */
#include "driver/process.h"

#include <algorithm>

#include "platform/memory_status.h"

std::uint64_t RasterBudgetForThisMachine() noexcept {
  platform::MemoryStatus status;
  // A failed query yields the full fixed budget, not zero.
  if (!platform::QueryMemoryStatus(status)) return kRasterMemoryBudgetBytes;
  // The scarcer limit counts: 6 GB physical but 2 GB virtual gives 1 GB before the cap.
  const std::uint64_t free_bytes = std::min(status.available_physical, status.available_virtual);
  return std::min(kRasterMemoryBudgetBytes, free_bytes / kRasterMemoryShareDivisor);
}
