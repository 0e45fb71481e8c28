/*
 * Checks the measures taken from encoded drawings (areas, cut length, closing gaps, closed or
 * open) and the area of a triangle from its three sides. Contours are described as paths or
 * written record by record into a stream, the streams become the drawings of a set, and the
 * measures then read that set, mostly through an iterator to its first drawing. In hand-written
 * streams code 7 cuts on and code 8 cuts off; the records between them form one section, and lines
 * outside are positioning moves. Tables of cases share one loop, with the case name traced so that
 * a failure can be told apart.
 */
#include "geometry/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "contour/tolerances.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;
using fixtures::PathStep;

// A polygon of the corners of a w x h rectangle turned about (x, y) by angle.
Path TurnedRectangle(double x, double y, double w, double h, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // Takes (u, v) in the rectangle's own axes, turns it counter-clockwise and then shifts it: (w,
  // 0) lands at (x + w cos, y + w sin). Turning keeps both the area and the counter-clockwise
  // order of the corners.
  auto at = [&](double u, double v) { return std::pair{x + u * c - v * s, y + u * s + v * c}; };
  return fixtures::Polygon({at(0, 0), at(w, 0), at(w, h), at(0, h)});
}

// A full circle of radius r as a single arc of sweep 2*pi starting at its leftmost point.
Path OneArcCircle(double cx, double cy, double r, int type) {
  // The step holds type, end delta and centre delta. The zero end delta makes the arc end where it
  // starts, and the centre lies r to the right of the start.
  return Path{cx - r, cy, {{type, 0, 0, r, 0}}};
}

// A 10 x 10 square with a clockwise half-circle notch of radius 2 in its bottom side.
Path NotchedSquare() {
  // The arc runs from (3, 0) to (7, 0) about (5, 0). Going clockwise it passes over (5, 2), inside
  // the square, so it takes away half a circle of radius 2, which is 2*pi.
  return Path{0, 0, {{0, 3, 0}, {-1, 4, 0, 2, 0}, {0, 3, 0}, {0, 0, 10}, {0, -10, 0}, {0, 0, -10}}};
}

// All the contours go into one stream, so the set holds a single drawing and Begin() covers them
// all.
VykresSet SetOf(const std::vector<Path>& contours) {
  return fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)});
}

