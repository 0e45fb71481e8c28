#include "files/result_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/process.h"
#include "files/databank.h"
#include "files/drawing_set_file.h"
#include "files/record_file.h"
#include "files/settings.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/threaded_test.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/path.h"

namespace {

// The system's code of a full disk, in the words of which a lost plan is reported.
#if defined(_WIN32)
constexpr int kFullDiskError = 112;  // ERROR_DISK_FULL
#else
constexpr int kFullDiskError = ENOSPC;
#endif

}  // namespace

namespace {

using fixtures::Path;

// A run of its own for a test; keeps the settings load quiet and quick.
class ProcessGuard {
 public:
  ProcessGuard() {
    SetCfgRetrySleep([](unsigned) {});
    platform::SetMessageBoxSink(
        [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kOk; });
  }
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;
  ~ProcessGuard() {
    SetCfgRetrySleep(nullptr);
    SetRecordFileOpener(nullptr);
    platform::SetMessageBoxSink({});
  }
  NestRun run;
};

struct Part {
  std::string name;
  std::vector<Path> contours;
  float net = 0.0f;
};

Vykres DrawingOf(const Part& p) {
  Vykres d = fixtures::DrawingOfStream(fixtures::StreamOfPaths(p.contours), p.name.c_str());
  d.Header.CisVaha = p.net;
  d.Header.HruVaha = p.net;
  return d;
}

// A placed plan: the drawings at their places, every header field that the writer restamps set
// to something else first.
VykresSet Plan(const std::vector<Part>& parts) {
  VykresSet set;
  SetTextField(set.Header.Jmeno, "PLAN");
  for (const Part& p : parts) {
    Vykres d = DrawingOf(p);
    d.Header.SecondCount = 77;
    d.Header.Plus = 3;
    d.Header.Typ = 5;
    d.Header.Stopka = 2;
    d.Header.Den = 3;
    d.Header.Mesic = 4;
    d.Header.Rok = 2001;
    set.AddDrawing(d);
  }
  set.UpdateDrawingBounds();
  return set;
}

Part Square(const char* name, double x, double y, double side = 10.0) {
  return Part{name, {fixtures::Rectangle(x, y, side, side)}, static_cast<float>(side * side)};
}

// An axis-parallel rectangular sheet, and one that is not (so the plan is written without
// compaction).
Vykres RectSheet(double w, double h, float net) {
  Vykres d = fixtures::DrawingOfStream(fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, w, h)}),
                                       "SHEET");
  d.Header.CisVaha = net;
  return d;
}
Vykres PentagonSheet(float net) {
  Vykres d = fixtures::DrawingOfStream(
      fixtures::StreamOfPaths(
          {fixtures::Polygon({{0, 0}, {1000, 0}, {1000, 500}, {500, 700}, {0, 500}})}),
      "SHEET");
  d.Header.CisVaha = net;
  return d;
}

// A run of its own that records the lines it reports, with a folder for its result file and the
// sheet its plans go on; a write failure a test plants is undone at its end.
struct ReportedRun {
  ReportedRun() {
    platform::SetReportSink([this](const std::string& line) { lines.push_back(line); });
  }
  ReportedRun(const ReportedRun&) = delete;
  ReportedRun& operator=(const ReportedRun&) = delete;
  ~ReportedRun() {
    platform::SetWriteFailureAfter(-1);
    platform::SetReportSink({});
  }

  // Appends the plan as one sheet to the result file at where (by default the run's own).
  [[nodiscard]] bool Append(const VykresSet& plan, const std::string& where) {
    return AppendSheetPlan(ResultRunOf(run), plan, 1, where, sheet);
  }
  [[nodiscard]] bool Append(const VykresSet& plan) { return Append(plan, path); }

  ProcessGuard guard;
  NestRun& run = guard.run;
  std::vector<std::string> lines;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  const Vykres sheet = PentagonSheet(1000.0f);
};

GlobalHeader GlobalAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  GlobalHeader h{};
  if (at + kGlobalHeaderBytes <= bytes.size()) HeaderFromBytes(h, bytes.data() + at);
  return h;
}
LocalHeader LocalAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  LocalHeader h = ZeroLocalHeader();
  if (at + kLocalHeaderBytes <= bytes.size()) HeaderFromBytes(h, bytes.data() + at);
  return h;
}

// The entry at a file offset, read by the drawing-set reader.
VykresSet LoadEntryAt(const std::vector<std::uint8_t>& bytes, std::size_t at,
                      const fixtures::TempDir& dir) {
  VykresSet set;
  const std::string path = dir.Path("entry");
  if (at > bytes.size()) return set;
  const std::vector<std::uint8_t> tail(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.end());
  if (fixtures::WriteBytes(path, tail)) (void)LoadFile(set, path);
  return set;
}

std::string Name(const char (&field)[24]) { return std::string(field, TextFieldLength(field)); }

std::vector<std::string> Names(const VykresSet& set) {
  std::vector<std::string> names;
  for (auto it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    names.push_back(set.GetJmeno(it));
  }
  return names;
}

