#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contour/element.h"
#include "contour/segment_contour.h"
#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/raster_builder.h"
#include "fixtures/threaded_test.h"
#include "platform/heap.h"
#include "raster/new_nest.h"

namespace {

using fixtures::Path;
using fixtures::PlanePicture;

// Spacing 6 gives one cell per drawing unit; the heap limit is lifted however a test ends.
struct RasterTestState {
  explicit RasterTestState(double spacing = 6.0) { run.Params.Spacing = spacing; }
  ~RasterTestState() { platform::SetHeapFailAbove(0); }
  NestRun run;
};

// Rasterises the contours (holes first, outline last) as one drawing.
NewNest RasterOf(NestRun& run, const std::vector<Path>& contours, std::int32_t kind,
                 std::int32_t commit, std::int32_t count = 1, std::int8_t symmetry = 0,
                 std::int32_t second = 0, bool* built = nullptr) {
  VykresSet set = fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)});
  set.Drawings.front().Header.Plus = symmetry;
  set.Drawings.front().Header.SecondCount = second;
  NewNest raster;
  const bool ok =
      raster.Rasterise(run.Params.Spacing, set, set.Drawings.begin(), kind, commit, count);
  if (built != nullptr) *built = ok;
  return raster;
}

std::int32_t PlaneZeroCells(NewNest& part) {
  std::int32_t set = 0;
  std::int32_t clear = 0;
  part.CountPlaneCells(set, clear, 0);
  return set;
}

// Cells of plane 0 (part) or of the bitmap (sheet) inside [x0, x1] x [y0, y1] that are set.
std::int64_t SetIn(const NewNest& raster, bool plane, std::int32_t x0, std::int32_t y0,
                   std::int32_t x1, std::int32_t y1) {
  std::int64_t n = 0;
  for (std::int32_t y = y0; y <= y1; ++y) {
    for (std::int32_t x = x0; x <= x1; ++x) {
      const std::uint32_t word =
          plane ? raster.Planes[0][raster.WordIndex(x, y)] : raster.Bitmap[raster.WordIndex(x, y)];
      if (word & NewNest::CellMask(x)) ++n;
    }
  }
  return n;
}

// A bare cell map of bx x by cells at one cell per unit, for the drawing routines.
NewNest CellMapRaster(std::int32_t bx, std::int32_t by) {
  NewNest r;
  r.BX = bx;
  r.BY = by;
  r.BX32 = bx / 32;
  r.BXHH = bx - 1;
  r.Scale = 1.0;
  EXPECT_TRUE(r.CellMap.Allocate(static_cast<std::size_t>(bx * by / 4)));
  return r;
}

std::vector<std::string> MapPicture(const NewNest& r) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < r.BY; ++y) {
    std::string row;
    for (std::int32_t x = 0; x < r.BX; ++x) row += static_cast<char>('0' + r.GetCellChecked(x, y));
    rows.push_back(row);
  }
  return rows;
}

TEST(RasteriseRectangle, PartHasTheGrownFootprintWithSquareCorners) {
  RasterTestState state;
  NestRun& run = state.run;
  NewNest part = RasterOf(run, {fixtures::Rectangle(0, 0, 100, 50)}, kPartRasterKind, 0, 3, 0, 11);
  ASSERT_FALSE(part.Empty());
  EXPECT_EQ(part.Kind, kPartRasterKind);
  EXPECT_EQ(part.Scale, 1.0);
  EXPECT_EQ(part.BXHH, 111);  // 108, moved along with the content
  EXPECT_EQ(part.BX, 160);
  EXPECT_EQ(part.BY, 58);
  EXPECT_EQ(part.BX32, 5);
  EXPECT_EQ(part.XMin, 0);
  EXPECT_EQ(part.YMin, 0);
  EXPECT_EQ(part.XMax, 106);
  EXPECT_EQ(part.YMax, 56);
  EXPECT_EQ(part.IsAxisRectangle, 1);
  EXPECT_EQ(part.Solid, 1);
  EXPECT_EQ(part.Area, 33);  // copies times the drawing's own cell count
  EXPECT_TRUE(part.CellMap.empty());
  EXPECT_TRUE(part.Bitmap.empty());
  EXPECT_EQ(SetIn(part, true, 0, 0, 106, 56), 107 * 57);
  EXPECT_EQ(PlaneZeroCells(part), 6099);
  EXPECT_EQ(SetIn(part, true, 0, 0, part.BX - 1, part.BY - 1), 6099);
  EXPECT_GE(part.BX - part.XMax - 1, 32);  // plane 31 still holds the whole part
  EXPECT_EQ(PlanePicture(part, 31)[0].substr(31, 107), std::string(107, '#'));
  EXPECT_EQ(part.BitplaneBytes(), 32u * 5u * 58u * 4u);

  NewNest commit = RasterOf(run, {fixtures::Rectangle(0, 0, 100, 50)}, kPartRasterKind, 1);
  EXPECT_EQ(commit.Solid, 0);
  EXPECT_EQ(commit.Area, 0);
  EXPECT_EQ(PlaneZeroCells(commit), 6099);
}

