#pragma once
// Rectangles of cells in bit rasters, and what they prove about a placement before it is searched.
//
// Near the end of a sheet most free regions are gaps between placed parts, and every remaining
// kind is tried in each of them in turn; nearly all of those searches find nothing. A part can lie
// only where each rectangle of its cells lies on free cells, so a kind none of whose orientations
// has an inner rectangle that fits a free rectangle of the region is ruled out without a search,
// and the plans stay exactly as a search would leave them.
#include <cstdint>
#include <vector>

#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"

// The runs of cells above a row, column by column, as rows are added one after another, and the
// rectangles they make. For every rectangle of cells there is one reported, with the same bottom
// row, at least as wide and at least as high.
class RowRectangles {
 public:
  // Columns 0..width - 1; the work space is taken here (std::bad_alloc when it cannot be had).
  explicit RowRectangles(std::int32_t width);
  // Adds the next row, whose column i holds a cell when in(i) is true, and calls
  // visit(first_column, last_column, height) for the rectangles whose bottom row it is.
  template <typename In, typename Visit>
  void AddRow(In in, Visit visit);

 private:
  struct Bar {
    std::int32_t start;
    std::int32_t height;
  };
  std::int32_t width_;
  std::vector<std::int32_t> heights_;
  std::vector<Bar> bars_;
};

template <typename In, typename Visit>
void RowRectangles::AddRow(In in, Visit visit) {
  for (std::int32_t i = 0; i < width_; ++i) {
    auto& h = heights_[static_cast<std::size_t>(i)];
    h = in(i) ? h + 1 : 0;
  }
  // Bars of rising height: each popped bar spans from its start to the column before the first
  // lower one, as high as itself.
  bars_.clear();
  for (std::int32_t i = 0; i <= width_; ++i) {
    const std::int32_t h = i < width_ ? heights_[static_cast<std::size_t>(i)] : 0;
    std::int32_t start = i;
    while (!bars_.empty() && bars_.back().height >= h) {
      const Bar bar = bars_.back();
      bars_.pop_back();
      visit(bar.start, i - 1, bar.height);
      start = bar.start;
    }
    if (h > 0) bars_.push_back({start, h});
  }
}

// The largest, the widest and the tallest rectangle of a part raster's cells (plane 0 over rows
// 0..YMax and columns 0..XMax, the cells the word tests read); none for a raster without cells.
// Cell bounds are relative to the raster's top-left cell.
[[nodiscard]] std::vector<CellRect> InnerRectanglesOf(const NewNest& part);

// For the free cells of a sheet raster inside a region's box: whether they hold a rectangle of a
// given size. Free cells are the clear bits of the sheet's bitmap; cells beyond it count as
// occupied.
class FreeRectangles {
 public:
  // Measures the free cells of sheet inside region's box (std::bad_alloc when the work space
  // cannot be had).
  void Measure(const NewNest& sheet, const DataSmycky& region);
  // Measures the whole sheet at word grain: its columns are the words of a row, free when all 32
  // cells of the word are, so that Holds speaks of rectangles of empty words (std::bad_alloc
  // when the work space cannot be had).
  void MeasureEmptyWords(const NewNest& sheet);
  // Whether width x height free cells (words, when measured so) lie inside the box.
  [[nodiscard]] bool Holds(std::int32_t width, std::int32_t height) const noexcept;

 private:
  // Keeps the tallest rectangle of each width over the columns 0..width - 1 of rows y0..y1,
  // where row_of(y) gives the test of row y: column i is free when row_of(y)(i) is true.
  template <typename RowOf>
  void MeasureColumns(std::int64_t width, std::int64_t y0, std::int64_t y1, RowOf row_of);
  // tallest_[w - 1]: the height of the tallest free rectangle at least w columns wide.
  std::vector<std::int32_t> tallest_;
};

// The longest run of cells in each row of a part raster's plane 0 (rows 0..YMax, columns 0..XMax,
// the cells the word tests read); none for a raster without cells.
[[nodiscard]] std::vector<std::int32_t> RowRunsOf(const NewNest& part);

// What the placement dispatch knows of the region it was last given: the sheet's words over the
// region's box as they stood, and, once the same words came a few times, their free rectangles.
// A dispatch that finds nothing leaves the words as they were, so the next kind tried in that
// region meets the same words; a placement changes them and the next dispatch measures afresh.
class RegionRoom {
 public:
  // True when no orientation of kind can lie in region on sheet as the sheet now stands: each is
  // wider or taller than the region's box, unusable, finds no rows of the box whose longest free
  // runs are at least its own rows' longest runs of cells, or has an inner rectangle that no free
  // rectangle of the region holds (known once a few dispatches in a row met the same words, more
  // in a large region). False when that is not certain, or when the memory to know it cannot be
  // had.
  // Gives the orientations it looks into their InnerRectangles when they have none yet; no
  // search may run meanwhile.
  [[nodiscard]] bool RulesOut(const NewNest& sheet, const DataSmycky& region, ParaNest& kind);

 private:
  // Whether the words of sheet over region's box are those kept; keeps them when not.
  bool SameWords(const NewNest& sheet, const DataSmycky& region);
  // The longest free run of every row of the kept words' box into row_runs_.
  void MeasureRowRuns(const NewNest& sheet);
  std::int32_t x0_ = 0;
  std::int32_t y0_ = 0;
  std::int32_t x1_ = -1;
  std::int32_t y1_ = -1;
  std::int32_t stride_ = 0;
  std::vector<std::uint32_t> words_;
  // How many dispatches in a row met the kept words (their first sighting included).
  std::int64_t seen_ = 0;
  bool measured_ = false;
  FreeRectangles rectangles_;
  // row_runs_[i]: the longest run of free cells of row y0_ + i inside the kept words' box.
  bool runs_measured_ = false;
  std::vector<std::int32_t> row_runs_;
};
