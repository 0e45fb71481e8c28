#include "raster/placement_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/process.h"
#include "fixtures/placement_builder.h"
#include "fixtures/raster_builder.h"
#include "fixtures/thread_starters.h"
#include "fixtures/threaded_test.h"
#include "platform/heap.h"
#include "platform/processors.h"
#include "raster/placement_search.h"

namespace {

using fixtures::Path;

// Spacing 6 gives one raster cell per drawing unit.
constexpr double kSpacing = 6.0;
constexpr double kSheetW = 300.0;
constexpr double kSheetH = 200.0;

using fixtures::CountingStarter;
using fixtures::EveryOtherFailsStarter;
using fixtures::FailingStarter;

// Starts the work late, so that the dispatcher starts every later variant before any search
// has finished.
std::thread LateStarter(const std::function<void()>& work) {
  return std::thread([work] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    work();
  });
}

struct DispatchState {
  DispatchState() {
    run.Params.Spacing = kSpacing;
    run.Params.RotationStep = 90.0;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
    run.LookAheadDepth = 2;
    run.KeptPositions = 2;
    fixtures::StarterCalls() = 0;
  }
  ~DispatchState() {
    platform::SetProcessorCountOverride(0);
    platform::SetHeapFailAbove(0);
  }
  NestRun run;
};

Path LPart() { return fixtures::LShape(0, 0, 60, 40, 15); }
Path RectPart() { return fixtures::Rectangle(0, 0, 50, 30); }

ParaNest& AddKind(NestRun& run, const Path& outline, const std::string& name, std::int32_t copies) {
  ParaNest& kind = run.PartKindList.emplace_back();
  fixtures::MakePartKind(run.Params.Spacing, kind, {outline}, name, copies);
  EXPECT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  return kind;
}

// The sheet and its one free region, after the kinds were made.
struct Scene {
  NewNest sheet;
  DataSmycky region;
};

void MakeScene(NestRun& run, Scene& scene) {
  ASSERT_TRUE(fixtures::MakeSheet(run, kSheetW, kSheetH, scene.sheet));
  scene.region = fixtures::WholeFreeRegion(scene.sheet);
}

// Places copies region by region as the sheet loop does, kind after kind.
void PlaceEverything(NestRun& run, Scene& scene) {
  scene.region.KindIndex = 1;
  for (int guard = 0; guard < 200; ++guard) {
    if (PartKindOfRegion(run.PartKindList, scene.region) == run.PartKindList.end()) return;
    if (!PlaceNextPart(run.Raster, scene.sheet, scene.region)) ++scene.region.KindIndex;
  }
}

struct Plan {
  std::vector<std::string> lines;
  std::vector<std::string> bitmap;
};

// The standard case: an L (eight orientations at a step of 90) and a rectangle (two), placed into
// one sheet.
Plan RunStandardCase(unsigned processors, double step = 90.0, WorkerStarter starter = nullptr,
                     std::int32_t depth = 2, std::int32_t kept = 2) {
  DispatchState state;
  NestRun& run = state.run;
  run.StartWorker = starter;
  run.LookAheadDepth = depth;
  run.KeptPositions = kept;
  run.Params.RotationStep = step;
  platform::SetProcessorCountOverride(processors);
  Scene scene;
  MakeScene(run, scene);
  AddKind(run, LPart(), "L", 4);
  AddKind(run, RectPart(), "R", 3);
  PlaceEverything(run, scene);
  return {fixtures::PlanLines(run.ResultSet), fixtures::BitmapPicture(scene.sheet)};
}

