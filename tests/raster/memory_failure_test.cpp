// Runs that cannot get memory part of the way through: the standard library's allocations fail
// at a chosen point (this test program replaces operator new; the product does not), on one
// processor and on several. Every run must end normally and leave a result file that is a chain
// of whole, valid plans; a run that lost anything for want of memory says so on stderr.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "files/drawing_set_file.h"
#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"
#include "platform/heap.h"
#include "platform/heap_shortage.h"
#include "platform/message_box.h"
#include "platform/processors.h"
#include "platform/worker_threads.h"
#include "raster/new_nest.h"

namespace {

// The allocations counted since the hook was armed, and the window [first, first + span) of
// them that fails. Disarmed, nothing is counted and nothing fails.
std::atomic<bool> armed{false};
std::atomic<std::int64_t> seen{0};
std::atomic<std::int64_t> fail_first{0};
std::atomic<std::int64_t> fail_span{0};

bool ShouldFail() noexcept {
  if (!armed.load(std::memory_order_relaxed)) return false;
  const std::int64_t n = seen.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t first = fail_first.load(std::memory_order_relaxed);
  if (n < first || n >= first + fail_span.load(std::memory_order_relaxed)) return false;
  return true;
}

void* Allocate(std::size_t bytes) {
  if (ShouldFail()) throw std::bad_alloc();
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Arms the hook for one scope: allocations first .. first + span - 1 from here on fail.
class FailingAllocations {
 public:
  FailingAllocations(std::int64_t first, std::int64_t span) {
    seen.store(0);
    fail_first.store(first);
    fail_span.store(span);
    armed.store(true);
  }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  ~FailingAllocations() { armed.store(false); }
  [[nodiscard]] static std::int64_t Seen() { return seen.load(); }
};

}  // namespace

// The replacements hand out and take back blocks of malloc: GCC, seeing an inlined delete call
// free on what new returned, takes the pair for mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr double kSheetW = 700;
constexpr double kSheetH = 500;

// Several kinds, with holes, turned at 15 degrees, on two sheets: workers, look-aheads on
// threads of their own, the gap fill and the array fill all run.
void WriteJob(const fixtures::TempDir& dir) {
  using namespace fixtures;
  SetLayout sheets;
  sheets.drawings = {Sheet(kSheetW, kSheetH, 2)};
  SetLayout parts;
  parts.drawings = {
      PartDrawing("FLANGE-200", 2, {CircleClockwise(100, 100, 40), Circle(100, 100, 100)}),
      PartDrawing(
          "BASE-150X100", 4,
          {CircleClockwise(15, 15, 6), CircleClockwise(135, 85, 6), Rectangle(0, 0, 150, 100)}),
      PartDrawing("BRACKET-L", 5, {LShape(0, 0, 110, 80, 30)}),
      PartDrawing("GUSSET-120", 6, {Polygon({{0, 0}, {120, 0}, {120, 20}, {20, 120}, {0, 120}})}),
      PartDrawing("DISC-60", 12, {Circle(30, 30, 30)}),
  };
  ASSERT_TRUE(WriteSetFile(dir.Path("sheets.dat"), sheets));
  ASSERT_TRUE(WriteSetFile(dir.Path("parts.dat"), parts));
  ASSERT_TRUE(WriteSetFile(dir.Path("occupied.dat"), SetLayout{}));
  ASSERT_TRUE(WriteDefaultSettings(dir.dir()));
}

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::uint8_t> result;
  // Whether the run noted that it went without memory it needed.
  bool ran_out = false;
};

// One run inside this process on the given processors, with the allocations of the run from
// first on failing for span allocations (span 0: none fails).
Outcome RunJob(const fixtures::TempDir& dir, unsigned processors, std::int64_t first,
               std::int64_t span, std::int64_t* allocations = nullptr) {
  Outcome out;
  std::mutex lines_mutex;
  auto boxes = platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kCancel; });
  // Lines may come from worker threads, and the sink must not itself be refused its memory.
  out.lines.reserve(4096);
  auto lines = platform::SetReportSink([&out, &lines_mutex](const std::string& line) {
    const std::lock_guard<std::mutex> lock(lines_mutex);
    if (out.lines.size() < out.lines.capacity()) out.lines.push_back(line);
  });
  SetCfgRetrySleep([](unsigned) {});
  platform::SetProcessorCountOverride(processors);
  std::remove(dir.Path("result.dat").c_str());
  const std::string line = "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
                           dir.Path("occupied.dat") + " " + dir.Path("result.dat") +
                           " 0 5 0 0 0 2 2 15";
  {
    NestRun run;
    {
      const FailingAllocations hook(first, span);
      fixtures::RunLineOnContext(run, line, dir.dir());
      if (allocations != nullptr) *allocations = FailingAllocations::Seen();
    }
    out.ran_out = run.Raster.Workers.RanOutOfMemory();
  }
  platform::SetProcessorCountOverride(0);
  platform::SetReportSink(lines);
  platform::SetMessageBoxSink(boxes);
  out.result = fixtures::ReadBytes(dir.Path("result.dat"));
  return out;
}

bool SaysMemoryRanOut(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    if (l.find("memory ran out") != std::string::npos) return true;
  }
  return false;
}

