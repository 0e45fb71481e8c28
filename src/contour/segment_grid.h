#pragma once
// A grid over the boxes of a contour's segments, so that a test of every segment of one contour
// against every segment of another costs what the pairs that can meet cost, not the product of
// the two counts.
//
// The grid answers with a superset: every box that meets the query box is visited (at least
// those; possibly some that do not meet it), each index once per query. A caller that applies its
// own exact test to each visited pair therefore gets exactly the answer of the full pair loop
// whenever that answer is "some pair meets" or "no pair meets".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "contour/segment_contour.h"

struct CullBox {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  [[nodiscard]] CullBox Widened(double by) const noexcept {
    return {x0 - by, y0 - by, x1 + by, y1 + by};
  }
};

// A box that holds every point of a line or arc: a line's end points; for an arc the whole
// circle about its centre through the farther of its two end points (and the end points), so an
// arc whose end is a little off its circle is still held.
[[nodiscard]] CullBox SegmentReach(const Segment& s) noexcept;

class SegmentGrid {
 public:
  // Files box i under every cell it covers. A box that is not finite, or covers many cells, is
  // visited by every query instead.
  void Build(const std::vector<CullBox>& boxes);

  // Calls visit(i) for the boxes that may meet query, until visit returns true; returns whether
  // it did.
  template <typename Visit>
  bool Any(const CullBox& query, Visit&& visit) {
    if (++stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0u);
      stamp_ = 1;
    }
    for (const std::uint32_t i : everywhere_) {
      if (Mark(i) && visit(static_cast<std::size_t>(i))) return true;
    }
    int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    if (!Cells(query, cx0, cy0, cx1, cy1)) {
      // A query that is not finite, or covers more cells than there are boxes: every box.
      for (std::uint32_t i = 0; i < count_; ++i) {
        if (Mark(i) && visit(static_cast<std::size_t>(i))) return true;
      }
      return false;
    }
    for (int cy = cy0; cy <= cy1; ++cy) {
      for (int cx = cx0; cx <= cx1; ++cx) {
        const std::size_t cell = static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) +
                                 static_cast<std::size_t>(cx);
        for (std::uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
          const std::uint32_t i = items_[k];
          if (Mark(i) && visit(static_cast<std::size_t>(i))) return true;
        }
      }
    }
    return false;
  }

 private:
  // The cell range a box covers, clamped to the grid; false when the box is not finite or
  // covers more cells than the grid files boxes under at once.
  bool Cells(const CullBox& box, int& cx0, int& cy0, int& cx1, int& cy1) const noexcept;
  // True the first time box i is met in this query.
  bool Mark(std::uint32_t i) noexcept {
    if (seen_[i] == stamp_) return false;
    seen_[i] = stamp_;
    return true;
  }

  double x0_ = 0.0;
  double y0_ = 0.0;
  double cell_w_ = 1.0;
  double cell_h_ = 1.0;
  int nx_ = 0;
  int ny_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> items_;
  std::vector<std::uint32_t> everywhere_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
};
