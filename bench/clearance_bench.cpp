// The clearance test between two parts as the pair and array fills use it while they slide a
// copy against its neighbour, and the growing of a part outline by half the spacing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "contour/clearance.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "geometry/offset.h"

namespace {

// A star-shaped polygon of n corners about (cx, cy) as a segment contour with its bounds.
SegmentContour Star(double cx, double cy, int n) {
  SegmentContour c;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2.0 * std::numbers::pi * i / n;
    const double a1 = 2.0 * std::numbers::pi * (i + 1) / n;
    const double r0 = i % 2 == 0 ? 50.0 : 35.0;
    const double r1 = i % 2 == 0 ? 35.0 : 50.0;
    const double x0 = cx + r0 * std::cos(a0);
    const double y0 = cy + r0 * std::sin(a0);
    c.Segments.emplace_back(
        x0, y0, ElementDelta{cx + r1 * std::cos(a1) - x0, cy + r1 * std::sin(a1) - y0, 0, 0, 0}, 1,
        0);
  }
  c.AddSeparator();
  c.ComputeBounds();
  return c;
}

void BM_ContoursKeepClearance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SegmentContour a = Star(0, 0, n);
  // Near enough for the boxes to overlap, far enough for the test to pass.
  const SegmentContour b = Star(104, 0, n);
  for (auto _ : state) benchmark::DoNotOptimize(ContoursKeepClearance(a, b, 3.0));
}
BENCHMARK(BM_ContoursKeepClearance)->Arg(40)->Arg(200);

void BM_OffsetByHalf(benchmark::State& state) {
  const ElementList part =
      fixtures::ListOfPaths({fixtures::Path{0, 0, fixtures::LShape(0, 0, 200, 120, 40).steps, 1}});
  for (auto _ : state) {
    ElementList list = part;
    OffsetByHalf(list, 4.0);
    benchmark::DoNotOptimize(list.Elements.size());
  }
}
BENCHMARK(BM_OffsetByHalf);

}  // namespace
BENCHMARK_MAIN();
