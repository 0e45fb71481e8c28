#include "driver/occupied_area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "files/drawing_set_file.h"
#include "files/text_utils.h"
#include "geometry/compaction.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

void Widen(StreamBox& box, bool& any, double x0, double y0, double x1, double y1) {
  if (!any) {
    box.x0 = x0;
    box.y0 = y0;
    box.x1 = x1;
    box.y1 = y1;
    any = true;
    return;
  }
  box.x0 = std::min(box.x0, x0);
  box.y0 = std::min(box.y0, y0);
  box.x1 = std::max(box.x1, x1);
  box.y1 = std::max(box.y1, y1);
}

bool Finite(const cutcode::Record& rec) {
  for (int i = 0; i < rec.count; ++i) {
    if (!std::isfinite(rec.operand[i])) return false;
  }
  return true;
}

std::string Coordinates(const StreamBox& b) {
  char text[160];
  (void)std::snprintf(text, sizeof text, "(%.2f, %.2f) to (%.2f, %.2f)", b.x0, b.y0, b.x1, b.y1);
  return text;
}

// A box side below this is widened to it about its middle: points read along one line must
// still give the raster a clamp to keep the spacing from.
constexpr double kLeastBoxSide = 1.0;

// The drawing as the box that stands for it: one closed rectangle round the points read, with
// the drawing's own header.
Vykres BoxDrawing(const Vykres& damaged, StreamBox b) {
  if (b.x1 - b.x0 < kLeastBoxSide) {
    const double mid = (b.x0 + b.x1) / 2;
    b.x0 = mid - kLeastBoxSide / 2;
    b.x1 = mid + kLeastBoxSide / 2;
  }
  if (b.y1 - b.y0 < kLeastBoxSide) {
    const double mid = (b.y0 + b.y1) / 2;
    b.y0 = mid - kLeastBoxSide / 2;
    b.y1 = mid + kLeastBoxSide / 2;
  }
  ElementList list;
  list.Header = damaged.Header;
  const double w = b.x1 - b.x0;
  const double h = b.y1 - b.y0;
  const ElementDelta sides[4] = {
      ElementDelta{w, 0.0, 0.0, 0.0, 0.0}, ElementDelta{0.0, h, 0.0, 0.0, 0.0},
      ElementDelta{-w, 0.0, 0.0, 0.0, 0.0}, ElementDelta{0.0, -h, 0.0, 0.0, 0.0}};
  double x = b.x0;
  double y = b.y0;
  for (const ElementDelta& side : sides) {
    list.AddElement(x, y, side, 1, 0);
    x += side.dx;
    y += side.dy;
  }
  list.AddSeparator();
  VykresSet set;
  if (!VykresSet::EncodeElements(set, list) || set.Drawings.empty()) return Vykres{};
  Vykres box = std::move(set.Drawings.front());
  box.Header.Kusu = 1;
  box.Header.HruVaha = static_cast<float>(w * h);
  box.Header.CisVaha = static_cast<float>(w * h);
  return box;
}

std::string Named(const std::string& path, unsigned number, const Vykres& d) {
  return "drawing " + std::to_string(number) + " \"" + FieldText(d.Header.Jmeno) +
         "\" of the occupied-area file \"" + path + "\"";
}

constexpr const char* kNothingNested = ": nothing is nested and the result file is left as it is";

}  // namespace

bool BoxOfReadablePoints(std::span<const std::uint8_t> stream, StreamBox& box) {
  box = StreamBox{};
  cutcode::Reader reader(stream);
  cutcode::Record rec;
  double x = 0.0;
  double y = 0.0;
  bool moving = false;
  bool any = false;
  while (reader.Next(rec)) {
    if (!Finite(rec)) {
      box.whole = false;
      return any;
    }
    if (rec.code == cutcode::kRapid) {
      moving = true;
    } else if (rec.code == cutcode::kRapidEnd) {
      moving = false;
    } else if (rec.IsLine()) {
      const double ex = x + rec.dx();
      const double ey = y + rec.dy();
      if (!moving)
        Widen(box, any, std::min(x, ex), std::min(y, ey), std::max(x, ex), std::max(y, ey));
      x = ex;
      y = ey;
    } else if (rec.IsArc()) {
      const double r = std::hypot(rec.cx(), rec.cy());
      const double mx = x + rec.cx();
      const double my = y + rec.cy();
      if (!moving) Widen(box, any, mx - r, my - r, mx + r, my + r);
      x += rec.dx();
      y += rec.dy();
    }
  }
  if (reader.Truncated()) box.whole = false;
  return any;
}

