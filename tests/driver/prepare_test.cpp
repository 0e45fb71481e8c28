#include "driver/prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/threaded_test.h"
#include "platform/message_box.h"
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
  // LONG and BIG fit no sheet (BIG only by the diagonal rule: no turn of it keeps clear of both
  // sides); the rest by rotation mode, then larger cell areas first.
  std::vector<std::string> names;
  for (auto it = run.PartSet.Begin(); it != run.PartSet.End(); ++it)
    names.push_back(run.PartSet.GetJmeno(it));
  EXPECT_EQ(names, (std::vector<std::string>{"SMALL", "TURNS"}));
  ASSERT_EQ(run.PartKindList.size(), 2u);
  auto kind = run.PartKindList.begin();
  EXPECT_EQ(kind->Jmeno, "SMALL");
  EXPECT_EQ(kind->Vyrobit, 4);
  EXPECT_EQ(kind->Typ, 3) << "a rectangle is half-turn symmetric";
  EXPECT_EQ(kind->VariantsPending.load(), 0);
  EXPECT_FALSE(kind->Variants.empty());
  for (const Vykres& d : run.PartSet.Drawings) EXPECT_GT(d.Header.SecondCount, 0);
  EXPECT_EQ(run.SmallestPartCells.load(), run.PartSet.Begin()->Header.SecondCount);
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

