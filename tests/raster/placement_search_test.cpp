/*
 * Drives the placement search and its helpers over small hand-built or random rasters and compares
 * each answer with one counted cell by cell or worked out by hand. Most search tests build a
 * framed sheet, occupy blocks in it, make a part from a picture and pass both with a region to
 * RunSearch, which returns the result, the chosen cell and the two counters. BruteScore recomputes
 * the score of that cell from overlap counts. The later tests check the sheet operations, the
 * look-ahead and the fit scan. The searched part carries its best score from one search to the
 * next, so it is set to zero before each search.
 */
#include "raster/placement_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver/process.h"
#include "fixtures/placement_builder.h"
#include "fixtures/raster_builder.h"
#include "fixtures/raster_fit.h"
#include "raster/sheet_view.h"

namespace {

using fixtures::FramedSheet;
using fixtures::OccupyBlock;
using fixtures::OverlapCells;
using fixtures::PartFromPicture;

// Gives each test its own run with look-ahead depth 1 and two kept positions; tests that need
// other limits overwrite the fields before they search or prune.
struct SearchState {
  SearchState() {
    run.LookAheadDepth = 1;
    run.KeptPositions = 2;
  }
  NestRun run;
};

// One string per row, so Solid(20, 2) is two strings of 20 cells, not the reverse.
std::vector<std::string> Solid(int w, int h) {
  return std::vector<std::string>(static_cast<std::size_t>(h),
                                  std::string(static_cast<std::size_t>(w), '#'));
}

// A part raster from a picture with its cell area and probe points.
NewNest MakePart(const std::vector<std::string>& rows) {
  NewNest part = PartFromPicture(rows);
  // Counts the '#' cells alone, so notches and holes are left out: the picture "####", "#..#",
  // "####" has area 10, not 12. BruteScore multiplies this area by 10, so a wrong count would
  // shift every expected score.
  std::int32_t cells = 0;
  for (const auto& row : rows)
    cells += static_cast<std::int32_t>(std::count(row.begin(), row.end(), '#'));
  part.Area = cells;
  part.ComputeProbePoints();
  return part;
}

// The region of a framed sheet's free box.
DataSmycky BoxRegion(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t cells) {
  // The far corner is inclusive: 3 to 60 is 58 columns and 3 to 30 is 28 rows, which is why some
  // tests pass 58 * 28 as the cell count. The count is taken as given and is not derived from the
  // box; several tests pass a round number instead.
  DataSmycky region(cells, x0, y0, x0, y0, x1, y1, RegionStatus::kNotExamined);
  region.KindIndex = 1;
  return region;
}

// What a search leaves behind: its return value, the score and cell it wrote into the part, and
// the two counters after it ended. The cell means something when result is above zero, so tests
// check that first.
struct Outcome {
  std::int32_t result = 0;
  std::int32_t best_score = 0;
  std::int32_t best_x = 0;
  std::int32_t best_y = 0;
  std::int32_t running = 0;
  std::int32_t found = 0;
};

// One level-1 search of part in region, as a dispatcher starts it, with a one-kind list.
Outcome RunSearch(NestRun& run, const NewNest& sheet, NewNest& part, const DataSmycky& region,
                  SearchMode mode = SearchMode::kSinglePlacement, std::int32_t start_x = 0,
                  std::int32_t start_y = 0, std::int32_t target_x = 0, std::int32_t target_y = 0) {
  // The list holds one kind with one copy to make, and copies_left is 1 below, so no other copy
  // and no later kind can add to the score.
  PartKinds kinds;
  kinds.emplace_back().Vyrobit = 1;
  // Tests search with the same part several times; without this reset the best score of the
  // previous search would carry over into the next one.
  part.BestScore = 0;
  // Starts at one for the single search launched here. The search itself counts it down, so tests
  // expect 0 afterwards whether or not a place was found.
  std::atomic<std::int32_t> running{1};
  std::atomic<std::int32_t> found{0};
  Outcome out;
  // Built for this call from the local list, the sheet and the region, all of which outlive the
  // search below.
  const SearchShared shared =
      MakeSearchShared(run.Raster, kinds.begin(), kinds.end(), &sheet, &region);
  // Designated initializers must follow the order in which the fields are declared. look_ahead is
  // not named here and keeps its default.
  out.result = SearchPartPosition({.sheet = sheet,
                                   .variant = part,
                                   .region = region,
                                   .kind = kinds.begin(),
                                   .list_end = kinds.end(),
                                   .running = running,
                                   .found = found,
                                   .shared = shared,
                                   .mode = mode,
                                   .start_x = start_x,
                                   .start_y = start_y,
                                   .target_x = target_x,
                                   .target_y = target_y,
                                   .copies_left = 1,
                                   .region_cells = region.Cells});
  out.best_score = part.BestScore;
  out.best_x = part.BestX;
  out.best_y = part.BestY;
  out.running = running.load();
  out.found = found.load();
  return out;
}

// The score a level-1 search without look-ahead gives to the chosen cell, counted cell by cell.
std::int64_t BruteScore(const NewNest& sheet, const NewNest& part, const DataSmycky& region,
                        SearchMode mode, std::int64_t x, std::int64_t y, std::int64_t tx,
                        std::int64_t ty) {
  // Kept apart from the other three directions because the top-row bonus below uses this count a
  // second time.
  const std::int64_t up = OverlapCells(sheet, part, x, y - 1);
  // For a part that fits, the cells it would overlap when pushed one step are its contact on that
  // side. A 10 by 10 part in a hole of exactly its size meets 10 cells each way, so t is 40.
  std::int64_t t = OverlapCells(sheet, part, x + 1, y) + OverlapCells(sheet, part, x - 1, y) +
                   OverlapCells(sheet, part, x, y + 1) + up;
  // Contact along the region's first row counts again, times 1.1 and cut to a whole number: 20
  // cells of top contact add 22, 5 cells add 5. Region fill goes without it.
  if (mode != SearchMode::kRegionFill && y == region.YMin)
    t += static_cast<std::int64_t>(1.1 * static_cast<double>(up));
  // The base is at least 10000 and also above the hypotenuse of BX and BY, so the distance to a
  // target inside the raster cannot push the raw score to zero or below, however long the sheet
  // is.
  const double base = std::max(
      10000.0,
      std::ceil(std::hypot(static_cast<double>(sheet.BX), static_cast<double>(sheet.BY))) + 1.0);
  // The differences are squared in 64 bits, since 46400 squared is 2152960000 and already above
  // the signed 32-bit limit of 2147483647.
  const double d = std::sqrt(static_cast<double>((tx - x) * (tx - x) + (ty - y) * (ty - y)));
  // Truncation comes after the sum, not on the distance alone: touch 40 at distance 50 gives 40 -
  // 50 + 10000 = 9990. The two position bonuses are whole-number divisions, so they change in
  // steps of 100 rows and 50 columns.
  const auto raw = static_cast<std::int64_t>(std::trunc(static_cast<double>(t) - d + base));
  return raw + 10 * std::int64_t{part.Area} + (sheet.BY - y) / 100 + (sheet.BX - x) / 50;
}

// ---- Word helpers and candidate order ----

TEST(PlacementWords, FirstSetBitAndMaskTests) {
  // The position is counted from the top bit down, so 0x00010000 gives 15. A zero word gives 32,
  // one past the last valid position, which callers can tell from a real bit.
  EXPECT_EQ(FirstSetBitFromMsb(0), 32);
  EXPECT_EQ(FirstSetBitFromMsb(0x80000000u), 0);
  EXPECT_EQ(FirstSetBitFromMsb(0x00010000u), 15);
  EXPECT_EQ(FirstSetBitFromMsb(1u), 31);
  struct Case {
    std::uint32_t w;
    std::int32_t m;
    bool expected;
  };
  // The cases probe both sides of each boundary. A shift of 31 meets the lowest bit but not the
  // one above it; -1 meets the top bit but not the one below it; -31 reaches the second lowest bit
  // but not the lowest; and -32 meets nothing, even in a full word.
  const Case cases[] = {
      {0x80000000u, 0, true},    {0x80000000u, 1, false},
      {0x00000001u, 31, true},   {0x00000002u, 31, false},
      {0x80000000u, -1, true},   {0x40000000u, -1, false},
      {0x00000001u, -31, false}, {0x00000002u, -31, true},
      {0xFFFFFFFFu, -32, false}, {0u, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.w << " " << std::dec << c.m);
    EXPECT_EQ(WordOverlapsMask(c.w, c.m), c.expected);
  }
}

TEST(PruneCandidates, WorkedExampleKeepsTheTwoBestOfTheRowWithBonuses) {
  SearchState state;
  NestRun& run = state.run;
  PlacementCandidates c = {{10, 5, 12000}, {11, 5, 11000}, {12, 5, 10500}, {20, 5, 3000}};
  // The winner gets 12000 + 5000 + (400 - 5) / 100 + (512 - 10) / 50 = 12000 + 5000 + 3 + 10 =
  // 17013. The other two candidates share row 5 and fall to the limit of two per row.
  PruneCandidates(c, 5000, 512, 400, run.KeptPositions);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].x, 10);
  EXPECT_EQ(c[0].score, 17013);
  EXPECT_EQ(c[1].x, 11);
  EXPECT_EQ(c[1].score, 16013);
}

