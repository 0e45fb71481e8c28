// The rectangle-fit mode: blocks of copies made on trial rasters, arranged by the fitting
// library, filled up by the raster engine and written as sheet plans.
#include "driver/rect_fit_mode.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "contour/element_list.h"
#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "driver/prepare.h"
#include "driver/rect_fit_internal.h"
#include "driver/result_guard.h"
#include "driver/sheet_loop.h"
#include "files/drawing_set_file.h"
#include "files/record_file.h"
#include "files/result_writer.h"
#include "geometry/compaction.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "raster/patterns.h"
#include "raster/placement_dispatch.h"

namespace {

using KindIterator = PartKinds::iterator;

// The best count and extent a window has to beat at first.
constexpr std::int32_t kNoBestCount = INT32_MAX;
constexpr double kNoBestDensity = 1e30;

// ---- Boxes and moves ----

// The absolute box of all drawings of a set (left in the set's box fields too); false for a set
// without drawings or without geometry.
bool AbsoluteBox(VykresSet& set, GeometryBox& box) {
  if (set.Drawings.empty()) return false;
  set.ComputeBounds(set.Begin(), set.End(), 0, false);
  box = GeometryBox{set.xxsv, set.yysv, set.xxhv, set.yyhv};
  return box.xmin <= box.xmax && box.ymin <= box.ymax;
}

// Moves the set so that its box starts at (x, y).
void MoveBoxTo(VykresSet& set, double x, double y) {
  GeometryBox box;
  if (!AbsoluteBox(set, box)) return;
  set.Translate(x - box.xmin, y - box.ymin, true);
}

// The absolute box of one drawing of a set, from its stream.
bool DrawingBox(const Vykres& drawing, GeometryBox& box) {
  VykresSet one;
  one.AddDrawing(drawing);
  return AbsoluteBox(one, box);
}

// ---- Sheets ----

// Moves SheetSet so that the sheet's box starts at (0, 0); SheetSet's bounds then hold that box.
void MoveSheetToOrigin(NestRun& run, VykresSet::Iterator sheet) {
  const VykresSet::Iterator next = std::next(sheet);
  run.SheetSet.ComputeBounds(sheet, next, 0, false);
  if (run.SheetSet.xxsv != 0.0 || run.SheetSet.yysv != 0.0) {
    run.SheetSet.Translate(-run.SheetSet.xxsv, -run.SheetSet.yysv, true);
    run.SheetSet.ComputeBounds(sheet, next, 0, false);
  }
}

// ---- Rasters ----

// Makes raster the sheet raster of a w x h rectangle.
bool RasteriseRectangle(double spacing, NewNest& raster, double w, double h) {
  VykresSet rectangle;
  MakeRectangleContour(w, h, rectangle);
  raster.Reset();
  return raster.Rasterise(spacing, rectangle, rectangle.Drawings.cbegin(), kSheetRasterKind, 0, 1);
}

// Writes a placed drawing into raster at the cell recorded in its Start and Konc. False when a
// drawing with an outline could not be rasterised (only memory does that to a placed drawing):
// the raster then lacks it, and nothing may be placed by it.
bool ToggleAtRecordedCell(double spacing, NewNest& raster, const VykresSet& set,
                          VykresSet::ConstIterator d) {
  NewNest part;
  if (!part.RasteriseForStamp(spacing, set, d, 1)) return !HasOutline(*d);
  // ORed, never XORed: the dilated rasters of neighbours may share a cell, which must stay
  // occupied.
  raster.StampPart(static_cast<std::int32_t>(d->Header.Start),
                   static_cast<std::int32_t>(d->Header.Konc), part);
  return true;
}

// Rebuilds raster from a w x h rectangle with every drawing of set at its recorded cell; false
// when a drawing could not be written into it (see ToggleAtRecordedCell). A rectangle that cannot
// be rasterised leaves the raster empty, which offers no room.
bool RebuildWindow(double spacing, NewNest& raster, double w, double h, const VykresSet& set) {
  if (!RasteriseRectangle(spacing, raster, w, h)) return true;
  for (auto d = set.Drawings.cbegin(); d != set.Drawings.cend(); ++d) {
    if (!ToggleAtRecordedCell(spacing, raster, set, d)) return false;
  }
  return true;
}

// ---- Kinds ----

std::int32_t CopiesLeft(const ParaNest& kind) noexcept {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{kind.Vyrobit} - kind.Hotovo, INT32_MIN, INT32_MAX));
}

void AddHotovo(ParaNest& kind, std::int64_t delta) noexcept {
  kind.Hotovo = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{kind.Hotovo} + delta, INT32_MIN, INT32_MAX));
}

bool KindMayTurn(const ParaNest& kind) noexcept {
  if (kind.Drawing.Drawings.empty()) return true;
  return RotationModeAllowsTurn(kind.Drawing.Drawings.front().Header.Stopka);
}

void FreeAllVariants(NestRun& run) noexcept {
  for (ParaNest& kind : run.PartKindList) kind.FreeVariants();
}

// Books count x drawings per kind of a block to its kinds (negative counts give copies back).
void BookBlock(NestRun& run, const std::vector<BlockKindCount>& kinds, std::int64_t count) {
  for (const BlockKindCount& k : kinds) {
    const KindIterator kind = PartKindAt(run.PartKindList, k.KindIndex);
    if (kind != run.PartKindList.end()) AddHotovo(*kind, count * k.Drawings);
  }
}

// The sides a sheet of w x h is offered to the library with at spacing g. The library's records
// hold 16-bit sides: false for a larger sheet, or one that leaves no room inside the spacing,
// which the mode does not nest.
bool RectFitSheetSides(double w, double h, double g, std::int32_t& sw, std::int32_t& sh) {
  sw = CeilWithTolerance(w - g);
  sh = CeilWithTolerance(h - g);
  return g > 0.0 && sw >= 1 && sh >= 1 && sw <= kRectFitMax16 && sh <= kRectFitMax16;
}

// Names every sheet the mode passes over; true when at least one sheet can be nested.
bool SayPassedOverSheets(const NestRun& run) {
  bool any = false;
  for (auto sheet = run.SheetSet.Drawings.cbegin(); sheet != run.SheetSet.Drawings.cend();
       ++sheet) {
    const double w = sheet->xhv - sheet->xsv;
    const double h = sheet->yhv - sheet->ysv;
    std::int32_t sw = 0;
    std::int32_t sh = 0;
    if (RectFitSheetSides(w, h, run.Params.Spacing, sw, sh)) {
      any = true;
      continue;
    }
    char size[64];
    (void)std::snprintf(size, sizeof size, "%g x %g", w, h);
    platform::ReportLine("sheet \"" + run.SheetSet.GetJmeno(sheet) + "\" (" + size +
                         ") is passed over: the rectangle-fit mode (DEPTH 0) takes sheets whose "
                         "sides less the spacing are 1 to " +
                         std::to_string(kRectFitMax16) + " units");
  }
  return any;
}

// ---- One pass over a sheet ----

// The best trial window of a kind.
struct BestWindow {
  int window = -1;
  double density = kNoBestDensity;
  std::int32_t count = kNoBestCount;
  std::int32_t extent = kNoBestCount;
  std::int32_t extent_x = 0;
  std::int32_t extent_y = 0;
  double w = 0.0;
  double h = 0.0;
};

// One reading of an arrangement of the library: its drawings pushed together beside the occupied
// area, the share of the sheet it covers, its box as laid and pushed, and the ids of the blocks
// that had a copy left out for the occupied area.
struct FitReading {
  VykresSet Fit;
  double U = 0.0;
  bool Placed = false;
  GeometryBox BoxAsLaid;
  GeometryBox Box;
  std::vector<std::int16_t> Dropped;
  // Whether a copy was kept that its boxes alone would have kept off the occupied area.
  bool KeptByOutline = false;
};

