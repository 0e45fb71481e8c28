/*
 * Builds small contours whose corners, arcs and areas can be worked out by hand, and checks what
 * the ElementList operations make of them. Fixture paths become one flat list in which a separator
 * ends each contour, and many tests then bend a single element or add a record to reach an edge
 * case. Where an operation rewrites the list, the result is checked by closure, by element starts
 * and by signed area, whose sign gives the direction of travel. Each test owns its lists, so the
 * tests need no order among themselves. The last test repeats several operations on threads and
 * compares them with a single-threaded run.
 */
#include "contour/contour_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include "contour/kernel.h"
#include "contour/tolerances.h"
#include "fixtures/contour_builder.h"
#include "fixtures/contour_measure.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::ListOfPaths;
using fixtures::Path;

Path WithSide(Path p, int side) {
  // The path came in by value, so the side is set on a copy, and one value serves for all elements
  // of the path.
  p.side = side;
  return p;
}

// A 20 x 20 square from the origin with a half-round notch of radius 5 in its bottom edge: the
// notch is a clockwise arc inside a counter-clockwise contour.
Path NotchedSquare() {
  // Runs (0, 0), (5, 0), over the arc about (10, 0) to (15, 0), then (20, 0), (20, 20), (0, 20)
  // and back. Clockwise from the left end, the arc passes through (10, 5), so it cuts into the
  // square and leaves an area of 400 - 12.5 pi.
  return Path{
      0, 0, {{0, 5, 0}, {-1, 10, 0, 5, 0}, {0, 5, 0}, {0, 0, 20}, {0, -20, 0}, {0, 0, -20}}};
}

// A counter-clockwise square with a spike out of its right side and back.
Path SquareWithSpike() {
  // The path leaves the right side at (10, 5), turns back at (15, 5) and returns to (10, 5). The
  // two right-angle turns at the foot add up to -180 degrees, so the half turn at the tip must
  // count as +180 for the total to stay 360. Run in reverse, the same tip must count as -180.
  return Path{
      0, 0, {{0, 10, 0}, {0, 0, 5}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -10}}};
}

Path Triangle() { return fixtures::Polygon({{0, 0}, {4, 0}, {0, 3}}); }

// Takes the list by value and reverses that copy, so a reversed contour can be written inline in a
// case table.
ElementList Reversed(ElementList list) {
  list.Reverse();
  return list;
}

// ---- Closure ----

