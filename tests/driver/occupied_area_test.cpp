// The occupied area read once for the run: damaged files, drawings past the header's count, files
// without clamps, a clamp that leaves no room, the result file a depth-0 run empties, and the
// share a clamp past the plate's edge adds to a plan.
#include "driver/occupied_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "contour/drawing_headers.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::PartDrawing;

using Reported = fixtures::EntryRun;
using fixtures::AllLines;
using fixtures::CountLines;

// Runs the engine in this process on the job's sheets and parts and the occupied-area file as it
// stands in dir, with the fields after the result path given in tail.
Reported RunEngineOn(const fixtures::TempDir& dir, const fixtures::EngineJob& job,
                     const std::string& tail) {
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets));
  EXPECT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts));
  return fixtures::RunEntryHere(dir, tail);
}

// Two sheets of 1000 x 500 (two passes at least) and squares enough for both.
fixtures::EngineJob SquaresJob() {
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(1000, 500, 2)};
  job.parts.drawings = {PartDrawing("SQ-60", 150, {fixtures::Rectangle(0, 0, 60, 60)})};
  return job;
}

// A clamp file of two drawings; the second, in the upper right corner, is damaged by edit.
std::vector<std::uint8_t> ClampFile(const std::vector<std::uint8_t>& second_stream = {},
                                    int count = -1) {
  fixtures::SetLayout clamps;
  clamps.drawings = {PartDrawing("CLAMP-A", 1, {fixtures::Rectangle(0, 0, 200, 150)}),
                     PartDrawing("CLAMP-B", 1, {fixtures::Rectangle(700, 300, 300, 200)})};
  if (!second_stream.empty()) clamps.drawings[1].raw_stream = second_stream;
  clamps.vykresu_override = count;
  return fixtures::EntryBytes(clamps);
}

// The upper clamp's stream as written, up to its last side, which the caller gives.
fixtures::StreamWriter UpperClampUpToLastSide() {
  fixtures::StreamWriter w;
  w.Head(700, 300).Code(30).Code(7).Line(300, 0).Line(0, 200).Line(-300, 0);
  return w;
}

