#pragma once
// Placement dispatch: runs the placement search for every orientation variant of a part kind,
// on worker threads where it may, takes the best result and commits it (the part drawing turned
// and moved into place and appended to a plan, its raster written into the sheet raster).
//
// Threads: the run's worker threads (parked between tasks) search the variants. PlaceNextPart
// has max(processors - 2, 1) + 1 workers, itself one of them, take the variants in list order
// one at a time, and searches them one after another on the calling thread while the run is
// over its memory budget (LowMemory::kOverBudget) or on one processor; processors the variants
// leave idle take look-aheads of their candidates.
// PlaceAllCopies gives each variant a task, at most 9 running at once, and runs them on the
// calling thread in any low-memory mode.
// Workers only read the sheet raster, the kinds and the region copy; each writes its own
// variant's best score and cell. The dispatcher waits for every task before it reads the results
// or releases anything they read; the commit runs on the dispatcher's thread. Ties go to the
// variant earlier in the list, never to the thread that finished first.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "contour/vykres_set.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"

// What a plan held before a fill: a fill that runs out of memory half way through appending its
// drawings takes them out again, so that the plan never holds a part the sheet raster lacks.
class PlanMark {
 public:
  explicit PlanMark(const VykresSet& plan) noexcept
      : count_(plan.Count()), header_(plan.Header), bounds_{plan.xxsv, plan.yysv, plan.xxhv,
                                                            plan.yyhv, plan.Wx,   plan.Wy} {}
  void RollBack(VykresSet& plan) const noexcept {
    while (plan.Drawings.size() > count_) plan.Drawings.pop_back();
    plan.Header = header_;
    plan.xxsv = bounds_[0];
    plan.yysv = bounds_[1];
    plan.xxhv = bounds_[2];
    plan.yyhv = bounds_[3];
    plan.Wx = bounds_[4];
    plan.Wy = bounds_[5];
  }

 private:
  std::size_t count_;
  GlobalHeader header_;
  double bounds_[6];
};

// Places one copy of the region's part kind (of the run's PartKindList) into sheet (the run's
// SheetRaster) and the run's ResultSet. True when a copy was placed; false with nothing changed
// but the variants' best scores (0) when the kind has no copies left or no variant found a
// position.
bool PlaceNextPart(RasterRun& run, NewNest& sheet, DataSmycky& region);

// What PlaceAllCopies fills: the trial window of a block (target is emptied first, the kind's
// Hotovo is not changed, each drawing's Start and Konc hold its cell), or a region (the kind's
// Hotovo counts the copies).
enum class AllCopiesMode : std::int32_t { kArrayTrial = 1, kRegionFill = 2 };

// Places every remaining copy of the region's part kind, one after another, into trial and
// target. On return, unless the kind is blocked, the extents hold the largest BestX + XMax and
// BestY + YMax over the placed copies (0 when none); their values on entry are not read. True
// when at least one copy was placed.
bool PlaceAllCopies(RasterRun& run, AllCopiesMode mode, NewNest& trial, VykresSet& target,
                    DataSmycky& region, std::int32_t& extent_x, std::int32_t& extent_y);

// The commit of a chosen variant: the kind's drawing is mirrored and turned as the variant says,
// moved so that its box begins half a spacing right of and below cell (BestX, BestY) of a raster
// of the given scale whose row 0 is at sheet_top (the top edge of the run's SheetSet), and
// appended to target, whose reference
// point follows its first drawing; its commit raster (holes kept free) is ORed into raster, so no
// occupied cell is ever freed; the region's free cells shrink by the variant's area (not below 0).
// With record_cells the drawing's Start and Konc receive the cell. False, with nothing changed,
// when the kind has no drawing or the scale is not positive. Where memory runs short (the
// drawing's stream cannot be copied: false; its commit raster cannot be made: the search raster,
// holes occupied, is written instead) short_of_memory, when given, is set: the plan may then
// differ from one made with more memory.
bool CommitPlacement(NewNest& raster, DataSmycky& region, const ParaNest& kind,
                     const NewNest& variant, VykresSet& target, double scale, double spacing,
                     double sheet_top, bool record_cells, bool* short_of_memory = nullptr);