TEST(PruneCandidates, RowsAndColumnsKeepTwoAndKeptPositionsCuts) {
  SearchState state;
  NestRun& run = state.run;
  // Ten is more than the six candidates, so the final cut removes nothing and the row and column
  // limits show on their own.
  run.KeptPositions = 10;
  // Three in row 5 and three in column 7 (one shared).
  PlacementCandidates c = {{7, 5, 900}, {8, 5, 950}, {9, 5, 800},
                           {7, 6, 990}, {7, 7, 999}, {30, 30, 500}};
  PruneCandidates(c, 0, 100, 100, run.KeptPositions);
  std::vector<std::pair<int, int>> cells;
  for (const auto& k : c) cells.emplace_back(k.x, k.y);
  // Sorting by position takes the order in which the pruned list comes out of the comparison.
  std::sort(cells.begin(), cells.end());
  // Row 5 drops (9, 5); column 7 then holds (7, 5), (7, 6), (7, 7) and drops (7, 5).
  const std::vector<std::pair<int, int>> expected = {{7, 6}, {7, 7}, {8, 5}, {30, 30}};
  EXPECT_EQ(cells, expected);

  // A limit of zero or below must empty the list rather than be read as no limit or wrap to a huge
  // size.
  for (const std::int32_t kept : {0, -3}) {
    SCOPED_TRACE(kept);
    run.KeptPositions = kept;
    PlacementCandidates d = {{1, 1, 100}, {2, 2, 90}};
    PruneCandidates(d, 0, 100, 100, run.KeptPositions);
    EXPECT_TRUE(d.empty());
  }
  run.KeptPositions = 1;
  // With equal scores and one place left, the earlier candidate must survive, so the ordering by
  // score has to be stable.
  PlacementCandidates e = {{1, 1, 100}, {2, 2, 100}};
  PruneCandidates(e, 0, 100, 100, run.KeptPositions);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].x, 1) << "equal scores keep their earlier order";
  // Pruning an empty list must do nothing, even with a bonus to add.
  PlacementCandidates none;
  PruneCandidates(none, 10, 100, 100, run.KeptPositions);
  EXPECT_TRUE(none.empty());
}

