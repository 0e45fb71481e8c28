#include "geometry/offset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/contour_measure.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::Path;
using fixtures::PathStep;

constexpr double kTol = 1e-6;

Path WithSide(Path p, int side) {
  p.side = side;
  return p;
}

// A list of single elements given by start and delta, one contour, all with the given side.
ElementList ListOf(const std::vector<std::pair<Point2, ElementDelta>>& elements, int side) {
  ElementList list;
  for (const auto& [start, delta] : elements) list.AddElement(start.x, start.y, delta, side, 1);
  list.AddSeparator();
  return list;
}

// The list offset in place by d on both sides (through the source-list road).
ElementList OffsetList(ElementList list, double d, std::int32_t sideFactor = 1) {
  VykresSet unused;
  Offset(VykresSet(), unused, d, d, sideFactor, 0.0, 0.0, &list);
  return list;
}

// The contours of a list, each without its separator.
std::vector<ElementList> Contours(const ElementList& list) {
  std::vector<ElementList> out(1);
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) {
      if (!out.back().Elements.empty()) out.emplace_back();
      continue;
    }
    out.back().Elements.push_back(e);
  }
  if (out.back().Elements.empty()) out.pop_back();
  return out;
}

// Every element starts where the one before it ends; with closed also the last end meets the
// first start.
bool IsChained(const ElementList& contour, bool closed, double tol = kTol) {
  const auto& el = contour.Elements;
  if (el.empty()) return false;
  for (auto it = std::next(el.begin()); it != el.end(); ++it) {
    const Element& a = *std::prev(it);
    if (std::fabs(a.x + a.d.dx - it->x) > tol || std::fabs(a.y + a.d.dy - it->y) > tol) {
      return false;
    }
  }
  if (!closed) return true;
  const Element& last = el.back();
  return std::fabs(last.x + last.d.dx - el.front().x) <= tol &&
         std::fabs(last.y + last.d.dy - el.front().y) <= tol;
}

// The corner points (element starts) of a contour, sorted, for comparing polygons regardless of
// where they start.
std::vector<std::pair<double, double>> Corners(const ElementList& contour) {
  std::vector<std::pair<double, double>> out;
  for (const Element& e : contour.Elements) out.emplace_back(e.x, e.y);
  std::sort(out.begin(), out.end());
  return out;
}

void ExpectSameCorners(const ElementList& contour,
                       std::vector<std::pair<double, double>> expected) {
  std::sort(expected.begin(), expected.end());
  const auto got = Corners(contour);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, expected[i].first, kTol) << "corner " << i;
    EXPECT_NEAR(got[i].second, expected[i].second, kTol) << "corner " << i;
  }
}

// The middle point of a line or arc.
Point2 MiddleOf(const Element& e) {
  if (!e.IsArc()) return Point2{e.x + e.d.dx / 2.0, e.y + e.d.dy / 2.0};
  const double half = ArcSweep(e.d) / 2.0 * e.d.type;
  const double a = std::atan2(-e.d.cy, -e.d.cx) + half;
  const double r = std::hypot(e.d.cx, e.d.cy);
  return Point2{e.x + e.d.cx + r * std::cos(a), e.y + e.d.cy + r * std::sin(a)};
}

// Distance from a point to the nearest element of a list.
double DistanceToList(const ElementList& list, const Point2& p) {
  double best = 1e30;
  for (const Element& e : list.Elements) {
    if (!e.IsLine() && !e.IsArc()) continue;
    double nx = 0.0;
    double ny = 0.0;
    best = std::min(best, PointToElementDistance(e.x, e.y, e.d, p.x, p.y, 1e6, nx, ny));
  }
  return best;
}

// ---- Offset points ----