TEST(CommitPlacement, ACommitAtCellThreeSitsOneSpacingInsideTheTopLeftCorner) {
  DispatchState state;
  NestRun& run = state.run;
  Scene scene;
  MakeScene(run, scene);
  ParaNest& kind = AddKind(run, RectPart(), "R", 1);
  NewNest& v = kind.Variants.front();
  ASSERT_TRUE(scene.sheet.PartFitsAt(v, 3, 3));
  v.BestX = 3;
  v.BestY = 3;
  const std::int64_t before = fixtures::SetBitCount(scene.sheet);
  const std::uint32_t cells = scene.region.Cells;
  ASSERT_TRUE(CommitPlacement(scene.sheet, scene.region, kind, v, run.ResultSet, scene.sheet.Scale,
                              run.Params.Spacing, run.SheetSet.yyhv, false));
  ASSERT_EQ(run.ResultSet.Count(), 1u);
  run.ResultSet.ComputeBounds(run.ResultSet.Drawings.cbegin(), run.ResultSet.Drawings.cend(), 0,
                              false);
  EXPECT_NEAR(run.ResultSet.xxsv, kSpacing, 1e-9);
  EXPECT_NEAR(run.ResultSet.yyhv, kSheetH - kSpacing, 1e-9);
  EXPECT_EQ(run.ResultSet.Begin()->Header.Kusu, 1);
  double wx = 0.0;
  double wy = 0.0;
  ASSERT_TRUE(run.ResultSet.GetStartPoint(run.ResultSet.Begin(), wx, wy));
  EXPECT_EQ(run.ResultSet.Wx, wx);
  EXPECT_EQ(run.ResultSet.Wy, wy);
  // The commit raster of the same orientation covers the same cells as the search raster.
  EXPECT_EQ(fixtures::SetBitCount(scene.sheet) - before, v.Area);
  EXPECT_EQ(scene.region.Cells, cells - static_cast<std::uint32_t>(v.Area));
  EXPECT_EQ(kind.Hotovo, 0) << "the dispatcher counts the copy, not the commit";
}

// The plan's drawing of every orientation lies where its search raster was tested: committed into
// a free sheet, its commit raster (a part without holes) covers exactly the cells of the variant
// stamped at the same cell. A turn the wrong way round or a mirror the other way would cover
// other cells, and the plan would hold a part where the raster has none.
TEST(CommitPlacement, EveryOrientationCoversTheCellsItsVariantWasSearchedWith) {
  DispatchState state;
  NestRun& run = state.run;
  run.Params.RotationStep = 90.0;
  ParaNest& kind = AddKind(run, LPart(), "L", 1);
  ASSERT_EQ(kind.Variants.size(), 8u);
  int compared = 0;
  for (NewNest& v : kind.Variants) {
    SCOPED_TRACE(testing::Message() << "angle " << v.Angle << " mirrored " << v.Mirrored);
    Scene scene;
    MakeScene(run, scene);
    NewNest expected;
    ASSERT_TRUE(expected.CopyFrom(scene.sheet));
    v.BestX = 20;
    v.BestY = 10;
    expected.StampPart(v.BestX, v.BestY, v);
    VykresSet plan;
    ASSERT_TRUE(CommitPlacement(scene.sheet, scene.region, kind, v, plan, scene.sheet.Scale,
                                run.Params.Spacing, run.SheetSet.yyhv, false));
    EXPECT_EQ(fixtures::BitmapPicture(scene.sheet), fixtures::BitmapPicture(expected));
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(kind.Variants.size()));
}

// A commit raster (holes free) that cannot get its memory leaves the search raster (holes
// occupied) in the sheet instead, so later parts cannot go into the holes: the plan may differ
// from one made with more memory, which the commit tells its caller, and the dispatch the run.
TEST(CommitPlacement, ACommitRasterWithoutMemoryIsToldAsAShortage) {
  // Above the drawing's stream, below the commit raster's cell map.
  constexpr std::size_t kFailAbove = 300;
  for (const std::int32_t copies : {1, 3}) {
    SCOPED_TRACE(copies == 1 ? "a raster of its own" : "the raster the orientation keeps");
    DispatchState state;
    NestRun& run = state.run;
    Scene scene;
    MakeScene(run, scene);
    ParaNest& kind = AddKind(run, RectPart(), "R", copies);
    NewNest& v = kind.Variants.front();
    v.BestX = 3;
    v.BestY = 3;
    const std::int64_t before = fixtures::SetBitCount(scene.sheet);
    bool short_of_memory = false;
    platform::SetHeapFailAbove(kFailAbove);
    const bool committed =
        CommitPlacement(scene.sheet, scene.region, kind, v, run.ResultSet, scene.sheet.Scale,
                        run.Params.Spacing, run.SheetSet.yyhv, false, &short_of_memory);
    platform::SetHeapFailAbove(0);
    ASSERT_TRUE(committed);
    EXPECT_TRUE(short_of_memory);
    EXPECT_EQ(run.ResultSet.Count(), 1u);
    EXPECT_EQ(fixtures::SetBitCount(scene.sheet) - before, v.Area) << "the search raster stands in";
    short_of_memory = false;
    v.BestX = 100;
    ASSERT_TRUE(CommitPlacement(scene.sheet, scene.region, kind, v, run.ResultSet,
                                scene.sheet.Scale, run.Params.Spacing, run.SheetSet.yyhv, false,
                                &short_of_memory));
    EXPECT_FALSE(short_of_memory);
  }
}