TEST(PruneCandidates, RunsOfOneOrTwoAreLeftAndReturnTheirLast) {
  // Row 3 holds two candidates and row 4 holds three. Each call handles one run, starting at the
  // given iterator, and returns the last element of that run, so a caller moves on by starting one
  // past it.
  PlacementCandidates c = {{1, 3, 5}, {2, 3, 9}, {0, 4, 1}, {1, 4, 7}, {2, 4, 3}};
  auto last = KeepTwoBestPerRow(c.begin(), c);
  EXPECT_EQ(last - c.begin(), 1);
  EXPECT_EQ(c[0].score, 5);
  // The run of three is reordered in place by score: 1, 7, 3 becomes 7, 3 and a third entry whose
  // score is set to 0. The dropped candidate stays in the list, marked by its zero, so iterators
  // and size hold.
  last = KeepTwoBestPerRow(c.begin() + 2, c);
  EXPECT_EQ(last - c.begin(), 4);
  EXPECT_EQ(c[2].score, 7);
  EXPECT_EQ(c[3].score, 3);
  EXPECT_EQ(c[4].score, 0);
  // The same for column 4, with scores 2, 8, 5 turning into 8, 5, 0; the candidate in column 5
  // ends the run.
  PlacementCandidates col = {{4, 1, 2}, {4, 2, 8}, {4, 9, 5}, {5, 0, 1}};
  last = KeepTwoBestPerColumn(col.begin(), col);
  EXPECT_EQ(last - col.begin(), 2);
  EXPECT_EQ(col[0].score, 8);
  EXPECT_EQ(col[1].score, 5);
  EXPECT_EQ(col[2].score, 0);
  // Row order compares y before x, and column order x before y; each pair here would come out the
  // other way round under the wrong key. The score comparison must be false for equal scores, as
  // the standard sorts require a strict ordering.
  EXPECT_TRUE(CandidateRowLess({9, 1, 0}, {0, 2, 0}));
  EXPECT_TRUE(CandidateColumnLess({1, 9, 0}, {2, 0, 0}));
  EXPECT_FALSE(CandidateScoreGreater({0, 0, 5}, {0, 0, 5}));
}

// ---- The search ----

TEST(SearchPartPosition, StartCellsBelowTheMarginBehaveAsThree) {
  SearchState state;
  NestRun& run = state.run;
  // The free box and the region both begin at cell 0, so it is the search's own margin, not the
  // frame, that must keep the part out of rows and columns 0 to 2.
  NewNest sheet = FramedSheet(0, 0, 60, 40);
  OccupyBlock(sheet, 0, 0, 9, 9);
  NewNest part = MakePart({"####", "#..#", "####"});
  const DataSmycky region = BoxRegion(0, 0, 60, 40, 2000);
  const Outcome from_zero = RunSearch(run, sheet, part, region, SearchMode::kSinglePlacement, 0, 0);
  const Outcome from_three =
      RunSearch(run, sheet, part, region, SearchMode::kSinglePlacement, 3, 3);
  ASSERT_GT(from_zero.result, 0);
  EXPECT_EQ(from_zero.best_x, from_three.best_x);
  EXPECT_EQ(from_zero.best_y, from_three.best_y);
  EXPECT_EQ(from_zero.best_score, from_three.best_score);
  EXPECT_GE(from_zero.best_x, 3);
  EXPECT_GE(from_zero.best_y, 3);
}

TEST(SearchPartPosition, RegionNarrowerThanThePartFindsNothingAndStillCountsDown) {
  SearchState state;
  NestRun& run = state.run;
  NewNest sheet = FramedSheet(3, 3, 40, 40);
  NewNest part = MakePart(Solid(10, 5));
  part.BestScore = 0;
  // Columns 3 to 11 are nine cells, one fewer than the part needs. The search must still count
  // running down, and leave found and the score at zero.
  const Outcome narrow = RunSearch(run, sheet, part, BoxRegion(3, 3, 11, 40, 500));
  EXPECT_EQ(narrow.result, 0);
  EXPECT_EQ(narrow.best_score, 0);
  EXPECT_EQ(narrow.running, 0);
  EXPECT_EQ(narrow.found, 0);
  // One more column makes the region exactly as wide as the part, which must be enough: the last
  // position has to be included in the window.
  const Outcome exact = RunSearch(run, sheet, part, BoxRegion(3, 3, 12, 40, 500));
  EXPECT_GT(exact.result, 0);
  EXPECT_EQ(exact.running, 0);
  EXPECT_EQ(exact.found, 1);
}

