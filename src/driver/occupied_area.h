#pragma once
// The occupied area of a run: the clamps and remnants already on the sheets, read once for the
// run and kept free on every sheet by both modes.
#include <span>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"

// The box of the points a stream reaches before its first record that cannot be read (one whose
// operands run past the end or are not finite numbers); positioning moves count only where they
// end. An arc counts with its whole circle. False when no point is reached.
struct StreamBox {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool whole = true;  // false when a record stopped the walk before the stream's end
};
[[nodiscard]] bool BoxOfReadablePoints(std::span<const std::uint8_t> stream, StreamBox& box);

// Loads the occupied-area file into run.Occupied when the run uses it (USEOCC 1); every drawing
// is tagged as an occupied area. A file that does not exist leaves the area empty (said once). A
// drawing that cannot be read whole is kept free as the box of what was read of it, said in one
// line. False, said in one line, when a clamp of the file cannot be kept free because nothing of
// it can be read (the file cannot be opened or holds no header, or a drawing it lists is lost):
// the run then nests nothing and leaves the result file as it is.
[[nodiscard]] bool LoadOccupiedArea(NestRun& run);
