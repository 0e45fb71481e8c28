#include "driver/rect_fit_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "contour/element_list.h"
#include "driver/occupied_area.h"
#include "driver/process.h"
#include "driver/rect_fit_internal.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/placement_builder.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"
#include "geometry/metrics.h"
#include "geometry/symmetry.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

using fixtures::Path;

constexpr double kSpacing = 10.0;

// ---- A recording stand-in for the fitting library ----

enum class SolverBehaviour {
  kReal,             // the real library
  kPlaceNothing,     // every copy unplaced
  kRealOnLastCall,   // the real library, its arrangements worth nothing until the 11th call
  kRealInFirstPass,  // the real library in the first pass, nothing afterwards
  kRowOfNine,        // nine copies of the first piece type in a row, one unit in from the left
  kRowOfNineBetter,  // the same, worth the call's number
  kRealProbingHold   // the real library, after a look whether another engine could take the
                     // engines' mark of the result file
};

// What a look at the engines' mark of the result file found during a call.
struct HoldProbe {
  platform::AppendHold::Result result;
  std::int64_t result_bytes;
};

// Whether another engine could take the engines' mark of the file now, asked from a thread of
// its own: on Windows the mark is a mutex, which the thread that holds it may take again.
platform::AppendHold::Result TakeHoldOnAnotherThread(const std::string& path) {
  platform::AppendHold::Result got = platform::AppendHold::Result::kUnavailable;
  std::thread([&] {
    platform::AppendHold probe;
    got = probe.Take(path);
    probe.Release();
  }).join();
  return got;
}

struct SolverRecord {
  SolverBehaviour behaviour = SolverBehaviour::kReal;
  int calls = 0;
  // A pass begins with the library's file removed; the stand-in leaves one after every call.
  int passes = 0;
  bool protocol_seen_at_first_call = false;
  // Where the library's file of the run lives (in the run's folder).
  std::string protocol_path;
  std::vector<SSheetInfo> sheets;
  std::vector<bool> allow_rotate;
  std::vector<std::vector<SWorkpieceInfo>> pieces;
  std::string result_path;
  std::vector<HoldProbe> probes;
};

// The tests run one after another; the stand-in is a plain function, so it records here.
SolverRecord g_record;

bool RecordingSolver(const std::vector<SSheetInfo>& sheets,
                     const std::vector<SWorkpieceInfo>& pieces, int mode, bool allow_rotate,
                     std::string* message, std::int32_t* int_a, std::int32_t* int_b,
                     double* utilisation, std::int32_t* int_c, std::vector<SSheetInfo>& used_sheets,
                     std::vector<SWorkpieceLocation>& locations,
                     std::vector<SWorkpieceInfo>& unplaced) {
  ++g_record.calls;
  const bool protocol = FileExists(g_record.protocol_path);
  if (g_record.calls == 1) g_record.protocol_seen_at_first_call = protocol;
  if (!protocol) ++g_record.passes;
  if (std::FILE* f = std::fopen(g_record.protocol_path.c_str(), "wb")) std::fclose(f);
  g_record.sheets.push_back(sheets.empty() ? SSheetInfo{} : sheets.front());
  g_record.allow_rotate.push_back(allow_rotate);
  g_record.pieces.push_back(pieces);
  if (g_record.behaviour == SolverBehaviour::kRealProbingHold) {
    const platform::AppendHold::Result got = TakeHoldOnAnotherThread(g_record.result_path);
    g_record.probes.push_back(HoldProbe{got, platform::FileSize(g_record.result_path)});
  }
  const bool real =
      g_record.behaviour == SolverBehaviour::kReal ||
      g_record.behaviour == SolverBehaviour::kRealProbingHold ||
      g_record.behaviour == SolverBehaviour::kRealOnLastCall ||
      (g_record.behaviour == SolverBehaviour::kRealInFirstPass && g_record.passes == 1);
  if (real) {
    const bool solved = SolveRectFit(sheets, pieces, mode, allow_rotate, message, int_a, int_b,
                                     utilisation, int_c, used_sheets, locations, unplaced);
    if (g_record.behaviour == SolverBehaviour::kRealOnLastCall &&
        g_record.calls < kRectFitMaxCalls) {
      *utilisation = 0.0;
    }
    return solved;
  }
  used_sheets.clear();
  locations.clear();
  unplaced = pieces;
  *utilisation = 0.0;
  if (g_record.behaviour == SolverBehaviour::kRowOfNine ||
      g_record.behaviour == SolverBehaviour::kRowOfNineBetter) {
    for (std::int16_t k = 0; k < 9 && !pieces.empty(); ++k) {
      locations.push_back(SWorkpieceLocation{static_cast<std::int16_t>(110 * k + 1), 0,
                                             pieces.front().Width, pieces.front().Height, 1,
                                             pieces.front().Id});
    }
    *utilisation = g_record.behaviour == SolverBehaviour::kRowOfNine ? 0.5 : g_record.calls;
  }
  return true;
}

// ---- Process state of a mode run ----

// Each test runs in a directory of its own, the folder of its run (where the library's file
// lives), so tests may run side by side.
struct ModeState {
  explicit ModeState(SolverBehaviour behaviour = SolverBehaviour::kReal) {
    run.SettingsDirectory = dir.dir();
    run.Params.Spacing = kSpacing;
    run.Params.EdgeDistance = 0.0;
    run.Params.RotationStep = 90.0;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
    const std::string result = dir.Path("result.dat");
    std::snprintf(run.Params.ResultPath.data(), run.Params.ResultPath.size(), "%s", result.c_str());
    g_record = SolverRecord{};
    g_record.behaviour = behaviour;
    g_record.protocol_path = dir.Path(kRectFitProtocolFile);
    g_record.result_path = result;
  }
  fixtures::TempDir dir;
  NestRun run;
};

void AddSheet(NestRun& run, const Path& outline, std::int32_t kusu) {
  VykresSet one = fixtures::SetOfStreams({fixtures::StreamOfPaths({outline})});
  Vykres& sheet = one.Drawings.front();
  sheet.Header.Kusu = kusu;
  run.SheetSet.AddDrawing(sheet);
  run.SheetSet.UpdateDrawingBounds();
  double gross = 0.0;
  double net = 0.0;
  VykresSet copy = one;
  (void)ContourAreas(copy, gross, net);
  run.SheetSet.Drawings.back().Header.CisVaha = static_cast<float>(net);
}

void AddRectangleSheet(NestRun& run, double w, double h, std::int32_t kusu) {
  AddSheet(run, fixtures::Rectangle(0, 0, w, h), kusu);
}

