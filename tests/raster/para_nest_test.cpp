#include "raster/para_nest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contour/tolerances.h"
#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/threaded_test.h"
#include "geometry/symmetry.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "raster/cell_words.h"

namespace {

using fixtures::Path;

constexpr double kSheetW = 3000.0;
constexpr double kSheetH = 1500.0;
// Spacing 6 gives one raster cell per drawing unit.
constexpr double kSpacing = 6.0;

struct KindTestState {
  KindTestState() {
    run.Params.Spacing = kSpacing;
    run.Params.RotationStep = 30.0;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
  }
  ~KindTestState() { platform::SetHeapFailAbove(0); }
  NestRun run;
};

// An L whose long side (200) is large against the spacing, so a 30 degree step stays 30.
Path AsymmetricPart() { return fixtures::LShape(0, 0, 200, 120, 40); }

void MakeKind(ParaNest& kind, const std::vector<Path>& contours, std::int32_t typ,
              std::int8_t stopka, std::int32_t copies = 1) {
  kind.Drawing = fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)});
  kind.Drawing.Drawings.front().Header.Stopka = stopka;
  kind.Typ = typ;
  kind.Vyrobit = copies;
}

using Orientation = std::pair<std::int32_t, double>;  // (z, U)

std::vector<Orientation> OrientationsOf(const ParaNest& kind) {
  std::vector<Orientation> out;
  for (const NewNest& v : kind.Variants) out.emplace_back(v.z, v.U);
  return out;
}

std::vector<Orientation> Seq(std::int32_t z, const std::vector<double>& angles) {
  std::vector<Orientation> out;
  for (double a : angles) out.emplace_back(z, a);
  return out;
}

std::vector<Orientation> Cat(std::vector<Orientation> a, const std::vector<Orientation>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ParaNestBuildVariants, OrientationsBySymmetryClassAndRotationMode) {
  KindTestState state;
  NestRun& run = state.run;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> extras = {30, 60, 120, 150, 210, 240, 300, 330};
  const auto orthogonal = Cat(Seq(0, {0, 90, 180, 270}), Seq(1, {0, 90, 180, 270}));
  struct Case {
    const char* name;
    std::int32_t typ;
    std::int8_t stopka;
    double step;
    std::vector<Orientation> expected;
  };
  const std::vector<Case> cases = {
      {"circle", 1, 0, 30, Seq(0, {0})},
      {"quarter turn: extra angles below 45", 2, 0, 30, Seq(0, {0, 30})},
      {"half turn: 0, 90, extra angles below 180", 3, 0, 30, Seq(0, {0, 90, 30, 60, 120, 150})},
      {"mirror-symmetric: four turns, no mirror images", 4, 0, 30,
       Cat(Seq(0, {0, 90, 180, 270}), Seq(0, extras))},
      {"asymmetric: 24 variants", 5, 0, 30, Cat(Cat(orthogonal, Seq(0, extras)), Seq(1, extras))},
      {"asymmetric, negative step", 5, 0, -30,
       Cat(Cat(orthogonal, Seq(0, extras)), Seq(1, extras))},
      {"unclassified counts as asymmetric", 0, 0, 30,
       Cat(Cat(orthogonal, Seq(0, extras)), Seq(1, extras))},
      {"step 0: orthogonal only", 5, 0, 0, orthogonal},
      {"step NaN: orthogonal only", 5, 0, nan, orthogonal},
      {"step infinite: orthogonal only", 5, 0, std::numeric_limits<double>::infinity(), orthogonal},
      {"step 1e-300 does not hang", 1, 0, 1e-300, Seq(0, {0})},
      {"mode 1: angle 0 and its mirror image", 5, 1, 30, Cat(Seq(0, {0}), Seq(1, {0}))},
      {"mode 1, half turn: angle 0 only", 3, 1, 30, Seq(0, {0})},
      {"mode 2: turns, extra angles unmirrored", 5, 2, 30,
       Cat(Seq(0, {0, 90, 180, 270}), Seq(0, extras))},
      {"mode 3: fixed", 5, 3, 30, Seq(0, {0})},
      // A mode none of the four names is taken as the most restrictive one: as drawn.
      {"unknown mode 4: as drawn", 5, 4, 30, Seq(0, {0})},
      {"unknown mode 7: as drawn", 5, 7, 30, Seq(0, {0})},
      {"unknown mode -1 (255): as drawn", 5, -1, 30, Seq(0, {0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.Params.RotationStep = c.step;
    ParaNest kind;
    MakeKind(kind, {AsymmetricPart()}, c.typ, c.stopka);
    ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
    EXPECT_EQ(kind.VariantsPending.load(), 0);
    const auto got = OrientationsOf(kind);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].first, c.expected[i].first);
      EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9);
    }
    for (const NewNest& v : kind.Variants) {
      EXPECT_FALSE(v.Empty());
      EXPECT_EQ(v.Mirrored, v.z);
      EXPECT_EQ(v.Angle, v.U);
      EXPECT_FALSE(v.ProbePoints.empty());
    }
    EXPECT_EQ(kind.LocalM, kind.VariantBytes());
    EXPECT_EQ(run.RasterBytesHeld.load(), kind.LocalM);
    kind.FreeVariants();
    EXPECT_EQ(run.RasterBytesHeld.load(), 0u);
  }
}

