// The raster mode end to end, through the command line as the host starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>

#include "driver/entry.h"
#include "driver/nest_run.h"
#include "driver/process.h"
#include "driver/run_params.h"
#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/placement_builder.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"
#include "platform/memory_status.h"
#include "platform/message_box.h"
#include "platform/processors.h"

namespace {

using fixtures::CircleClockwise;
using fixtures::DrawingLayout;
using fixtures::EngineJob;
using fixtures::PartDrawing;
using fixtures::Path;

// Flanges with bolt holes, base plates, gussets, brackets, rings, discs and long strips.
std::vector<DrawingLayout> ShopParts(int scale_count = 1) {
  using namespace fixtures;
  return {
      PartDrawing("FLANGE-200", 3 * scale_count,
                  {CircleClockwise(100, 100, 40), CircleClockwise(100, 170, 8),
                   CircleClockwise(170, 100, 8), CircleClockwise(100, 30, 8),
                   CircleClockwise(30, 100, 8), Circle(100, 100, 100)}),
      PartDrawing(
          "BASE-150X100", 4 * scale_count,
          {CircleClockwise(15, 15, 6), CircleClockwise(135, 15, 6), CircleClockwise(135, 85, 6),
           CircleClockwise(15, 85, 6), Rectangle(0, 0, 150, 100)}),
      PartDrawing("GUSSET-120", 5 * scale_count,
                  {Polygon({{0, 0}, {120, 0}, {120, 20}, {20, 120}, {0, 120}})}),
      PartDrawing("BRACKET-L", 4 * scale_count, {LShape(0, 0, 110, 80, 30)}),
      PartDrawing("RING-160", 2 * scale_count, {CircleClockwise(80, 80, 55), Circle(80, 80, 80)}),
      PartDrawing("DISC-60", 6 * scale_count, {Circle(30, 30, 30)}),
      PartDrawing("STRIP-600X40", 3 * scale_count, {Rectangle(0, 0, 600, 40)}, 2),
  };
}

int Ordered(const std::vector<DrawingLayout>& parts, const std::string& name) {
  int n = 0;
  for (const auto& p : parts) {
    if (p.name == name) n += p.kusu;
  }
  return n;
}

void ExpectSoundPlans(const fixtures::TempDir& dir, const EngineJob& job, double w, double h,
                      const std::vector<std::string>& occupied_names = {}) {
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, w, h, occupied_names);
  for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  for (const auto& [name, count] : report.placed_by_name) {
    EXPECT_LE(count, Ordered(job.parts.drawings, name)) << name;
  }
}

THREADED_TEST(SheetLoopEndToEnd, ShopJobGivesSoundPlans) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(1200, 800, 2)};
  job.parts.drawings = ShopParts();
  job.spacing = 5;
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_FALSE(plans.empty());
  EXPECT_LE(plans.size(), 2u);
  ExpectSoundPlans(dir, job, 1200, 800);
  for (const VykresSet& plan : plans) {
    EXPECT_EQ(std::string(plan.Header.Jmeno).rfind("REST", 0), 0u) << plan.Header.Jmeno;
  }
}

// An edge distance below 0 or not a number is taken as 0: the parts land where they land with
// EDGE 0, on the sheet.
THREADED_TEST(SheetLoopEndToEnd, NegativeOrUndefinedEdgeDistanceNestsAsEdgeZero) {
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(600, 400, 1)};
  job.parts.drawings = {PartDrawing("SQ-50X30", 40, {fixtures::Rectangle(0, 0, 50, 30)}),
                        PartDrawing("BRACKET-L", 6, {fixtures::LShape(0, 0, 110, 80, 30)})};
  fixtures::TempDir zero_dir;
  job.edge = 0.0;
  ASSERT_GE(fixtures::RunEngine(zero_dir, job), 0);
  const std::vector<std::uint8_t> at_zero = fixtures::ReadBytes(zero_dir.Path("result.dat"));
  ASSERT_FALSE(fixtures::ReadResultChain(zero_dir.Path("result.dat")).empty());
  for (const double edge : {-20.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(edge);
    fixtures::TempDir dir;
    job.edge = edge;
    ASSERT_GE(fixtures::RunEngine(dir, job), 0);
    ExpectSoundPlans(dir, job, 600, 400);
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("result.dat")), at_zero);
  }
}

