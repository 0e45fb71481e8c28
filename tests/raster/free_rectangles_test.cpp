#include "raster/free_rectangles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fixtures/raster_builder.h"
#include "fixtures/raster_fit.h"

namespace {

using fixtures::FreeSheet;
using fixtures::OccupyBlock;
using fixtures::PartFromPicture;

// A sheet of width x height cells with random blocks occupied, from seed.
NewNest ScatteredSheet(std::mt19937& rng, std::int32_t width, std::int32_t height, int blocks) {
  NewNest sheet = FreeSheet(width, height);
  std::uniform_int_distribution<std::int32_t> x(0, width - 1);
  std::uniform_int_distribution<std::int32_t> y(0, height - 1);
  std::uniform_int_distribution<std::int32_t> size(0, 4);
  for (int i = 0; i < blocks; ++i) {
    const std::int32_t x0 = x(rng);
    const std::int32_t y0 = y(rng);
    OccupyBlock(sheet, x0, y0, x0 + size(rng), y0 + size(rng));
  }
  return sheet;
}

DataSmycky Box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return DataSmycky(1, x0, y0, x0, y0, x1, y1, RegionStatus::kExamined);
}

// A random part picture: a solid block with notches cut from its rim and a hole or two.
std::vector<std::string> NotchedPicture(std::mt19937& rng) {
  std::uniform_int_distribution<int> side(2, 9);
  const int w = side(rng);
  const int h = side(rng);
  std::vector<std::string> rows(static_cast<std::size_t>(h),
                                std::string(static_cast<std::size_t>(w), '#'));
  std::uniform_int_distribution<int> cuts(0, 6);
  for (int c = cuts(rng); c > 0; --c) {
    const int x = std::uniform_int_distribution<int>(0, w - 1)(rng);
    const int y = std::uniform_int_distribution<int>(0, h - 1)(rng);
    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '.';
  }
  // Keep the first row's first cell, so that the picture's box is the block's.
  rows[0][0] = '#';
  rows[static_cast<std::size_t>(h - 1)][static_cast<std::size_t>(w - 1)] = '#';
  return rows;
}

TEST(FreeRectangles, HoldsExactlyTheRectanglesOfFreeCellsInTheBox) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const NewNest sheet = ScatteredSheet(rng, 40, 30, 30 + round);
    // The box may begin before the raster and reach past its last column and row, every fifth
    // one past all four sides: the cells beyond the raster count as occupied.
    std::int32_t x0 = std::uniform_int_distribution<std::int32_t>(-3, 10)(rng);
    std::int32_t y0 = std::uniform_int_distribution<std::int32_t>(-3, 10)(rng);
    std::int32_t x1 = std::uniform_int_distribution<std::int32_t>(x0, sheet.BX + 3)(rng);
    std::int32_t y1 = std::uniform_int_distribution<std::int32_t>(y0, sheet.BY + 3)(rng);
    if (round % 5 == 0) {
      x0 = -2;
      y0 = -2;
      x1 = sheet.BX + 1;
      y1 = sheet.BY + 1;
    }
    FreeRectangles rectangles;
    rectangles.Measure(sheet, Box(x0, y0, x1, y1));
    // For every top-left cell, the free run down from each column; a w wide rectangle from that
    // cell is as tall as the shortest run of its w columns.
    const std::int32_t box_w = x1 - x0 + 1;
    const std::int32_t box_h = y1 - y0 + 1;
    std::vector<std::int32_t> down(
        static_cast<std::size_t>(box_w) * static_cast<std::size_t>(box_h), 0);
    auto at = [&](std::int32_t i, std::int32_t j) -> std::int32_t& {
      return down[static_cast<std::size_t>(j) * static_cast<std::size_t>(box_w) +
                  static_cast<std::size_t>(i)];
    };
    for (std::int32_t j = box_h - 1; j >= 0; --j) {
      for (std::int32_t i = 0; i < box_w; ++i) {
        if (sheet.TestCell(x0 + i, y0 + j) == 0) at(i, j) = 1 + (j + 1 < box_h ? at(i, j + 1) : 0);
      }
    }
    std::vector<std::int32_t> tallest(static_cast<std::size_t>(box_w) + 1, 0);
    for (std::int32_t j = 0; j < box_h; ++j) {
      for (std::int32_t i = 0; i < box_w; ++i) {
        std::int32_t h = box_h;
        for (std::int32_t w = 1; i + w <= box_w && h > 0; ++w) {
          h = std::min(h, at(i + w - 1, j));
          tallest[static_cast<std::size_t>(w)] = std::max(tallest[static_cast<std::size_t>(w)], h);
        }
      }
    }
    for (std::int32_t w = 1; w <= box_w + 1; ++w) {
      for (std::int32_t h = 1; h <= box_h + 1; ++h) {
        const bool found = w <= box_w && h <= tallest[static_cast<std::size_t>(w)];
        ASSERT_EQ(rectangles.Holds(w, h), found) << w << " x " << h;
      }
    }
  }
}

