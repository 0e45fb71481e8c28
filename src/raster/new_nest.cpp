/*
 * Holds the life cycle, copying, cell access, counting and word-wise stamping of a raster that
 * serves both as sheet and as part. A sheet is worked on through Bitmap and a part through Planes,
 * and CombinePart joins the two by writing a part's plane into the sheet's bitmap a whole word at
 * a time. The cursor variants go through the same bounds and mask helpers, with CursorX, CursorY,
 * CurrentPlane and DrawValue as shared state that the caller sets first. Sizes and buffers have to
 * agree, since cell indices are computed from BX32 and checked only against BX and BY.
 */
#include "raster/new_nest.h"

#include <algorithm>
#include <atomic>

#include "raster/raster_run.h"

NewNest::NewNest() noexcept { Reset(); }

NewNest::~NewNest() { Reset(); }

// Runs before every copy and again when one fails, so a target never keeps a mix of old and new
// buffers.
void NewNest::Reset() noexcept {
  CellMap.Reset();
  Bitmap.Reset();
  ScratchA.Reset();
  ScratchB.Reset();
  PositionCache.Reset();
  for (auto& plane : Planes) plane.Reset();
  BestScore = BestX = BestY = 0;
  Mirrored = 0;
  z = 0;
  Angle = U = 0.0;
  BX = BY = BX32 = BXHH = 0;
  BitmapBytes = BitmapWords = 0;
  CursorX = CursorY = 0;
  Solid = 0;
  CurrentPlane = 0;
  Kind = 0;
  XMin = YMin = XMax = YMax = 0;
  Area = 0;
  Bob = 0;
  IsAxisRectangle = 0;
  DrawValue = 0;
  Scale = 0.0;
  ProbePoints.clear();
  for (auto& rim : ContactRims) rim.clear();
  HasContactRims = false;
  InnerRectangles.clear();
  RowRuns.clear();
  KeptCommitRaster.reset();
  build_failed_ = false;
}

// Only the bitmap and the planes decide; a raster that holds just a cell map or scratch bitmaps
// still counts as empty.
bool NewNest::Empty() const noexcept {
  if (!Bitmap.empty()) return false;
  for (const auto& plane : Planes) {
    if (!plane.empty()) return false;
  }
  return true;
}

// The self check has to come before the Reset, which would otherwise wipe the source. The scratch
// bitmaps are given at their sizes only, as their content is not carried over. An empty source
// bitmap copies successfully, so true does not mean that the target holds a bitmap.
bool NewNest::CopySheetTo(NewNest& target) const noexcept {
  if (&target == this) return true;
  target.Reset();
  target.XMin = XMin;
  target.YMin = YMin;
  target.XMax = XMax;
  target.YMax = YMax;
  target.BX = BX;
  target.BY = BY;
  target.BX32 = BX32;
  target.BXHH = BXHH;
  target.BitmapWords = BitmapWords;
  target.BitmapBytes = BitmapBytes;
  target.Solid = Solid;
  target.Kind = Kind;
  target.DrawValue = DrawValue;
  target.Area = Area;
  target.Bob = Bob;
  target.IsAxisRectangle = IsAxisRectangle;
  target.Scale = Scale;
  bool ok = target.Bitmap.CopyFrom(Bitmap);
  if (ok && !ScratchA.empty()) ok = target.ScratchA.Allocate(ScratchA.size());
  if (ok && !ScratchB.empty()) ok = target.ScratchB.Allocate(ScratchB.size());
  if (!ok) target.Reset();
  return ok;
}

