/*
 * Turns the deltas of one element into directions, sweeps, boxes, joint angles and distances. An
 * arc is stored relative to its start, so seen from its centre the start is (-cx, -cy) and the end
 * (dx - cx, dy - cy); type 1 runs counterclockwise with y up, type -1 clockwise. ArcSweep carries
 * the arc tests: PartialSweep calls it with a substitute end, and PointOnArc and
 * PointToElementDistance compare the two sweeps. PointToElementDistance also takes its candidate
 * points from the line and circle intersections and gives up early once the cutoff is exceeded.
 */
#include "contour/kernel.h"

#include <cmath>

#include "contour/intersections.h"
#include "platform/same_math.h"

namespace {

// Device coordinates handed to line drawing stay within this range.
constexpr std::int32_t kGdiCoordinateLimit = 32700;

bool IsArcType(double type) noexcept { return type == 1.0 || type == -1.0; }

// Direction of travel at the end of an element.
double ForwardAtEnd(const ElementDelta& e) noexcept {
  if (e.type == 0.0) return ReduceAngle(DirectionOf(e.dx, e.dy));
  // The radius to the end turned back a quarter gives clockwise travel; type 1 adds half a turn.
  // With the end at angle 0 from the centre, type -1 heads for 3*pi/2 and type 1 for pi/2.
  double a = ReduceAngle(DirectionOf(e.dx - e.cx, e.dy - e.cy) - kHalfPi);
  if (e.type == 1.0) a = ReduceAngle(a + kPi);
  return a;
}

// Direction of travel at the start of an element.
double ForwardAtStart(const ElementDelta& e) noexcept {
  if (e.type == 0.0) return DirectionOf(e.dx, e.dy);
  double b = ReduceAngle(DirectionOf(-e.cx, -e.cy) - kHalfPi);
  if (e.type == 1.0) b = ReduceAngle(b + kPi);
  return b;
}

}  // namespace

// ---- Shared helpers ----

double VectorLength(double x, double y) noexcept { return std::sqrt(x * x + y * y); }

