/*
 * Cuts lines and circles with each other, decides whether the cut points lie on the actual
 * segments and arcs, and measures the distance between two elements. The raw cuts treat a line as
 * endless, given by a point and a slope, and a circle by centre and radius; the predicates then
 * check spans and sweeps. Arcs come with their centre, and their cx, cy lead from start to centre,
 * so centre minus offset gives the start. Strict cuts use the radii as given, while loose ones
 * alter a radius slightly to catch near misses. Nothing is kept between calls, and output points
 * count only when the function returns true.
 */
#include "contour/intersections.h"

#include <cmath>

#include "contour/kernel.h"
#include "platform/same_math.h"

namespace {

// Both lines steeper than this count as parallel verticals.
constexpr double kSteepParallelSlope = 1e10;
// A line steeper than this is cut with a circle in exchanged axes.
constexpr double kSteepLineSlope = 10.0;
// A slope below this (the double just above 1e-6) is taken as 0 when cutting a circle.
constexpr double kFlatLineSlope = 1.0000000000000002e-6;
// A discriminant below this cannot be rescued by growing the radius.
constexpr double kHopelessDiscriminant = -1.0;
// The loose line and circle cut grows the radius by k times this, k = 10, 20, ..., 90.
constexpr double kRadiusGrowthUnit = 1e-6;
// Unit of the nudges i^3 * unit of the second radius in the loose circle cuts.
constexpr double kRadiusNudgeUnit = 1e-8;
// A tangency whose cosine is at least this far from 0 takes the exact half angle 0 or pi.
constexpr double kTangentCosine = 0.01;
// Distances standing for "not a candidate" and the cutoff of the end point distances.
constexpr double kNoCandidateDistance = 10000.0;
constexpr double kDistanceCutoff = 1000000.0;
// Result of two lines that meet.
constexpr double kLinesMeetDistance = -100.0;

bool IsArcType(double type) noexcept { return type == 1.0 || type == -1.0; }

// Gives both points a recognisable no-point value first, so that a cut which fails early does not
// leave the caller's old coordinates in place.
void PresetTwoPoints(double& x1, double& y1, double& x2, double& y2) noexcept {
  x1 = kNoPoint;
  y1 = 0.0;
  x2 = kNoPoint;
  y2 = 0.0;
}

// The two line formulas; the y comes from the less steep line. When snap is set, x is snapped
// before y is computed from it, and y after.
void LineFormulas(double x1, double y1, double s1, double x2, double y2, double s2, bool snap,
                  double& x, double& y) noexcept {
  // An error in x reaches y multiplied by the slope, hence the choice of the flatter line. The
  // slopes must differ, because their difference is the divisor. Example: slope 1 through (0, 0)
  // and slope -1 through (4, 0) give x = 4 / 2 = 2 and y = 2.
  if (std::fabs(s1) > std::fabs(s2)) {
    x = (x2 * s2 + y1 - x1 * s1 - y2) / (s2 - s1);
    if (snap) x = SnapTiny(x);
    y = (x - x2) * s2 + y2;
  } else {
    x = (x1 * s1 + y2 - x2 * s2 - y1) / (s1 - s2);
    if (snap) x = SnapTiny(x);
    y = (x - x1) * s1 + y1;
  }
  if (snap) y = SnapTiny(y);
}

// Discriminant of the working-axes line v = s*u + k through (u, v) with the circle of radius r
// about the origin, with tangency snapped to 0.
double Discriminant(double r, double s, double u, double v, double& k) noexcept {
  // Putting v = s*u + k into u*u + v*v = r*r gives a quadratic in u, and d is its discriminant.
  // With r = 5, s = 0 and v = 3, k is 3 and d is 4 * (25 - 9) = 64. Rounding can push a tangent
  // slightly below 0, which would read as a miss without the snap.
  k = v - s * u;
  double d = 4.0 * (r * r * (1.0 + s * s) - k * k);
  if (std::fabs(d) < kEqualTolerance) d = 0.0;
  return d;
}

// Grows the radius step by step until the line touches; 1 found, 0 none, -1 hopeless.
int GrowRadius(double r, double s, double u, double v, double& k, double& d) noexcept {
  // The radius grows by 0.00001 to 0.00009. k and d keep the values of the last try, so after a
  // success the caller computes its points on the grown circle. Example: with r = 5, a horizontal
  // line passing 0.000035 outside the circle is caught by step 40 at the latest.
  for (int step = 10; step <= 90; step += 10) {
    d = Discriminant(r + static_cast<double>(step) * kRadiusGrowthUnit, s, u, v, k);
    if (d < kHopelessDiscriminant) return -1;
    if (d >= 0.0) return 1;
  }
  return 0;
}

// Solves the cut about the circle's centre and shifts the points back at the end. A tangent yields
// the same point twice. On failure both points keep their presets.
bool LineCircle(double cx, double cy, double r, double px, double py, double s, bool loose,
                double& x1, double& y1, double& x2, double& y2) noexcept {
  PresetTwoPoints(x1, y1, x2, y2);
  // Working axes: u along the run, v along the rise; steep lines exchange x and y.
  const bool steep = std::fabs(s) > kSteepLineSlope;
  // The exchange keeps the working slope at or below 10 in size: a slope of 20 becomes 0.05. The
  // results must be exchanged back below, or x and y would be mixed up.
  double u = px - cx;
  double v = py - cy;
  if (steep) {
    const double t = u;
    u = v;
    v = t;
    s = 1.0 / s;
  }
  const double exact_s = s;
  // After the exchange this covers nearly vertical lines as well as nearly horizontal ones. The
  // true slope is kept, because flattening shifts the line at the centre in proportion to the
  // distance of the given point: slope 5e-7 and u = 1000 shift it by 0.0005, more than the radius
  // growth can bridge.
  const bool flattened = std::fabs(s) < kFlatLineSlope;
  if (flattened) s = 0.0;
  double k = 0.0;
  double d = Discriminant(r, s, u, v, k);
  if (d < 0.0) {
    if (!loose || d < kHopelessDiscriminant) return false;
    int found = GrowRadius(r, s, u, v, k, d);
    // Only a plain miss is retried with the true slope; a hopeless discriminant (-1) ends the
    // search at once.
    if (found == 0 && flattened) {
      s = exact_s;
      found = GrowRadius(r, s, u, v, k, d);
    }
    if (found != 1) return false;
  }
  // The usual two roots of the quadratic; the divisor is at least 2, whatever the slope.
  // Continuing the example with d = 64 and s = 0, u is 8 / 2 = 4 and -4, and v is 3 for both.
  const double root = std::sqrt(d);
  const double den = 2.0 + 2.0 * s * s;
  const double u1 = (root - 2.0 * s * k) / den;
  const double u2 = (-2.0 * s * k - root) / den;
  const double v1 = s * u1 + k;
  const double v2 = s * u2 + k;
  if (steep) {
    x1 = cx + v1;
    y1 = cy + u1;
    x2 = cx + v2;
    y2 = cy + u2;
  } else {
    x1 = cx + u1;
    y1 = cy + v1;
    x2 = cx + u2;
    y2 = cy + v2;
  }
  return true;
}

// Both cut points of two circles whose radii reach each other (h, l, m all at least 0).
void CirclePoints(double c1x, double c1y, double r1, double c2x, double c2y, double r2, double d,
                  double& p1x, double& p1y, double& p2x, double& p2y) noexcept {
  // h, l and m are the slacks of the three triangle inequalities between r1, r2 and d; one near 0
  // means the circles touch from outside or inside. r1 and d must not be 0, as the cosine divides
  // by them.
  const double h = r1 + r2 - d;
  const double l = d + r1 - r2;
  const double m = d + r2 - r1;
  // Law of cosines for the angle at the first centre. With r1 = 3, r2 = 4 and d = 5 it is 18 / 30
  // = 0.6, so the cut points lie 1.8 along the line of centres and 2.4 to either side of it.
  double c = (d * d + r1 * r1 - r2 * r2) / (2.0 * r1 * d);
  // Rounding can carry the cosine just past 1 in size, where acos would return NaN.
  if (std::fabs(c) > 1.0) c = TimesSignOf(1.0, c);
  double alpha;
  // Near a tangency acos magnifies small errors, so the angle is set exactly and both points
  // coincide. It is 0 when the contact lies towards the second centre, and pi when the first
  // circle touches the second from inside: r1 = 2, r2 = 5, d = 3 give a cosine of -12 / 12 = -1.
  if (h < kEqualTolerance || l < kEqualTolerance || m < kEqualTolerance) {
    alpha = 0.0;
    if (std::fabs(c) >= kTangentCosine) alpha = std::acos(TimesSignOf(1.0, c));
  } else {
    alpha = std::acos(c);
  }
  // The first point lies counter-clockwise of the direction from centre 1 to centre 2, the second
  // clockwise. Both are built from r1 and therefore lie on the first circle, even when the caller
  // has altered r2.
  const double u = DirectionOf(c2x - c1x, c2y - c1y);
  p1x = c1x + r1 * platform::Cos(u + alpha);
  p1y = c1y + r1 * platform::Sin(u + alpha);
  p2x = c1x + r1 * platform::Cos(u - alpha);
  p2y = c1y + r1 * platform::Sin(u - alpha);
}

// Exact comparisons, so touching circles count, but the smallest gap between them does not. The
// first term fails for circles too far apart, the other two when one lies inside the other.
bool Reaches(double r1, double r2, double d) noexcept {
  return r1 + r2 - d >= 0.0 && d + r1 - r2 >= 0.0 && d + r2 - r1 >= 0.0;
}

// The loose circle cuts: the second radius is nudged by -unit*i^3, then +unit*i^3, for the
// given i, until the circles reach each other.
bool NudgedCircles(double c1x, double c1y, double r1, double c2x, double c2y, double r2, int iStep,
                   double& p1x, double& p1y, double& p2x, double& p2y) noexcept {
  if (std::fabs(r2) < kEqualTolerance) return false;
  // A vanishing first radius has no cut points and would divide by zero below.
  if (std::fabs(r1) < kEqualTolerance) return false;
  // Concentric circles have to be turned away here, since CirclePoints divides by d. Circles
  // clearly too far apart are dropped before any nudging.
  const double d = VectorLength(c2x - c1x, c2y - c1y);
  if (d < kEqualTolerance || d > r1 + r2 + kSegmentSpanTolerance) return false;
  // The first round leaves the radius as it is, and later rounds move further out, so the smallest
  // change that works is used. With iStep 1 the nudges reach 125 * 1e-8 = 0.00000125, with iStep
  // 10 they reach 0.00125.
  for (int n = 0; n <= 5; ++n) {
    const int i = n * iStep;
    for (int j = -1; j <= 1; j += 2) {
      const double r2n = r2 + static_cast<double>(j * i * i * i) * kRadiusNudgeUnit;
      if (Reaches(r1, r2n, d)) {
        CirclePoints(c1x, c1y, r1, c2x, c2y, r2n, d, p1x, p1y, p2x, p2y);
        return true;
      }
    }
  }
  return false;
}

// Whether X lies in the span of start .. start + delta by the sum rule.
bool InSpan(double start, double delta, double x, double tolerance) noexcept {
  // The distances to both ends add up to the length inside the span and exceed it by twice the
  // overshoot outside, whatever the sign of delta. Start 0, delta 10 and x = 12 give 2 + 12 - 10 =
  // 4. A tolerance t therefore admits an overshoot of t / 2.
  return std::fabs(start + delta - x) + std::fabs(start - x) - std::fabs(delta) <= tolerance;
}

// Checks x and y separately and not whether the point is on the line itself, so it suits points
// that were computed from that line.
bool InLineSpans(double lx, double ly, double ldx, double ldy, double x, double y,
                 double tolerance) noexcept {
  return InSpan(lx, ldx, x, tolerance) && InSpan(ly, ldy, y, tolerance);
}

// The sweep rule of the arc crossing and cut-point predicates: both points at the arcs' ends,
// or within both sweeps.
bool WithinBothSweeps(double s1, double g1, double s2, double g2) noexcept {
  // s is the full sweep of an arc and g the sweep to the point. The tolerance applies only where
  // the point is at the end of both arcs; elsewhere the comparison is exact.
  return (std::fabs(s1 - g1) < kEqualTolerance && std::fabs(s2 - g2) < kEqualTolerance) ||
         (g1 <= s1 && g2 <= s2);
}

// Sweep from the start of the arc about (ccx, ccy) to the point (x, y).
double SweepTo(double ccx, double ccy, const ElementDelta& arc, double x, double y) noexcept {
  // PartialSweep is given the point relative to the arc's start. For centre (5, 5) and cx, cy =
  // (-2, 0) the start is (7, 5), so the point (5, 7) is passed as (-2, 2).
  return PartialSweep(arc, x - (ccx - arc.cx), y - (ccy - arc.cy));
}

// Works in one direction only: arc 2 ending where arc 1 starts does not count, so the order of the
// arguments matters.
bool Arc1EndsAtArc2Start(double c1x, double c1y, const ElementDelta& arc1, double c2x, double c2y,
                         const ElementDelta& arc2) noexcept {
  return PointsCoincide(c1x - arc1.cx + arc1.dx, c2x - arc2.cx, c1y - arc1.cy + arc1.dy,
                        c2y - arc2.cy);
}

bool SameCentre(double c1x, double c1y, double c2x, double c2y) noexcept {
  return PointsCoincide(c1x, c2x, c1y, c2y);
}

bool ArcMeetsLineWith(bool loose, double ccx, double ccy, const ElementDelta& arc, double lx,
                      double ly, double ldx, double ldy) noexcept {
  const double r = VectorLength(arc.cx, arc.cy);
  const double reach = r + kEqualTolerance;
  const double ex = lx + ldx;
  const double ey = ly + ldy;
  // When both line ends lie beyond the same side of the circle's bounding box, the segment cannot
  // reach the circle, and the cut is spared.
  if (lx < ccx - reach && ex < ccx - reach) return false;
  if (lx > ccx + reach && ex > ccx + reach) return false;
  if (ly < ccy - reach && ey < ccy - reach) return false;
  if (ly > ccy + reach && ey > ccy + reach) return false;
  double x[2];
  double y[2];
  if (!LineCircle(ccx, ccy, r, lx, ly, LineSlope(ldx, ldy), loose, x[0], y[0], x[1], y[1])) {
    return false;
  }
  const double s = ArcSweep(arc);
  for (int i = 0; i < 2; ++i) {
    if (!PointOnSegment(lx, ly, ldx, ldy, x[i], y[i])) continue;
    // The arc's start (sweep 2*pi) counts as sweep 0.
    const double g = std::fmod(SweepTo(ccx, ccy, arc, x[i], y[i]), kTwoPi);
    // The arc's start counts but its end does not. For a quarter arc, a cut at its end gives s - g
    // = 0 and is refused. Where two arcs follow each other, a cut at their joint thus belongs to
    // the one that starts there.
    if (s - g > kEqualTolerance) return true;
  }
  return false;
}

// Sweep from the arc's start to a cut point for the meeting test: a point exactly at the start
// of an arc that is not a full circle counts as sweep 0.
double MeetingSweep(double ccx, double ccy, const ElementDelta& arc, double x, double y) noexcept {
  const double px = x - (ccx - arc.cx);
  const double py = y - (ccy - arc.cy);
  const bool full = std::fabs(arc.dx) < kSnapTolerance && std::fabs(arc.dy) < kSnapTolerance;
  if (px == 0.0 && py == 0.0 && !full) return 0.0;
  return PartialSweep(arc, px, py);
}

bool ArcsMeetWith(bool loose, double c1x, double c1y, const ElementDelta& arc1, double c2x,
                  double c2y, const ElementDelta& arc2) noexcept {
  const double r1 = VectorLength(arc1.cx, arc1.cy);
  const double r2 = VectorLength(arc2.cx, arc2.cy);
  // Arcs on one and the same circle count as meeting wherever they lie on it; there are no
  // separate cut points whose sweeps could be compared.
  if (SameCentre(c1x, c1y, c2x, c2y) && NearlyEqual(r1, r2)) return true;
  double x[2];
  double y[2];
  bool found;
  if (loose) {
    if (std::fabs(r1) < kEqualTolerance) return false;
    found = IntersectCirclesLoose(c1x, c1y, r1, c2x, c2y, r2, x[0], y[0], x[1], y[1]);
  } else {
    found = IntersectCircles(c1x, c1y, r1, c2x, c2y, r2, x[0], y[0], x[1], y[1]);
  }
  if (!found) return false;
  const double s1 = ArcSweep(arc1);
  const double s2 = ArcSweep(arc2);
  for (int i = 0; i < 2; ++i) {
    const double g1 = MeetingSweep(c1x, c1y, arc1, x[i], y[i]);
    const double g2 = MeetingSweep(c2x, c2y, arc2, x[i], y[i]);
    // Unlike the line test above, the end of each arc is included here, with a tolerance.
    if (s1 - g1 > -kEqualTolerance && s2 - g2 > -kEqualTolerance) return true;
  }
  return false;
}

// Compares bounding boxes, widened by the tolerance so that the flat boxes of horizontal and
// vertical lines can touch. An overlap does not prove that the lines meet; it only justifies
// computing the cut.
bool LineSpansOverlap(double x1, double y1, double dx1, double dy1, double x2, double y2,
                      double dx2, double dy2) noexcept {
  const double ax0 = std::fmin(x1, x1 + dx1);
  const double ax1 = std::fmax(x1, x1 + dx1);
  const double bx0 = std::fmin(x2, x2 + dx2);
  const double bx1 = std::fmax(x2, x2 + dx2);
  if (ax0 > bx1 + kEqualTolerance || bx0 > ax1 + kEqualTolerance) return false;
  const double ay0 = std::fmin(y1, y1 + dy1);
  const double ay1 = std::fmax(y1, y1 + dy1);
  const double by0 = std::fmin(y2, y2 + dy2);
  const double by1 = std::fmax(y2, y2 + dy2);
  return !(ay0 > by1 + kEqualTolerance || by0 > ay1 + kEqualTolerance);
}

bool InLineBox(double lx, double ly, double ldx, double ldy, double x, double y) noexcept {
  return x >= std::fmin(lx, lx + ldx) - kEqualTolerance &&
         x <= std::fmax(lx, lx + ldx) + kEqualTolerance &&
         y >= std::fmin(ly, ly + ldy) - kEqualTolerance &&
         y <= std::fmax(ly, ly + ldy) + kEqualTolerance;
}

// Distance from (px, py) to the element starting at (x, y), with the wide cutoff.
double Distance(double x, double y, const ElementDelta& e, double px, double py) noexcept {
  double nx = 0.0;
  double ny = 0.0;
  return PointToElementDistance(x, y, e, px, py, kDistanceCutoff, nx, ny);
}

// Tries the four end distances first, then a real cut, then points inside the segment that may be
// nearer than its ends.
double LineArcDistance(double lx, double ly, const ElementDelta& line, double ax, double ay,
                       const ElementDelta& arc, double threshold) noexcept {
  const double lex = lx + line.dx;
  const double ley = ly + line.dy;
  const double aex = ax + arc.dx;
  const double aey = ay + arc.dy;
  const double d[4] = {
      Distance(ax, ay, arc, lx, ly),
      Distance(ax, ay, arc, lex, ley),
      Distance(lx, ly, line, ax, ay),
      Distance(lx, ly, line, aex, aey),
  };
  // Returns the first distance below the threshold, not the smallest: with threshold 1 and
  // distances 0.8 and 0.2 the result is 0.8. Only results at or above the threshold come from the
  // full search.
  for (double v : d) {
    if (v < threshold) return v;
  }
  const double line_ends = std::fmin(d[0], d[1]);
  const double all_ends = std::fmin(line_ends, std::fmin(d[2], d[3]));
  const double r = VectorLength(arc.cx, arc.cy);
  const double ccx = ax + arc.cx;
  const double ccy = ay + arc.cy;
  // A disc is convex, so a segment with both ends inside it cannot cut the circle, and the cut
  // below can be skipped.
  if (VectorLength(lx - ccx, ly - ccy) < r && VectorLength(lex - ccx, ley - ccy) < r) {
    return line_ends;
  }
  double x[2];
  double y[2];
  if (IntersectLineCircleLoose(ccx, ccy, r, lx, ly, LineSlope(line.dx, line.dy), x[0], y[0], x[1],
                               y[1])) {
    double cx = 0.0;
    double cy = 0.0;
    // A cut point on both the segment and the arc means contact. Otherwise the endless line cuts
    // the circle outside the arc's sweep or beyond the segment, and the cut points serve below
    // only as candidates for the nearest place.
    if (ArcLineCutPoint(ccx, ccy, arc, lx, ly, line.dx, line.dy, cx, cy, 0)) return 0.0;
    double best = all_ends;
    for (int i = 0; i < 2; ++i) {
      const double c = InLineBox(lx, ly, line.dx, line.dy, x[i], y[i])
                           ? Distance(ax, ay, arc, x[i], y[i])
                           : kNoCandidateDistance;
      best = std::fmin(best, c);
    }
    return best;
  }
  // The line misses the circle: the foot of the perpendicular from the centre.
  double fx = kNoPoint;
  double fy = 0.0;
  double foot = kNoCandidateDistance;
  // The slope of (-dy, dx) is that of the perpendicular. Example: centre (0, 0), radius 5 and a
  // line from (-4, 8) to (6, 8) give the foot (0, 8), 3 away from an arc that covers the top,
  // while the nearer line end is about 3.94 away.
  if (IntersectLines(lx, ly, LineSlope(line.dx, line.dy), ccx, ccy, LineSlope(-line.dy, line.dx),
                     fx, fy) &&
      InLineBox(lx, ly, line.dx, line.dy, fx, fy)) {
    foot = Distance(ax, ay, arc, fx, fy);
  }
  return std::fmin(all_ends, foot);
}

}  // namespace

