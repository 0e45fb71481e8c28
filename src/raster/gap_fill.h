#pragma once
// The gap fill: a corner remnant of a free region (an empty rectangle enclosed in a corner of
// the sheet's free area) filled with a row of part pairs before parts are placed one by one. A
// pair is a part and a partner copy turned by 0 or 180 degrees, slid against it until their
// edges almost cross and then moved apart to the spacing; the row repeats the pair along the
// remnant's longer side.
//
// Runs on the driver's thread; keeps no state of its own between calls.
#include <list>

#include "contour/vykres_set.h"
#include "raster/free_regions.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"

// The kind scan narrows once the remnant is at most this share (in per cent) of its region.
inline constexpr std::int64_t kWholeRemnantPercent = 90;
// A later kind extends the narrowed scan when its cell area is more than the current kind's
// divided by this factor; at most this many extensions.
inline constexpr double kNextKindAreaFactor = 1.5;
inline constexpr std::int32_t kMostScanExtensions = 2;
// The slides start with a tenth of the part's size and refine tenfold down to this step; the
// clearance is then walked in steps of 0.1.
inline constexpr double kPairSlideDivisor = 10.0;
inline constexpr double kPairSmallestStep = 0.01;
inline constexpr double kPairClearanceStep = 0.1;
// No slide or clearance walk of the pair takes more steps than this; a pair that needs more is
// given up. A walk that never comes clear (geometry that is not finite, or a partner that keeps
// crossing) would otherwise never end. A sound slide refines tenfold and ends in a few dozen steps,
// and a clearance walk of this many steps of 0.1 covers 10000 drawing units, beyond any sheet, so
// the cap ends only walks that would not end.
inline constexpr std::int32_t kMostPairSteps = 100000;
// The best-row values before any row was rated.
inline constexpr double kNoRowRating = 1e30;

// Fills the region's corner remnant with the densest row of pairs of one of the part kinds (of the
// run) from the region's kind on. True when pieces were placed: they are in the run's ResultSet
// (Kusu 1 each), the
// sheet raster holds them, their kind's Hotovo counts them and the region's Status is 0. False
// otherwise, with ResultSet and the sheet raster unchanged; after a search that found no row the
// region's Status is 2, and kinds that had their last try are marked exhausted.
bool FillRegionGap(RasterRun& run, DataSmycky& region);

// Builds the densest row of pairs of kind for the region's remnant: combined gets one drawing
// holding all contours of the row, pieces one drawing per part (placed relative to each other).
// Returns the row's density, occupied cells of its search raster (built in the run's ArrayRaster,
// at the scale of its SheetRaster) per
// drawing unit of row length; 0 when no pair fits.
double FillRectangleWithPairs(RasterRun& run, ParaNest& kind, VykresSet& combined,
                              VykresSet& pieces, const DataSmycky& region);
// The same for the last region of the run's FreeRegionList (0 without one).
double FillRectangleWithPairs(RasterRun& run, ParaNest& kind, VykresSet& combined,
                              VykresSet& pieces);
