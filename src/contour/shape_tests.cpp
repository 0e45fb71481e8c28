// Shape tests of element lists (rectangle, circle, point and mirror symmetry, kerf side) and the
// simplifications that merge or join their elements.
#include "contour/shape_tests.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/vykres_set.h"

namespace {

using It = ElementList::Iterator;
using CIt = ElementList::ConstIterator;

[[nodiscard]] bool IsLineOrArc(const Element& e) noexcept { return e.IsLine() || e.IsArc(); }

[[nodiscard]] double Sweep(const ElementDelta& d) noexcept {
  ElementDelta copy = d;
  return ArcSweepAngle(copy);
}

// An arc's length is its sweep in radians times its start radius; elements that are neither line
// nor arc count as 0.
[[nodiscard]] double Length(const Element& e) noexcept {
  if (e.IsLine()) return VectorLength(e.d.dx, e.d.dy);
  if (e.IsArc()) return Sweep(e.d) * VectorLength(e.d.cx, e.d.cy);
  return 0.0;
}

[[nodiscard]] double EndX(const Element& e) noexcept { return e.x + e.d.dx; }
[[nodiscard]] double EndY(const Element& e) noexcept { return e.y + e.d.dy; }

// Deltas opposite to each other within 1e-5 per component.
[[nodiscard]] bool OppositeDeltas(const Element& a, const Element& b) noexcept {
  return std::fabs(a.d.dx + b.d.dx) < kEqualTolerance &&
         std::fabs(a.d.dy + b.d.dy) < kEqualTolerance;
}

// The remainder by pi accepts a quarter turn and three quarters alike: 3pi/2 leaves pi/2. The
// absolute value makes left and right corners equal.
[[nodiscard]] bool RightCorner(const Element& a, const Element& b) noexcept {
  const double r = std::fmod(std::fabs(a.d.JointAngle(b.d)), kPi);
  return std::fabs(r - kHalfPi) < kEqualTolerance;
}

// Two directions just either side of the wrap point differ by almost a full turn, so a very large
// difference counts as equal too.
[[nodiscard]] bool SameDirection(double a, double b) noexcept {
  const double diff = std::fabs(a - b);
  return diff < kEqualTolerance || diff > kWrapAroundAngle;
}

// A stub is recognised by its length alone, which is why CloseTinyGaps must not stretch or shorten
// one.
[[nodiscard]] bool IsStub(const Element& e) noexcept {
  return e.IsLine() &&
         std::fabs(VectorLength(e.d.dx, e.d.dy) - cutcode::kPointMarkStub) <= kEqualTolerance;
}

// The comparison with zero is exact; MergeArcs writes exact zeros when two arcs complete a circle,
// so its result passes here.
[[nodiscard]] bool FullCircle(const Element& e) noexcept {
  return e.IsArc() && e.d.dx == 0.0 && e.d.dy == 0.0;
}

// The two collinear lines of the merge rule: same side, n starting at c's end, one direction.
[[nodiscard]] bool LinesContinue(const Element& c, const Element& n) noexcept {
  return c.IsLine() && n.IsLine() && c.Side == n.Side &&
         PointsCoincide(n.x, EndX(c), n.y, EndY(c)) &&
         SameDirection(DirectionOf(c.d.dx, c.d.dy), DirectionOf(n.d.dx, n.d.dy));
}

// Whether n continues the arc c on its circle; then merges n into c.
[[nodiscard]] bool MergeArcs(Element& c, const Element& n) noexcept {
  // The arcs must have the same type, centre and radius within tolerance, and n must start where c
  // ends. On a false return c is untouched; on true the caller has to erase n.
  if (!c.IsArc() || !n.IsArc() || c.d.type != n.d.type) return false;
  if (!PointsNear(c.x + c.d.cx, n.x + n.d.cx, c.y + c.d.cy, n.y + n.d.cy)) return false;
  if (std::fabs(VectorLength(c.d.cx, c.d.cy) - VectorLength(n.d.cx, n.d.cy)) >=
      kArcMergeTolerance) {
    return false;
  }
  if (!PointsNear(n.x, EndX(c), n.y, EndY(c))) return false;
  const double total = Sweep(c.d) + Sweep(n.d);
  if (!(total < kTwoPi + kEqualTolerance)) return false;
  // Two half circles of sweep pi add up to a full turn. Their deltas are set to exact zeros, since
  // a summed rounding residue would make the result fail FullCircle.
  if (std::fabs(total - kTwoPi) < kEqualTolerance) {
    c.d.dx = 0.0;
    c.d.dy = 0.0;
  } else {
    // The centre offset needs no change, because it is relative to c's start and that does not
    // move.
    c.d.dx += n.d.dx;
    c.d.dy += n.d.dy;
  }
  return true;
}

// The merge walk of MergeCollinear; with strict set, both rules also want equal kerf sides and
// equal flags.
void MergeWalk(std::list<Element>& elements, bool strict) {
  if (elements.empty()) return;
  It c = elements.begin();
  while (std::next(c) != elements.end()) {
    const It n = std::next(c);
    // Without strict, arcs merge even when their sides or flags differ, and c's values survive.
    // Lines still need equal sides through LinesContinue.
    const bool alike = !strict || (c->Side == n->Side && c->Flag == n->Flag);
    if (alike && LinesContinue(*c, *n)) {
      c->d.dx += n->d.dx;
      c->d.dy += n->d.dy;
      elements.erase(n);
      // c stays where it is after a merge, so a run of several pieces collapses into its first
      // element. Erasing from a list leaves the iterator c valid.
      continue;
    }
    if (alike && MergeArcs(*c, *n)) {
      elements.erase(n);
      continue;
    }
    c = n;
  }
}

// The distances of an element's two ends from a point, smaller first.
void EndDistances(const Element& e, double mx, double my, double& low, double& high) noexcept {
  const double a = VectorLength(e.x - mx, e.y - my);
  const double b = VectorLength(EndX(e) - mx, EndY(e) - my);
  low = a < b ? a : b;
  high = a < b ? b : a;
}

[[nodiscard]] double RadiusOf(const Element& e) noexcept {
  return e.IsArc() ? VectorLength(e.d.cx, e.d.cy) : 0.0;
}

// Whether the tool element covers the point (a kind 2 move ending there is not made).
[[nodiscard]] bool ToolCovers(const Element& tool, double px, double py) noexcept {
  if (FullCircle(tool)) return true;
  if (tool.IsArc()) {
    const double ccx = tool.x + tool.d.cx;
    const double ccy = tool.y + tool.d.cy;
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    // The line from the arc's centre through the point cuts the circle twice. The cut nearer to
    // the point stands in for it, and the arc covers the point when that cut lies within its span.
    if (!IntersectLineCircleLoose(ccx, ccy, VectorLength(tool.d.cx, tool.d.cy), px, py,
                                  LineSlope(px - ccx, py - ccy), x1, y1, x2, y2)) {
      return false;
    }
    const bool first = VectorLength(x1 - px, y1 - py) <= VectorLength(x2 - px, y2 - py);
    return PointOnArc(tool.x, tool.y, tool.d, first ? x1 : x2, first ? y1 : y2);
  }
  if (tool.IsLine()) return PointOnSegment(tool.x, tool.y, tool.d.dx, tool.d.dy, px, py);
  return false;
}

}  // namespace