THREADED_TEST(SheetLoopEndToEnd, SheetOfThreeGivesThreePlans) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 300, 3)};
  job.parts.drawings = {PartDrawing("SQ-60", 60, {fixtures::Rectangle(0, 0, 60, 60)})};
  job.spacing = 5;
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  EXPECT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 3u);
  ExpectSoundPlans(dir, job, 300, 300);
}

THREADED_TEST(SheetLoopEndToEnd, PartsThatFitNoSheetAreDropped) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(500, 400, 1)};
  job.parts.drawings = {PartDrawing("HUGE", 2, {fixtures::Rectangle(0, 0, 900, 800)}),
                        PartDrawing("SMALL", 3, {fixtures::Rectangle(0, 0, 80, 50)})};
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, 500, 400);
  EXPECT_EQ(report.placed_by_name.count("HUGE"), 0u);
  EXPECT_EQ(report.placed_by_name.at("SMALL"), 3);
  EXPECT_TRUE(report.problems.empty());
}

// USEOCC 1 puts the occupied area into every plan and keeps it clear; any other value leaves it
// out, as the run says.
THREADED_TEST(SheetLoopEndToEnd, OccupiedAreaIsInEveryPlanAndKeptClear) {
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(400, 300, 2)};
  job.parts.drawings = {PartDrawing("SQ-50", 40, {fixtures::Rectangle(0, 0, 50, 50)})};
  // Clamps at the sheet edges: touching x = 0 and y = H, and the far corner.
  DrawingLayout clamp = PartDrawing("CLAMP", 1, {fixtures::Rectangle(0, 250, 60, 50)});
  DrawingLayout corner = PartDrawing("CORNER", 1, {fixtures::Rectangle(360, 0, 40, 40)});
  job.occupied.drawings = {clamp, corner};
  for (const int use_occupied : {1, 2}) {
    SCOPED_TRACE(use_occupied);
    fixtures::TempDir dir;
    job.use_occupied = use_occupied;
    ASSERT_GE(fixtures::RunEngine(dir, job), 0);
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_EQ(plans.size(), 2u);
    for (const VykresSet& plan : plans) {
      int clamps = 0;
      for (const Vykres& d : plan.Drawings) {
        const std::string name(d.Header.Jmeno);
        clamps += (name == "CLAMP" || name == "CORNER") ? 1 : 0;
      }
      EXPECT_EQ(clamps, use_occupied == 1 ? 2 : 0);
    }
    ExpectSoundPlans(dir, job, 400, 300,
                     use_occupied == 1 ? std::vector<std::string>{"CLAMP", "CORNER"}
                                       : std::vector<std::string>{});
  }
}