// A region smaller than the free area around it: a wall just past its far side would draw the
// part out of it by its contact, were the window's last positions one cell too far, or did a
// probe point skip past an obstacle at the row's end carry the position beyond them.
TEST(SearchPartPosition, ThePartBoxStaysInsideARegionSmallerThanTheFreeArea) {
  SearchState state;
  NestRun& run = state.run;
  // Both corners are inclusive, as OccupyBlock takes them.
  struct Block {
    std::int32_t x0, y0, x1, y1;
  };
  // The wall stands one free cell beyond the region's far side and the target lies past that side,
  // so contact and distance both pull the part outwards.
  struct Case {
    const char* name;
    std::int32_t region_x1, region_y1;
    Block wall;
    std::optional<Block> obstacle;
    std::int32_t start_y, target_x, target_y;
  };
  // On the right side the last valid position is x = 27, covering 27 to 30; x = 28 would also fit
  // the sheet and touch the wall at 32. With the obstacle in columns 26 and 27, a skip past it in
  // row 3 lands on 28, already outside. At the bottom the last valid row is 18, and 19 would touch
  // the wall at row 22.
  const Case cases[] = {
      {"right side", 30, 40, {32, 3, 32, 40}, std::nullopt, 3, 31, 3},
      {"right side past an obstacle", 30, 40, {32, 3, 32, 40}, Block{26, 3, 27, 5}, 3, 31, 3},
      {"bottom side", 60, 20, {3, 22, 60, 22}, std::nullopt, 17, 3, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewNest sheet = FramedSheet(3, 3, 60, 40);
    OccupyBlock(sheet, c.wall.x0, c.wall.y0, c.wall.x1, c.wall.y1);
    if (c.obstacle)
      OccupyBlock(sheet, c.obstacle->x0, c.obstacle->y0, c.obstacle->x1, c.obstacle->y1);
    NewNest part = MakePart(Solid(4, 3));
    const DataSmycky region = BoxRegion(3, 3, c.region_x1, c.region_y1, 1000);
    const Outcome r = RunSearch(run, sheet, part, region, SearchMode::kSinglePlacement, 0,
                                c.start_y, c.target_x, c.target_y);
    ASSERT_GT(r.result, 0);
    EXPECT_TRUE(sheet.PartFitsAt(part, r.best_x, r.best_y));
    EXPECT_LE(r.best_x + part.XMax, region.XMax);
    EXPECT_LE(r.best_y + part.YMax, region.YMax);
  }
}

TEST(SearchPartPosition, ScoreTermsTopEdgeAndDistance) {
  SearchState state;
  NestRun& run = state.run;
  // One position only: the region is exactly the part's box.
  {
    SCOPED_TRACE("a 20-cell top contact gets 22 more outside the region fill");
    // The free box is 20 by 2, exactly the part, so both modes must choose the same cell and
    // everything but the top bonus cancels in the difference.
    NewNest sheet = FramedSheet(3, 3, 22, 4);
    NewNest part = MakePart(Solid(20, 2));
    const DataSmycky region = BoxRegion(3, 3, 22, 4, 40);
    const Outcome placed = RunSearch(run, sheet, part, region, SearchMode::kSinglePlacement);
    const Outcome filled = RunSearch(run, sheet, part, region, SearchMode::kRegionFill);
    ASSERT_GT(placed.result, 0);
    EXPECT_EQ(placed.best_score - filled.best_score, 22);
  }
  {
    SCOPED_TRACE("touch 40 at distance 50 scores 9990 before the bonuses");
    // The part's only cell is (33, 43), which is 30 columns and 40 rows from the target (3, 3),
    // hence distance 50; all four sides touch with 10 cells each.
    NewNest sheet = FramedSheet(33, 43, 42, 52);
    NewNest part = MakePart(Solid(10, 10));
    const DataSmycky region = BoxRegion(33, 43, 42, 52, 100);
    // Region fill is chosen so that the top contact of 10 cells does not add 11 more to the
    // expected 9990.
    const Outcome r = RunSearch(run, sheet, part, region, SearchMode::kRegionFill, 0, 0, 3, 3);
    ASSERT_EQ(r.best_x, 33);
    ASSERT_EQ(r.best_y, 43);
    EXPECT_EQ(r.best_score, 9990 + 10 * 100 + (sheet.BY - 43) / 100 + (sheet.BX - 33) / 50);
    EXPECT_EQ(r.result, r.best_score);
  }
}

TEST(SearchPartPosition, AnEmptyRegionPlacesAgainstItsBorderAndModeOneTakesTheFirstFit) {
  SearchState state;
  NestRun& run = state.run;
  NewNest sheet = FramedSheet(3, 3, 80, 40);
  // A pocket that fits the part exactly, far along the first row.
  OccupyBlock(sheet, 60, 3, 60, 8);
  OccupyBlock(sheet, 66, 3, 66, 8);
  OccupyBlock(sheet, 61, 9, 65, 9);
  NewNest part = MakePart(Solid(5, 6));
  const DataSmycky region = BoxRegion(3, 3, 80, 40, 3000);
  const Outcome pocket =
      RunSearch(run, sheet, part, region, SearchMode::kSinglePlacement, 0, 0, 61, 3);
  EXPECT_EQ(pocket.best_x, 61);
  EXPECT_EQ(pocket.best_y, 3);
  // An array trial ends at the first cell that fits, so the pocket and the target on it have no
  // pull and the answer is the region's corner.
  const Outcome first = RunSearch(run, sheet, part, region, SearchMode::kArrayTrial, 0, 0, 61, 3);
  EXPECT_EQ(first.best_x, 3);
  EXPECT_EQ(first.best_y, 3);
  // In the middle of an empty region nothing is touched: every choice lies on the border.
  NewNest open = FramedSheet(3, 3, 80, 40);
  // The target sits in the middle on purpose. Counted as in BruteScore with a base of 10000, the
  // untouched cell (40, 20) would get 10000 before the bonuses and (40, 3) only 10000 + 5 + 5 - 17
  // = 9993, so distance alone would favour the middle over the border.
  const Outcome any =
      RunSearch(run, open, part, region, SearchMode::kSinglePlacement, 0, 0, 40, 20);
  ASSERT_GT(any.result, 0);
  const bool on_border = any.best_x == 3 || any.best_y == 3 || any.best_x + part.XMax == 80 ||
                         any.best_y + part.YMax == 40;
  EXPECT_TRUE(on_border) << any.best_x << " " << any.best_y;
}

// The probe points move the first position past full rows and an occupied band on the left onto
// a position where the part still meets a line; the skip cursor set there must end with its row,
// not run on through the free rows below (a round plate looks like this at its top).
TEST(SearchPartPosition, SkipCursorEndsWithItsRow) {
  SearchState state;
  NestRun& run = state.run;
  NewNest sheet = FramedSheet(3, 3, 100, 60);
  // Rows 3 to 12 are full, columns 3 to 30 are taken down to row 20, and row 16 is a line across
  // the rest. Right of column 30 that leaves rows 13 to 15 free, three rows for a part five tall.
  OccupyBlock(sheet, 3, 3, 100, 12);
  OccupyBlock(sheet, 3, 13, 30, 20);
  OccupyBlock(sheet, 31, 16, 100, 16);
  NewNest part = MakePart(Solid(10, 5));
  const DataSmycky region = BoxRegion(3, 3, 100, 60, 98 * 58);
  const Outcome r = RunSearch(run, sheet, part, region);
  ASSERT_GT(r.result, 0);
  EXPECT_TRUE(sheet.PartFitsAt(part, r.best_x, r.best_y));
  // Row 17, just under the line, is the first row in which the part fits, and there only from
  // column 31 on. A skip cursor that ran on past its row would pass over it.
  EXPECT_EQ(r.best_y, 17);
}

TEST(SearchPartPosition, FarRegionsOfALongSheetStillScoreAboveZero) {
  SearchState state;
  NestRun& run = state.run;
  // 20000 cells from the target at the raster's top-left corner: the distance alone exceeds the
  // fixed score base.
  NewNest sheet = FramedSheet(20000, 3, 20040, 30);
  NewNest part = MakePart(Solid(8, 8));
  const DataSmycky region = BoxRegion(20000, 3, 20040, 30, 41 * 28);
  const Outcome r = RunSearch(run, sheet, part, region);
  ASSERT_GT(r.result, 0);
  EXPECT_TRUE(sheet.PartFitsAt(part, r.best_x, r.best_y));
  EXPECT_EQ(r.best_score, BruteScore(sheet, part, region, SearchMode::kSinglePlacement, r.best_x,
                                     r.best_y, 0, 0));
}

// Beyond 46340 cells the squared distance no longer fits 32 bits; the score and the choice of
// the cell nearest the target must still be those counted cell by cell.
TEST(SearchPartPosition, DistancesBeyondTheSquaredRangeOf32BitsScoreAsCounted) {
  SearchState state;
  NestRun& run = state.run;
  // The first value squared passes the signed 32-bit limit; 70000 squared is 4900000000 and passes
  // the unsigned one of 4294967295 too, so neither kind of 32-bit square would give the right
  // distance.
  for (const std::int32_t x0 : {46400, 70000}) {
    SCOPED_TRACE(x0);
    NewNest sheet = FramedSheet(x0, 3, x0 + 40, 30);
    NewNest part = MakePart(Solid(8, 8));
    const DataSmycky region = BoxRegion(x0, 3, x0 + 40, 30, 41 * 28);
    const Outcome r = RunSearch(run, sheet, part, region);
    ASSERT_GT(r.result, 0);
    // The nearest corner to the target at the raster's origin is the region's top-left one.
    EXPECT_EQ(r.best_x, x0);
    EXPECT_EQ(r.best_y, 3);
    EXPECT_EQ(r.best_score, BruteScore(sheet, part, region, SearchMode::kSinglePlacement, r.best_x,
                                       r.best_y, 0, 0));
  }
}

TEST(SearchPartPosition, OverlapCountsBeyondTheCacheRangeNeverReadAsFits) {
  SearchState state;
  NestRun& run = state.run;
  // A comb of 256 teeth, 256 rows tall, against a sheet comb of the same pitch: at the fitting
  // position the part pushed one cell sideways meets 65536 occupied cells.
  constexpr int kTeeth = 256;
  constexpr int kRows = 256;
  std::vector<std::string> rows(kRows, std::string(2 * kTeeth - 1, '.'));
  for (auto& row : rows) {
    // Teeth sit in the even columns of a picture 511 wide, with an empty column between
    // neighbours.
    for (int t = 0; t < kTeeth; ++t) row[static_cast<std::size_t>(2 * t)] = '#';
  }
  NewNest part = MakePart(rows);
  constexpr int x0 = 8;
  constexpr int y0 = 8;
  NewNest sheet = FramedSheet(x0, y0, x0 + 2 * kTeeth - 1, y0 + kRows);
  // Blocks the odd columns counted from x0, leaving free columns 8, 10 and so on to 518. The
  // part's teeth slide into them at x = 8, while at x = 9 every tooth lies on a blocked column.
  for (int c = x0 + 1; c < x0 + 2 * kTeeth; c += 2) OccupyBlock(sheet, c, y0, c, y0 + kRows);
  const DataSmycky region = BoxRegion(x0, y0, x0 + 2 * kTeeth - 1, y0 + kRows, 70000);
  // Confirms that the picture and the sheet really produce the critical count before the search is
  // judged by it.
  ASSERT_EQ(OverlapCells(sheet, part, x0 + 1, y0), 65536);
  const Outcome r = RunSearch(run, sheet, part, region);
  ASSERT_GT(r.result, 0);
  EXPECT_TRUE(sheet.PartFitsAt(part, r.best_x, r.best_y)) << r.best_x << " " << r.best_y;
  // An odd offset would put the teeth on the blocked columns, the mistake a wrapped count would
  // lead to.
  EXPECT_EQ((r.best_x - x0) % 2, 0);
}

// The property: on random small sheets the chosen cell fits and its score is the brute-force
// contact count with the distance and the bonuses.
TEST(SearchPartPosition, ChosenCellFitsAndScoresAsCountedCellByCell) {
  SearchState state;
  NestRun& run = state.run;
  // The fixed seed repeats the same trials on every run. The standard does not fix how
  // uniform_int_distribution draws, so another library may produce other sheets from it.
  std::mt19937 rng(1234);
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int searched = 0;
  int found = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int w = in(20, 90);
    const int h = in(12, 40);
    NewNest sheet = FramedSheet(3, 3, 3 + w, 3 + h);
    for (int b = in(0, 8); b > 0; --b) {
      const int bx = in(3, 3 + w);
      const int by = in(3, 3 + h);
      OccupyBlock(sheet, bx, by, bx + in(0, 12), by + in(0, 6));
    }
    const int pw = in(2, 9);
    const int ph = in(2, 7);
    std::vector<std::string> picture(static_cast<std::size_t>(ph),
                                     std::string(static_cast<std::size_t>(pw), '#'));
    for (int k = in(0, 4); k > 0; --k) {
      picture[static_cast<std::size_t>(in(0, ph - 1))][static_cast<std::size_t>(in(0, pw - 1))] =
          '.';
    }
    // The random holes may have cleared a whole outer row or column. Filling the first and last
    // cell keeps the part's box equal to the picture, pw by ph.
    picture[0][0] = '#';
    picture.back().back() = '#';
    NewNest part = MakePart(picture);
    const auto mode = static_cast<SearchMode>(in(0, 2));
    const int tx = in(0, 3 + w);
    const int ty = in(0, 3 + h);
    // Sometimes a region smaller than the free box.
    const int rx0 = in(3, 3 + w / 3);
    const int ry0 = in(3, 3 + h / 3);
    const DataSmycky region = BoxRegion(rx0, ry0, 3 + w, 3 + h, static_cast<std::uint32_t>(w * h));
    SCOPED_TRACE(testing::Message() << "trial " << trial << " mode " << static_cast<int>(mode));
    const Outcome r = RunSearch(run, sheet, part, region, mode, 0, 0, tx, ty);
    ++searched;
    EXPECT_EQ(r.running, 0);
    // A crowded sheet may have no room, so zero is accepted here. The running count has been
    // checked before this, as it must drop in that case as well.
    if (r.result == 0) continue;
    ++found;
    EXPECT_EQ(r.result, r.best_score);
    EXPECT_TRUE(sheet.PartFitsAt(part, r.best_x, r.best_y));
    // Repeats the fit test by counting cells, so a mistake in PartFitsAt, which the line above
    // relies on, would not hide a bad position.
    EXPECT_EQ(OverlapCells(sheet, part, r.best_x, r.best_y), 0);
    EXPECT_GE(r.best_x, region.XMin);
    EXPECT_GE(r.best_y, region.YMin);
    EXPECT_LE(r.best_x + part.XMax, region.XMax);
    EXPECT_LE(r.best_y + part.YMax, region.YMax);
    EXPECT_EQ(r.best_score, BruteScore(sheet, part, region, mode, r.best_x, r.best_y, tx, ty));
  }
  // Without this limit the property could pass while hardly any trial placed a part.
  EXPECT_GT(found, searched / 2);
}