// ---- Raw intersections ----

bool IntersectLines(double x1, double y1, double s1, double x2, double y2, double s2, double& x,
                    double& y) noexcept {
  x = kNoPoint;
  y = 0.0;
  if (std::fabs(s1 - s2) < kEqualTolerance) return false;
  // Two very steep slopes can differ hugely and still mean almost the same direction, such as 2e10
  // and -3e10, so the difference test alone would not recognise them as parallel.
  if (std::fabs(s1) > kSteepParallelSlope && std::fabs(s2) > kSteepParallelSlope) return false;
  LineFormulas(x1, y1, s1, x2, y2, s2, true, x, y);
  return true;
}

// The caller must rule out equal slopes beforehand, because LineFormulas divides by their
// difference. The result is not snapped, and x and y stay untouched when the function returns
// false.
bool IntersectLinesNoCheck(double x1, double y1, double s1, double x2, double y2, double s2,
                           double& x, double& y) noexcept {
  if (std::fabs(s1) > kSteepParallelSlope && std::fabs(s2) > kSteepParallelSlope) return false;
  LineFormulas(x1, y1, s1, x2, y2, s2, false, x, y);
  return true;
}

bool IntersectLineCircle(double cx, double cy, double r, double px, double py, double s, double& x1,
                         double& y1, double& x2, double& y2) noexcept {
  return LineCircle(cx, cy, r, px, py, s, false, x1, y1, x2, y2);
}

