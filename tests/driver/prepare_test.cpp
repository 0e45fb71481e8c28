#include "driver/prepare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/threaded_test.h"
#include "raster/para_nest.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::SetLayout;

struct PrepareState {
  PrepareState() {
    run.Params.Spacing = 10.0;
    run.Params.RotationStep = 90.0;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
  }
  NestRun run;
};

void SetPath(std::array<char, kPathFieldBytes>& field, const std::string& path) {
  std::snprintf(field.data(), field.size(), "%s", path.c_str());
}

TEST(PartFitsSheet, ShortSideBelowTheSheetAndLongSideBelowTheDiagonal) {
  struct Case {
    double w, h, sw, sh, g;
    bool fits;
  };
  const Case cases[] = {
      {100, 50, 1000, 500, 10, true},    // D = trunc(1091.2 - 10) = 1081
      {1070, 470, 1000, 500, 10, true},  // 1070 < 1081, 470 < 480
      {50, 100, 500, 1000, 10, true},    // sides in either order
      {1090, 10, 1000, 500, 10, false},  // longer than the diagonal allows
      {500, 480, 1000, 500, 10, false},  // the shorter side must stay below 480
      {100, 480, 1000, 500, 10, true},   // 480 is the longer side here: below 1081
      {1080, 479, 1000, 500, 10, true},
      {1081, 479, 1000, 500, 10, false},
      // Squares beyond 32 bits: SL = 59980, SS = 49980, D = 78064.
      {78063, 100, 60000, 50000, 10, true},
      {78064, 100, 60000, 50000, 10, false},
      {50000, 49980, 60000, 50000, 10, false},
      {50000, 49979, 60000, 50000, 10, true},
      // A spacing past a billion makes both sheet sides the most negative 32-bit length: the
      // sum of their squares passes the signed 64-bit range, and nothing fits.
      {100, 60, 1000, 500, 1.1e9, false},
      {100, 60, 1000, 500, 1e300, false},
      {0, 0, 3e9, 3e9, 1e-3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " on " << c.sw << " x " << c.sh);
    EXPECT_EQ(PartFitsSheet(c.w, c.h, c.sw, c.sh, c.g), c.fits);
  }
}

VykresSet SetWith(const std::vector<std::pair<std::int8_t, std::int32_t>>& stopka_and_cells) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::size_t i = 0; i < stopka_and_cells.size(); ++i) {
    streams.push_back(fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 10, 10)}));
  }
  VykresSet set = fixtures::SetOfStreams(streams);
  std::int32_t tag = 0;
  auto it = set.Begin();
  for (const auto& [stopka, cells] : stopka_and_cells) {
    it->Header.Stopka = stopka;
    it->Header.SecondCount = cells;
    it->Header.Rok = 2024;
    it->Tag = tag++;
    ++it;
  }
  return set;
}

std::vector<std::int32_t> TagsOf(const VykresSet& set) {
  std::vector<std::int32_t> tags;
  for (const Vykres& d : set.Drawings) tags.push_back(d.Tag);
  return tags;
}

TEST(SortDrawingList, KindFirstThenAreaStableAndYearsCleared) {
  VykresSet parts = SetWith({{0, 50}, {1, 900}, {0, 70}, {-1, 5}, {0, 50}, {0, 0}});
  SortDrawingList(parts, -1);
  // Stopka -1 first; then descending cells, with 0 cells first (negated counts compare
  // unsigned); equal ones in file order.
  EXPECT_EQ(TagsOf(parts), (std::vector<std::int32_t>{3, 5, 2, 0, 4, 1}));
  for (const Vykres& d : parts.Drawings) EXPECT_EQ(d.Header.Rok, 0);

  VykresSet sheets = SetWith({{0, 30}, {0, 10}, {0, 20}, {0, 10}});
  SortDrawingList(sheets, +1);
  EXPECT_EQ(TagsOf(sheets), (std::vector<std::int32_t>{1, 3, 2, 0}));

  VykresSet one = SetWith({{2, 7}});
  SortDrawingList(one, -1);
  EXPECT_EQ(one.Begin()->Header.Rok, 0) << "a kept year would read as a cached array pattern";

  Vykres a;
  Vykres b;
  a.Header.Stopka = -2;
  b.Header.Stopka = 1;
  EXPECT_TRUE(CompareKindThenArea(+1, a, b));
  EXPECT_FALSE(CompareKindThenArea(+1, b, a));
}

TEST(MeasureParts, PerPartMeasuringChangesOnlyTheAreas) {
  PrepareState state;
  NestRun& run = state.run;
  const auto stream = fixtures::StreamOfPaths({fixtures::Rectangle(5, 5, 40, 20)});
  for (const std::int32_t per_part : {0, 1}) {
    SCOPED_TRACE(per_part);
    run.Params.PerPartMeasure = per_part;
    VykresSet parts = fixtures::SetOfStreams({stream, stream});
    MeasureParts(parts, run.Params.PerPartMeasure);
    for (const Vykres& d : parts.Drawings) {
      EXPECT_NEAR(d.Header.CisVaha, 800.0f, 1e-2);
      EXPECT_NEAR(d.Header.HruVaha, 800.0f, 1e-2);
    }
    if (per_part == 1) {
      EXPECT_EQ(fixtures::StreamOf(parts.Drawings.front()), stream);
    }
  }
}

