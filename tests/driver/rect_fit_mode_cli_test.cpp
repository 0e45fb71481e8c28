// The rectangle-fit mode end to end: the engine run through its command line with a look-ahead
// depth of 0, the result file read back and checked with a polygon test of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/nest_run.h"
#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"
#include "platform/message_box.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::Path;

constexpr double kSheetW = 1000.0;
constexpr double kSheetH = 500.0;
constexpr double kSpacing = 10.0;

// A circle as centre and radius.
struct Round {
  double cx;
  double cy;
  double r;
};

struct PartOrder {
  std::string name;
  int count;
  std::int8_t stopka;
  std::vector<std::pair<double, double>> outline;
  // Round holes; and, for a part without outline points, a round outline.
  std::vector<Round> holes = {};
  Round round = {0, 0, 0};
  // Polygon holes, their points running clockwise.
  std::vector<std::vector<std::pair<double, double>>> polygon_holes = {};
};

// Rectangles, L shapes, a triangle and a part that may not turn; the names as the engine writes
// them (upper case).
std::vector<PartOrder> MixedOrder() {
  return {
      {"RECT_120X60", 6, 0, {{0, 0}, {120, 0}, {120, 60}, {0, 60}}},
      {"RECT_50X40", 9, 0, {{0, 0}, {50, 0}, {50, 40}, {0, 40}}},
      {"L_150X90", 4, 0, {{0, 0}, {150, 0}, {150, 30}, {30, 30}, {30, 90}, {0, 90}}},
      {"TRI_100", 5, 0, {{0, 0}, {100, 0}, {0, 80}}},
      {"FIXED_200X30", 3, 3, {{0, 0}, {200, 0}, {200, 30}, {0, 30}}},
  };
}

// The part drawing of one line of an order.
DrawingLayout DrawingOf(const PartOrder& p) {
  DrawingLayout d;
  d.name = p.name;
  d.kusu = p.count;
  d.stopka = p.stopka;
  for (const Round& h : p.holes) d.contours.push_back(fixtures::CircleClockwise(h.cx, h.cy, h.r));
  for (const auto& h : p.polygon_holes) d.contours.push_back(fixtures::Polygon(h));
  d.contours.push_back(p.outline.empty() ? fixtures::Circle(p.round.cx, p.round.cy, p.round.r)
                                         : fixtures::Polygon(p.outline));
  return d;
}

// A circle in the checker's format.
std::string RoundJson(const Round& c) {
  return "{\"circle\": [" + std::to_string(c.cx) + ", " + std::to_string(c.cy) + ", " +
         std::to_string(c.r) + "]}";
}

fixtures::EngineJob JobOf(const std::vector<PartOrder>& order, int sheet_count) {
  fixtures::EngineJob job;
  job.sheets.name = "SHEETS";
  job.sheets.drawings = {fixtures::Sheet(kSheetW, kSheetH, sheet_count)};
  job.parts.name = "PARTS";
  for (const PartOrder& p : order) job.parts.drawings.push_back(DrawingOf(p));
  job.spacing = kSpacing;
  job.depth = 0;
  return job;
}

// A polygon as the checker's list of points.
void WritePoints(std::ofstream& out, const std::vector<std::pair<double, double>>& points) {
  out << "[";
  for (std::size_t k = 0; k < points.size(); ++k) {
    out << (k ? ", " : "") << "[" << points[k].first << ", " << points[k].second << "]";
  }
  out << "]";
}