// The copies that reading an arrangement takes from the piece types and their blocks, kept so
// that a second reading of the same arrangement starts from where the first one did.
struct BlockCounts {
  std::vector<SWorkpieceInfo> Pieces;
  std::vector<std::pair<std::int32_t, std::int32_t>> Blocks;  // KusuTabule, first drawing's Kusu
};
BlockCounts CountsOf(const RectFitBlockList& blocks, const std::vector<SWorkpieceInfo>& pieces) {
  BlockCounts counts;
  counts.Pieces = pieces;
  counts.Blocks.reserve(blocks.size());
  for (const RectFitBlock& b : blocks) {
    const std::int32_t kusu = b.Set.Drawings.empty() ? 0 : b.Set.Drawings.front().Header.Kusu;
    counts.Blocks.emplace_back(b.Set.Header.KusuTabule, kusu);
  }
  return counts;
}
void RestoreCounts(const BlockCounts& counts, RectFitBlockList& blocks,
                   std::vector<SWorkpieceInfo>& pieces) {
  pieces = counts.Pieces;
  for (std::size_t i = 0; i < blocks.size() && i < counts.Blocks.size(); ++i) {
    blocks[i].Set.Header.KusuTabule = counts.Blocks[i].first;
    if (!blocks[i].Set.Drawings.empty()) {
      blocks[i].Set.Drawings.front().Header.Kusu = counts.Blocks[i].second;
    }
  }
}

// One pass over a sheet: the blocks (stage 1), their fit (stage 2) and the plan (stage 3). Every
// work object lives for the pass only.
class SheetPass {
 public:
  SheetPass(NestRun& run, NewNest& raster, VykresSet& block, VykresSet::Iterator sheet,
            SolveRectFitFn solve, const RectFitRunState& state)
      : run_(run),
        r_(raster),
        b_(block),
        sheet_(sheet),
        solve_(solve),
        state_(state),
        occupied_(state.Occupied) {}

  enum class Outcome { kNotRectangle, kPassedOver, kWrotePlan, kNothingPlaced };

  Outcome Run();

 private:
  // The sides of a kind's part along x and y in its trial windows, and the room the sheet gives
  // its windows along x and y.
  struct WindowFrame {
    double part_x = 0.0;
    double part_y = 0.0;
    double room_x = 0.0;
    double room_y = 0.0;
  };
  [[nodiscard]] WindowFrame FrameOf(const ParaNest& kind) const noexcept;

  // Stage 1.
  void MakeBlocks();
  // False when no window placed anything.
  bool FindBestWindow(const KindIterator& kind, BestWindow& best);
  // A block of two drawings that covers much of the sheet is continued along its row (or
  // column) with up to two more copies when that packs denser; w, h and the block change then.
  void ExtendRow(const KindIterator& kind, BestWindow& best, int direction, double& w, double& h);
  // Makes blocks of the kind from its best window until its copies run short; false when the
  // scan cannot go on (the library's id range is used up).
  bool MakeBlocksOfKind(const KindIterator& kind, double w, double h);
  // Stage 2: the accepted fit goes into fit_, the pieces as it left them into kept_.
  void FitBlocks(bool allow_rotate);
  // Stage 3.
  Outcome WriteResult();

  // How a placed copy of a block keeps the spacing from every occupied area, judged by the
  // outlines of its drawings and of the areas (a box that comes near is only where the test
  // starts: a clamp beside the notch of a part does not keep the part off the sheet), or by the
  // boxes alone.
  [[nodiscard]] ClampSpacing ClearOfOccupied(const VykresSet& copy, ClampJudge judge) const;
  // The kinds of the blocks in dropped (ids), largest cell area first: their copies are placed
  // first in the fill after the fit, before the smaller parts take the room.
  [[nodiscard]] std::vector<std::int32_t> KindsOfDroppedBlocks(
      const std::vector<std::int16_t>& dropped) const;
  // The box of the fit's part drawings, the occupied-area drawings left out; false without one.
  [[nodiscard]] bool PartsBox(VykresSet& fit, GeometryBox& box) const;
  // The most drawings of blocks a plan may take beside the occupied-area drawings.
  [[nodiscard]] std::size_t BlockRoom() const noexcept {
    const std::size_t held = occupied_.Drawings.size();
    return run_.MostPlanDrawings > held ? run_.MostPlanDrawings - held : 0;
  }

  [[nodiscard]] double Density(std::int32_t extent_x, std::int32_t extent_y, std::size_t n,
                               std::int32_t area) const noexcept {
    return BlockDensity(extent_x, extent_y, n, area, RasterBorderCells);
  }
  // A window side shrunk to the used extent of its cells.
  [[nodiscard]] double Shrunk(double side, std::int32_t extent) const noexcept {
    const double cells = static_cast<double>(RoundToInt(side * scale_));
    return side - (cells - extent - RasterBorderCells) / scale_;
  }

  NestRun& run_;
  NewNest& r_;
  VykresSet& b_;
  VykresSet::Iterator sheet_;
  SolveRectFitFn solve_;
  const RectFitRunState& state_;
  // The occupied-area drawings of the sheet (possibly none), and each with its box.
  const VykresSet& occupied_;
  std::vector<OccupiedOutline> occupied_outlines_;

  double g_ = 0.0;
  double scale_ = 0.0;
  double sheet_w_ = 0.0;
  double sheet_h_ = 0.0;
  double long_side_ = 0.0;
  double short_side_ = 0.0;
  std::int32_t sw_ = 0;
  std::int32_t sh_ = 0;

  std::array<NewNest, kRectFitWindows> trial_rasters_;
  std::array<VykresSet, kRectFitWindows> trial_sets_;
  NewNest r_copy_;
  VykresSet best_set_;
  std::vector<SWorkpieceInfo> pieces_;
  std::vector<SWorkpieceInfo> saved_pieces_;
  RectFitBlockList blocks_;
  std::int64_t copies_offered_ = 0;
  VykresSet fit_;
  std::vector<SWorkpieceInfo> kept_;
  // The ids of the blocks that the accepted fit had to leave out for the occupied area, and of
  // those that any call had to leave out.
  std::vector<std::int16_t> kept_dropped_;
  std::vector<std::int16_t> any_dropped_;
};

SheetPass::Outcome SheetPass::Run() {
  for (NewNest& trial : trial_rasters_) trial.Reset();
  for (ParaNest& kind : run_.PartKindList) kind.Bl = Blocking::kOpen;

  // The library is handed the sheet's box, which is the sheet only for a rectangle along the axes.
  if (!SheetIsRectangle(*sheet_, SheetTurn::kAlongAxes)) return Outcome::kNotRectangle;
  MoveSheetToOrigin(run_, sheet_);
  sheet_w_ = run_.SheetSet.xxhv - run_.SheetSet.xxsv;
  sheet_h_ = run_.SheetSet.yyhv - run_.SheetSet.yysv;
  run_.CurrentSheetWidth = RoundToInt(sheet_w_);
  run_.CurrentSheetHeight = RoundToInt(sheet_h_);
  long_side_ = std::max(sheet_w_, sheet_h_);
  short_side_ = std::min(sheet_w_, sheet_h_);
  g_ = run_.Params.Spacing;
  scale_ = RasterCellsPerUnit(g_);
  // The mode says before its first pass which sheets it passes over.
  if (!RectFitSheetSides(sheet_w_, sheet_h_, g_, sw_, sh_)) return Outcome::kPassedOver;
  occupied_outlines_ = OccupiedOutlinesOf(occupied_);

  bool allow_rotate = true;
  if (!run_.PartKindList.empty() && !KindMayTurn(run_.PartKindList.front())) allow_rotate = false;

  MakeBlocks();
  // Every block must allow the quarter turn, not only the first kind's.
  for (const RectFitBlock& block : blocks_) {
    if (!block.MayTurn) allow_rotate = false;
  }
  FitBlocks(allow_rotate);
  return WriteResult();
}