TEST(ParaNestBuildVariants, VariantsAreTheTurnedAndMirroredPart) {
  KindTestState state;
  NestRun& run = state.run;
  run.Params.RotationStep = 0;
  ParaNest kind;
  MakeKind(kind, {AsymmetricPart()}, 5, 3);  // fixed: the drawing is not reoriented
  kind.Drawing.Drawings.front().Header.Stopka = 0;
  ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  ASSERT_EQ(kind.Variants.size(), 8u);
  std::vector<NewNest*> v;
  for (NewNest& n : kind.Variants) v.push_back(&n);
  // Quarter turns swap the extents; every orientation of the part covers the same cells.
  EXPECT_EQ(v[0]->XMax, v[1]->YMax);
  EXPECT_EQ(v[0]->YMax, v[1]->XMax);
  EXPECT_EQ(v[0]->XMax, v[2]->XMax);
  EXPECT_EQ(v[0]->XMax, v[4]->XMax);
  for (NewNest* n : v) EXPECT_NEAR(n->Area, v[0]->Area, v[0]->Area / 100);
  // The mirror image is a different picture from the unmirrored part at the same angle.
  auto plane_equal = [](NewNest& a, NewNest& b) {
    if (a.XMax != b.XMax || a.YMax != b.YMax) return false;
    a.CurrentPlane = 0;
    b.CurrentPlane = 0;
    for (std::int32_t y = 0; y <= a.YMax; ++y)
      for (std::int32_t x = 0; x <= a.XMax; ++x)
        if ((a.TestPlaneCell(x, y) != 0) != (b.TestPlaneCell(x, y) != 0)) return false;
    return true;
  };
  EXPECT_FALSE(plane_equal(*v[0], *v[4]));
  EXPECT_FALSE(plane_equal(*v[0], *v[2]));
  // The measures come from the raster at angle 0.
  std::int32_t cells = 0;
  std::int32_t clear = 0;
  v[0]->CountPlaneCells(cells, clear, 0);
  EXPECT_EQ(kind.ObsahPARV.load(), cells);
  EXPECT_EQ(kind.DelXPARV, std::min(v[0]->XMax, v[0]->YMax));
}

// Whether two rasters have the same extents and the same cells in plane 0.
bool SamePlaneZero(const NewNest& a, const NewNest& b) {
  if (a.XMax != b.XMax || a.YMax != b.YMax || a.BX32 != b.BX32 || a.Planes.empty() ||
      b.Planes.empty()) {
    return false;
  }
  const std::uint32_t* pa = a.Planes[0].data();
  const std::uint32_t* pb = b.Planes[0].data();
  for (std::int32_t y = 0; y <= a.YMax; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.BX32);
    for (std::int32_t x = 0; x <= a.XMax; ++x) {
      const std::size_t word = row + static_cast<std::size_t>(CellWord(x));
      if (((pa[word] ^ pb[word]) & CellBit(x)) != 0) return false;
    }
  }
  return true;
}

// Each orientation's raster is the part's drawing mirrored and turned as the commit turns it,
// rasterised afresh, at the steps users choose: a search raster that lags its angle would have
// the search place the part where its drawing does not lie.
TEST(ParaNestBuildVariants, EachRasterIsTheDrawingAtItsAngleAndMirror) {
  KindTestState state;
  NestRun& run = state.run;
  // A long side of 100 keeps a 15 degree step against spacing 6 (4 asin(0.06) = 13.8 degrees).
  for (const double step : {90.0, 45.0, 15.0}) {
    SCOPED_TRACE(step);
    run.Params.RotationStep = step;
    ParaNest kind;
    MakeKind(kind, {fixtures::LShape(0, 0, 100, 60, 20)}, 5, 0);
    ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
    // Eight orthogonal variants, then 45, 135, 225, 315 or every 15 degrees off them, twice.
    EXPECT_EQ(kind.Variants.size(), step == 90.0 ? 8u : step == 45.0 ? 16u : 48u);
    for (const NewNest& v : kind.Variants) {
      SCOPED_TRACE(testing::Message() << "mirrored " << v.Mirrored << " at " << v.Angle);
      VykresSet turned(kind.Drawing);
      turned.RotateMirror({.flip_y = v.Mirrored != 0}, v.Angle * kRadiansPerDegree);
      NewNest fresh;
      ASSERT_TRUE(
          fresh.Rasterise(kSpacing, turned, turned.Drawings.cbegin(), kPartRasterKind, 0, 1));
      EXPECT_TRUE(SamePlaneZero(v, fresh));
    }
    kind.FreeVariants();
  }
}

