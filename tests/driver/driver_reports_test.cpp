// What the driver tells the operator about input it replaces, passes over or refuses, and what
// the rectangle-fit mode does to the result file: runs through the entry point, in this process,
// with the lines for the operator recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "driver/entry.h"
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

struct Reported {
  std::vector<std::string> lines;
  std::vector<std::uint8_t> result;
};

// Writes the job's three files into dir and runs the engine on them with the fields after the
// result path given in tail ("USEOCC SPACING EDGE IGNORED PERPART DEPTH KEPT STEP").
Reported RunJob(const fixtures::TempDir& dir, const fixtures::EngineJob& job,
                const std::string& tail, const std::string& result = "result.dat",
                const std::string& occupied = "occupied.dat") {
  Reported out;
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  auto boxes = platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kOk; });
  auto lines =
      platform::SetReportSink([&out](const std::string& line) { out.lines.push_back(line); });
  SetCfgRetrySleep([](unsigned) {});
  const std::string line = "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                           dir.Path(occupied) + " " + dir.Path(result) + " " + tail;
  (void)EngineEntry(nullptr, nullptr, line.c_str(), 0);
  SetCfgRetrySleep(nullptr);
  platform::SetReportSink(lines);
  platform::SetMessageBoxSink(boxes);
  out.result = fixtures::ReadBytes(dir.Path(result));
  return out;
}

// How many lines hold the text.
int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::string AllLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

DrawingLayout Plate(const char* name, int kusu, double w = 100, double h = 60) {
  return fixtures::PartDrawing(name, kusu, {fixtures::Rectangle(0, 0, w, h)});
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
  flat_sheet.sheets.drawings = {fixtures::PartDrawing("FLAT", 1, {})};
  fixtures::EngineJob open_sheet = PlainJob();
  open_sheet.sheets.drawings = {fixtures::PartDrawing("OPEN-SHEET", 1, {OpenU(1000, 500)})};
  fixtures::EngineJob open_part = PlainJob();
  open_part.parts.drawings.push_back(fixtures::PartDrawing("OPEN-U", 1, {OpenU(100, 60)}));
  fixtures::EngineJob l_sheet = PlainJob();
  l_sheet.sheets.drawings = {
      fixtures::PartDrawing("L-SHEET", 1, {fixtures::LShape(0, 0, 1000, 500, 200)})};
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
      {"a sheet without extent", flat_sheet, "0 10 0 0 0 2 2 90", "sheet \"FLAT\" has no extent",
       false, nullptr},
      {"an open sheet outline", open_sheet, "0 10 0 0 0 2 2 90",
       "sheet \"OPEN-SHEET\" has an outline that stays open", false, nullptr},
      {"an open part outline", open_part, "0 10 0 0 0 2 2 90",
       "part \"OPEN-U\" has an outline that stays open", true, nullptr},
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
    const Reported run = RunJob(dir, job, "0 10 0 0 0 0 2 90", result);
    EXPECT_EQ(CountLines(run.lines, "which the rectangle-fit mode (DEPTH 0) would empty"), 1)
        << AllLines(run.lines);
    for (const char* input : {"sheets.dat", "parts.dat", "occupied.dat"}) {
      EXPECT_GT(fixtures::ReadBytes(dir.Path(input)).size(), 132u) << input;
    }
  }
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

}  // namespace