// Besides the probe points and the position cache, the contact rims, inner rectangles, row runs
// and the kept commit raster also stay empty after the Reset. HasContactRims is false then, so the
// rims must be computed anew on the copy.
bool NewNest::CopyFrom(const NewNest& source) noexcept {
  if (&source == this) return true;
  Reset();
  BestScore = source.BestScore;
  BestX = source.BestX;
  BestY = source.BestY;
  Mirrored = source.Mirrored;
  Angle = source.Angle;
  U = source.U;
  BX = source.BX;
  BY = source.BY;
  BX32 = source.BX32;
  BXHH = source.BXHH;
  BitmapBytes = source.BitmapBytes;
  BitmapWords = source.BitmapWords;
  CursorX = source.CursorX;
  CursorY = source.CursorY;
  z = source.z;
  Solid = source.Solid;
  CurrentPlane = source.CurrentPlane;
  Kind = source.Kind;
  XMin = source.XMin;
  YMin = source.YMin;
  XMax = source.XMax;
  YMax = source.YMax;
  Area = source.Area;
  Bob = source.Bob;
  IsAxisRectangle = source.IsAxisRectangle;
  DrawValue = source.DrawValue;
  Scale = source.Scale;
  // Each step runs only while ok holds, so the first failed allocation skips the rest and the
  // final Reset frees what was already made.
  bool ok = Bitmap.CopyFrom(source.Bitmap);
  if (ok && !source.ScratchA.empty()) ok = ScratchA.Allocate(source.ScratchA.size());
  if (ok && !source.ScratchB.empty()) ok = ScratchB.Allocate(source.ScratchB.size());
  for (std::size_t k = 0; ok && k < Planes.size(); ++k) ok = Planes[k].CopyFrom(source.Planes[k]);
  if (ok) ok = CellMap.CopyFrom(source.CellMap);
  if (!ok) Reset();
  return ok;
}

// ---- Cell accessors ----

std::uint8_t NewNest::GetCellChecked(std::int32_t x, std::int32_t y) const noexcept {
  // A raster can have its sizes but no cell map, as after CopySheetTo; every cell then reads as
  // outside.
  if (!InRaster(x, y) || CellMap.empty()) return kCellOutside;
  return MapCell(x, y);
}

std::uint8_t NewNest::GetCursorCell() const noexcept { return GetCellChecked(CursorX, CursorY); }

void NewNest::SetCell(std::int32_t x, std::int32_t y, std::uint8_t value) noexcept {
  if (!InRaster(x, y) || CellMap.empty()) return;
  SetMapCell(x, y, value);
}

void NewNest::SetCursorCell() noexcept { SetCell(CursorX, CursorY, DrawValue); }

std::uint32_t NewNest::TestCursorCell() const noexcept { return TestCell(CursorX, CursorY); }

// Outside cells read as clear here, whereas TestCell reports them as occupied. An out-of-range
// CurrentPlane, which CountPlaneCells can leave behind, also gives 0.
std::uint32_t NewNest::TestPlaneCell(std::int32_t x, std::int32_t y) const noexcept {
  if (!InRaster(x, y) || CurrentPlane < 0 || CurrentPlane >= kPlaneCount) return 0;
  const auto& plane = Planes[static_cast<std::size_t>(CurrentPlane)];
  if (plane.empty()) return 0;
  return plane[WordIndex(x, y)] & CellMask(x);
}

std::uint32_t NewNest::TestCursorPlaneCell() const noexcept {
  return TestPlaneCell(CursorX, CursorY);
}

void NewNest::SetBit(std::int32_t x, std::int32_t y) noexcept {
  if (!InRaster(x, y) || Bitmap.empty()) return;
  Bitmap[WordIndex(x, y)] |= CellMask(x);
}

void NewNest::SetCursorBit() noexcept { SetBit(CursorX, CursorY); }

void NewNest::ClearCursorBit() noexcept {
  if (!InRaster(CursorX, CursorY) || Bitmap.empty()) return;
  Bitmap[WordIndex(CursorX, CursorY)] &= ~CellMask(CursorX);
}

// ---- Counting ----