TEST(AppendSheetPlan, NewFileGetsItsEntryAtZeroAndReadsBack) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  // Listed plate first: the cut order puts the part in its hole before it.
  Path hole = fixtures::RectangleClockwise(20, 20, 40, 40);
  hole.side = 1;
  Path outline = fixtures::LShape(0, 0, 200, 200, 80);
  outline.side = 1;
  const VykresSet placed = Plan({Part{"PLATE", {hole, outline}, 20000.0f}, Square("INNER", 30, 30),
                                 Square("NOTCH", 150, 150)});
  const VykresSet before = placed;
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, PentagonSheet(100000.0f)));
  EXPECT_EQ(run.RestCounter, 1);
  // The placed set itself is not changed.
  EXPECT_EQ(Names(placed), Names(before));
  EXPECT_EQ(placed.Drawings.front().Header.SecondCount, 77);

  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(path);
  const GlobalHeader g = GlobalAt(bytes, 0);
  EXPECT_EQ(g.Start, 0u);
  EXPECT_EQ(g.Konc, bytes.size() - 1);
  EXPECT_EQ(g.Sestava, 1);
  EXPECT_EQ(g.KusuTabule, 1);
  EXPECT_EQ(g.Vykresu, 3);
  EXPECT_EQ(std::memcmp(g.Magic, "****", 4), 0);
  EXPECT_EQ(Name(g.Jmeno), "REST0_1x_20.2%");
  const platform::Date today = platform::UtcDate();
  EXPECT_EQ(g.Den, today.day);
  EXPECT_EQ(g.Mesic, today.month);
  EXPECT_EQ(g.Rok, today.year);

  // The chain inside the entry, and every drawing restamped.
  std::size_t at = kGlobalHeaderBytes;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const LocalHeader l = LocalAt(bytes, at);
    EXPECT_EQ(l.Start, at);
    EXPECT_GE(l.Konc, l.Start + 116u + 19u);
    EXPECT_EQ(l.SecondCount, 0);
    EXPECT_EQ(l.Plus, 0);
    EXPECT_EQ(l.Typ, 0);
    EXPECT_EQ(l.Stopka, 0);
    EXPECT_EQ(l.Den, today.day);
    EXPECT_EQ(l.Mesic, today.month);
    EXPECT_EQ(l.Rok, today.year);
    at = l.Konc + 1u;
  }
  EXPECT_EQ(at, bytes.size());

  // Read back drawing for drawing, in cut order, with the same streams.
  VykresSet back;
  ASSERT_TRUE(LoadFile(back, path));
  EXPECT_EQ(Names(back), (std::vector<std::string>{"INNER", "PLATE", "NOTCH"}));
  for (const std::string& name : Names(back)) {
    SCOPED_TRACE(name);
    const Vykres* original = nullptr;
    for (const Vykres& d : placed.Drawings) {
      if (Name(d.Header.Jmeno) == name) original = &d;
    }
    const Vykres* read = nullptr;
    for (const Vykres& d : back.Drawings) {
      if (Name(d.Header.Jmeno) == name) read = &d;
    }
    ASSERT_NE(original, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(fixtures::StreamOf(*read), fixtures::StreamOf(*original));
  }
}

TEST(AppendSheetPlan, LaterPlansFollowTheChainAndKeepTheEntriesThere) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  // Two entries written by another program, then garbage longer than the new entry.
  fixtures::SetLayout host1;
  host1.name = "HOST1";
  host1.drawings = {fixtures::Sheet(100, 50)};
  fixtures::SetLayout host2 = host1;
  host2.name = "HOST2";
  const std::vector<std::uint8_t> first = fixtures::EntryBytes(host1, 0);
  const std::vector<std::uint8_t> second =
      fixtures::EntryBytes(host2, static_cast<std::uint32_t>(first.size()));
  std::vector<std::uint8_t> file = first;
  file.insert(file.end(), second.begin(), second.end());
  const std::size_t chain_end = file.size();
  file.insert(file.end(), 4000, 0xAB);
  ASSERT_TRUE(fixtures::WriteBytes(path, file));

  const VykresSet placed = Plan({Square("A", 100, 100)});
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 2, path, PentagonSheet(1000.0f)));
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, PentagonSheet(1000.0f)));

  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(path);
  // The host's entries are untouched.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(chain_end),
                         bytes.begin()));
  const GlobalHeader a = GlobalAt(bytes, chain_end);
  EXPECT_EQ(a.Start, chain_end);
  EXPECT_EQ(Name(a.Jmeno), "REST0_2x_10.0%");
  EXPECT_EQ(a.KusuTabule, 2);
  EXPECT_EQ(LocalAt(bytes, chain_end + kGlobalHeaderBytes).Start, chain_end + kGlobalHeaderBytes);
  const GlobalHeader b = GlobalAt(bytes, a.Konc + 1u);
  EXPECT_EQ(b.Start, a.Konc + 1u);
  EXPECT_EQ(Name(b.Jmeno), "REST1_1x_10.0%");
  EXPECT_EQ(LocalAt(bytes, b.Start + kGlobalHeaderBytes).Start, b.Start + kGlobalHeaderBytes);
  // The garbage behind the chain is written over and gone: the file ends with the last entry.
  EXPECT_EQ(bytes.size(), b.Konc + 1u);
  EXPECT_EQ(Names(LoadEntryAt(bytes, b.Start, dir)), (std::vector<std::string>{"A"}));
}

TEST(FindAppendOffset, StopsAtAHeaderThatDoesNotFit) {
  fixtures::TempDir dir;
  fixtures::SetLayout one;
  one.drawings = {fixtures::Sheet(100, 50)};
  const std::vector<std::uint8_t> entry = fixtures::EntryBytes(one, 0);
  const std::uint32_t n = static_cast<std::uint32_t>(entry.size());
  auto put = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
  };
  constexpr std::size_t kStart = 104;
  constexpr std::size_t kKonc = 108;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, 0});
  cases.push_back({"shorter than a header", std::vector<std::uint8_t>(100, 7), 0});
  cases.push_back({"one entry", entry, n});
  {
    std::vector<std::uint8_t> b = entry;
    put(b, kStart, 5000);
    cases.push_back({"first entry's own Start is not tested", b, n});
  }
  {
    std::vector<std::uint8_t> b = entry;
    put(b, kKonc, 0xFFFFFFFFu);
    cases.push_back({"first Konc at the 32-bit end", b, 0});
  }
  {
    std::vector<std::uint8_t> b = entry;
    put(b, kKonc, n);
    cases.push_back({"first entry one byte beyond the file", b, 0});
  }
  {
    std::vector<std::uint8_t> b = entry;
    b.pop_back();
    cases.push_back({"first entry without its last byte", b, 0});
  }
  {
    std::vector<std::uint8_t> b = entry;
    put(b, kKonc, 0);
    cases.push_back({"first entry shorter than its header", b, 0});
  }
  {
    std::vector<std::uint8_t> b = entry;
    std::vector<std::uint8_t> next = entry;
    put(next, kStart, n);
    put(next, kKonc, 0xFFFFFFFFu);
    b.insert(b.end(), next.begin(), next.end());
    cases.push_back({"second Konc at the 32-bit end", b, n});
  }
  {
    std::vector<std::uint8_t> b = entry;
    std::vector<std::uint8_t> next = entry;
    put(next, kStart, 0);
    put(next, kKonc, n - 1);
    b.insert(b.end(), next.begin(), next.end());
    cases.push_back({"second entry pointing back to the first", b, n});
  }
  {
    std::vector<std::uint8_t> b = entry;
    const std::vector<std::uint8_t> next = fixtures::EntryBytes(one, n);
    b.insert(b.end(), next.begin(), next.end());
    cases.push_back({"two entries", b, 2u * n});
    b.pop_back();
    cases.push_back({"two entries, the second without its last byte", b, n});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path("chain");
    ASSERT_TRUE(fixtures::WriteBytes(path, c.bytes));
    platform::File file;
    ASSERT_TRUE(file.OpenRead(path));
    EXPECT_EQ(FindAppendOffset(file, c.bytes.size()), c.offset);
  }
}

