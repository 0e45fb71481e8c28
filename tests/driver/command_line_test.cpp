#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "driver/entry.h"
#include "driver/run_params.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"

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
    double step;
  } cases[] = {
      {"", 0, 0.0, 2, 90.0},
      {"zz a b c d 1 5", 0, 0.0, 2, 90.0},            // not a hexadecimal number
      {"0 a b c d 1 5", 7, 5.0, 2, 90.0},             // ends after the spacing
      {"0 a b c d 1 5 0 0 0 x 7", 10, 5.0, 2, 90.0},  // look-ahead not a number
      {"0 a b c d 1 6abc", 7, 6.0, 2, 90.0},          // a number stops where it cannot go on
      {"0 a b c d 1 -3", 7, -3.0, 2, 90.0},
      {"0 my sheet.dat b c d 1 5", 5, 0.0, 2, 90.0},  // a blank shifts the fields
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ScannedLine s = ScanCommandLine(c.line);
    EXPECT_EQ(s.params.FieldsRead, c.fields);
    EXPECT_EQ(s.params.Spacing, c.spacing);
    EXPECT_EQ(s.LookAheadDepth, c.depth);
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

// A job whose files are all there, so that a run that should not start would write a result.
TEST(WinMain, NoRunWithoutPositiveSpacing) {
  fixtures::TempDir dir;
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 1)};
  fixtures::DrawingLayout part;
  part.name = "SQ-40";
  part.kusu = 2;
  part.contours = {fixtures::Rectangle(0, 0, 40, 40)};
  job.parts.drawings = {part};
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

TEST(ExitStatus, ClampedToEightBits) {
  EXPECT_EQ(ExitStatusFor(2), 2);
  EXPECT_EQ(ExitStatusFor(300), 255);
  EXPECT_EQ(ExitStatusFor(-4), 0);
}

}  // namespace
