/*
 * Checks how drawings are pushed toward one side of a sheet, how a trial position is judged, and
 * how drawings are sorted, chained and recognised as rectangles. Scenes are built from contours by
 * SetOf, and a single drawing to be slid is prepared by Scratch, with Wx and Wy as its trial
 * position. Some tests compare with positions worked out by hand. Others run random scenes through
 * the real functions and through SlideAgainstAll and CompactAgainstAll, plain reference versions
 * kept here, and demand identical results. The references must therefore do their arithmetic in
 * the same order as the code under test.
 */
#include "geometry/compaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "platform/same_math.h"

namespace {

using fixtures::Path;

// A set of one drawing per list of contours, boxes valid.
VykresSet SetOf(const std::vector<std::vector<Path>>& drawings) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& contours : drawings) streams.push_back(fixtures::StreamOfPaths(contours));
  VykresSet set = fixtures::SetOfStreams(streams);
  int n = 0;
  for (VykresSet::Iterator it = set.Begin(); it != set.End(); ++it) {
    // Names follow the order of the input, so a test can still tell which drawing is which after a
    // compaction has reordered the list.
    set.SetJmeno(it, ("D" + std::to_string(n++)).c_str());
  }
  set.UpdateDrawingBounds();
  return set;
}

// Returns the end iterator when no drawing has the name, and the tests dereference the result at
// once, so ask only for names that are in the set.
VykresSet::ConstIterator Named(const VykresSet& set, const std::string& name) {
  for (auto it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    if (set.GetJmeno(it) == name) return it;
  }
  return set.Drawings.cend();
}

// A scratch set holding one drawing, its reference point at its start and its box relative to
// it, as the compaction hands it to the fit test.
VykresSet Scratch(const std::vector<Path>& contours) {
  VykresSet moved = SetOf({contours});
  moved.ComputeBounds(moved.Begin(), moved.End(), 1, true);
  return moved;
}

// Gap between two boxes along the axis where they do not overlap (negative when they overlap in
// both axes).
double BoxGap(const Vykres& a, const Vykres& b) {
  // Boxes 0..10 and 12..22 in x with the same y range give gx = max(-22, 2) = 2 and gy = -10, so
  // the result is 2. For boxes set apart in both axes the result is the larger of the two gaps,
  // which is less than the distance between their corners.
  const double gx = std::max(a.xsv - b.xhv, b.xsv - a.xhv);
  const double gy = std::max(a.ysv - b.yhv, b.ysv - a.yhv);
  return std::max(gx, gy);
}