TEST(RasteriseRectangle, SheetIsFreeInsideLessTheOutlineAndTwoCells) {
  RasterTestState state;
  NestRun& run = state.run;
  NewNest sheet = RasterOf(run, {fixtures::Rectangle(0, 0, 100, 50)}, kSheetRasterKind, 0);
  ASSERT_FALSE(sheet.Empty());
  EXPECT_EQ(sheet.BXHH, 101);
  EXPECT_EQ(sheet.BX, 128);
  EXPECT_EQ(sheet.BY, 56);
  EXPECT_EQ(sheet.BitmapWords, 128 * 56 / 32);
  EXPECT_EQ(sheet.BitmapBytes, 128 * 56 / 8);
  EXPECT_EQ(sheet.XMin, 0);
  EXPECT_EQ(sheet.YMin, 0);
  EXPECT_EQ(sheet.XMax, 103);
  EXPECT_EQ(sheet.YMax, 53);
  EXPECT_EQ(sheet.IsAxisRectangle, 1);
  EXPECT_EQ(sheet.Solid, 1);
  EXPECT_EQ(sheet.ScratchA.size(), sheet.Bitmap.size());
  EXPECT_EQ(sheet.ScratchB.size(), sheet.Bitmap.size());
  EXPECT_EQ(sheet.BitplaneBytes(), 0u);
  std::int32_t occupied = 0;
  std::int32_t free_cells = 0;
  EXPECT_EQ(sheet.CountBitmapCells(occupied, free_cells), 4275);
  EXPECT_EQ(occupied, 103 * 53 - 4275);
  EXPECT_EQ(SetIn(sheet, false, 3, 3, 97, 47), 0);
  EXPECT_EQ(fixtures::SetBitCount(sheet), 128 * 56 - 4275);

  // The same sheet found as free regions: one region, its own corner remnant.
  FreeRegionVector regions;
  ASSERT_TRUE(sheet.FindFreeRegions(regions.end(), regions, run.SmallestPartCells));
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].Cells, 4275u);
  EXPECT_EQ(regions[0].Corner, 1);
  EXPECT_EQ(regions[0].RemnantCells, 4275);
}

TEST(RasteriseHoles, SearchRasterIsSolidAndCommitRasterKeepsTheHoleLessTheGrowth) {
  RasterTestState state;
  NestRun& run = state.run;
  const Path hole = fixtures::RectangleClockwise(30, 15, 40, 20);
  const Path outline = fixtures::Rectangle(0, 0, 100, 50);
  NewNest search = RasterOf(run, {hole, outline}, kPartRasterKind, 0);
  NewNest commit = RasterOf(run, {hole, outline}, kPartRasterKind, 1);
  ASSERT_FALSE(search.Empty());
  ASSERT_FALSE(commit.Empty());
  // Two contours are no axis rectangle: the corners grow octagonal (three cells cut each).
  EXPECT_EQ(search.IsAxisRectangle, 0);
  EXPECT_EQ(PlaneZeroCells(search), 6099 - 12);
  EXPECT_EQ(SetIn(search, true, 0, 0, 2, 2), 6);
  // Hole edges at columns 33..73 and rows 18..38; three cells of growth leave 37..69 x 22..34.
  EXPECT_EQ(SetIn(commit, true, 37, 22, 69, 34), 0);
  EXPECT_EQ(SetIn(commit, true, 36, 21, 70, 35), 35 * 15 - 33 * 13);
  EXPECT_EQ(PlaneZeroCells(commit), 6099 - 12 - 33 * 13);
  EXPECT_EQ(commit.Solid, 0);

  // Cut last, the hole is taken for the outline and filled as material.
  NewNest hole_last = RasterOf(run, {outline, hole}, kPartRasterKind, 1);
  EXPECT_EQ(PlaneZeroCells(hole_last), 6099 - 12);
}

TEST(RasteriseHoles, HolesOfASheetAreOccupiedWithTheirGrowth) {
  RasterTestState state;
  NestRun& run = state.run;
  NewNest sheet = RasterOf(
      run, {fixtures::RectangleClockwise(40, 20, 20, 10), fixtures::Rectangle(0, 0, 100, 50)},
      kSheetRasterKind, 0);
  std::int32_t occupied = 0;
  std::int32_t free_cells = 0;
  // Hole edges at columns 40..60 and rows 20..30, grown two cells with cut corners.
  EXPECT_EQ(sheet.CountBitmapCells(occupied, free_cells), 4275 - (25 * 15 - 4));
  EXPECT_EQ(SetIn(sheet, false, 38, 18, 62, 32), 25 * 15 - 4);
  EXPECT_EQ(sheet.IsAxisRectangle, 0);
}