// Either dispatcher whose commit ran short of memory tells the run, which then says that its
// plans may differ from those made with more memory.
// The 50 by 30 rectangle drawn with 4000 short lines: its stream (about 72 kB) is larger than any
// block that a search of it on the standard sheet takes.
Path RectOfShortLines() {
  constexpr int kPerSide = 1000;
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < kPerSide; ++i) points.emplace_back(50.0 * i / kPerSide, 0.0);
  for (int i = 0; i < kPerSide; ++i) points.emplace_back(50.0, 30.0 * i / kPerSide);
  for (int i = 0; i < kPerSide; ++i) points.emplace_back(50.0 - 50.0 * i / kPerSide, 30.0);
  for (int i = 0; i < kPerSide; ++i) points.emplace_back(0.0, 30.0 - 30.0 * i / kPerSide);
  return fixtures::Polygon(points);
}

// Either dispatcher whose commit runs short of memory tells the run, which then says that its
// plans may differ from those made with more memory: here the searches find a position and the
// commit cannot copy the drawing's stream, so nothing is placed.
THREADED_TEST(CommitPlacement, ADispatchWhoseCommitRanShortTellsTheRun) {
  // Above every block of the searches, below the stream.
  constexpr std::size_t kFailAbove = 32000;
  for (const bool all_copies : {false, true}) {
    for (const bool short_of_memory : {false, true}) {
      SCOPED_TRACE(std::string(all_copies ? "all copies" : "next part") +
                   (short_of_memory ? ", short of memory" : ""));
      DispatchState state;
      NestRun& run = state.run;
      platform::SetProcessorCountOverride(1);
      Scene scene;
      MakeScene(run, scene);
      (void)AddKind(run, RectOfShortLines(), "R", 1);
      scene.region.KindIndex = 1;
      VykresSet target;
      std::int32_t ex = 0;
      std::int32_t ey = 0;
      platform::SetHeapFailAbove(short_of_memory ? kFailAbove : 0);
      const bool placed = all_copies ? PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill,
                                                      scene.sheet, target, scene.region, ex, ey)
                                     : PlaceNextPart(run.Raster, scene.sheet, scene.region);
      platform::SetHeapFailAbove(0);
      EXPECT_EQ(placed, !short_of_memory);
      EXPECT_EQ(run.Raster.Workers.RanOutOfMemory(), short_of_memory);
    }
  }
}

TEST(CommitPlacement, NeverFreesAnOccupiedCellAndStopsTheRegionAtZero) {
  DispatchState state;
  NestRun& run = state.run;
  Scene scene;
  MakeScene(run, scene);
  ParaNest& kind = AddKind(run, LPart(), "L", 1);
  // Scatter occupied cells over the sheet, some under the part.
  std::mt19937 rng(9);
  for (std::size_t i = 0; i < scene.sheet.Bitmap.size(); ++i)
    scene.sheet.Bitmap[i] |= static_cast<std::uint32_t>(rng() & rng());
  NewNest before;
  ASSERT_TRUE(before.CopyFrom(scene.sheet));
  NewNest& v = kind.Variants.front();
  v.BestX = 40;
  v.BestY = 50;
  scene.region.Cells = 10;
  ASSERT_TRUE(CommitPlacement(scene.sheet, scene.region, kind, v, run.ResultSet, scene.sheet.Scale,
                              run.Params.Spacing, run.SheetSet.yyhv, true));
  for (std::size_t i = 0; i < before.Bitmap.size(); ++i) {
    ASSERT_EQ(scene.sheet.Bitmap[i] & before.Bitmap[i], before.Bitmap[i]) << "word " << i;
  }
  EXPECT_GT(fixtures::SetBitCount(scene.sheet), fixtures::SetBitCount(before));
  EXPECT_EQ(scene.region.Cells, 0u);
  EXPECT_EQ(run.ResultSet.Begin()->Header.Start, 40u);
  EXPECT_EQ(run.ResultSet.Begin()->Header.Konc, 50u);
  NewNest unscaled;
  ParaNest empty;
  EXPECT_FALSE(CommitPlacement(scene.sheet, scene.region, empty, v, run.ResultSet, 1.0,
                               run.Params.Spacing, run.SheetSet.yyhv, false));
  EXPECT_FALSE(CommitPlacement(scene.sheet, scene.region, kind, v, run.ResultSet, 0.0,
                               run.Params.Spacing, run.SheetSet.yyhv, false));
  EXPECT_EQ(run.ResultSet.Count(), 1u);
}

