#include "raster/sheet_room.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/raster_builder.h"

namespace {

fixtures::Path LPlate() {
  return fixtures::Polygon({{0, 0}, {1000, 0}, {1000, 300}, {300, 300}, {300, 1000}, {0, 1000}});
}

NewNest PartRaster(double w, double h, double spacing) {
  VykresSet part =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, w, h)})});
  NewNest raster;
  EXPECT_TRUE(raster.Rasterise(spacing, part, part.Drawings.cbegin(), kPartRasterKind, 0, 1));
  return raster;
}

// On an L plate a square wider than the arms finds no room and a narrower one does, in either
// arm; a test that reads as much as it may without an answer gives none.
TEST(SheetRoom, FitsInSomeRegionAndRunsOutOfWordsUndecided) {
  VykresSet sheets = fixtures::SetOfStreams({fixtures::StreamOfPaths({LPlate()})});
  std::atomic<std::uint64_t> held{0};
  SheetRoom room;
  ASSERT_TRUE(room.Make(sheets.Drawings.front(), 10.0, held));
  EXPECT_GT(room.LargestRegionCells(), 0u);
  const NewNest wide = PartRaster(500, 500, 10.0);
  std::uint64_t words = 1'000'000'000;
  EXPECT_EQ(room.FindRoom(wide, words), FitAnswer::kNoRoom);
  words = 10;
  EXPECT_EQ(room.FindRoom(wide, words), FitAnswer::kUndecided);
  words = 1'000'000'000;
  EXPECT_EQ(room.FindRoom(PartRaster(250, 250, 10.0), words), FitAnswer::kFits);
  // A bar that fits only along one arm, standing and lying.
  EXPECT_EQ(room.FindRoom(PartRaster(250, 900, 10.0), words), FitAnswer::kFits);
  EXPECT_EQ(room.FindRoom(PartRaster(900, 250, 10.0), words), FitAnswer::kFits);
  EXPECT_EQ(room.FindRoom(PartRaster(900, 350, 10.0), words), FitAnswer::kNoRoom);
}

// A room's words and counts are booked in the account it was made with while it holds them:
// moved, the booking goes with it, and it is given back once, when the room is dropped.
TEST(SheetRoom, HoldsItsBytesBookedUntilDropped) {
  VykresSet sheets = fixtures::SetOfStreams({fixtures::StreamOfPaths({LPlate()})});
  std::atomic<std::uint64_t> held{100};
  {
    SheetRoom room;
    ASSERT_TRUE(room.Make(sheets.Drawings.front(), 10.0, held));
    EXPECT_GT(room.Bytes(), 0u);
    EXPECT_EQ(held.load(), 100 + room.Bytes());
    SheetRoom moved(std::move(room));
    EXPECT_EQ(held.load(), 100 + moved.Bytes());
    SheetRoom other;
    ASSERT_TRUE(other.Make(sheets.Drawings.front(), 10.0, held));
    EXPECT_TRUE(other.SameAs(moved));
    EXPECT_EQ(held.load(), 100 + moved.Bytes() + other.Bytes());
    other = std::move(moved);
    EXPECT_EQ(held.load(), 100 + other.Bytes());
  }
  EXPECT_EQ(held.load(), 100u);
}