// A hole that touches the sheet's outline from inside, or crosses it, leaves the plate with a
// notch: the sheet rasterises as the notched outline drawn alone does, so that no part lands in
// the hole nor in the pocket that the hole and the outline close off the plate (the notched
// outline lies offset columns left of the holed sheet, whose box begins with the hole). A plate
// whose notch opens at its top or bottom edge is classified by the outside flood from those
// rows. Every case names cells of its notch, none of which may be free.
TEST(RasteriseHoles, AHoleAtTheSheetEdgeIsANotchOfThePlate) {
  struct Case {
    const char* name;
    std::vector<Path> holed;
    Path notched;
    std::int32_t offset;
    std::int32_t x0, y0, x1, y1;  // notch cells of the holed raster
  };
  using fixtures::Polygon;
  using fixtures::Rectangle;
  using fixtures::RectangleClockwise;
  const Path u_top =
      Polygon({{0, 0}, {100, 0}, {100, 50}, {60, 50}, {60, 20}, {40, 20}, {40, 50}, {0, 50}});
  const std::vector<Case> cases = {
      {"touching the left edge",
       {RectangleClockwise(0, 20, 20, 10), Rectangle(0, 0, 100, 50)},
       Polygon({{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 30}, {20, 30}, {20, 20}, {0, 20}}),
       0,
       1,
       21,
       19,
       29},
      {"crossing the left edge",
       {RectangleClockwise(0, 20, 30, 10), Rectangle(10, 0, 100, 50)},
       Polygon({{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 30}, {20, 30}, {20, 20}, {0, 20}}),
       10,
       0,
       21,
       29,
       29},
      {"touching the left edge in a corner",
       {RectangleClockwise(0, 0, 20, 10), Rectangle(0, 0, 100, 50)},
       Polygon({{20, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 10}, {20, 10}}),
       0,
       1,
       41,
       19,
       49},
      {"touching the inner wall of a U",
       {RectangleClockwise(60, 30, 15, 10), u_top},
       Polygon({{0, 0},
                {100, 0},
                {100, 50},
                {60, 50},
                {60, 40},
                {75, 40},
                {75, 30},
                {60, 30},
                {60, 20},
                {40, 20},
                {40, 50},
                {0, 50}}),
       0,
       61,
       11,
       74,
       19},
      {"touching the right edge",
       {RectangleClockwise(80, 20, 20, 10), Rectangle(0, 0, 100, 50)},
       Polygon({{0, 0}, {100, 0}, {100, 20}, {80, 20}, {80, 30}, {100, 30}, {100, 50}, {0, 50}}),
       0,
       81,
       21,
       99,
       29},
      // The U's cup lies beyond the outline as well as inside it: the pocket between the cup and
      // the outline, off the plate, is named.
      {"a U crossing the right edge, open toward the plate",
       {Polygon(
            {{95, 20}, {108, 20}, {108, 40}, {95, 40}, {95, 45}, {110, 45}, {110, 15}, {95, 15}}),
        Rectangle(0, 0, 100, 50)},
       Polygon({{0, 0},
                {100, 0},
                {100, 15},
                {95, 15},
                {95, 20},
                {100, 20},
                {100, 40},
                {95, 40},
                {95, 45},
                {100, 45},
                {100, 50},
                {0, 50}}),
       0,
       101,
       21,
       107,
       39},
      {"a U open at the top", {u_top}, u_top, 0, 41, 0, 59, 29},
      {"a U open at the bottom",
       {Polygon({{0, 0}, {40, 0}, {40, 30}, {60, 30}, {60, 0}, {100, 0}, {100, 50}, {0, 50}})},
       Polygon({{0, 0}, {40, 0}, {40, 30}, {60, 30}, {60, 0}, {100, 0}, {100, 50}, {0, 50}}),
       0,
       41,
       21,
       59,
       49},
  };
  RasterTestState state;
  NestRun& run = state.run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewNest holed = RasterOf(run, c.holed, kSheetRasterKind, 0);
    ASSERT_FALSE(holed.Empty());
    EXPECT_EQ(SetIn(holed, false, c.x0, c.y0, c.x1, c.y1),
              std::int64_t{c.x1 - c.x0 + 1} * (c.y1 - c.y0 + 1))
        << "parts can land in the notch";
    if (c.holed.size() == 1) continue;
    NewNest notched = RasterOf(run, {c.notched}, kSheetRasterKind, 0);
    ASSERT_FALSE(notched.Empty());
    std::int32_t occupied = 0;
    std::int32_t free_cells = 0;
    const std::int32_t holed_free = holed.CountBitmapCells(occupied, free_cells);
    EXPECT_EQ(holed_free, notched.CountBitmapCells(occupied, free_cells));
    std::int64_t differ = 0;
    for (std::int32_t y = 0; y < notched.BY; ++y) {
      for (std::int32_t x = 0; x < notched.BX && x + c.offset < holed.BX; ++x) {
        differ += (notched.TestCell(x, y) == 0) != (holed.TestCell(x + c.offset, y) == 0) ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

TEST(RasteriseCircle, FootprintIsTheCircleGrownByThreeCells) {
  RasterTestState state;
  NestRun& run = state.run;
  const double r = 20.0;
  NewNest part = RasterOf(run, {fixtures::Circle(50, 50, r)}, kPartRasterKind, 0, 2, 1, 999);
  ASSERT_FALSE(part.Empty());
  EXPECT_EQ(part.BX, 96);
  EXPECT_EQ(part.BY, 48);
  EXPECT_EQ(part.XMax, 46);
  EXPECT_EQ(part.YMax, 46);
  EXPECT_EQ(part.IsAxisRectangle, 0);
  // A circle standing for several copies counts its own cells.
  EXPECT_EQ(part.Area, PlaneZeroCells(part));
  const double c = 23.0;  // centre cell after the 3-cell margin
  for (std::int32_t y = 0; y < part.BY; ++y) {
    for (std::int32_t x = 0; x < part.BX; ++x) {
      const double d = std::hypot(x - c, y - c);
      const bool set = (part.Planes[0][part.WordIndex(x, y)] & NewNest::CellMask(x)) != 0;
      if (d <= r + 1.5) {
        EXPECT_TRUE(set) << x << "," << y;
      }
      if (d > r + 4.5) {
        EXPECT_FALSE(set) << x << "," << y;
      }
    }
  }
  NewNest single = RasterOf(run, {fixtures::Circle(50, 50, r)}, kPartRasterKind, 0, 1, 1, 999);
  EXPECT_EQ(single.Area, 999);
}

TEST(RasteriseArcs, ShortArcsAreDrawnAsTheirChords) {
  RasterTestState state;
  NestRun& run = state.run;
  // A rectangle with a bump of radius rb bulging out of its top edge around x = 50, and a spike
  // that keeps the bounds the same whether the bump is drawn or not.
  auto shape = [](double rb, bool arc) {
    Path p{0, 0, {{0, 100, 0}, {0, 0, 50}, {0, -(50 - 2 * rb), 0}}};
    if (arc) {
      p.steps.push_back({1, -2 * rb, 0, -rb, 0});
    } else {
      p.steps.push_back({0, -2 * rb, 0});
    }
    p.steps.push_back({0, -30, 0});
    p.steps.push_back({0, -10, 2});
    p.steps.push_back({0, -10, -2});
    p.steps.push_back({0, 0, -50});
    return p;
  };
  for (const double rb : {0.9, 1.0}) {
    SCOPED_TRACE(rb);
    const bool chord = rb * 3.141592653589793 < 3.0;
    const NewNest with_arc = RasterOf(run, {shape(rb, true)}, kPartRasterKind, 0);
    const NewNest with_line = RasterOf(run, {shape(rb, false)}, kPartRasterKind, 0);
    ASSERT_FALSE(with_arc.Empty());
    EXPECT_EQ(with_arc.BY, with_line.BY);
    EXPECT_EQ(PlanePicture(with_arc, 0) == PlanePicture(with_line, 0), chord);
  }
}

TEST(DrawArc, StaysOneCellThickAndCloses) {
  NewNest map = CellMapRaster(64, 40);
  const double r = 12.0;
  const ElementDelta circle{0.0, 0.0, r, 0.0, 1.0};  // full circle from its leftmost point
  map.DrawArc(20.0, 20.0, circle, 1);
  std::int64_t drawn = 0;
  for (std::int32_t y = 0; y < map.BY; ++y) {
    for (std::int32_t x = 0; x < map.BX; ++x) {
      if (map.GetCellChecked(x, y) != 1) {
        continue;
      }
      ++drawn;
      EXPECT_LE(std::fabs(std::hypot(x - 32.0, y - 20.0) - r), 1.0) << x << "," << y;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if ((dx != 0 || dy != 0) && map.GetCellChecked(x + dx, y + dy) == 1) ++neighbours;
        }
      }
      EXPECT_GE(neighbours, 2) << "a gap next to " << x << "," << y;
      const bool block = map.GetCellChecked(x + 1, y) == 1 && map.GetCellChecked(x, y + 1) == 1 &&
                         map.GetCellChecked(x + 1, y + 1) == 1;
      EXPECT_FALSE(block) << "two cells thick at " << x << "," << y;
    }
  }
  EXPECT_GT(drawn, 60);
  EXPECT_LT(drawn, 100);

  // Below half a cell of radius only the two end cells are drawn.
  NewNest tiny = CellMapRaster(32, 8);
  tiny.DrawArc(5.0, 5.0, ElementDelta{0.8, 0.0, 0.4, 0.0, 1.0}, 2);
  std::vector<std::string> want(8, std::string(32, '0'));
  want[5][5] = '2';
  want[5][6] = '2';
  EXPECT_EQ(MapPicture(tiny), want);
  EXPECT_EQ(tiny.CursorX, 6);
  EXPECT_EQ(tiny.CursorY, 5);
}

TEST(DrawLine, StepsAlongTheLongerAxis) {
  NewNest map = CellMapRaster(32, 8);
  map.DrawLine(1, 1, 7, 4, 1);
  map.DrawLine(20, 2, 20, 2, 3);
  const std::vector<std::string> want = {
      "00000000000000000000000000000000", "01000000000000000000000000000000",
      "00110000000000000000300000000000", "00001100000000000000000000000000",
      "00000011000000000000000000000000", "00000000000000000000000000000000",
      "00000000000000000000000000000000", "00000000000000000000000000000000"};
  EXPECT_EQ(MapPicture(map), want);
  map.DrawLine(-100, 0, 5000, 3, 1);  // ends off the map: only the start is tried
  EXPECT_EQ(MapPicture(map), want);
}

TEST(Dilate, GrowsOneCellPerStepOverTheChosenNeighbours) {
  const struct {
    int first, second, third;
    std::int64_t cells;
  } cases[] = {{8, 8, 8, 49}, {8, 4, 4, 37}, {8, 4, 8, 45}, {4, 4, 4, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << c.second << c.third);
    NewNest map = CellMapRaster(32, 16);
    map.ReplaceCellValue(0, kCellFree);
    map.SetCell(10, 7, kCellMaterial);
    map.XMax = 10;
    map.YMax = 7;
    map.Dilate(c.first);
    map.ReplaceCellValue(kCellMark, kCellMaterial);
    map.Dilate(c.second);
    map.ReplaceCellValue(kCellMark, kCellMaterial);
    map.Dilate(c.third);
    EXPECT_EQ(map.DrawValue, kCellMark);
    map.ReplaceCellValue(kCellMark, kCellMaterial);
    std::int64_t n = 0;
    for (const auto& row : MapPicture(map)) n += std::count(row.begin(), row.end(), '1');
    EXPECT_EQ(n, c.cells);
  }
  // At the edge of the map the growth stops there.
  NewNest edge = CellMapRaster(32, 4);
  edge.ReplaceCellValue(0, kCellFree);
  edge.SetCell(31, 3, kCellMaterial);
  edge.XMax = 31;
  edge.YMax = 3;
  edge.Dilate(8);
  EXPECT_EQ(MapPicture(edge)[2].substr(28), "2233");
  EXPECT_EQ(MapPicture(edge)[3].substr(28), "2231");
}

// The dilation as it was first written, a cell at a time over the 8 neighbours: the reference
// for the row-wise one.
void DilateCellByCell(NewNest& map, int neighbours) {
  static constexpr std::int32_t kOffsets[8][2] = {{-1, 0}, {0, -1},  {0, 1}, {1, 0},
                                                  {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  const int used = neighbours == 4 ? 4 : 8;
  const std::int32_t ry = std::min(map.BY, map.YMax + RasterBorderCells + 2);
  const std::int32_t rx = std::min(map.BX, map.XMax + RasterBorderCells + 2);
  for (std::int32_t y = 0; y < ry; ++y) {
    for (std::int32_t b = 0; 4 * b < rx; ++b) {
      for (std::int32_t k = 0; k < 4; ++k) {
        const std::int32_t x = 4 * b + k;
        if (map.GetCellChecked(x, y) != kCellMaterial) continue;
        for (int n = 0; n < used; ++n) {
          const std::int32_t nx = x + kOffsets[n][0];
          const std::int32_t ny = y + kOffsets[n][1];
          if (ny < 0 || ny >= ry || nx < 0 || nx > rx || nx >= map.BX) continue;
          if (map.GetCellChecked(nx, ny) == kCellFree) map.SetCell(nx, ny, kCellMark);
        }
      }
    }
  }
}

TEST(Dilate, RowWiseGrowthMatchesTheCellByCellGrowth) {
  std::mt19937 random(20261216);
  for (int trial = 0; trial < 400; ++trial) {
    const std::int32_t bx = 32 * std::uniform_int_distribution<std::int32_t>(1, 4)(random);
    const std::int32_t by = std::uniform_int_distribution<std::int32_t>(1, 40)(random);
    NewNest a = CellMapRaster(bx, by);
    NewNest b = CellMapRaster(bx, by);
    // Mostly free cells with some material, as a raster has them, and every value somewhere.
    const int material_percent = std::uniform_int_distribution<int>(1, 60)(random);
    for (std::int32_t y = 0; y < by; ++y) {
      for (std::int32_t x = 0; x < bx; ++x) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        const std::uint8_t v = roll < material_percent        ? kCellMaterial
                               : roll < material_percent + 10 ? kCellUnclassified
                               : roll < material_percent + 15 ? kCellMark
                                                              : kCellFree;
        a.SetCell(x, y, v);
        b.SetCell(x, y, v);
      }
    }
    // Bounds inside, at and beyond the map's edges, so that both limits of the scan are met.
    a.XMax = b.XMax = std::uniform_int_distribution<std::int32_t>(-6, bx + 2)(random);
    a.YMax = b.YMax = std::uniform_int_distribution<std::int32_t>(-6, by + 2)(random);
    const int neighbours = trial % 2 == 0 ? 8 : 4;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << bx << " x " << by << " bounds "
                                    << a.XMax << ", " << a.YMax << " neighbours " << neighbours);
    a.Dilate(neighbours);
    DilateCellByCell(b, neighbours);
    ASSERT_EQ(MapPicture(a), MapPicture(b));
  }
}

// The cell-by-cell form of the move to the right, kept here to compare with the row-wise one.
void ShiftRightCellByCell(NewNest& map, std::int32_t dx) {
  if (map.XMax < 0) return;
  const std::int32_t last = std::min(map.XMax, map.BX - 1);
  for (std::int32_t y = 0; y < map.BY; ++y) {
    for (std::int32_t x = last; x >= 0; --x) {
      if (std::int64_t{x} + dx < map.BX) map.SetCell(x + dx, y, map.GetCellChecked(x, y));
    }
    for (std::int32_t x = 0; x < std::min(dx, last + 1); ++x) map.SetCell(x, y, 0);
  }
}

// Moving the cells right a row at a time leaves every cell as the cell-by-cell move does: random
// maps of every cell value, moves of 1 to 70 cells (within a byte, whole bytes, past the row's
// end) and right edges inside, at and past the raster.
TEST(CellMap, RowWiseShiftMatchesTheCellByCellShift) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> value(0, 3);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const std::int32_t bx = 32 * std::uniform_int_distribution<std::int32_t>(1, 3)(rng);
    const std::int32_t by = std::uniform_int_distribution<std::int32_t>(1, 5)(rng);
    NewNest fast = CellMapRaster(bx, by);
    for (std::int32_t y = 0; y < by; ++y) {
      for (std::int32_t x = 0; x < bx; ++x) {
        fast.SetCell(x, y, static_cast<std::uint8_t>(value(rng)));
      }
    }
    fast.XMax = std::uniform_int_distribution<std::int32_t>(-1, bx + 4)(rng);
    NewNest slow = CellMapRaster(bx, by);
    ASSERT_TRUE(slow.CellMap.CopyFrom(fast.CellMap));
    slow.XMax = fast.XMax;
    const std::int32_t dx = std::uniform_int_distribution<std::int32_t>(1, 70)(rng);
    ShiftRightCellByCell(slow, dx);
    fast.ShiftCellMap(dx, 0);
    for (std::int32_t y = 0; y < by; ++y) {
      for (std::int32_t x = 0; x < bx; ++x) {
        ASSERT_EQ(fast.GetCellChecked(x, y), slow.GetCellChecked(x, y))
            << "cell " << x << ", " << y << " after a move of " << dx << " with XMax " << slow.XMax;
      }
    }
  }
}