// Gross is the area inside the outline and net is that area less the holes. Both come out positive
// whichever way a lone contour runs. Cases with holes list them before the outline, so the outline
// has to be found even though it comes last.
TEST(ContourAreas, TableOfShapes) {
  struct Case {
    const char* name;
    std::vector<Path> contours;
    double gross;
    double net;
  };
  const std::vector<Case> cases = {
      {"rectangle ccw", {fixtures::Rectangle(0, 0, 10, 5)}, 50, 50},
      {"rectangle cw", {fixtures::RectangleClockwise(0, 0, 10, 5)}, 50, 50},
      {"rectangle away from origin", {fixtures::Rectangle(300, -200, 10, 5)}, 50, 50},
      {"rectangle turned 30 degrees", {TurnedRectangle(7, 3, 100, 50, kPi / 6)}, 5000, 5000},
      {"L shape", {fixtures::LShape(0, 0, 10, 8, 3)}, 10 * 8 - 7 * 5, 10 * 8 - 7 * 5},
      // The fan's first vector points into the lower half-plane.
      {"diamond counter-clockwise from its left corner",
       {fixtures::Polygon({{0, 0}, {10, -10}, {20, 0}, {10, 10}})},
       200,
       200},
      {"diamond clockwise from its left corner",
       {fixtures::Polygon({{0, 0}, {10, 10}, {20, 0}, {10, -10}})},
       200,
       200},
      {"square with a 2 x 2 hole cut first",
       {fixtures::RectangleClockwise(4, 4, 2, 2), fixtures::Rectangle(0, 0, 10, 10)},
       100,
       96},
      {"one-arc circle ccw", {OneArcCircle(0, 0, 5, 1)}, 25 * kPi, 25 * kPi},
      {"one-arc circle cw", {OneArcCircle(0, 0, 5, -1)}, 25 * kPi, 25 * kPi},
      {"circle of two half arcs", {fixtures::Circle(2, 3, 5)}, 25 * kPi, 25 * kPi},
      {"clockwise circle of two half arcs",
       {fixtures::CircleClockwise(2, 3, 5)},
       25 * kPi,
       25 * kPi},
      {"square with a circular hole",
       {fixtures::CircleClockwise(5, 5, 2), fixtures::Rectangle(0, 0, 10, 10)},
       100,
       100 - 4 * kPi},
      {"two holes",
       {fixtures::CircleClockwise(3, 3, 1), fixtures::RectangleClockwise(6, 6, 2, 3),
        fixtures::Rectangle(0, 0, 10, 10)},
       100,
       100 - kPi - 6},
      {"square with a clockwise half-circle notch",
       {NotchedSquare()},
       100 - 2 * kPi,
       100 - 2 * kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet set = SetOf(c.contours);
    // No case expects -1, so an output that is left unwritten fails the checks below.
    double gross = -1;
    double net = -1;
    const double result = ContourAreas(set, gross, net);
    EXPECT_NEAR(gross, c.gross, 1e-6);
    EXPECT_NEAR(net, c.net, 1e-6);
    // Compared exactly, because the return value has to be the very number stored in net.
    EXPECT_EQ(result, net);
  }
}

TEST(ContourAreas, EmptySetAndDrawingWithoutSections) {
  VykresSet empty;
  double gross = -1;
  double net = -1;
  EXPECT_EQ(ContourAreas(empty, gross, net), 0.0);
  EXPECT_EQ(gross, 0.0);
  EXPECT_EQ(net, 0.0);

  fixtures::StreamWriter w;
  // A head and a line with no cut on before it: the drawing has a record but no section, so
  // nothing encloses an area.
  w.Head(5, 5).Line(10, 0);
  VykresSet moves_only = fixtures::SetOfStreams({w.bytes()});
  EXPECT_EQ(ContourAreas(moves_only, gross, net), 0.0);
  EXPECT_EQ(gross, 0.0);
}

TEST(ContourAreas, TruncatedArcIsNotReadPastTheStream) {
  fixtures::StreamWriter w;
  // An arc takes four operands, the end delta and the centre delta, but only the first two are
  // written. The two whole lines run (0, 0), (10, 0), (10, 5), and closing them back to the start
  // gives 10 * 5 / 2 = 25.
  w.Head(0, 0).Code(7).Line(10, 0).Line(0, 5).Code(1).Real(-10).Real(0);  // operands cut short
  VykresSet set = fixtures::SetOfStreams({w.bytes()});
  double gross = 0;
  double net = 0;
  (void)ContourAreas(set, gross, net);
  EXPECT_NEAR(gross, 25.0, 1e-9);  // the triangle of the two whole lines
}

TEST(ComputeCutLength, SectionsMovesAndPierces) {
  // Two 3 x 4 rectangles, each reached by a positioning move of length 5.
  std::vector<Path> two = {fixtures::Rectangle(3, 4, 3, 4), fixtures::Rectangle(6, 8, 3, 4)};
  VykresSet set = SetOf(two);
  double other = -1;
  std::int32_t pierces = -1;
  // Each perimeter is 2 * (3 + 4) = 14, together 28. The second move starts at (3, 4), where the
  // first rectangle closed, so it is again 5 long and the moves add up to 10.
  EXPECT_NEAR(ComputeCutLength(set, set.Begin(), set.Begin(), other, pierces), 28.0, 1e-12);
  EXPECT_NEAR(other, 10.0, 1e-12);
  EXPECT_EQ(pierces, 2);
}

TEST(ComputeCutLength, ArcsAndDrawingRangeInclusive) {
  VykresSet set =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Circle(0, 0, 2)}),
                              fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 1, 1)}),
                              fixtures::StreamOfPaths({OneArcCircle(9, 9, 1, -1)})});
  double other = 0;
  std::int32_t pierces = 0;
  const auto first = set.Begin();
  const auto second = std::next(first);
  const auto third = std::next(second);
  EXPECT_NEAR(ComputeCutLength(set, first, first, other, pierces), 4 * kPi, 1e-12);
  EXPECT_EQ(pierces, 1);
  // The outputs are set afresh by each call: two pierces here, not three with the one from the
  // call before. Both ends of the range count, the square giving 4 and the circle 2*pi.
  EXPECT_NEAR(ComputeCutLength(set, second, third, other, pierces), 4 + 2 * kPi, 1e-12);
  EXPECT_EQ(pierces, 2);
  EXPECT_NEAR(ComputeCutLength(set, first, third, other, pierces), 4 + 6 * kPi, 1e-12);
  EXPECT_EQ(pierces, 3);

  VykresSet empty;
  // Stale values, to show that an empty set still writes zeros to both outputs.
  other = 7;
  pierces = 7;
  EXPECT_EQ(ComputeCutLength(empty, empty.Begin(), empty.Begin(), other, pierces), 0.0);
  EXPECT_EQ(other, 0.0);
  EXPECT_EQ(pierces, 0);
}