TEST(ExtraAngleStep, WholeMultipleOfTheStepAtLeastTheSpacingAngle) {
  struct Case {
    double step;
    double spacing;
    double long_side;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {5, 10, 100, 25},                                       // 4 asin(0.1) = 22.96 degrees
      {-5, 10, 100, 25},                                      // the sign of the step does not count
      {1, 10, 100, 23},  {30, 10, 100, 30}, {30, 6, 40, 60},  // 34.5 degrees -> 2 steps
      {0, 10, 100, 0},   {nan, 10, 100, 0}, {5, 101, 100, 0},  // spacing beyond the part
      {5, 10, 0, 0},     {5, nan, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << c.spacing << " " << c.long_side);
    EXPECT_NEAR(ExtraAngleStep(c.step, c.spacing, c.long_side), c.expected, 1e-9);
  }
}

TEST(ParaNestBuildVariants, SpacingBeyondTheLongSideBuildsOrthogonalOnly) {
  KindTestState state;
  NestRun& run = state.run;
  run.Params.Spacing = 6.0;
  ParaNest kind;
  MakeKind(kind, {fixtures::LShape(0, 0, 20, 12, 4)}, 5, 0);
  // The spacing handed to the build decides the angle step (the raster keeps its own).
  ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, 25.0, VariantBuild::kNeeded));
  EXPECT_EQ(kind.Variants.size(), 8u);
}

std::vector<float> NoteMeasures(const Vykres& d) {
  float f[4];
  std::memcpy(f, d.Header.Pozn, sizeof f);
  return {f[0], f[1], f[2], f[3]};
}

// A w x h rectangle turned counter-clockwise by degrees about its first corner.
Path TurnedRectangle(double w, double h, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  auto at = [&](double x, double y) {
    return std::make_pair(500 + x * c - y * s, 500 + x * s + y * c);
  };
  return fixtures::Polygon({at(0, 0), at(w, 0), at(w, h), at(0, h)});
}

TEST(OrientForSheet, TurnsThePartToItsBestBoxStanding) {
  KindTestState state;
  struct Case {
    const char* name;
    double turned_by;
    double expect_w;
    double expect_h;
    double note_tolerance;  // the note keeps the box measured before the axis correction
  };
  // Found wide at a turn of 20 degrees: turned on to stand. Found best at 0: left as it is.
  // Nearly on the axis: aligned by the axis correction.
  const std::vector<Case> cases = {
      {"wide box found at 20 degrees", -20.0, 40.0, 100.0, 1e-3},
      {"best box at angle 0 stays", 0.0, 100.0, 40.0, 1e-3},
      {"half a degree off the axis", 0.5, 100.0, 40.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet set =
        fixtures::SetOfStreams({fixtures::StreamOfPaths({TurnedRectangle(100, 40, c.turned_by)})});
    set.Drawings.front().Header.Plus = kSymmetryHalfTurn;
    OrientForSheet(set, kSheetW, kSheetH, kSpacing);
    ASSERT_EQ(set.Count(), 1u);
    const Vykres& d = set.Drawings.front();
    EXPECT_NEAR(d.xhv - d.xsv, c.expect_w, 1e-6);
    EXPECT_NEAR(d.yhv - d.ysv, c.expect_h, 1e-6);
    const auto m = NoteMeasures(d);
    EXPECT_NEAR(m[0], 40.0, c.note_tolerance);
    EXPECT_NEAR(m[1], 100.0, c.note_tolerance);
    EXPECT_LE(m[2], m[0]);
    EXPECT_GE(m[3], m[1]);
    for (std::size_t i = 16; i < 32; ++i) EXPECT_EQ(d.Header.Pozn[i], 0);
  }
}

TEST(OrientForSheet, MeasuresOverTheTriedAnglesAndEmptyDrawings) {
  KindTestState state;
  VykresSet set =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 100, 40)}), {}});
  set.Drawings.front().Header.Plus = kSymmetryNone;
  OrientForSheet(set, kSheetW, kSheetH, kSpacing);
  ASSERT_EQ(set.Count(), 2u);
  const auto m = NoteMeasures(set.Drawings.front());
  // Over 0..89 degrees: the shorter side never drops below 40, the longer side reaches the
  // diagonal's neighbourhood.
  EXPECT_NEAR(m[2], 40.0, 1e-3);
  EXPECT_GT(m[3], 105.0);
  EXPECT_LE(m[3], std::hypot(100.0, 40.0) + 1e-3);
  EXPECT_EQ(NoteMeasures(set.Drawings.back()), (std::vector<float>{0, 0, 0, 0}));
}

TEST(ParaNestBuildVariants, FixedKindsTakeTheirMeasuresFromTheBox) {
  KindTestState state;
  NestRun& run = state.run;
  ParaNest kind;
  MakeKind(kind, {fixtures::Rectangle(0, 0, 100, 40)}, 3, 3);
  ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_DOUBLE_EQ(kind.KontX, 40.0);
  EXPECT_DOUBLE_EQ(kind.KontY, 100.0);
  EXPECT_DOUBLE_EQ(kind.GetShortSide(), 40.0);
  EXPECT_DOUBLE_EQ(kind.GetLongSide(), 100.0);
  EXPECT_EQ(NoteMeasures(kind.Drawing.Drawings.front()), (std::vector<float>{40, 100, 40, 100}));
  EXPECT_GT(kind.ObsahPARV.load(), 40 * 100);
}

