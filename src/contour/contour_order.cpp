/*
 * Judges how a list's contours nest by their boxes alone: one pass splits the list at its
 * separators into a box per contour, and two queries compare the last box with the earlier ones.
 */
#include "contour/contour_order.h"

#include <algorithm>
#include <vector>

namespace {

// The box of one contour of a list.
struct ContourExtent {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool empty = true;

  void Add(double ax, double ay, double bx, double by) noexcept {
    // The first box is copied, since merging with the initial zeros would pull the origin in.
    if (empty) {
      x0 = ax;
      y0 = ay;
      x1 = bx;
      y1 = by;
      empty = false;
      return;
    }
    x0 = std::min(x0, ax);
    y0 = std::min(y0, ay);
    x1 = std::max(x1, bx);
    y1 = std::max(y1, by);
  }
  // Shared edges count as held, without tolerance.
  [[nodiscard]] bool Holds(const ContourExtent& other) const noexcept {
    return !empty && !other.empty && x0 <= other.x0 && y0 <= other.y0 && x1 >= other.x1 &&
           y1 >= other.y1;
  }
  [[nodiscard]] double Area() const noexcept { return (x1 - x0) * (y1 - y0); }
};

// The boxes of the list's contours, in list order.
std::vector<ContourExtent> ContourExtents(const ElementList& list) {
  std::vector<ContourExtent> boxes(1);
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) {
      // Leading or doubled separators add no contour.
      if (!boxes.back().empty) boxes.emplace_back();
      continue;
    }
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    (void)e.d.Bounds(e.x, e.y, x0, y0, x1, y1);
    boxes.back().Add(x0, y0, x1, y1);
  }
  // After a trailing separator the open box is empty and would otherwise pass for the last
  // contour.
  if (boxes.back().empty) boxes.pop_back();
  return boxes;
}

}  // namespace

bool LastContourEnclosesTheOthers(const ElementList& list) {
  const std::vector<ContourExtent> boxes = ContourExtents(list);
  if (boxes.size() < 2) return true;
  return std::all_of(boxes.begin(), boxes.end() - 1,
                     [&](const ContourExtent& b) { return boxes.back().Holds(b); });
}

bool EarlierContourEnclosesTheLast(const ElementList& list) {
  const std::vector<ContourExtent> boxes = ContourExtents(list);
  if (boxes.size() < 2) return false;
  return std::any_of(boxes.begin(), boxes.end() - 1, [&](const ContourExtent& b) {
    // Equal boxes hold each other, so the area must be strictly larger: two coinciding 10 by 10
    // boxes give false here, but true in LastContourEnclosesTheOthers.
    return b.Holds(boxes.back()) && b.Area() > boxes.back().Area();
  });
}