// ---- Shape tests ----

bool ElementList::IsRectangle() const {
  // Needs exactly four lines, each cancelling the one two places on. Corner angles are not tested
  // here, so a slanted parallelogram passes as well; IsRightRectangle tests them.
  if (Elements.size() != 4) return false;
  std::vector<const Element*> e;
  for (const Element& el : Elements) {
    if (!el.IsLine()) return false;
    e.push_back(&el);
  }
  return OppositeDeltas(*e[2], *e[0]) && OppositeDeltas(*e[3], *e[1]);
}

bool ElementList::IsRightRectangle() const noexcept {
  const std::size_t n = Elements.size();
  // The count must be checked before the four dereferences below. A fifth element is accepted when
  // it is the closing separator.
  if (!(n == 4 || (n == 5 && Elements.back().IsSeparator()))) return false;
  auto it = Elements.begin();
  const Element& e1 = *it++;
  const Element& e2 = *it++;
  const Element& e3 = *it++;
  const Element& e4 = *it;
  if (!e1.IsLine() || !e3.IsLine() || !OppositeDeltas(e3, e1)) return false;
  if (!RightCorner(e1, e2)) return false;
  if (!e2.IsLine() || !e4.IsLine() || !OppositeDeltas(e4, e2)) return false;
  // With opposite sides cancelling, the corners at both ends of e2 settle the other two.
  return RightCorner(e2, e3);
}

