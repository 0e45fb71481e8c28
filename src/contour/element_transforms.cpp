// Mirroring, rotation, repair and splitting of one element's relative geometry. The start point
// is the caller's: a contour rotates its start points itself and its deltas through these.
#include <cmath>

#include "contour/element.h"
#include "contour/intersections.h"
#include "contour/kernel.h"
#include "platform/same_math.h"

namespace {

// An arc sweeping more than this (2*pi - 0.1) whose end lies within 0.01 of its start along one
// axis is closed to a full circle by the repair.
constexpr double kNearlyFullSweep = kTwoPi - 0.1;
static_assert(kNearlyFullSweep == 6.183185307179587);
// An arc sweeping less than this whose end lies within 0.01 of its start along one axis becomes
// a line.
constexpr double kTinySweep = 0.1;
// The repair looks for a centre on the chord's bisector with radii growing by this per try, up
// to try 100.
constexpr double kRadiusTryStep = 0.0001;
constexpr int kLastRadiusTry = 100;

bool IsArcType(double type) noexcept { return type == 1.0 || type == -1.0; }

void Rotate(double& x, double& y, double sine, double cosine) noexcept {
  const double rx = x * cosine - y * sine;
  const double ry = x * sine + y * cosine;
  x = rx;
  y = ry;
}

void Mirror(ElementDelta& e, Mirroring mirror) noexcept {
  const bool arc = IsArcType(e.type);
  if (mirror.flip_y) {
    e.dy = -e.dy;
    e.cy = -e.cy;
    if (arc) e.type = -e.type;
  }
  if (mirror.flip_x) {
    e.dx = -e.dx;
    e.cx = -e.cx;
    if (arc) e.type = -e.type;
  }
}

void SnapComponents(ElementDelta& e) noexcept {
  e.dx = SnapTiny(e.dx);
  e.dy = SnapTiny(e.dy);
  e.cx = SnapTiny(e.cx);
  e.cy = SnapTiny(e.cy);
}

// The sweep of the element; a full circle's end delta is made exactly (0, 0) on the way.
double SweepSnappingFullCircle(ElementDelta& e) noexcept {
  if (IsArcType(e.type) && std::fabs(e.dx) < kSnapTolerance && std::fabs(e.dy) < kSnapTolerance) {
    e.dx = 0.0;
    e.dy = 0.0;
  }
  return ArcSweep(e);
}

// Splits the arc at the point reached by turning its start about the centre by h (signed,
// counter-clockwise for positive h): first runs from the start to that point, second from there
// to the end, both about the same centre and in the arc's direction. The arc is taken by value,
// so first or second may be the arc itself.
int SplitAt(const ElementDelta e, double h, ElementDelta& first, ElementDelta& second) noexcept {
  second = ElementDelta{};
  second.dx = -e.cx;
  second.dy = -e.cy;
  if (h != 0.0) Rotate(second.dx, second.dy, platform::Sin(h), platform::Cos(h));
  first.dx = second.dx + e.cx;
  first.dy = second.dy + e.cy;
  first.cx = e.cx;
  first.cy = e.cy;
  first.type = e.type;
  second.cx = -second.dx;
  second.cy = -second.dy;
  second.dx = e.dx - first.dx;
  second.dy = e.dy - first.dy;
  second.type = e.type;
  SnapComponents(first);
  SnapComponents(second);
  return 0;
}

}  // namespace

void ElementDelta::MirrorRotate(Mirroring mirror, double angle, bool keepTiny) noexcept {
  Mirror(*this, mirror);
  if (angle != 0.0) {
    const double sine = platform::Sin(angle);
    const double cosine = platform::Cos(angle);
    if (dx != 0.0 || dy != 0.0) Rotate(dx, dy, sine, cosine);
    if (cx != 0.0 || cy != 0.0) Rotate(cx, cy, sine, cosine);
  }
  if (!keepTiny) SnapComponents(*this);
}

void ElementDelta::MirrorRotateSinCos(Mirroring mirror, double sine, double cosine) noexcept {
  Mirror(*this, mirror);
  if (sine == 0.0 && cosine == 1.0) return;
  Rotate(dx, dy, sine, cosine);
  if (type != 0.0) Rotate(cx, cy, sine, cosine);
}

int ElementDelta::RepairArc(int firstTry) noexcept {
  const double sweep = ArcSweep(*this);
  dx = SnapTiny(dx);
  dy = SnapTiny(dy);
  if (sweep > kNearlyFullSweep) {
    if (dx == 0.0 && std::fabs(dy) < kSamePointTolerance) dy = 0.0;
    if (dy == 0.0 && std::fabs(dx) < kSamePointTolerance) dx = 0.0;
  }
  if (sweep < kTinySweep && ((dx == 0.0 && std::fabs(dy) < kSamePointTolerance) ||
                             (dy == 0.0 && std::fabs(dx) < kSamePointTolerance))) {
    type = 0.0;
    cx = 0.0;
    cy = 0.0;
    return 1;
  }
  cx = SnapTiny(cx);
  cy = SnapTiny(cy);
  if (type == 0.0) return 1;
  if (dx == 0.0 && dy == 0.0) return 0;
  // A centre equidistant from both ends at the mean of the two radii, nearest the old one.
  double m = (VectorLength(dx - cx, dy - cy) + VectorLength(cx, cy)) / 2.0;
  double p1x = 0.0;
  double p1y = 0.0;
  double p2x = 0.0;
  double p2y = 0.0;
  bool found = false;
  for (int k = firstTry; k <= kLastRadiusTry; ++k) {
    if (std::fabs(m) >= kEqualTolerance &&
        IntersectCirclesLoose(0.0, 0.0, m, dx, dy, m, p1x, p1y, p2x, p2y)) {
      found = true;
      break;
    }
    m += kRadiusTryStep;
  }
  if (!found) return 0;
  if (VectorLength(p2x - cx, p2y - cy) < VectorLength(p1x - cx, p1y - cy)) {
    cx = SnapTiny(p2x);
    cy = SnapTiny(p2y);
  } else {
    cx = SnapTiny(p1x);
    cy = SnapTiny(p1y);
  }
  return 1;
}

int ElementDelta::SplitHalf(ElementDelta& first, ElementDelta& second) noexcept {
  const double h = SweepSnappingFullCircle(*this) * type * 0.5;
  return SplitAt(*this, h, first, second);
}

int ElementDelta::SplitThird(ElementDelta& first, ElementDelta& second) noexcept {
  const double h = SweepSnappingFullCircle(*this) * type / 3.0;
  return SplitAt(*this, h, first, second);
}

int ElementDelta::SplitQuarter(ElementDelta& first, ElementDelta& second) noexcept {
  return SplitAt(*this, type * kHalfPi, first, second);
}
