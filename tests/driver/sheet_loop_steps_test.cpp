// Steps of the raster sheet loop on a hand-made 600 x 400 sheet at spacing and edge distance 6:
// the compaction retry with its two pairs of directions, and the reset after a low-memory plan.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/sheet_loop_internal.h"
#include "fixtures/contour_builder.h"
#include "fixtures/fill_scene.h"
#include "fixtures/threaded_test.h"
#include "platform/heap.h"

namespace {

using fixtures::FillScene;
using fixtures::Path;

Path Outside(Path p) {
  p.side = 1;
  return p;
}

struct Box {
  double xmin, ymin, xmax, ymax;
};

Box PlanBox(NestRun& run) {
  run.ResultSet.ComputeBounds(run.ResultSet.Begin(), run.ResultSet.End(), 0, false);
  return Box{run.ResultSet.xxsv, run.ResultSet.yysv, run.ResultSet.xxhv, run.ResultSet.yyhv};
}

// One 40 x 20 part placed at (x, y); the kind that failed beside it.
struct CompactionScene {
  FillScene scene;
  NestRun& run = scene.run;
  PartKinds::iterator kind;
  explicit CompactionScene(double x, double y) {
    EXPECT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    scene.AddKind({Outside(fixtures::Rectangle(0, 0, 30, 30))}, 3, 4);
    kind = run.PartKindList.begin();
    run.CurrentSheetWidth = 600;
    run.CurrentSheetHeight = 400;
    scene.Place({Outside(fixtures::Rectangle(x, y, 40, 20))});
  }
};

// The first failure pushes the plan left to the edge distance, then up to it; the second pushes
// it down, then left. Either gains far more than three spacings (18), so the raster is rebuilt.
TEST(TryCompaction, FirstFailureLeftThenUpSecondDownThenLeft) {
  struct Case {
    std::int32_t failures;
    Box expected;
  };
  const Case cases[] = {{0, {6, 374, 46, 394}}, {1, {6, 6, 46, 26}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    CompactionScene s(300, 200);
    NestRun& run = s.run;
    ASSERT_TRUE(TryCompaction(run, c.failures, run.SheetSet.Begin(), s.kind));
    const Box b = PlanBox(run);
    // Within the compaction's finest step (1/64) of the edge distance.
    EXPECT_NEAR(b.xmin, c.expected.xmin, 0.02);
    EXPECT_NEAR(b.ymin, c.expected.ymin, 0.02);
    EXPECT_NEAR(b.xmax, c.expected.xmax, 0.02);
    EXPECT_NEAR(b.ymax, c.expected.ymax, 0.02);
    EXPECT_EQ(s.kind->GapFillState, GapFillStage::kLastTry);
    // The sheet is one region again, its raster holding the part where it now stands.
    ASSERT_EQ(run.FreeRegionList.size(), 1u);
    const auto column = static_cast<std::int32_t>(c.expected.xmin) + 20;
    const auto row = static_cast<std::int32_t>(400 - c.expected.ymax) + 10;
    EXPECT_NE(run.SheetRaster.TestCell(column, row), 0u);
    EXPECT_EQ(run.SheetRaster.TestCell(320, 190), 0u);
  }
}

// The compaction counts its gain in whole units short of the push: pushed 19 from the edge
// distances, the plan gains 18, three spacings, which is not enough and the plan is put back;
// pushed 20 it gains more and the raster is rebuilt.
TEST(TryCompaction, MoreThanThreeSpacingsIsWorthANewRaster) {
  for (const std::int32_t failures : {0, 1}) {
    for (const double d : {19.0, 20.0}) {
      SCOPED_TRACE(::testing::Message() << failures << " " << d);
      const double y = failures == 0 ? 394 - 20 - d : 6 + d;
      CompactionScene s(6 + d, y);
      NestRun& run = s.run;
      const bool rebuilt = d > 19.0;
      EXPECT_EQ(TryCompaction(run, failures, run.SheetSet.Begin(), s.kind), rebuilt);
      const Box b = PlanBox(run);
      if (rebuilt) {
        EXPECT_NEAR(b.xmin, 6, 0.02);
      } else {
        EXPECT_NEAR(b.xmin, 6 + d, 1e-9);
        EXPECT_NEAR(b.ymin, y, 1e-9);
      }
      EXPECT_EQ(s.kind->GapFillState, rebuilt ? GapFillStage::kLastTry : GapFillStage::kNormal);
    }
  }
}

// The rules of the region loop, on a 600 x 400 sheet with one kind of 30 x 30 parts: whether a
// failure is followed by a compaction, with which counter, and when the failure tail follows.
// The placements and compactions answer as each scene says, in turn (false once a list is used
// up); the tail is the loop's own. The trace holds P for a placement, C0 and C1 for a compaction
// at that counter and T for the tail; with one kind, the tail drops the region.
TEST(RunRegionLoop, CompactionAndFailureTailFollowTheFailureCounter) {
  struct Case {
    const char* name;
    bool rectangular;
    bool split;  // a wall across the sheet makes two free regions
    std::int32_t failures;
    std::vector<bool> placed;
    std::vector<bool> compacted;
    const char* trace;
  };
  const Case cases[] = {
      // A success sets the counter to -1: the next failure is the first (counter 0), whose
      // compaction left, then up gains nothing, so the same region and kind are tried again
      // without the tail; the second failure (1) compacts down, then left, and then the tail.
      {"after a success", true, false, 5, {true, false, false}, {}, "P P C0 P C1 T"},
      {"the run's first failures", true, false, 0, {}, {}, "P C1 T"},
      {"a third failure only the tail", true, false, 1, {}, {}, "P T"},
      // A compaction that rebuilt the raster takes a new region and keeps the counter.
      {"a compaction that rebuilt the raster", true, false, -1, {}, {true}, "P C0 P C1 T"},
      {"a sheet that is no rectangle", false, false, -1, {}, {}, "P T"},
      // Two regions: the smaller fails and goes without a compaction; once it is dropped, the
      // other is the sheet's only region.
      {"a raster split into two regions", true, true, -1, {}, {}, "P T P C1 T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    scene.AddKind({Outside(fixtures::Rectangle(0, 0, 30, 30))}, 3, 4);
    run.CurrentSheetWidth = 600;
    run.CurrentSheetHeight = 400;
    if (c.split) {
      scene.PlaceBlock(200, 0, 20, 400);
      ASSERT_TRUE(scene.FindRegions());
    }
    ASSERT_EQ(run.FreeRegionList.size(), c.split ? 2u : 1u);
    std::string trace;
    std::size_t next_place = 0;
    std::size_t next_compact = 0;
    auto note = [&trace](const std::string& step) { trace += (trace.empty() ? "" : " ") + step; };
    const RegionLoopSteps steps{
        [&](NestRun&, DataSmycky&, const PartKinds::iterator&, VykresSet::Iterator) {
          note("P");
          return next_place < c.placed.size() && c.placed[next_place++];
        },
        [&](NestRun&, std::int32_t failures, VykresSet::Iterator, const PartKinds::iterator&) {
          note("C" + std::to_string(failures));
          return next_compact < c.compacted.size() && c.compacted[next_compact++];
        },
        [&](NestRun& r, PartKinds::iterator kind, bool& take_new_region) {
          note("T");
          DefaultRegionLoopSteps().tail(r, kind, take_new_region);
        }};
    std::int32_t failures = c.failures;
    RunRegionLoop(run, run.SheetSet.Begin(), c.rectangular, failures, steps);
    EXPECT_EQ(trace, c.trace);
    EXPECT_TRUE(run.FreeRegionList.empty());
  }
}

TEST(LowMemoryReset, LeavesTheModeAndBuildsOnlyKindsWithCopiesLeft) {
  FillScene scene;
  NestRun& run = scene.run;
  // The budget of a run: building the variants keeps within it and leaves the mode alone.
  run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  ParaNest& done = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 2, 3);
  done.Hotovo = 2;
  ParaNest& open = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 30, 20))}, 2, 3);
  ParaNest& freed = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 50, 20))}, 2, 3);
  for (ParaNest* kind : {&done, &open})
    (void)kind->BuildVariants(run.Raster, 600, 400, 6.0, VariantBuild::kNeeded);
  freed.FreeVariants();
  ASSERT_EQ(done.VariantsPending, 0);
  ASSERT_EQ(freed.VariantsPending, 1);
  run.LowMemoryMode = LowMemory::kOverBudget;
  LowMemoryReset(run, run.SheetSet.Begin());
  EXPECT_EQ(run.LowMemoryMode, LowMemory::kNormal);
  EXPECT_EQ(done.VariantsPending, 1);
  EXPECT_TRUE(done.Variants.empty());
  for (const ParaNest* kind : {&open, &freed}) {
    EXPECT_EQ(kind->VariantsPending, 0);
    EXPECT_FALSE(kind->Variants.empty());
  }
}

}  // namespace

