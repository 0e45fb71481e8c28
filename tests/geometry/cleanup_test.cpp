/*
 * Exercises contour cleanup on small hand-made shapes, first as a whole pass over one drawing,
 * then through the list and geometry helpers on their own. For the whole pass, paths are written
 * to a stream, loaded into a set, cleaned in place and decoded back into elements for checking.
 * The helper tests skip the stream and edit an element list directly. Each contour in a list ends
 * with a separator, which the checks filter out before they index or count elements. Expected
 * values come from shapes simple enough to work out by hand.
 */
#include "geometry/cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/tolerances.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "geometry/metrics.h"

namespace {

using fixtures::Path;

// Puts all contours into one stream, so they form a single drawing and set.Begin() reaches every
// one of them.
VykresSet SetOf(const std::vector<Path>& contours) {
  return fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)});
}

// Both range ends name the first drawing and its elements still come back, so the range includes
// its last drawing. Later drawings are not decoded.
ElementList Decoded(const VykresSet& set) {
  ElementList list;
  set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), list);
  return list;
}

// Returns copies without separators, so e[i] is the i-th line or arc across all contours, and a
// result taken before a cleanup still holds the old values afterwards.
std::vector<Element> ContourElements(const ElementList& list) {
  std::vector<Element> out;
  for (const Element& e : list.Elements) {
    if (!e.IsSeparator()) out.push_back(e);
  }
  return out;
}

double Sweep(ElementDelta d) { return ArcSweepAngle(d); }

// The arc about (ccx, ccy) of radius r from angle a0 through sweep (radians, signed by type).
Path ArcsPath(double ccx, double ccy, double r, double a0, const std::vector<double>& sweeps,
              int type) {
  Path p;
  p.x = ccx + r * std::cos(a0);
  p.y = ccy + r * std::sin(a0);
  double a = a0;
  for (double s : sweeps) {
    // Type 1 adds the sweep (counter-clockwise) and -1 subtracts it (clockwise).
    const double b = a + type * s;
    const double sx = ccx + r * std::cos(a);
    const double sy = ccy + r * std::sin(a);
    // A step stores its end and its centre as offsets from its own start. With centre (0, 0),
    // radius 5, angle 0 and a sweep of 90 degrees, the start is (5, 0), the end offset (-5, 5) and
    // the centre offset (-5, 0).
    p.steps.push_back(
        {type, ccx + r * std::cos(b) - sx, ccy + r * std::sin(b) - sy, ccx - sx, ccy - sy});
    a = b;
  }
  return p;
}

TEST(CleanDrawing, ClosedWithinOneIsNotTouched) {
  // Open by 0.5: still counted as closed, so the stream stays byte for byte.
  Path open{0, 0, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -4.5}}};
  VykresSet set = SetOf({open});
  const std::vector<std::uint8_t> before = fixtures::StreamOf(set.Drawings.front());
  CleanDrawing(set, set.Begin());
  EXPECT_EQ(fixtures::StreamOf(set.Drawings.front()), before);
}

TEST(CleanDrawing, OvershootingLastLineIsTrimmedAtTheFirstLine) {
  Path overshoot{0, 0, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -7}}};
  VykresSet set = SetOf({overshoot});
  // The last line runs from (0, 5) down to (0, -2), which leaves a gap of 2. That is over the
  // limit of 1, so the cleanup has work to do; without this the checks below could not show a
  // trim.
  ASSERT_FALSE(IsDrawingClosed(set, set.Begin()));
  CleanDrawing(set, set.Begin());
  EXPECT_TRUE(IsDrawingClosed(set, set.Begin()));
  EXPECT_NEAR(MaxClosingGap(set, set.Begin()), 0.0, 1e-9);
  const std::vector<Element> e = ContourElements(Decoded(set));
  ASSERT_EQ(e.size(), 4u);
  EXPECT_NEAR(e[0].x, 0.0, 1e-9);
  EXPECT_NEAR(e[0].y, 0.0, 1e-9);
  EXPECT_NEAR(e[3].d.dx, 0.0, 1e-9);
  // Cut where it meets the first line at (0, 0), the last line keeps 5 of its 7 units.
  EXPECT_NEAR(e[3].d.dy, -5.0, 1e-9);
  double gross = 0;
  double net = 0;
  (void)ContourAreas(set, gross, net);
  // The trimmed shape is a 10 by 5 rectangle.
  EXPECT_NEAR(gross, 50.0, 1e-9);
}

