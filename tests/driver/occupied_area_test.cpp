// The occupied area read once for the run: damaged files, a clamp that leaves no room, the
// result file a depth-0 run empties, and the share a clamp past the plate's edge adds to a plan.
#include "driver/occupied_area.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::PartDrawing;

using Reported = fixtures::EntryRun;
using fixtures::AllLines;
using fixtures::CountLines;

// Runs the engine in this process on the job's sheets and parts and the occupied-area file as it
// stands in dir, with the fields after the result path given in tail.
Reported RunEngineOn(const fixtures::TempDir& dir, const fixtures::EngineJob& job,
                     const std::string& tail) {
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
  return fixtures::RunEntryHere(dir, tail);
}

// Two sheets of 1000 x 500 (two passes at least) and squares enough for both.
fixtures::EngineJob SquaresJob() {
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(1000, 500, 2)};
  job.parts.drawings = {PartDrawing("SQ-60", 150, {fixtures::Rectangle(0, 0, 60, 60)})};
  return job;
}

// A clamp file of two drawings; the second, in the upper right corner, is damaged by edit.
std::vector<std::uint8_t> ClampFile(const std::vector<std::uint8_t>& second_stream = {}) {
  fixtures::SetLayout clamps;
  clamps.drawings = {PartDrawing("CLAMP-A", 1, {fixtures::Rectangle(0, 0, 200, 150)}),
                     PartDrawing("CLAMP-B", 1, {fixtures::Rectangle(700, 300, 300, 200)})};
  if (!second_stream.empty()) clamps.drawings[1].raw_stream = second_stream;
  return fixtures::EntryBytes(clamps);
}

// A damaged occupied-area file keeps every point it holds free, says so once for the run in both
// modes, and nests nothing where a clamp of it is lost whole.
THREADED_TEST(OccupiedArea, ADamagedFileKeepsWhatWasReadFreeOrNestsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The upper clamp drawn with its last side running to a point that is no number.
  const std::vector<std::uint8_t> with_nan = fixtures::StreamWriter()
                                                 .Head(700, 300)
                                                 .Code(30)
                                                 .Code(7)
                                                 .Line(300, 0)
                                                 .Line(0, 200)
                                                 .Line(-300, 0)
                                                 .Line(nan, -200)
                                                 .Code(8)
                                                 .Code(38)
                                                 .bytes();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* said;
    bool nests;
  };
  std::vector<std::uint8_t> cut = ClampFile();
  cut.resize(cut.size() - 22);  // the closing side of the second clamp and its end codes
  std::vector<std::uint8_t> three = ClampFile();
  three[124] = 3;  // the header lists a third drawing the file does not hold
  std::vector<std::uint8_t> head_only = ClampFile();
  head_only.resize(100);
  const std::vector<Case> cases = {
      {"the second clamp cut short", cut, "is cut short: the box of what was read of it", true},
      {"a point of the second clamp no number", ClampFile(with_nan),
       "has a point that is not a finite number: the box of its points before it", true},
      {"a drawing the header lists, not there", three, "cannot be read at all", false},
      {"shorter than a file header", head_only, "so none of its clamps can be kept free", false},
  };
  for (const Case& c : cases) {
    for (const char* depth : {"2", "0"}) {
      SCOPED_TRACE(std::string(c.name) + ", DEPTH " + depth);
      fixtures::TempDir dir;
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("result.dat"), {'k', 'e', 'p', 't'}));
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), c.file));
      const Reported run =
          RunEngineOn(dir, SquaresJob(), std::string("1 10 0 0 0 ") + depth + " 2 90");
      EXPECT_EQ(CountLines(run.lines, c.said), 1) << AllLines(run.lines);
      if (!c.nests) {
        EXPECT_EQ(CountLines(run.lines, "nothing is nested and the result file is left as it is"),
                  1);
        EXPECT_EQ(run.result, (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
        continue;
      }
      const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
      ASSERT_EQ(plans.size(), 2u);
      // Both clamps stand in every plan, the damaged one as its box, and no square lies over
      // either or within the spacing of one.
      const fixtures::PlanReport report =
          fixtures::CheckPlans(plans, 1000, 500, {"CLAMP-A", "CLAMP-B"});
      for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
      for (const VykresSet& plan : plans) {
        VykresSet copy(plan);
        copy.UpdateDrawingBounds();
        int clamps = 0;
        for (const Vykres& d : copy.Drawings) {
          if (FieldText(d.Header.Jmeno).rfind("CLAMP", 0) == 0) ++clamps;
          if (FieldText(d.Header.Jmeno) != "SQ-60") continue;
          // Within 0.8 spacings of the clamp's box, as the checker takes it.
          const bool clear_of_b = d.xhv <= 700 - 8 || d.yhv <= 300 - 8;
          EXPECT_TRUE(clear_of_b) << d.xsv << " " << d.ysv;
        }
        EXPECT_EQ(clamps, 2);
      }
    }
  }
}