// A rectangle whose last side stops short of the start by gap.
Path OpenRectangle(double x, double y, double gap) {
  // The last side ends at (x, y + gap), so the distance back to the start is exactly the gap. With
  // gap 0.4 it runs -4.6 instead of -5.
  return Path{x, y, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -5 + gap}}};
}

// The search goes on past a gap of 0.4 but stops at 5 without looking at the 7 after it. The
// result is therefore the largest gap only while the gaps stay small; beyond that it just tells
// that the drawing is wide open.
TEST(MaxClosingGap, LargestGapAndEarlyReturn) {
  struct Case {
    const char* name;
    std::vector<double> gaps;
    double expected;
  };
  const std::vector<Case> cases = {
      {"closed", {0.0}, 0.0},
      {"0.4 then 3", {0.4, 3.0}, 3.0},
      {"3 then 0.4", {3.0, 0.4}, 3.0},
      {"0.4 then 0.7", {0.4, 0.7}, 0.7},
      {"5 returned before 7 is read", {5.0, 7.0}, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Path> contours;
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      // The rectangles are 10 wide and set 20 apart, so neighbouring contours never touch.
      contours.push_back(OpenRectangle(20.0 * static_cast<double>(i), 0, c.gaps[i]));
    }
    VykresSet set = SetOf(contours);
    EXPECT_NEAR(MaxClosingGap(set, set.Begin()), c.expected, 1e-12);
  }
  fixtures::StreamWriter w;
  w.Head(1, 1);
  VykresSet no_sections = fixtures::SetOfStreams({w.bytes()});
  EXPECT_EQ(MaxClosingGap(no_sections, no_sections.Begin()), 0.0);
}

TEST(MaxClosingGap, SectionWithoutCutOffEndsAtStreamEnd) {
  fixtures::StreamWriter w;
  // The end of the stream finishes the section at (10, 5), which lies sqrt(125) from its start at
  // (0, 0).
  w.Head(0, 0).Code(7).Line(10, 0).Line(0, 5);  // never cut off
  VykresSet set = fixtures::SetOfStreams({w.bytes()});
  EXPECT_NEAR(MaxClosingGap(set, set.Begin()), std::sqrt(125.0), 1e-12);
  EXPECT_FALSE(IsDrawingClosed(set, set.Begin()));
}

