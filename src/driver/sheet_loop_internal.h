#pragma once
// Steps of the raster sheet loop, apart from the loop so that each can be exercised on its own.
#include <cstdint>
#include <functional>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "raster/para_nest.h"

// After a written plan in the low-memory mode: every kind frees its variants, the mode is left,
// and the kinds with copies left build theirs again for the sheet.
void LowMemoryReset(NestRun& run, VykresSet::Iterator sheet);
// The compaction retry after a failed placement of the kind: the first failure pushes the plan
// left, then up; the second down, then left. When either push gains more than three spacings,
// the sheet raster is rebuilt from the pushed plan, the kind is marked for the gap fill again and
// the whole sheet is split into regions anew (true); otherwise the plan is put back (false).
bool TryCompaction(NestRun& run, std::int32_t failures, VykresSet::Iterator sheet,
                   const PartKinds::iterator& kind);

// The steps of the region loop that place and compact: the gap fill, array fill or single
// placement in a region (true when one placed), the compaction retry (TryCompaction) and the
// failure tail that moves the region on to its next kind (and drops it when none is left).
struct RegionLoopSteps {
  std::function<bool(NestRun&, DataSmycky&, const PartKinds::iterator&, VykresSet::Iterator)> place;
  std::function<bool(NestRun&, std::int32_t, VykresSet::Iterator, const PartKinds::iterator&)>
      compact;
  std::function<void(NestRun&, PartKinds::iterator, bool&)> tail;
};
// The steps the sheet loop runs.
[[nodiscard]] const RegionLoopSteps& DefaultRegionLoopSteps();
// The region loop of a sheet pass: the smallest free region is filled with a kind until no region
// is left. failures is the run's failure counter: -1 after every success, one more after every
// failure. After a failure on a rectangular sheet whose raster is one free region, while the kind
// has copies left and the counter is 0 or 1, the plan is compacted; a compaction that rebuilt the
// raster starts over with a new region, and one that did not at counter 0 tries the same region
// and kind once more; otherwise the failure tail follows.
void RunRegionLoop(NestRun& run, VykresSet::Iterator sheet, bool rectangular,
                   std::int32_t& failures, const RegionLoopSteps& steps);
