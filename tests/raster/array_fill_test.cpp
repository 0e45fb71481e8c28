#include "raster/array_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "contour/element_list.h"
#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/fill_scene.h"
#include "fixtures/placement_check.h"
#include "fixtures/plan_check.h"
#include "geometry/metrics.h"
#include "raster/patterns.h"

namespace {

using fixtures::FillScene;
using fixtures::Path;

Path Outside(Path p) {
  p.side = 1;
  return p;
}

Path Hole(Path p) {
  p.side = 1;
  return p;
}

bool Fill(NestRun& run, FillScene& scene) {
  return run.SheetRaster.FillSheetWithArray(run.Raster, run.FreeRegionList.back(), scene.Sheet());
}

// The checks every successful fill must pass: pieces apart by the spacing, on the sheet within
// the edge distance, counted, and stamped where the drawings are without clearing a bit.
void ExpectSoundFill(NestRun& run, const FillScene& scene, const ParaNest& kind, int hotovo_before,
                     const std::vector<std::uint32_t>& before, double min_gap) {
  const double e = run.Params.EdgeDistance;
  std::string worst;
  EXPECT_GE(fixtures::SmallestGap(run.ResultSet, &worst), min_gap) << worst;
  EXPECT_TRUE(fixtures::PlanInside(run.ResultSet, e, e, scene.sheet_width - e,
                                   scene.sheet_height - e, 1e-6));
  EXPECT_EQ(kind.Hotovo - hotovo_before, fixtures::PlanPieces(run.ResultSet));
  EXPECT_LE(kind.Hotovo, kind.Vyrobit);
  const auto after = fixtures::BitmapWords(run.SheetRaster);
  EXPECT_TRUE(fixtures::KeepsEveryBit(before, after));
  // New bits lie within the spacing margin around the drawings, and the drawings' own cells
  // are occupied.
  GeometryBox box;
  ASSERT_TRUE(SetGeometryBox(run.ResultSet, box));
  const double z = run.SheetRaster.Scale;
  const std::int32_t margin = RasterBorderCells + 1;
  EXPECT_TRUE(fixtures::NewBitsWithin(
      run.SheetRaster, before, static_cast<std::int32_t>(std::floor(box.xmin * z)) - margin,
      static_cast<std::int32_t>(std::floor((scene.sheet_height - box.ymax) * z)) - margin,
      static_cast<std::int32_t>(std::ceil(box.xmax * z)) + margin,
      static_cast<std::int32_t>(std::ceil((scene.sheet_height - box.ymin) * z)) + margin));
  for (auto it = run.ResultSet.Begin(); it != run.ResultSet.End(); ++it) {
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(run.ResultSet.GetStartPoint(it, x, y));
    EXPECT_NE(run.SheetRaster.TestCell(RoundToInt(x * z), RoundToInt((scene.sheet_height - y) * z)),
              0u);
  }
}

// A w x h rectangle turned counter-clockwise by degrees about its lower left corner, moved so
// that its box starts at (0, 0).
Path TurnedRectangle(double w, double h, double degrees) {
  const double t = degrees * std::acos(-1.0) / 180.0;
  const double c = std::cos(t);
  const double s = std::sin(t);
  std::vector<std::pair<double, double>> corners;
  for (const auto& [x, y] :
       {std::pair{0.0, 0.0}, std::pair{w, 0.0}, std::pair{w, h}, std::pair{0.0, h}}) {
    corners.emplace_back(x * c - y * s + h * s, x * s + y * c);
  }
  return fixtures::Polygon(corners);
}

TEST(FillSheetWithArray, GuardsLeaveEverythingUnchanged) {
  struct Case {
    const char* name;
    double rotation_step;
    bool placed_before;
    Path sheet;
  };
  const std::vector<Case> cases = {
      {"negative rotation step", -1.0, false, fixtures::Rectangle(0, 0, 600, 400)},
      {"plan not empty", 90.0, true, fixtures::Rectangle(0, 0, 600, 400)},
      {"sheet not a rectangle", 90.0, false, fixtures::LShape(0, 0, 600, 400, 300)},
      {"sheet a parallelogram", 90.0, false,
       fixtures::Polygon({{0, 0}, {600, 0}, {700, 400}, {100, 400}})},
      {"sheet a rectangle at a turn", 90.0, false, TurnedRectangle(600, 400, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(c.sheet));
    ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 30, 5);
    run.Params.RotationStep = c.rotation_step;
    if (c.placed_before) scene.Place({fixtures::Rectangle(500, 300, 20, 20)});
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    const std::size_t plan = run.ResultSet.Count();
    EXPECT_FALSE(Fill(run, scene));
    EXPECT_EQ(run.ResultSet.Count(), plan);
    EXPECT_EQ(fixtures::BitmapWords(run.SheetRaster), before);
    EXPECT_EQ(kind.Hotovo, 0);
  }
}

TEST(FillSheetWithArray, PairPatternsOfLShapesAndPartsWithHoles) {
  struct Case {
    const char* name;
    std::vector<Path> part;
    std::int32_t symmetry;
    std::int8_t stopka;
    std::int32_t copies;
  };
  const std::vector<Case> cases = {
      {"L shape", {Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 5, 0, 40},
      {"L shape turns only", {Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 5, 2, 40},
      {"L shape fixed", {Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 5, 3, 40},
      {"triangle", {Outside(fixtures::Polygon({{0, 0}, {50, 0}, {10, 40}}))}, 5, 0, 25},
      {"L with a hole",
       {Hole(fixtures::RectangleClockwise(5, 5, 8, 20)),
        Outside(fixtures::LShape(0, 0, 60, 40, 15))},
       5,
       0,
       40},
      {"circle of two arcs", {Outside(fixtures::Circle(0, 0, 15))}, 1, 0, 30},
      {"few copies", {Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 5, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    ParaNest& kind = scene.AddKind(c.part, c.copies, c.symmetry, c.stopka);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    EXPECT_GE(run.ResultSet.Count(), 2u);
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
    if (c.copies == 5) {
      EXPECT_EQ(kind.Hotovo, 5);  // the surplus goes, the rest stays
    }
  }
}

// Parts thinner than the spacing: a copy slid against its neighbour lies wholly inside the band
// of the neighbour's edge, where the band test alone sees no crossing and reports the spacing
// kept. The pattern must still keep the pieces the spacing apart.
TEST(FillSheetWithArray, PartsThinnerThanTheSpacingStayApart) {
  struct Case {
    const char* name;
    Path outline;
    std::int32_t symmetry;
  };
  const std::vector<Case> cases = {
      {"strip 40 x 2", fixtures::Rectangle(0, 0, 40, 2), 3},
      {"strip 25 x 4.5", fixtures::Rectangle(0, 0, 25, 4.5), 3},
      {"flat triangle", fixtures::Polygon({{0, 0}, {30, 0}, {4, 3}}), 5},
      {"square 4", fixtures::Rectangle(0, 0, 4, 4), 2},
      {"square 1.5", fixtures::Rectangle(0, 0, 1.5, 1.5), 2},
      {"square 1", fixtures::Rectangle(0, 0, 1, 1), 2},
      {"rectangle 3 x 1", fixtures::Rectangle(0, 0, 3, 1), 3},
      // Half the spacing across: a partner slid against it and moved one spacing on lies within
      // the spacing of the base wherever it stands, over it too, and no edge crosses a band.
      {"pentagon 3",
       fixtures::Polygon(
           {{2.934, 1.944}, {1.521, 3.0}, {0.081, 1.983}, {0.6, 0.3}, {2.364, 0.273}}),
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 300, 200)));
    ParaNest& kind = scene.AddKind({Outside(c.outline)}, 40, c.symmetry);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
  }
}

TEST(FillSheetWithArray, PatternIsCachedAndReadBackFloatRounded) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 40, 5);
  Vykres& d = kind.Drawing.Drawings.front();
  ArrayPattern first;
  VykresSet array1;
  ComputeArrayPattern(run.Raster, d, first, &array1);
  ASSERT_NE(d.Header.Rok, 0);
  EXPECT_EQ(d.Header.Propal, 40);
  ArrayPattern second;
  VykresSet array2;
  ComputeArrayPattern(run.Raster, d, second, &array2);
  EXPECT_EQ(second.StepX1, static_cast<double>(static_cast<float>(first.StepX1)));
  EXPECT_EQ(second.StepX2, static_cast<double>(static_cast<float>(first.StepX2)));
  EXPECT_EQ(second.StepY1, static_cast<double>(static_cast<float>(first.StepY1)));
  EXPECT_EQ(second.PartnerTurn, first.PartnerTurn);
  EXPECT_EQ(array2.Count(), array1.Count());
  EXPECT_GE(array2.Count(), 2u);
  // A fill from the cache is as sound as the first one.
  const auto before = fixtures::BitmapWords(run.SheetRaster);
  ASSERT_TRUE(Fill(run, scene));
  ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
}

TEST(FillSheetWithArray, ArrayAtTheEdgeDistanceIsStampedWhereItsDrawingsAre) {
  for (const double edge : {0.0, 3.0, 6.0, 12.0}) {
    for (const bool grid : {false, true}) {
      SCOPED_TRACE(std::to_string(edge) + (grid ? " grid" : " pairs"));
      FillScene scene(6.0, edge);
      NestRun& run = scene.run;
      ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
      ParaNest& kind = grid ? scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 30, 3)
                            : scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 30, 5);
      const auto before = fixtures::BitmapWords(run.SheetRaster);
      ASSERT_TRUE(Fill(run, scene));
      ExpectSoundFill(run, scene, kind, 0, before,
                      grid ? run.Params.Spacing - 1e-6 : run.Params.Spacing - 0.01);
    }
  }
}

