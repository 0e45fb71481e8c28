#include "contour/contour_ops.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "platform/same_math.h"

static_assert(kOwnStartSweep == kTwoPi - 0.001);

namespace {

// Lines, arcs and anything else below type 1 carry geometry; separators, point marks and
// positioning moves do not take part in contour measures.
bool HasGeometry(const Element& e) noexcept { return e.d.type <= 1.0; }

bool IsArcType(double type) noexcept { return type == 1.0 || type == -1.0; }

// The element type as an integer; false for a type that is no small integer code.
bool IntegerType(double type, int& out) noexcept {
  if (!(type > -2.0 && type < 2.0)) return false;
  out = static_cast<int>(type);
  return static_cast<double>(out) == type;
}

struct Sum {
  double x = 0.0;
  double y = 0.0;
  [[nodiscard]] double Length() const noexcept { return VectorLength(x, y); }
};

Sum EndDeltaSum(const std::list<Element>& elements) noexcept {
  Sum s;
  for (const Element& e : elements) {
    if (!HasGeometry(e)) continue;
    s.x += e.d.dx;
    s.y += e.d.dy;
  }
  return s;
}

// Adds the turn from direction c to direction b (both in [0, 2*pi)) to the turning a, positive
// counter-clockwise. False when the two directions are a reversal: nothing is added then.
bool AddTurn(double c, double b, double& a) noexcept {
  double t = std::fabs(c - b);
  if (t > kPi) t = kTwoPi - t;
  if (std::fabs(t - kPi) < kReversalTolerance) return false;
  a += t * TimesSignOf(c < b ? -1.0 : 1.0, std::fabs(c - b) - kPi);
  return true;
}

// The nearest crossing of the horizontal line through the point on one side of it.
struct Crossing {
  bool found = false;
  double distance = 0.0;  // crossing x minus point x
  double x = 0.0;         // crossing x
  ElementDelta d;
  std::int32_t side = 0;
  double centreX = 0.0;
  double centreY = 0.0;
};

void Consider(Crossing& right, Crossing& left, const Element& e, double crossingX, double px,
              double centreX, double centreY) noexcept {
  const double distance = crossingX - px;
  Crossing* target = nullptr;
  if (distance > 0.0 && distance < right.distance) target = &right;
  if (distance < 0.0 && distance > left.distance) target = &left;
  if (target == nullptr) return;
  target->found = true;
  target->distance = distance;
  target->x = crossingX;
  target->d = e.d;
  target->side = e.Side;
  target->centreX = centreX;
  target->centreY = centreY;
}

// Whether the kerf of the crossing element lies toward the point: for the right crossing the
// point lies to its left (onRight true), for the left crossing to its right.
bool Faces(const Crossing& c, double py, bool onRight) noexcept {
  const int side = c.side > 0 ? 1 : (c.side < 0 ? -1 : 0);
  if (side == 0) return false;
  if (c.d.type == 0.0) {
    const double direction = NormalizedAngle(c.d.dx, c.d.dy);
    const bool up = direction < kPi;
    const bool down = direction > kPi;
    if (onRight) return (up && side == -1) || (down && side == 1);
    return (down && side == -1) || (up && side == 1);
  }
  const double theta = NormalizedAngle(c.x - c.centreX, py - c.centreY);
  const bool nearHalf = onRight ? (theta > kHalfPi && theta < 3.0 * kHalfPi)
                                : (theta < kHalfPi || theta > 3.0 * kHalfPi);
  const bool ccw = c.d.type > 0.0;
  // On the near half the point lies outside the circle, on the far half inside it.
  const int facingSide = (nearHalf == ccw) ? 1 : -1;
  return side == facingSide;
}

}  // namespace

// ---- Closure ----

bool ElementList::IsClosed() const noexcept {
  return EndDeltaSum(Elements).Length() <= kClosedTolerance;
}

bool ElementList::IsRoughlyClosed() const noexcept {
  return EndDeltaSum(Elements).Length() <= kRoughlyClosedTolerance;
}

