#include "driver/occupied_area.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "contour/cut_code.h"
#include "contour/drawing_headers.h"
#include "files/drawing_set_file.h"
#include "files/text_utils.h"
#include "geometry/compaction.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

// The element list takes a value above this for no geometry (it reads it as 0): a clamp that
// reaches past it would be kept free as another shape than the one it is.
constexpr double kLargestCoordinate = 1e30;
// A plan carries its drawings' box areas and cut lengths, and their sums, in float fields: a
// clamp whose area or cut length would pass the largest float when a plan lists as many such
// drawings as it can cannot be measured.
constexpr double kLargestMeasure = static_cast<double>(FLT_MAX) / kMostDrawingsPerEntry;
constexpr double kTwoPi = 6.283185307179586;
// A stored area larger than the clamp's box by more than this share (and one square unit) is
// not the clamp's.
constexpr double kStoredAreaSlack = 1e-3;

// The box and the cut length of a clamp's stream, and what keeps them from being known.
struct ClampMeasure {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double length = 0.0;  // the lines, and the arcs taken as their whole circles
  bool any = false;
  std::string fault;  // empty when the clamp's extent is known
};

std::string Number(double v) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Point(double x, double y) { return "(" + Number(x) + ", " + Number(y) + ")"; }

std::string Beyond() {
  return "past the coordinates the geometry carries (up to " + Number(kLargestCoordinate) + ")";
}

bool Within(double v) { return std::fabs(v) <= kLargestCoordinate; }

void Widen(ClampMeasure& m, double x0, double y0, double x1, double y1) {
  if (!m.any) {
    m.x0 = x0;
    m.y0 = y0;
    m.x1 = x1;
    m.y1 = y1;
    m.any = true;
    return;
  }
  m.x0 = std::min(m.x0, x0);
  m.y0 = std::min(m.y0, y0);
  m.x1 = std::max(m.x1, x1);
  m.y1 = std::max(m.y1, y1);
}

// Walks the stream once: every record must be whole and hold finite numbers, and every point it
// reaches (an arc with its whole circle) must lie within the coordinates the geometry carries;
// the box and the cut length must then fit the plan's measures.
ClampMeasure MeasureClamp(std::span<const std::uint8_t> stream) {
  ClampMeasure m;
  cutcode::Reader reader(stream);
  cutcode::Record rec;
  double x = 0.0;
  double y = 0.0;
  while (reader.Next(rec)) {
    for (int i = 0; i < rec.count; ++i) {
      if (!std::isfinite(rec.operand[i])) {
        m.fault = "has a point that is not a finite number (a record at byte " +
                  std::to_string(rec.offset) + " of its stream)";
        return m;
      }
    }
    if (!rec.IsLine() && !rec.IsArc()) continue;
    const double ex = x + rec.dx();
    const double ey = y + rec.dy();
    if (rec.IsArc()) {
      const double mx = x + rec.cx();
      const double my = y + rec.cy();
      const double r = std::hypot(rec.cx(), rec.cy());
      if (!Within(mx - r) || !Within(mx + r) || !Within(my - r) || !Within(my + r)) {
        m.fault = "has an arc round " + Point(mx, my) + " of radius " + Number(r) +
                  " that reaches " + Beyond();
        return m;
      }
      Widen(m, mx - r, my - r, mx + r, my + r);
      m.length += kTwoPi * r;
    } else {
      m.length += std::hypot(rec.dx(), rec.dy());
    }
    if (!Within(ex) || !Within(ey)) {
      m.fault = "reaches " + Point(ex, ey) + ", " + Beyond();
      return m;
    }
    Widen(m, std::min(x, ex), std::min(y, ey), std::max(x, ex), std::max(y, ey));
    x = ex;
    y = ey;
  }
  if (reader.Truncated()) {
    m.fault = "is cut short inside a record at byte " + std::to_string(reader.Position()) +
              " of its stream";
    return m;
  }
  const double area = (m.x1 - m.x0) * (m.y1 - m.y0);
  if (!(area <= kLargestMeasure) || !(m.length <= kLargestMeasure)) {
    m.fault = "is too large for the measures of a plan (box " + Point(m.x0, m.y0) + " to " +
              Point(m.x1, m.y1) + ")";
  }
  return m;
}

std::string Named(const std::string& path, unsigned number, const Vykres& d) {
  return "drawing " + std::to_string(number) + " \"" + FieldText(d.Header.Jmeno) +
         "\" of the occupied-area file \"" + path + "\"";
}

