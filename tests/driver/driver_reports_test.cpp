// What the driver tells the operator about input it replaces, passes over or refuses, and what
// the rectangle-fit mode does to the result file: runs through the entry point, in this process,
// with the lines for the operator recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/entry.h"
#include "driver/nest_run.h"
#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"
#include "platform/message_box.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::Path;
using fixtures::PathStep;

using Reported = fixtures::EntryRun;
using fixtures::AllLines;
using fixtures::CountLines;

// Writes the job's three files into dir and runs the engine on them with the fields after the
// result path given in tail ("USEOCC SPACING EDGE IGNORED PERPART DEPTH KEPT STEP").
Reported RunJob(const fixtures::TempDir& dir, const fixtures::EngineJob& job,
                const std::string& tail, const std::string& result = "result.dat",
                const std::string& occupied = "occupied.dat") {
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  return fixtures::RunEntryHere(dir, tail, result, occupied);
}

DrawingLayout Plate(const char* name, int kusu, double w = 100, double h = 60) {
  return fixtures::PartDrawing(name, kusu, {fixtures::Rectangle(0, 0, w, h)});
}

// A drawing whose one cut section holds a point mark and nothing else.
DrawingLayout PointMarkDrawing(const char* name) {
  DrawingLayout d;
  d.name = name;
  d.raw_stream =
      fixtures::StreamWriter().Head(500, 250).Code(30).Code(7).Code(2).Code(8).Code(38).bytes();
  return d;
}

// A 100 x 60 plate whose stream begins with its cut, without the head move to its start.
DrawingLayout HeadlessPlate(const char* name, int kusu) {
  DrawingLayout d;
  d.name = name;
  d.kusu = kusu;
  d.raw_stream = fixtures::HeadlessRectangleStream(100, 60);
  return d;
}

fixtures::EngineJob PlainJob() {
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(1000, 500, 1)};
  job.parts.drawings = {Plate("PLATE", 5)};
  return job;
}

// A U of three sides that does not close by 60 units.
Path OpenU(double w, double h) {
  Path p;
  p.steps = {PathStep{0, w, 0}, PathStep{0, 0, h}, PathStep{0, -w, 0}};
  return p;
}