// ---- The sheet operations of the search ----

TEST(PartFitsAt, AgreesWithACellByCellTestAlsoAtTheEdges) {
  std::mt19937 rng(77);
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  NewNest sheet = fixtures::FreeSheet(70, 30);
  for (int b = 0; b < 14; ++b) {
    const int bx = in(0, 69);
    const int by = in(0, 29);
    OccupyBlock(sheet, bx, by, bx + in(0, 5), by + in(0, 3));
  }
  NewNest part = MakePart({"#..#", "####", ".##."});
  // Starting at -2 and ending past the far edges makes the part hang partly or wholly over each
  // side of the raster, where reading whole words is most likely to go wrong.
  for (int y = -2; y < 32; ++y) {
    for (int x = -2; x < sheet.BX + 2; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      ASSERT_EQ(sheet.PartFitsAt(part, x, y), OverlapCells(sheet, part, x, y) == 0);
    }
  }
  // An empty part overlaps nothing, yet it must not count as fitting; otherwise it could be placed
  // anywhere.
  NewNest empty;
  EXPECT_FALSE(sheet.PartFitsAt(empty, 3, 3));
}

TEST(CacheFreeRun, MarksOnlyTrueFitsRightOfAndBelowAFreeBox) {
  std::mt19937 rng(5);
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int marked_total = 0;
  for (int trial = 0; trial < 40; ++trial) {
    NewNest sheet = FramedSheet(3, 3, 70, 40);
    for (int b = in(0, 6); b > 0; --b) {
      const int bx = in(10, 70);
      const int by = in(3, 40);
      OccupyBlock(sheet, bx, by, bx + in(0, 4), by + in(0, 4));
    }
    NewNest part = MakePart(Solid(in(2, 8), in(2, 6)));
    // The run spreads out from a position that already fits. Blocks begin at column 10 and a part
    // 8 wide reaches it from column 3, so some trials have to be passed over.
    if (!sheet.PartFitsAt(part, 3, 3)) continue;
    ASSERT_TRUE(sheet.PositionCache.Allocate(static_cast<std::size_t>(sheet.BX) *
                                             static_cast<std::size_t>(sheet.BY)));
    // Zero in the cache means a known fit, so each entry must first be set to untested; otherwise
    // the scan below would count cells that were not marked by the call.
    sheet.PositionCache.Fill(kPositionUntested);
    const std::int32_t marked = sheet.CacheFreeRun(part, 3, 3);
    marked_total += marked;
    std::int32_t zeros = 0;
    for (std::int32_t y = 0; y < sheet.BY; ++y) {
      for (std::int32_t x = 0; x < sheet.BX; ++x) {
        if (sheet.PositionCache[static_cast<std::size_t>(y * sheet.BX + x)] != kPositionFits)
          continue;
        ++zeros;
        SCOPED_TRACE(testing::Message() << trial << ": " << x << "," << y);
        ASSERT_TRUE(sheet.PartFitsAt(part, x, y));
        // The starting cell itself must not be marked, as the caller has already tested it.
        ASSERT_TRUE(y > 3 || x > 3);
      }
    }
    // The returned number must equal the entries written, no more and no fewer.
    EXPECT_EQ(zeros, marked);
  }
  EXPECT_GT(marked_total, 0);
  NewNest no_cache = FramedSheet(3, 3, 20, 20);
  // Without an allocated cache there is nowhere to mark, and the call must return 0 instead of
  // writing.
  EXPECT_EQ(no_cache.CacheFreeRun(MakePart(Solid(2, 2)), 3, 3), 0);
}

