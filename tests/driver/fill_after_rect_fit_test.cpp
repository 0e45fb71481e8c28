#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/process.h"
#include "driver/rect_fit_mode.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/placement_builder.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::Path;

constexpr double kSpacing = 10.0;

struct FillState {
  FillState() {
    run.Params.Spacing = kSpacing;
    // An edge distance of the spacing: the fit stands where it was laid.
    run.Params.EdgeDistance = kSpacing;
    run.Params.RotationStep = 90.0;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
  }
  NestRun run;
};

void SetSheet(NestRun& run, double w, double h) {
  run.SheetSet =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, w, h)})});
  run.SheetSet.UpdateDrawingBounds();
  run.SheetSet.ComputeBounds(run.SheetSet.Begin(), run.SheetSet.End(), 0, false);
}

ParaNest& AddKind(NestRun& run, const char* name, const Path& outline, std::int32_t copies) {
  ParaNest& kind = run.PartKindList.emplace_back();
  fixtures::MakePartKind(run.Params.Spacing, kind, {outline}, name, copies);
  (void)kind.BuildVariants(run.Raster, run.SheetSet.xxhv - run.SheetSet.xxsv,
                           run.SheetSet.yyhv - run.SheetSet.yysv, run.Params.Spacing,
                           VariantBuild::kAhead);
  return kind;
}

// A placed fit of the given rectangles, each a drawing of its own.
VykresSet FitOf(const std::vector<Path>& rectangles) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const Path& r : rectangles) streams.push_back(fixtures::StreamOfPaths({r}));
  VykresSet fit = fixtures::SetOfStreams(streams);
  for (Vykres& d : fit.Drawings) d.Header.Kusu = 1;
  fit.UpdateDrawingBounds();
  return fit;
}

TEST(FillAfterRectFit, AFullSheetOnlyGivesBackTheUnplacedRepeats) {
  FillState state;
  NestRun& run = state.run;
  SetSheet(run, 200, 100);
  ParaNest& kind = AddKind(run, "A", fixtures::Rectangle(0, 0, 40, 20), 20);
  kind.Hotovo = 10;
  VykresSet fit = FitOf({fixtures::Rectangle(0, 0, 200, 100)});
  // A block of three drawings of the kind with two repeats left over.
  RectFitBlockList blocks(1);
  blocks[0].Kinds = {BlockKindCount{1, 3}};
  const std::vector<SWorkpieceInfo> pieces = {SWorkpieceInfo{2, 60, 30, 1, 1}};
  EXPECT_FALSE(FillAfterRectFit(run, fit, pieces, blocks, run.SheetSet.Begin()));
  EXPECT_EQ(fit.Count(), 1u);
  EXPECT_EQ(kind.Hotovo, 4);
}