TEST(ParaNestMemory, CountsInSixtyFourBitsAndReturnsOnFree) {
  KindTestState state;
  NestRun& run = state.run;
  // Just below 2^32: a 32-bit count would wrap to a small number and miss the budget.
  const std::uint64_t before = (1ULL << 32) - 1000;
  run.RasterBytesHeld = before;
  ParaNest kind;
  MakeKind(kind, {AsymmetricPart()}, 5, 0);
  ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  ASSERT_GT(kind.LocalM, 1000u);
  EXPECT_EQ(run.RasterBytesHeld.load(), before + kind.LocalM);
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kOverBudget);
  // Freeing twice returns the bytes once; the second call only marks the kind pending.
  kind.FreeVariants();
  kind.FreeVariants();
  EXPECT_EQ(run.RasterBytesHeld.load(), before);
  EXPECT_EQ(kind.LocalM, 0u);
  EXPECT_TRUE(kind.Variants.empty());
  EXPECT_EQ(kind.VariantsPending.load(), 1);
  EXPECT_FALSE(kind.IsPlaceable());
}

// The rebuild of the part chooser: with the bytes below half the budget in mode 1, every kind
// with copies left is built until one pushes the bytes over; mode 2 when all were built.
void RebuildRemaining(NestRun& run, PartKinds& kinds) {
  if (!(run.RasterBytesHeld.load() < run.RasterMemoryBudget.load() / 2) ||
      run.LowMemoryMode.load() != LowMemory::kOverBudget)
    return;
  for (ParaNest& k : kinds) {
    if (k.Hotovo >= k.Vyrobit) continue;
    (void)k.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded);
    if (run.RasterBytesHeld.load() > run.RasterMemoryBudget.load()) return;
  }
  run.LowMemoryMode = LowMemory::kRebuiltWithinBudget;
}