TEST(SkipByProbePoints, SkipsOnlyOverlappingPositions) {
  NewNest sheet = FramedSheet(3, 3, 60, 30);
  OccupyBlock(sheet, 3, 3, 20, 5);
  OccupyBlock(sheet, 30, 6, 60, 8);
  NewNest part = MakePart(Solid(4, 3));
  // With no probe points there would be nothing to skip by, and the checks below would prove
  // nothing.
  ASSERT_FALSE(part.ProbePoints.empty());
  const DataSmycky region = BoxRegion(3, 3, 60, 30, 1000);
  std::int32_t x = 3;
  std::int32_t y = 3;
  // x and y are passed by reference and moved forward; the return value 1 tells that they changed.
  EXPECT_EQ(sheet.SkipByProbePoints(part, x, y, region, 3), 1);
  // Every position passed over overlaps.
  for (std::int64_t p = 3 + std::int64_t{3} * 1000; p < std::int64_t{y} * 1000 + x; ++p) {
    const std::int32_t px = static_cast<std::int32_t>(p % 1000);
    const std::int32_t py = static_cast<std::int32_t>(p / 1000);
    if (px < 3 || px + part.XMax > region.XMax) continue;
    EXPECT_GT(OverlapCells(sheet, part, px, py), 0) << px << "," << py;
  }
  std::int32_t fx = 40;
  std::int32_t fy = 20;
  // On open ground no probe point meets anything, so the call returns 0 and leaves the position as
  // it was.
  EXPECT_EQ(sheet.SkipByProbePoints(part, fx, fy, region, 3), 0);
  EXPECT_EQ(fx, 40);
  EXPECT_EQ(fy, 20);
  NewNest full = FramedSheet(3, 3, 20, 10);
  // The block covers the whole free box. The call still returns 1, so that value speaks of a move
  // and does not promise a fit.
  OccupyBlock(full, 0, 0, 31, 15);
  std::int32_t ex = 3;
  std::int32_t ey = 3;
  EXPECT_EQ(full.SkipByProbePoints(part, ex, ey, BoxRegion(3, 3, 20, 10, 100), 3), 1);
}

