/*
 * Checks the geometry questions and clean-up steps of ElementList, and the functions
 * FindStrayPoints and PathStartOffset, against small contours whose answers can be worked out by
 * hand. A contour is written as a start point plus relative steps; the fixtures turn it into an
 * element list in which a separator ends the contour, and Contour strips that separator where a
 * single bare outline is wanted. The shape questions are tested by tables that a loop walks
 * through, with SCOPED_TRACE naming the failing case. The clean-up tests change a list in place
 * and then count its elements or read their coordinates, so the order of calls on one list
 * matters. Tests that need an inside first ask OutlineSide which kerf side means it.
 */
#include "contour/shape_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/tolerances.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "geometry/cleanup.h"

namespace {

using fixtures::Path;
using fixtures::PathStep;

// The list of one contour without its separator.
ElementList Contour(const Path& p) {
  // ListOfPaths puts a separator after the path, so with one path the last element is that
  // separator and can be popped without looking.
  ElementList list = fixtures::ListOfPaths({p});
  list.Elements.pop_back();
  return list;
}

// The pairs are relative moves, not points, and nothing closes the contour: a closed one needs
// deltas that add up to zero, as in {10, 0}, {-5, 5}, {-5, -5}. Each step gets type 0, a straight
// line.
Path Lines(double x, double y, const std::vector<std::pair<double, double>>& deltas, int side = 0) {
  Path p{x, y, {}, side};
  for (const auto& [dx, dy] : deltas) p.steps.push_back({0, dx, dy});
  return p;
}

// Rotates the deltas and the arc centre offsets by an angle in radians, counter-clockwise, about
// the contour's start point, which stays where it is. The step type is kept because a rotation
// does not change the direction in which an arc runs.
Path Turned(const Path& p, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  Path out{p.x, p.y, {}, p.side};
  for (PathStep st : p.steps) {
    out.steps.push_back({st.type, st.dx * c - st.dy * s, st.dx * s + st.dy * c,
                         st.cx * c - st.cy * s, st.cx * s + st.cy * c});
  }
  return out;
}

// Corner i lies at the angle 2 * pi * i / n around the origin, so the first is (r, 0) and the
// corners run counter-clockwise.
Path RegularPolygon(int n, double r) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return fixtures::Polygon(pts);
}

// A circle of four counter-clockwise quarter arcs starting at its rightmost point.
Path QuarterArcCircle(double cx, double cy, double r, int side = 0) {
  // A step is type, dx, dy and then the centre relative to the start of the arc. With centre (3,
  // -2) and radius 2 the path starts at (5, -2); the first step (-2, 2) ends at (3, 0), and its
  // centre offset (-2, 0) leads back to (3, -2).
  return Path{
      cx + r, cy, {{1, -r, r, -r, 0}, {1, -r, -r, 0, -r}, {1, r, -r, r, 0}, {1, r, r, 0, r}}, side};
}

// A 10 x 5 rectangle with corners rounded by quarter arcs of radius 1.
Path RoundedRectangle() {
  // Starts at (1, 0), behind the rounded corner at the origin. The 8 long side ends at (9, 0), the
  // first arc turns around (9, 1) to (10, 1), and the last arc ends at (1, 0) again. Lines have
  // the even positions and arcs the odd ones, which the mirror test relies on when it picks
  // position 1 as an arc.
  return Path{1,
              0,
              {{0, 8, 0},
               {1, 1, 1, 0, 1},
               {0, 0, 3},
               {1, -1, 1, -1, 0},
               {0, -8, 0},
               {1, -1, -1, 0, -1},
               {0, 0, -3},
               {1, 1, -1, 1, 0}}};
}