TEST(CleanDrawing, LastArcCrossingTheFirstLineEndsAtTheCrossing) {
  // Three sides of a square, then an arc about (2, 5) that dips below the first side and
  // comes back up at (4, 0) before it ends.
  const double r = std::sqrt(29.0);
  // The circle meets the first side's line at about 248 degrees, (0, 0), and at about 292 degrees,
  // (4, 0). Ending at 300 degrees puts the arc's end just past the second crossing.
  const double a1 = 300.0 * kPi / 180.0;
  const double ex = 2 + r * std::cos(a1);
  const double ey = 5 + r * std::sin(a1);
  // The arc starts at (0, 10), so its end is given relative to that point, and the centre offset
  // (2, -5) leads to (2, 5).
  Path p{0, 0, {{0, 10, 0}, {0, 0, 10}, {0, -10, 0}, {1, ex - 0, ey - 10, 2, -5}}};
  VykresSet set = SetOf({p});
  CleanDrawing(set, set.Begin());
  EXPECT_NEAR(MaxClosingGap(set, set.Begin()), 0.0, 1e-6);
  const std::vector<Element> e = ContourElements(Decoded(set));
  ASSERT_EQ(e.size(), 4u);
  // Of the two crossings the one nearer the arc's end counts. The first side therefore loses its
  // first 4 units and keeps 6, and the arc ends where that side now begins.
  EXPECT_NEAR(e[0].x, 4.0, 1e-6);
  EXPECT_NEAR(e[0].y, 0.0, 1e-6);
  EXPECT_NEAR(e[0].d.dx, 6.0, 1e-6);
  EXPECT_EQ(e[3].d.type, 1.0);
  EXPECT_NEAR(e[3].x + e[3].d.dx, 4.0, 1e-6);
  EXPECT_NEAR(e[3].y + e[3].d.dy, 0.0, 1e-6);
}

TEST(CleanDrawing, FullCircleWithStrayLineKeepsTheCircle) {
  // A circle that closes within the snap tolerance leaves as an exact full circle.
  for (const double chord : {0.0, 1e-11, -4e-11}) {
    SCOPED_TRACE(chord);
    // The circle has radius 5 about the origin. The stray line of length 3 leaves the contour
    // open, which makes the cleanup run.
    Path p{-5, 0, {{1, chord, chord, 5, 0}, {0, 3, 0}}};
    VykresSet set = SetOf({p});
    CleanDrawing(set, set.Begin());
    const std::vector<Element> e = ContourElements(Decoded(set));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].d.type, 1.0);
    EXPECT_TRUE(IsFullCircleNode(e[0]));
    // Compared exactly: a leftover chord of 1e-11 would give a sweep slightly off a full turn or
    // close to zero, so the chord has to be snapped away first.
    EXPECT_EQ(Sweep(e[0].d), 2 * kPi);
  }
}

TEST(CleanDrawing, SplitArcsOfAnOpenContourBecomeOneArc) {
  // 90 and 180 degrees of one circle: open by r * sqrt(2), so the cleanup runs.
  VykresSet set = SetOf({ArcsPath(0, 0, 5, 0, {kPi / 2, kPi}, 1)});
  CleanDrawing(set, set.Begin());
  const std::vector<Element> e = ContourElements(Decoded(set));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NEAR(Sweep(e[0].d), 1.5 * kPi, 1e-9);
}

