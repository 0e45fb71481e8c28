#include "raster/free_regions.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "raster/bit_rows.h"
#include "raster/cell_words.h"
#include "raster/new_nest.h"

namespace {

// A walk of the corner rectangle search that met no obstacle yet.
constexpr std::int32_t kNoWalkLimit = 10000000;
// A corner rectangle is taken only when its ring is occupied by more than this per cent beyond
// half of its length (the sheet-side half): it must be enclosed on its inner sides too.
constexpr std::int64_t kRemnantRingPercent = 15;

[[nodiscard]] bool BelowSmallestPart(std::uint32_t cells, std::int32_t smallest) noexcept {
  return std::int64_t{cells} < std::int64_t{smallest};
}

}  // namespace

void AddFreeRegion(FreeRegionVector& list, std::uint32_t cells, std::int32_t seed_x,
                   std::int32_t seed_y, std::int32_t x_min, std::int32_t y_min, std::int32_t x_max,
                   std::int32_t y_max, RegionStatus status) {
  list.emplace_back(cells, seed_x, seed_y, x_min, y_min, x_max, y_max, status);
}

void SortFreeRegionsByArea(FreeRegionVector& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const DataSmycky& a, const DataSmycky& b) { return a.Cells > b.Cells; });
}

bool NewNest::FindFreeRegions(FreeRegionVector::iterator region, FreeRegionVector& list,
                              std::int32_t smallest_part_cells) {
  std::int32_t kind_index = 1;
  RegionStatus status = RegionStatus::kNotExamined;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = BX - 1;
  std::int32_t y1 = BY - 1;
  if (region == list.end()) {
    list.clear();
  } else {
    x0 = region->XMin;
    y0 = region->YMin;
    x1 = region->XMax;
    y1 = region->YMax;
    status = region->Status == RegionStatus::kExamined ? RegionStatus::kExamined
                                                       : RegionStatus::kNotExamined;
    kind_index = region->KindIndex;
    list.erase(region);
  }
  if (Bitmap.empty() || ScratchA.size() != Bitmap.size()) return false;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, BX - 1);
  y1 = std::min(y1, BY - 1);

  bool ok = true;
  std::memcpy(ScratchA.data(), Bitmap.data(), Bitmap.size() * sizeof(std::uint32_t));
  for (std::int32_t y = y0; ok && y <= y1; ++y) {
    std::int32_t x = x0;
    while (x <= x1) {
      const std::uint32_t word = Bitmap[WordIndex(x, y)];
      if (CellInWord(x) == 0 && word == 0xFFFFFFFFu) {
        x += 32;
        continue;
      }
      if ((word & CellMask(x)) == 0) {
        std::int32_t bx0 = 0;
        std::int32_t by0 = 0;
        std::int32_t bx1 = 0;
        std::int32_t by1 = 0;
        bool failed = false;
        const std::uint32_t cells = FloodFillBitmap(x, y, 0, bx0, by0, bx1, by1, &failed);
        if (failed) {
          // A piece that could not be filled whole has no trustworthy size or bounds.
          ok = false;
          break;
        }
        if (!BelowSmallestPart(cells, smallest_part_cells)) {
          AddFreeRegion(list, cells, x, y, bx0, by0, bx1, by1, status);
          list.back().KindIndex = kind_index;
        }
      }
      ++x;
    }
  }
  std::memcpy(Bitmap.data(), ScratchA.data(), Bitmap.size() * sizeof(std::uint32_t));

  SortFreeRegionsByArea(list);
  for (DataSmycky& record : list) {
    if (BelowSmallestPart(record.Cells, smallest_part_cells)) {
      std::int32_t bx0 = 0;
      std::int32_t by0 = 0;
      std::int32_t bx1 = 0;
      std::int32_t by1 = 0;
      bool failed = false;
      (void)FloodFillBitmap(record.SeedX, record.SeedY, 0, bx0, by0, bx1, by1, &failed);
      if (failed) ok = false;
      record.Cells = 0;
    } else {
      FindCornerRemnant(record);
    }
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const DataSmycky& record) { return record.Cells == 0; }),
             list.end());
  return ok;
}