// Relies on xmin, xmax, ymin and ymax already matching the elements; they are read here, not
// computed.
bool ElementList::IsCircle(double tolerance) const noexcept {
  const double w = xmax - xmin;
  const double h = ymax - ymin;
  // An empty list (or one without geometry, whose box is unset) is no circle.
  if (Elements.empty() || !(w >= 0.0 && h >= 0.0)) return false;
  if (std::fabs(w - h) > tolerance) return false;
  // The mean of width and height is the diameter, so its half is the radius: a 10 by 10 box gives
  // r = 5.
  const double r = (w + h) / 4.0;
  const double cx = xmin + r;
  const double cy = ymin + r;
  auto off_circle = [&](double x, double y) {
    return std::fabs(VectorLength(x - cx, y - cy) - r) > tolerance;
  };
  for (const Element& e : Elements) {
    if (off_circle(e.x, e.y)) return false;
    // The element's middle too (a chord's middle, an arc's halfway point): a polygon whose
    // corners all lie on a circle, or a half disc closed by a V, is no circle.
    if (!IsLineOrArc(e)) continue;
    // A diamond with corners at distance 5 has a 10 by 10 box and passes the corner test, but its
    // sides' middles lie about 3.54 from the centre.
    double mx = 0.0;
    double my = 0.0;
    MirrorAxisPoint(e, mx, my);
    if (off_circle(mx, my)) return false;
  }
  return true;
}

bool ElementList::IsPointSymmetric(std::int32_t& fourLongest) const {
  // Counts of longest axis lines beyond this give the same answer as this one.
  constexpr int kCountsThatDiffer = 6;
  // Six or more longest axis lines prove no quarter-turn symmetry: they count as the half turn.
  fourLongest = 0;
  // Needs a multiple of four elements, so a square followed by a separator, five elements in all,
  // is refused.
  const std::size_t n = Elements.size();
  if (n == 0 || n % 4 != 0) return false;
  std::vector<CIt> at;
  at.reserve(n);
  for (CIt it = Elements.begin(); it != Elements.end(); ++it) at.push_back(it);
  const std::size_t half = n / 2;
  int count = 0;
  double longest = 0.0;
  // Half a turn maps element i onto element i + half, so with 8 elements number 1 is compared with
  // number 5. Their deltas have to cancel, and two arcs must also agree in sweep and type.
  for (std::size_t i = 0; i < half; ++i) {
    const Element& a = *at[i];
    const Element& b = *at[i + half];
    if (!a.IsLine() && !b.IsLine()) {
      if (!a.IsArc() && !b.IsArc()) return false;
      if (!(std::fabs(a.d.dx + b.d.dx) < kSymmetryTolerance &&
            std::fabs(a.d.dy + b.d.dy) < kSymmetryTolerance)) {
        return false;
      }
      if (std::fabs(Sweep(a.d) - Sweep(b.d)) >= kEqualTolerance) return false;
      if (a.d.type != b.d.type) return false;
    } else if (std::fabs(a.d.dx + b.d.dx) > kSymmetryTolerance ||
               std::fabs(a.d.dy + b.d.dy) > kSymmetryTolerance) {
      return false;
    }
    if (!a.IsLine()) continue;
    const double length = ElementLength(at[i]);
    const bool longer = length > longest + kLongerAxisMargin;
    const bool as_long = !longer && std::fabs(length - longest) < kAxisLengthTolerance;
    // The mirror test walks the whole outline, so it is made only where its answer can change
    // the result: a longer line starts the count again; one as long adds to it, which no longer
    // matters once six or more are counted (only 0, 4 and any other count differ).
    if (!longer && !(as_long && count < kCountsThatDiffer)) continue;
    if (!IsMirrorSymmetricAt(at[i])) continue;
    if (longer) {
      // A line and its partner half a list away are counted together, hence steps of two. A large
      // enough square counts 2 for its first side and 4 after the second, which sets fourLongest.
      count = 2;
      longest = length;
    } else {
      count += 2;
    }
  }
  // Without a line that passes the mirror test the answer is false, even if each pair matched; an
  // outline made of arcs alone ends here.
  if (count == 0) return false;
  if (count == 4) fourLongest = 1;
  return true;
}

