#pragma once
// Small numeric operations on one contour element that all geometry shares: the tolerances, the
// element kind tests, the slope of a line, box, length and joint angles of an element, the point
// tests and the distance from a point to an element. Nothing here keeps state: every function is
// safe to call from several threads at once, and none of them writes into its arguments except
// through the outputs it names.
#include <cmath>
#include <cstdint>
#include <list>

#include "contour/element.h"
#include "contour/tolerances.h"
#include "contour/vykres_set.h"

// ---- Tolerances shared by all contour geometry ----

// kEqualTolerance, kSamePointTolerance, kSnapTolerance and the multiples of pi stand in
// contour/tolerances.h.
// Span tolerance of the line crossing test; the extra reach allowed between two circles.
inline constexpr double kSegmentSpanTolerance = 0.001;
// A line shorter than this in both components is empty.
inline constexpr double kEmptyLineTolerance = 1e-8;
// Written into the x output of an intersection before it is computed: no point.
inline constexpr double kNoPoint = 1e20;
// Slope of a vertical line.
inline constexpr double kVerticalSlope = 1e30;
// A distance beyond the caller's cutoff.
inline constexpr double kFarDistance = 1e30;

// Two directions further apart than this are the same direction seen across the 0 / 2*pi seam.
inline constexpr double kWrapAroundAngle = kTwoPi - kEqualTolerance;

// A position in the elements of a decoded element list.
using ElementPosition = std::list<Element>::const_iterator;

// ---- Shared helpers ----

// x, or exactly 0 when abs(x) < 1e-10.
[[nodiscard]] inline double SnapTiny(double x) noexcept {
  return (x < kSnapTolerance && x > -kSnapTolerance) ? 0.0 : x;
}

// Slope of a line with components (dx, dy): dy / dx; 1e30 for a vertical line; 0 for a zero
// vector. Every line intersection takes lines as a point and this slope.
[[nodiscard]] inline double LineSlope(double dx, double dy) noexcept {
  if (dx != 0.0) {
    // A dx that is not 0 but more than 30 orders of magnitude below dy (a denormal from a damaged
    // or hand-made file) would give an infinite slope, and every intersection with the line would
    // come out as NaN: such a line is vertical. Slopes up to 1e30 keep their value.
    const double slope = dy / dx;
    return std::fabs(slope) > kVerticalSlope ? kVerticalSlope : slope;
  }
  if (dy != 0.0) return kVerticalSlope;
  return 0.0;
}

// Length of the vector (x, y). A correctly rounded square root, so results agree on every
// platform.
[[nodiscard]] double VectorLength(double x, double y) noexcept;

// The angle brought into [0, 2*pi).
[[nodiscard]] double ReduceAngle(double angle) noexcept;

// Direction of (x, y) in [0, 2*pi), components below 1e-10 taken as 0.
[[nodiscard]] double DirectionOf(double x, double y) noexcept;

// Sweep of an arc in (0, 2*pi]: 2*pi when its end delta is (0, 0) within 1e-10; 0 for any type
// other than +1 and -1. Reads the element only.
[[nodiscard]] double ArcSweep(const ElementDelta& arc) noexcept;

// Sweep of the part of an arc from its start to the point at (px, py) relative to the start:
// the arc with its end delta replaced by that vector. A point at the start gives 2*pi.
[[nodiscard]] double PartialSweep(const ElementDelta& arc, double px, double py) noexcept;

// Extreme offsets from its start of the circle points an arc passes; 0 stands for the start. The
// arc is given by its end delta (dx, dy), its centre offset (cx, cy), its end seen from the
// centre (ex, ey; for an exact arc dx - cx, dy - cy) and its type.
void ArcExtentOffsets(double dx, double dy, double cx, double cy, double ex, double ey, double type,
                      double& minX, double& minY, double& maxX, double& maxY) noexcept;

// ---- Tolerance compares ----

[[nodiscard]] inline bool NearlyEqual(double a, double b) noexcept {
  const double d = a - b;
  return (d < 0 ? -d : d) < kEqualTolerance;
}
[[nodiscard]] inline bool NearlyEqualPoint(double a, double b) noexcept {
  const double d = a - b;
  return (d < 0 ? -d : d) < kSamePointTolerance;
}
[[nodiscard]] inline bool NearlyEqualSegment(double a, double b) noexcept {
  const double d = a - b;
  return (d < 0 ? -d : d) < kSegmentSpanTolerance;
}
[[nodiscard]] inline bool PointsCoincide(double a1, double a2, double b1, double b2) noexcept {
  return NearlyEqual(a1, a2) && NearlyEqual(b1, b2);
}
[[nodiscard]] inline bool PointsNear(double a1, double a2, double b1, double b2) noexcept {
  return NearlyEqualPoint(a1, a2) && NearlyEqualPoint(b1, b2);
}

// ---- Kind predicates (exact compares) ----

[[nodiscard]] inline bool IsSeparatorElement(const Element& e) noexcept {
  return e.d.type == kSeparatorType;
}
[[nodiscard]] inline bool IsContourElement(const Element& e) noexcept {
  return e.d.type != kSeparatorType;
}
[[nodiscard]] inline bool IsPointElement(ElementPosition it) noexcept {
  return it->d.type == kPointMarkType;
}

// ---- Measures and angles ----

// A line's length, an arc's sweep times its radius, 0 for any other type.
[[nodiscard]] double ElementLength(ElementPosition it) noexcept;
// The radius of an arc, 0 for any other type.
[[nodiscard]] double ArcRadiusOf(ElementPosition it) noexcept;
// ((a + pi) mod 2*pi) - b, plus 2*pi when that is negative.
[[nodiscard]] double ReversedAngleDifference(double a, double b) noexcept;
// a, or -a when b < 0; both are snapped first, so a tiny negative b counts as positive.
[[nodiscard]] double TimesSignOf(double a, double b) noexcept;

// ---- Point tests and distance ----

// Whether (px, py) lies on the segment from (x0, y0) with delta (dx, dy): inside its box (1e-5)
// and with the two distances to the end points summing to the length within 1e-5.
[[nodiscard]] bool PointOnSegment(double x0, double y0, double dx, double dy, double px,
                                  double py) noexcept;
// PointOnSegment, and more than 1e-5 away from both end points.
[[nodiscard]] bool PointInsideSegment(double x0, double y0, double dx, double dy, double px,
                                      double py) noexcept;
// Whether (px, py) lies on the arc starting at (x0, y0): on its circle within 0.01 and within
// its sweep. The start itself counts only for a full circle; the end always counts.
[[nodiscard]] bool PointOnArc(double x0, double y0, const ElementDelta& arc, double px,
                              double py) noexcept;
// Distance from (px, py) to the element starting at (x0, y0), with the nearest point on it, or
// 1e30 when the distance exceeds the cutoff (the nearest point is then not always written).
[[nodiscard]] double PointToElementDistance(double x0, double y0, const ElementDelta& e, double px,
                                            double py, double cutoff, double& nearestX,
                                            double& nearestY) noexcept;
// Whether the boxes of two drawings are more than distance apart in x or in y.
[[nodiscard]] bool DrawingsFartherApart(VykresSet::ConstIterator a, VykresSet::ConstIterator b,
                                        double distance) noexcept;
// Clamps both device coordinates to -32700..32700.
void ClampToGdiRange(std::int32_t& x, std::int32_t& y) noexcept;
