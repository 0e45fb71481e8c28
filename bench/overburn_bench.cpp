// Finding the closed outline of a contour that runs past its start, on long outlines: a many-sided
// polygon cut 1.9 times round, one run 5% past its start, and one closed, which must cost a walk.
// Near-linear in the sides: 3,000 sides cut 1.9 times round once took over a minute a run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "contour/element.h"
#include "contour/overburn.h"

namespace {

// The sides of a regular polygon of radius 400, started on its circle and cut round turns times.
std::vector<ElementDelta> CutRound(int sides, double turns) {
  std::vector<ElementDelta> out;
  const int count = static_cast<int>(std::lround(turns * sides));
  double x = 400.0;
  double y = 0.0;
  for (int k = 1; k <= count; ++k) {
    const double a = 2.0 * std::numbers::pi * (k % sides) / sides;
    const double nx = 400.0 * std::cos(a);
    const double ny = 400.0 * std::sin(a);
    out.push_back(ElementDelta{nx - x, ny - y, 0, 0, 0});
    x = nx;
    y = ny;
  }
  return out;
}

void BM_FindOverburn(benchmark::State& state) {
  const std::vector<ElementDelta> contour =
      CutRound(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)) / 100.0);
  for (auto _ : state) {
    ClosedOutline outline;
    benchmark::DoNotOptimize(FindOverburn(contour, outline));
    benchmark::DoNotOptimize(outline.count);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(contour.size()));
}
BENCHMARK(BM_FindOverburn)
    ->Args({3000, 190})
    ->Args({20000, 105})
    ->Args({20000, 100})
    ->Args({40, 300})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
