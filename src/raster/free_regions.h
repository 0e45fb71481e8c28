#pragma once
// Free regions of a sheet raster: the connected pieces of its free cells, kept largest first.
// Each region remembers its window (cell bounds), a seed cell from which it can be flood-filled,
// the part kind to try next and, when it sits in a corner of the sheet's free area, the empty
// rectangle enclosed there (a corner remnant) that the gap fill tries to fill with pairs.
// The operations on the sheet bitmap are members of NewNest (raster/new_nest.h).
#include <cstdint>
#include <vector>

// Region status: not examined yet; a corner remnant was found (the remnant fields hold it);
// examined, no remnant or no more gap filling.
enum class RegionStatus : std::int32_t { kNotExamined = 0, kHasRemnant = 1, kExamined = 2 };

struct DataSmycky {
  DataSmycky() noexcept = default;
  DataSmycky(std::uint32_t cells, std::int32_t seed_x, std::int32_t seed_y, std::int32_t x_min,
             std::int32_t y_min, std::int32_t x_max, std::int32_t y_max,
             RegionStatus status) noexcept
      : Cells(cells),
        SeedX(seed_x),
        SeedY(seed_y),
        XMin(x_min),
        YMin(y_min),
        XMax(x_max),
        YMax(y_max),
        Status(status),
        KindIndex(1) {}

  // Free cells of the region; 0 marks a record to be dropped.
  std::uint32_t Cells = 0;
  // The first free cell met when the region was found (row by row, left to right).
  std::int32_t SeedX = 0;
  std::int32_t SeedY = 0;
  // The region's cell bounds, inclusive.
  std::int32_t XMin = 0;
  std::int32_t YMin = 0;
  std::int32_t XMax = 0;
  std::int32_t YMax = 0;
  RegionStatus Status = RegionStatus::kNotExamined;
  // The corner remnant as the ring of cells around it: its cells are the columns strictly
  // between RemnantX0 and RemnantX1 and the rows strictly between RemnantY0 and RemnantY1.
  std::int32_t RemnantX0 = 0;
  std::int32_t RemnantY0 = 0;
  std::int32_t RemnantX1 = 0;
  std::int32_t RemnantY1 = 0;
  std::int32_t RemnantCells = 0;
  // Sheet corner of the remnant: 1 bottom left, 2 bottom right, 3 top right, 4 top left.
  std::int32_t Corner = 0;
  // 1-based position in the part kind list of the kind to try next for this region.
  std::int32_t KindIndex = 0;
};

using FreeRegionVector = std::vector<DataSmycky>;

// Appends a region made from the given values.
void AddFreeRegion(FreeRegionVector& list, std::uint32_t cells, std::int32_t seed_x,
                   std::int32_t seed_y, std::int32_t x_min, std::int32_t y_min, std::int32_t x_max,
                   std::int32_t y_max, RegionStatus status);
// Sorts by Cells, largest first; equal areas keep their order, so every build agrees.
void SortFreeRegionsByArea(FreeRegionVector& list);