TEST(ElementOffsetPoints, LinesAndArcsOnEachSide) {
  struct Case {
    const char* name;
    Element e;
    double left;
    double right;
    Point2 start;
    Point2 end;
  };
  const ElementDelta line{10, 0, 0, 0, 0};
  // A counter-clockwise quarter from (5, 0) to (0, 5) about the origin.
  const ElementDelta ccw{-5, 5, -5, 0, 1};
  // The clockwise quarter back from (0, 5) to (5, 0).
  const ElementDelta cw{5, -5, 0, -5, -1};
  const Case cases[] = {
      {"line, left side", Element(0, 0, line, -1, 1), 1, 2, {0, 1}, {10, 1}},
      {"line, right side", Element(0, 0, line, 1, 1), 2, 1, {0, -1}, {10, -1}},
      {"line, no side", Element(0, 0, line, 0, 1), 1, 1, {0, 0}, {10, 0}},
      {"counter-clockwise arc, right side grows", Element(5, 0, ccw, 1, 1), 0, 1, {6, 0}, {0, 6}},
      {"counter-clockwise arc, left side shrinks", Element(5, 0, ccw, -1, 1), 1, 0, {4, 0}, {0, 4}},
      {"clockwise arc, left side grows", Element(0, 5, cw, -1, 1), 2, 0, {0, 7}, {7, 0}},
      {"clockwise arc, right side shrinks", Element(0, 5, cw, 1, 1), 0, 2, {0, 3}, {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x = -99;
    double y = -99;
    ASSERT_TRUE(OffsetStart(c.e, c.left, c.right, x, y));
    EXPECT_NEAR(x, c.start.x, 1e-12);
    EXPECT_NEAR(y, c.start.y, 1e-12);
    ASSERT_TRUE(OffsetEnd(c.e, c.left, c.right, x, y));
    EXPECT_NEAR(x, c.end.x, 1e-12);
    EXPECT_NEAR(y, c.end.y, 1e-12);
    // The signed forms agree while distLeft is not negative.
    double sx = 0;
    double sy = 0;
    ASSERT_TRUE(OffsetStartSigned(c.e, c.left, c.right, sx, sy));
    EXPECT_NEAR(sx, c.start.x, 1e-12);
    EXPECT_NEAR(sy, c.start.y, 1e-12);
  }

  // Separators and point marks have no offset point; the outputs stay as they were.
  for (const Element& e : {Element::FromType(kSeparatorType), Element::FromType(kPointMarkType)}) {
    double x = 7;
    double y = 8;
    EXPECT_FALSE(OffsetStart(e, 1, 1, x, y));
    EXPECT_FALSE(OffsetEnd(e, 1, 1, x, y));
    EXPECT_FALSE(OffsetStartSigned(e, 1, 1, x, y));
    EXPECT_FALSE(OffsetEndSigned(e, 1, 1, x, y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
  }
}

TEST(ElementOffsetPoints, SignedFormsTurnToTheOtherSideForNegativeLeft) {
  const Element right(0, 0, ElementDelta{10, 0, 0, 0, 0}, 1, 1);
  const Element left(0, 0, ElementDelta{10, 0, 0, 0, 0}, -1, 1);
  double x = 0;
  double y = 0;
  // Side +1 takes the size of distRight; a negative distLeft moves it to the left.
  ASSERT_TRUE(OffsetStartSigned(right, -1, -3, x, y));
  EXPECT_NEAR(y, 3, 1e-12);
  ASSERT_TRUE(OffsetEndSigned(right, 1, -3, x, y));
  EXPECT_NEAR(x, 10, 1e-12);
  EXPECT_NEAR(y, -3, 1e-12);
  ASSERT_TRUE(OffsetEndSigned(left, -2, 0, x, y));
  EXPECT_NEAR(y, -2, 1e-12);
  // The plain form moves a negative distance to the other side too, but by its sign only.
  ASSERT_TRUE(OffsetStart(left, -2, 0, x, y));
  EXPECT_NEAR(y, -2, 1e-12);
}

// ---- The pairwise join ----

struct JoinResult {
  int code = -1;
  Point2 p;
  ElementDelta j;
};

JoinResult Join(const ElementList& list, double left, double right, Point2 incoming = {}) {
  JoinResult r;
  r.p = incoming;
  const auto e = list.Elements.cbegin();
  r.code = JoinOffsetElements(list, e, std::next(e), left, right, r.p, r.j);
  return r;
}

TEST(JoinOffsetElements, LinesMeetInSharpCornersOrAreJoined) {
  // Same side: the offsets meet beyond the corner.
  ElementList corner = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0, 10, 0, 0, 0}}}, 1);
  JoinResult r = Join(corner, 0, 1);
  EXPECT_EQ(r.code, kJoinPoint);
  EXPECT_NEAR(r.p.x, 11, 1e-12);
  EXPECT_NEAR(r.p.y, -1, 1e-12);
  // The inner side of the same corner.
  for (Element& e : corner.Elements) e.Side = -1;
  r = Join(corner, 1, 0);
  EXPECT_EQ(r.code, kJoinPoint);
  EXPECT_NEAR(r.p.x, 9, 1e-12);
  EXPECT_NEAR(r.p.y, 1, 1e-12);

  // Different sides: a join line from E's offset end to N's offset start.
  ElementList sides = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {10, 0, 0, 0, 0}}}, -1);
  sides.Elements.begin()->Side = -1;
  std::next(sides.Elements.begin())->Side = 1;
  r = Join(sides, 1, 1);
  EXPECT_EQ(r.code, kJoinWithElement);
  EXPECT_NEAR(r.p.x, 10, 1e-12);
  EXPECT_NEAR(r.p.y, 1, 1e-12);
  EXPECT_NEAR(r.j.dx, 0, 1e-12);
  EXPECT_NEAR(r.j.dy, -2, 1e-12);
  EXPECT_EQ(r.j.type, 0.0);

  // Without a kerf side on both, the vertex itself.
  ElementList none = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0, 10, 0, 0, 0}}}, 0);
  r = Join(none, 1, 1);
  EXPECT_EQ(r.code, kJoinPoint);
  EXPECT_EQ(r.p.x, 10);
  EXPECT_EQ(r.p.y, 0);
}

TEST(JoinOffsetElements, FoldBacksOfLines) {
  struct Case {
    const char* name;
    ElementDelta second;
    int code;
  };
  const Case cases[] = {
      {"folds back over part of the first", {-6, 0, 0, 0, 0}, kJoinDropNext},
      {"folds back exactly to the first's start", {-10, 0, 0, 0, 0}, kJoinDropNext},
      {"folds back beyond the first's start", {-13, 0, 0, 0, 0}, kJoinDropThis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElementList list = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, c.second}}, 1);
    EXPECT_EQ(Join(list, 1, 1).code, c.code);
  }
  // Nearly opposite lines that do not touch, whose offsets meet far away: both go.
  const ElementList apart =
      ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0.5}, {-10, -0.01, 0, 0, 0}}}, 1);
  EXPECT_EQ(Join(apart, 1, 1).code, kJoinDropBoth);
}

TEST(JoinOffsetElements, ArcsAndLines) {
  // A line into a tangent counter-clockwise quarter about (10, 5): the offsets touch.
  const ElementList tangent = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {5, 5, 0, 5, 1}}}, 1);
  JoinResult r = Join(tangent, 1, 1);
  EXPECT_EQ(r.code, kJoinPoint);
  EXPECT_NEAR(r.p.x, 10, 1e-3);
  EXPECT_NEAR(r.p.y, -1, 1e-3);

  // A line into a small arc turning sharply: the shrunk circle misses the moved line, so a join
  // arc about the corner leads from the line's offset end to the arc's offset start.
  const ElementList fillet =
      ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0.5, -0.5, 0.5, 0, 1}}}, -1);
  r = Join(fillet, 0.3, 0.3);
  EXPECT_EQ(r.code, kJoinWithElement);
  EXPECT_NEAR(r.p.x, 10, 1e-12);
  EXPECT_NEAR(r.p.y, 0.3, 1e-12);
  EXPECT_EQ(r.j.type, -1.0);
  EXPECT_NEAR(r.p.x + r.j.dx, 10.3, 1e-12);
  EXPECT_NEAR(r.p.y + r.j.dy, 0, 1e-12);
  EXPECT_NEAR(r.p.x + r.j.cx, 10, 1e-12);
  EXPECT_NEAR(r.p.y + r.j.cy, 0, 1e-12);

  // The arc first, then a line leaving it at a corner: the grown circle meets the moved line.
  // Quarter about the origin from (0, -5) to (5, 0), then straight up.
  const ElementList arc_line = ListOf({{{0, -5}, {5, 5, 0, 5, 1}}, {{5, 0}, {0, 10, 0, 0, 0}}}, 1);
  r = Join(arc_line, 1, 1);
  EXPECT_EQ(r.code, kJoinPoint);
  EXPECT_NEAR(r.p.x, 6, 1e-3);
  EXPECT_NEAR(r.p.y, 0, 1e-3);

  // Two arcs meeting at a corner: the grown circles cross.
  const ElementList two_arcs = ListOf({{{0, -5}, {5, 5, 0, 5, 1}}, {{5, 0}, {5, 5, 5, 0, 1}}}, 1);
  r = Join(two_arcs, 1, 1);
  EXPECT_EQ(r.code, kJoinPoint);
  // The point lies 6 from both centres (0, 0) and (10, 0), nearer N's offset start (10, -1)...
  EXPECT_NEAR(std::hypot(r.p.x, r.p.y), 6, 1e-4);
  EXPECT_NEAR(std::hypot(r.p.x - 10, r.p.y), 6, 1e-4);
}