std::int32_t NewNest::CountBitmapCells(std::int32_t& occupied,
                                       std::int32_t& free_cells) const noexcept {
  occupied = 0;
  free_cells = 0;
  if (Bitmap.empty()) return 0;
  // The upper bounds are exclusive, unlike the inclusive ones in CountPlaneCells, and the window
  // is clipped to the bitmap. Without a bitmap both counts and the result are 0, which looks the
  // same as a fully occupied window if only the result is read.
  const std::int32_t x0 = std::max(XMin, 0);
  const std::int32_t x1 = std::min(XMax, BX);
  const std::int32_t y0 = std::max(YMin, 0);
  const std::int32_t y1 = std::min(YMax, BY);
  for (std::int32_t y = y0; y < y1; ++y) {
    for (std::int32_t x = x0; x < x1; ++x) {
      if (Bitmap[WordIndex(x, y)] & CellMask(x)) {
        ++occupied;
      } else {
        ++free_cells;
      }
    }
  }
  return free_cells;
}

std::int32_t NewNest::CountPlaneCells(std::int32_t& set_cells, std::int32_t& clear_cells,
                                      std::int32_t k) noexcept {
  set_cells = 0;
  clear_cells = 0;
  // Set before k is checked, so the current plane changes even when the call counts nothing.
  CurrentPlane = k;
  if (k < 0 || k >= kPlaneCount || Planes[static_cast<std::size_t>(k)].empty()) return 0;
  const auto& plane = Planes[static_cast<std::size_t>(k)];
  // Plane k holds the part shifted right by k cells, so the counted window moves with it: with
  // XMax 40, k 5 and BX 64 it covers columns 5 to 45. The sum is taken in 64 bits so that it
  // cannot overflow before it is clipped to the last column.
  const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{XMax} + k, BX - 1));
  const std::int32_t y1 = std::min(YMax, BY - 1);
  for (std::int32_t y = 0; y <= y1; ++y) {
    for (std::int32_t x = k; x <= x1; ++x) {
      if (plane[WordIndex(x, y)] & CellMask(x)) {
        ++set_cells;
      } else {
        ++clear_cells;
      }
    }
  }
  return clear_cells;
}

std::uint64_t NewNest::BitplaneBytes() const noexcept {
  std::uint64_t total = 0;
  for (const auto& plane : Planes) {
    if (!plane.empty()) total += plane.bytes();
  }
  return total;
}

// ---- Word operations ----

// Writes the part's plane that matches column x into the sheet bitmap row by row. Rows above or
// below the sheet and words left or right of a sheet row are skipped, so a part hanging over an
// edge writes exactly its cells that lie on the sheet and never wraps into another row.
void NewNest::CombinePart(std::int32_t x, std::int32_t y, const NewNest& part,
                          bool toggle) noexcept {
  if (Bitmap.empty() || BX32 <= 0 || part.BX32 <= 0 || part.BY <= 0) return;
  const auto shift = static_cast<unsigned>(CellInWord(x));
  // A raster built for stamping holds plane 0 alone; plane k is plane 0 shifted right by k
  // cells along the row, the cells leaving a word entering the next, as the planes are built.
  const bool shifted = part.Planes[shift].empty() && shift != 0;
  const auto& plane = shifted ? part.Planes[0] : part.Planes[shift];
  if (plane.empty()) return;
  const std::int64_t part_words = part.BX32;
  // The loops below index raw words, so a buffer shorter than its sizes claim is turned away here
  // and nothing is written.
  if (plane.size() < static_cast<std::size_t>(part_words * part.BY)) return;
  if (Bitmap.size() < static_cast<std::size_t>(std::int64_t{BX32} * BY)) return;
  const std::int64_t word_offset = CellWord(x);  // floor division, also for negative x
  // j counts words of the part's row, and j0 to j1 are those that land on the sheet. For x = -5
  // the word offset is -1 and the shift 27, so j starts at 1. For x = 300 on a sheet 10 words
  // wide, the offset is 9 and only j = 0 remains.
  const std::int64_t j0 = std::max<std::int64_t>(0, -word_offset);
  const std::int64_t j1 = std::min<std::int64_t>(part_words, BX32 - word_offset);
  if (j0 >= j1) return;
  for (std::int64_t i = 0; i < part.BY; ++i) {
    const std::int64_t row = std::int64_t{y} + i;
    if (row < 0) continue;
    if (row >= BY) break;
    std::uint32_t* target = Bitmap.data() + row * BX32 + word_offset;
    const std::uint32_t* source = plane.data() + i * part_words;
    if (shifted) {
      for (std::int64_t j = j0; j < j1; ++j) {
        std::uint32_t word = source[j] >> shift;
        // Takes in the cells that the word to the left pushed out: with shift 4, source[0] =
        // 0x0000000F leaves word 0 empty and puts 0xF0000000 into word 1. This also holds when
        // word j - 1 itself lies left of the sheet. A shift of 0 must not get here, because
        // shifting a 32-bit word by 32 is undefined; shifted excludes it.
        if (j > 0) word |= source[j - 1] << (32u - shift);
        if (toggle) {
          target[j] ^= word;
        } else {
          target[j] |= word;
        }
      }
    } else if (toggle) {
      for (std::int64_t j = j0; j < j1; ++j) target[j] ^= source[j];
    } else {
      for (std::int64_t j = j0; j < j1; ++j) target[j] |= source[j];
    }
  }
}

