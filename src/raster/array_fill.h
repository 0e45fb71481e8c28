#pragma once
// The array fill of an empty sheet: copies of one part repeated in a regular pattern, found in
// drawing units. A pattern is a row of interlocking pairs (a part and a partner turned by half
// a turn or mirrored), a hexagonal layout of circles, or a rows-and-columns block of a
// parallelogram part cut along common lines. The array is trimmed to the free region and to the
// copies left, turned by 0 or 90 degrees, repeated across the sheet, and the layout with the
// most pieces goes into the sheet plan and the sheet raster.
//
// The pair pattern of a part drawing is kept in its own in-memory header once found: Rok 1
// (along x) or 2 (along y), the two steps as single-precision values in the two doubles of
// Jakost, and the partner's transform in Sila.
//
// The fill runs on the driver's thread and keeps no state of its own between calls.
#include <array>
#include <cstdint>
#include <list>

#include "contour/vykres_set.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"

// Partner transforms of a pair pattern.
inline constexpr std::int32_t kPartnerSame = 0;
inline constexpr std::int32_t kPartnerTurned = 1;
inline constexpr std::int32_t kPartnerFlipY = 2;
inline constexpr std::int32_t kPartnerFlipX = 3;
// PatternKind of a grid block of more than one piece (a circle layout holds the radius).
inline constexpr double kGridBlockPattern = -1.0;
// Plus of a drawing of the sheet plan that is a grid block.
inline constexpr std::int8_t kGridBlockMark = 2;
// The array is tried at 0 and at one turn step while the angle stays below this.
inline constexpr double kArrayAngleBound = 3.1405926535897932;
// Tolerances of the repeat count and of the height test.
inline constexpr double kRepeatTolerance = 0.01;
// The starting area of the pair search is this many times the part's box (times two pieces).
inline constexpr double kPairAreaStart = 1.2;
// A pair must be smaller than the best so far by more than this factor.
inline constexpr double kPairImprovement = 1.001;
// Pair slides: start at this many box sizes away; refine by 10 down to this step.
inline constexpr double kPairStartOffset = 0.9;
inline constexpr double kThirdStartOffset = 1.9;
inline constexpr double kSlideStepDivisor = 10.0;
inline constexpr double kSmallestSlideStep = 0.01;
// The clearance of a pair is grown in these steps.
inline constexpr double kClearanceStep = 0.1;
// No slide or clearance walk takes more steps than this.
inline constexpr std::int32_t kMostSlideSteps = 100000;
// Parts of at most this many elements count as small for the grid limits and pattern flags.
inline constexpr std::int32_t kSmallPartElements = 5;
// Values of the pattern cache in Rok.
inline constexpr std::uint16_t kPatternAlongX = 1;
inline constexpr std::uint16_t kPatternAlongY = 2;

struct ArrayPattern {
  // Clears every field; the drawing of a grid block is none.
  ArrayPattern() noexcept = default;

  double StepX1 = 0.0;
  double StepX2 = 0.0;
  double PartnerTurn = 0.0;
  double StepY1 = 0.0;
  double StepY2 = 0.0;
  std::int32_t PatternCount = 0;
  std::int32_t HexCols = 0;
  std::int32_t HexOddCols = 0;
  std::int32_t HexRows = 0;
  std::int32_t FirstRows = 0;
  double PatternKind = 0.0;
  std::int32_t GridCols = 0;
  std::int32_t GridRows = 0;
  std::array<double, 7> GridParams{};
  double GridBase = 0.0;
  std::int32_t GridFlag = 0;
  std::int32_t GridTag = 0;
  // The part drawing of a grid block.
  const Vykres* PatternDrawing = nullptr;
};

// Copies of a kind still to place: its copies left, never more than its drawing's count less
// the drawing's own count of placed copies, never below 0. Every trim takes the smaller of the
// two: the drawing's count alone does not fall as the kind's copies are placed, and an array
// trimmed to it would make more pieces than the kind still needs.
[[nodiscard]] std::int32_t ArrayCopiesLeft(const ParaNest& kind, const Vykres& drawing) noexcept;

// Finds how copies of drawing (the part drawing of the region's kind) repeat and, when array is
// given, builds the array into it (one drawing per piece, or one drawing for a grid block) and
// trims it to the region and to the copies left. The pattern cache and Propal of drawing are
// written. kind is the region's part kind.
void ComputeArrayPattern(RasterRun& run, Vykres& drawing, ArrayPattern& pattern, VykresSet* array,
                         const DataSmycky& region, ParaNest& kind);
// The same for the part kind of the last region of the run's FreeRegionList (nothing without
// one).
void ComputeArrayPattern(RasterRun& run, Vykres& drawing, ArrayPattern& pattern, VykresSet* array);

// Takes one step away from the array: a piece, or a row or column of a grid block (rebuilt
// then), and updates PatternCount. A grid block that comes down to no piece leaves the array
// empty.
void TrimArrayToRegion(RasterRun& run, ArrayPattern& pattern, VykresSet& array,
                       const Vykres& drawing, const DataSmycky& region, const ParaNest& kind);
// The same against the last region of the run's FreeRegionList and its kind.
void TrimArrayToRegion(RasterRun& run, ArrayPattern& pattern, VykresSet& array,
                       const Vykres& drawing);