// Appends a part kind the way the driver makes one.
ParaNest& AddKind(NestRun& run, const char* name, const Path& outline, std::int32_t copies,
                  std::int8_t stopka = 0) {
  ParaNest& kind = run.PartKindList.emplace_back();
  fixtures::MakePartKind(run.Params.Spacing, kind, {outline}, name, copies, stopka);
  run.SheetSet.ComputeBounds(run.SheetSet.Begin(), run.SheetSet.End(), 0, false);
  (void)kind.BuildVariants(run.Raster, run.SheetSet.xxhv - run.SheetSet.xxsv,
                           run.SheetSet.yyhv - run.SheetSet.yysv, run.Params.Spacing,
                           VariantBuild::kAhead);
  return kind;
}

std::int64_t HotovoSum(NestRun& run) {
  std::int64_t sum = 0;
  for (const ParaNest& kind : run.PartKindList) sum += kind.Hotovo;
  return sum;
}

std::int64_t DrawingsWritten(NestRun& run) {
  std::int64_t n = 0;
  for (const VykresSet& plan : fixtures::ReadResultChain(run.Params.ResultPath.data())) {
    n += static_cast<std::int64_t>(plan.Count());
  }
  return n;
}

// ---- Small operations ----

TEST(CeilWithTolerance, WholeNumbersJustBelowCountAsTheirOwnCeiling) {
  struct Case {
    double x;
    std::int32_t expected;
  };
  const Case cases[] = {
      {12.0005, 12}, {12.002, 13}, {12.0, 12},       {12.9995, 13},     {-0.5, 0},
      {-3.0, -3},    {0.0, 0},     {32766.2, 32767}, {1e12, INT32_MIN}, {std::nan(""), INT32_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(CeilWithTolerance(c.x), c.expected);
    EXPECT_EQ(CeilWithToleranceB(c.x), c.expected);
  }
}

TEST(MakeRectangleContour, OneClosedRectangleOfFourLinesWithKerfRight) {
  VykresSet set = fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Circle(0, 0, 5)})});
  MakeRectangleContour(120.0, 45.0, set);
  ASSERT_EQ(set.Count(), 1u);
  const LocalHeader& header = set.Drawings.front().Header;
  EXPECT_EQ(header.Kusu, 1);
  EXPECT_EQ(header.Typ, 0);
  EXPECT_EQ(header.Stopka, 1);
  ElementList list;
  set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), list);
  ASSERT_EQ(list.CountSeparators(), 1);
  list.RemoveSeparators();
  ASSERT_EQ(list.Size(), 4);
  const double expected[4][2] = {{120, 0}, {0, 45}, {-120, 0}, {0, -45}};
  int i = 0;
  for (const Element& e : list.Elements) {
    EXPECT_EQ(e.d.type, 0.0);
    EXPECT_EQ(e.Side, 1);
    EXPECT_DOUBLE_EQ(e.d.dx, expected[i][0]);
    EXPECT_DOUBLE_EQ(e.d.dy, expected[i][1]);
    ++i;
  }
  EXPECT_DOUBLE_EQ(list.Elements.front().x, 0.0);
  EXPECT_DOUBLE_EQ(list.Elements.front().y, 0.0);
  EXPECT_TRUE(list.IsRightRectangle());
}

// ---- Choice of the trial window ----

TEST(BlockDensity, UsedCellsInsideTheMarginPerCellOfPart) {
  // Extents 12 x 8 with the margin of 3: 10 x 6 cells for two copies of 20 cells.
  EXPECT_DOUBLE_EQ(BlockDensity(12, 8, 2, 20, 3), 1.5);
  EXPECT_DOUBLE_EQ(BlockDensity(3, 3, 1, 1, 3), 1.0);
}

TEST(WindowAllowance, OnlyTheLastWindowWhenLooserThanABest) {
  EXPECT_TRUE(WindowGetsAllowance(3, true, 1.3, 1.2));
  EXPECT_FALSE(WindowGetsAllowance(3, true, 1.2, 1.2));  // as dense: no allowance
  EXPECT_FALSE(WindowGetsAllowance(3, false, 1.3, 1e30));
  EXPECT_FALSE(WindowGetsAllowance(2, true, 1.3, 1.2));
  // 0.1 over the percentage of the sheet box the trial set covers, at most 0.2.
  const double cases[][2] = {{0.25, 0.2}, {0.5, 0.2},     {1.0, 0.1},
                             {2.0, 0.05}, {40.0, 0.0025}, {0.0, 0.2}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(WindowAllowance(c[0]), c[1]) << c[0];
}

TEST(WindowBeats, DenserThenFewerCopiesThenSmallerExtent) {
  const WindowScore best{1.25, 4, 60};
  struct Case {
    WindowScore candidate;
    bool beats;
  };
  const Case cases[] = {
      {{1.2, 9, 99}, true},    // denser wins whatever it holds
      {{1.3, 1, 10}, false},   // looser loses whatever it holds
      {{1.25, 3, 99}, true},   // as dense with fewer copies
      {{1.25, 5, 10}, false},  // as dense with more copies, however small
      {{1.25, 4, 59}, true},   // as dense, as many, smaller extent
      {{1.25, 4, 60}, false},  // a full tie keeps the earlier window
      {{1.25, 4, 61}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.candidate.density << " " << c.candidate.count << " " << c.candidate.extent);
    EXPECT_EQ(WindowBeats(c.candidate, best), c.beats);
  }
  // The first window that places anything beats the start values.
  EXPECT_TRUE(WindowBeats(WindowScore{50.0, 1000, 1000}, WindowScore{1e30, INT32_MAX, INT32_MAX}));
}

TEST(RotationModeAllowsTurn, MirrorOnlyAndFixedKeepTheOrientation) {
  EXPECT_TRUE(RotationModeAllowsTurn(0));
  EXPECT_FALSE(RotationModeAllowsTurn(1));
  EXPECT_TRUE(RotationModeAllowsTurn(2));
  EXPECT_FALSE(RotationModeAllowsTurn(3));
}

// A block copy keeps the spacing from a clamp by the outlines on every side: a copy half a
// spacing off any side of the clamp is refused, one a spacing and a half off is kept; a copy whose
// box comes near the clamp but whose outline stays a spacing away (an L holding the clamp's corner
// in its notch, a square beyond the clamp's corner) is kept by its outline, and refused when the
// boxes alone judge; one lying over the clamp is refused. Each clamp is judged by its own box and
// outline: a second clamp, far from the first and before it in the set, changes nothing.
TEST(SpacingFromAreas, JudgesTheOutlinesOnEverySideOfTheClamp) {
  constexpr double g = kSpacing;
  const Path clamp = fixtures::Rectangle(400, 150, 200, 200);  // (400, 150) - (600, 350)
  const std::vector<OccupiedOutline> alone =
      OccupiedOutlinesOf(fixtures::SetOfStreams({fixtures::StreamOfPaths({clamp})}));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_DOUBLE_EQ(alone.front().Box.xmin, 400.0);
  EXPECT_DOUBLE_EQ(alone.front().Box.ymax, 350.0);
  const std::vector<OccupiedOutline> two = OccupiedOutlinesOf(
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 20, 20)}),
                              fixtures::StreamOfPaths({clamp})}));
  constexpr ClampSpacing kBoxes = ClampSpacing::kBoxesClear;
  constexpr ClampSpacing kOutlines = ClampSpacing::kOutlinesClear;
  constexpr ClampSpacing kNear = ClampSpacing::kTooNear;
  struct Case {
    const char* name;
    Path copy;
    ClampSpacing spacing;
  };
  const Case cases[] = {
      {"half a spacing right", fixtures::Rectangle(600 + g / 2, 200, 50, 50), kNear},
      {"half a spacing left", fixtures::Rectangle(400 - g / 2 - 50, 200, 50, 50), kNear},
      {"half a spacing above", fixtures::Rectangle(450, 350 + g / 2, 50, 50), kNear},
      {"half a spacing below", fixtures::Rectangle(450, 150 - g / 2 - 50, 50, 50), kNear},
      {"a spacing and a half right", fixtures::Rectangle(600 + 1.5 * g, 200, 50, 50), kBoxes},
      {"a spacing and a half left", fixtures::Rectangle(400 - 1.5 * g - 50, 200, 50, 50), kBoxes},
      {"a spacing and a half above", fixtures::Rectangle(450, 350 + 1.5 * g, 50, 50), kBoxes},
      {"a spacing and a half below", fixtures::Rectangle(450, 150 - 1.5 * g - 50, 50, 50), kBoxes},
      {"an L holding the clamp's corner in its notch",
       fixtures::Polygon({{340, 90}, {440, 90}, {440, 120}, {370, 120}, {370, 190}, {340, 190}}),
       kOutlines},
      {"beyond the clamp's corner", fixtures::Rectangle(600 + 0.8 * g, 350 + 0.8 * g, 50, 50),
       kOutlines},
      {"over the clamp", fixtures::Rectangle(450, 200, 50, 50), kNear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VykresSet copy = fixtures::SetOfStreams({fixtures::StreamOfPaths({c.copy})});
    EXPECT_EQ(SpacingFromAreas(copy, alone, g), c.spacing);
    EXPECT_EQ(SpacingFromAreas(copy, two, g), c.spacing);
    EXPECT_EQ(SpacingFromAreas(copy, alone, g) != kNear, c.spacing != kNear);
    EXPECT_EQ(SpacingFromAreas(copy, alone, g, ClampJudge::kByBox),
              c.spacing == kBoxes ? kBoxes : kNear);
  }
  // Without an occupied area every copy is kept.
  const VykresSet over = fixtures::SetOfStreams({fixtures::StreamOfPaths({cases[10].copy})});
  EXPECT_NE(SpacingFromAreas(over, {}, g), kNear);
}

