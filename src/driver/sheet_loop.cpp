// The raster sheet loop: every sheet nested in passes, each pass filling the free regions of the
// sheet raster smallest first and ending with one sheet plan appended to the result file.
#include "driver/sheet_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "driver/prepare.h"
#include "driver/process.h"
#include "driver/sheet_loop_internal.h"
#include "files/drawing_set_file.h"
#include "files/normalise.h"
#include "files/result_writer.h"
#include "files/settings.h"
#include "files/text_utils.h"
#include "geometry/compaction.h"
#include "platform/heap_shortage.h"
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

// Copies are left while Hotovo is below Vyrobit, also where the loop only asks whether a kind's
// copies are all placed: a count below 0 asks for no copy, so such a kind is neither chosen nor
// kept waiting for a region.
bool HasCopiesLeft(const ParaNest& kind) { return kind.Vyrobit - kind.Hotovo > 0; }
// Frees the kind's variants where it holds some. A kind marked to be built holds none: freeing
// it again would only take the build lock, for each of thousands of kinds at every failure.
void FreeHeldVariants(ParaNest& kind) noexcept {
  if (kind.VariantsPending != 0) return;
  kind.FreeVariants();
}
// Whether the closing lines name the kind's copies left: not a kind already named as left out
// for want of its rasters, unless a later build placed some of it after all.
bool CopiesLeftToName(const ParaNest& kind) {
  return HasCopiesLeft(kind) && (kind.Hotovo != 0 || !kind.NamedAsLeftOut());
}
// Whether the kind, none of whose copies was placed, failed its last build short of memory:
// its closing line names that instead of the sheets' room.
bool LeftOutUnbuilt(const ParaNest& kind) {
  return kind.Hotovo == 0 && !kind.UntoldUnbuiltLine().empty();
}

// The sheet's bounds alone, absolute.
void BoundsOfSheet(NestRun& run, VykresSet::Iterator sheet) {
  run.SheetSet.ComputeBounds(sheet, std::next(sheet), 0, false);
}

double SheetSetWidth(const NestRun& run) { return run.SheetSet.xxhv - run.SheetSet.xxsv; }
double SheetSetHeight(const NestRun& run) { return run.SheetSet.yyhv - run.SheetSet.yysv; }

// The part rasters that stamping the occupied area keeps for the drawings after them.
constexpr std::size_t kOccupiedStampRasters = 16;

// Rasterises every drawing of the set as a part and writes it into the raster at its place on a
// sheet of height h: the occupied-area drawings and the placed drawings after a compaction.
// Copies of one part in one orientation share their raster wherever they rasterise alike, within
// one stamping and from one to the next (parts keeps the rasters). False when a drawing with an
// outline could not be rasterised (parts tells whether memory ran short): the raster then lacks
// it, and nothing more may be placed by it.
bool StampDrawings(double spacing, NewNest& raster, VykresSet& set, double h,
                   StampRasterCache& parts) {
  set.UpdateDrawingBounds();
  for (auto it = set.Begin(); it != set.End(); ++it) {
    const NewNest* part = parts.Get(spacing, set, it, 1);
    if (part == nullptr) {
      if (HasOutline(*it)) return false;
      continue;
    }
    const std::int32_t column = RoundToInt(raster.Scale * it->xsv) - RasterBorderCells;
    const std::int32_t row = RoundToInt((h - it->yhv) * raster.Scale - RasterBorderCells);
    raster.StampPart(column, row, *part);
  }
  return true;
}

// Rasterises the current sheet into SheetRaster and counts its free cells.
bool RasteriseSheet(NestRun& run, VykresSet::Iterator sheet) {
  std::int32_t free_cells = 0;
  if (!run.KeptSheetRaster.Rasterise(run.SheetRaster, run.Params.Spacing, run.SheetSet, sheet,
                                     free_cells)) {
    return false;
  }
  run.SheetRaster.Bob = free_cells;
  sheet->Header.SecondCount = free_cells;
  return true;
}

bool SplitWholeSheet(NestRun& run) {
  run.FreeRegionList.clear();
  return run.SheetRaster.FindFreeRegions(run.FreeRegionList.end(), run.FreeRegionList,
                                         run.SmallestPartCells);
}

// Drops the last region: its cells stay occupied for the rest of the pass.
void DropLastRegion(NestRun& run) {
  run.SheetRaster.Bitmap.Fill(0xFFFFFFFFu);
  run.SheetRaster.RestoreOutsideRegion();
  run.FreeRegionList.pop_back();
}

