#include "driver/prepare.h"
#include "driver/process.h"

void MainRun(NestRun& run) { RunNesting(run); }