TEST(CellMap, BoundsShiftAndFlood) {
  NewNest map = CellMapRaster(32, 8);
  map.ComputeCellBounds();
  EXPECT_EQ(map.XMin, 32);
  EXPECT_EQ(map.XMax, -1);
  EXPECT_EQ(map.YMin, 8);
  EXPECT_EQ(map.YMax, -1);
  map.SetCell(0, 0, 1);
  map.SetCell(5, 2, 3);
  map.ComputeCellBounds();
  EXPECT_EQ(map.XMin, 0);
  EXPECT_EQ(map.XMax, 5);
  EXPECT_EQ(map.YMin, 0);
  EXPECT_EQ(map.YMax, 2);
  map.ShiftCellMap(3, 2);
  EXPECT_EQ(map.GetCellChecked(3, 2), 1u);
  EXPECT_EQ(map.GetCellChecked(8, 4), 3u);
  EXPECT_EQ(map.GetCellChecked(0, 0), 0u);
  EXPECT_EQ(map.XMin, 3);
  EXPECT_EQ(map.XMax, 8);
  EXPECT_EQ(map.YMin, 2);
  EXPECT_EQ(map.YMax, 4);
  EXPECT_EQ(map.BXHH, 34);
  map.ShiftCellMap(0, -4);
  EXPECT_EQ(map.XMin, 3);

  // A closed box of edges: the fill from outside stops at it.
  NewNest box = CellMapRaster(32, 8);
  box.DrawLine(2, 1, 6, 1, 1);
  box.DrawLine(6, 1, 6, 5, 1);
  box.DrawLine(6, 5, 2, 5, 1);
  box.DrawLine(2, 5, 2, 1, 1);
  EXPECT_EQ(box.FloodFillCells(0, 0, 0, 2), 0u);
  EXPECT_EQ(box.GetCellChecked(4, 3), 0u);
  EXPECT_EQ(box.GetCellChecked(31, 7), 2u);
  EXPECT_EQ(box.FloodFillCells(2, 1, 0, 2), 1u);  // not the searched value: nothing happens
  EXPECT_EQ(box.FloodFillCells(-3, 0, 0, 2), kCellOutside);
  EXPECT_EQ(box.FloodFillCells(4, 3, 0, 3), 0u);
  EXPECT_EQ(MapPicture(box)[3].substr(0, 8), "22133312");
}