// Whether the plan holds a part. The occupied-area drawings alone are nothing to cut: a plan
// of them only would stand for a sheet that is not used.
bool PlanHoldsAPart(const NestRun& run) {
  return std::any_of(run.ResultSet.Drawings.begin(), run.ResultSet.Drawings.end(),
                     [](const Vykres& d) { return !IsOccupiedArea(d); });
}

void WritePlan(NestRun& run, VykresSet::Iterator sheet) {
  SumTotals(run.ResultSet);
  double x = 0.0;
  double y = 0.0;
  run.ResultSet.GetStartPoint(run.ResultSet.Begin(), x, y);
  run.ResultSet.Wx = x;
  run.ResultSet.Wy = y;
  {
    CfgRecord settings;
    settings.Load(run.LanguageIndex, run.SettingsDirectory);
    (void)NormalizeHeader(run.ResultSet, settings, false);
  }
  run.ResultSet.Header.Sestava = 1;
  run.ResultSet.ClearStopka();
  (void)AppendSheetPlan(ResultRunOf(run), run.ResultSet, 1, run.Params.ResultPath.data(), *sheet);
}

}  // namespace

void LowMemoryReset(NestRun& run, VykresSet::Iterator sheet) {
  for (ParaNest& kind : run.PartKindList) FreeHeldVariants(kind);
  run.LowMemoryMode = LowMemory::kNormal;
  BoundsOfSheet(run, sheet);
  for (ParaNest& kind : run.PartKindList) {
    // Past the budget a build ahead of need only measures the kind again, and every kind left
    // would be rasterised once more after every plan for measures it holds already: the rest
    // keep theirs and are built when they are chosen.
    if (run.LowMemoryMode == LowMemory::kOverBudget) break;
    if (HasCopiesLeft(kind)) {
      (void)kind.BuildVariants(run.Raster, SheetSetWidth(run), SheetSetHeight(run),
                               run.Params.Spacing, VariantBuild::kAhead);
    }
  }
}

// The compaction retry after a failed placement; true when the sheet raster was rebuilt.
bool TryCompaction(NestRun& run, std::int32_t failures, VykresSet::Iterator sheet,
                   const PartKinds::iterator& kind) {
  VykresSet before;
  // A compaction that cannot get its memory leaves the plan as it was before it.
  if (!platform::RunWithinMemory([&] { before.Assign(run.ResultSet); })) {
    run.Raster.Workers.NoteOutOfMemory();
    return false;
  }
  const CompactDirection first = failures == 0 ? kCompactTowardLeft : kCompactTowardBottom;
  const CompactDirection second = failures == 0 ? kCompactTowardTop : kCompactTowardLeft;
  double a = 0.0;
  double b = 0.0;
  if (!platform::RunWithinMemory([&] {
        a = CompactDrawings(run.ResultSet, first, run.Params.Spacing, run.Params.EdgeDistance,
                            run.CurrentSheetWidth, run.CurrentSheetHeight, IsOccupiedArea);
        b = CompactDrawings(run.ResultSet, second, run.Params.Spacing, run.Params.EdgeDistance,
                            run.CurrentSheetWidth, run.CurrentSheetHeight, IsOccupiedArea);
      })) {
    // The saved set is taken back without a copy: the copy is what memory may lack.
    run.ResultSet.Drawings.swap(before.Drawings);
    run.ResultSet.Header = before.Header;
    run.ResultSet.xxsv = before.xxsv;
    run.ResultSet.yysv = before.yysv;
    run.ResultSet.xxhv = before.xxhv;
    run.ResultSet.yyhv = before.yyhv;
    run.ResultSet.Wx = before.Wx;
    run.ResultSet.Wy = before.Wy;
    run.Raster.Workers.NoteOutOfMemory();
    return false;
  }
  const double gain = std::max({a, b, 0.0});
  if (gain > kCompactionGainSpacings * run.Params.Spacing) {
    if (!RasteriseSheet(run, sheet)) {
      // The sheet was rasterised at the start of the pass, so only memory fails it here, and the
      // raster it was is gone: placing on by what is left would lay parts over the plan. The plan
      // stands as pushed and the pass ends.
      run.Raster.Workers.NoteOutOfMemory();
      run.FreeRegionList.clear();
      return true;
    }
    if (!StampDrawings(run.Params.Spacing, run.SheetRaster, run.ResultSet, run.CurrentSheetHeight,
                       run.KeptStampRasters)) {
      // Every drawing of the plan was rasterised when it was placed: only memory keeps one out
      // of the new raster. The plan stands as pushed and the pass ends, as no part may be placed
      // over the one the raster lacks.
      run.Raster.Workers.NoteOutOfMemory();
      run.FreeRegionList.clear();
      return true;
    }
    kind->GapFillState = GapFillStage::kLastTry;
    SplitWholeSheet(run);
    return true;
  }
  run.ResultSet.Assign(before);
  return false;
}