// An occupied-area drawing that holds a point mark and nothing else gives the raster nothing to
// keep free; it stops no sheet: the ten squares are placed clear of the clamp, as the independent
// checker finds, and every plan holds the clamp and the mark.
THREADED_TEST(SheetLoopEndToEnd, AnOccupiedPointMarkAloneStopsNoSheet) {
  NEST_NEED_CHECKER(checker);
  fixtures::TempDir dir;
  std::ofstream(dir.Path("job.json")) << R"({"sheet": {"w": 1000, "h": 500, "count": 3},
      "parts": [{"name": "SQ", "count": 10, "outline": [[0,0],[50,0],[50,50],[0,50]]}],
      "occupied": [{"name": "CLAMP", "outline": [[0,0],[300,0],[300,200],[0,200]]},
                   {"name": "MARK"}]})";
  const std::string python = fixtures::kCheckerPython;
  const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                           "' make job.json sheets.dat parts.dat >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fixtures::SetLayout occupied;
  occupied.drawings = {PartDrawing("CLAMP", 1, {fixtures::Rectangle(0, 0, 300, 200)})};
  DrawingLayout mark;
  mark.name = "MARK";
  mark.raw_stream =
      fixtures::StreamWriter().Head(500, 250).Code(30).Code(7).Code(2).Code(8).Code(38).bytes();
  occupied.drawings.push_back(mark);
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), occupied));
  ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
  ASSERT_GE(fixtures::RunEngineLine(
                dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 1 5 5 0 0 2 2 90"),
            0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_FALSE(plans.empty());
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, 1000, 500, {"CLAMP", "MARK"});
  EXPECT_EQ(report.placed, 10);
  for (const VykresSet& plan : plans) {
    int occupied_drawings = 0;
    for (const Vykres& d : plan.Drawings) {
      const std::string name(d.Header.Jmeno);
      occupied_drawings += (name == "CLAMP" || name == "MARK") ? 1 : 0;
    }
    EXPECT_EQ(occupied_drawings, 2);
  }
  const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                            "' check result.dat job.json --spacing 5 >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// A pass that places no part writes no plan, also where the plan would hold the occupied area:
// the parts all go on the first of three sheets, which gives the one plan, and a clamp over the
// whole sheet leaves every part out and writes nothing.
THREADED_TEST(SheetLoopEndToEnd, NoPlanHoldsTheOccupiedAreaAlone) {
  struct Case {
    const char* name;
    fixtures::Path clamp;
    std::size_t plans;
  };
  const Case cases[] = {
      {"a clamp at the edge", fixtures::Rectangle(0, 250, 60, 50), 1},
      {"a clamp over the whole sheet", fixtures::Rectangle(0, 0, 400, 300), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(400, 300, 3)};
    job.parts.drawings = {PartDrawing("SQ-50", 6, {fixtures::Rectangle(0, 0, 50, 50)})};
    job.occupied.drawings = {PartDrawing("CLAMP", 1, {c.clamp})};
    job.use_occupied = 1;
    fixtures::TempDir dir;
    ASSERT_GE(fixtures::RunEngine(dir, job), 0);
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_EQ(plans.size(), c.plans);
    for (const VykresSet& plan : plans) EXPECT_EQ(plan.Count(), 7u);
    ExpectSoundPlans(dir, job, 400, 300, {"CLAMP"});
  }
}

THREADED_TEST(SheetLoopEndToEnd, MissingOccupiedFileNestsAsWithout) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 1)};
  job.parts.drawings = {PartDrawing("SQ-40", 4, {fixtures::Rectangle(0, 0, 40, 40)})};
  job.use_occupied = 1;
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  std::remove(dir.Path("result.dat").c_str());
  std::remove(dir.Path("occupied.dat").c_str());
  ASSERT_GE(fixtures::RunEngineLine(
                dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 1 5 0 0 0 2 2 90"),
            0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(fixtures::CheckPlans(plans, 300, 200).placed, 4);
}

THREADED_TEST(SheetLoopEndToEnd, SpacingBelowThreeVisitsNoSheet) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 2)};
  job.parts.drawings = {PartDrawing("SQ-40", 4, {fixtures::Rectangle(0, 0, 40, 40)})};
  job.spacing = 2.5;
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  EXPECT_TRUE(fixtures::ReadResultChain(dir.Path("result.dat")).empty());
  job.spacing = 3;  // exactly 3 passes the scale check
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  EXPECT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 1u);
}

// A ring fills the sheet but for its hole and corners too small for the disc: the disc has room
// only in the ring's hole, which the placed ring leaves free.
THREADED_TEST(SheetLoopEndToEnd, ADiscLandsInTheHoleOfARing) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(220, 220, 1)};
  job.parts.drawings = {
      PartDrawing("RING-200", 1, {CircleClockwise(100, 100, 60), fixtures::Circle(100, 100, 100)}),
      PartDrawing("DISC-60", 1, {fixtures::Circle(30, 30, 30)})};
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  ExpectSoundPlans(dir, job, 220, 220);
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, 220, 220);
  ASSERT_EQ(report.placed, 2);
  // The centres of the two outlines' boxes.
  std::map<std::string, std::pair<double, double>> centres;
  const VykresSet& plan = plans.front();
  for (auto it = plan.Drawings.cbegin(); it != plan.Drawings.cend(); ++it) {
    const auto outline = fixtures::DrawingPolygons(plan, it).back();
    const auto [xmin, xmax] = std::minmax_element(outline.begin(), outline.end(),
                                                  [](auto a, auto b) { return a.first < b.first; });
    const auto [ymin, ymax] = std::minmax_element(
        outline.begin(), outline.end(), [](auto a, auto b) { return a.second < b.second; });
    centres[plan.GetJmeno(it)] = {(xmin->first + xmax->first) / 2.0,
                                  (ymin->second + ymax->second) / 2.0};
  }
  ASSERT_EQ(centres.count("RING-200"), 1u);
  ASSERT_EQ(centres.count("DISC-60"), 1u);
  const double dx = centres["DISC-60"].first - centres["RING-200"].first;
  const double dy = centres["DISC-60"].second - centres["RING-200"].second;
  EXPECT_LE(std::hypot(dx, dy) + 30.0 + job.spacing, 60.0 + 0.5);
}

