#pragma once
// The run context: everything one nesting run shares between the driver, the raster engine and
// the result writer, owned by one object that the entry point creates and passes down. Nothing
// of a run lives beyond it, so two runs in one process, one after the other or at the same time
// on two threads, write the same bytes as two processes would.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/run_params.h"
#include "files/result_writer.h"
#include "files/settings.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"

// What KeptStampRasters may hold: rasters, and bytes beyond the newest raster.
inline constexpr std::size_t kKeptStampRasters = 256;
inline constexpr std::size_t kKeptStampRasterBytes = std::size_t{32} << 20;

struct NestRun {
  NestRun() = default;
  NestRun(const NestRun&) = delete;
  NestRun& operator=(const NestRun&) = delete;
  NestRun(NestRun&&) = delete;
  NestRun& operator=(NestRun&&) = delete;

  // The values of the command line.
  RunParams Params;
  // Depth of the look-ahead of the placement search; 0 selects the rectangle-fit mode.
  std::int32_t LookAheadDepth = kDefaultLookAheadDepth;
  // Candidate positions kept per look-ahead level.
  std::int32_t KeptPositions = kDefaultKeptPositions;
  // Bytes the orientation rasters may hold before the low-memory mode begins.
  std::atomic<std::uint64_t> RasterMemoryBudget{0};
  // Bytes held by all orientation rasters. 64-bit: a 32-bit count wraps below the budget.
  std::atomic<std::uint64_t> RasterBytesHeld{0};
  // Normal, over the budget (variants freed after use and rebuilt on demand), or rebuilt within
  // the budget once back under half of it.
  std::atomic<LowMemory> LowMemoryMode{LowMemory::kNormal};
  // Cell area of the smallest part kind with copies left.
  std::atomic<std::int32_t> SmallestPartCells{32};
  // Size of the sheet of the current pass.
  std::int32_t CurrentSheetWidth = 0;
  std::int32_t CurrentSheetHeight = 0;

  // ---- The objects of the run, in the order of their construction ----
  // The part kinds to nest, in the order of the sorted parts; filled once, never emptied.
  PartKinds PartKindList;
  // The nesting parameter block, built once with its defaults and only read afterwards.
  const NestParamBlock NestParams;
  // Every part as loaded and measured, before sorting and filtering.
  VykresSet AllPartsSet;
  // The plan of the current sheet.
  VykresSet ResultSet;
  // The occupied-area drawings of the run (USEOCC 1), read once and placed on every sheet, in
  // the coordinates of the sheet moved to the origin, each tagged as an occupied area.
  VykresSet Occupied;
  // The parts to place, measured, sorted and filtered.
  VykresSet PartSet;
  // Work raster of the part measures and of the fills.
  NewNest ArrayRaster;
  // Free regions of the current sheet raster, largest first.
  std::vector<DataSmycky> FreeRegionList;
  // The sheets; its bounds hold the current sheet's box.
  VykresSet SheetSet;
  // Raster of the current sheet.
  NewNest SheetRaster;
  // The sheet raster as last rasterised, before anything was stamped into it.
  SheetRasterCache KeptSheetRaster;
  // The part rasters that stamping the plan after a compaction keeps for the next one.
  StampRasterCache KeptStampRasters{kKeptStampRasters, kKeptStampRasterBytes};
  // Used only by previews.
  VykresSet SpareSet;

  // The running number of the plans written to the result file.
  std::int32_t RestCounter = 0;
  // Index 0..9 of the language library, set by every settings load of the run.
  std::atomic<std::int32_t> LanguageIndex{0};
  // The folder of the settings file "NewCFG.CFG" and of the protocol file of the rectangle fit;
  // empty: the current folder (the batch run's).
  std::string SettingsDirectory;

  // What writes the raster pictures of the previews; null: none.
  NewNest::PreviewWriter PreviewWriter = nullptr;
  // What starts the placement workers; null: a plain std::thread (tests make it fail).
  WorkerStarter StartWorker = nullptr;

  // One variant build at a time within the run.
  std::mutex VariantBuildLock;
  // The threads of the placement workers, parked between their tasks; ended with the run.
  platform::WorkerThreads Workers;
  // The free rectangles of the region the placement dispatch was last given.
  RegionRoom PlacementRoom;
  // The most drawings a sheet plan may hold (tests make it smaller to reach the limit cheaply).
  std::size_t MostPlanDrawings = kMostDrawingsPerEntry;
  // The raster engine's view of the run with this memory account and variant lock: the run's
  // own, or those of a probe built outside the run's account.
  [[nodiscard]] RasterRun RasterViewWith(std::atomic<std::uint64_t>& memory_budget,
                                         std::atomic<std::uint64_t>& bytes_held,
                                         std::atomic<LowMemory>& low_memory_mode,
                                         std::mutex& variant_build_lock) {
    return RasterRun{.Spacing = Params.Spacing,
                     .EdgeDistance = Params.EdgeDistance,
                     .RotationStep = Params.RotationStep,
                     .LookAheadDepth = LookAheadDepth,
                     .KeptPositions = KeptPositions,
                     .RasterMemoryBudget = memory_budget,
                     .RasterBytesHeld = bytes_held,
                     .LowMemoryMode = low_memory_mode,
                     .SmallestPartCells = SmallestPartCells,
                     .PartKindList = PartKindList,
                     .NestParams = NestParams,
                     .ResultSet = ResultSet,
                     .PartSet = PartSet,
                     .ArrayRaster = ArrayRaster,
                     .FreeRegionList = FreeRegionList,
                     .SheetSet = SheetSet,
                     .SheetRaster = SheetRaster,
                     .SpareSet = SpareSet,
                     .PreviewWriter = PreviewWriter,
                     .StartWorker = StartWorker,
                     .VariantBuildLock = variant_build_lock,
                     .Workers = Workers,
                     .PlacementRoom = PlacementRoom,
                     .MostPlanDrawings = MostPlanDrawings};
  }
  // The raster engine's view of the run.
  RasterRun Raster =
      RasterViewWith(RasterMemoryBudget, RasterBytesHeld, LowMemoryMode, VariantBuildLock);
};

// What the result writer takes from the run, as the run stands.
[[nodiscard]] inline ResultRun ResultRunOf(NestRun& run) {
  return ResultRun{.Spacing = run.Params.Spacing,
                   .EdgeDistance = run.Params.EdgeDistance,
                   .CurrentSheetWidth = run.CurrentSheetWidth,
                   .CurrentSheetHeight = run.CurrentSheetHeight,
                   .AllPartsSet = run.AllPartsSet,
                   .NestParams = run.NestParams,
                   .SettingsDirectory = run.SettingsDirectory,
                   .RestCounter = run.RestCounter,
                   .LanguageIndex = run.LanguageIndex};
}
