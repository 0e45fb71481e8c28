// The raster sheet loop: every sheet nested in passes, each pass filling the free regions of the
// sheet raster smallest first and ending with one sheet plan appended to the result file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "contour/element_list.h"
#include "contour/vykres_set.h"
#include "driver/prepare.h"
#include "driver/sheet_loop.h"
#include "driver/sheet_loop_internal.h"
#include "driver/process.h"
#include "files/result_writer.h"
#include "files/settings.h"
#include "geometry/compaction.h"
#include "platform/message_box.h"
#include "raster/array_fill.h"
#include "raster/gap_fill.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "raster/placement_dispatch.h"

namespace {

// Below a spacing of 3 units the raster would exceed 2 cells per unit (6000 / 3 = 2000).
constexpr double kMaxScaleMeasure = 2000.0;
// A compaction that gains more than this many spacings is worth a new raster.
constexpr double kCompactionGainSpacings = 3.0;


bool SpacingAllowsRaster(double spacing) {
  return !((1.0 / spacing) * 1000.0 * 2.0 * RasterBorderCells > kMaxScaleMeasure);
}

// Lines of an outline lying along the axes within this distance count as axis-parallel.
constexpr double kAxisTolerance = 1e-5;

// True when every line of the outline runs along an axis: the sheet's own box is then the sheet.
bool IsAxisParallel(const ElementList& outline) {
  for (const Element& e : outline.Elements) {
    if (e.d.type != 0.0) continue;
    if (std::fabs(e.d.dx) > kAxisTolerance && std::fabs(e.d.dy) > kAxisTolerance) return false;
  }
  return true;
}

bool HasCopiesLeft(const ParaNest& kind) { return kind.Vyrobit - kind.Hotovo > 0; }

// The sheet's bounds alone, absolute.
void BoundsOfSheet(VykresSet::Iterator sheet) {
  SheetSet.ComputeBounds(sheet, std::next(sheet), 0, false);
}

double SheetSetWidth() { return SheetSet.xxhv - SheetSet.xxsv; }
double SheetSetHeight() { return SheetSet.yyhv - SheetSet.yysv; }

// The part rasters that one stamping of a set keeps for the drawings after them.
constexpr std::size_t kKeptStampRasters = 16;

// Rasterises every drawing of the set as a part and writes it into the raster at its place on a
// sheet of height h: the occupied-area drawings and the placed drawings after a compaction.
// Copies of one part in one orientation share their raster wherever they rasterise alike.
void StampDrawings(NewNest& raster, VykresSet& set, double h) {
  set.UpdateDrawingBounds();
  StampRasterCache parts(kKeptStampRasters);
  for (auto it = set.Begin(); it != set.End(); ++it) {
    const NewNest* part = parts.Get(set, it, 1);
    if (part == nullptr) continue;
    const std::int32_t column = RoundToInt(raster.Scale * it->xsv) - RasterBorderCells;
    const std::int32_t row = RoundToInt((h - it->yhv) * raster.Scale - RasterBorderCells);
    raster.StampPart(column, row, *part);
  }
}

// Rasterises the current sheet into SheetRaster and counts its free cells.
bool RasteriseSheet(VykresSet::Iterator sheet) {
  if (!SheetRaster.Rasterise(SheetSet, sheet, kSheetRasterKind, 0, 1)) return false;
  std::int32_t occupied = 0;
  std::int32_t free_cells = 0;
  SheetRaster.CountBitmapCells(occupied, free_cells);
  SheetRaster.Bob = free_cells;
  sheet->Header.SecondCount = free_cells;
  return true;
}

bool SplitWholeSheet() {
  FreeRegionList.clear();
  return SheetRaster.FindFreeRegions(FreeRegionList.end(), FreeRegionList);
}

// Drops the last region: its cells stay occupied for the rest of the pass.
void DropLastRegion() {
  SheetRaster.Bitmap.Fill(0xFFFFFFFFu);
  SheetRaster.RestoreOutsideRegion();
  FreeRegionList.pop_back();
}

void WritePlan(VykresSet::Iterator sheet) {
  ResultSet.SumTotals();
  double x = 0.0;
  double y = 0.0;
  ResultSet.GetStartPoint(ResultSet.Begin(), x, y);
  ResultSet.Wx = x;
  ResultSet.Wy = y;
  {
    CfgRecord settings;
    settings.Load();
    (void)ResultSet.NormalizeHeader(settings, false);
  }
  ResultSet.Header.Sestava = 1;
  ResultSet.ClearStopka();
  (void)AppendSheetPlan(ResultSet, 1, Params.ResultPath.data(), *sheet);
}

}  // namespace