THREADED_TEST(DriverReports, EachReplacedOrLostInputIsSaidOnceNamingWhatItIs) {
  struct Case {
    const char* name;
    fixtures::EngineJob job;
    std::string tail;
    std::string said;      // a text the one line holds
    bool plans;            // whether the run still writes plans
    const char* not_said;  // a text no line may hold
  };
  fixtures::EngineJob too_big = PlainJob();
  too_big.parts.drawings.push_back(Plate("BIG-1200X600", 2, 1200, 600));
  fixtures::EngineJob fixed_upright = PlainJob();
  fixed_upright.parts.drawings.push_back(
      fixtures::PartDrawing("TALL-40X600", 2, {fixtures::Rectangle(0, 0, 40, 600)}, 3));
  fixtures::EngineJob flat_sheet = PlainJob();
  Path flat;
  flat.steps = {PathStep{0, 1000, 0}, PathStep{0, -1000, 0}};
  flat_sheet.sheets.drawings = {fixtures::PartDrawing("FLAT", 1, {flat})};
  // A stream of its head move alone: no cut section, so no outline.
  fixtures::EngineJob no_outline = PlainJob();
  no_outline.parts.drawings.push_back(fixtures::PartDrawing("NO-OUTLINE", 3, {}));
  fixtures::EngineJob only_no_outline = PlainJob();
  only_no_outline.parts.drawings = {fixtures::PartDrawing("NO-OUTLINE", 3, {})};
  // A point mark alone gives a raster nothing: no outline either.
  fixtures::EngineJob only_a_mark = PlainJob();
  only_a_mark.parts.drawings.push_back(PointMarkDrawing("MARK"));
  fixtures::EngineJob headless = PlainJob();
  headless.parts.drawings.push_back(HeadlessPlate("HEADLESS", 2));
  fixtures::EngineJob open_sheet = PlainJob();
  open_sheet.sheets.drawings = {fixtures::PartDrawing("OPEN-SHEET", 1, {OpenU(1000, 500)})};
  fixtures::EngineJob open_part = PlainJob();
  open_part.parts.drawings.push_back(fixtures::PartDrawing("OPEN-U", 1, {OpenU(100, 60)}));
  // A slit traced forward and back.
  fixtures::EngineJob slit_part = PlainJob();
  Path slit;
  slit.steps = {PathStep{0, 100, 0}, PathStep{0, 0, 40}, PathStep{0, 0, -40}, PathStep{0, -100, 0}};
  slit_part.parts.drawings.push_back(fixtures::PartDrawing("SLIT", 2, {slit}));
  fixtures::EngineJob l_sheet = PlainJob();
  l_sheet.sheets.drawings = {
      fixtures::PartDrawing("L-SHEET", 1, {fixtures::LShape(0, 0, 1000, 500, 200)})};
  // Beside a closed sheet the open one is not every sheet: a part too large for the closed one
  // fits on no sheet for its size.
  fixtures::EngineJob open_beside_closed;
  open_beside_closed.sheets.drawings = {fixtures::PartDrawing("OPEN-SHEET", 1, {OpenU(1000, 500)}),
                                        fixtures::Sheet(200, 200, 1)};
  open_beside_closed.parts.drawings = {Plate("WIDE", 1, 300, 100)};
  // A sheet too large for a raster at spacing 3 and a part only it could take: the part has no
  // raster, which is said once, and is no copy the sheets took no more of.
  fixtures::EngineJob giant = PlainJob();
  giant.sheets.drawings = {fixtures::Sheet(2000, 1000, 1), fixtures::Sheet(25000, 25000, 1)};
  giant.parts.drawings.push_back(Plate("GIANT", 1, 24000, 24000));
  const std::string int_min = std::to_string(std::numeric_limits<std::int32_t>::min());
  const std::vector<Case> cases = {
      {"a part that fits no sheet", too_big, "0 10 0 0 0 2 2 90",
       "part \"BIG-1200X600\" (1200 x 600) fits on no sheet", true, nullptr},
      {"a part that may not turn and fits a sheet only turned", fixed_upright, "0 10 0 0 0 0 2 90",
       "part \"TALL-40X600\" (40 x 600) may not be turned and fits on no sheet as drawn", true,
       nullptr},
      {"a spacing that lets nothing fit", PlainJob(), "0 240 0 0 0 2 2 90",
       "no part fits on any sheet at spacing 240", false, nullptr},
      {"a spacing of a billion and more", PlainJob(), "0 1.1e9 0 0 0 2 2 90",
       "no part fits on any sheet", false, nullptr},
      {"a spacing far below 3", PlainJob(), "0 1e-300 0 0 0 2 2 90", "is below 3 drawing units",
       false, "cannot be rasterised"},
      {"a spacing just below 3", PlainJob(), "0 2.9999999 0 0 0 2 2 90",
       "the spacing 2.9999999 is below 3", false, nullptr},
      {"a sheet without extent", flat_sheet, "0 10 0 0 0 2 2 90", "sheet \"FLAT\" has no extent",
       false, nullptr},
      {"a part without outline", no_outline, "0 10 0 0 0 2 2 90",
       "drawing 2 \"NO-OUTLINE\" of the parts file has no outline", true, "cannot be rasterised"},
      {"parts without outline alone", only_no_outline, "0 10 0 0 0 2 2 90",
       "holds no drawing with usable geometry", false, "cannot be read"},
      {"a part of a point mark alone", only_a_mark, "0 10 0 0 0 2 2 90",
       "drawing 2 \"MARK\" of the parts file has no outline", true, "cannot be rasterised"},
      {"a part stream without its head move", headless, "0 10 0 0 0 2 2 90",
       "drawing 2 \"HEADLESS\" of the drawing-set file", true, "stays open"},
      {"an open sheet outline", open_sheet, "0 10 0 0 0 2 2 90",
       "sheet \"OPEN-SHEET\" has an outline that stays open", false, nullptr},
      // The parts find no room on it for its open outline, not for their size.
      {"a part on an open sheet alone", open_sheet, "0 10 0 0 0 2 2 90",
       "part \"PLATE\" (100 x 60) finds no room at spacing 10: the outline of sheet "
       "\"OPEN-SHEET\" stays open after gap closing",
       false, "fits on no sheet"},
      {"nothing nested on an open sheet alone", open_sheet, "0 10 0 0 0 2 2 90",
       "no sheet leaves room for any part, as every sheet's outline stays open", false,
       "no part fits on any sheet"},
      {"an open sheet beside a closed one", open_beside_closed, "0 10 0 0 0 2 2 90",
       "part \"WIDE\" (300 x 100) fits on no sheet at spacing 10", false,
       "every sheet's outline stays open"},
      {"a part without a raster", giant, "0 3 3 0 0 2 2 90", "part \"GIANT\" cannot be rasterised",
       true, "\"GIANT\": 1 of its 1 copies are not placed"},
      {"a part without a raster at depth 0", giant, "0 3 3 0 0 0 2 90",
       "part \"GIANT\" cannot be rasterised", true, "\"GIANT\": 1 of its 1 copies are not placed"},
      {"an open part outline", open_part, "0 10 0 0 0 2 2 90",
       "part \"OPEN-U\" has an outline that stays open", true, nullptr},
      {"a part traced forward and back", slit_part, "0 10 0 0 0 2 2 90",
       "part \"SLIT\" has no net area", true, nullptr},
      {"a negative depth", PlainJob(), "0 10 0 0 0 -1 2 90", "(DEPTH) -1 is below 0", true,
       nullptr},
      {"the most negative depth", PlainJob(), "0 10 0 0 0 " + int_min + " 2 90",
       "(DEPTH) " + int_min + " is below 0", true, nullptr},
      {"USEOCC 2", PlainJob(), "2 10 0 0 0 2 2 90", "USEOCC 2 is neither 0 nor 1", true, nullptr},
      {"a negative edge distance", PlainJob(), "0 10 -5 0 0 2 2 90",
       "the edge distance (EDGE) -5 is below 0", true, nullptr},
      {"an undefined edge distance", PlainJob(), "0 10 nan 0 0 2 2 90",
       "the edge distance (EDGE) nan", true, nullptr},
      {"an occupied-area file that cannot be read", PlainJob(), "1 10 0 0 0 2 2 90",
       "the occupied-area file", true, nullptr},
      {"depth 0 on a sheet that is not a rectangle", l_sheet, "0 10 0 0 0 0 2 90",
       "sheet \"L-SHEET\" is not a rectangle", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    // USEOCC 1 names an occupied-area file that is not there.
    const Reported run = RunJob(dir, c.job, c.tail, "result.dat",
                                c.tail[0] == '1' ? "no-such-occupied.dat" : "occupied.dat");
    EXPECT_EQ(CountLines(run.lines, c.said), 1) << AllLines(run.lines);
    if (c.not_said != nullptr) {
      EXPECT_EQ(CountLines(run.lines, c.not_said), 0);
    }
    EXPECT_EQ(!fixtures::ReadResultChain(dir.Path("result.dat")).empty(), c.plans);
  }
}

// Depth 0 starts the result file afresh: what earlier runs appended is gone, and the file is the
// chain of this run's plans alone, byte for byte what the same run writes into a new file.
THREADED_TEST(RectFitModeResult, StartsTheResultFileAfresh) {
  fixtures::TempDir dir;
  const fixtures::EngineJob job = PlainJob();
  (void)RunJob(dir, job, "0 10 0 0 0 2 2 90");
  const Reported twice = RunJob(dir, job, "0 10 0 0 0 2 2 90");
  ASSERT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 2u);
  const Reported afresh = RunJob(dir, job, "0 10 0 0 0 0 2 90");
  const Reported alone = RunJob(dir, job, "0 10 0 0 0 0 2 90", "alone.dat");
  ASSERT_FALSE(alone.result.empty());
  EXPECT_LT(afresh.result.size(), twice.result.size());
  EXPECT_EQ(afresh.result, alone.result);
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans.front().Header.Konc + 1u, afresh.result.size());
}