namespace {

TEST(PartFitsSheetAsDrawn, EachSideWithinTheSheetsLessTwoSpacings) {
  struct Case {
    double w, h, sw, sh, g;
    bool fits;
  };
  const Case cases[] = {
      {300, 590, 1000, 600, 5, true},      {300, 591, 1000, 600, 5, false},
      {990, 100, 1000, 600, 5, true},      {995, 100, 1000, 600, 5, false},
      {600, 300, 600, 1000, 5, false},  // as drawn: the sides are not swapped
      {300, 600, 600, 1000, 5, true},      {300, 590, 1000, 600, 0, true},
      {100, 100, 1000, 600, 1e300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " on " << c.sw << " x " << c.sh);
    EXPECT_EQ(PartFitsSheetAsDrawn(c.w, c.h, c.sw, c.sh, c.g), c.fits);
  }
}

// The lines a run in this process reports, recorded while it lives.
struct RecordedLines {
  RecordedLines() {
    previous = platform::SetReportSink([this](const std::string& l) { lines.push_back(l); });
  }
  ~RecordedLines() { platform::SetReportSink(previous); }
  RecordedLines(const RecordedLines&) = delete;
  RecordedLines& operator=(const RecordedLines&) = delete;
  [[nodiscard]] int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  [[nodiscard]] std::string All() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  std::vector<std::string> lines;
  platform::ReportSink previous;
};

fixtures::Path LPlate() {
  return fixtures::Polygon({{0, 0}, {1000, 0}, {1000, 300}, {300, 300}, {300, 1000}, {0, 1000}});
}

DrawingLayout Plate(const char* name, double w, double h, std::int8_t stopka = 0) {
  return fixtures::PartDrawing(name, 1, {fixtures::Rectangle(0, 0, w, h)}, stopka);
}

// A part is kept when some sheet's raster takes it, in an orientation its rotation mode allows,
// keeping the spacing from the sheet's edges; every other part is named in one line and gets no
// kind. The box of the sheet, its diagonal and the part's box without the spacing decide
// nothing.
THREADED_TEST(MakePartKinds, KeepsWhatSomeSheetTakesAndNamesEveryPartNoneCan) {
  struct Case {
    const char* name;
    DrawingLayout sheet;
    std::vector<DrawingLayout> parts;
    double spacing;
    std::vector<std::string> left_out;  // the rest is kept
  };
  const std::vector<Case> cases = {
      {"L plate: a square wider than its arms",
       fixtures::PartDrawing("L", 1, {LPlate()}),
       {Plate("SQ500", 500, 500), Plate("SQ250", 250, 250), Plate("BAR", 900, 250)},
       10,
       {"SQ500"}},
      {"bars on 1000 x 500, spacing 10",
       fixtures::Sheet(1000, 500),
       // The turnable 1050 x 100 bar passes the diagonal rule but no turn of it keeps clear of
       // both sides; the 1020 x 40 one stands turned by some twenty degrees.
       {Plate("FIXED-990", 990, 100, 3), Plate("FIXED-970", 970, 100, 3),
        Plate("TURNS-1050X100", 1050, 100), Plate("TURNS-1020X40", 1020, 40)},
       10,
       {"FIXED-990", "TURNS-1050X100"}},
      {"parts that may not turn, within two spacings of the sheet's sides",
       fixtures::Sheet(1000, 600),
       {Plate("F590", 300, 590, 3), Plate("F591", 300, 591, 3), Plate("F600", 300, 600, 3),
        Plate("M990", 990, 100, 1), Plate("M995", 995, 100, 1), Plate("T591", 591, 300, 2)},
       5,
       {"F591", "F600", "M995"}},
      {"a mode none of the four names is judged as drawn",
       fixtures::Sheet(1000, 600),
       {Plate("U591", 300, 591, 4), Plate("U-TURNED", 591, 300, -1)},
       5,
       {"U591"}},
      {"larger than the sheet's box",
       fixtures::Sheet(1000, 500),
       {Plate("HUGE", 1200, 600)},
       10,
       {"HUGE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareState state;
    NestRun& run = state.run;
    run.Params.Spacing = c.spacing;
    RunFiles files;
    SetLayout sheets;
    sheets.drawings = {c.sheet};
    SetLayout parts;
    parts.drawings = c.parts;
    files.Write(run, sheets, parts);
    RecordedLines said;
    RunNesting(run);
    std::vector<std::string> kept;
    for (auto it = run.PartSet.Begin(); it != run.PartSet.End(); ++it) {
      kept.push_back(run.PartSet.GetJmeno(it));
    }
    ASSERT_EQ(run.PartKindList.size(), kept.size());
    for (const ParaNest& kind : run.PartKindList) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), kind.Jmeno), kept.end()) << kind.Jmeno;
    }
    for (const DrawingLayout& part : c.parts) {
      SCOPED_TRACE(part.name);
      const bool left =
          std::find(c.left_out.begin(), c.left_out.end(), part.name) != c.left_out.end();
      EXPECT_EQ(std::find(kept.begin(), kept.end(), part.name) == kept.end(), left);
      const std::string named = "part \"" + part.name + "\" (";
      ASSERT_EQ(said.Count(named), left ? 1 : 0) << said.All();
      if (!left) continue;
      const std::string line =
          *std::find_if(said.lines.begin(), said.lines.end(),
                        [&](const std::string& l) { return l.find(named) != std::string::npos; });
      // A part that may only be mirrored was tried mirrored too.
      const char* why = part.stopka == 0 || part.stopka == 2 ? "fits on no sheet at spacing"
                        : part.stopka == 1 ? "may not be turned and fits on no sheet, neither "
                                             "as drawn nor mirrored, at spacing"
                                           : "may not be turned and fits on no sheet as drawn at";
      EXPECT_NE(line.find(why), std::string::npos) << line;
      EXPECT_NE(line.find("it is not nested"), std::string::npos) << line;
    }
  }
}

}  // namespace

