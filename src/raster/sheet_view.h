#pragma once
// What a placement search reads: a view of a sheet raster's words (the whole raster, or a copy of
// the words around a region in which a look-ahead has placed a part), the counts of its occupied
// words by which the word tests pass over empty rows, and the pre-shifted plane of a part.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raster/cell_words.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"

// Cells around the region's box that a look-ahead copy holds: every read of a search in the region
// lies within one cell of the box (a neighbour position, the remembered hit one row below).
inline constexpr std::int64_t kWindowMargin = 2;
inline constexpr std::uint32_t kAllCells = 0xFFFFFFFFu;

// The number of non-zero words in every rectangle of a view's stored words, from a table of
// prefix counts (rows below r, columns below c), addressed in sheet rows and sheet word columns.
// A table may lie over another one (the words of a part stamped into a copy of the sheet over
// the sheet's own counts): it then counts the two together. Its callers only ask whether a
// rectangle holds none, and a word of the copy is empty exactly when the sheet's word and the
// part's word both are, so the sum answers that as the counts of the copy would.
class SheetOccupancy {
 public:
  // Over the stored rows [r0, r0 + rows) and columns [c0, c0 + columns) of words laid out with
  // stride words per row, which are sheet row r0 + origin_row and word column c0 + origin_column
  // onward; below, when given, is counted with it and decides what the counts cover.
  [[nodiscard]] bool Build(const std::uint32_t* words, std::int64_t stride, std::int64_t r0,
                           std::int64_t rows, std::int64_t c0, std::int64_t columns,
                           std::int64_t origin_row = 0, std::int64_t origin_column = 0,
                           const SheetOccupancy* below = nullptr) noexcept {
    r0_ = r0 + origin_row;
    c0_ = c0 + origin_column;
    rows_ = rows;
    columns_ = columns;
    width_ = columns + 1;
    below_ = below;
    if (words == nullptr || columns <= 0 || rows <= 0 || r0 < 0 || c0 < 0 ||
        c0 + columns > stride) {
      return false;
    }
    // Every entry is written below: the first row and the first column with zeros.
    if (!table_.AllocateUnfilled(static_cast<std::size_t>(width_ * (rows + 1)))) return false;
    std::uint32_t* t = table_.data();
    std::fill(t, t + width_, 0u);
    for (std::int64_t r = 0; r < rows; ++r) {
      const std::uint32_t* row = words + (r0 + r) * stride + c0;
      std::uint32_t* above = t + r * width_;
      std::uint32_t* here = above + width_;
      here[0] = 0;
      std::uint32_t line = 0;
      for (std::int64_t c = 0; c < columns; ++c) {
        line += row[c] != 0 ? 1u : 0u;
        here[c + 1] = above[c + 1] + line;
      }
    }
    return true;
  }
  // Bytes of the table of counts.
  [[nodiscard]] std::uint64_t Bytes() const noexcept {
    return table_.size() * sizeof(std::uint32_t);
  }
  // True when the counts cover sheet rows [r0, r1) and word columns [c0, c1).
  [[nodiscard]] bool Covers(std::int64_t r0, std::int64_t r1, std::int64_t c0,
                            std::int64_t c1) const noexcept {
    const SheetOccupancy* t = this;
    while (t->below_ != nullptr) t = t->below_;
    return r0 >= t->r0_ && c0 >= t->c0_ && r1 <= t->r0_ + t->rows_ && c1 <= t->c0_ + t->columns_;
  }
  // Non-zero words in sheet rows [r0, r1) and word columns [c0, c1), inside the counts.
  [[nodiscard]] std::uint32_t Count(std::int64_t r0, std::int64_t r1, std::int64_t c0,
                                    std::int64_t c1) const noexcept {
    if (below_ == nullptr) return Own(r0 - r0_, r1 - r0_, c0 - c0_, c1 - c0_);
    return CountLaidOver(r0, r1, c0, c1);
  }

 private:
  // Count for a table laid over another one: it counts only its own part of the rectangle.
  [[nodiscard]] std::uint32_t CountLaidOver(std::int64_t r0, std::int64_t r1, std::int64_t c0,
                                            std::int64_t c1) const noexcept;
  // The table's own count over its rows [r0, r1) and columns [c0, c1), r0 <= r1 and c0 <= c1.
  [[nodiscard]] std::uint32_t Own(std::int64_t r0, std::int64_t r1, std::int64_t c0,
                                  std::int64_t c1) const noexcept {
    const std::uint32_t* t = table_.data();
    return t[r1 * width_ + c1] - t[r0 * width_ + c1] - t[r1 * width_ + c0] + t[r0 * width_ + c0];
  }
  RasterBuffer<std::uint32_t> table_;
  const SheetOccupancy* below_ = nullptr;
  std::int64_t r0_ = 0;
  std::int64_t c0_ = 0;
  std::int64_t rows_ = 0;
  std::int64_t columns_ = 0;
  std::int64_t width_ = 0;
};