// ---- Stage 1: blocks ----

SheetPass::WindowFrame SheetPass::FrameOf(const ParaNest& kind) const noexcept {
  const NewNest& first = kind.Variants.front();
  const double x = first.XMax / scale_;
  const double y = first.YMax / scale_;
  // A kind that may turn is laid with its longer side along the sheet's longer side: the library
  // turns its blocks to the sheet. A block of a kind that may not turn is never turned, so its
  // part is laid as drawn and its windows keep within the sheet's own sides; laid along the
  // longer side, an upright part would fit no window and never be nested.
  if (KindMayTurn(kind)) {
    return WindowFrame{std::max(x, y), std::min(x, y), long_side_, short_side_};
  }
  return WindowFrame{x, y, sheet_w_, sheet_h_};
}

void SheetPass::MakeBlocks() {
  bool restart = true;
  while (restart) {
    restart = false;
    for (KindIterator kind = run_.PartKindList.begin(); kind != run_.PartKindList.end(); ++kind) {
      if (CopiesLeft(*kind) <= 0 || kind->Bl == Blocking::kBlocked) {
        if (run_.LowMemoryMode == LowMemory::kOverBudget && kind->Bl == Blocking::kOpen)
          kind->FreeVariants();
        continue;
      }
      if (kind->VariantsPending == 1) {
        (void)kind->BuildVariants(run_.Raster, run_.SheetSet.xxhv - run_.SheetSet.xxsv,
                                  run_.SheetSet.yyhv - run_.SheetSet.yysv, g_,
                                  VariantBuild::kNeeded);
      }
      // A kind without a usable first variant cannot form a block.
      if (kind->Variants.empty() || kind->Variants.front().Area <= 0) {
        kind->Bl = Blocking::kBlocked;
        continue;
      }
      const WindowFrame frame = FrameOf(*kind);
      if (frame.part_x > frame.room_x || frame.part_y > frame.room_y) {
        kind->Bl = Blocking::kBlocked;
        if (run_.LowMemoryMode == LowMemory::kOverBudget) kind->FreeVariants();
        continue;
      }
      BestWindow best;
      if (!FindBestWindow(kind, best)) {
        kind->Bl = Blocking::kBlocked;
        continue;
      }
      VykresSet& best_trial = trial_sets_[static_cast<std::size_t>(best.window)];
      best_trial.UpdateDrawingBounds();

      // Direction of the block: a pair standing side by side in a window meant for a row is a
      // column, and the other way round.
      int direction = best.window;
      if (best_trial.Count() == 2) {
        const Vykres& d0 = best_trial.Drawings.front();
        const Vykres& d1 = *std::next(best_trial.Drawings.begin());
        if (best.window == 0 && std::abs(d0.xsv - d1.xsv) <= kBlockEdgeTolerance) direction = 1;
        if (best.window == 1 && std::abs(d0.ysv - d1.ysv) <= kBlockEdgeTolerance) direction = 0;
      }

      double w = Shrunk(best.w, best.extent_x);
      double h = Shrunk(best.h, best.extent_y);
      // A window that lacks one of the block's drawings would let the gaps take parts over it.
      if (!RebuildWindow(g_, r_, w, h, best_trial)) {
        r_.Reset();
        kind->Bl = Blocking::kBlocked;
        for (NewNest& trial : trial_rasters_) trial.Reset();
        continue;
      }
      (void)r_copy_.CopyFrom(r_);
      best_set_.Assign(best_trial);
      b_.Assign(best_set_);
      if (!b_.Drawings.empty()) (void)b_.GetStartPoint(b_.Begin(), b_.Wx, b_.Wy);
      b_.UpdateDrawingBounds();
      r_.Scale = scale_;

      ExtendRow(kind, best, direction, w, h);

      const bool go_on = MakeBlocksOfKind(kind, w, h);
      for (NewNest& trial : trial_rasters_) trial.Reset();
      if (!go_on) return;
      restart = true;
      break;
    }
  }
}

bool SheetPass::FindBestWindow(const KindIterator& kind, BestWindow& best) {
  const std::int32_t area = kind->Variants.front().Area;
  const WindowFrame frame = FrameOf(*kind);
  // The window's factors go with the part's longer and shorter side, wherever they lie.
  const bool longer_along_x = frame.part_x >= frame.part_y;
  const std::int32_t kind_index = PartKindIndex(run_.PartKindList, kind);
  const int first_window = CopiesLeft(*kind) == 1 ? kRectFitWindows - 1 : 0;
  for (int w = first_window; w < kRectFitWindows; ++w) {
    const std::size_t i = static_cast<std::size_t>(w);
    const double factor_x = longer_along_x ? kWindowLongFactor[i] : kWindowShortFactor[i];
    const double factor_y = longer_along_x ? kWindowShortFactor[i] : kWindowLongFactor[i];
    const double win_w = std::min(frame.room_x, frame.part_x * factor_x) + 2.0 * g_;
    const double win_h = std::min(frame.room_y, frame.part_y * factor_y) + 2.0 * g_;
    NewNest& trial = trial_rasters_[i];
    VykresSet& trial_set = trial_sets_[i];
    trial_set.Reset();
    if (!RasteriseRectangle(g_, trial, win_w, win_h)) continue;
    FreeRegionVector regions;
    (void)trial.FindFreeRegions(regions.end(), regions, run_.SmallestPartCells);
    if (regions.empty()) continue;
    regions.front().KindIndex = kind_index;
    std::int32_t extent_x = 0;
    std::int32_t extent_y = 0;
    if (!PlaceAllCopies(run_.Raster, AllCopiesMode::kArrayTrial, trial, trial_set, regions.front(),
                        extent_x, extent_y))
      continue;
    if (trial_set.Drawings.empty()) continue;
    TagDrawingsFrom(trial_set, 0, kind_index);
    const std::size_t n = trial_set.Count();
    double density = Density(extent_x, extent_y, n, area);
    if (WindowGetsAllowance(w, best.window >= 0, density, best.density)) {
      GeometryBox box;
      double percent = 0.0;
      if (AbsoluteBox(trial_set, box)) {
        percent = box.Width() * box.Height() / (long_side_ * short_side_) * 100.0;
      }
      density -= WindowAllowance(percent);
    }
    const std::int32_t count = static_cast<std::int32_t>(n);
    const std::int32_t extent = std::max(extent_x, extent_y);
    if (WindowBeats(WindowScore{density, count, extent},
                    WindowScore{best.density, best.count, best.extent})) {
      best.window = w;
      best.density = density;
      best.count = count;
      best.extent = extent;
      best.extent_x = extent_x;
      best.extent_y = extent_y;
      best.w = win_w;
      best.h = win_h;
    }
  }
  return best.window >= 0;
}