namespace {

// Kinds built past the memory budget hold no variants yet: their fit is judged on orientations
// built for the test alone, whose bytes go back at once, so a run short of memory keeps and
// names the same parts.
THREADED_TEST(MakePartKinds, KindsLeftUnbuiltForTheBudgetAreJudgedAlike) {
  PrepareState state;
  NestRun& run = state.run;
  run.RasterMemoryBudget = 1;
  RunFiles files;
  SetLayout sheets;
  sheets.drawings = {fixtures::PartDrawing("L", 1, {LPlate()})};
  SetLayout parts;
  // The fixed square comes last (kinds go by rotation mode first), past the budget.
  parts.drawings = {Plate("BAR", 900, 250), Plate("SQ500", 500, 500, 3), Plate("SQ250", 250, 250)};
  files.Write(run, sheets, parts);
  RecordedLines said;
  run.LookAheadDepth = 0;
  // The rectangle-fit mode refuses the L plate at once: the kinds stay as the preparation left
  // them.
  RunNesting(run);
  std::vector<std::string> kept;
  std::uint64_t held = 0;
  for (const ParaNest& kind : run.PartKindList) {
    kept.push_back(kind.Jmeno);
    held += kind.LocalM;
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"BAR", "SQ250"}));
  EXPECT_EQ(said.Count("part \"SQ500\" (500 x 500) may not be turned"), 1) << said.All();
  ASSERT_EQ(run.PartKindList.size(), 2u);
  EXPECT_EQ(run.PartKindList.back().VariantsPending.load(), 1);
  EXPECT_EQ(run.RasterBytesHeld.load(), held);
}

// A kind whose build crosses a budget cut for want of memory, and which the fit test then drops,
// leaves nothing of it behind: the kinds after it are built within the budget, and the run has
// not run short of memory for it (its closing line would say so). The bar's 5-degree turns cross
// 2 MB; the sheet's room and the plate stay far below.
THREADED_TEST(MakePartKinds, AKindDroppedAfterCrossingTheBudgetLeavesNoMarkOfIt) {
  PrepareState state;
  NestRun& run = state.run;
  run.RasterMemoryBudget = 2'000'000;
  run.Params.RotationStep = 5;
  RunFiles files;
  SetLayout sheets;
  // Not a rectangle: the rectangle-fit mode refuses it at once and the kinds stay as made.
  sheets.drawings = {fixtures::PartDrawing(
      "NOTCHED", 1,
      {fixtures::Polygon({{0, 0}, {990, 0}, {990, 10}, {1000, 10}, {1000, 500}, {0, 500}})})};
  SetLayout parts;
  parts.drawings = {Plate("BAR", 1050, 100), Plate("PLATE", 100, 60)};
  files.Write(run, sheets, parts);
  RecordedLines said;
  run.LookAheadDepth = 0;
  RunNesting(run);
  EXPECT_EQ(said.Count("part \"BAR\" (1050 x 100) fits on no sheet"), 1) << said.All();
  ASSERT_EQ(run.PartKindList.size(), 1u);
  EXPECT_EQ(run.PartKindList.front().VariantsPending.load(), 0);
  EXPECT_EQ(run.LowMemoryMode.load(), LowMemory::kNormal);
  EXPECT_FALSE(run.Raster.Workers.RanOutOfMemory());
}

// A part without a name would be written under the set's name, which is another part's: it is
// named by its place in the parts file, unique among the parts, and said once.
TEST(NameNamelessParts, ANamelessPartIsNamedByItsPlaceInTheFile) {
  std::vector<std::vector<std::uint8_t>> streams(
      7, fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 10, 10)}));
  VykresSet parts = fixtures::SetOfStreams(streams);
  // "noname" is written upper-cased, as the name of a part without one; blanks name nothing.
  const char* names[] = {"PL", "", "NONAME", "noname-7", "", "noname", "   "};
  auto it = parts.Begin();
  for (const char* name : names) parts.SetJmeno(it++, name);
  RecordedLines said;
  // The third drawing of the file was left out as it was read: the places skip it.
  NameNamelessParts(parts, {1, 2, 4, 5, 7, 8, 9});
  std::vector<std::string> got;
  for (auto d = parts.Begin(); d != parts.End(); ++d) got.push_back(parts.GetJmeno(d));
  EXPECT_EQ(got, (std::vector<std::string>{"PL", "NONAME-2", "NONAME-4", "noname-7", "NONAME-7-2",
                                           "NONAME-8", "NONAME-9"}));
  EXPECT_EQ(said.lines.size(), 5u) << said.All();
  EXPECT_EQ(said.Count("drawing 2 of the parts file has no name"), 1) << said.All();
  EXPECT_EQ(said.Count("drawing 4 of the parts file has the name \"NONAME\""), 1);
  EXPECT_EQ(said.Count("it is named \"NONAME-7-2\""), 1);
  // Places that do not match the set: the place in the set.
  parts.SetJmeno(parts.Begin(), "");
  NameNamelessParts(parts, {});
  EXPECT_EQ(parts.GetJmeno(parts.Begin()), "NONAME-1");
}

