// Rasterising a sheet and a detailed part, and building the orientation variants of a part
// kind: the raster work of every sheet pass and of every (re)build of a kind.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/process.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "geometry/symmetry.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"

namespace {

constexpr double kSpacing = 3.0;

VykresSet SetOf(const fixtures::Path& outline) {
  return fixtures::SetOfStreams({fixtures::StreamOfPaths({outline})});
}

// A wavy outline of 200 lines, about 300 units across, without symmetry.
fixtures::Path DetailedPart() {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 200; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 200.0;
    const double r = 150.0 + 20.0 * std::sin(7.0 * a) + 8.0 * std::cos(3.0 * a);
    points.emplace_back(150.0 + r * std::cos(a), 150.0 + 0.6 * r * std::sin(a));
  }
  return fixtures::Polygon(points);
}

// A run of its own for one benchmark.
struct BenchRun {
  BenchRun() {
    run.Params.Spacing = kSpacing;
    run.RasterMemoryBudget = kRasterMemoryBudgetBytes;
  }
  NestRun run;
};

void BM_RasteriseSheet3000x1500(benchmark::State& state) {
  BenchRun bench;
  NestRun& run = bench.run;
  const VykresSet sheet = SetOf(fixtures::Rectangle(0, 0, 3000, 1500));
  for (auto _ : state) {
    NewNest raster;
    const bool ok = raster.Rasterise(run.Params.Spacing, sheet, sheet.Drawings.cbegin(),
                                     kSheetRasterKind, 0, 1);
    benchmark::DoNotOptimize(ok);
    state.counters["cells"] = static_cast<double>(raster.BX) * raster.BY;
  }
}
BENCHMARK(BM_RasteriseSheet3000x1500)->Unit(benchmark::kMillisecond);

void BM_RasterisePart200Elements(benchmark::State& state) {
  BenchRun bench;
  NestRun& run = bench.run;
  const VykresSet part = SetOf(DetailedPart());
  for (auto _ : state) {
    NewNest raster;
    const bool ok =
        raster.Rasterise(run.Params.Spacing, part, part.Drawings.cbegin(), kPartRasterKind, 0, 1);
    benchmark::DoNotOptimize(ok);
    state.counters["cells"] = static_cast<double>(raster.BX) * raster.BY;
    state.counters["planeBytes"] = static_cast<double>(raster.BitplaneBytes());
  }
}
BENCHMARK(BM_RasterisePart200Elements)->Unit(benchmark::kMillisecond);

void BuildVariantsBench(benchmark::State& state, const fixtures::Path& outline) {
  BenchRun bench;
  NestRun& run = bench.run;
  run.Params.RotationStep = 10.0;
  ParaNest kind;
  kind.Drawing = SetOf(outline);
  kind.Typ = kSymmetryNone;
  kind.Vyrobit = 1;
  for (auto _ : state) {
    kind.FreeVariants();
    const bool ok = kind.BuildVariants(run.Raster, 3000.0, 1500.0, kSpacing, VariantBuild::kNeeded);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["variants"] = static_cast<double>(kind.Variants.size());
  state.counters["MB"] = static_cast<double>(kind.LocalM) / 1e6;
  kind.FreeVariants();
}

// The kind of an L shape of 200 x 120 (class 5, all orientations, 10 degree step).
void BM_BuildVariantsClass5Step10(benchmark::State& state) {
  BuildVariantsBench(state, fixtures::LShape(0, 0, 200, 120, 40));
}
BENCHMARK(BM_BuildVariantsClass5Step10)->Unit(benchmark::kMillisecond);

// The same for the detailed part of 200 elements.
void BM_BuildVariantsDetailedClass5Step10(benchmark::State& state) {
  BuildVariantsBench(state, DetailedPart());
}
BENCHMARK(BM_BuildVariantsDetailedClass5Step10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
