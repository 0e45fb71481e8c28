#pragma once
// The room a sheet offers a part before the sheet loop: the free cells of the sheet's raster as
// the loop makes it (alone, moved to the origin), where a part keeps the spacing from every edge
// and hole, split into the free regions the loop searches. Whether a part raster fits there is
// the placement search's own fit scan (FindFirstFit). The room's words and counts are booked in
// a run's account of raster bytes for as long as it holds them.
#include <atomic>
#include <cstdint>
#include <vector>

#include "contour/vykres_set.h"
#include "raster/free_rectangles.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/placement_search.h"
#include "raster/sheet_view.h"

// The most cells the occupied box of a part raster can span for a drawing whose box is w x h at
// the spacing: its box in cells with the dilation and the raster's border, with room to spare.
// False when the box is too large (or not a number) to be counted so.
[[nodiscard]] bool PartRasterBoxAtMost(double w, double h, double spacing, std::int32_t& width,
                                       std::int32_t& height) noexcept;

class SheetRoom {
 public:
  SheetRoom() = default;
  // Gives the booked bytes back.
  ~SheetRoom();
  SheetRoom(SheetRoom&& other) noexcept;
  SheetRoom& operator=(SheetRoom&& other) noexcept;
  SheetRoom(const SheetRoom&) = delete;
  SheetRoom& operator=(const SheetRoom&) = delete;

  // Rasterises the sheet at the spacing, splits its free cells into regions and counts its
  // occupied words; the bytes it keeps are added to held (and given back when the room is
  // dropped). False, with nothing kept or booked, when its raster cannot be made (too large for
  // the spacing, no outline, or no memory for it).
  [[nodiscard]] bool Make(const Vykres& sheet, double spacing, std::atomic<std::uint64_t>& held);
  // Whether the part raster (one orientation, all its planes) fits in some free region: no
  // occupied cell of it meets an occupied cell of the sheet. Reads at most words_left words,
  // lowering it; kUndecided when they run out first or the part raster is not usable.
  [[nodiscard]] FitAnswer FindRoom(const NewNest& part, std::uint64_t& words_left) const noexcept;
  // Whether the raster holds a rectangle of width x height free cells that starts at a word's
  // first cell: a rectangle of empty words, measured the first time this is asked (false when
  // its work space cannot be had). A true answer is sure; a false one proves nothing.
  [[nodiscard]] bool HoldsFreeRectangle(std::int32_t width, std::int32_t height) const;
  // Whether both rasters hold the same cells.
  [[nodiscard]] bool SameAs(const SheetRoom& other) const noexcept;
  // The bytes booked for the room.
  [[nodiscard]] std::uint64_t Bytes() const noexcept { return booked_; }
  // Free cells of the room's largest region (0 for a room without one).
  [[nodiscard]] std::uint32_t LargestRegionCells() const noexcept;

 private:
  void GiveBack() noexcept;

  NewNest sheet_;
  FreeRegionVector regions_;
  SheetOccupancy occupancy_;
  // Measured on the first HoldsFreeRectangle: the rectangles of empty words.
  mutable FreeRectangles rectangles_;
  mutable bool rectangles_measured_ = false;
  std::atomic<std::uint64_t>* held_ = nullptr;
  std::uint64_t booked_ = 0;
};