// A block of one 30 x 10 rectangle standing half a spacing in from its corner.
RectFitBlock RectangleBlock(std::int32_t kind_index, std::int32_t copies) {
  RectFitBlock block;
  block.Set = fixtures::SetOfStreams(
      {fixtures::StreamOfPaths({fixtures::Rectangle(kSpacing / 2, kSpacing / 2, 30, 10)})});
  block.Set.Drawings.front().Header.Kusu = 1;
  block.Set.Drawings.front().Tag = kind_index;
  block.Set.Header.KusuTabule = copies;
  block.Set.Header.CisVaha = 300.0f;
  block.Set.Header.TabX = static_cast<float>(30 + kSpacing);
  block.Set.Header.TabY = static_cast<float>(10 + kSpacing);
  block.Kinds = {BlockKindCount{kind_index, 1}};
  return block;
}

TEST(LocationsToParts, PlacesBlockCopiesTurningThoseOfSwappedWidth) {
  ModeState state;
  NestRun& run = state.run;
  RectFitBlockList blocks;
  blocks.push_back(RectangleBlock(1, 3));
  std::vector<SWorkpieceInfo> pieces = {SWorkpieceInfo{3, 40, 20, 1, 1}};
  const std::vector<SWorkpieceLocation> locations = {SWorkpieceLocation{0, 0, 40, 20, 0, 1},
                                                     SWorkpieceLocation{100, 50, 20, 40, 0, 1}};
  VykresSet out;
  const double net = LocationsToParts(run, locations, pieces, blocks, out);
  EXPECT_DOUBLE_EQ(net, 600.0);
  EXPECT_EQ(pieces[0].Count, 1);
  ASSERT_EQ(out.Count(), 2u);
  out.UpdateDrawingBounds();
  const Vykres& straight = out.Drawings.front();
  EXPECT_NEAR(straight.xsv, kSpacing, 1e-9);
  EXPECT_NEAR(straight.ysv, kSpacing, 1e-9);
  EXPECT_NEAR(straight.xhv - straight.xsv, 30.0, 1e-9);
  EXPECT_NEAR(straight.yhv - straight.ysv, 10.0, 1e-9);
  const Vykres& turned = out.Drawings.back();
  EXPECT_NEAR(turned.xsv, 100 + kSpacing, 1e-9);
  EXPECT_NEAR(turned.ysv, 50 + kSpacing, 1e-9);
  EXPECT_NEAR(turned.xhv - turned.xsv, 10.0, 1e-9);
  EXPECT_NEAR(turned.yhv - turned.ysv, 30.0, 1e-9);
  for (const Vykres& d : out.Drawings) EXPECT_EQ(d.Header.Kusu, 1);
  // A one-drawing block counts its copies in the drawing and mirrors them in the header.
  EXPECT_EQ(blocks[0].Set.Drawings.front().Header.Kusu, 0);
  EXPECT_EQ(blocks[0].Set.Header.KusuTabule, 0);
}