// Repeats that fit the sheet only to within a hundredth of a repeat (here six columns of discs
// need 596 units across a sheet of 595.5) are not laid: the last would stand past the edge
// distance, off the sheet.
TEST(FillSheetWithArray, RepeatsThatNearlyFitAreLeftOut) {
  FillScene scene(6.0, 1.0);
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 595.5, 300)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Circle(0, 0, 47))}, 40, 1);
  const auto before = fixtures::BitmapWords(run.SheetRaster);
  ASSERT_TRUE(Fill(run, scene));
  ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
}

TEST(FillSheetWithArray, GridRepeatsNeverMakeMoreThanOrdered) {
  struct Case {
    std::int32_t copies;
    std::int32_t placed;
  };
  // A 20 x 10 part gives 8 x 8 blocks of 64; the sheet takes several blocks.
  for (const Case c : {Case{200, 0}, Case{100, 0}, Case{90, 20}, Case{64, 0}}) {
    SCOPED_TRACE(std::to_string(c.copies) + " " + std::to_string(c.placed));
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 1000, 300)));
    ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 20, 10))}, c.copies, 3);
    kind.Hotovo = c.placed;
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    ExpectSoundFill(run, scene, kind, c.placed, before, run.Params.Spacing - 1e-6);
    for (const Vykres& d : run.ResultSet.Drawings) {
      EXPECT_EQ(d.Header.Plus, kGridBlockMark);
      EXPECT_GE(d.Header.Kusu, 2);
    }
    if (c.copies == 200) {
      EXPECT_GE(run.ResultSet.Count(), 2u);  // more than one block
    }
  }
}

