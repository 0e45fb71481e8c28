#include "geometry/symmetry.h"

#include <cmath>
#include <iterator>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/vykres_set.h"

namespace {

// Whether two directions differ by the angle tolerance of ElementsAlike or more, both ways
// around the circle.
bool DirectionsDiffer(double a, double b) noexcept {
  const double d = ReduceAngle(a - b);
  return d >= kAlikeAngleLow && d <= kAlikeAngleHigh;
}

// The point halfway along an element.
void MiddleOf(const Element& e, double& x, double& y) noexcept {
  if (e.IsArc()) {
    ElementDelta whole = e.d;
    ElementDelta first;
    ElementDelta second;
    (void)whole.SplitHalf(first, second);
    x = e.x + first.dx;
    y = e.y + first.dy;
    return;
  }
  x = e.x + e.d.dx / 2.0;
  y = e.y + e.d.dy / 2.0;
}

double LengthOf(const Element& e) noexcept {
  if (e.IsLine()) return VectorLength(e.d.dx, e.d.dy);
  if (e.IsArc()) return VectorLength(e.d.cx, e.d.cy) * ArcSweep(e.d);
  return 0.0;
}

}  // namespace

bool ElementsAlike(const Element& a, const Element& b) noexcept {
  const bool same_size = std::fabs(LengthOf(a) - LengthOf(b)) < kAlikeLengthTolerance &&
                         (std::fabs(a.d.dx - b.d.dx) < kAlikeLengthTolerance ||
                          std::fabs(a.d.dy - b.d.dy) < kAlikeLengthTolerance);
  if ((a.IsLine() || b.IsLine()) && same_size) return true;
  if ((a.IsArc() || b.IsArc()) && same_size &&
      std::fabs(ArcSweep(a.d) - ArcSweep(b.d)) < kAlikeSweepTolerance) {
    return true;
  }
  const double direction_a = DirectionOf(a.d.dx, a.d.dy);
  const double reversed_b = ReduceAngle(DirectionOf(b.d.dx, b.d.dy) + kPi);
  if (DirectionsDiffer(direction_a, reversed_b)) return false;
  double ax = 0.0;
  double ay = 0.0;
  double bx = 0.0;
  double by = 0.0;
  MiddleOf(a, ax, ay);
  MiddleOf(b, bx, by);
  const double g = ReduceAngle(direction_a + kHalfPi);
  const double h = DirectionOf(ax - bx, ay - by);
  if (DirectionsDiffer(g, h)) return true;
  return DirectionsDiffer(g, ReduceAngle(h + kPi));
}

SymmetryClass ClassifyOutline(const ElementList& outline) {
  if (outline.Elements.empty()) return kSymmetryNone;

  if (outline.Elements.size() == 1) {
    ElementDelta only = outline.Elements.front().d;
    if (outline.Elements.front().IsArc() && ArcSweepAngle(only) == kTwoPi) return kSymmetryCircle;
  }

  std::int32_t four_longest = 0;
  if (outline.IsPointSymmetric(four_longest)) {
    return four_longest == 1 ? kSymmetryQuarterTurn : kSymmetryHalfTurn;
  }

  // Start the contour one element earlier, so that the seam between its end and its start
  // becomes an ordinary joint that the merge can join across.
  ElementList turned;
  turned.Elements = outline.Elements;
  turned.Elements.splice(turned.Elements.begin(), turned.Elements,
                         std::prev(turned.Elements.end()));
  turned.AddSeparator();
  turned.MergeCollinear();
  turned.ComputeBounds(0);
  turned.RemoveSeparators();
  if (turned.Elements.empty()) return kSymmetryNone;
  if (turned.IsCircle((turned.xmax - turned.xmin) / kCircleToleranceDivisor)) {
    return kSymmetryCircle;
  }

  for (auto it = turned.Elements.cbegin(); it != turned.Elements.cend(); ++it) {
    if (turned.IsMirrorSymmetricAt(it)) return kSymmetryMirror;
  }
  return kSymmetryNone;
}

void ClassifySymmetry(VykresSet& set) {
  for (auto it = set.Drawings.begin(); it != set.Drawings.end(); ++it) {
    it->Header.Plus = 0;
    ElementList decoded;
    set.DecodeToElements(it, it, decoded);
    decoded.MergeCollinear();

    // The outline is the last contour: the elements after the last-but-one separator.
    ElementList outline;
    for (auto e = decoded.Elements.begin(); e != decoded.Elements.end(); ++e) {
      if (!e->IsSeparator()) {
        outline.Elements.push_back(*e);
        continue;
      }
      if (std::next(e) == decoded.Elements.end()) break;
      outline.Elements.clear();
    }
    it->Header.Plus = static_cast<std::int8_t>(ClassifyOutline(outline));
  }
}
