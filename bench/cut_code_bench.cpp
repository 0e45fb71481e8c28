// Encoding and decoding of a part with holes: the work of every orientation build and every
// rasterising of a drawing.
#include <benchmark/benchmark.h>

#include <vector>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "fixtures/drawing_set_builder.h"

namespace {

// A plate with a row of round and square holes: about 40 contours, 200 records.
VykresSet PlateSet() {
  std::vector<fixtures::Path> contours;
  for (int i = 0; i < 20; ++i) {
    contours.push_back(fixtures::CircleClockwise(20 + 30 * i, 20, 8));
    contours.push_back(fixtures::RectangleClockwise(10 + 30 * i, 50, 15, 15));
  }
  // The outline goes in after its holes. The last circle is centred at 20 + 30 * 19 = 590 and the
  // last square runs from 580 to 595, so the row ends at 598, short of the 620 given to the
  // outline; more holes need a longer plate.
  contours.push_back(fixtures::LShape(0, 0, 620, 200, 80));
  const std::vector<std::uint8_t> stream = fixtures::StreamOfPaths(contours);
  VykresSet set;
  Vykres d;
  (void)d.SetCode(stream.data(), static_cast<std::uint32_t>(stream.size()));
  set.AddDrawing(d);
  return set;
}

void BM_DecodeToElements(benchmark::State& state) {
  const VykresSet set = PlateSet();
  ElementList list;
  for (auto _ : state) {
    // The second iterator names the last drawing to decode, not the one past it, so the same
    // iterator twice means one drawing.
    set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), list);
    benchmark::DoNotOptimize(list.Elements.size());
  }
}
BENCHMARK(BM_DecodeToElements);

void BM_DecodeToSegments(benchmark::State& state) {
  const VykresSet set = PlateSet();
  SegmentContour contour;
  for (auto _ : state) {
    set.DecodeToSegments(set.Drawings.cbegin(), set.Drawings.cbegin(), contour, false);
    benchmark::DoNotOptimize(contour.Segments.data());
  }
}
BENCHMARK(BM_DecodeToSegments);

void BM_EncodeElements(benchmark::State& state) {
  const VykresSet set = PlateSet();
  ElementList list;
  // Decoded once ahead of the loop, so that the timing covers the encoder alone.
  set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), list);
  VykresSet target;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VykresSet::EncodeElements(target, list));
  }
}
BENCHMARK(BM_EncodeElements);

void BM_ComputeBounds(benchmark::State& state) {
  VykresSet set = PlateSet();
  for (auto _ : state) {
    // This range is half open, unlike that of the decoders: End() is one past the last drawing.
    set.ComputeBounds(set.Begin(), set.End(), 0, false);
    benchmark::DoNotOptimize(set.xxhv);
  }
}
BENCHMARK(BM_ComputeBounds);

}  // namespace

BENCHMARK_MAIN();
