// How much of a drawing lies on a plate's material: the plate's outline, its holes and edges
// shared with the drawing.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MaterialOverlap o = OverlapWithPlate(DrawingOf(c.piece), DrawingOf(c.plate));
    EXPECT_NEAR(o.piece, c.piece_area, c.tolerance * 10);
    EXPECT_NEAR(o.on_plate, c.on_plate, c.tolerance * 10);
  }
}

}  // namespace