// Gives the middle of a line, or the halfway point of an arc as the end of its first half.
// SplitHalf works on a copy, so e stays unchanged.
void MirrorAxisPoint(const Element& e, double& x, double& y) noexcept {
  x = e.x + e.d.dx / 2.0;
  y = e.y + e.d.dy / 2.0;
  if (!e.IsLine()) {
    ElementDelta whole = e.d;
    ElementDelta first;
    ElementDelta second;
    (void)whole.SplitHalf(first, second);
    x = e.x + first.dx;
    y = e.y + first.dy;
  }
}

// Compares distances from the axis point rather than mirrored coordinates. The ends are sorted by
// distance because a mirrored element is walked the opposite way, so its near end may be its start
// or its finish. The type stays equal for arcs: mirroring reverses the turn and walking backwards
// reverses it again.
bool MirrorPairAlike(const Element& p, const Element& q, double mx, double my) noexcept {
  if (p.d.type != q.d.type) return false;
  double p_low = 0.0;
  double p_high = 0.0;
  double q_low = 0.0;
  double q_high = 0.0;
  EndDistances(p, mx, my, p_low, p_high);
  EndDistances(q, mx, my, q_low, q_high);
  if (std::fabs(p_low - q_low) >= kSymmetryTolerance) return false;
  if (std::fabs(p_high - q_high) >= kSymmetryTolerance) return false;
  return p.IsLine() || !(std::fabs(RadiusOf(p) - RadiusOf(q)) >= kSymmetryTolerance);
}

// Steps outward from position in both directions, wrapping round the list ends, and compares the
// two elements met. With four elements and position 0 the pairs are 3 with 1, then 2 with itself.
// A single element has no pairs and counts as symmetric.
bool ElementList::IsMirrorSymmetricAt(ConstIterator position) const noexcept {
  if (Elements.empty() || position == Elements.end()) return false;
  const std::size_t steps = Elements.size() / 2;
  if (steps == 0) return true;
  double mx = 0.0;
  double my = 0.0;
  MirrorAxisPoint(*position, mx, my);
  CIt back = position;
  CIt forward = position;
  for (std::size_t s = 0; s < steps; ++s) {
    back = back == Elements.begin() ? std::prev(Elements.end()) : std::prev(back);
    ++forward;
    if (forward == Elements.end()) forward = Elements.begin();
    if (!MirrorPairAlike(*back, *forward, mx, my)) return false;
  }
  return true;
}