double ElementList::ClosingGap() const noexcept { return EndDeltaSum(Elements).Length(); }

bool ElementList::AllContoursClosed() const noexcept {
  Sum s;
  for (const Element& e : Elements) {
    if (e.IsSeparator()) {
      if (s.Length() > kClosedTolerance) return false;
      continue;
    }
    if (!HasGeometry(e)) continue;
    s.x += e.d.dx;
    s.y += e.d.dy;
  }
  return s.Length() <= kClosedTolerance;
}

void ElementList::ClassifyContours(bool& anyClosed, bool& anyOpen, bool& several) const noexcept {
  anyClosed = anyOpen = several = false;
  Sum s;
  int counted = 0;
  for (auto it = Elements.begin(); it != Elements.end(); ++it) {
    const Element& e = *it;
    if (e.IsSeparator()) {
      if (it != Elements.begin()) {
        if (s.Length() > kClosedTolerance) {
          anyOpen = true;
        } else {
          anyClosed = true;
        }
        ++counted;
      }
      s = Sum{};
      continue;
    }
    if (!HasGeometry(e)) continue;
    s.x += e.d.dx;
    s.y += e.d.dy;
  }
  several = counted > 1;
}

// ---- Orientation ----

int ElementList::Orientation(int key) const noexcept {
  if (Elements.empty()) return 0;
  const auto last = std::prev(Elements.end());
  if (key == 0) {
    for (auto it = Elements.begin(); it != Elements.end(); ++it) {
      if (it != Elements.begin() && it == last) break;
      if (it->Side != 0) return it->Side;
    }
  }
  double a = Elements.size() == 1 ? Elements.front().d.type : 0.0;
  bool haveDirection = false;
  double c = 0.0;
  for (auto it = Elements.begin(); it != last; ++it) {
    const ElementDelta& d = it->d;
    int type = 0;
    if (!IntegerType(d.type, type) || type < -1 || type > 1) continue;
    if (type == 0) {
      const double b = NormalizedAngle(d.dx, d.dy);
      if (haveDirection && !AddTurn(c, b, a)) continue;
      c = b;
      haveDirection = true;
      continue;
    }
    if (d.dx == 0.0 && d.dy == 0.0) {
      a += static_cast<double>(type) * kTwoPi;
      continue;
    }
    // Tangents are brought into [0, 2*pi) like the directions of lines, so that every turn is
    // measured between two directions of the same range.
    const double r = ReduceAngle(NormalizedAngle(-d.cx, -d.cy) + type * kHalfPi);
    if (haveDirection && !AddTurn(c, r, a)) continue;
    a += ArcSweep(d) * type;
    c = ReduceAngle(NormalizedAngle(d.dx - d.cx, d.dy - d.cy) + type * kHalfPi);
    haveDirection = true;
  }
  a = SnapTiny(a);
  return a >= 0.0 ? kCounterClockwise : kClockwise;
}

// ---- Point in contour ----

bool ElementList::ContainsPoint(double px, double py) const noexcept {
  Crossing right;
  right.distance = kCrossingReach;
  Crossing left;
  left.distance = -kCrossingReach;
  for (const Element& e : Elements) {
    const ElementDelta& d = e.d;
    if (d.type == 0.0) {
      const double y1 = e.y + d.dy;
      const double low = std::min(e.y, y1);
      const double high = std::max(e.y, y1);
      if (py < low - kEqualTolerance || py > high + kEqualTolerance) continue;
      if (std::fabs(d.dy) < kEqualTolerance) continue;
      const double slope = LineSlope(d.dx, d.dy);
      if (!(std::fabs(slope) > kFlattestCrossingSlope)) continue;
      Consider(right, left, e, e.x + (py - e.y) / slope, px, 0.0, 0.0);
    } else if (IsArcType(d.type)) {
      const double xc = e.x + d.cx;
      const double yc = e.y + d.cy;
      const double r = VectorLength(d.cx, d.cy);
      if (py < yc - r || py > yc + r) continue;
      const double q = r * r - (yc - py) * (yc - py);
      if (!(q > 0.0)) continue;
      const double root = std::sqrt(q);
      const double sweep = ArcSweep(d);
      for (const double crossingX : {xc + root, xc - root}) {
        const double partial = PartialSweep(d, crossingX - e.x, py - e.y);
        if (partial <= sweep || partial > kOwnStartSweep) {
          Consider(right, left, e, crossingX, px, xc, yc);
        }
      }
    }
  }
  if (!right.found || !left.found) return false;
  return !Faces(right, py, true) && !Faces(left, py, false);
}