TEST(FreeRectangles, InnerRectanglesAreThePartsLargestWidestAndTallest) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> picture = NotchedPicture(rng);
    const NewNest part = PartFromPicture(picture);
    const std::vector<CellRect> inner = InnerRectanglesOf(part);
    ASSERT_FALSE(inner.empty());
    const auto h = static_cast<std::int32_t>(picture.size());
    const auto w = static_cast<std::int32_t>(picture[0].size());
    auto solid = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
      for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
          if (picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#')
            return false;
        }
      }
      return true;
    };
    std::int64_t largest = 0;
    std::int32_t widest = 0;
    std::int32_t tallest = 0;
    for (std::int32_t y0 = 0; y0 < h; ++y0) {
      for (std::int32_t x0 = 0; x0 < w; ++x0) {
        for (std::int32_t y1 = y0; y1 < h; ++y1) {
          for (std::int32_t x1 = x0; x1 < w; ++x1) {
            if (!solid(x0, y0, x1, y1)) continue;
            largest = std::max<std::int64_t>(largest, std::int64_t{x1 - x0 + 1} * (y1 - y0 + 1));
            widest = std::max(widest, x1 - x0 + 1);
            tallest = std::max(tallest, y1 - y0 + 1);
          }
        }
      }
    }
    std::int64_t got_largest = 0;
    std::int32_t got_widest = 0;
    std::int32_t got_tallest = 0;
    for (const CellRect& r : inner) {
      EXPECT_TRUE(solid(r.x0, r.y0, r.x1, r.y1)) << "every rectangle lies on part cells";
      got_largest =
          std::max<std::int64_t>(got_largest, std::int64_t{r.x1 - r.x0 + 1} * (r.y1 - r.y0 + 1));
      got_widest = std::max(got_widest, r.x1 - r.x0 + 1);
      got_tallest = std::max(got_tallest, r.y1 - r.y0 + 1);
    }
    EXPECT_EQ(got_largest, largest);
    EXPECT_EQ(got_widest, widest);
    EXPECT_EQ(got_tallest, tallest);
  }
  // A raster without cells has none.
  EXPECT_TRUE(InnerRectanglesOf(NewNest{}).empty());
}

// A kind of one orientation made from the picture, with its inner rectangles.
void MakeKind(ParaNest& kind, const std::vector<std::string>& picture) {
  NewNest& v = kind.Variants.emplace_back(PartFromPicture(picture));
  v.InnerRectangles = InnerRectanglesOf(v);
  kind.VariantsPending = 0;
}

// The longest run of '#' in each row of a picture.
std::vector<std::int32_t> RunsOfPicture(const std::vector<std::string>& picture) {
  std::vector<std::int32_t> runs;
  for (const std::string& row : picture) {
    std::int32_t best = 0;
    std::int32_t run = 0;
    for (const char c : row) {
      run = c == '#' ? run + 1 : 0;
      best = std::max(best, run);
    }
    runs.push_back(best);
  }
  return runs;
}

TEST(RowRuns, AreEachRowsLongestRunOfPartCells) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> picture = NotchedPicture(rng);
    // Every other picture is stretched past whole words, with gaps that split its runs.
    if (round % 2 == 1) {
      for (std::string& row : picture) {
        const std::string once = row;
        while (row.size() < 70) row += once;
        const auto gap = std::uniform_int_distribution<std::size_t>(1, row.size() - 2)(rng);
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 1) row[gap] = '.';
      }
    }
    EXPECT_EQ(RowRunsOf(PartFromPicture(picture)), RunsOfPicture(picture));
  }
  EXPECT_TRUE(RowRunsOf(NewNest{}).empty());
}

