#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/entry.h"
#include "driver/process.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace {

constexpr const char* kFieldNames[] = {"",        "HOST",   "SHEETS",  "PARTS", "OCCUPIED",
                                       "RESULT",  "USEOCC", "SPACING", "EDGE",  "IGNORED",
                                       "PERPART", "DEPTH",  "KEPT",    "STEP"};

// A search setting outside its range is taken as the nearest allowed value, with a line saying so.
std::int32_t Clamped(const char* what, std::int32_t value, std::int32_t lowest,
                     std::int32_t highest) {
  const std::int32_t taken = std::clamp(value, lowest, highest);
  if (taken != value) {
    platform::ReportLine(std::string(what) + " " + std::to_string(value) +
                         " is outside the range " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + "; " + std::to_string(taken) +
                         " is used instead");
  }
  return taken;
}

}  // namespace

#if !defined(_WIN32)
int WinMain(void* instance, void* previous, const char* command_line, int show) {
  return EngineEntry(instance, previous, command_line, show);
}
#endif

int EngineEntry(void* /*instance*/, void* /*previous*/, const char* command_line, int /*show*/) {
  const ScannedLine scanned = ScanCommandLine(command_line != nullptr ? command_line : "");
  if (scanned.LongPathField != 0) {
    platform::ReportLine(std::string("the ") + kFieldNames[scanned.LongPathField] +
                         " path of the command line is 260 characters or longer; paths must be "
                         "shorter: nothing is nested");
    return 0;
  }
  // Not a positive finite spacing (also an empty line): nothing is read or written. An empty
  // line is the host asking for nothing and stays silent.
  if (!(scanned.params.Spacing > 0.0) || !std::isfinite(scanned.params.Spacing)) {
    const std::string line = command_line != nullptr ? command_line : "";
    if (line.find_first_not_of(" \t\r\n") != std::string::npos) {
      const int read = scanned.params.FieldsRead;
      platform::ReportLine(
          read < 7 ? std::string("the command line ends before the spacing, or its field ") +
                         kFieldNames[read + 1] + " is not what it should be: nothing is nested"
                   : "the spacing must be a number above 0: nothing is nested");
    }
    return 0;
  }

  // The one run of the process: everything it shares lives here and goes with it.
  NestRun run;
  run.Params = scanned.params;
  // A host that passes a window of its own lets the boxes be shown there; otherwise they go to
  // stderr and answer their default, so the run never waits for a person.
  platform::SetMessageBoxOwner(run.Params.HostPointer);
  // Depth 0 chooses the rectangle-fit mode; only a deeper look-ahead than the search can finish
  // is cut back.
  run.LookAheadDepth = scanned.LookAheadDepth;
  if (run.LookAheadDepth > kMaxLookAheadDepth) {
    platform::ReportLine("the look-ahead depth (DEPTH) " + std::to_string(run.LookAheadDepth) +
                         " is deeper than the search can finish; " +
                         std::to_string(kMaxLookAheadDepth) + " is used instead");
    run.LookAheadDepth = kMaxLookAheadDepth;
  }
  if (run.LookAheadDepth < 0) {
    platform::ReportLine("the look-ahead depth (DEPTH) " + std::to_string(run.LookAheadDepth) +
                         " is below 0: the raster mode runs and the search looks no part ahead");
  }
  if (run.Params.UseOccupied != 0 && run.Params.UseOccupied != 1) {
    platform::ReportLine("USEOCC " + std::to_string(run.Params.UseOccupied) +
                         " is neither 0 nor 1: the occupied area is not used");
  }
  run.KeptPositions = Clamped("the number of kept positions (KEPT)", scanned.KeptPositions,
                              kMinKeptPositions, kMaxKeptPositions);
  // The edge distance keeps parts inside the sheet: a negative or undefined one would let the
  // compaction and the array fill put them past its border, so it is taken as 0.
  if (!(run.Params.EdgeDistance >= 0.0)) {
    char edge[32];
    (void)std::snprintf(edge, sizeof edge, "%g", run.Params.EdgeDistance);
    platform::ReportLine(std::string("the edge distance (EDGE) ") + edge +
                         " is below 0 or not a number; 0 is used instead");
    run.Params.EdgeDistance = 0.0;
  }
  run.RasterMemoryBudget = RasterBudgetForThisMachine();

  const std::int64_t frequency = platform::PerformanceFrequency();
  const std::int64_t begin = platform::PerformanceCounter();
  MainRun(run);
  const std::int64_t end = platform::PerformanceCounter();
  const double seconds = static_cast<double>(end - begin) / static_cast<double>(frequency);
  if (!(seconds >= 0.0)) return 0;
  return seconds >= 2147483647.0 ? 2147483647 : static_cast<int>(seconds);
}
