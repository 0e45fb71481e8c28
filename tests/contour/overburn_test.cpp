/*
 * Checks that FindOverburn tells a contour that runs on over its own outline past its start from
 * one that merely closes, stays open or leaves the outline, and that DropOverburns cuts the
 * surplus off. Small builders describe a contour as a path of relative steps, and Deltas turns
 * those steps into the element deltas that FindOverburn reads. The table test then adds up the
 * reported outline to see that it closes. The second test sends whole contours through an
 * ElementList and counts what is left between the separators.
 */
#include "contour/overburn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;

// Only the steps are taken, so the path's start point plays no part in the search: it sees
// displacements and centre offsets alone. A step keeps its type first and a delta keeps it last,
// as a double.
std::vector<ElementDelta> Deltas(const Path& p) {
  std::vector<ElementDelta> out;
  for (const fixtures::PathStep& s : p.steps) {
    out.push_back(ElementDelta{s.dx, s.dy, s.cx, s.cy, static_cast<double>(s.type)});
  }
  return out;
}

// Each pair becomes a step of type 0, a straight line. A pair {0, 0} gives a line of no length,
// which two of the cases start with.
Path Lines(double x, double y, const std::vector<std::pair<double, double>>& deltas) {
  Path p{x, y, {}};
  for (const auto& [dx, dy] : deltas) p.steps.push_back({0, dx, dy});
  return p;
}

// Starts at the leftmost point, with the centre r to the right of it. Start and end coincide, so
// the chord is zero, which together with a nonzero type means the full circle.
Path OneArcCircle(double cx, double cy, double r, int type) {
  return Path{cx - r, cy, {{type, 0, 0, r, 0}}};
}

// A half arc from the leftmost point to the rightmost, then an arc on round the circle by pi + 1
// radians: the contour passes its start inside its last arc and runs on 1 radian beyond it.
Path Repeated(Path p, int times) {
  // The steps are copied first because a vector must not be given a range of itself to insert.
  // Four steps with times = 3 become twelve; times = 1 leaves the path as it was.
  const std::vector<fixtures::PathStep> once = p.steps;
  for (int k = 1; k < times; ++k) p.steps.insert(p.steps.end(), once.begin(), once.end());
  return p;
}

// A regular n-gon of radius r about the origin, started at (r, 0), cut round turns times (the
// last turn cut short after a share of its sides) and then by off further off its circle.
Path Polygon(int n, double turns, double off = 0.0) {
  Path p{0, 0, {}};
  // 1.9 turns of a 3,000-gon are 5,700 sides; 1.05 turns of a 20,000-gon are 21,000.
  const int sides = static_cast<int>(std::lround(turns * n));
  double x = 100.0;
  double y = 0.0;
  for (int k = 1; k <= sides; ++k) {
    // The remainder brings the angle back to exactly 0 after a full turn, so later rounds hit the
    // same vertices instead of drifting as k grows.
    const double a = 2.0 * kPi * (k % n) / n;
    // Only the last vertex gets the extra radius: with off = 0.5 the final side ends at radius
    // 100.5, while all sides before it still lie on the polygon.
    const double nx = (k == sides ? 100.0 + off : 100.0) * std::cos(a);
    const double ny = (k == sides ? 100.0 + off : 100.0) * std::sin(a);
    p.steps.push_back({0, nx - x, ny - y});
    x = nx;
    y = ny;
  }
  return p;
}

// The n-gon cut round once, then back over its last sides the other way.
Path PolygonThenBack(int n, int back) {
  Path p = Polygon(n, 1.0);
  for (int k = 0; k < back; ++k) {
    // Walks the sides from the last one backwards, so back must not exceed n. For n = 100 and back
    // = 50, sides 99 down to 50 are appended reversed.
    const fixtures::PathStep s = p.steps[static_cast<std::size_t>(n - 1 - k)];
    p.steps.push_back({0, -s.dx, -s.dy});
  }
  return p;
}

