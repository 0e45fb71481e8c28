#include "driver/prepare.h"

// The raster sheet loop: sheet passes, free regions and placements until no part is left.
void RunRasterSheetLoop() {}
