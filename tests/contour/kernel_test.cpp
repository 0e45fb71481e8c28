/*
 * Pins down the numeric conventions of the contour geometry: tolerances, snapping, direction
 * angles, arc sweeps, bounds, lengths, hit tests and nearest-point distances. An element is stored
 * as offsets from its start (to the end and, for an arc, to the centre) plus a type, so
 * position-dependent checks pass the absolute start separately. Larger groups of cases sit in
 * local tables, and the trace message names the failing row. The tests share only constants and
 * fixture builders, so they can run in any order. Many expected values sit right beside a limit,
 * so changing a tolerance in the kernel should show up here.
 */
#include "contour/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>

#include "contour/element_list.h"
#include "contour/intersections.h"
#include "fixtures/element_deltas.h"

namespace {

using geometry_test::Arc;
using geometry_test::Circle;
using geometry_test::Line;

// Square root of one half, the x and y of the unit circle at 45 degrees.
constexpr double kRootHalf = 0.70710678118654752;

// The conventions at their edges: each tolerance accepts just inside and rejects just outside.
TEST(GeometryKernel, ToleranceEdges) {
  // The scalar limits bracketed here are 1e-5 for NearlyEqual, 1e-2 for NearlyEqualPoint and 1e-3
  // for NearlyEqualSegment. The exact limit is left untested, because rounding would decide it.
  EXPECT_TRUE(NearlyEqual(1.0, 1.0 + 0.9e-5));
  EXPECT_FALSE(NearlyEqual(1.0, 1.0 + 1.1e-5));
  EXPECT_TRUE(NearlyEqualPoint(1.0, 1.0099));
  EXPECT_FALSE(NearlyEqualPoint(1.0, 1.0101));
  EXPECT_TRUE(NearlyEqualSegment(1.0, 1.00099));
  EXPECT_FALSE(NearlyEqualSegment(1.0, 1.00101));
  // Arguments are grouped by axis: both x values, then both y values. The tolerance applies per
  // axis, not to the straight distance: in the PointsNear case below, 0.0099 off on both axes is
  // about 0.0140 apart and still accepted.
  EXPECT_TRUE(PointsCoincide(1.0, 1.0 + 0.9e-5, 2.0, 2.0 - 0.9e-5));
  EXPECT_FALSE(PointsCoincide(1.0, 1.0, 2.0, 2.0 + 1.1e-5));
  EXPECT_TRUE(PointsNear(0.0, 0.0099, 0.0, -0.0099));
  EXPECT_FALSE(PointsNear(0.0, 0.0, 0.0, 0.0101));

  // Magnitudes below 1e-10 become zero; larger values come back unchanged, hence the exact
  // comparison.
  EXPECT_EQ(SnapTiny(0.99e-10), 0.0);
  EXPECT_EQ(SnapTiny(-0.99e-10), 0.0);
  EXPECT_EQ(SnapTiny(1.01e-10), 1.01e-10);

  // Arguments are dx, then dy. Where the quotient would be infinite or beyond 1e30, the result is
  // positive 1e30 whatever the signs: 20 / -1e-320 overflows towards minus infinity yet gives
  // +1e30. A zero vector gives 0, and -2e29 / 0.5 = -4e29 is still small enough to be returned as
  // it is.
  EXPECT_EQ(LineSlope(2.0, 1.0), 0.5);
  EXPECT_EQ(LineSlope(0.0, -3.0), 1e30);
  EXPECT_EQ(LineSlope(0.0, 0.0), 0.0);
  EXPECT_EQ(LineSlope(1e-31, 2.0), 1e30);
  EXPECT_EQ(LineSlope(-1e-320, 20.0), 1e30);
  EXPECT_EQ(LineSlope(0.5, -2e29), -4e29);

  // A direction is taken after snapping: (1, -1e-11) is due east, not just below 2*pi.
  EXPECT_EQ(DirectionOf(1.0, -1e-11), 0.0);
  // An offset of -1e-9 survives snapping, so the angle wraps to just under a full turn instead of
  // going negative.
  EXPECT_NEAR(DirectionOf(1.0, -1e-9), kTwoPi - 1e-9, 1e-15);
  EXPECT_EQ(DirectionOf(0.0, -1.0), 1.5 * kPi);
}

// The first argument is multiplied by the sign of the second after both are snapped. A second
// argument snapped to zero counts as positive, so (3, -1e-11) stays 3, while a tiny first argument
// gives 0.
TEST(GeometryKernel, TimesSignOfSnapsBoth) {
  EXPECT_EQ(TimesSignOf(3.0, -1e-11), 3.0);
  EXPECT_EQ(TimesSignOf(3.0, -1e-9), -3.0);
  EXPECT_EQ(TimesSignOf(-2.0, -1.0), 2.0);
  EXPECT_EQ(TimesSignOf(1e-11, -1.0), 0.0);
}

// Arc fixtures take start, centre and end as absolute points, then 1 for counterclockwise or -1
// for clockwise. The sweep is positive in both directions, so the same end points give a quarter
// turn one way and three quarters the other. An arc whose ends differ by less than the snapping
// limit counts as a full circle, not as an empty arc.
TEST(GeometryKernel, ArcSweepCases) {
  struct Case {
    const char* name;
    ElementDelta arc;
    double sweep;
  } cases[] = {
      {"ccw quarter", Arc(1, 0, 0, 0, 0, 1, 1), kHalfPi},
      {"cw quarter, same ends", Arc(1, 0, 0, 0, 0, 1, -1), 3 * kHalfPi},
      {"ccw through the seam", Arc(0, -1, 0, 0, 0, 1, 1), kPi},
      {"cw through the seam", Arc(0, 1, 0, 0, 0, -1, -1), kPi},
      {"full circle", Circle(1, 0, 0, 0), kTwoPi},
      {"nearly closed within 1e-10", ElementDelta{5e-11, -5e-11, -1, 0, -1}, kTwoPi},
      {"line", Line(3, 4), 0.0},
      {"point mark", ElementDelta{0, 0, 1, 0, 2}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ArcSweep(c.arc), c.sweep, 1e-12);
  }
  // The partial sweep to the arc's own start is a full turn.
  EXPECT_EQ(PartialSweep(Arc(1, 0, 0, 0, 0, 1, 1), 0.0, 0.0), kTwoPi);
}

// The joint angle is first direction + pi - next direction, brought into 0 to 2*pi; the turn is
// positive to the left. East then north gives 0 + pi - pi/2 = pi/2 for both. For arcs, the tangent
// at the joint counts: the end tangent of the first element and the start tangent of the next. A
// reversal has joint 0 and turn -pi, not +pi. In the seam row the 2e-7 bend is still visible in
// the joint angle, but the turn is flattened to 0.
TEST(GeometryKernel, JointAndTurnAngles) {
  struct Case {
    const char* name;
    ElementDelta first;
    ElementDelta next;
    double joint;
    double turn;
  } cases[] = {
      {"east then north", Line(1, 0), Line(0, 1), kHalfPi, kHalfPi},
      {"east then south", Line(1, 0), Line(0, -1), 3 * kHalfPi, -kHalfPi},
      {"straight on", Line(2, 0), Line(5, 0), kPi, 0.0},
      {"reversal", Line(1, 0), Line(-1, 0), 0.0, -kPi},
      {"ccw quarter ending north, then north", Arc(0, -1, 0, 0, 1, 0, 1), Line(0, 1), kPi, 0.0},
      {"north, then ccw arc leaving north", Line(0, 1), Arc(1, 0, 0, 0, 0, 1, 1), kPi, 0.0},
      {"east, then cw arc leaving east", Line(1, 0), Arc(0, 1, 0, 0, 1, 0, -1), kPi, 0.0},
      {"cw arc ending south, then west", Arc(0, 1, 0, 0, 1, 0, -1), Line(-1, 0), 3 * kHalfPi,
       -kHalfPi},
      // Directions on both sides of the 0 / 2*pi seam are the same direction.
      {"across the seam", Line(1, -1e-7), Line(1, 1e-7), kPi - 2e-7, 0.0},
      {"slight right turn at the seam", Line(1, 0), Line(1, -1e-3), kPi + 1e-3, -1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance has to absorb the small-angle shortcut in the last row: atan(1e-3) is about
    // 3.3e-10 less than 1e-3.
    EXPECT_NEAR(c.first.JointAngle(c.next), c.joint, 1e-9);
    EXPECT_NEAR(c.first.TurnAngle(c.next), c.turn, 1e-9);
  }
}

// Bounds takes the absolute start and writes min x, min y, max x, max y. End points alone are not
// enough for arcs: the quarter from 45 to 135 degrees has both ends at y = 0.7071 but reaches y =
// 1 between them.
TEST(GeometryKernel, BoundsWidenByArcExtremes) {
  struct Case {
    const char* name;
    double x0, y0;
    ElementDelta e;
    double minX, minY, maxX, maxY;
  } cases[] = {
      {"line", 5, 5, Line(-3, 2), 2, 5, 5, 7},
      {"full circle", 1, 0, Circle(1, 0, 0, 0), -1, -1, 1, 1},
      {"ccw half through the seam", 0, -1, Arc(0, -1, 0, 0, 0, 1, 1), 0, -1, 1, 1},
      {"cw half, same ends", 0, -1, Arc(0, -1, 0, 0, 0, 1, -1), -1, -1, 0, 1},
      {"quarter without extremes", 1, 0, Arc(1, 0, 0, 0, kRootHalf, kRootHalf, 1), kRootHalf, 0, 1,
       kRootHalf},
      {"quarter over the top", kRootHalf, kRootHalf,
       Arc(kRootHalf, kRootHalf, 0, 0, -kRootHalf, kRootHalf, 1), -kRootHalf, kRootHalf, kRootHalf,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double a = 0, b = 0, d = 0, f = 0;
    EXPECT_EQ(c.e.Bounds(c.x0, c.y0, a, b, d, f), 1);
    EXPECT_NEAR(a, c.minX, 1e-12);
    EXPECT_NEAR(b, c.minY, 1e-12);
    EXPECT_NEAR(d, c.maxX, 1e-12);
    EXPECT_NEAR(f, c.maxY, 1e-12);
  }
}

// The box of an arc holds every point of it and no more, whatever quadrant it starts in and however
// far it sweeps: an arc that passes an axis extreme only after running past the seam at angle 0
// (a start in the fourth quadrant sweeping beyond the top, say) must still reach that extreme.
TEST(GeometryKernel, ArcBoundsAreTheExtentsOfItsPointsFromAnyStart) {
  constexpr double kRadius = 10.0;
  constexpr double kDegree = 0.017453292519943295;
  constexpr int kSamples = 7200;
  // Starts and sweeps are chosen so that both ends fall on odd multiples of 5 degrees, never on an
  // axis, where rounding could decide whether an extreme is included. The closest end is 5 degrees
  // short of an extreme, so missing that extreme would be an error of 10 * (1 - cos 5°), about
  // 0.038, far above the 1e-4 allowed below.
  for (int start = 5; start < 360; start += 20) {
    for (const int sweep : {40, 100, 190, 280, 350}) {
      for (const double type : {1.0, -1.0}) {
        SCOPED_TRACE(testing::Message()
                     << "start " << start << " sweep " << sweep << " type " << type);
        const double a0 = start * kDegree;
        // The end angle is deliberately not wrapped into one turn: the sampling below interpolates
        // from a0 to a1 and must follow the real sweep in the real direction.
        const double a1 = a0 + type * sweep * kDegree;
        // The centre is (3, -2) rather than the origin, so mixing up absolute points and offsets
        // changes the result.
        const double x0 = 3.0 + kRadius * std::cos(a0);
        const double y0 = -2.0 + kRadius * std::sin(a0);
        const ElementDelta arc{kRadius * (std::cos(a1) - std::cos(a0)),
                               kRadius * (std::sin(a1) - std::sin(a0)), -kRadius * std::cos(a0),
                               -kRadius * std::sin(a0), type};
        // The reference box begins with the start point and the loop runs up to kSamples
        // inclusive, so both ends are counted.
        double lo_x = x0, lo_y = y0, hi_x = x0, hi_y = y0;
        for (int k = 1; k <= kSamples; ++k) {
          const double t = a0 + (a1 - a0) * k / kSamples;
          const double px = 3.0 + kRadius * std::cos(t);
          const double py = -2.0 + kRadius * std::sin(t);
          lo_x = std::min(lo_x, px);
          lo_y = std::min(lo_y, py);
          hi_x = std::max(hi_x, px);
          hi_y = std::max(hi_y, py);
        }
        double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
        ASSERT_EQ(arc.Bounds(x0, y0, min_x, min_y, max_x, max_y), 1);
        // Sampled every 0.05 degrees, the points come within 1e-5 of the arc's extremes.
        EXPECT_NEAR(min_x, lo_x, 1e-4);
        EXPECT_NEAR(min_y, lo_y, 1e-4);
        EXPECT_NEAR(max_x, hi_x, 1e-4);
        EXPECT_NEAR(max_y, hi_y, 1e-4);
      }
    }
  }
}

TEST(GeometryKernel, ElementLengthAndRadius) {
  std::list<Element> list;
  // Returns an iterator to the new element. List iterators stay valid across later insertions, so
  // those collected below can be used once the list is complete.
  const auto add = [&](double x, double y, ElementDelta d) {
    Element e;
    e.x = x;
    e.y = y;
    e.d = d;
    list.push_back(e);
    return std::prev(list.end());
  };
  const auto line = add(0, 0, Line(3, 4));
  const auto quarter = add(2, 0, Arc(2, 0, 0, 0, 0, 2, 1));
  const auto long_way = add(2, 0, Arc(2, 0, 0, 0, 0, 2, -1));
  const auto circle = add(2, 0, Circle(2, 0, 0, 0));
  const auto mark = add(1, 1, ElementDelta{0, 0, 1, 0, 2});
  Element sep;
  sep.d.type = kSeparatorType;
  list.push_back(sep);

  // Arc length is radius times sweep: the quarter is 2 * pi/2 = pi and the long way round is 2 *
  // 3*pi/2 = 3*pi. The point mark has length and radius 0 although its centre offset is (1, 0).
  EXPECT_NEAR(ElementLength(line), 5.0, 1e-15);
  EXPECT_NEAR(ElementLength(quarter), kPi, 1e-12);
  EXPECT_NEAR(ElementLength(long_way), 3 * kPi, 1e-12);
  EXPECT_NEAR(ElementLength(circle), 4 * kPi, 1e-12);
  EXPECT_EQ(ElementLength(mark), 0.0);
  EXPECT_EQ(ArcRadiusOf(line), 0.0);
  EXPECT_NEAR(ArcRadiusOf(quarter), 2.0, 1e-15);
  EXPECT_EQ(ArcRadiusOf(mark), 0.0);

  EXPECT_TRUE(IsPointElement(mark));
  EXPECT_FALSE(IsPointElement(line));
  EXPECT_TRUE(IsSeparatorElement(list.back()));
  EXPECT_FALSE(IsContourElement(list.back()));
  EXPECT_TRUE(IsContourElement(*mark));
  EXPECT_TRUE(list.back().IsSeparator());
  EXPECT_TRUE(line->IsLine());
  EXPECT_FALSE(quarter->IsLine());
  EXPECT_TRUE(list.back().BothSeparators(list.back()));
  EXPECT_FALSE(list.back().BothSeparators(*line));
  ElementList elements;
  elements.Elements = list;
  // Only the straight line counts; the arcs, the circle, the point mark and the separator do not.
  EXPECT_EQ(elements.CountLines(), 1);
}

// A point can be on the segment without being inside it: the ends, and points within tolerance of
// them, are on but not inside. On the diagonal, the distances to both ends exceed the length by
// about 3.5e-6 at 0.005 aside, which is accepted, and by about 3.5e-4 at 0.05 aside, which is not.
TEST(GeometryKernel, PointOnSegment) {
  struct Case {
    const char* name;
    double x0, y0, dx, dy, px, py;
    bool on;
    bool inside;
  } cases[] = {
      {"start", 0, 0, 10, 0, 0, 0, true, false},
      {"end", 0, 0, 10, 0, 10, 0, true, false},
      {"middle", 0, 0, 10, 0, 5, 0, true, true},
      // The span test rejects what the sum rule alone would accept.
      {"2e-5 above a horizontal middle", 0, 0, 10, 0, 5, 2e-5, false, false},
      {"0.005 beside a diagonal middle", 0, 0, 10, 10, 5 - 0.005 * kRootHalf, 5 + 0.005 * kRootHalf,
       true, true},
      {"0.05 beside a diagonal middle", 0, 0, 10, 10, 5 - 0.05 * kRootHalf, 5 + 0.05 * kRootHalf,
       false, false},
      {"beyond the end on the carrier", 0, 0, 10, 0, 10.001, 0, false, false},
      {"vertical, middle", 3, 0, 0, -8, 3, -4, true, true},
      {"vertical, 2e-5 aside", 3, 0, 0, -8, 3 + 2e-5, -4, false, false},
      {"within 1e-5 of the end", 0, 0, 10, 0, 10 - 5e-6, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PointOnSegment(c.x0, c.y0, c.dx, c.dy, c.px, c.py), c.on);
    EXPECT_EQ(PointInsideSegment(c.x0, c.y0, c.dx, c.dy, c.px, c.py), c.inside);
  }
}

// An open arc excludes its start and includes its end, so a joint between two arcs belongs to the
// one that ends there. This agrees with the partial sweep to the start being a full turn: that is
// more than a quarter arc covers, but exactly what a full circle covers. The radius may be off by
// 0.005 but not by 0.02.
TEST(GeometryKernel, PointOnArc) {
  const ElementDelta quarter = Arc(1, 0, 0, 0, 0, 1, 1);
  const ElementDelta seam = Arc(0, -1, 0, 0, 0, 1, 1);  // right half, through angle 0
  const ElementDelta seam_cw = Arc(0, 1, 0, 0, 0, -1, -1);
  const ElementDelta circle = Circle(1, 0, 0, 0);
  struct Case {
    const char* name;
    double x0, y0;
    const ElementDelta* arc;
    double px, py;
    bool on;
  } cases[] = {
      {"quarter start", 1, 0, &quarter, 1, 0, false},
      {"quarter end", 1, 0, &quarter, 0, 1, true},
      {"quarter middle", 1, 0, &quarter, kRootHalf, kRootHalf, true},
      {"quarter, circle point outside the sweep", 1, 0, &quarter, -1, 0, false},
      {"quarter middle, radius 0.005 out", 1, 0, &quarter, 1.005 * kRootHalf, 1.005 * kRootHalf,
       true},
      {"quarter middle, radius 0.02 out", 1, 0, &quarter, 1.02 * kRootHalf, 1.02 * kRootHalf,
       false},
      {"full circle start", 1, 0, &circle, 1, 0, true},
      {"full circle anywhere", 1, 0, &circle, 0, -1, true},
      {"seam arc at angle 0", 0, -1, &seam, 1, 0, true},
      {"seam arc, far side", 0, -1, &seam, -1, 0, false},
      {"seam arc end", 0, -1, &seam, 0, 1, true},
      {"cw seam arc at angle 0", 0, 1, &seam_cw, 1, 0, true},
      {"cw seam arc, far side", 0, 1, &seam_cw, -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PointOnArc(c.x0, c.y0, *c.arc, c.px, c.py), c.on);
  }
}

TEST(GeometryKernel, PointToElementDistance) {
  const ElementDelta quarter = Arc(1, 0, 0, 0, 0, 1, 1);
  const ElementDelta horizontal = Line(10, 0);
  const ElementDelta vertical = Line(0, 10);
  const ElementDelta mark{0, 0, 0, 0, 2};
  struct Case {
    const char* name;
    double x0, y0;
    const ElementDelta* e;
    double px, py, cutoff;
    double distance;
    double nx, ny;
  } cases[] = {
      {"above a horizontal line", 0, 0, &horizontal, 5, 3, 100, 3, 5, 0},
      {"beyond the end", 0, 0, &horizontal, 13, 4, 100, 5, 10, 0},
      {"before the start", 0, 0, &horizontal, -3, 0, 100, 3, 0, 0},
      {"beside a vertical line", 0, 0, &vertical, 2, 5, 100, 2, 0, 5},
      {"outside a quarter arc", 1, 0, &quarter, 2, 2, 100, 2 * std::sqrt(2.0) - 1, kRootHalf,
       kRootHalf},
      {"inside a quarter arc", 1, 0, &quarter, 0.5, 0.5, 100, 1 - kRootHalf, kRootHalf, kRootHalf},
      // The foot lies outside the sweep; start and end are equally far, and the end wins.
      {"behind the arc, tie", 1, 0, &quarter, -2, -2, 100, std::sqrt(13.0), 0, 1},
      {"below the arc, start nearer", 1, 0, &quarter, 0, -3, 100, std::sqrt(10.0), 1, 0},
      {"at the centre", 1, 0, &quarter, 0, 0, 100, 1, 0, 1},
      {"point mark", 4, 4, &mark, 7, 8, 100, 5, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to values no row expects, so an output left unwritten fails the check.
    double nx = -77;
    double ny = -77;
    EXPECT_NEAR(PointToElementDistance(c.x0, c.y0, *c.e, c.px, c.py, c.cutoff, nx, ny), c.distance,
                1e-12);
    EXPECT_NEAR(nx, c.nx, 1e-12);
    EXPECT_NEAR(ny, c.ny, 1e-12);
  }

  // Beyond the cutoff: by the carrier line, by the end point only, and for an arc.
  double nx = 0;
  double ny = 0;
  EXPECT_EQ(PointToElementDistance(0, 0, horizontal, 5, 3, 2.9, nx, ny), 1e30);
  // The carrier line is only 4 away, inside the cutoff of 4.5, but the nearest real point is the
  // end (10, 0) at distance 5.
  EXPECT_EQ(PointToElementDistance(0, 0, horizontal, 13, 4, 4.5, nx, ny), 1e30);
  EXPECT_EQ(PointToElementDistance(1, 0, quarter, 3, 0, 1.5, nx, ny), 1e30);
  // The full circle would be about 1.83 away, but that point lies outside the sweep; both ends are
  // sqrt(13), about 3.61, away, which exceeds 3.5.
  EXPECT_EQ(PointToElementDistance(1, 0, quarter, -2, -2, 3.5, nx, ny), 1e30);
}

TEST(GeometryKernel, SmallHelpers) {
  // Computes first + pi - second, wrapped into one turn: 3*pi/2 + pi - 0 = 5*pi/2 becomes pi/2.
  EXPECT_NEAR(ReversedAngleDifference(0.0, kHalfPi), kHalfPi, 1e-15);
  EXPECT_NEAR(ReversedAngleDifference(kPi, kHalfPi), 3 * kHalfPi, 1e-15);
  EXPECT_NEAR(ReversedAngleDifference(3 * kHalfPi, 0.0), kHalfPi, 1e-15);

  std::int32_t x = 40000;
  std::int32_t y = -40000;
  // Both coordinates are changed in place. The limit of 32700 stays within the signed 16-bit
  // range, and a value exactly at the limit is kept.
  ClampToGdiRange(x, y);
  EXPECT_EQ(x, 32700);
  EXPECT_EQ(y, -32700);
  x = -5;
  y = 32700;
  ClampToGdiRange(x, y);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 32700);

  VykresSet set;
  Vykres a;
  a.xsv = 0;
  a.ysv = 0;
  a.xhv = 10;
  a.yhv = 10;
  Vykres b = a;
  // The x ranges are now 0 to 10 and 12 to 20 while the y ranges coincide, so the gap is 2. It
  // exceeds 1.5 but not 2.5, and the order of the two drawings must not matter.
  b.xsv = 12;
  b.xhv = 20;
  set.Drawings.push_back(a);
  set.Drawings.push_back(b);
  const auto first = set.Drawings.cbegin();
  const auto second = std::next(first);
  EXPECT_TRUE(DrawingsFartherApart(first, second, 1.5));
  EXPECT_TRUE(DrawingsFartherApart(second, first, 1.5));
  EXPECT_FALSE(DrawingsFartherApart(first, second, 2.5));
  EXPECT_FALSE(DrawingsFartherApart(second, first, 2.5));
}

}  // namespace