// Where the extent of a clamp of the file cannot be known for sure, both modes nest nothing, say
// which drawing and why in one line, and leave the result file as it is.
THREADED_TEST(OccupiedArea, AClampWhoseExtentIsNotKnownNestsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::vector<std::string> said;
  };
  std::vector<std::uint8_t> cut = ClampFile();
  cut.resize(cut.size() - 22);  // the closing side of the second clamp and its end codes
  std::vector<std::uint8_t> three = ClampFile();
  three[124] = 3;  // the header lists a third drawing the file does not hold
  std::vector<std::uint8_t> head_only = ClampFile();
  head_only.resize(100);
  // Bytes past the count that are no whole drawing: the second drawing's span is damaged.
  std::vector<std::uint8_t> past_damaged = ClampFile({}, 1);
  const std::size_t second = kGlobalHeaderBytes + kLocalHeaderBytes +
                             fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 200, 150)}).size();
  std::fill_n(past_damaged.begin() + static_cast<std::ptrdiff_t>(second) + 100, 8, 0);
  std::vector<std::uint8_t> bytes_behind = ClampFile({}, 2);
  bytes_behind.insert(bytes_behind.end(), 50, 0);  // 50 bytes behind the drawings
  // A whole stream whose last record lacks an operand.
  std::vector<std::uint8_t> short_record = UpperClampUpToLastSide().Line(0, -200).bytes();
  short_record.resize(short_record.size() - 8);
  // 65,537 small clamps beside the first, the count wrapped round to 1.
  fixtures::SetLayout many;
  many.drawings.assign(65537, PartDrawing("DOT", 1, {fixtures::Rectangle(500, 0, 1, 1)}));
  many.vykresu_override = 1;
  const std::vector<Case> cases = {
      {"the second clamp cut short",
       cut,
       {"cannot be read whole: the file ends inside the stream of drawing 2 \"CLAMP-B\"",
        "so the clamp of drawing 2 cannot be kept free"}},
      {"a drawing the header lists, not there",
       three,
       {"where drawing 3 should begin", "so the clamp of drawing 3 cannot be kept free"}},
      {"shorter than a file header", head_only, {"so none of its clamps can be kept free"}},
      {"bytes past the count that are no drawing",
       past_damaged,
       {"the header of drawing 2", "(past the 1 drawing its header counts)"}},
      {"bytes behind the drawings",
       bytes_behind,
       {"inside the header of drawing 3", "(past the 2 drawings its header counts)"}},
      {"a point of the second clamp no number",
       ClampFile(UpperClampUpToLastSide().Line(nan, -200).Code(8).Code(38).bytes()),
       {"drawing 2 \"CLAMP-B\" of the occupied-area file", "has a point that is not a finite"}},
      {"a record cut short inside a whole stream",
       ClampFile(short_record),
       {"drawing 2 \"CLAMP-B\"", "is cut short inside a record"}},
      {"points that add up past the geometry",
       ClampFile(UpperClampUpToLastSide().Line(6e29, 0).Line(6e29, 0).Code(8).bytes()),
       {"drawing 2 \"CLAMP-B\"", "reaches (1.2e+30, 500)", "up to 1e+30"}},
      // The circle round (0.95e30, 0) reaches 1.1e30, its points no further than 0.8e30.
      {"a circle that reaches past the geometry",
       ClampFile(fixtures::StreamWriter()
                     .Head(0.8e30, 0)
                     .Code(7)
                     .Arc(1, 0, 0, 0.15e30, 0)
                     .Code(8)
                     .bytes()),
       {"drawing 2 \"CLAMP-B\"", "has an arc round (9.5e+29, 0)"}},
      {"a clamp no plan can measure",
       ClampFile(fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 1e20, 1e20)})),
       {"drawing 2 \"CLAMP-B\"", "is too large for the measures of a plan"}},
      {"more clamps than a plan can list",
       fixtures::EntryBytes(many),
       {"holds more than the 65535 drawings a plan can list"}},
  };
  for (const Case& c : cases) {
    for (const char* depth : {"2", "0"}) {
      SCOPED_TRACE(std::string(c.name) + ", DEPTH " + depth);
      fixtures::TempDir dir;
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("result.dat"), {'k', 'e', 'p', 't'}));
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), c.file));
      const Reported run =
          RunEngineOn(dir, SquaresJob(), std::string("1 10 0 0 0 ") + depth + " 2 90");
      ASSERT_EQ(run.lines.size(), 1u) << AllLines(run.lines);
      const std::string& line = run.lines.front();
      for (const std::string& words : c.said) {
        EXPECT_NE(line.find(words), std::string::npos) << line;
      }
      EXPECT_NE(line.find("nothing is nested and the result file is left as it is"),
                std::string::npos)
          << line;
      EXPECT_EQ(run.result, (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    }
  }
}

// The squares of the plans, none over a clamp of the file or within 0.8 spacings of one: both
// clamps stand in every plan.
void ExpectBothClampsKeptFree(const fixtures::TempDir& dir) {
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 2u);
  const fixtures::PlanReport report =
      fixtures::CheckPlans(plans, 1000, 500, {"CLAMP-A", "CLAMP-B"});
  for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  for (const VykresSet& plan : plans) {
    VykresSet copy(plan);
    copy.UpdateDrawingBounds();
    int clamps = 0;
    for (const Vykres& d : copy.Drawings) {
      if (FieldText(d.Header.Jmeno).rfind("CLAMP", 0) == 0) ++clamps;
      if (FieldText(d.Header.Jmeno) != "SQ-60") continue;
      EXPECT_TRUE(d.xsv >= 200 + 8 || d.ysv >= 150 + 8) << d.xsv << " " << d.ysv;
      EXPECT_TRUE(d.xhv <= 700 - 8 || d.yhv <= 300 - 8) << d.xsv << " " << d.ysv;
    }
    EXPECT_EQ(clamps, 2);
  }
}

// The 16-bit count of a clamp file's header may be written too small or wrapped round: every
// drawing the file holds is a clamp, kept free in both modes, and the count is said once.
THREADED_TEST(OccupiedArea, DrawingsPastTheCountAreClamps) {
  for (const int count : {1, 0}) {
    for (const char* depth : {"2", "0"}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", DEPTH " + depth);
      fixtures::TempDir dir;
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), ClampFile({}, count)));
      const Reported run =
          RunEngineOn(dir, SquaresJob(), std::string("1 10 0 0 0 ") + depth + " 2 90");
      EXPECT_EQ(CountLines(run.lines, "lists " + std::to_string(count) +
                                          (count == 1 ? " drawing" : " drawings") +
                                          " in its header, but holds 2: every one is kept free"),
                1)
          << AllLines(run.lines);
      ExpectBothClampsKeptFree(dir);
    }
  }
}