THREADED_TEST(SheetLoopEndToEnd, IndependentCheckerAcceptsTheResult) {
  NEST_NEED_CHECKER(checker);
  // At the steps users choose, with orientations between the quarter turns at the finer ones.
  // The diagonal strip fits the sheet only turned by about 30 degrees, and its neighbours must
  // keep clear of it.
  for (const char* step : {"90", "45", "15"}) {
    SCOPED_TRACE(std::string("STEP ") + step);
    fixtures::TempDir dir;
    std::ofstream(dir.Path("job.json")) << R"({"sheet": {"w": 1000, "h": 600, "count": 2},
             "parts": [
               {"name": "FLANGE", "count": 4, "outline": {"circle": [0, 0, 90]},
                "holes": [{"circle": [0, 0, 35]}, {"circle": [60, 0, 8]}, {"circle": [-60, 0, 8]}]},
               {"name": "PLATE", "count": 6, "outline": [[0,0],[160,0],[160,90],[0,90]],
                "holes": [[[20,20],[20,40],[40,40],[40,20]]]},
               {"name": "GUSSET", "count": 8, "outline": [[0,0],[100,0],[100,15],[15,100],[0,100]]},
               {"name": "STRIP", "count": 3, "stopka": 2, "outline": [[0,0],[700,0],[700,30],[0,30]]},
               {"name": "DIAGONAL", "count": 1, "outline": [[0,0],[1100,0],[1100,30],[0,30]]}
             ]})";
    const std::string python = fixtures::kCheckerPython;
    const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                             "' make job.json sheets.dat parts.dat >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{}));
    ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
    ASSERT_GE(fixtures::RunEngineLine(dir.dir(),
                                      std::string("0 sheets.dat parts.dat occupied.dat result.dat "
                                                  "0 5 0 0 0 2 2 ") +
                                          step),
              0);
    ASSERT_FALSE(fixtures::ReadResultChain(dir.Path("result.dat")).empty());
    const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                              "' check result.dat job.json --spacing 5";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
}

// A part whose rotation mode forbids a turn keeps its orientation in the array fill's grid
// blocks: 30 upright 20 x 40 parts on a 1000 x 600 sheet make one block of 30 whose every copy
// stands as drawn (a fixed part), or as drawn or mirrored (a mirror-only part with an off-centre
// hole, which a half turn would move), as the independent checker finds.
THREADED_TEST(SheetLoopEndToEnd, GridBlocksOfPartsThatMayNotTurnStandAsDrawn) {
  NEST_NEED_CHECKER(checker);
  struct Case {
    const char* name;
    const char* part;
    int block;  // the copies of the largest block (a part with a hole makes blocks of 3 x 3)
  };
  const Case cases[] = {
      {"fixed", R"({"name": "TALL-20X40", "count": 30, "stopka": 3,
                    "outline": [[0,0],[20,0],[20,40],[0,40]]})",
       30},
      {"mirror only, with a hole", R"({"name": "TALL-20X40", "count": 30, "stopka": 1,
                    "outline": [[0,0],[20,0],[20,40],[0,40]], "holes": [[[4,4],[8,4],[8,16],[4,16]]]})",
       9},
  };
  const std::string python = fixtures::kCheckerPython;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    std::ofstream(dir.Path("job.json"))
        << R"({"sheet": {"w": 1000, "h": 600, "count": 1}, "parts": [)" << c.part << "]}";
    const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                             "' make job.json sheets.dat parts.dat >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{}));
    ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
    ASSERT_GE(fixtures::RunEngineLine(
                  dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 0 5 5 0 0 2 2 90"),
              0);
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_EQ(plans.size(), 1u);
    int block = 0;
    for (const Vykres& d : plans.front().Drawings) block = std::max(block, d.Header.Kusu);
    EXPECT_EQ(block, c.block);
    const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                              "' check result.dat job.json --spacing 5 >check.txt 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
    std::ifstream report(dir.Path("check.txt"));
    const std::string said{std::istreambuf_iterator<char>(report), {}};
    EXPECT_NE(said.find("placed=30/30"), std::string::npos) << said;
    EXPECT_NE(said.find("turned_against_mode=0"), std::string::npos) << said;
  }
}

