// The rectangle-fit mode end to end: the engine run through its command line with a look-ahead
// depth of 0, the result file read back and checked with a polygon test of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::Path;

constexpr double kSheetW = 1000.0;
constexpr double kSheetH = 500.0;
constexpr double kSpacing = 10.0;

struct PartOrder {
  std::string name;
  int count;
  std::int8_t stopka;
  std::vector<std::pair<double, double>> outline;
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

fixtures::EngineJob JobOf(const std::vector<PartOrder>& order, int sheet_count) {
  fixtures::EngineJob job;
  job.sheets.name = "SHEETS";
  job.sheets.drawings = {fixtures::Sheet(kSheetW, kSheetH, sheet_count)};
  job.parts.name = "PARTS";
  for (const PartOrder& p : order) {
    DrawingLayout d;
    d.name = p.name;
    d.kusu = p.count;
    d.stopka = p.stopka;
    d.contours = {fixtures::Polygon(p.outline)};
    job.parts.drawings.push_back(d);
  }
  job.spacing = kSpacing;
  job.depth = 0;
  return job;
}

// The job in the independent checker's format.
void WriteJobJson(const std::string& path, const std::vector<PartOrder>& order, int sheet_count) {
  std::ofstream out(path);
  out << "{\"sheet\": {\"w\": " << kSheetW << ", \"h\": " << kSheetH
      << ", \"count\": " << sheet_count << "}, \"parts\": [";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const PartOrder& p = order[i];
    out << (i ? ", " : "") << "{\"name\": \"" << p.name << "\", \"count\": " << p.count
        << ", \"stopka\": " << int{p.stopka} << ", \"outline\": [";
    for (std::size_t k = 0; k < p.outline.size(); ++k) {
      out << (k ? ", " : "") << "[" << p.outline[k].first << ", " << p.outline[k].second << "]";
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
                        const std::vector<PartOrder>& order, int sheet_count) {
  fixtures::TempDir dir;
  EXPECT_GE(fixtures::RunEngine(dir, job), 0);
  if (!FileExists(dir.Path("result.dat"))) {
    ADD_FAILURE() << "no result file";
    return {};
  }
  WriteJobJson(dir.Path("job.json"), order, sheet_count);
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

THREADED_TEST(RectFitModeCli, ANonRectangularSheetWritesNothing) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = JobOf(MixedOrder(), 1);
  job.sheets.drawings.front().contours = {fixtures::LShape(0, 0, kSheetW, kSheetH, 200)};
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  EXPECT_FALSE(FileExists(dir.Path("result.dat")));
}

}  // namespace