TEST(JoinOffsetElements, ArcsOfOneCircleAndFullCircles) {
  // Two quarters of one circle with a gap between them.
  ElementList one_circle;
  one_circle.AddElement(5, 0, ElementDelta{-5, 5, -5, 0, 1}, 1, 1);
  one_circle.AddElement(0, 5, ElementDelta{-5, -5, 0, -5, 1}, 1, 1);
  one_circle.AddSeparator();
  EXPECT_EQ(Join(one_circle, 1, 1).code, kJoinSameCircle);

  // A full circle that is its contour's first: its offset is the whole grown circle.
  ElementList circle;
  circle.AddElement(5, 0, ElementDelta{0, 0, -5, 0, 1}, 1, 1);
  circle.AddSeparator();
  JoinResult r = Join(circle, 0, 1);
  EXPECT_EQ(r.code, kJoinFullCircle);
  EXPECT_NEAR(r.p.x, 6, 1e-12);
  EXPECT_NEAR(r.p.y, 0, 1e-12);
  EXPECT_EQ(r.j.dx, 0.0);
  EXPECT_EQ(r.j.dy, 0.0);
  EXPECT_NEAR(r.j.cx, -6, 1e-12);
  EXPECT_EQ(r.j.type, 1.0);

  // Not the first: the arc from the incoming point round to the circle's offset start.
  ElementList after_line;
  after_line.AddElement(5, -3, ElementDelta{0, 3, 0, 0, 0}, 1, 1);
  after_line.AddElement(5, 0, ElementDelta{0, 0, -5, 0, 1}, 1, 1);
  after_line.AddSeparator();
  r = JoinResult{};
  r.p = Point2{0, 6};
  const auto e = std::next(after_line.Elements.cbegin());
  r.code = JoinOffsetElements(after_line, e, std::next(e), 0, 1, r.p, r.j);
  EXPECT_EQ(r.code, kJoinFullCircle);
  EXPECT_NEAR(r.p.x, 6, 1e-12);
  EXPECT_NEAR(r.j.dx, 6, 1e-12);
  EXPECT_NEAR(r.j.dy, -6, 1e-12);
  EXPECT_NEAR(r.j.cx, 0, 1e-12);
  EXPECT_NEAR(r.j.cy, -6, 1e-12);
}

TEST(JoinOffsetElements, FullCircleBeforeALine) {
  // A counter-clockwise circle of radius 5 about the origin from (5, 0), grown by 1, then a line
  // leaving its start. The cut point of the grown circle and the moved line nearer the line's
  // offset start is taken; for a whole circle that is then the one nearer the circle's offset
  // start, and one reached less than half way round means the whole circle comes first.
  const struct {
    const char* name;
    ElementDelta line;
    double px, py;
  } cases[] = {
      // The cut point (5.152, 3.072) lies a sixth of the way round: the circle's offset start.
      {"leaving inward", {-4, -10, 0, 0, 0}, 6, 0},
      // The cut point (5.152, -3.072) lies most of the way round: the circle ends there.
      {"leaving outward", {4, -10, 0, 0, 0}, 5.152628455, -3.074153542},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElementList list;
    list.AddElement(5, 0, ElementDelta{0, 0, -5, 0, 1}, 1, 1);
    list.AddElement(5, 0, c.line, 1, 1);
    list.AddSeparator();
    const JoinResult r = Join(list, 1, 1);
    EXPECT_EQ(r.code, kJoinPoint);
    EXPECT_NEAR(r.p.x, c.px, 1e-4);
    EXPECT_NEAR(r.p.y, c.py, 1e-4);
    EXPECT_NEAR(std::hypot(r.p.x, r.p.y), 6, 1e-9);
  }
}

// ---- The offset of whole contours ----

TEST(VykresSetOffset, OpenContourKeepsItsEndsAndJoinsSharply) {
  // Three sides of a square, right side (outside for counter-clockwise travel).
  ElementList list = ListOf(
      {{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0, 10, 0, 0, 0}}, {{10, 10}, {-10, 0, 0, 0, 0}}}, 1);
  const ElementList out = OffsetList(list, 1);
  const auto contours = Contours(out);
  ASSERT_EQ(contours.size(), 1u);
  const ElementList& c = contours[0];
  ASSERT_EQ(c.Elements.size(), 3u);
  EXPECT_TRUE(IsChained(c, false));
  EXPECT_NEAR(c.Elements.front().x, 0, kTol);
  EXPECT_NEAR(c.Elements.front().y, -1, kTol);
  const Element& last = c.Elements.back();
  EXPECT_NEAR(last.x + last.d.dx, 0, kTol);
  EXPECT_NEAR(last.y + last.d.dy, 11, kTol);
  ExpectSameCorners(c, {{0, -1}, {11, -1}, {11, 11}});
  EXPECT_EQ(out.Elements.back().d.type, kSeparatorType);

  // A closed rectangle started at a corner stays open at that corner.
  const ElementList rect =
      OffsetList(fixtures::ListOfPaths({WithSide(fixtures::Rectangle(0, 0, 10, 5), 1)}), 1);
  const auto rc = Contours(rect);
  ASSERT_EQ(rc.size(), 1u);
  EXPECT_TRUE(IsChained(rc[0], false));
  EXPECT_FALSE(IsChained(rc[0], true));
}