TEST(FillSheetWithArray, CircleLayoutOfSevenOnAThreeTwoThreeSheet) {
  FillScene scene;
  NestRun& run = scene.run;
  // Circles of radius 10 at spacing 6 repeat every 26; a 90 x 90 sheet takes 3 + 2 + 3.
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 90, 90)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::FullCircle(0, 0, 10))}, 7, 1);
  const auto before = fixtures::BitmapWords(run.SheetRaster);
  ASSERT_TRUE(Fill(run, scene));
  ASSERT_EQ(run.ResultSet.Count(), 7u);
  ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
  // Rows from the bottom: the right-most circle of the lowest full row is the one taken away.
  std::map<long, std::vector<double>> rows;
  for (const auto& piece : fixtures::PiecesOf(run.ResultSet)) {
    rows[std::lround((piece.ymin + piece.ymax) / 2.0)].push_back((piece.xmin + piece.xmax) / 2.0);
  }
  ASSERT_EQ(rows.size(), 3u);
  auto it = rows.begin();
  const auto& bottom = (it++)->second;
  const auto& middle = (it++)->second;
  const auto& top = it->second;
  EXPECT_EQ(bottom.size(), 2u);
  EXPECT_EQ(middle.size(), 2u);
  EXPECT_EQ(top.size(), 3u);
  EXPECT_LT(*std::max_element(bottom.begin(), bottom.end()),
            *std::max_element(top.begin(), top.end()) - 1.0);
}

// A one-arc circle, clockwise for a hole.
Path OneArcCircle(double cx, double cy, double r, int type) {
  return Path{cx - r, cy, {{type, 0, 0, r, 0}}};
}

// Rings and discs are laid by their outline, the last contour: a round hole drawn first is no
// measure of the pitch, and an outline that runs past its start is the circle it closes.
TEST(FillSheetWithArray, RingsAndDiscsAreLaidByTheirClosedOutline) {
  using fixtures::RunPastStart;
  struct Case {
    const char* name;
    std::vector<Path> part;
  };
  const std::vector<Case> cases = {
      {"ring with a one-arc hole",
       {Hole(OneArcCircle(0, 0, 8, -1)), Outside(fixtures::FullCircle(0, 0, 20))}},
      {"ring of one-arc circles, outline 1 radian past its start",
       {Hole(OneArcCircle(0, 0, 8, -1)),
        Outside(RunPastStart(fixtures::FullCircle(0, 0, 20), 1.0))}},
      {"ring of half arcs, outline 1 radian past its start",
       {Hole(fixtures::CircleClockwise(0, 0, 8)),
        Outside(RunPastStart(fixtures::Circle(0, 0, 20), 1.0))}},
      {"disc 0.3 radian past its start",
       {Outside(RunPastStart(fixtures::FullCircle(0, 0, 15), 0.3))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    ParaNest& kind = scene.AddKind(c.part, 30, 1);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    EXPECT_GE(run.ResultSet.Count(), 2u);
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
  }
}

// The fill tries the array as found and turned by 90 degrees and keeps the layout of more pieces,
// the unturned one on a tie. The 90 degree layout is tried for parts of class 4 and 5 and for
// grid blocks, never for a pair pattern of a point-symmetric part (class 2 or 3) nor for a part
// that may not turn (Stopka 1 or 3). On a 600 x 270 sheet the row of 13 interlocked 60 x 40 L
// shapes, five rows deep, holds 65; stood upright, 6 high in 12 columns, 72. Mirror-only and
// fixed parts pair without the half turn, in columns of 5: nine of them hold 45, where the
// column laid on its side would hold four rows of 12. A grid block of 40 x 20 parts fits a
// 200 x 600 sheet once unturned (32 pieces) and three times upright (96): every repeat counts.
TEST(FillSheetWithArray, KeepsTheTurnOfMorePiecesAmongTheAnglesTheKindMayTake) {
  struct Case {
    const char* name;
    double sheet_w;
    double sheet_h;
    Path part;
    std::int32_t symmetry;
    std::int8_t stopka;
    int pieces;
    bool wide;  // every piece (a block for a grid) wider than tall
  };
  const Path l = fixtures::LShape(0, 0, 60, 40, 15);
  const Path bar = fixtures::Rectangle(0, 0, 40, 20);
  const std::vector<Case> cases = {
      {"class 5 stands the rows upright", 600, 270, l, 5, 0, 72, false},
      {"class 4 likewise", 600, 270, l, 4, 0, 72, false},
      {"turns only", 600, 270, l, 5, 2, 72, false},
      {"mirror only keeps the angle", 600, 270, l, 5, 1, 45, true},
      {"fixed keeps the angle", 600, 270, l, 5, 3, 45, true},
      {"pair pattern of class 3 is not turned", 600, 270, l, 3, 0, 65, true},
      {"pair pattern of class 2 is not turned", 600, 270, l, 2, 0, 65, true},
      {"as many pieces both ways keeps the angle", 600, 600, l, 5, 0, 156, true},
      {"grid block of class 3 stands upright", 200, 600, bar, 3, 0, 96, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, c.sheet_w, c.sheet_h)));
    ParaNest& kind = scene.AddKind({Outside(c.part)}, 400, c.symmetry, c.stopka);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    EXPECT_EQ(fixtures::PlanPieces(run.ResultSet), c.pieces);
    for (const auto& piece : fixtures::PiecesOf(run.ResultSet)) {
      EXPECT_EQ(piece.xmax - piece.xmin > piece.ymax - piece.ymin, c.wide);
    }
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
  }
}

// The boxes of the contours of a drawing of the plan that are no wider and no taller than limit
// (the holes of a block, not its cut path).
std::vector<GeometryBox> SmallContourBoxes(const VykresSet& plan, VykresSet::ConstIterator d,
                                           double limit) {
  ElementList list;
  plan.DecodeToElements(d, d, list);
  std::vector<GeometryBox> boxes;
  bool open = false;
  GeometryBox box;
  auto close = [&]() {
    if (open && box.Width() <= limit && box.Height() <= limit) boxes.push_back(box);
    open = false;
  };
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) {
      close();
      continue;
    }
    for (const auto& [x, y] : {std::pair{e.x, e.y}, std::pair{e.x + e.d.dx, e.y + e.d.dy}}) {
      if (!open) box = GeometryBox{x, y, x, y};
      open = true;
      box.xmin = std::min(box.xmin, x);
      box.ymin = std::min(box.ymin, y);
      box.xmax = std::max(box.xmax, x);
      box.ymax = std::max(box.ymax, y);
    }
  }
  close();
  return boxes;
}

