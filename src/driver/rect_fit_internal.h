#pragma once
// Rules of the rectangle-fit mode apart from the rasters and the library they work with, so that
// each rule itself can be checked: the choice of a block's trial window and the spacing a block
// copy keeps from the occupied area.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/rect_fit_mode.h"
#include "raster/patterns.h"

// How densely a window packs n copies of a part of area cells: the cells of the used extent
// (inside the raster margin) per cell of part. Smaller is denser.
[[nodiscard]] inline double BlockDensity(std::int32_t extent_x, std::int32_t extent_y,
                                         std::size_t n, std::int32_t area,
                                         std::int32_t border_cells) noexcept {
  const double cells = static_cast<double>(extent_x - border_cells + 1) *
                       static_cast<double>(extent_y - border_cells + 1);
  return cells / (static_cast<double>(n) * static_cast<double>(area));
}

// The single-copy window (the last) is given an allowance when it is looser than the best so
// far: a block that covers little of the sheet leaves the fit more freedom.
[[nodiscard]] inline bool WindowGetsAllowance(int window, bool has_best, double density,
                                              double best_density) noexcept {
  return window == kRectFitWindows - 1 && has_best && density > best_density;
}
// The allowance for a trial set whose box covers percent of the sheet box: 0.1 / percent, at
// most 0.2 (and 0.2 for a set without a box).
[[nodiscard]] inline double WindowAllowance(double percent) noexcept {
  if (!(percent > 0.0)) return 0.2;
  const double a = 0.1 / percent;
  return a < 0.2 ? a : 0.2;
}

// What a trial window achieved: its density, the copies it placed and its larger extent.
struct WindowScore {
  double density = 0.0;
  std::int32_t count = 0;
  std::int32_t extent = 0;
};
// Whether a window replaces the best so far: denser; or as dense with fewer copies; or as dense
// with as many copies and a smaller extent. On a full tie the earlier window stays.
[[nodiscard]] inline bool WindowBeats(const WindowScore& candidate,
                                      const WindowScore& best) noexcept {
  if (candidate.density < best.density) return true;
  if (candidate.density != best.density) return false;
  if (candidate.count != best.count) return candidate.count < best.count;
  return candidate.extent < best.extent;
}

// An occupied-area drawing that block copies keep the spacing from, with its absolute box: the
// drawing alone in its own set, its drawing box current, so that the box and the outline it
// stands for cannot come apart. A drawing without geometry has an empty box, which nothing comes
// near.
struct OccupiedOutline {
  VykresSet Drawing;
  GeometryBox Box;
};
// The occupied-area drawings of a set, one entry each, in the set's order.
[[nodiscard]] std::vector<OccupiedOutline> OccupiedOutlinesOf(const VykresSet& areas);

// How a placed block copy keeps the spacing g from the occupied area: every drawing's box a
// spacing off every area's box; some boxes nearer, but the outlines a spacing apart (a clamp
// beside the notch of a part); or too near by the outlines.
enum class ClampSpacing { kBoxesClear, kOutlinesClear, kTooNear };
// What a copy is judged by: its outlines, or its drawings' boxes alone (a box that comes within
// the spacing of an area's box then gives kTooNear at once).
enum class ClampJudge { kByOutline, kByBox };
[[nodiscard]] ClampSpacing SpacingFromAreas(const VykresSet& copy,
                                            const std::vector<OccupiedOutline>& areas, double g,
                                            ClampJudge judge = ClampJudge::kByOutline);