TEST(ComputePartRasterStats, CellAreasCachedAndTheSmallestKept) {
  PrepareState state;
  NestRun& run = state.run;
  run.Params.Spacing = 6.0;  // one cell per unit
  VykresSet parts = fixtures::SetOfStreams({
      fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 40, 20)}),
      fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 10, 10)}),
  });
  run.SmallestPartCells = ComputePartRasterStats(parts, run.Params.Spacing, run.ArrayRaster);
  std::int32_t smallest = 1 << 30;
  for (auto it = parts.Begin(); it != parts.End(); ++it) {
    VykresSet one;
    one.Drawings.push_back(*it);
    std::int32_t cells = 0;
    std::int32_t extent = 0;
    ASSERT_TRUE(ComputeRasterStats(one, run.Params.Spacing, cells, extent));
    EXPECT_EQ(it->Header.SecondCount, cells);
    EXPECT_EQ(it->Header.Rez, static_cast<float>(extent));
    float cached[2] = {0, 0};
    std::memcpy(cached, reinterpret_cast<const unsigned char*>(&it->Header) + 56, sizeof cached);
    EXPECT_EQ(cached[0], static_cast<float>(cells));
    EXPECT_EQ(cached[1], static_cast<float>(extent));
    smallest = std::min(smallest, cells);
  }
  EXPECT_GT(smallest, 0);
  EXPECT_EQ(run.SmallestPartCells.load(), smallest);
  EXPECT_FALSE(run.ArrayRaster.Empty()) << "the statistics are made in the work raster";
}

THREADED_TEST(ComputePartRasterStats, ParallelThreadsTakeCachedValuesAndMeasureTheRest) {
  PrepareState state;
  NestRun& run = state.run;
  run.Params.Spacing = 6.0;
  VykresSet parts = fixtures::SetOfStreams({
      fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 40, 20)}),
      fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 10, 10)}),
      fixtures::StreamOfPaths({fixtures::LShape(0, 0, 30, 30, 8)}),
  });
  run.SmallestPartCells = ComputePartRasterStats(parts, run.Params.Spacing, run.ArrayRaster);
  const std::int32_t smallest = run.SmallestPartCells.load();
  VykresSet again = parts;
  // The first keeps its cached floats; the others are measured on threads of their own.
  again.Begin()->Header.SecondCount = 0;
  for (auto it = std::next(again.Begin()); it != again.End(); ++it) {
    std::memset(reinterpret_cast<unsigned char*>(&it->Header) + 56, 0, 8);
    it->Header.SecondCount = 0;
  }
  run.SmallestPartCells = ComputePartRasterStatsParallel(again, run.Params.Spacing);
  auto expected = parts.Begin();
  for (const Vykres& d : again.Drawings) {
    EXPECT_EQ(d.Header.SecondCount, expected->Header.SecondCount);
    ++expected;
  }
  EXPECT_EQ(run.SmallestPartCells.load(), smallest);
}

struct RunFiles {
  fixtures::TempDir dir;
  void Write(NestRun& run, const SetLayout& sheets, const SetLayout& parts) {
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), sheets));
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), parts));
    SetPath(run.Params.SheetsPath, dir.Path("sheets.dat"));
    SetPath(run.Params.PartsPath, dir.Path("parts.dat"));
    SetPath(run.Params.ResultPath, dir.Path("result.dat"));
  }
};