TEST(CompactDrawings, LoneSquareReachesTheEdgeZoneOfEachSide) {
  struct Case {
    CompactDirection command;
    const char* side;
  };
  // The value 9999 is no named direction and must behave as the push toward the top, which is also
  // the default branch of CompactAgainstAll.
  const Case cases[] = {{kCompactTowardLeft, "left"},
                        {kCompactTowardRight, "right"},
                        {kCompactTowardBottom, "bottom"},
                        {kCompactTowardTop, "top"},
                        {static_cast<CompactDirection>(9999), "top"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    VykresSet set = SetOf({{fixtures::Rectangle(50, 40, 10, 10)}});
    // The slide approaches its limit by halving steps, so it may stop up to 0.02 short of the edge
    // zone but must not enter it. The return value is the distance cut to a whole number: a stop
    // at 5.01 from a start at 50 is a move of 44.99 and returns 44.
    const std::int32_t moved = CompactDrawings(set, c.command, 2.0, 5.0, 100, 100);
    ASSERT_EQ(set.Count(), 1u);
    const Vykres& d = set.Drawings.front();
    const std::string side = c.side;
    double distance = 0.0;
    if (side == "left") {
      EXPECT_GE(d.xsv, 5.0);
      EXPECT_LT(d.xsv, 5.02);
      EXPECT_DOUBLE_EQ(d.ysv, 40.0);
      distance = 50.0 - d.xsv;
    } else if (side == "right") {
      EXPECT_LE(d.xhv, 95.0);
      EXPECT_GT(d.xhv, 94.98);
      EXPECT_DOUBLE_EQ(d.ysv, 40.0);
      distance = d.xsv - 50.0;
    } else if (side == "bottom") {
      EXPECT_GE(d.ysv, 5.0);
      EXPECT_LT(d.ysv, 5.02);
      EXPECT_DOUBLE_EQ(d.xsv, 50.0);
      distance = 40.0 - d.ysv;
    } else {
      EXPECT_LE(d.yhv, 95.0);
      EXPECT_GT(d.yhv, 94.98);
      EXPECT_DOUBLE_EQ(d.xsv, 50.0);
      distance = d.ysv - 40.0;
    }
    EXPECT_EQ(moved, static_cast<std::int32_t>(std::trunc(distance)));
    // The stored start point moved with the box.
    double sx = 0.0;
    double sy = 0.0;
    ASSERT_TRUE(set.GetStartPoint(set.Drawings.cbegin(), sx, sy));
    EXPECT_DOUBLE_EQ(sx, d.xsv);
    EXPECT_DOUBLE_EQ(sy, d.ysv);
    // Moved is a working mark of a pass and has to be cleared again before the set is handed back.
    EXPECT_EQ(d.Moved, 0);
  }
}

TEST(CompactDrawings, DrawingOnTheBorderAcrossTheMotionCannotMove) {
  // Pushed down with edge distance 0, a square touching x = 0 fails the sheet test everywhere.
  VykresSet set = SetOf({{fixtures::Rectangle(0, 50, 10, 10)}});
  // Across the motion, touching the border already counts as outside, even with an edge distance
  // of 0. Each trial downward is refused for that reason, the steps shrink away and the distance
  // stays 0.
  EXPECT_EQ(CompactDrawings(set, kCompactTowardBottom, 2.0, 0.0, 100, 100), 0);
  EXPECT_DOUBLE_EQ(set.Drawings.front().ysv, 50.0);
}

TEST(CompactDrawings, RowEndsAtTheSpacingInTheLastPassOrder) {
  // Listed right one first: the pass sorts them by their left edges.
  VykresSet set =
      SetOf({{fixtures::Rectangle(60, 20, 10, 10)}, {fixtures::Rectangle(30, 20, 10, 10)}});
  (void)CompactDrawings(set, kCompactTowardLeft, 3.0, 0.0, 200, 100);
  ASSERT_EQ(set.Count(), 2u);
  const Vykres& first = set.Drawings.front();
  const Vykres& second = set.Drawings.back();
  // D1 starts at x = 30 and D0 at x = 60, so D1 slides first and comes to the front of the list.
  // D0 then stops against it at about 10 + 3 = 13.
  EXPECT_EQ(set.GetJmeno(set.Drawings.cbegin()), "D1");
  EXPECT_GE(first.xsv, 0.0);
  EXPECT_LT(first.xsv, 0.02);
  const double gap = second.xsv - first.xhv;
  EXPECT_GE(gap, 3.0 - 0.001);
  EXPECT_LT(gap, 3.0 + 0.02);
  EXPECT_EQ(set.Header.Vykresu, 2);
}

TEST(CompactDrawings, SettledPlanEndsAfterOnePass) {
  VykresSet set = SetOf({{fixtures::Rectangle(0.05, 20, 10, 10)}});
  // The square has at most 0.05 left to go, which is cut to 0. The tolerance of 0.06 below accepts
  // a square that stayed as well as one that moved up to the edge.
  EXPECT_EQ(CompactDrawings(set, kCompactTowardLeft, 2.0, 0.0, 100, 100), 0);
  EXPECT_NEAR(set.Drawings.front().xsv, 0.0, 0.06);
}

// A row of small squares 26 apart and a large 60 x 60 square to their right, at a height where
// it passes over the squares. The large one slides left in steps of 20: its second step would
// put the last small square wholly inside it, no element of the two near another.
VykresSet RowOfSmallParts() {
  return SetOf({{fixtures::Rectangle(10, 30, 4, 4)},
                {fixtures::Rectangle(40, 30, 4, 4)},
                {fixtures::Rectangle(70, 30, 4, 4)}});
}

TEST(CompactDrawings, LargePartNeverLandsOnSmallerOnes) {
  const VykresSet row = RowOfSmallParts();
  {
    SCOPED_TRACE("one slide");
    VykresSet large = Scratch({fixtures::Rectangle(100, 10, 60, 60)});
    // The last small square ends at 74, so with spacing 2 the slide must end near 76. The trial at
    // 80 fits and the one at 60 must be refused, although no edges are close there; then 70 and 75
    // are refused, 77.5 and 76.25 fit, and so on toward 76.
    const double distance = CompactSingleDrawing(row, large, 2.0, 0.0, 300, 100, kPi, kFitAlongX);
    EXPECT_GE(large.Wx, 76.0 - 0.001);
    EXPECT_LT(large.Wx, 76.02);
    EXPECT_NEAR(distance, 100.0 - large.Wx, 1e-9);
  }
  {
    // The same with the small squares as fixed obstacles of a whole compaction.
    SCOPED_TRACE("compaction");
    VykresSet set = RowOfSmallParts();
    VykresSet large = SetOf({{fixtures::Rectangle(100, 10, 60, 60)}});
    set.SetTag(set.Begin(), 7);
    set.SetTag(std::next(set.Begin()), 7);
    set.SetTag(std::next(set.Begin(), 2), 7);
    set.AddDrawing(large.Drawings.front());
    // The large square was D0 in its own set, the same name as the first small one here, so it
    // needs a name that Named can tell apart.
    set.SetJmeno(std::prev(set.End()), "LARGE");
    set.UpdateDrawingBounds();
    const FixedDrawingTest fixed = [](const Vykres& d) { return d.Tag == 7; };
    (void)CompactDrawings(set, kCompactTowardLeft, 2.0, 0.0, 300, 100, fixed);
    ASSERT_EQ(set.Count(), 4u);
    for (auto a = set.Drawings.cbegin(); a != set.Drawings.cend(); ++a) {
      // Starting b after a visits each pair once and keeps a drawing from being compared with
      // itself.
      for (auto b = std::next(a); b != set.Drawings.cend(); ++b) {
        SCOPED_TRACE(set.GetJmeno(a) + " " + set.GetJmeno(b));
        EXPECT_GE(BoxGap(*a, *b), 2.0 - 0.001);
      }
    }
    EXPECT_GE(Named(set, "LARGE")->xsv, 76.0 - 0.001);
  }
}

TEST(CompactDrawings, FixedDrawingsStayAsObstacles) {
  VykresSet set =
      SetOf({{fixtures::Rectangle(30, 20, 10, 10)}, {fixtures::Rectangle(60, 20, 10, 10)}});
  set.SetTag(set.Begin(), 7);
  const FixedDrawingTest fixed = [](const Vykres& d) { return d.Tag == 7; };
  (void)CompactDrawings(set, kCompactTowardLeft, 2.0, 0.0, 200, 100, fixed);
  const auto kept = Named(set, "D0");
  const auto pushed = Named(set, "D1");
  // D0 has 30 of free sheet on its left, so finding it still at 30 shows that the predicate held
  // it in place. D1 stops against it near 40 + 2 = 42.
  EXPECT_DOUBLE_EQ(kept->xsv, 30.0);
  EXPECT_GE(pushed->xsv - kept->xhv, 2.0 - 0.001);
  EXPECT_LT(pushed->xsv - kept->xhv, 2.02);
}

TEST(DrawingFitsAt, SpacingAndContainment) {
  // A plate 100 x 60 with a square hole (20..50, 20..40) and a round hole about (75, 30).
  Path hole = fixtures::RectangleClockwise(20, 20, 30, 20);
  hole.side = 1;
  Path round = fixtures::CircleClockwise(75, 30, 12);
  round.side = 1;
  Path outline = fixtures::Rectangle(0, 0, 100, 60);
  outline.side = 1;
  const VykresSet others = SetOf({{hole, round, outline}});
  struct Case {
    const char* what;
    double x;
    double y;
    double side;
    bool fits;
  };
  // A gap equal to the spacing fits: 102 is 100 + 2. At x = 21 the square is 1 from the hole's
  // left edge, while at 25 its smallest gap is 5. The square of 8 at (4, 44) is 4 or more from
  // each edge, so only a containment test can refuse it. In the last case the plate lies 10 or
  // more inside the moved square, which needs the same test the other way round.
  const Case cases[] = {
      {"right of the plate at the spacing", 102.0, 10.0, 10.0, true},
      {"right of the plate closer than the spacing", 101.99, 10.0, 10.0, false},
      {"inside the square hole, clear of its edges", 25.0, 25.0, 10.0, true},
      {"inside the square hole, too near its edge", 21.0, 25.0, 10.0, false},
      {"inside the round hole", 72.0, 27.0, 6.0, true},
      {"wholly inside the material", 4.0, 44.0, 8.0, false},
      {"a tiny square in the material near no edge", 55.0, 5.0, 1.0, false},
      {"tiny square straddling the outline", 99.8, 30.0, 0.5, false},
      {"the plate wholly inside the moved square", -10.0, -10.0, 200.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VykresSet moved = Scratch({fixtures::Rectangle(0, 0, c.side, c.side)});
    moved.Wx = c.x;
    moved.Wy = c.y;
    // Mode 0 leaves out the sheet test, so spacing and containment alone decide, and positions
    // with negative coordinates are allowed.
    EXPECT_EQ(DrawingFitsAt(others, moved, 2.0, 0.0, 1000, 1000, 0), c.fits);
    // The moved drawing now lies at the trial position.
    EXPECT_DOUBLE_EQ(moved.Drawings.front().xsv, c.x);
    EXPECT_DOUBLE_EQ(moved.Drawings.front().yhv, c.y + c.side);
  }
}

TEST(DrawingFitsAt, SheetTestByMode) {
  const VykresSet none;
  struct Case {
    int mode;
    double x;
    double y;
    bool fits;
  };
  // A 10 x 10 square on a 100 x 100 sheet, edge distance 5.
  const Case cases[] = {
      {kFitAlongX, 5.0, 50.0, true},   {kFitAlongX, 4.99, 50.0, false},
      {kFitAlongX, 85.0, 50.0, true},  {kFitAlongX, 85.01, 50.0, false},
      {kFitAlongX, 50.0, 0.0, false},  {kFitAlongX, 50.0, 0.01, true},
      {kFitAlongX, 50.0, 90.0, false}, {kFitAlongY, 50.0, 5.0, true},
      {kFitAlongY, 0.0, 50.0, false},  {kFitAlongY, 50.0, 85.01, false},
      {0, -50.0, -50.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.x << " " << c.y);
    VykresSet moved = Scratch({fixtures::Rectangle(0, 0, 10, 10)});
    moved.Wx = c.x;
    moved.Wy = c.y;
    EXPECT_EQ(DrawingFitsAt(none, moved, 2.0, 5.0, 100, 100, c.mode), c.fits);
  }
}

TEST(PointInMaterial, AgreesWithTheDistanceToTheCentre) {
  // A ring: outer circle of radius 20 (counter-clockwise), inner of radius 8 (clockwise), both
  // made of half arcs; and a rectangle whose corner points the ray passes exactly.
  const VykresSet ring = SetOf({{fixtures::CircleClockwise(0, 0, 8), fixtures::Circle(0, 0, 20)}});
  SegmentContour ring_segments;
  ring.DecodeToSegments(ring.Drawings.cbegin(), ring.Drawings.cbegin(), ring_segments, false);
  for (double x = -25.0; x <= 25.0; x += 1.3) {
    for (double y = -25.0; y <= 25.0; y += 1.1) {
      const double r = std::hypot(x, y);
      // Points within 0.05 of either circle are left out, since small errors in the arcs or the
      // arithmetic could put them on either side.
      if (std::fabs(r - 8.0) < 0.05 || std::fabs(r - 20.0) < 0.05) continue;
      SCOPED_TRACE(testing::Message() << x << " " << y);
      EXPECT_EQ(PointInMaterial(ring_segments, x, y), r > 8.0 && r < 20.0);
    }
  }
  const VykresSet box = SetOf({{fixtures::Rectangle(0, 0, 10, 10)}});
  SegmentContour box_segments;
  box.DecodeToSegments(box.Drawings.cbegin(), box.Drawings.cbegin(), box_segments, false);
  EXPECT_TRUE(PointInMaterial(box_segments, 5.0, 0.0 + 1e-9));
  // This point and the next are level with the corners of the box and outside it. A corner belongs
  // to two sides, and counting it wrongly would make such a point look as if it were inside.
  EXPECT_FALSE(PointInMaterial(box_segments, -1.0, 10.0));
  EXPECT_FALSE(PointInMaterial(box_segments, -1.0, 0.0));
  EXPECT_TRUE(PointInMaterial(box_segments, 5.0, 5.0));
}

TEST(CompareDrawingsTowardSide, KeysAndTheirSigns) {
  Vykres a;
  Vykres b;
  a.xsv = 1;
  a.ysv = 5;
  a.xhv = 10;
  a.yhv = 20;
  b.xsv = 2;
  b.ysv = 4;
  b.xhv = 11;
  b.yhv = 19;
  // The right edges are 11 for b and 10 for a, so b comes first here. By top a leads with 20
  // against 19, by left a leads with 1 against 2, and under the negated bottom key b comes first
  // with 4 against 5.
  EXPECT_TRUE(CompareDrawingsTowardSide(kSortLargestRight, b, a));
  EXPECT_TRUE(CompareDrawingsTowardSide(kSortLargestTop, a, b));
  EXPECT_TRUE(CompareDrawingsTowardSide(kSortSmallestLeft, a, b));
  EXPECT_TRUE(CompareDrawingsTowardSide(-kSortSmallestBottom, b, a));
  // A drawing must not come before itself, because sorting needs a strict order.
  EXPECT_FALSE(CompareDrawingsTowardSide(kSortSmallestBottom, a, a));
  EXPECT_TRUE(CompareBySignedCoordinate(3, 1.0, a, b));
  // For the same pair and coordinate, turning the sign from 1 to -1 turns the answer round.
  EXPECT_FALSE(CompareBySignedCoordinate(3, -1.0, a, b));
  EXPECT_TRUE(CompareBySignedCoordinate(2, 1.0, b, a));
  EXPECT_TRUE(MakeSignedKey(-1.0)(b, a));
  a.Header.HruVaha = 3.0F;
  // b keeps its initial HruVaha, so this also relies on that value being below 3.
  EXPECT_TRUE(GrossAreaGreater(a, b));
  b.Header.Stopka = 'd';
  EXPECT_TRUE(StopkaIsZero(a));
  EXPECT_TRUE(StopkaIsSet(b));
}

TEST(CompactHelpers, MovedFlagsAndSort) {
  VykresSet set = SetOf({{fixtures::Rectangle(50, 0, 5, 5)},
                         {fixtures::Rectangle(10, 0, 5, 5)},
                         {fixtures::Rectangle(30, 0, 5, 5)}});
  SortTowardSide(set, kSortSmallestLeft);
  std::vector<std::string> names;
  for (auto it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    names.push_back(set.GetJmeno(it));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"D1", "D2", "D0"}));
  set.Begin()->Moved = 1;
  EXPECT_EQ(FindFirstNotMoved(set.Begin(), set.End()), std::next(set.Begin()));
  for (Vykres& d : set.Drawings) d.Moved = 1;
  // With each drawing marked, the search gives the end iterator, which is how CompactAgainstAll
  // knows that a pass is complete.
  EXPECT_EQ(FindFirstNotMoved(set.Begin(), set.End()), set.End());
  EXPECT_FALSE(IsNotMovedDrawing(set.Drawings.front()));
}