TEST(VykresSetOffset, SideFactorAndTagsOfTheResult) {
  ElementList list = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0, 10, 0, 0, 0}}}, 1);
  list.Elements.front().Tag1 = 7;
  list.Elements.front().Tag2 = 9;
  std::next(list.Elements.begin())->Tag1 = 4;
  // The separator's tags go to the result's separator.
  list.Elements.back().Tag1 = 3;
  for (const std::int32_t factor : {0, 1, -1}) {
    SCOPED_TRACE(factor);
    const ElementList out = OffsetList(list, 1, factor);
    ASSERT_EQ(out.Elements.size(), 3u);
    EXPECT_EQ(out.Elements.front().Side, factor);
    EXPECT_EQ(out.Elements.front().Tag1, 7);
    EXPECT_EQ(out.Elements.front().Tag2, 9);
    EXPECT_EQ(out.Elements.front().Flag, 1);
    EXPECT_EQ(std::next(out.Elements.begin())->Tag1, 4);
    EXPECT_EQ(out.Elements.back().Tag1, 3);
  }
}

TEST(VykresSetOffset, OppositeSidesAreJoinedByALine) {
  ElementList list = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0, 10, 0, 0, 0}}}, 1);
  list.Elements.front().Side = -1;
  const ElementList out = OffsetList(list, 1);
  const auto c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].Elements.size(), 3u);
  EXPECT_TRUE(IsChained(c[0], false));
  // Up to (10, 1), the join line across to (11, 0), then up the moved second line.
  ExpectSameCorners(c[0], {{0, 1}, {10, 1}, {11, 0}});
}

TEST(VykresSetOffset, CirclesGrowShrinkOrVanish) {
  // One counter-clockwise full circle of radius 5 about the origin starting at (5, 0).
  ElementList circle;
  circle.AddElement(5, 0, ElementDelta{0, 0, -5, 0, 1}, 1, 1);
  circle.AddSeparator();
  ElementList out = OffsetList(circle, 1);
  ASSERT_EQ(out.Elements.size(), 2u);
  const Element& grown = out.Elements.front();
  EXPECT_NEAR(grown.x, 6, 1e-12);
  EXPECT_NEAR(grown.y, 0, 1e-12);
  EXPECT_EQ(grown.d.dx, 0.0);
  EXPECT_EQ(grown.d.dy, 0.0);
  EXPECT_NEAR(grown.d.cx, -6, 1e-12);
  EXPECT_EQ(grown.d.type, 1.0);

  circle.Elements.front().Side = -1;
  out = OffsetList(circle, 1);
  ASSERT_EQ(out.Elements.size(), 2u);
  EXPECT_NEAR(out.Elements.front().x, 4, 1e-12);
  EXPECT_NEAR(out.Elements.front().d.cx, -4, 1e-12);

  // A circle of two halves is first merged into one full circle.
  out = OffsetList(fixtures::ListOfPaths({WithSide(fixtures::Circle(0, 0, 5), 1)}), 1);
  ASSERT_EQ(Contours(out).size(), 1u);
  EXPECT_NEAR(fixtures::SignedArea(out), kPi * 36, 1e-9);

  // A clockwise arc of radius 0.5 on its inner side shrinks to nothing and is removed first.
  ElementList small;
  small.AddElement(0, 0, ElementDelta{1, 0, 0.5, 0, -1}, 1, 1);
  small.AddSeparator();
  out = OffsetList(small, 0.5);
  ASSERT_EQ(out.Elements.size(), 1u);
  EXPECT_TRUE(out.Elements.front().IsSeparator());
  // Grown on its other side it stays.
  small.Elements.front().Side = -1;
  out = OffsetList(small, 0.5);
  ASSERT_EQ(out.Elements.size(), 2u);
  EXPECT_NEAR(std::hypot(out.Elements.front().d.cx, out.Elements.front().d.cy), 1.0, 1e-12);
}

TEST(VykresSetOffset, LoneShortLineStaysWhereItIs) {
  ElementList list = ListOf({{{3, 4}, {0.005, 0, 0, 0, 0}}}, 1);
  const ElementList out = OffsetList(list, 1);
  ASSERT_EQ(out.Elements.size(), 2u);
  EXPECT_EQ(out.Elements.front().x, 3.0);
  EXPECT_EQ(out.Elements.front().y, 4.0);
  EXPECT_NEAR(out.Elements.front().d.dx, 0.005, 1e-15);
  EXPECT_EQ(out.Elements.front().Side, 0);
  // A longer one is moved.
  const ElementList moved = OffsetList(ListOf({{{3, 4}, {0.007, 0, 0, 0, 0}}}, 1), 1);
  EXPECT_NEAR(moved.Elements.front().y, 3.0, 1e-12);
}

TEST(VykresSetOffset, FoldBackElementsAreDropped) {
  // (0, 0)-(10, 0) then back to (4, 0): the second line is dropped, the first runs to its end.
  ElementList partial = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {-6, 0, 0, 0, 0}}}, 1);
  ElementList out = OffsetList(partial, 1);
  auto c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].Elements.size(), 1u);
  EXPECT_NEAR(c[0].Elements.front().d.dx, 10, kTol);
  EXPECT_NEAR(c[0].Elements.front().y, -1, kTol);

  // Back beyond the start to (-3, 0): the first line is dropped and the second offset alone.
  ElementList beyond = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {-13, 0, 0, 0, 0}}}, 1);
  out = OffsetList(beyond, 1);
  c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].Elements.size(), 1u);
  EXPECT_NEAR(c[0].Elements.front().x, 10, kTol);
  EXPECT_NEAR(c[0].Elements.front().y, 1, kTol);
  EXPECT_NEAR(c[0].Elements.front().d.dx, -13, kTol);
}