TEST(BoxFreeButUncached, FalseOnOccupiedSpanOtherwiseTrueUntilTheWindowIsKnownToFit) {
  // The window of positions is the part raster's whole size (64 x 3 here).
  NewNest sheet = fixtures::FreeSheet(128, 40);
  NewNest part = MakePart(Solid(3, 3));
  // With no cache allocated, nothing is known to fit yet, so a free box counts as worth caching.
  EXPECT_TRUE(sheet.BoxFreeButUncached(part, 4, 4));
  ASSERT_TRUE(sheet.PositionCache.Allocate(static_cast<std::size_t>(sheet.BX) *
                                           static_cast<std::size_t>(sheet.BY)));
  EXPECT_FALSE(sheet.BoxFreeButUncached(part, 4, 4)) << "a zeroed cache reads as known fits";
  // One untested entry at (5, 6), inside the window that starts at (4, 4), is enough to turn the
  // answer back to true.
  sheet.PositionCache[static_cast<std::size_t>(6 * sheet.BX + 5)] = kPositionUntested;
  EXPECT_TRUE(sheet.BoxFreeButUncached(part, 4, 4));
  // An occupied cell under the part outweighs the untested entry and makes the answer false.
  sheet.SetBit(5, 5);
  EXPECT_FALSE(sheet.BoxFreeButUncached(part, 4, 4));
}

// ---- Look-ahead ----

TEST(SearchLookAhead, AnotherCopyOfTheSamePartAddsItsScoreAndTheOrthogonalBonus) {
  SearchState state;
  NestRun& run = state.run;
  NewNest sheet = FramedSheet(3, 3, 60, 30);
  PartKinds kinds;
  ParaNest& kind = kinds.emplace_back();
  kind.Jmeno = "A";
  kind.Vyrobit = 2;
  kind.ObsahPARV = 24;
  // The variant is added before the reference to it is taken below; a later push_back could move
  // the variants and leave that reference dangling.
  kind.Variants.push_back(MakePart(Solid(6, 4)));
  kind.VariantsPending = 0;
  NewNest& variant = kind.Variants.front();
  const DataSmycky region = BoxRegion(3, 3, 60, 30, 58 * 28);
  // Captures by reference, so each call sees the look-ahead depth and the variant as they stand at
  // that moment. The score and both counters start afresh each time.
  auto search = [&](std::int32_t copies, bool look_ahead = true) {
    variant.BestScore = 0;
    std::atomic<std::int32_t> running{1};
    std::atomic<std::int32_t> found{0};
    const SearchShared shared =
        MakeSearchShared(run.Raster, kinds.begin(), kinds.end(), &sheet, &region);
    return SearchPartPosition({.sheet = sheet,
                               .variant = variant,
                               .region = region,
                               .kind = kinds.begin(),
                               .list_end = kinds.end(),
                               .running = running,
                               .found = found,
                               .shared = shared,
                               .copies_left = copies,
                               .region_cells = region.Cells,
                               .look_ahead = look_ahead});
  };
  run.LookAheadDepth = 1;
  // Depth 1 gives the score without look-ahead, the baseline for every comparison that follows.
  const std::int32_t alone = search(2);
  run.LookAheadDepth = 2;
  const std::int32_t ahead = search(2);
  // The gain must exceed 10, so a bonus by itself without a score for the second copy would not
  // pass.
  EXPECT_GT(ahead, alone + 10);
  // A caller that replaces the score goes without the look-ahead: the cell is the same, the
  // score the search's own.
  const std::int32_t x = variant.BestX;
  const std::int32_t y = variant.BestY;
  EXPECT_EQ(search(2, false), alone);
  EXPECT_EQ(variant.BestX, x);
  EXPECT_EQ(variant.BestY, y);
  // The same raster at an angle off the axes is looked ahead into alike, without the bonus.
  variant.U = 45.0;
  const std::int32_t turned = search(2);
  EXPECT_GT(turned, alone);
  EXPECT_GT(ahead, turned) << "the orthogonal copy looked ahead into gets no bonus";
  // Put back so that the next search differs from the earlier ones in the number of copies and
  // nothing else.
  variant.U = 0.0;
  // The last copy with no later kind: nothing to look ahead into.
  EXPECT_EQ(search(1), alone);
}

