// The share of a clamp on the plate, measured for every clamp of every plan written: a round
// clamp of many vertices half past the plate's edge, one wholly on the plate, and one over a
// round plate of many chords.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "geometry/plate_overlap.h"

namespace {

Vykres DrawingOf(const std::vector<fixtures::Path>& contours) {
  return fixtures::SetOfStreams({fixtures::StreamOfPaths(contours)}).Drawings.front();
}

// A polygon of n corners on a circle, counter-clockwise.
fixtures::Path Polygon(double cx, double cy, double r, int n) {
  std::vector<std::pair<double, double>> points;
  points.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n;
    points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return fixtures::Polygon(points);
}

void Measure(benchmark::State& state, double cx, const Vykres& plate) {
  const Vykres clamp = DrawingOf({Polygon(cx, 250, 150, static_cast<int>(state.range(0)))});
  for (auto _ : state) benchmark::DoNotOptimize(OverlapWithPlate(clamp, plate));
}

void BM_ClampOnTheEdge(benchmark::State& state) {
  Measure(state, 0, DrawingOf({fixtures::Rectangle(0, 0, 1000, 500)}));
}
BENCHMARK(BM_ClampOnTheEdge)->Arg(20000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_ClampOnThePlate(benchmark::State& state) {
  Measure(state, 500, DrawingOf({fixtures::Rectangle(0, 0, 1000, 500)}));
}
BENCHMARK(BM_ClampOnThePlate)->Arg(100000)->Unit(benchmark::kMillisecond);

// A round plate of 5,000 chords and a clamp over its rim: both outlines large.
void BM_ClampOverARoundPlate(benchmark::State& state) {
  Measure(state, 250, DrawingOf({Polygon(500, 250, 250, 5000)}));
}
BENCHMARK(BM_ClampOverARoundPlate)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
