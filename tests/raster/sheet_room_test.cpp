#include "raster/sheet_room.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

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

}  // namespace