// Three checks of different strictness on the same gaps. IsDrawingClosed wants every section
// within 1, the limit included. The other two want just one fitting section: HasClosedSection
// already refuses 0.005, while HasNearlyClosedSection takes 0.005 and refuses 0.5. The mixed cases
// come in both orders, so neither the first nor the last section may decide alone.
TEST(IsDrawingClosed, EverySectionWithinOne) {
  struct Case {
    const char* name;
    std::vector<double> gaps;
    bool closed;
    bool has_closed;
    bool has_nearly_closed;
  };
  const std::vector<Case> cases = {
      {"closed", {0.0}, true, true, true},
      {"open by 0.5", {0.5}, true, false, false},
      {"open by 0.005", {0.005}, true, false, true},
      {"open by exactly 1", {1.0}, true, false, false},
      {"open by 1.5", {1.5}, false, false, false},
      {"closed then open by 2", {0.0, 2.0}, false, true, true},
      {"open by 2 then closed", {2.0, 0.0}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Path> contours;
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      contours.push_back(OpenRectangle(20.0 * static_cast<double>(i), 0, c.gaps[i]));
    }
    VykresSet set = SetOf(contours);
    EXPECT_EQ(IsDrawingClosed(set, set.Begin()), c.closed);
    EXPECT_EQ(HasClosedSection(set, set.Begin()), c.has_closed);
    EXPECT_EQ(HasNearlyClosedSection(set, set.Begin()), c.has_nearly_closed);
  }
}

TEST(IsDrawingClosed, RecordsBeforeTheFirstCutOnAreIgnored) {
  fixtures::StreamWriter w;
  // The section starts at (50, 50), where the move ended, and goes 10 out and back. Measured from
  // the head at (0, 0) it would look open by about 70.
  w.Head(0, 0).Line(50, 50).Code(8).Code(7).Line(10, 0).Line(-10, 0).Code(8);
  VykresSet set = fixtures::SetOfStreams({w.bytes()});
  EXPECT_TRUE(IsDrawingClosed(set, set.Begin()));
}

TEST(IsDrawingClosed, ACutOnInsideASectionGoesOnWithIt) {
  // Open by 5 up to the second cut on, closed after it: one contour, open by 5.
  fixtures::StreamWriter w;
  // The last two lines go 3 out and 3 back, so the contour ends at (10, 5) again, sqrt(125) from
  // its start at (0, 0).
  w.Head(0, 0).Code(7).Line(10, 0).Line(0, 5).Code(7).Line(3, 0).Line(-3, 0).Code(8);
  VykresSet set = fixtures::SetOfStreams({w.bytes()});
  EXPECT_FALSE(IsDrawingClosed(set, set.Begin()));
  EXPECT_NEAR(MaxClosingGap(set, set.Begin()), std::sqrt(125.0), 1e-12);
}

TEST(TriangleArea, HeronAndDegenerateTriangles) {
  // Half the perimeter is 6, and 6 * 3 * 2 * 1 = 36 has the root 6.
  EXPECT_NEAR(TriangleArea(3, 4, 5), 6.0, 1e-12);
  EXPECT_NEAR(TriangleArea(2, 2, 2), std::sqrt(3.0), 1e-12);
  EXPECT_EQ(TriangleArea(1, 2, 3), 0.0);
  // Sides that cannot meet make the product under the root negative: 3.5 * 2.5 * 2.5 * -1.5. The
  // answer has to be 0, not NaN.
  EXPECT_EQ(TriangleArea(1, 1, 5), 0.0);
  EXPECT_EQ(TriangleArea(0, 0, 0), 0.0);
}

}  // namespace