// An occupied-area file without a byte names no clamp: the sheets are nested without one, as
// when the file is not there.
THREADED_TEST(OccupiedArea, AnEmptyFileNestsAsWithout) {
  fixtures::TempDir dir;
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), {}));
  const Reported run = RunEngineOn(dir, SquaresJob(), "1 10 0 0 0 2 2 90");
  EXPECT_EQ(CountLines(run.lines, "cannot be read (it is empty): the sheets are nested without"), 1)
      << AllLines(run.lines);
  EXPECT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 2u);
}

// A raster run whose clamp covers the whole sheet places nothing and says so; a depth-0 run on
// it empties the result file as the mode does and says which plans it removed.
THREADED_TEST(OccupiedArea, AClampOverTheWholeSheetIsSaid) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = SquaresJob();
  job.occupied.drawings = {PartDrawing("CLAMP", 1, {fixtures::Rectangle(-10, -10, 1020, 520)})};
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  (void)RunEngineOn(dir, SquaresJob(), "0 10 0 0 0 2 2 90");
  const std::vector<std::uint8_t> earlier = fixtures::ReadBytes(dir.Path("result.dat"));
  ASSERT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 2u);

  const Reported raster = RunEngineOn(dir, job, "1 10 0 0 0 2 2 90");
  EXPECT_EQ(CountLines(raster.lines,
                       "the raster mode placed no part: 1 part with 150 copies left "
                       "found no room on any sheet beside the occupied area"),
            1)
      << AllLines(raster.lines);
  EXPECT_EQ(raster.result, earlier);

  const Reported depth0 = RunEngineOn(dir, job, "1 10 0 0 0 0 2 90");
  EXPECT_EQ(CountLines(depth0.lines, "emptied the result file"), 1) << AllLines(depth0.lines);
  EXPECT_EQ(CountLines(depth0.lines, "the 2 plans it held before are removed"), 1);
  EXPECT_TRUE(depth0.result.empty());
  // Nothing held, nothing said of it.
  const Reported again = RunEngineOn(dir, job, "1 10 0 0 0 0 2 90");
  EXPECT_EQ(CountLines(again.lines, "emptied the result file"), 0) << AllLines(again.lines);
}

// A plan's share counts a clamp only where it covers the plate: four 50 x 50 squares and a
// 200 x 200 clamp of which a quarter lies on a 1000 x 500 sheet use 4.0% of it, in both modes.
THREADED_TEST(OccupiedArea, TheShareCountsTheClampOnThePlateOnly) {
  for (const char* depth : {"2", "0"}) {
    SCOPED_TRACE(std::string("DEPTH ") + depth);
    fixtures::TempDir dir;
    fixtures::EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(1000, 500, 1)};
    job.parts.drawings = {PartDrawing("SQ-50", 4, {fixtures::Rectangle(0, 0, 50, 50)})};
    job.occupied.drawings = {PartDrawing("CLAMP", 1, {fixtures::Rectangle(900, 400, 200, 200)})};
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
    (void)RunEngineOn(dir, job, std::string("1 10 0 0 0 ") + depth + " 2 90");
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_NE(FieldText(plans[0].Header.Jmeno).find("_1x_4.0%"), std::string::npos)
        << FieldText(plans[0].Header.Jmeno);
    EXPECT_NEAR(plans[0].Header.CisVaha, 20000.0f, 1.0f);
  }
}

}  // namespace
