#include "raster/gap_fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "contour/element_list.h"
#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/fill_scene.h"
#include "fixtures/placement_check.h"
#include "raster/patterns.h"

namespace {

using fixtures::FillScene;
using fixtures::Path;

Path Outside(Path p) {
  p.side = 1;
  return p;
}

// A 400 x 300 sheet with a placed block leaving a free strip: along the left side (a column of
// pairs) or along the bottom (a row of pairs).
void StripScene(NestRun& run, FillScene& scene, bool column) {
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 400, 300)));
  if (column) {
    scene.PlaceBlock(80, 6, 314, 288);
  } else {
    scene.PlaceBlock(6, 80, 388, 214);
  }
  ASSERT_TRUE(scene.FindRegions());
  ASSERT_EQ(run.FreeRegionList.size(), 1u);
  ASSERT_EQ(run.FreeRegionList.back().Status, RegionStatus::kHasRemnant);
}

struct Snapshot {
  std::size_t plan = 0;
  std::vector<std::uint32_t> bits;
  DataSmycky region;
};

Snapshot Take(NestRun& run) {
  return Snapshot{run.ResultSet.Count(), fixtures::BitmapWords(run.SheetRaster),
                  run.FreeRegionList.back()};
}

void ExpectUnchanged(NestRun& run, const Snapshot& s) {
  EXPECT_EQ(run.ResultSet.Count(), s.plan);
  EXPECT_EQ(fixtures::BitmapWords(run.SheetRaster), s.bits);
}

TEST(FillRegionGap, GuardsChangeNothing) {
  struct Case {
    const char* name;
    bool empty_plan;
    RegionStatus status;
    bool centre_occupied;
  };
  for (const Case& c : {Case{"nothing placed yet", true, RegionStatus::kHasRemnant, false},
                        Case{"region examined", false, RegionStatus::kExamined, false},
                        Case{"remnant centre occupied", false, RegionStatus::kHasRemnant, true}}) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    StripScene(run, scene, true);
    ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 10, 5);
    DataSmycky& region = run.FreeRegionList.back();
    region.Status = c.status;
    if (c.empty_plan) run.ResultSet.Reset();
    if (c.centre_occupied) {
      run.SheetRaster.SetBit((region.RemnantX0 + region.RemnantX1) / 2,
                             (region.RemnantY0 + region.RemnantY1) / 2);
    }
    const Snapshot before = Take(run);
    EXPECT_FALSE(FillRegionGap(run.Raster, region));
    ExpectUnchanged(run, before);
    EXPECT_EQ(region.Status, c.status);
    EXPECT_EQ(kind.Hotovo, 0);
  }
}

TEST(FillRegionGap, RemnantWideAgainstThePartIsNoGap) {
  FillScene scene;
  NestRun& run = scene.run;
  StripScene(run, scene, true);
  scene.AddKind({Outside(fixtures::Rectangle(0, 0, 12, 10))}, 10, 3);
  const Snapshot before = Take(run);
  EXPECT_FALSE(FillRegionGap(run.Raster, run.FreeRegionList.back()));
  ExpectUnchanged(run, before);
  EXPECT_EQ(run.FreeRegionList.back().Status, RegionStatus::kHasRemnant);
}

// A 60 x 40 rectangle whose drawing starts 20 left of and 50 above its corner: a lead-in from
// outside, so the box of the drawing's moves is larger than the box of what is cut.
std::vector<std::uint8_t> RectangleWithLeadIn() {
  const std::vector<std::uint8_t> cut =
      fixtures::StreamOfPaths({Outside(fixtures::Rectangle(0, 0, 60, 40))});
  fixtures::StreamWriter w;
  w.Head(-20, 50).Code(5).Line(20, -50).Code(6);
  std::vector<std::uint8_t> stream = w.bytes();
  const std::size_t head = fixtures::StreamWriter().Head(0, 0).bytes().size();
  stream.insert(stream.end(), cut.begin() + static_cast<std::ptrdiff_t>(head), cut.end());
  return stream;
}

