#include "raster/free_rectangles.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "platform/heap_shortage.h"
#include "raster/cell_words.h"
#include "raster/sheet_view.h"

RowRectangles::RowRectangles(std::int32_t width)
    : width_(std::max<std::int32_t>(width, 0)), heights_(static_cast<std::size_t>(width_), 0) {
  bars_.reserve(static_cast<std::size_t>(width_));
}

std::vector<CellRect> InnerRectanglesOf(const NewNest& part) {
  if (!PartUsable(part)) return {};
  const std::int32_t rows = std::min(part.YMax, part.BY - 1) + 1;
  const std::int32_t columns = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{part.XMax} + 1, std::int64_t{part.BX32} * 32));
  const std::uint32_t* plane = part.Planes[0].data();
  CellRect largest{0, 0, -1, -1};
  CellRect widest = largest;
  CellRect tallest = largest;
  auto width = [](const CellRect& r) { return std::int64_t{r.x1} - r.x0 + 1; };
  auto height = [](const CellRect& r) { return std::int64_t{r.y1} - r.y0 + 1; };
  RowRectangles scan(columns);
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint32_t* row =
        plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(part.BX32);
    scan.AddRow([row](std::int32_t x) { return (row[CellWord(x)] & CellBit(x)) != 0; },
                [&](std::int32_t a, std::int32_t b, std::int32_t h) {
                  const CellRect r{a, y - h + 1, b, y};
                  if (width(r) * height(r) > width(largest) * height(largest)) largest = r;
                  if (width(r) > width(widest) ||
                      (width(r) == width(widest) && height(r) > height(widest))) {
                    widest = r;
                  }
                  if (height(r) > height(tallest) ||
                      (height(r) == height(tallest) && width(r) > width(tallest))) {
                    tallest = r;
                  }
                });
  }
  std::vector<CellRect> found;
  for (const CellRect& r : {largest, widest, tallest}) {
    if (width(r) <= 0 || height(r) <= 0) continue;
    const bool seen = std::any_of(found.begin(), found.end(), [&r](const CellRect& f) {
      return f.x0 == r.x0 && f.y0 == r.y0 && f.x1 == r.x1 && f.y1 == r.y1;
    });
    if (!seen) found.push_back(r);
  }
  return found;
}

namespace {

// The longest run of cells first..last (first >= 0) of a row of words whose bit, taken with
// flip, is set: flip 0 counts set cells, ~0u clear ones. A word at a time: a run goes on from the
// low bits of one word into the high bits of the next (a row's first cell is the highest bit).
std::int32_t LongestRun(const std::uint32_t* row, std::int64_t first, std::int64_t last,
                        std::uint32_t flip) noexcept {
  if (first > last) return 0;
  const std::int64_t w0 = CellWord(first);
  const std::int64_t w1 = CellWord(last);
  std::int64_t best = 0;
  std::int64_t run = 0;
  for (std::int64_t i = w0; i <= w1; ++i) {
    std::uint32_t word = row[i] ^ flip;
    // The cells outside first..last count as not set.
    if (i == w0) word &= ~0u >> CellInWord(first);
    if (i == w1) word &= ~0u << (31 - CellInWord(last));
    if (word == ~0u) {
      run += 32;
      best = std::max(best, run);
      continue;
    }
    best = std::max(best, run + std::countl_one(word));
    // The longest run inside the word: each step shortens every run by one.
    std::int64_t inner = 0;
    for (std::uint32_t m = word; m != 0; m &= m << 1) ++inner;
    best = std::max(best, inner);
    run = std::countr_one(word);
  }
  return static_cast<std::int32_t>(best);
}

}  // namespace

std::vector<std::int32_t> RowRunsOf(const NewNest& part) {
  if (!PartUsable(part)) return {};
  const std::int32_t rows = std::min(part.YMax, part.BY - 1) + 1;
  const std::int64_t last = std::min<std::int64_t>(part.XMax, std::int64_t{part.BX32} * 32 - 1);
  std::vector<std::int32_t> runs(static_cast<std::size_t>(rows), 0);
  for (std::int32_t y = 0; y < rows; ++y) {
    runs[static_cast<std::size_t>(y)] = LongestRun(
        part.Planes[0].data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(part.BX32),
        0, last, 0u);
  }
  return runs;
}

template <typename RowOf>
void FreeRectangles::MeasureColumns(std::int64_t width, std::int64_t y0, std::int64_t y1,
                                    RowOf row_of) {
  tallest_.clear();
  if (width <= 0 || y1 < y0) return;
  tallest_.assign(static_cast<std::size_t>(width), 0);
  RowRectangles scan(static_cast<std::int32_t>(width));
  for (std::int64_t y = y0; y <= y1; ++y) {
    scan.AddRow(row_of(y), [this](std::int32_t a, std::int32_t b, std::int32_t h) {
      auto& t = tallest_[static_cast<std::size_t>(b - a)];
      t = std::max(t, h);
    });
  }
  for (std::size_t w = tallest_.size(); w-- > 1;) {
    tallest_[w - 1] = std::max(tallest_[w - 1], tallest_[w]);
  }
}

