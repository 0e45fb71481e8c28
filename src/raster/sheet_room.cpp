/*
 * Rasterises one sheet at a spacing and answers from that raster whether a part can still go on
 * it. Make fills the free regions and the word counts, then adds their bytes to the caller's
 * atomic total; the queries read what it left. FindRoom scans region by region within a budget of
 * words, while HoldsFreeRectangle gives a coarser answer from whole empty words. The total is kept
 * by pointer, so it must outlive the room, which subtracts its bytes on destruction, assignment or
 * the next Make.
 */
#include "raster/sheet_room.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/heap_shortage.h"

namespace {

// The cells a part raster's occupied box may exceed its drawing's box by: three cells of
// dilation and the border on each side, with room to spare.
constexpr double kBoxMarginCells = 16.0;
constexpr double kMostBoxCells = 1.0e9;

}  // namespace

bool PartRasterBoxAtMost(double w, double h, double spacing, std::int32_t& width,
                         std::int32_t& height) noexcept {
  const double scale = RasterCellsPerUnit(spacing);
  const double cells_w = std::ceil(w * scale) + kBoxMarginCells;
  const double cells_h = std::ceil(h * scale) + kBoxMarginCells;
  // The negated tests also turn away NaN, and the cap keeps both casts within int32. A width of
  // 99.2 cells gives 100 + 16 = 116; on false the outputs stay untouched.
  if (!(cells_w < kMostBoxCells) || !(cells_h < kMostBoxCells) || !(cells_w > 0.0) ||
      !(cells_h > 0.0)) {
    return false;
  }
  width = static_cast<std::int32_t>(cells_w);
  height = static_cast<std::int32_t>(cells_h);
  return true;
}

SheetRoom::~SheetRoom() { GiveBack(); }

// The source is left without a total or a booking, so its destructor subtracts nothing and the
// bytes go back once.
SheetRoom::SheetRoom(SheetRoom&& other) noexcept
    : sheet_(std::move(other.sheet_)),
      regions_(std::move(other.regions_)),
      occupancy_(std::move(other.occupancy_)),
      rectangles_(std::move(other.rectangles_)),
      rectangles_measured_(other.rectangles_measured_),
      held_(std::exchange(other.held_, nullptr)),
      booked_(std::exchange(other.booked_, 0)) {}

SheetRoom& SheetRoom::operator=(SheetRoom&& other) noexcept {
  if (this == &other) return *this;
  // Must come before held_ and booked_ are overwritten, or the old bytes would stay in the total.
  GiveBack();
  sheet_ = std::move(other.sheet_);
  regions_ = std::move(other.regions_);
  occupancy_ = std::move(other.occupancy_);
  rectangles_ = std::move(other.rectangles_);
  rectangles_measured_ = other.rectangles_measured_;
  held_ = std::exchange(other.held_, nullptr);
  booked_ = std::exchange(other.booked_, 0);
  return *this;
}

void SheetRoom::GiveBack() noexcept {
  if (held_ != nullptr) {
    std::uint64_t held = held_->load();
    // A failed exchange reloads held, so the difference is taken again from the current total. It
    // stops at zero instead of wrapping: 100 less a booking of 120 leaves 0.
    while (!held_->compare_exchange_weak(held, held >= booked_ ? held - booked_ : 0)) {
    }
  }
  held_ = nullptr;
  booked_ = 0;
}