// Makes the job's files with the independent checker, runs the engine on them with the numbers
// after the four files, and checks the result against check_job (the job itself when empty).
// Returns the checker's exit status; said is its report.
int MakeRunAndCheck(const std::string& checker, const std::string& job,
                    const std::string& check_job, const std::string& numbers, std::string& said) {
  fixtures::TempDir dir;
  std::ofstream(dir.Path("job.json")) << job;
  std::ofstream(dir.Path("check.json")) << (check_job.empty() ? job : check_job);
  const std::string python = fixtures::kCheckerPython;
  const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                           "' make job.json sheets.dat parts.dat >/dev/null";
  if (std::system(make.c_str()) != 0) return -1;
  if (!fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{})) return -1;
  if (!fixtures::WriteDefaultSettings(dir.dir())) return -1;
  if (fixtures::RunEngineLine(dir.dir(),
                              "0 sheets.dat parts.dat occupied.dat result.dat " + numbers) < 0) {
    return -1;
  }
  const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                            "' check result.dat check.json --spacing 5 >check.txt 2>&1";
  const int status = std::system(check.c_str());
  std::ifstream report(dir.Path("check.txt"));
  said.assign(std::istreambuf_iterator<char>(report), {});
  return status;
}

// No part lands over a hole of the plate or off it: a hole that touches the plate's left edge,
// one that crosses it (checked against the plate it leaves, an outline with a notch), and a
// U-shaped plate whose notch opens at its top edge. Every part has room on the plate.
THREADED_TEST(SheetLoopEndToEnd, NoPartOverAHoleAtThePlateEdgeNorInItsNotch) {
  NEST_NEED_CHECKER(checker);
  const std::string parts =
      R"("parts": [{"name": "PL", "count": 30, "outline": [[0,0],[100,0],[100,60],[0,60]]}]})";
  struct Case {
    const char* name;
    std::string job;
    std::string check_job;
    const char* placed;
  };
  const Case cases[] = {
      {"a hole at the left edge",
       R"({"sheet": {"outline": [[0,0],[1000,0],[1000,500],[0,500]],
                     "holes": [[[0,100],[200,100],[200,300],[0,300]]], "count": 1}, )" +
           parts,
       "", "placed=30/30"},
      // The sheet's box begins at the hole, x = -50: the engine moves the sheet by 50 to the
      // origin, where the plate it leaves is checked.
      {"a hole across the left edge",
       R"({"sheet": {"outline": [[0,0],[1000,0],[1000,500],[0,500]],
                     "holes": [[[-50,100],[200,100],[200,300],[-50,300]]], "count": 1}, )" +
           parts,
       R"({"sheet": {"outline": [[50,0],[1050,0],[1050,500],[50,500],[50,300],[250,300],
                                 [250,100],[50,100]], "count": 1}, )" +
           parts,
       "placed=30/30"},
      {"a U open at the top",
       R"({"sheet": {"outline": [[0,0],[1000,0],[1000,500],[600,500],[600,150],[400,150],
                                 [400,500],[0,500]], "count": 1}, )" +
           std::string(R"("parts": [{"name": "PL", "count": 40,
                                      "outline": [[0,0],[100,0],[100,60],[0,60]]}]})"),
       "", "placed=40/40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string said;
    EXPECT_EQ(MakeRunAndCheck(checker, c.job, c.check_job, "0 5 5 0 0 2 2 90", said), 0) << said;
    EXPECT_NE(said.find("outside=0 "), std::string::npos) << said;
    EXPECT_NE(said.find(c.placed), std::string::npos) << said;
  }
}