// The cut path of a grid block runs its copies' longer side along x. The copies of a part whose
// rotation mode forbids a turn must still stand as drawn: an upright part stays upright in its
// block (its upright slot hole too), at every rotation step, and the block keeps to the sheet.
TEST(FillSheetWithArray, GridBlocksOfPartsThatMayNotTurnStandAsDrawn) {
  struct Case {
    const char* name;
    std::int8_t stopka;
    bool upright;
    double step;
  };
  const std::vector<Case> cases = {
      {"fixed, upright", 3, true, 90.0},       {"fixed, upright, step 15", 3, true, 15.0},
      {"mirror only, upright", 1, true, 45.0}, {"fixed, lying", 3, false, 90.0},
      {"mirror only, lying", 1, false, 90.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    NestRun& run = scene.run;
    run.Params.RotationStep = c.step;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 1000, 600)));
    const Path outline =
        c.upright ? fixtures::Rectangle(0, 0, 20, 40) : fixtures::Rectangle(0, 0, 40, 20);
    const Path slot = c.upright ? fixtures::RectangleClockwise(4, 4, 4, 12)
                                : fixtures::RectangleClockwise(4, 4, 12, 4);
    ParaNest& kind = scene.AddKind({Hole(slot), Outside(outline)}, 30, 5, c.stopka);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 1e-6);
    int slots = 0;
    for (auto d = run.ResultSet.Drawings.cbegin(); d != run.ResultSet.Drawings.cend(); ++d) {
      ASSERT_EQ(d->Header.Plus, kGridBlockMark);
      for (const GeometryBox& hole : SmallContourBoxes(run.ResultSet, d, 15.0)) {
        ++slots;
        EXPECT_EQ(hole.Height() > hole.Width(), c.upright);
      }
    }
    EXPECT_EQ(slots, fixtures::PlanPieces(run.ResultSet));
  }
}

// An array of a pair pattern is turned to run along +x, but never the array of a part that may
// not turn. A pattern read from the cache that runs toward -x would be turned by half a turn:
// each L would stand with its leg on the other side.
TEST(ComputeArrayPattern, ThePairArrayOfAPartThatMayNotTurnIsNeverTurned) {
  for (const std::int8_t stopka : {std::int8_t{1}, std::int8_t{3}}) {
    SCOPED_TRACE(int{stopka});
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    const Path l = fixtures::LShape(0, 0, 60, 40, 15);
    ParaNest& kind = scene.AddKind({Outside(l)}, 30, 5, stopka);
    Vykres& d = kind.Drawing.Drawings.front();
    d.Header.Rok = kPatternAlongX;
    const double steps[2] = {-70.0, -70.0};
    std::memcpy(d.Header.Jakost, steps, sizeof(steps));
    d.Header.Sila = 0.0f;
    ArrayPattern p;
    VykresSet array;
    ComputeArrayPattern(run.Raster, d, p, &array);
    ASSERT_EQ(p.StepX1, -70.0);
    ASSERT_GE(array.Count(), 2u);
    VykresSet drawn;
    drawn.Drawings.push_back(d);
    const fixtures::PlacedPiece as_drawn = fixtures::PiecesOf(drawn).front();
    for (const fixtures::PlacedPiece& piece : fixtures::PiecesOf(array)) {
      ASSERT_EQ(piece.outline.size(), as_drawn.outline.size());
      for (std::size_t i = 0; i < piece.outline.size(); ++i) {
        EXPECT_NEAR(piece.outline[i].first - piece.xmin, as_drawn.outline[i].first - as_drawn.xmin,
                    1e-6);
        EXPECT_NEAR(piece.outline[i].second - piece.ymin,
                    as_drawn.outline[i].second - as_drawn.ymin, 1e-6);
      }
    }
  }
}

TEST(FillSheetWithArray, RegionSmallerThanOnePartGivesFalse) {
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "pairs");
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    ParaNest& kind = grid ? scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 30, 3)
                          : scene.AddKind({Outside(fixtures::LShape(0, 0, 60, 40, 15))}, 30, 5);
    run.FreeRegionList.back().Cells = 10;
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    EXPECT_FALSE(Fill(run, scene));
    EXPECT_TRUE(run.ResultSet.Drawings.empty());
    EXPECT_EQ(fixtures::BitmapWords(run.SheetRaster), before);
    EXPECT_EQ(kind.Hotovo, 0);
  }
}

TEST(TrimArrayToRegion, GridTrimEndsWithAnEmptyArray) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 30, 3);
  Vykres& d = kind.Drawing.Drawings.front();
  ArrayPattern p;
  VykresSet array;
  ComputeArrayPattern(run.Raster, d, p, &array);
  ASSERT_EQ(p.PatternKind, kGridBlockPattern);
  ASSERT_EQ(array.Count(), 1u);
  // A column taken away brings the rows back, so the count may grow again, but the columns only
  // ever go down and the block never outgrows the copies left.
  int steps = 0;
  while (!array.Drawings.empty() && steps < 1000) {
    const std::int32_t cols = p.GridCols;
    const std::int32_t rows = p.GridRows;
    TrimArrayToRegion(run.Raster, p, array, d);
    EXPECT_TRUE(array.Drawings.empty() || p.GridCols < cols ||
                (p.GridCols == cols && p.GridRows < rows));
    EXPECT_LE(p.PatternCount, 30);
    if (!array.Drawings.empty()) {
      EXPECT_EQ(array.Drawings.front().Header.Kusu, p.PatternCount);
    }
    ++steps;
  }
  EXPECT_TRUE(array.Drawings.empty());
  EXPECT_EQ(p.PatternCount, 0);
  EXPECT_GE(p.GridCols, 0);
}

