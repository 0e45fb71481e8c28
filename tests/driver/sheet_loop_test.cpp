// The raster mode end to end, through the command line as the host starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

THREADED_TEST(SheetLoopEndToEnd, NegativeEdgeDistanceKeepsPartsOnTheSheet) {
  for (const double edge : {-20.0, -0.5}) {
    SCOPED_TRACE(edge);
    fixtures::TempDir dir;
    EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(600, 400, 1)};
    job.parts.drawings = {PartDrawing("SQ-50X30", 40, {fixtures::Rectangle(0, 0, 50, 30)}),
                          PartDrawing("BRACKET-L", 6, {fixtures::LShape(0, 0, 110, 80, 30)})};
    job.edge = edge;
    ASSERT_GE(fixtures::RunEngine(dir, job), 0);
    ASSERT_FALSE(fixtures::ReadResultChain(dir.Path("result.dat")).empty());
    ExpectSoundPlans(dir, job, 600, 400);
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

THREADED_TEST(SheetLoopEndToEnd, OccupiedAreaIsInEveryPlanAndKeptClear) {
  fixtures::TempDir dir;
  EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(400, 300, 2)};
  job.parts.drawings = {PartDrawing("SQ-50", 40, {fixtures::Rectangle(0, 0, 50, 50)})};
  // Clamps at the sheet edges: touching x = 0 and y = H, and the far corner.
  DrawingLayout clamp = PartDrawing("CLAMP", 1, {fixtures::Rectangle(0, 250, 60, 50)});
  DrawingLayout corner = PartDrawing("CORNER", 1, {fixtures::Rectangle(360, 0, 40, 40)});
  job.occupied.drawings = {clamp, corner};
  job.use_occupied = 1;
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 2u);
  for (const VykresSet& plan : plans) {
    int clamps = 0;
    for (const Vykres& d : plan.Drawings) {
      const std::string name(d.Header.Jmeno);
      clamps += (name == "CLAMP" || name == "CORNER") ? 1 : 0;
    }
    EXPECT_EQ(clamps, 2);
  }
  ExpectSoundPlans(dir, job, 400, 300, {"CLAMP", "CORNER"});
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

THREADED_TEST(SheetLoopEndToEnd, IndependentCheckerAcceptsTheResult) {
  NEST_NEED_CHECKER(checker);
  fixtures::TempDir dir;
  std::ofstream(dir.Path("job.json")) << R"({"sheet": {"w": 1000, "h": 600, "count": 2},
             "parts": [
               {"name": "FLANGE", "count": 4, "outline": {"circle": [0, 0, 90]},
                "holes": [{"circle": [0, 0, 35]}, {"circle": [60, 0, 8]}, {"circle": [-60, 0, 8]}]},
               {"name": "PLATE", "count": 6, "outline": [[0,0],[160,0],[160,90],[0,90]],
                "holes": [[[20,20],[20,40],[40,40],[40,20]]]},
               {"name": "GUSSET", "count": 8, "outline": [[0,0],[100,0],[100,15],[15,100],[0,100]]},
               {"name": "STRIP", "count": 3, "stopka": 2, "outline": [[0,0],[700,0],[700,30],[0,30]]}
             ]})";
  const std::string python = fixtures::kCheckerPython;
  const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                           "' make job.json sheets.dat parts.dat >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{}));
  ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
  ASSERT_GE(fixtures::RunEngineLine(
                dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 0 5 0 0 0 2 2 90"),
            0);
  ASSERT_FALSE(fixtures::ReadResultChain(dir.Path("result.dat")).empty());
  const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                            "' check result.dat job.json --spacing 5";
  EXPECT_EQ(std::system(check.c_str()), 0);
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

LoopRun RunJobInProcess(const fixtures::TempDir& dir, const EngineJob& job) {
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
                           std::to_string(job.spacing) + " 0 0 0 2 2 90";
  {
    // The run context as the entry point makes it, kept here to read the kinds' counts after.
    NestRun nest;
    fixtures::RunLineOnContext(nest, line, dir.dir());
    for (const ParaNest& kind : nest.PartKindList) run.hotovo[kind.Jmeno] += kind.Hotovo;
  }
  SetCfgRetrySleep(nullptr);
  platform::SetReportSink(lines);
  platform::SetMessageBoxSink(boxes);
  run.result = fixtures::ReadBytes(dir.Path("result.dat"));
  return run;
}

// A 550 x 40 strip passes the fit test along the diagonal of a 500 x 300 sheet but fits it at no
// angle: it fails every placement, the region goes on to the next kind, and a region whose kinds
// are used up is dropped. A pass that placed nothing writes no plan and the loop goes on to the
// next sheet, so the run ends with the parts left over, without a word of its own and without an
// empty or broken plan in the result file.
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
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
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

// A machine whose free memory is less than twice what the orientation rasters of all kinds take
// together gets a budget below that, leaving the rest to the sheet rasters. The kinds are then
// freed after use and built again when searched: the plans are byte for byte those of a machine
// with memory to spare, and no orientation is left out.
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
  EXPECT_TRUE(tight.lines.empty()) << tight.lines.front();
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