// Regions smaller than the smallest kind with copies left are given up: that is the small
// square here, not the large plate that may not turn and stands last in the kind list (sorted
// by rotation mode before size). All ten squares find room beside the plate, in both modes.
THREADED_TEST(SheetLoopEndToEnd, RegionsAreKeptForTheSmallestOpenKind) {
  NEST_NEED_CHECKER(checker);
  const std::string job = R"({"sheet": {"w": 1000, "h": 1000, "count": 1},
      "parts": [{"name": "BIG", "count": 1, "stopka": 3, "outline": [[0,0],[900,0],[900,900],[0,900]]},
                {"name": "PLATE", "count": 1, "outline": [[0,0],[500,0],[500,500],[0,500]]},
                {"name": "SQ", "count": 10, "outline": [[0,0],[50,0],[50,50],[0,50]]}]})";
  for (const char* depth : {"1", "2", "0"}) {
    SCOPED_TRACE(std::string("DEPTH ") + depth);
    std::string said;
    EXPECT_EQ(MakeRunAndCheck(checker, job, "", std::string("0 5 0 0 0 ") + depth + " 2 90", said),
              0)
        << said;
    EXPECT_NE(said.find("placed=11/12"), std::string::npos) << said;
  }
}

// One run inside this process, with the processor count forced.
std::vector<std::uint8_t> RunInProcess(const fixtures::TempDir& dir, unsigned processors) {
  platform::SetProcessorCountOverride(processors);
  std::remove(dir.Path("result.dat").c_str());
  const std::string line = "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                           dir.Path("occupied.dat") + " " + dir.Path("result.dat") +
                           " 0 5 0 0 0 2 2 90";
  (void)EngineEntry(nullptr, nullptr, line.c_str(), 0);
  platform::SetProcessorCountOverride(0);
  return fixtures::ReadBytes(dir.Path("result.dat"));
}

// What a run inside this process leaves: the lines it reported for the operator, the result file,
// and the copies each kind counts as placed. The boxes of the settings layer (the working
// directory holds no settings file) are answered and not counted: they are not the loop's.
struct LoopRun {
  std::vector<std::string> lines;
  std::vector<std::uint8_t> result;
  std::map<std::string, int> hotovo;
};

LoopRun RunJobInProcess(const fixtures::TempDir& dir, const EngineJob& job,
                        std::size_t most_plan_drawings = kMostDrawingsPerEntry) {
  LoopRun run;
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  auto boxes = platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kCancel; });
  auto lines =
      platform::SetReportSink([&run](const std::string& line) { run.lines.push_back(line); });
  SetCfgRetrySleep([](unsigned) {});
  const std::string line = "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                           dir.Path("occupied.dat") + " " + dir.Path("result.dat") + " 0 " +
                           std::to_string(job.spacing) + " 0 0 0 2 2 " + std::to_string(job.step);
  {
    // The run context as the entry point makes it, kept here to read the kinds' counts after.
    NestRun nest;
    nest.MostPlanDrawings = most_plan_drawings;
    fixtures::RunLineOnContext(nest, line, dir.dir());
    for (const ParaNest& kind : nest.PartKindList) run.hotovo[kind.Jmeno] += kind.Hotovo;
  }
  SetCfgRetrySleep(nullptr);
  platform::SetReportSink(lines);
  platform::SetMessageBoxSink(boxes);
  run.result = fixtures::ReadBytes(dir.Path("result.dat"));
  return run;
}