PartKinds::iterator ChooseNextPart(NestRun& run, DataSmycky& region) {
  auto kind = PartKindAt(run.PartKindList, region.KindIndex);
  while (kind != run.PartKindList.end()) {
    if (!HasCopiesLeft(*kind) || kind->GapFillState == GapFillStage::kExhausted) {
      if (run.LowMemoryMode != LowMemory::kNormal) FreeHeldVariants(*kind);
      ++kind;
      continue;
    }
    if (region.Cells < static_cast<std::uint32_t>(kind->ObsahPARV)) {
      ++kind;
      continue;
    }
    const double short_side = kind->GetShortSide() * run.SheetRaster.Scale;
    const std::uint32_t width = static_cast<std::uint32_t>(region.XMax - region.XMin);
    const std::uint32_t height = static_cast<std::uint32_t>(region.YMax - region.YMin);
    if (short_side > static_cast<double>(std::min(width, height))) {
      ++kind;
      continue;
    }
    if (kind->VariantsPending != 0) {
      (void)kind->BuildVariants(run.Raster, SheetSetWidth(run), SheetSetHeight(run),
                                run.Params.Spacing, VariantBuild::kNeeded);
    }
    break;
  }
  region.KindIndex = PartKindIndex(run.PartKindList, kind);
  if (run.LowMemoryMode == LowMemory::kNormal) return kind;
  // Kinds larger than the largest region left are freed: none of them can be placed now.
  std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
  if (!run.FreeRegionList.empty()) {
    largest = run.FreeRegionList.front().Cells;
    for (ParaNest& other : run.PartKindList) {
      if (other.VariantsPending == 0 && static_cast<std::uint32_t>(other.ObsahPARV) > largest) {
        other.FreeVariants();
      }
    }
  }
  if (run.RasterBytesHeld < run.RasterMemoryBudget / 2 &&
      run.LowMemoryMode == LowMemory::kOverBudget) {
    auto walk = kind;
    for (; walk != run.PartKindList.end(); ++walk) {
      if (!HasCopiesLeft(*walk)) walk->Bl = Blocking::kBlocked;
      // A kind too large for every region left is not built: the next choice would free it
      // again, and the walk would build it again, for as long as the sheet lasts. It is built
      // when it is chosen for a region that can take it.
      if (walk->Bl == Blocking::kOpen && static_cast<std::uint32_t>(walk->ObsahPARV) <= largest) {
        (void)walk->BuildVariants(run.Raster, SheetSetWidth(run), SheetSetHeight(run),
                                  run.Params.Spacing, VariantBuild::kNeeded);
      }
      if (run.RasterBytesHeld > run.RasterMemoryBudget) break;
    }
    // Every variant is booked as it is built and one that would pass the budget is given back,
    // so a build that reaches the budget leaves the bytes within it: a walk that got to the end
    // has every remaining kind that a region left can take built within the budget (the
    // orientations left out are reported), which is what mode 2 stands for, and it is kept even
    // when a build was cut short there.
    run.LowMemoryMode =
        walk == run.PartKindList.end() ? LowMemory::kRebuiltWithinBudget : LowMemory::kOverBudget;
  }
  return kind;
}

bool StampOccupied(NewNest& sheet_raster, RasterRun& run, const VykresSet& occupied,
                   double sheet_height) {
  run.ResultSet.Assign(occupied);
  if (run.ResultSet.Drawings.empty()) return true;
  StampRasterCache parts(kOccupiedStampRasters);
  if (StampDrawings(run.Spacing, sheet_raster, run.ResultSet, sheet_height, parts)) return true;
  if (parts.ShortOfMemory()) run.Workers.NoteOutOfMemory();
  return false;
}