// The part's pre-shifted plane for a column.
struct PartPlane {
  const std::uint32_t* words = nullptr;
  std::int64_t stride = 0;  // words per part row
  std::int64_t rows = 0;    // rows that can hold part cells (0..YMax)
  std::int64_t span = 0;    // words per row that can hold part cells
  std::int32_t shift = 0;   // x mod 32
};

// True when the part raster has every plane and a non-empty box.
[[nodiscard]] inline bool PartUsable(const NewNest& part) noexcept {
  if (part.BX32 <= 0 || part.BY <= 0 || part.XMax < 0 || part.YMax < 0) return false;
  const auto needed = static_cast<std::size_t>(std::int64_t{part.BX32} * part.BY);
  for (const auto& plane : part.Planes) {
    if (plane.empty() || plane.size() < needed) return false;
  }
  return true;
}

// True when the part's box is wider or taller than the region's box: the part has no position in
// the region then.
[[nodiscard]] inline bool PartBoxExceedsRegion(const NewNest& part,
                                               const DataSmycky& region) noexcept {
  return std::llabs(std::int64_t{region.XMax} - region.XMin) <
             std::llabs(std::int64_t{part.XMax} - part.XMin) ||
         std::llabs(std::int64_t{region.YMax} - region.YMin) <
             std::llabs(std::int64_t{part.YMax} - part.YMin);
}

// The plane of part for a top-left cell in column x.
[[nodiscard]] inline PartPlane PlaneFor(const NewNest& part, std::int64_t x) noexcept {
  PartPlane p;
  p.shift = static_cast<std::int32_t>(CellInWord(x));
  p.words = part.Planes[static_cast<std::size_t>(p.shift)].data();
  p.stride = part.BX32;
  p.rows = std::min<std::int64_t>(part.YMax, part.BY - 1) + 1;
  p.span = std::min<std::int64_t>((std::int64_t{p.shift} + part.XMax) / 32 + 1, part.BX32);
  return p;
}

class SheetWindow;

// A rectangle of words of a sheet bitmap: the whole bitmap, or a copy of the words around a
// region. Words outside it read as occupied.
struct SheetView {
  const std::uint32_t* words = nullptr;
  std::int64_t stride = 0;   // stored words per row
  std::int64_t word_x0 = 0;  // sheet word column of stored word 0
  std::int64_t row0 = 0;     // sheet row of stored row 0
  std::int64_t rows = 0;
  // The whole sheet raster's size and bounds.
  std::int32_t sheet_bx = 0;
  std::int32_t sheet_by = 0;
  std::int32_t sheet_xmin = 0;
  std::int32_t sheet_ymin = 0;
  // Counts of occupied words over the stored words, when they were made: they let the word
  // tests pass over empty rows without reading them.
  const SheetOccupancy* occupancy = nullptr;
  // A window copies its rows when they are first read (see SheetWindow); null for a whole sheet.
  SheetWindow* window = nullptr;

  [[nodiscard]] std::uint32_t Word(std::int64_t word_column, std::int64_t row) const noexcept;
  [[nodiscard]] bool Occupied(std::int64_t x, std::int64_t y) const noexcept {
    return (Word(CellWord(x), y) & CellBit(x)) != 0;
  }
  // Word word_column of row when words word_column..+count-1 of rows row..+height-1 are all
  // stored; null otherwise.
  [[nodiscard]] const std::uint32_t* Block(std::int64_t word_column, std::int64_t row,
                                           std::int64_t count, std::int64_t height) const noexcept;
};

// The view of a whole sheet raster (no words when it has no bitmap).
[[nodiscard]] inline SheetView WholeSheet(const NewNest& sheet) noexcept {
  SheetView view;
  const std::int64_t needed = std::int64_t{sheet.BX32} * sheet.BY;
  if (!sheet.Bitmap.empty() && sheet.BX32 > 0 && sheet.BY > 0 &&
      sheet.Bitmap.size() >= static_cast<std::size_t>(needed)) {
    view.words = sheet.Bitmap.data();
    view.stride = sheet.BX32;
    view.rows = sheet.BY;
  }
  view.sheet_bx = sheet.BX;
  view.sheet_by = sheet.BY;
  view.sheet_xmin = sheet.XMin;
  view.sheet_ymin = sheet.YMin;
  return view;
}