// The job in the independent checker's format, with the clamps of the occupied-area file.
void WriteJobJson(const std::string& path, const std::vector<PartOrder>& order, int sheet_count,
                  double sheet_w = kSheetW, double sheet_h = kSheetH,
                  const std::vector<PartOrder>& clamps = {}) {
  std::ofstream out(path);
  out << std::setprecision(12);
  out << "{\"sheet\": {\"w\": " << sheet_w << ", \"h\": " << sheet_h
      << ", \"count\": " << sheet_count << "}, ";
  if (!clamps.empty()) {
    out << "\"occupied\": [";
    for (std::size_t i = 0; i < clamps.size(); ++i) {
      out << (i ? ", " : "") << "{\"name\": \"" << clamps[i].name << "\", \"outline\": ";
      WritePoints(out, clamps[i].outline);
      out << "}";
    }
    out << "], ";
  }
  out << "\"parts\": [";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const PartOrder& p = order[i];
    out << (i ? ", " : "") << "{\"name\": \"" << p.name << "\", \"count\": " << p.count
        << ", \"stopka\": " << int{p.stopka} << ", \"outline\": ";
    if (p.outline.empty()) {
      out << RoundJson(p.round);
    } else {
      WritePoints(out, p.outline);
    }
    out << ", \"holes\": [";
    for (std::size_t k = 0; k < p.holes.size(); ++k)
      out << (k ? ", " : "") << RoundJson(p.holes[k]);
    for (std::size_t k = 0; k < p.polygon_holes.size(); ++k) {
      out << (k || !p.holes.empty() ? ", " : "");
      WritePoints(out, p.polygon_holes[k]);
    }
    out << "]}";
  }
  out << "]}\n";
}

THREADED_TEST(RectFitModeCli, MixedPartsGivePlansWithoutOverlapOnTheSheet) {
  fixtures::TempDir dir;
  const std::vector<PartOrder> order = MixedOrder();
  const int sheets = 2;
  ASSERT_GE(fixtures::RunEngine(dir, JobOf(order, sheets)), 0);
  const std::string result = dir.Path("result.dat");
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(result);
  ASSERT_FALSE(plans.empty());
  EXPECT_LE(plans.size(), static_cast<std::size_t>(sheets));
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, kSheetW, kSheetH);
  for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  int ordered = 0;
  for (const PartOrder& p : order) {
    ordered += p.count;
    const auto placed = report.placed_by_name.find(p.name);
    if (placed != report.placed_by_name.end()) {
      EXPECT_LE(placed->second, p.count) << p.name;
    }
  }
  for (const auto& [name, n] : report.placed_by_name) {
    bool known = false;
    for (const PartOrder& p : order) known = known || p.name == name;
    EXPECT_TRUE(known) << name;
  }
  // Two sheets of 1000 x 500 hold the whole order many times over.
  EXPECT_EQ(report.placed, ordered);
  // The part that may not turn keeps its orientation, although the first kind may turn.
  int fixed = 0;
  for (VykresSet plan : plans) {
    plan.UpdateDrawingBounds();
    for (const Vykres& d : plan.Drawings) {
      if (std::string(d.Header.Jmeno) != "FIXED_200X30") continue;
      ++fixed;
      EXPECT_NEAR(d.xhv - d.xsv, 200.0, 1e-6);
      EXPECT_NEAR(d.yhv - d.ysv, 30.0, 1e-6);
    }
  }
  EXPECT_EQ(fixed, 3);
}

// Runs job (order on sheet_count sheets) and checks its result with the independent checker,
// with the job's spacing; returns the checker's report, empty when the run wrote nothing.
std::string RunAndCheck(const std::string& checker, const fixtures::EngineJob& job,
                        const std::vector<PartOrder>& order, int sheet_count,
                        double sheet_w = kSheetW, double sheet_h = kSheetH,
                        const std::vector<PartOrder>& clamps = {}) {
  fixtures::TempDir dir;
  EXPECT_GE(fixtures::RunEngine(dir, job), 0);
  if (!FileExists(dir.Path("result.dat"))) {
    ADD_FAILURE() << "no result file";
    return {};
  }
  WriteJobJson(dir.Path("job.json"), order, sheet_count, sheet_w, sheet_h, clamps);
  const std::string command = std::string(fixtures::kCheckerPython) + " '" + checker + "' check " +
                              dir.Path("result.dat") + " " + dir.Path("job.json") + " --spacing " +
                              std::to_string(job.spacing) + " >" + dir.Path("check.txt") + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream report(dir.Path("check.txt"));
  std::string said{std::istreambuf_iterator<char>(report), {}};
  EXPECT_EQ(status, 0) << said;
  return said;
}

THREADED_TEST(RectFitModeCli, TheIndependentCheckerFindsNoFault) {
  NEST_NEED_CHECKER(checker);
  (void)RunAndCheck(checker, JobOf(MixedOrder(), 2), MixedOrder(), 2);
}

