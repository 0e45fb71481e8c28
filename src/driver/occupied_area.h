#pragma once
// The occupied area of a run: the clamps and remnants already on the sheets, read once for the
// run and kept free on every sheet by both modes.
#include "driver/nest_run.h"

// Loads the occupied-area file into run.Occupied when the run uses it (USEOCC 1); every drawing
// is tagged as an occupied area. Every drawing the file holds is a clamp, also one past the count
// of its header. A file that does not exist, is empty or holds no drawing leaves the area empty
// (said once). False, said in one line naming the drawing and why, when the extent of a clamp of
// the file cannot be known for sure (the file cannot be opened or holds no header, a drawing is
// cut short or lost, a point is not a finite number or lies beyond what the geometry and the
// plan's measures carry, or the clamps are more than a plan can list): the run then nests nothing
// and leaves the result file as it is.
[[nodiscard]] bool LoadOccupiedArea(NestRun& run);