// A copy of the words of a view around a region, in which a look-ahead places a part. The
// nested searches mostly read the region's first rows before they stop, so a band of rows is
// copied (and the part stamped into it) only when a read first reaches it: the window reads as
// the whole copy would. Its counts are the sheet's with the part's words laid over them.
class SheetWindow {
 public:
  SheetWindow() = default;
  SheetWindow(const SheetWindow&) = delete;
  SheetWindow& operator=(const SheetWindow&) = delete;
  // False when the window's words cannot be had; the standard library's want of memory for the
  // band marks leaves as std::bad_alloc, for the look-ahead that made the window to meet.
  [[nodiscard]] bool CopyAround(const SheetView& from, const DataSmycky& region) {
    const std::int64_t last_word = CellWord(std::int64_t{from.sheet_bx} - 1);
    const std::int64_t w0 = std::max<std::int64_t>(0, CellWord(region.XMin - kWindowMargin));
    const std::int64_t w1 =
        std::min<std::int64_t>(last_word, CellWord(region.XMax + kWindowMargin));
    const std::int64_t r0 = std::max<std::int64_t>(0, region.YMin - kWindowMargin);
    const std::int64_t r1 = std::min<std::int64_t>(from.sheet_by - 1, region.YMax + kWindowMargin);
    from_ = from;
    view_ = from;
    view_.occupancy = nullptr;
    view_.window = nullptr;
    view_.words = nullptr;
    view_.stride = 0;
    view_.rows = 0;
    part_ = nullptr;
    filled_from_ = 0;
    filled_to_ = 0;
    if (w1 < w0 || r1 < r0) return true;  // nothing of the sheet lies there
    const std::int64_t stride = w1 - w0 + 1;
    const std::int64_t rows = r1 - r0 + 1;
    if (!buffer_.AllocateUnfilled(static_cast<std::size_t>(stride * rows))) return false;
    copied_.assign(static_cast<std::size_t>((rows + kBandRows - 1) / kBandRows), 0);
    view_.words = buffer_.data();
    view_.stride = stride;
    view_.word_x0 = w0;
    view_.row0 = r0;
    view_.rows = rows;
    view_.window = this;
    return true;
  }
  // Places the part with its top-left cell at (x, y): its words are ORed into the stored words
  // of each band as the band is copied. Called once, before the window is read.
  void Stamp(const NewNest& part, std::int64_t x, std::int64_t y) noexcept {
    part_ = &part;
    part_x_ = x;
    part_y_ = y;
  }
  // Counts the occupied words once the window is complete: the part's words over the counts of
  // the view it copies (without them the tests read every word, with the same results).
  void CountOccupancy() noexcept;
  [[nodiscard]] const SheetView& View() const noexcept { return view_; }
  // Copies the stored rows [r0, r1) that are not copied yet (rows of the window, not of the sheet).
  void Fill(std::int64_t r0, std::int64_t r1) noexcept {
    if (r0 >= filled_from_ && r1 <= filled_to_) return;
    for (std::int64_t b = r0 / kBandRows; b * kBandRows < r1; ++b) {
      std::uint8_t& copied = copied_[static_cast<std::size_t>(b)];
      if (copied == 0) {
        CopyBand(b);
        copied = 1;
      }
    }
    // The run of copied bands around the last one asked for answers the next reads at once.
    std::int64_t lo = r0 / kBandRows;
    std::int64_t hi = (r1 - 1) / kBandRows + 1;
    while (lo > 0 && copied_[static_cast<std::size_t>(lo - 1)] != 0) --lo;
    while (hi < static_cast<std::int64_t>(copied_.size()) &&
           copied_[static_cast<std::size_t>(hi)] != 0) {
      ++hi;
    }
    filled_from_ = lo * kBandRows;
    filled_to_ = std::min(hi * kBandRows, view_.rows);
  }

 private:
  static constexpr std::int64_t kBandRows = 16;
  void CopyBand(std::int64_t band) noexcept;

  RasterBuffer<std::uint32_t> buffer_;
  std::vector<std::uint8_t> copied_;  // per band of rows: copied yet
  std::int64_t filled_from_ = 0;      // stored rows [from, to) are all copied
  std::int64_t filled_to_ = 0;
  SheetView from_;
  const NewNest* part_ = nullptr;
  std::int64_t part_x_ = 0;
  std::int64_t part_y_ = 0;
  SheetOccupancy occupancy_;
  SheetView view_;
};

inline std::uint32_t SheetView::Word(std::int64_t word_column, std::int64_t row) const noexcept {
  const std::int64_t c = word_column - word_x0;
  const std::int64_t r = row - row0;
  if (c < 0 || c >= stride || r < 0 || r >= rows) return kAllCells;
  if (window != nullptr) window->Fill(r, r + 1);
  return words[r * stride + c];
}

inline const std::uint32_t* SheetView::Block(std::int64_t word_column, std::int64_t row,
                                             std::int64_t count,
                                             std::int64_t height) const noexcept {
  const std::int64_t c = word_column - word_x0;
  const std::int64_t r = row - row0;
  if (c < 0 || r < 0 || c + count > stride || r + height > rows) return nullptr;
  if (window != nullptr && height > 0) window->Fill(r, r + height);
  return words + r * stride + c;
}

// Counts the occupied words of a whole-sheet view around a region (every word its searches read).
[[nodiscard]] bool CountAround(SheetOccupancy& occupancy, const SheetView& view,
                               const DataSmycky& region) noexcept;