// A parts file whose only drawing is a point mark holds nothing to nest: the rectangle-fit
// mode leaves the earlier plans as they are.
THREADED_TEST(RectFitModeResult, PartsOfAPointMarkAloneLeaveTheFileAsItIs) {
  fixtures::TempDir dir;
  (void)RunJob(dir, PlainJob(), "0 10 0 0 0 2 2 90");
  const std::vector<std::uint8_t> before = fixtures::ReadBytes(dir.Path("result.dat"));
  ASSERT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 1u);
  fixtures::EngineJob marks = PlainJob();
  marks.parts.drawings = {PointMarkDrawing("MARK")};
  const Reported run = RunJob(dir, marks, "0 10 0 0 0 0 2 90");
  EXPECT_EQ(run.result, before);
  EXPECT_EQ(CountLines(run.lines, "holds no drawing with usable geometry"), 1)
      << AllLines(run.lines);
}

// A part stream that begins with its cut is nested with every side: its plan drawing is the
// whole 100 x 60 plate, closed.
THREADED_TEST(DriverReports, APartWithoutItsHeadMoveIsNestedWhole) {
  fixtures::TempDir dir;
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 1)};
  job.parts.drawings = {HeadlessPlate("HEADLESS", 1)};
  const Reported run = RunJob(dir, job, "0 5 0 0 0 2 2 90");
  EXPECT_EQ(CountLines(run.lines, "stays open"), 0) << AllLines(run.lines);
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, 300, 200);
  for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  EXPECT_EQ(report.placed, 1);
  ASSERT_EQ(plans[0].Count(), 1u);
  EXPECT_FLOAT_EQ(plans[0].Drawings.front().Header.CisVaha, 6000.0f);
  EXPECT_FLOAT_EQ(plans[0].Drawings.front().Header.Rez, 320.0f);
}

