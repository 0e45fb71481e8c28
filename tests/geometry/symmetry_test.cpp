#include "geometry/symmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "contour/element.h"
#include "contour/element_list.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;
using fixtures::PathStep;

// A regular polygon of n corners about (cx, cy), its first corner at angle phase.
Path RegularPolygon(int n, double cx, double cy, double r, double phase = 0.0) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < n; ++i) {
    const double a = phase + 2.0 * std::numbers::pi * i / n;
    points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return fixtures::Polygon(points);
}

// One full counter-clockwise arc starting at its leftmost point.
Path FullCircle(double cx, double cy, double r) {
  Path p;
  p.x = cx - r;
  p.y = cy;
  p.steps.push_back(PathStep{1, 0.0, 0.0, r, 0.0});
  return p;
}

std::int32_t ClassOf(const std::vector<Path>& contours) {
  VykresSet set = fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)});
  ClassifySymmetry(set);
  return set.Drawings.front().Header.Plus;
}

TEST(ClassifySymmetry, ClassesOfTypicalOutlines) {
  struct Case {
    const char* name;
    std::vector<Path> contours;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"single full arc", {FullCircle(50, 50, 20)}, kSymmetryCircle},
      {"two half arcs of one circle", {fixtures::Circle(50, 50, 20)}, kSymmetryCircle},
      {"30 short lines on a circle", {RegularPolygon(30, 0, 0, 100)}, kSymmetryCircle},
      {"square", {fixtures::Rectangle(0, 0, 40, 40)}, kSymmetryQuarterTurn},
      {"square turned 30 degrees", {RegularPolygon(4, 0, 0, 30, 0.5)}, kSymmetryQuarterTurn},
      {"rectangle", {fixtures::Rectangle(0, 0, 80, 30)}, kSymmetryHalfTurn},
      {"square plate with an off-centre hole",
       {fixtures::RectangleClockwise(10, 10, 5, 8), fixtures::Rectangle(0, 0, 60, 60)},
       kSymmetryQuarterTurn},
      {"rectangle with a circular hole (outline counts)",
       {fixtures::CircleClockwise(20, 15, 5), fixtures::Rectangle(0, 0, 80, 30)},
       kSymmetryHalfTurn},
      {"octagon with two long sides",
       {fixtures::Polygon(
           {{10, 0}, {90, 0}, {100, 10}, {100, 30}, {90, 40}, {10, 40}, {0, 30}, {0, 10}})},
       kSymmetryHalfTurn},
      {"regular 12-gon (six longest bisected lines counts as the half turn)",
       {RegularPolygon(12, 0, 0, 100, 0.1)},
       kSymmetryHalfTurn},
      {"isosceles triangle", {fixtures::Polygon({{0, 0}, {60, 0}, {30, 80}})}, kSymmetryMirror},
      {"house pentagon",
       {fixtures::Polygon({{0, 0}, {40, 0}, {40, 30}, {20, 50}, {0, 30}})},
       kSymmetryMirror},
      {"T shape",
       {fixtures::Polygon(
           {{20, 0}, {40, 0}, {40, 50}, {60, 50}, {60, 70}, {0, 70}, {0, 50}, {20, 50}})},
       kSymmetryMirror},
      {"L shape with equal legs (axis through corners only)",
       {fixtures::LShape(0, 0, 100, 100, 30)},
       kSymmetryNone},
      {"L shape", {fixtures::LShape(0, 0, 100, 60, 20)}, kSymmetryNone},
      {"parallelogram (point-symmetric, no bisected line)",
       {fixtures::Polygon({{0, 0}, {50, 0}, {70, 30}, {20, 30}})},
       kSymmetryNone},
      {"irregular quadrilateral",
       {fixtures::Polygon({{0, 0}, {50, 5}, {60, 40}, {-10, 30}})},
       kSymmetryNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassOf(c.contours), c.expected);
  }
}

TEST(ClassifySymmetry, DrawingWithoutGeometryIsClassFive) {
  fixtures::StreamWriter head_only;
  head_only.Head(10, 10);
  VykresSet set = fixtures::SetOfStreams({head_only.bytes(), {}});
  ClassifySymmetry(set);
  for (const Vykres& d : set.Drawings) EXPECT_EQ(d.Header.Plus, kSymmetryNone);
}

TEST(ClassifySymmetry, EveryDrawingOfTheSetGetsItsOwnClass) {
  VykresSet set =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 80, 30)}),
                              fixtures::StreamOfPaths({fixtures::Circle(0, 0, 10)}),
                              fixtures::StreamOfPaths({fixtures::LShape(0, 0, 100, 60, 20)})});
  for (Vykres& d : set.Drawings) d.Header.Plus = 9;
  ClassifySymmetry(set);
  std::vector<std::int32_t> classes;
  for (const Vykres& d : set.Drawings) classes.push_back(d.Header.Plus);
  EXPECT_EQ(classes,
            (std::vector<std::int32_t>{kSymmetryHalfTurn, kSymmetryCircle, kSymmetryNone}));
}