TEST(CompactSingleDrawing, SlidesAgainstOthersAndReportsTheDistance) {
  const VykresSet others = SetOf({{fixtures::Rectangle(0, 0, 10, 10)}});
  VykresSet moved = Scratch({fixtures::Rectangle(50, 0, 10, 10)});
  // Along x with no sheet test: stops at the spacing from the square at the origin.
  const double distance = CompactSingleDrawing(others, moved, 2.0, 0.0, 100, 100, kPi, 0);
  EXPECT_GE(moved.Wx, 12.0 - 0.001);
  EXPECT_LT(moved.Wx, 12.02);
  EXPECT_NEAR(distance, 50.0 - moved.Wx, 1e-9);
  double sx = 0.0;
  double sy = 0.0;
  // The stored start point must have travelled with the drawing, so that it agrees with Wx after
  // the slide.
  ASSERT_TRUE(moved.GetStartPoint(moved.Drawings.cbegin(), sx, sy));
  EXPECT_DOUBLE_EQ(sx, moved.Wx);
}

// The slide as it was before it looked only at the drawings near its path: every trial is the
// fit test against the whole set. The final placement goes through the fit test too, which
// moves the drawing to its reference point when others is not empty.
double SlideAgainstAll(const VykresSet& others, VykresSet& moved, double spacing, double edge,
                       std::int32_t width, std::int32_t height, double angle, int mode) {
  moved.ComputeBounds(moved.Begin(), moved.End(), 1, true);
  const double w = moved.xxhv - moved.xxsv;
  const double h = moved.yyhv - moved.yysv;
  // One step moves the drawing by no more than its shorter side plus the spacing on both sides, so
  // the zones covered by successive trials leave no gap for an obstacle to slip through. A 10 x 10
  // square with spacing 2 steps by 14: from 50 its zone is 48..62, and from 36 it is 34..48.
  const double step = std::min(std::min(w, h) + 2.0 * spacing, kCompactLongestStep);
  double sx = step * platform::Cos(angle);
  double sy = step * platform::Sin(angle);
  // Pi is not exact as a double, so the sine of a half turn is about 1e-16 and not 0. Without the
  // snap a slide along one axis would drift slightly along the other.
  if (std::fabs(sx) < kCompactStepSnap) sx = 0.0;
  if (std::fabs(sy) < kCompactStepSnap) sy = 0.0;
  double x = moved.Wx;
  double y = moved.Wy;
  double best_x = x;
  double best_y = y;
  double distance = 0.0;
  // An accepted step is repeated at the same size and a refused one is taken back and halved. With
  // steps of 14 from 50 and a limit of 12, the trials run 36, 22, 8 refused, 15, 8 refused, 11.5
  // refused, 13.25 and so on. Steps shrink only on refusal, so the loop needs an obstacle or a
  // sheet test that bounds the path.
  while (std::fabs(sx) >= kCompactShortestStep || std::fabs(sy) >= kCompactShortestStep) {
    x += sx;
    y += sy;
    moved.Wx = x;
    moved.Wy = y;
    if (DrawingFitsAt(others, moved, spacing, edge, width, height, mode)) {
      // This adds the larger component of the step and not its length, so for a slanted slide the
      // sum is shorter than the path.
      distance += std::max(std::fabs(sx), std::fabs(sy));
      best_x = x;
      best_y = y;
    } else {
      // Adding and then subtracting a step need not give back the same double. The accepted
      // position is therefore kept apart in best_x and best_y.
      x -= sx;
      y -= sy;
      sx /= 2.0;
      sy /= 2.0;
    }
  }
  // The last trial may have been refused with the drawing left at that place, so the accepted
  // position is set again and one more call moves the drawing there. Its answer does not matter.
  moved.Wx = best_x;
  moved.Wy = best_y;
  (void)DrawingFitsAt(others, moved, spacing, edge, width, height, 0);
  return distance;
}