// A push worth a new raster when the sheet raster cannot get its memory again: the old raster is
// gone, so the pass ends on the pushed plan and the shortage is noted, rather than going on to
// place by an empty raster.
TEST(TryCompaction, NewRasterWithoutMemoryEndsThePass) {
  CompactionScene s(300, 200);
  NestRun& run = s.run;
  platform::SetHeapFailAbove(4096);
  const bool rebuilt = TryCompaction(run, 0, run.SheetSet.Begin(), s.kind);
  platform::SetHeapFailAbove(0);
  EXPECT_TRUE(rebuilt);
  EXPECT_TRUE(run.FreeRegionList.empty());
  EXPECT_TRUE(run.Raster.Workers.RanOutOfMemory());
  EXPECT_NEAR(PlanBox(run).xmin, 6, 0.02);
}

// A kind on its last try after a compaction meets the regions smallest first. Here the first is
// a pocket in the sheet's top-left corner, an L around a placed block, large enough by its cells
// and sides to be given the 55 x 55 square but too narrow to take it: the square's row fails in
// the pocket's corner remnant and its placement fails. The square keeps its last try for the
// free room beside the pocket, where it is placed.
THREADED_TEST(RunRegionLoop, ALastTryIsNotSpentInAPocketTooSmallForTheKind) {
  FillScene scene;
  NestRun& run = scene.run;
  run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  scene.PlaceBlock(80, 320, 20, 80);
  scene.PlaceBlock(0, 300, 100, 20);
  scene.PlaceBlock(50, 320, 30, 30);
  ASSERT_TRUE(scene.FindRegions());
  ASSERT_EQ(run.FreeRegionList.size(), 2u);
  ParaNest& square = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 55, 55))}, 1, 4);
  square.GapFillState = GapFillStage::kLastTry;
  const DataSmycky& pocket = run.FreeRegionList.back();
  ASSERT_GE(pocket.Cells, static_cast<std::uint32_t>(square.ObsahPARV));
  ASSERT_EQ(pocket.Status, RegionStatus::kHasRemnant);
  run.CurrentSheetWidth = 600;
  run.CurrentSheetHeight = 400;
  std::int32_t failures = 5;
  RunRegionLoop(run, run.SheetSet.Begin(), true, failures, DefaultRegionLoopSteps());
  EXPECT_EQ(square.Hotovo, 1);
  EXPECT_EQ(run.ResultSet.Count(), 4u);
  EXPECT_TRUE(run.FreeRegionList.empty());
}