// A result path that names an input file, however spelled, is refused before anything is
// emptied.
TEST(RectFitModeResult, RefusesAResultPathThatNamesAnInput) {
  const char* spellings[] = {"parts.dat", "./parts.dat", "sub/../sheets.dat", "occupied.dat",
                             "link.dat"};
  for (const char* result : spellings) {
    SCOPED_TRACE(result);
    fixtures::TempDir dir;
    std::filesystem::create_directory(dir.Path("sub"));
    fixtures::EngineJob job = PlainJob();
    job.occupied.drawings = {Plate("CLAMP", 1)};
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
    std::error_code error;
    std::filesystem::create_symlink(dir.Path("parts.dat"), dir.Path("link.dat"), error);
    if (error && std::string(result) == "link.dat") continue;  // no links on this system
    const Reported run = RunJob(dir, job, "1 10 0 0 0 0 2 90", result);
    EXPECT_EQ(CountLines(run.lines, "which the rectangle-fit mode (DEPTH 0) would empty"), 1)
        << AllLines(run.lines);
    for (const char* input : {"sheets.dat", "parts.dat", "occupied.dat"}) {
      EXPECT_GT(fixtures::ReadBytes(dir.Path(input)).size(), 132u) << input;
    }
  }
}

// Runs the job whose files are in dir in this process, with the settings of dir and the result
// path given, recording the lines; the fields after the result path in tail.
std::vector<std::string> RunWithSettingsOf(const fixtures::TempDir& dir, const std::string& result,
                                           const std::string& tail) {
  std::vector<std::string> lines;
  auto boxes = platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kOk; });
  auto sink = platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
  SetCfgRetrySleep([](unsigned) {});
  NestRun run;
  fixtures::RunLineOnContext(run,
                             "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                                 dir.Path("occupied.dat") + " " + dir.Path(result) + " " + tail,
                             dir.dir());
  SetCfgRetrySleep(nullptr);
  platform::SetReportSink(sink);
  platform::SetMessageBoxSink(boxes);
  return lines;
}

// A result path that names a file the run reads, however spelled, is refused in both modes
// before anything is written: an input (the occupied-area file read with USEOCC 1), the settings
// file, the machine profile the settings name or the default one. Plans appended to them would be
// read as input or as settings next time.
TEST(DriverReports, RefusesAResultPathThatNamesAFileTheRunReads) {
  const char* results[] = {"NewCFG.CFG",          "sub/../NewCFG.CFG", "FILTRYNEW/M1.QPX",
                           "FILTRYNEW/KERBO.QPX", "parts.dat",         "./sheets.dat",
                           "occupied.dat"};
  const char* kept[] = {"NewCFG.CFG", "FILTRYNEW/M1.QPX", "FILTRYNEW/KERBO.QPX",
                        "sheets.dat", "parts.dat",        "occupied.dat"};
  for (const char* tail : {"1 10 0 0 0 0 2 90", "1 10 0 0 0 2 2 90"}) {
    for (const char* result : results) {
      SCOPED_TRACE(std::string(tail) + ", result " + result);
      fixtures::TempDir dir;
      std::filesystem::create_directory(dir.Path("sub"));
      std::filesystem::create_directory(dir.Path("FILTRYNEW"));
      ASSERT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
      std::vector<std::uint8_t> settings = fixtures::ReadBytes(dir.Path("NewCFG.CFG"));
      ASSERT_EQ(settings.size(), kCfgRecordBytes);
      const char stored[] = "X:\\OLD\\FILTRYNEW\\M1.QPX";
      std::fill_n(settings.begin() + cfg::kProfilePath, kCfgPathChars, 0);
      std::copy(stored, stored + sizeof stored - 1, settings.begin() + cfg::kProfilePath);
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("NewCFG.CFG"), settings));
      for (const char* profile : {"FILTRYNEW/M1.QPX", "FILTRYNEW/KERBO.QPX"}) {
        ASSERT_TRUE(fixtures::WriteBytes(dir.Path(profile),
                                         std::vector<std::uint8_t>(kMachineProfileBytes, 5)));
      }
      fixtures::EngineJob job = PlainJob();
      job.occupied.drawings = {Plate("CLAMP", 1)};
      ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
      ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
      ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
      std::vector<std::vector<std::uint8_t>> before;
      for (const char* file : kept) before.push_back(fixtures::ReadBytes(dir.Path(file)));
      const std::vector<std::string> lines = RunWithSettingsOf(dir, result, tail);
      EXPECT_EQ(CountLines(lines, "nothing is nested and no file is changed"), 1)
          << AllLines(lines);
      for (std::size_t n = 0; n < std::size(kept); ++n) {
        EXPECT_EQ(fixtures::ReadBytes(dir.Path(kept[n])), before[n]) << kept[n];
      }
    }
  }
}