void NewNest::TogglePart(std::int32_t x, std::int32_t y, const NewNest& part) noexcept {
  CombinePart(x, y, part, true);
}

// Cells that were already set stay set, so unlike TogglePart a second call does not take the part
// out again.
void NewNest::StampPart(std::int32_t x, std::int32_t y, const NewNest& part) noexcept {
  CombinePart(x, y, part, false);
}

// ---- Operations the batch run never calls ----

void NewNest::MirrorVertically() noexcept {
  if (BX32 <= 0) return;
  const std::size_t row_words = static_cast<std::size_t>(BX32);
  for (auto& plane : Planes) {
    if (plane.empty()) continue;
    std::int32_t j = 0;
    // Rows are swapped from both ends towards the middle: with YMax 4, rows 0 and 4 and then 1 and
    // 3 change places and row 2 stays. Bitmap and CellMap keep their row order.
    std::int32_t i = std::min(YMax, BY - 1);
    while (i > j) {
      std::uint32_t* a = plane.data() + static_cast<std::size_t>(j) * row_words;
      std::uint32_t* b = plane.data() + static_cast<std::size_t>(i) * row_words;
      std::swap_ranges(a, a + row_words, b);
      ++j;
      --i;
    }
  }
}

void NewNest::ToggleRectangleFrame(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                   std::int32_t y1) noexcept {
  if (Bitmap.empty()) return;
  auto toggle = [this](std::int32_t x, std::int32_t y) {
    if (InRaster(x, y)) Bitmap[WordIndex(x, y)] ^= CellMask(x);
  };
  // Clipping to one cell beyond the raster keeps the loop short for far-off corners, while the
  // lambda drops the cells that are outside.
  for (std::int32_t x = std::max(x0, -1); x <= std::min(x1, BX); ++x) {
    toggle(x, y0);
    toggle(x, y1);
  }
  // Starts and ends one row inside, because the horizontal edges already toggled the corners and a
  // second toggle would undo them. A frame from (0, 0) to (2, 2) thus toggles 6 cells above and 2
  // here.
  for (std::int32_t y = std::max(y0 + 1, -1); y <= std::min(y1 - 1, BY); ++y) {
    toggle(x0, y);
    toggle(x1, y);
  }
}

// ---- Previews ----

// The preview code lives above the raster engine and installs itself in the run.
void NewNest::PreviewEmf(const RasterRun& run, int width, int height, VykresSet& set_a,
                         VykresSet& set_b, int fx, int fy, int xx, int yy,
                         const std::string& folder) noexcept {
  const PreviewWriter writer = run.PreviewWriter;
  if (writer != nullptr) writer(run, *this, width, height, set_a, set_b, fx, fy, xx, yy, folder);
}
