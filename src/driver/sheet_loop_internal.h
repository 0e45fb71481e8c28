#pragma once
// Steps of the raster sheet loop, apart from the loop so that each can be exercised on its own.
#include <cstdint>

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
