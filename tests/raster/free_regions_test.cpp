#include "raster/free_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "driver/process.h"
#include "fixtures/raster_builder.h"
#include "platform/heap.h"
#include "raster/new_nest.h"

namespace {

using fixtures::BitmapPicture;
using fixtures::FramedSheet;
using fixtures::OccupyBlock;

// Puts the smallest part area and the heap limit back however a test ends.
struct RegionTestState {
  RegionTestState() { run.SmallestPartCells = 32; }
  ~RegionTestState() {
    run.SmallestPartCells = 32;
    platform::SetHeapFailAbove(0);
  }
  NestRun run;
};

// The free area of a rasterised 100 x 50 sheet at spacing 6: columns 3..97, rows 3..47.
NewNest SheetOf100By50() { return FramedSheet(3, 3, 97, 47); }

TEST(FreeRegions, EmptySheetIsOneRegionThatIsItsOwnCornerRemnant) {
  RegionTestState state;
  NestRun& run = state.run;
  NewNest sheet = SheetOf100By50();
  const auto before = BitmapPicture(sheet);
  FreeRegionVector list;
  AddFreeRegion(list, 999, 0, 0, 0, 0, 0, 0,
                RegionStatus::kNotExamined);  // a whole-sheet split starts afresh
  ASSERT_TRUE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 1u);
  const DataSmycky& r = list[0];
  EXPECT_EQ(r.Cells, 4275u);
  EXPECT_EQ(r.SeedX, 3);
  EXPECT_EQ(r.SeedY, 3);
  EXPECT_EQ(r.XMin, 3);
  EXPECT_EQ(r.YMin, 3);
  EXPECT_EQ(r.XMax, 97);
  EXPECT_EQ(r.YMax, 47);
  EXPECT_EQ(r.KindIndex, 1);
  EXPECT_EQ(r.Status, RegionStatus::kHasRemnant);
  EXPECT_EQ(r.Corner, 1);
  EXPECT_EQ(r.RemnantCells, 4275);
  EXPECT_EQ(r.RemnantX0, 2);
  EXPECT_EQ(r.RemnantY0, 2);
  EXPECT_EQ(r.RemnantX1, 98);
  EXPECT_EQ(r.RemnantY1, 48);
  EXPECT_EQ(BitmapPicture(sheet), before);  // the fills of the split are undone
}

TEST(FreeRegions, PiecesComeLargestFirstWithSeedsAndBounds) {
  RegionTestState state;
  NestRun& run = state.run;
  NewNest sheet = SheetOf100By50();
  OccupyBlock(sheet, 30, 0, 32, 60);   // a wall: columns 3..29 and 33..97
  OccupyBlock(sheet, 33, 20, 97, 22);  // and a shelf across the right part
  FreeRegionVector list;
  ASSERT_TRUE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 3u);
  struct Want {
    std::uint32_t cells;
    std::int32_t seed_x, seed_y, x0, y0, x1, y1;
  };
  const Want want[] = {
      {65u * 25u, 33, 23, 33, 23, 97, 47},  // right, below the shelf
      {27u * 45u, 3, 3, 3, 3, 29, 47},      // left of the wall
      {65u * 17u, 33, 3, 33, 3, 97, 19},    // right, above the shelf
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].Cells, want[i].cells);
    EXPECT_EQ(list[i].SeedX, want[i].seed_x);
    EXPECT_EQ(list[i].SeedY, want[i].seed_y);
    EXPECT_EQ(list[i].XMin, want[i].x0);
    EXPECT_EQ(list[i].YMin, want[i].y0);
    EXPECT_EQ(list[i].XMax, want[i].x1);
    EXPECT_EQ(list[i].YMax, want[i].y1);
    EXPECT_NE(list[i].Status, RegionStatus::kNotExamined);
  }
  // Left piece: corner 1 grows it whole; it sits left of the wall, which encloses it.
  EXPECT_EQ(list[1].Status, RegionStatus::kHasRemnant);
  EXPECT_EQ(list[1].Corner, 1);
  EXPECT_EQ(list[1].RemnantCells, 27 * 45);
}