TEST(CleanDrawing, OnlyTheGivenDrawingChanges) {
  Path overshoot{0, 0, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -7}}};
  VykresSet set =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 1, 1)}),
                              fixtures::StreamOfPaths({overshoot}),
                              fixtures::StreamOfPaths({fixtures::Rectangle(5, 5, 2, 2)})});
  const auto first_bytes = fixtures::StreamOf(set.Drawings.front());
  const auto last_bytes = fixtures::StreamOf(set.Drawings.back());
  // The open drawing sits between two closed ones. Comparing bytes also catches a neighbour that
  // was decoded and written again with the same shape but different data.
  CleanDrawing(set, std::next(set.Begin()));
  ASSERT_EQ(set.Count(), 3u);
  EXPECT_EQ(fixtures::StreamOf(set.Drawings.front()), first_bytes);
  EXPECT_EQ(fixtures::StreamOf(set.Drawings.back()), last_bytes);
  EXPECT_TRUE(IsDrawingClosed(set, std::next(set.Begin())));
}

TEST(CleanDrawing, ClosedContourBesideAnOpenOneKeepsItsShape) {
  // The square starts in the middle of its bottom side; the open contour forces the cleanup.
  Path mid{5, 0, {{0, 5, 0}, {0, 0, 10}, {0, -10, 0}, {0, 0, -10}, {0, 5, 0}}};
  // Its ends are about 11.2 apart, so the drawing as a whole counts as open although the square
  // beside it is closed.
  Path open{20, 0, {{0, 10, 0}, {0, 0, 5}}};
  VykresSet set = SetOf({mid, open});
  CleanDrawing(set, set.Begin());
  ElementList list = Decoded(set);
  ASSERT_EQ(list.CountSeparators(), 2);
  // The square's area is unchanged and it still closes.
  VykresSet square = SetOf({mid});
  double gross = 0;
  double net = 0;
  ElementList first_contour;
  // Copies up to and including the first separator, because the contour is encoded again as a
  // drawing of its own to measure its area and gap.
  for (const Element& e : list.Elements) {
    first_contour.Elements.push_back(e);
    if (e.IsSeparator()) break;
  }
  VykresSet encoded;
  ASSERT_TRUE(VykresSet::EncodeElements(encoded, first_contour));
  (void)ContourAreas(encoded, gross, net);
  EXPECT_NEAR(gross, 100.0, 1e-9);
  EXPECT_NEAR(MaxClosingGap(encoded, encoded.Begin()), 0.0, 1e-9);
}

TEST(CleanDrawing, EmptyAndTinyDrawingsAreLeftAlone) {
  fixtures::StreamWriter w;
  w.Head(3, 3).Code(7).Line(5, 0).Code(8);  // one element, open by 5
  VykresSet set = fixtures::SetOfStreams({w.bytes()});
  CleanDrawing(set, set.Begin());
  EXPECT_EQ(fixtures::StreamOf(set.Drawings.front()), w.bytes());
  VykresSet empty;
  // With no drawings, Begin() has nothing to point at; the call must return without adding one.
  CleanDrawing(empty, empty.Begin());
  EXPECT_EQ(empty.Count(), 0u);
}