TEST(FillRegionGap, RowsInEveryCornerKeepTheSpacingAndTheirRaster) {
  struct Shape {
    const char* name;
    std::vector<Path> part;
    std::int32_t symmetry;
    std::vector<int> corners;
    std::vector<std::uint8_t> stream;  // used instead of the contours when not empty
  };
  const std::vector<Shape> shapes = {
      {"rectangle", {Outside(fixtures::Rectangle(0, 0, 60, 40))}, 3, {1, 2, 3, 4}, {}},
      {"L shape", {Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 5, {1, 2, 3, 4}, {}},
      {"circle", {Outside(fixtures::Circle(0, 0, 20))}, 1, {2, 4}, {}},
      {"with a hole",
       {Outside(fixtures::RectangleClockwise(10, 10, 20, 15)),
        Outside(fixtures::LShape(0, 0, 60, 40, 15))},
       5,
       {1, 3},
       {}},
      // The row is placed by what is cut: placed by the lead-in's box, the pieces would lie beside
      // their own raster by its length.
      {"rectangle with a lead-in", {}, 3, {1, 2, 3, 4}, RectangleWithLeadIn()},
  };
  for (const bool column : {true, false}) {
    for (const Shape& shape : shapes) {
      for (const int corner : shape.corners) {
        SCOPED_TRACE(std::string(shape.name) + (column ? " column" : " row") + " corner " +
                     std::to_string(corner));
        FillScene scene;
        NestRun& run = scene.run;
        StripScene(run, scene, column);
        ParaNest& kind = shape.stream.empty()
                             ? scene.AddKind(shape.part, 40, shape.symmetry)
                             : scene.AddKindOfStream(shape.stream, 40, shape.symmetry);
        DataSmycky& region = run.FreeRegionList.back();
        region.Corner = corner;
        const Snapshot before = Take(run);
        ASSERT_TRUE(FillRegionGap(run.Raster, region));
        EXPECT_EQ(region.Status, RegionStatus::kNotExamined);
        const int added = static_cast<int>(run.ResultSet.Count() - before.plan);
        EXPECT_GE(added, 2);
        EXPECT_EQ(kind.Hotovo, added);
        EXPECT_EQ(fixtures::PlanPieces(run.ResultSet), added + 1);
        std::string worst;
        EXPECT_GE(fixtures::SmallestGap(run.ResultSet, &worst), run.Params.Spacing - 0.01) << worst;
        // Within half a cell of the spacing from the sheet edge: the row's raster is its drawing
        // rounded to whole cells.
        EXPECT_TRUE(fixtures::PlanInside(run.ResultSet, run.Params.Spacing, run.Params.Spacing,
                                         400.0 - run.Params.Spacing, 300.0 - run.Params.Spacing,
                                         0.5));

        // The raster: nothing cleared, everything new inside the remnant, and every corner of
        // every new piece's outline on an occupied cell.
        EXPECT_TRUE(fixtures::KeepsEveryBit(before.bits, fixtures::BitmapWords(run.SheetRaster)));
        EXPECT_TRUE(fixtures::NewBitsWithin(
            run.SheetRaster, before.bits, before.region.RemnantX0 + 1, before.region.RemnantY0 + 1,
            before.region.RemnantX1 - 1, before.region.RemnantY1 - 1));
        const std::vector<fixtures::PlacedPiece> pieces = fixtures::PiecesOf(run.ResultSet);
        int off_raster = 0;
        for (std::size_t i = before.plan; i < pieces.size(); ++i) {
          for (const auto& [x, y] : pieces[i].outline) {
            if (run.SheetRaster.TestCell(RoundToInt(x), RoundToInt(300.0 - y)) == 0u) ++off_raster;
          }
        }
        EXPECT_EQ(off_raster, 0);
      }
    }
  }
}

// The row's raster is laid over cells already taken: they stay taken, and the sheet ends as the
// same row leaves it on free cells.
TEST(FillRegionGap, RowOverTakenCellsKeepsThem) {
  for (const bool column : {true, false}) {
    SCOPED_TRACE(column ? "column" : "row");
    FillScene free_scene;
    StripScene(free_scene.run, free_scene, column);
    free_scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 40, 5);
    const std::vector<std::uint32_t> start = fixtures::BitmapWords(free_scene.run.SheetRaster);
    ASSERT_TRUE(FillRegionGap(free_scene.run.Raster, free_scene.run.FreeRegionList.back()));
    const NewNest& filled = free_scene.run.SheetRaster;
    const std::vector<std::uint32_t> expected = fixtures::BitmapWords(filled);

    // Every cell the row took on free cells, except the remnant's centre, taken beforehand.
    FillScene scene;
    NestRun& run = scene.run;
    StripScene(run, scene, column);
    scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 40, 5);
    DataSmycky& region = run.FreeRegionList.back();
    const std::int32_t cx = (region.RemnantX0 + region.RemnantX1) / 2;
    const std::int32_t cy = (region.RemnantY0 + region.RemnantY1) / 2;
    int taken = 0;
    for (std::int32_t y = 0; y < filled.BY; ++y) {
      for (std::int32_t x = 0; x < filled.BX; ++x) {
        const std::size_t w = filled.WordIndex(x, y);
        const bool added = (expected[w] & ~start[w] & NewNest::CellMask(x)) != 0;
        if (!added || (x == cx && y == cy)) continue;
        run.SheetRaster.SetBit(x, y);
        ++taken;
      }
    }
    ASSERT_GT(taken, 0);
    ASSERT_TRUE(FillRegionGap(run.Raster, region));
    EXPECT_EQ(fixtures::BitmapWords(run.SheetRaster), expected);
  }
}

