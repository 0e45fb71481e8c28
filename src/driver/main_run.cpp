#include "driver/prepare.h"
#include "driver/process.h"

void MainRun() { RunNesting(); }
