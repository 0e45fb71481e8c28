#include "contour/intersections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "contour/kernel.h"
#include "fixtures/element_deltas.h"
#include "fixtures/threaded_test.h"

namespace {

using geometry_test::Arc;
using geometry_test::Circle;
using geometry_test::Line;

constexpr double kRootThreeQuarters = 0.8660254037844386;  // sqrt(0.75) = cos 30 degrees

TEST(IntersectLines, Cases) {
  struct Case {
    const char* name;
    double x1, y1, s1, x2, y2, s2;
    bool ok;
    double x, y;
  } cases[] = {
      {"vertical x = 5 and horizontal y = 2", 5, 0, 1e30, 0, 2, 0, true, 5, 2},
      {"the same, other order", 0, 2, 0, 5, 0, 1e30, true, 5, 2},
      {"diagonals", 0, 0, 1, 0, 4, -1, true, 2, 2},
      {"steep and flat", 3, -7, 1e12, 0, 1, 0.5, true, 3, 2.5},
      {"parallel within 1e-5", 0, 0, 1, 0, 1, 1 + 5e-6, false, 1e20, 0},
      {"both steeper than 1e10", 0, 0, 1e30, 1, 0, 2e10, false, 1e20, 0},
      // The cut lies 1e-12 from the axis: it is snapped onto it.
      {"snapped onto the axis", 0, 0, 1, 0, 2e-12, -1, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = -7;
    double y = -7;
    EXPECT_EQ(IntersectLines(c.x1, c.y1, c.s1, c.x2, c.y2, c.s2, x, y), c.ok);
    EXPECT_NEAR(x, c.x, 1e-10);
    EXPECT_NEAR(y, c.y, 1e-10);
  }
}

TEST(IntersectLines, NoCheckSkipsParallelTestAndSnap) {
  double x = -7;
  double y = -7;
  EXPECT_TRUE(IntersectLinesNoCheck(0, 0, 1, 0, 2e-12, -1, x, y));
  EXPECT_EQ(x, 1e-12);
  // Nearly parallel lines still give their far cut point.
  EXPECT_TRUE(IntersectLinesNoCheck(0, 0, 1, 0, 1, 1 + 5e-6, x, y));
  EXPECT_NEAR(x, -2e5, 1e-3);
  x = -7;
  y = -7;
  EXPECT_FALSE(IntersectLinesNoCheck(0, 0, 1e30, 1, 0, 2e10, x, y));
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -7);
}

TEST(IntersectLineCircle, Cases) {
  struct Case {
    const char* name;
    double cx, cy, r, px, py, s;
    bool strict_ok;
    double x1, y1, x2, y2;
  } cases[] = {
      {"horizontal tangent: one point twice", 0, 0, 1, -5, 1, 0, true, 0, 1, 0, 1},
      {"vertical tangent", 0, 0, 1, 1, -3, 1e30, true, 1, 0, 1, 0},
      {"secant, point 1 has the larger x", 0, 0, 2, -9, 0, 0, true, 2, 0, -2, 0},
      {"vertical secant, point 1 has the larger y", 0, 0, 2, 0, -7, 1e30, true, 0, 2, 0, -2},
      {"steep secant", 1, 1, 5, 1, 1, 20, true, 1 + 5 / std::sqrt(401.0),
       1 + 100 / std::sqrt(401.0), 1 - 5 / std::sqrt(401.0), 1 - 100 / std::sqrt(401.0)},
      {"diagonal through the centre", 0, 0, std::sqrt(2.0), 3, 3, 1, true, 1, 1, -1, -1},
      {"shifted centre", 10, 20, 5, 0, 23, 0, true, 14, 23, 6, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(IntersectLineCircle(c.cx, c.cy, c.r, c.px, c.py, c.s, x1, y1, x2, y2), c.strict_ok);
    EXPECT_NEAR(x1, c.x1, 1e-12);
    EXPECT_NEAR(y1, c.y1, 1e-12);
    EXPECT_NEAR(x2, c.x2, 1e-12);
    EXPECT_NEAR(y2, c.y2, 1e-12);
    // Where the strict cut finds points the loose one finds the same.
    double lx1 = 0, ly1 = 0, lx2 = 0, ly2 = 0;
    ASSERT_TRUE(IntersectLineCircleLoose(c.cx, c.cy, c.r, c.px, c.py, c.s, lx1, ly1, lx2, ly2));
    EXPECT_EQ(lx1, x1);
    EXPECT_EQ(ly2, y2);
  }
}

TEST(IntersectLineCircle, LooseRescuesNearMisses) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // 1e-6 outside a circle of radius 10: the strict cut fails and says "no point".
  EXPECT_FALSE(IntersectLineCircle(0, 0, 10, -20, 10 + 1e-6, 0, x1, y1, x2, y2));
  EXPECT_EQ(x1, 1e20);
  ASSERT_TRUE(IntersectLineCircleLoose(0, 0, 10, -20, 10 + 1e-6, 0, x1, y1, x2, y2));
  EXPECT_GT(x1, x2);
  EXPECT_NEAR(x1, 0, 0.02);
  EXPECT_NEAR(x2, 0, 0.02);
  EXPECT_NEAR(y1, 10, 1e-5);

  // A tiny slope is taken as 0 first; only the exact slope brings this line within reach.
  EXPECT_FALSE(IntersectLineCircle(0, 0, 10, -100, 10.0001, -0.99e-6, x1, y1, x2, y2));
  ASSERT_TRUE(IntersectLineCircleLoose(0, 0, 10, -100, 10.0001, -0.99e-6, x1, y1, x2, y2));
  EXPECT_NEAR(x1, 0, 0.05);
  EXPECT_NEAR(y1, 10, 1e-4);

  // Far misses stay misses.
  EXPECT_FALSE(IntersectLineCircleLoose(0, 0, 10, -20, 12, 0, x1, y1, x2, y2));
  EXPECT_EQ(x1, 1e20);
  EXPECT_FALSE(IntersectLineCircleLoose(0, 0, 10, -20, 10.001, 0, x1, y1, x2, y2));
}

TEST(IntersectCircles, Cases) {
  struct Case {
    const char* name;
    double c1x, c1y, r1, c2x, c2y, r2;
    bool ok;
    double p1x, p1y, p2x, p2y;
  } cases[] = {
      {"touching from outside", 0, 0, 1, 3, 0, 2, true, 1, 0, 1, 0},
      {"touching from inside", 0, 0, 1, 1, 0, 2, true, -1, 0, -1, 0},
      {"crossing", 0, 0, 5, 6, 0, 5, true, 3, 4, 3, -4},
      {"crossing, stacked", 0, 0, 5, 0, 6, 5, true, -4, 3, 4, 3},
      {"same centre", 0, 0, 1, 0, 0, 1, false, 1e20, 0, 1e20, 0},
      {"centres within 1e-5", 0, 0, 1, 5e-6, 5e-6, 1, false, 1e20, 0, 1e20, 0},
      {"too far apart", 0, 0, 1, 5, 0, 1, false, 1e20, 0, 1e20, 0},
      {"one inside the other", 0, 0, 5, 1, 0, 1, false, 1e20, 0, 1e20, 0},
      {"vanishing radius", 0, 0, 5e-6, 1e-5, 0, 1, false, 1e20, 0, 1e20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double p1x = 0, p1y = 0, p2x = 0, p2y = 0;
    EXPECT_EQ(IntersectCircles(c.c1x, c.c1y, c.r1, c.c2x, c.c2y, c.r2, p1x, p1y, p2x, p2y), c.ok);
    EXPECT_NEAR(p1x, c.p1x, 1e-12);
    EXPECT_NEAR(p1y, c.p1y, 1e-12);
    EXPECT_NEAR(p2x, c.p2x, 1e-12);
    EXPECT_NEAR(p2y, c.p2y, 1e-12);
  }
}

TEST(IntersectCircles, LooseAndWideNudgeTheSecondRadius) {
  double p1x = -7, p1y = -7, p2x = -7, p2y = -7;
  // Missing by 1e-6: only the nudged forms meet, at the tangent point.
  EXPECT_FALSE(IntersectCircles(0, 0, 1, 3 + 1e-6, 0, 2, p1x, p1y, p2x, p2y));
  ASSERT_TRUE(IntersectCirclesLoose(0, 0, 1, 3 + 1e-6, 0, 2, p1x, p1y, p2x, p2y));
  EXPECT_NEAR(p1x, 1, 1e-9);
  EXPECT_NEAR(p1y, 0, 1e-9);
  EXPECT_NEAR(p2x, 1, 1e-9);
  // Missing by 1e-4: beyond the loose nudges, within the wide ones.
  p1x = -7;
  EXPECT_FALSE(IntersectCirclesLoose(0, 0, 1, 3 + 1e-4, 0, 2, p1x, p1y, p2x, p2y));
  EXPECT_EQ(p1x, -7);  // the loose cut writes no preset
  ASSERT_TRUE(IntersectCirclesWide(0, 0, 1, 3 + 1e-4, 0, 2, p1x, p1y, p2x, p2y));
  EXPECT_NEAR(p1x, 1, 1e-3);
  EXPECT_NEAR(p1y, -p2y, 1e-12);
  // Missing by more than 0.001 fails even the wide cut, which marks "no point".
  EXPECT_FALSE(IntersectCirclesWide(0, 0, 1, 3.002, 0, 2, p1x, p1y, p2x, p2y));
  EXPECT_EQ(p1x, 1e20);
  // Same centre and vanishing radii fail.
  p1x = -7;
  EXPECT_FALSE(IntersectCirclesLoose(0, 0, 1, 0, 0, 1, p1x, p1y, p2x, p2y));
  EXPECT_FALSE(IntersectCirclesLoose(0, 0, 1, 1, 0, 5e-6, p1x, p1y, p2x, p2y));
  // A vanishing first radius fails too, instead of dividing by zero into NaN points.
  EXPECT_FALSE(IntersectCirclesLoose(0, 0, 0, 1, 0, 1, p1x, p1y, p2x, p2y));
  EXPECT_FALSE(IntersectCirclesWide(0, 0, 0, 1, 0, 1, p1x, p1y, p2x, p2y));
  EXPECT_EQ(p1x, 1e20);
  EXPECT_FALSE(std::isnan(p1y));
}

TEST(ElementPredicates, LinePairs) {
  struct Case {
    const char* name;
    double x1, y1, dx1, dy1, x2, y2, dx2, dy2;
    bool cross;
    bool meet;
  } cases[] = {
      {"collinear overlap", 0, 0, 10, 0, 5, 0, 10, 0, false, false},
      {"L corner touch", 0, 0, 10, 0, 10, 0, 0, 10, true, true},
      {"X crossing", 0, 0, 10, 10, 0, 10, 10, -10, true, true},
      {"T touch", 0, 0, 10, 0, 5, 0, 0, 5, true, true},
      {"vertical through horizontal", 5, -5, 0, 10, 0, 0, 10, 0, true, true},
      {"apart", 0, 0, 10, 0, 20, -5, 0, 10, false, false},
      {"parallel, offset", 0, 0, 10, 0, 0, 1, 10, 0, false, false},
      // Crossing allows a 0.001 span, meeting only 1e-5.
      {"0.0004 short of a T", 0, 0, 10, 0, 5, 0.0004, 0, 10, true, false},
      {"0.002 short of a T", 0, 0, 10, 0, 5, 0.002, 0, 10, false, false},
      {"zero-length line on a line", 5, 0, 0, 0, 0, 0, 10, 0, false, false},
      // A damaged file's near-vertical edge: dx a denormal, dy / dx infinite.
      {"denormal dx across a diagonal", 90, 0, 1.01185e-320, 20, 36, 70, 70, -70, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesCross(c.x1, c.y1, Line(c.dx1, c.dy1), c.x2, c.y2, c.dx2, c.dy2), c.cross);
    EXPECT_EQ(LinesCross(c.x2, c.y2, Line(c.dx2, c.dy2), c.x1, c.y1, c.dx1, c.dy1), c.cross);
    EXPECT_EQ(LinesMeet(c.x1, c.y1, c.dx1, c.dy1, c.x2, c.y2, c.dx2, c.dy2), c.meet);
    EXPECT_EQ(LinesMeet(c.x2, c.y2, c.dx2, c.dy2, c.x1, c.y1, c.dx1, c.dy1), c.meet);
    EXPECT_EQ(LinesMeetAlt(c.x1, c.y1, c.dx1, c.dy1, c.x2, c.y2, c.dx2, c.dy2), c.meet);
  }
}

TEST(ElementPredicates, ArcAndLine) {
  // Arcs with their absolute centres.
  const ElementDelta quarter = Arc(1, 0, 0, 0, 0, 1, 1);  // (1, 0) to (0, 1) about the origin
  const ElementDelta circle = Circle(1, 0, 0, 0);
  const ElementDelta seam = Arc(0, -1, 0, 0, 0, 1, 1);  // right half, through angle 0
  struct Case {
    const char* name;
    const ElementDelta* arc;
    double lx, ly, ldx, ldy;
    bool crosses;
    bool meets;
  } cases[] = {
      {"through the middle", &quarter, 0, 0, 2, 2, true, true},
      // The crossing test leaves out the start, the meeting test the end.
      {"vertical tangent at the start", &quarter, 1, -1, 0, 2, false, true},
      {"horizontal tangent at the end", &quarter, -1, 1, 2, 0, true, false},
      {"from the centre through the start", &quarter, 0, 0, 2, 0, false, true},
      {"circle outside the sweep", &quarter, -2, -0.5, 4, 0, false, false},
      {"short of the circle", &quarter, 0, 0, 0.5, 0.5, false, false},
      {"far away", &quarter, 5, 5, 1, 1, false, false},
      {"full circle, tangent at its start", &circle, 1, -1, 0, 2, true, true},
      {"seam arc at angle 0", &seam, 0, 0, 2, 0, true, true},
      {"seam arc, far side", &seam, -2, 0, 2, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArcCrossesLine(0, 0, *c.arc, c.lx, c.ly, c.ldx, c.ldy), c.crosses);
    EXPECT_EQ(ArcMeetsLine(0, 0, *c.arc, c.lx, c.ly, c.ldx, c.ldy), c.meets);
    EXPECT_EQ(ArcMeetsLineLoose(0, 0, *c.arc, c.lx, c.ly, c.ldx, c.ldy), c.meets);
  }
  // 1e-5 above the top of a half circle: only the loose form meets. (1e-6 above counts as a
  // tangent for both, by the discriminant's tolerance.)
  const ElementDelta top = Arc(1, 0, 0, 0, -1, 0, 1);
  EXPECT_FALSE(ArcMeetsLine(0, 0, top, -1, 1 + 1e-5, 2, 0));
  EXPECT_TRUE(ArcMeetsLineLoose(0, 0, top, -1, 1 + 1e-5, 2, 0));
  EXPECT_TRUE(ArcMeetsLine(0, 0, top, -1, 1 + 1e-6, 2, 0));
}

TEST(ElementPredicates, ArcPairs) {
  const ElementDelta top = Arc(1, 0, 0, 0, -1, 0, 1);  // upper half of the unit circle
  // Starts where top ends and crosses the unit circle again at (0, 1).
  const ElementDelta joined = Arc(-1, 0, -1, 1, -1, 2, 1);
  const ElementDelta wider = Arc(2, 0, 0, 0, -2, 0, 1);
  const ElementDelta q1 = Arc(1, 0, 0, 0, 0, 1, 1);
  const ElementDelta q3 = Arc(-1, 0, 0, 0, 0, -1, 1);
  const ElementDelta below = Circle(1, -1, 0, -1);
  const ElementDelta above = Circle(1, 1, 0, 1);
  const ElementDelta touching_top = Circle(1, 2, 0, 2);
  const ElementDelta ends_at_top_start = Arc(3, 0, 2, 0, 1, 0, 1);
  struct Case {
    const char* name;
    double c1x, c1y;
    const ElementDelta* a1;
    double c2x, c2y;
    const ElementDelta* a2;
    bool cross;
    bool meet;
  } cases[] = {
      // Arcs joined end to start do not cross; the other order is tested normally.
      {"A then B, joined", 0, 0, &top, -1, 1, &joined, false, true},
      {"B then A", -1, 1, &joined, 0, 0, &top, true, true},
      {"concentric", 0, 0, &top, 0, 0, &wider, false, false},
      {"one circle, opposite quarters", 0, 0, &q1, 0, 0, &q3, false, true},
      {"circles cross outside the sweep", 0, 0, &top, 0, -1, &below, false, false},
      {"crossing", 0, 0, &top, 0, 1, &above, true, true},
      {"tangent circles", 0, 0, &top, 0, 2, &touching_top, true, true},
      // Touching at arc 1's start: it meets, but does not cross.
      {"at arc 1's start", 0, 0, &top, 2, 0, &ends_at_top_start, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArcsCross(c.c1x, c.c1y, *c.a1, c.c2x, c.c2y, *c.a2), c.cross);
    EXPECT_EQ(ArcsMeet(c.c1x, c.c1y, *c.a1, c.c2x, c.c2y, *c.a2), c.meet);
    EXPECT_EQ(ArcsMeetLoose(c.c1x, c.c1y, *c.a1, c.c2x, c.c2y, *c.a2), c.meet);
  }
  // A circle 1e-6 beyond the top of the half circle meets it only loosely.
  const ElementDelta almost = Circle(1, 2 + 1e-6, 0, 2 + 1e-6);
  EXPECT_FALSE(ArcsMeet(0, 0, top, 0, 2 + 1e-6, almost));
  EXPECT_TRUE(ArcsMeetLoose(0, 0, top, 0, 2 + 1e-6, almost));
  // The loose form gives up on a vanishing first radius.
  EXPECT_FALSE(ArcsMeetLoose(0.5, 0, ElementDelta{0, 0, 0, 0, 1}, 0, 0, top));
}

TEST(ElementPredicates, ArcLineCutPoint) {
  const ElementDelta top = Arc(1, 0, 0, 0, -1, 0, 1);
  const double r3 = kRootThreeQuarters;
  struct Case {
    const char* name;
    double lx, ly, ldx, ldy;
    int excluded;
    bool ok;
    double x, y;
  } cases[] = {
      {"first cut point", -2, 0.5, r3 + 2, 0, 0, true, r3, 0.5},
      // The first point is the line's end, which is excluded: the other point is taken.
      {"end excluded", -2, 0.5, r3 + 2, 0, 1, true, -r3, 0.5},
      {"start excluded", r3, 0.5, -2 - r3, 0, 2, true, -r3, 0.5},
      {"start excluded, end kept", -2, 0.5, r3 + 2, 0, 2, true, r3, 0.5},
      // Neither point is on the segment: false, with the second point in the outputs.
      {"segment between the points", -0.5, 0.5, 1, 0, 0, false, -r3, 0.5},
      {"line misses the circle", -2, 5, 4, 0, 0, false, 1e20, 0},
      {"loose: 1e-5 above the top", -1, 1 + 1e-5, 2, 0, 0, true, 0, 1 + 1e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = -7;
    double y = -7;
    EXPECT_EQ(ArcLineCutPoint(0, 0, top, c.lx, c.ly, c.ldx, c.ldy, x, y, c.excluded), c.ok);
    EXPECT_NEAR(x, c.x, 0.005);
    EXPECT_NEAR(y, c.y, 1e-5);
  }
}

TEST(ElementPredicates, ArcArcCutPoints) {
  const ElementDelta top = Arc(1, 0, 0, 0, -1, 0, 1);
  const ElementDelta joined = Arc(-1, 0, -1, 1, -1, 2, 1);
  const ElementDelta above = Circle(1, 1, 0, 1);
  const ElementDelta below = Circle(1, -1, 0, -1);
  const ElementDelta wider = Arc(2, 0, 0, 0, -2, 0, 1);
  double x = -7;
  double y = -7;
  ASSERT_TRUE(ArcArcCutPoint(0, 0, top, 0, 1, above, x, y));
  EXPECT_NEAR(x, -kRootThreeQuarters, 1e-12);
  EXPECT_NEAR(y, 0.5, 1e-12);
  EXPECT_FALSE(ArcArcCutPoint(0, 0, top, 0, -1, below, x, y));
  EXPECT_NEAR(x, -kRootThreeQuarters, 1e-12);  // the second point stays in the outputs
  EXPECT_NEAR(y, -0.5, 1e-12);
  EXPECT_FALSE(ArcArcCutPoint(0, 0, ElementDelta{0, 0, 0, 0, 1}, 0, 1, above, x, y));
  EXPECT_EQ(x, 1e20);

  // The cut point of joined arcs is found, unless the crossing exclusions apply.
  EXPECT_TRUE(ArcArcCutPoint(0, 0, top, -1, 1, joined, x, y));
  EXPECT_FALSE(ArcArcCrossPoint(0, 0, top, -1, 1, joined, x, y));
  EXPECT_EQ(x, 1e20);
  ASSERT_TRUE(ArcArcCrossPoint(-1, 1, joined, 0, 0, top, x, y));
  EXPECT_TRUE(PointOnArc(1, 0, top, x, y));
  EXPECT_FALSE(ArcArcCrossPoint(0, 0, top, 0, 0, wider, x, y));
}

TEST(ElementsDistance, Cases) {
  const ElementDelta top1 = Arc(1, 0, 0, 0, -1, 0, 1);
  const ElementDelta top5 = Arc(5, 0, 0, 0, -5, 0, 1);
  struct Case {
    const char* name;
    double x1, y1;
    ElementDelta e1;
    double x2, y2;
    ElementDelta e2;
    double threshold;
    double distance;
  } cases[] = {
      {"parallel lines", 0, 0, Line(10, 0), 0, 3, Line(10, 0), 0, 3},
      {"skew lines: nearest end", 0, 0, Line(10, 0), 0, 5, Line(10, -2), 0, 3},
      {"skew lines: first end below the threshold", 0, 0, Line(10, 0), 0, 5, Line(10, -2), 6, 5},
      {"crossing lines", 0, 0, Line(10, 10), 0, 10, Line(10, -10), 0, -100},
      {"line through an arc", 0, 0, Line(0, 10), 5, 0, top5, 0.1, 0},
      {"arc and line, either order", 5, 0, top5, 0, 0, Line(0, 10), 0.1, 0},
      {"line inside the circle", -1, 0, Line(2, 0), 5, 0, top5, 0, 4},
      {"line above the arc: foot of the perpendicular", -1, 3, Line(2, 0), 1, 0, top1, 0, 2},
      {"arc and line above it", 1, 0, top1, -1, 3, Line(2, 0), 0, 2},
      {"line beside the circle", 3, 0, Line(0, 5), 1, 0, top1, 0, 2},
      {"two arcs", 1, 0, top1, 5, 0, top5, 0, 0},
      {"point mark and line", 0, 0, ElementDelta{0, 0, 0, 0, 2}, 0, 3, Line(10, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ElementsDistance(c.x1, c.y1, c.e1, c.x2, c.y2, c.e2, c.threshold), c.distance,
                1e-9);
  }
}

// Every operation keeps its state on the stack: many threads get exactly the results of one.
THREADED_TEST(GeometryThreads, SameResultsOnManyThreads) {
  const auto work = [](int seed) {
    std::vector<double> out;
    for (int i = 0; i < 400; ++i) {
      const double a = 0.013 * (i + seed);
      const ElementDelta arc = Arc(std::cos(a), std::sin(a), 0, 0, std::cos(a + 2), std::sin(a + 2),
                                   (i % 2) ? 1.0 : -1.0);
      double x = 0, y = 0, x2 = 0, y2 = 0;
      out.push_back(ArcLineCutPoint(0, 0, arc, -2, 0.3, 4, 0.1 * i, x, y, 0) ? x : -1);
      out.push_back(ArcsMeet(0, 0, arc, 0.5, 0.5, Circle(1.5, 0.5, 0.5, 0.5)) ? 1 : 0);
      out.push_back(IntersectCirclesLoose(0, 0, 1, a, 0.5, 1, x, y, x2, y2) ? y2 : -1);
      out.push_back(PointToElementDistance(std::cos(a), std::sin(a), arc, 2, -1, 10, x, y));
      ElementDelta copy = arc;
      copy.MirrorRotate({.flip_y = true}, a, false);
      ElementDelta first, second;
      copy.SplitHalf(first, second);
      out.push_back(first.dx + second.cy);
      out.push_back(copy.JointAngle(second) + copy.TurnAngle(first));
    }
    return out;
  };
  std::vector<std::vector<double>> expected;
  for (int t = 0; t < 4; ++t) expected.push_back(work(t));
  std::vector<std::vector<double>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] { got[static_cast<std::size_t>(t)] = work(t); });
  }
  for (std::thread& th : threads) th.join();
  for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(got[t], expected[t]);
}

}  // namespace