TEST(TakeUnknownRotationModesAsFixed, AModeOutsideTheFourIsTakenAsDrawnAndSaid) {
  const std::int8_t modes[] = {0, 1, 2, 3, 4, -1, 127};
  std::vector<std::vector<std::uint8_t>> streams(
      std::size(modes), fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 10, 10)}));
  VykresSet parts = fixtures::SetOfStreams(streams);
  auto it = parts.Begin();
  for (std::int8_t mode : modes) {
    parts.SetJmeno(it, ("M" + std::to_string(mode)).c_str());
    (it++)->Header.Stopka = mode;
  }
  RecordedLines said;
  TakeUnknownRotationModesAsFixed(parts);
  const std::int8_t taken[] = {0, 1, 2, 3, 3, 3, 3};
  it = parts.Begin();
  for (std::int8_t mode : taken) EXPECT_EQ((it++)->Header.Stopka, mode);
  EXPECT_EQ(said.lines.size(), 3u) << said.All();
  EXPECT_EQ(said.Count("part \"M4\" has the rotation mode (Stopka) 4"), 1) << said.All();
  EXPECT_EQ(said.Count("part \"M-1\" has the rotation mode (Stopka) -1 (byte 255)"), 1);
  EXPECT_EQ(said.Count("taken as 3 and nested as drawn"), 3);
}

}  // namespace

namespace {

// A job of the independent checker run through the engine's command line, and what came of it:
// the engine's lines, the result file and the checker's summary line with its exit status.
struct CheckedJob {
  std::string said;
  std::vector<std::uint8_t> result;
  std::string summary;
  int check_status = -1;
};

// Makes the files of the job (JSON for the checker) in dir, runs the engine with tail after the
// four paths ("USEOCC SPACING EDGE IGNORED PERPART DEPTH KEPT STEP") and checks the result
// against check_job (the job itself when empty).
CheckedJob RunCheckedJob(const std::string& checker, const fixtures::TempDir& dir,
                         const std::string& job, const std::string& tail, double spacing,
                         const std::string& check_job = std::string()) {
  CheckedJob out;
  std::ofstream(dir.Path("job.json")) << job;
  std::ofstream(dir.Path("check.json")) << (check_job.empty() ? job : check_job);
  const std::string python = fixtures::kCheckerPython;
  const std::string make = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                           "' make job.json sheets.dat parts.dat >/dev/null";
  EXPECT_EQ(std::system(make.c_str()), 0);
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), fixtures::SetLayout{}));
  EXPECT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
  EXPECT_GE(
      fixtures::RunEngineLine(dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat " + tail),
      0);
  std::ifstream err(dir.Path("engine-stderr.txt"));
  out.said.assign(std::istreambuf_iterator<char>(err), {});
  out.result = fixtures::ReadBytes(dir.Path("result.dat"));
  if (out.result.empty()) return out;
  const std::string check = "cd '" + dir.dir() + "' && " + python + " '" + checker +
                            "' check result.dat check.json --spacing " + std::to_string(spacing) +
                            " >check.txt 2>/dev/null";
  out.check_status = std::system(check.c_str());
  std::ifstream report(dir.Path("check.txt"));
  std::string line;
  while (std::getline(report, line)) {
    if (line.rfind("summary", 0) == 0) out.summary = line;
  }
  return out;
}