namespace {

// Contours whose outline runs past its start, and one drawn past it off its outline. A contour
// that runs on over its own outline is closed and has the area of the outline it closes, while
// its cut length is the whole cut, the overburn included.
TEST(ContourMeasures, ContoursThatRunPastTheirStartMeasureTheirClosedOutline) {
  using fixtures::RunPastStart;
  struct Case {
    const char* name;
    std::vector<Path> contours;
    bool closed;
    double gross;  // NaN: not measured
    double net;
    double cut;
  };
  const double nan = std::nan("");
  // Both circles of the ring cut once round. Running on by an angle adds radius times angle: 1
  // radian on radius 20 adds 20, and 0.3 on both circles adds 0.3 * (20 + 8).
  const double ring_cut = 2 * kPi * 20 + 2 * kPi * 8;
  const std::vector<Case> cases = {
      {"ring of one-arc circles, outline 1 radian past",
       {OneArcCircle(20, 20, 8, -1), RunPastStart(OneArcCircle(20, 20, 20, 1), 1.0)},
       true,
       kPi * 400,
       kPi * 336,
       ring_cut + 20},
      {"ring of half arcs, outline 1 radian past",
       {fixtures::CircleClockwise(20, 20, 8), RunPastStart(fixtures::Circle(20, 20, 20), 1.0)},
       true,
       kPi * 400,
       kPi * 336,
       ring_cut + 20},
      {"ring of half arcs, both contours 0.3 past",
       {RunPastStart(fixtures::CircleClockwise(20, 20, 8), 0.3),
        RunPastStart(fixtures::Circle(20, 20, 20), 0.3)},
       true,
       kPi * 400,
       kPi * 336,
       ring_cut + 0.3 * 28},
      {"disc of half arcs, half a circle past",
       {RunPastStart(fixtures::Circle(0, 0, 10), kPi)},
       true,
       kPi * 100,
       kPi * 100,
       3 * kPi * 10},
      {"rectangle run on along its first side",
       {Path{0, 0, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -5}, {0, 4, 0}}}},
       true,
       50,
       50,
       34},
      {"rectangle cut 3 times round",
       {Path{0,
             0,
             {{0, 100, 0},
              {0, 0, 60},
              {0, -100, 0},
              {0, 0, -60},
              {0, 100, 0},
              {0, 0, 60},
              {0, -100, 0},
              {0, 0, -60},
              {0, 100, 0},
              {0, 0, 60},
              {0, -100, 0},
              {0, 0, -60}}}},
       true,
       6000,
       6000,
       960},
      {"disc of two full-circle arcs, a hole cut twice round in it",
       {Path{-5, 0, {{-1, 0, 0, 5, 0}, {-1, 0, 0, 5, 0}}},
        Path{-20, 0, {{1, 0, 0, 20, 0}, {1, 0, 0, 20, 0}}}},
       true,
       kPi * 400,
       kPi * 375,
       4 * kPi * 25},
      {"rectangle after a line of no length, run on along its first side",
       {Path{0, 0, {{0, 0, 0}, {0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -5}, {0, 4, 0}}}},
       true,
       50,
       50,
       34},
      {"rectangle whose last side runs 2 past its start",
       {Path{0, 0, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -7}}}},
       false,
       nan,
       nan,
       32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet set = SetOf(c.contours);
    EXPECT_EQ(IsDrawingClosed(set, set.Begin()), c.closed);
    if (c.closed) {
      // The gap is judged against the closed outline and not the bare end point: the rectangle run
      // on along its first side ends 4 from its start and still counts as closed.
      EXPECT_LT(MaxClosingGap(set, set.Begin()), 1e-6);
    }
    double gross = 0.0;
    double net = 0.0;
    (void)ContourAreas(set, gross, net);
    // NaN compares unequal to everything, itself included, so the unmeasured case has to be
    // skipped with isnan.
    if (!std::isnan(c.gross)) {
      EXPECT_NEAR(gross, c.gross, 1e-6);
      EXPECT_NEAR(net, c.net, 1e-6);
    }
    double other = 0.0;
    std::int32_t pierces = 0;
    // Checked for the open case too: its sides 10 + 5 + 10 + 7 give 32. Overlapping cuts count in
    // full, so the rectangle of perimeter 320 cut three times round gives 960.
    EXPECT_NEAR(ComputeCutLength(set, set.Begin(), set.Begin(), other, pierces), c.cut, 1e-6);
  }
}

}  // namespace