bool SheetRoom::Make(const Vykres& sheet, double spacing, std::atomic<std::uint64_t>& held) {
  GiveBack();
  regions_.clear();
  rectangles_ = FreeRectangles();
  rectangles_measured_ = false;
  sheet_.Reset();
  // The sheet as the sheet loop rasterises it: alone, its box moved to the origin.
  VykresSet alone;
  alone.AddDrawing(sheet);
  alone.ComputeBounds(alone.Begin(), alone.End(), 0, false);
  if (alone.xxsv != 0.0 || alone.yysv != 0.0) {
    alone.Translate(-alone.xxsv, -alone.yysv, true);
    alone.ComputeBounds(alone.Begin(), alone.End(), 0, false);
  }
  const auto fail = [this] {
    sheet_.Reset();
    regions_.clear();
    occupancy_ = SheetOccupancy();
    return false;
  };
  if (!sheet_.Rasterise(spacing, alone, alone.Drawings.cbegin(), kSheetRasterKind, 0, 1)) {
    return fail();
  }
  const SheetView view = WholeSheet(sheet_);
  if (view.words == nullptr) return fail();
  // Every free cell counts as a region, however small: the room must not lose a place that the
  // loop could still use.
  if (!sheet_.FindFreeRegions(regions_.end(), regions_, 1)) return fail();
  DataSmycky whole;
  whole.XMin = 0;
  whole.YMin = 0;
  // The box is inclusive: a sheet 100 cells wide ends at 99.
  whole.XMax = sheet_.BX - 1;
  whole.YMax = sheet_.BY - 1;
  if (!CountAround(occupancy_, view, whole)) return fail();
  // Only the words and their counts are read from here on.
  sheet_.CellMap.Reset();
  sheet_.ScratchA.Reset();
  sheet_.ScratchB.Reset();
  sheet_.PositionCache.Reset();
  held_ = &held;
  // Kept in booked_ so that GiveBack subtracts exactly what was added, whatever happens to the
  // buffers later.
  booked_ = sheet_.Bitmap.size() * sizeof(std::uint32_t) + occupancy_.Bytes();
  held.fetch_add(booked_);
  return true;
}

FitAnswer SheetRoom::FindRoom(const NewNest& part, std::uint64_t& words_left) const noexcept {
  if (!PartUsable(part)) return FitAnswer::kUndecided;
  SheetView view = WholeSheet(sheet_);
  if (view.words == nullptr) return FitAnswer::kUndecided;
  view.occupancy = &occupancy_;
  FitAnswer answer = FitAnswer::kNoRoom;
  // The regions share one budget. An undecided region does not end the loop, since a later one may
  // still fit, but it rules out kNoRoom as the final answer.
  for (const DataSmycky& region : regions_) {
    const FitAnswer found = FindFirstFit(view, part, region, words_left);
    if (found == FitAnswer::kFits) return found;
    if (found == FitAnswer::kUndecided) answer = found;
  }
  return answer;
}

bool SheetRoom::SameAs(const SheetRoom& other) const noexcept {
  const NewNest& a = sheet_;
  const NewNest& b = other.sheet_;
  // The sizes are compared first so that memcmp stays inside both bitmaps; rooms without a bitmap
  // never match.
  return a.BX == b.BX && a.BY == b.BY && a.BX32 == b.BX32 && a.Bitmap.size() == b.Bitmap.size() &&
         !a.Bitmap.empty() &&
         std::memcmp(a.Bitmap.data(), b.Bitmap.data(), a.Bitmap.size() * sizeof(std::uint32_t)) ==
             0;
}

std::uint32_t SheetRoom::LargestRegionCells() const noexcept {
  // Relies on the region list standing largest first.
  return regions_.empty() ? 0 : regions_.front().Cells;
}

bool SheetRoom::HoldsFreeRectangle(std::int32_t width, std::int32_t height) const {
  if (!rectangles_measured_) {
    // Set before measuring, so a shortage of memory is not retried: the rectangles stay empty from
    // then on.
    rectangles_measured_ = true;
    if (!platform::RunWithinMemory([this] { rectangles_.MeasureEmptyWords(sheet_); })) {
      rectangles_ = FreeRectangles();
    }
  }
  if (width <= 0 || height <= 0) return false;
  // Rounds up to whole words, so 33 cells ask for 2; the sum is 64-bit because width + 31 could
  // overflow.
  const std::int64_t words = (std::int64_t{width} + 31) / 32;
  return rectangles_.Holds(static_cast<std::int32_t>(words), height);
}
