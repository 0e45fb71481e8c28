// Plates that are not plain rectangles, end to end through the command line: every piece stays on
// the plate itself (inside its outline, clear of its holes), as the plan check and the
// independent checker of drawing-set files both find. And the plan check itself, on pieces that
// a check by the plate's box would pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::Circle;
using fixtures::CircleClockwise;
using fixtures::Path;
using fixtures::Plate;
using fixtures::Polygon2;

constexpr double kPi = 3.14159265358979323846;

// A polygon with n corners about (cx, cy) whose sides touch the circle of radius r from outside
// (or, inside, whose corners lie on it), as the independent checker reads a round plate.
std::string RoundOutlineJson(double cx, double cy, double r, int n, bool outside) {
  const double corner = outside ? r / std::cos(kPi / n) : r;
  std::string json = "[";
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n;
    json += (i > 0 ? ",[" : "[") + std::to_string(cx + corner * std::cos(a)) + "," +
            std::to_string(cy + corner * std::sin(a)) + "]";
  }
  return json + "]";
}

// One part kind, as the parts file holds it and as the job of the independent checker names it.
struct JobPart {
  fixtures::DrawingLayout drawing;
  const char* json;  // outline and holes
};

std::vector<JobPart> MixedParts() {
  using fixtures::LShape;
  using fixtures::PartDrawing;
  using fixtures::Polygon;
  using fixtures::Rectangle;
  return {
      {PartDrawing("FLANGE-160", 3,
                   {CircleClockwise(80, 80, 30), CircleClockwise(80, 140, 7),
                    CircleClockwise(80, 20, 7), Circle(80, 80, 80)}),
       R"("outline": {"circle": [80, 80, 80]},
          "holes": [{"circle": [80, 80, 30]}, {"circle": [80, 140, 7]}, {"circle": [80, 20, 7]}])"},
      {PartDrawing(
           "BASE-150X100", 4,
           {CircleClockwise(15, 15, 6), CircleClockwise(135, 85, 6), Rectangle(0, 0, 150, 100)}),
       R"("outline": [[0,0],[150,0],[150,100],[0,100]],
          "holes": [{"circle": [15, 15, 6]}, {"circle": [135, 85, 6]}])"},
      {PartDrawing("GUSSET-120", 6, {Polygon({{0, 0}, {120, 0}, {120, 20}, {20, 120}, {0, 120}})}),
       R"("outline": [[0,0],[120,0],[120,20],[20,120],[0,120]])"},
      {PartDrawing("BRACKET-L", 5, {LShape(0, 0, 110, 80, 30)}),
       R"("outline": [[0,0],[110,0],[110,30],[30,30],[30,80],[0,80]])"},
      {PartDrawing("RING-140", 2, {CircleClockwise(70, 70, 45), Circle(70, 70, 70)}),
       R"("outline": {"circle": [70, 70, 70]}, "holes": [{"circle": [70, 70, 45]}])"},
      {PartDrawing("STRIP-420X30", 3, {Rectangle(0, 0, 420, 30)}, 2),
       R"("outline": [[0,0],[420,0],[420,30],[0,30]], "stopka": 2)"},
      {PartDrawing("DISC-50", 10, {Circle(25, 25, 25)}), R"("outline": {"circle": [25, 25, 25]})"},
      {PartDrawing("SQ-40", 30, {Rectangle(0, 0, 40, 40)}),
       R"("outline": [[0,0],[40,0],[40,40],[0,40]])"},
  };
}

struct PlateCase {
  const char* name;
  std::vector<Path> contours;  // holes first, the outline last
  std::string json;            // the plate as the independent checker's job gives it
  std::vector<int> depths;
};