// Both arcs run counter-clockwise about (10, 0). The first goes from (0, 0) to (20, 0); the second
// starts there at angle 0 and ends at angle pi + 1, so it crosses (0, 0), at angle pi, without any
// step ending there.
Path PastStartInsideTheLastArc() {
  const double r = 10.0;
  const double t = kPi + 1.0;
  return Path{0, 0, {{1, 2 * r, 0, r, 0}, {1, r * std::cos(t) - r, r * std::sin(t), -r, 0}}};
}

TEST(FindOverburn, ContoursThatRunPastTheirStart) {
  struct Case {
    const char* name;
    Path contour;
    bool overburn;
    std::size_t count;  // elements of the closed outline
  };
  // An overburn has to retrace the outline up to its very end, in either direction: going on by
  // {3, 0} along the first side counts, but a further {0, -2} off it makes the answer false. The
  // start may also be crossed inside an element, as by the line from (0, 0) to (8, 0) that passes
  // the start (5, 0). Cases without an overburn carry a count of 0, which is never compared.
  const std::vector<Case> cases = {
      {"one-arc circle run 1 radian past", fixtures::RunPastStart(OneArcCircle(0, 0, 20, 1), 1.0),
       true, 1},
      {"half arcs run 1 radian past", fixtures::RunPastStart(fixtures::Circle(0, 0, 20), 1.0), true,
       2},
      {"clockwise half arcs run 0.3 past",
       fixtures::RunPastStart(fixtures::CircleClockwise(0, 0, 8), 0.3), true, 2},
      {"half arcs run past by a whole half",
       fixtures::RunPastStart(fixtures::Circle(0, 0, 20), kPi), true, 2},
      {"start passed inside the last arc", PastStartInsideTheLastArc(), true, 2},
      {"rectangle run on along its first side",
       Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -5}, {3, 0}}), true, 4},
      {"rectangle run on over two sides",
       Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -5}, {10, 0}, {0, 2}}), true, 4},
      {"rectangle started mid-side, start passed inside the last line",
       Lines(5, 0, {{5, 0}, {0, 5}, {-10, 0}, {0, -5}, {8, 0}}), true, 5},
      {"rectangle cut 3 times round",
       Repeated(Lines(0, 0, {{100, 0}, {0, 60}, {-100, 0}, {0, -60}}), 3), true, 4},
      {"square cut twice round",
       Repeated(Lines(0, 0, {{100, 0}, {0, 100}, {-100, 0}, {0, -100}}), 2), true, 4},
      {"rectangle traced round and back",
       Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -5}, {0, 5}, {10, 0}, {0, -5}, {-10, 0}}), true,
       4},
      {"disc of two full-circle arcs", Repeated(OneArcCircle(0, 0, 20, 1), 2), true, 1},
      {"half arcs cut 3 times round", Repeated(fixtures::Circle(0, 0, 20), 3), true, 2},
      {"rectangle after a line of no length, twice round",
       Lines(0, 0,
             {{0, 0}, {10, 0}, {0, 5}, {-10, 0}, {0, -5}, {10, 0}, {0, 5}, {-10, 0}, {0, -5}}),
       true, 5},
      {"rectangle after a line of no length, run on along its first side",
       Lines(0, 0, {{0, 0}, {10, 0}, {0, 5}, {-10, 0}, {0, -5}, {3, 0}}), true, 5},
      {"rectangle started mid-side, twice round",
       Lines(5, 0, {{5, 0}, {0, 5}, {-10, 0}, {0, -5}, {10, 0}, {0, 5}, {-10, 0}, {0, -5}, {5, 0}}),
       true, 5},
      {"3,000-gon cut 1.9 times round", Polygon(3000, 1.9), true, 3000},
      {"20,000-gon run 5% past its start", Polygon(20000, 1.05), true, 20000},
      {"100-gon cut round, then back over half its sides", PolygonThenBack(100, 50), true, 100},
      {"3,000-gon cut 1.9 times round, leaving its circle at the end", Polygon(3000, 1.9, 0.5),
       false, 0},
      {"rounded rectangle back at its start by a corner arc, then on along its side",
       Path{5,
            0,
            {{0, 20, 0},
             {1, 5, 5, 0, 5},
             {0, 0, 10},
             {1, -5, 5, -5, 0},
             {0, -20, 0},
             {1, -5, -5, 0, -5},
             {0, 0, -10},
             {1, 5, -5, 5, 0},
             {0, 3, 0}}},
       true, 8},
      // Drawn past the start off the outline: an end the cleanup trims, not an overburn.
      {"last side runs 2 past the start", Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -7}}), false,
       0},
      {"runs on along the outline, then leaves it",
       Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -5}, {3, 0}, {0, -2}}), false, 0},
      {"closed rectangle whose last 0.009 runs on from within the tolerance of its start",
       Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -4.991}, {0, -0.009}}), false, 0},
      {"closed rectangle", Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -5}}), false, 0},
      {"closed half arcs", fixtures::Circle(0, 0, 20), false, 0},
      {"slit traced forward and back", Lines(0, 0, {{10, 0}, {0, 5}, {0, -5}, {-10, 0}}), false, 0},
      {"rectangle, then a second rectangle beside it from the same corner",
       Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}, {0, -5}, {-10, 0}, {0, 5}, {10, 0}, {0, -5}}), false,
       0},
      {"open, never back at its start", Lines(0, 0, {{10, 0}, {0, 5}, {-10, 0}}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ElementDelta> deltas = Deltas(c.contour);
    ClosedOutline outline;
    const bool found = FindOverburn(deltas, outline);
    EXPECT_EQ(found, c.overburn);
    if (!found || !c.overburn) continue;
    EXPECT_EQ(outline.count, c.count);
    // The closed outline ends at the start.
    double x = outline.last.dx;
    double y = outline.last.dy;
    // The last element comes from outline.last and not from deltas because it may have been
    // shortened. In the rectangle started mid-side the first four deltas add up to (-5, 0), so the
    // last must be (5, 0) instead of the (8, 0) that was drawn.
    for (std::size_t k = 0; k + 1 < outline.count; ++k) {
      x += deltas[k].dx;
      y += deltas[k].dy;
    }
    EXPECT_LT(std::hypot(x, y), 1e-9);
    // Shortening moves the end but keeps the kind: a line stays a line and an arc keeps its
    // direction.
    EXPECT_EQ(outline.last.type, deltas[outline.count - 1].type);
  }
}