bool IntersectLineCircleLoose(double cx, double cy, double r, double px, double py, double s,
                              double& x1, double& y1, double& x2, double& y2) noexcept {
  return LineCircle(cx, cy, r, px, py, s, true, x1, y1, x2, y2);
}

bool IntersectCircles(double c1x, double c1y, double r1, double c2x, double c2y, double r2,
                      double& p1x, double& p1y, double& p2x, double& p2y) noexcept {
  PresetTwoPoints(p1x, p1y, p2x, p2y);
  // These checks come before CirclePoints because it divides by the centre distance and by r1.
  if (SameCentre(c1x, c1y, c2x, c2y)) return false;
  if (std::fabs(r1) < kEqualTolerance || std::fabs(r2) < kEqualTolerance) return false;
  const double d = VectorLength(c2x - c1x, c2y - c1y);
  if (!Reaches(r1, r2, d)) return false;
  CirclePoints(c1x, c1y, r1, c2x, c2y, r2, d, p1x, p1y, p2x, p2y);
  return true;
}

// Leaves the output points untouched on failure, so a caller that reads them regardless must
// preset them, as ArcArcCutPoint does.
bool IntersectCirclesLoose(double c1x, double c1y, double r1, double c2x, double c2y, double r2,
                           double& p1x, double& p1y, double& p2x, double& p2y) noexcept {
  return NudgedCircles(c1x, c1y, r1, c2x, c2y, r2, 1, p1x, p1y, p2x, p2y);
}