// The two questions differ in two ways. IsRectangle accepts a slanted parallelogram but not a list
// that still has its separator; IsRightRectangle accepts the separator but wants right angles. The
// table holds both shapes with and without separator, so that neither rule can be swapped for the
// other unnoticed.
TEST(ShapeTests, RectangleTests) {
  struct Case {
    const char* name;
    ElementList list;
    bool rectangle;
    bool right_rectangle;
  };
  ElementList with_separator = fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 10, 5)});
  ElementList parallelogram_sep =
      fixtures::ListOfPaths({Lines(0, 0, {{10, 0}, {2, 5}, {-10, 0}, {-2, -5}})});
  // The four deltas are those of a 10 x 5 rectangle. Only the type of the second step tells that
  // this side is a half circle, bulging out to x = 12.5, so a test of the deltas alone would
  // accept it.
  ElementList with_arc =
      Contour(Path{0, 0, {{0, 10, 0}, {1, 0, 5, 0, 2.5}, {0, -10, 0}, {0, 0, -5}}});
  std::vector<Case> cases;
  cases.push_back({"rectangle", Contour(fixtures::Rectangle(0, 0, 10, 5)), true, true});
  cases.push_back({"rectangle and separator", with_separator, false, true});
  cases.push_back(
      {"parallelogram", Contour(Lines(0, 0, {{10, 0}, {2, 5}, {-10, 0}, {-2, -5}})), true, false});
  cases.push_back({"parallelogram and separator", parallelogram_sep, false, false});
  // After the turn no side is parallel to an axis, so an answer that looked for deltas with a zero
  // part would fail here. The clockwise case adds the opposite running direction.
  cases.push_back({"turned by 30 degrees",
                   Contour(Turned(fixtures::Rectangle(3, 4, 10, 5), kPi / 6)), true, true});
  cases.push_back({"turned by 30 degrees, clockwise",
                   Contour(Turned(fixtures::RectangleClockwise(3, 4, 10, 5), kPi / 6)), true,
                   true});
  cases.push_back({"side made of an arc", with_arc, false, false});
  cases.push_back({"triangle", Contour(Lines(0, 0, {{10, 0}, {-5, 5}, {-5, -5}})), false, false});
  cases.push_back({"pentagon", Contour(RegularPolygon(5, 3)), false, false});
  cases.push_back({"empty", ElementList(), false, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.list.IsRectangle(), c.rectangle);
    EXPECT_EQ(c.list.IsRightRectangle(), c.right_rectangle);
  }
}