// A part that may not turn is laid in its trial windows as drawn: an upright 40 x 300 part once
// fitted no window laid along the sheet's longer side, formed no block and was left out of the
// fill after the fit too, so 6 of the 10 parts went missing without a word. All ten are placed,
// none turned, whether the part is fixed or mirror-only; so are ten fixed 600 x 40 parts, which
// are wider than the sheet is high and keep within its width.
THREADED_TEST(RectFitModeCli, AnUprightPartThatMayNotTurnIsNestedAsDrawn) {
  NEST_NEED_CHECKER(checker);
  struct Case {
    PartOrder fixed;
    int placed;
  };
  const Case cases[] = {
      {{"TALL", 6, 3, {{0, 0}, {40, 0}, {40, 300}, {0, 300}}}, 10},
      {{"TALL", 6, 1, {{0, 0}, {40, 0}, {40, 300}, {0, 300}}}, 10},
      {{"WIDE", 10, 3, {{0, 0}, {600, 0}, {600, 40}, {0, 40}}}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixed.name + " " + std::to_string(int{c.fixed.stopka}));
    const std::vector<PartOrder> order = {
        c.fixed,
        {"PLATE", 4, 0, {{0, 0}, {100, 0}, {100, 60}, {0, 60}}},
    };
    fixtures::EngineJob job = JobOf(order, 1);
    job.spacing = 5;
    job.edge = 5;
    const std::string said = RunAndCheck(checker, job, order, 1);
    EXPECT_NE(said.find("placed=" + std::to_string(c.placed) + "/" + std::to_string(c.placed)),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("turned_against_mode=0"), std::string::npos) << said;
  }
}

// Pairs of parallelograms are extended to rows of four; the repeats of such a block fill their
// gaps in the extended window, so the squares of the gap fill keep off the extension's parts.
THREADED_TEST(RectFitModeCli, RepeatsOfAnExtendedRowKeepItsWindow) {
  NEST_NEED_CHECKER(checker);
  const std::vector<PartOrder> order = {
      {"PARALLELOGRAM", 40, 0, {{0, 0}, {150, 0}, {200, 100}, {50, 100}}},
      {"SQUARE_20X15", 3, 0, {{0, 0}, {20, 0}, {20, 15}, {0, 15}}},
  };
  (void)RunAndCheck(checker, JobOf(order, 3), order, 3);
}

// The first copy of a block trial is placed with the search's look-ahead, which sees where the
// second copy would go: two L shapes of 100 x 80 then lie flat, their longer legs along the
// sheet's longer side, nested into each other. Placed without it (and the second copy with it),
// the pair stands up.
THREADED_TEST(RectFitModeCli, APairOfLShapesLiesFlat) {
  const std::vector<PartOrder> order = {
      {"L", 2, 0, {{0, 0}, {100, 0}, {100, 30}, {30, 30}, {30, 80}, {0, 80}}},
  };
  fixtures::EngineJob job = JobOf(order, 1);
  job.sheets.drawings = {fixtures::Sheet(500, 300, 1)};
  job.spacing = 12;
  job.edge = 0;
  job.kept = 1;
  fixtures::TempDir dir;
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  VykresSet plan = plans.front();
  plan.UpdateDrawingBounds();
  ASSERT_EQ(plan.Drawings.size(), 2u);
  for (const Vykres& d : plan.Drawings) {
    EXPECT_NEAR(d.xhv - d.xsv, 100.0, 1e-6);
    EXPECT_NEAR(d.yhv - d.ysv, 80.0, 1e-6);
  }
  NEST_NEED_CHECKER(checker);
  WriteJobJson(dir.Path("job.json"), order, 1, 500, 300);
  const std::string command = std::string(fixtures::kCheckerPython) + " '" + checker + "' check " +
                              dir.Path("result.dat") + " " + dir.Path("job.json") +
                              " --spacing 12 >" + dir.Path("check.txt") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

THREADED_TEST(RectFitModeCli, ANonRectangularSheetWritesNothing) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = JobOf(MixedOrder(), 1);
  job.sheets.drawings.front().contours = {fixtures::LShape(0, 0, kSheetW, kSheetH, 200)};
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  EXPECT_FALSE(FileExists(dir.Path("result.dat")));
}