TEST(SearchLookAhead, AKindTheRemainingCellsHoldSixTimesIsUsedWithoutCopiesLeft) {
  SearchState state;
  NestRun& run = state.run;
  NewNest sheet = FramedSheet(3, 3, 60, 30);
  PartKinds kinds;
  // This reference is used again after two more kinds are added, which requires a container whose
  // elements stay in place when it grows, as those of std::list do.
  ParaNest& a = kinds.emplace_back();
  a.Jmeno = "A";
  a.Vyrobit = 1;
  a.ObsahPARV = 24;
  a.Variants.push_back(MakePart(Solid(6, 4)));
  a.VariantsPending = 0;
  // A kind without copies right after: it is passed over.
  ParaNest& c = kinds.emplace_back();
  c.Jmeno = "C";
  c.Vyrobit = 1;
  // One to make and one done leaves no copies. At 1000 cells the kind also cannot be held six
  // times by the 54 cells left, so the look-ahead must go on to the next kind instead of stopping
  // here.
  c.Hotovo = 1;
  c.ObsahPARV = 1000;
  c.VariantsPending = 0;
  ParaNest& b = kinds.emplace_back();
  b.Jmeno = "B";
  b.Vyrobit = 1;
  // This kind has no copies left either, but 6 * 9 = 54 cells are enough for it to be used.
  b.Hotovo = 1;
  b.ObsahPARV = 9;
  b.Variants.push_back(MakePart(Solid(3, 3)));
  b.VariantsPending = 0;
  NewNest& variant = a.Variants.front();
  const DataSmycky region = BoxRegion(3, 3, 60, 30, 58 * 28);
  // The number given is what the region still holds before this part is placed: 24 cells for the
  // part itself plus the rest. That rest is what the later kind is measured against.
  auto search = [&](std::uint32_t cells) {
    variant.BestScore = 0;
    std::atomic<std::int32_t> running{1};
    std::atomic<std::int32_t> found{0};
    const SearchShared shared =
        MakeSearchShared(run.Raster, kinds.begin(), kinds.end(), &sheet, &region);
    return SearchPartPosition({.sheet = sheet,
                               .variant = variant,
                               .region = region,
                               .kind = kinds.begin(),
                               .list_end = kinds.end(),
                               .running = running,
                               .found = found,
                               .shared = shared,
                               .copies_left = 1,
                               .region_cells = cells});
  };
  run.LookAheadDepth = 1;
  const std::int32_t alone = search(24 + 54);
  run.LookAheadDepth = 2;
  const std::int32_t ahead = search(24 + 54);
  EXPECT_GT(ahead, alone) << "54 cells hold the 9-cell kind six times";
  // 53 / 9 is 5 in whole numbers, so the score falls back to the baseline even at depth 2.
  EXPECT_EQ(search(24 + 53), alone) << "five times is not enough";
  // The later kind's variant at an angle off the axes: the same cells and the same look-ahead,
  // without the orthogonal bonus.
  b.Variants.front().U = 45.0;
  const std::int32_t turned = search(24 + 54);
  EXPECT_GT(turned, alone);
  EXPECT_GT(ahead, turned);
}

}  // namespace

namespace {

// The fit scan passes over positions but never over the only one that fits: on crowded sheets
// with and without the occupancy counts, for parts with notches, holes and single cells, its
// answer is the one a test of every position gives.
TEST(FindFirstFit, AnswersAsEveryPositionTestedWould) {
  std::mt19937 rng(2024);
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The shapes cover a single cell, solid blocks, notches, a hole and four separate corners. The
  // last, 40 cells wide, cannot fit within one 32-bit word of a row and barely fits the narrowest
  // sheet.
  const std::vector<std::vector<std::string>> parts = {{"#"},
                                                       Solid(5, 3),
                                                       Solid(3, 9),
                                                       {"#..#", "####", ".##."},
                                                       {"###", "#.#", "###"},
                                                       {"#....#", "......", "#....#"},
                                                       Solid(40, 2)};
  int fits = 0;
  int none = 0;
  for (int trial = 0; trial < 300; ++trial) {
    NewNest sheet = fixtures::FreeSheet(in(40, 100), in(20, 40));
    for (int b = in(40, 220); b > 0; --b) {
      const int bx = in(0, sheet.BX - 1);
      const int by = in(0, sheet.BY - 1);
      OccupyBlock(sheet, bx, by, bx + in(0, 8), by + in(0, 4));
    }
    const NewNest part = MakePart(parts[static_cast<std::size_t>(trial) % parts.size()]);
    const DataSmycky region =
        BoxRegion(in(0, 10), in(0, 6), sheet.BX - 1 - in(0, 10), sheet.BY - 1 - in(0, 6), 1000);
    // The scan starts no position inside the raster's border.
    const bool expected = fixtures::FitsSomewhere(sheet, part, region, RasterBorderCells);
    (expected ? fits : none) += 1;
    SheetView view = WholeSheet(sheet);
    SheetOccupancy counts;
    // The uncounted pass has to come first, because the view keeps the counts once they are
    // attached. The counts are declared outside the loop, since the view holds a pointer to them.
    for (const bool counted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << (counted ? " counted" : ""));
      if (counted) {
        ASSERT_TRUE(CountAround(counts, view, region));
        view.occupancy = &counts;
      }
      // The scan draws on this budget, so it is set anew for each pass and large enough that
      // running out cannot explain an answer.
      std::uint64_t words = 1'000'000'000;
      EXPECT_EQ(FindFirstFit(view, part, region, words),
                expected ? FitAnswer::kFits : FitAnswer::kNoRoom);
    }
  }
  // Both answers were asked for often.
  EXPECT_GT(fits, 50);
  EXPECT_GT(none, 50) << fits;
}

// A scan that runs out of words gives no answer; a part raster that cannot be used gives none.
TEST(FindFirstFit, OutOfWordsOrWithoutAUsablePartUndecided) {
  NewNest sheet = FramedSheet(3, 3, 60, 30);
  // Rows 21 to 30 stay free, ten rows: enough for the part six tall, one too few for the one
  // eleven tall tried further down.
  OccupyBlock(sheet, 3, 3, 60, 20);
  const NewNest part = MakePart(Solid(6, 6));
  const DataSmycky region = BoxRegion(3, 3, 60, 30, 1000);
  const SheetView view = WholeSheet(sheet);
  std::uint64_t words = 1'000'000;
  EXPECT_EQ(FindFirstFit(view, part, region, words), FitAnswer::kFits);
  // The budget is passed by reference and reduced by the words read, so a caller can share one
  // budget among several scans.
  EXPECT_LT(words, 1'000'000u);
  words = 5;
  // Too small a budget must yield undecided, not no room, as positions remain that were not
  // examined.
  EXPECT_EQ(FindFirstFit(view, part, region, words), FitAnswer::kUndecided);
  words = 1'000'000;
  EXPECT_EQ(FindFirstFit(view, MakePart(Solid(6, 11)), region, words), FitAnswer::kNoRoom);
  const NewNest empty;
  // An empty part gives undecided even with budget left, so a caller cannot take it for a proof
  // that the region is full.
  EXPECT_EQ(FindFirstFit(view, empty, region, words), FitAnswer::kUndecided);
}

}  // namespace