bool IntersectCirclesWide(double c1x, double c1y, double r1, double c2x, double c2y, double r2,
                          double& p1x, double& p1y, double& p2x, double& p2y) noexcept {
  PresetTwoPoints(p1x, p1y, p2x, p2y);
  return NudgedCircles(c1x, c1y, r1, c2x, c2y, r2, 10, p1x, p1y, p2x, p2y);
}

// ---- Crossing predicates ----

bool LinesCross(double x1, double y1, const ElementDelta& line1, double x2, double y2, double dx2,
                double dy2) noexcept {
  const double s1 = LineSlope(line1.dx, line1.dy);
  const double s2 = LineSlope(dx2, dy2);
  // This test has to come before the cut, which does not look for equal slopes itself. Parallel
  // lines never cross here, even when they lie on top of each other.
  if (std::fabs(s1 - s2) < kEqualTolerance) return false;
  double x = 0.0;
  double y = 0.0;
  if (!IntersectLinesNoCheck(x1, y1, s1, x2, y2, s2, x, y)) return false;
  return InLineSpans(x1, y1, line1.dx, line1.dy, x, y, kSegmentSpanTolerance) &&
         InLineSpans(x2, y2, dx2, dy2, x, y, kSegmentSpanTolerance);
}

bool ArcCrossesLine(double ccx, double ccy, const ElementDelta& arc, double lx, double ly,
                    double ldx, double ldy) noexcept {
  double x[2];
  double y[2];
  const double r = VectorLength(arc.cx, arc.cy);
  if (!IntersectLineCircle(ccx, ccy, r, lx, ly, LineSlope(ldx, ldy), x[0], y[0], x[1], y[1])) {
    return false;
  }
  const double s = ArcSweep(arc);
  for (int i = 0; i < 2; ++i) {
    if (!InLineSpans(lx, ly, ldx, ldy, x[i], y[i], kEqualTolerance)) continue;
    // A cut at the arc's end counts, within the tolerance, and so does one at either end of the
    // line.
    if (SweepTo(ccx, ccy, arc, x[i], y[i]) - s <= kEqualTolerance) return true;
  }
  return false;
}