// Isolates the contour around position between its separators, sums its signed turning in degrees
// and checks that the kerf side fits that direction. Side 0 fits any contour.
bool ElementList::IsKerfSideConsistent(ConstIterator position) const {
  if (Elements.empty() || position == Elements.end()) return false;
  const std::int32_t side = position->Side;
  if (side == 0) return true;
  CIt first = position;
  while (first != Elements.begin() && !std::prev(first)->IsSeparator()) --first;
  CIt last = position;
  while (std::next(last) != Elements.end() && !std::next(last)->IsSeparator()) ++last;

  // A full circle has no corners to sum, so its type gives the direction directly: side and type
  // must not be equal, whether both are 1 or both are -1.
  if (std::fabs(first->d.type) == 1.0 && first->d.dx == 0.0 && first->d.dy == 0.0) {
    return !(static_cast<double>(first->Side) * first->d.type == 1.0);
  }
  // A lone element that is not a full circle does not form a contour to judge.
  if (first == last) return false;

  std::vector<Element> contour(first, std::next(last));
  double sx = 0.0;
  double sy = 0.0;
  for (const Element& e : contour) {
    sx += e.d.dx;
    sy += e.d.dy;
  }
  const double gap = VectorLength(sx, sy);
  // A closed contour is walked once more into its first element, so that the closing corner
  // and the first element's own sweep are counted.
  if (!(gap > kEqualTolerance)) contour.push_back(*first);

  double turning = 0.0;
  for (std::size_t i = 0; i + 1 < contour.size(); ++i) {
    const Element& e = contour[i];
    const Element& next = contour[i + 1];
    turning += e.d.TurnAngle(next.d) * kDegreesPerRadian;
    if (std::fabs(turning) > kFullTurnDegrees) break;
    // The sweep of an arc is added after the test: only a corner ends the walk.
    if (next.IsArc()) turning += Sweep(next.d) * kDegreesPerRadian * next.d.type;
  }
  // A simple closed contour turns by about plus or minus one full turn, so half a turn separates
  // the two directions clearly. Side 1 needs the smaller total and side -1 the larger.
  if (turning > kHalfTurnDegrees && side == 1) return false;
  if (turning < kHalfTurnDegrees && side == -1) return false;
  // Even with a fitting side, a contour whose ends lie too far apart is refused.
  return !(gap > kLargestKerfGap);
}

// ---- Merging and joining ----

void ElementList::MergeCollinear() {
  // Near-zero lines go first: they have no dependable direction and would stand between two lines
  // that could otherwise merge.
  for (It e = Elements.begin(); e != Elements.end();) {
    if (e->IsLine() && std::fabs(e->d.dx) < kEqualTolerance &&
        std::fabs(e->d.dy) < kEqualTolerance) {
      e = Elements.erase(e);
    } else {
      ++e;
    }
  }
  MergeWalk(Elements, false);
}

// Uses the strict rules, so kerf side and flag changes survive as element borders. Unlike
// MergeCollinear it does not drop near-zero lines first.
void ElementList::MergeJoinedElements() { MergeWalk(Elements, true); }

void ElementList::MergeCollinearLines(double angleTolerance) {
  if (Elements.empty()) return;
  It c = Elements.begin();
  while (std::next(c) != Elements.end()) {
    // The direction is fixed when the run starts, so small bends cannot add up. With a tolerance
    // of 1 and directions 0, 0.8 and 1.6, the second line merges but the third is compared with 0
    // and starts a new run.
    const double run_direction = DirectionOf(c->d.dx, c->d.dy);
    It n = std::next(c);
    while (n != Elements.end() && c->IsLine() && n->IsLine() && c->Side == n->Side &&
           PointsCoincide(n->x, EndX(*c), n->y, EndY(*c)) &&
           std::fabs(DirectionOf(n->d.dx, n->d.dy) - run_direction) < angleTolerance) {
      c->d.dx += n->d.dx;
      c->d.dy += n->d.dy;
      n = Elements.erase(n);
    }
    if (n == Elements.end()) break;
    c = n;
  }
}