TEST(AppendSheetPlan, HostileFirstHeaderGivesAnEntryAtZero) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  std::vector<std::uint8_t> bytes(600, 0);
  const std::uint32_t konc = 0xFFFFFFFFu;
  std::memcpy(bytes.data() + 108, &konc, 4);
  ASSERT_TRUE(fixtures::WriteBytes(path, bytes));
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), Plan({Square("A", 100, 100)}), 1, path,
                              PentagonSheet(1000.0f)));
  const std::vector<std::uint8_t> after = fixtures::ReadBytes(path);
  EXPECT_EQ(after.size(), GlobalAt(after, 0).Konc + 1u);
  EXPECT_EQ(GlobalAt(after, 0).Start, 0u);
  VykresSet back;
  ASSERT_TRUE(LoadFile(back, path));
  EXPECT_EQ(Names(back), (std::vector<std::string>{"A"}));
}

TEST(RestPlanName, CounterMultiplicityAndShare) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::int32_t counter;
    std::int32_t multiplicity;
    double percent;
    const char* name;
  };
  const Case cases[] = {
      {0, 1, 12.34, "REST0_1x_12.3%"},
      {2, 1, 12.3, "REST2_1x_12.3%"},
      {10, 3, 99.96, "REST10_3x_100.0%"},
      {0, 1, nan, "REST0_1x_0.0%"},
      {0, 1, inf, "REST0_1x_0.0%"},
      {0, 1, 0.0, "REST0_1x_0.0%"},
      {123456789, 1000000, 1e30, "REST123456789_1000000x_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestPlanName(c.counter, c.multiplicity, c.percent), c.name);
  }
}

TEST(AppendSheetPlan, NamesThePlansByCountAndShare) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  const Vykres sheet = PentagonSheet(10000.0f);
  const VykresSet placed = Plan({Part{"P", {fixtures::Rectangle(10, 10, 41, 30)}, 1230.0f}});
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, sheet));
  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(path);
  std::size_t at = 0;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const GlobalHeader g = GlobalAt(bytes, at);
    names.push_back(Name(g.Jmeno));
    EXPECT_FLOAT_EQ(g.CisVaha, 1230.0f);
    at = g.Konc + 1u;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"REST0_1x_12.3%", "REST1_1x_12.3%", "REST2_1x_12.3%"}));

  // A sheet of no net area gives no infinite share.
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, PentagonSheet(0.0f)));
  EXPECT_EQ(Name(GlobalAt(fixtures::ReadBytes(path), at).Jmeno), "REST3_1x_0.0%");
}

TEST(AppendSheetPlan, GradeNoteAndThicknessComeFromThePartsList) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  struct Case {
    const char* what;
    const char* grade_b;
    const char* header_grade;
  };
  const Case cases[] = {{"one grade", "S235", "S235"}, {"two grades", "S355", "OLD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run.AllPartsSet.Reset();
    Vykres a = DrawingOf(Square("A", 0, 0));
    SetTextField(a.Header.Jakost, "S235");
    SetTextField(a.Header.Pozn, "note a");
    a.Header.Sila = 12.0f;
    Vykres b = DrawingOf(Square("B", 0, 0));
    SetTextField(b.Header.Jakost, c.grade_b);
    SetTextField(b.Header.Pozn, "note a");
    b.Header.Sila = 8.0f;
    run.AllPartsSet.AddDrawing(a);
    run.AllPartsSet.AddDrawing(b);
    VykresSet placed = Plan({Square("A", 100, 100), Square("B", 200, 100)});
    SetTextField(placed.Header.Jakost, "old");
    const std::string path = dir.Path(c.what);
    ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, PentagonSheet(1000.0f)));
    const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(path);
    const GlobalHeader g = GlobalAt(bytes, 0);
    EXPECT_STREQ(g.Jakost, c.header_grade);
    EXPECT_STREQ(g.Pozn, "NOTE A");
    const LocalHeader first = LocalAt(bytes, kGlobalHeaderBytes);
    EXPECT_STREQ(first.Jmeno, "A");
    EXPECT_STREQ(first.Pozn, "note a");
    EXPECT_FLOAT_EQ(first.Sila, 12.0f);
    EXPECT_FLOAT_EQ(g.Sila, 12.0f);
  }
}

TEST(AppendSheetPlan, CompactsOnlyOnAnAxisParallelRectangle) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  run.Params.Spacing = 2.0;
  run.Params.EdgeDistance = 5.0;
  const double c = std::cos(0.5);
  const double s = std::sin(0.5);
  Vykres turned = fixtures::DrawingOfStream(
      fixtures::StreamOfPaths({fixtures::Polygon({{0, 0},
                                                  {1000 * c, 1000 * s},
                                                  {1000 * c - 500 * s, 1000 * s + 500 * c},
                                                  {-500 * s, 500 * c}})}));
  turned.Header.CisVaha = 500000.0f;
  struct Case {
    const char* what;
    Vykres sheet;
    std::int32_t width;
    std::int32_t height;
    double x;
    double y;
    bool compacted;
  };
  // On the upright sheet the part lies higher than the sheet is wide: the compaction keeps it
  // within the sheet's own height, not its width.
  const Case cases[] = {
      {"axis rectangle", RectSheet(1000, 500, 500000.0f), 1000, 500, 500, 200, true},
      {"upright axis rectangle", RectSheet(500, 1000, 500000.0f), 500, 1000, 400, 800, true},
      {"turned rectangle", turned, 1000, 500, 500, 200, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    run.CurrentSheetWidth = k.width;
    run.CurrentSheetHeight = k.height;
    const std::string path = dir.Path(k.what);
    ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), Plan({Square("A", k.x, k.y)}), 1, path, k.sheet));
    VykresSet back;
    ASSERT_TRUE(LoadFile(back, path));
    back.UpdateDrawingBounds();
    ASSERT_EQ(back.Count(), 1u);
    const Vykres& d = back.Drawings.front();
    if (k.compacted) {
      EXPECT_GE(d.xsv, 5.0);
      EXPECT_LT(d.xsv, 5.02);
      EXPECT_GE(d.ysv, 5.0);
      EXPECT_LT(d.ysv, 5.02);
    } else {
      EXPECT_DOUBLE_EQ(d.xsv, k.x);
      EXPECT_DOUBLE_EQ(d.ysv, k.y);
    }
  }
}