std::vector<PlateCase> PlateCases() {
  return {
      {"an L-shaped plate",
       {fixtures::LShape(0, 0, 900, 600, 300)},
       R"({"outline": [[0,0],[900,0],[900,300],[300,300],[300,600],[0,600]])",
       {2}},
      {"a plate with a hole inside it",
       {fixtures::RectangleClockwise(300, 200, 300, 180), fixtures::Rectangle(0, 0, 900, 600)},
       R"({"outline": [[0,0],[900,0],[900,600],[0,600]],
           "holes": [[[300,200],[600,200],[600,380],[300,380]]])",
       {2, 0}},
      {"a round plate",
       {Circle(350, 350, 350)},
       R"({"outline": )" + RoundOutlineJson(350, 350, 350, 720, true),
       {2}},
  };
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The engine nests a mix of parts on each plate at the steps users choose: no piece leaves the
// plate or covers its hole, none overlaps another, by the plan check and by the independent
// checker. The rectangle-fit mode (DEPTH 0) leaves the rectangular plate with a hole alone.
THREADED_TEST(PlateShapesEndToEnd, PiecesStayOnThePlateItself) {
  NEST_NEED_CHECKER(checker);
  const std::vector<JobPart> parts = MixedParts();
  for (const PlateCase& plate : PlateCases()) {
    for (const int depth : plate.depths) {
      for (const int step : {90, 15}) {
        SCOPED_TRACE(std::string(plate.name) + ", DEPTH " + std::to_string(depth) + ", STEP " +
                     std::to_string(step));
        fixtures::TempDir dir;
        fixtures::EngineJob job;
        fixtures::DrawingLayout sheet = fixtures::PartDrawing("PLATE", 2, plate.contours);
        job.sheets.drawings = {sheet};
        for (const JobPart& p : parts) job.parts.drawings.push_back(p.drawing);
        job.spacing = 5;
        job.edge = 5;
        job.depth = depth;
        job.step = step;
        ASSERT_GE(fixtures::RunEngine(dir, job), 0);
        const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
        if (depth == 0) {
          // The rectangle-fit mode lays blocks over the whole rectangle: a plate with a hole is
          // not a rectangle to it, and it nests nothing there rather than cover the hole.
          EXPECT_TRUE(plans.empty());
          continue;
        }
        ASSERT_FALSE(plans.empty());

        const std::vector<Plate> plates = fixtures::PlatesOfFile(dir.Path("sheets.dat"));
        ASSERT_EQ(plates.size(), 1u);
        const fixtures::PlanReport report = fixtures::CheckPlans(plans, plates.front());
        for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        EXPECT_GT(report.placed, 20);
        for (const JobPart& p : parts) {
          const auto placed = report.placed_by_name.find(p.drawing.name);
          if (placed != report.placed_by_name.end()) {
            EXPECT_LE(placed->second, p.drawing.kusu) << p.drawing.name;
          }
        }

        std::string json = R"({"sheet": )" + plate.json + R"(, "count": 2}, "parts": [)";
        for (std::size_t i = 0; i < parts.size(); ++i) {
          json += std::string(i > 0 ? ",\n" : "\n") + R"({"name": ")" + parts[i].drawing.name +
                  R"(", "count": )" + std::to_string(parts[i].drawing.kusu) + ", " + parts[i].json +
                  "}";
        }
        std::ofstream(dir.Path("job.json")) << json << "]}\n";
        const std::string check = "cd '" + dir.dir() + "' && " + fixtures::kCheckerPython + " '" +
                                  checker +
                                  "' check result.dat job.json --spacing 5 >check.txt 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << ReadText(dir.Path("check.txt"));
      }
    }
  }
}