bool ArcsCross(double c1x, double c1y, const ElementDelta& arc1, double c2x, double c2y,
               const ElementDelta& arc2) noexcept {
  // Concentric arcs do not cross here, even on the same circle, whereas ArcsMeet reports those as
  // meeting.
  if (SameCentre(c1x, c1y, c2x, c2y)) return false;
  // Where arc 2 continues arc 1, their joint would show up as a crossing, so such a pair is
  // dismissed as a whole.
  if (Arc1EndsAtArc2Start(c1x, c1y, arc1, c2x, c2y, arc2)) return false;
  double x[2];
  double y[2];
  if (!IntersectCircles(c1x, c1y, VectorLength(arc1.cx, arc1.cy), c2x, c2y,
                        VectorLength(arc2.cx, arc2.cy), x[0], y[0], x[1], y[1])) {
    return false;
  }
  const double s1 = ArcSweep(arc1);
  const double s2 = ArcSweep(arc2);
  for (int i = 0; i < 2; ++i) {
    if (WithinBothSweeps(s1, SweepTo(c1x, c1y, arc1, x[i], y[i]), s2,
                         SweepTo(c2x, c2y, arc2, x[i], y[i]))) {
      return true;
    }
  }
  return false;
}

// ---- Cut-point predicates ----

bool ArcLineCutPoint(double ccx, double ccy, const ElementDelta& arc, double lx, double ly,
                     double ldx, double ldy, double& outX, double& outY, int excludedEnd) noexcept {
  double x2 = kNoPoint;
  double y2 = 0.0;
  const double r = VectorLength(arc.cx, arc.cy);
  if (!IntersectLineCircleLoose(ccx, ccy, r, lx, ly, LineSlope(ldx, ldy), outX, outY, x2, y2)) {
    return false;
  }
  const double s = ArcSweep(arc);
  // excludedEnd 1 refuses a cut at the line's end, 2 one at its start, and any other value
  // excludes neither. This lets a caller ignore the joint at which the line touches its neighbour.
  const auto passes = [&](double x, double y) {
    if (!InLineSpans(lx, ly, ldx, ldy, x, y, kEqualTolerance)) return false;
    if (excludedEnd == 1 && PointsNear(x, lx + ldx, y, ly + ldy)) return false;
    if (excludedEnd == 2 && PointsNear(x, lx, y, ly)) return false;
    return SweepTo(ccx, ccy, arc, x, y) - s <= kEqualTolerance;
  };
  if (passes(outX, outY)) return true;
  // The second point is stored before it is tested, so after a false result the outputs may hold a
  // refused point.
  outX = x2;
  outY = y2;
  return passes(outX, outY);
}