double ReduceAngle(double angle) noexcept {
  double r = std::fmod(angle, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r;
}

double DirectionOf(double x, double y) noexcept {
  // Snapping keeps noise from jumping the seam: (1, -1e-12) gives 0, not a value just under 2*pi.
  // A zero vector also gives 0.
  const double a = std::atan2(SnapTiny(y), SnapTiny(x));
  return a < 0.0 ? a + kTwoPi : a;
}

double ArcSweep(const ElementDelta& arc) noexcept {
  if (!IsArcType(arc.type)) return 0.0;
  if (std::fabs(arc.dx) < kSnapTolerance && std::fabs(arc.dy) < kSnapTolerance) return kTwoPi;
  const double a0 = DirectionOf(-arc.cx, -arc.cy);
  const double a1 = DirectionOf(arc.dx - arc.cx, arc.dy - arc.cy);
  // The counterclockwise angle from start to end; type -1 covers the rest of the circle. From
  // 3*pi/2 to 0 the raw difference is -3*pi/2, so type 1 sweeps pi/2 and type -1 sweeps 3*pi/2.
  double e = a1 - a0;
  if (a1 < a0) e += kTwoPi;
  return arc.type == 1.0 ? e : kTwoPi - e;
}

// Only the direction of the point from the centre matters, so it need not lie on the circle.
double PartialSweep(const ElementDelta& arc, double px, double py) noexcept {
  ElementDelta part = arc;
  part.dx = px;
  part.dy = py;
  return ArcSweep(part);
}

void ArcExtentOffsets(double dx, double dy, double cx, double cy, double ex, double ey, double type,
                      double& minX, double& minY, double& maxX, double& maxY) noexcept {
  minX = minY = maxX = maxY = 0.0;
  const double r = VectorLength(cx, cy);
  double a0 = std::atan2(-cy, -cx);
  if (a0 < 0.0) a0 += kTwoPi;
  double a1 = std::atan2(ey, ex);
  if (a1 < 0.0) a1 += kTwoPi;
  // A clockwise arc covers the same points as the counterclockwise arc from its end to its start,
  // so swapping leaves one case to test.
  if (type == -1.0) {
    const double t = a0;
    a0 = a1;
    a1 = t;
  }
  // From here a1 lies beyond a0 and may pass 2*pi, so each axis direction is tested in the first
  // turn and one turn later. An arc from 300 to 100 degrees becomes 300 to 460: it passes 360
  // (maxX) and 450 (maxY), but neither 540 nor 630.
  if (a1 <= a0 || (dx == 0.0 && dy == 0.0)) a1 += kTwoPi;
  if (a1 > kTwoPi) maxX = cx + r;
  if ((a0 < kHalfPi && kHalfPi < a1) || a1 > 5.0 * kHalfPi) maxY = cy + r;
  if ((a0 < kPi && kPi < a1) || a1 > 3.0 * kPi) minX = cx - r;
  if ((a0 < 3.0 * kHalfPi && 3.0 * kHalfPi < a1) || a1 > 7.0 * kHalfPi) minY = cy - r;
}

// ---- Kind predicates ----

// ---- Measures and angles ----

int ElementDelta::Bounds(double x0, double y0, double& minX, double& minY, double& maxX,
                         double& maxY) const noexcept {
  const double ex = x0 + dx;
  const double ey = y0 + dy;
  if (type == 0.0) {
    minX = std::fmin(x0, ex);
    maxX = std::fmax(x0, ex);
    minY = std::fmin(y0, ey);
    maxY = std::fmax(y0, ey);
    return 1;
  }
  minX = maxX = x0;
  minY = maxY = y0;
  double lowX = 0.0;
  double lowY = 0.0;
  double highX = 0.0;
  double highY = 0.0;
  ArcExtentOffsets(dx, dy, cx, cy, dx - cx, dy - cy, type, lowX, lowY, highX, highY);
  minX = std::fmin(minX, x0 + lowX);
  minY = std::fmin(minY, y0 + lowY);
  maxX = std::fmax(maxX, x0 + highX);
  maxY = std::fmax(maxY, y0 + highY);
  // The offsets cover only the start and the axis extremes passed on the way, so the end has to be
  // merged in separately.
  minX = std::fmin(minX, ex);
  minY = std::fmin(minY, ey);
  maxX = std::fmax(maxX, ex);
  maxY = std::fmax(maxY, ey);
  return 1;
}

double ElementLength(ElementPosition it) noexcept {
  const ElementDelta& e = it->d;
  if (e.type == 0.0) return VectorLength(e.dx, e.dy);
  if (IsArcType(e.type)) return ArcSweep(e) * VectorLength(e.cx, e.cy);
  return 0.0;
}

double ArcRadiusOf(ElementPosition it) noexcept {
  const ElementDelta& e = it->d;
  return IsArcType(e.type) ? VectorLength(e.cx, e.cy) : 0.0;
}

double ElementDelta::JointAngle(const ElementDelta& next) const noexcept {
  // The way back along this element at its end is its forward direction turned by pi.
  double a;
  if (type == 0.0) {
    a = DirectionOf(-dx, -dy);
  } else {
    a = ReduceAngle(DirectionOf(dx - cx, dy - cy) + kHalfPi);
    if (type == 1.0) a = ReduceAngle(a + kPi);
  }
  double b;
  if (next.type == 0.0) {
    b = DirectionOf(next.dx, next.dy);
  } else {
    b = ReduceAngle(DirectionOf(next.cx, next.cy) + kHalfPi);
    if (next.type == 1.0) b = ReduceAngle(b + kPi);
  }
  // Counterclockwise angle from the next element's departure to the way back along this one. East
  // then north gives pi - pi/2 = pi/2, east then south 3*pi/2, straight on pi, and doubling back
  // 0.
  const double d = a - b;
  const double size = std::fabs(d);
  if (size < kEqualTolerance || size > kWrapAroundAngle) return 0.0;
  return b <= a ? d : d + kTwoPi;
}

double ElementDelta::TurnAngle(const ElementDelta& next) const noexcept {
  const double a = ForwardAtEnd(*this);
  double b = ForwardAtStart(next);
  const double size = std::fabs(a - b);
  if (size < kEqualTolerance || size > kWrapAroundAngle) return 0.0;
  if (b < a) b += kTwoPi;
  // Left turns are positive, right turns negative: east then north gives pi/2, east then south
  // -pi/2. An exact reversal gives -pi.
  return b < a + kPi ? b - a : b - a - kTwoPi;
}

double ReversedAngleDifference(double a, double b) noexcept {
  double d = std::fmod(a + kPi, kTwoPi) - b;
  if (d < 0.0) d += kTwoPi;
  return d;
}

double TimesSignOf(double a, double b) noexcept {
  a = SnapTiny(a);
  b = SnapTiny(b);
  return b < 0.0 ? -a : a;
}

// ---- Point tests and distance ----

bool PointOnSegment(double x0, double y0, double dx, double dy, double px, double py) noexcept {
  const double ex = x0 + dx;
  const double ey = y0 + dy;
  // The box test is more than a shortcut, because the distance sum barely reacts to a sideways
  // offset. For (5, 0.001) against the segment (0, 0) to (10, 0) the sum is only 2e-7 too long,
  // and the box alone rejects it.
  if (x0 < px - kEqualTolerance && ex < px - kEqualTolerance) return false;
  if (x0 > px + kEqualTolerance && ex > px + kEqualTolerance) return false;
  if (y0 < py - kEqualTolerance && ey < py - kEqualTolerance) return false;
  if (y0 > py + kEqualTolerance && ey > py + kEqualTolerance) return false;
  const double sum = VectorLength(px - x0, py - y0) + VectorLength(px - ex, py - ey);
  return std::fabs(sum - VectorLength(dx, dy)) < kEqualTolerance;
}

bool PointInsideSegment(double x0, double y0, double dx, double dy, double px, double py) noexcept {
  if (!PointOnSegment(x0, y0, dx, dy, px, py)) return false;
  return VectorLength(px - x0, py - y0) > kEqualTolerance &&
         VectorLength(px - (x0 + dx), py - (y0 + dy)) > kEqualTolerance;
}

bool PointOnArc(double x0, double y0, const ElementDelta& arc, double px, double py) noexcept {
  const double r = VectorLength(arc.cx, arc.cy);
  const double dc = VectorLength(px - (x0 + arc.cx), py - (y0 + arc.cy));
  if (std::fabs(r - dc) > kSamePointTolerance) return false;
  // The 0.01 slack applies to the radius only; the sweeps are compared without any. A point at the
  // start has a partial sweep of 2*pi, which an open arc cannot reach.
  return PartialSweep(arc, px - x0, py - y0) <= ArcSweep(arc);
}

double PointToElementDistance(double x0, double y0, const ElementDelta& e, double px, double py,
                              double cutoff, double& nearestX, double& nearestY) noexcept {
  const double ex = x0 + e.dx;
  const double ey = y0 + e.dy;
  // The nearer end point; a tie takes the end.
  const auto nearer_end = [&](double& nx, double& ny) {
    if (VectorLength(px - x0, py - y0) < VectorLength(px - ex, py - ey)) {
      nx = x0;
      ny = y0;
    } else {
      nx = ex;
      ny = ey;
    }
  };
  // A point mark takes neither branch below, so its distance is measured to its start.
  double nx = x0;
  double ny = y0;
  if (e.type == 0.0) {
    const double phi = DirectionOf(e.dx, e.dy) + kHalfPi;
    // The distance to the infinite line, taken along its unit normal, can't exceed the distance to
    // the segment, so leaving here loses no hit.
    if (std::fabs(platform::Cos(phi) * (x0 - px) + platform::Sin(phi) * (y0 - py)) > cutoff) {
      return kFarDistance;
    }
    const double s_line = LineSlope(e.dx, e.dy);
    const double s_normal = LineSlope(-e.dy, e.dx);
    double fx = kNoPoint;
    double fy = 0.0;
    if (std::fabs(s_line - s_normal) >= kEqualTolerance) {
      if (!IntersectLinesNoCheck(x0, y0, s_line, px, py, s_normal, fx, fy)) {
        fx = kNoPoint;
        fy = 0.0;
      }
    }
    if (VectorLength(px - fx, py - fy) > cutoff) return kFarDistance;
    if (PointOnSegment(x0, y0, e.dx, e.dy, fx, fy)) {
      nx = fx;
      ny = fy;
    } else {
      // An end point can be farther away than the foot, hence the last cutoff test. For (0, 0) to
      // (10, 0), point (13, 4) and cutoff 4.5, the foot is 4 away but the end 5, giving
      // kFarDistance.
      nearer_end(nx, ny);
    }
  } else if (e.type != kPointMarkType) {
    const double r = VectorLength(e.cx, e.cy);
    const double ccx = x0 + e.cx;
    const double ccy = y0 + e.cy;
    // Rejects only points outside the circle; inside, the difference is negative and the final
    // test decides.
    if (VectorLength(px - ccx, py - ccy) - r > cutoff) return kFarDistance;
    double x1 = kNoPoint;
    double y1 = 0.0;
    double x2 = kNoPoint;
    double y2 = 0.0;
    // The line through the point and the centre cuts the circle at its nearest and farthest
    // points.
    const double s = LineSlope(ccx - px, ccy - py);
    bool on_arc = false;
    if (IntersectLineCircleLoose(ccx, ccy, r, px, py, s, x1, y1, x2, y2)) {
      double cand_x = x1;
      double cand_y = y1;
      if (VectorLength(px - x2, py - y2) < VectorLength(px - x1, py - y1)) {
        cand_x = x2;
        cand_y = y2;
      }
      // A candidate exactly at the start or end fails this strict test, but nearer_end then picks
      // that same point.
      if (ArcSweep(e) > PartialSweep(e, cand_x - x0, cand_y - y0)) {
        nx = cand_x;
        ny = cand_y;
        on_arc = true;
      }
    }
    if (!on_arc) nearer_end(nx, ny);
  }
  nearestX = nx;
  nearestY = ny;
  const double dist = VectorLength(px - nx, py - ny);
  return dist > cutoff ? kFarDistance : dist;
}

bool DrawingsFartherApart(VykresSet::ConstIterator a, VykresSet::ConstIterator b,
                          double distance) noexcept {
  // Each axis is tested alone, so false does not prove the boxes are within distance: gaps of 3 in
  // x and 4 in y are 5 apart diagonally, yet give false for 4.5. A gap equal to distance also
  // gives false.
  return a->xsv - distance > b->xhv || b->xsv > a->xhv + distance || a->ysv - distance > b->yhv ||
         b->ysv > a->yhv + distance;
}

// Each coordinate is clamped on its own, so a point far out changes its direction as well: (65400,
// 100) becomes (32700, 100).
void ClampToGdiRange(std::int32_t& x, std::int32_t& y) noexcept {
  if (x > kGdiCoordinateLimit) x = kGdiCoordinateLimit;
  if (x < -kGdiCoordinateLimit) x = -kGdiCoordinateLimit;
  if (y > kGdiCoordinateLimit) y = kGdiCoordinateLimit;
  if (y < -kGdiCoordinateLimit) y = -kGdiCoordinateLimit;
}