// A 150 x 150 square fits a 500 x 300 sheet but not a 120 x 120 one: on the small sheets it fails
// every placement, the region goes on to the next kind, and a region whose kinds are used up is
// dropped. A pass that placed nothing writes no plan and the loop goes on to the next sheet, so
// the run ends with the parts left over, without a word of its own and without an empty or broken
// plan in the result file. A 550 x 40 strip, which lies along the diagonal of the 500 x 300 sheet
// but fits it at no angle, is named once and left out before the loop.
THREADED_TEST(SheetLoopFailures, FailedKindsGiveWayAndPassesWithoutPartsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<DrawingLayout> sheets;
    std::vector<DrawingLayout> parts;
    std::size_t plans;
    std::map<std::string, int> placed;
  };
  const DrawingLayout strips = PartDrawing("STRIP", 2, {fixtures::Rectangle(0, 0, 550, 40)});
  const DrawingLayout squares = PartDrawing("SQ", 5, {fixtures::Rectangle(0, 0, 40, 40)});
  const std::vector<Case> cases = {
      {"the strip gives way to the squares",
       {fixtures::Sheet(500, 300, 1)},
       {strips, squares},
       1,
       {{"SQ", 5}}},
      {"a second pass with only the strip left writes nothing",
       {fixtures::Sheet(500, 300, 2)},
       {strips, squares},
       1,
       {{"SQ", 5}}},
      {"only the strip", {fixtures::Sheet(500, 300, 2)}, {strips}, 0, {}},
      {"a sheet that takes no part is passed over",
       {fixtures::Sheet(120, 120, 3), fixtures::Sheet(500, 300, 1)},
       {PartDrawing("SQ-150", 2, {fixtures::Rectangle(0, 0, 150, 150)})},
       1,
       {{"SQ-150", 2}}},
      {"more parts than the sheets take",
       {fixtures::Sheet(200, 200, 1), fixtures::Sheet(200, 200, 1)},
       {PartDrawing("SQ", 40, {fixtures::Rectangle(0, 0, 40, 40)})},
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    EngineJob job;
    job.sheets.drawings = c.sheets;
    job.parts.drawings = c.parts;
    const LoopRun run = RunJobInProcess(dir, job);
    const bool strip = c.parts.front().name == "STRIP";
    std::string said;
    for (const std::string& line : run.lines) said += line + "\n";
    // With only the strip, a second line says that nothing is nested; copies the sheets had no
    // room for are named at the end.
    const bool copies_left = c.plans == 2;
    ASSERT_EQ(run.lines.size(), strip         ? c.parts.size() == 1 ? 2u : 1u
                                : copies_left ? 1u
                                              : 0u)
        << said;
    if (copies_left) {
      EXPECT_EQ(run.lines.front().rfind("part \"SQ\": ", 0), 0u) << said;
      EXPECT_NE(run.lines.front().find(" of its 40 copies are not placed: the sheets took no more "
                                       "of them"),
                std::string::npos)
          << said;
    }
    if (strip) {
      EXPECT_EQ(run.lines.front().rfind("part \"STRIP\" (550 x 40) fits on no sheet", 0), 0u);
    }
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    EXPECT_EQ(plans.size(), c.plans);
    if (c.plans == 0) {
      EXPECT_TRUE(run.result.empty());
    }
    // Every sheet of the cases lies within 500 x 300.
    const fixtures::PlanReport report = fixtures::CheckPlans(plans, 500, 300);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    // Every kind counts exactly what the plans hold: a failed placement counts nothing.
    for (const auto& [name, hotovo] : run.hotovo) {
      SCOPED_TRACE(name);
      const auto placed = report.placed_by_name.find(name);
      EXPECT_EQ(hotovo, placed == report.placed_by_name.end() ? 0 : placed->second);
      EXPECT_LE(hotovo, Ordered(job.parts.drawings, name));
    }
    for (const auto& [name, count] : c.placed) EXPECT_EQ(run.hotovo.at(name), count) << name;
    if (c.placed.empty() && c.plans > 0) {
      EXPECT_LT(run.hotovo.at("SQ"), 40);
      EXPECT_GT(run.hotovo.at("SQ"), 0);
    }
  }
}

// A plan lists no more drawings than its entry's count can hold, or it could not be written: a
// sheet takes no more than that, and the parts it would have taken go to the next sheet (here a
// limit of 6 stands for the count's 65535). Each case fills one sheet past the limit when there
// is no limit; the array fill, the gap fill and single placements each meet it.
THREADED_TEST(SheetLoopPlanLimit, APlanTakesNoMoreDrawingsThanItCanListAndTheRestGoOn) {
  constexpr std::size_t kLimit = 6;
  struct Case {
    const char* name;
    std::vector<DrawingLayout> parts;
    int step;
  };
  const std::vector<Case> cases = {
      {"gussets in pairs, array fill on",
       {PartDrawing("GUSSET", 14, {fixtures::Polygon({{0, 0}, {60, 0}, {0, 60}})})},
       90},
      {"gussets and discs, array fill off",
       {PartDrawing("GUSSET", 7, {fixtures::Polygon({{0, 0}, {60, 0}, {0, 60}})}),
        PartDrawing("DISC", 7, {fixtures::Circle(15, 15, 15)})},
       -90},
      {"the shop parts", ShopParts(), 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(700, 500, 20)};
    job.parts.drawings = c.parts;
    job.step = c.step;
    fixtures::TempDir open_dir;
    const LoopRun open = RunJobInProcess(open_dir, job);
    const auto open_plans = fixtures::ReadResultChain(open_dir.Path("result.dat"));
    ASSERT_FALSE(open_plans.empty());
    ASSERT_GT(open_plans.front().Count(), kLimit) << "the case does not reach the limit";

    fixtures::TempDir dir;
    const LoopRun run = RunJobInProcess(dir, job, kLimit);
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    for (const VykresSet& plan : plans) EXPECT_LE(plan.Count(), kLimit);
    ExpectSoundPlans(dir, job, 700, 500);
    // Every copy placed without the limit is placed with it, on the sheets after.
    EXPECT_GT(plans.size(), open_plans.size());
    EXPECT_EQ(run.hotovo, open.hotovo);
    const fixtures::PlanReport report = fixtures::CheckPlans(plans, 700, 500);
    for (const auto& [name, hotovo] : run.hotovo) EXPECT_EQ(report.placed_by_name.at(name), hotovo);
  }
}