// Bottom strips of every width a row of pairs leaves over a different part of a pitch at: the
// row ends where its remnant ends, so its last piece keeps the spacing from the sheet's edge.
TEST(FillRegionGap, RowsEndWithinTheRemnantAtEveryWidth) {
  struct Shape {
    const char* name;
    Path outline;
    std::int32_t symmetry;
  };
  const std::vector<Shape> shapes = {{"rectangle", fixtures::Rectangle(0, 0, 60, 40), 3},
                                     {"L shape", fixtures::LShape(0, 0, 60, 40, 15), 5}};
  // A row runs past its remnant's end over about five widths in a row, every 20 to 45 units.
  constexpr int kWidthStep = 5;
  int filled = 0;
  for (int width = 300; width <= 460; width += kWidthStep) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " on a sheet " + std::to_string(width) + " wide");
      FillScene scene;
      NestRun& run = scene.run;
      ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, width, 300)));
      scene.PlaceBlock(6, 80, width - 12, 214);
      ASSERT_TRUE(scene.FindRegions());
      ASSERT_EQ(run.FreeRegionList.size(), 1u);
      scene.AddKind({Outside(shape.outline)}, 40, shape.symmetry);
      if (!FillRegionGap(run.Raster, run.FreeRegionList.back())) continue;
      ++filled;
      const double spacing = run.Params.Spacing;
      EXPECT_TRUE(fixtures::PlanInside(run.ResultSet, spacing, spacing, width - spacing,
                                       300.0 - spacing, 0.5));
    }
  }
  EXPECT_GT(filled, 0);
}