// With USEOCC 0 the run never opens the occupied-area file, so its path may be the result: both
// modes nest into it, saying nothing about it.
THREADED_TEST(DriverReports, TakesTheOccupiedPathAsTheResultWhenTheRunDoesNotUseIt) {
  for (const char* tail : {"0 10 0 0 0 0 2 90", "0 10 0 0 0 2 2 90"}) {
    SCOPED_TRACE(tail);
    fixtures::TempDir dir;
    fixtures::EngineJob job = PlainJob();
    job.occupied.drawings = {Plate("CLAMP", 1)};
    const Reported run = RunJob(dir, job, tail, "occupied.dat");
    EXPECT_EQ(CountLines(run.lines, "result file"), 0) << AllLines(run.lines);
    fixtures::PlanReport report = fixtures::CheckPlans(
        fixtures::ReadResultChain(dir.Path("occupied.dat")), 1000, 500, {"CLAMP"});
    EXPECT_EQ(report.placed_by_name["PLATE"], 5);
    EXPECT_TRUE(report.problems.empty());
  }
}

// In the raster mode a result file whose chain breaks off before whole plans is not appended to:
// the run says so and nests nothing, and the file stays as it was.
THREADED_TEST(DriverReports, ARasterRunDoesNotWriteOverWholePlansBehindABreak) {
  fixtures::TempDir dir;
  const fixtures::EngineJob job = PlainJob();
  for (int run = 0; run < 3; ++run) (void)RunJob(dir, job, "0 10 0 0 0 2 2 90");
  std::vector<std::uint8_t> damaged = fixtures::ReadBytes(dir.Path("result.dat"));
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 3u);
  const std::size_t second = plans.front().Header.Konc + 1u;
  damaged[second + 108] ^= 0x04;  // one bit of the second plan's Konc
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("result.dat"), damaged));
  const Reported run = RunJob(dir, job, "0 10 0 0 0 2 2 90");
  EXPECT_EQ(CountLines(run.lines, "1 whole plan lies behind the break"), 1) << AllLines(run.lines);
  EXPECT_EQ(CountLines(run.lines, "nothing is nested and the file is left as it is"), 1)
      << AllLines(run.lines);
  EXPECT_EQ(run.result, damaged);
}

// A sheet with a 300 x 200 hole: drawn hole first it is nested around the hole; drawn outline
// first it is refused, so no part is ever placed over the hole.
THREADED_TEST(DriverReports, NoPartIsPlacedOverASheetHoleWhateverTheContourOrder) {
  const Path outline = fixtures::Rectangle(0, 0, 1000, 500);
  const Path hole = fixtures::RectangleClockwise(350, 150, 300, 200);
  for (const bool hole_first : {true, false}) {
    SCOPED_TRACE(hole_first ? "hole first" : "outline first");
    fixtures::TempDir dir;
    fixtures::EngineJob job;
    job.sheets.drawings = {fixtures::PartDrawing(
        "HOLED", 1,
        hole_first ? std::vector<Path>{hole, outline} : std::vector<Path>{outline, hole})};
    job.parts.drawings = {Plate("PLATE", 47, 60, 40)};
    const Reported run = RunJob(dir, job, "0 5 0 0 0 2 2 90");
    EXPECT_EQ(CountLines(run.lines, "sheet \"HOLED\": a contour drawn before its outline"),
              hole_first ? 0 : 1)
        << AllLines(run.lines);
    std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    EXPECT_EQ(plans.empty(), !hole_first);
    for (VykresSet& plan : plans) {
      plan.UpdateDrawingBounds();
      for (const Vykres& d : plan.Drawings) {
        const bool apart = d.xhv <= 350 || d.xsv >= 650 || d.yhv <= 150 || d.ysv >= 350;
        EXPECT_TRUE(apart) << d.xsv << " " << d.ysv << " " << d.xhv << " " << d.yhv;
      }
    }
  }
}