namespace {

// The start of a sheet pass: the sheet moved to the origin, its size, one copy taken and the
// result emptied. Returns the rectangular-sheet flag.
bool StartSheetPass(NestRun& run, VykresSet::Iterator sheet) {
  for (ParaNest& kind : run.PartKindList) kind.GapFillState = GapFillStage::kNormal;

  BoundsOfSheet(run, sheet);
  if (run.SheetSet.xxsv != 0.0 || run.SheetSet.yysv != 0.0) {
    run.SheetSet.Translate(-run.SheetSet.xxsv, -run.SheetSet.yysv, true);
    BoundsOfSheet(run, sheet);
  }
  run.CurrentSheetWidth = RoundToInt(run.SheetSet.xxhv);
  run.CurrentSheetHeight = RoundToInt(run.SheetSet.yyhv);

  // Compaction pushes toward the axis box of the sheet: a rectangle at an angle does not count.
  const bool rectangular = SheetIsRectangle(*sheet, SheetTurn::kAlongAxes);

  run.SheetSet.AddKusu(sheet, -1);
  run.ResultSet.Reset();
  return rectangular;
}

// The sheet raster, the occupied area stamped into it, and its free regions. False when the sheet
// offers no raster to place on (said).
bool RasteriseAndFindRegions(NestRun& run, VykresSet::Iterator sheet) {
  if (RasteriseSheet(run, sheet)) {
    if (run.Params.UseOccupied == 1 &&
        !StampOccupied(run.SheetRaster, run.Raster, run.Occupied, run.SheetSet.yyhv)) {
      // Parts placed where the raster lacks the occupied area could lie over it.
      platform::ReportLine("the occupied area cannot be written into the raster of sheet \"" +
                           run.SheetSet.GetJmeno(sheet) +
                           "\" (too large for the raster, or memory ran out): nothing is "
                           "nested on it");
      run.FreeRegionList.clear();
      return false;
    }
    SplitWholeSheet(run);
    return true;
  } else {
    platform::ReportLine("sheet \"" + run.SheetSet.GetJmeno(sheet) + "\" (" +
                         std::to_string(run.CurrentSheetWidth) + " x " +
                         std::to_string(run.CurrentSheetHeight) +
                         ") is too large for the raster at this spacing, or has no outline: "
                         "nothing is nested on it");
    run.FreeRegionList.clear();
  }
  return false;
}

// The gap fill, the array fill and the single placement, in turn; true when one placed.
bool PlaceInRegion(NestRun& run, DataSmycky& region, const PartKinds::iterator& kind,
                   VykresSet::Iterator sheet) {
  bool placed = FillRegionGap(run.Raster, region);
  if (!placed && kind->Vyrobit - kind->Hotovo >= 2 &&
      2u * static_cast<std::uint32_t>(kind->ObsahPARV) < region.Cells &&
      region.Status != RegionStatus::kExamined) {
    placed = run.SheetRaster.FillSheetWithArray(run.Raster, region, *sheet);
  }
  if (!placed) placed = PlaceNextPart(run.Raster, run.SheetRaster, region);
  return placed;
}

// Failure tail: move the region on to its next kind.
void RunFailureTail(NestRun& run, PartKinds::iterator kind, bool& take_new_region) {
  DataSmycky* region = &run.FreeRegionList.back();
  if (run.FreeRegionList.size() == 1 && run.LowMemoryMode != LowMemory::kNormal)
    kind->FreeVariants();
  do {
    region->KindIndex += 1;
    kind = PartKindOfRegion(run.PartKindList, *region);
    if (run.FreeRegionList.size() == 1) {
      region->Status = RegionStatus::kNotExamined;
      region->RemnantX0 = region->RemnantY0 = region->RemnantX1 = region->RemnantY1 = 0;
      region->RemnantCells = 0;
      region->Corner = 0;
      run.SheetRaster.FindCornerRemnant(*region);
      take_new_region = true;
    }
    // Only a kind that the region takes next without a choice is built here. A kind with no
    // copies left is passed over unbuilt: short of memory its variants were freed, and a build
    // would only rasterise it for the freeing below, once for every kind passed over at every
    // failure (a run of thousands of kinds did little else). With one region the next kind is
    // chosen afresh, and the choice builds the kind it takes, not one it passes over.
    if (!take_new_region && kind != run.PartKindList.end() && HasCopiesLeft(*kind) &&
        kind->VariantsPending != 0) {
      (void)kind->BuildVariants(run.Raster, SheetSetWidth(run), SheetSetHeight(run),
                                run.Params.Spacing, VariantBuild::kNeeded);
    }
  } while (kind != run.PartKindList.end() && !HasCopiesLeft(*kind));
  if (kind == run.PartKindList.end()) {
    DropLastRegion(run);
    take_new_region = true;
  }
  if (run.LowMemoryMode != LowMemory::kNormal) {
    for (ParaNest& other : run.PartKindList) {
      if (other.Vyrobit == other.Hotovo) FreeHeldVariants(other);
    }
  }
}

// The end of a sheet pass: the plan written when a part was placed, and the sheet advanced once
// it has no copies left; a pass that placed no part writes no plan (also when the plan would
// hold the occupied area) and goes on to the next sheet. written tells once the plan's write
// has returned.
void EndSheetPass(NestRun& run, VykresSet::Iterator& sheet, bool& written) {
  if (!PlanHoldsAPart(run)) {
    ++sheet;
  } else {
    WritePlan(run, sheet);
    written = true;
    if (sheet->Header.Kusu == 0) ++sheet;
    if (run.LowMemoryMode != LowMemory::kNormal && sheet != run.SheetSet.End())
      LowMemoryReset(run, sheet);
  }
}

// The run's one line on a shortage of memory, and, when the run ended early for it, one line
// for every part with copies that were not placed.
void ReportMemoryShortage(NestRun& run, bool cut_short) {
  SayMemoryRanOut([&] {
    if (!cut_short) {
      platform::ReportLine(
          "memory ran out during the run: some searches, look-aheads or fills went without the "
          "memory they needed, so the plans may hold fewer parts or be less dense than with "
          "more memory");
      return;
    }
    platform::ReportLine(
        "memory ran out: the run ends after the sheet plans written so far, and the parts not "
        "yet placed are left out");
    for (const ParaNest& kind : run.PartKindList) {
      if (!HasCopiesLeft(kind)) continue;
      platform::ReportLine("part \"" + kind.Jmeno +
                           "\": " + std::to_string(kind.Vyrobit - kind.Hotovo) + " of its " +
                           std::to_string(kind.Vyrobit) + " copies are not placed: memory ran out");
    }
  });
}

}  // namespace