TEST(ProbePoints, OneCellPerSideAndTheCentre) {
  RasterTestState state;
  NestRun& run = state.run;
  NewNest part = RasterOf(run, {fixtures::Rectangle(0, 0, 100, 50)}, kPartRasterKind, 0);
  part.ComputeProbePoints();
  ASSERT_EQ(part.ProbePoints.size(), 5u);
  const RasterPoint want[] = {{106, 28}, {53, 56}, {53, 0}, {0, 28}, {53, 28}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(part.ProbePoints[i].x, want[i].x) << i;
    EXPECT_EQ(part.ProbePoints[i].y, want[i].y) << i;
  }
  // A frame: its centre is free in the commit raster, so it gives only the four sides.
  NewNest frame = RasterOf(
      run, {fixtures::RectangleClockwise(10, 10, 80, 30), fixtures::Rectangle(0, 0, 100, 50)},
      kPartRasterKind, 1);
  frame.ComputeProbePoints();
  ASSERT_EQ(frame.ProbePoints.size(), 4u);
  for (const auto& p : frame.ProbePoints) EXPECT_NE(frame.TestPlaneCell(p.x, p.y), 0u);
}

TEST(RasteriseFailures, BadInputAndFailedMemoryLeaveAnEmptyRaster) {
  const std::vector<Path> rectangle = {fixtures::Rectangle(0, 0, 100, 50)};
  {
    RasterTestState state(0.0);
    NestRun& run = state.run;
    bool built = true;
    EXPECT_TRUE(RasterOf(run, rectangle, kPartRasterKind, 0, 1, 0, 0, &built).Empty());
    EXPECT_FALSE(built);
  }
  {
    RasterTestState state(std::nan(""));
    NestRun& run = state.run;
    EXPECT_TRUE(RasterOf(run, rectangle, kSheetRasterKind, 0).Empty());
  }
  {
    RasterTestState state;
    NestRun& run = state.run;
    bool built = true;
    EXPECT_TRUE(RasterOf(run, {}, kPartRasterKind, 0, 1, 0, 0, &built).Empty());  // no geometry
    EXPECT_FALSE(built);
    EXPECT_TRUE(RasterOf(run, rectangle, 7, 0).Empty());
    // Far too large for any raster.
    EXPECT_TRUE(
        RasterOf(run, {fixtures::Rectangle(0, 0, 1e12, 1e12)}, kSheetRasterKind, 0).Empty());
  }
  const struct {
    std::size_t limit;
    std::int32_t kind;
  } cases[] = {
      {1000, kPartRasterKind},  // the buffers cannot be had
      {1000, kSheetRasterKind},
      {5000, kPartRasterKind},  // the buffers can, the stacks of the fills cannot
      {5000, kSheetRasterKind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " kind " << c.kind);
    RasterTestState state;
    NestRun& run = state.run;
    VykresSet set = fixtures::SetOfStreams({fixtures::StreamOfPaths(rectangle)});
    NewNest raster = RasterOf(run, rectangle, c.kind, 0);  // a used raster is rebuilt cleanly
    ASSERT_FALSE(raster.Empty());
    platform::SetHeapFailAbove(c.limit);
    EXPECT_FALSE(raster.Rasterise(run.Params.Spacing, set, set.Drawings.begin(), c.kind, 1, 1));
    platform::SetHeapFailAbove(0);
    EXPECT_TRUE(raster.Empty());
    EXPECT_EQ(raster.BX, 0);
    EXPECT_EQ(raster.BitplaneBytes(), 0u);
    NewNest sheet = fixtures::FreeSheet(256, 64);
    sheet.StampPart(3, 3, raster);  // an empty raster stamps nothing
    EXPECT_EQ(fixtures::SetBitCount(sheet), 0);
  }
}