void SheetPass::ExtendRow(const KindIterator& kind, BestWindow& best, int direction, double& w,
                          double& h) {
  if (b_.Count() != 2 || (best.window != 0 && best.window != 1)) return;
  if (direction != 0 && direction != 1) return;
  GeometryBox block_box;
  if (!AbsoluteBox(b_, block_box)) return;
  if (!(block_box.Width() * block_box.Height() >
        kRowExtensionMinShare * long_side_ * short_side_)) {
    return;
  }
  b_.UpdateDrawingBounds();
  const Vykres& d0 = b_.Drawings.front();
  const Vykres& d1 = *std::next(b_.Drawings.begin());
  const double w0 = d0.xhv - d0.xsv;
  const double h0 = d0.yhv - d0.ysv;
  const WindowFrame frame = FrameOf(*kind);
  double ext_w = 0.0;
  double ext_h = 0.0;
  if (direction == 0) {
    if (!(2.0 * w0 > w + g_)) return;
    ext_w = frame.room_x + 2.0 * g_;
    ext_h = h;
  } else {
    if (!(2.0 * h0 > h + g_)) return;
    ext_w = w;
    ext_h = frame.room_y + 2.0 * g_;
  }

  NewNest window;
  if (!RasteriseRectangle(g_, window, ext_w, ext_h)) return;
  for (auto d = b_.Drawings.cbegin(); d != b_.Drawings.cend(); ++d) {
    if (!ToggleAtRecordedCell(g_, window, b_, d)) return;
  }
  std::array<NewNest, 2> parts;
  std::array<GeometryBox, 2> boxes;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto d = std::next(b_.Drawings.cbegin(), static_cast<std::ptrdiff_t>(i));
    if (!parts[i].Rasterise(g_, b_, d, kPartRasterKind, 1, 1) || !DrawingBox(*d, boxes[i])) return;
  }

  VykresSet extension(b_);
  std::int32_t column =
      static_cast<std::int32_t>(direction == 0 ? d1.Header.Start : d0.Header.Start);
  std::int32_t row = static_cast<std::int32_t>(direction == 0 ? d0.Header.Konc : d1.Header.Konc);
  std::int32_t extent_x = best.extent_x;
  std::int32_t extent_y = best.extent_y;
  const double width_cells = ext_w * scale_;
  const double height_cells = ext_h * scale_;
  std::size_t t = 0;
  for (;;) {
    if (column >= width_cells || row >= height_cells) break;
    if (extension.Count() >= kRowExtensionMaxDrawings) break;
    if (static_cast<std::int64_t>(extension.Count()) + kind->Hotovo >= kind->Vyrobit) break;
    if (std::int64_t{row} + parts[t].BY > window.BY) break;
    if (window.PartFitsAt(parts[t], column, row)) {
      const Vykres& source = *std::next(b_.Drawings.cbegin(), static_cast<std::ptrdiff_t>(t));
      VykresSet copy;
      copy.AddDrawing(source);
      copy.SetKusu(copy.Begin(), 1);
      // The drawing position of the cell, as a placement commit converts it.
      const double x = column / scale_ + g_ / 2.0;
      const double y_top = run_.SheetSet.yyhv - row / scale_ - g_ / 2.0;
      copy.Translate(x - boxes[t].xmin, y_top - boxes[t].ymax, true);
      copy.Drawings.front().Header.Start = static_cast<std::uint32_t>(column);
      copy.Drawings.front().Header.Konc = static_cast<std::uint32_t>(row);
      extension.AddDrawing(copy.Drawings.front());
      window.StampPart(column, row, parts[t]);
      // The extents cover every drawing of the extension, not only the last one, so that the
      // window shrunk to them holds them all: the two drawings may stand in different
      // orientations, and measured by the last one alone an earlier one could reach past the
      // window that the block's gaps are filled in and its compaction is bounded by.
      extent_x = std::max(extent_x, parts[t].XMax + column);
      extent_y = std::max(extent_y, parts[t].YMax + row);
      t = 1 - t;
    }
    if (direction == 0) {
      ++column;
    } else {
      ++row;
    }
  }
  if (extension.Count() <= b_.Count()) return;
  const double density =
      Density(extent_x, extent_y, extension.Count(), kind->Variants.front().Area);
  if (!(density < best.density - kRowExtensionGain)) return;
  const double extended_w = Shrunk(ext_w, extent_x);
  const double extended_h = Shrunk(ext_h, extent_y);
  if (!RebuildWindow(g_, r_, extended_w, extended_h, extension)) {
    // The block stays as it was, in the window it had.
    if (!r_.CopyFrom(r_copy_)) r_.Reset();
    r_.Scale = scale_;
    return;
  }
  w = extended_w;
  h = extended_h;
  r_.Scale = scale_;
  // The repeats of the block restore the extended window, not the copy taken before the
  // extension: that one holds the narrower window with the first two drawings only, so the gap
  // fill of a repeat would put parts of the following kinds over the extension's drawings.
  (void)r_copy_.CopyFrom(r_);
  if (!extension.Drawings.empty()) {
    (void)extension.GetStartPoint(extension.Begin(), extension.Wx, extension.Wy);
  }
  extension.UpdateDrawingBounds();
  b_.Assign(extension);
  best_set_.Assign(extension);
  best.density = density;
  best.count = static_cast<std::int32_t>(extension.Count());
  best.extent_x = extent_x;
  best.extent_y = extent_y;
}