void SayNothingPlaced(const NestRun& run, const std::string& mode, const std::string& how,
                      bool beside_occupied) {
  std::int64_t parts = 0;
  std::int64_t copies = 0;
  for (const ParaNest& kind : run.PartKindList) {
    if (!CopiesLeftToName(kind)) continue;
    if (LeftOutUnbuilt(kind)) {
      platform::ReportLine(kind.UntoldUnbuiltLine());
      continue;
    }
    ++parts;
    copies += std::int64_t{kind.Vyrobit} - kind.Hotovo;
  }
  if (parts == 0) return;
  std::string line = mode + " placed no part: " + std::to_string(parts) +
                     (parts == 1 ? " part" : " parts") + " with " + std::to_string(copies) +
                     (copies == 1 ? " copy" : " copies") + " left found no room on any sheet" + how;
  if (beside_occupied) line += " beside the occupied area, which is kept free";
  line += "; no plan is written";
  platform::ReportLine(line);
}

void SayCopiesLeft(const NestRun& run, const std::string& mode_words) {
  std::size_t named = 0;
  for (const ParaNest& kind : run.PartKindList) {
    if (!CopiesLeftToName(kind)) continue;
    // Each kind left out for its rasters is named, as it would have been when its build failed.
    if (LeftOutUnbuilt(kind)) {
      platform::ReportLine(kind.UntoldUnbuiltLine());
      continue;
    }
    if (++named > kMostPartsWithCopiesLeftNamed) continue;
    platform::ReportLine("part \"" + kind.Jmeno +
                         "\": " + std::to_string(std::int64_t{kind.Vyrobit} - kind.Hotovo) +
                         " of its " + std::to_string(kind.Vyrobit) +
                         " copies are not placed: the sheets took no more of them" + mode_words);
  }
  if (named > kMostPartsWithCopiesLeftNamed) {
    platform::ReportLine(std::to_string(named - kMostPartsWithCopiesLeftNamed) +
                         " more parts have copies that are not placed: the sheets took no more "
                         "of them");
  }
}