THREADED_TEST(RunNesting, PreparesSheetsPartsAndKinds) {
  PrepareState state;
  NestRun& run = state.run;
  RunFiles files;
  SetLayout sheets;
  sheets.drawings = {fixtures::Sheet(1000, 500, 2)};
  sheets.drawings[0].stopka = 3;
  SetLayout parts;
  parts.drawings = {fixtures::PartDrawing("SMALL", 4, {fixtures::Rectangle(0, 0, 100, 50)}),
                    fixtures::PartDrawing("LONG", 1, {fixtures::Rectangle(0, 0, 1090, 10)}),
                    fixtures::PartDrawing("BIG", 1, {fixtures::Rectangle(0, 0, 1070, 470)}),
                    fixtures::PartDrawing("TURNS", 2, {fixtures::Rectangle(0, 0, 200, 80)}, 2)};
  files.Write(run, sheets, parts);
  RunNesting(run);
  ASSERT_EQ(run.SheetSet.Count(), 1u);
  EXPECT_EQ(run.SheetSet.Begin()->Header.Stopka, 0);
  EXPECT_GT(run.SheetSet.Begin()->Header.CisVaha, 0.0f);
  ASSERT_EQ(run.AllPartsSet.Count(), 4u);
  EXPECT_EQ(run.AllPartsSet.GetJmeno(run.AllPartsSet.Begin()), "SMALL");
  // LONG fits no sheet; the rest by rotation mode, then larger cell areas first.
  std::vector<std::string> names;
  for (auto it = run.PartSet.Begin(); it != run.PartSet.End(); ++it)
    names.push_back(run.PartSet.GetJmeno(it));
  EXPECT_EQ(names, (std::vector<std::string>{"BIG", "SMALL", "TURNS"}));
  ASSERT_EQ(run.PartKindList.size(), 3u);
  auto kind = run.PartKindList.begin();
  EXPECT_EQ(kind->Jmeno, "BIG");
  EXPECT_EQ(kind->Vyrobit, 1);
  ++kind;
  EXPECT_EQ(kind->Jmeno, "SMALL");
  EXPECT_EQ(kind->Vyrobit, 4);
  EXPECT_EQ(kind->Typ, 3) << "a rectangle is half-turn symmetric";
  EXPECT_EQ(kind->VariantsPending.load(), 0);
  EXPECT_FALSE(kind->Variants.empty());
  for (const Vykres& d : run.PartSet.Drawings) EXPECT_GT(d.Header.SecondCount, 0);
  EXPECT_EQ(run.SmallestPartCells.load(), std::next(run.PartSet.Begin())->Header.SecondCount);
  EXPECT_EQ(run.LookAheadDepth, 2);
}

THREADED_TEST(RunNesting, ZeroLookAheadChoosesTheRectangleFitModeWithDepthTwo) {
  PrepareState state;
  NestRun& run = state.run;
  RunFiles files;
  SetLayout sheets;
  sheets.drawings = {fixtures::Sheet(1000, 500)};
  SetLayout parts;
  parts.drawings = {fixtures::PartDrawing("P", 1, {fixtures::Rectangle(0, 0, 100, 50)})};
  files.Write(run, sheets, parts);
  run.LookAheadDepth = 0;
  RunNesting(run);
  EXPECT_EQ(run.LookAheadDepth, 2);
  EXPECT_EQ(run.PartKindList.size(), 1u);
}

TEST(RunNesting, UnreadableFilesEndTheRunBeforeAnything) {
  PrepareState state;
  NestRun& run = state.run;
  RunFiles files;
  SetLayout sheets;
  sheets.drawings = {fixtures::Sheet(1000, 500)};
  SetLayout parts;
  parts.drawings = {fixtures::PartDrawing("P", 1, {fixtures::Rectangle(0, 0, 100, 50)})};
  files.Write(run, sheets, parts);
  SetPath(run.Params.PartsPath, files.dir.Path("missing.dat"));
  RunNesting(run);
  EXPECT_EQ(run.SheetSet.Count(), 1u);
  EXPECT_EQ(run.PartSet.Count(), 0u);
  EXPECT_TRUE(run.PartKindList.empty());
  PrepareState again;
  SetPath(again.run.Params.SheetsPath, files.dir.Path("missing.dat"));
  SetPath(again.run.Params.PartsPath, files.dir.Path("parts.dat"));
  SetPath(again.run.Params.ResultPath, files.dir.Path("result.dat"));
  RunNesting(again.run);
  EXPECT_EQ(again.run.SheetSet.Count(), 0u);
  EXPECT_EQ(again.run.PartSet.Count(), 0u);
}

}  // namespace

namespace {

// A sheet that is left out of the run widens no box the part kinds are oriented against: a long
// thin part stands turned to fit the one sheet that is nested, not as drawn for the sheet left
// out (its outline drawn before the hole it encloses).
THREADED_TEST(RunNesting, KindsAreOrientedForTheSheetsThatAreNested) {
  PrepareState state;
  NestRun& run = state.run;
  run.Params.Spacing = 5.0;
  RunFiles files;
  SetLayout sheets;
  sheets.drawings = {fixtures::PartDrawing("LEFT-OUT", 1,
                                           {fixtures::Rectangle(0, 0, 3000, 3000),
                                            fixtures::RectangleClockwise(1000, 1000, 500, 500)}),
                     fixtures::Sheet(1000, 500)};
  SetLayout parts;
  parts.drawings = {fixtures::PartDrawing("THIN", 1, {fixtures::Rectangle(0, 0, 1050, 40)})};
  files.Write(run, sheets, parts);
  RunNesting(run);
  ASSERT_EQ(run.SheetSet.Count(), 1u);
  ASSERT_EQ(run.PartKindList.size(), 1u);
  // Along its length the part passes the sheet's longer side less the margin; turned by some
  // twenty degrees it keeps within both sides.
  EXPECT_LT(run.PartKindList.front().KontY, 1000.0);
  EXPECT_GT(run.PartKindList.front().KontX, 400.0);
}

}  // namespace
