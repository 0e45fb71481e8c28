#include "driver/run_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/process.h"
#include "driver/run_params.h"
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

bool SetUpRunFromLine(NestRun& run, const std::string& command_line) {
  const ScannedLine scanned = ScanCommandLine(command_line);
  if (scanned.LongPathField != 0) {
    platform::ReportLine(std::string("the ") + kFieldNames[scanned.LongPathField] +
                         " path of the command line is 260 characters or longer; paths must be "
                         "shorter: nothing is nested");
    return false;
  }
  // Not a positive finite spacing (also an empty line): nothing is read or written. An empty
  // line is the host asking for nothing and stays silent.
  if (!(scanned.params.Spacing > 0.0) || !std::isfinite(scanned.params.Spacing)) {
    if (command_line.find_first_not_of(" \t\r\n") != std::string::npos) {
      const int read = scanned.params.FieldsRead;
      platform::ReportLine(
          read < 7 ? std::string("the command line ends before the spacing, or its field ") +
                         kFieldNames[read + 1] + " is not what it should be: nothing is nested"
                   : "the spacing must be a number above 0: nothing is nested");
    }
    return false;
  }

  run.Params = scanned.params;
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
  return true;
}
