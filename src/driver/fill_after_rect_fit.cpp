// Filling what a rectangle fit leaves free, and the region fill shared with the gaps of blocks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "driver/prepare.h"
#include "driver/rect_fit_mode.h"
#include "driver/sheet_loop.h"
#include "geometry/compaction.h"
#include "raster/placement_dispatch.h"

namespace {

void DropLastRegion(NewNest& raster, FreeRegionVector& regions) {
  raster.Bitmap.Fill(0xFFFFFFFFu);
  raster.RestoreOutsideRegion();
  regions.pop_back();
}

bool AnyCopiesLeft(const NestRun& run) {
  return std::any_of(run.PartKindList.begin(), run.PartKindList.end(),
                     [](const ParaNest& kind) { return kind.Vyrobit - kind.Hotovo > 0; });
}

// Pushes the plan toward the left and bottom edges as it will be written, keeping the run's edge
// distance instead of the spacing the fit was pushed with, so that the room the plan leaves at
// the other edges is there for the fill. Only an edge distance below the spacing frees any: false
// when there is none to free or nothing moved by a whole unit.
bool CompactTowardEdges(const NestRun& run, VykresSet& plan, double sheet_w, double sheet_h) {
  const double g = run.Params.Spacing;
  const double edge = run.Params.EdgeDistance;
  if (!(edge < g)) return false;
  if (std::all_of(plan.Drawings.begin(), plan.Drawings.end(), IsOccupiedArea)) return false;
  plan.UpdateDrawingBounds();
  const std::int32_t w = RoundToInt(sheet_w);
  const std::int32_t h = RoundToInt(sheet_h);
  const std::int32_t left =
      CompactDrawings(plan, kCompactTowardLeft, g, edge, w, h, IsOccupiedArea);
  const std::int32_t down =
      CompactDrawings(plan, kCompactTowardBottom, g, edge, w, h, IsOccupiedArea);
  plan.UpdateDrawingBounds();
  return left > 0 || down > 0;
}

// Makes raster the raster of the w x h sheet with every drawing of plan written into it. False
// when the sheet cannot be rasterised, or a drawing with an outline cannot (only memory does that
// to a placed drawing, and parts placed by a raster that lacks it could lie over it).
bool SheetRasterWith(NestRun& run, NewNest& raster, VykresSet& plan, double sheet_w,
                     double sheet_h) {
  VykresSet rectangle;
  MakeRectangleContour(sheet_w, sheet_h, rectangle);
  raster.Reset();
  if (!raster.Rasterise(run.Params.Spacing, rectangle, rectangle.Drawings.cbegin(),
                        kSheetRasterKind, 0, 1)) {
    return false;
  }
  const double scale = RasterCellsPerUnit(run.Params.Spacing);
  plan.UpdateDrawingBounds();
  for (auto d = plan.Drawings.cbegin(); d != plan.Drawings.cend(); ++d) {
    NewNest part;
    if (!part.RasteriseForStamp(run.Params.Spacing, plan, d, 1)) {
      if (!HasOutline(*d)) continue;
      if (part.RanShortOfMemory()) run.Raster.Workers.NoteOutOfMemory();
      return false;
    }
    const double column = std::trunc(scale * d->xsv - RasterBorderCells);
    const double row = std::trunc((sheet_h - d->yhv) * scale - RasterBorderCells);
    raster.StampPart(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row), part);
  }
  return true;
}

// The cell area of the largest kind with copies left that kinds (1-based indices) does not name;
// 0 when there is none.
std::int32_t LargestOtherOpenKind(const NestRun& run, const std::vector<std::int32_t>& kinds) {
  std::int32_t largest = 0;
  std::int32_t index = 0;
  for (const ParaNest& kind : run.PartKindList) {
    ++index;
    if (kind.Vyrobit - kind.Hotovo <= 0) continue;
    if (std::find(kinds.begin(), kinds.end(), index) != kinds.end()) continue;
    largest = std::max(largest, kind.ObsahPARV.load());
  }
  return largest;
}

// Places the copies of the given kinds (largest first) before any other, each kind in turn into
// the free regions from the smallest that can take it on, so that the regions large enough for
// them are not filled with smaller parts first. A kind smaller than another kind with copies
// left ends the list: put before that one, it would take the room of a larger part itself, as
// the small parts that filled the gaps of a block left out would.
void PlaceKindsFirst(NestRun& run, NewNest& raster, VykresSet& target,
                     const std::vector<std::int32_t>& kinds) {
  const std::int32_t larger_than = LargestOtherOpenKind(run, kinds);
  for (const std::int32_t index : kinds) {
    const auto kind = PartKindAt(run.PartKindList, index);
    if (kind == run.PartKindList.end() || kind->Vyrobit - kind->Hotovo <= 0) continue;
    if (kind->ObsahPARV < larger_than) break;
    FreeRegionVector regions;
    (void)raster.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
      if (kind->Vyrobit - kind->Hotovo <= 0) break;
      if (region->Cells < static_cast<std::uint32_t>(kind->ObsahPARV)) continue;
      region->KindIndex = index;
      const std::size_t before = target.Count();
      std::int32_t extent_x = 0;
      std::int32_t extent_y = 0;
      // A region that cannot be restricted offers nothing; restoring then gives the raster
      // back as it was.
      if (raster.RestrictToRegion(*region) &&
          PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, raster, target, *region, extent_x,
                         extent_y)) {
        TagDrawingsFrom(target, before, index);
      }
      raster.RestoreOutsideRegion();
    }
  }
}

}  // namespace