TEST(AppendSheetPlan, InnerPartStaysFirstAfterCompaction) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  run.Params.Spacing = 2.0;
  run.CurrentSheetWidth = 1000;
  run.CurrentSheetHeight = 500;
  Path hole = fixtures::RectangleClockwise(220, 120, 100, 100);
  hole.side = 1;
  Path outline = fixtures::Rectangle(200, 100, 300, 300);
  outline.side = 1;
  const VykresSet placed =
      Plan({Part{"PLATE", {hole, outline}, 80000.0f}, Square("INNER", 260, 160, 20)});
  const std::string path = dir.Path("VYSL");
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, RectSheet(1000, 500, 500000.0f)));
  VykresSet back;
  ASSERT_TRUE(LoadFile(back, path));
  EXPECT_EQ(Names(back), (std::vector<std::string>{"INNER", "PLATE"}));
  back.UpdateDrawingBounds();
  // Both were pushed toward the corner, the inner part still inside the hole.
  const Vykres& inner = back.Drawings.front();
  const Vykres& plate = back.Drawings.back();
  EXPECT_LT(plate.xsv, 1.0);
  EXPECT_GT(inner.xsv, plate.xsv + 20.0);
  EXPECT_LT(inner.xhv, plate.xsv + 120.0);
}

TEST(AppendSheetPlan, NothingWrittenReportsFalse) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  {
    SCOPED_TRACE("empty plan: no file is created");
    const std::string path = dir.Path("empty");
    EXPECT_FALSE(AppendSheetPlan(ResultRunOf(run), VykresSet(), 1, path, PentagonSheet(1.0f)));
    EXPECT_FALSE(platform::PathExists(path));
  }
  {
    SCOPED_TRACE("only drawings without a stream");
    VykresSet placed;
    placed.AddDrawing(Vykres());
    EXPECT_FALSE(
        AppendSheetPlan(ResultRunOf(run), placed, 1, dir.Path("streamless"), PentagonSheet(1.0f)));
  }
  const VykresSet placed = Plan({Square("A", 10, 10)});
  {
    SCOPED_TRACE("the file cannot be created");
    EXPECT_FALSE(AppendSheetPlan(ResultRunOf(run), placed, 1, dir.Path("missing/VYSL"),
                                 PentagonSheet(1.0f)));
    EXPECT_EQ(run.RestCounter, 0);
  }
  {
    SCOPED_TRACE("the writes fail");
    const std::string path = dir.Path("readonly");
    ASSERT_TRUE(TruncateResultFile(path));
    SetRecordFileOpener([](const std::string& where, int, platform::File& file) {
      return file.OpenExisting(where, platform::File::Share::kShareRead);
    });
    EXPECT_FALSE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, PentagonSheet(1.0f)));
    SetRecordFileOpener(nullptr);
  }
}

// The drawings of a plan are written down to the shortest stream the reader takes back (the
// 20-byte move of a drawing without a contour, as an occupied-area file may hold); a shorter one
// would end the reading of the entry and is left out.
TEST(AppendSheetPlan, WritesEveryDrawingTheReaderTakesBack) {
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  VykresSet placed = Plan({Square("A", 10, 10)});
  // The positioning move to the start point, without the cut-on code after it.
  std::vector<std::uint8_t> head = fixtures::StreamWriter().Head(300, 300).bytes();
  head.resize(20);
  placed.AddDrawing(fixtures::DrawingOfStream(head, "HEAD"));
  std::vector<std::uint8_t> short_head = head;
  short_head.pop_back();
  placed.AddDrawing(fixtures::DrawingOfStream(short_head, "SHORT"));
  const std::string path = dir.Path("VYSL");
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), placed, 1, path, PentagonSheet(1000.0f)));
  std::vector<std::string> names = Names(LoadEntryAt(fixtures::ReadBytes(path), 0, dir));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "HEAD"}));
}

// The placed set's header may come from the occupied-area file, with another program's mark or
// a deleted flag: the plan is still written as a live entry that the databank walk lists.
TEST(AppendSheetPlan, APlanIsALiveMarkedEntryWhateverThePlacedHeaderHeld) {
  ProcessGuard guard;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  VykresSet placed = Plan({Square("A", 100, 100)});
  std::memcpy(placed.Header.Magic, "ABCD", 4);
  placed.Header.Del = 1;
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(guard.run), placed, 1, path, PentagonSheet(1000.0f)));
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(guard.run), placed, 1, path, PentagonSheet(1000.0f)));
  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(path);
  const GlobalHeader g = GlobalAt(bytes, 0);
  EXPECT_EQ(std::memcmp(g.Magic, "****", 4), 0);
  EXPECT_EQ(g.Del, 0);
  std::vector<GlobalHeader> listed;
  CollectDatabankHeaders(listed, path);
  EXPECT_EQ(listed.size(), 2u);
}

// A plan of more drawings than the 16-bit count holds is not written, and that is said.
TEST(AppendSheetPlan, APlanOfMoreThan65535DrawingsIsReportedAndNotWritten) {
  ReportedRun r;
  VykresSet placed = Plan({Square("A", 0, 0, 1)});
  const Vykres one = placed.Drawings.front();
  for (int i = 0; i < 65535; ++i) placed.Drawings.push_back(one);
  EXPECT_FALSE(r.Append(placed));
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines.front().find("65536 drawings, more than the 65535"), std::string::npos)
      << r.lines.front();
  EXPECT_FALSE(platform::PathExists(r.path));
}

// A plan whose drawing or header would carry a number that is not finite (taken from an input
// as stored) is not written: the line names the field, and the plans before stay byte for byte.
TEST(AppendSheetPlan, NoNumberThatIsNotFiniteIsWritten) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(VykresSet&)> edit;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a drawing's gross area", [&](VykresSet& p) { p.Drawings.front().Header.HruVaha = nan; },
       "the gross area of its drawing \"B\" is not a finite number"},
      {"a drawing's net area", [&](VykresSet& p) { p.Drawings.back().Header.CisVaha = inf; },
       "the net area of its drawing"},
      {"the sheet size", [&](VykresSet& p) { p.Header.TabX = inf; }, "its sheet size is not a"},
      {"the sheet size not a number", [&](VykresSet& p) { p.Header.TabY = nan; },
       "its sheet size is not a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportedRun r;
    ASSERT_TRUE(r.Append(Plan({Square("A", 100, 100)})));
    const std::vector<std::uint8_t> before = fixtures::ReadBytes(r.path);
    VykresSet placed = Plan({Square("B", 100, 100), Square("C", 300, 100)});
    c.edit(placed);
    r.lines.clear();
    EXPECT_FALSE(r.Append(placed));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines.front().find(c.said), std::string::npos) << r.lines.front();
    EXPECT_EQ(fixtures::ReadBytes(r.path), before);
  }
}