const RegionLoopSteps& DefaultRegionLoopSteps() {
  static const RegionLoopSteps steps{PlaceInRegion, TryCompaction, RunFailureTail};
  return steps;
}

// The region loop: the smallest free region is filled with a kind until no region is left.
void RunRegionLoop(NestRun& run, VykresSet::Iterator sheet, bool rectangular,
                   std::int32_t& failures, const RegionLoopSteps& steps) {
  bool take_new_region = true;
  while (!run.FreeRegionList.empty()) {
    DataSmycky* region = &run.FreeRegionList.back();
    if (take_new_region) {
      (void)run.SheetRaster.RestrictToRegion(*region);
      if (ChooseNextPart(run, *region) == run.PartKindList.end()) {
        DropLastRegion(run);
        continue;
      }
      take_new_region = false;
    }
    auto kind = PartKindOfRegion(run.PartKindList, *region);
    if (kind == run.PartKindList.end()) {
      DropLastRegion(run);
      take_new_region = true;
      continue;
    }

    if (steps.place(run, *region, kind, sheet)) {
      (void)run.SheetRaster.FindFreeRegions(run.FreeRegionList.end() - 1, run.FreeRegionList,
                                            run.SmallestPartCells);
      run.SheetRaster.RestoreOutsideRegion();
      take_new_region = true;
      failures = -1;
      continue;
    }

    ++failures;
    if (rectangular && HasCopiesLeft(*kind) && run.FreeRegionList.size() == 1 && failures < 2) {
      if (steps.compact(run, failures, sheet, kind)) {
        take_new_region = true;
        continue;
      }
      if (failures == 0) continue;
    }

    steps.tail(run, kind, take_new_region);
  }
}

bool RasterSpacingRefused(double spacing) {
  if (SpacingAllowsRaster(spacing)) return false;
  // Said with every digit it takes: 2.9999999 is not "3", which would pass.
  platform::ReportLine("the spacing " + NumberText(spacing) +
                       " is below 3 drawing units, finer than the raster can be made: nothing "
                       "is nested");
  return true;
}

void RunRasterSheetLoop(NestRun& run) {
  // The raster cannot be made below a spacing of 3: no sheet is visited (repeating the pass would
  // never end).
  if (RasterSpacingRefused(run.Params.Spacing)) return;
  std::int32_t failures = 0;
  bool cut_short = false;
  bool any_sheet_nested = false;
  bool any_plan = false;
  auto sheet = run.SheetSet.Begin();
  while (sheet != run.SheetSet.End()) {
    if (run.PartSet.Count() == 0) break;
    bool placing = false;
    bool pass_done = false;
    bool written = false;
    // A sheet pass is a task of its own. The raster engine meets a shortage of memory in its
    // workers, look-aheads, builds and fills itself and goes on with less; when the standard
    // library cannot get memory for the pass itself (std::bad_alloc), the parts placed so far
    // make the sheet's plan, each of them placed whole and written into the raster, and the run
    // ends there.
    const bool within = platform::RunWithinMemory([&] {
      const bool rectangular = StartSheetPass(run, sheet);
      placing = true;
      if (RasteriseAndFindRegions(run, sheet)) any_sheet_nested = true;
      RunRegionLoop(run, sheet, rectangular, failures, DefaultRegionLoopSteps());
      pass_done = true;
      EndSheetPass(run, sheet, written);
      if (written) any_plan = true;
    });
    if (!within) {
      cut_short = true;
      run.Raster.Workers.NoteOutOfMemory();
      if (placing && !pass_done && PlanHoldsAPart(run)) {
        written = platform::RunWithinMemory([&] { WritePlan(run, sheet); });
      }
      if (placing && !written && PlanHoldsAPart(run)) {
        (void)platform::RunWithinMemory([&] {
          platform::ReportLine("the sheet plan of sheet \"" + run.SheetSet.GetJmeno(sheet) +
                               "\" could not be made: memory ran out; the plan is lost");
        });
      }
      break;
    }
  }
  if (run.Raster.Workers.RanOutOfMemory()) ReportMemoryShortage(run, cut_short);
  if (!cut_short && any_sheet_nested && !any_plan) {
    SayNothingPlaced(run, "the raster mode", "", !run.Occupied.Drawings.empty());
  }
  // Copies the sheets had no room for are said as the rectangle-fit mode says them; a run cut
  // short has named them with its memory line.
  if (!cut_short && any_plan) SayCopiesLeft(run, "");
}
