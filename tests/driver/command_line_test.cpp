#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "driver/nest_run.h"
#include "driver/run_params.h"
#include "driver/run_setup.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "platform/message_box.h"

namespace {

TEST(ScanCommandLine, FullLine) {
  const ScannedLine s = ScanCommandLine("0x1f s.dat p.dat o.dat r.dat 1 5.5 2.25 7 1 3 4 15");
  EXPECT_EQ(s.params.FieldsRead, 13);
  EXPECT_EQ(s.params.HostPointer, 0x1fu);
  EXPECT_STREQ(s.params.SheetsPath.data(), "s.dat");
  EXPECT_STREQ(s.params.ResultPath.data(), "r.dat");
  EXPECT_EQ(s.params.UseOccupied, 1);
  EXPECT_EQ(s.params.Spacing, 5.5);
  EXPECT_EQ(s.params.EdgeDistance, 2.25);
  EXPECT_EQ(s.params.PerPartMeasure, 1);
  EXPECT_EQ(s.LookAheadDepth, 3);
  EXPECT_EQ(s.KeptPositions, 4);
  EXPECT_EQ(s.params.RotationStep, 15.0);
}

TEST(ScanCommandLine, FieldsAfterAStopKeepStartValues) {
  const struct {
    const char* line;
    int fields;
    double spacing;
    int depth;
    int kept;
    double step;
  } cases[] = {
      {"", 0, 0.0, 2, 2, 90.0},
      {"zz a b c d 1 5", 0, 0.0, 2, 2, 90.0},               // not a hexadecimal number
      {"0 a b c d 1 5", 7, 5.0, 2, 2, 90.0},                // ends after the spacing
      {"0 a b c d 1 5 0 0 0 x 7", 10, 5.0, 2, 2, 90.0},     // look-ahead not a number
      {"0 a b c d 1 5 0 0 0 4", 11, 5.0, 4, 2, 90.0},       // ends after the look-ahead
      {"0 a b c d 1 5 0 0 0 4 x 15", 11, 5.0, 4, 2, 90.0},  // kept positions not a number
      {"0 a b c d 1 5 0 0 0 4 7", 12, 5.0, 4, 7, 90.0},     // ends before the step
      {"0 a b c d 1 6abc", 7, 6.0, 2, 2, 90.0},             // a number stops where it cannot go on
      {"0 a b c d 1 -3", 7, -3.0, 2, 2, 90.0},
      {"0 my sheet.dat b c d 1 5", 5, 0.0, 2, 2, 90.0},  // a blank shifts the fields
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ScannedLine s = ScanCommandLine(c.line);
    EXPECT_EQ(s.params.FieldsRead, c.fields);
    EXPECT_EQ(s.params.Spacing, c.spacing);
    EXPECT_EQ(s.LookAheadDepth, c.depth);
    EXPECT_EQ(s.KeptPositions, c.kept);
    EXPECT_EQ(s.params.RotationStep, c.step);
  }
}

TEST(ScanCommandLine, OverlongTokenEndsTheScan) {
  const std::string fits(259, 'a');
  const std::string too_long(260, 'a');
  EXPECT_EQ(ScanCommandLine("0 " + fits + " b c d 1 5").params.FieldsRead, 7);
  const ScannedLine s = ScanCommandLine("0 " + too_long + " b c d 1 5");
  EXPECT_EQ(s.params.FieldsRead, 1);
  EXPECT_EQ(s.params.SheetsPath[0], '\0');
  EXPECT_EQ(s.params.Spacing, 0.0);
}

// The value a field holds after the scan, by its number on the line.
double ScannedValue(const ScannedLine& s, int field) {
  switch (field) {
    case 1:
      return static_cast<double>(s.params.HostPointer);
    case 6:
      return s.params.UseOccupied;
    case 7:
      return s.params.Spacing;
    case 8:
      return s.params.EdgeDistance;
    case 10:
      return s.params.PerPartMeasure;
    case 11:
      return s.LookAheadDepth;
    case 12:
      return s.KeptPositions;
    case 13:
      return s.params.RotationStep;
    default:
      return std::nan("");
  }
}

// The lines SetUpRunFromLine says for a line, and whether it sets up a run.
std::vector<std::string> LinesFor(const std::string& line, bool& runs) {
  std::vector<std::string> lines;
  auto sink = platform::SetReportSink([&lines](const std::string& l) { lines.push_back(l); });
  NestRun run;
  runs = SetUpRunFromLine(run, line);
  platform::SetReportSink(sink);
  return lines;
}

// A number field whose text is not read as written keeps the value the C scanner gives it, and
// one line names the field, its text and the value the run takes; a field that holds no number
// ends the scan with a line naming it and the start values of the fields behind it.
TEST(SetUpRunFromLine, SaysEveryFieldReadOtherwiseThanWritten) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string files = " s.dat p.dat o.dat r.dat ";
  struct Case {
    std::string line;
    int field;
    double value;  // what the field holds after the scan
    bool runs;
    std::vector<std::string> said;  // texts of the lines, in order
  };
  const std::vector<Case> cases = {
      {"0" + files + "0 10 0 0 0 2 2 0.001",
       13,
       0.0,
       true,
       {"field STEP \"0.001\" is read as 0; the number ends before \".001\", which is not read"}},
      {"0" + files + "0 10 0 0 0 2 2 nan",
       13,
       90.0,
       true,
       {"field STEP \"nan\" is not a whole number: the scan ends there, and STEP takes its start "
        "value 90"}},
      {"0" + files + "0 10abc 0 0 0 2 2 15",
       7,
       10.0,
       true,
       {"field SPACING \"10abc\" is read as 10; the number ends before \"abc\", which is read as "
        "the next field (EDGE)",
        "field EDGE \"abc\" is not a number: the scan ends there, and the fields from it on take "
        "their start values (EDGE 0, IGNORED 0, PERPART 0, DEPTH 2, KEPT 2, STEP 90)"}},
      {"0" + files + "0 0x10 0 0 0 2 2 90",
       7,
       16.0,
       true,
       {"field SPACING \"0x10\" is a hexadecimal number: 16 is read"}},
      {"0" + files + "0 10 inf 0 0 2 2 90",
       8,
       inf,
       true,
       {"the edge distance (EDGE) inf is not a finite number"}},
      {"0" + files + "0 10 1e999 0 0 2 2 90",
       8,
       inf,
       true,
       {"field EDGE \"1e999\" is beyond what the field holds: inf is read",
        "the edge distance (EDGE) inf is not a finite number"}},
      {"0x" + files + "0 10 0 0 0 2 2 90",
       1,
       0.0,
       false,
       {"field HOST \"0x\" is read as 0x0; the number ends before \"x\", which is read as the next "
        "field (SHEETS)",
        "field USEOCC \"r.dat\" is not a whole number: the scan ends there, before the spacing: "
        "nothing is nested"}},
      {"0x1234567890abcdef5" + files + "0 10 0 0 0 2 2 90",
       1,
       static_cast<double>(0x234567890abcdef5u),
       true,
       {"field HOST \"0x1234567890abcdef5\" is beyond what the field holds: 0x234567890abcdef5 "
        "is read"}},
      {"0" + files + "1x 10 0 0 0 2 2 90",
       6,
       1.0,
       false,
       {"field USEOCC \"1x\" is read as 1; the number ends before \"x\", which is read as the next "
        "field (SPACING)",
        "field SPACING \"x\" is not a number: nothing is nested"}},
      {"0" + files + "0 10 0 0 0 99999999999 2 90",
       11,
       2147483647.0,
       true,
       {"field DEPTH \"99999999999\" is beyond what the field holds: 2147483647 is read",
        "the look-ahead depth (DEPTH) 2147483647 is deeper"}},
      {"0" + files + "0 10 0 0 0 -2147483649 2 90",
       11,
       -2147483648.0,
       true,
       {"field DEPTH \"-2147483649\" is beyond what the field holds: -2147483648 is read",
        "(DEPTH) -2147483648 is below 0"}},
      {"0" + files + "0 10 0 0 0 2 3.5 90",
       12,
       3.0,
       true,
       {"field KEPT \"3.5\" is read as 3; the number ends before \".5\", which is read as the "
        "next field (STEP)",
        "field STEP \".5\" is not a whole number"}},
      {"0" + files + "0 -1 0 0 0 2 2 90",
       7,
       -1.0,
       false,
       {"the spacing (SPACING) -1 is not a finite number above 0: nothing is nested"}},
      {"0" + files + "0",
       6,
       0.0,
       false,
       {"the command line ends before the spacing, at its field SPACING: nothing is nested"}},
      // Written as read: nothing to say.
      {"0x1f" + files + "1 5.5 2.25 7 1 3 4 -15", 13, -15.0, true, {}},
      {"-0" + files + "+0 1e1 0.0 -0 0 2 2 +90", 7, 10.0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ScannedValue(ScanCommandLine(c.line), c.field), c.value);
    bool runs = false;
    const std::vector<std::string> lines = LinesFor(c.line, runs);
    EXPECT_EQ(runs, c.runs);
    ASSERT_EQ(lines.size(), c.said.size()) << (lines.empty() ? "" : lines.front());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(c.said[i]), std::string::npos) << lines[i];
    }
  }
  // A token too long to be shown whole is cut in the line.
  bool runs = false;
  const std::vector<std::string> lines =
      LinesFor("0" + files + "0 10 0 0 0 2 2 " + std::string(300, '1'), runs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines.front().size(), 200u) << lines.front();
}