// A machine whose free memory is less than twice what the orientation rasters of all kinds take
// together gets a budget below that, leaving the rest to the sheet rasters. The kinds are then
// freed after use and built again when searched: the plans are byte for byte those of a machine
// with memory to spare, and no orientation is left out. The look-ahead may go without a kind so
// freed, so such a run says once that memory ran out: its plans may differ from a run with more.
THREADED_TEST(SheetLoopMemory, LittleFreeMemoryGivesTheSamePlans) {
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(700, 500, 1)};
  job.parts.drawings = ShopParts();
  std::uint64_t rasters = 0;
  {
    NestRun scratch;
    scratch.Params.Spacing = job.spacing;
    scratch.Params.RotationStep = job.step;
    scratch.RasterMemoryBudget = kRasterMemoryBudgetBytes;
    for (const DrawingLayout& part : job.parts.drawings) {
      ParaNest kind;
      fixtures::MakePartKind(job.spacing, kind, part.contours, part.name, part.kusu, part.stopka);
      ASSERT_TRUE(kind.BuildVariants(scratch.Raster, 700, 500, job.spacing, VariantBuild::kNeeded));
      rasters += kind.LocalM;
      kind.FreeVariants();
    }
  }
  ASSERT_GT(rasters, 0u);

  const platform::MemoryStatus ample{std::uint64_t{64} << 30, std::uint64_t{64} << 30};
  platform::SetMemoryStatusOverride(&ample);
  fixtures::TempDir much_dir;
  const LoopRun much = RunJobInProcess(much_dir, job);
  const platform::MemoryStatus little{rasters * 19 / 10, rasters * 19 / 10};
  platform::SetMemoryStatusOverride(&little);
  const std::uint64_t budget = RasterBudgetForThisMachine();
  fixtures::TempDir little_dir;
  const LoopRun tight = RunJobInProcess(little_dir, job);
  platform::SetMemoryStatusOverride(nullptr);

  EXPECT_GT(budget, 0u);
  EXPECT_LT(budget, rasters) << "the run would not need to free a kind";
  ASSERT_FALSE(much.result.empty());
  // The same plans leave the same copies out, named alike; the tight run says once more that
  // memory ran out, first.
  ASSERT_EQ(tight.lines.size(), much.lines.size() + 1);
  EXPECT_NE(tight.lines.front().find("memory ran out"), std::string::npos) << tight.lines.front();
  EXPECT_TRUE(std::equal(much.lines.begin(), much.lines.end(), tight.lines.begin() + 1));
  for (const std::string& line : much.lines) {
    EXPECT_NE(line.find("copies are not placed: the sheets took no more of them"),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(tight.result, much.result);
  EXPECT_EQ(tight.hotovo, much.hotovo);
}

THREADED_TEST(SheetLoopThreads, OneThreadAndManyThreadsWriteTheSameBytes) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(700, 500, 1)};
  job.parts.drawings = ShopParts();
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  auto quiet = platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kCancel; });
  SetCfgRetrySleep([](unsigned) {});
  const auto one = RunInProcess(dir, 1);
  const auto many = RunInProcess(dir, 4);
  SetCfgRetrySleep(nullptr);
  platform::SetMessageBoxSink(quiet);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one, many);
}

}  // namespace
