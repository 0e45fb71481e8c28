// Runs of the sheet loop on run contexts of their own inside this process, one after the other
// and at the same time on two threads, against the same jobs run by separate engine processes.
#include "driver/nest_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/process.h"
#include "driver/run_params.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::EngineJob;

// Two jobs unlike each other (sheets, parts, spacing, rotation step), so that two runs that
// shared a setting, a counter or an object would write other bytes than they write alone.
EngineJob FirstJob() {
  using namespace fixtures;
  EngineJob job;
  job.sheets.drawings = {Sheet(700, 500, 2)};
  job.parts.drawings = {
      PartDrawing("FLANGE-200", 2, {CircleClockwise(100, 100, 40), Circle(100, 100, 100)}),
      PartDrawing(
          "BASE-150X100", 4,
          {CircleClockwise(15, 15, 6), CircleClockwise(135, 85, 6), Rectangle(0, 0, 150, 100)}),
      PartDrawing("BRACKET-L", 5, {LShape(0, 0, 110, 80, 30)}),
      PartDrawing("DISC-60", 8, {Circle(30, 30, 30)}),
  };
  job.spacing = 5;
  job.step = 90;
  return job;
}

EngineJob SecondJob() {
  using namespace fixtures;
  EngineJob job;
  job.sheets.drawings = {Sheet(900, 600, 1), Sheet(500, 400, 1)};
  job.parts.drawings = {
      PartDrawing("GUSSET-120", 6, {Polygon({{0, 0}, {120, 0}, {120, 20}, {20, 120}, {0, 120}})}),
      PartDrawing("RING-160", 3, {CircleClockwise(80, 80, 55), Circle(80, 80, 80)}),
      PartDrawing("STRIP-600X40", 2, {Rectangle(0, 0, 600, 40)}, 2),
      PartDrawing("PLATE-90", 7, {Rectangle(0, 0, 90, 70)}),
  };
  job.spacing = 6;
  job.edge = 4;
  job.step = 15;
  return job;
}

bool WriteJob(const fixtures::TempDir& dir, const EngineJob& job) {
  return fixtures::WriteSetFile(dir.Path("sheets.dat"), job.sheets) &&
         fixtures::WriteSetFile(dir.Path("parts.dat"), job.parts) &&
         fixtures::WriteSetFile(dir.Path("occupied.dat"), job.occupied) &&
         fixtures::WriteDefaultSettings(dir.dir());
}

// The job's command line with the files of dir.
std::string LineOf(const fixtures::TempDir& dir, const EngineJob& job) {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, " %d %g %g 0 %d %d %d %d", job.use_occupied, job.spacing,
                job.edge, job.per_part, job.depth, job.kept, job.step);
  return "0 " + dir.Path("sheets.dat") + " " + dir.Path("parts.dat") + " " +
         dir.Path("occupied.dat") + " " + dir.Path("result.dat") + numbers;
}

// The job run as the host runs it: a process of its own, in the job's folder.
std::vector<std::uint8_t> RunAsProcess(const EngineJob& job) {
  fixtures::TempDir dir;
  if (!WriteJob(dir, job) || fixtures::RunEngine(dir, job) < 0) return {};
  return fixtures::ReadBytes(dir.Path("result.dat"));
}

// The job run in this process on a run context made for it, as the entry point makes one; the
// settings are read from the job's folder, the process's working directory is not touched.
void RunOnContext(const fixtures::TempDir& dir, const EngineJob& job) {
  NestRun run;
  fixtures::RunLineOnContext(run, LineOf(dir, job), dir.dir());
}

THREADED_TEST(NestRun, TwoRunsOneAfterTheOtherAndOnTwoThreadsWriteWhatTwoProcessesWrite) {
  const EngineJob jobs[2] = {FirstJob(), SecondJob()};
  const std::vector<std::uint8_t> alone[2] = {RunAsProcess(jobs[0]), RunAsProcess(jobs[1])};
  ASSERT_FALSE(alone[0].empty());
  ASSERT_FALSE(alone[1].empty());
  ASSERT_NE(alone[0], alone[1]);

  {
    SCOPED_TRACE("one after the other");
    fixtures::TempDir dirs[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(WriteJob(dirs[i], jobs[i]));
    for (int i = 0; i < 2; ++i) RunOnContext(dirs[i], jobs[i]);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(fixtures::ReadBytes(dirs[i].Path("result.dat")), alone[i]);
  }
  {
    SCOPED_TRACE("at the same time on two threads");
    fixtures::TempDir dirs[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(WriteJob(dirs[i], jobs[i]));
    std::thread first([&] { RunOnContext(dirs[0], jobs[0]); });
    std::thread second([&] { RunOnContext(dirs[1], jobs[1]); });
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(fixtures::ReadBytes(dirs[i].Path("result.dat")), alone[i]);
  }
}

}  // namespace