// Runs the job with its parts file written from parts_bytes instead of job.parts.
// A default thickness other than 0 is written into the settings file.
Reported RunJobWithParts(const fixtures::TempDir& dir, const fixtures::EngineJob& job,
                         const std::vector<std::uint8_t>& parts_bytes, const std::string& tail,
                         double default_thickness = 0.0) {
  Reported out;
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  EXPECT_TRUE(fixtures::WriteBytes(dir.Path("parts.dat"), parts_bytes));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  EXPECT_TRUE(fixtures::WriteDefaultSettings(dir.dir()));
  if (default_thickness != 0.0) {
    std::vector<std::uint8_t> settings = fixtures::ReadBytes(dir.Path("NewCFG.CFG"));
    EXPECT_GE(settings.size(), cfg::kDefaultThickness + sizeof default_thickness);
    std::memcpy(settings.data() + cfg::kDefaultThickness, &default_thickness,
                sizeof default_thickness);
    EXPECT_TRUE(fixtures::WriteBytes(dir.Path("NewCFG.CFG"), settings));
  }
  auto lines =
      platform::SetReportSink([&out](const std::string& line) { out.lines.push_back(line); });
  NestRun run;
  fixtures::RunLineOnContext(run,
                             "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                                 dir.Path("occupied.dat") + " " + dir.Path("result.dat") + " " +
                                 tail,
                             dir.dir());
  platform::SetReportSink(lines);
  out.result = fixtures::ReadBytes(dir.Path("result.dat"));
  return out;
}

// Every plan drawing takes the grade, note and thickness of the part it stands for, whatever
// the case of the part's name: the plan holds the name upper-cased, the parts list as loaded.
THREADED_TEST(DriverReports, APartNamedInLowerCaseKeepsItsGradeNoteAndThickness) {
  const char* names[] = {"p1", "P1", "plate-\xe8\xb9"};
  for (const char* name : names) {
    for (const char* tail : {"0 10 0 0 0 2 2 90", "0 10 0 0 0 0 2 90"}) {
      SCOPED_TRACE(std::string(name) + " / " + tail);
      fixtures::TempDir dir;
      fixtures::EngineJob job = PlainJob();
      job.parts.drawings = {Plate(name, 3)};
      std::vector<std::uint8_t> parts = fixtures::EntryBytes(job.parts);
      LocalHeader part{};
      std::memcpy(&part, parts.data() + kGlobalHeaderBytes, sizeof part);
      SetTextField(part.Jakost, "S235");
      SetTextField(part.Pozn, "ABC");
      part.Sila = 12.5f;
      std::memcpy(parts.data() + kGlobalHeaderBytes, &part, sizeof part);
      const Reported run = RunJobWithParts(dir, job, parts, tail);
      const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
      ASSERT_FALSE(plans.empty()) << AllLines(run.lines);
      int placed = 0;
      for (const VykresSet& plan : plans) {
        for (const Vykres& d : plan.Drawings) {
          ++placed;
          EXPECT_EQ(FieldText(d.Header.Jakost), "S235");
          EXPECT_EQ(FieldText(d.Header.Pozn), "ABC");
          EXPECT_EQ(d.Header.Sila, 12.5f);
        }
      }
      EXPECT_GT(placed, 0);
    }
  }
}