bool LoadOccupiedArea(NestRun& run) {
  run.Occupied.Reset();
  if (run.Params.UseOccupied != 1) return true;
  const std::string path = run.Params.OccupiedPath.data();
  // A file that is not there, or holds no byte at all, names no clamp: the sheets are nested
  // without an occupied area, as when none is given.
  platform::File probe;
  const bool exists = platform::PathExists(path);
  if (!exists || (probe.OpenRead(path) && probe.Size() == 0)) {
    platform::ReportLine("the occupied-area file \"" + path + "\" cannot be read (" +
                         (exists ? "it is empty" : "it does not exist") +
                         "): the sheets are nested without an occupied area");
    return true;
  }
  LoadLoss loss;
  if (!LoadFile(run.Occupied, path, {}, &loss)) {
    platform::File file;
    const std::string why =
        file.OpenRead(path) ? "it is shorter than the header of a drawing-set file"
                            : "it cannot be opened: " + platform::SystemErrorText(file.LastError());
    platform::ReportLine("the occupied-area file \"" + path + "\" cannot be read (" + why +
                         "), so none of its clamps can be kept free" + kNothingNested);
    run.Occupied.Reset();
    return false;
  }
  // A drawing that cannot be read whole stands as the box of what was read of it: the torch keeps
  // off every point known to be occupied. A drawing of which no point can be read cannot be kept
  // free anywhere.
  unsigned number = 0;
  for (auto it = run.Occupied.Drawings.begin(); it != run.Occupied.Drawings.end(); ++it) {
    ++number;
    StreamBox box;
    const bool any = BoxOfReadablePoints(cutcode::StreamBytes(*it), box);
    if (box.whole) continue;
    if (!any) {
      platform::ReportLine(Named(path, number, *it) +
                           " has no point that is a finite number, so its clamp cannot be kept "
                           "free" +
                           kNothingNested);
      run.Occupied.Reset();
      return false;
    }
    platform::ReportLine(Named(path, number, *it) +
                         " has a point that is not a finite number: the box of its points before "
                         "it, " +
                         Coordinates(box) + ", is kept free");
    *it = BoxDrawing(*it, box);
  }
  const unsigned lost = loss.promised - loss.whole - (loss.has_cut_short ? 1u : 0u);
  if (loss.has_cut_short) {
    StreamBox box;
    const unsigned at = loss.whole + 1;
    if (!BoxOfReadablePoints(cutcode::StreamBytes(loss.cut_short), box)) {
      platform::ReportLine(Named(path, at, loss.cut_short) +
                           " is cut short before its first point, so its clamp cannot be kept "
                           "free" +
                           kNothingNested);
      run.Occupied.Reset();
      return false;
    }
    platform::ReportLine(Named(path, at, loss.cut_short) +
                         " is cut short: the box of what was read of it, " + Coordinates(box) +
                         ", is kept free");
    run.Occupied.Drawings.push_back(BoxDrawing(loss.cut_short, box));
  }
  if (lost > 0) {
    platform::ReportLine(std::to_string(lost) + (lost == 1 ? " drawing" : " drawings") +
                         " of the occupied-area file \"" + path + "\" cannot be read at all, so " +
                         (lost == 1 ? "its clamp" : "their clamps") + " cannot be kept free" +
                         kNothingNested);
    run.Occupied.Reset();
    return false;
  }
  run.Occupied.RefreshCount();
  run.Occupied.UpdateDrawingBounds();
  for (Vykres& d : run.Occupied.Drawings) d.Tag = kOccupiedAreaTag;
  return true;
}