TEST(CompactSingleDrawing, SameAsTheSlideAgainstEveryDrawingOnRandomScenes) {
  // The fixed seed repeats the same scenes on each run of one build. The standard does not fix how
  // the distribution computes its numbers, so another library may produce other scenes.
  std::mt19937 random(20261217);
  const auto uniform = [&random](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  const double angles[] = {kPi, 0.0, 3.0 * kPi / 2.0, kPi / 2.0, 0.3, 2.5, 4.0, 5.9};
  // A drawing far off the sheet: a slide against it alone is a slide against nothing.
  const VykresSet nothing = SetOf({{fixtures::Rectangle(-5000, -5000, 1, 1)}});
  int blocked = 0;
  for (int scene = 0; scene < 60; ++scene) {
    SCOPED_TRACE(scene);
    std::vector<std::vector<Path>> drawings;
    const int count = 5 + scene % 40;
    for (int k = 0; k < count; ++k) {
      const double x = uniform(0.0, 380.0);
      const double y = uniform(0.0, 280.0);
      if (k % 4 == 3) {
        drawings.push_back({fixtures::Circle(x, y, uniform(2.0, 15.0))});
      } else {
        drawings.push_back({fixtures::Rectangle(x, y, uniform(2.0, 40.0), uniform(2.0, 40.0))});
      }
    }
    const VykresSet others = SetOf(drawings);
    const double spacing = uniform(0.0, 6.0);
    const double edge = uniform(0.0, 10.0);
    const double angle = angles[scene % 8];
    // The slanted angles all have a cosine above 0.5 in size, so they use the sheet test along x.
    // Only the two vertical directions use the one along y.
    const int mode = std::fabs(std::cos(angle)) > 0.5 ? kFitAlongX : kFitAlongY;
    // The shape is drawn once and used for all the slides of the scene, because each call of
    // uniform advances the generator and a second draw would give a different shape.
    const std::vector<Path> shape =
        scene % 3 == 0
            ? std::vector<Path>{fixtures::Circle(uniform(60.0, 340.0), uniform(60.0, 240.0), 12.0)}
            : std::vector<Path>{fixtures::Rectangle(uniform(20.0, 340.0), uniform(20.0, 240.0),
                                                    uniform(3.0, 30.0), uniform(3.0, 30.0))};
    VykresSet near = Scratch(shape);
    VykresSet all = Scratch(shape);
    const double d_near = CompactSingleDrawing(others, near, spacing, edge, 400, 300, angle, mode);
    const double d_all = SlideAgainstAll(others, all, spacing, edge, 400, 300, angle, mode);
    VykresSet free = Scratch(shape);
    // A distance that differs from the slide against the far-off square shows that the other
    // drawings shortened this one. Counting such scenes guards against a comparison that passes
    // merely because nothing was in the way.
    if (SlideAgainstAll(nothing, free, spacing, edge, 400, 300, angle, mode) != d_all) ++blocked;
    // Bit for bit: the same trials answered the same way.
    EXPECT_EQ(d_near, d_all);
    EXPECT_EQ(near.Wx, all.Wx);
    EXPECT_EQ(near.Wy, all.Wy);
    const Vykres& a = near.Drawings.front();
    const Vykres& b = all.Drawings.front();
    EXPECT_EQ(a.xsv, b.xsv);
    EXPECT_EQ(a.ysv, b.ysv);
    EXPECT_EQ(a.xhv, b.xhv);
    EXPECT_EQ(a.yhv, b.yhv);
  }
  // The scenes are crowded enough that most slides are stopped early by another drawing.
  EXPECT_GT(blocked, 20);
}

// The compaction as it was before it looked only at the drawings near each slide's path, built
// from the slide against every drawing.
std::int32_t CompactAgainstAll(VykresSet& set, CompactDirection command, double spacing,
                               double edge, std::int32_t width, std::int32_t height) {
  // The starting values are those for the top, so an unknown command ends up there. The bottom
  // branch changes only the angle and the key, since both vertical directions share a mode.
  double angle = kPi / 2.0;
  int key = kSortLargestTop;
  int mode = kFitAlongY;
  if (command == kCompactTowardLeft) {
    angle = kPi;
    key = kSortSmallestLeft;
    mode = kFitAlongX;
  } else if (command == kCompactTowardRight) {
    angle = 0.0;
    key = kSortLargestRight;
    mode = kFitAlongX;
  } else if (command == kCompactTowardBottom) {
    angle = 3.0 * kPi / 2.0;
    key = kSortSmallestBottom;
  }
  VykresSet work(set);
  work.UpdateDrawingBounds();
  const std::size_t n = work.Count();
  // The limit is chosen once, which is enough because each drawing taken out during a pass is put
  // back and n stays the same.
  const int limit = n <= kCompactFewDrawings    ? kCompactPassesFew
                    : n <= kCompactSomeDrawings ? kCompactPassesSome
                                                : kCompactPassesMany;
  double total = 0.0;
  for (int pass = 1;; ++pass) {
    // The drawings nearest the target side go first, so that they clear the way for those behind
    // them.
    SortTowardSide(work, key);
    for (Vykres& d : work.Drawings) d.Moved = 0;
    double pass_max = 0.0;
    for (;;) {
      // Each drawing slid is erased and appended with its mark set, so the first unmarked one is
      // the next in sort order. D0 D1 D2 becomes D1 D2 D0, then D2 D0 D1, and ends as D0 D1 D2
      // again.
      const VykresSet::Iterator next = FindFirstNotMoved(work.Begin(), work.End());
      if (next == work.End()) break;
      VykresSet moved;
      // The drawing is copied out before it is erased from work, and it has to be gone from work
      // during the slide or it would block itself. The fallback to StX and StY reads through next,
      // so it too must come before the erase.
      moved.AddDrawing(*next);
      if (!moved.GetStartPoint(moved.Drawings.cbegin(), moved.Wx, moved.Wy)) {
        moved.Wx = next->StX;
        moved.Wy = next->StY;
      }
      (void)work.EraseDrawing(next);
      const double distance =
          SlideAgainstAll(work, moved, spacing, edge, width, height, angle, mode);
      pass_max = std::max(pass_max, distance);
      moved.UpdateDrawingBounds();
      work.AddDrawing(moved.Drawings.front());
      work.Drawings.back().Moved = 1;
    }
    // Each pass adds its longest single slide and not the sum of its slides. Passes of 30, 4.2 and
    // 0.01 give 34.21, returned as 34.
    total += pass_max;
    if (!(pass_max > kCompactSettledMove) || pass >= limit) break;
  }
  work.ClearMoved();
  set.Assign(work);
  return static_cast<std::int32_t>(std::trunc(total));
}

TEST(CompactDrawings, SameAsTheCompactionAgainstEveryDrawingOnRandomScenes) {
  std::mt19937 random(77);
  const auto uniform = [&random](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  const CompactDirection commands[] = {kCompactTowardLeft, kCompactTowardRight,
                                       kCompactTowardBottom, kCompactTowardTop};
  for (int scene = 0; scene < 16; ++scene) {
    SCOPED_TRACE(scene);
    // A loose grid of parts with some jitter, so that rows and columns block one another.
    std::vector<std::vector<Path>> drawings;
    const int columns = 3 + scene % 6;
    for (int k = 0; k < columns * 5; ++k) {
      // Parts are at most 35 x 30 in cells of 60 x 50, so with a jitter of 8 either way they start
      // at least 9 apart in x and 4 in y. They also start 12 or more from the sheet's sides,
      // beyond the largest edge distance of 8.
      const double x = 20.0 + 60.0 * (k % columns) + uniform(-8.0, 8.0);
      const double y = 20.0 + 50.0 * (k / columns) + uniform(-8.0, 8.0);
      if (k % 5 == 2) {
        drawings.push_back({fixtures::Circle(x + 15.0, y + 15.0, uniform(5.0, 15.0))});
      } else {
        drawings.push_back({fixtures::Rectangle(x, y, uniform(5.0, 35.0), uniform(5.0, 30.0))});
      }
    }
    VykresSet fast = SetOf(drawings);
    VykresSet slow = SetOf(drawings);
    const CompactDirection command = commands[scene % 4];
    const double spacing = uniform(0.5, 5.0);
    const double edge = uniform(0.0, 8.0);
    const std::int32_t width = 60 * columns + 40;
    EXPECT_EQ(CompactDrawings(fast, command, spacing, edge, width, 300),
              CompactAgainstAll(slow, command, spacing, edge, width, 300));
    // The loop below checks only the end of the first list, so the counts must agree before both
    // are walked together. Walking them in step also compares the order of the drawings.
    ASSERT_EQ(fast.Count(), slow.Count());
    auto b = slow.Drawings.cbegin();
    for (auto a = fast.Drawings.cbegin(); a != fast.Drawings.cend(); ++a, ++b) {
      EXPECT_EQ(fast.GetJmeno(a), slow.GetJmeno(b));
      EXPECT_EQ(a->xsv, b->xsv);
      EXPECT_EQ(a->ysv, b->ysv);
      EXPECT_EQ(a->xhv, b->xhv);
      EXPECT_EQ(a->yhv, b->yhv);
    }
  }
}

TEST(OrderDrawingsByNearest, ChainsByEndPoints) {
  VykresSet set = SetOf({{fixtures::Rectangle(100, 0, 5, 5)},
                         {fixtures::Rectangle(10, 0, 5, 5)},
                         {fixtures::Rectangle(50, 0, 5, 5)}});
  double x = 0.0;
  double y = 0.0;
  // The chain starts from the point passed in, (0, 0), and takes the squares at 10, 50 and 100. A
  // closed contour ends where it starts, so x and y come back as (100, 0), while Wx holds the
  // start of the first drawing in the chain.
  OrderDrawingsByNearest(set, x, y);
  std::vector<std::string> names;
  for (auto it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    names.push_back(set.GetJmeno(it));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"D1", "D2", "D0"}));
  EXPECT_DOUBLE_EQ(x, 100.0);
  EXPECT_DOUBLE_EQ(y, 0.0);
  EXPECT_DOUBLE_EQ(set.Wx, 10.0);
}