bool ArcArcCutPoint(double c1x, double c1y, const ElementDelta& arc1, double c2x, double c2y,
                    const ElementDelta& arc2, double& outX, double& outY) noexcept {
  // Needed because the loose circle cut does not preset its outputs and the radius test below can
  // return before it.
  outX = kNoPoint;
  outY = 0.0;
  const double r1 = VectorLength(arc1.cx, arc1.cy);
  if (std::fabs(r1) < kEqualTolerance) return false;
  double x2 = kNoPoint;
  double y2 = 0.0;
  if (!IntersectCirclesLoose(c1x, c1y, r1, c2x, c2y, VectorLength(arc2.cx, arc2.cy), outX, outY, x2,
                             y2)) {
    return false;
  }
  const double s1 = ArcSweep(arc1);
  const double s2 = ArcSweep(arc2);
  const auto passes = [&](double x, double y) {
    return WithinBothSweeps(s1, SweepTo(c1x, c1y, arc1, x, y), s2, SweepTo(c2x, c2y, arc2, x, y));
  };
  if (passes(outX, outY)) return true;
  outX = x2;
  outY = y2;
  return passes(outX, outY);
}

bool ArcArcCrossPoint(double c1x, double c1y, const ElementDelta& arc1, double c2x, double c2y,
                      const ElementDelta& arc2, double& outX, double& outY) noexcept {
  outX = kNoPoint;
  outY = 0.0;
  // The same two exclusions as in ArcsCross, but the cut that follows is the loose one and its
  // point is handed back.
  if (Arc1EndsAtArc2Start(c1x, c1y, arc1, c2x, c2y, arc2)) return false;
  if (SameCentre(c1x, c1y, c2x, c2y)) return false;
  return ArcArcCutPoint(c1x, c1y, arc1, c2x, c2y, arc2, outX, outY);
}