// ---- Reversal ----

void Element::Reverse() noexcept {
  Side = -Side;
  std::swap(Tag1, Tag2);
  if (IsSeparator()) return;
  const double odx = d.dx;
  const double ody = d.dy;
  x += odx;
  y += ody;
  d.dx = -odx;
  d.dy = -ody;
  if (IsArc()) {
    d.type = -d.type;
    d.cx -= odx;
    d.cy -= ody;
  }
}

void ElementList::Reverse() {
  for (Element& e : Elements) e.Reverse();
  Elements.reverse();
}

// ---- Arcs to chords ----

bool ElementList::Polygonise(double chordLength) {
  if (!(chordLength >= kShortestChord)) return false;
  for (auto it = Elements.begin(); it != Elements.end();) {
    if (!it->IsArc()) {
      ++it;
      continue;
    }
    Element& arc = *it;
    const ElementDelta d = arc.d;
    const double sweep = ArcSweep(d);
    const double radius = VectorLength(d.cx, d.cy);
    const double length = sweep * radius;
    const bool full = std::fabs(d.dx) < kSnapTolerance && std::fabs(d.dy) < kSnapTolerance;
    if (!full && length < kChordArcFactor * chordLength) {
      arc.d.type = 0.0;
      arc.d.cx = 0.0;
      arc.d.cy = 0.0;
      ++it;
      continue;
    }
    double lines = std::ceil(length / chordLength);
    // The chord of a full circle is a point: fewer than three lines would leave no area.
    if (full && !(lines >= kFewestCircleLines)) lines = kFewestCircleLines;
    if (!(lines <= kMostArcLines)) lines = kMostArcLines;
    const int n = static_cast<int>(lines);
    const double step = sweep * d.type / n;
    const double xc = arc.x + d.cx;
    const double yc = arc.y + d.cy;
    const auto after = std::next(it);
    double prevX = arc.x;
    double prevY = arc.y;
    for (int k = 1; k <= n; ++k) {
      double nx = arc.x + d.dx;
      double ny = arc.y + d.dy;
      if (k < n) {
        const double angle = step * k;
        const double s = platform::Sin(angle);
        const double c = platform::Cos(angle);
        nx = xc + (-d.cx) * c - (-d.cy) * s;
        ny = yc + (-d.cx) * s + (-d.cy) * c;
      }
      (void)InsertElement(prevX, prevY, ElementDelta{nx - prevX, ny - prevY, 0.0, 0.0, 0.0},
                          arc.Side, arc.Flag, after, 0);
      prevX = nx;
      prevY = ny;
    }
    Elements.erase(it);
    it = after;
  }
  return true;
}

// ---- Scaling and copying ----

void ElementList::Scale(double factor) noexcept {
  for (Element& e : Elements) {
    if (e.IsSeparator()) continue;
    e.x *= factor;
    e.y *= factor;
    e.d.dx *= factor;
    e.d.dy *= factor;
    e.d.cx *= factor;
    e.d.cy *= factor;
  }
}

void ElementList::ScaleXY(double fx, double fy) noexcept {
  for (Element& e : Elements) {
    if (e.IsSeparator()) continue;
    e.x *= fx;
    e.d.dx *= fx;
    e.y *= fy;
    e.d.dy *= fy;
  }
}

ElementList::Iterator ElementList::AddElementCopy(ConstIterator position) {
  const Element& e = *position;
  return AddElement(e.x, e.y, e.d, e.Side, e.Flag);
}