TEST(RasteriseDrawing, ADrawingOutsideASetGivesTheSameRaster) {
  RasterTestState state;
  NestRun& run = state.run;
  const Vykres drawing =
      fixtures::DrawingOfStream(fixtures::StreamOfPaths({fixtures::LShape(5, 7, 60, 40, 15)}));
  NewNest a;
  ASSERT_TRUE(a.Rasterise(run.Params.Spacing, drawing, kPartRasterKind, 1, 1));
  const NewNest b = RasterOf(run, {fixtures::LShape(5, 7, 60, 40, 15)}, kPartRasterKind, 1);
  for (int k = 0; k < kPlaneCount; k += 7) EXPECT_EQ(PlanePicture(a, k), PlanePicture(b, k));
  // The L's notch, top right after the flip, stays free beyond the growth.
  EXPECT_EQ(SetIn(a, true, 3 + 15 + 3 + 1, 0, 3 + 60 + 3, 3 + 25 - 3 - 1), 0);
}

THREADED_TEST(RasteriseThreads, ConcurrentRastersMatchTheOneThreadRaster) {
  RasterTestState state;
  NestRun& run = state.run;
  const std::vector<Path> shape = {fixtures::CircleClockwise(40, 30, 8),
                                   fixtures::RectangleClockwise(10, 10, 12, 8),
                                   fixtures::LShape(0, 0, 90, 60, 25)};
  VykresSet set = fixtures::SetOfStreams({fixtures::StreamOfPaths(shape)});
  NewNest reference;
  ASSERT_TRUE(
      reference.Rasterise(run.Params.Spacing, set, set.Drawings.begin(), kPartRasterKind, 1, 1));
  NewNest results[4];
  bool built[4] = {};
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        built[t] = results[t].Rasterise(run.Params.Spacing, set, set.Drawings.begin(),
                                        kPartRasterKind, 1, 1);
        FreeRegionVector regions;
        NewNest sheet;
        if (sheet.Rasterise(run.Params.Spacing, set, set.Drawings.begin(), kSheetRasterKind, 0,
                            1)) {
          (void)sheet.FindFreeRegions(regions.end(), regions, run.SmallestPartCells);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(built[t]);
    EXPECT_EQ(PlanePicture(results[t], 0), PlanePicture(reference, 0));
    EXPECT_EQ(PlanePicture(results[t], 31), PlanePicture(reference, 31));
  }
}

}  // namespace

