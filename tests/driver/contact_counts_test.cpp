// The search counts the contact of a pushed part on its rim only. These runs hold it to the
// count over the whole part: in check mode the engine recounts every contact the full way and
// stops when the two differ, and the plans of both ways must be the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/threaded_test.h"
#include "raster/placement_search.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::EngineJob;
using fixtures::PartDrawing;
using fixtures::Path;

std::string ResultBytes(const EngineJob& job, ContactCounting counting) {
  fixtures::TempDir dir;
  SetContactCounting(counting);
  const bool ran = fixtures::RunEngineHere(dir, job);
  SetContactCounting(ContactCounting::kRim);
  if (!ran) return {};
  std::ifstream in(dir.Path("result.dat"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CountCase {
  const char* what;
  double sheet_w;
  double sheet_h;
  double spacing;
  int step;
  std::vector<DrawingLayout> parts;
};

std::vector<CountCase> Cases() {
  using namespace fixtures;
  return {
      {"rectangles and strips, tall sheet",
       600,
       2400,
       3,
       90,
       {PartDrawing("STRIP-900X40", 6, {Rectangle(0, 0, 900, 40)}, 2),
        PartDrawing("PLATE-150X100", 8, {Rectangle(0, 0, 150, 100)}),
        PartDrawing("SQ-35", 12, {Rectangle(0, 0, 35, 35)})}},
      {"holes, arcs and concave outlines at odd angles",
       1200,
       800,
       5,
       15,
       {PartDrawing(
            "FLANGE-200", 3,
            {CircleClockwise(100, 100, 40), CircleClockwise(100, 170, 8), Circle(100, 100, 100)}),
        PartDrawing("BRACKET-L", 5, {LShape(0, 0, 110, 80, 30)}),
        PartDrawing("GUSSET-120", 6, {Polygon({{0, 0}, {120, 0}, {120, 20}, {20, 120}, {0, 120}})}),
        PartDrawing("RING-160", 2, {CircleClockwise(80, 80, 55), Circle(80, 80, 80)}),
        PartDrawing("DISC-47", 9, {Circle(23.5, 23.5, 23.5)})}},
      {"irregular blanks on a coarse raster",
       900,
       700,
       12,
       30,
       {PartDrawing("LEVER", 6,
                    {Polygon({{0, 0},
                              {70, 0},
                              {120, 90},
                              {200, 110},
                              {200, 200},
                              {100, 170},
                              {50, 80},
                              {0, 70}})}),
        PartDrawing("TRAPEZ", 7, {Polygon({{0, 0}, {160, 0}, {120, 90}, {40, 90}})}),
        PartDrawing("HEX", 5,
                    {CircleClockwise(60, 52, 15),
                     Polygon({{120, 52}, {90, 104}, {30, 104}, {0, 52}, {30, 0}, {90, 0}})})}},
  };
}

THREADED_TEST(ContactCounts, RimCountsGiveThePlansOfFullCounts) {
  for (const CountCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(c.sheet_w, c.sheet_h, 2)};
    job.parts.drawings = c.parts;
    job.spacing = c.spacing;
    job.edge = 5;
    job.step = c.step;
    const std::string full = ResultBytes(job, ContactCounting::kFull);
    ASSERT_FALSE(full.empty());
    const std::string rim = ResultBytes(job, ContactCounting::kRim);
    EXPECT_EQ(rim, full);
    // Check mode recounts every contact both ways and stops the run at the first difference.
    const std::string checked = ResultBytes(job, ContactCounting::kCheck);
    EXPECT_EQ(checked, full);
  }
}

}  // namespace
