// How much of a drawing lies on a plate's material: the plate's outline, its holes and edges
// shared with the drawing, outlines cut past their start, outlines of many corners, and pieces
// far larger than the plate.
#include "geometry/plate_overlap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;

Vykres DrawingOf(const std::vector<Path>& contours) {
  return fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)}).Drawings.front();
}

// A w x h rectangle cut on past its start by its first side and half its second.
Path RectangleRunningOn(double x, double y, double w, double h) {
  Path p = fixtures::Rectangle(x, y, w, h);
  p.steps.push_back({0, w, 0, 0, 0});
  p.steps.push_back({0, 0, h / 2, 0, 0});
  return p;
}

// A polygon of n corners on a circle, counter-clockwise, and its area.
Path RoundPolygon(double cx, double cy, double r, int n) {
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n;
    points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return fixtures::Polygon(points);
}
double RoundPolygonArea(double r, int n) {
  return n * r * r * std::sin(2.0 * std::numbers::pi / n) / 2;
}

TEST(PlateOverlap, CountsOnlyTheMaterialOnThePlate) {
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    std::vector<Path> piece;
    std::vector<Path> plate;
    double piece_area;
    double on_plate;
    double tolerance;
  };
  const std::vector<Path> plate = {fixtures::Rectangle(0, 0, 1000, 500)};
  const std::vector<Path> holed = {fixtures::RectangleClockwise(400, 200, 200, 100),
                                   fixtures::Rectangle(0, 0, 1000, 500)};
  const Case cases[] = {
      {"inside", {fixtures::Rectangle(100, 100, 200, 100)}, plate, 20000, 20000, 1e-6},
      {"in the corner, two sides on the edges",
       {fixtures::Rectangle(700, 300, 300, 200)},
       plate,
       60000,
       60000,
       1e-6},
      {"half past the top edge",
       {fixtures::Rectangle(0, 400, 200, 200)},
       plate,
       40000,
       20000,
       1e-6},
      {"past the corner", {fixtures::Rectangle(900, 450, 200, 100)}, plate, 20000, 5000, 1e-6},
      {"past the right edge, its top along the plate's top",
       {fixtures::Rectangle(700, 300, 400, 200)},
       plate,
       80000,
       60000,
       1e-6},
      {"wholly off", {fixtures::Rectangle(0, 1400, 200, 100)}, plate, 20000, 0, 1e-6},
      {"over a hole, one side on its edge",
       {fixtures::Rectangle(500, 200, 200, 200)},
       holed,
       40000,
       30000,
       1e-6},
      {"over the whole hole",
       {fixtures::Rectangle(300, 100, 400, 300)},
       holed,
       120000,
       100000,
       1e-6},
      {"a ring half past the edge",
       {fixtures::CircleClockwise(0, 250, 20), fixtures::Circle(0, 250, 50)},
       plate,
       pi * (2500 - 400),
       pi * (2500 - 400) / 2,
       2.0},
      {"a clamp past a round plate",
       {fixtures::Rectangle(-100, -100, 100, 200)},
       {fixtures::Circle(0, 0, 100)},
       20000,
       pi * 10000 / 2,
       5.0},
      // Three corners are a ring too: the part past the edge does not count.
      {"a triangle past the corner",
       {fixtures::Polygon({{900, 400}, {1100, 400}, {900, 600}})},
       plate,
       20000,
       10000,
       1e-6},
      // The stretch cut twice counts once: the closed outline is measured.
      {"cut on past its start, on the plate",
       {RectangleRunningOn(200, 200, 100, 100)},
       plate,
       10000,
       10000,
       1e-6},
      {"cut on past its start, a quarter on the plate",
       {RectangleRunningOn(900, 400, 200, 200)},
       plate,
       40000,
       10000,
       1e-6},
      // Many corners: the crossings and ray tests are taken from indexes of the edges.
      {"20,000 corners, half past the edge",
       {RoundPolygon(0, 250, 150, 20000)},
       plate,
       RoundPolygonArea(150, 20000),
       RoundPolygonArea(150, 20000) / 2,
       1e-3},
      {"20,000 corners over a round plate of 5,000",
       {RoundPolygon(500, 250, 300, 20000)},
       {RoundPolygon(500, 250, 250, 5000)},
       RoundPolygonArea(300, 20000),
       RoundPolygonArea(250, 5000),
       1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MaterialOverlap o = OverlapWithPlate(DrawingOf(c.piece), DrawingOf(c.plate));
    EXPECT_NEAR(o.piece, c.piece_area, c.tolerance * 10);
    EXPECT_NEAR(o.on_plate, c.on_plate, c.tolerance * 10);
  }
}

// A piece vast beside the plate is measured over the plate at the plate's scale: its probes,
// taken at a share of its own size, would step over the whole plate. Its area is finite, and the
// part on the plate is what lies there, never more than the piece.
TEST(PlateOverlap, MeasuresAVastPieceAtThePlatesScale) {
  const Vykres plate = DrawingOf({fixtures::Rectangle(0, 0, 1000, 500)});
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> corners;
    double piece;
    double on_plate;
  };
  const double e = 1e8;
  const Case cases[] = {
      {"a strip from far off to the middle",
       {{-e, 200}, {500, 200}, {500, 300}, {-e, 300}},
       (e + 500) * 100,
       50000},
      {"a thin triangle over the corner",
       {{900, 400}, {1100, 400}, {e, e}},
       100 * (e - 400),
       // The corner square of 100 less its part over the line from (900, 400) to (e, e).
       10000 - 5000 * (e - 900) / (e - 400)},
      {"wholly off, over the plate's box",
       {{-e, 600}, {e, 600}, {e, e}, {-e, e}},
       2 * e * (e - 600),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MaterialOverlap o = OverlapWithPlate(DrawingOf({fixtures::Polygon(c.corners)}), plate);
    EXPECT_NEAR(o.piece, c.piece, c.piece * 1e-9);
    EXPECT_NEAR(o.on_plate, c.on_plate, 1.0);
  }
  // Absurd sizes: whatever the measure, finite and within the piece.
  for (const double far : {1e20, 1e31, 1e36, 1e100}) {
    SCOPED_TRACE(far);
    const MaterialOverlap o = OverlapWithPlate(
        DrawingOf({fixtures::Polygon({{900, 400}, {1100, 400}, {far, far}})}), plate);
    EXPECT_TRUE(std::isfinite(o.piece) && std::isfinite(o.on_plate));
    EXPECT_GE(o.on_plate, 0.0);
    EXPECT_LE(o.on_plate, o.piece);
  }
}

}  // namespace