// A floor line whose direction lies just below a full turn, far enough from the origin that its
// offset's end points round to one height: the offset's direction comes out at 0, a hair away
// across the seam, and the floor is kept.
TEST(VykresSetOffset, LineJustBelowAFullTurnKeepsItsOffsetAcrossTheSeam) {
  for (const double y : {1e7, 1e8}) {
    for (const int side : {1, -1}) {
      SCOPED_TRACE(std::to_string(y) + " side " + std::to_string(side));
      const ElementList u = ListOf({{{0, y + 10}, {0, -10, 0, 0, 0}},
                                    {{0, y}, {10, -5e-10, 0, 0, 0}},
                                    {{10, y}, {0, 10, 0, 0, 0}}},
                                   side);
      auto c = Contours(OffsetList(u, 1));
      ASSERT_EQ(c.size(), 1u);
      ASSERT_EQ(c[0].Elements.size(), 3u);
      const double floor = std::fabs(std::next(c[0].Elements.begin())->d.dx);
      EXPECT_TRUE(std::fabs(floor - 12.0) < 1e-6 || std::fabs(floor - 8.0) < 1e-6) << floor;
    }
  }
}

TEST(VykresSetOffset, StepBackStaysInsideItsContour) {
  // A square, then a contour whose first line is folded back beyond its start by the second:
  // dropping that first line must not take anything of the square or its separator.
  ElementList list = fixtures::ListOfPaths({WithSide(fixtures::Rectangle(0, 0, 5, 5), 1)});
  list.AddElement(20, 0, ElementDelta{10, 0, 0, 0, 0}, 1, 1);
  list.AddElement(30, 0, ElementDelta{-13, 0, 0, 0, 0}, 1, 1);
  list.AddSeparator();
  const ElementList out = OffsetList(list, 1);
  EXPECT_EQ(out.CountSeparators(), 2);
  const auto c = Contours(out);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].Elements.size(), 4u);
  EXPECT_TRUE(IsChained(c[0], false));
  ASSERT_EQ(c[1].Elements.size(), 1u);
  EXPECT_NEAR(c[1].Elements.front().x, 30, kTol);
  EXPECT_NEAR(c[1].Elements.front().y, 1, kTol);

  // The same fold after a first line going up: the element before is offset again from its own
  // start and meets the remaining line in a corner.
  ElementList inner;
  inner.AddElement(0, -5, ElementDelta{0, 5, 0, 0, 0}, 1, 1);
  inner.AddElement(0, 0, ElementDelta{10, 0, 0, 0, 0}, 1, 1);
  inner.AddElement(10, 0, ElementDelta{-13, 0, 0, 0, 0}, 1, 1);
  inner.AddSeparator();
  const ElementList folded = OffsetList(inner, 1);
  const auto f = Contours(folded);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(IsChained(f[0], false));
  ExpectSameCorners(f[0], {{1, -5}, {1, 1}});
}

TEST(VykresSetOffset, SecondArcOfOneCircleIsDropped) {
  // Two quarters of one circle with a gap between them, then a line back to the start.
  ElementList list;
  list.AddElement(5, 0, ElementDelta{-5, 5, -5, 0, 1}, 1, 1);
  const double c = std::cos(0.6 * kPi);
  const double s = std::sin(0.6 * kPi);
  list.AddElement(5 * c, 5 * s, ElementDelta{-5 - 5 * c, -5 * s, -5 * c, -5 * s, 1}, 1, 1);
  list.AddElement(-5, 0, ElementDelta{10, 0, 0, 0, 0}, 1, 1);
  list.AddSeparator();
  const ElementList out = OffsetList(list, 1);
  int arcs = 0;
  for (const Element& e : out.Elements) arcs += e.IsArc() ? 1 : 0;
  EXPECT_EQ(arcs, 1);
}

// ---- Growing closed contours ----

// A list of closed contours with one kerf side, grown by d through OffsetByHalf.
TEST(VykresSetOffset, WholeCircleKeptWhereItsOffsetWouldEndJustShort) {
  // The circle of radius 5 from (5, 0), then a line leaving it upward and slightly outward: the
  // moved line cuts the grown circle 0.01 short of its offset start. The circle's offset is the
  // whole circle, and the line's offset starts at the circle's start.
  ElementList list;
  list.AddElement(5, 0, ElementDelta{0, 0, -5, 0, 1}, 1, 1);
  list.AddElement(5, 0, ElementDelta{0.09, 10, 0, 0, 0}, 1, 1);
  list.AddSeparator();
  const ElementList out = OffsetList(list, 1);
  ASSERT_EQ(out.Elements.size(), 3u);
  const Element& circle = out.Elements.front();
  const Element& line = *std::next(out.Elements.begin());
  EXPECT_TRUE(circle.IsArc());
  EXPECT_EQ(circle.d.dx, 0.0);
  EXPECT_EQ(circle.d.dy, 0.0);
  EXPECT_NEAR(circle.x, 6, 1e-12);
  EXPECT_NEAR(circle.y, 0, 1e-12);
  EXPECT_NEAR(std::hypot(circle.d.cx, circle.d.cy), 6, 1e-12);
  ASSERT_TRUE(line.IsLine());
  EXPECT_NEAR(line.x, 6, 1e-12);
  EXPECT_NEAR(line.y, 0, 1e-12);
  EXPECT_NEAR(line.x + line.d.dx, 5.09 + 10 / std::hypot(0.09, 10), 1e-9);
}

TEST(VykresSetOffset, ShortClosingArcOfACircleBecomesTheWholeCircle) {
  // A line running up into the circle's start, tilted by 1/20000 so that its offset cuts the
  // grown circle a hair before the circle's offset start. The circle that ends the contour is
  // then offset as the whole circle from that cut point, not as the sliver of an arc up to its
  // offset start.
  ElementList list;
  list.AddElement(5 - 0.0005, -10, ElementDelta{0.0005, 10, 0, 0, 0}, 1, 1);
  list.AddElement(5, 0, ElementDelta{0, 0, -5, 0, 1}, 1, 1);
  list.AddSeparator();
  const ElementList out = OffsetList(list, 1);
  ASSERT_EQ(out.Elements.size(), 3u);
  const Element& line = out.Elements.front();
  const Element& circle = *std::next(out.Elements.begin());
  ASSERT_TRUE(line.IsLine());
  ASSERT_TRUE(circle.IsArc());
  EXPECT_EQ(circle.d.dx, 0.0);
  EXPECT_EQ(circle.d.dy, 0.0);
  EXPECT_EQ(circle.d.type, 1.0);
  EXPECT_NEAR(std::hypot(circle.x + circle.d.cx, circle.y + circle.d.cy), 0, 1e-9);
  EXPECT_NEAR(std::hypot(circle.d.cx, circle.d.cy), 6, 1e-6);
  EXPECT_NEAR(circle.x, line.x + line.d.dx, 1e-12);
  EXPECT_NEAR(circle.y, line.y + line.d.dy, 1e-12);
  EXPECT_GT(std::hypot(circle.x - 6, circle.y), 0.0);
  EXPECT_LT(std::hypot(circle.x - 6, circle.y), 0.001);
}