bool SheetPass::MakeBlocksOfKind(const KindIterator& kind, double w, double h) {
  const std::int32_t kind_index = PartKindIndex(run_.PartKindList, kind);
  for (;;) {
    // The library's ids and its total of copies bound the blocks of a pass.
    if (blocks_.size() >= static_cast<std::size_t>(kRectFitMax16)) return false;
    if (copies_offered_ >= kRectFitMaxCopies) return false;

    // Reservation of the block's own drawings, then its gaps filled with the following kinds.
    const std::vector<BlockKindCount> own = KindsOfDrawings(run_, b_);
    if (own.empty()) {
      kind->Bl = Blocking::kBlocked;
      return true;
    }
    BookBlock(run_, own, 1);
    FreeRegionVector regions;
    (void)r_.FindFreeRegions(regions.end(), regions, run_.SmallestPartCells);
    for (DataSmycky& region : regions) region.KindIndex = kind_index + 1;
    FillRegionsWithKinds(run_, r_, b_, regions);
    // The window raster is not rebuilt from the block here: nothing reads it again before it is
    // restored from its copy for the next repeat or rebuilt for the next kind's block.

    // Repeats: as many further copies of the whole block as every kind in it still has.
    const std::vector<BlockKindCount> kinds = KindsOfDrawings(run_, b_);
    // The count offered must fit the library's 16-bit field, and a kind already booked past its
    // copies gives no repeat: divided as an unsigned number it would give a huge one, booking
    // copies that do not exist.
    std::int64_t repeats = std::int64_t{kRectFitMax16} - 1;
    for (const BlockKindCount& k : kinds) {
      const KindIterator of = PartKindAt(run_.PartKindList, k.KindIndex);
      const std::int64_t left = of == run_.PartKindList.end() ? 0 : std::max(0, CopiesLeft(*of));
      repeats = std::min<std::int64_t>(repeats, left / std::max(1, k.Drawings));
    }
    repeats = std::min<std::int64_t>(repeats, kRectFitMaxCopies - copies_offered_ - 1);
    if (kinds.empty() || repeats < 0) repeats = 0;
    if (repeats >= 1) BookBlock(run_, kinds, repeats);
    b_.Header.KusuTabule = static_cast<std::int32_t>(repeats + 1);

    // Block geometry: moved in from the corner, in cut order, pushed together.
    MoveBoxTo(b_, g_, g_);
    b_.UpdateDrawingBounds();
    b_.SortCutOrder();
    const std::int32_t compact_w = CeilWithToleranceB(3.0 * g_ + w);
    const std::int32_t compact_h = CeilWithToleranceB(3.0 * g_ + h);
    const CompactDirection first_way = w > h ? kCompactTowardLeft : kCompactTowardBottom;
    const CompactDirection second_way = w > h ? kCompactTowardBottom : kCompactTowardLeft;
    (void)CompactDrawings(b_, first_way, g_, g_ / 2.0, compact_w, compact_h);
    (void)CompactDrawings(b_, second_way, g_, g_ / 2.0, compact_w, compact_h);
    MoveBoxTo(b_, g_ / 2.0 + kBlockCornerOffset, g_ / 2.0 + kBlockCornerOffset);
    GeometryBox box;
    const bool has_box = AbsoluteBox(b_, box);
    b_.Header.TabX = static_cast<float>(g_ / 2.0 + box.xmax);
    b_.Header.TabY = static_cast<float>(g_ / 2.0 + box.ymax);
    const std::int32_t piece_w = CeilWithTolerance(b_.Header.TabX);
    const std::int32_t piece_h = CeilWithTolerance(b_.Header.TabY);
    if (!has_box || piece_w < 1 || piece_h < 1 || piece_w > kRectFitMax16 ||
        piece_h > kRectFitMax16) {
      // A block the library's records cannot hold takes no part: its copies go back.
      BookBlock(run_, kinds, -(repeats + 1));
      kind->Bl = Blocking::kBlocked;
      b_.Reset();
      return true;
    }

    SWorkpieceInfo piece{};
    piece.Count = static_cast<std::int16_t>(repeats + 1);
    piece.Width = static_cast<std::int16_t>(piece_w);
    piece.Height = static_cast<std::int16_t>(piece_h);
    piece.Reserved = 1;
    piece.Id = static_cast<std::int16_t>(blocks_.size() + 1);
    pieces_.push_back(piece);
    copies_offered_ += repeats + 1;
    RectFitBlock block;
    block.Set.Assign(b_);
    block.Kinds = kinds;
    for (const BlockKindCount& k : kinds) {
      const KindIterator of = PartKindAt(run_.PartKindList, k.KindIndex);
      if (of != run_.PartKindList.end() && !KindMayTurn(*of)) block.MayTurn = false;
    }
    blocks_.push_back(std::move(block));
    b_.Reset();
    run_.SmallestPartCells = static_cast<std::int32_t>(SmallestOpenPartArea(run_.PartKindList));

    if (CopiesLeft(*kind) < static_cast<std::int64_t>(best_set_.Count())) return true;
    b_.Assign(best_set_);
    if (!r_.CopyFrom(r_copy_)) return true;
  }
}

// ---- Stage 2: fitting ----

void SheetPass::FitBlocks(bool allow_rotate) {
  for (VykresSet& trial : trial_sets_) trial.Reset();
  fit_.Reset();
  kept_.clear();
  (void)RemoveFileForced(platform::JoinPath(run_.SettingsDirectory, kRectFitProtocolFile));
  std::vector<SSheetInfo> sheets(1);
  sheets[0] = SSheetInfo{1, static_cast<std::int16_t>(sw_), static_cast<std::int16_t>(sh_), 1};
  // Without a lower limit: a sheet of count 0 or below is nested until a pass places nothing. The
  // guard keeps the count from wrapping round to the largest one.
  if (sheet_->Header.Kusu > INT32_MIN) sheet_->Header.Kusu -= 1;
  // Without blocks there is nothing to fit.
  if (pieces_.empty()) return;
  saved_pieces_ = pieces_;

  double best = 0.0;
  int accepted = 0;
  int calls = 0;
  std::int32_t limit_w = INT32_MAX;
  std::int32_t limit_h = INT32_MAX;
  double x2 = 0.0;
  double y2 = 0.0;
  std::vector<SSheetInfo> used_sheets;
  std::vector<SWorkpieceLocation> locations;
  std::vector<SWorkpieceInfo> unplaced;
  // Locations are kept while the plan has room for their drawings and they keep off the occupied
  // area; the library knows neither. The share of the sheet a fit covers counts only what is kept.
  const std::size_t room = BlockRoom();
  const FixedDrawingTest fixed = occupied_.Drawings.empty() ? nullptr : &IsOccupiedArea;
  // Reads the library's arrangement into drawings as the spacing test judge keeps them (left in
  // as_read as read), pushes them together beside the occupied area and measures them.
  const auto read = [&](ClampJudge judge, double utilisation, FitReading& out, VykresSet& as_read) {
    VykresSet& fit = out.Fit;
    double dropped_area = 0.0;
    out.Dropped.clear();
    out.KeptByOutline = false;
    const LocationFilter keep = [&](const SWorkpieceLocation& location, const VykresSet& copy) {
      if (fit.Count() + copy.Count() > room) {
        dropped_area += static_cast<double>(location.Width) * static_cast<double>(location.Height);
        return false;
      }
      const ClampSpacing spacing = ClearOfOccupied(copy, judge);
      if (spacing == ClampSpacing::kOutlinesClear) out.KeptByOutline = true;
      if (spacing != ClampSpacing::kTooNear) return true;
      dropped_area += static_cast<double>(location.Width) * static_cast<double>(location.Height);
      if (std::find(out.Dropped.begin(), out.Dropped.end(), location.Id) == out.Dropped.end()) {
        out.Dropped.push_back(location.Id);
      }
      return false;
    };
    const double element_w = sheets[0].Width;
    const double element_h = sheets[0].Height;
    out.U = utilisation * (element_w * element_h) /
            (static_cast<double>(sw_) * static_cast<double>(sh_));
    (void)LocationsToParts(run_, locations, pieces_, blocks_, fit, keep);
    if (dropped_area > 0.0) {
      double offered_area = 0.0;
      for (const SWorkpieceLocation& l : locations) {
        offered_area += static_cast<double>(l.Width) * static_cast<double>(l.Height);
      }
      if (offered_area > 0.0) out.U *= std::max(0.0, 1.0 - dropped_area / offered_area);
    }
    as_read.Assign(fit);
    fit.Header.KusuTabule = 1;
    fit.Translate(kFitNudge, kFitNudge, true);
    // An arrangement without drawings has the emptied set's box, all zero: the next size then
    // grows by the whole sheet (within the limits), so the library is asked again with more room.
    out.Placed = AbsoluteBox(fit, out.BoxAsLaid);
    if (!out.Placed) out.BoxAsLaid = GeometryBox{};
    out.Box = out.BoxAsLaid;
    if (out.Placed) {
      // The occupied areas stand where they are while the fit is pushed together, and come
      // with it into the plan.
      for (const Vykres& d : occupied_.Drawings) fit.AddDrawing(d);
      const std::int32_t compact_w = CeilWithToleranceB(3.0 * g_ + element_w);
      const std::int32_t compact_h = CeilWithToleranceB(3.0 * g_ + element_h);
      const CompactDirection first_way =
          element_w > element_h ? kCompactTowardLeft : kCompactTowardBottom;
      const CompactDirection second_way =
          element_w > element_h ? kCompactTowardBottom : kCompactTowardLeft;
      (void)CompactDrawings(fit, first_way, g_, g_, compact_w, compact_h, fixed);
      (void)CompactDrawings(fit, second_way, g_, g_, compact_w, compact_h, fixed);
      out.Placed = PartsBox(fit, out.Box);
    }
  };
  const auto fits_sheet = [&](const FitReading& r) {
    return r.Placed && r.Box.xmax <= sw_ + kFitAcceptTolerance &&
           r.Box.ymax <= sh_ + kFitAcceptTolerance;
  };
  FitReading by_outline;
  FitReading by_box;
  VykresSet by_box_as_read;
  BlockCounts before;
  for (;;) {
    std::string message;
    std::int32_t int_a = 0;
    std::int32_t int_b = 0;
    std::int32_t int_c = 0;
    double utilisation = 0.0;
    (void)solve_(sheets, pieces_, kRectFitLibraryMode, allow_rotate, &message, &int_a, &int_b,
                 &utilisation, &int_c, used_sheets, locations, unplaced);
    // A fitting that stopped without progress is a fault of the library: said, not taken for an
    // arrangement that placed nothing, and not asked again.
    if (int_a == static_cast<std::int32_t>(RectFitStatus::kNoProgress)) {
      platform::ReportLine("the rectangle fitting failed (" + message +
                           "): the blocks of this sheet are not placed");
      break;
    }
    ++calls;
    if (calls >= kRectFitMaxCalls) break;
    const double element_w = sheets[0].Width;
    const double element_h = sheets[0].Height;

    if (!occupied_.Drawings.empty()) before = CountsOf(blocks_, pieces_);
    read(ClampJudge::kByOutline, utilisation, by_outline, run_.ResultSet);
    for (const std::int16_t id : by_outline.Dropped) {
      if (std::find(any_dropped_.begin(), any_dropped_.end(), id) == any_dropped_.end()) {
        any_dropped_.push_back(id);
      }
    }
    FitReading* chosen = &by_outline;
    // A copy that the outline test keeps beside a clamp can leave the pushed fit too large for
    // the sheet where the copy's box kept off the clamp would have let the rest fit. The
    // arrangement is also read with copies judged by their boxes, and that reading is taken when
    // it fits the sheet and covers more of it, or the outline's reading does not fit at all.
    if (by_outline.KeptByOutline) {
      const BlockCounts after_outline = CountsOf(blocks_, pieces_);
      RestoreCounts(before, blocks_, pieces_);
      read(ClampJudge::kByBox, utilisation, by_box, by_box_as_read);
      if (fits_sheet(by_box) && (!fits_sheet(by_outline) || by_box.U > by_outline.U)) {
        chosen = &by_box;
        run_.ResultSet.Assign(by_box_as_read);
      } else {
        RestoreCounts(after_outline, blocks_, pieces_);
      }
    }
    const double u = chosen->U;
    const bool placed = chosen->Placed;
    const GeometryBox& box = chosen->Box;
    if (calls == 2) {
      x2 = std::trunc(chosen->BoxAsLaid.xmax);
      y2 = std::trunc(chosen->BoxAsLaid.ymax);
    }
    // The sheet sizes offered go into the library's 16-bit fields: a size past them would be
    // offered as a wrapped, possibly negative one.
    if (calls == 2) {
      limit_w = static_cast<std::int32_t>(
          std::clamp(std::trunc(x2 - box.xmax + sw_ + 1.0), 1.0, double{kRectFitMax16}));
      limit_h = static_cast<std::int32_t>(
          std::clamp(std::trunc(y2 - box.ymax + sh_ + 1.0), 1.0, double{kRectFitMax16}));
    }
    const VykresSet& fit = chosen->Fit;
    const std::vector<std::int16_t>& dropped = chosen->Dropped;
    if (placed && u > best && box.xmax <= sw_ + kFitAcceptTolerance &&
        box.ymax <= sh_ + kFitAcceptTolerance) {
      best = u;
      fit_.Assign(fit);
      kept_ = pieces_;
      kept_dropped_ = dropped;
      ++accepted;
      if (accepted >= kRectFitMaxAccepted || unplaced.empty()) break;
    }
    if (calls >= 3 && sheets[0].Width == limit_w && sheets[0].Height == limit_h) break;
    {
      const double next_w =
          std::min(std::abs(sw_ - box.xmax) + element_w, static_cast<double>(limit_w));
      const double next_h =
          std::min(std::abs(sh_ - box.ymax) + element_h, static_cast<double>(limit_h));
      sheets[0].Width =
          static_cast<std::int16_t>(std::clamp(std::trunc(next_w), 1.0, double{kRectFitMax16}));
      sheets[0].Height =
          static_cast<std::int16_t>(std::clamp(std::trunc(next_h), 1.0, double{kRectFitMax16}));
    }
    sheets[0].Count = 1;
    pieces_ = saved_pieces_;
  }
}