THREADED_TEST(FillAfterRectFit, FillsTheSmallestRegionFirstWithoutOverlap) {
  FillState state;
  NestRun& run = state.run;
  SetSheet(run, 600, 200);
  // A wall from top to bottom leaves a narrow region on the left and a wide one on the right.
  VykresSet fit = FitOf({fixtures::Rectangle(120, 0, 40, 200)});
  ParaNest& kind = AddKind(run, "A", fixtures::Rectangle(0, 0, 50, 50), 3);
  const RectFitBlockList blocks;
  EXPECT_TRUE(FillAfterRectFit(run, fit, {}, blocks, run.SheetSet.Begin()));
  ASSERT_EQ(fit.Count(), 4u);
  EXPECT_EQ(kind.Hotovo, 3);
  fit.UpdateDrawingBounds();
  std::vector<const Vykres*> added;
  for (auto d = std::next(fit.Drawings.cbegin()); d != fit.Drawings.cend(); ++d) {
    added.push_back(&*d);
    EXPECT_LT(d->xhv, 120.0) << "placed in the wide region";
    EXPECT_GE(d->xsv, 0.0);
    EXPECT_GE(d->ysv, 0.0);
    EXPECT_LE(d->yhv, 200.0);
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    for (std::size_t j = i + 1; j < added.size(); ++j) {
      const Vykres& a = *added[i];
      const Vykres& b = *added[j];
      const bool apart = a.xhv <= b.xsv || b.xhv <= a.xsv || a.yhv <= b.ysv || b.yhv <= a.ysv;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
}

THREADED_TEST(FillRegionsWithKinds, TagsEveryAddedDrawingWithItsKind) {
  FillState state;
  NestRun& run = state.run;
  SetSheet(run, 300, 200);
  (void)AddKind(run, "BIG", fixtures::Rectangle(0, 0, 400, 400), 1);
  (void)AddKind(run, "SMALL", fixtures::Rectangle(0, 0, 40, 40), 2);
  VykresSet fit = FitOf({fixtures::Rectangle(0, 0, 100, 200)});
  EXPECT_TRUE(FillAfterRectFit(run, fit, {}, RectFitBlockList{}, run.SheetSet.Begin()));
  ASSERT_EQ(fit.Count(), 3u);
  EXPECT_EQ(std::next(fit.Drawings.cbegin())->Tag, 2);
  EXPECT_EQ(fit.Drawings.back().Tag, 2);
  EXPECT_EQ(run.PartKindList.front().Hotovo, 0);
  EXPECT_EQ(run.PartKindList.back().Hotovo, 2);
}

// The copies of the kinds named first (those of blocks the fit left out beside a clamp) are
// placed before the kinds ahead of them in the list take the room: without that, the small
// squares cover the sheet and the large plate finds no room. A kind named first that is smaller
// than another kind with copies left does not go before it: named first, the squares would cover
// the sheet before the plate ahead of them in the list is tried.
THREADED_TEST(FillAfterRectFit, KindsNamedFirstArePlacedBeforeTheSmallerOthers) {
  struct Case {
    const char* name;
    bool big_listed_first;
    std::int32_t named_first;  // the 1-based index of the kind named first
  };
  const Case cases[] = {
      {"the plate named first, listed after the squares", false, 2},
      {"the squares named first, listed after the plate", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillState state;
    NestRun& run = state.run;
    SetSheet(run, 300, 200);
    const Path small_outline = fixtures::Rectangle(0, 0, 20, 20);
    const Path big_outline = fixtures::Rectangle(0, 0, 150, 150);
    ParaNest& first = c.big_listed_first ? AddKind(run, "BIG", big_outline, 1)
                                         : AddKind(run, "SMALL", small_outline, 200);
    ParaNest& second = c.big_listed_first ? AddKind(run, "SMALL", small_outline, 200)
                                          : AddKind(run, "BIG", big_outline, 1);
    ParaNest& big = c.big_listed_first ? first : second;
    ParaNest& small = c.big_listed_first ? second : first;
    VykresSet fit;
    EXPECT_TRUE(
        FillAfterRectFit(run, fit, {}, RectFitBlockList{}, run.SheetSet.Begin(), {c.named_first}));
    EXPECT_EQ(big.Hotovo, 1);
    EXPECT_GT(small.Hotovo, 0);
    EXPECT_EQ(fit.Count(), static_cast<std::size_t>(big.Hotovo + small.Hotovo));
  }
}

// With an edge distance below the spacing the fit is pushed toward the left and bottom edges as
// its plan will be written, and the room that leaves at the right takes a part: beside the fit
// as laid (a spacing from the left edge) the 30 x 60 part does not fit.
THREADED_TEST(FillAfterRectFit, TheRoomTheEdgeDistanceLeavesIsFilled) {
  for (const double edge : {kSpacing, 0.0}) {
    SCOPED_TRACE(edge);
    FillState state;
    NestRun& run = state.run;
    run.Params.EdgeDistance = edge;
    SetSheet(run, 200, 100);
    ParaNest& kind = AddKind(run, "A", fixtures::Rectangle(0, 0, 30, 60), 1);
    VykresSet fit = FitOf({fixtures::Rectangle(kSpacing, kSpacing, 145, 80)});
    (void)FillAfterRectFit(run, fit, {}, RectFitBlockList{}, run.SheetSet.Begin());
    EXPECT_EQ(kind.Hotovo, edge < kSpacing ? 1 : 0);
    fit.UpdateDrawingBounds();
    EXPECT_NEAR(fit.Drawings.front().xsv, edge < kSpacing ? edge : kSpacing, 1e-6);
  }
}

}  // namespace
