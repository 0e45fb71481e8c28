#include "geometry/symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/overburn.h"
#include "contour/shape_tests.h"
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

// The mirror test of ElementList::IsMirrorSymmetricAt, one step at a time. The test about the
// middle of an element compares the elements s before and s after it, for s from 1 to half the
// count, and fails at the first pair that differs. Which pair is compared first does not change
// the answer, so the pairs most likely to differ are compared first: those that reach the
// elements where earlier axes failed, then the far and the near pairs alternately. An outline
// of n elements with no axis then costs about n steps in all, instead of n times n / 2.
class MirrorSteps {
 public:
  explicit MirrorSteps(const ElementList& outline)
      : elements_(outline.Elements.begin(), outline.Elements.end()) {}

  [[nodiscard]] std::size_t Count() const noexcept { return elements_.size(); }

  // Whether the outline is mirror-symmetric about the middle of element axis, as
  // ElementList::IsMirrorSymmetricAt answers.
  bool SymmetricAt(std::size_t axis) {
    const std::size_t n = elements_.size();
    const std::size_t steps = n / 2;
    if (steps == 0) return true;
    MirrorAxisPoint(elements_[axis], mx_, my_);
    for (const std::size_t e : failed_) {
      if (!Passes(axis, StepTo(axis, e, n))) return Failed(axis, StepTo(axis, e, n));
      if (!Passes(axis, StepFrom(axis, e, n))) return Failed(axis, StepFrom(axis, e, n));
    }
    for (std::size_t low = 1, high = steps; low <= high; ++low, --high) {
      if (!Passes(axis, high)) return Failed(axis, high);
      if (low != high && !Passes(axis, low)) return Failed(axis, low);
    }
    return true;
  }

 private:
  // Earlier failures remembered: an outline that is symmetric but for a few elements fails at
  // those elements for every axis.
  static constexpr std::size_t kRemembered = 4;

  // The step at which element e is the one before (StepTo) or after (StepFrom) the axis.
  static std::size_t StepTo(std::size_t axis, std::size_t e, std::size_t n) noexcept {
    return (axis + n - e) % n;
  }
  static std::size_t StepFrom(std::size_t axis, std::size_t e, std::size_t n) noexcept {
    return (e + n - axis) % n;
  }

  // Whether the pair at step s about axis is alike; steps outside 1 to n / 2 compare nothing.
  [[nodiscard]] bool Passes(std::size_t axis, std::size_t s) const noexcept {
    const std::size_t n = elements_.size();
    if (s == 0 || s > n / 2) return true;
    return MirrorPairAlike(elements_[(axis + n - s) % n], elements_[(axis + s) % n], mx_, my_);
  }

  bool Failed(std::size_t axis, std::size_t s) {
    const std::size_t n = elements_.size();
    for (const std::size_t e : {(axis + n - s) % n, (axis + s) % n}) {
      if (std::find(failed_.begin(), failed_.end(), e) != failed_.end()) continue;
      if (failed_.size() == kRemembered) failed_.erase(failed_.begin());
      failed_.push_back(e);
    }
    return false;
  }

  std::vector<Element> elements_;
  std::vector<std::size_t> failed_;
  double mx_ = 0.0;
  double my_ = 0.0;
};

// Whether a quarter turn maps the outline onto itself: the element a quarter of the contour
// further on is each element turned by 90 degrees, all one way (delta, centre offset and type).
// Equal deltas in order make the turned outline a shifted copy of itself, and a turn with a
// shift is a turn about another point. Four longest mirror-bisected lines alone do not say it:
// a cross with a long and a short arm pair, or a plate with chamfered corners whose sides are
// as long as each other, has them and is symmetric under a half turn only.
bool QuarterTurnSymmetric(const ElementList& outline) {
  const std::vector<Element> e(outline.Elements.begin(), outline.Elements.end());
  const std::size_t n = e.size();
  if (n == 0 || n % 4 != 0) return false;
  const std::size_t quarter = n / 4;
  auto near = [](double a, double b) { return std::fabs(a - b) < kQuarterTurnTolerance; };
  for (const double turn : {1.0, -1.0}) {
    bool all = true;
    for (std::size_t i = 0; i < n && all; ++i) {
      const Element& a = e[i];
      const Element& b = e[(i + quarter) % n];
      // (x, y) turned by +90 degrees is (-y, x); by -90 degrees (y, -x).
      all = a.d.type == b.d.type && near(b.d.dx, -turn * a.d.dy) && near(b.d.dy, turn * a.d.dx) &&
            (!a.IsArc() || (near(b.d.cx, -turn * a.d.cy) && near(b.d.cy, turn * a.d.cx)));
    }
    if (all) return true;
  }
  return false;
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

std::size_t FirstMirrorAxis(const ElementList& outline) {
  MirrorSteps steps(outline);
  for (std::size_t axis = 0; axis < steps.Count(); ++axis) {
    if (steps.SymmetricAt(axis)) return axis;
  }
  return steps.Count();
}

SymmetryClass ClassifyOutline(const ElementList& outline) {
  if (outline.Elements.empty()) return kSymmetryNone;

  if (outline.Elements.size() == 1) {
    ElementDelta only = outline.Elements.front().d;
    if (outline.Elements.front().IsArc() && ArcSweepAngle(only) == kTwoPi) return kSymmetryCircle;
  }

  std::int32_t four_longest = 0;
  if (outline.IsPointSymmetric(four_longest)) {
    // The quarter-turn class builds no 90-degree orientation: give it only to an outline that
    // a quarter turn maps onto itself, or a part that fits only turned is never nested.
    return four_longest == 1 && QuarterTurnSymmetric(outline) ? kSymmetryQuarterTurn
                                                              : kSymmetryHalfTurn;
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

  return FirstMirrorAxis(turned) < turned.Elements.size() ? kSymmetryMirror : kSymmetryNone;
}

void ClassifySymmetry(VykresSet& set) {
  for (auto it = set.Drawings.begin(); it != set.Drawings.end(); ++it) {
    it->Header.Plus = 0;
    ElementList decoded;
    set.DecodeToElements(it, it, decoded);
    // A contour that runs past its start has the symmetry of the outline it closes.
    DropOverburns(decoded);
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