TEST(FreeRegions, SmallPiecesAreSkippedThenOlderOnesDroppedAsThePartsGrow) {
  RegionTestState state;
  NestRun& run = state.run;
  NewNest sheet = SheetOf100By50();
  // Three pieces at the left edge, walled off from the rest: 6 x 10 = 60, 4 x 10 = 40 and
  // 31 cells (one below the smallest part).
  OccupyBlock(sheet, 3, 13, 97, 13);
  OccupyBlock(sheet, 9, 3, 9, 12);
  OccupyBlock(sheet, 14, 3, 14, 12);
  OccupyBlock(sheet, 46, 3, 46, 12);
  OccupyBlock(sheet, 15, 3, 45, 11);  // leaves row 12 of columns 15..45 free: 31 cells
  FreeRegionVector list;
  ASSERT_TRUE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 4u);  // the big rest, the 60, the 40 and the piece right of column 46
  EXPECT_EQ(sheet.TestCell(20, 12), 0u);  // the 31-cell piece is neither recorded nor filled
  for (const auto& r : list) EXPECT_NE(r.Cells, 31u);
  ASSERT_EQ(list.back().Cells, 40u);

  // A larger smallest part: the re-split of the last region (the 40) finds nothing, and the
  // older 60 is filled in the bitmap and dropped.
  run.SmallestPartCells = 70;
  const auto sixty_seed =
      std::find_if(list.begin(), list.end(), [](const DataSmycky& r) { return r.Cells == 60u; });
  ASSERT_NE(sixty_seed, list.end());
  const std::int32_t sx = sixty_seed->SeedX;
  const std::int32_t sy = sixty_seed->SeedY;
  ASSERT_TRUE(sheet.FindFreeRegions(list.end() - 1, list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 2u);
  for (const auto& r : list) EXPECT_GE(r.Cells, 70u);
  EXPECT_NE(sheet.TestCell(sx, sy), 0u);  // the 60 now counts as occupied
  EXPECT_EQ(sheet.TestCell(10, 5), 0u);   // the 40 was only not recorded
  EXPECT_EQ(sheet.TestCell(20, 12), 0u);
}

TEST(FreeRegions, ResplitInheritsKindAndExaminedStatus) {
  RegionTestState state;
  NestRun& run = state.run;
  NewNest sheet = SheetOf100By50();
  FreeRegionVector list;
  ASSERT_TRUE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 1u);
  list[0].KindIndex = 4;
  list[0].Status = RegionStatus::kExamined;
  OccupyBlock(sheet, 50, 0, 50, 60);  // a part placed across the region
  ASSERT_TRUE(sheet.FindFreeRegions(list.end() - 1, list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 2u);
  for (const auto& r : list) {
    EXPECT_EQ(r.KindIndex, 4);
    EXPECT_EQ(r.Status, RegionStatus::kExamined);
    EXPECT_EQ(r.Corner, 0);
  }
  EXPECT_EQ(list[0].Cells, 47u * 45u);
  EXPECT_EQ(list[1].Cells, 47u * 45u);
}

TEST(FreeRegions, SortKeepsTheOrderOfEqualAreas) {
  FreeRegionVector list;
  AddFreeRegion(list, 10, 1, 0, 0, 0, 0, 0, RegionStatus::kNotExamined);
  AddFreeRegion(list, 30, 2, 0, 0, 0, 0, 0, RegionStatus::kNotExamined);
  AddFreeRegion(list, 10, 3, 0, 0, 0, 0, 0, RegionStatus::kNotExamined);
  AddFreeRegion(list, 30, 4, 0, 0, 0, 0, 0, RegionStatus::kNotExamined);
  SortFreeRegionsByArea(list);
  const std::int32_t seeds[] = {2, 4, 1, 3};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i].SeedX, seeds[i]);
  EXPECT_EQ(list[0].KindIndex, 1);
  EXPECT_EQ(DataSmycky().KindIndex, 0);
}

TEST(CornerRemnant, NeedsTheInnerSidesOfItsRingOccupied) {
  RegionTestState state;
  NestRun& run = state.run;
  NewNest sheet = SheetOf100By50();
  sheet.SetBit(4, 3);    // stops the upward walks of corner 1 one row short of the top
  sheet.SetBit(60, 47);  // stops its columns at 60
  FreeRegionVector list;
  ASSERT_TRUE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 1u);
  // Corner 1 would be (3, 4)-(59, 47), its ring free on the top and right: rejected. Corner 2
  // is enclosed by the sheet and by cell (60, 47): taken. Corner 3 is rejected like corner 1,
  // and corner 4 cannot grow past (4, 3).
  const DataSmycky& r = list[0];
  EXPECT_EQ(r.Status, RegionStatus::kHasRemnant);
  EXPECT_EQ(r.Corner, 2);
  EXPECT_EQ(r.RemnantX0, 60);
  EXPECT_EQ(r.RemnantY0, 2);
  EXPECT_EQ(r.RemnantX1, 98);
  EXPECT_EQ(r.RemnantY1, 48);
  EXPECT_EQ(r.RemnantCells, 37 * 45);

  CellRect rect;
  ASSERT_GT(sheet.GrowCornerRectangle(3, 47, 1, 0, 0, -1, rect), 0);
  EXPECT_EQ(rect.x0, 3);
  EXPECT_EQ(rect.y0, 4);
  EXPECT_EQ(rect.x1, 59);
  EXPECT_EQ(rect.y1, 47);
  // Ring: 2 + 59 + 44 + 1 occupied cells, less half its length (58 + 45).
  EXPECT_EQ(sheet.RingOccupancy(rect.x0, rect.y0, rect.x1, rect.y1), 3);
  EXPECT_EQ(rect.x0, 2);
  EXPECT_EQ(rect.y1, 48);
  EXPECT_EQ(sheet.GrowCornerRectangle(3, 3, 1, 0, 0, 1, rect), 0);  // blocked at once
  EXPECT_EQ(sheet.GrowCornerRectangle(4, 3, 1, 0, 0, 1, rect), 0);  // starts on an occupied cell
}

