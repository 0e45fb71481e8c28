/*
 * Checks SheetWindow against a plain reference model on random sheets, parts and regions.
 * CopyEagerly builds the reference by copying a view's words around a region at once and ORing the
 * part's words in, while the window under test goes through CopyAround, Stamp and CountOccupancy
 * in that order. A second window is laid over the first one's view, and its reference takes in the
 * first reference's words too. Random word and block reads on both levels must then agree. One
 * generator with a fixed seed runs through the helpers by reference, so adding or moving a draw
 * changes the cases after it.
 */
#include "raster/sheet_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures/raster_builder.h"

namespace {

using fixtures::FramedSheet;
using fixtures::OccupyBlock;
using fixtures::PartFromPicture;

// A sheet of about 300 x 200 cells with random blocks placed on it.
NewNest RandomSheet(std::mt19937& rng) {
  std::uniform_int_distribution<std::int32_t> width(150, 300);
  std::uniform_int_distribution<std::int32_t> height(60, 200);
  NewNest sheet = FramedSheet(3, 3, width(rng), height(rng));
  std::uniform_int_distribution<std::int32_t> blocks(0, 12);
  for (std::int32_t b = blocks(rng); b > 0; --b) {
    std::uniform_int_distribution<std::int32_t> x(0, sheet.BX - 1);
    std::uniform_int_distribution<std::int32_t> y(0, sheet.BY - 1);
    std::uniform_int_distribution<std::int32_t> size(1, 40);
    const std::int32_t x0 = x(rng);
    const std::int32_t y0 = y(rng);
    // The near corner lies on the sheet, so only the far one needs clipping: with BX 200, x0 190
    // and a size of 40, the block ends at column 199. Blocks may overlap one another.
    OccupyBlock(sheet, x0, y0, std::min(sheet.BX - 1, x0 + size(rng)),
                std::min(sheet.BY - 1, y0 + size(rng)));
  }
  return sheet;
}

// A part of random cells, wider than a word now and then.
NewNest RandomPart(std::mt19937& rng) {
  std::uniform_int_distribution<int> width(1, 70);
  std::uniform_int_distribution<int> height(1, 40);
  std::bernoulli_distribution cell(0.6);
  std::vector<std::string> rows(static_cast<std::size_t>(height(rng)));
  const int w = width(rng);
  for (std::string& row : rows) {
    for (int i = 0; i < w; ++i) row += cell(rng) ? '#' : '.';
  }
  // Two opposite corners are forced on, so the first and last rows and columns each hold a cell
  // and the picture's size is the true extent of its cells.
  rows.front().front() = '#';
  rows.back().back() = '#';
  return PartFromPicture(rows);
}

// Corners may fall up to five cells beyond the sheet on any side, so the clipping to the sheet's
// edges is exercised too. Each axis is sorted on its own; equal draws leave a region one cell wide
// or high.
DataSmycky RandomRegion(std::mt19937& rng, const NewNest& sheet) {
  std::uniform_int_distribution<std::int32_t> x(-5, sheet.BX + 5);
  std::uniform_int_distribution<std::int32_t> y(-5, sheet.BY + 5);
  std::int32_t x0 = x(rng);
  std::int32_t x1 = x(rng);
  std::int32_t y0 = y(rng);
  std::int32_t y1 = y(rng);
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  return DataSmycky(1000, x0, y0, x0, y0, x1, y1, RegionStatus::kNotExamined);
}

// The words an eager copy of the view around region, with part stamped at (px, py), holds: the
// view's word ORed with the part's, kAllCells outside the copy.
struct EagerCopy {
  // The sheet's word column and row of words[0]. With stride and rows at 0 the copy is empty and
  // Word answers kAllCells everywhere.
  std::int64_t w0 = 0;
  std::int64_t r0 = 0;
  std::int64_t stride = 0;
  std::int64_t rows = 0;
  std::vector<std::uint32_t> words;
  // Takes sheet coordinates, not positions in the copy: with w0 2, r0 10 and stride 4, word (3,
  // 12) is words[2 * 4 + 1], or words[9].
  [[nodiscard]] std::uint32_t Word(std::int64_t c, std::int64_t r) const {
    if (c < w0 || c >= w0 + stride || r < r0 || r >= r0 + rows) return kAllCells;
    return words[static_cast<std::size_t>((r - r0) * stride + (c - w0))];
  }
};

EagerCopy CopyEagerly(const SheetView& from, const DataSmycky& region, const NewNest& part,
                      std::int64_t px, std::int64_t py) {
  EagerCopy copy;
  // The margin is added in cells before the change to word columns, then clamped to the sheet.
  // Both ends are inclusive, hence the + 1 in stride and rows.
  copy.w0 = std::max<std::int64_t>(0, CellWord(region.XMin - kWindowMargin));
  const std::int64_t w1 = std::min<std::int64_t>(CellWord(std::int64_t{from.sheet_bx} - 1),
                                                 CellWord(region.XMax + kWindowMargin));
  copy.r0 = std::max<std::int64_t>(0, region.YMin - kWindowMargin);
  const std::int64_t r1 = std::min<std::int64_t>(from.sheet_by - 1, region.YMax + kWindowMargin);
  // A region whose clipped range is empty returns here, before a zero or negative extent could
  // reach the resize.
  if (w1 < copy.w0 || r1 < copy.r0) return copy;
  copy.stride = w1 - copy.w0 + 1;
  copy.rows = r1 - copy.r0 + 1;
  copy.words.resize(static_cast<std::size_t>(copy.stride * copy.rows));
  for (std::int64_t r = 0; r < copy.rows; ++r) {
    for (std::int64_t c = 0; c < copy.stride; ++c) {
      copy.words[static_cast<std::size_t>(r * copy.stride + c)] =
          from.Word(copy.w0 + c, copy.r0 + r);
    }
  }
  // The plane is asked for at px, so its words already line up with the sheet's word columns: word
  // j goes to column CellWord(px) + j without a further shift.
  const PartPlane p = PlaneFor(part, px);
  for (std::int64_t i = 0; i < p.rows; ++i) {
    for (std::int64_t j = 0; j < p.span; ++j) {
      const std::int64_t r = py + i - copy.r0;
      const std::int64_t c = CellWord(px) + j - copy.w0;
      // Parts may hang over the copy's edges. With py at -50 and r0 at 0, the part's first 50 rows
      // give a negative r and are dropped.
      if (r < 0 || r >= copy.rows || c < 0 || c >= copy.stride) continue;
      copy.words[static_cast<std::size_t>(r * copy.stride + c)] |= p.words[i * p.stride + j];
    }
  }
  return copy;
}

// A window copies its rows only when they are read, and its counts lie over the counts of the view
// it copies: whatever order the reads come in, and for a window over a window (a look-ahead two
// levels deep), every word, every block and every emptiness answer is the eager copy's.
TEST(SheetWindow, ReadsAndCountsAsTheEagerCopyWithThePartStampedIn) {
  std::mt19937 rng(20261216);
  int compared_blocks = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const NewNest sheet = RandomSheet(rng);
    const NewNest part1 = RandomPart(rng);
    const NewNest part2 = RandomPart(rng);
    const DataSmycky region = RandomRegion(rng, sheet);
    SheetView whole = WholeSheet(sheet);
    SheetOccupancy occupancy;
    // The view holds only the address of the counts, so occupancy must live as long as whole and
    // the windows over it. Without counts the view keeps its own setting, and the block check
    // below allows for a null occupancy.
    if (CountAround(occupancy, whole, region)) whole.occupancy = &occupancy;
    // A part is at most 70 cells wide and 40 high, so the lowest offsets, -80 and -50, put some
    // parts wholly off the sheet.
    std::uniform_int_distribution<std::int64_t> px(-80, sheet.BX + 10);
    std::uniform_int_distribution<std::int64_t> py(-50, sheet.BY + 10);
    const std::int64_t x1 = px(rng);
    const std::int64_t y1 = py(rng);
    const std::int64_t x2 = px(rng);
    const std::int64_t y2 = py(rng);

    SheetWindow first;
    ASSERT_TRUE(first.CopyAround(whole, region));
    first.Stamp(part1, x1, y1);
    first.CountOccupancy();
    // The first window is stamped and counted before this one is made over it. As rows are copied
    // only on reading, it must also stay alive and unchanged while this one is read.
    SheetWindow second;
    ASSERT_TRUE(second.CopyAround(first.View(), region));
    second.Stamp(part2, x2, y2);
    second.CountOccupancy();
    const EagerCopy eager1 = CopyEagerly(whole, region, part1, x1, y1);
    // Both references use the same region and sheet, so they have the same bounds and eager1.Word
    // never gives its outside answer here. The result is the sheet's word ORed with those of both
    // parts.
    const EagerCopy eager2 = [&] {
      EagerCopy copy = CopyEagerly(whole, region, part2, x2, y2);
      for (std::int64_t r = 0; r < copy.rows; ++r) {
        for (std::int64_t c = 0; c < copy.stride; ++c) {
          copy.words[static_cast<std::size_t>(r * copy.stride + c)] |=
              eager1.Word(copy.w0 + c, copy.r0 + r);
        }
      }
      return copy;
    }();

    // The upper window is read first, so its reads meet rows of the lower one that no direct read
    // has touched yet.
    const struct {
      const SheetWindow& window;
      const EagerCopy& eager;
    } levels[] = {{second, eager2}, {first, eager1}};
    for (const auto& level : levels) {
      const SheetView& view = level.window.View();
      const EagerCopy& eager = level.eager;
      ASSERT_EQ(view.rows, eager.rows);
      ASSERT_EQ(view.stride, eager.stride);
      if (eager.rows == 0) continue;
      // Two word columns beyond either side are drawn as well, and two rows likewise, so that
      // reads outside the window are compared with kAllCells.
      std::uniform_int_distribution<std::int64_t> column(eager.w0 - 2, eager.w0 + eager.stride + 1);
      std::uniform_int_distribution<std::int64_t> row(eager.r0 - 2, eager.r0 + eager.rows + 1);
      std::uniform_int_distribution<std::int64_t> extent(1, 40);
      for (int read = 0; read < 600; ++read) {
        const std::int64_t c = column(rng);
        const std::int64_t r = row(rng);
        ASSERT_EQ(view.Word(c, r), eager.Word(c, r)) << "word " << c << ", row " << r;
        const std::int64_t count = std::min<std::int64_t>(extent(rng), 8);
        const std::int64_t height = extent(rng);
        const std::uint32_t* block = view.Block(c, r, count, height);
        // A block is handed out only when it lies wholly inside the window; one word or row beyond
        // the edge must give null.
        const bool inside = c >= eager.w0 && r >= eager.r0 &&
                            c + count <= eager.w0 + eager.stride &&
                            r + height <= eager.r0 + eager.rows;
        ASSERT_EQ(block != nullptr, inside);
        if (block == nullptr) continue;
        ++compared_blocks;
        bool empty = true;
        for (std::int64_t i = 0; i < height; ++i) {
          for (std::int64_t j = 0; j < count; ++j) {
            ASSERT_EQ(block[i * view.stride + j], eager.Word(c + j, r + i));
            empty = empty && eager.Word(c + j, r + i) == 0;
          }
        }
        if (view.occupancy != nullptr && view.occupancy->Covers(r, r + height, c, c + count)) {
          // Only emptiness is compared, not the count itself, and only where Covers says the
          // counts reach.
          EXPECT_EQ(view.occupancy->Count(r, r + height, c, c + count) == 0, empty);
        }
      }
    }
  }
  // Null blocks skip the comparisons above, so this keeps the test from passing when hardly a
  // block was inside.
  EXPECT_GT(compared_blocks, 800);
}

}  // namespace
