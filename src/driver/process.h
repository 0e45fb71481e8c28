#pragma once
// The memory budget of a run's orientation rasters, and the main run that WinMain times. Every
// setting, counter and object a run shares lives in its run context (driver/nest_run.h).
#include <cstdint>
#include <cstdio>
#include <utility>

#include "driver/nest_run.h"
#include "platform/heap_shortage.h"

// The share of the memory the machine and the process's address space have free at the start
// that the orientation rasters may take, when that is less than kRasterMemoryBudgetBytes: the
// rest is left for the sheet rasters of the workers and everything else.
inline constexpr std::uint64_t kRasterMemoryShareDivisor = 2;
// The budget for this process: kRasterMemoryBudgetBytes, or the share of the free memory
// (platform::QueryMemoryStatus) when that is smaller.
[[nodiscard]] std::uint64_t RasterBudgetForThisMachine() noexcept;

// The nesting run that WinMain times, on the run context it made.
void MainRun(NestRun& run);

// Runs say, which tells on stderr what a shortage of memory did to the run. Without memory even
// for that, the fixed line "memory ran out during the run" goes to stderr as it stands.
template <typename Say>
void SayMemoryRanOut(Say&& say) noexcept {
  if (!platform::RunWithinMemory(std::forward<Say>(say))) {
    (void)std::fputs("nestengine: memory ran out during the run\n", stderr);
  }
}