// Looks for a short line between two long ones, extends the long ones to their crossing and drops
// the short one. Lines (0,0) to (90,0), on to (100,10), on to (100,100) would meet at (100,0), if
// their lengths pass the limits.
void ElementList::RemoveChamfers() {
  for (It p = Elements.begin(); p != Elements.end(); ++p) {
    const It q = std::next(p);
    if (q == Elements.end()) break;
    const It r = std::next(q);
    if (r == Elements.end()) break;
    if (!p->IsLine() || !q->IsLine() || !r->IsLine()) continue;
    const double lp = Length(*p);
    const double lq = Length(*q);
    const double lr = Length(*r);
    if (!(lp >= kChamferLongLine && lq >= kChamferShortest && lq <= kChamferLongest &&
          lr >= kChamferLongLine && lp / lq >= kChamferRatio && lr / lq >= kChamferRatio)) {
      continue;
    }
    double x = 0.0;
    double y = 0.0;
    if (!IntersectLines(p->x, p->y, LineSlope(p->d.dx, p->d.dy), r->x, r->y,
                        LineSlope(r->d.dx, r->d.dy), x, y)) {
      continue;
    }
    // r's end has to be read before its start moves, since the end is stored relative to the
    // start.
    const double rex = EndX(*r);
    const double rey = EndY(*r);
    p->d.dx = x - p->x;
    p->d.dy = y - p->y;
    r->x = x;
    r->y = y;
    r->d.dx = rex - x;
    r->d.dy = rey - y;
    // Erasing q leaves p and r valid, and r becomes the next p, so it can take part in the
    // following corner too.
    Elements.erase(q);
  }
}

bool ElementList::CloseTinyGaps() {
  bool all = true;
  ForEachContourGap(*this, [&](It /*first*/, It separator, double sx, double sy) {
    const double gap = VectorLength(sx, sy);
    // A contour that closes exactly also turns the result false; true means that each gap visited
    // was non-zero and below kTinyGap.
    if ((sx == 0.0 && sy == 0.0) || gap >= kTinyGap) {
      all = false;
    } else if (separator != Elements.begin()) {
      Element& last = *std::prev(separator);
      if (last.IsLine() && !IsStub(last)) {
        // The contour's deltas add up to (sx, sy), so taking that sum off the last element brings
        // the total to zero. A stub is left alone, as its length is what identifies it.
        last.d.dx -= sx;
        last.d.dy -= sy;
      } else if (last.IsArc()) {
        last.d.dx -= sx;
        last.d.dy -= sy;
        (void)last.d.RepairArc(0);
      }
    }
  });
  return all;
}

