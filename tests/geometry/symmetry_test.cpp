#include "geometry/symmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
#include "fixtures/engine_run.h"
#include "fixtures/threaded_test.h"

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

// A cross: an upright bar upright wide and h high across a lying bar w long and lying high,
// both centred in the w x h box.
Path Cross(double w, double h, double upright, double lying) {
  const double a = (w - upright) / 2;
  const double b = (w + upright) / 2;
  const double c = (h - lying) / 2;
  const double d = (h + lying) / 2;
  return fixtures::Polygon({{a, 0},
                            {b, 0},
                            {b, c},
                            {w, c},
                            {w, d},
                            {b, d},
                            {b, h},
                            {a, h},
                            {a, d},
                            {0, d},
                            {0, c},
                            {a, c}});
}

// A side x side square whose corners are quarter arcs of radius r.
Path RoundedSquare(double side, double r) {
  const double l = side - 2 * r;
  return Path{r,
              0,
              {{0, l, 0},
               {1, r, r, 0, r},
               {0, 0, l},
               {1, -r, r, -r, 0},
               {0, -l, 0},
               {1, -r, -r, 0, -r},
               {0, 0, -l},
               {1, r, -r, r, 0}}};
}

// A square of sides 2 * (half_side + chord) with a bump on each side of every corner: a half
// circle on a chord of the given length beside the bottom and top sides, a flat arc (of the
// given height) on a chord as long beside the right and left sides, all bulging outward. The
// chords and the lines are what a quarter turn makes of one another, the arc centres are not:
// the outline is symmetric under a half turn and mirrored about both axes, never a quarter
// turn, and taller than it is wide.
Path SquareWithCornerBumps(double half_side, double chord, double flat_height) {
  const double b = half_side + chord;
  const double radius = (chord * chord / 4 + flat_height * flat_height) / (2 * flat_height);
  Path p{50 - half_side, 50 - b, {}};
  const auto line = [&p](double dx, double dy) { p.steps.push_back({0, dx, dy}); };
  // An arc on the chord (dx, dy), its centre on the chord's left at the given distance from
  // the chord's middle.
  const auto arc = [&p, chord](double dx, double dy, double centre_off) {
    p.steps.push_back(
        {1, dx, dy, dx / 2 - centre_off * dy / chord, dy / 2 + centre_off * dx / chord});
  };
  const double flat = radius - flat_height;
  line(2 * half_side, 0);
  arc(chord, 0, 0);
  arc(0, chord, flat);
  line(0, 2 * half_side);
  arc(0, chord, flat);
  arc(-chord, 0, 0);
  line(-2 * half_side, 0);
  arc(-chord, 0, 0);
  arc(0, -chord, flat);
  line(0, -2 * half_side);
  arc(0, -chord, flat);
  arc(chord, 0, 0);
  return p;
}

// The upper half of a circle closed by the right-angled V below it, whose corner is on the
// circle too: every element starts on the circle.
Path HalfDiscOnV(double cx, double cy, double r) {
  return Path{cx + r, cy, {{1, -2 * r, 0, -r, 0}, {0, r, -r}, {0, r, r}}};
}

// A pentagon whose five corners lie on the circle of radius 40 about (50, 50).
const Path kPentagon = fixtures::Polygon(
    {{90, 50}, {78.2842712474619, 78.2842712474619}, {50, 90}, {10, 50}, {50, 10}});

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
      {"square drawn clockwise",
       {fixtures::RectangleClockwise(0, 0, 40, 40)},
       kSymmetryQuarterTurn},
      {"square with rounded corners", {RoundedSquare(40, 5)}, kSymmetryQuarterTurn},
      {"cross of equal arms", {Cross(100, 100, 40, 40)}, kSymmetryQuarterTurn},
      {"square with 10 x 10 corner chamfers",
       {fixtures::Polygon(
           {{10, 0}, {50, 0}, {60, 10}, {60, 50}, {50, 60}, {10, 60}, {0, 50}, {0, 10}})},
       kSymmetryQuarterTurn},
      // Four longest lines bisected by an axis, yet a quarter turn does not map them onto
      // themselves: symmetric under a half turn only.
      {"cross 200 x 100, its arm ends of one width", {Cross(200, 100, 40, 40)}, kSymmetryHalfTurn},
      // A quarter turn maps its deltas onto one another but not its arc centres.
      {"square with half circles and flat arcs beside its corners",
       {SquareWithCornerBumps(30, 20, 1)},
       kSymmetryHalfTurn},
      {"plate 100 x 60 with 25 x 5 corner chamfers",
       {fixtures::Polygon(
           {{25, 0}, {75, 0}, {100, 5}, {100, 55}, {75, 60}, {25, 60}, {0, 55}, {0, 5}})},
       kSymmetryHalfTurn},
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
      // The base is two lines that only the turn across the contour's seam merges.
      {"isosceles triangle drawn from the middle of its base",
       {fixtures::Polygon({{30, 0}, {60, 0}, {30, 80}, {0, 0}})},
       kSymmetryMirror},
      // Corners on a circle, sides well inside it: no circle.
      {"pentagon with its corners on a circle", {kPentagon}, kSymmetryMirror},
      {"half disc on a right-angled V", {HalfDiscOnV(50, 50, 50)}, kSymmetryMirror},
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