TEST(LocationsToParts, StopsAtAnUnknownIdOrACopyNeverOffered) {
  ModeState state;
  NestRun& run = state.run;
  struct Case {
    const char* name;
    std::vector<SWorkpieceLocation> locations;
    std::size_t placed;
  };
  const Case cases[] = {
      {"id of no piece", {{0, 0, 40, 20, 0, 1}, {50, 0, 40, 20, 0, 7}, {100, 0, 40, 20, 0, 1}}, 1},
      {"id 0", {{0, 0, 40, 20, 0, 0}, {50, 0, 40, 20, 0, 1}}, 0},
      {"more copies than offered",
       {{0, 0, 40, 20, 0, 1}, {50, 0, 40, 20, 0, 1}, {100, 0, 40, 20, 0, 1}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RectFitBlockList blocks;
    blocks.push_back(RectangleBlock(1, 2));
    std::vector<SWorkpieceInfo> pieces = {SWorkpieceInfo{2, 40, 20, 1, 1}};
    VykresSet out;
    (void)LocationsToParts(run, c.locations, pieces, blocks, out);
    EXPECT_EQ(out.Count(), c.placed);
    EXPECT_EQ(pieces[0].Count, 2 - static_cast<int>(c.placed));
  }
}

TEST(GiveBackReservations, CountTimesDrawingsPerKindOfTheBlock) {
  ModeState state;
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 1);
  ParaNest& a = AddKind(run, "A", fixtures::Rectangle(0, 0, 60, 30), 20);
  ParaNest& b = AddKind(run, "B", fixtures::Rectangle(0, 0, 20, 20), 20);
  a.Hotovo = 12;
  b.Hotovo = 5;
  RectFitBlockList blocks(2);
  blocks[0].Kinds = {BlockKindCount{1, 3}};
  blocks[1].Kinds = {BlockKindCount{1, 1}, BlockKindCount{2, 2}};
  const std::vector<SWorkpieceInfo> pieces = {
      SWorkpieceInfo{2, 10, 10, 1, 1}, SWorkpieceInfo{1, 10, 10, 1, 2},
      SWorkpieceInfo{-4, 10, 10, 1, 2}, SWorkpieceInfo{3, 10, 10, 1, 9}};
  GiveBackReservations(run, pieces, blocks);
  EXPECT_EQ(a.Hotovo, 12 - 6 - 1);
  EXPECT_EQ(b.Hotovo, 5 - 2);
}

TEST(KindsOfDrawings, ByTagAndByNameForUntaggedDrawings) {
  ModeState state;
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 1);
  (void)AddKind(run, "SAME", fixtures::Rectangle(0, 0, 60, 30), 4);
  (void)AddKind(run, "SAME", fixtures::Rectangle(0, 0, 20, 20), 4);
  VykresSet set =
      fixtures::SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 20, 20)}),
                              fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 20, 20)}),
                              fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 20, 20)}),
                              fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 20, 20)})});
  for (Vykres& d : set.Drawings) SetTextField(d.Header.Jmeno, "SAME");
  TagDrawingsFrom(set, 1, 2);
  set.Drawings.back().Tag = 99;  // no such kind: found by name
  const std::vector<BlockKindCount> kinds = KindsOfDrawings(run, set);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0].KindIndex, 1);
  EXPECT_EQ(kinds[0].Drawings, 2);
  EXPECT_EQ(kinds[1].KindIndex, 2);
  EXPECT_EQ(kinds[1].Drawings, 2);
}

TEST(RepeatCountOfFit, RepeatsWhileEveryBlockHasACopy) {
  ModeState state;
  RectFitBlockList blocks;
  blocks.push_back(RectangleBlock(1, 0));
  blocks.back().Set.Drawings.front().Header.Kusu = 2;
  blocks.push_back(RectangleBlock(1, 5));
  blocks.back().Set.AddDrawing(blocks.back().Set.Drawings.front());
  Vykres sheet;
  sheet.Header.Kusu = 10;
  std::vector<SWorkpieceInfo> pieces = {SWorkpieceInfo{1, 40, 20, 1, 1},
                                        SWorkpieceInfo{1, 40, 20, 1, 2}};
  EXPECT_EQ(RepeatCountOfFit(pieces, blocks, sheet), 3);
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(blocks[0].Set.Drawings.front().Header.Kusu, 0);
  EXPECT_EQ(blocks[1].Set.Header.KusuTabule, 3);
  std::vector<SWorkpieceInfo> none;
  EXPECT_EQ(RepeatCountOfFit(none, blocks, sheet), 1);
  sheet.Header.Kusu = 0;
  pieces = {SWorkpieceInfo{1, 40, 20, 1, 2}};
  EXPECT_EQ(RepeatCountOfFit(pieces, blocks, sheet), 1);
  // With copies for many repeats, the sheets left bound them: two more sheets, three in all.
  blocks[1].Set.Header.KusuTabule = 100;
  sheet.Header.Kusu = 2;
  pieces = {SWorkpieceInfo{1, 40, 20, 1, 2}};
  EXPECT_EQ(RepeatCountOfFit(pieces, blocks, sheet), 3);
  EXPECT_EQ(blocks[1].Set.Header.KusuTabule, 98);
}

// ---- The mode against the recording stand-in ----

// Nothing placed leaves the fit's box at zero: the second call gets the sheet grown by itself
// (990 + 990 x 490 + 490), the limits become the sheet plus one (0 - 0 + 990 + 1), the third call
// gets exactly the limits, and the loop ends there.
THREADED_TEST(NestOneSheetRectFit, FirstSheetIsInsideTheSpacingAndEmptyFitsGrowItToTheLimits) {
  ModeState state(SolverBehaviour::kPlaceNothing);
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 1);
  (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 6);
  (void)AddKind(run, "B", fixtures::LShape(0, 0, 80, 60, 20), 4);
  if (std::FILE* f = std::fopen(g_record.protocol_path.c_str(), "wb")) std::fclose(f);
  NewNest raster;
  VykresSet block;
  EXPECT_TRUE(NestOneSheetRectFit(run, raster, block, run.SheetSet.Begin(), &RecordingSolver));
  EXPECT_FALSE(g_record.protocol_seen_at_first_call);
  ASSERT_EQ(g_record.calls, 3);
  const std::int16_t sizes[3][2] = {{990, 490}, {1980, 980}, {991, 491}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_record.sheets[i].Count, 1);
    EXPECT_EQ(g_record.sheets[i].Width, sizes[i][0]);
    EXPECT_EQ(g_record.sheets[i].Height, sizes[i][1]);
  }
  for (const auto& pieces : g_record.pieces) {
    ASSERT_FALSE(pieces.empty());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].Id, static_cast<std::int16_t>(i + 1));
      EXPECT_GE(pieces[i].Count, 1);
    }
    // Every call gets the pieces as they were made, not as a previous call left them.
    EXPECT_EQ(pieces.size(), g_record.pieces.front().size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].Count, g_record.pieces.front()[i].Count);
    }
  }
  // A rectangle packs at density 1 in every window, so the window of fewest copies wins: a block
  // of one copy, offered as often as the kind has copies, a spacing wider and higher than the
  // 100 x 50 part.
  const SWorkpieceInfo& a = g_record.pieces.front().front();
  EXPECT_EQ(a.Count, 6);
  EXPECT_EQ(std::max(a.Width, a.Height), 110);
  EXPECT_EQ(std::min(a.Width, a.Height), 60);
  // The library placed nothing: the reserved copies went back, and the raster engine nested
  // them one by one, each in the one plan written.
  for (const ParaNest& kind : run.PartKindList) EXPECT_EQ(kind.Hotovo, kind.Vyrobit);
  EXPECT_EQ(DrawingsWritten(run), 10);
}

