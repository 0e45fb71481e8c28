#include <cmath>
#include <string>

#include "driver/process.h"
#include "platform/clock.h"

int WinMain(void* /*instance*/, void* /*previous*/, const char* command_line, int /*show*/) {
  const ScannedLine scanned = ScanCommandLine(command_line != nullptr ? command_line : "");
  // Not a positive finite spacing (also an empty line): nothing is read or written.
  if (!(scanned.params.Spacing > 0.0) || !std::isfinite(scanned.params.Spacing)) return 0;

  Params = scanned.params;
  LookAheadDepth = scanned.LookAheadDepth;
  KeptPositions = scanned.KeptPositions;
  // The edge distance keeps parts inside the sheet: a negative or undefined one would let the
  // compaction and the array fill put them past its border, so it is taken as 0.
  if (!(Params.EdgeDistance >= 0.0)) Params.EdgeDistance = 0.0;
  RasterMemoryBudget = kRasterMemoryBudgetBytes;

  const std::int64_t frequency = platform::PerformanceFrequency();
  const std::int64_t begin = platform::PerformanceCounter();
  MainRun();
  const std::int64_t end = platform::PerformanceCounter();
  const double seconds = static_cast<double>(end - begin) / static_cast<double>(frequency);
  if (!(seconds >= 0.0)) return 0;
  return seconds >= 2147483647.0 ? 2147483647 : static_cast<int>(seconds);
}