TEST(ComputeArrayPattern, CopiesLeftNeverExceedTheKindsNeed) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 30, 3);
  kind.Hotovo = 25;
  Vykres& d = kind.Drawing.Drawings.front();
  EXPECT_EQ(ArrayCopiesLeft(kind, d), 5);
  ArrayPattern p;
  VykresSet array;
  ComputeArrayPattern(run.Raster, d, p, &array);
  EXPECT_LE(p.PatternCount, 5);
  EXPECT_EQ(fixtures::PlanPieces(array), p.PatternCount);
  kind.Hotovo = 31;
  EXPECT_EQ(ArrayCopiesLeft(kind, d), 0);
}

// 30 ordered, 25 placed: the 40 x 20 block is laid out for the drawing's copies (8 x 8 limited,
// squared down to the copies) and trimmed row by row; at one row a column goes and the rows come
// back, so the five left end as one row of five, not as a square of four.
TEST(ComputeArrayPattern, GridBlockForTheDrawingsCopiesTrimmedToTheKindsNeed) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 20))}, 30, 3);
  kind.Hotovo = 25;
  Vykres& d = kind.Drawing.Drawings.front();
  ArrayPattern p;
  VykresSet array;
  ComputeArrayPattern(run.Raster, d, p, &array);
  EXPECT_EQ(p.PatternKind, kGridBlockPattern);
  EXPECT_EQ(p.GridCols, 5);
  EXPECT_EQ(p.GridRows, 1);
  EXPECT_EQ(p.PatternCount, 5);
  ASSERT_EQ(array.Count(), 1u);
  EXPECT_EQ(array.Drawings.front().Header.Kusu, 5);

  const auto before = fixtures::BitmapWords(run.SheetRaster);
  ASSERT_TRUE(Fill(run, scene));
  EXPECT_EQ(kind.Hotovo, 30);
  ASSERT_EQ(run.ResultSet.Count(), 1u);
  EXPECT_EQ(run.ResultSet.Drawings.front().Header.Kusu, 5);
  ExpectSoundFill(run, scene, kind, 25, before, run.Params.Spacing - 1e-6);
}

// A part cut round more than once is cut so on purpose: a grid block, which cuts the outline its
// pieces share once, would drop the further turns. Its copies are placed one by one, each cut as
// drawn; the same rectangle cut once, or run only a stretch past its start, still makes a block.
TEST(ComputeArrayPattern, APartCutRoundMoreThanOnceGetsNoGridBlock) {
  const Path once = fixtures::Rectangle(0, 0, 40, 20);
  Path thrice = once;
  for (int turn = 1; turn < 3; ++turn) {
    thrice.steps.insert(thrice.steps.end(), once.steps.begin(), once.steps.end());
  }
  Path past = once;
  past.steps.push_back(once.steps.front());
  past.steps.back().dx /= 2;
  struct Case {
    const char* name;
    Path outline;
    bool block;
  };
  for (const Case& c : {Case{"cut once", once, true}, Case{"run half a side past", past, true},
                        Case{"cut three times round", thrice, false}}) {
    SCOPED_TRACE(c.name);
    FillScene scene;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
    ParaNest& kind = scene.AddKind({Outside(c.outline)}, 30, 3);
    ArrayPattern p;
    VykresSet array;
    ComputeArrayPattern(scene.run.Raster, kind.Drawing.Drawings.front(), p, &array);
    EXPECT_EQ(!array.Drawings.empty() && p.PatternKind == kGridBlockPattern, c.block);
  }
}

// A right triangle 50 x 40 at spacing 6. Unchanged or mirrored, a partner slid against it stops
// a whole side away (pair boxes of 4000); turned by pi and slid down from above it closes the
// rectangle (pair box 2000), first found along +y. The spacing then lifts the partner until the
// parallel long sides are 6 apart: 6 / cos of their slope, 6 x 64.03 / 50 = 7.68, taken in steps
// of 0.1 from 6, so 7.7; the next base sits 6 above the partner's top (40 + 7.7 + 6 from the
// base), 46.0 beyond the partner.
TEST(ComputeArrayPattern, TrianglePairsWithItsHalfTurnAlongY) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 400)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Polygon({{0, 0}, {50, 0}, {0, 40}}))}, 30, 5);
  Vykres& d = kind.Drawing.Drawings.front();
  ArrayPattern p;
  VykresSet array;
  ComputeArrayPattern(run.Raster, d, p, &array);
  EXPECT_EQ(p.PartnerTurn, 1.0);
  EXPECT_EQ(p.StepX1, 0.0);
  EXPECT_EQ(p.StepX2, 0.0);
  EXPECT_NEAR(p.StepY1, 7.7, 0.05);
  EXPECT_NEAR(p.StepY2, 46.0, 0.15);
  EXPECT_EQ(d.Header.Rok, 2);
  EXPECT_GE(array.Count(), 2u);
}

}  // namespace

// Thin slanted strips are parallelograms, so they get a grid block, but their corners are under
// a degree: grown by half the spacing, those corners are cut away as fold-backs and no block
// path is made. The block is then left out and the copies are placed
// one by one: the strip's own outline laid in the path's stead would be one piece cut with the
// block's count booked.
TEST(ComputeArrayPattern, AGridWithoutABlockPathPlacesNothingAsABlock) {
  struct Strip {
    double slant;
    double height;
  };
  for (const Strip& strip : {Strip{200, 2}, Strip{400, 1}, Strip{1000, 5}}) {
    SCOPED_TRACE("slant " + std::to_string(strip.slant) + " height " +
                 std::to_string(strip.height));
    FillScene scene;
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 1500, 1000)));
    ParaNest& kind = scene.AddKind(
        {Outside(fixtures::Polygon(
            {{0, 0}, {40, 0}, {40 + strip.slant, strip.height}, {strip.slant, strip.height}}))},
        30, 3);
    kind.Hotovo = 25;
    ArrayPattern p;
    VykresSet array;
    ComputeArrayPattern(run.Raster, kind.Drawing.Drawings.front(), p, &array);
    EXPECT_EQ(p.PatternCount, 0);
    EXPECT_TRUE(array.Drawings.empty());
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    EXPECT_FALSE(Fill(run, scene));
    EXPECT_EQ(kind.Hotovo, 25);
    EXPECT_TRUE(run.ResultSet.Drawings.empty());
    EXPECT_EQ(fixtures::BitmapWords(run.SheetRaster), before);
  }
}