// Parts thinner than the spacing: the partner slid against the part lies wholly inside the band
// of the part's edge, where the band test alone sees no crossing. The row must still keep the
// pieces the spacing apart.
TEST(FillRegionGap, PartsThinnerThanTheSpacingStayApart) {
  const std::vector<std::pair<const char*, Path>> parts = {
      {"strip 40 x 2", fixtures::Rectangle(0, 0, 40, 2)},
      {"flat triangle", fixtures::Polygon({{0, 0}, {40, 0}, {6, 4}})},
      {"wedge", fixtures::Polygon({{0, 0}, {50, 0}, {50, 5}})},
      {"square 4", fixtures::Rectangle(0, 0, 4, 4)},
      {"rectangle 3 x 1", fixtures::Rectangle(0, 0, 3, 1)},
      {"square 1", fixtures::Rectangle(0, 0, 1, 1)},
  };
  int filled = 0;
  for (const double strip : {18.0, 22.0, 26.0}) {
    for (const auto& [name, outline] : parts) {
      SCOPED_TRACE(std::string(name) + " in a strip " + std::to_string(strip));
      FillScene scene;
      NestRun& run = scene.run;
      ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 400, 300)));
      scene.PlaceBlock(strip, 6, 394 - strip, 288);
      ASSERT_TRUE(scene.FindRegions());
      ASSERT_EQ(run.FreeRegionList.size(), 1u);
      ParaNest& kind = scene.AddKind({Outside(outline)}, 40, 5);
      const Snapshot before = Take(run);
      if (!FillRegionGap(run.Raster, run.FreeRegionList.back())) continue;
      ++filled;
      const int added = static_cast<int>(run.ResultSet.Count() - before.plan);
      EXPECT_EQ(kind.Hotovo, added);
      std::string worst;
      EXPECT_GE(fixtures::SmallestGap(run.ResultSet, &worst), run.Params.Spacing - 0.01) << worst;
    }
  }
  EXPECT_GT(filled, 0);
}

// A plan lists at most so many drawings: a row of more pieces than it can still take is not laid
// (the parts go on to single placements or the next sheet), and one that fits the room is.
TEST(FillRegionGap, ARowIsLaidOnlyWhenThePlanCanListAllItsPieces) {
  FillScene full;
  StripScene(full.run, full, true);
  full.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 40, 5);
  ASSERT_TRUE(FillRegionGap(full.run.Raster, full.run.FreeRegionList.back()));
  const std::size_t pieces = full.run.ResultSet.Count() - 1;
  ASSERT_GE(pieces, 3u);

  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "room for the row" : "one drawing short");
    FillScene scene;
    NestRun& run = scene.run;
    StripScene(run, scene, true);
    ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 40, 5);
    run.MostPlanDrawings = run.ResultSet.Count() + pieces - (room ? 0 : 1);
    const Snapshot before = Take(run);
    EXPECT_EQ(FillRegionGap(run.Raster, run.FreeRegionList.back()), room);
    if (room) {
      EXPECT_EQ(run.ResultSet.Count(), run.MostPlanDrawings);
      EXPECT_EQ(kind.Hotovo, static_cast<std::int32_t>(pieces));
    } else {
      ExpectUnchanged(run, before);
      EXPECT_EQ(kind.Hotovo, 0);
    }
  }
}

TEST(FillRegionGap, OneCopyLeftGivesOnePiece) {
  FillScene scene;
  NestRun& run = scene.run;
  StripScene(run, scene, true);
  ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 10, 5);
  kind.Hotovo = 9;
  ASSERT_TRUE(FillRegionGap(run.Raster, run.FreeRegionList.back()));
  EXPECT_EQ(run.ResultSet.Count(), 2u);
  EXPECT_EQ(kind.Hotovo, 10);
}

TEST(FillRegionGap, MirrorOnlyPartsKeepTheirOrientation) {
  FillScene scene;
  NestRun& run = scene.run;
  StripScene(run, scene, false);
  ParaNest& kind =
      scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 20, 5, kRotateMirrorOnly);
  ASSERT_TRUE(FillRegionGap(run.Raster, run.FreeRegionList.back()));
  ElementList original;
  kind.Drawing.DecodeToElements(kind.Drawing.Begin(), kind.Drawing.Begin(), original);
  ASSERT_GE(run.ResultSet.Count(), 3u);
  for (auto it = std::next(run.ResultSet.Begin()); it != run.ResultSet.End(); ++it) {
    ElementList piece;
    run.ResultSet.DecodeToElements(it, it, piece);
    ASSERT_EQ(piece.Elements.size(), original.Elements.size());
    auto a = original.Elements.begin();
    for (const Element& e : piece.Elements) {
      EXPECT_NEAR(e.d.dx, a->d.dx, 1e-9);
      EXPECT_NEAR(e.d.dy, a->d.dy, 1e-9);
      ++a;
    }
  }
}

