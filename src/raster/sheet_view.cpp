/*
 * Counts occupied words through stacked tables and fills a look-ahead window band by band. A
 * window reads its source view, which may itself be a window, and ORs the stamped part over the
 * copied words. Its counts need no copied band, because they come from the part's own plane laid
 * over the source's table. Both the part and the source's counts are held by pointer and must
 * outlive their use here.
 */
#include "raster/sheet_view.h"

std::uint32_t SheetOccupancy::CountLaidOver(std::int64_t r0, std::int64_t r1, std::int64_t c0,
                                            std::int64_t c1) const noexcept {
  std::uint32_t count = 0;
  for (const SheetOccupancy* table = this; table != nullptr; table = table->below_) {
    // The bottom table is not clipped, so the rectangle must lie within what it covers.
    if (table->below_ == nullptr) return count + table->Count(r0, r1, c0, c1);
    // Clips the rectangle to this table and makes it relative to it. For a table on rows 10 to 14,
    // asking for [8, 12) gives a = 0, b = 2; asking for [20, 25) gives a = 10, b = 5 and adds
    // nothing.
    const std::int64_t a = std::max(r0, table->r0_) - table->r0_;
    const std::int64_t b = std::min(r1, table->r0_ + table->rows_) - table->r0_;
    const std::int64_t c = std::max(c0, table->c0_) - table->c0_;
    const std::int64_t d = std::min(c1, table->c0_ + table->columns_) - table->c0_;
    if (a < b && c < d) count += table->Own(a, b, c, d);
  }
  return count;
}

// Counts the occupied words of a whole-sheet view around a region (every word its searches read).
[[nodiscard]] bool CountAround(SheetOccupancy& occupancy, const SheetView& view,
                               const DataSmycky& region) noexcept {
  // Stored indices equal sheet coordinates only in a whole-sheet view, which Build relies on here.
  // Columns 40 to 70 widen to 38 to 72, hence words 1 to 2.
  const std::int64_t w0 = std::max<std::int64_t>(0, CellWord(region.XMin - kWindowMargin));
  const std::int64_t w1 =
      std::min<std::int64_t>(view.stride - 1, CellWord(region.XMax + kWindowMargin));
  const std::int64_t r0 = std::max<std::int64_t>(0, region.YMin - kWindowMargin);
  const std::int64_t r1 = std::min<std::int64_t>(view.rows - 1, region.YMax + kWindowMargin);
  if (w1 < w0 || r1 < r0) return false;
  return occupancy.Build(view.words, view.stride, r0, r1 - r0 + 1, w0, w1 - w0 + 1);
}

void SheetWindow::CopyBand(std::int64_t band) noexcept {
  const std::int64_t first = band * kBandRows;
  const std::int64_t last = std::min(first + kBandRows, view_.rows);
  const std::int64_t stride = view_.stride;
  std::uint32_t* out = buffer_.data();
  for (std::int64_t r = first; r < last; ++r) {
    const std::int64_t row = view_.row0 + r;
    const std::uint32_t* source = from_.Block(view_.word_x0, row, stride, 1);
    if (source != nullptr) {
      std::copy(source, source + stride, out + r * stride);
    } else {
      // The source does not store the whole row, so words are read singly and those outside it
      // come back as occupied.
      for (std::int64_t c = 0; c < stride; ++c) {
        out[r * stride + c] = from_.Word(view_.word_x0 + c, row);
      }
    }
  }
  if (part_ == nullptr) return;
  const PartPlane p = PlaneFor(*part_, part_x_);
  const std::int64_t wc0 = CellWord(part_x_);
  // Limits the part to rows in this band: with row0 = 10, part_y_ = 20 and band 0, part rows 0 to
  // 5 land in stored rows 10 to 15.
  const std::int64_t i0 = std::max<std::int64_t>(0, view_.row0 + first - part_y_);
  const std::int64_t i1 = std::min<std::int64_t>(p.rows, view_.row0 + last - part_y_);
  for (std::int64_t i = i0; i < i1; ++i) {
    const std::int64_t r = part_y_ + i - view_.row0;
    for (std::int64_t j = 0; j < p.span; ++j) {
      const std::int64_t c = wc0 + j - view_.word_x0;
      if (c < 0 || c >= stride) continue;
      out[r * stride + c] |= p.words[i * p.stride + j];
    }
  }
}

void SheetWindow::CountOccupancy() noexcept {
  // Stays null if Build fails, and the tests then read the words themselves.
  view_.occupancy = nullptr;
  if (view_.words == nullptr || from_.occupancy == nullptr) return;
  if (part_ == nullptr) {
    view_.occupancy = from_.occupancy;
    return;
  }
  // The part's words at its place: its rows from part_y_, its words from word CellWord(x).
  const PartPlane p = PlaneFor(*part_, part_x_);
  if (occupancy_.Build(p.words, p.stride, 0, p.rows, 0, p.span, part_y_, CellWord(part_x_),
                       from_.occupancy)) {
    view_.occupancy = &occupancy_;
  }
}