TEST(PlaceNextPart, PlacesOneCopyAndCountsIt) {
  DispatchState state;
  NestRun& run = state.run;
  platform::SetProcessorCountOverride(1);
  Scene scene;
  MakeScene(run, scene);
  ParaNest& kind = AddKind(run, LPart(), "L", 2);
  kind.GapFillState = GapFillStage::kExhausted;
  NewNest fresh;
  ASSERT_TRUE(fresh.CopyFrom(scene.sheet));
  ASSERT_TRUE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
  EXPECT_EQ(kind.Hotovo, 1);
  EXPECT_EQ(kind.GapFillState, GapFillStage::kNormal);
  EXPECT_EQ(run.ResultSet.Count(), 1u);
  EXPECT_GT(scene.sheet.BestScore, 0);
  int fitting = 0;
  for (const NewNest& v : kind.Variants) {
    EXPECT_EQ(v.BestScore, 0);
    if (fresh.PartFitsAt(v, v.BestX, v.BestY)) ++fitting;
  }
  EXPECT_GT(fitting, 0);
  EXPECT_GT(fixtures::SetBitCount(scene.sheet), fixtures::SetBitCount(fresh));

  kind.Hotovo = kind.Vyrobit;
  EXPECT_FALSE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
  EXPECT_EQ(run.ResultSet.Count(), 1u);
}

THREADED_TEST(PlaceNextPart, OneThreadAndManyThreadsGiveTheSamePlan) {
  DispatchState state;
  // At a step of 15 the variants at odd angles fall under the skip rule once enough searches
  // found a position; which they are must not depend on how far the other workers have come.
  // With processors to spare, a search looks ahead from its candidates on threads of their own;
  // three levels deep with four candidates kept, a look-ahead's window lies over another one's.
  const struct {
    std::int32_t depth;
    std::int32_t kept;
  } searches[] = {{2, 2}, {3, 4}};
  for (const auto& search : searches) {
    for (const double step : {90.0, 15.0}) {
      const Plan serial = RunStandardCase(1, step, nullptr, search.depth, search.kept);
      ASSERT_GE(serial.lines.size(), 5u);
      for (const unsigned processors : {2u, 3u, 8u, 16u}) {
        SCOPED_TRACE(testing::Message() << "depth " << search.depth << ", step " << step << ", "
                                        << processors << " processors");
        const Plan threaded = RunStandardCase(processors, step, nullptr, search.depth, search.kept);
        EXPECT_EQ(threaded.lines, serial.lines);
        EXPECT_EQ(threaded.bitmap, serial.bitmap);
      }
    }
  }
}

THREADED_TEST(PlaceNextPart, ThreadsThatCannotStartRunOnTheCallingThread) {
  DispatchState state;
  const Plan serial = RunStandardCase(1);
  const Plan none_started = RunStandardCase(8, 90.0, &FailingStarter);
  EXPECT_EQ(none_started.lines, serial.lines);
  fixtures::StarterCalls() = 0;
  const Plan some_started = RunStandardCase(8, 90.0, &EveryOtherFailsStarter);
  EXPECT_EQ(some_started.lines, serial.lines);
  EXPECT_GT(fixtures::StarterCalls().load(), 0);
}

THREADED_TEST(PlaceNextPart, FailingSearchesEndTheDispatchWithoutAPlacement) {
  DispatchState state;
  NestRun& run = state.run;
  platform::SetProcessorCountOverride(8);
  Scene scene;
  MakeScene(run, scene);
  AddKind(run, LPart(), "L", 2);
  // No search can have its position cache: none can be allocated.
  platform::SetHeapFailAbove(1000);
  EXPECT_FALSE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
  platform::SetHeapFailAbove(0);
  EXPECT_EQ(run.ResultSet.Count(), 0u);
  EXPECT_TRUE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
}