// The result file is a chain of whole plans that ends where the file ends, and its plans place
// no part over another, off the sheet or more often than ordered.
void ExpectWholeValidPlans(const fixtures::TempDir& dir, const Outcome& out) {
  const std::vector<VykresSet> plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  std::uint64_t chain_end = 0;
  for (const VykresSet& plan : plans) chain_end = std::uint64_t{plan.Header.Konc} + 1;
  EXPECT_EQ(chain_end, out.result.size()) << "bytes beyond the chain of whole plans";
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, kSheetW, kSheetH);
  for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
  const std::map<std::string, int> ordered = {
      {"FLANGE-200", 2}, {"BASE-150X100", 4}, {"BRACKET-L", 5}, {"GUSSET-120", 6}, {"DISC-60", 12}};
  for (const auto& [name, count] : report.placed_by_name) {
    const auto it = ordered.find(name);
    ASSERT_NE(it, ordered.end()) << name;
    EXPECT_LE(count, it->second) << name;
  }
}

THREADED_TEST(MemoryFailure, RunsThatRunOutOfMemoryEndWithWholeValidPlans) {
  fixtures::TempDir dir;
  WriteJob(dir);
  for (const unsigned processors : {1u, 6u}) {
    SCOPED_TRACE("processors " + std::to_string(processors));
    std::int64_t total = 0;
    const Outcome full = RunJob(dir, processors, 0, 0, &total);
    ExpectWholeValidPlans(dir, full);
    ASSERT_FALSE(full.result.empty());
    EXPECT_FALSE(SaysMemoryRanOut(full.lines));
    ASSERT_GT(total, 100);
    // One allocation failing at points spread over the run, then runs of failures: a shortage
    // that lasts a while, as when another program takes the memory.
    for (const std::int64_t span : {std::int64_t{1}, std::int64_t{40}, std::int64_t{4000}}) {
      // The first points fall where the files are read and the part kinds made, before the
      // sheet loop; the others are spread over the loop.
      for (const std::int64_t first :
           {total / 200, total / 40, total / 8, total * 2 / 8, total * 3 / 8, total * 4 / 8,
            total * 5 / 8, total * 6 / 8, total * 7 / 8}) {
        SCOPED_TRACE("allocations " + std::to_string(first) + " + " + std::to_string(span));
        const Outcome short_run = RunJob(dir, processors, first, span);
        ExpectWholeValidPlans(dir, short_run);
        // A shortage that a search given back, or a task run on another thread, made good
        // loses nothing: the plans are those of the run with memory enough. Otherwise the run
        // says that memory ran out, where the line itself could get its memory.
        if (!short_run.ran_out) {
          EXPECT_EQ(short_run.result, full.result);
        } else if (span == 1) {
          EXPECT_TRUE(SaysMemoryRanOut(short_run.lines));
        }
      }
    }
  }
}

THREADED_TEST(MemoryFailure, WorkerTaskWithoutMemoryEndsAndIsNoted) {
  platform::WorkerThreads workers;
  std::atomic<int> ran{0};
  {
    platform::TaskGroup group;
    workers.Run(group, [] { throw std::bad_alloc(); });
    workers.Run(group, [&ran] { ran.fetch_add(1); });
    group.Wait();
  }
  // The thread that met the shortage serves the next task.
  platform::TaskGroup again;
  workers.Run(again, [&ran] { ran.fetch_add(1); });
  again.Wait();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_TRUE(workers.RanOutOfMemory());
}

// A starter that cannot get the thread's state: the work runs on the calling thread.
std::thread StarterWithoutMemory(const std::function<void()>&) { throw std::bad_alloc(); }

THREADED_TEST(MemoryFailure, ThreadWithoutMemoryRunsTheTaskHere) {
  platform::WorkerThreads workers;
  std::thread::id ran_on;
  platform::TaskGroup group;
  workers.Run(
      group, [&ran_on] { ran_on = std::this_thread::get_id(); }, &StarterWithoutMemory);
  group.Wait();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(workers.ThreadsStarted(), 0u);
}

// Drawings whose streams cannot be had are not read, and the reader says which.
TEST(MemoryFailure, ReaderNamesTheDrawingsItCannotRead) {
  fixtures::TempDir dir;
  fixtures::SetLayout parts;
  parts.drawings = {fixtures::PartDrawing("FIRST", 1, {fixtures::Rectangle(0, 0, 50, 40)}),
                    fixtures::PartDrawing("SECOND", 1, {fixtures::Rectangle(0, 0, 60, 40)}),
                    fixtures::PartDrawing("THIRD", 1, {fixtures::Rectangle(0, 0, 70, 40)})};
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("parts.dat"), parts));
  std::vector<std::string> lines;
  auto sink = platform::SetReportSink([&lines](const std::string& l) { lines.push_back(l); });
  VykresSet set;
  platform::SetHeapFailAbove(8);
  EXPECT_TRUE(LoadFile(set, dir.Path("parts.dat")));
  platform::SetHeapFailAbove(0);
  platform::SetReportSink(sink);
  EXPECT_EQ(set.Count(), 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no memory for the"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("drawing 1 \"FIRST\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("drawings 1 to 3 are not read"), std::string::npos) << lines[0];
}

TEST(MemoryFailure, RunWithinMemoryTellsAShortage) {
  EXPECT_TRUE(platform::RunWithinMemory([] {}));
  EXPECT_FALSE(platform::RunWithinMemory([] { throw std::bad_alloc(); }));
}

// A placement makes a stamp cache for its commit; a cache that cannot get its first block must
// give the shortage to the placement, which then leaves the plan as it was, instead of ending
// the process from a constructor that promised not to throw.
TEST(MemoryFailure, StampCacheWithoutMemoryGivesTheShortageToItsTask) {
  bool made = false;
  {
    const FailingAllocations failing(0, 1000);
    made = platform::RunWithinMemory([] { const StampRasterCache cache(1); });
  }
  EXPECT_FALSE(made);
  EXPECT_TRUE(platform::RunWithinMemory([] { const StampRasterCache cache(1); }));
}

}  // namespace