ClampSpacing SheetPass::ClearOfOccupied(const VykresSet& copy, ClampJudge judge) const {
  return SpacingFromAreas(copy, occupied_outlines_, g_, judge);
}

std::vector<std::int32_t> SheetPass::KindsOfDroppedBlocks(
    const std::vector<std::int16_t>& dropped) const {
  std::vector<std::int32_t> kinds;
  for (const std::int16_t id : dropped) {
    if (id < 1 || static_cast<std::size_t>(id) > blocks_.size()) continue;
    for (const BlockKindCount& k : blocks_[static_cast<std::size_t>(id - 1)].Kinds) {
      if (std::find(kinds.begin(), kinds.end(), k.KindIndex) == kinds.end()) {
        kinds.push_back(k.KindIndex);
      }
    }
  }
  const auto area = [&](std::int32_t index) {
    const auto kind = PartKindAt(run_.PartKindList, index);
    return kind == run_.PartKindList.end() ? 0 : kind->ObsahPARV.load();
  };
  std::stable_sort(kinds.begin(), kinds.end(),
                   [&](std::int32_t a, std::int32_t b) { return area(a) > area(b); });
  return kinds;
}

bool SheetPass::PartsBox(VykresSet& fit, GeometryBox& box) const {
  if (occupied_.Drawings.empty()) return AbsoluteBox(fit, box);
  box = GeometryBox{};
  fit.UpdateDrawingBounds();
  bool any = false;
  for (const Vykres& d : fit.Drawings) {
    if (IsOccupiedArea(d)) continue;
    if (!any) {
      box = GeometryBox{d.xsv, d.ysv, d.xhv, d.yhv};
      any = true;
      continue;
    }
    box.xmin = std::min(box.xmin, d.xsv);
    box.ymin = std::min(box.ymin, d.ysv);
    box.xmax = std::max(box.xmax, d.xhv);
    box.ymax = std::max(box.ymax, d.yhv);
  }
  return any && box.xmin <= box.xmax && box.ymin <= box.ymax;
}

// ---- Stage 3: the result ----

SheetPass::Outcome SheetPass::WriteResult() {
  if (fit_.Drawings.empty()) {
    // No block placed: every copy reserved for the blocks goes back, whatever the calls left and
    // also after an earlier pass wrote a plan. A copy kept booked would count as placed and be in
    // no plan.
    GiveBackReservations(run_, saved_pieces_, blocks_);
    // Blocks that no arrangement could take (a block of several copies larger than the sheet, a
    // block that may not turn laid across a narrow sheet, every place over the occupied area)
    // would leave parts out that fit the sheet one by one: the raster engine fills the sheet
    // around the occupied area alone, copy by copy.
    fit_.Assign(occupied_);
    if (!FillAfterRectFit(run_, fit_, {}, blocks_, sheet_, KindsOfDroppedBlocks(any_dropped_)) ||
        std::none_of(fit_.Drawings.begin(), fit_.Drawings.end(),
                     [](const Vykres& d) { return !IsOccupiedArea(d); })) {
      return Outcome::kNothingPlaced;
    }
    fit_.ClearStopka();
  } else {
    fit_.ClearStopka();
    (void)FillAfterRectFit(run_, fit_, kept_, blocks_, sheet_, KindsOfDroppedBlocks(kept_dropped_));
  }
  ResultRun writer = ResultRunOf(run_);
  writer.EnginesHoldTaken = state_.EnginesHoldTaken;
  (void)AppendSheetPlan(writer, fit_, 1, run_.Params.ResultPath.data(), *sheet_);
  return Outcome::kWrotePlan;
}

}  // namespace