TEST(VykresSetOffset, ArcCollapsingUnderTheAlternativeDistancesAtAContourStart) {
  // A clockwise quarter of radius 2 on its inner side, then a line. By 1 it shrinks to radius 1
  // and stays; by the alternative 3 (its flag 2) it would turn inside out: it goes, and the
  // contour begins with the line's own offset start at the alternative distance.
  for (const std::int32_t flag : {1, 2}) {
    SCOPED_TRACE(flag);
    ElementList list;
    list.AddElement(0, 0, ElementDelta{2, 2, 2, 0, -1}, 1, flag);
    list.AddElement(2, 2, ElementDelta{10, 0, 0, 0, 0}, 1, 0);
    list.AddSeparator();
    VykresSet unused;
    Offset(VykresSet(), unused, 1, 1, 1, 3, 3, &list);
    const auto contours = Contours(list);
    ASSERT_EQ(contours.size(), 1u);
    const ElementList& c = contours.front();
    if (flag == 1) {
      ASSERT_EQ(c.Elements.size(), 2u);
      EXPECT_TRUE(c.Elements.front().IsArc());
      EXPECT_NEAR(std::hypot(c.Elements.front().d.cx, c.Elements.front().d.cy), 1, 1e-9);
      continue;
    }
    ASSERT_EQ(c.Elements.size(), 1u);
    const Element& line = c.Elements.front();
    EXPECT_TRUE(line.IsLine());
    EXPECT_NEAR(line.x, 2, 1e-12);
    EXPECT_NEAR(line.y, -1, 1e-12);
    EXPECT_NEAR(line.x + line.d.dx, 12, 1e-12);
    EXPECT_NEAR(line.y + line.d.dy, -1, 1e-12);
  }
}

ElementList Grown(const std::vector<Path>& paths, int side, double d) {
  std::vector<Path> sided;
  for (const Path& p : paths) sided.push_back(WithSide(p, side));
  ElementList list = fixtures::ListOfPaths(sided);
  OffsetByHalf(list, 2.0 * d);
  return list;
}

TEST(ElementListOffsetByHalf, RectanglesGrowAndShrinkWithSharpCorners) {
  // Counter-clockwise: the right side is outside.
  ElementList out = Grown({fixtures::Rectangle(0, 0, 10, 5)}, 1, 1);
  auto c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(IsChained(c[0], true));
  ExpectSameCorners(c[0], {{-1, -1}, {11, -1}, {11, 6}, {-1, 6}});
  for (const Element& e : c[0].Elements) EXPECT_EQ(e.Side, 0);

  out = Grown({fixtures::Rectangle(0, 0, 10, 5)}, -1, 1);
  c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(IsChained(c[0], true));
  ExpectSameCorners(c[0], {{1, 1}, {9, 1}, {9, 4}, {1, 4}});

  // Run clockwise, the left side is the outside.
  out = Grown({fixtures::RectangleClockwise(0, 0, 10, 5)}, -1, 1);
  c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  ExpectSameCorners(c[0], {{-1, -1}, {11, -1}, {11, 6}, {-1, 6}});
}

TEST(ElementListOffsetByHalf, LShapeCornersMeetByIntersection) {
  // 10 x 8 with legs 3: five convex corners and one concave one.
  const Path l = fixtures::LShape(0, 0, 10, 8, 3);
  ElementList out = Grown({l}, 1, 1);
  auto c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(IsChained(c[0], true));
  ExpectSameCorners(c[0], {{-1, -1}, {11, -1}, {11, 4}, {4, 4}, {4, 9}, {-1, 9}});
  EXPECT_NEAR(fixtures::SignedArea(out), 12.0 * 10.0 - 7.0 * 5.0, 1e-9);

  out = Grown({l}, -1, 1);
  c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(IsChained(c[0], true));
  ExpectSameCorners(c[0], {{1, 1}, {9, 1}, {9, 2}, {2, 2}, {2, 7}, {1, 7}});
  EXPECT_NEAR(fixtures::SignedArea(out), 8.0 * 6.0 - 7.0 * 5.0, 1e-9);
}

// A counter-clockwise rectangle with rounded corners of radius r.
Path RoundedRectangle(double x, double y, double w, double h, double r) {
  return Path{x + r,
              y,
              {{0, w - 2 * r, 0},
               {1, r, r, 0, r},
               {0, 0, h - 2 * r},
               {1, -r, r, -r, 0},
               {0, -(w - 2 * r), 0},
               {1, -r, -r, 0, -r},
               {0, 0, -(h - 2 * r)},
               {1, r, -r, r, 0}}};
}

TEST(ElementListOffsetByHalf, RoundedContoursKeepTheirDistance) {
  const Path rounded = RoundedRectangle(0, 0, 20, 10, 2);
  ElementList original = fixtures::ListOfPaths({rounded});
  for (const int side : {1, -1}) {
    SCOPED_TRACE(side);
    const ElementList out = Grown({rounded}, side, 1);
    const auto c = Contours(out);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(IsChained(c[0], true, 1e-4));
    int arcs = 0;
    for (const Element& e : c[0].Elements) {
      EXPECT_NEAR(DistanceToList(original, MiddleOf(e)), 1.0, 1e-4);
      EXPECT_NEAR(DistanceToList(original, Point2{e.x, e.y}), 1.0, 1e-4);
      if (e.IsArc()) {
        ++arcs;
        EXPECT_NEAR(std::hypot(e.d.cx, e.d.cy), 2.0 + side, 1e-4);
      }
    }
    EXPECT_EQ(arcs, 4);
    // Area of a rounded rectangle of sides a, b and radius q: a b - (4 - pi) q^2.
    const double a = 20 + 2 * side;
    const double b = 10 + 2 * side;
    const double q = 2 + side;
    EXPECT_NEAR(fixtures::SignedArea(out), a * b - (4 - kPi) * q * q, 1e-3);
  }
}