// The search reads the raster the region was split from, not the run's sheet raster: the
// rectangle-fit mode splits the rasters of its own windows too, and a region of those measured
// against the sheet's cells would get a remnant of cells it does not own. The sheet loop splits
// the sheet raster itself, so there the two are one.
void NewNest::FindCornerRemnant(DataSmycky& region) const noexcept {
  if (region.Status != RegionStatus::kNotExamined) return;
  const std::int32_t free_x0 = XMin + RasterBorderCells;
  const std::int32_t free_y0 = YMin + RasterBorderCells;
  const std::int32_t free_x1 = XMax - 2 * RasterBorderCells;
  const std::int32_t free_y1 = YMax - 2 * RasterBorderCells;
  struct CornerTry {
    std::int32_t corner;
    bool applies;
    std::int32_t x, y, step_x, step_y, walk_x, walk_y;
  };
  const CornerTry corners[4] = {
      {1, region.XMin == free_x0 && region.YMax == free_y1, region.XMin, region.YMax, 1, 0, 0, -1},
      {2, region.XMax == free_x1 && region.YMax == free_y1, region.XMax, region.YMax, -1, 0, 0, -1},
      {3, region.XMax == free_x1 && region.YMin == free_y0, region.XMax, region.YMin, -1, 0, 0, 1},
      {4, region.XMin == free_x0 && region.YMin == free_y0, region.XMin, region.YMin, 1, 0, 0, 1},
  };
  std::int64_t best = 0;
  for (const CornerTry& c : corners) {
    if (!c.applies) continue;
    CellRect r;
    if (GrowCornerRectangle(c.x, c.y, c.step_x, c.step_y, c.walk_x, c.walk_y, r) == 0) continue;
    const std::int64_t ring = RingOccupancy(r.x0, r.y0, r.x1, r.y1);
    const std::int64_t w = std::int64_t{r.x1} - r.x0;
    const std::int64_t h = std::int64_t{r.y1} - r.y0;
    if (w + h <= 0) continue;
    const std::int64_t ratio = ring * 100 / (w + h);
    if (ratio <= kRemnantRingPercent) continue;
    const std::int64_t area = (w - 1) * (h - 1);
    if (4 * area > std::int64_t{region.Cells} && area > best) {
      region.Corner = c.corner;
      region.RemnantX0 = r.x0;
      region.RemnantY0 = r.y0;
      region.RemnantX1 = r.x1;
      region.RemnantY1 = r.y1;
      region.RemnantCells = static_cast<std::int32_t>(area);
      region.Status = RegionStatus::kHasRemnant;
      best = area;
      if (area == std::int64_t{region.Cells}) return;
    }
  }
  if (region.Status == RegionStatus::kNotExamined) region.Status = RegionStatus::kExamined;
}

std::int64_t NewNest::GrowCornerRectangle(std::int32_t x, std::int32_t y, std::int32_t step_x,
                                          std::int32_t step_y, std::int32_t walk_x,
                                          std::int32_t walk_y, CellRect& rectangle) const noexcept {
  if ((walk_x == 0 && walk_y == 0) || (step_x == 0 && step_y == 0)) return 0;
  if (TestCell(x, y)) return 0;
  std::int32_t far_x = x;
  std::int32_t far_y = y;
  if (walk_x == 0 && (walk_y == 1 || walk_y == -1) && step_y == 0 &&
      (step_x == 1 || step_x == -1) && !Bitmap.empty()) {
    GrowCornerRectangleByRows(x, y, step_x, walk_y, far_x, far_y);
  } else {
    GrowCornerRectangleByCells(x, y, step_x, step_y, walk_x, walk_y, far_x, far_y);
  }
  if (far_x == x || far_y == y) return 0;
  rectangle.x0 = std::min(x, far_x);
  rectangle.x1 = std::max(x, far_x);
  rectangle.y0 = std::min(y, far_y);
  rectangle.y1 = std::max(y, far_y);
  return (std::int64_t{rectangle.x1} - rectangle.x0 - 1) *
         (std::int64_t{rectangle.y1} - rectangle.y0 - 1);
}

// The corner rectangle growth cell by cell, for any directions: line after line along (step_x,
// step_y), each walked along (walk_x, walk_y) until an occupied cell or the limit left by an
// obstacle of an earlier line; the last free cell of the walk with the largest rectangle wins.
void NewNest::GrowCornerRectangleByCells(std::int32_t x, std::int32_t y, std::int32_t step_x,
                                         std::int32_t step_y, std::int32_t walk_x,
                                         std::int32_t walk_y, std::int32_t& far_x,
                                         std::int32_t& far_y) const noexcept {
  const bool walk_in_y = walk_y != 0;
  std::int32_t limit = kNoWalkLimit;
  std::int64_t best = 0;
  std::int32_t line_x = x;
  std::int32_t line_y = y;
  do {
    std::int32_t last_x = line_x;
    std::int32_t last_y = line_y;
    std::int32_t px = line_x + walk_x;
    std::int32_t py = line_y + walk_y;
    for (;;) {
      const std::int32_t coordinate = walk_in_y ? py : px;
      if (coordinate == limit) break;
      if (TestCell(px, py)) {
        limit = coordinate;
        break;
      }
      last_x = px;
      last_y = py;
      px += walk_x;
      py += walk_y;
    }
    const std::int64_t area = std::llabs((std::int64_t{last_x} - x) * (std::int64_t{last_y} - y));
    if (area > best) {
      best = area;
      far_x = last_x;
      far_y = last_y;
    }
    line_x += step_x;
    line_y += step_y;
  } while (!TestCell(line_x, line_y));
}

