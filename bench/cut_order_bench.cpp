// The cut order of a sheet plan where one frame holds thousands of parts in its box: half of
// them in its hole, which must go before the frame, half in its notch, which stay behind it.
// An unloaded machine orders the 4,001 drawings in well under a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

// A frame 1200 x 600 with a square hole of 560 at the left and a notch 560 wide open to the top
// at the right, and per side squares of 8 on a pitch of 12 filling them from the bottom.
VykresSet FramePlan(int per_side) {
  std::vector<std::vector<std::uint8_t>> streams;
  fixtures::Path hole = fixtures::RectangleClockwise(20, 20, 560, 560);
  hole.side = 1;
  fixtures::Path outline = fixtures::Polygon(
      {{0, 0}, {1200, 0}, {1200, 600}, {1180, 600}, {1180, 20}, {620, 20}, {620, 600}, {0, 600}});
  outline.side = 1;
  streams.push_back(fixtures::StreamOfPaths({hole, outline}));
  for (const double left : {30.0, 630.0}) {
    for (int i = 0; i < per_side; ++i) {
      const double x = left + 12.0 * (i % 45);
      const double y = 30.0 + 12.0 * (i / 45);
      streams.push_back(fixtures::StreamOfPaths({fixtures::Rectangle(x, y, 8, 8)}));
    }
  }
  VykresSet set = fixtures::SetOfStreams(streams);
  set.UpdateDrawingBounds();
  return set;
}

void BM_SortCutOrderFrameWithNotch(benchmark::State& state) {
  const VykresSet plan = FramePlan(static_cast<int>(state.range(0)));
  VykresSet work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(plan);
    state.ResumeTiming();
    work.SortCutOrder();
    benchmark::DoNotOptimize(work.Drawings.size());
  }
}
BENCHMARK(BM_SortCutOrderFrameWithNotch)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