std::string Rect(const char* name, int count, int stopka, double w, double h) {
  std::ostringstream text;
  text << R"({"name": ")" << name << R"(", "count": )" << count << R"(, "stopka": )" << stopka
       << R"(, "outline": [[0,0],[)" << w << ",0],[" << w << "," << h << "],[0," << h << "]]}";
  return text.str();
}

// What some sheet can take is placed, on the plate itself and clear of every other piece;
// every part no sheet can take is named; in both modes where the sheets are rectangles, and at
// the steps users choose.
THREADED_TEST(MakePartKinds, EndToEndWhatFitsIsPlacedAndTheRestNamed) {
  NEST_NEED_CHECKER(checker);
  struct Case {
    const char* name;
    std::string job;
    double spacing;
    std::vector<const char*> depths;
    std::string placed;  // the checker's count
    std::vector<const char*> named;
  };
  const std::string l_plate =
      R"({"outline": [[0,0],[1000,0],[1000,300],[300,300],[300,1000],[0,1000]], "count": 1})";
  const std::vector<Case> cases = {
      {"a square wider than the L plate's arms",
       R"({"sheet": )" + l_plate + R"(, "parts": [)" + Rect("SQ500", 1, 0, 500, 500) + ", " +
           Rect("SQ250", 1, 0, 250, 250) + "]}",
       10,
       {"2"},
       "placed=1/2",
       {"SQ500"}},
      {"bars by the diagonal rule and by the sheet's box",
       R"({"sheet": {"w": 1000, "h": 500, "count": 1}, "parts": [)" +
           Rect("FIXED-990", 1, 3, 990, 100) + ", " + Rect("TURNS-1050X100", 1, 0, 1050, 100) +
           ", " + Rect("TURNS-1020X40", 1, 0, 1020, 40) + "]}",
       10,
       {"2"},
       "placed=1/3",
       {"FIXED-990", "TURNS-1050X100"}},
      {"parts that may not turn within two spacings of the sheet's sides",
       R"({"sheet": {"w": 1000, "h": 600, "count": 2}, "parts": [)" + Rect("F590", 1, 3, 300, 590) +
           ", " + Rect("F591", 1, 3, 300, 591) + ", " + Rect("M995", 1, 1, 995, 100) + ", " +
           Rect("M990", 1, 1, 990, 100) + "]}",
       5,
       {"2", "0"},
       "placed=2/4",
       {"F591", "M995"}},
  };
  for (const Case& c : cases) {
    for (const char* depth : c.depths) {
      for (const char* step : {"90", "15"}) {
        SCOPED_TRACE(std::string(c.name) + ", DEPTH " + depth + ", STEP " + step);
        fixtures::TempDir dir;
        std::ostringstream tail;
        tail << "0 " << c.spacing << " 0 0 0 " << depth << " 2 " << step;
        const CheckedJob run = RunCheckedJob(checker, dir, c.job, tail.str(), c.spacing);
        ASSERT_FALSE(run.result.empty()) << run.said;
        EXPECT_EQ(run.check_status, 0) << run.summary;
        EXPECT_NE(run.summary.find(c.placed), std::string::npos) << run.summary;
        for (const char* name : c.named) {
          EXPECT_NE(run.said.find("part \"" + std::string(name) + "\" ("), std::string::npos)
              << run.said;
        }
      }
    }
  }
}