// Workers change nothing but the time: with any number of processors and in every low-memory
// mode the copy goes where the search on the calling thread alone puts it. Threads start only
// through the run's starter, and none with one processor or in low-memory mode 1, where every
// search runs on the calling thread and no worker adds its copy of the sheet to the memory held.
THREADED_TEST(PlaceNextPart, WorkersChangeNoPlacementAndStartNoneOnOneProcessorOrInLowMemory) {
  struct Outcome {
    Plan plan;
    std::size_t tasks = 0;
    std::size_t threads = 0;
    int starter_calls = 0;
  };
  // One kind of eight orientations and one copy: every search is one of this dispatch's own.
  auto place = [](unsigned processors, LowMemory low_memory) {
    DispatchState state;
    NestRun& run = state.run;
    run.StartWorker = &CountingStarter;
    platform::SetProcessorCountOverride(processors);
    Scene scene;
    MakeScene(run, scene);
    EXPECT_EQ(AddKind(run, LPart(), "L", 1).Variants.size(), 8u);
    run.LowMemoryMode = low_memory;
    fixtures::StarterCalls() = 0;
    EXPECT_TRUE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
    return Outcome{{fixtures::PlanLines(run.ResultSet), fixtures::BitmapPicture(scene.sheet)},
                   run.Workers.TasksHanded(),
                   run.Workers.ThreadsStarted(),
                   fixtures::StarterCalls().load()};
  };
  const Outcome alone = place(1, LowMemory::kNormal);
  ASSERT_EQ(alone.plan.lines.size(), 1u);
  EXPECT_EQ(alone.tasks, 0u);
  EXPECT_EQ(alone.starter_calls, 0);
  struct Case {
    unsigned processors;
    LowMemory low_memory;
    bool threads_allowed;
  };
  const Case cases[] = {{8, LowMemory::kNormal, true},
                        {3, LowMemory::kNormal, true},
                        {2, LowMemory::kNormal, true},
                        {8, LowMemory::kOverBudget, false},
                        {8, LowMemory::kRebuiltWithinBudget, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.processors << " processors, low memory " << static_cast<int>(c.low_memory));
    const Outcome o = place(c.processors, c.low_memory);
    EXPECT_EQ(o.plan.lines, alone.plan.lines);
    EXPECT_EQ(o.plan.bitmap, alone.plan.bitmap);
    EXPECT_EQ(static_cast<std::size_t>(o.starter_calls), o.threads);
    if (!c.threads_allowed) {
      EXPECT_EQ(o.tasks, 0u);
      EXPECT_EQ(o.starter_calls, 0);
    } else if (c.processors >= 8) {
      EXPECT_GT(o.tasks, 0u) << "processors to spare go unused";
    }
  }
}

THREADED_TEST(PlaceNextPart, EqualScoresGoToTheEarlierVariantWithAnyThreadCount) {
  for (const unsigned processors : {1u, 8u}) {
    SCOPED_TRACE(processors);
    DispatchState state;
    NestRun& run = state.run;
    platform::SetProcessorCountOverride(processors);
    Scene scene;
    MakeScene(run, scene);
    ParaNest& kind = AddKind(run, fixtures::Rectangle(0, 0, 40, 40), "SQ", 1);
    ASSERT_EQ(kind.Variants.size(), 1u);
    // A second variant with the same raster, turned by 180 degrees: the same score everywhere.
    NewNest& turned = kind.Variants.emplace_back();
    ASSERT_TRUE(turned.CopyFrom(kind.Variants.front()));
    turned.ProbePoints = kind.Variants.front().ProbePoints;
    turned.Angle = 180.0;
    turned.U = 180.0;
    ASSERT_TRUE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
    run.ResultSet.ComputeBounds(run.ResultSet.Drawings.cbegin(), run.ResultSet.Drawings.cend(), 0,
                                false);
    double sx = 0.0;
    double sy = 0.0;
    ASSERT_TRUE(run.ResultSet.GetStartPoint(run.ResultSet.Begin(), sx, sy));
    // The unturned square keeps its start at its lower left corner.
    EXPECT_NEAR(sx, run.ResultSet.xxsv, 1e-6);
    EXPECT_NEAR(sy, run.ResultSet.yysv, 1e-6);
  }
}

// Sentinel cells show which variants were searched.
std::vector<bool> SearchedVariants(const ParaNest& kind) {
  std::vector<bool> out;
  for (const NewNest& v : kind.Variants) out.push_back(v.BestX != -7);
  return out;
}