// The plan check holds a piece to the plate itself, not to its box: a piece in the notch of an
// L-shaped plate, over or across a hole, or beyond a round plate's edge lies off it; one that
// touches an edge, or lies a hair beyond it, lies on it.
TEST(PlanCheck, HoldsAPieceToThePlateItself) {
  const Plate l_plate{{{{0, 0}, {900, 0}, {900, 300}, {300, 300}, {300, 600}, {0, 600}}}};
  // A hole, and a slot whose corners lie outside the pieces that cross it.
  const Plate holed{{{{300, 200}, {300, 380}, {600, 380}, {600, 200}},
                     {{700, 100}, {700, 500}, {710, 500}, {710, 100}},
                     {{0, 0}, {900, 0}, {900, 600}, {0, 600}}}};
  // Plates drawn with arcs, as the sheet loop reads them.
  const auto plate_of = [](const std::vector<Path>& contours) {
    fixtures::TempDir dir;
    fixtures::SetLayout sheets;
    sheets.drawings = {fixtures::PartDrawing("PLATE", 1, contours)};
    EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), sheets));
    const std::vector<Plate> plates = fixtures::PlatesOfFile(dir.Path("sheets.dat"));
    EXPECT_EQ(plates.size(), 1u);
    return plates.empty() ? Plate{} : plates.front();
  };
  const Plate round = plate_of({Circle(350, 350, 350)});
  const Plate round_hole =
      plate_of({CircleClockwise(450, 300, 50), fixtures::Rectangle(0, 0, 900, 600)});
  const auto polygon = [](int n, double cx, double cy, double r) {
    Polygon2 p;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * kPi * i / n;
      p.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return p;
  };
  const Polygon2 hole_72 = polygon(72, 450, 300, 100);
  const Plate polygon_hole{{hole_72, {{0, 0}, {900, 0}, {900, 600}, {0, 600}}}};
  const auto square = [](double x, double y, double side) {
    return std::vector<Polygon2>{{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
  };
  struct Case {
    const char* name;
    const Plate* plate;
    std::vector<Polygon2> piece;
    bool on;
  };
  const Case cases[] = {
      {"in the lower arm", &l_plate, square(600, 50, 100), true},
      {"in the notch", &l_plate, square(600, 400, 100), false},
      {"across the notch's corner", &l_plate, square(250, 250, 100), false},
      {"a thin diagonal over the notch, its ends on the plate",
       &l_plate,
       {{{250, 550}, {260, 560}, {860, 260}, {850, 250}}},
       false},
      {"touching the notch along its edges", &l_plate, square(300, 200, 100), true},
      {"a hair beyond the outline", &l_plate, square(-0.005, 0, 100), true},
      {"a unit beyond the outline", &l_plate, square(-1, 0, 100), false},
      {"over the hole wholly", &holed, square(250, 150, 400), false},
      {"inside the hole", &holed, square(400, 250, 50), false},
      {"across the hole's edge", &holed, square(550, 250, 100), false},
      {"across the slot, its corners clear of it",
       &holed,
       {{{650, 280}, {760, 280}, {760, 320}, {650, 320}}},
       false},
      {"a ring about the hole, the hole in its own",
       &holed,
       {{{280, 180}, {280, 400}, {620, 400}, {620, 180}},
        {{250, 150}, {650, 150}, {650, 430}, {250, 430}}},
       true},
      {"beside the hole", &holed, square(100, 100, 150), true},
      // Every corner and edge of these lies along an edge of the plate: only their material
      // tells that they lie in the hole or the notch.
      {"filling the hole exactly",
       &holed,
       {{{300, 200}, {600, 200}, {600, 380}, {300, 380}}},
       false},
      {"a diamond inscribed in the hole",
       &holed,
       {{{450, 200}, {600, 290}, {450, 380}, {300, 290}}},
       false},
      {"a triangle inscribed in the notch",
       &l_plate,
       {{{300, 300}, {900, 300}, {300, 600}}},
       false},
      {"drawn as the round hole's own polygon", &polygon_hole, {hole_72}, false},
      {"a disc a hair smaller than the round hole, in it",
       &round_hole,
       {polygon(720, 450, 300, 49.995)},
       false},
      {"a ring about the round hole, touching it",
       &round_hole,
       {polygon(720, 450, 300, 50), polygon(720, 450, 300, 80)},
       true},
      {"inside the round plate", &round, square(300, 300, 100), true},
      {"in the corner of the round plate's box", &round, square(10, 10, 60), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixtures::OnPlate(c.piece, false, *c.plate), c.on);
  }
  // A block is held to its lines (its last ring, the hull, has no edges): a line whose ends
  // touch two edges of the notch runs across it.
  EXPECT_FALSE(fixtures::OnPlate({{{300, 500}, {600, 300}}, {{300, 500}, {600, 300}, {300, 300}}},
                                 true, l_plate));
  EXPECT_TRUE(
      fixtures::OnPlate({{{0, 500}, {300, 300}}, {{0, 500}, {300, 300}, {0, 300}}}, true, l_plate));
}

// A plan is judged on the plate of its own sheet: a piece in the notch of an L-shaped plate is
// off it, though the rectangle of the same box, another sheet of the job, would hold it; a plan
// with no plate named is a problem too.
TEST(PlanCheck, JudgesEachPlanOnItsOwnPlate) {
  const std::vector<Plate> plates = {
      fixtures::RectanglePlate(900, 600),
      {{{{0, 0}, {900, 0}, {900, 300}, {300, 300}, {300, 600}, {0, 600}}}}};
  const VykresSet plan =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(600, 400, 100, 100)})});
  struct Case {
    const char* name;
    std::vector<std::size_t> plate_of_plan;
    std::size_t problems;
  };
  const Case cases[] = {
      {"on the rectangle", {0}, 0}, {"on the L-shaped plate", {1}, 1}, {"on no plate", {}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::PlanReport report = fixtures::CheckPlans({plan}, plates, c.plate_of_plan);
    EXPECT_EQ(report.problems.size(), c.problems);
    EXPECT_EQ(report.placed, 1);
  }
}

}  // namespace