namespace {

// A grid block of an upright part that may not turn keeps its copies upright, so its columns run
// along the sheet's height and its rows along the width. On a narrow sheet with a wide edge zone
// the rows run out while the block is trimmed for the height; a column then goes and the rows
// come back, and the block must be trimmed for the width again before it is laid.
TEST(FillSheetWithArray, BlocksAreLaidOnlyWhereTheyFitTheSheetBothWays) {
  struct Case {
    const char* name;
    std::int8_t stopka;
    double step;
  };
  const std::vector<Case> cases = {
      {"fixed", 3, 90.0}, {"fixed, step 15", 3, 15.0}, {"mirror only", 1, 90.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScene scene(5.0, 60.0);
    NestRun& run = scene.run;
    run.Params.RotationStep = c.step;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 300, 940)));
    ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 30, 100))}, 100, 3, c.stopka);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 1e-6);
    for (const auto& piece : fixtures::PiecesOf(run.ResultSet)) {
      EXPECT_GT(piece.ymax - piece.ymin, piece.xmax - piece.xmin);
    }
  }
}

// The rows of a grid block are counted by the part's shorter side across the sheet's shorter
// side, then cut to the room within the edge distance; a row taken away after the last brings
// back that first count. A 40 x 10 bar on a 600 x 66 sheet at spacing and edge 6: (66 - 6) / 10
// = 6 rows at first, 4 of them fit between the edges (4 x 10 + 2 x 5 <= 66 - 12).
TEST(ComputeArrayPattern, GridRowsAreCountedByThePartsShorterSide) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 600, 66)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 40, 10))}, 100, 3);
  ArrayPattern p;
  VykresSet array;
  ComputeArrayPattern(run.Raster, kind.Drawing.Drawings.front(), p, &array);
  ASSERT_EQ(p.PatternKind, kGridBlockPattern);
  EXPECT_EQ(p.FirstRows, 6);
  EXPECT_EQ(p.HexRows, 6);
  EXPECT_EQ(p.GridRows, 4);
  EXPECT_EQ(p.GridCols, 8);
  EXPECT_EQ(p.PatternCount, 32);
}

// Every reader of a part takes its last contour for the outline. A part drawn with its outline
// before its hole would make grid cells of the hole's size; the array fill takes no grid for
// it, and the copies it lays (by their pair pattern, on all contours) keep the spacing.
TEST(FillSheetWithArray, APartWhoseLastContourIsNotItsOutlineGetsNoGrid) {
  FillScene scene;
  NestRun& run = scene.run;
  ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, 1000, 500)));
  ParaNest& kind = scene.AddKind({Outside(fixtures::Rectangle(0, 0, 200, 100)),
                                  Hole(fixtures::RectangleClockwise(50, 20, 100, 60))},
                                 3, 3);
  ArrayPattern p;
  VykresSet array;
  ComputeArrayPattern(run.Raster, kind.Drawing.Drawings.front(), p, &array);
  EXPECT_NE(p.PatternKind, kGridBlockPattern);
  for (const Vykres& d : array.Drawings) EXPECT_EQ(d.Header.Kusu, 1);
  const auto before = fixtures::BitmapWords(run.SheetRaster);
  if (!Fill(run, scene)) return;
  // The pieces' last contours are the holes; the boxes of the whole drawings must keep apart.
  const double s = run.Params.Spacing - 0.01;
  std::vector<GeometryBox> boxes;
  for (auto it = run.ResultSet.Begin(); it != run.ResultSet.End(); ++it) {
    GeometryBox box;
    ASSERT_TRUE(DrawingsGeometryBox(run.ResultSet, it, it, box));
    EXPECT_NEAR(std::max(box.Width(), box.Height()), 200.0, 1e-6);
    for (const GeometryBox& other : boxes) {
      EXPECT_TRUE(box.xmin >= other.xmax + s || other.xmin >= box.xmax + s ||
                  box.ymin >= other.ymax + s || other.ymin >= box.ymax + s);
    }
    boxes.push_back(box);
  }
  EXPECT_TRUE(fixtures::KeepsEveryBit(before, fixtures::BitmapWords(run.SheetRaster)));
}