THREADED_TEST(PlaceNextPart, SkipRuleAfterEnoughFindsOnAnyNumberOfThreads) {
  // Late workers: the dispatcher reaches every later variant before any search has finished, and
  // must still skip exactly the variants that one thread skips. Each case has a run of its own,
  // so that no parked thread takes a search without the late start.
  for (const unsigned processors : {1u, 8u}) {
    SCOPED_TRACE(testing::Message() << processors << " processors");
    auto searched_at = [processors](double step, std::uint32_t cells, bool turn_fourth) {
      DispatchState state;
      NestRun& run = state.run;
      platform::SetProcessorCountOverride(processors);
      run.StartWorker = &LateStarter;
      run.LookAheadDepth = 1;
      run.KeptPositions = 1;  // variants are skipped once more than 2 searches found a position
      Scene scene;
      MakeScene(run, scene);
      ParaNest& kind = AddKind(run, LPart(), "L", 1);
      EXPECT_EQ(kind.Variants.size(), 8u);
      run.Params.RotationStep = step;
      for (NewNest& v : kind.Variants) v.BestX = -7;
      if (turn_fourth) {
        NewNest& fourth = *std::next(kind.Variants.begin(), 3);
        fourth.U = 30.0;
        fourth.Area = 30;
      }
      DataSmycky r = scene.region;
      if (cells != 0) r.Cells = cells;
      EXPECT_TRUE(PlaceNextPart(run.Raster, scene.sheet, r));
      return SearchedVariants(kind);
    };
    using V = std::vector<bool>;
    EXPECT_EQ(searched_at(45.0, 0, false),
              V({true, true, true, false, false, false, false, false}));
    EXPECT_EQ(searched_at(90.0, 0, false), V(8, true)) << "orthogonal variants are always searched";
    EXPECT_EQ(searched_at(90.0, 100, true), V(8, true)) << "100 / 30 = 3 copies: searched";
    EXPECT_EQ(searched_at(90.0, 130, true), V({true, true, true, false, true, true, true, true}))
        << "130 / 30 = 4 copies: skipped";
  }
}

// Several workers look ahead into a kind whose variants were freed: it is built once, under the
// build lock, and the plan is the one the one-thread run gives.
THREADED_TEST(PlaceNextPart, LookAheadIntoAFreedKindFromManyWorkers) {
  auto place = [](unsigned processors) {
    DispatchState state;
    NestRun& run = state.run;
    platform::SetProcessorCountOverride(processors);
    Scene scene;
    MakeScene(run, scene);
    AddKind(run, LPart(), "L", 1);
    ParaNest& next = AddKind(run, RectPart(), "R", 2);
    next.FreeVariants();
    EXPECT_EQ(next.VariantsPending.load(), 1);
    EXPECT_TRUE(PlaceNextPart(run.Raster, scene.sheet, scene.region));
    EXPECT_EQ(next.VariantsPending.load(), 0) << "the look-ahead built the kind";
    EXPECT_EQ(next.Variants.size(), 2u);
    EXPECT_EQ(run.RasterBytesHeld.load(), run.PartKindList.front().LocalM + next.LocalM);
    return fixtures::PlanLines(run.ResultSet);
  };
  const auto serial = place(1);
  const auto threaded = place(8);
  EXPECT_EQ(threaded, serial);
}

THREADED_TEST(PlaceAllCopies, RegionFillCountsEveryCopy) {
  DispatchState state;
  NestRun& run = state.run;
  Scene scene;
  MakeScene(run, scene);
  ParaNest& kind = AddKind(run, RectPart(), "R", 4);
  VykresSet target;
  std::int32_t ex = 0;
  std::int32_t ey = 0;
  const std::uint32_t cells = scene.region.Cells;
  ASSERT_TRUE(PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, scene.sheet, target,
                             scene.region, ex, ey));
  EXPECT_EQ(kind.Hotovo, 4);
  EXPECT_EQ(target.Count(), 4u);
  EXPECT_EQ(run.ResultSet.Count(), 0u);
  EXPECT_EQ(scene.region.Cells,
            cells - 4u * static_cast<std::uint32_t>(kind.Variants.front().Area));
  EXPECT_GT(ex, 0);
  EXPECT_GT(ey, 0);
  // Nothing left to place.
  EXPECT_FALSE(PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, scene.sheet, target,
                              scene.region, ex, ey));
  EXPECT_EQ(ex, 0);
  EXPECT_EQ(ey, 0);
}

THREADED_TEST(PlaceAllCopies, ArrayTrialRecordsCellsAndLeavesTheCountAlone) {
  DispatchState state;
  NestRun& run = state.run;
  Scene scene;
  MakeScene(run, scene);
  ParaNest& kind = AddKind(run, LPart(), "L", 3);
  VykresSet target;
  target.AddDrawing(kind.Drawing.Drawings.front());
  std::int32_t ex = 0;
  std::int32_t ey = 0;
  ASSERT_TRUE(PlaceAllCopies(run.Raster, AllCopiesMode::kArrayTrial, scene.sheet, target,
                             scene.region, ex, ey));
  EXPECT_EQ(kind.Hotovo, 0);
  ASSERT_EQ(target.Count(), 3u) << "the target was emptied first";
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
  for (const Vykres& d : target.Drawings) {
    cells.emplace_back(d.Header.Start, d.Header.Konc);
    EXPECT_LT(static_cast<std::int32_t>(d.Header.Start), ex);
    EXPECT_LT(static_cast<std::int32_t>(d.Header.Konc), ey);
  }
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(std::unique(cells.begin(), cells.end()), cells.end());
}