TEST(VykresSetOffset, CornerWhereOffsetsMissGetsAJoinArc) {
  // A line into a small arc that turns sharply down: on the left the arc shrinks to radius 0.2
  // and no longer reaches the moved line, so an arc about the corner joins them.
  ElementList list = ListOf({{{0, 0}, {10, 0, 0, 0, 0}}, {{10, 0}, {0.5, -0.5, 0.5, 0, 1}}}, -1);
  const ElementList out = OffsetList(list, 0.3);
  const auto c = Contours(out);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].Elements.size(), 3u);
  EXPECT_TRUE(IsChained(c[0], false));
  auto it = c[0].Elements.begin();
  EXPECT_TRUE(it->IsLine());
  ++it;
  EXPECT_EQ(it->d.type, -1.0);
  EXPECT_NEAR(it->x + it->d.cx, 10, 1e-12);
  EXPECT_NEAR(it->y + it->d.cy, 0, 1e-12);
  EXPECT_NEAR(std::hypot(it->d.cx, it->d.cy), 0.3, 1e-12);
  ++it;
  EXPECT_EQ(it->d.type, 1.0);
  EXPECT_NEAR(std::hypot(it->d.cx, it->d.cy), 0.2, 1e-12);
  EXPECT_NEAR(it->x + it->d.dx, 10.5, 1e-12);
  EXPECT_NEAR(it->y + it->d.dy, -0.2, 1e-12);
}

TEST(ElementListOffsetByHalf, OutAndBackInRestoresConvexContours) {
  const std::vector<Path> shapes = {
      fixtures::Rectangle(3, 4, 10, 5),
      fixtures::Polygon({{0, 0}, {10, 0}, {13, 6}, {5, 11}, {-2, 5}}),
      fixtures::Polygon({{0, 0}, {8, 1}, {3, 7}}),
      RoundedRectangle(0, 0, 20, 10, 2),
      fixtures::Circle(3, 3, 4),
  };
  int index = 0;
  for (const Path& shape : shapes) {
    SCOPED_TRACE(index++);
    ElementList original = fixtures::ListOfPaths({shape});
    ElementList list = fixtures::ListOfPaths({WithSide(shape, 1)});
    OffsetByHalf(list, 3.0);
    for (Element& e : list.Elements) {
      if (!e.IsSeparator()) e.Side = -1;
    }
    OffsetByHalf(list, 3.0);
    const auto c = Contours(list);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(IsChained(c[0], true, 1e-4));
    EXPECT_NEAR(fixtures::SignedArea(list), fixtures::SignedArea(original), 1e-3);
    for (const Element& e : c[0].Elements) {
      EXPECT_NEAR(DistanceToList(original, Point2{e.x, e.y}), 0.0, 1e-4);
      EXPECT_NEAR(DistanceToList(original, MiddleOf(e)), 0.0, 1e-4);
    }
  }
}

TEST(ElementListOffsetByHalf, EveryContourOfAPartAndItsHoles) {
  // An outline with a square hole and a round one; kerf outside the material everywhere.
  const Path outline = WithSide(fixtures::Rectangle(0, 0, 40, 30), 1);
  const Path square = WithSide(fixtures::RectangleClockwise(5, 5, 10, 10), 1);
  const Path hole = WithSide(fixtures::CircleClockwise(28, 15, 5), 1);
  ElementList list = fixtures::ListOfPaths({square, hole, outline});
  OffsetByHalf(list, 2.0);
  const auto c = Contours(list);
  ASSERT_EQ(c.size(), 3u);
  for (const ElementList& contour : c) EXPECT_TRUE(IsChained(contour, true, 1e-4));
  // The outline grows by 1, the holes (run clockwise, the kerf on their inside) shrink by 1.
  EXPECT_NEAR(fixtures::SignedArea(list), 42.0 * 32.0 - 8.0 * 8.0 - kPi * 16.0, 1e-6);
}

TEST(VykresSetOffset, SetRoadEncodesTheResultAsOneDrawing) {
  const Path outline = WithSide(fixtures::Rectangle(0, 0, 10, 10), 1);
  VykresSet set = fixtures::SetOfStreams(
      {fixtures::StreamOfPaths({outline}),
       fixtures::StreamOfPaths({WithSide(fixtures::Rectangle(50, 0, 10, 10), 1)})});
  VykresSet out;
  Offset(set, out, 1, 1, 1, 0, 0, nullptr);
  ASSERT_EQ(out.Count(), 1u);
  ElementList decoded;
  out.DecodeToElements(out.Drawings.cbegin(), out.Drawings.cbegin(), decoded);
  const auto c = Contours(decoded);
  ASSERT_EQ(c.size(), 2u);
  for (const Element& e : decoded.Elements) {
    if (!e.IsSeparator()) {
      EXPECT_EQ(e.Side, 1);
    }
  }
  // The set itself is left as it was.
  EXPECT_EQ(set.Count(), 2u);

  // An empty set gives an empty result, replacing what out held.
  Offset(VykresSet(), out, 1, 1, 1, 0, 0, nullptr);
  EXPECT_EQ(out.Count(), 0u);
}

TEST(VykresSetOffset, FlagsChooseTheDistancePair) {
  ElementList list;
  list.AddElement(0, 0, ElementDelta{10, 0, 0, 0, 0}, 1, 1);
  list.AddSeparator();
  list.AddElement(0, 10, ElementDelta{10, 0, 0, 0, 0}, 1, 2);
  list.AddSeparator();
  list.AddElement(0, 20, ElementDelta{10, 0, 0, 0, 0}, 1, 0);
  list.AddSeparator();
  VykresSet unused;
  Offset(VykresSet(), unused, 5, 1, 1, 7, 3, &list);
  const auto c = Contours(list);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(c[0].Elements.front().y, -1, 1e-12);
  EXPECT_NEAR(c[1].Elements.front().y, 7, 1e-12);
  // Flag 0 keeps the pair chosen last.
  EXPECT_NEAR(c[2].Elements.front().y, 17, 1e-12);
}