TEST(ContourClosure, ClosedRoughlyClosedAndGap) {
  struct Case {
    const char* name;
    double extraDx;
    bool closed;
    bool roughly;
  };
  // The gaps lie on both sides of two limits: IsClosed changes its answer between 8e-6 and 2e-5,
  // IsRoughlyClosed between 0.0009 and 0.002.
  const Case cases[] = {
      {"closed", 0.0, true, true},
      {"open by 8e-6", 8e-6, true, true},
      {"open by 2e-5", 2e-5, false, true},
      {"open by 0.0009", 0.0009, false, true},
      {"open by 0.002", 0.002, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementList list = ListOfPaths({Triangle()});
    // Only the displacement grows; the stored starts of the following elements stay put. The
    // displacements then sum to extraDx instead of zero, and that sum is the gap the three methods
    // must see.
    list.Elements.front().d.dx += c.extraDx;
    EXPECT_EQ(list.IsClosed(), c.closed);
    EXPECT_EQ(list.IsRoughlyClosed(), c.roughly);
    EXPECT_NEAR(list.ClosingGap(), c.extraDx, 1e-12);
  }
  EXPECT_TRUE(ElementList().IsClosed());
  // A full circle closes by itself; so does a contour of arcs.
  EXPECT_TRUE(ListOfPaths({fixtures::Circle(3, 3, 2)}).IsClosed());
  EXPECT_TRUE(ListOfPaths({NotchedSquare()}).IsClosed());
}

// The sum of displacements is checked at each separator but not reset there, so gaps of earlier
// contours carry over. Two gaps of 8e-6 pass singly but make 1.6e-5 at the second separator and
// fail, while 8e-6 and -8e-6 cancel out.
TEST(ContourClosure, AllContoursClosedRunsItsSumAcrossSeparators) {
  auto twoSquares = [](double gap1, double gap2) {
    ElementList list =
        ListOfPaths({fixtures::Rectangle(0, 0, 5, 5), fixtures::Rectangle(10, 0, 5, 5)});
    auto it = list.Elements.begin();
    it->d.dx += gap1;
    // Four sides and a separator make up the first square, so five steps on is the first side of
    // the second.
    std::advance(it, 5);
    it->d.dx += gap2;
    return list;
  };
  EXPECT_TRUE(twoSquares(0, 0).AllContoursClosed());
  EXPECT_FALSE(twoSquares(8e-6, 8e-6).AllContoursClosed());
  EXPECT_TRUE(twoSquares(8e-6, -8e-6).AllContoursClosed());
  EXPECT_FALSE(twoSquares(1.0, -1.0).AllContoursClosed());  // fails at the first separator
  EXPECT_FALSE(twoSquares(0, 2e-5).AllContoursClosed());
  ElementList single = ListOfPaths({fixtures::Rectangle(0, 0, 5, 5)});
  single.Elements.front().d.dx += 8e-6;
  EXPECT_TRUE(single.AllContoursClosed());
}

TEST(ContourClosure, ClassifyContours) {
  struct Case {
    const char* name;
    ElementList list;
    bool closed;
    bool open;
    bool several;
  };
  ElementList open = ListOfPaths({Triangle()});
  open.Elements.front().d.dx += 1.0;
  ElementList openAndClosed = open;
  // The loop binds to a data member of the temporary list, which keeps the whole temporary alive
  // until the loop ends. An accessor function returning a reference would not do that.
  for (const Element& e : ListOfPaths({fixtures::Rectangle(9, 9, 1, 1)}).Elements) {
    openAndClosed.Elements.push_back(e);
  }
  ElementList leadingSeparator = ListOfPaths({Triangle()});
  leadingSeparator.Elements.push_front(Element::FromType(kSeparatorType));
  ElementList trailingOpen = ListOfPaths({Triangle()});
  // No separator follows this line, so it never becomes a finished contour: it sets neither the
  // open flag nor the several flag.
  trailingOpen.AddElement(50, 50, ElementDelta{1, 0, 0, 0, 0}, 0, 0);
  std::vector<Case> cases;
  cases.push_back({"empty", ElementList(), false, false, false});
  cases.push_back({"one closed", ListOfPaths({Triangle()}), true, false, false});
  cases.push_back({"one open", open, false, true, false});
  cases.push_back({"open and closed", openAndClosed, true, true, true});
  cases.push_back({"leading separator not counted", leadingSeparator, true, false, false});
  cases.push_back({"open tail after the last separator", trailingOpen, true, false, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three start as true, so a flag the call failed to write would show up in the cases that
    // expect false, above all for the empty list.
    bool closed = true, isOpen = true, several = true;
    c.list.ClassifyContours(closed, isOpen, several);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(isOpen, c.open);
    EXPECT_EQ(several, c.several);
  }
}

// ---- Orientation ----

TEST(ContourOrientation, ByTotalTurning) {
  // The expected value is 10 for counter-clockwise, -10 for clockwise and 0 when there is nothing
  // to turn around.
  struct Case {
    const char* name;
    ElementList list;
    int expected;
  };
  ElementList fullCircle;
  // Start and end coincide, so the displacement is zero and only the centre offset and the type
  // describe the circle. It also stands without a separator, which Orientation must cope with.
  fullCircle.AddElement(0, 0, ElementDelta{0, 0, 2, 0, -1}, 0, 0);
  ElementList fullCircleContour = fullCircle;
  fullCircleContour.AddSeparator();
  // Only the copy is turned counter-clockwise; the lone circle stays clockwise for its own case.
  fullCircleContour.Elements.front().d.type = 1.0;
  std::vector<Case> cases;
  cases.push_back({"square", ListOfPaths({fixtures::Rectangle(0, 0, 4, 3)}), 10});
  cases.push_back(
      {"square clockwise", ListOfPaths({fixtures::RectangleClockwise(0, 0, 4, 3)}), -10});
  cases.push_back({"L", ListOfPaths({fixtures::LShape(0, 0, 30, 20, 5)}), 10});
  cases.push_back({"L reversed", Reversed(ListOfPaths({fixtures::LShape(0, 0, 30, 20, 5)})), -10});
  cases.push_back({"circle of two arcs", ListOfPaths({fixtures::Circle(0, 0, 3)}), 10});
  cases.push_back({"clockwise circle", ListOfPaths({fixtures::CircleClockwise(0, 0, 3)}), -10});
  cases.push_back({"lone clockwise full circle", fullCircle, -10});
  cases.push_back({"full circle contour", fullCircleContour, 10});
  cases.push_back({"notched square", ListOfPaths({NotchedSquare()}), 10});
  cases.push_back({"notched square reversed", Reversed(ListOfPaths({NotchedSquare()})), -10});
  cases.push_back({"square with a spike", ListOfPaths({SquareWithSpike()}), 10});
  cases.push_back(
      {"square with a spike reversed", Reversed(ListOfPaths({SquareWithSpike()})), -10});
  cases.push_back({"empty", ElementList(), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.list.Orientation(1), c.expected);
  }
}

TEST(ContourOrientation, KeyZeroReportsTheFirstKerfSide) {
  ElementList square = ListOfPaths({fixtures::Rectangle(0, 0, 4, 3)});
  // With no side set on any element, key 0 falls back on the turning and gives 10 like key 1. Once
  // a side is set it returns that side itself, 1 or -1, while key 1 goes on ignoring the sides.
  EXPECT_EQ(square.Orientation(0), 10);
  square.Elements.front().Side = -1;
  EXPECT_EQ(square.Orientation(0), -1);
  EXPECT_EQ(square.Orientation(1), 10);
  // The list's last element is not asked.
  ElementList lastOnly = ListOfPaths({fixtures::Rectangle(0, 0, 4, 3)});
  // The last element here is the separator that ends the contour, so a side stored on it must not
  // count.
  lastOnly.Elements.back().Side = 1;
  EXPECT_EQ(lastOnly.Orientation(0), 10);
  std::next(lastOnly.Elements.begin(), 2)->Side = 1;
  EXPECT_EQ(lastOnly.Orientation(0), 1);
}

// ---- Point in contour ----

TEST(ContourContainsPoint, DecidesByTheKerfSides) {
  struct Case {
    const char* name;
    double x;
    double y;
    bool inside;
  };
  // A 10 x 10 part with a 4 x 4 square hole, kerf on the scrap side of both.
  const ElementList part = ListOfPaths({WithSide(fixtures::RectangleClockwise(3, 3, 4, 4), 1),
                                        WithSide(fixtures::Rectangle(0, 0, 10, 10), 1)});
  // Side 1 lies to the right of travel: outside a counter-clockwise outline and within a clockwise
  // hole. The answers follow from the nearest edge to the right of the point. From (1.5, 5) that
  // is x = 3, travelled upward with its kerf on the far side, so the point is in material. From
  // (5, 5) it is x = 7, travelled downward with its kerf facing the point, so the point is
  // outside.
  const Case partCases[] = {
      {"material left of the hole", 1.5, 5, true},
      {"material below the hole", 5, 1.5, true},
      {"in the hole", 5, 5, false},
      {"outside right", 12, 5, false},
      {"outside left", -2, 5, false},
      {"above", 5, 11, false},
  };
  for (const Case& c : partCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(part.ContainsPoint(c.x, c.y), c.inside);
  }

  const ElementList square = ListOfPaths({WithSide(fixtures::Rectangle(0, 0, 10, 10), 1)});
  const Case squareCases[] = {
      {"inside", 5, 5, true},
      {"outside right: no crossing on the right", 12, 5, false},
      {"outside left: the left edge faces it", -2, 5, false},
      // Horizontal edges are never crossings: the point sees the two upright edges.
      {"on the bottom edge", 5, 0, true},
      {"on the top edge", 5, 10, true},
      {"level with the bottom edge, outside", 12, 0, false},
  };
  for (const Case& c : squareCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(square.ContainsPoint(c.x, c.y), c.inside);
  }

  // The ray runs through two vertices of a diamond.
  const ElementList diamond =
      ListOfPaths({WithSide(fixtures::Polygon({{5, 0}, {10, 5}, {5, 10}, {0, 5}}), 1)});
  EXPECT_TRUE(diamond.ContainsPoint(5, 5));
  EXPECT_FALSE(diamond.ContainsPoint(-1, 5));

  // The same square with the kerf on the wrong side: every point is taken as outside.
  const ElementList inverted = ListOfPaths({WithSide(fixtures::Rectangle(0, 0, 10, 10), -1)});
  EXPECT_FALSE(inverted.ContainsPoint(5, 5));
}

TEST(ContourContainsPoint, ArcsByTheirHalf) {
  struct Case {
    const char* name;
    double x;
    double y;
    bool inside;
  };
  // A ring: outer circle counter-clockwise, inner clockwise, both with the kerf on the scrap.
  const ElementList ring = ListOfPaths(
      {WithSide(fixtures::CircleClockwise(0, 0, 3), 1), WithSide(fixtures::Circle(0, 0, 8), 1)});
  // A circle's left and right halves run in opposite vertical directions, so the half that is hit
  // decides. From (-5, -0.5) the ray meets the hole's left half going up, kerf beyond it: inside.
  // From (1, 1) it meets the right half going down, kerf toward the point: outside. At height 6
  // the ray passes above the hole and meets only the outer circle.
  const Case ringCases[] = {
      {"in the ring, right", 5, 0.5, true},
      {"in the ring, left", -5, -0.5, true},
      {"in the ring, above", 0.5, 6, true},
      {"in the hole", 1, 1, false},
      {"outside", 9, 0, false},
      {"outside left", -9, 1, false},
  };
  for (const Case& c : ringCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ring.ContainsPoint(c.x, c.y), c.inside);
  }
  // One full-circle element.
  ElementList disc;
  // Centre (0, 0) and radius 2, with both halves in a single element, so its end points cannot
  // tell which half the ray hits.
  disc.AddElement(-2, 0, ElementDelta{0, 0, 2, 0, 1}, 1, 0);
  disc.AddSeparator();
  EXPECT_TRUE(disc.ContainsPoint(0.5, 0.5));
  EXPECT_FALSE(disc.ContainsPoint(3, 0.5));
  // The notch: a point in it is outside, one beside it inside.
  const ElementList notched = ListOfPaths({WithSide(NotchedSquare(), 1)});
  // At height 2 the ray from x = 10 hits the falling half of the arc near x = 14.58, kerf toward
  // the point. From (2, 2) it hits the rising half near x = 5.42, kerf beyond. The point (10, 7)
  // lies above the arc's top at 5 and sees only the right side.
  EXPECT_FALSE(notched.ContainsPoint(10, 2));
  EXPECT_TRUE(notched.ContainsPoint(10, 7));
  EXPECT_TRUE(notched.ContainsPoint(2, 2));
}

// ---- Reversal ----

TEST(ContourReverse, ElementRunsTheOtherWay) {
  // The new start is the old end, (1 + 3, 2 + 4). The side changes sign because the same physical
  // side now lies on the other hand of travel; the tags change places and the flag stays.
  Element line = Element::ElementWithTags(1, 2, ElementDelta{3, 4, 0, 0, 0}, 1, 7, 11, 22);
  line.Reverse();
  EXPECT_EQ(line.x, 4.0);
  EXPECT_EQ(line.y, 6.0);
  EXPECT_EQ(line.d.dx, -3.0);
  EXPECT_EQ(line.d.dy, -4.0);
  EXPECT_EQ(line.d.type, 0.0);
  EXPECT_EQ(line.Side, -1);
  EXPECT_EQ(line.Flag, 7);
  EXPECT_EQ(line.Tag1, 22);
  EXPECT_EQ(line.Tag2, 11);

  // A quarter arc from (10, 0) counter-clockwise about (0, 0) to (0, 10).
  Element arc(10, 0, ElementDelta{-10, 10, -10, 0, 1}, -1, 0);
  const Element original = arc;
  arc.Reverse();
  EXPECT_EQ(arc.x, 0.0);
  EXPECT_EQ(arc.y, 10.0);
  EXPECT_EQ(arc.d.dx, 10.0);
  EXPECT_EQ(arc.d.dy, -10.0);
  // The new centre offset is the old one less the old displacement: (-10 + 10, 0 - 10) gives (0,
  // -10), which from the new start (0, 10) again reaches (0, 0).
  EXPECT_EQ(arc.d.cx, 0.0);  // the centre stays where it was
  EXPECT_EQ(arc.d.cy, -10.0);
  EXPECT_EQ(arc.d.type, -1.0);
  EXPECT_EQ(arc.Side, 1);
  // ArcSweep gives the same value for both directions, so the direction must be read from the
  // type.
  EXPECT_NEAR(ArcSweep(arc.d), ArcSweep(original.d), 1e-15);
  arc.Reverse();
  EXPECT_EQ(arc.x, original.x);
  EXPECT_EQ(arc.d.cx, original.d.cx);
  EXPECT_EQ(arc.d.cy, original.d.cy);
  EXPECT_EQ(arc.d.type, original.d.type);

  // With zero displacement the start and the centre offset come out unchanged, and only the type
  // shows the reversal.
  Element circle(0, 0, ElementDelta{0, 0, 3, 0, 1}, 0, 0);
  circle.Reverse();
  EXPECT_EQ(circle.x, 0.0);
  EXPECT_EQ(circle.d.cx, 3.0);
  EXPECT_EQ(circle.d.type, -1.0);

  // A separator has no geometry to reverse; a marked one keeps its mark.
  Element marked = Element::Marker(kSeparatorType);
  // A marked separator carries its mark in dx, so negating the displacement as for a line would
  // destroy it. The tags are still exchanged.
  marked.Tag1 = 5;
  marked.Reverse();
  EXPECT_EQ(marked.d.dx, kSeparatorType);
  EXPECT_EQ(marked.x, 0.0);
  EXPECT_EQ(marked.Tag2, 5);
}

TEST(ContourReverse, ListPutsEachSeparatorBeforeItsContour) {
  ElementList list =
      ListOfPaths({WithSide(NotchedSquare(), 1), WithSide(fixtures::Circle(40, 0, 3), 1)});
  const double area = fixtures::SignedArea(list);
  const std::int32_t size = list.Size();
  // The whole list is turned end for end, contours as well as elements. Six notch elements, a
  // separator, two arcs and a separator become separator, two arcs, separator, six elements, so
  // the last contour no longer has a separator behind it.
  list.Reverse();
  ASSERT_EQ(list.Size(), size);
  EXPECT_TRUE(list.Elements.front().IsSeparator());
  EXPECT_FALSE(list.Elements.back().IsSeparator());
  EXPECT_TRUE(std::next(list.Elements.begin(), 3)->IsSeparator());  // the circle's two arcs first
  EXPECT_NEAR(fixtures::SignedArea(list), -area, 1e-9);
  EXPECT_TRUE(list.IsClosed());
  // Each element starts where the one before it in its contour ends.
  for (auto it = list.Elements.begin(); std::next(it) != list.Elements.end(); ++it) {
    const auto n = std::next(it);
    // Neighbours on either side of a separator belong to different contours and need not meet.
    if (it->IsSeparator() || n->IsSeparator()) continue;
    EXPECT_NEAR(it->x + it->d.dx, n->x, 1e-12);
    EXPECT_NEAR(it->y + it->d.dy, n->y, 1e-12);
  }
  for (const Element& e : list.Elements) {
    if (!e.IsSeparator()) {
      EXPECT_EQ(e.Side, -1);
    }
  }
}

// ---- Polygonising ----

TEST(ContourPolygonise, ArcsBecomeChords) {
  struct Case {
    const char* name;
    ElementDelta arc;
    double chord;
    int lines;
  };
  // The line count is the arc length divided by the chord, rounded up: pi / 1.0 gives 4, 0.3 pi
  // gives 1, and 2 pi gives 7. The small full circle is only 0.63 long but still gets 3 lines, the
  // fewest that enclose an area.
  const Case cases[] = {
      {"half circle of radius 1", ElementDelta{2, 0, 1, 0, -1}, 1.0, 4},
      {"half circle of radius 0.3", ElementDelta{0.6, 0, 0.3, 0, -1}, 1.0, 1},
      {"counter-clockwise half circle", ElementDelta{2, 0, 1, 0, 1}, 0.5, 7},
      {"full circle of radius 1", ElementDelta{0, 0, 1, 0, 1}, 1.0, 7},
      {"small full circle", ElementDelta{0, 0, 0.1, 0, -1}, 1.0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arc, closed by its chord run back when it is not a full circle.
    ElementList list;
    list.AddElementTagged(5, 5, c.arc, 1, 3, 8, 9);
    const bool full = c.arc.dx == 0.0 && c.arc.dy == 0.0;
    if (!full)
      list.AddElement(5 + c.arc.dx, 5 + c.arc.dy, ElementDelta{-c.arc.dx, -c.arc.dy, 0, 0, 0}, 0,
                      0);
    list.AddSeparator();
    const double arcArea = fixtures::SignedArea(list);
    ASSERT_TRUE(list.Polygonise(c.chord));
    // Beside the chords there is the separator and, unless the arc is a full circle, the line that
    // closes it.
    ASSERT_EQ(list.Size(), c.lines + (full ? 1 : 2));
    // Only x needs working out: cy is 0 in each case, so the centre's y is 5, as used in the
    // distance check below.
    const double cx = 5 + c.arc.cx;
    const double r = std::hypot(c.arc.cx, c.arc.cy);
    double x = 5, y = 5;
    auto it = list.Elements.begin();
    for (int k = 0; k < c.lines; ++k, ++it) {
      EXPECT_EQ(it->d.type, 0.0);
      EXPECT_EQ(it->Side, 1);
      EXPECT_EQ(it->Flag, 3);
      EXPECT_EQ(it->Tag1, c.lines == 1 ? 8 : 0);  // an arc turned into its chord keeps its tags
      // Exact equality holds only if the starts are built by adding up the same displacements in
      // the same order. Starts computed separately from angles could differ in the last digits and
      // leave tiny gaps between lines.
      EXPECT_EQ(it->x, x);
      EXPECT_EQ(it->y, y);
      x += it->d.dx;
      y += it->d.dy;
      EXPECT_NEAR(std::hypot(x - cx, y - 5), r, 1e-12);
    }
    EXPECT_NEAR(x, 5 + c.arc.dx, 1e-12);
    EXPECT_NEAR(y, 5 + c.arc.dy, 1e-12);
    EXPECT_TRUE(list.IsClosed());
    // The chords cut off the bulge: the area shrinks but keeps its sign.
    const double polygonArea = fixtures::SignedArea(list);
    EXPECT_LE(std::fabs(polygonArea), std::fabs(arcArea) + 1e-12);
    // A single chord and the line back over it enclose no area, so there is no sign to compare.
    if (c.lines > 1) {
      EXPECT_GT(polygonArea * arcArea, 0.0);
    }
  }
}

TEST(ContourPolygonise, RefusesShortChordsAndKeepsLines) {
  ElementList list = ListOfPaths({NotchedSquare()});
  const ElementList before = list;
  // A chord of 0.05 is refused and the list keeps its size, while 0.1 is accepted below.
  EXPECT_FALSE(list.Polygonise(0.05));
  EXPECT_EQ(list.Size(), before.Size());
  EXPECT_TRUE(ElementList().Polygonise(1.0));
  ASSERT_TRUE(list.Polygonise(0.1));
  EXPECT_TRUE(list.IsClosed());
  EXPECT_EQ(list.Orientation(1), 10);
  // The notch's half circle of length 5 pi in chords of 0.1: 158 lines beside the 5 others.
  EXPECT_EQ(list.Size(), 158 + 5 + 1);
  const double exact = 400.0 - 12.5 * kPi;
  EXPECT_NEAR(fixtures::SignedArea(list), exact, 0.01);
  // The chords cut off part of the notch's bulge, so less is taken out of the square and the area
  // ends about 0.0026 above the exact value.
  EXPECT_GT(fixtures::SignedArea(list), exact);
}

// ---- Scaling and copying ----

TEST(ContourScale, UniformAndPerAxis) {
  ElementList list = ListOfPaths({NotchedSquare()});
  list.Elements.push_front(Element::Marker(kSeparatorType));
  const double area = fixtures::SignedArea(list);
  ElementList doubled = list;
  doubled.Scale(2.0);
  EXPECT_NEAR(fixtures::SignedArea(doubled), 4.0 * area, 1e-9);
  // The marker's dx is a mark and not a length, so scaling must pass it by.
  EXPECT_EQ(doubled.Elements.front().d.dx, kSeparatorType);

  ElementList lines = ListOfPaths({fixtures::Rectangle(1, 1, 4, 3)});
  lines.ScaleXY(2.0, 3.0);
  // The area 4 x 3 grows by 2 x 3 to 72. The corner (1, 1) moves to (2, 3), as scaling is about
  // the origin.
  EXPECT_NEAR(fixtures::SignedArea(lines), 72.0, 1e-12);
  EXPECT_EQ(lines.Elements.front().x, 2.0);
  EXPECT_EQ(lines.Elements.front().y, 3.0);
  ElementList arcs = ListOfPaths({fixtures::Circle(0, 0, 1)});
  arcs.ScaleXY(2.0, 3.0);
  EXPECT_EQ(arcs.Elements.front().d.cx, 1.0);  // centre offsets are not scaled
  EXPECT_EQ(arcs.Elements.front().d.dx, 4.0);
}

TEST(ContourAddElementCopy, CopiesAllButTheTags) {
  ElementList source;
  source.AddElementTagged(1, 2, ElementDelta{3, 4, 1, 1, 1}, -1, 6, 7, 8);
  source.Elements.push_back(Element::FromType(0.0));
  ElementList target;
  const auto added = target.AddElementCopy(source.Elements.cbegin());
  ASSERT_NE(added, target.End());
  EXPECT_EQ(added->x, 1.0);
  EXPECT_EQ(added->d.cy, 1.0);
  EXPECT_EQ(added->d.type, 1.0);
  EXPECT_EQ(added->Side, -1);
  EXPECT_EQ(added->Flag, 6);
  EXPECT_EQ(added->Tag1, 0);
  EXPECT_EQ(added->Tag2, 0);
  // A refused element is reported by End() and adds nothing, so a caller must compare with End()
  // before using the returned position.
  EXPECT_EQ(target.AddElementCopy(std::next(source.Elements.cbegin())), target.End());
  EXPECT_EQ(target.Size(), 1);
}

// ---- Reentrancy ----

THREADED_TEST(ContourOps, SameResultsOnSeveralThreads) {
  const ElementList ring = ListOfPaths(
      {WithSide(fixtures::CircleClockwise(0, 0, 3), 1), WithSide(fixtures::Circle(0, 0, 8), 1)});
  auto work = [&ring]() {
    int score = 0;
    for (int i = 0; i < 200; ++i) {
      // Polygonise and Reverse change the list, so each round starts from a fresh copy and the
      // shared ring is only read.
      ElementList copy = ring;
      score += copy.Orientation(1) + (copy.ContainsPoint(5, 0.5) ? 1 : 0);
      if (copy.Polygonise(0.5)) score += copy.Size();
      copy.Reverse();
      score += copy.IsClosed() ? 1 : 0;
    }
    return score;
  };
  const int expected = work();
  // The vector has its full size before the first thread starts, so the references into it stay
  // valid. Each thread writes its own slot, and the slots are read only after all joins.
  std::vector<int> results(4, 0);
  std::vector<std::thread> threads;
  for (int& r : results) threads.emplace_back([&r, &work] { r = work(); });
  for (std::thread& t : threads) t.join();
  for (const int r : results) EXPECT_EQ(r, expected);
}

}  // namespace