void LowMemoryReset(VykresSet::Iterator sheet) {
  for (ParaNest& kind : PartKindList) kind.FreeVariants();
  LowMemoryMode = 0;
  BoundsOfSheet(sheet);
  for (ParaNest& kind : PartKindList) {
    if (HasCopiesLeft(kind)) {
      (void)kind.BuildVariants(SheetSetWidth(), SheetSetHeight(), Params.Spacing, 1);
    }
  }
}

// The compaction retry after a failed placement; true when the sheet raster was rebuilt.
bool TryCompaction(std::int32_t failures, VykresSet::Iterator sheet,
                   std::list<ParaNest>::iterator kind) {
  const VykresSet before(ResultSet);
  const std::int32_t first = failures == 0 ? kCompactTowardLeft : kCompactTowardBottom;
  const std::int32_t second = failures == 0 ? kCompactTowardTop : kCompactTowardLeft;
  const double a = CompactDrawings(ResultSet, first, Params.Spacing, Params.EdgeDistance,
                                   CurrentSheetWidth, CurrentSheetHeight, IsOccupiedArea);
  const double b = CompactDrawings(ResultSet, second, Params.Spacing, Params.EdgeDistance,
                                   CurrentSheetWidth, CurrentSheetHeight, IsOccupiedArea);
  const double gain = std::max({a, b, 0.0});
  if (gain > kCompactionGainSpacings * Params.Spacing && RasteriseSheet(sheet)) {
    StampDrawings(SheetRaster, ResultSet, CurrentSheetHeight);
    kind->GapFillState = 1;
    SplitWholeSheet();
    return true;
  }
  ResultSet.Assign(before);
  return false;
}

std::list<ParaNest>::iterator ChooseNextPart(DataSmycky& region) {
  auto kind = PartKindAt(region.KindIndex);
  while (kind != PartKindList.end()) {
    if (!HasCopiesLeft(*kind) || kind->GapFillState == 2) {
      if (LowMemoryMode != 0) kind->FreeVariants();
      ++kind;
      continue;
    }
    if (region.Cells < static_cast<std::uint32_t>(kind->ObsahPARV)) {
      ++kind;
      continue;
    }
    const double short_side = kind->GetShortSide() * SheetRaster.Scale;
    const std::uint32_t width = static_cast<std::uint32_t>(region.XMax - region.XMin);
    const std::uint32_t height = static_cast<std::uint32_t>(region.YMax - region.YMin);
    if (short_side > static_cast<double>(std::min(width, height))) {
      ++kind;
      continue;
    }
    if (kind->VariantsPending != 0) {
      (void)kind->BuildVariants(SheetSetWidth(), SheetSetHeight(), Params.Spacing, 0);
    }
    break;
  }
  region.KindIndex = PartKindIndex(kind);
  if (LowMemoryMode == 0) return kind;
  if (!FreeRegionList.empty()) {
    const std::uint32_t largest = FreeRegionList.front().Cells;
    for (ParaNest& other : PartKindList) {
      if (other.VariantsPending == 0 && static_cast<std::uint32_t>(other.ObsahPARV) > largest) {
        other.FreeVariants();
      }
    }
  }
  if (RasterBytesHeld < RasterMemoryBudget / 2 && LowMemoryMode == 1) {
    auto walk = kind;
    for (; walk != PartKindList.end(); ++walk) {
      if (!HasCopiesLeft(*walk)) walk->Bl = 1;
      if (walk->Bl == 0) {
        (void)walk->BuildVariants(SheetSetWidth(), SheetSetHeight(), Params.Spacing, 0);
      }
      if (RasterBytesHeld > RasterMemoryBudget) break;
    }
    LowMemoryMode = walk == PartKindList.end() ? 2 : 1;
  }
  return kind;
}

void NewNest::StampOccupied(double sheet_height) {
  if (!ResultSet.LoadFile(Params.OccupiedPath.data())) {
    ResultSet.Reset();
    return;
  }
  (void)DropNonFiniteDrawings(ResultSet, "occupied area");
  for (Vykres& d : ResultSet.Drawings) d.Tag = kOccupiedAreaTag;
  StampDrawings(*this, ResultSet, sheet_height);
}