// Every look-ahead depth up to the deepest a run finishes in reasonable time is run as asked;
// a deeper one is taken as that depth, said in one line.
TEST(SetUpRunFromLine, DepthUpToItsLimitIsKeptADeeperOneCutBack) {
  const struct {
    int depth;
    int runs_at;
  } cases[] = {{6, 6}, {7, 7}, {8, 8}, {9, 8}, {std::numeric_limits<std::int32_t>::max(), 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    std::vector<std::string> lines;
    auto sink = platform::SetReportSink([&lines](const std::string& l) { lines.push_back(l); });
    NestRun run;
    EXPECT_TRUE(SetUpRunFromLine(
        run, "0 s.dat p.dat o.dat r.dat 0 10 0 0 0 " + std::to_string(c.depth) + " 2 90"));
    platform::SetReportSink(sink);
    EXPECT_EQ(run.LookAheadDepth, c.runs_at);
    EXPECT_EQ(lines.size(), c.depth > c.runs_at ? 1u : 0u);
  }
}

// Two 40 x 40 squares on a 300 x 200 sheet: a job that writes a plan whenever a run starts.
fixtures::EngineJob TwoSquaresOnASheet() {
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 1)};
  fixtures::DrawingLayout part;
  part.name = "SQ-40";
  part.kusu = 2;
  part.contours = {fixtures::Rectangle(0, 0, 40, 40)};
  job.parts.drawings = {part};
  return job;
}