// A depth-0 run whose parts no sheet can take has nothing to nest: the plans of the run before
// stay in the result file, and the line says so.
THREADED_TEST(MakePartKinds, DepthZeroWithNothingThatFitsKeepsTheResultFile) {
  NEST_NEED_CHECKER(checker);
  fixtures::TempDir dir;
  const std::string job = R"({"sheet": {"w": 1000, "h": 600, "count": 1}, "parts": [)" +
                          Rect("F591", 2, 3, 300, 591) + ", " + Rect("M995", 1, 1, 995, 100) + "]}";
  const std::vector<std::uint8_t> earlier = fixtures::EntryBytes(fixtures::SetLayout{
      "EARLIER", {fixtures::PartDrawing("P", 1, {fixtures::Rectangle(0, 0, 10, 10)})}});
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("result.dat"), earlier));
  const CheckedJob run = RunCheckedJob(checker, dir, job, "0 5 0 0 0 0 2 90", 5);
  EXPECT_EQ(run.result, earlier);
  EXPECT_NE(run.said.find("part \"F591\" ("), std::string::npos) << run.said;
  EXPECT_NE(run.said.find("part \"M995\" ("), std::string::npos) << run.said;
  EXPECT_NE(run.said.find("no part fits on any sheet at spacing 5: nothing is nested and the "
                          "result file is left as it is"),
            std::string::npos)
      << run.said;
}

// A rotation mode outside 0..3 is taken as fixed: every copy placed, as drawn, in single
// placements and in the array fill's blocks alike, and the line names the part and the value.
THREADED_TEST(TakeUnknownRotationModesAsFixed, EndToEndEveryCopyPlacedAsDrawn) {
  NEST_NEED_CHECKER(checker);
  for (const char* mode : {"4", "-1"}) {
    for (const char* copies : {"1", "3"}) {
      for (const char* step : {"90", "30"}) {
        SCOPED_TRACE(std::string("mode ") + mode + ", " + copies + " copies, STEP " + step);
        fixtures::TempDir dir;
        const std::string sheet = R"({"sheet": {"w": 600, "h": 400, "count": 1}, "parts": [)";
        const std::string part = R"({"name": "P", "count": )" + std::string(copies) +
                                 R"(, "outline": [[0,0],[100,0],[100,60],[0,60]], "stopka": )";
        // The checker holds the copies to the mode the engine takes: as drawn.
        const CheckedJob run =
            RunCheckedJob(checker, dir, sheet + part + mode + "}]}",
                          std::string("0 5 0 0 0 2 2 ") + step, 5, sheet + part + "3}]}");
        EXPECT_EQ(run.check_status, 0) << run.summary;
        EXPECT_NE(run.summary.find(std::string("placed=") + copies + "/" + copies),
                  std::string::npos)
            << run.summary << run.said;
        EXPECT_NE(run.summary.find("turned_against_mode=0"), std::string::npos) << run.summary;
        EXPECT_NE(run.said.find(std::string("part \"P\" has the rotation mode (Stopka) ") + mode),
                  std::string::npos)
            << run.said;
      }
    }
  }
}

// A part without a name is written under a name of its own, not under the set's (its first
// drawing's): the plan lists its copies apart from the others.
THREADED_TEST(NameNamelessParts, EndToEndANamelessPartKeepsItsOwnCopies) {
  NEST_NEED_CHECKER(checker);
  fixtures::TempDir dir;
  const std::string sheet = R"({"sheet": {"w": 1000, "h": 500, "count": 1}, "parts": [)";
  const std::string plate = Rect("PL", 6, 0, 100, 60);
  const CheckedJob run = RunCheckedJob(
      checker, dir, sheet + plate + ", " + Rect("", 2, 0, 30, 30) + "]}", "0 5 0 0 0 2 2 90", 5,
      sheet + plate + ", " + Rect("NONAME-2", 2, 0, 30, 30) + "]}");
  EXPECT_EQ(run.check_status, 0) << run.summary;
  EXPECT_NE(run.summary.find("placed=8/8"), std::string::npos) << run.summary;
  EXPECT_NE(run.summary.find("unknown=0 overplaced=0"), std::string::npos) << run.summary;
  EXPECT_NE(run.said.find("drawing 2 of the parts file has no name"), std::string::npos)
      << run.said;
}

}  // namespace