// The drawing boxes of a target set, in order.
struct DrawingBox {
  double w;
  double h;
};
std::vector<DrawingBox> DrawingBoxes(VykresSet& target) {
  target.UpdateDrawingBounds();
  std::vector<DrawingBox> boxes;
  for (const Vykres& d : target.Drawings) boxes.push_back({d.xhv - d.xsv, d.yhv - d.ysv});
  return boxes;
}

// A variant scores 10 per cell of its Area on top of its search: a copy of a variant's raster
// with a few cells more is the same variant, found at the same cell, scoring 10 points more per
// cell. No look-ahead, so the scores are the searches' own.
void AddVariantCopy(ParaNest& kind, bool in_front, double angle, std::int32_t extra_cells) {
  const NewNest& source = kind.Variants.front();
  NewNest copy;
  EXPECT_TRUE(copy.CopyFrom(source));
  copy.ProbePoints = source.ProbePoints;
  copy.Angle = angle;
  copy.U = angle;
  copy.Area = source.Area + extra_cells;
  kind.Variants.insert(in_front ? kind.Variants.begin() : kind.Variants.end(), std::move(copy));
}

// The first copy of a block prefers an orthogonal variant by exactly 10 points: a square and a
// copy of it turned by 45 degrees (in name) tie in the search; 1 cell more (10 points) makes the
// turned one as good, and the earlier variant wins the tie; 2 cells more make it better. The
// region fill (mode 2) gives no bonus.
THREADED_TEST(PlaceAllCopies, FirstCopyOfABlockPrefersAnOrthogonalVariantByTen) {
  struct Case {
    const char* name;
    bool turned_first;
    std::int32_t extra_cells;
    bool block;
    bool turned_wins;
  };
  const Case cases[] = {
      {"a tie goes to the orthogonal variant", true, 0, true, false},
      {"10 points more ties with the bonus: the earlier variant", true, 1, true, true},
      {"10 points more ties with the bonus: the earlier variant", false, 1, true, false},
      {"20 points more beat the bonus", false, 2, true, true},
      {"no bonus in the region fill", true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << (c.turned_first ? ", turned first" : ""));
    DispatchState state;
    NestRun& run = state.run;
    run.LookAheadDepth = 1;
    Scene scene;
    MakeScene(run, scene);
    ParaNest& kind = AddKind(run, fixtures::Rectangle(0, 0, 40, 40), "SQ", 1);
    ASSERT_EQ(kind.Variants.size(), 1u);
    (void)AddVariantCopy(kind, c.turned_first, 45.0, c.extra_cells);
    VykresSet target;
    std::int32_t ex = 0;
    std::int32_t ey = 0;
    ASSERT_TRUE(PlaceAllCopies(run.Raster,
                               c.block ? AllCopiesMode::kArrayTrial : AllCopiesMode::kRegionFill,
                               scene.sheet, target, scene.region, ex, ey));
    const std::vector<DrawingBox> boxes = DrawingBoxes(target);
    ASSERT_EQ(boxes.size(), 1u);
    // Turned by 45 degrees the square's box is its diagonal wide.
    EXPECT_NEAR(boxes[0].w, c.turned_wins ? 40.0 * std::sqrt(2.0) : 40.0, 1e-6);
  }
}