TEST(IsSamePart, NameAndStreamOrAnArrayBlockOfTheSameArea) {
  const Vykres part = DrawingOf(Part{"P", {fixtures::Rectangle(0, 0, 10, 10)}, 100.0f});
  const Vykres other_shape = DrawingOf(Part{"P", {fixtures::Circle(0, 0, 5)}, 0.0f});
  struct Case {
    const char* what;
    const char* name;
    bool same_stream;
    std::int32_t kusu;
    float net;
    std::int8_t plus;
    bool same;
  };
  const Case cases[] = {
      {"same name and stream length", "P", true, 1, 0.0f, 0, true},
      {"other name", "Q", true, 1, 100.0f, 0, false},
      {"other stream, not a block", "P", false, 1, 100.0f, 0, false},
      {"block of four, area per piece within 1", "P", false, 4, 403.9f, 2, true},
      {"block of four, area per piece off by 1", "P", false, 4, 404.0f, 2, false},
      {"block without pieces", "P", false, 0, 400.0f, 2, false},
      {"block with a negative count (unsigned: huge)", "P", false, -1, 400.0f, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vykres placed = c.same_stream ? part : other_shape;
    SetTextField(placed.Header.Jmeno, c.name);
    placed.Header.Kusu = c.kusu;
    placed.Header.CisVaha = c.net;
    placed.Header.Plus = c.plus;
    EXPECT_EQ(IsSamePart(placed, part, NestParamBlock{}), c.same);
  }
  // The placed drawing carries its name as normalised (upper-cased, cut at a control byte), the
  // parts list as loaded.
  const struct {
    const char* loaded;
    const char* placed;
    bool same;
  } names[] = {{"p1", "P1", true},
               {"plate-\xe8\xb9", "PLATE-\xc8\xa5", true},
               {"ab\ncd", "AB", true},
               {"p1", "P2", false},
               {"p1", "p1x", false}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.loaded);
    Vykres loaded = part;
    SetTextField(loaded.Header.Jmeno, n.loaded);
    Vykres placed = part;
    SetTextField(placed.Header.Jmeno, n.placed);
    EXPECT_EQ(IsSamePart(placed, loaded, NestParamBlock{}), n.same);
  }
}

TEST(TruncateResultFile, LeavesAnEmptyFile) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  ASSERT_TRUE(fixtures::WriteBytes(path, std::vector<std::uint8_t>(500, 1)));
  ASSERT_TRUE(TruncateResultFile(path));
  EXPECT_EQ(platform::FileSize(path), 0);
  ASSERT_TRUE(TruncateResultFile(dir.Path("new")));
  EXPECT_EQ(platform::FileSize(dir.Path("new")), 0);
  EXPECT_FALSE(TruncateResultFile(dir.Path("missing/VYSL")));
}

bool RunCapture(const std::string& command, std::string& out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return ::pclose(pipe) == 0;
}

TEST(AppendSheetPlan, IndependentCheckerListsTheWrittenPlans) {
  NEST_NEED_CHECKER(script);
  ProcessGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  run.Params.Spacing = 2.0;
  run.CurrentSheetWidth = 1000;
  run.CurrentSheetHeight = 500;
  const std::string path = dir.Path("VYSL");
  const VykresSet plan1 =
      Plan({Square("A", 300, 100, 50), Square("B", 600, 300, 50), Square("A", 700, 100, 50)});
  const VykresSet plan2 = Plan({Square("B", 10, 400, 50)});
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), plan1, 1, path, RectSheet(1000, 500, 500000.0f)));
  ASSERT_TRUE(AppendSheetPlan(ResultRunOf(run), plan2, 1, path, RectSheet(1000, 500, 500000.0f)));

  std::string dump;
  ASSERT_TRUE(
      RunCapture(std::string(fixtures::kCheckerPython) + " " + script + " dump " + path, dump))
      << dump;
  EXPECT_NE(dump.find("entry 0: Jmeno='REST0_1x_1.5%' Vykresu=3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("entry 1: Jmeno='REST1_1x_0.5%' Vykresu=1"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("entry 2"), std::string::npos) << dump;

  // The checker's own geometry: no overlap, everything on the sheet, nothing over-placed.
  const std::string job = dir.Path("job.json");
  std::ofstream(job) << R"({"sheet": {"w": 1000, "h": 500, "count": 2}, "parts": [
      {"name": "A", "count": 2, "outline": [[0,0],[50,0],[50,50],[0,50]]},
      {"name": "B", "count": 2, "outline": [[0,0],[50,0],[50,50],[0,50]]}]})";
  std::string check;
  EXPECT_TRUE(RunCapture(std::string(fixtures::kCheckerPython) + " " + script + " check " + path +
                             " " + job + " --spacing 2 2>&1",
                         check))
      << check;
  EXPECT_NE(check.find("overlaps=0 outside=0"), std::string::npos) << check;
}

}  // namespace

namespace {

// The plans of the chain of the result file, each as its drawings' names joined by "+", up to
// where the appending writer would put the next entry.
std::vector<std::string> ChainPlans(const std::string& path, const fixtures::TempDir& dir) {
  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(path);
  platform::File file;
  if (!file.OpenRead(path)) return {};
  std::vector<std::uint64_t> entries;
  const std::uint64_t end = WalkResultChain(file, bytes.size(), &entries);
  EXPECT_EQ(end, FindAppendOffset(file, bytes.size()));
  std::vector<std::string> plans;
  std::uint64_t at = 0;
  for (const std::uint64_t entry_at : entries) {
    EXPECT_EQ(entry_at, at) << "each entry starts where the one before it ends";
    const VykresSet entry = LoadEntryAt(bytes, static_cast<std::size_t>(at), dir);
    std::string names;
    for (const std::string& n : Names(entry)) names += (names.empty() ? "" : "+") + n;
    plans.push_back(names);
    at = static_cast<std::uint64_t>(GlobalAt(bytes, static_cast<std::size_t>(at)).Konc) + 1;
  }
  EXPECT_EQ(at, end);
  return plans;
}

// Where the chain of the result file ends.
std::uint64_t ChainEnd(const std::string& path) {
  platform::File file;
  if (!file.OpenRead(path)) return 0;
  const std::int64_t size = file.Size();
  return WalkResultChain(file, size > 0 ? static_cast<std::uint64_t>(size) : 0, nullptr);
}

}  // namespace