TEST(FillRegionGap, FailedSearchMarksRegionAndLastTryKinds) {
  FillScene scene;
  NestRun& run = scene.run;
  StripScene(run, scene, true);
  // Too long for the strip's 74 cells across, so no pair fits; the first kind had its last try.
  ParaNest& first = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 70, 69))}, 10, 3);
  first.GapFillState = GapFillStage::kLastTry;
  ParaNest& second = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 70, 69))}, 10, 3);
  second.GapFillState = GapFillStage::kLastTry;
  const Snapshot before = Take(run);
  EXPECT_FALSE(FillRegionGap(run.Raster, run.FreeRegionList.back()));
  ExpectUnchanged(run, before);
  EXPECT_EQ(run.FreeRegionList.back().Status, RegionStatus::kExamined);
  EXPECT_EQ(first.GapFillState, GapFillStage::kExhausted);
}

TEST(FillRegionGap, ExhaustedKindsAreSkipped) {
  FillScene scene;
  NestRun& run = scene.run;
  StripScene(run, scene, true);
  ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 10, 5);
  kind.GapFillState = GapFillStage::kExhausted;
  EXPECT_FALSE(FillRegionGap(run.Raster, run.FreeRegionList.back()));
  EXPECT_EQ(kind.Hotovo, 0);
  EXPECT_EQ(run.FreeRegionList.back().Status, RegionStatus::kExamined);
}

TEST(FillRectangleWithPairs, RatesTheRowAndPlacesPiecesRelativeToEachOther) {
  FillScene scene;
  NestRun& run = scene.run;
  StripScene(run, scene, false);
  ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 7, 5);
  VykresSet combined;
  VykresSet pieces;
  const double density = FillRectangleWithPairs(run.Raster, kind, combined, pieces);
  EXPECT_GT(density, 0.0);
  EXPECT_EQ(combined.Count(), 1u);
  EXPECT_EQ(pieces.Count(), 7u);  // the row is long enough for every copy left
  EXPECT_GE(fixtures::SmallestGap(pieces), run.Params.Spacing - 0.01);
  EXPECT_EQ(kind.Hotovo, 0);  // the counts change only when a row is placed
  // Without copies left there is no row.
  kind.Hotovo = 7;
  EXPECT_EQ(FillRectangleWithPairs(run.Raster, kind, combined, pieces), 0.0);
  EXPECT_TRUE(pieces.Drawings.empty());
}

// Flat L shapes whose turned partner meets the part's leg only after sliding past the part's own
// position: the row starts with the part, and its length stays within the remnant.
TEST(FillRectangleWithPairs, PartnerNeverSlidesPastThePart) {
  for (const double leg : {8.0, 16.0}) {
    SCOPED_TRACE("leg " + std::to_string(leg));
    FillScene scene;
    NestRun& run = scene.run;
    StripScene(run, scene, false);
    ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 120, 40, leg))}, 40, 5);
    VykresSet combined;
    VykresSet pieces;
    ASSERT_GT(FillRectangleWithPairs(run.Raster, kind, combined, pieces), 0.0);
    ASSERT_GE(pieces.Count(), 2u);
    GeometryBox first;
    GeometryBox all;
    ASSERT_TRUE(DrawingsGeometryBox(pieces, pieces.Begin(), pieces.Begin(), first));
    ASSERT_TRUE(SetGeometryBox(pieces, all));
    EXPECT_NEAR(all.xmin, first.xmin, 1e-6);
    const DataSmycky& region = run.FreeRegionList.back();
    EXPECT_LE(all.Width(), (region.RemnantX1 - region.RemnantX0 - 2) / run.SheetRaster.Scale);
  }
}

}  // namespace
