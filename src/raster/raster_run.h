#pragma once
// What the raster engine shares within one nesting run: the run's spacing, edge distance and
// rotation step, the search settings, the memory account of the orientation rasters, and the
// part kinds, drawing sets, rasters and free regions of the current sheet. It holds references
// into the run that owns these (the driver's run context); two runs never share one, so two runs
// in one process, one after the other or at the same time, do not meet.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "contour/vykres_set.h"
#include "files/settings.h"
#include "platform/worker_threads.h"
#include "raster/free_rectangles.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"

// How a dispatcher starts a worker thread. Tests install one that fails as std::thread's
// constructor can (std::system_error); the dispatcher then runs that search on its own thread.
using WorkerStarter = std::thread (*)(const std::function<void()>& work);

// Made by the run that owns the objects, every field given by name (.Spacing = ..., in this
// order), so that two references of one type cannot be swapped unseen.
struct RasterRun {
  // The run's spacing and edge distance in drawing units and its rotation step in degrees.
  const double& Spacing;
  const double& EdgeDistance;
  const double& RotationStep;
  // Depth of the look-ahead of the placement search and candidate positions kept per level.
  const std::int32_t& LookAheadDepth;
  const std::int32_t& KeptPositions;
  // Bytes the orientation rasters may hold, bytes they hold, and the low-memory mode that
  // crossing the budget begins. In 64 bits: a 32-bit count wraps once a large kind takes it past
  // 4 GB, and the run would go on building as if far below its budget.
  std::atomic<std::uint64_t>& RasterMemoryBudget;
  std::atomic<std::uint64_t>& RasterBytesHeld;
  std::atomic<LowMemory>& LowMemoryMode;
  // The smallest cell area of the part kinds with copies left (SmallestOpenPartArea).
  std::atomic<std::int32_t>& SmallestPartCells;
  PartKinds& PartKindList;
  const NestParamBlock& NestParams;
  VykresSet& ResultSet;
  VykresSet& PartSet;
  NewNest& ArrayRaster;
  std::vector<DataSmycky>& FreeRegionList;
  VykresSet& SheetSet;
  NewNest& SheetRaster;
  // Used only by previews.
  VykresSet& SpareSet;
  // What writes the pictures of NewNest::PreviewEmf; null: none (the batch run draws none).
  NewNest::PreviewWriter& PreviewWriter;
  // What starts the placement workers; null: a plain std::thread.
  WorkerStarter& StartWorker;
  // Builds of variants run one at a time in a run: two workers may look ahead into the same kind.
  std::mutex& VariantBuildLock;
  // The threads of the placement workers and of the look-aheads, kept from one task to the next.
  platform::WorkerThreads& Workers;
  // What the placement dispatch knows of the free rectangles of the region it was last given;
  // read and written by the dispatcher's thread only.
  RegionRoom& PlacementRoom;
  // The most drawings a plan may hold: kMostDrawingsPerEntry, so that every plan can be
  // written (tests make it smaller).
  const std::size_t& MostPlanDrawings;
};

// How many more drawings the plan of the current sheet may take. A fill or placement that would
// add more is not made, so the plan can always be written; the parts it would have placed go to
// the next sheet. No plan of fewer drawings than the limit meets it.
[[nodiscard]] inline std::size_t PlanRoom(const RasterRun& run) noexcept {
  const std::size_t held = run.ResultSet.Drawings.size();
  return held < run.MostPlanDrawings ? run.MostPlanDrawings - held : 0;
}
