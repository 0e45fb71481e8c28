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

// Fields by their number on the line.
constexpr int kHostField = 1;
constexpr int kSpacingField = 7;
constexpr int kEdgeField = 8;
constexpr int kLastField = 13;
// A token is shown up to this many characters in a line about it.
constexpr std::size_t kMostTokenShown = 40;

std::string Shown(const std::string& token) {
  return token.size() <= kMostTokenShown ? token : token.substr(0, kMostTokenShown) + "...";
}

// The value a field keeps when the scan ends before it, as the run takes it.
std::string StartValue(int field) {
  switch (field) {
    case 11:
      return std::to_string(kDefaultLookAheadDepth);
    case 12:
      return std::to_string(kDefaultKeptPositions);
    case kLastField:
      return std::to_string(static_cast<int>(kDefaultRotationStep));
    default:
      return "0";
  }
}

// The line for a number field the scan read otherwise than written.
std::string RemarkLine(const FieldRemark& r) {
  std::string line =
      std::string("the command line field ") + kFieldNames[r.field] + " \"" + Shown(r.text) + "\" ";
  if (r.not_a_number) {
    line += r.field == kHostField                               ? "is not a hexadecimal number"
            : r.field == kSpacingField || r.field == kEdgeField ? "is not a number"
                                                                : "is not a whole number";
    if (r.field < kSpacingField) {
      return line + ": the scan ends there, before the spacing: nothing is nested";
    }
    if (r.field == kSpacingField) return line + ": nothing is nested";
    line += ": the scan ends there";
    if (r.field == kLastField) return line + ", and STEP takes its start value " + r.value;
    line += ", and the fields from it on take their start values (";
    for (int field = r.field; field <= kLastField; ++field) {
      if (field != r.field) line += ", ";
      line +=
          std::string(kFieldNames[field]) + " " + (field == r.field ? r.value : StartValue(field));
    }
    return line + ")";
  }
  std::string what;
  if (r.hexadecimal) what = "is a hexadecimal number";
  if (r.out_of_range) {
    what += what.empty() ? "is beyond what the field holds" : " beyond what the field holds";
  }
  line += what.empty() ? "is read as " + r.value : what + ": " + r.value + " is read";
  if (r.stops_inside) {
    line += "; the number ends before \"" + Shown(r.text.substr(r.used)) + "\", which " +
            (r.field == kLastField
                 ? std::string("is not read")
                 : "is read as the next field (" + std::string(kFieldNames[r.field + 1]) + ")");
  }
  return line;
}

}  // namespace

bool SetUpRunFromLine(NestRun& run, const std::string& command_line) {
  const ScannedLine scanned = ScanCommandLine(command_line);
  // What the scan made of each field goes first: a later refusal may follow from it.
  for (const FieldRemark& remark : scanned.Remarks) platform::ReportLine(RemarkLine(remark));
  if (scanned.LongPathField != 0) {
    platform::ReportLine(std::string("the ") + kFieldNames[scanned.LongPathField] +
                         " path of the command line is 260 characters or longer; paths must be "
                         "shorter: nothing is nested");
    return false;
  }
  // Not a positive finite spacing (also an empty line): nothing is read or written. An empty
  // line is the host asking for nothing and stays silent.
  const double spacing = scanned.params.Spacing;
  if (!(spacing > 0.0) || !std::isfinite(spacing)) {
    const int read = scanned.params.FieldsRead;
    // A field before it that holds no number has said that nothing is nested.
    const bool said = !scanned.Remarks.empty() && scanned.Remarks.back().not_a_number &&
                      scanned.Remarks.back().field <= kSpacingField;
    if (command_line.find_first_not_of(" \t\r\n") != std::string::npos && !said) {
      char text[32];
      (void)std::snprintf(text, sizeof text, "%g", spacing);
      platform::ReportLine(read < kSpacingField
                               ? std::string("the command line ends before the spacing, at its "
                                             "field ") +
                                     kFieldNames[read + 1] + ": nothing is nested"
                               : std::string("the spacing (SPACING) ") + text +
                                     " is not a finite number above 0: nothing is nested");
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
  } else if (std::isinf(run.Params.EdgeDistance)) {
    // Kept as read: it is an edge farther in than any sheet reaches.
    platform::ReportLine(
        "the edge distance (EDGE) inf is not a finite number: it is kept, so no compaction "
        "moves a part toward an edge and the array fill lays no block of copies");
  }
  run.RasterMemoryBudget = RasterBudgetForThisMachine();
  return true;
}