void FillRegionsWithKinds(NestRun& run, NewNest& raster, VykresSet& target,
                          FreeRegionVector& regions) {
  bool take_new_region = true;
  while (!regions.empty()) {
    DataSmycky& region = regions.back();
    if (take_new_region) {
      // A region that cannot be restricted leaves the raster full, so nothing goes into it and
      // its kinds run out below.
      (void)raster.RestrictToRegion(region);
      if (ChooseNextPart(run, region) == run.PartKindList.end()) {
        DropLastRegion(raster, regions);
        continue;
      }
      take_new_region = false;
    }
    auto kind = PartKindOfRegion(run.PartKindList, region);
    if (kind == run.PartKindList.end()) {
      DropLastRegion(raster, regions);
      take_new_region = true;
      continue;
    }
    const std::size_t before = target.Count();
    const std::int32_t kind_index = PartKindIndex(run.PartKindList, kind);
    std::int32_t extent_x = 0;
    std::int32_t extent_y = 0;
    if (PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, raster, target, region, extent_x,
                       extent_y)) {
      TagDrawingsFrom(target, before, kind_index);
      (void)raster.FindFreeRegions(std::prev(regions.end()), regions, run.SmallestPartCells);
      raster.RestoreOutsideRegion();
      take_new_region = true;
      continue;
    }
    do {
      region.KindIndex += 1;
      kind = PartKindOfRegion(run.PartKindList, region);
    } while (kind != run.PartKindList.end() && kind->Vyrobit - kind->Hotovo <= 0);
    if (kind == run.PartKindList.end()) {
      DropLastRegion(raster, regions);
      take_new_region = true;
    }
  }
}

bool FillAfterRectFit(NestRun& run, VykresSet& fit, const std::vector<SWorkpieceInfo>& pieces,
                      const RectFitBlockList& blocks, VykresSet::Iterator sheet,
                      const std::vector<std::int32_t>& first_kinds) {
  // The copies reserved for block repeats that the library did not place go back.
  GiveBackReservations(run, pieces, blocks);

  VykresSet sheet_alone;
  sheet_alone.AddDrawing(*sheet);
  sheet_alone.ComputeBounds(sheet_alone.Begin(), sheet_alone.End(), 0, false);
  const double sheet_w = sheet_alone.xxhv - sheet_alone.xxsv;
  const double sheet_h = sheet_alone.yyhv - sheet_alone.yysv;
  NewNest raster;
  if (!SheetRasterWith(run, raster, fit, sheet_w, sheet_h)) return false;
  run.SmallestPartCells = static_cast<std::int32_t>(SmallestOpenPartArea(run.PartKindList));

  VykresSet work(fit);
  FreeRegionVector regions;
  (void)raster.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
  if (regions.empty()) return false;
  if (!first_kinds.empty()) {
    PlaceKindsFirst(run, raster, work, first_kinds);
    (void)raster.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
  }
  FillRegionsWithKinds(run, raster, work, regions);
  // Copies left: the plan pushed toward the left and bottom edges with the run's edge distance,
  // as it will be written, may leave room at the other edges. The pushed plan is taken only when
  // that room took a part, so the plan holds at least what the fill placed.
  if (AnyCopiesLeft(run)) {
    VykresSet pushed(work);
    if (CompactTowardEdges(run, pushed, sheet_w, sheet_h) &&
        SheetRasterWith(run, raster, pushed, sheet_w, sheet_h)) {
      const std::size_t before = pushed.Count();
      (void)raster.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
      FillRegionsWithKinds(run, raster, pushed, regions);
      if (pushed.Count() > before) work.Assign(pushed);
    }
  }
  // The region fill does not know how many drawings a plan can list: what it placed beyond that
  // goes back to its kinds, for the next pass or sheet, so the plan can be written whole. The
  // fit itself keeps within it.
  const std::size_t most = std::max(run.MostPlanDrawings, fit.Drawings.size());
  while (work.Drawings.size() > most) {
    const auto kind = PartKindAt(run.PartKindList, work.Drawings.back().Tag);
    if (kind != run.PartKindList.end()) kind->Hotovo -= 1;
    work.Drawings.pop_back();
    work.RefreshCount();
  }
  if (work.Drawings.empty()) return false;
  fit.Assign(work);
  return true;
}