// The pair pattern of an irregular blank runs along y with two different steps, so its repeat
// period along y is their sum. Nine copies of a 12-cornered blank 560 across, on a plate lying
// and standing, at spacing 3.
TEST(FillSheetWithArray, PairArraysRepeatByBothStepsAlongY) {
  const Path blank = fixtures::Polygon({{579.332991, 326.637042},
                                        {594.388553, 501.175082},
                                        {529.726153, 603.993158},
                                        {347.44726, 530.235079},
                                        {242.637419, 529.004545},
                                        {52.329547, 477.912426},
                                        {37.329445, 372.303351},
                                        {69.931676, 231.282054},
                                        {171.376653, 93.289201},
                                        {322.171653, 153.282367},
                                        {548.931459, 90.148459},
                                        {585.344096, 252.40189}});
  for (const auto& [w, h] : {std::pair{3000.0, 1500.0}, std::pair{1500.0, 3000.0}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    FillScene scene(3.0, 5.0);
    NestRun& run = scene.run;
    ASSERT_TRUE(scene.SetSheet(fixtures::Rectangle(0, 0, w, h)));
    ParaNest& kind = scene.AddKind({Outside(blank)}, 9, 5);
    const auto before = fixtures::BitmapWords(run.SheetRaster);
    ASSERT_TRUE(Fill(run, scene));
    EXPECT_GE(run.ResultSet.Count(), 3u);
    ExpectSoundFill(run, scene, kind, 0, before, run.Params.Spacing - 0.01);
  }
}

// ---- End to end, checked with the independent checker ----

struct CheckedRun {
  int status = -1;     // 0 when the checker passed the result, -1 when nothing could be run
  std::string report;  // what the checker printed
  std::string said;    // the engine's standard error
};

// Writes the job's sheets (and parts, unless parts_written) with the checker's writer, runs the
// engine with arguments after the four file names, and checks the result against the job.
CheckedRun RunAndCheck(const std::string& checker, const fixtures::TempDir& dir,
                       const std::string& job, const std::string& arguments,
                       const fixtures::SetLayout* parts = nullptr, double spacing = 5.0) {
  CheckedRun out;
  const std::string python = fixtures::kCheckerPython;
  std::ofstream(dir.Path("job.json")) << job;
  const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                           "' make job.json sheets.dat parts.dat >/dev/null";
  if (std::system(make.c_str()) != 0) return out;
  if (parts != nullptr && !fixtures::WriteSetFile(dir.Path("parts.dat"), *parts)) return out;
  if (!fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{})) return out;
  if (!fixtures::WriteDefaultSettings(dir.dir())) return out;
  if (fixtures::RunEngineLine(dir.dir(),
                              "0 sheets.dat parts.dat occupied.dat result.dat " + arguments) < 0) {
    return out;
  }
  const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                            "' check result.dat job.json --spacing " + std::to_string(spacing) +
                            " >check.txt 2>&1";
  out.status = std::system(check.c_str()) == 0 ? 0 : 1;
  std::ifstream report(dir.Path("check.txt"));
  out.report.assign(std::istreambuf_iterator<char>(report), {});
  std::ifstream said(dir.Path("engine-stderr.txt"));
  out.said.assign(std::istreambuf_iterator<char>(said), {});
  return out;
}

TEST(ArrayFillEndToEnd, BlocksAndPairsKeepToTheSheetAndApart) {
  NEST_NEED_CHECKER(checker);
  struct Case {
    const char* name;
    const char* job;
    const char* arguments;
    double spacing;
    const char* placed;
  };
  const Case cases[] = {
      {"upright fixed block, edge 60",
       R"({"sheet": {"w": 300, "h": 940, "count": 1}, "parts": [{"name": "UPFIX", "count": 100,
           "stopka": 3, "outline": [[0,0],[30,0],[30,100],[0,100]]}]})",
       "0 5 60 0 0 2 2 90", 5.0, nullptr},
      {"upright mirror-only block, edge 60",
       R"({"sheet": {"w": 300, "h": 940, "count": 1}, "parts": [{"name": "UPFIX", "count": 100,
           "stopka": 1, "outline": [[0,0],[30,0],[30,100],[0,100]]}]})",
       "0 5 60 0 0 2 2 90", 5.0, nullptr},
      {"pentagon half the spacing across",
       R"({"sheet": {"w": 400, "h": 200, "count": 1}, "parts": [{"name": "PENT", "count": 3,
           "outline": [[9.78,6.48],[5.07,10.0],[0.27,6.61],[2.0,1.0],[7.88,0.91]]}]})",
       "0 20 0 0 0 1 2 90", 20.0, "placed=3/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const CheckedRun run = RunAndCheck(checker, dir, c.job, c.arguments, nullptr, c.spacing);
    EXPECT_EQ(run.status, 0) << run.report;
    EXPECT_NE(run.report.find("outside=0 "), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("overlaps=0 "), std::string::npos) << run.report;
    if (c.placed != nullptr) {
      EXPECT_NE(run.report.find(c.placed), std::string::npos) << run.report;
    }
  }
}

// A part drawn with its outline first and its hole after it is refused with a line, as a sheet
// drawn that way is; the other parts are nested as without it.
TEST(ArrayFillEndToEnd, APartDrawnOutlineFirstIsRefusedWithALine) {
  NEST_NEED_CHECKER(checker);
  fixtures::SetLayout parts;
  parts.drawings = {fixtures::PartDrawing("RAW", 3,
                                          {Outside(fixtures::Rectangle(0, 0, 200, 100)),
                                           Hole(fixtures::RectangleClockwise(50, 20, 100, 60))}),
                    fixtures::PartDrawing("PL", 6, {Outside(fixtures::Rectangle(0, 0, 100, 60))})};
  fixtures::TempDir dir;
  const CheckedRun run = RunAndCheck(checker, dir,
                                     R"({"sheet": {"w": 1000, "h": 500, "count": 1}, "parts": [
         {"name": "RAW", "count": 3, "outline": [[0,0],[200,0],[200,100],[0,100]],
          "holes": [[[50,20],[50,80],[150,80],[150,20]]]},
         {"name": "PL", "count": 6, "outline": [[0,0],[100,0],[100,60],[0,60]]}]})",
                                     "0 5 0 0 0 2 2 90", &parts);
  EXPECT_EQ(run.status, 0) << run.report;
  EXPECT_NE(run.report.find("overlaps=0 "), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("placed=6/9"), std::string::npos) << run.report;
  EXPECT_NE(run.said.find("part \"RAW\": a contour drawn before its outline encloses it"),
            std::string::npos)
      << run.said;
}