// A run killed at any write of a plan, on a file with bytes past its chain, leaves the chain as
// it was: a second run appends after it, and every plan of that run is in the chain. A write that
// fails as on a full disk cuts the file back to the chain's end and is reported with the reason.
TEST(AppendSheetPlan, KilledOrFailedAtEveryWriteLeavesAValidChain) {
  ReportedRun r;
  const std::string& path = r.path;
  ASSERT_TRUE(r.Append(Plan({Square("P1", 100, 100)})));
  ASSERT_TRUE(r.Append(Plan({Square("P2", 100, 100)})));
  std::vector<std::uint8_t> before = fixtures::ReadBytes(path);
  const std::size_t chain_end = before.size();
  before.insert(before.end(), 5000, 0xAB);  // what a longer file held past its chain
  const VykresSet third =
      Plan({Square("A", 100, 100), Square("B", 300, 100), Square("C", 500, 100)});

  for (const bool killed : {true, false}) {
    bool finished = false;
    for (std::int64_t n = 0; !finished && n < 100; ++n) {
      SCOPED_TRACE((killed ? "killed at write " : "full disk at write ") + std::to_string(n));
      ASSERT_TRUE(fixtures::WriteBytes(path, before));
      r.lines.clear();
      platform::SetWriteFailureAfter(n, killed);
      finished = r.Append(third);
      platform::SetWriteFailureAfter(-1);
      if (finished) break;
      const std::vector<std::uint8_t> after = fixtures::ReadBytes(path);
      ASSERT_GE(after.size(), chain_end);
      EXPECT_TRUE(std::equal(
          before.begin(), before.begin() + static_cast<std::ptrdiff_t>(chain_end), after.begin()));
      ASSERT_EQ(r.lines.size(), 1u);
      EXPECT_NE(r.lines[0].find(path), std::string::npos) << r.lines[0];
      if (!killed) {
        EXPECT_EQ(after.size(), chain_end) << "cut back to the end of the chain";
        EXPECT_NE(r.lines[0].find(platform::SystemErrorText(kFullDiskError)), std::string::npos)
            << r.lines[0];
      }
      EXPECT_EQ(ChainPlans(path, r.dir), (std::vector<std::string>{"P1", "P2"}));
      // The second run.
      ASSERT_TRUE(r.Append(Plan({Square("Q1", 100, 100)})));
      ASSERT_TRUE(r.Append(Plan({Square("Q2", 100, 100)})));
      EXPECT_EQ(ChainPlans(path, r.dir), (std::vector<std::string>{"P1", "P2", "Q1", "Q2"}));
      // What the cut-off plan left is longer than the two short plans written over it: none of
      // it stays behind them.
      EXPECT_EQ(ChainEnd(path), fixtures::ReadBytes(path).size()) << "the file ends with its chain";
    }
    EXPECT_TRUE(finished) << "the writer ends after a handful of writes";
  }
}

TEST(AppendSheetPlan, AResultThatCannotBeOpenedIsReported) {
  ReportedRun r;
  const VykresSet plan = Plan({Square("A", 100, 100)});
  for (const std::string& path : {r.dir.Path("missing/VYSL"), std::string("/dev/full")}) {
    SCOPED_TRACE(path);
    r.lines.clear();
    EXPECT_FALSE(r.Append(plan, path));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(path), std::string::npos) << r.lines[0];
  }
}

namespace {

// A result file held open by another program is reported in the system's own words for it, never
// as the words of some other error that happens to share the code.
TEST(AppendSheetPlan, AResultHeldByAnotherProgramIsReportedAsSuch) {
  ReportedRun r;
  SetRecordFileSleep([](unsigned) {});
  ASSERT_TRUE(fixtures::WriteBytes(r.path, {}));
  platform::File holder;
  ASSERT_EQ(holder.OpenExisting(r.path, platform::File::Share::kExclusive), 0);
  EXPECT_FALSE(r.Append(Plan({Square("A", 100, 100)})));
  holder.Close();
  SetRecordFileSleep(nullptr);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("another program holds it open (" +
                            platform::SystemErrorText(platform::File::kSharingViolation) + ")"),
            std::string::npos)
      << r.lines[0];
#if !defined(_WIN32)
  EXPECT_EQ(r.lines[0].find(platform::SystemErrorText(EPIPE)), std::string::npos) << r.lines[0];
#endif
  EXPECT_EQ(fixtures::ReadBytes(r.path).size(), 0u);
}

// Settings whose default thickness is no thickness give plans without one, and the run is told
// once which value was replaced.
TEST(AppendSheetPlan, UnusableSettingsReachNoPlanAndAreNamedOnce) {
  ReportedRun r;
  std::vector<std::uint8_t> settings(kCfgRecordBytes, 0);
  const double thickness = -std::numeric_limits<double>::infinity();
  std::memcpy(settings.data() + cfg::kDefaultThickness, &thickness, sizeof thickness);
  ASSERT_TRUE(fixtures::WriteBytes(r.dir.Path(kCfgFileName), settings));
  r.run.SettingsDirectory = r.dir.dir();
  for (int plan = 0; plan < 2; ++plan) ASSERT_TRUE(r.Append(Plan({Square("A", 100, 100)})));
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find(platform::JoinPath(r.dir.dir(), kCfgFileName)), std::string::npos)
      << r.lines[0];
  EXPECT_NE(r.lines[0].find("default thickness -inf (0 is used)"), std::string::npos) << r.lines[0];
  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(r.path);
  const GlobalHeader first = GlobalAt(bytes, 0);
  EXPECT_EQ(first.Sila, 0.0f);
  EXPECT_EQ(LocalAt(bytes, kGlobalHeaderBytes).Sila, 0.0f);
  EXPECT_EQ(GlobalAt(bytes, first.Konc + 1).Sila, 0.0f);
}

