/*
 * Sorts boxes into the cells of a uniform grid, so that a query looks at boxes filed near it
 * instead of at the whole set. Build takes the common extent of the finite boxes, derives the cell
 * size from it and writes one flat list of box indices with an offset per cell; boxes unfit for
 * filing go to a separate list that a query walks first. Cells turns a box into a clamped cell
 * range for both filing and querying, so both sides agree on where a box lies. The grid keeps
 * indices, not boxes, so Build must run again whenever the boxes change.
 */
#include "contour/segment_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A box covering more cells than this is visited by every query instead of being filed.
constexpr double kMostCellsPerBox = 64.0;
// The grid has about as many cells as boxes, and never more than this many per side.
constexpr double kMostCellsPerSide = 2048.0;

bool Finite(const CullBox& b) noexcept {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

}  // namespace

CullBox SegmentReach(const Segment& s) noexcept {
  const double ex = s.x + s.w.dx;
  const double ey = s.y + s.w.dy;
  CullBox b{std::min(s.x, ex), std::min(s.y, ey), std::max(s.x, ex), std::max(s.y, ey)};
  if (s.IsArc()) {
    const double cx = s.x + s.w.cx;
    const double cy = s.y + s.w.cy;
    const double r = std::max(std::hypot(s.w.cx, s.w.cy), std::hypot(ex - cx, ey - cy));
    b.x0 = std::min(b.x0, cx - r);
    b.y0 = std::min(b.y0, cy - r);
    b.x1 = std::max(b.x1, cx + r);
    b.y1 = std::max(b.y1, cy + r);
  }
  return b;
}

bool SegmentGrid::Cells(const CullBox& box, int& cx0, int& cy0, int& cx1, int& cy1) const noexcept {
  if (nx_ <= 0 || ny_ <= 0 || !Finite(box)) return false;
  const auto cell = [](double v, double origin, double size, int n) {
    const double f = std::floor((v - origin) / size);
    // The negated test also sends a NaN to cell 0. Clamping before the cast keeps values outside
    // the range of int away from it.
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<int>(f);
  };
  cx0 = cell(box.x0, x0_, cell_w_, nx_);
  cx1 = cell(box.x1, x0_, cell_w_, nx_);
  cy0 = cell(box.y0, y0_, cell_h_, ny_);
  cy1 = cell(box.y1, y0_, cell_h_, ny_);
  const double covered = static_cast<double>(cx1 - cx0 + 1) * static_cast<double>(cy1 - cy0 + 1);
  // With 101 boxes the grid is 11 by 11, so a query over all 121 cells exceeds 101 and returns
  // false; walking the boxes directly is then cheaper.
  return covered <= std::max(static_cast<double>(count_), kMostCellsPerBox);
}

void SegmentGrid::Build(const std::vector<CullBox>& boxes) {
  count_ = static_cast<std::uint32_t>(
      std::min<std::size_t>(boxes.size(), std::numeric_limits<std::uint32_t>::max() - 1));
  items_.clear();
  everywhere_.clear();
  seen_.assign(count_, 0);
  stamp_ = 0;
  nx_ = ny_ = 0;
  CullBox all{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (std::uint32_t i = 0; i < count_; ++i) {
    const CullBox& b = boxes[i];
    if (!Finite(b)) continue;
    all.x0 = std::min(all.x0, b.x0);
    all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1);
    all.y1 = std::max(all.y1, b.y1);
  }
  // With no finite box the extent is still inverted, and a huge span can overflow to infinity.
  // Leaving nx_ and ny_ at 0 makes Cells refuse each query.
  if (!(all.x1 >= all.x0) || !(all.y1 >= all.y0) || !std::isfinite(all.x1 - all.x0) ||
      !std::isfinite(all.y1 - all.y0)) {
    for (std::uint32_t i = 0; i < count_; ++i) everywhere_.push_back(i);
    start_.assign(1, 0);
    return;
  }
  const double side =
      std::min(std::ceil(std::sqrt(static_cast<double>(count_))), kMostCellsPerSide);
  nx_ = ny_ = std::max(1, static_cast<int>(side));
  x0_ = all.x0;
  y0_ = all.y0;
  cell_w_ = (all.x1 - all.x0) / nx_;
  cell_h_ = (all.y1 - all.y0) / ny_;
  // Boxes that all share one x give a zero width; a size of 1 avoids dividing by zero and puts
  // them in column 0.
  if (!(cell_w_ > 0.0)) cell_w_ = 1.0;
  if (!(cell_h_ > 0.0)) cell_h_ = 1.0;

  const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  start_.assign(cells + 1, 0);
  // Two passes: count the boxes of every cell, then file them.
  std::vector<int> range(static_cast<std::size_t>(count_) * 4, -1);
  for (std::uint32_t i = 0; i < count_; ++i) {
    int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    const bool filed = Finite(boxes[i]) && Cells(boxes[i], cx0, cy0, cx1, cy1) &&
                       static_cast<double>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= kMostCellsPerBox;
    if (!filed) {
      everywhere_.push_back(i);
      continue;
    }
    int* r = &range[static_cast<std::size_t>(i) * 4];
    r[0] = cx0;
    r[1] = cy0;
    r[2] = cx1;
    r[3] = cy1;
    for (int cy = cy0; cy <= cy1; ++cy) {
      for (int cx = cx0; cx <= cx1; ++cx) {
        // Counting one slot late lets the running sum below turn counts into starts: counts 2, 0,
        // 3 become 0, 2, 2, 5.
        ++start_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) +
                 static_cast<std::size_t>(cx) + 1];
      }
    }
  }
  for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
  items_.resize(start_[cells]);
  // Write cursors are a copy, because queries still need the unmoved starts.
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::uint32_t i = 0; i < count_; ++i) {
    const int* r = &range[static_cast<std::size_t>(i) * 4];
    if (r[0] < 0) continue;
    for (int cy = r[1]; cy <= r[3]; ++cy) {
      for (int cx = r[0]; cx <= r[2]; ++cx) {
        items_[fill[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) +
                    static_cast<std::size_t>(cx)]++] = i;
      }
    }
  }
}