// A part moved to sheet cells as a commit moves it: turned, its box at the origin, its start at
// the cell's position on a sheet of the given height.
VykresSet PlacedAt(double spacing, const VykresSet& part, std::int32_t mirrored, double degrees,
                   std::uint32_t cx, std::uint32_t cy, double sheet_height) {
  VykresSet turned;
  turned.AppendSet(part);
  turned.RotateMirror({.flip_y = mirrored != 0}, degrees * 0.017453292519943295);
  const VykresSet::Iterator drawing = turned.Begin();
  turned.UpdateDrawingBounds();
  turned.Translate(-turned.xxsv, -turned.yysv, true);
  (void)turned.SetStartPoint(drawing, 0.0, 0.0);
  turned.ComputeBounds(turned.Begin(), turned.End(), 0, false);
  const double scale = 2.0 / spacing * RasterBorderCells;
  const double x = cx / scale - turned.xxsv + spacing / 2.0;
  const double y = sheet_height - turned.yyhv - cy / scale - spacing / 2.0;
  (void)turned.SetStartPoint(drawing, x, y);
  turned.UpdateDrawingBounds();
  return turned;
}

TEST(StampRasterCache, AKeptRasterIsTheFreshRasterWhereverThePartIsPlaced) {
  RasterTestState state(3.0);
  const double spacing = state.run.Params.Spacing;
  std::mt19937 random(1717);
  std::vector<std::pair<double, double>> blob;
  for (int i = 0; i < 9; ++i) {
    const double a = i * 0.6981317007977318;
    const double r = std::uniform_real_distribution<double>(40.0, 90.0)(random);
    blob.emplace_back(100.0 + r * std::cos(a), 100.0 + r * std::sin(a));
  }
  const std::vector<std::vector<Path>> shapes = {
      {fixtures::Rectangle(0, 0, 137.3, 41.9)},
      {fixtures::CircleClockwise(40, 30, 8), fixtures::RectangleClockwise(10, 10, 12, 8),
       fixtures::LShape(0, 0, 90.25, 60.5, 25)},
      {fixtures::Circle(50, 50, 33.3)},
      {fixtures::Polygon(blob)},
  };
  const double angles[] = {0.0, 90.0, 180.0, 270.0, 37.0};
  std::uniform_int_distribution<std::uint32_t> cells(0, 24000);
  std::size_t hits = 0;
  std::size_t calls = 0;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const VykresSet part = fixtures::SetOfStreams({fixtures::StreamOfPaths(shapes[s])});
    for (std::int32_t mirrored = 0; mirrored < 2; ++mirrored) {
      for (const double angle : angles) {
        StampRasterCache cache(1);
        for (int i = 0; i < 24; ++i) {
          // Sheets of whole and of odd heights, cells anywhere on a wide plate.
          const double height = i % 3 == 0 ? 3000.0 : 6000.0 + 0.37 * i;
          VykresSet placed =
              PlacedAt(spacing, part, mirrored, angle, cells(random), cells(random), height);
          SCOPED_TRACE(testing::Message() << "shape " << s << " mirrored " << mirrored << " angle "
                                          << angle << " placement " << i);
          const NewNest* kept = cache.Get(spacing, placed, placed.Begin(), 1);
          NewNest fresh;
          ASSERT_TRUE(fresh.RasteriseForStamp(spacing, placed, placed.Begin(), 1));
          ASSERT_NE(kept, nullptr);
          ++calls;
          EXPECT_EQ(kept->BX, fresh.BX);
          EXPECT_EQ(kept->BY, fresh.BY);
          EXPECT_EQ(kept->XMax, fresh.XMax);
          EXPECT_EQ(kept->YMax, fresh.YMax);
          EXPECT_EQ(kept->Solid, fresh.Solid);
          EXPECT_TRUE(kept->Planes[1].empty());
          ASSERT_EQ(PlanePicture(*kept, 0), PlanePicture(fresh, 0));
        }
        hits = cache.Hits() + hits;
      }
    }
  }
  // Most placements rasterise as the one before them did: the cache is of use.
  EXPECT_GT(hits, calls / 2);
}