// Two parts of one name (or names differing only in case) with streams of one length each keep
// their own grade, note and thickness in every plan, in both modes: a plan drawing is its part's
// by the part it was placed from, not by its name and stream length.
THREADED_TEST(DriverReports, PartsOfOneNameKeepTheirOwnGradeNoteAndThickness) {
  struct Part {
    const char* name;
    double w, h;
    const char* grade;
    const char* note;
    float thickness;
  };
  const Part pairs[][2] = {
      {{"B7", 100, 60, "HARDOX", "WEAR", 30.0f}, {"b7", 80, 40, "DC01", "DEEP DRAWN", 1.5f}},
      {{"B7", 80, 40, "DC01", "DEEP DRAWN", 1.5f}, {"B7", 100, 60, "HARDOX", "WEAR", 30.0f}}};
  for (const auto& pair : pairs) {
    for (const char* tail : {"0 10 0 0 0 2 2 90", "0 10 0 0 0 0 2 90", "0 10 0 0 0 2 2 -90"}) {
      SCOPED_TRACE(std::string(pair[0].name) + "/" + pair[1].name + " " + tail);
      fixtures::TempDir dir;
      fixtures::EngineJob job = PlainJob();
      job.parts.drawings = {Plate(pair[0].name, 3, pair[0].w, pair[0].h),
                            Plate(pair[1].name, 3, pair[1].w, pair[1].h)};
      std::vector<std::uint8_t> parts = fixtures::EntryBytes(job.parts);
      std::size_t at = kGlobalHeaderBytes;
      for (const Part& p : pair) {
        LocalHeader part{};
        std::memcpy(&part, parts.data() + at, sizeof part);
        SetTextField(part.Jakost, p.grade);
        SetTextField(part.Pozn, p.note);
        part.Sila = p.thickness;
        std::memcpy(parts.data() + at, &part, sizeof part);
        at = part.Konc + 1u;
      }
      ASSERT_EQ(at, parts.size());
      const Reported run = RunJobWithParts(dir, job, parts, tail);
      int placed[2] = {0, 0};
      for (const VykresSet& plan : fixtures::ReadResultChain(dir.Path("result.dat"))) {
        for (const Vykres& d : plan.Drawings) {
          ASSERT_GT(d.Header.Kusu, 0);
          const double area = d.Header.CisVaha / static_cast<float>(d.Header.Kusu);
          const int k = std::abs(area - pair[0].w * pair[0].h) < 1.0 ? 0 : 1;
          EXPECT_NEAR(area, pair[k].w * pair[k].h, 1.0);
          EXPECT_EQ(FieldText(d.Header.Jakost), pair[k].grade);
          EXPECT_EQ(FieldText(d.Header.Pozn), pair[k].note);
          EXPECT_EQ(d.Header.Sila, pair[k].thickness);
          placed[k] += d.Header.Kusu;
        }
      }
      EXPECT_EQ(placed[0], 3) << AllLines(run.lines);
      EXPECT_EQ(placed[1], 3);
    }
  }
}

// A part's thickness that no plate has (no finite number, below 0, a denormal) is said once and
// never reaches a plan: its plan drawings and the plan's header carry the thickness of a part
// without one. -0 is 0, a part without a thickness, and is not said.
THREADED_TEST(DriverReports, AThicknessNoPlateHasIsSaidAndNotWritten) {
  struct Case {
    float thickness;
    const char* said;  // after the part's name; null: nothing said
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "has the thickness nan, not a finite number"},
      {std::numeric_limits<float>::infinity(), "has the thickness inf, not a finite number"},
      {-std::numeric_limits<float>::infinity(), "has the thickness -inf, not a finite number"},
      {-5.0f, "has the thickness -5, below 0"},
      {std::numeric_limits<float>::denorm_min(), "too close to 0 for a thickness"},
      {-0.0f, nullptr},
  };
  for (const Case& c : cases) {
    for (const char* tail : {"0 10 0 0 0 2 2 90", "0 10 0 0 0 0 2 90"}) {
      SCOPED_TRACE(std::to_string(c.thickness) + " " + tail);
      fixtures::TempDir dir;
      fixtures::EngineJob job = PlainJob();
      std::vector<std::uint8_t> parts = fixtures::EntryBytes(job.parts);
      LocalHeader part{};
      std::memcpy(&part, parts.data() + kGlobalHeaderBytes, sizeof part);
      part.Sila = c.thickness;
      std::memcpy(parts.data() + kGlobalHeaderBytes, &part, sizeof part);
      const Reported run = RunJobWithParts(dir, job, parts, tail, 12.5);
      EXPECT_EQ(CountLines(run.lines, "part \"PLATE\" has the thickness"), c.said ? 1 : 0)
          << AllLines(run.lines);
      if (c.said != nullptr) {
        EXPECT_EQ(CountLines(run.lines, c.said), 1) << AllLines(run.lines);
      }
      const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
      ASSERT_FALSE(plans.empty());
      for (const VykresSet& plan : plans) {
        EXPECT_EQ(plan.Header.Sila, 12.5f);
        for (const Vykres& d : plan.Drawings) EXPECT_EQ(d.Header.Sila, 12.5f);
      }
    }
  }
}