TEST(ParaNestMemory, LowMemoryModeFollowsTheBudget) {
  KindTestState state;
  NestRun& run = state.run;
  PartKinds kinds;
  for (int i = 0; i < 3; ++i) MakeKind(kinds.emplace_back(), {AsymmetricPart()}, 5, 3);
  auto it = kinds.begin();
  ParaNest& a = *it++;
  ParaNest& b = *it++;
  ParaNest& c = *it;
  ASSERT_TRUE(a.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  const std::uint64_t one = a.LocalM;
  ASSERT_GT(one, 0u);
  a.FreeVariants();
  // Room for two and a half kinds.
  run.RasterMemoryBudget = one * 5 / 2;

  ASSERT_TRUE(a.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  ASSERT_TRUE(b.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kNormal);
  // A kind built ahead of need that would cross the budget gives its variants back and waits
  // to be built when it is searched: the budget holds.
  ASSERT_TRUE(c.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  EXPECT_EQ(c.VariantsPending.load(), 1);
  EXPECT_TRUE(c.Variants.empty());
  EXPECT_EQ(run.RasterBytesHeld.load(), 2 * one);
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kOverBudget);

  // In mode 1 a build ahead of need takes the measures only.
  c.FreeVariants();
  c.ClearSizes();
  ASSERT_TRUE(c.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  EXPECT_EQ(c.VariantsPending.load(), 1);
  EXPECT_TRUE(c.Variants.empty());
  EXPECT_GT(c.ObsahPARV.load(), 0);
  EXPECT_GT(c.KontY, 0.0);
  EXPECT_EQ(run.RasterBytesHeld.load(), 2 * one);

  // Below half the budget the rebuild stops at the kind that crosses it: mode stays 1.
  b.FreeVariants();
  RebuildRemaining(run, kinds);
  EXPECT_EQ(run.RasterBytesHeld.load(), 3 * one);
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kOverBudget);

  // With a copy placed the remaining kinds fit: mode 2.
  for (ParaNest& k : kinds) k.FreeVariants();
  a.Hotovo = 1;
  RebuildRemaining(run, kinds);
  EXPECT_EQ(run.RasterBytesHeld.load(), 2 * one);
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kRebuiltWithinBudget);

  // A build over the budget from mode 2 goes back to mode 1; after a plan everything is freed
  // and the mode is 0 again.
  ASSERT_TRUE(a.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kOverBudget);
  for (ParaNest& k : kinds) k.FreeVariants();
  run.LowMemoryMode = LowMemory::kNormal;
  EXPECT_EQ(run.RasterBytesHeld.load(), 0u);
  ASSERT_TRUE(b.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kNormal);
}

TEST(ParaNestMemory, FailedAllocationLeavesNoVariantsAndNoBytes) {
  KindTestState state;
  NestRun& run = state.run;
  // A long thin part: its turned variants need far larger rasters than the one at angle 0.
  const Path thin = fixtures::Polygon({{0, 0}, {300, 0}, {290, 20}, {5, 12}});
  ParaNest reference;
  MakeKind(reference, {thin}, 5, 0);
  ASSERT_TRUE(
      reference.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  std::size_t first_cells = 0;
  std::size_t largest_cells = 0;
  for (const NewNest& v : reference.Variants) {
    const auto cells = static_cast<std::size_t>(v.BX) * static_cast<std::size_t>(v.BY);
    if (first_cells == 0) first_cells = cells;
    largest_cells = std::max(largest_cells, cells);
  }
  reference.FreeVariants();
  ASSERT_GT(largest_cells, 2 * first_cells);

  const std::uint64_t held = run.RasterBytesHeld.load();
  ParaNest kind;
  MakeKind(kind, {thin}, 5, 0);
  // Enough for the raster at angle 0 (the measures succeed), too little for the largest.
  platform::SetHeapFailAbove((first_cells + largest_cells) / 8);
  EXPECT_FALSE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_GT(kind.ObsahPARV.load(), 0);
  EXPECT_TRUE(kind.Variants.empty());
  EXPECT_EQ(kind.LocalM, 0u);
  EXPECT_EQ(run.RasterBytesHeld.load(), held);
  EXPECT_EQ(kind.VariantsPending.load(), 0);
  EXPECT_FALSE(kind.IsPlaceable());
  // A later call does not retry; once freed, the kind builds again.
  EXPECT_FALSE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  platform::SetHeapFailAbove(0);
  kind.FreeVariants();
  EXPECT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_TRUE(kind.IsPlaceable());
}

// A build that fails is said at once, naming the kind as left out; short of memory the kind is
// freed and built again as memory comes back, so the line waits for the run's end and goes with
// the next build that succeeds (a kind placed after all is not named as left out).
TEST(ParaNestMemory, AFailedBuildShortOfMemoryIsNamedOnlyIfNoBuildSucceedsAfter) {
  // As above: memory for the raster at angle 0 (the measures), too little for the largest.
  const Path thin = fixtures::Polygon({{0, 0}, {300, 0}, {290, 20}, {5, 12}});
  std::size_t fail_above = 0;
  {
    KindTestState state;
    ParaNest reference;
    MakeKind(reference, {thin}, 5, 0);
    ASSERT_TRUE(reference.BuildVariants(state.run.Raster, kSheetW, kSheetH, kSpacing,
                                        VariantBuild::kNeeded));
    std::size_t largest = 0;
    for (const NewNest& v : reference.Variants) {
      largest = std::max(largest, static_cast<std::size_t>(v.BX) * static_cast<std::size_t>(v.BY));
    }
    const NewNest& first = reference.Variants.front();
    fail_above =
        (static_cast<std::size_t>(first.BX) * static_cast<std::size_t>(first.BY) + largest) / 8;
    reference.FreeVariants();
  }
  for (const LowMemory mode : {LowMemory::kNormal, LowMemory::kOverBudget}) {
    SCOPED_TRACE(static_cast<int>(mode));
    KindTestState state;
    NestRun& run = state.run;
    std::vector<std::string> lines;
    platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
    ParaNest kind;
    MakeKind(kind, {thin}, 5, 0);
    kind.Jmeno = "THIN";
    run.LowMemoryMode = mode;
    platform::SetHeapFailAbove(fail_above);
    EXPECT_FALSE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
    platform::SetHeapFailAbove(0);
    const bool short_of_memory = mode != LowMemory::kNormal;
    EXPECT_EQ(kind.NamedAsLeftOut(), !short_of_memory);
    EXPECT_EQ(lines.size(), short_of_memory ? 0u : 1u);
    EXPECT_EQ(kind.UntoldUnbuiltLine().empty(), !short_of_memory);
    if (short_of_memory) {
      EXPECT_NE(kind.UntoldUnbuiltLine().find("\"THIN\""), std::string::npos);
    }
    kind.FreeVariants();
    ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
    EXPECT_TRUE(kind.UntoldUnbuiltLine().empty());
    EXPECT_EQ(lines.size(), short_of_memory ? 0u : 1u);
    platform::SetReportSink({});
  }
}

TEST(ParaNestBuildVariants, PartWithoutGeometryIsNotPlaceable) {
  KindTestState state;
  NestRun& run = state.run;
  ParaNest empty_set;
  EXPECT_FALSE(
      empty_set.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_FALSE(empty_set.IsPlaceable());
  ParaNest no_geometry;
  no_geometry.Drawing = fixtures::SetOfStreams({{}});
  no_geometry.Typ = 5;
  EXPECT_FALSE(
      no_geometry.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_FALSE(no_geometry.IsPlaceable());
  EXPECT_EQ(run.RasterBytesHeld.load(), 0u);
}

THREADED_TEST(ParaNestConcurrency, OneKindIsBuiltOnceFromTwoThreads) {
  KindTestState state;
  NestRun& run = state.run;
  PartKinds kinds;
  ParaNest& shared = kinds.emplace_back();
  ParaNest& other = kinds.emplace_back();
  MakeKind(shared, {AsymmetricPart()}, 5, 0);
  MakeKind(other, {fixtures::LShape(0, 0, 150, 100, 30)}, 5, 0);
  // The four threads start together, on a spin over a counter: with std::latch of the Windows
  // build's C++ library (no futex there), this test once hung under wine.
  std::atomic<int> arrived{0};
  auto start_together = [&arrived] {
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  };
  std::atomic<bool> done{false};
  std::atomic<int> placeable{0};
  auto build = [&](ParaNest& kind) {
    start_together();
    if (kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded) &&
        kind.IsPlaceable())
      ++placeable;
  };
  std::thread t1(build, std::ref(shared));
  std::thread t2(build, std::ref(shared));
  std::thread t3(build, std::ref(other));
  // A worker choosing its next kind reads the flag and the cell area meanwhile.
  std::thread reader([&] {
    start_together();
    std::int64_t seen = 0;
    while (!done.load()) seen += shared.VariantsPending.load() + shared.ObsahPARV.load();
    EXPECT_GE(seen, 0);
  });
  t1.join();
  t2.join();
  t3.join();
  done = true;
  reader.join();
  EXPECT_EQ(placeable.load(), 3);
  EXPECT_EQ(shared.Variants.size(), 24u);
  EXPECT_EQ(other.Variants.size(), 24u);
  EXPECT_EQ(run.RasterBytesHeld.load(), shared.LocalM + other.LocalM);
}

TEST(PartKindList, IndexingAndSmallestOpenArea) {
  KindTestState state;
  NestRun& run = state.run;
  EXPECT_EQ(SmallestOpenPartArea(run.PartKindList), 1.0);
  for (int i = 0; i < 3; ++i) run.PartKindList.emplace_back().Jmeno = "K" + std::to_string(i + 1);
  auto it = run.PartKindList.begin();
  (it++)->ObsahPARV = 500;
  (it++)->ObsahPARV = 300;
  it->ObsahPARV = 900;
  for (ParaNest& k : run.PartKindList) k.Vyrobit = 2;

  EXPECT_EQ(PartKindAt(run.PartKindList, 1)->Jmeno, "K1");
  EXPECT_EQ(PartKindAt(run.PartKindList, 3)->Jmeno, "K3");
  EXPECT_TRUE(PartKindAt(run.PartKindList, 4) == run.PartKindList.end());
  EXPECT_TRUE(PartKindAt(run.PartKindList, 0) == run.PartKindList.end());
  EXPECT_TRUE(PartKindAt(run.PartKindList, 99) == run.PartKindList.end());
  EXPECT_EQ(PartKindIndex(run.PartKindList, PartKindAt(run.PartKindList, 2)), 2);
  EXPECT_EQ(PartKindIndex(run.PartKindList, run.PartKindList.cend()), 4);
  DataSmycky region;
  region.KindIndex = 3;
  EXPECT_EQ(PartKindOfRegion(run.PartKindList, region)->Jmeno, "K3");

  // The smallest kind with copies left, wherever it stands: a later rotation group starts again
  // from its largest kind, and that one is no measure of what a region can still take.
  EXPECT_EQ(SmallestOpenPartArea(run.PartKindList), 300.0);
  PartKindAt(run.PartKindList, 3)->Hotovo = 2;
  EXPECT_EQ(SmallestOpenPartArea(run.PartKindList), 300.0);
  PartKindAt(run.PartKindList, 2)->Hotovo = 5;
  EXPECT_EQ(SmallestOpenPartArea(run.PartKindList), 500.0);
  PartKindAt(run.PartKindList, 3)->Hotovo = 0;
  PartKindAt(run.PartKindList, 3)->ObsahPARV = 0;  // could not be rasterised: never placed
  EXPECT_EQ(SmallestOpenPartArea(run.PartKindList), 500.0);
  PartKindAt(run.PartKindList, 1)->Hotovo = 2;
  EXPECT_EQ(SmallestOpenPartArea(run.PartKindList), 1.0);
}

TEST(ParaNestUnreferenced, InitCopyAndClearKeepTheBytesRight) {
  KindTestState state;
  NestRun& run = state.run;
  ParaNest kind;
  VykresSet source =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 80, 30)})});
  kind.Jmeno = "OLD";
  kind.InitFromDrawing(source.Drawings.front());
  EXPECT_EQ(kind.Typ, kSymmetryHalfTurn);
  EXPECT_TRUE(kind.Jmeno.empty());
  EXPECT_EQ(kind.Drawing.Count(), 1u);
  EXPECT_EQ(kind.VariantsPending.load(), 1);
  kind.Vyrobit = 4;
  kind.GapFillState = GapFillStage::kExhausted;
  ASSERT_TRUE(kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  const std::uint64_t one = kind.LocalM;

  ParaNest copy;
  copy.Jmeno = "KEEP";
  ASSERT_TRUE(copy.CopyFrom(kind));
  EXPECT_EQ(copy.Jmeno, "KEEP");
  EXPECT_EQ(copy.GapFillState, GapFillStage::kNormal);
  EXPECT_EQ(copy.Vyrobit, 4);
  EXPECT_EQ(copy.Typ, kind.Typ);
  EXPECT_EQ(copy.VariantsPending.load(), 0);
  EXPECT_EQ(OrientationsOf(copy), OrientationsOf(kind));
  EXPECT_EQ(copy.LocalM, one);
  EXPECT_EQ(run.RasterBytesHeld.load(), 2 * one);
  EXPECT_TRUE(copy.CopyFrom(copy));
  EXPECT_EQ(run.RasterBytesHeld.load(), 2 * one);

  copy.Clear();
  EXPECT_EQ(run.RasterBytesHeld.load(), one);
  EXPECT_EQ(copy.Vyrobit, 0);
  EXPECT_EQ(copy.Drawing.Count(), 0u);
  EXPECT_EQ(copy.VariantsPending.load(), 1);
  kind.Clear();
  EXPECT_EQ(run.RasterBytesHeld.load(), 0u);
}