// The jobs that this mode once nested wrongly or not at all, checked with the independent
// checker: a clamp that parts were laid over and that was missing from the plan (now kept free and
// in every plan), and that 54 x 100 plates once came within a fraction of the spacing of; an L
// shape that holds a square that may not turn in its gap, on a sheet higher than wide; two crosses
// whose block is larger than the sheet (both once left out without a word); a cross whose block's
// box, not its outline, came near a small clamp, so that it was left out and small discs took its
// room; rectangles left out of the room that the plan's edge distance leaves beside a plate;
// T shapes beside two clamps, whose arrangement read with the copies the outlines keep beside a
// clamp was too large for the sheet once pushed together, so the sheet was filled copy by copy
// (ten times as slow); L shapes on a strip and plates beside a clamp that the small kinds of a
// block left out, placed first, once took the room of (117 of 125 placed for 119, 116 of 159
// for 118). No piece comes within the spacing of a clamp (the checker counts one closer than 0.8
// of it), and the plans cover at least the share given.
THREADED_TEST(RectFitModeCli, ClampsAndJobsNoBlockTakesAreNestedSoundly) {
  NEST_NEED_CHECKER(checker);
  const std::vector<std::pair<double, double>> cross = {
      {230, 0},   {400, 0},   {400, 435}, {580, 435}, {580, 640}, {400, 640},
      {400, 930}, {230, 930}, {230, 640}, {0, 640},   {0, 435},   {230, 435}};
  const std::vector<std::pair<double, double>> big_cross = {
      {63.904, 0.0},      {205.358, 0.0},     {205.358, 325.274}, {332.683, 325.274},
      {332.683, 503.748}, {205.358, 503.748}, {205.358, 778.876}, {63.904, 778.876},
      {63.904, 503.748},  {0.0, 503.748},     {0.0, 325.274},     {63.904, 325.274}};
  struct Case {
    const char* name;
    std::vector<PartOrder> order;
    std::vector<PartOrder> clamps;
    double spacing;
    double edge;
    double sheet_w;
    double sheet_h;
    int sheets;
    int placed;  // at least this many
    int kept = 2;
    int step = 90;
    double share = 0.0;  // the checker's mean share of the plans, at least this
  };
  const Case cases[] = {
      {"a clamp in the corner",
       {{"PL", 60, 0, {{0, 0}, {100, 0}, {100, 60}, {0, 60}}}},
       {{"CLAMP", 1, 0, {{0, 0}, {300, 0}, {300, 200}, {0, 200}}}},
       5,
       5,
       1000,
       500,
       2,
       60},
      {"plates of 54 x 100 beside a clamp in the corner",
       {{"PL", 60, 0, {{0, 0}, {54, 0}, {54, 100}, {0, 100}}}},
       {{"CLAMP", 1, 0, {{0, 0}, {300, 0}, {300, 200}, {0, 200}}}},
       5,
       5,
       1000,
       500,
       2,
       60},
      {"a cross beside a small clamp",
       {{"L_SM",
         10,
         1,
         {{0, 0}, {15.704, 0}, {15.704, 12.982}, {7.427, 12.982}, {7.427, 45.388}, {0, 45.388}}},
        {"CROSS", 1, 2, big_cross},
        {"DISC", 92, 1, {}, {}, {7.733, 7.733, 7.733}}},
       {{"CLAMP", 1, 0, {{0, 332.187}, {42.532, 332.187}, {42.532, 377.947}, {0, 377.947}}}},
       20,
       60,
       1242,
       475,
       1,
       103},
      {"rectangles beside a plate and a clamp at edge distance 0",
       {{"PLATE",
         1,
         0,
         {{0, 0}, {148.003, 0}, {148.003, 179.838}, {0, 179.838}},
         {{51.588, 45.522, 22.052}, {98.769, 110.443, 23.18}}},
        {"RECT", 32, 1, {{0, 0}, {12.201, 0}, {12.201, 18.392}, {0, 18.392}}},
        {"L_ME",
         5,
         2,
         {{0, 0}, {36.613, 0}, {36.613, 17.561}, {18.864, 17.561}, {18.864, 56.516}, {0, 56.516}}}},
       {{"CLAMP", 1, 0, {{227.267, 173.844}, {262, 173.844}, {262, 200}, {227.267, 200}}}},
       15,
       0,
       262,
       200,
       1,
       16},
      {"T shapes and discs beside two clamps",
       {{"P0_T_ME",
         12,
         0,
         {{233.755, 0},
          {417.937, 0},
          {417.937, 222.587},
          {651.692, 222.587},
          {651.692, 337.018},
          {0, 337.018},
          {0, 222.587},
          {233.755, 222.587}},
         {}},
        {"P1_T_ME",
         15,
         0,
         {{127.619, 0},
          {242.268, 0},
          {242.268, 496.605},
          {369.886, 496.605},
          {369.886, 676.236},
          {0, 676.236},
          {0, 496.605},
          {127.619, 496.605}},
         {}},
        {"P2_CIRC_SM", 95, 2, {}, {}, {1098.949, 457.918, 33.425}}},
       {{"CLAMP0", 1, 0, {{389.871, 0}, {495.958, 0}, {495.958, 548.129}, {389.871, 548.129}}},
        {"CLAMP1", 1, 0, {{0, 1101.894}, {142.162, 1101.894}, {142.162, 1177.293}, {0, 1177.293}}}},
       7.82,
       21.53,
       2035,
       2035,
       1,
       112,
       3,
       30,
       0.57},
      {"L shapes beside the empty end of a strip with a clamp",
       {{"P0_T_LA",
         2,
         0,
         {{770.825, -150.312},
          {1163.731, -150.312},
          {1163.731, -18.392},
          {1728.945, -18.392},
          {1728.945, 86.33},
          {205.61, 86.33},
          {205.61, -18.392},
          {770.825, -18.392}},
         {}},
        {"P1_RING_SM",
         100,
         1,
         {{0, 0}, {23.295, 0}, {23.295, 23.295}, {0, 23.295}},
         {},
         {0, 0, 0},
         {{{2.927, 20.368}, {20.368, 20.368}, {20.368, 2.927}, {2.927, 2.927}}}},
        {"P2_L_ME",
         5,
         3,
         {{1343.203, 1599.036},
          {1437.523, 1599.036},
          {1437.523, 1705.274},
          {1385.567, 1705.274},
          {1385.567, 1780.158},
          {1343.203, 1780.158}},
         {}},
        {"P3_L_ME",
         15,
         2,
         {{0, 0}, {57.684, 0}, {57.684, 11.607}, {29.345, 11.607}, {29.345, 43.345}, {0, 43.345}},
         {}},
        {"P4_IRRE_LA",
         3,
         1,
         {{211.085, 591.501},
          {211.997, 698.481},
          {58.066, 938.435},
          {5.626, 881.691},
          {0, 118.429},
          {103.814, 0},
          {140.847, 135.079}},
         {}}},
       {{"CLAMP0",
         1,
         0,
         {{66.566, 70.334}, {219.192, 70.334}, {219.192, 111.473}, {66.566, 111.473}}}},
       4,
       2.61,
       1613,
       367,
       1,
       119,
       2,
       45,
       0.50},
      {"plates and discs beside a clamp",
       {{"RING-650-1", 30, 0, {}, {{325, 325, 215}}, {325, 325, 325}},
        {"DISC-50-2", 15, 0, {}, {}, {25, 25, 25}},
        {"DISC-340-3", 6, 0, {}, {}, {170, 170, 170}},
        {"PLATE-260X95-4",
         28,
         0,
         {{0, 0}, {260, 0}, {260, 95}, {0, 95}},
         {{14.25, 14.25, 5.468516},
          {245.75, 14.25, 5.468516},
          {245.75, 80.75, 5.468516},
          {14.25, 80.75, 5.468516}}},
        {"PLATE-410X195-5",
         15,
         0,
         {{0, 0}, {410, 0}, {410, 195}, {0, 195}},
         {{29.25, 29.25, 12.130041},
          {380.75, 29.25, 12.130041},
          {380.75, 165.75, 12.130041},
          {29.25, 165.75, 12.130041}}},
        {"RING-770-6", 1, 0, {}, {{385, 385, 307}}, {385, 385, 385}},
        {"RING-290-7", 4, 0, {}, {{145, 145, 103}}, {145, 145, 145}},
        {"DISC-480-8", 17, 0, {}, {}, {240, 240, 240}},
        {"STRIP-880X30-9", 1, 2, {{0, 0}, {880, 0}, {880, 30}, {0, 30}}, {}},
        {"GUSSET-115X190-10", 42, 0, {{18.833978, 0}, {115, 0}, {0, 190}, {0, 18.833978}}, {}}},
       {{"CLAMP", 1, 0, {{0, 5900}, {150, 5900}, {150, 6000}, {0, 6000}}}},
       12,
       8,
       1500,
       6000,
       1,
       118,
       1,
       90,
       0.62},
      {"an L shape holding a fixed square",
       {{"L", 1, 0, {{0, 0}, {800, 0}, {800, 100}, {100, 100}, {100, 300}, {0, 300}}},
        {"FIXED_SQ", 1, 3, {{0, 0}, {40, 0}, {40, 40}, {0, 40}}}},
       {},
       8,
       0,
       600,
       1000,
       1,
       2},
      {"two crosses", {{"CROSS", 2, 0, cross}}, {}, 6, 0, 1000, 1000, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(c.sheet_w, c.sheet_h, c.sheets)};
    for (const PartOrder& p : c.order) job.parts.drawings.push_back(DrawingOf(p));
    for (const PartOrder& p : c.clamps) {
      DrawingLayout d;
      d.name = p.name;
      d.contours = {fixtures::Polygon(p.outline)};
      job.occupied.drawings.push_back(d);
    }
    job.use_occupied = c.clamps.empty() ? 0 : 1;
    job.spacing = c.spacing;
    job.edge = c.edge;
    job.depth = 0;
    job.kept = c.kept;
    job.step = c.step;
    const std::string said =
        RunAndCheck(checker, job, c.order, c.sheets, c.sheet_w, c.sheet_h, c.clamps);
    int ordered = 0;
    for (const PartOrder& p : c.order) ordered += p.count;
    const std::size_t at = said.find("placed=");
    ASSERT_NE(at, std::string::npos) << said;
    const int placed = std::atoi(said.c_str() + at + 7);
    EXPECT_GE(placed, c.placed) << said;
    EXPECT_NE(said.find("placed=" + std::to_string(placed) + "/" + std::to_string(ordered)),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("over_occupied=0"), std::string::npos) << said;
    EXPECT_NE(said.find("near_occupied=0"), std::string::npos) << said;
    const std::size_t share_at = said.find("mean_utilisation=");
    ASSERT_NE(share_at, std::string::npos) << said;
    EXPECT_GE(std::atof(said.c_str() + share_at + 17), c.share) << said;
  }
}