// A job whose files are all there, so that a run that should not start would write a result.
TEST(WinMain, NoRunWithoutPositiveSpacing) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = TwoSquaresOnASheet();
  const std::string result = dir.Path("result.dat");
  // Both modes: the raster loop visits no sheet below a spacing of 3 anyway, the rectangle-fit
  // mode (look-ahead depth 0) would nest at any spacing.
  for (const int depth : {2, 0}) {
    for (const double spacing : {0.0, -0.0, -1.0, std::nan(""), -HUGE_VAL, HUGE_VAL}) {
      SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(spacing));
      job.depth = depth;
      job.spacing = spacing;
      EXPECT_EQ(fixtures::RunEngine(dir, job), 0);
      EXPECT_FALSE(std::ifstream(result).good());
    }
  }
  // In this process too, and with a spacing that is not a number.
  for (const char* spacing : {"0", "x"}) {
    SCOPED_TRACE(spacing);
    const std::string line = "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                             dir.Path("occupied.dat") + " " + result + " 0 " + spacing +
                             " 0 0 0 2 2 90";
    EXPECT_EQ(EngineEntry(nullptr, nullptr, line.c_str(), 0), 0);
    EXPECT_FALSE(std::ifstream(result).good());
  }
  EXPECT_EQ(EngineEntry(nullptr, nullptr, "", 0), 0);
  EXPECT_EQ(EngineEntry(nullptr, nullptr, nullptr, 0), 0);
  // The same job with a spacing runs and writes its plan, in either mode.
  for (const int depth : {2, 0}) {
    SCOPED_TRACE(depth);
    std::remove(result.c_str());
    job.depth = depth;
    job.spacing = 5.0;
    EXPECT_GE(fixtures::RunEngine(dir, job), 0);
    EXPECT_TRUE(std::ifstream(result).good());
  }
}

