#pragma once
// The process-wide settings, counters and objects that the driver and the raster engine share.
// They are defined in one translation unit and live for the whole process; ResetProcessState puts
// every one of them back to its start value (tests use it between runs).
#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/run_params.h"
#include "files/settings.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"

// The values of the command line.
extern RunParams Params;

// Depth of the look-ahead of the placement search; 0 selects the rectangle-fit mode.
extern std::int32_t LookAheadDepth;
// Candidate positions kept per look-ahead level.
extern std::int32_t KeptPositions;
// Bytes the orientation rasters may hold before the low-memory mode begins.
extern std::atomic<std::uint64_t> RasterMemoryBudget;
// Bytes held by all orientation rasters. 64-bit: a 32-bit count wraps below the budget.
extern std::atomic<std::uint64_t> RasterBytesHeld;
// 0 normal, 1 variants freed after use and rebuilt on demand, 2 back under half the budget.
extern std::atomic<std::int32_t> LowMemoryMode;
// Cell area of the smallest part kind with copies left.
extern std::atomic<std::int32_t> SmallestPartCells;
// Dilation radius and margin of the rasters, in cells.
inline constexpr std::int32_t RasterBorderCells = 3;
// Size of the sheet of the current pass.
extern std::int32_t CurrentSheetWidth;
extern std::int32_t CurrentSheetHeight;
// True while the rectangle-fit mode runs.
extern bool RectFitMode;

inline constexpr std::uint64_t kRasterMemoryBudgetBytes = 3'500'000'000ULL;
// The share of the memory the machine and the process's address space have free at the start
// that the orientation rasters may take, when that is less than kRasterMemoryBudgetBytes: the
// rest is left for the sheet rasters of the workers and everything else.
inline constexpr std::uint64_t kRasterMemoryShareDivisor = 2;
// The budget for this process: kRasterMemoryBudgetBytes, or the share of the free memory
// (platform::QueryMemoryStatus) when that is smaller.
[[nodiscard]] std::uint64_t RasterBudgetForThisMachine() noexcept;

// ---- Process-wide objects, in the order of their construction ----
// The part kinds to nest, in the order of the sorted parts; filled once, never emptied.
extern std::list<ParaNest> PartKindList;
// The nesting parameter block, built once with its defaults and only read afterwards.
extern const NestParamBlock NestParams;
// Every part as loaded and measured, before sorting and filtering.
extern VykresSet AllPartsSet;
// The plan of the current sheet.
extern VykresSet ResultSet;
// The parts to place, measured, sorted and filtered.
extern VykresSet PartSet;
// Work raster of the part measures and of the fills.
extern NewNest ArrayRaster;
// Free regions of the current sheet raster, largest first.
extern std::vector<DataSmycky> FreeRegionList;
// The sheets; its bounds hold the current sheet's box.
extern VykresSet SheetSet;
// Raster of the current sheet.
extern NewNest SheetRaster;
// Used only by previews.
extern VykresSet SpareSet;

// Puts every process-wide setting, counter and object back to its start value.
void ResetProcessState();

// The nesting run that WinMain times.
void MainRun();