// ---- Meeting predicates ----

bool LinesMeet(double x1, double y1, double dx1, double dy1, double x2, double y2, double dx2,
               double dy2) noexcept {
  if (!LineSpansOverlap(x1, y1, dx1, dy1, x2, y2, dx2, dy2)) return false;
  const double s1 = LineSlope(dx1, dy1);
  const double s2 = LineSlope(dx2, dy2);
  // Collinear lines that overlap, such as 0 to 10 and 5 to 15 on one horizontal, do not meet by
  // this test.
  if (std::fabs(s1 - s2) < kEqualTolerance) return false;
  double x = 0.0;
  double y = 0.0;
  if (!IntersectLinesNoCheck(x1, y1, s1, x2, y2, s2, x, y)) return false;
  return PointOnSegment(x1, y1, dx1, dy1, x, y) && PointOnSegment(x2, y2, dx2, dy2, x, y);
}

bool LinesMeetAlt(double x1, double y1, double dx1, double dy1, double x2, double y2, double dx2,
                  double dy2) noexcept {
  if (!LineSpansOverlap(x1, y1, dx1, dy1, x2, y2, dx2, dy2)) return false;
  double x = 0.0;
  double y = 0.0;
  // Differs from LinesMeet in that the cut point is snapped before it is tested against both
  // segments.
  if (!IntersectLines(x1, y1, LineSlope(dx1, dy1), x2, y2, LineSlope(dx2, dy2), x, y)) {
    return false;
  }
  return PointOnSegment(x1, y1, dx1, dy1, x, y) && PointOnSegment(x2, y2, dx2, dy2, x, y);
}