// Arrangements that are worth nothing are never taken, however well they fit; the sizes reach
// their limits by the third call. The sheet is then nested as after a library that places
// nothing: by the raster engine alone, to the same bytes.
THREADED_TEST(NestOneSheetRectFit, ArrangementsWorthNothingAreNeverTaken) {
  std::vector<std::vector<std::uint8_t>> results;
  for (const SolverBehaviour behaviour :
       {SolverBehaviour::kRealOnLastCall, SolverBehaviour::kPlaceNothing}) {
    ModeState state(behaviour);
    NestRun& run = state.run;
    AddRectangleSheet(run, 1000, 500, 1);
    (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 6);
    NewNest raster;
    VykresSet block;
    EXPECT_TRUE(NestOneSheetRectFit(run, raster, block, run.SheetSet.Begin(), &RecordingSolver));
    EXPECT_EQ(g_record.calls, 3);
    EXPECT_EQ(HotovoSum(run), 6);
    EXPECT_EQ(DrawingsWritten(run), 6);
    results.push_back(fixtures::ReadBytes(run.Params.ResultPath.data()));
  }
  EXPECT_EQ(results[0], results[1]);
}

// Nine 110 x 60 blocks in a row from x = 1, nudged by 0.2 and pushed one unit left, end at
// x = 990, the whole width given: the width stays 990, below its limit of 992 (991 before the
// push - 990 after + 990 + 1). The height keeps its 0.2 nudge (top at 60.2): it grows to
// trunc(490 - 60.2 + 490) = 919 and is then held at its limit trunc(60 - 60.2 + 490 + 1) = 490.
// Worth the same share, the second call's larger sheet is the best and later calls are not taken;
// the sizes never both reach their limits, so the eleventh call ends the loop. Worth the call's
// number times the sheet given over the sheet, the calls score 1, 3.75, 3 and 4: the third
// acceptance, at the fourth call, ends it.
THREADED_TEST(NestOneSheetRectFit, SizesFollowTheFitAndTheLoopEndsAtElevenCallsOrThreeAcceptances) {
  for (const bool better : {false, true}) {
    SCOPED_TRACE(better ? "better every call" : "same share");
    ModeState state(better ? SolverBehaviour::kRowOfNineBetter : SolverBehaviour::kRowOfNine);
    NestRun& run = state.run;
    AddRectangleSheet(run, 1000, 500, 1);
    (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 20);
    NewNest raster;
    VykresSet block;
    EXPECT_TRUE(NestOneSheetRectFit(run, raster, block, run.SheetSet.Begin(), &RecordingSolver));
    ASSERT_EQ(g_record.calls, better ? 4 : kRectFitMaxCalls);
    ASSERT_EQ(g_record.pieces.front().size(), 1u);
    EXPECT_EQ(g_record.pieces.front().front().Width, 110);
    EXPECT_EQ(g_record.pieces.front().front().Height, 60);
    const std::int16_t widths[3] = {990, 990, 990};
    const std::int16_t heights[3] = {490, 919, 490};
    for (std::size_t i = 0; i < static_cast<std::size_t>(g_record.calls); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(g_record.sheets[i].Width, widths[std::min<std::size_t>(i, 2)]);
      EXPECT_EQ(g_record.sheets[i].Height, heights[std::min<std::size_t>(i, 2)]);
    }
    // The plan holds the nine placed parts; the rest of the reserved copies went back.
    EXPECT_TRUE(FileExists(run.Params.ResultPath.data()));
  }
}

