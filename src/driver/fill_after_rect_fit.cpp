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
#include "raster/placement_dispatch.h"

namespace {

void DropLastRegion(NewNest& raster, FreeRegionVector& regions) {
  raster.Bitmap.Fill(0xFFFFFFFFu);
  raster.RestoreOutsideRegion();
  regions.pop_back();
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
                      const RectFitBlockList& blocks, VykresSet::Iterator sheet) {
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