bool ArcMeetsLine(double ccx, double ccy, const ElementDelta& arc, double lx, double ly, double ldx,
                  double ldy) noexcept {
  return ArcMeetsLineWith(false, ccx, ccy, arc, lx, ly, ldx, ldy);
}

bool ArcMeetsLineLoose(double ccx, double ccy, const ElementDelta& arc, double lx, double ly,
                       double ldx, double ldy) noexcept {
  return ArcMeetsLineWith(true, ccx, ccy, arc, lx, ly, ldx, ldy);
}

bool ArcsMeet(double c1x, double c1y, const ElementDelta& arc1, double c2x, double c2y,
              const ElementDelta& arc2) noexcept {
  return ArcsMeetWith(false, c1x, c1y, arc1, c2x, c2y, arc2);
}

bool ArcsMeetLoose(double c1x, double c1y, const ElementDelta& arc1, double c2x, double c2y,
                   const ElementDelta& arc2) noexcept {
  return ArcsMeetWith(true, c1x, c1y, arc1, c2x, c2y, arc2);
}

// ---- Distance ----

double ElementsDistance(double x1, double y1, const ElementDelta& e1, double x2, double y2,
                        const ElementDelta& e2, double threshold) noexcept {
  // Two segments that do not cross are nearest at an end of one of them, so four end distances are
  // enough. The threshold is tested before the crossing: with threshold 0.5, crossing lines of
  // which one ends 0.2 from the other give 0.2 and not -100.
  if (e1.type == 0.0 && e2.type == 0.0) {
    const double d[4] = {
        Distance(x1, y1, e1, x2, y2),
        Distance(x1, y1, e1, x2 + e2.dx, y2 + e2.dy),
        Distance(x2, y2, e2, x1, y1),
        Distance(x2, y2, e2, x1 + e1.dx, y1 + e1.dy),
    };
    for (double v : d) {
      if (v < threshold) return v;
    }
    if (LinesMeetAlt(x1, y1, e1.dx, e1.dy, x2, y2, e2.dx, e2.dy)) return kLinesMeetDistance;
    return std::fmin(std::fmin(d[0], d[1]), std::fmin(d[2], d[3]));
  }
  if (e1.type == 0.0 && IsArcType(e2.type)) {
    return LineArcDistance(x1, y1, e1, x2, y2, e2, threshold);
  }
  // The arguments are exchanged because LineArcDistance expects the line first; the distance does
  // not depend on the order.
  if (IsArcType(e1.type) && e2.type == 0.0) {
    return LineArcDistance(x2, y2, e2, x1, y1, e1, threshold);
  }
  return 0.0;
}