TEST(DropOverburns, CutsEachContourBackToItsClosedOutline) {
  // The hole runs half a radian past its start, the small rectangle just closes, and the outline
  // goes on by 10 along its first side of 80. The closed one in the middle shows that cutting its
  // neighbours leaves it whole.
  const Path hole = fixtures::RunPastStart(fixtures::CircleClockwise(20, 20, 8), 0.5);
  const Path plain = fixtures::RectangleClockwise(50, 5, 5, 5);
  const Path outline = Lines(0, 0, {{80, 0}, {0, 40}, {-80, 0}, {0, -40}, {10, 0}});
  ElementList list = fixtures::ListOfPaths({hole, plain, outline});
  DropOverburns(list);
  std::vector<std::size_t> sizes;
  std::size_t n = 0;
  // Elements are counted up to each separator, so sizes gets one entry per contour as long as a
  // separator ends each of them. The outline goes in with 5 elements and must come out with 4.
  for (const Element& e : list.Elements) {
    if (!e.IsSeparator()) {
      ++n;
      continue;
    }
    sizes.push_back(n);
    n = 0;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 4, 4}));
  // The outline's last side ends at its start again, the rectangle's corner.
  const Element& last = *std::prev(list.Elements.end(), 2);
  EXPECT_NEAR(last.x + last.d.dx, 0.0, 1e-9);
  EXPECT_NEAR(last.y + last.d.dy, 0.0, 1e-9);
}

}  // namespace