// Rings and discs whose outline runs past its start (an overburn) are laid apart by their closed
// outline, and every plan drawing keeps the overburn as the part is cut. The spacing is measured
// on the plan's own contours: the checker's polygon of an outline that runs on over itself is
// taken apart into pieces that touch.
TEST(ArrayFillEndToEnd, OutlinesThatRunPastTheirStartKeepTheSpacing) {
  NEST_NEED_CHECKER(checker);
  using fixtures::RunPastStart;
  const Path hole_halves = Hole(fixtures::CircleClockwise(20, 20, 8));
  const Path hole_arc = Hole(OneArcCircle(20, 20, 8, -1));
  const std::string ring_job = R"({"parts": [{"name": "RINGO", "count": 4, "stopka": 0,
      "outline": {"circle": [20, 20, 20]}, "holes": [{"circle": [20, 20, 8]}]}],
      "sheet": {"w": 300, "h": 200, "count": 1}})";
  const double ring_cut = 2 * std::acos(-1.0) * 28 + 20;
  // A plate cut three times round: each copy is its own drawing, cut three times.
  Path thrice = fixtures::Rectangle(0, 0, 60, 40);
  const std::vector<fixtures::PathStep> once = thrice.steps;
  for (int turn = 1; turn < 3; ++turn)
    thrice.steps.insert(thrice.steps.end(), once.begin(), once.end());
  struct Case {
    const char* name;
    std::vector<Path> part;
    int count;
    const char* job;
    const char* arguments;
    double cut;  // the cut length of every plan drawing
  };
  const std::vector<Case> cases = {
      {"rings of half arcs",
       {hole_halves, Outside(RunPastStart(fixtures::Circle(20, 20, 20), 1.0))},
       4,
       ring_job.c_str(),
       "0 5 0 0 0 2 2 90",
       ring_cut},
      {"rings of half arcs, step 15",
       {hole_halves, Outside(RunPastStart(fixtures::Circle(20, 20, 20), 1.0))},
       4,
       ring_job.c_str(),
       "0 5 0 0 0 2 2 15",
       ring_cut},
      {"rings of half arcs, measured part by part",
       {hole_halves, Outside(RunPastStart(fixtures::Circle(20, 20, 20), 1.0))},
       4,
       ring_job.c_str(),
       "0 5 0 1 0 2 2 90",
       ring_cut},
      {"rings of one-arc circles",
       {hole_arc, Outside(RunPastStart(OneArcCircle(20, 20, 20, 1), 1.0))},
       4,
       ring_job.c_str(),
       "0 5 0 0 0 2 2 90",
       ring_cut},
      {"discs, measured part by part",
       {Outside(RunPastStart(OneArcCircle(20, 20, 20, 1), 0.3))},
       20,
       R"({"parts": [{"name": "RINGO", "count": 20, "stopka": 0,
           "outline": {"circle": [20, 20, 20]}}], "sheet": {"w": 300, "h": 200, "count": 1}})",
       "0 5 0 1 0 2 2 90",
       2 * std::acos(-1.0) * 20 + 6},
      {"plates cut three times round",
       {Outside(thrice)},
       12,
       R"({"parts": [{"name": "RINGO", "count": 12, "stopka": 0,
           "outline": [[0, 0], [60, 0], [60, 40], [0, 40]]}], "sheet": {"w": 300, "h": 200, "count": 1}})",
       "0 5 0 0 0 2 2 90",
       3 * 200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::SetLayout parts;
    parts.drawings = {fixtures::PartDrawing("RINGO", c.count, c.part)};
    fixtures::TempDir dir;
    const CheckedRun run = RunAndCheck(checker, dir, c.job, c.arguments, &parts);
    EXPECT_NE(run.report.find("overlaps=0 "), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("outside=0 "), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("placed=" + std::to_string(c.count) + "/"), std::string::npos)
        << run.report;
    EXPECT_EQ(run.said.find("stays open"), std::string::npos) << run.said;
    std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_FALSE(plans.empty());
    for (VykresSet& plan : plans) {
      std::string worst;
      EXPECT_GE(fixtures::SmallestGap(plan, &worst), 5.0 - 0.01) << worst;
      for (auto it = plan.Begin(); it != plan.End(); ++it) {
        double other = 0.0;
        std::int32_t pierces = 0;
        EXPECT_NEAR(ComputeCutLength(plan, it, it, other, pierces), c.cut, 1e-3);
      }
    }
  }
}

// The array fill measures a part by its closed outline: a disc whose outline runs past its start
// lays out exactly as the same disc closed, only its drawings keep the overburn.
TEST(ArrayFillEndToEnd, ADiscRunPastItsStartLaysOutAsTheClosedDisc) {
  using fixtures::RunPastStart;
  struct Case {
    const char* name;
    Path closed;
  };
  const std::vector<Case> cases = {
      {"one-arc disc", OneArcCircle(20, 20, 20, 1)},
      {"disc of half arcs", fixtures::Circle(20, 20, 20)},
  };
  // The boxes of the pieces of every plan, in the plans' order.
  const auto layout = [](const Path& outline) {
    fixtures::EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(300, 200)};
    job.parts.drawings = {fixtures::PartDrawing("DISC", 2, {Outside(outline)})};
    job.per_part = 1;
    std::vector<std::vector<double>> boxes;
    fixtures::TempDir dir;
    if (!fixtures::RunEngineHere(dir, job)) return boxes;
    for (const VykresSet& plan : fixtures::ReadResultChain(dir.Path("result.dat"))) {
      for (const fixtures::PlacedPiece& piece : fixtures::PiecesOf(plan)) {
        boxes.push_back({piece.xmin, piece.ymin, piece.xmax, piece.ymax});
      }
    }
    return boxes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<double>> closed = layout(c.closed);
    ASSERT_EQ(closed.size(), 2u);
    const std::vector<std::vector<double>> burnt = layout(RunPastStart(c.closed, 0.3));
    ASSERT_EQ(burnt.size(), closed.size());
    for (std::size_t k = 0; k < closed.size(); ++k) {
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(burnt[k][i], closed[k][i], 1e-6) << k;
    }
  }
}

}  // namespace