TEST(ShapeTests, CircleTest) {
  struct Case {
    const char* name;
    Path contour;
    double tolerance;
    bool circle;
  };
  // The tolerance decides the square: its sides come within 2 of the centre and its corners lie
  // 2.83 away, a difference of 0.83 that is above 0.1 and below 0.9. The last two shapes fit a
  // circle in their bounding box and in the start points of their elements. The pentagon's corners
  // lie 40 from (50, 50), but the middle of its side from (10, 50) to (50, 10) lies only 28.3
  // away. The V under the half disc likewise comes within 35.4 of a centre whose radius is 50.
  const std::vector<Case> cases = {
      {"four quarter arcs", QuarterArcCircle(3, -2, 2), 0.1, true},
      {"4 x 4 square", fixtures::Rectangle(0, 0, 4, 4), 0.1, false},
      {"4 x 4 square with a loose tolerance", fixtures::Rectangle(0, 0, 4, 4), 0.9, true},
      {"30-gon", RegularPolygon(30, 10), 0.5, true},
      {"10 x 5 rectangle", fixtures::Rectangle(0, 0, 10, 5), 0.1, false},
      // Every element starts on the circle; the middles of the sides do not lie on it.
      {"pentagon with its corners on a circle",
       fixtures::Polygon(
           {{90, 50}, {78.2842712474619, 78.2842712474619}, {50, 90}, {10, 50}, {50, 10}}),
       80.0 / 50.0, false},
      {"half disc on a right-angled V",
       Path{100, 50, {{1, -100, 0, -50, 0}, {0, 50, -50}, {0, 50, 50}}}, 100.0 / 50.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementList list = Contour(c.contour);
    // The bounds are brought up to date before IsCircle is asked, for the empty list below as
    // well.
    list.ComputeBounds(0);
    EXPECT_EQ(list.IsCircle(c.tolerance), c.circle);
  }
  ElementList empty;
  empty.ComputeBounds(0);
  EXPECT_FALSE(empty.IsCircle(0.1));
}

TEST(ShapeTests, PointSymmetry) {
  struct Case {
    const char* name;
    Path contour;
    bool symmetric;
    std::int32_t four_longest;
  };
  // A half turn that maps the contour onto itself is not enough for a true result: the slanted
  // shape with sides of 10 and 5 has that property and still gives false. The circle made of arcs
  // gives false too, as it has no straight line to offer. The second result is 1 for the square
  // alone and 0 elsewhere, also where the answer is false.
  const std::vector<Case> cases = {
      {"10 x 5 rectangle", fixtures::Rectangle(0, 0, 10, 5), true, 0},
      {"turned rectangle", Turned(fixtures::Rectangle(0, 0, 10, 5), 0.4), true, 0},
      {"square", fixtures::Rectangle(0, 0, 7, 7), true, 1},
      {"L-shaped hexagon", fixtures::LShape(0, 0, 10, 8, 3), false, 0},
      {"rhombus", Lines(0, 0, {{10, 0}, {3, 4}, {-10, 0}, {-3, -4}}), false, 0},
      {"regular octagon: eight axes give a defined 0", RegularPolygon(8, 5), true, 0},
      {"regular 12-gon", RegularPolygon(12, 5), true, 0},
      {"rounded rectangle", RoundedRectangle(), true, 0},
      {"circle of arcs only: no axis line", QuarterArcCircle(0, 0, 2), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElementList list = Contour(c.contour);
    // No case expects -7, so a call that returned without writing its second result would be
    // noticed.
    std::int32_t four = -7;
    EXPECT_EQ(list.IsPointSymmetric(four), c.symmetric);
    EXPECT_EQ(four, c.four_longest);
  }
}

TEST(ShapeTests, MirrorSymmetryAtAnElement) {
  struct Case {
    const char* name;
    Path contour;
    int position;
    bool symmetric;
  };
  // The position selects the element whose middle the mirror axis passes through. In the rounded
  // rectangle the arc at position 1 lies between lines of 8 and 3, which a mirror there would have
  // to swap, so the answer is false. The triangle's two slanted sides have equal length and swap
  // across the middle of the base.
  const std::vector<Case> cases = {
      {"rectangle at its first side", fixtures::Rectangle(0, 0, 10, 5), 0, true},
      {"rectangle at its second side", fixtures::Rectangle(0, 0, 10, 5), 1, true},
      {"isosceles triangle at its base", Lines(0, 0, {{10, 0}, {-5, 7}, {-5, -7}}), 0, true},
      {"rhombus at a side", Lines(0, 0, {{10, 0}, {3, 4}, {-10, 0}, {-3, -4}}), 0, false},
      {"L shape at its long side", fixtures::LShape(0, 0, 10, 8, 3), 0, false},
      {"rounded rectangle at an arc", RoundedRectangle(), 1, false},
      {"quarter-arc circle at an arc", QuarterArcCircle(0, 0, 2), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElementList list = Contour(c.contour);
    EXPECT_EQ(list.IsMirrorSymmetricAt(std::next(list.Elements.cbegin(), c.position)), c.symmetric);
  }
}

// A contour that runs counter-clockwise agrees with side -1 and a clockwise one with side 1. A
// contour that encloses nothing, because its ends lie apart or it is a single line, agrees with
// neither.
TEST(ShapeTests, KerfSideAgainstTurning) {
  struct Case {
    const char* name;
    Path contour;
    bool plus_consistent;
    bool minus_consistent;
  };
  // A full circle is one arc with a zero delta, since it ends where it starts. Corner turns cannot
  // give its direction, so the sign of the step type has to: 1 runs counter-clockwise and -1
  // clockwise.
  const std::vector<Case> cases = {
      {"counter-clockwise square", fixtures::Rectangle(0, 0, 5, 5), false, true},
      {"clockwise square", fixtures::RectangleClockwise(0, 0, 5, 5), true, false},
      {"counter-clockwise L", fixtures::LShape(0, 0, 10, 8, 3), false, true},
      {"counter-clockwise circle of arcs", QuarterArcCircle(0, 0, 3), false, true},
      {"counter-clockwise full circle", Path{-5, 0, {{1, 0, 0, 5, 0}}}, false, true},
      {"clockwise full circle", Path{-5, 0, {{-1, 0, 0, 5, 0}}}, true, false},
      {"open, ends 250 apart", Lines(0, 0, {{100, 0}, {150, 0}}), false, false},
      {"a single line", Lines(0, 0, {{10, 0}}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int side : {1, -1}) {
      Path p = c.contour;
      p.side = side;
      ElementList list = fixtures::ListOfPaths({fixtures::Rectangle(50, 50, 1, 1), p});
      // The first contour is a square whose own sides are 0: only the second one counts.
      const auto second = std::next(list.Elements.cbegin(), 5);
      EXPECT_EQ(list.IsKerfSideConsistent(second),
                side == 1 ? c.plus_consistent : c.minus_consistent)
          << "side " << side;
    }
  }
  ElementList no_side = Contour(fixtures::Rectangle(0, 0, 5, 5));
  // Side 0 asks for no kerf at all, so there is nothing for the running direction to contradict.
  EXPECT_TRUE(no_side.IsKerfSideConsistent(no_side.Elements.cbegin()));
}

// Copies the elements so that they can be read by index. The copy does not follow later changes
// and has to be taken after the step under test.
std::vector<Element> Items(const ElementList& list) {
  return std::vector<Element>(list.Elements.begin(), list.Elements.end());
}

TEST(MergeCollinear, LinesArcsAndSeparators) {
  // (5, 0) then (5, 0) of one side: one line.
  ElementList same = Contour(Lines(0, 0, {{5, 0}, {5, 0}, {0, 3}}));
  same.MergeCollinear();
  ASSERT_EQ(same.Size(), 2);
  EXPECT_DOUBLE_EQ(same.Elements.front().d.dx, 10.0);

  ElementList sides = Contour(Lines(0, 0, {{5, 0}, {5, 0}}));
  // The two lines continue each other exactly; the different side is all that keeps them apart.
  sides.Elements.back().Side = 1;
  sides.MergeCollinear();
  EXPECT_EQ(sides.Size(), 2);

  ElementList halves = Contour(fixtures::Circle(0, 0, 4));
  halves.MergeCollinear();
  ASSERT_EQ(halves.Size(), 1);
  // The arcs of one circle join into a single full turn, whose end must be exactly its start. The
  // comparison is exact because a tiny remainder would describe a very short arc instead of a
  // circle.
  EXPECT_EQ(halves.Elements.front().d.dx, 0.0);
  EXPECT_EQ(halves.Elements.front().d.dy, 0.0);

  ElementList quarters = Contour(QuarterArcCircle(0, 0, 3));
  // Without the last quarter the arcs cover three quarters of the circle, so the merged sweep is 3
  // * pi / 2 and the delta is not zero.
  quarters.Elements.pop_back();
  quarters.MergeCollinear();
  ASSERT_EQ(quarters.Size(), 1);
  ElementDelta d = quarters.Elements.front().d;
  EXPECT_NEAR(ArcSweepAngle(d), 1.5 * kPi, 1e-9);

  // Two contours whose lines would continue each other across the separator.
  ElementList two = fixtures::ListOfPaths({Lines(0, 0, {{5, 0}}), Lines(5, 0, {{5, 0}})});
  two.MergeCollinear();
  // Two lines and two separators: the separator ends a run even where the coordinates continue.
  EXPECT_EQ(two.Size(), 4);

  // Lines of almost no length go; a square of eight half sides becomes four sides.
  ElementList eight = Contour(
      Lines(0, 0, {{5, 0}, {5, 0}, {0, 5}, {0, 0.000001}, {0, 5}, {-10, 0}, {0, -5}, {0, -5}}));
  // The groups along the outline have 2, 3, 1 and 2 elements, eight in all, and each group becomes
  // one side.
  eight.MergeCollinear();
  EXPECT_EQ(eight.Size(), 4);
  // Opposite lines are never merged.
  ElementList spike = Contour(Lines(0, 0, {{5, 0}, {-2, 0}}));
  // Adding up (5, 0) and (-2, 0) would give one line of length 3 and lose the tip at x = 5.
  spike.MergeCollinear();
  EXPECT_EQ(spike.Size(), 2);
}

TEST(MergeCollinear, RunsFlagsAndChamfers) {
  // Directions 0, 0.06 and 0.12: with 0.1 the second joins the first line, the third does not
  // (it is compared with the run's first direction).
  auto dir = [](double a) { return std::pair{std::cos(a), std::sin(a)}; };
  ElementList run = Contour(Lines(0, 0, {dir(0.0), dir(0.06), dir(0.12)}));
  // Measured against its neighbour the third line would be only 0.06 off and would join, and a
  // gentle curve of short lines could then collapse into one straight line.
  run.MergeCollinearLines(0.1);
  EXPECT_EQ(run.Size(), 2);

  ElementList flags = Contour(Lines(0, 0, {{5, 0}, {5, 0}, {0, 5}}));
  // Flag 2 on the first line blocks the merge. The same list is used again with flag 1, so the
  // first call must also have left its three elements as they were.
  flags.Elements.front().Flag = 2;
  flags.MergeJoinedElements();
  EXPECT_EQ(flags.Size(), 3);
  flags.Elements.front().Flag = 1;
  flags.MergeJoinedElements();
  EXPECT_EQ(flags.Size(), 2);

  ElementList chamfer = Contour(Lines(0, 0, {{10, 0}, {1, 1}, {0, 10}}));
  // The 1 x 1 chamfer goes and its neighbours are lengthened until they meet in the corner (11,
  // 0). The end of the contour stays at (11, 11): the last line now starts at y = 0 instead of 1
  // and is 11 long instead of 10.
  chamfer.RemoveChamfers();
  const std::vector<Element> e = Items(chamfer);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NEAR(e[0].d.dx, 11.0, 1e-12);
  EXPECT_NEAR(e[1].x, 11.0, 1e-12);
  EXPECT_NEAR(e[1].y, 0.0, 1e-12);
  EXPECT_NEAR(e[1].d.dy, 11.0, 1e-12);

  ElementList too_long = Contour(Lines(0, 0, {{10, 0}, {4, 4}, {0, 10}}));
  // This slanted line is about 5.7 long, against 1.4 above, and counts as a real side.
  too_long.RemoveChamfers();
  EXPECT_EQ(too_long.Size(), 3);
}

TEST(CloseTinyGaps, ClosesSmallGapsAndReportsWhetherAllHadOne) {
  // The last side stops short by the gap plus the stub, and a stub is then added as a line of its
  // own. Either way the end of the contour lies exactly the gap above its start.
  auto short_square = [](double x, double gap, double stub) {
    Path p = Lines(x, 0, {{10, 0}, {0, 10}, {-10, 0}, {0, -(10 - gap - stub)}});
    if (stub > 0) p.steps.push_back({0, 0, -stub});
    return p;
  };
  // The deltas of a closed contour add up to zero, so the length of their sum is the gap between
  // end and start. A value is stored at each separator, so the list must end with one for its last
  // contour to be measured.
  auto gaps = [](const ElementList& list) {
    std::vector<double> out;
    double sx = 0;
    double sy = 0;
    for (const Element& e : list.Elements) {
      if (e.IsSeparator()) {
        out.push_back(std::hypot(sx, sy));
        sx = sy = 0;
      } else {
        sx += e.d.dx;
        sy += e.d.dy;
      }
    }
    return out;
  };
  ElementList both = fixtures::ListOfPaths({short_square(0, 0.004, 0), short_square(20, 0.009, 0)});
  EXPECT_TRUE(both.CloseTinyGaps());
  for (double g : gaps(both)) EXPECT_LT(g, 1e-12);

  ElementList one_closed =
      fixtures::ListOfPaths({short_square(0, 0.004, 0), fixtures::Rectangle(20, 0, 3, 3)});
  // One contour without a gap makes the result false, yet the gap of the other is closed all the
  // same. A false result therefore does not mean an unchanged list.
  EXPECT_FALSE(one_closed.CloseTinyGaps());
  EXPECT_LT(gaps(one_closed)[0], 1e-12);

  ElementList stub = fixtures::ListOfPaths({short_square(0, 0.004, 0.005)});
  EXPECT_TRUE(stub.CloseTinyGaps());
  // With a last line of only 0.005 the result is true although the gap of 0.004 stays open, so
  // true tells that a gap was found and not that it is gone.
  EXPECT_NEAR(gaps(stub)[0], 0.004, 1e-12);

  ElementList wide = fixtures::ListOfPaths({short_square(0, 0.02, 0)});
  // The limit lies between 0.009, which is closed above, and 0.02, which is left alone.
  EXPECT_FALSE(wide.CloseTinyGaps());
  EXPECT_NEAR(gaps(wide)[0], 0.02, 1e-12);
}

TEST(SnapTouchingEnds, JoinsNearEndsAndDropsDuplicates) {
  // A long line and a short one starting 0.005 after its end: the long one is stretched.
  ElementList list;
  (void)list.AddElement(0, 0, ElementDelta{10, 0, 0, 0, 0}, 0, 0);
  (void)list.AddElement(10.005, 0, ElementDelta{0, 3, 0, 0, 0}, 0, 0);
  list.SnapTouchingEnds(false);
  std::vector<Element> e = Items(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_DOUBLE_EQ(e[0].d.dx, 10.005);

  // A short line whose start lies near the start of a longer one: the short one is turned
  // round and the longer one made to start at its end.
  ElementList turned;
  (void)turned.AddElement(0, 0, ElementDelta{2, 0, 0, 0, 0}, 0, 0);
  (void)turned.AddElement(0.004, 0.003, ElementDelta{0, 8, 0, 0, 0}, 0, 0);
  turned.SnapTouchingEnds(false);
  e = Items(turned);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_DOUBLE_EQ(e[0].x, 2.0);
  EXPECT_DOUBLE_EQ(e[0].d.dx, -2.0);
  EXPECT_DOUBLE_EQ(e[1].x, 0.0);
  EXPECT_DOUBLE_EQ(e[1].y, 0.0);
  // The far end stays at y = 8.003. As the start moves from 0.003 to 0, the delta has to grow from
  // 8 to 8.003.
  EXPECT_DOUBLE_EQ(e[1].y + e[1].d.dy, 8.003);

  ElementList duplicate;
  (void)duplicate.AddElement(0, 0, ElementDelta{5, 5, 0, 0, 0}, 0, 0);
  (void)duplicate.AddElement(5, 5, ElementDelta{-5, -5, 0, 0, 0}, 0, 0);
  // The second line covers the same stretch in the opposite direction, so duplicates are
  // recognised whichever way they run.
  duplicate.SnapTouchingEnds(false);
  EXPECT_EQ(duplicate.Size(), 1);

  // Tags that do not overlap keep two near ends apart.
  ElementList tagged;
  (void)tagged.AddElementTagged(0, 0, ElementDelta{10, 0, 0, 0, 0}, 0, 0, 1, 1);
  (void)tagged.AddElementTagged(10.005, 0, ElementDelta{0, 3, 0, 0, 0}, 0, 0, 5, 5);
  // The gap is 0.005, as in the first case, which was joined; with true the tags are compared, and
  // 1 to 1 and 5 to 5 share nothing.
  tagged.SnapTouchingEnds(true);
  EXPECT_DOUBLE_EQ(tagged.Elements.front().d.dx, 10.0);
}

// The side that ContainsPoint takes as the inside of a counter-clockwise outline.
int OutlineSide() {
  // Tries both signs on a 10 x 10 square and takes the one for which its middle counts as inside,
  // so the tests do not depend on a fixed sign convention. The result is 0 when neither works,
  // which callers must check before they use it.
  for (int side : {1, -1}) {
    ElementList square =
        fixtures::ListOfPaths({Path{0, 0, fixtures::Rectangle(0, 0, 10, 10).steps, side}});
    if (square.ContainsPoint(5, 5)) return side;
  }
  return 0;
}

TEST(FindStrayPoints, EndsOffTheHealedOutline) {
  const int side = OutlineSide();
  ASSERT_NE(side, 0);
  // The last line crosses the first one at (1, 0) and runs on into the part, ending at (3, 2).
  Path overshoot = Lines(0, 0, {{10, 0}, {0, 10}, {-12, 0}, {0, -13}, {5, 5}}, side);
  ElementList contours = fixtures::ListOfPaths({overshoot});
  ElementList markers;
  // The cut-off start (0, 0) and the end (3, 2) both lie inside the healed outline.
  EXPECT_TRUE(FindStrayPoints(contours, 1, markers, false));
  ASSERT_EQ(markers.Size(), 2);
  EXPECT_NEAR(markers.Elements.front().x, 0.0, 1e-9);
  EXPECT_NEAR(markers.Elements.front().y, 0.0, 1e-9);
  EXPECT_NEAR(markers.Elements.back().x, 3.0, 1e-9);
  EXPECT_NEAR(markers.Elements.back().y, 2.0, 1e-9);
  EXPECT_EQ(markers.Elements.front().d.dx, kStrayMarkerLength);
  EXPECT_TRUE(FindStrayPoints(contours, 0, markers, false));

  ElementList closed =
      fixtures::ListOfPaths({Path{0, 0, fixtures::Rectangle(0, 0, 10, 10).steps, side}});
  EXPECT_FALSE(FindStrayPoints(closed, 1, markers, false));
  // The marker list is reused without being cleared here, so a size of 0 also shows that the
  // markers found earlier are gone.
  EXPECT_EQ(markers.Size(), 0);

  ElementList no_side =
      fixtures::ListOfPaths({Lines(0, 0, {{10, 0}, {0, 10}, {-12, 0}, {0, -13}, {5, 5}})});
  // This is the outline with two stray ends from above, but without a kerf side it has no inside
  // in which they could lie.
  EXPECT_FALSE(FindStrayPoints(no_side, 0, markers, false));
}

TEST(PathClearOfContour, VisitedPointsAgainstTheContour) {
  const int side = OutlineSide();
  ASSERT_NE(side, 0);
  const Path square{0, 0, fixtures::Rectangle(0, 0, 10, 10).steps, side};
  const Element no_tool;
  {
    ElementList contour = Contour(square);
    const MovePath outside{20, 5, {{1, 0, 3}, {0, 5, 3}}};
    EXPECT_TRUE(contour.PathClearOfContour(outside, 0, no_tool));
    // The question takes a contour without separator and must hand it back in that form, with its
    // four elements.
    EXPECT_EQ(contour.CountSeparators(), 0);
    EXPECT_EQ(contour.Size(), 4);
  }
  {
    ElementList contour = Contour(square);
    const MovePath into{20, 5, {{-15, 0, 3}}};
    // The move leads from (20, 5) to (5, 5), the middle of the square.
    EXPECT_FALSE(contour.PathClearOfContour(into, 0, no_tool));
    // Mode 1 wants the points inside the contour with its kerf sides negated.
    ElementList again = Contour(square);
    EXPECT_FALSE(again.PathClearOfContour(into, 1, no_tool));
    EXPECT_EQ(again.Elements.front().Side, side);  // sides put back
    ElementList negated = Contour(Path{0, 0, square.steps, -side});
    // The sides are negated for the question: -side becomes side, which makes (5, 5) an inside
    // point and the answer true. Afterwards the list must carry its own sides again, whatever the
    // answer was.
    EXPECT_TRUE(negated.PathClearOfContour(into, 1, no_tool));
    EXPECT_EQ(negated.Elements.front().Side, -side);
  }
  {
    // A kind 2 move into the part whose end the tool (a full circle) covers is not made.
    ElementList contour = Contour(square);
    Element tool(0, 0, ElementDelta{0, 0, 1, 0, 1}, 0, 0);
    const MovePath covered{20, 5, {{-15, 0, 2}}};
    EXPECT_TRUE(contour.PathClearOfContour(covered, 0, tool));
    // The move would end at (5, 5). This tool line runs from (4, 5) to (6, 5) and passes over that
    // point, so the move is left out; the far tool, from (40, 5) to (42, 5), does not reach it, so
    // the move is made and enters the part.
    Element line_tool(4, 5, ElementDelta{2, 0, 0, 0, 0}, 0, 0);
    ElementList again = Contour(square);
    EXPECT_TRUE(again.PathClearOfContour(covered, 0, line_tool));
    Element far_tool(40, 5, ElementDelta{2, 0, 0, 0, 0}, 0, 0);
    ElementList third = Contour(square);
    EXPECT_FALSE(third.PathClearOfContour(covered, 0, far_tool));
  }
}

TEST(PathStartOffset, NegatedLeadingMoves) {
  double x = 1;
  double y = 1;
  // The moves of kinds 0 and 1 before the first move of kind 3 add up to (4, 6), and the negated
  // sum replaces the old x and y. The last move has kind 1 but comes after the stop and does not
  // count.
  PathStartOffset(MovePath{0, 0, {{1, 2, 0}, {3, 4, 1}, {5, 5, 3}, {7, 7, 1}}}, x, y);
  EXPECT_DOUBLE_EQ(x, -4.0);
  EXPECT_DOUBLE_EQ(y, -6.0);
  // An empty path must still write its result; otherwise -4 and -6 would remain.
  PathStartOffset(MovePath{}, x, y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
}

}  // namespace