Element LineAt(double x, double y, double dx, double dy) {
  ElementDelta d;
  d.dx = dx;
  d.dy = dy;
  return Element(x, y, d, 0, 0);
}

TEST(ElementsAlike, SameSizeOrRunningAgainstEachOther) {
  struct Case {
    const char* name;
    Element a;
    Element b;
    bool expected;
  };
  ElementDelta half;
  half.dx = 20;
  half.cx = 10;
  half.type = 1;
  ElementDelta quarter;
  quarter.dx = 10;
  quarter.dy = 10;
  quarter.cx = 0;
  quarter.cy = 10;
  quarter.type = 1;
  const std::vector<Case> cases = {
      {"equal lines", LineAt(0, 0, 10, 0), LineAt(5, 5, 10, 0), true},
      {"equal length, one equal component", LineAt(0, 0, 6, 8), LineAt(0, 0, 6, -8), true},
      {"shorter line the same way", LineAt(0, 0, 10, 0), LineAt(0, 5, 8, 0), false},
      {"shorter line turned 90 degrees", LineAt(0, 0, 10, 0), LineAt(0, 5, 0, 8), false},
      {"shorter line running against", LineAt(0, 0, 10, 0), LineAt(9, -5, -8, 0), true},
      {"arcs of equal sweep", Element(0, 0, half, 0, 0), Element(5, 5, half, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ElementsAlike(c.a, c.b), c.expected);
  }
  // A half and a quarter circle of one radius differ in size and run apart.
  EXPECT_FALSE(ElementsAlike(Element(0, 0, half, 0, 0), Element(0, 0, quarter, 0, 0)));
}

// The first axis as the element-by-element loop over IsMirrorSymmetricAt finds it.
std::size_t FirstAxisByFullWalks(const ElementList& outline) {
  std::size_t index = 0;
  for (auto it = outline.Elements.cbegin(); it != outline.Elements.cend(); ++it, ++index) {
    if (outline.IsMirrorSymmetricAt(it)) return index;
  }
  return index;
}

// A closed outline through points, started at corner first; every side k with k % arcs == 1 a
// half circle (arcs 0: lines only).
ElementList OutlineOf(const std::vector<std::pair<double, double>>& points, std::size_t first,
                      std::size_t arcs) {
  ElementList list;
  const std::size_t n = points.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto [x0, y0] = points[(first + k) % n];
    const auto [x1, y1] = points[(first + k + 1) % n];
    ElementDelta d{x1 - x0, y1 - y0, 0.0, 0.0, 0.0};
    if (arcs != 0 && (first + k) % arcs == 1) d = ElementDelta{d.dx, d.dy, d.dx / 2, d.dy / 2, 1.0};
    list.AddElement(x0, y0, d, 0, 0);
  }
  return list;
}

TEST(FirstMirrorAxis, SameAxisAsTheFullWalksOnRandomOutlines) {
  std::mt19937 random(20261217);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  int none = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int shape = trial % 4;
    const auto half = static_cast<std::size_t>(3 + random() % 60);
    std::vector<std::pair<double, double>> points;
    if (shape == 0 || shape == 1) {
      // Mirrored about the y axis (a zigzag of teeth for shape 1), with up to three corners
      // moved by less or more than the tolerance.
      std::vector<std::pair<double, double>> right;
      for (std::size_t k = 0; k < half; ++k) {
        const double y = 100.0 - 200.0 * static_cast<double>(k) / static_cast<double>(half);
        const double x =
            shape == 1 ? 5.0 + 3.0 * static_cast<double>(k % 2) : 10.0 + 90.0 * unit(random);
        right.emplace_back(x, y);
      }
      points = right;
      for (auto it = right.rbegin(); it != right.rend(); ++it)
        points.emplace_back(-it->first, it->second);
      const auto moved = random() % 4;
      for (std::size_t m = 0; m < moved; ++m) {
        auto& p = points[random() % points.size()];
        p.first += (unit(random) < 0.5 ? 0.004 : 0.5) * (unit(random) < 0.5 ? -1.0 : 1.0);
      }
    } else if (shape == 2) {
      // A regular polygon, one corner pulled in (a notch) or none.
      const std::size_t n = 2 * half + random() % 2;
      for (std::size_t k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        points.emplace_back(100.0 * std::cos(a), 100.0 * std::sin(a));
      }
      if (unit(random) < 0.8) points[random() % n].first *= 0.8;
    } else {
      // Corners at random radii.
      const std::size_t n = 2 * half;
      for (std::size_t k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        const double r = 100.0 + 10.0 * unit(random);
        points.emplace_back(r * std::cos(a), r * std::sin(a));
      }
    }
    const ElementList outline =
        OutlineOf(points, random() % points.size(), trial % 3 == 0 ? 0 : 3 + random() % 4);
    const std::size_t expected = FirstAxisByFullWalks(outline);
    EXPECT_EQ(FirstMirrorAxis(outline), expected);
    ++(expected < outline.Elements.size() ? found : none);
  }
  // Both answers come up often enough for the comparison to mean something.
  EXPECT_GE(found, 50);
  EXPECT_GE(none, 50);
}

}  // namespace