// The box a part raster's cells can span, counted from the drawing's box alone, holds every
// raster: of rectangles, L shapes and rings, small and large, at the spacings users choose.
TEST(PartRasterBoxAtMost, HoldsTheCellsOfEveryRaster) {
  const std::vector<std::vector<fixtures::Path>> shapes = {
      {fixtures::Rectangle(0, 0, 1, 1)},
      {fixtures::Rectangle(0, 0, 37, 5)},
      {fixtures::Rectangle(0, 0, 2900, 200)},
      {fixtures::Rectangle(0, 0, 250, 1100)},
      {fixtures::LShape(0, 0, 200, 120, 40)},
      {fixtures::Polygon({{0, 0}, {613, 0}, {0, 377}})},
      {fixtures::Rectangle(10, 10, 90, 90), fixtures::Rectangle(0, 0, 100, 100)},
  };
  for (const double spacing : {3.0, 5.0, 7.5, 10.0, 25.0}) {
    for (const auto& contours : shapes) {
      VykresSet set = fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)});
      set.ComputeBounds(set.Drawings.cbegin(), set.Drawings.cend(), 0, false);
      const double w = set.xxhv - set.xxsv;
      const double h = set.yyhv - set.yysv;
      SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << spacing);
      NewNest raster;
      ASSERT_TRUE(raster.Rasterise(spacing, set, set.Drawings.cbegin(), kPartRasterKind, 0, 1));
      std::int32_t width = 0;
      std::int32_t height = 0;
      ASSERT_TRUE(PartRasterBoxAtMost(w, h, spacing, width, height));
      EXPECT_LE(raster.XMax + 1, width);
      EXPECT_LE(raster.YMax + 1, height);
    }
  }
  std::int32_t width = 0;
  std::int32_t height = 0;
  EXPECT_FALSE(PartRasterBoxAtMost(1e300, 10, 3.0, width, height));
  EXPECT_FALSE(PartRasterBoxAtMost(std::nan(""), 10, 3.0, width, height));
}

// A 600 x 300 plate with a 10 x 10 notch cut from a corner: not a rectangle, so parts are judged
// on its raster, whose rows are free in part of their first and last words.
fixtures::Path NotchedPlate() {
  return fixtures::Polygon({{0, 0}, {600, 0}, {600, 290}, {590, 290}, {590, 300}, {0, 300}});
}

// A free rectangle the room says it holds is one a solid part of its size fits in: on an L plate
// and on the notched plate, for solid parts and for the box that the raster of a 585 x 100 bar
// may span at most (which the notched plate does not hold: a fixed bar of that size is named as
// fitting no sheet, never kept on the word of a free rectangle that is not there).
TEST(SheetRoom, AFreeRectangleItHoldsTakesASolidPart) {
  struct Plate {
    const char* name;
    fixtures::Path outline;
    std::vector<std::pair<int, int>> sizes;
    // At least this many of the sizes are held.
    int held;
  };
  std::int32_t bar_w = 0;
  std::int32_t bar_h = 0;
  ASSERT_TRUE(PartRasterBoxAtMost(585, 100, 10.0, bar_w, bar_h));
  const std::vector<Plate> plates = {
      {"L",
       LPlate(),
       {{1, 1},
        {20, 20},
        {64, 100},
        {100, 64},
        {120, 500},
        {500, 120},
        {128, 590},
        {200, 200},
        {400, 50},
        {700, 700}},
       5},
      {"notched", NotchedPlate(), {{bar_w, bar_h}, {300, 76}, {320, 160}, {340, 20}, {352, 1}}, 2},
  };
  for (const Plate& plate : plates) {
    VykresSet sheets = fixtures::SetOfStreams({fixtures::StreamOfPaths({plate.outline})});
    std::atomic<std::uint64_t> held{0};
    SheetRoom room;
    ASSERT_TRUE(room.Make(sheets.Drawings.front(), 10.0, held));
    int held_true = 0;
    for (const auto& [w, h] : plate.sizes) {
      SCOPED_TRACE(testing::Message() << plate.name << ": " << w << " x " << h);
      if (!room.HoldsFreeRectangle(w, h)) continue;
      ++held_true;
      const NewNest part = fixtures::PartFromPicture(std::vector<std::string>(
          static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '#')));
      std::uint64_t words = 1'000'000'000;
      EXPECT_EQ(room.FindRoom(part, words), FitAnswer::kFits);
    }
    EXPECT_GE(held_true, plate.held) << plate.name;
    EXPECT_FALSE(room.HoldsFreeRectangle(0, 5));
  }
}

}  // namespace
