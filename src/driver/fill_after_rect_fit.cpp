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

// Pushes the fit toward the left and bottom edges as its plan will be written, keeping the run's
// edge distance instead of the spacing the fit was pushed with: the room the plan leaves at the
// other edges is then there for the fill. Only an edge distance below the spacing frees any.
void CompactTowardEdges(const NestRun& run, VykresSet& fit, double sheet_w, double sheet_h) {
  const double g = run.Params.Spacing;
  const double edge = run.Params.EdgeDistance;
  if (!(edge < g)) return;
  if (std::all_of(fit.Drawings.begin(), fit.Drawings.end(), IsOccupiedArea)) return;
  fit.UpdateDrawingBounds();
  const std::int32_t w = RoundToInt(sheet_w);
  const std::int32_t h = RoundToInt(sheet_h);
  (void)CompactDrawings(fit, kCompactTowardLeft, g, edge, w, h, IsOccupiedArea);
  (void)CompactDrawings(fit, kCompactTowardBottom, g, edge, w, h, IsOccupiedArea);
  fit.UpdateDrawingBounds();
}

// Places the copies of the given kinds before any other, each kind in turn into the free regions
// from the smallest that can take it on, so that the regions large enough for them are not
// filled with smaller parts first.
void PlaceKindsFirst(NestRun& run, NewNest& raster, VykresSet& target,
                     const std::vector<std::int32_t>& kinds) {
  for (const std::int32_t index : kinds) {
    const auto kind = PartKindAt(run.PartKindList, index);
    if (kind == run.PartKindList.end() || kind->Vyrobit - kind->Hotovo <= 0) continue;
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
  VykresSet rectangle;
  MakeRectangleContour(sheet_w, sheet_h, rectangle);
  NewNest raster;
  if (!raster.Rasterise(run.Params.Spacing, rectangle, rectangle.Drawings.cbegin(),
                        kSheetRasterKind, 0, 1)) {
    return false;
  }
  run.SmallestPartCells = static_cast<std::int32_t>(SmallestOpenPartArea(run.PartKindList));

  if (AnyCopiesLeft(run)) CompactTowardEdges(run, fit, sheet_w, sheet_h);

  const double scale = 2.0 / run.Params.Spacing * RasterBorderCells;
  fit.UpdateDrawingBounds();
  for (auto d = fit.Drawings.cbegin(); d != fit.Drawings.cend(); ++d) {
    NewNest part;
    if (!part.RasteriseForStamp(run.Params.Spacing, fit, d, 1)) {
      // Every block drawing was rasterised when its block was made: only memory keeps one out
      // here, and parts placed by a raster that lacks it could lie over it. The fit stays as
      // the library arranged it.
      if (!HasOutline(*d)) continue;
      if (part.RanShortOfMemory()) run.Raster.Workers.NoteOutOfMemory();
      return false;
    }
    const double column = std::trunc(scale * d->xsv - RasterBorderCells);
    const double row = std::trunc((sheet_h - d->yhv) * scale - RasterBorderCells);
    raster.StampPart(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row), part);
  }

  VykresSet work(fit);
  FreeRegionVector regions;
  (void)raster.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
  if (regions.empty()) return false;
  if (!first_kinds.empty()) {
    PlaceKindsFirst(run, raster, work, first_kinds);
    (void)raster.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
  }
  FillRegionsWithKinds(run, raster, work, regions);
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