// ---- The mode ----

bool NestOneSheetRectFit(NestRun& run, NewNest& raster, VykresSet& block, VykresSet::Iterator sheet,
                         SolveRectFitFn solve, const RectFitRunState* state) {
  if (solve == nullptr) solve = &SolveRectFit;
  const RectFitRunState none;
  for (;;) {
    SheetPass pass(run, raster, block, sheet, solve, state != nullptr ? *state : none);
    const SheetPass::Outcome outcome = pass.Run();
    block.Reset();
    switch (outcome) {
      case SheetPass::Outcome::kNotRectangle:
        return false;
      case SheetPass::Outcome::kPassedOver:
      case SheetPass::Outcome::kNothingPlaced:
        return true;
      case SheetPass::Outcome::kWrotePlan:
        if (sheet->Header.Kusu == 0) return true;
        break;
    }
  }
}

void NestSheetsRectFit(NestRun& run, SolveRectFitFn solve) {
  for (auto sheet = run.SheetSet.Drawings.cbegin(); sheet != run.SheetSet.Drawings.cend();
       ++sheet) {
    if (!SheetIsRectangle(*sheet, SheetTurn::kAlongAxes)) {
      platform::ReportLine("sheet \"" + run.SheetSet.GetJmeno(sheet) +
                           "\" is not a rectangle with right corners along the axes, which the "
                           "rectangle-fit mode (DEPTH 0) needs: nothing is nested and the result "
                           "file is left as it is");
      return;
    }
  }
  // The mode starts the result file afresh (a result path that names a file the run reads is
  // refused before: ResultFileRefused). It is emptied as an append writes, so an engine
  // appending to it at the moment ends its plan first and later plans go into the emptied file.
  const std::string result = run.Params.ResultPath.data();
  // The result file is started afresh only for a run that has something to nest: with no
  // copy to place, or no sheet the mode can take, the plans of the earlier run stay as they are,
  // as when the parts or sheets file holds no drawing.
  if (!std::any_of(run.PartKindList.begin(), run.PartKindList.end(),
                   [](const ParaNest& kind) { return CopiesLeft(kind) > 0; })) {
    if (!run.PartKindList.empty()) {
      platform::ReportLine(
          "no part has a copy to nest (every count is 0 or below): nothing is "
          "nested and the result file is left as it is");
    }
    return;
  }
  if (!SayPassedOverSheets(run)) {
    platform::ReportLine(
        "no sheet can be nested in the rectangle-fit mode (DEPTH 0): nothing is "
        "nested and the result file is left as it is");
    return;
  }
  RectFitRunState state;
  // The occupied area as the run read it, once for both modes.
  state.Occupied.Assign(run.Occupied);
  // The engines' mark of the result file is held from the emptying to the last plan: another
  // engine's append waits for the whole run, and another run of this mode waits before it
  // empties the file, so the file holds the plans of one run alone and no plan of this run is
  // emptied away by another. Without the mark (a system that cannot set it) each append takes
  // its own, as in the raster mode.
  platform::AppendHold hold;
  int error = 0;
  if (!platform::PathExists(result)) {
    platform::File created;
    if (!created.OpenWrite(result)) error = created.LastError();
  }
  if (error == 0) {
    while (hold.Take(result) == platform::AppendHold::Result::kHeldByAnother) {
      platform::SleepMs(kRecordFileEnginePauseMs);
    }
    state.EnginesHoldTaken = hold.Held();
  }
  // The plans the file holds as it is emptied: where the mode then writes none (no room on any
  // sheet, a full disk), they are gone, which the operator must hear.
  const std::size_t plans_held = error == 0 ? PlansInResultFile(result) : 0;
  if (error != 0 ||
      !TruncateResultFile(result, &run.LanguageIndex, &error, state.EnginesHoldTaken)) {
    platform::ReportLine("the result file \"" + result +
                         "\" could not be emptied for the rectangle-fit mode (DEPTH 0) (" +
                         platform::SystemErrorText(error) + "): nothing is nested");
    return;
  }
  const std::int32_t plans_before = run.RestCounter;
  // A plan whose write failed is cut back out of the file: an empty file holds none.
  const auto say_emptied = [&] {
    if (run.RestCounter == plans_before || platform::FileSize(result) == 0) {
      SayResultFileEmptied(result, plans_held);
    }
  };
  NewNest raster;
  VykresSet block;
  for (auto sheet = run.SheetSet.Begin(); sheet != run.SheetSet.End(); ++sheet) {
    const bool ok = NestOneSheetRectFit(run, raster, block, sheet, solve, &state);
    raster.Reset();
    if (run.LowMemoryMode != LowMemory::kNormal) FreeAllVariants(run);
    if (!ok) {
      FreeAllVariants(run);
      say_emptied();
      return;
    }
  }
  if (run.RestCounter == plans_before) {
    SayNothingPlaced(run, "the rectangle-fit mode (DEPTH 0)",
                     ", neither in blocks of copies nor copy by copy",
                     !state.Occupied.Drawings.empty());
  } else {
    SayCopiesLeft(run, " in the rectangle-fit mode (DEPTH 0)");
  }
  say_emptied();
}

void RunRectFitMode(NestRun& run) { NestSheetsRectFit(run); }

// ---- Steps of a pass ----

double LocationsToParts(const NestRun& run, const std::vector<SWorkpieceLocation>& locations,
                        std::vector<SWorkpieceInfo>& pieces, RectFitBlockList& blocks,
                        VykresSet& out, const LocationFilter& keep) {
  out.Reset();
  const double g = run.Params.Spacing;
  double net = 0.0;
  for (const SWorkpieceLocation& location : locations) {
    const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const SWorkpieceInfo& p) {
      return PieceTypeHasLocationId(location, p);
    });
    if (piece == pieces.end() || location.Id < 1 ||
        static_cast<std::size_t>(location.Id) > blocks.size()) {
      break;
    }
    // More locations than copies offered would place parts that were never reserved.
    if (piece->Count <= 0) break;
    piece->Count = static_cast<std::int16_t>(piece->Count - 1);
    RectFitBlock& block = blocks[static_cast<std::size_t>(location.Id - 1)];
    VykresSet& set = block.Set;
    if (set.Count() == 1) {
      set.AddKusu(set.Begin(), -1);
      set.Header.KusuTabule = set.Drawings.front().Header.Kusu;
    } else {
      set.Header.KusuTabule -= 1;
    }
    VykresSet copy(set);
    if (location.Width != piece->Width) {
      copy.RotateMirror(kNoMirroring, std::numbers::pi / 2.0);
      copy.UpdateDrawingBounds();
    }
    MoveBoxTo(copy, location.X + g, location.Y + g);
    for (auto d = copy.Begin(); d != copy.End(); ++d) copy.SetKusu(d, 1);
    if (!copy.Drawings.empty()) (void)copy.GetStartPoint(copy.Begin(), copy.Wx, copy.Wy);
    if (keep && !keep(location, copy)) {
      // The copy stays with its piece type and its block, as if never placed.
      piece->Count = static_cast<std::int16_t>(piece->Count + 1);
      if (set.Count() == 1) {
        set.AddKusu(set.Begin(), 1);
        set.Header.KusuTabule = set.Drawings.front().Header.Kusu;
      } else {
        set.Header.KusuTabule += 1;
      }
      continue;
    }
    net += set.Header.CisVaha;
    out.AppendSet(copy);
  }
  return net;
}

