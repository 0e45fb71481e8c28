// The placement search on a 3000 x 1500 sheet at spacing 3 (6000 x 3000 cells) with look-ahead
// depth 2 and 2 kept positions: single placements (PlaceNextPart) of several part kinds into the
// sheet's one free region, on one thread and on all processors. The counter "parts" is the
// number of copies placed per iteration; the time per iteration covers all of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/placement_builder.h"
#include "platform/processors.h"
#include "raster/placement_dispatch.h"

namespace {

constexpr double kSheetW = 3000.0;
constexpr double kSheetH = 1500.0;
constexpr double kSpacing = 3.0;
constexpr std::int32_t kCopiesPerKind = 4;

// Built once and shared by both benchmarks. PlaceCopies copies the sheet and the region for each
// iteration but uses the run in place, so what a placement leaves in the run has to be reset.
struct Setup {
  NewNest sheet;
  DataSmycky region;
  bool ok = false;

  NestRun run;

  Setup() {
    run.Params.Spacing = kSpacing;
    run.Params.RotationStep = 90.0;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
    run.LookAheadDepth = 2;
    run.KeptPositions = 2;
    if (!fixtures::MakeSheet(run, kSheetW, kSheetH, sheet)) return;
    region = fixtures::WholeFreeRegion(sheet);
    // The chain stops at the first kind that fails and leaves ok false, as a failed MakeSheet
    // does; PlaceCopies tests it before any timing starts.
    ok = AddKind(run, fixtures::LShape(0, 0, 300, 200, 80), "L") &&
         AddKind(run, fixtures::Rectangle(0, 0, 250, 120), "RECT") &&
         AddKind(run, fixtures::Polygon({{0, 0}, {220, 0}, {160, 140}, {30, 90}}), "QUAD") &&
         AddKind(run, fixtures::Circle(70, 70, 70), "DISC");
  }

  static bool AddKind(NestRun& run, const fixtures::Path& outline, const std::string& name) {
    ParaNest& kind = run.PartKindList.emplace_back();
    fixtures::MakePartKind(kSpacing, kind, {outline}, name, kCopiesPerKind);
    return kind.BuildVariants(run.Raster, kSheetW, kSheetH, kSpacing, VariantBuild::kNeeded) &&
           kind.IsPlaceable();
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void PlaceCopies(benchmark::State& state, unsigned processors) {
  Setup& setup = TheSetup();
  if (!setup.ok) {
    state.SkipWithError("the sheet or the part kinds could not be built");
    return;
  }
  platform::SetProcessorCountOverride(processors);
  std::int64_t placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewNest sheet;
    if (!sheet.CopyFrom(setup.sheet)) {
      state.SkipWithError("no memory for the sheet");
      break;
    }
    DataSmycky region = setup.region;
    // The run outlives the iteration: without these resets the copies of earlier passes would
    // still be in the result set and in the count read below.
    for (ParaNest& kind : setup.run.PartKindList) kind.Hotovo = 0;
    setup.run.ResultSet.Reset();
    state.ResumeTiming();
    region.KindIndex = 1;
    while (PartKindOfRegion(setup.run.PartKindList, region) != setup.run.PartKindList.end()) {
      // The loop raises the index only after a failed placement, so a kind is tried again until it
      // yields no more copies; it ends once the index finds no kind.
      if (!PlaceNextPart(setup.run.Raster, sheet, region)) ++region.KindIndex;
    }
    placed = static_cast<std::int64_t>(setup.run.ResultSet.Count());
  }
  state.counters["parts"] = static_cast<double>(placed);
  state.counters["threads"] = processors;
  // Reached after the break above as well, so the override does not outlast the benchmark.
  platform::SetProcessorCountOverride(0);
}

void BM_PlaceNextPartOneThread(benchmark::State& state) { PlaceCopies(state, 1); }

void BM_PlaceNextPartAllThreads(benchmark::State& state) {
  // Cleared first, so that ProcessorCount() does not answer with an override still in force.
  platform::SetProcessorCountOverride(0);
  PlaceCopies(state, platform::ProcessorCount());
}

// Real time, because the default is the CPU time of the main thread, which leaves out work done on
// other threads.
BENCHMARK(BM_PlaceNextPartOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaceNextPartAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