TEST(CornerRemnant, OnlyRegionsNotYetExaminedAreSearched) {
  RegionTestState state;
  const NewNest sheet = SheetOf100By50();
  DataSmycky region(4275, 3, 3, 3, 3, 97, 47, RegionStatus::kExamined);
  sheet.FindCornerRemnant(region);
  EXPECT_EQ(region.Status, RegionStatus::kExamined);
  EXPECT_EQ(region.Corner, 0);
  // A region away from every corner of the free area is examined and has none.
  DataSmycky inner(100, 10, 10, 10, 10, 20, 20, RegionStatus::kNotExamined);
  sheet.FindCornerRemnant(inner);
  EXPECT_EQ(inner.Status, RegionStatus::kExamined);
}

TEST(RegionRestriction, OnlyTheRegionStaysFreeAndPlacementsSurviveTheRestore) {
  RegionTestState state;
  NestRun& run = state.run;
  NewNest sheet = SheetOf100By50();
  OccupyBlock(sheet, 50, 0, 50, 60);
  FreeRegionVector list;
  ASSERT_TRUE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 2u);
  const auto before = BitmapPicture(sheet);

  ASSERT_TRUE(sheet.RestrictToRegion(list.back()));
  sheet.RestoreOutsideRegion();
  EXPECT_EQ(BitmapPicture(sheet), before);

  const DataSmycky& region = list.back();
  ASSERT_TRUE(sheet.RestrictToRegion(region));
  std::int32_t occupied = 0;
  std::int32_t free_cells = 0;
  sheet.CountBitmapCells(occupied, free_cells);
  EXPECT_EQ(static_cast<std::uint32_t>(free_cells), region.Cells);
  EXPECT_EQ(sheet.TestCell(region.SeedX, region.SeedY), 0u);
  const std::int32_t other_x = region.XMin < 50 ? 60 : 10;
  EXPECT_NE(sheet.TestCell(other_x, 10), 0u);
  sheet.SetBit(region.SeedX + 1, region.SeedY + 1);  // a placement inside the region
  sheet.RestoreOutsideRegion();
  EXPECT_EQ(sheet.TestCell(other_x, 10), 0u);
  EXPECT_NE(sheet.TestCell(region.SeedX + 1, region.SeedY + 1), 0u);
  auto after = BitmapPicture(sheet);
  after[static_cast<std::size_t>(region.SeedY + 1)][static_cast<std::size_t>(region.SeedX + 1)] =
      '.';
  EXPECT_EQ(after, before);

  // A seed that is no longer free offers nothing.
  const auto with_placement = BitmapPicture(sheet);
  DataSmycky stale = region;
  stale.SeedX = 50;
  EXPECT_FALSE(sheet.RestrictToRegion(stale));
  EXPECT_EQ(fixtures::SetBitCount(sheet), static_cast<std::int64_t>(sheet.BX) * sheet.BY);
  sheet.RestoreOutsideRegion();
  EXPECT_EQ(BitmapPicture(sheet), with_placement);
}