// The rectangle-fit mode removes its library's file "_protokol" before every sheet pass: a result
// of that name would lose every plan to the next pass. It is refused, in the mode that removes it
// only, and the file stays as it was.
THREADED_TEST(RectFitModeCli, AResultNamedAsTheLibrarysFileIsRefused) {
  for (const int depth : {0, 2}) {
    SCOPED_TRACE("DEPTH " + std::to_string(depth));
    fixtures::TempDir dir;
    fixtures::EngineJob job = JobOf(MixedOrder(), 1);
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
    ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
    const std::vector<std::uint8_t> before = {1, 2, 3};
    ASSERT_TRUE(fixtures::WriteBytes(dir.Path("_protokol"), before));
    std::vector<std::string> lines;
    auto boxes = platform::SetMessageBoxSink(
        [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kOk; });
    auto sink =
        platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
    SetCfgRetrySleep([](unsigned) {});
    {
      NestRun run;
      fixtures::RunLineOnContext(run,
                                 "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                                     dir.Path("occupied.dat") + " " + dir.Path("_protokol") +
                                     " 0 10 0 0 0 " + std::to_string(depth) + " 2 90",
                                 dir.dir());
    }
    SetCfgRetrySleep(nullptr);
    platform::SetReportSink(sink);
    platform::SetMessageBoxSink(boxes);
    bool refused = false;
    for (const std::string& line : lines) {
      refused = refused || line.find("removes before every sheet pass") != std::string::npos;
    }
    if (depth == 0) {
      EXPECT_TRUE(refused);
      EXPECT_EQ(fixtures::ReadBytes(dir.Path("_protokol")), before);
    } else {
      EXPECT_FALSE(refused);
      EXPECT_FALSE(fixtures::ReadResultChain(dir.Path("_protokol")).empty());
    }
  }
}

}  // namespace
