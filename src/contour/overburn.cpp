// Contours that run past their start, and their closed outline.
#include "contour/overburn.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/segment_grid.h"

namespace {

// A contour comes back to its start, and an overburn lies on its outline, within this distance.
constexpr double kOverburnTolerance = kSamePointTolerance;
// How far from the outline a point of an overburn is looked for.
constexpr double kOverburnSearchCutoff = 1.0;
// An outline of more elements than this is looked up through a grid over its elements' boxes:
// asked element by element, every point of a long overburn would walk the whole outline.
constexpr std::size_t kMostOutlineElementsWalked = 32;
// The grid is asked for the elements whose box lies within this of a point: well beyond the
// tolerance, so that no element within it is missed for the rounding of a box.
constexpr double kGridReach = 4.0 * kOverburnTolerance;

// A contour that ends at its start runs past it only by more than this: a last stretch within
// it stays about the start.
constexpr double kShortestRunOn = 2.0 * kOverburnTolerance;

[[nodiscard]] bool IsLineOrArcDelta(const ElementDelta& d) noexcept {
  return d.type == 0.0 || d.type == 1.0 || d.type == -1.0;
}

// The length of a line or an arc.
[[nodiscard]] double Length(const ElementDelta& e) noexcept {
  if (e.type == 0.0) return VectorLength(e.dx, e.dy);
  return ArcSweep(e) * VectorLength(e.cx, e.cy);
}

// True for an arc that goes round its centre from the contour's start back to it: a whole
// circle, or nearly one. It leaves the start as any element that ends elsewhere does.
[[nodiscard]] bool GoesRound(const ElementDelta& e) noexcept {
  return e.type != 0.0 && VectorLength(e.cx, e.cy) > kOverburnTolerance && ArcSweep(e) > kPi;
}

// A box holding every point of the element starting at (x, y): its end points, and for an arc
// the circle about its centre through the farther of them.
[[nodiscard]] CullBox ElementReach(double x, double y, const ElementDelta& e) noexcept {
  const double ex = x + e.dx;
  const double ey = y + e.dy;
  CullBox b{std::min(x, ex), std::min(y, ey), std::max(x, ex), std::max(y, ey)};
  if (e.type != 0.0) {
    const double cx = x + e.cx;
    const double cy = y + e.cy;
    const double r = std::max(VectorLength(e.cx, e.cy), VectorLength(ex - cx, ey - cy));
    b.x0 = std::min(b.x0, cx - r);
    b.y0 = std::min(b.y0, cy - r);
    b.x1 = std::max(b.x1, cx + r);
    b.y1 = std::max(b.y1, cy + r);
  }
  return b;
}

// The closed outline of a contour, its first element starting at the origin, asked whether
// points lie on it. A short outline is walked element by element; a long one keeps the start of
// every element, summed in the walk's order so each is the same number the walk reaches, and a
// grid over the elements' boxes, so a point asks only the elements near it. Either way a point
// is on the outline when some element lies within the tolerance of it: the same answer.
class Outline {
 public:
  Outline(std::span<const ElementDelta> elements, const ElementDelta& last, std::size_t count)
      : elements_(elements), last_(last), count_(count) {
    if (count_ <= kMostOutlineElementsWalked) return;
    xs_.resize(count_);
    ys_.resize(count_);
    boxes_.resize(count_);
    double x = 0.0;
    double y = 0.0;
    for (std::size_t k = 0; k < count_; ++k) {
      const ElementDelta& e = Element(k);
      xs_[k] = x;
      ys_[k] = y;
      boxes_[k] = ElementReach(x, y, e);
      x += e.dx;
      y += e.dy;
    }
    grid_.Build(boxes_);
  }

  // True when (px, py) lies within the tolerance of one of the outline's elements.
  [[nodiscard]] bool Holds(double px, double py) {
    if (xs_.empty()) {
      double x = 0.0;
      double y = 0.0;
      for (std::size_t k = 0; k < count_; ++k) {
        const ElementDelta& e = Element(k);
        if (Near(x, y, e, px, py)) return true;
        x += e.dx;
        y += e.dy;
      }
      return false;
    }
    // An overburn runs over the outline in its order: the element the last point lay on, or the
    // next, holds the next point, and is asked before the grid.
    const CullBox query = CullBox{px, py, px, py}.Widened(kGridReach);
    const auto near = [&](std::size_t k) {
      if (!Meets(boxes_[k], query) || !Near(xs_[k], ys_[k], Element(k), px, py)) return false;
      hint_ = k;
      return true;
    };
    const std::size_t hint = hint_;
    if (near(hint) || near(hint + 1 == count_ ? 0 : hint + 1)) return true;
    return grid_.Any(query, near);
  }

  // True when the end and the middle of the element starting at (x, y) lie on the outline.
  [[nodiscard]] bool HoldsPiece(double x, double y, ElementDelta piece) {
    if (!Holds(x + piece.dx, y + piece.dy)) return false;
    double mx = x + piece.dx / 2.0;
    double my = y + piece.dy / 2.0;
    if (piece.type != 0.0) {
      ElementDelta first;
      ElementDelta second;
      (void)piece.SplitHalf(first, second);
      mx = x + first.dx;
      my = y + first.dy;
    }
    return Holds(mx, my);
  }