TEST(RegionMemory, FailedFillStacksLeaveNoHalfMadeRegions) {
  RegionTestState state;
  NestRun& run = state.run;
  // A comb: 600 teeth on a spine, so that a fill needs more than its first stack.
  NewNest comb = fixtures::FreeSheet(1216, 8);
  for (std::int32_t x = 1; x < comb.BX; x += 2) OccupyBlock(comb, x, 0, x, 6);
  const auto comb_before = BitmapPicture(comb);
  NewNest sheet = SheetOf100By50();
  const auto sheet_before = BitmapPicture(sheet);
  FreeRegionVector list;
  platform::SetHeapFailAbove(6000);  // the first stack (4000 bytes) but not a doubled one
  EXPECT_FALSE(comb.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(BitmapPicture(comb), comb_before);

  platform::SetHeapFailAbove(1000);  // not even the first stack
  EXPECT_FALSE(sheet.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  EXPECT_TRUE(list.empty());
  const DataSmycky region(4275, 3, 3, 3, 3, 97, 47, RegionStatus::kNotExamined);
  EXPECT_FALSE(sheet.RestrictToRegion(region));
  EXPECT_EQ(fixtures::SetBitCount(sheet), static_cast<std::int64_t>(sheet.BX) * sheet.BY);
  sheet.RestoreOutsideRegion();
  EXPECT_EQ(BitmapPicture(sheet), sheet_before);

  platform::SetHeapFailAbove(0);
  ASSERT_TRUE(comb.FindFreeRegions(list.end(), list, run.SmallestPartCells));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Cells, 608u * 7u + 1216u);
}

TEST(FloodFillBitmap, CountsAndBoundsTheFreePieceAndIgnoresOccupiedStarts) {
  NewNest sheet = fixtures::FreeSheet(64, 8);
  OccupyBlock(sheet, 10, 0, 10, 7);
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  EXPECT_EQ(sheet.FloodFillBitmap(10, 3, 0, x0, y0, x1, y1), 0u);
  EXPECT_EQ(x0, sheet.BX);
  EXPECT_EQ(y0, sheet.BY);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(fixtures::SetBitCount(sheet), 8);
  EXPECT_EQ(sheet.FloodFillBitmap(20, 5, 0, x0, y0, x1, y1), 53u * 8u);
  EXPECT_EQ(x0, 11);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(x1, 63);
  EXPECT_EQ(y1, 7);
  EXPECT_EQ(sheet.TestCell(5, 5), 0u);  // the wall stops it
  EXPECT_EQ(sheet.FloodFillBitmap(-1, 0, 0, x0, y0, x1, y1), 0u);
}

}  // namespace

namespace {

// The row-at-a-time growth (walks along y) must match the cell-by-cell growth, which serves
// walks along x: on a transposed sheet the two describe the same rectangle.
TEST(CornerRemnant, RowGrowthMatchesCellGrowthOnTheTransposedSheet) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const std::int32_t w = 20 + static_cast<std::int32_t>(random() % 60);
    const std::int32_t h = 20 + static_cast<std::int32_t>(random() % 60);
    NewNest sheet = fixtures::FreeSheet(w, h);
    NewNest transposed = fixtures::FreeSheet(h, w);
    const int blocks = static_cast<int>(random() % 12);
    for (int b = 0; b < blocks; ++b) {
      const auto bx = static_cast<std::int32_t>(random() % static_cast<unsigned>(w));
      const auto by = static_cast<std::int32_t>(random() % static_cast<unsigned>(h));
      const auto bw = static_cast<std::int32_t>(random() % 8);
      const auto bh = static_cast<std::int32_t>(random() % 8);
      OccupyBlock(sheet, bx, by, bx + bw, by + bh);
      OccupyBlock(transposed, by, bx, by + bh, bx + bw);
    }
    // Everything right of column w and below row h is off the picture in both.
    for (std::int32_t y = 0; y < sheet.BY; ++y) OccupyBlock(sheet, w, y, sheet.BX - 1, y);
    for (std::int32_t y = 0; y < transposed.BY; ++y) {
      OccupyBlock(transposed, h, y, transposed.BX - 1, y);
    }
    const auto sx = static_cast<std::int32_t>(random() % static_cast<unsigned>(w));
    const auto sy = static_cast<std::int32_t>(random() % static_cast<unsigned>(h));
    for (const std::int32_t step : {1, -1}) {
      for (const std::int32_t walk : {1, -1}) {
        CellRect by_rows;
        CellRect by_cells;
        const std::int64_t a = sheet.GrowCornerRectangle(sx, sy, step, 0, 0, walk, by_rows);
        const std::int64_t b = transposed.GrowCornerRectangle(sy, sx, 0, step, walk, 0, by_cells);
        ASSERT_EQ(a, b) << step << " " << walk;
        if (a == 0) continue;
        EXPECT_EQ(by_rows.x0, by_cells.y0);
        EXPECT_EQ(by_rows.x1, by_cells.y1);
        EXPECT_EQ(by_rows.y0, by_cells.x0);
        EXPECT_EQ(by_rows.y1, by_cells.x1);
      }
    }
  }
}

}  // namespace
