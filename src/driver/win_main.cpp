#include <cmath>
#include <string>

#include "driver/entry.h"
#include "driver/process.h"
#include "platform/clock.h"
#include "platform/message_box.h"

#if !defined(_WIN32)
int WinMain(void* instance, void* previous, const char* command_line, int show) {
  return EngineEntry(instance, previous, command_line, show);
}
#endif

int EngineEntry(void* /*instance*/, void* /*previous*/, const char* command_line, int /*show*/) {
  const ScannedLine scanned = ScanCommandLine(command_line != nullptr ? command_line : "");
  // Not a positive finite spacing (also an empty line): nothing is read or written.
  if (!(scanned.params.Spacing > 0.0) || !std::isfinite(scanned.params.Spacing)) return 0;

  Params = scanned.params;
  // A host that passes a window of its own lets the boxes be shown there; otherwise they go to
  // stderr and answer their default, so the run never waits for a person.
  platform::SetMessageBoxOwner(Params.HostPointer);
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