 private:
  [[nodiscard]] const ElementDelta& Element(std::size_t k) const noexcept {
    return k + 1 == count_ ? last_ : elements_[k];
  }
  // Whether two boxes meet. A box or a point that is not a number meets every box (each
  // comparison with it is false), so such an element is asked itself.
  [[nodiscard]] static bool Meets(const CullBox& a, const CullBox& b) noexcept {
    return !(a.x0 > b.x1 || b.x0 > a.x1 || a.y0 > b.y1 || b.y0 > a.y1);
  }
  [[nodiscard]] static bool Near(double x, double y, const ElementDelta& e, double px,
                                 double py) noexcept {
    double nx = 0.0;
    double ny = 0.0;
    return PointToElementDistance(x, y, e, px, py, kOverburnSearchCutoff, nx, ny) <=
           kOverburnTolerance;
  }

  std::span<const ElementDelta> elements_;
  ElementDelta last_;
  std::size_t count_;
  std::vector<double> xs_;
  std::vector<double> ys_;
  std::vector<CullBox> boxes_;
  SegmentGrid grid_;
  std::size_t hint_ = 0;
};

}  // namespace

bool FindOverburn(std::span<const ElementDelta> contour, ClosedOutline& outline) {
  const std::size_t n = contour.size();
  if (n < 2) return false;
  double sx = 0.0;
  double sy = 0.0;
  for (const ElementDelta& e : contour) {
    if (!IsLineOrArcDelta(e)) return false;
    sx += e.dx;
    sy += e.dy;
  }

  // Where the contour first comes back to its start after leaving it: the end of an element
  // before the last, or a point inside an element after the first (the last one among them).
  // A contour that ends at its start may come back to it before: cut round more than once, each
  // turn after the first runs over the outline the first closed. Elements that stay at the start
  // (a line of no length) are no way round.
  double x = 0.0;
  double y = 0.0;
  std::size_t count = 0;
  bool inside = false;  // the start is passed inside the outline's last element
  bool left = false;    // the contour has gone from its start
  ElementDelta last;
  for (std::size_t k = 0; k < n; ++k) {
    const ElementDelta& e = contour[k];
    const bool ends_at_start = VectorLength(x + e.dx, y + e.dy) <= kOverburnTolerance;
    const bool round = ends_at_start && GoesRound(e);
    if (ends_at_start && k + 1 < n && (left || round)) {
      count = k + 1;
      last = e;
      break;
    }
    if (left && !ends_at_start &&
        (e.type == 0.0 ? PointInsideSegment(x, y, e.dx, e.dy, 0.0, 0.0)
                       : PointOnArc(x, y, e, 0.0, 0.0))) {
      count = k + 1;
      inside = true;
      last = e;
      last.dx = -x;
      last.dy = -y;
      break;
    }
    left = left || !ends_at_start || round;
    x += e.dx;
    y += e.dy;
  }
  if (count == 0) return false;
  // A contour that ends at its start and came back to it only a stretch of about the tolerance
  // before is closed as it is: its end wavers about its start, it goes round no second time.
  if (VectorLength(sx, sy) <= kOverburnTolerance) {
    double rest = inside ? Length(contour[count - 1]) - Length(last) : 0.0;
    for (std::size_t j = count; j < n && rest <= kShortestRunOn; ++j) rest += Length(contour[j]);
    if (rest <= kShortestRunOn) return false;
  }

  // From the start on, the rest must run over the closed outline: what leaves it is no overburn.
  Outline closed(contour, last, count);
  std::size_t k = count - 1;
  double px = 0.0;
  double py = 0.0;
  if (inside) {
    // The rest of the element cut at the start, from the start to its own end.
    ElementDelta rest = contour[k];
    rest.cx += x;
    rest.cy += y;
    rest.dx = x + contour[k].dx;
    rest.dy = y + contour[k].dy;
    if (!closed.HoldsPiece(0.0, 0.0, rest)) return false;
    px = rest.dx;
    py = rest.dy;
  }
  for (++k; k < n; ++k) {
    if (!closed.HoldsPiece(px, py, contour[k])) return false;
    px += contour[k].dx;
    py += contour[k].dy;
  }
  outline.count = count;
  outline.last = last;
  return true;
}

bool DropOverburns(ElementList& list) {
  bool round_again = false;
  std::vector<ElementDelta> deltas;
  auto first = list.Elements.begin();
  while (first != list.Elements.end()) {
    auto end = first;
    deltas.clear();
    while (end != list.Elements.end() && !end->IsSeparator()) {
      deltas.push_back(end->d);
      ++end;
    }
    ClosedOutline outline;
    if (FindOverburn(deltas, outline)) {
      double ex = 0.0;
      double ey = 0.0;
      for (const ElementDelta& e : deltas) {
        ex += e.dx;
        ey += e.dy;
      }
      round_again = round_again || VectorLength(ex, ey) <= kOverburnTolerance;
      auto cut = std::next(first, static_cast<std::ptrdiff_t>(outline.count - 1));
      cut->d = outline.last;
      list.Elements.erase(std::next(cut), end);
    }
    first = end == list.Elements.end() ? end : std::next(end);
  }
  return round_again;
}