// Parts without a thickness, 0 or no number, all get the settings' default thickness in every
// plan drawing and plan header, also where the kind's pattern cache (a triangle's pair turned
// to each other) had borrowed the drawing's thickness field.
THREADED_TEST(DriverReports, PartsWithoutAThicknessAllGetTheDefaultOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const char* tail : {"0 5 0 0 0 2 2 90", "0 5 0 0 0 0 2 90"}) {
    SCOPED_TRACE(tail);
    fixtures::TempDir dir;
    fixtures::EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(1000, 600, 1)};
    job.parts.drawings = {
        fixtures::PartDrawing("TRINAN", 30, {fixtures::Polygon({{0, 0}, {100, 0}, {0, 60}})}),
        fixtures::PartDrawing("TRIZERO", 30, {fixtures::Polygon({{0, 0}, {90, 0}, {0, 50}})}),
        Plate("RECTNAN", 3, 70, 40)};
    std::vector<std::uint8_t> parts = fixtures::EntryBytes(job.parts);
    std::size_t at = kGlobalHeaderBytes;
    for (const float thickness : {nan, 0.0f, nan}) {
      LocalHeader part{};
      std::memcpy(&part, parts.data() + at, sizeof part);
      part.Sila = thickness;
      std::memcpy(parts.data() + at, &part, sizeof part);
      at = part.Konc + 1u;
    }
    const Reported run = RunJobWithParts(dir, job, parts, tail, 12.5);
    const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_FALSE(plans.empty()) << AllLines(run.lines);
    int placed = 0;
    for (const VykresSet& plan : plans) {
      EXPECT_EQ(plan.Header.Sila, 12.5f);
      for (const Vykres& d : plan.Drawings) {
        EXPECT_EQ(d.Header.Sila, 12.5f) << FieldText(d.Header.Jmeno);
        placed += d.Header.Kusu;
      }
    }
    EXPECT_EQ(placed, 63) << AllLines(run.lines);
  }
}

// A part asking for fewer than no copies is left out, in either mode, and that is said once,
// naming it and its count; the other parts are nested.
THREADED_TEST(DriverReports, APartCountBelowZeroIsSaid) {
  const std::string int_min = std::to_string(std::numeric_limits<std::int32_t>::min());
  for (const char* tail : {"0 10 0 0 0 2 2 90", "0 10 0 0 0 0 2 90"}) {
    SCOPED_TRACE(tail);
    fixtures::TempDir dir;
    fixtures::EngineJob job = PlainJob();
    job.parts.drawings.push_back(Plate("NEG", -5, 80, 40));
    job.parts.drawings.push_back(Plate("MIN", std::numeric_limits<std::int32_t>::min(), 70, 30));
    const Reported run = RunJob(dir, job, tail);
    EXPECT_EQ(CountLines(run.lines,
                         "part \"NEG\" has the count -5, below 0: no copy of it is "
                         "nested"),
              1)
        << AllLines(run.lines);
    EXPECT_EQ(CountLines(run.lines, "part \"MIN\" has the count " + int_min + ", below 0"), 1);
    const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_FALSE(plans.empty());
    for (const VykresSet& plan : plans) {
      for (const Vykres& d : plan.Drawings) EXPECT_EQ(FieldText(d.Header.Jmeno), "PLATE");
    }
  }
}

// A name from a file that holds a line break and a terminal command reaches stderr escaped: every
// line the engine writes is one of its own, and no control byte reaches the terminal.
TEST(DriverReports, ControlBytesOfANameAreEscapedOnStderr) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = PlainJob();
  job.spacing = 10;
  job.parts.drawings.push_back(Plate("A\nnestengine: x\x1b[2J", 1, 1200, 600));
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  std::ifstream in(dir.Path("engine-stderr.txt"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  EXPECT_NE(all.find("part \"A\\x0anestengine: x\\x1b[2J\" (1200 x 600) fits on no sheet"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find('\x1b'), std::string::npos);
  std::istringstream lines(all);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("nestengine: ", 0), 0u) << line;
  }
  EXPECT_EQ(count, 1) << all;
}

}  // namespace