// The second copy of a block takes the variant and cell that keep the extent of the two copies
// smallest, whatever the search scores; the third follows the search again. A 40 x 10 bar whose
// upright variant scores far more than the lying one is placed upright at the top left; cells
// occupied beside it leave the second copy two places: upright at the far right (extent 104 x 49
// cells) or lying below the first (49 x 69). With the taken cells ending sooner the upright place
// is nearer (84 x 49) and still the larger extent; taking each copy's height from its width would
// make it the smaller one (84 x 49 against 49 x 99).
THREADED_TEST(PlaceAllCopies, SecondCopyOfABlockKeepsTheExtentSmallest) {
  struct Case {
    const char* name;
    bool block;
    std::int32_t copies;
    std::vector<bool> upright;
    std::int32_t taken_x1 = 87;
  };
  const Case cases[] = {
      {"second copy lying below the first", true, 2, {true, false}},
      {"third copy by the search", true, 3, {true, false, true}},
      {"region fill by the search", false, 2, {true, true}},
      {"lying below the first beats a nearer upright place", true, 2, {true, false}, 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispatchState state;
    NestRun& run = state.run;
    run.LookAheadDepth = 1;
    Scene scene;
    ASSERT_TRUE(fixtures::MakeSheet(run, 110, 80, scene.sheet));
    ParaNest& kind = AddKind(run, fixtures::Rectangle(0, 0, 40, 10), "BAR", c.copies);
    ASSERT_EQ(kind.Variants.size(), 2u);
    NewNest& upright = kind.Variants.back();
    ASSERT_EQ(upright.U, 90.0);
    ASSERT_EQ(upright.XMax, 16);
    ASSERT_EQ(upright.YMax, 46);
    upright.Area += 1000;
    // Free cells 3..107 x 3..77. The first copy stands at (3, 3) up to (19, 49); cells 21..87 of
    // rows 0..52 are taken, so an upright copy fits again only from column 88, a lying one
    // only from row 53.
    fixtures::OccupyBlock(scene.sheet, 21, 0, c.taken_x1, 52);
    scene.region = fixtures::WholeFreeRegion(scene.sheet);
    VykresSet target;
    std::int32_t ex = 0;
    std::int32_t ey = 0;
    ASSERT_TRUE(PlaceAllCopies(run.Raster,
                               c.block ? AllCopiesMode::kArrayTrial : AllCopiesMode::kRegionFill,
                               scene.sheet, target, scene.region, ex, ey));
    const std::vector<DrawingBox> boxes = DrawingBoxes(target);
    ASSERT_EQ(boxes.size(), c.upright.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(boxes[i].h > boxes[i].w, c.upright[i]);
    }
    if (c.block) {
      const auto cells = [&](std::size_t i) {
        const Vykres& d = *std::next(target.Drawings.begin(), static_cast<std::ptrdiff_t>(i));
        return std::make_pair(d.Header.Start, d.Header.Konc);
      };
      EXPECT_EQ(cells(0), std::make_pair(3u, 3u));
      EXPECT_EQ(cells(1), std::make_pair(3u, 53u));
      if (c.copies == 3) {
        EXPECT_EQ(cells(2), std::make_pair(88u, 3u));
      }
    }
  }
}

THREADED_TEST(PlaceAllCopies, BlockedKindsAndThreads) {
  DispatchState state;
  NestRun& run = state.run;
  run.StartWorker = &CountingStarter;
  Scene scene;
  MakeScene(run, scene);
  ParaNest& kind = AddKind(run, RectPart(), "R", 2);
  VykresSet target;
  kind.Bl = Blocking::kBlocked;
  std::int32_t ex = 77;
  std::int32_t ey = 88;
  EXPECT_FALSE(PlaceAllCopies(run.Raster, AllCopiesMode::kArrayTrial, scene.sheet, target,
                              scene.region, ex, ey));
  EXPECT_EQ(ex, 77);
  EXPECT_EQ(ey, 88);
  kind.Bl = Blocking::kOpen;
  // Threads whatever the processor count, but none in a low-memory mode.
  platform::SetProcessorCountOverride(1);
  fixtures::StarterCalls() = 0;
  ASSERT_TRUE(PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, scene.sheet, target,
                             scene.region, ex, ey));
  EXPECT_EQ(run.Workers.TasksHanded(), 2u * 2u);
  EXPECT_GT(fixtures::StarterCalls().load(), 0);
  kind.Hotovo = 0;
  run.LowMemoryMode = LowMemory::kRebuiltWithinBudget;
  ASSERT_TRUE(PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, scene.sheet, target,
                             scene.region, ex, ey));
  EXPECT_EQ(run.Workers.TasksHanded(), 2u * 2u);
}

THREADED_TEST(PlaceAllCopies, BuildsAPendingKindAndFreesOthersOverTheBudget) {
  DispatchState state;
  NestRun& run = state.run;
  Scene scene;
  MakeScene(run, scene);
  ParaNest& other = AddKind(run, LPart(), "L", 1);
  ParaNest& kind = AddKind(run, RectPart(), "R", 1);
  kind.FreeVariants();
  run.RasterMemoryBudget = 1;
  scene.region.KindIndex = 2;
  VykresSet target;
  std::int32_t ex = 0;
  std::int32_t ey = 0;
  EXPECT_TRUE(PlaceAllCopies(run.Raster, AllCopiesMode::kRegionFill, scene.sheet, target,
                             scene.region, ex, ey));
  EXPECT_EQ(kind.VariantsPending.load(), 0);
  EXPECT_EQ(other.VariantsPending.load(), 1);
  EXPECT_EQ(run.RasterBytesHeld.load(), kind.LocalM);
  EXPECT_EQ(kind.Hotovo, 1);
}

}  // namespace