// The class decides the orientations a part is searched in, so a wrong class leaves out parts
// that fit: a cross or a chamfered plate taken for quarter-turn symmetric gets no turned
// orientation and fits its sheet only turned; a pentagon taken for a circle is searched in one
// orientation and given a circle's cell area. Each job is run and its result checked by the
// independent checker, at the steps users choose.
THREADED_TEST(ClassifySymmetryEndToEnd, PartsOfEachClassAreNestedWhereTheyFit) {
  NEST_NEED_CHECKER(checker);
  struct Case {
    const char* name;
    const char* job;
    int placed;  // at least
    int ordered;
  };
  const Case cases[] = {
      {"cross 200 x 100 on 150 x 400, fits only turned",
       R"({"sheet": {"w": 150, "h": 400, "count": 1}, "parts": [{"name": "CROSS", "count": 1,
           "outline": [[80,0],[120,0],[120,30],[200,30],[200,70],[120,70],[120,100],[80,100],
                       [80,70],[0,70],[0,30],[80,30]]}]})",
       1, 1},
      {"chamfered plate 100 x 60 on 80 x 300, fits only turned",
       R"({"sheet": {"w": 80, "h": 300, "count": 1}, "parts": [{"name": "CHAMFERED", "count": 1,
           "outline": [[25,0],[75,0],[100,5],[100,55],[75,60],[25,60],[0,55],[0,5]]}]})",
       1, 1},
      // A larger pentagon, its 45-degree corner moved 2.5 outward, places 11.
      {"pentagon with its corners on a circle, 20 on 300 x 200",
       R"({"sheet": {"w": 300, "h": 200, "count": 1}, "parts": [{"name": "PENT", "count": 20,
           "outline": [[90,50],[78.2842712474619,78.2842712474619],[50,90],[10,50],[50,10]]}]})",
       11, 20},
  };
  const std::string python = fixtures::kCheckerPython;
  for (const Case& c : cases) {
    for (const char* step : {"90", "45", "15"}) {
      SCOPED_TRACE(std::string(c.name) + ", STEP " + step);
      fixtures::TempDir dir;
      std::ofstream(dir.Path("job.json")) << c.job;
      const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                               "' make job.json sheets.dat parts.dat >/dev/null";
      ASSERT_EQ(std::system(make.c_str()), 0);
      ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{}));
      ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
      ASSERT_GE(
          fixtures::RunEngineLine(dir.dir(), std::string("0 sheets.dat parts.dat occupied.dat "
                                                         "result.dat 0 5 5 0 0 2 2 ") +
                                                 step),
          0);
      const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                                "' check result.dat job.json --spacing 5 >check.txt 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0);
      std::ifstream report(dir.Path("check.txt"));
      const std::string said{std::istreambuf_iterator<char>(report), {}};
      const std::size_t at = said.find("placed=");
      ASSERT_NE(at, std::string::npos) << said;
      const int placed = std::atoi(said.c_str() + at + 7);
      EXPECT_GE(placed, c.placed) << said;
      EXPECT_NE(said.find("/" + std::to_string(c.ordered) + " "), std::string::npos) << said;
    }
  }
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

// A contour that runs past its start (an overburn) has the class of the outline it closes.
TEST(ClassifySymmetry, OutlinesThatRunPastTheirStartKeepTheClassTheyClose) {
  using fixtures::RunPastStart;
  auto run_on = [](Path p, double dx, double dy) {
    p.steps.push_back({0, dx, dy});
    return p;
  };
  struct Case {
    const char* name;
    Path closed;
    Path run_past;
    std::int32_t symmetry;
  };
  const Path triangle = fixtures::Polygon({{0, 0}, {40, 0}, {20, 30}});
  const std::vector<Case> cases = {
      {"circle of half arcs, 1 radian past", fixtures::Circle(0, 0, 20),
       RunPastStart(fixtures::Circle(0, 0, 20), 1.0), 1},
      {"one-arc circle, 0.3 past", FullCircle(0, 0, 20), RunPastStart(FullCircle(0, 0, 20), 0.3),
       1},
      {"square, on along its first side", fixtures::Rectangle(0, 0, 20, 20),
       run_on(fixtures::Rectangle(0, 0, 20, 20), 5, 0), 2},
      {"rectangle, on along its first side", fixtures::Rectangle(0, 0, 30, 10),
       run_on(fixtures::Rectangle(0, 0, 30, 10), 5, 0), 3},
      {"triangle, on along its base", triangle, run_on(triangle, 10, 0), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassOf({c.closed}), c.symmetry);
    EXPECT_EQ(ClassOf({c.run_past}), c.symmetry);
  }
}

}  // namespace