TEST(ComputeRasterStats, CellsOfTheSearchRasterAtAngleZero) {
  KindTestState state;
  NestRun& run = state.run;
  VykresSet set =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 60, 20)})});
  std::int32_t cells = 0;
  std::int32_t extent = 0;
  ASSERT_TRUE(ComputeRasterStats(set, run.Params.Spacing, cells, extent));
  NewNest raster;
  ASSERT_TRUE(
      raster.Rasterise(run.Params.Spacing, set, set.Drawings.cbegin(), kPartRasterKind, 0, 1));
  std::int32_t expected = 0;
  std::int32_t clear = 0;
  raster.CountPlaneCells(expected, clear, 0);
  EXPECT_EQ(cells, expected);
  EXPECT_EQ(extent, std::min(raster.XMax, raster.YMax));
  EXPECT_GT(cells, 60 * 20);

  VykresSet empty;
  EXPECT_FALSE(ComputeRasterStats(empty, run.Params.Spacing, cells, extent));
  EXPECT_EQ(cells, 0);
  EXPECT_EQ(extent, 0);
}

}  // namespace

// The variants of a kind are booked as they are built: a kind with many orientations never takes
// the bytes held past the budget while it is built. Built ahead of need it waits; searched now, it
// keeps the orientations that fit (at least its first) and the rest are reported, never dropped
// in silence.
TEST(ParaNestMemory, TheBudgetHoldsWhileAKindIsBuilt) {
  KindTestState state;
  NestRun& run = state.run;
  std::vector<std::string> lines;
  platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
  run.Params.RotationStep = 5.0;
  ParaNest whole;
  MakeKind(whole, {fixtures::Rectangle(0, 0, 300, 20)}, 3, 0);
  whole.Jmeno = "STRIP";
  ASSERT_TRUE(whole.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  const std::size_t all = whole.Variants.size();
  const std::uint64_t first = whole.Variants.front().BitplaneBytes();
  ASSERT_GT(all, 30u) << "a rectangle at a step of 5 degrees below 180";
  whole.FreeVariants();
  ASSERT_EQ(run.RasterBytesHeld.load(), 0u);
  EXPECT_TRUE(lines.empty());

  const std::uint64_t budget = first * 20;
  run.RasterMemoryBudget = budget;
  ParaNest ahead;
  MakeKind(ahead, {fixtures::Rectangle(0, 0, 300, 20)}, 3, 0);
  ASSERT_TRUE(ahead.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
  EXPECT_EQ(ahead.VariantsPending.load(), 1);
  EXPECT_EQ(run.RasterBytesHeld.load(), 0u);
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kOverBudget);
  EXPECT_TRUE(lines.empty());

  ParaNest needed;
  MakeKind(needed, {fixtures::Rectangle(0, 0, 300, 20)}, 3, 0);
  needed.Jmeno = "STRIP";
  ASSERT_TRUE(needed.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_TRUE(needed.IsPlaceable());
  EXPECT_LE(run.RasterBytesHeld.load(), budget);
  EXPECT_EQ(run.RasterBytesHeld.load(), needed.LocalM);
  EXPECT_EQ(needed.LocalM, needed.VariantBytes());
  EXPECT_GT(needed.Variants.size(), 1u);
  EXPECT_LT(needed.Variants.size(), all);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("STRIP"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(std::to_string(all - needed.Variants.size()) + " of its " +
                          std::to_string(all)),
            std::string::npos)
      << lines[0];
  // The budget in force, so that a run that depends on the free memory can be told apart.
  EXPECT_NE(lines[0].find("memory budget of " + std::to_string(budget / 1'000'000) +
                          " MB (half the memory free when the run began)"),
            std::string::npos)
      << lines[0];

  // With the budget taken by others the kind still gets its first orientation.
  needed.FreeVariants();
  run.RasterBytesHeld = budget;
  ASSERT_TRUE(needed.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded));
  EXPECT_EQ(needed.Variants.size(), 1u);
  EXPECT_EQ(run.RasterBytesHeld.load(), budget + first);
  platform::SetReportSink({});
}

namespace {

// Whether two orientation rasters are the same: orientation, extents, bounds, area and the words
// of all 32 planes.
bool SameRaster(const NewNest& a, const NewNest& b) {
  if (a.z != b.z || a.U != b.U || a.Mirrored != b.Mirrored || a.Angle != b.Angle || a.BX != b.BX ||
      a.BY != b.BY || a.BX32 != b.BX32 || a.XMin != b.XMin || a.YMin != b.YMin ||
      a.XMax != b.XMax || a.YMax != b.YMax || a.Area != b.Area) {
    return false;
  }
  for (std::size_t k = 0; k < a.Planes.size(); ++k) {
    const std::size_t words = a.Planes[k].size();
    if (words != b.Planes[k].size()) return false;
    if (words != 0 &&
        std::memcmp(a.Planes[k].data(), b.Planes[k].data(), words * sizeof(std::uint32_t)) != 0) {
      return false;
    }
  }
  return true;
}

// The asymmetric L drawn turned by 20 degrees, which a kind that may turn is first turned back
// from to suit the sheet.
Path TurnedAsymmetricPart() {
  const double a = 20.0 * std::numbers::pi / 180.0;
  auto at = [&](double x, double y) {
    return std::make_pair(500 + x * std::cos(a) - y * std::sin(a),
                          500 + x * std::sin(a) + y * std::cos(a));
  };
  return fixtures::Polygon(
      {at(0, 0), at(200, 0), at(200, 40), at(40, 40), at(40, 120), at(0, 120)});
}

// A kind that the budget left unbuilt is walked one orientation at a time, as a build for a
// search would make them and in its order (for every rotation mode, at the steps users choose,
// on a turned part as drawn and as a build over the budget measured and oriented it): each raster
// the walk hands over is the one the build makes, booked while it is looked at and given back
// before the next, the kind itself left as it was; the walk ends at the first orientation it was
// looking for.
TEST(ParaNestWalkOrientations, OneAtATimeTheRastersOfABuild) {
  struct Case {
    double step;
    std::int8_t stopka;
    bool built_ahead;
  };
  std::vector<Case> cases;
  // At 5 degrees the step is made a multiple of it from the long side.
  for (const double step : {90.0, 45.0, 15.0, 5.0}) {
    for (const int stopka : {0, 1, 2, 3}) {
      for (const bool built_ahead : {false, true}) {
        cases.push_back({step, static_cast<std::int8_t>(stopka), built_ahead});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "step " << c.step << ", rotation mode " << static_cast<int>(c.stopka)
                 << (c.built_ahead ? ", built ahead" : ", as drawn"));
    // The build has a run of its own, so that its bytes stay apart from the walk's.
    KindTestState reference;
    reference.run.Params.RotationStep = c.step;
    ParaNest built;
    MakeKind(built, {TurnedAsymmetricPart()}, kSymmetryNone, c.stopka);
    ASSERT_TRUE(built.BuildVariants(reference.run.Raster, kSheetW, kSheetH, kSpacing,
                                    VariantBuild::kNeeded));
    ASSERT_FALSE(built.Variants.empty());

    KindTestState state;
    NestRun& run = state.run;
    run.Params.RotationStep = c.step;
    run.RasterMemoryBudget = 1;
    ParaNest ahead;
    MakeKind(ahead, {TurnedAsymmetricPart()}, kSymmetryNone, c.stopka);
    if (c.built_ahead) {
      ASSERT_TRUE(
          ahead.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kAhead));
    }
    ASSERT_EQ(ahead.VariantsPending.load(), 1);
    // Bytes that others hold.
    constexpr std::uint64_t kOthers = 1000;
    run.RasterBytesHeld = kOthers;
    auto expected = built.Variants.cbegin();
    std::size_t seen = 0;
    ASSERT_TRUE(ahead.WalkOrientationsOneByOne(
        run.Raster, kSheetW, kSheetH, kSpacing, [&](const NewNest& v) {
          ++seen;
          if (expected == built.Variants.cend()) return false;
          EXPECT_TRUE(SameRaster(v, *expected)) << "mirrored " << v.z << " at " << v.U;
          ++expected;
          EXPECT_GT(v.BitplaneBytes(), 0u);
          EXPECT_EQ(run.RasterBytesHeld.load(), kOthers + v.BitplaneBytes());
          return false;
        }));
    EXPECT_EQ(seen, built.Variants.size());
    EXPECT_EQ(run.RasterBytesHeld.load(), kOthers);
    EXPECT_EQ(ahead.VariantsPending.load(), 1);
    EXPECT_TRUE(ahead.Variants.empty());
    EXPECT_EQ(ahead.LocalM, 0u);

    std::size_t visits = 0;
    ASSERT_TRUE(ahead.WalkOrientationsOneByOne(run.Raster, kSheetW, kSheetH, kSpacing,
                                               [&](const NewNest&) { return ++visits == 2; }));
    EXPECT_EQ(visits, std::min<std::size_t>(2, built.Variants.size()));
  }
}

}  // namespace