constexpr const char* kNothingNested = ": nothing is nested and the result file is left as it is";

bool Refuse(NestRun& run, const std::string& line) {
  platform::ReportLine(line + kNothingNested);
  run.Occupied.Reset();
  return false;
}

bool NoFiniteMeasure(float v, double most) {
  return !std::isfinite(v) || static_cast<double>(v) > most;
}

// The header fields a plan takes from the occupied-area file: a value that is no finite number,
// or an area the clamp cannot have, is taken as not given, so the plan measures or defaults it.
void ClearUnusableFields(NestRun& run, const std::vector<ClampMeasure>& measures) {
  GlobalHeader& h = run.Occupied.Header;
  if (!std::isfinite(h.TabX) || !std::isfinite(h.TabY)) h.TabX = h.TabY = 0.0f;
  auto m = measures.cbegin();
  for (Vykres& d : run.Occupied.Drawings) {
    const double box = (m->x1 - m->x0) * (m->y1 - m->y0);
    const double most = box * (1.0 + kStoredAreaSlack) + 1.0;
    if (NoFiniteMeasure(d.Header.HruVaha, most) || NoFiniteMeasure(d.Header.CisVaha, most)) {
      d.Header.HruVaha = 0.0f;
      d.Header.CisVaha = 0.0f;
    }
    ++m;
  }
}

}  // namespace

bool LoadOccupiedArea(NestRun& run) {
  run.Occupied.Reset();
  if (run.Params.UseOccupied != 1) return true;
  const std::string path = run.Params.OccupiedPath.data();
  const std::string file_named = "the occupied-area file \"" + path + "\"";
  constexpr const char* kWithout = ": the sheets are nested without an occupied area";
  // A file that is not there, or holds no byte at all, names no clamp: the sheets are nested
  // without an occupied area, as when none is given.
  platform::File probe;
  const bool exists = platform::PathExists(path);
  if (!exists) {
    platform::ReportLine(file_named + " cannot be read (it does not exist)" + kWithout);
    return true;
  }
  if (probe.OpenRead(path) && probe.Size() == 0) {
    platform::ReportLine(file_named + " holds no clamp (it is empty)" + kWithout);
    return true;
  }
  LoadLoss loss;
  LoadOptions options;
  options.past_count = true;
  options.most_drawings = kMostDrawingsPerEntry;
  if (!LoadFile(run.Occupied, path, {}, &loss, options)) {
    platform::File file;
    const std::string why =
        file.OpenRead(path) ? "it is shorter than the header of a drawing-set file"
                            : "it cannot be opened: " + platform::SystemErrorText(file.LastError());
    return Refuse(
        run, file_named + " cannot be read (" + why + "), so none of its clamps can be kept free");
  }
  if (loss.too_many) {
    return Refuse(run, file_named + " holds more than the " +
                           std::to_string(kMostDrawingsPerEntry) +
                           " drawings a plan can list, so no plan can hold its clamps");
  }
  if (loss.lost) {
    return Refuse(run, file_named + " cannot be read whole: " + loss.why +
                           ", so the clamp of drawing " + std::to_string(loss.at) +
                           " cannot be kept free");
  }
  if (run.Occupied.Drawings.empty()) {
    platform::ReportLine(file_named + " holds no clamp (its header lists no drawing and none " +
                         "follows)" + kWithout);
    return true;
  }
  // The extent of every clamp must be known for sure: one read whole whose points are all finite
  // numbers that the geometry and the plan's measures carry.
  std::vector<ClampMeasure> measures;
  measures.reserve(run.Occupied.Drawings.size());
  unsigned number = 0;
  for (const Vykres& d : run.Occupied.Drawings) {
    ++number;
    measures.push_back(MeasureClamp(cutcode::StreamBytes(d)));
    if (!measures.back().fault.empty()) {
      return Refuse(run, Named(path, number, d) + " " + measures.back().fault +
                             ", so its clamp cannot be kept free");
    }
  }
  if (loss.whole > loss.promised) {
    platform::ReportLine(file_named + " lists " + std::to_string(loss.promised) +
                         (loss.promised == 1 ? " drawing" : " drawings") +
                         " in its header, but holds " + std::to_string(loss.whole) +
                         ": every one is kept free");
  }
  ClearUnusableFields(run, measures);
  run.Occupied.RefreshCount();
  run.Occupied.UpdateDrawingBounds();
  for (Vykres& d : run.Occupied.Drawings) d.Tag = kOccupiedAreaTag;
  return true;
}
