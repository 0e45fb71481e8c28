// Rectangle fitting: utilisation and run time of SolveRectFit against a simple shelf packer on the
// same random inputs (fixed seeds). The counter "util" is the mean placed area / sheet area over
// the inputs of a family, "all" the share of inputs that were placed completely.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rectfit/rect_fit.h"

namespace {

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  std::int32_t In(std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(engine_() % static_cast<std::uint32_t>(hi - lo + 1));
  }

 private:
  std::mt19937 engine_;
};

struct Input {
  std::vector<SSheetInfo> sheets;
  std::vector<SWorkpieceInfo> pieces;
  bool allow_rotate = true;
};

// Families of inputs like the ones the engine hands over: a sheet and block rectangles whose total
// area is 1.1 to 1.6 times the sheet's, so that the utilisation measures how densely each packer
// fills the sheet (1.0 is a perfect fill).
enum class Family { kMixed, kManyCopies, kManyTypes, kFixedOrientation };

Input MakeInput(Family family, std::uint32_t seed) {
  Random rnd(seed * 7919u + static_cast<std::uint32_t>(family));
  Input in;
  const std::int32_t sw = rnd.In(1500, 4000);
  const std::int32_t sh = rnd.In(800, 2000);
  in.sheets.push_back({1, static_cast<std::int16_t>(sw), static_cast<std::int16_t>(sh), 1});
  in.allow_rotate = family != Family::kFixedOrientation;
  const std::int64_t sheet_area = std::int64_t{sw} * sh;
  const std::int64_t target = sheet_area * rnd.In(110, 160) / 100;
  int max_types = 40;
  std::int32_t max_count = 12;
  std::int32_t min_div = 3;
  std::int32_t max_div = 12;
  if (family == Family::kManyCopies) {
    max_types = 4;
    max_count = 4000;
    min_div = 15;
    max_div = 60;
  } else if (family == Family::kManyTypes) {
    max_types = 120;
    max_count = 3;
    min_div = 6;
    max_div = 20;
  }
  std::int64_t area = 0;
  for (int i = 0; i < max_types && area < target; ++i) {
    const auto w =
        static_cast<std::int16_t>(std::max(1, sh / rnd.In(min_div, max_div) * rnd.In(10, 30) / 10));
    const auto h = static_cast<std::int16_t>(std::max(1, sh / rnd.In(min_div, max_div)));
    const std::int64_t one = std::int64_t{w} * h;
    const std::int64_t room = std::max<std::int64_t>(1, (target - area) / one + 1);
    const auto count =
        static_cast<std::int16_t>(std::min<std::int64_t>(room, rnd.In(1, max_count)));
    in.pieces.push_back({count, w, h, 1, static_cast<std::int16_t>(i + 1)});
    area += one * count;
  }
  return in;
}

constexpr std::uint32_t kInputsPerFamily = 40;

std::vector<Input> Inputs(Family family) {
  std::vector<Input> v;
  for (std::uint32_t s = 1; s <= kInputsPerFamily; ++s) v.push_back(MakeInput(family, s));
  return v;
}

struct Outcome {
  double utilisation = 0;
  bool all = false;
};

// First-fit decreasing-height shelves: pieces (lying flat when turning is allowed) sorted by
// height, each put on the first shelf with room left, else on a new shelf above the last.
Outcome ShelfPack(const Input& in) {
  const std::int64_t sw = in.sheets[0].Width;
  const std::int64_t sh = in.sheets[0].Height;
  struct Item {
    std::int64_t w;
    std::int64_t h;
  };
  std::vector<Item> items;
  for (const SWorkpieceInfo& p : in.pieces) {
    Item it{p.Width, p.Height};
    if (in.allow_rotate && (it.h > it.w || it.w > sw) && it.h <= sw && it.w <= sh)
      std::swap(it.w, it.h);
    for (int k = 0; k < p.Count; ++k) items.push_back(it);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.h > b.h; });
  struct Shelf {
    std::int64_t y;
    std::int64_t h;
    std::int64_t used;
  };
  std::vector<Shelf> shelves;
  std::int64_t top = 0;
  std::int64_t placed_area = 0;
  bool all = true;
  for (const Item& it : items) {
    bool done = false;
    for (Shelf& s : shelves) {
      if (it.h <= s.h && s.used + it.w <= sw) {
        s.used += it.w;
        done = true;
        break;
      }
    }
    if (!done && it.w <= sw && top + it.h <= sh) {
      shelves.push_back({top, it.h, it.w});
      top += it.h;
      done = true;
    }
    if (done) {
      placed_area += it.w * it.h;
    } else {
      all = false;
    }
  }
  return {static_cast<double>(placed_area) / static_cast<double>(sw * sh), all};
}

Outcome RectFit(const Input& in) {
  std::vector<SSheetInfo> used;
  std::vector<SWorkpieceLocation> locations;
  std::vector<SWorkpieceInfo> unplaced;
  double u = 0;
  const bool ok = SolveRectFit(in.sheets, in.pieces, 2, in.allow_rotate, nullptr, nullptr, nullptr,
                               &u, nullptr, used, locations, unplaced);
  benchmark::DoNotOptimize(ok);
  return {u, unplaced.empty()};
}

template <Outcome (*Pack)(const Input&)>
void Run(benchmark::State& state, Family family) {
  const std::vector<Input> inputs = Inputs(family);
  double util = 0;
  double all = 0;
  for (auto _ : state) {
    util = 0;
    all = 0;
    for (const Input& in : inputs) {
      const Outcome o = Pack(in);
      util += o.utilisation;
      all += o.all ? 1 : 0;
    }
  }
  state.counters["util"] = util / static_cast<double>(inputs.size());
  state.counters["all"] = all / static_cast<double>(inputs.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(inputs.size()));
}

void Register() {
  const std::pair<const char*, Family> families[] = {
      {"mixed", Family::kMixed},
      {"many_copies", Family::kManyCopies},
      {"many_types", Family::kManyTypes},
      {"fixed_orientation", Family::kFixedOrientation}};
  for (const auto& [name, family] : families) {
    const Family f = family;
    benchmark::RegisterBenchmark((std::string("RectFit/") + name).c_str(),
                                 [f](benchmark::State& s) { Run<RectFit>(s, f); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Shelf/") + name).c_str(), [f](benchmark::State& s) {
      Run<ShelfPack>(s, f);
    })->Unit(benchmark::kMillisecond);
  }
}

// Large counts of one piece: the time must stay small although every copy is listed.
void BM_RectFitThousandsOfCopies(benchmark::State& state) {
  const std::vector<SSheetInfo> sheet{{1, 3000, 1500, 1}};
  const std::vector<SWorkpieceInfo> pieces{
      {32767, 13, 9, 1, 1}, {5000, 7, 5, 1, 2}, {300, 41, 17, 1, 3}};
  double u = 0;
  for (auto _ : state) {
    std::vector<SSheetInfo> used;
    std::vector<SWorkpieceLocation> locations;
    std::vector<SWorkpieceInfo> unplaced;
    benchmark::DoNotOptimize(SolveRectFit(sheet, pieces, 2, true, nullptr, nullptr, nullptr, &u,
                                          nullptr, used, locations, unplaced));
  }
  state.counters["util"] = u;
}
BENCHMARK(BM_RectFitThousandsOfCopies)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