TEST(MergeSplitArcs, SameCircleSameDirectionUpToAFullCircle) {
  struct Case {
    const char* name;
    std::vector<double> sweeps;
    int type;
    std::vector<double> expected;
  };
  // Two neighbouring arcs join when their sweeps fit in one turn: 90 + 180 gives 270, but 270 +
  // 180 would be 450. In the last case the first two quarters give 180 and the scan moves past the
  // result, so the third quarter stays separate although 270 would fit.
  const std::vector<Case> cases = {
      {"90 + 180 ccw", {kPi / 2, kPi}, 1, {1.5 * kPi}},
      {"90 + 180 cw", {kPi / 2, kPi}, -1, {1.5 * kPi}},
      {"270 + 180 stay apart", {1.5 * kPi, kPi}, 1, {1.5 * kPi, kPi}},
      {"three quarters: the merged arc is not merged again",
       {kPi / 2, kPi / 2, kPi / 2},
       1,
       {kPi, kPi / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementList list = fixtures::ListOfPaths({ArcsPath(1, 2, 5, 0.3, c.sweeps, c.type)});
    MergeSplitArcs(list);
    const std::vector<Element> e = ContourElements(list);
    ASSERT_EQ(e.size(), c.expected.size());
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_NEAR(Sweep(e[i].d), c.expected[i], 1e-9);
  }
  // Opposite directions and other centres are never merged.
  ElementList mixed = fixtures::ListOfPaths({ArcsPath(0, 0, 5, 0, {kPi / 2}, 1)});
  Element back = mixed.Elements.front();
  back.x += back.d.dx;
  back.y += back.d.dy;
  // ElementDelta takes the type last, while a path step takes it first. Reusing the offsets from
  // the new start (0, 5) puts this arc's centre at (-5, 5) instead of (0, 0), and type -1 reverses
  // its direction.
  back.d = ElementDelta{back.d.dx, back.d.dy, back.d.cx, back.d.cy, -1.0};
  // Inserted before the closing separator, so both arcs belong to the same contour and are
  // neighbours.
  mixed.Elements.insert(std::prev(mixed.Elements.end()), back);
  MergeSplitArcs(mixed);
  EXPECT_EQ(ContourElements(mixed).size(), 2u);
}

TEST(KeepFullCircles, OnlyTheCircleOfItsContourStays) {
  ElementList list = fixtures::ListOfPaths(
      {fixtures::Rectangle(20, 0, 1, 1), Path{-5, 0, {{0, 1, 0}, {1, 0, 0, 4, 0}, {0, 3, 0}}}});
  KeepFullCircles(list);
  const std::vector<Element> e = ContourElements(list);
  // The rectangle has no full circle and keeps its 4 sides. The second contour loses the lines on
  // either side of its circle, which makes 5 elements in all.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[4].d.type, 1.0);
  EXPECT_EQ(list.CountSeparators(), 2);
}

// A 10 by 5 rectangle whose right side is split into 0.0008 and 4.9992. It closes exactly until
// the tiny piece is dropped, which leaves it open by 0.0008.
ElementList ClosedSquareWithTinyLine(double x, double y) {
  return fixtures::ListOfPaths(
      {Path{x, y, {{0, 10, 0}, {0, 0, 0.0008}, {0, 0, 4.9992}, {0, -10, 0}, {0, 0, -5}}}});
}

// Adds up the end offsets, which cancel out in a closed contour. Start points are not looked at,
// so a broken chain between elements has to be checked separately.
double ContourGap(const std::vector<Element>& e) {
  double sx = 0;
  double sy = 0;
  for (const Element& el : e) {
    sx += el.d.dx;
    sy += el.d.dy;
  }
  return std::hypot(sx, sy);
}

TEST(DropTinyLines, ErasesRechainsAndClosesAgain) {
  ElementList list = ClosedSquareWithTinyLine(0, 0);
  DropTinyLines(list);
  const std::vector<Element> e = ContourElements(list);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_NEAR(e[1].y, 0.0, 1e-12);  // re-chained to the end of the first line
  // The right side is now 4.9992 long, so the last line shrinks from 5 to match it.
  EXPECT_NEAR(e[3].d.dy, -4.9992, 1e-12);
  EXPECT_LT(ContourGap(e), 1e-12);
  for (std::size_t i = 1; i < e.size(); ++i) {
    EXPECT_NEAR(e[i].x, e[i - 1].x + e[i - 1].d.dx, 1e-12);
    EXPECT_NEAR(e[i].y, e[i - 1].y + e[i - 1].d.dy, 1e-12);
  }
}

TEST(DropTinyLines, EveryContourIsClosedNotOnlyTheFirst) {
  ElementList list = ClosedSquareWithTinyLine(0, 0);
  ElementList second = ClosedSquareWithTinyLine(30, 0);
  // splice moves the nodes and leaves second empty; the list now holds two contours, each with its
  // separator.
  list.Elements.splice(list.Elements.end(), second.Elements);
  DropTinyLines(list);
  std::vector<Element> contour;
  int closed = 0;
  for (const Element& e : list.Elements) {
    if (!e.IsSeparator()) {
      contour.push_back(e);
      continue;
    }
    EXPECT_EQ(contour.size(), 4u);
    // Each contour is measured by itself, since a sum over the whole list could hide which one
    // stayed open.
    if (ContourGap(contour) < 1e-12) ++closed;
    contour.clear();
  }
  EXPECT_EQ(closed, 2);
}

TEST(DropTinyLines, ArcsAfterTheLastLineMoveWithIt) {
  // A square whose last side ends in a quarter arc; the tiny line sits in the first side.
  Path p{0,
         0,
         {{0, 5, 0},
          {0, 0.0005, 0},
          {0, 4.9995, 0},
          {0, 0, 10},
          {0, -8, 0},
          {1, -2, -2, 0, -2},
          {0, 0, -8}}};
  // Move the arc to the end: rotate the steps so the contour ends with the arc.
  std::rotate(p.steps.begin(), p.steps.begin() + 6, p.steps.end());
  // The rotated contour begins with the 8 unit side going down, so its start moves from the origin
  // to (0, 8).
  p.x = 0;
  p.y = 8;
  ElementList list = fixtures::ListOfPaths({p});
  DropTinyLines(list);
  const std::vector<Element> e = ContourElements(list);
  ASSERT_EQ(e.size(), 6u);
  // Without the tiny line the x offsets sum to 5 + 4.9995 - 8 - 2 = -0.0005. Shortening the last
  // line by that much closes the contour, provided the arc behind it shifts along.
  EXPECT_LT(ContourGap(e), 1e-12);
  EXPECT_EQ(e.back().d.type, 1.0);
  EXPECT_NEAR(e.back().x + e.back().d.dx, e.front().x, 1e-12);
  EXPECT_NEAR(e.back().y + e.back().d.dy, e.front().y, 1e-12);
}

TEST(DropTinyLines, AContourOfArcsClosesThroughItsFirstArc) {
  // A lens of two clockwise quarter arcs about different centres with a tiny line between them;
  // once the line is gone the second arc ends 0.0005 beyond the start: the later arc moves
  // whole, the first one takes up the error.
  const Path lens{0, 0, {{-1, 10, 0, 5, -5}, {0, 0.0005, 0}, {-1, -10.0005, 0, -5.0005, 5}}};
  ElementList list = fixtures::ListOfPaths({lens});
  const std::vector<Element> before = ContourElements(list);
  DropTinyLines(list);
  const std::vector<Element> e = ContourElements(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_LT(ContourGap(e), 1e-12);
  // The contour still starts where it did; the second arc keeps its shape.
  EXPECT_EQ(e[0].x, 0.0);
  EXPECT_EQ(e[0].y, 0.0);
  // Without the line the x offsets are 10 and -10.0005, so the first arc's chord has to grow by
  // 0.0005.
  EXPECT_NEAR(e[0].d.dx, 10.0005, 1e-12);
  EXPECT_NEAR(e[1].x, 10.0005, 1e-12);
  // Index 2 before the call is the second arc, because the tiny line was at index 1.
  EXPECT_EQ(e[1].d.dx, before[2].d.dx);
  EXPECT_EQ(e[1].d.cx, before[2].d.cx);
  EXPECT_EQ(e[1].d.cy, before[2].d.cy);
  // The shortened first arc is an arc again: both its ends lie on its circle.
  EXPECT_EQ(e[0].d.type, -1.0);
  // Compares the distances from the centre to the start and to the end. Changing the chord while
  // keeping the old centre offset (5, -5) would make them differ by about 0.00035, so the centre
  // must be fitted again.
  EXPECT_NEAR(std::hypot(e[0].d.cx, e[0].d.cy),
              std::hypot(e[0].d.cx - e[0].d.dx, e[0].d.cy - e[0].d.dy), 1e-9);
}

TEST(DropTinyLines, LargerErrorsStayAndNothingTinyChangesNothing) {
  ElementList untouched = fixtures::ListOfPaths({Path{0, 0, {{0, 10, 0}, {0, 0, 5}}}});
  const std::vector<Element> before = ContourElements(untouched);
  DropTinyLines(untouched);
  ASSERT_EQ(ContourElements(untouched).size(), before.size());

  // An open contour (gap 0.5 once the tiny line is gone) keeps its gap.
  ElementList open = fixtures::ListOfPaths(
      {Path{0, 0, {{0, 10, 0}, {0, 0, 0.0008}, {0, 0, 5}, {0, -10, 0}, {0, 0, -4.5}}}});
  // Dropping 0.0008 changes the gap from 0.5008 to 0.5. That is far more than a removed tiny line
  // can cause, so it is left as a real opening.
  DropTinyLines(open);
  const std::vector<Element> e = ContourElements(open);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_NEAR(ContourGap(e), 0.5, 1e-12);
}

TEST(IntersectSegments, CrossingParallelAndOutside) {
  struct Case {
    const char* name;
    double x1, y1, dx1, dy1, x2, y2, dx2, dy2;
    int result;
    double x, y;
  };
  // The end tolerance lies between 0.0004 and 0.0006, and the point returned is the true crossing,
  // not pulled back to the segment end: x stays 10.0004. The collinear pair overlaps from x = 5 to
  // 10 and still gives 0, so a result of 0 does not mean that the segments share no point.
  const std::vector<Case> cases = {
      {"cross", 0, 0, 10, 0, 5, -5, 0, 10, 1, 5, 0},
      {"shared end", 0, 0, 10, 0, 10, 0, 0, 5, 1, 10, 0},
      {"vertical and slanted", 2, -1, 0, 4, 0, 0, 4, 2, 1, 2, 1},
      {"past an end by 0.0004 (counted twice)", 0, 0, 10, 0, 10.0004, -1, 0, 2, 1, 10.0004, 0},
      {"past an end by 0.0006", 0, 0, 10, 0, 10.0006, -1, 0, 2, 0, 0, 0},
      {"parallel", 0, 0, 10, 0, 0, 1, 10, 0, 0, 0, 0},
      {"both vertical", 0, 0, 0, 10, 1, 0, 0, 10, 0, 0, 0},
      {"collinear", 0, 0, 10, 0, 5, 0, 10, 0, 0, 0, 0},
      {"carrier lines meet outside", 0, 0, 1, 0, 5, 1, 0, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = 0;
    double y = 0;
    EXPECT_EQ(IntersectSegments(c.x1, c.y1, c.dx1, c.dy1, c.x2, c.y2, c.dx2, c.dy2, x, y),
              c.result);
    // The point is checked just for a hit; nothing is required of x and y when the result is 0.
    if (c.result == 1) {
      EXPECT_NEAR(x, c.x, 1e-9);
      EXPECT_NEAR(y, c.y, 1e-9);
    }
  }
}

// The first two arguments are the point, the other four the segment's ends, which may come in
// either order: (10, 0) to (0, 10) spans the same box as (0, 0) to (10, 10). Edges belong to the
// box with a small margin, so 0.000005 outside still passes and 0.001 does not.
TEST(PointInSegmentBox, OutsideOnlyWhenBothEndsLieBeyond) {
  EXPECT_TRUE(PointInSegmentBox(5, 5, 0, 0, 10, 10));
  EXPECT_TRUE(PointInSegmentBox(0, 0, 0, 0, 10, 10));
  EXPECT_TRUE(PointInSegmentBox(-0.000005, 0, 0, 0, 10, 10));
  EXPECT_FALSE(PointInSegmentBox(-0.001, 5, 0, 0, 10, 10));
  EXPECT_FALSE(PointInSegmentBox(11, 5, 0, 0, 10, 10));
  EXPECT_FALSE(PointInSegmentBox(5, 11, 10, 0, 0, 10));
  EXPECT_FALSE(PointInSegmentBox(5, -1, 10, 0, 0, 10));
}

}  // namespace