void RunRasterSheetLoop() {
  // The raster cannot be made below a spacing of 3: no sheet is visited (repeating the pass would
  // never end).
  if (!SpacingAllowsRaster(Params.Spacing)) {
    char spacing[32];
    (void)std::snprintf(spacing, sizeof spacing, "%g", Params.Spacing);
    platform::ReportLine(std::string("the spacing ") + spacing +
                         " is below 3 drawing units, finer than the raster can be made: nothing "
                         "is nested");
    return;
  }
  std::int32_t failures = 0;
  auto sheet = SheetSet.Begin();
  while (sheet != SheetSet.End()) {
    if (PartSet.Count() == 0) return;
    for (ParaNest& kind : PartKindList) kind.GapFillState = 0;

    BoundsOfSheet(sheet);
    if (SheetSet.xxsv != 0.0 || SheetSet.yysv != 0.0) {
      SheetSet.Translate(-SheetSet.xxsv, -SheetSet.yysv, true);
      BoundsOfSheet(sheet);
    }
    CurrentSheetWidth = RoundToInt(SheetSet.xxhv);
    CurrentSheetHeight = RoundToInt(SheetSet.yyhv);

    ElementList outline;
    SheetSet.DecodeToElements(sheet, sheet, outline);
    outline.RemoveSeparators();
    // Compaction pushes toward the axis box of the sheet: a rectangle at an angle does not count.
    const bool rectangular = outline.IsRightRectangle() && IsAxisParallel(outline);

    SheetSet.AddKusu(sheet, -1);
    ResultSet.Reset();

    if (RasteriseSheet(sheet)) {
      if (Params.UseOccupied == 1) SheetRaster.StampOccupied(SheetSet.yyhv);
      SplitWholeSheet();
    } else {
      platform::ReportLine("sheet \"" + SheetSet.GetJmeno(sheet) + "\" (" +
                           std::to_string(CurrentSheetWidth) + " x " +
                           std::to_string(CurrentSheetHeight) +
                           ") is too large for the raster at this spacing, or has no outline: "
                           "nothing is nested on it");
      FreeRegionList.clear();
    }

    bool take_new_region = true;
    while (!FreeRegionList.empty()) {
      DataSmycky* region = &FreeRegionList.back();
      if (take_new_region) {
        (void)SheetRaster.RestrictToRegion(*region);
        if (ChooseNextPart(*region) == PartKindList.end()) {
          DropLastRegion();
          continue;
        }
        take_new_region = false;
      }
      auto kind = PartKindOfRegion(*region);
      if (kind == PartKindList.end()) {
        DropLastRegion();
        take_new_region = true;
        continue;
      }

      bool placed = FillRegionGap(*region);
      if (!placed && kind->Vyrobit - kind->Hotovo >= 2 &&
          2u * static_cast<std::uint32_t>(kind->ObsahPARV) < region->Cells &&
          region->Status != kRegionExamined) {
        placed = SheetRaster.FillSheetWithArray(*region, *sheet);
      }
      if (!placed) placed = PlaceNextPart(SheetRaster, *region);

      if (placed) {
        (void)SheetRaster.FindFreeRegions(FreeRegionList.end() - 1, FreeRegionList);
        SheetRaster.RestoreOutsideRegion();
        take_new_region = true;
        failures = -1;
        continue;
      }

      ++failures;
      if (rectangular && HasCopiesLeft(*kind) && FreeRegionList.size() == 1 && failures < 2) {
        if (TryCompaction(failures, sheet, kind)) {
          take_new_region = true;
          continue;
        }
        if (failures == 0) continue;
      }

      // Failure tail: move the region on to its next kind.
      region = &FreeRegionList.back();
      if (FreeRegionList.size() == 1 && LowMemoryMode != 0) kind->FreeVariants();
      do {
        region->KindIndex += 1;
        kind = PartKindOfRegion(*region);
        if (FreeRegionList.size() == 1) {
          region->Status = 0;
          region->RemnantX0 = region->RemnantY0 = region->RemnantX1 = region->RemnantY1 = 0;
          region->RemnantCells = 0;
          region->Corner = 0;
          SheetRaster.FindCornerRemnant(*region);
          take_new_region = true;
        }
        if (kind != PartKindList.end() && kind->VariantsPending != 0) {
          (void)kind->BuildVariants(SheetSetWidth(), SheetSetHeight(), Params.Spacing, 0);
        }
      } while (kind != PartKindList.end() && !HasCopiesLeft(*kind));
      if (kind == PartKindList.end()) {
        DropLastRegion();
        take_new_region = true;
      }
      if (LowMemoryMode != 0) {
        for (ParaNest& other : PartKindList) {
          if (other.Vyrobit == other.Hotovo) other.FreeVariants();
        }
      }
    }

    if (ResultSet.Count() == 0) {
      ++sheet;
    } else {
      WritePlan(sheet);
      if (sheet->Header.Kusu == 0) ++sheet;
      if (LowMemoryMode != 0 && sheet != SheetSet.End()) LowMemoryReset(sheet);
    }
  }
}