THREADED_TEST(NestOneSheetRectFit, NoQuarterTurnWhenAnyBlockHoldsAPartThatMayNotTurn) {
  struct Case {
    const char* name;
    std::int8_t first_stopka;
    std::int8_t second_stopka;
    bool allow_rotate;
  };
  const Case cases[] = {{"all turn", 0, 0, true},
                        {"second kind fixed", 0, 3, false},
                        {"second kind mirror only", 2, 1, false},
                        {"first kind fixed", 3, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeState state(SolverBehaviour::kPlaceNothing);
    NestRun& run = state.run;
    AddRectangleSheet(run, 1000, 500, 1);
    (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 4, c.first_stopka);
    (void)AddKind(run, "B", fixtures::Rectangle(0, 0, 70, 30), 4, c.second_stopka);
    NewNest raster;
    VykresSet block;
    EXPECT_TRUE(NestOneSheetRectFit(run, raster, block, run.SheetSet.Begin(), &RecordingSolver));
    ASSERT_GT(g_record.calls, 0);
    for (bool allow : g_record.allow_rotate) EXPECT_EQ(allow, c.allow_rotate);
  }
}

// A parallelogram of base b, its top side shifted by s: copies stand side by side, each slanted
// side the spacing from its neighbour's. Two copies waste the slant at both ends of their row,
// which more copies in the same row share.
Path Parallelogram(double b, double s, double height) {
  return fixtures::Polygon({{0, 0}, {b, 0}, {b + s, height}, {s, height}});
}

// The outer width of a block of k such copies in a row: their bases, one slant, the horizontal
// gaps that keep the spacing across the slanted sides, and the spacing around the block.
double RowBlockWidth(int k, double b, double s, double height) {
  const double gap = kSpacing * std::hypot(s, height) / height;
  return k * b + s + (k - 1) * gap + kSpacing;
}

// The best window of such a part holds two copies in a row. When that pair covers more than 5 %
// of the sheet box and a row of up to four copies packs denser by more than 0.05, the row becomes
// the block; the walk never takes more copies than the kind has left. What is handed to the
// library shows it: the block's width and how often it is offered.
THREADED_TEST(NestOneSheetRectFit, PairsCoveringMuchOfTheSheetAreExtendedAlongTheirRow) {
  struct Block {
    int drawings;
    std::int16_t offered;
  };
  struct Case {
    const char* name;
    double sheet_w;
    double b;
    double s;
    std::int32_t copies;
    std::vector<Block> blocks;
  };
  const std::vector<Case> cases = {
      {"four in a row, offered twice", 1000, 150, 50, 8, {{4, 2}}},
      // The second block is made with eight copies reserved: its row stops at once.
      {"the last two copies stay a pair", 1000, 150, 50, 10, {{4, 2}, {2, 1}}},
      {"six copies", 1000, 150, 50, 6, {{4, 1}, {2, 1}}},
      // A row of four would be denser, but only three copies are left: the pair stays a pair.
      {"three copies", 1000, 150, 50, 3, {{2, 1}, {1, 1}}},
      {"a pair on a sheet three times as long covers too little", 3000, 150, 50, 8, {{2, 4}}},
      // A row of three gains only about 0.035 on the pair.
      {"too little denser", 1000, 300, 70, 8, {{2, 4}}},
      {"denser by more than 0.05", 1000, 200, 60, 8, {{4, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeState state(SolverBehaviour::kPlaceNothing);
    NestRun& run = state.run;
    AddRectangleSheet(run, c.sheet_w, 500, 1);
    (void)AddKind(run, "P", Parallelogram(c.b, c.s, 100), c.copies);
    NewNest raster;
    VykresSet block;
    EXPECT_TRUE(NestOneSheetRectFit(run, raster, block, run.SheetSet.Begin(), &RecordingSolver));
    ASSERT_GT(g_record.calls, 0);
    const std::vector<SWorkpieceInfo>& pieces = g_record.pieces.front();
    ASSERT_EQ(pieces.size(), c.blocks.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pieces[i].Count, c.blocks[i].offered);
      EXPECT_NEAR(pieces[i].Width, RowBlockWidth(c.blocks[i].drawings, c.b, c.s, 100), 1.5);
      EXPECT_EQ(pieces[i].Height, 100 + kSpacing);
    }
    // The library placed nothing: no copy stays booked that is in no plan.
    EXPECT_EQ(HotovoSum(run), DrawingsWritten(run));
  }
}

THREADED_TEST(NestOneSheetRectFit, LargeCountsFitTheLibrarysSixteenBitFields) {
  ModeState state(SolverBehaviour::kPlaceNothing);
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 1);
  (void)AddKind(run, "MANY", fixtures::Rectangle(0, 0, 30, 20), 100000);
  NewNest raster;
  VykresSet block;
  EXPECT_TRUE(NestOneSheetRectFit(run, raster, block, run.SheetSet.Begin(), &RecordingSolver));
  ASSERT_GT(g_record.calls, 0);
  std::int64_t offered = 0;
  for (const SWorkpieceInfo& piece : g_record.pieces.front()) {
    EXPECT_GE(piece.Count, 1);
    EXPECT_LE(piece.Count, kRectFitMax16);
    EXPECT_GE(piece.Width, 1);
    EXPECT_GE(piece.Height, 1);
    offered += piece.Count;
  }
  EXPECT_GT(offered, 1);
  EXPECT_EQ(HotovoSum(run), DrawingsWritten(run));
}

// The lines the mode says while f runs.
template <typename F>
std::vector<std::string> LinesOf(F&& f) {
  std::vector<std::string> lines;
  auto sink = platform::SetReportSink([&lines](const std::string& l) { lines.push_back(l); });
  f();
  platform::SetReportSink(sink);
  return lines;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& words) {
  for (const std::string& l : lines) {
    if (l.find(words) != std::string::npos) return true;
  }
  return false;
}

THREADED_TEST(NestSheetsRectFit, SheetsBeyondSixteenBitsArePassedOverByName) {
  ModeState state(SolverBehaviour::kReal);
  NestRun& run = state.run;
  AddRectangleSheet(run, 40000, 500, 1);
  SetTextField(run.SheetSet.Drawings.back().Header.Jmeno, "WIDE");
  AddRectangleSheet(run, 1000, 500, 1);
  (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 3);
  const std::vector<std::string> lines = LinesOf([&] { NestSheetsRectFit(run, &RecordingSolver); });
  EXPECT_TRUE(AnyLineHas(lines, "sheet \"WIDE\" (40000 x 500) is passed over"));
  ASSERT_GT(g_record.calls, 0);
  EXPECT_EQ(g_record.sheets.front().Width, 990);
  EXPECT_EQ(g_record.sheets.front().Height, 490);
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(run.Params.ResultPath.data());
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(static_cast<std::int64_t>(plans[0].Count()), HotovoSum(run));
  EXPECT_EQ(HotovoSum(run), 3);
}

// A run with nothing to nest (no part, no copy, or no sheet the mode can take) keeps the plans
// of the earlier run, as a run whose parts or sheets file holds no drawing does, and says why.
TEST(NestSheetsRectFit, WithNothingToNestTheResultFileIsLeftAsItIs) {
  struct Case {
    const char* name;
    double sheet_w;
    std::int32_t copies;  // -1: no part kind
    const char* said;
  };
  const Case cases[] = {
      {"no part", 1000, -1, nullptr},
      {"no copy", 1000, 0, "no part has a copy to nest"},
      {"only a sheet past 16 bits", 40000, 3, "no sheet can be nested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeState state(SolverBehaviour::kReal);
    NestRun& run = state.run;
    AddRectangleSheet(run, c.sheet_w, 500, 2);
    if (c.copies >= 0) (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), c.copies);
    const std::vector<std::uint8_t> before = {1, 2, 3};
    ASSERT_TRUE(fixtures::WriteBytes(run.Params.ResultPath.data(), before));
    const std::vector<std::string> lines =
        LinesOf([&] { NestSheetsRectFit(run, &RecordingSolver); });
    EXPECT_EQ(g_record.calls, 0);
    EXPECT_EQ(fixtures::ReadBytes(run.Params.ResultPath.data()), before);
    if (c.said != nullptr) {
      EXPECT_TRUE(AnyLineHas(lines, c.said));
      EXPECT_TRUE(AnyLineHas(lines, "the result file is left as it is"));
    }
  }
}

TEST(NestSheetsRectFit, ANonRectangularSheetTouchesNothing) {
  ModeState state(SolverBehaviour::kReal);
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 1);
  AddSheet(run, fixtures::LShape(0, 0, 1000, 500, 200), 1);
  (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 3);
  const std::vector<std::uint8_t> before = {9, 8, 7, 6};
  ASSERT_TRUE(fixtures::WriteBytes(run.Params.ResultPath.data(), before));
  NestSheetsRectFit(run, &RecordingSolver);
  EXPECT_EQ(g_record.calls, 0);
  EXPECT_EQ(fixtures::ReadBytes(run.Params.ResultPath.data()), before);
  EXPECT_EQ(HotovoSum(run), 0);
  NewNest raster;
  VykresSet block;
  EXPECT_FALSE(
      NestOneSheetRectFit(run, raster, block, std::next(run.SheetSet.Begin()), &RecordingSolver));
}

TEST(NestSheetsRectFit, ATurnedRectangleSheetIsRefusedToo) {
  ModeState state(SolverBehaviour::kReal);
  NestRun& run = state.run;
  AddSheet(run, fixtures::Polygon({{0, 0}, {400, 300}, {100, 700}, {-300, 400}}), 1);
  (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 3);
  NestSheetsRectFit(run, &RecordingSolver);
  EXPECT_EQ(g_record.calls, 0);
  EXPECT_FALSE(FileExists(run.Params.ResultPath.data()));
}

THREADED_TEST(NestSheetsRectFit, CopiesAreBookedByKindNotByName) {
  ModeState state(SolverBehaviour::kReal);
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 0);
  ParaNest& big = AddKind(run, "SAME", fixtures::Rectangle(0, 0, 120, 60), 5);
  ParaNest& small = AddKind(run, "SAME", fixtures::Rectangle(0, 0, 40, 30), 7);
  NestSheetsRectFit(run, &RecordingSolver);
  EXPECT_EQ(big.Hotovo, 5);
  EXPECT_EQ(small.Hotovo, 7);
  EXPECT_EQ(DrawingsWritten(run), 12);
}