TEST(SheetRasterCache, AKeptSheetIsTheFreshRasterAndAnyChangeRasterisesAfresh) {
  RasterTestState state;
  auto same = [](const NewNest& a, const NewNest& b, std::int32_t a_free, std::int32_t b_free) {
    EXPECT_EQ(a.BX, b.BX);
    EXPECT_EQ(a.BY, b.BY);
    EXPECT_EQ(a.BXHH, b.BXHH);
    EXPECT_EQ(a.XMax, b.XMax);
    EXPECT_EQ(a.YMax, b.YMax);
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.Solid, b.Solid);
    EXPECT_EQ(a.IsAxisRectangle, b.IsAxisRectangle);
    EXPECT_EQ(a.CursorX, b.CursorX);
    EXPECT_EQ(a.CursorY, b.CursorY);
    EXPECT_EQ(a.Scale, b.Scale);
    EXPECT_EQ(a_free, b_free);
    ASSERT_EQ(a.Bitmap.size(), b.Bitmap.size());
    EXPECT_EQ(std::memcmp(a.Bitmap.data(), b.Bitmap.data(), a.Bitmap.size() * 4), 0);
    // The scratch rows are given again, empty, at the fresh raster's sizes.
    ASSERT_EQ(a.ScratchA.size(), b.ScratchA.size());
    ASSERT_EQ(a.ScratchB.size(), b.ScratchB.size());
    EXPECT_EQ(std::count(a.ScratchA.data(), a.ScratchA.data() + a.ScratchA.size(), 0u),
              static_cast<std::ptrdiff_t>(a.ScratchA.size()));
    EXPECT_EQ(std::count(a.ScratchB.data(), a.ScratchB.data() + a.ScratchB.size(), 0u),
              static_cast<std::ptrdiff_t>(a.ScratchB.size()));
  };
  VykresSet sheets =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 300, 150)}),
                              fixtures::StreamOfPaths({fixtures::CircleClockwise(80, 60, 20),
                                                       fixtures::LShape(0, 0, 250, 180, 70)}),
                              fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 300, 150.5)})});
  SheetRasterCache cache;
  // Each sheet twice (the second time from the cache), then the first at another spacing.
  const std::vector<std::pair<int, double>> steps = {{0, 6.0}, {0, 6.0}, {1, 6.0}, {1, 6.0},
                                                     {2, 6.0}, {0, 6.0}, {0, 4.0}, {0, 4.0}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const auto sheet = std::next(sheets.Begin(), steps[i].first);
    NewNest kept;
    std::int32_t kept_free = -1;
    ASSERT_TRUE(cache.Rasterise(kept, steps[i].second, sheets, sheet, kept_free));
    // Whatever the raster held before is replaced.
    kept.Bitmap[0] ^= 1u;
    ASSERT_TRUE(cache.Rasterise(kept, steps[i].second, sheets, sheet, kept_free));
    NewNest fresh;
    ASSERT_TRUE(fresh.Rasterise(steps[i].second, sheets, sheet, kSheetRasterKind, 0, 1));
    std::int32_t occupied = 0;
    std::int32_t fresh_free = 0;
    fresh.CountBitmapCells(occupied, fresh_free);
    same(kept, fresh, kept_free, fresh_free);
  }
  NewNest none;
  std::int32_t free_cells = 0;
  EXPECT_FALSE(cache.Rasterise(none, 6.0, sheets, sheets.End(), free_cells));
  EXPECT_TRUE(none.Empty());
}

TEST(StampRasterCache, KeepsNoMoreThanItsCountAndItsBytesBeyondTheNewest) {
  RasterTestState state(3.0);
  const double spacing = state.run.Params.Spacing;
  VykresSet parts =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 137.3, 41.9)}),
                              fixtures::StreamOfPaths({fixtures::Circle(50, 50, 33.3)}),
                              fixtures::StreamOfPaths({fixtures::LShape(0, 0, 90.25, 60.5, 25)})});
  struct Case {
    std::size_t capacity;
    std::size_t byte_limit;
    std::size_t hits;  // of the calls for parts 0 1 2 0 1 2 2
  };
  const Case cases[] = {{8, SIZE_MAX, 4}, {2, SIZE_MAX, 1}, {8, 1, 1}, {0, SIZE_MAX, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " rasters, " << c.byte_limit << " bytes");
    StampRasterCache cache(c.capacity, c.byte_limit);
    for (const int i : {0, 1, 2, 0, 1, 2, 2}) {
      const auto part = std::next(parts.Begin(), i);
      const NewNest* kept = cache.Get(spacing, parts, part, 1);
      if (c.capacity == 0) {
        EXPECT_EQ(kept, nullptr);
        continue;
      }
      NewNest fresh;
      ASSERT_TRUE(fresh.RasteriseForStamp(spacing, parts, part, 1));
      ASSERT_NE(kept, nullptr);
      ASSERT_EQ(PlanePicture(*kept, 0), PlanePicture(fresh, 0));
    }
    EXPECT_EQ(cache.Hits(), c.hits);
  }
}