void FreeRectangles::Measure(const NewNest& sheet, const DataSmycky& region) {
  // Cells beyond the raster are occupied, so only the box's part on the raster can hold free
  // rectangles; a box reaching past the raster is measured over that part, not given up whole.
  const std::int64_t x0 = std::max<std::int64_t>(region.XMin, 0);
  const std::int64_t y0 = std::max<std::int64_t>(region.YMin, 0);
  const std::int64_t x1 = std::min<std::int64_t>(region.XMax, std::int64_t{sheet.BX} - 1);
  const std::int64_t y1 = std::min<std::int64_t>(region.YMax, std::int64_t{sheet.BY} - 1);
  const SheetView view = WholeSheet(sheet);
  MeasureColumns(x1 - x0 + 1, y0, y1, [&](std::int64_t y) {
    const std::uint32_t* row =
        view.words != nullptr && y >= 0 && y < view.rows ? view.words + y * view.stride : nullptr;
    return [&sheet, row, x0](std::int32_t i) {
      const std::int64_t x = x0 + i;
      if (row == nullptr || x < 0 || x >= sheet.BX) return false;
      return (row[CellWord(x)] & CellBit(x)) == 0;
    };
  });
}

void FreeRectangles::MeasureEmptyWords(const NewNest& sheet) {
  const SheetView view = WholeSheet(sheet);
  if (view.words == nullptr) {
    tallest_.clear();
    return;
  }
  MeasureColumns(view.stride, 0, view.rows - 1, [&view](std::int64_t y) {
    const std::uint32_t* row = view.words + y * view.stride;
    return [row](std::int32_t i) { return row[i] == 0; };
  });
}

bool FreeRectangles::Holds(std::int32_t width, std::int32_t height) const noexcept {
  if (width <= 0 || height <= 0) return true;
  if (static_cast<std::size_t>(width) > tallest_.size()) return false;
  return tallest_[static_cast<std::size_t>(width) - 1] >= height;
}

namespace {

// The free rectangles of words are measured once this many dispatches in a row met them, and at
// least one for every kCellsPerSighting cells of the region's box: measuring reads every cell of
// the box, which in a large region costs more than the few searches it would spare.
constexpr std::int64_t kSightingsBeforeMeasure = 3;
constexpr std::int64_t kCellsPerSighting = std::int64_t{1} << 16;
// The free runs of the rows are read a word at a time, far cheaper than the rectangles: they are
// measured at the first sighting, and in a box of many cells once for every kCellsPerRunSighting.
constexpr std::int64_t kCellsPerRunSighting = std::int64_t{1} << 21;

// Whether part, at some row of the region's box, finds in each of its rows a free run of the
// sheet row it lies on at least as long as its own longest run of cells there. A part lies only
// on free cells, and its box within the region's box (the search's positions), so one that finds
// no such row has no position: this only proves that, never that a part fits.
bool RowRunsAllow(const NewNest& part, const std::vector<std::int32_t>& part_runs,
                  const std::vector<std::int32_t>& sheet_runs, std::int32_t runs_row0,
                  const DataSmycky& region) {
  auto sheet_run = [&](std::int64_t row) {
    const std::int64_t i = row - runs_row0;
    return i >= 0 && i < static_cast<std::int64_t>(sheet_runs.size())
               ? sheet_runs[static_cast<std::size_t>(i)]
               : 0;
  };
  // The part's rows are asked longest run first, which fails a row of the box soonest; rows
  // without cells ask nothing.
  std::vector<std::int32_t> order;
  order.reserve(part_runs.size());
  for (std::size_t y = 0; y < part_runs.size(); ++y) {
    if (part_runs[y] > 0) order.push_back(static_cast<std::int32_t>(y));
  }
  std::stable_sort(order.begin(), order.end(), [&part_runs](std::int32_t a, std::int32_t b) {
    return part_runs[static_cast<std::size_t>(a)] > part_runs[static_cast<std::size_t>(b)];
  });
  for (std::int64_t top = region.YMin; top + part.YMax <= region.YMax; ++top) {
    const bool fits = std::all_of(order.begin(), order.end(), [&](std::int32_t y) {
      return sheet_run(top + y) >= part_runs[static_cast<std::size_t>(y)];
    });
    if (fits) return true;
  }
  return false;
}

}  // namespace

