#include "driver/prepare.h"

// The rectangle-fit mode: blocks of copies arranged on the sheets by the rectangle fitting.
void RunRectFitMode() {}