THREADED_TEST(VykresSetOffset, ReentrantOnSeveralThreads) {
  const Path l = WithSide(fixtures::LShape(0, 0, 10, 8, 3), 1);
  const Path rounded = WithSide(RoundedRectangle(0, 0, 20, 10, 2), 1);
  ElementList expected_l = fixtures::ListOfPaths({l});
  OffsetByHalf(expected_l, 2.0);
  ElementList expected_r = fixtures::ListOfPaths({rounded});
  OffsetByHalf(expected_r, 2.0);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        ElementList list = fixtures::ListOfPaths({(i + t) % 2 == 0 ? l : rounded});
        OffsetByHalf(list, 2.0);
        const ElementList& want = (i + t) % 2 == 0 ? expected_l : expected_r;
        if (fixtures::SignedArea(list) != fixtures::SignedArea(want) ||
            list.Elements.size() != want.Elements.size()) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (const int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(VykresSetOffset, ArbitraryContoursNeverBreakTheResult) {
  // Random polygons with random kerf sides and arcs bulging either way, offset by random
  // distances: the offset must end, and give finite geometry in contours that each end with a
  // separator.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    ElementList list;
    const int contours = 1 + static_cast<int>(next() * 3);
    for (int k = 0; k < contours; ++k) {
      const int n = 1 + static_cast<int>(next() * 8);
      const double cx = next() * 100;
      const double cy = next() * 100;
      std::vector<Point2> points;
      for (int i = 0; i < n; ++i) {
        const double a = kTwoPi * (i + next() * 0.8) / n;
        const double r = 2 + next() * 20;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
      }
      for (int i = 0; i < n; ++i) {
        const Point2 a = points[static_cast<std::size_t>(i)];
        const Point2 b = points[static_cast<std::size_t>((i + 1) % n)];
        const int side = static_cast<int>(next() * 3) - 1;
        ElementDelta d{b.x - a.x, b.y - a.y, 0, 0, 0};
        if (next() < 0.4 && (d.dx != 0 || d.dy != 0)) {
          // An arc through both ends, its centre off the chord's middle.
          const double t = (next() - 0.5) * 3;
          d.cx = d.dx / 2 - d.dy * t;
          d.cy = d.dy / 2 + d.dx * t;
          d.type = next() < 0.5 ? 1.0 : -1.0;
        }
        if (n == 1) d = ElementDelta{0, 0, 3 + next() * 5, 0, next() < 0.5 ? 1.0 : -1.0};
        list.AddElement(a.x, a.y, d, side, 1 + static_cast<int>(next() * 2));
      }
      list.AddSeparator();
    }
    const double left = next() * 4;
    const double right = next() * 4;
    ElementList out = list;
    VykresSet unused;
    Offset(VykresSet(), unused, left, right, 1, right, left, &out);
    for (const Element& e : out.Elements) {
      ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.d.dx) &&
                  std::isfinite(e.d.dy) && std::isfinite(e.d.cx) && std::isfinite(e.d.cy));
    }
    ASSERT_FALSE(out.Elements.empty());
    EXPECT_TRUE(out.Elements.back().IsSeparator());
    EXPECT_EQ(out.CountSeparators(), contours);
    ElementList grown = list;
    OffsetByHalf(grown, next() * 6);
    for (const Element& e : grown.Elements)
      ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.d.dx));
  }
}

// ---- List operations ----

TEST(ElementListAppendElements, CopiesElementsAndHeadersOfAnEmptyTarget) {
  ElementList source = fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 2, 2)});
  source.Header.Kusu = 5;
  source.SetHeader.Vykresu = 3;
  source.ComputeBounds(0);
  ElementList target;
  target.Clear();
  AppendElements(target, source);
  EXPECT_EQ(target.Elements.size(), 5u);
  EXPECT_EQ(target.Header.Kusu, 5);
  EXPECT_EQ(target.SetHeader.Vykresu, 3);
  EXPECT_EQ(target.xmax, 0.0);

  // A target that holds elements keeps its headers.
  ElementList other = fixtures::ListOfPaths({fixtures::Rectangle(5, 5, 1, 1)});
  other.Header.Kusu = 9;
  AppendElements(target, other);
  EXPECT_EQ(target.Elements.size(), 10u);
  EXPECT_EQ(target.Header.Kusu, 5);
  EXPECT_EQ(target.Elements.back().IsSeparator(), true);

  // Appending nothing changes nothing; appending a list to itself doubles it.
  AppendElements(target, ElementList());
  EXPECT_EQ(target.Elements.size(), 10u);
  AppendElements(target, target);
  EXPECT_EQ(target.Elements.size(), 20u);
}

TEST(ElementListLoopNeighbours, NeighboursWrapInsideTheContour) {
  ElementList list = fixtures::ListOfPaths(
      {fixtures::Rectangle(0, 0, 1, 1), Path{5, 5, {{0, 1, 0}}}, fixtures::Rectangle(9, 9, 1, 1)});
  std::vector<ElementList::ConstIterator> at;
  for (auto it = list.Elements.cbegin(); it != list.Elements.cend(); ++it) at.push_back(it);
  // 0..3 first square, 4 separator, 5 lone line, 6 separator, 7..10 second square, 11 separator.
  struct Case {
    std::size_t element;
    std::size_t previous;
    std::size_t next;
  };
  const std::size_t kEnd = 99;
  const Case cases[] = {{0, 3, 1},  {1, 0, 2},  {3, 2, 0},      {5, kEnd, kEnd},
                        {7, 10, 8}, {10, 9, 7}, {4, kEnd, kEnd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    ElementList::ConstIterator previous;
    ElementList::ConstIterator next;
    LoopNeighbours(list, at[c.element], previous, next);
    EXPECT_EQ(previous, c.previous == kEnd ? list.Elements.cend() : at[c.previous]);
    EXPECT_EQ(next, c.next == kEnd ? list.Elements.cend() : at[c.next]);
  }
}

}  // namespace
