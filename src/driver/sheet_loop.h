#pragma once
// The part chooser of the raster sheet loop.

#include <cstddef>
#include <string>

#include "driver/nest_run.h"
#include "raster/free_regions.h"
#include "raster/para_nest.h"

// The first kind of the run, from the region's KindIndex on, that can be tried for the region (the
// end of its PartKindList when there is none); stores its position in the region's KindIndex and
// builds or frees variants as the memory mode asks.
PartKinds::iterator ChooseNextPart(NestRun& run, DataSmycky& region);

// The one line of a run that placed no part on any sheet it could nest, while parts with copies
// left had passed the fit test (the host would take an empty result for a finished run): mode
// names the mode, how (empty or ", ...") ends the "found no room on any sheet" phrase, and
// beside_occupied adds that the occupied area was kept free.
void SayNothingPlaced(const NestRun& run, const std::string& mode, const std::string& how,
                      bool beside_occupied);

// The most parts with copies left that the end of a run names one by one.
inline constexpr std::size_t kMostPartsWithCopiesLeftNamed = 20;

// The lines of a run that wrote plans and still left copies out: every part with copies left is
// named (the first kMostPartsWithCopiesLeftNamed of them, then how many more), so that no part is
// left out of free room without a word. mode_words end the line ("" or " in ..."), saying
// which mode left them.
void SayCopiesLeft(const NestRun& run, const std::string& mode_words);

// Puts the run's occupied-area drawings (read once for the run) into the run's ResultSet and
// writes them into sheet_raster, the raster of a sheet of the given height. False when a drawing
// with an outline could not be written into the raster (a shortage of memory is noted with the
// run's workers): nothing may be placed by that raster.
[[nodiscard]] bool StampOccupied(NewNest& sheet_raster, RasterRun& run, const VykresSet& occupied,
                                 double sheet_height);