TEST(RectangleTests, AxisParallelOnly) {
  const double c = std::cos(kPi / 6.0);
  const double s = std::sin(kPi / 6.0);
  struct Case {
    const char* what;
    Path path;
    bool axis;
    bool right_at_any_turn;
  };
  // The turned rectangle has its corners at about (0, 0), (25.98, 15), (20.98, 23.66) and (-5,
  // 8.66), so its angles are right but no side follows an axis. That is the one case where the
  // last two columns differ.
  const Case cases[] = {
      {"axis rectangle", fixtures::Rectangle(0, 0, 30, 10), true, true},
      {"clockwise axis rectangle", fixtures::RectangleClockwise(0, 0, 30, 10), true, true},
      {"turned by 30 degrees",
       fixtures::Polygon(
           {{0, 0}, {30 * c, 30 * s}, {30 * c - 10 * s, 30 * s + 10 * c}, {-10 * s, 10 * c}}),
       false, true},
      {"parallelogram", fixtures::Polygon({{0, 0}, {10, 0}, {12, 5}, {2, 5}}), false, false},
      {"triangle", fixtures::Polygon({{0, 0}, {10, 0}, {0, 5}}), false, false},
      {"L shape", fixtures::LShape(0, 0, 20, 20, 5), false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ElementList list = fixtures::ListOfPaths({k.path});
    EXPECT_EQ(IsAxisParallelRectangle(list), k.axis);
    // The answer must be the same with and without separators in the list.
    list.RemoveSeparators();
    EXPECT_EQ(IsAxisParallelRectangle(list), k.axis);
    VykresSet set = SetOf({{k.path}});
    double largest = 0.0;
    EXPECT_EQ(AllRectangles(set, largest), k.axis);
    EXPECT_EQ(SheetIsRectangle(set.Drawings.front(), SheetTurn::kAlongAxes), k.axis);
    EXPECT_EQ(SheetIsRectangle(set.Drawings.front(), SheetTurn::kAnyTurn), k.right_at_any_turn);
  }
  VykresSet mixed = SetOf({{fixtures::Rectangle(0, 0, 30, 10)},
                           {fixtures::Rectangle(0, 0, 5, 50)},
                           {fixtures::LShape(0, 0, 80, 80, 5)},
                           {fixtures::Rectangle(0, 0, 500, 5)}});
  double largest = 0.0;
  EXPECT_FALSE(AllRectangles(mixed, largest));
  // The longest side before the L shape is 50, and the L shape itself raises it to 80. The side of
  // 500 comes after it and is not counted, so the walk stops at the first drawing that is no
  // rectangle.
  EXPECT_DOUBLE_EQ(largest, 80.0);
  VykresSet empty;
  // An empty set counts as all rectangles, and the 80 left in largest by the call before must be
  // reset to 0.
  EXPECT_TRUE(AllRectangles(empty, largest));
  EXPECT_DOUBLE_EQ(largest, 0.0);
}

// A plate whose outline runs on past its start over its first side is the rectangle it closes.
TEST(RectangleTests, APlateOutlineRunPastItsStartIsTheRectangleItCloses) {
  Path plate = fixtures::Rectangle(0, 0, 300, 200);
  // The extra step carries the path 20 beyond the point where it had closed, so its end no longer
  // meets its start.
  plate.steps.push_back({0, 20, 0});
  VykresSet set = SetOf({{plate}});
  EXPECT_TRUE(SheetIsRectangle(set.Drawings.front(), SheetTurn::kAlongAxes));
}

}  // namespace