THREADED_TEST(NestSheetsRectFit, APassThatPlacesNothingAfterAPlanGivesBackItsReservations) {
  // The first pass writes a plan; the later passes reserve blocks again but their fits place
  // nothing: those copies must return to the kind, or they would count as placed in no plan
  // (the raster engine then nests what it can of them one by one).
  ModeState state(SolverBehaviour::kRealInFirstPass);
  NestRun& run = state.run;
  AddRectangleSheet(run, 400, 300, 3);
  ParaNest& a = AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 40);
  NestSheetsRectFit(run, &RecordingSolver);
  EXPECT_EQ(g_record.passes, 3);
  EXPECT_GT(a.Hotovo, 0);
  EXPECT_EQ(DrawingsWritten(run), a.Hotovo);
  EXPECT_EQ(fixtures::ReadResultChain(run.Params.ResultPath.data()).size(), 3u);
}

THREADED_TEST(NestSheetsRectFit, PlansOfLargeInterlockingPartsAreSound) {
  // Pairs of large L shapes make two-drawing blocks that cover much of the sheet, the case in
  // which a block is extended along its row.
  ModeState state(SolverBehaviour::kReal);
  NestRun& run = state.run;
  AddRectangleSheet(run, 1000, 500, 0);
  ParaNest& l = AddKind(run, "L", fixtures::LShape(0, 0, 300, 200, 60), 9);
  ParaNest& t = AddKind(run, "T", fixtures::Polygon({{0, 0}, {90, 0}, {0, 70}}), 6);
  NestSheetsRectFit(run, &RecordingSolver);
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(run.Params.ResultPath.data());
  ASSERT_FALSE(plans.empty());
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, 1000, 500);
  for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  EXPECT_EQ(report.placed_by_name.at("L"), l.Hotovo);
  EXPECT_EQ(report.placed_by_name.at("T"), t.Hotovo);
  EXPECT_EQ(l.Hotovo, 9);
  EXPECT_EQ(t.Hotovo, 6);
}

// The parts a plan holds by name, the drawings named in skip left out.
std::int64_t PartsWritten(NestRun& run, const std::string& skip = "") {
  std::int64_t n = 0;
  for (const VykresSet& plan : fixtures::ReadResultChain(run.Params.ResultPath.data())) {
    for (const Vykres& d : plan.Drawings) {
      if (std::string(d.Header.Jmeno) != skip) ++n;
    }
  }
  return n;
}

// Writes the occupied-area file of the run (one drawing CLAMP) and asks for it.
void UseClamp(NestRun& run, const fixtures::TempDir& dir, const Path& clamp) {
  fixtures::SetLayout occupied;
  occupied.drawings = {fixtures::DrawingLayout{"CLAMP", 1, 0, {clamp}, {}}};
  const std::string path = dir.Path("occupied.dat");
  ASSERT_TRUE(fixtures::WriteSetFile(path, occupied));
  std::snprintf(run.Params.OccupiedPath.data(), run.Params.OccupiedPath.size(), "%s", path.c_str());
  run.Params.UseOccupied = 1;
  ASSERT_TRUE(LoadOccupiedArea(run));
}