TEST(RegionRoom, RulesOutOnlyKindsThatFitNowhere) {
  std::mt19937 rng(23);
  int by_runs = 0;
  int ruled_out = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const NewNest sheet = ScatteredSheet(rng, 64, 24, 20 + round % 40);
    const std::int32_t x0 = std::uniform_int_distribution<std::int32_t>(0, 20)(rng);
    const std::int32_t y0 = std::uniform_int_distribution<std::int32_t>(0, 8)(rng);
    const DataSmycky region =
        Box(x0, y0, std::uniform_int_distribution<std::int32_t>(x0 + 1, 63)(rng),
            std::uniform_int_distribution<std::int32_t>(y0 + 1, 23)(rng));
    ParaNest kind;
    MakeKind(kind, NotchedPicture(rng));
    const NewNest& part = kind.Variants.front();
    const bool fits = fixtures::FitsSomewhere(sheet, part, region);
    RegionRoom room;
    const bool box_too_large = region.XMax - region.XMin < part.XMax - part.XMin ||
                               region.YMax - region.YMin < part.YMax - part.YMin;
    // The row runs decide from the first look, the rectangles from the third.
    for (int look = 0; look < 3; ++look) {
      const bool out = room.RulesOut(sheet, region, kind);
      if (box_too_large) {
        EXPECT_TRUE(out);
      }
      if (out) {
        EXPECT_FALSE(fits) << "a kind ruled out has no position";
      }
      if (look == 0 && out && !box_too_large) ++by_runs;
      if (look == 2 && out) ++ruled_out;
    }
  }
  EXPECT_GT(by_runs, 5) << "the row runs rule out more than the box";
  EXPECT_GT(ruled_out, by_runs + 20) << "the rectangles rule out more than the row runs";
}

TEST(RegionRoom, MeasuresAgainWhenTheSheetChangesAndGivesOrientationsTheirRectangles) {
  NewNest sheet = FreeSheet(64, 20);
  OccupyBlock(sheet, 0, 5, 63, 5);  // rows 0..4 and 6..19 free
  const DataSmycky region = Box(0, 0, 63, 4);
  ParaNest kind;
  MakeKind(kind, std::vector<std::string>(4, std::string(10, '#')));
  RegionRoom room;
  for (int look = 0; look < 3; ++look) {
    EXPECT_FALSE(room.RulesOut(sheet, region, kind)) << "5 free rows hold 10 x 4";
  }
  // Rows 1 and 3 taken on opposite sides: every row keeps a free run of 10, but any 4 rows share
  // two free columns only. The words changed, so the next two looks keep them and only the row
  // runs are asked.
  OccupyBlock(sheet, 0, 1, 30, 1);
  OccupyBlock(sheet, 33, 3, 63, 3);
  EXPECT_FALSE(room.RulesOut(sheet, region, kind));
  EXPECT_FALSE(room.RulesOut(sheet, region, kind));
  EXPECT_TRUE(room.RulesOut(sheet, region, kind)) << "no 10 x 4 of free cells";
  // An orientation without its rectangles or runs is given them.
  ParaNest unknown;
  MakeKind(unknown, std::vector<std::string>(4, std::string(10, '#')));
  unknown.Variants.front().InnerRectangles.clear();
  EXPECT_TRUE(room.RulesOut(sheet, region, unknown));
  EXPECT_EQ(unknown.Variants.front().InnerRectangles.size(), 1u) << "one rectangle: the block";
  EXPECT_EQ(unknown.Variants.front().RowRuns, std::vector<std::int32_t>(4, 10));
  // A row taken whole leaves no 4 rows with a free run of 10: ruled out at the first look.
  OccupyBlock(sheet, 0, 2, 63, 2);
  EXPECT_TRUE(room.RulesOut(sheet, region, kind));
  // A kind without a usable orientation finds nothing either way.
  ParaNest empty;
  empty.Variants.emplace_back();
  EXPECT_TRUE(room.RulesOut(sheet, region, empty));
}

}  // namespace
