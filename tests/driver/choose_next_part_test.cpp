// The part choice of the sheet loop, on a hand-made sheet: which kind a region takes, and how the
// low-memory mode frees and builds variants against the raster memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/sheet_loop.h"
#include "fixtures/contour_builder.h"
#include "fixtures/fill_scene.h"
#include "platform/heap.h"
#include "platform/message_box.h"

namespace {

using fixtures::FillScene;
using fixtures::Path;

// Kinds in list order: one done, one of more cells than the region, one wider than the region's
// short side, one that fits, and a large one after it. Spacing 6 gives one cell per drawing unit.
struct ChoiceScene {
  FillScene scene;
  NestRun& run = scene.run;
  ParaNest* done = nullptr;
  ParaNest* big = nullptr;
  ParaNest* wide = nullptr;
  ParaNest* fits = nullptr;
  ParaNest* later = nullptr;
  DataSmycky region;

  ChoiceScene() {
    const auto Outside = [](Path p) {
      p.side = 1;
      return p;
    };
    EXPECT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    done = &scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 3, 3);
    done->Hotovo = 3;
    big = &scene.AddKind({Outside(fixtures::Rectangle(0, 0, 150, 150))}, 3, 2);
    wide = &scene.AddKind({Outside(fixtures::Rectangle(0, 0, 200, 60))}, 3, 3);
    fits = &scene.AddKind({Outside(fixtures::Rectangle(0, 0, 30, 20))}, 3, 3);
    later = &scene.AddKind({Outside(fixtures::Rectangle(0, 0, 150, 150))}, 3, 2);
    region = run.FreeRegionList.back();
    region.KindIndex = 1;  // kinds count from 1
    region.XMin = 0;
    region.XMax = 400;
    region.YMin = 0;
    region.YMax = 50;
    region.Cells = 20000;
  }
};

TEST(ChooseNextPart, SkipsKindsDoneTooLargeOrTooWide) {
  ChoiceScene s;
  NestRun& run = s.run;
  ASSERT_GT(s.big->ObsahPARV, 20000);
  ASSERT_LE(s.wide->ObsahPARV, 20000);
  ASSERT_GT(s.wide->GetShortSide() * run.SheetRaster.Scale, 50.0);
  const auto kind = ChooseNextPart(run, s.region);
  ASSERT_NE(kind, run.PartKindList.end());
  EXPECT_EQ(&*kind, s.fits);
  EXPECT_EQ(s.region.KindIndex, 4);
  // A region that no kind fits runs off the end of the list.
  s.region.KindIndex = 1;
  s.region.YMax = 10;
  EXPECT_EQ(ChooseNextPart(run, s.region), run.PartKindList.end());
  EXPECT_EQ(s.region.KindIndex, 6);
}

// In the low-memory mode a kind passed over as done gives its variants back, kinds larger than
// the largest region lose theirs, and below half the budget the kinds from the chosen one on are
// built while the rasters held stay within it: mode 2 once all are built. A kind larger than
// every region is not built by that walk (the next choice would free it again), and over half
// the budget nothing is built and the mode stays 1.
TEST(ChooseNextPart, LowMemoryModeFreesAndBuildsAgainstTheBudget) {
  for (const bool small_budget : {false, true}) {
    for (const std::uint32_t largest : {5000u, 30000u}) {
      SCOPED_TRACE(std::string(small_budget ? "small budget" : "full budget") +
                   ", largest region " + std::to_string(largest));
      ChoiceScene s;
      NestRun& run = s.run;
      // The bytes of the kind that fits and of the large one after it, each alone.
      for (ParaNest& kind : run.PartKindList) kind.FreeVariants();
      (void)s.fits->BuildVariants(run.Raster, 600, 400, 6.0, VariantBuild::kNeeded);
      const std::uint64_t fits_bytes = run.RasterBytesHeld;
      (void)s.later->BuildVariants(run.Raster, 600, 400, 6.0, VariantBuild::kNeeded);
      ASSERT_GT(run.RasterBytesHeld - fits_bytes, fits_bytes + 2);
      ASSERT_GT(s.later->ObsahPARV, 5000);
      ASSERT_LE(s.later->ObsahPARV, 30000);
      for (ParaNest& kind : run.PartKindList) kind.FreeVariants();
      (void)s.done->BuildVariants(run.Raster, 600, 400, 6.0, VariantBuild::kNeeded);
      (void)s.big->BuildVariants(run.Raster, 600, 400, 6.0, VariantBuild::kNeeded);
      ASSERT_EQ(s.done->VariantsPending, 0);
      // 5000: smaller than the big kinds, larger than the one that fits.
      run.FreeRegionList.front().Cells = largest;
      // The small budget holds the kind that fits twice over, not the large one beside it.
      run.RasterMemoryBudget = small_budget ? 2 * fits_bytes + 2 : kRasterMemoryBudgetBytes;
      run.LowMemoryMode = LowMemory::kOverBudget;
      const auto kind = ChooseNextPart(run, s.region);
      ASSERT_NE(kind, run.PartKindList.end());
      EXPECT_EQ(&*kind, s.fits);
      const bool over_half = small_budget && largest == 30000;
      EXPECT_EQ(s.done->VariantsPending, 1);
      EXPECT_EQ(s.big->VariantsPending, largest == 5000 ? 1 : 0);
      EXPECT_EQ(s.fits->VariantsPending, 0);
      EXPECT_EQ(s.later->VariantsPending, largest == 5000 || over_half ? 1 : 0);
      EXPECT_EQ(run.LowMemoryMode,
                over_half ? LowMemory::kOverBudget : LowMemory::kRebuiltWithinBudget);
      if (!over_half) {
        EXPECT_LE(run.RasterBytesHeld, run.RasterMemoryBudget);
      }
    }
  }
}

// A kind whose last build failed short of memory, none of its copies placed, is named at the
// run's end as left out for its rasters, not as one the sheets took no more of; the others are
// named as before, and a run that placed nothing counts only them as finding no room.
TEST(ClosingLines, AKindLeftUnbuiltShortOfMemoryIsNamedForItsRasters) {
  ChoiceScene s;
  NestRun& run = s.run;
  ParaNest& unbuilt = *s.big;
  unbuilt.Jmeno = "UNBUILT";
  s.fits->Jmeno = "FITS";
  run.LowMemoryMode = LowMemory::kOverBudget;
  unbuilt.FreeVariants();
  platform::SetHeapFailAbove(64);
  const bool built =
      unbuilt.BuildVariants(run.Raster, 600, 400, run.Params.Spacing, VariantBuild::kNeeded);
  platform::SetHeapFailAbove(0);
  ASSERT_FALSE(built);
  ASSERT_FALSE(unbuilt.UntoldUnbuiltLine().empty());
  std::vector<std::string> lines;
  platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
  const auto said = [&lines](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  SayCopiesLeft(run, "");
  EXPECT_EQ(said("\"UNBUILT\" cannot be rasterised"), 1);
  EXPECT_EQ(said("\"UNBUILT\": 3 of its"), 0);
  EXPECT_EQ(said("\"FITS\": 3 of its 3 copies are not placed"), 1);
  lines.clear();
  SayNothingPlaced(run, "the raster mode", "", false);
  EXPECT_EQ(said("\"UNBUILT\" cannot be rasterised"), 1);
  EXPECT_EQ(said("3 parts with 9 copies left found no room"), 1);
  platform::SetReportSink({});
}

}  // namespace