bool RegionRoom::SameWords(const NewNest& sheet, const DataSmycky& region) {
  const bool has_words = WholeSheet(sheet).words != nullptr;
  const std::int32_t x0 = std::max(region.XMin, 0);
  const std::int32_t y0 = std::max(region.YMin, 0);
  const std::int32_t x1 = std::min(region.XMax, sheet.BX - 1);
  const std::int32_t y1 = std::min(region.YMax, sheet.BY - 1);
  const bool any_words = has_words && x0 <= x1 && y0 <= y1;
  const std::size_t w0 = any_words ? static_cast<std::size_t>(CellWord(x0)) : 0;
  const std::size_t span = any_words ? static_cast<std::size_t>(CellWord(x1)) + 1 - w0 : 0;
  const std::size_t rows = any_words ? static_cast<std::size_t>(y1 - y0 + 1) : 0;
  auto row_of = [&](std::size_t i) {
    return sheet.Bitmap.data() +
           (static_cast<std::size_t>(y0) + i) * static_cast<std::size_t>(sheet.BX32) + w0;
  };
  bool same = region.XMin == x0_ && region.YMin == y0_ && region.XMax == x1_ &&
              region.YMax == y1_ && sheet.BX32 == stride_ && words_.size() == rows * span;
  for (std::size_t i = 0; same && i < rows; ++i) {
    same = std::equal(row_of(i), row_of(i) + span,
                      words_.begin() + static_cast<std::ptrdiff_t>(i * span));
  }
  if (same) {
    ++seen_;
    return true;
  }
  x0_ = region.XMin;
  y0_ = region.YMin;
  x1_ = region.XMax;
  y1_ = region.YMax;
  stride_ = sheet.BX32;
  seen_ = 1;
  measured_ = false;
  runs_measured_ = false;
  words_.resize(rows * span);
  for (std::size_t i = 0; i < rows; ++i) {
    std::copy(row_of(i), row_of(i) + span, words_.begin() + static_cast<std::ptrdiff_t>(i * span));
  }
  return false;
}

void RegionRoom::MeasureRowRuns(const NewNest& sheet) {
  // Rows and words beyond the bitmap read as occupied, as the search reads them; the padding
  // cells of a row's last word are read as they stand.
  const SheetView view = WholeSheet(sheet);
  const std::int64_t first = std::max<std::int64_t>(x0_, 0);
  const std::int64_t last = std::min<std::int64_t>(x1_, view.stride * 32 - 1);
  row_runs_.assign(static_cast<std::size_t>(std::max(y1_ - y0_ + 1, 0)), 0);
  if (view.words == nullptr || first > last) return;
  for (std::int64_t y = std::max<std::int64_t>(y0_, 0);
       y <= std::min<std::int64_t>(y1_, view.rows - 1); ++y) {
    row_runs_[static_cast<std::size_t>(y - y0_)] =
        LongestRun(view.words + y * view.stride, first, last, ~0u);
  }
}

bool RegionRoom::RulesOut(const NewNest& sheet, const DataSmycky& region, ParaNest& kind) {
  auto may_lie = [&region](const NewNest& v) {
    return PartUsable(v) && !PartBoxExceedsRegion(v, region);
  };
  if (std::none_of(kind.Variants.begin(), kind.Variants.end(), may_lie)) return true;
  bool ruled_out = false;
  const bool had_memory = platform::RunWithinMemory([&] {
    // Measured once the same words have come often enough that more searches in them are likely.
    (void)SameWords(sheet, region);
    const std::int64_t cells = (std::int64_t{region.XMax} - region.XMin + 1) *
                               (std::int64_t{region.YMax} - region.YMin + 1);
    if (seen_ < std::max<std::int64_t>(1, cells / kCellsPerRunSighting)) return;
    if (!runs_measured_) {
      MeasureRowRuns(sheet);
      runs_measured_ = true;
    }
    ruled_out = std::none_of(kind.Variants.begin(), kind.Variants.end(), [&](NewNest& v) {
      if (!may_lie(v)) return false;
      // Made the first time they are needed; no search runs while the dispatcher is here.
      if (v.RowRuns.empty()) v.RowRuns = RowRunsOf(v);
      return RowRunsAllow(v, v.RowRuns, row_runs_, y0_, region);
    });
    if (ruled_out) return;
    if (seen_ < std::max(kSightingsBeforeMeasure, cells / kCellsPerSighting)) return;
    if (!measured_) {
      rectangles_.Measure(sheet, region);
      measured_ = true;
    }
    ruled_out = std::none_of(kind.Variants.begin(), kind.Variants.end(), [&](NewNest& v) {
      if (!may_lie(v)) return false;
      // Made the first time they are needed; no search runs while the dispatcher is here.
      if (v.InnerRectangles.empty()) v.InnerRectangles = InnerRectanglesOf(v);
      return std::all_of(v.InnerRectangles.begin(), v.InnerRectangles.end(),
                         [this](const CellRect& r) {
                           return rectangles_.Holds(r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
                         });
    });
  });
  if (!had_memory) {
    // What was kept may be cut short: it is not trusted again.
    x1_ = -1;
    y1_ = -1;
    words_.clear();
    seen_ = 0;
    measured_ = false;
    runs_measured_ = false;
    return false;
  }
  return ruled_out;
}