// Lines for the operator that nobody reads (stderr a pipe whose reader has gone, as in
// "nestengine ... 2>&1 | true") cost no plan: the engine writes its plans and ends with its run
// time, not with a signal.
TEST(WinMain, LinesNobodyReadsCostNoPlan) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = TwoSquaresOnASheet();
  fixtures::DrawingLayout big = job.parts.drawings.front();
  big.name = "BIG";
  big.contours = {fixtures::Rectangle(0, 0, 400, 400)};
  job.parts.drawings.push_back(big);
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const std::vector<std::uint8_t> plans = fixtures::ReadBytes(dir.Path("result.dat"));
  ASSERT_FALSE(plans.empty());
  std::remove(dir.Path("result.dat").c_str());
  // USEOCC 2 and the part that fits no sheet each give a line before the first plan.
  EXPECT_GE(fixtures::RunEngineLineIntoClosedPipe(
                dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 2 5 0 0 0 2 2 90"),
            0);
  EXPECT_EQ(fixtures::ReadBytes(dir.Path("result.dat")).size(), plans.size());
}

#if !defined(_WIN32)
// A host that starts the engine with standard error (or every standard descriptor) closed gets
// its plans kept: a line the engine says while the result file is open (here: the plan that
// passes the file-size limit cannot be written) goes nowhere, never into the result file.
TEST(WinMain, ClosedStandardDescriptorsTakeNoLineIntoTheResult) {
  const std::vector<std::vector<int>> closed_sets = {{2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    for (const bool limited : {true, false}) {
      SCOPED_TRACE(std::to_string(closed.size()) + " closed" + (limited ? ", size limit" : ""));
      fixtures::TempDir dir;
      const fixtures::EngineJob job = TwoSquaresOnASheet();
      ASSERT_GE(fixtures::RunEngine(dir, job), 0);
      const std::vector<std::uint8_t> before = fixtures::ReadBytes(dir.Path("result.dat"));
      ASSERT_FALSE(before.empty());
      const std::int64_t limit = limited ? static_cast<std::int64_t>(before.size()) + 200 : -1;
      EXPECT_GE(fixtures::RunEngineLineWithClosedDescriptors(
                    dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 0 5 0 0 0 2 2 90",
                    closed, limit),
                0);
      const std::vector<std::uint8_t> after = fixtures::ReadBytes(dir.Path("result.dat"));
      ASSERT_GE(after.size(), before.size());
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
      const std::string text(after.begin(), after.end());
      EXPECT_EQ(text.find("nestengine"), std::string::npos);
      // Without the limit the second run's plan follows the first whole.
      EXPECT_EQ(after.size(), limited ? before.size() : 2 * before.size());
    }
  }
}
#endif

TEST(ExitStatus, ClampedToEightBits) {
  EXPECT_EQ(ExitStatusFor(2), 2);
  EXPECT_EQ(ExitStatusFor(300), 255);
  EXPECT_EQ(ExitStatusFor(-4), 0);
}

}  // namespace