// A file that holds no clamp, without a byte or a header alone, nests the sheets without an
// occupied area, as when the file is not there, and says so in one line of one form.
THREADED_TEST(OccupiedArea, AFileWithoutClampsNestsAsWithout) {
  fixtures::SetLayout none;
  const std::vector<std::pair<std::vector<std::uint8_t>, const char*>> cases = {
      {{}, "holds no clamp (it is empty): the sheets are nested without an occupied area"},
      {fixtures::EntryBytes(none),
       "holds no clamp (its header lists no drawing and none follows): the sheets are nested "
       "without an occupied area"},
  };
  for (const auto& [file, said] : cases) {
    SCOPED_TRACE(said);
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), file));
    const Reported run = RunEngineOn(dir, SquaresJob(), "1 10 0 0 0 2 2 90");
    EXPECT_EQ(CountLines(run.lines, said), 1) << AllLines(run.lines);
    EXPECT_EQ(run.lines.size(), 1u) << AllLines(run.lines);
    EXPECT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 2u);
  }
}

// The drawings past the count, by the independent checker: no square of either mode lies over
// the second clamp of a file whose header counts one.
THREADED_TEST(OccupiedAreaEndToEnd, TheCheckerFindsNoPieceOverAClampPastTheCount) {
  NEST_NEED_CHECKER(checker);
  for (const char* depth : {"2", "0"}) {
    SCOPED_TRACE(std::string("DEPTH ") + depth);
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), ClampFile({}, 1)));
    (void)RunEngineOn(dir, SquaresJob(), std::string("1 5 5 0 0 ") + depth + " 2 90");
    std::ofstream(dir.Path("job.json"))
        << R"({"sheet": {"w": 1000, "h": 500, "count": 2}, "parts": [{"name": "SQ-60", )"
        << R"("count": 150, "outline": [[0, 0], [60, 0], [60, 60], [0, 60]]}], "occupied": [)"
        << R"({"name": "CLAMP-A", "outline": [[0, 0], [200, 0], [200, 150], [0, 150]]}, )"
        << R"({"name": "CLAMP-B", "outline": [[700, 300], [1000, 300], [1000, 500], )"
        << R"([700, 500]]}]})"
        << "\n";
    const std::string check = "cd '" + dir.dir() + "' && " + fixtures::kCheckerPython + " '" +
                              checker + "' check result.dat job.json --spacing 5 >check.txt 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
    std::ifstream in(dir.Path("check.txt"));
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(said.find(" over_occupied=0 near_occupied=0 "), std::string::npos) << said;
    EXPECT_NE(said.find("summary plans=2 "), std::string::npos) << said;
  }
}

// A raster run whose clamp covers the whole sheet places nothing and says so; a depth-0 run on
// it empties the result file as the mode does and says which plans it removed.
THREADED_TEST(OccupiedArea, AClampOverTheWholeSheetIsSaid) {
  fixtures::TempDir dir;
  fixtures::EngineJob job = SquaresJob();
  job.occupied.drawings = {PartDrawing("CLAMP", 1, {fixtures::Rectangle(-10, -10, 1020, 520)})};
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
  (void)RunEngineOn(dir, SquaresJob(), "0 10 0 0 0 2 2 90");
  const std::vector<std::uint8_t> earlier = fixtures::ReadBytes(dir.Path("result.dat"));
  ASSERT_EQ(fixtures::ReadResultChain(dir.Path("result.dat")).size(), 2u);

  const Reported raster = RunEngineOn(dir, job, "1 10 0 0 0 2 2 90");
  EXPECT_EQ(CountLines(raster.lines,
                       "the raster mode placed no part: 1 part with 150 copies left "
                       "found no room on any sheet beside the occupied area"),
            1)
      << AllLines(raster.lines);
  EXPECT_EQ(raster.result, earlier);

  const Reported depth0 = RunEngineOn(dir, job, "1 10 0 0 0 0 2 90");
  EXPECT_EQ(CountLines(depth0.lines, "emptied the result file"), 1) << AllLines(depth0.lines);
  EXPECT_EQ(CountLines(depth0.lines, "the 2 plans it held before are removed"), 1);
  EXPECT_TRUE(depth0.result.empty());
  // Nothing held, nothing said of it.
  const Reported again = RunEngineOn(dir, job, "1 10 0 0 0 0 2 90");
  EXPECT_EQ(CountLines(again.lines, "emptied the result file"), 0) << AllLines(again.lines);
}