// The same growth for lines along a row walked up or down, a row of the bitmap at a time: the
// walk of line i stops at L(i) = min(L(i - 1), first obstacle of line i), so the lines still
// open at distance k are a prefix, and the first obstacle among them at distance k closes that
// prefix at the obstacle's line. Each closing leaves a block of lines walked k - 1 cells, whose
// largest rectangle is at its last line; among the blocks the largest rectangle wins, the line
// nearest the corner on equal areas.
void NewNest::GrowCornerRectangleByRows(std::int32_t x, std::int32_t y, std::int32_t step_x,
                                        std::int32_t walk_y, std::int32_t& far_x,
                                        std::int32_t& far_y) const noexcept {
  // The lines: the corner cell's row from x along step_x while free.
  std::int32_t lines = 1;
  if (step_x > 0) {
    lines = FirstSetCell(Bitmap.data() + WordIndex(0, y), x, BX - 1) - x;
  } else {
    lines = x - LastSetCell(Bitmap.data() + WordIndex(0, y), 0, x);
  }
  // Distance at which every walk meets the initial limit (never, walking away from it).
  const std::int64_t limit_distance =
      walk_y > 0 ? std::int64_t{kNoWalkLimit} - y : std::int64_t{INT64_MAX};
  std::int64_t best = 0;
  std::int32_t best_line = -1;
  std::int64_t best_walk = 0;
  auto close_block = [&](std::int32_t end_line, std::int64_t walked) {
    const std::int64_t area = std::int64_t{end_line} * walked;
    if (area > best || (area == best && area > 0 && end_line < best_line)) {
      best = area;
      best_line = end_line;
      best_walk = walked;
    }
  };
  std::int32_t open = lines;  // lines 0 .. open - 1 still walking
  for (std::int64_t k = 1; open > 0; ++k) {
    const std::int64_t row = std::int64_t{y} + k * walk_y;
    if (k == limit_distance || row < 0 || row >= BY) {
      close_block(open - 1, k - 1);
      break;
    }
    const std::uint32_t* cells = Bitmap.data() + WordIndex(0, static_cast<std::int32_t>(row));
    std::int32_t hit = 0;
    if (step_x > 0) {
      hit = FirstSetCell(cells, x, x + open - 1) - x;
    } else {
      hit = x - LastSetCell(cells, x - open + 1, x);
    }
    if (hit < open) {
      close_block(open - 1, k - 1);
      open = hit;
    }
  }
  if (best_line >= 0) {
    far_x = x + best_line * step_x;
    far_y = static_cast<std::int32_t>(y + best_walk * walk_y);
  }
}

std::int64_t NewNest::RingOccupancy(std::int32_t& x0, std::int32_t& y0, std::int32_t& x1,
                                    std::int32_t& y1) const noexcept {
  --x0;
  --y0;
  ++x1;
  ++y1;
  std::int64_t occupied = 0;
  for (std::int32_t x = x0; x <= x1; ++x) {
    if (TestCell(x, y0)) ++occupied;
    if (TestCell(x, y1)) ++occupied;
  }
  for (std::int32_t y = y0 + 1; y <= y1 - 1; ++y) {
    if (TestCell(x0, y)) ++occupied;
    if (TestCell(x1, y)) ++occupied;
  }
  return occupied - (std::int64_t{x1} - x0) - (std::int64_t{y1} - y0);
}

bool NewNest::RestrictToRegion(const DataSmycky& region) noexcept {
  const std::size_t words = Bitmap.size();
  if (Bitmap.empty() || ScratchA.size() != words || ScratchB.size() != words) return false;
  std::uint32_t* bitmap = Bitmap.data();
  std::uint32_t* a = ScratchA.data();
  std::uint32_t* b = ScratchB.data();
  std::memcpy(a, bitmap, words * sizeof(std::uint32_t));
  std::int32_t bx0 = 0;
  std::int32_t by0 = 0;
  std::int32_t bx1 = 0;
  std::int32_t by1 = 0;
  bool failed = false;
  const std::uint32_t filled =
      FloodFillBitmap(region.SeedX, region.SeedY, 0, bx0, by0, bx1, by1, &failed);
  if (failed) {
    // Keep the outside as it was and offer nothing of the region.
    std::memcpy(b, a, words * sizeof(std::uint32_t));
    std::memset(bitmap, 0xFF, words * sizeof(std::uint32_t));
    return false;
  }
  std::memcpy(b, bitmap, words * sizeof(std::uint32_t));
  for (std::size_t i = 0; i < words; ++i) a[i] = ~(a[i] ^ b[i]);
  std::memcpy(bitmap, a, words * sizeof(std::uint32_t));
  return filled > 0;
}

void NewNest::RestoreOutsideRegion() noexcept {
  const std::size_t words = Bitmap.size();
  if (Bitmap.empty() || ScratchB.size() != words) return;
  std::uint32_t* bitmap = Bitmap.data();
  const std::uint32_t* b = ScratchB.data();
  for (std::size_t i = 0; i < words; ++i) bitmap[i] &= b[i];
}