void GiveBackReservations(NestRun& run, const std::vector<SWorkpieceInfo>& pieces,
                          const RectFitBlockList& blocks) {
  for (const SWorkpieceInfo& piece : pieces) {
    if (PieceTypeUsedUp(piece) || piece.Count < 0) continue;
    if (piece.Id < 1 || static_cast<std::size_t>(piece.Id) > blocks.size()) continue;
    BookBlock(run, blocks[static_cast<std::size_t>(piece.Id - 1)].Kinds,
              -std::int64_t{piece.Count});
  }
}

std::vector<BlockKindCount> KindsOfDrawings(NestRun& run, const VykresSet& set) {
  std::vector<BlockKindCount> kinds;
  const std::int32_t end_index = static_cast<std::int32_t>(run.PartKindList.size()) + 1;
  for (const Vykres& d : set.Drawings) {
    std::int32_t index = 0;
    if (d.Tag >= 1 && d.Tag < end_index) {
      index = d.Tag;
    } else {
      const auto kind = std::find_if(run.PartKindList.begin(), run.PartKindList.end(),
                                     [&](const ParaNest& k) { return KindDrawingHasName(d, k); });
      if (kind == run.PartKindList.end()) continue;
      index = PartKindIndex(run.PartKindList, kind);
    }
    auto found = std::find_if(kinds.begin(), kinds.end(),
                              [&](const BlockKindCount& k) { return k.KindIndex == index; });
    if (found == kinds.end()) {
      kinds.push_back(BlockKindCount{index, 1});
    } else {
      ++found->Drawings;
    }
  }
  return kinds;
}

void TagDrawingsFrom(VykresSet& set, std::size_t first, std::int32_t kind_index) noexcept {
  std::size_t i = 0;
  for (Vykres& d : set.Drawings) {
    if (i++ >= first) d.Tag = kind_index;
  }
}

std::vector<OccupiedOutline> OccupiedOutlinesOf(const VykresSet& areas) {
  std::vector<OccupiedOutline> outlines;
  outlines.reserve(areas.Drawings.size());
  for (const Vykres& d : areas.Drawings) {
    OccupiedOutline& o = outlines.emplace_back();
    o.Drawing.AddDrawing(d);
    o.Drawing.UpdateDrawingBounds();
    if (!AbsoluteBox(o.Drawing, o.Box)) o.Box = GeometryBox{1.0, 1.0, -1.0, -1.0};
  }
  return outlines;
}

ClampSpacing SpacingFromAreas(const VykresSet& copy, const std::vector<OccupiedOutline>& areas,
                              double g, ClampJudge judge) {
  if (areas.empty()) return ClampSpacing::kBoxesClear;
  VykresSet probe(copy);
  probe.UpdateDrawingBounds();
  bool near = false;
  for (auto d = probe.Drawings.cbegin(); d != probe.Drawings.cend(); ++d) {
    for (const OccupiedOutline& area : areas) {
      const GeometryBox& o = area.Box;
      // Only a drawing whose box comes within the spacing of the area's box can come near it.
      if (!(d->xsv < o.xmax + g && o.xmin < d->xhv + g && d->ysv < o.ymax + g &&
            o.ymin < d->yhv + g)) {
        continue;
      }
      if (judge == ClampJudge::kByBox) return ClampSpacing::kTooNear;
      if (!DrawingsKeepSpacing(probe, d, area.Drawing, area.Drawing.Drawings.cbegin(), g)) {
        return ClampSpacing::kTooNear;
      }
      near = true;
    }
  }
  return near ? ClampSpacing::kOutlinesClear : ClampSpacing::kBoxesClear;
}

// ---- Small operations ----

void MakeRectangleContour(double w, double h, VykresSet& set) {
  ElementList list;
  const ElementDelta sides[4] = {
      ElementDelta{w, 0.0, 0.0, 0.0, 0.0}, ElementDelta{0.0, h, 0.0, 0.0, 0.0},
      ElementDelta{-w, 0.0, 0.0, 0.0, 0.0}, ElementDelta{0.0, -h, 0.0, 0.0, 0.0}};
  double x = 0.0;
  double y = 0.0;
  for (const ElementDelta& side : sides) {
    list.AddElement(x, y, side, 1, 0);
    x += side.dx;
    y += side.dy;
  }
  list.AddSeparator();
  (void)VykresSet::EncodeElements(set, list);
  if (set.Drawings.empty()) return;
  LocalHeader& header = set.Drawings.front().Header;
  header.Kusu = 1;
  header.Typ = 0;
  header.Stopka = 1;
}

std::int32_t CeilWithTolerance(double x) noexcept {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  const double up = std::ceil(x);
  if (up - x > kCeilTolerance) return static_cast<std::int32_t>(std::trunc(x));
  if (up > 2147483647.0) return INT32_MIN;
  return static_cast<std::int32_t>(up);
}

std::int32_t CeilWithToleranceB(double x) noexcept { return CeilWithTolerance(x); }

bool KindDrawingHasName(const Vykres& drawing, const ParaNest& kind) noexcept {
  if (kind.Drawing.Drawings.empty()) return false;
  return SameTextField(kind.Drawing.Drawings.front().Header.Jmeno, drawing.Header.Jmeno);
}

bool PieceTypeHasLocationId(const SWorkpieceLocation& location,
                            const SWorkpieceInfo& piece) noexcept {
  return piece.Id == location.Id;
}

bool PieceTypeUsedUp(const SWorkpieceInfo& piece) noexcept { return piece.Count == 0; }

std::int32_t RepeatCountOfFit(std::vector<SWorkpieceInfo>& pieces, RectFitBlockList& blocks,
                              const Vykres& sheet) {
  if (pieces.empty() || sheet.Header.Kusu <= 0) return 1;
  // The copies a piece type takes from its block: the drawing's Kusu for a one-drawing block,
  // the block's KusuTabule otherwise.
  auto source = [&](const SWorkpieceInfo& piece) -> std::int32_t* {
    if (piece.Id < 1 || static_cast<std::size_t>(piece.Id) > blocks.size()) return nullptr;
    VykresSet& set = blocks[static_cast<std::size_t>(piece.Id - 1)].Set;
    if (set.Count() == 1) return &set.Drawings.front().Header.Kusu;
    return &set.Header.KusuTabule;
  };
  std::int32_t repetitions = 0;
  for (std::int32_t r = 0; r < sheet.Header.Kusu; ++r) {
    bool short_of_copies = false;
    for (const SWorkpieceInfo& piece : pieces) {
      std::int32_t* copies = source(piece);
      if (copies == nullptr) continue;
      if (*copies <= 0) short_of_copies = true;
      *copies -= 1;
    }
    if (short_of_copies) {
      for (const SWorkpieceInfo& piece : pieces) {
        std::int32_t* copies = source(piece);
        if (copies != nullptr) *copies += 1;
      }
      break;
    }
    ++repetitions;
  }
  pieces.clear();
  return repetitions + 1;
}

bool NetAreaGreater(const Vykres& a, const Vykres& b) noexcept {
  return a.Header.CisVaha > b.Header.CisVaha;
}

bool BoxAreaGreater(const Vykres& a, const Vykres& b) noexcept {
  return (a.xhv - a.xsv) * (a.yhv - a.ysv) > (b.xhv - b.xsv) * (b.yhv - b.ysv);
}

bool StopkaIsOne(const Vykres& drawing) noexcept { return drawing.Header.Stopka == 1; }

bool RotationModeAllowsTurn(std::int8_t stopka) noexcept { return RotationModeTurns(stopka); }