// Engines that start together on a result file that is not there yet each probe it and append
// their plan: no probe fails for another's probe, and no plan is lost, in any round.
THREADED_TEST(AppendSheetPlan, FirstPlansOfConcurrentRunsAreAllKept) {
  ProcessGuard guard;
  constexpr int kRuns = 8;
  constexpr int kRounds = 6;
  fixtures::TempDir dir;
  const Vykres sheet = PentagonSheet(1000.0f);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir.Path("VYSL" + std::to_string(round));
    std::vector<std::unique_ptr<NestRun>> runs;
    std::vector<VykresSet> plans;
    for (int r = 0; r < kRuns; ++r) {
      runs.push_back(std::make_unique<NestRun>());
      plans.push_back(Plan({Square(("P" + std::to_string(r)).c_str(), 100, 100)}));
    }
    std::vector<int> probes(kRuns, -1);
    std::vector<char> written(kRuns, 0);
    std::vector<std::thread> engines;
    for (int r = 0; r < kRuns; ++r) {
      engines.emplace_back([&, r] {
        probes[static_cast<std::size_t>(r)] = platform::ProbeAppendable(path);
        written[static_cast<std::size_t>(r)] =
            AppendSheetPlan(ResultRunOf(*runs[static_cast<std::size_t>(r)]),
                            plans[static_cast<std::size_t>(r)], 1, path, sheet)
                ? 1
                : 0;
      });
    }
    for (std::thread& t : engines) t.join();
    for (int r = 0; r < kRuns; ++r) {
      EXPECT_EQ(probes[static_cast<std::size_t>(r)], 0) << "run " << r;
      EXPECT_EQ(written[static_cast<std::size_t>(r)], 1) << "run " << r;
    }
    std::vector<std::string> names = ChainPlans(path, dir);
    std::sort(names.begin(), names.end());
    std::vector<std::string> all;
    for (int r = 0; r < kRuns; ++r) all.push_back("P" + std::to_string(r));
    EXPECT_EQ(names, all);
  }
}

// Whole plans behind a break of the chain (a link damaged by one bit, or another result file
// joined behind this one) are never written over: the plan is not written, one line names the
// file, where the chain breaks and how many whole plans lie behind it, and the file stays byte
// for byte as it was.
TEST(AppendSheetPlan, WholePlansBehindABreakAreNeverWrittenOver) {
  ReportedRun r;
  const std::string four = r.dir.Path("FOUR");
  const std::string two = r.dir.Path("TWO");
  for (const char* name : {"P1", "P2", "P3", "P4"}) {
    ASSERT_TRUE(r.Append(Plan({Square(name, 100, 100)}), four));
  }
  for (const char* name : {"Q1", "Q2"}) ASSERT_TRUE(r.Append(Plan({Square(name, 100, 100)}), two));
  const std::vector<std::uint8_t> plans4 = fixtures::ReadBytes(four);
  const std::vector<std::uint8_t> plans2 = fixtures::ReadBytes(two);
  std::vector<std::uint64_t> at;
  {
    platform::File file;
    ASSERT_TRUE(file.OpenRead(four));
    ASSERT_EQ(WalkResultChain(file, plans4.size(), &at), plans4.size());
  }
  ASSERT_EQ(at.size(), 4u);
  std::vector<std::uint64_t> at2;
  {
    platform::File file;
    ASSERT_TRUE(file.OpenRead(two));
    ASSERT_EQ(WalkResultChain(file, plans2.size(), &at2), plans2.size());
  }
  ASSERT_EQ(at2.size(), 2u);
  constexpr std::size_t kKonc = 108;

  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t break_at;
    std::uint64_t whole;
  };
  std::vector<Case> cases;
  for (const int bit : {0, 6, 17, 31}) {
    std::vector<std::uint8_t> b = plans4;
    b[at[1] + kKonc + static_cast<std::size_t>(bit / 8)] ^=
        static_cast<std::uint8_t>(1u << (bit % 8));
    cases.push_back({"bit " + std::to_string(bit) + " of the second entry's Konc", b, at[1], 2});
  }
  {
    std::vector<std::uint8_t> b = plans4;
    b.insert(b.end(), plans2.begin(), plans2.end());
    cases.push_back({"two result files joined", b, plans4.size(), 2});
  }
  {
    // The second plan cut off in its writing (its header still marks no entry), the two plans
    // written after it by a program that took no notice.
    std::vector<std::uint8_t> b = plans4;
    std::memcpy(b.data() + at[1] + kKonc, b.data() + at[1] + 104, 4);
    cases.push_back({"a whole plan behind a torn one", b, at[1], 2});
  }
  // The bytes behind the break are searched in blocks of 8192 bytes, each trying every offset
  // from which a header still fits in it (8192 - 132 + 1 of them): a plan that begins at the
  // first offset of the next block is found as any other, alone or with one after it.
  const std::size_t block_offsets = 8192 - kGlobalHeaderBytes + 1;
  for (const std::uint64_t behind : {std::uint64_t{1}, std::uint64_t{2}}) {
    std::vector<std::uint8_t> b = plans4;
    b.resize(b.size() + block_offsets, 0);
    const std::size_t one_plan = behind == 1 ? at2[1] : plans2.size();
    b.insert(b.end(), plans2.begin(), plans2.begin() + static_cast<std::ptrdiff_t>(one_plan));
    cases.push_back({(behind == 1 ? "one whole plan" : "two whole plans") +
                         std::string(" at the start of a search block"),
                     b, plans4.size(), behind});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fixtures::WriteBytes(r.path, c.bytes));
    r.lines.clear();
    EXPECT_FALSE(r.Append(Plan({Square("NEW", 100, 100)})));
    EXPECT_EQ(fixtures::ReadBytes(r.path), c.bytes) << "the file is left as it is";
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(r.path), std::string::npos) << r.lines[0];
    EXPECT_NE(r.lines[0].find("breaks off at byte " + std::to_string(c.break_at) + " and " +
                              std::to_string(c.whole) +
                              (c.whole == 1 ? " whole plan lies" : " whole plans lie") +
                              " behind the break"),
              std::string::npos)
        << r.lines[0];
    EXPECT_NE(r.lines[0].find("the plan is lost"), std::string::npos) << r.lines[0];
  }
  {
    // Behind the break, a plan that lacks its last byte is no whole plan: with it as the only
    // one there, the new plan goes where the chain breaks.
    SCOPED_TRACE("the only plan behind the break without its last byte");
    std::vector<std::uint8_t> b = plans4;
    b[at[2] + kKonc] ^= 1u;
    b.pop_back();
    ASSERT_TRUE(fixtures::WriteBytes(r.path, b));
    {
      platform::File file;
      ASSERT_TRUE(file.OpenRead(r.path));
      const ChainTail tail = InspectResultChain(file, b.size());
      EXPECT_EQ(tail.end, at[2]);
      EXPECT_EQ(tail.whole, 0u);
    }
    EXPECT_TRUE(r.Append(Plan({Square("NEW", 100, 100)})));
    EXPECT_EQ(Names(LoadEntryAt(fixtures::ReadBytes(r.path), at[2], r.dir)),
              std::vector<std::string>{"NEW"});
  }
}

}  // namespace