// A plan's share counts a clamp only where it covers the plate: four 50 x 50 squares and a
// 200 x 200 clamp of which a quarter lies on a 1000 x 500 sheet use 4.0% of it, in both modes.
THREADED_TEST(OccupiedArea, TheShareCountsTheClampOnThePlateOnly) {
  for (const char* depth : {"2", "0"}) {
    SCOPED_TRACE(std::string("DEPTH ") + depth);
    fixtures::TempDir dir;
    fixtures::EngineJob job;
    job.sheets.drawings = {fixtures::Sheet(1000, 500, 1)};
    job.parts.drawings = {PartDrawing("SQ-50", 4, {fixtures::Rectangle(0, 0, 50, 50)})};
    job.occupied.drawings = {PartDrawing("CLAMP", 1, {fixtures::Rectangle(900, 400, 200, 200)})};
    ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied));
    (void)RunEngineOn(dir, job, std::string("1 10 0 0 0 ") + depth + " 2 90");
    const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_NE(FieldText(plans[0].Header.Jmeno).find("_1x_4.0%"), std::string::npos)
        << FieldText(plans[0].Header.Jmeno);
    EXPECT_NEAR(plans[0].Header.CisVaha, 20000.0f, 1.0f);
  }
}

// A clamp's stored areas that are no finite number, or larger than the clamp's box, are not the
// clamp's: they are measured anew, so the plan's share and areas are the clamp's own. A sheet size
// in the file's header that is no finite number is taken as not given.
THREADED_TEST(OccupiedArea, StoredMeasuresTheClampCannotHaveAreMeasuredAnew) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float gross;
    float net;
    float tab_x;
  };
  const Case cases[] = {
      {"a net area past the box", 10000.0f, 1e30f, 0.0f},
      {"an infinite gross area", inf, 10000.0f, 0.0f},
      {"a net area no number", 10000.0f, nan, 0.0f},
      {"a sheet size no number", 10000.0f, 10000.0f, nan},
  };
  for (const Case& c : cases) {
    for (const char* depth : {"2", "0"}) {
      SCOPED_TRACE(std::string(c.name) + ", DEPTH " + depth);
      fixtures::TempDir dir;
      fixtures::EngineJob job;
      job.sheets.drawings = {fixtures::Sheet(1000, 500, 1)};
      job.parts.drawings = {PartDrawing("SQ-50", 4, {fixtures::Rectangle(0, 0, 50, 50)})};
      fixtures::SetLayout clamp;
      clamp.drawings = {PartDrawing("CLAMP", 1, {fixtures::Rectangle(800, 300, 100, 100)})};
      std::vector<std::uint8_t> file = fixtures::EntryBytes(clamp);
      std::memcpy(file.data() + kGlobalHeaderBytes + 76, &c.gross, 4);
      std::memcpy(file.data() + kGlobalHeaderBytes + 80, &c.net, 4);
      std::memcpy(file.data() + 92, &c.tab_x, 4);
      ASSERT_TRUE(fixtures::WriteBytes(dir.Path("occupied.dat"), file));
      (void)RunEngineOn(dir, job, std::string("1 10 0 0 0 ") + depth + " 2 90");
      const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
      ASSERT_EQ(plans.size(), 1u);
      const GlobalHeader& h = plans[0].Header;
      EXPECT_NE(FieldText(h.Jmeno).find("_1x_4.0%"), std::string::npos) << FieldText(h.Jmeno);
      EXPECT_NEAR(h.CisVaha, 20000.0f, 1.0f);
      EXPECT_TRUE(std::isfinite(h.HruVaha) && h.HruVaha < 1e6f) << h.HruVaha;
      EXPECT_TRUE(std::isfinite(h.TabX) && std::isfinite(h.TabY)) << h.TabX << " " << h.TabY;
    }
  }
}

}  // namespace