// The occupied area (a clamp) is kept free as in the raster mode: no block is laid over it (the
// library does not know it), the fill after the fit keeps off it, and it stands in every plan, in
// its place. A clamp over the whole sheet leaves no room: no plan, and the run says why.
THREADED_TEST(NestSheetsRectFit, TheOccupiedAreaIsKeptFreeAndBelongsToEveryPlan) {
  struct Case {
    const char* name;
    Path clamp;
    bool room;
  };
  const Case cases[] = {
      {"clamp in the corner", fixtures::Rectangle(0, 0, 300, 200), true},
      {"clamp in the middle", fixtures::Rectangle(400, 150, 200, 200), true},
      {"clamp over the sheet", fixtures::Rectangle(-10, -10, 1020, 520), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeState state(SolverBehaviour::kReal);
    NestRun& run = state.run;
    run.Params.Spacing = 5.0;
    run.Params.EdgeDistance = 5.0;
    AddRectangleSheet(run, 1000, 500, 2);
    ParaNest& pl = AddKind(run, "PL", fixtures::Rectangle(0, 0, 100, 60), 60);
    ParaNest& disc = AddKind(run, "DISC", fixtures::Circle(20, 20, 20), 8);
    UseClamp(run, state.dir, c.clamp);
    const std::vector<std::string> lines =
        LinesOf([&] { NestSheetsRectFit(run, &RecordingSolver); });
    const std::vector<VykresSet> plans = fixtures::ReadResultChain(run.Params.ResultPath.data());
    if (!c.room) {
      EXPECT_TRUE(plans.empty());
      EXPECT_EQ(HotovoSum(run), 0);
      EXPECT_TRUE(AnyLineHas(lines, "placed no part")) << (lines.empty() ? "" : lines.front());
      continue;
    }
    ASSERT_FALSE(plans.empty());
    // The clamp is a drawing of each plan: a part over it overlaps it.
    const fixtures::PlanReport report = fixtures::CheckPlans(plans, 1000, 500, {"CLAMP"});
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    VykresSet clamp_alone = fixtures::SetOfStreams({fixtures::StreamOfPaths({c.clamp})});
    clamp_alone.UpdateDrawingBounds();
    const Vykres& expected = clamp_alone.Drawings.front();
    for (VykresSet plan : plans) {
      plan.UpdateDrawingBounds();
      int clamps = 0;
      for (const Vykres& d : plan.Drawings) {
        if (std::string(d.Header.Jmeno) != "CLAMP") continue;
        ++clamps;
        EXPECT_NEAR(d.xsv, expected.xsv, 1e-6);
        EXPECT_NEAR(d.ysv, expected.ysv, 1e-6);
        EXPECT_NEAR(d.xhv, expected.xhv, 1e-6);
        EXPECT_NEAR(d.yhv, expected.yhv, 1e-6);
      }
      EXPECT_EQ(clamps, 1);
    }
    // Two sheets hold the order beside the clamp; every copy is in one plan.
    EXPECT_EQ(pl.Hotovo, 60);
    EXPECT_EQ(disc.Hotovo, 8);
    EXPECT_EQ(PartsWritten(run, "CLAMP"), HotovoSum(run));
  }
}

// A plan lists no more drawings than a plan can hold (here a limit of 6 stands for 65535): the
// blocks the fit lays and the parts the fill adds stop there, the clamp counted, and the rest go
// on to the next pass, each copy in exactly one plan.
THREADED_TEST(NestSheetsRectFit, APlanTakesNoMoreDrawingsThanItCanList) {
  constexpr std::size_t kLimit = 6;
  struct Case {
    const char* name;
    bool clamp;
    bool triangles;
  };
  const Case cases[] = {
      {"rectangles in blocks", false, false},
      {"L shapes with triangles in their gaps", false, true},
      {"beside a clamp", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeState state(SolverBehaviour::kReal);
    NestRun& run = state.run;
    run.MostPlanDrawings = kLimit;
    AddRectangleSheet(run, 1000, 500, 0);
    if (c.triangles) {
      (void)AddKind(run, "L", fixtures::LShape(0, 0, 300, 200, 60), 4);
      (void)AddKind(run, "T", fixtures::Polygon({{0, 0}, {90, 0}, {0, 70}}), 12);
    } else {
      (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 20);
    }
    if (c.clamp) UseClamp(run, state.dir, fixtures::Rectangle(0, 0, 300, 200));
    NestSheetsRectFit(run, &RecordingSolver);
    const std::vector<VykresSet> plans = fixtures::ReadResultChain(run.Params.ResultPath.data());
    ASSERT_FALSE(plans.empty());
    for (const VykresSet& plan : plans) EXPECT_LE(plan.Count(), kLimit);
    const fixtures::PlanReport report = fixtures::CheckPlans(plans, 1000, 500, {"CLAMP"});
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    for (const ParaNest& kind : run.PartKindList)
      EXPECT_EQ(kind.Hotovo, kind.Vyrobit) << kind.Jmeno;
    EXPECT_EQ(PartsWritten(run, "CLAMP"), HotovoSum(run));
  }
}

// Copies that no block takes are nested one by one: a block of two crosses larger than the sheet;
// an L shape holding in its gap a disc that may not turn, laid along a sheet higher than wide
// that it fits only turned; a library that places nothing. Each copy is in exactly one plan.
THREADED_TEST(NestSheetsRectFit, CopiesNoBlockTakesAreNestedOneByOne) {
  const Path cross = fixtures::Polygon({{230, 0},
                                        {400, 0},
                                        {400, 435},
                                        {580, 435},
                                        {580, 640},
                                        {400, 640},
                                        {400, 930},
                                        {230, 930},
                                        {230, 640},
                                        {0, 640},
                                        {0, 435},
                                        {230, 435}});
  const Path l =
      fixtures::Polygon({{0, 0}, {800, 0}, {800, 100}, {100, 100}, {100, 300}, {0, 300}});
  struct Case {
    const char* name;
    SolverBehaviour behaviour;
    double spacing;
    double sheet_w;
    double sheet_h;
    int sheets;
  };
  const Case cases[] = {
      {"two crosses", SolverBehaviour::kReal, 6.0, 1000, 1000, 3},
      {"an L shape holding a fixed disc", SolverBehaviour::kReal, 8.0, 600, 1000, 1},
      {"a library that places nothing", SolverBehaviour::kPlaceNothing, 10.0, 1000, 500, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModeState state(c.behaviour);
    NestRun& run = state.run;
    run.Params.Spacing = c.spacing;
    for (int n = 0; n < c.sheets; ++n) AddRectangleSheet(run, c.sheet_w, c.sheet_h, 1);
    if (c.sheets == 3) {
      (void)AddKind(run, "CROSS", cross, 2);
    } else if (c.sheet_w == 600) {
      (void)AddKind(run, "L", l, 1);
      (void)AddKind(run, "DISC", fixtures::Circle(20, 20, 20), 1, 3);
    } else {
      (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 6);
      (void)AddKind(run, "B", fixtures::LShape(0, 0, 80, 60, 20), 4);
    }
    const std::vector<std::string> lines =
        LinesOf([&] { NestSheetsRectFit(run, &RecordingSolver); });
    EXPECT_TRUE(lines.empty()) << lines.front();
    const std::vector<VykresSet> plans = fixtures::ReadResultChain(run.Params.ResultPath.data());
    const fixtures::PlanReport report = fixtures::CheckPlans(plans, c.sheet_w, c.sheet_h);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    for (const ParaNest& kind : run.PartKindList)
      EXPECT_EQ(kind.Hotovo, kind.Vyrobit) << kind.Jmeno;
    EXPECT_EQ(DrawingsWritten(run), HotovoSum(run));
  }
}

// The mode holds the engines' mark of the result file from its emptying to its last plan: an
// engine that would append to the file or empty it in between cannot take the mark and waits, so
// no plan of another run is mixed into this run's or emptied away by it. Afterwards it is free.
THREADED_TEST(NestSheetsRectFit, HoldsTheResultFileFromItsEmptyingToItsLastPlan) {
  ModeState state(SolverBehaviour::kRealProbingHold);
  NestRun& run = state.run;
  AddRectangleSheet(run, 400, 300, 3);
  (void)AddKind(run, "A", fixtures::Rectangle(0, 0, 100, 50), 40);
  NestSheetsRectFit(run, &RecordingSolver);
  ASSERT_FALSE(g_record.probes.empty());
  if (g_record.probes.front().result == platform::AppendHold::Result::kUnavailable) {
    GTEST_SKIP() << "this system cannot set the engines' mark";
  }
  bool after_a_plan = false;
  for (const HoldProbe& probe : g_record.probes) {
    EXPECT_EQ(probe.result, platform::AppendHold::Result::kHeldByAnother);
    after_a_plan = after_a_plan || probe.result_bytes > 0;
  }
  EXPECT_TRUE(after_a_plan) << "no pass began after a written plan";
  EXPECT_GE(fixtures::ReadResultChain(run.Params.ResultPath.data()).size(), 2u);
  EXPECT_EQ(TakeHoldOnAnotherThread(run.Params.ResultPath.data()),
            platform::AppendHold::Result::kTaken);
}

}  // namespace
