#include "raster/position_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>

namespace {

// Entries written at random across tile edges read back as written, every other position of the
// window and everything outside it as untested; a write outside is ignored.
TEST(PositionCacheWindow, ReadsBackWhatWasWrittenAcrossTilesAndUntestedElsewhere) {
  std::mt19937 rng(7);
  PositionCacheWindow cache;
  const std::int64_t x0 = -1;
  const std::int64_t y0 = 5;
  const std::int64_t x1 = 300;
  const std::int64_t y1 = 70;
  ASSERT_TRUE(cache.Allocate(x0, y0, x1, y1));
  std::map<std::pair<std::int64_t, std::int64_t>, std::uint16_t> written;
  std::uniform_int_distribution<std::int64_t> x(x0 - 3, x1 + 3);
  std::uniform_int_distribution<std::int64_t> y(y0 - 3, y1 + 3);
  std::uniform_int_distribution<int> value(0, kPositionOverlapLimit);
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t px = x(rng);
    const std::int64_t py = y(rng);
    const auto v = static_cast<std::uint16_t>(value(rng));
    cache.Set(px, py, v);
    if (px >= x0 && px <= x1 && py >= y0 && py <= y1) written[{px, py}] = v;
  }
  ASSERT_FALSE(cache.Failed());
  for (std::int64_t py = y0 - 3; py <= y1 + 3; ++py) {
    for (std::int64_t px = x0 - 3; px <= x1 + 3; ++px) {
      const auto it = written.find({px, py});
      ASSERT_EQ(cache.Get(px, py), it == written.end() ? kPositionUntested : it->second)
          << px << ", " << py;
    }
  }
}

}  // namespace