namespace {

// Pauses of the record file that count, per thread, how long each waiter has waited, and how
// many threads have waited longer than a file locked by another program is waited for.
constexpr int kLongWait = kRecordFileAttemptsBeforeQuestion + 5;
std::atomic<int> long_waiters{0};
void CountingPause(unsigned) {
  thread_local int pauses = 0;
  if (++pauses == kLongWait) long_waiters.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct PauseGuard {
  PauseGuard() {
    long_waiters.store(0);
    SetRecordFileSleep(&CountingPause);
  }
  PauseGuard(const PauseGuard&) = delete;
  PauseGuard& operator=(const PauseGuard&) = delete;
  ~PauseGuard() { SetRecordFileSleep(nullptr); }
};

// The rectangle-fit mode's restart empties the result file as an append writes it: an append in
// progress ends first, however long the restart waits for it, and the file is emptied in place,
// so what an appender that opened it before writes after lands in the result file, not in one
// that is gone.
THREADED_TEST(TruncateResultFile, WaitsForAnAppendInProgressAndEmptiesInPlace) {
  ProcessGuard guard;
  PauseGuard pauses;
  fixtures::TempDir dir;
  const std::string path = dir.Path("VYSL");
  ASSERT_TRUE(fixtures::WriteBytes(path, std::vector<std::uint8_t>(500, 1)));
#if !defined(_WIN32)
  // An appender that opened the file before the restart (on Windows the exclusive open of the
  // append below would refuse a second handle, and an open file cannot be unlinked).
  platform::File earlier;
  ASSERT_TRUE(earlier.OpenWrite(path));
#endif
  RecordFile append(path);
  append.HoldAgainstEngines();
  ASSERT_TRUE(append.Open(kRecordFileReadWrite));

  std::atomic<bool> done{false};
  bool emptied = false;
  std::thread restart([&] {
    emptied = TruncateResultFile(path);
    done.store(true);
  });
  while (long_waiters.load() == 0 && !done.load()) std::this_thread::yield();
  EXPECT_FALSE(done.load()) << "the restart ended while an append held the file";
  const std::uint8_t plan[4] = {'P', 'L', 'A', 'N'};
  ASSERT_TRUE(append.Handle().Seek(500));
  ASSERT_EQ(append.Handle().Write(plan, sizeof plan), 4);
  append.Close();
  restart.join();
  EXPECT_TRUE(emptied);
  EXPECT_EQ(platform::FileSize(path), 0);
#if !defined(_WIN32)
  ASSERT_TRUE(earlier.Seek(0));
  ASSERT_EQ(earlier.Write(plan, sizeof plan), 4);
  earlier.Close();
  EXPECT_EQ(platform::FileSize(path), 4) << "the file was replaced, not emptied";
#endif
}

// Engines that wait for one another's appends (or for the rectangle-fit mode's restart) wait as
// long as that takes, and far longer than a file locked by another program is waited for: the
// wait spends none of their attempts, so no plan is lost to a busy machine. Here every engine
// waits that long behind a restart that empties the file; then all their plans are in it.
THREADED_TEST(AppendSheetPlan, WaitsOutOtherEnginesHoweverLong) {
  ProcessGuard guard;
  PauseGuard pauses;
  constexpr int kRuns = 8;
  fixtures::TempDir dir;
  const Vykres sheet = PentagonSheet(1000.0f);
  const std::string path = dir.Path("VYSL");
  ASSERT_TRUE(fixtures::WriteBytes(path, std::vector<std::uint8_t>(300, 7)));
  RecordFile restart(path);
  restart.HoldAgainstEngines();
  ASSERT_TRUE(restart.Open(kRecordFileReadWrite));

  std::vector<std::unique_ptr<NestRun>> runs;
  std::vector<VykresSet> plans;
  for (int r = 0; r < kRuns; ++r) {
    runs.push_back(std::make_unique<NestRun>());
    plans.push_back(Plan({Square(("P" + std::to_string(r)).c_str(), 100, 100)}));
  }
  std::vector<char> written(kRuns, 0);
  std::atomic<int> finished{0};
  std::vector<std::thread> engines;
  for (int r = 0; r < kRuns; ++r) {
    engines.emplace_back([&, r] {
      const auto n = static_cast<std::size_t>(r);
      written[n] = AppendSheetPlan(ResultRunOf(*runs[n]), plans[n], 1, path, sheet) ? 1 : 0;
      finished.fetch_add(1);
    });
  }
  while (long_waiters.load() < kRuns && finished.load() == 0) std::this_thread::yield();
  EXPECT_EQ(finished.load(), 0) << "an engine gave up waiting";
  ASSERT_TRUE(restart.Handle().Truncate(0));
  restart.Close();
  for (std::thread& t : engines) t.join();
  for (int r = 0; r < kRuns; ++r) EXPECT_EQ(written[static_cast<std::size_t>(r)], 1) << "run " << r;
  std::vector<std::string> names = ChainPlans(path, dir);
  std::sort(names.begin(), names.end());
  std::vector<std::string> all;
  for (int r = 0; r < kRuns; ++r) all.push_back("P" + std::to_string(r));
  EXPECT_EQ(names, all);
  EXPECT_EQ(ChainEnd(path), fixtures::ReadBytes(path).size());
}

}  // namespace

#if !defined(_WIN32)
#include <sys/resource.h>

namespace {

// A result file that reaches the file-size limit costs the plan, not the engine: the run ends as
// it ends on a full disk, with the reason said and the file as it was before the plan.
TEST(AppendSheetPlan, FileSizeLimitIsMetAsAFullDisk) {
  fixtures::TempDir dir;
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 1)};
  fixtures::DrawingLayout part;
  part.name = "SQ-40";
  part.kusu = 4;
  part.contours = {fixtures::Rectangle(0, 0, 40, 40)};
  job.parts.drawings = {part};
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const std::vector<std::uint8_t> before = fixtures::ReadBytes(dir.Path("result.dat"));
  ASSERT_FALSE(before.empty());

  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit limited = was;
  limited.rlim_cur = static_cast<rlim_t>(before.size() + 200);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int status = fixtures::RunEngineLine(
      dir.dir(), "0 sheets.dat parts.dat occupied.dat result.dat 0 5 0 0 0 2 2 90");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);

  EXPECT_GE(status, 0) << "the engine ended as a run ends";
  EXPECT_EQ(fixtures::ReadBytes(dir.Path("result.dat")), before);
  std::string stderr_text;
  ASSERT_TRUE(platform::ReadWholeFile(dir.Path("engine-stderr.txt"), stderr_text));
  EXPECT_NE(stderr_text.find("nestengine: the sheet plan could not be written to the result file"),
            std::string::npos)
      << stderr_text;
  EXPECT_NE(stderr_text.find(platform::SystemErrorText(EFBIG)), std::string::npos) << stderr_text;
}

}  // namespace
#endif