// Pairs each line or arc with later elements, turns them head to tail where their ends nearly
// touch, then moves one end so that they meet exactly. Full circles are skipped as a, and
// duplicate lines are erased.
void ElementList::SnapTouchingEnds(bool useTags) {
  auto smaller_x = [](const Element& e) { return e.x < EndX(e) ? e.x : EndX(e); };
  auto larger_x = [](const Element& e) { return e.x < EndX(e) ? EndX(e) : e.x; };
  auto distance = [](double x1, double y1, double x2, double y2) {
    return VectorLength(x1 - x2, y1 - y2);
  };
  // A distance of exactly zero is excluded, because ends that already coincide need no move.
  auto near = [](double d) { return d > 0.0 && d < kTinyGap; };
  for (It a = Elements.begin(); a != Elements.end(); ++a) {
    if (!IsLineOrArc(*a) || FullCircle(*a)) continue;
    for (It b = std::next(a); b != Elements.end();) {
      if (!IsLineOrArc(*b)) {
        ++b;
        continue;
      }
      // Leaving the loop here relies on the elements being ordered by their smaller x: no later
      // element could then reach back to a.
      if (smaller_x(*b) > larger_x(*a) + kSnapReach) break;
      // Tag2 to Tag1 is treated as a range from low to high; pairs whose ranges lie further apart
      // than the margin are passed over.
      if (useTags && (b->Tag2 > a->Tag1 + kTagMargin || a->Tag2 > b->Tag1 + kTagMargin)) {
        ++b;
        continue;
      }
      // The same line drawn twice, in either direction, is kept once. erase returns the next
      // element, so b must not be advanced as well.
      if (a->IsLine() && b->IsLine() &&
          ((PointsCoincide(a->x, b->x, a->y, b->y) &&
            PointsCoincide(EndX(*a), EndX(*b), EndY(*a), EndY(*b))) ||
           (PointsCoincide(a->x, EndX(*b), a->y, EndY(*b)) &&
            PointsCoincide(EndX(*a), b->x, EndY(*a), b->y)))) {
        b = Elements.erase(b);
        continue;
      }
      if (near(distance(EndX(*a), EndY(*a), b->x, b->y))) {
        // Already head to tail.
      } else if (near(distance(a->x, a->y, b->x, b->y))) {
        // Reversing swaps the ends, so after this chain a's end lies near b's start in each branch
        // that gets past it. The move below depends on that.
        a->Reverse();
      } else if (near(distance(a->x, a->y, EndX(*b), EndY(*b)))) {
        a->Reverse();
        b->Reverse();
      } else {
        ++b;
        continue;
      }
      // The longer element gives way, since the same small shift turns a long line by a smaller
      // angle.
      if (Length(*a) > Length(*b)) {
        a->d.dx = b->x - a->x;
        a->d.dy = b->y - a->y;
        if (a->IsArc()) (void)a->d.RepairArc(0);
      } else {
        // b starts at a's end and keeps its own end (and an arc its centre).
        const double nx = EndX(*a);
        const double ny = EndY(*a);
        const double ex = EndX(*b);
        const double ey = EndY(*b);
        if (b->IsArc()) {
          // The centre offset is relative to the start, so it absorbs the start's move: with b->x
          // = 10, cx = 5 and nx = 9.99 it becomes 5.01, and the centre stays at 15.
          b->d.cx += b->x - nx;
          b->d.cy += b->y - ny;
        }
        b->x = nx;
        b->y = ny;
        b->d.dx = ex - nx;
        b->d.dy = ey - ny;
        if (b->IsArc()) (void)b->d.RepairArc(0);
      }
      ++b;
    }
  }
}

// ---- Checks of the drawing editor ----

void PathStartOffset(const MovePath& path, double& x, double& y) noexcept {
  // Sums the leading moves of kind 0 or 1 backwards, up to the first other kind. Two kind 1 moves
  // of (3, 0) and (0, 2) give (-3, -2), so a path placed at (10, 10) starts at (7, 8) and is back
  // at (10, 10) after them.
  x = 0.0;
  y = 0.0;
  for (const PathMove& m : path.moves) {
    if (m.kind > 1) break;
    x -= m.dx;
    y -= m.dy;
  }
}

// In mode 0 the path's points must lie outside the contour, in mode 1 inside; another mode tests
// nothing and returns true. The list is changed for the duration of the test, with a separator
// added and, in mode 1, the kerf sides flipped.
bool ElementList::PathClearOfContour(const MovePath& path, int mode, const Element& tool) {
  AddSeparator();
  if (mode == 1) FlipKerfSides();
  double ox = 0.0;
  double oy = 0.0;
  PathStartOffset(path, ox, oy);
  double x = path.x + ox;
  double y = path.y + oy;
  std::vector<Point2> points;
  for (const PathMove& m : path.moves) {
    // A kind 1 move records the point it leaves, while kinds 2 and 3 record the point they reach.
    // A kind 2 move whose end the tool covers is dropped whole, so later moves continue from the
    // old position.
    if (m.kind == 1) {
      points.push_back(MakePoint(x, y));
      x += m.dx;
      y += m.dy;
    } else if (m.kind == 3 || (m.kind == 2 && !ToolCovers(tool, x + m.dx, y + m.dy))) {
      x += m.dx;
      y += m.dy;
      points.push_back(MakePoint(x, y));
    }
  }
  bool clear = true;
  for (const Point2& p : points) {
    const bool inside = ContainsPoint(p.x, p.y);
    if ((mode == 0 && inside) || (mode == 1 && !inside)) {
      clear = false;
      // Leaves the loop instead of returning, because the flip and the separator still have to be
      // undone below.
      break;
    }
  }
  if (mode == 1) FlipKerfSides();
  RemoveSeparators();
  return clear;
}
