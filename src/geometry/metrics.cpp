// Areas, cut length and closing gaps, read record by record as the sequential reader gives them.
#include "geometry/metrics.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "contour/cut_code.h"
#include "contour/element.h"
#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/overburn.h"
#include "platform/same_math.h"

namespace {

[[nodiscard]] bool IsLineOrArcCode(double type) noexcept {
  return type == cutcode::kLine || type == cutcode::kArcCcw || type == cutcode::kArcCw;
}

// Length of one line or arc record.
[[nodiscard]] double RecordLength(ElementDelta record) noexcept {
  if (record.type == cutcode::kLine) return VectorLength(record.dx, record.dy);
  return ArcSweepAngle(record) * VectorLength(record.cx, record.cy);
}

// The closing gap of a cut section: the length of its records' summed deltas, or, for a contour
// that runs past its start, the gap of the outline it closes.
[[nodiscard]] double SectionGap(const std::vector<ElementDelta>& records, double sx, double sy) {
  ClosedOutline outline;
  if (!FindOverburn(records, outline)) return VectorLength(sx, sy);
  double ox = outline.last.dx;
  double oy = outline.last.dy;
  for (std::size_t k = 0; k + 1 < outline.count; ++k) {
    ox += records[k].dx;
    oy += records[k].dy;
  }
  return VectorLength(ox, oy);
}

// Reads the closing gap of every cut section of one drawing and hands it to on_gap, which returns
// false to stop. A section that runs to the end of the stream without its cut-off code is ended
// there: an open last contour must not pass as closed. A cut-on code inside a section goes on
// with that section, as the decoder makes one contour of it. Returns false when on_gap stopped.
template <typename OnGap>
bool ForEachSectionGap(VykresSet& set, VykresSet::Iterator drawing, OnGap on_gap) {
  if (set.Drawings.empty() || drawing == set.End()) return true;
  bool inside = false;
  double sx = 0.0;
  double sy = 0.0;
  std::vector<ElementDelta> records;
  const bool walked = set.ForEachRecord(drawing, drawing, VykresSet::RecordReading::kRaw,
                                        [&](const ElementDelta& rec) {
                                          if (rec.type == cutcode::kCutOn) {
                                            inside = true;
                                          } else if (rec.type == cutcode::kCutOff) {
                                            if (inside && !on_gap(SectionGap(records, sx, sy)))
                                              return false;
                                            inside = false;
                                            sx = sy = 0.0;
                                            records.clear();
                                          } else if (inside && IsLineOrArcCode(rec.type)) {
                                            sx += rec.dx;
                                            sy += rec.dy;
                                            records.push_back(rec);
                                          }
                                          return true;
                                        });
  if (!walked) return false;
  if (inside) return on_gap(SectionGap(records, sx, sy));
  return true;
}

// The signed area of one cut section, built record by record: the circular segment of every arc
// and the fan of triangles from the section's start.
struct SectionArea {
  double area = 0.0;
  // The fan from the section's start: vector to the end of the last element and its length.
  double vx = 0.0;
  double vy = 0.0;
  double d = 0.0;

  void Add(const ElementDelta& rec) noexcept {
    area += ArcSegmentArea(rec);
    if (d == 0.0) {
      vx = rec.dx;
      vy = rec.dy;
      d = VectorLength(vx, vy);
      return;
    }
    const double h = VectorLength(rec.dx, rec.dy);
    const double wx = vx + rec.dx;
    const double wy = vy + rec.dy;
    const double o = VectorLength(wx, wy);
    double l = DirectionOf(vx, vy);
    double m = (wx == 0.0 && wy == 0.0) ? 0.0 : DirectionOf(wx, wy);
    if (l > kPi) {
      l -= kPi;
      m += kPi;
      if (m > kTwoPi) m -= kTwoPi;
    }
    const double turn = m - l;
    const double s = (turn > 0.0 && turn < kPi) ? 1.0 : -1.0;
    area += s * TriangleArea(h, d, o);
    vx = wx;
    vy = wy;
    d = o;
  }
};

// The area of a section that runs past its start is the area of the outline it closes: the
// overburn adds its segments and fan triangles over ground the outline already holds.
void MeasureClosedOutline(const std::vector<ElementDelta>& records, SectionArea& section) {
  ClosedOutline outline;
  if (!FindOverburn(records, outline)) return;
  SectionArea closed;
  for (std::size_t k = 0; k + 1 < outline.count; ++k) closed.Add(records[k]);
  closed.Add(outline.last);
  section = closed;
}

}  // namespace

double TriangleArea(double a, double b, double c) noexcept {
  const double s = (a + b + c) / 2.0;
  const double product = (s - a) * s * (s - b) * (s - c);
  return product > 0.0 ? std::sqrt(product) : 0.0;
}

double ArcSegmentArea(const ElementDelta& arc) noexcept {
  if (arc.type != 1.0 && arc.type != -1.0) return 0.0;
  ElementDelta copy = arc;
  const double f = ArcSweepAngle(copy);
  const double r = VectorLength(arc.cx, arc.cy);
  double q = f / kPi - 1.0;
  if (std::fabs(q) < kSnapTolerance) q = 0.0;
  const double t = q >= 0.0 ? 1.0 : -1.0;
  const double m = f > kPi ? (f - kPi) / 2.0 : f / 2.0;
  return (platform::Sin(m) * platform::Cos(m) * r * r * t + r * r * f / 2.0) * arc.type;
}

double ContourAreas(VykresSet& set, double& gross, double& net) {
  gross = net = 0.0;
  if (set.Drawings.empty()) return 0.0;
  const VykresSet::Iterator last = std::prev(set.Drawings.end());
  SectionArea section;  // the current section
  double holes = 0.0;   // absolute areas of the sections before it
  bool inside = false;
  std::vector<ElementDelta> records;  // the current section's lines and arcs
  // One record into the sums; the walk always goes on.
  auto add = [&](const ElementDelta& rec) {
    if (rec.type == cutcode::kCutOn) {
      if (inside) MeasureClosedOutline(records, section);
      holes += std::fabs(section.area);
      inside = true;
      section = SectionArea{};
      records.clear();
      return true;
    }
    if (rec.type == cutcode::kCutOff) {
      if (inside) MeasureClosedOutline(records, section);
      inside = false;
      return true;
    }
    if (!inside || !IsLineOrArcCode(rec.type)) return true;
    section.Add(rec);
    records.push_back(rec);
    return true;
  };
  (void)set.ForEachRecord(set.Drawings.begin(), last, VykresSet::RecordReading::kRaw, add);
  if (inside) MeasureClosedOutline(records, section);
  gross = std::fabs(section.area);
  net = gross - holes;
  return net;
}

double ComputeCutLength(VykresSet& set, VykresSet::Iterator first, VykresSet::Iterator last,
                        double& other_length, std::int32_t& pierces) noexcept {
  other_length = 0.0;
  pierces = 0;
  if (set.Drawings.empty() || first == set.Drawings.end()) return 0.0;
  if (last == set.Drawings.end()) last = std::prev(set.Drawings.end());
  double cut = 0.0;
  bool inside = false;
  (void)set.ForEachRecord(first, last, VykresSet::RecordReading::kRaw,
                          [&](const ElementDelta& rec) {
                            if (rec.type == cutcode::kCutOn) {
                              ++pierces;
                              inside = true;
                            } else if (rec.type == cutcode::kCutOff) {
                              inside = false;
                            } else if (IsLineOrArcCode(rec.type)) {
                              (inside ? cut : other_length) += RecordLength(rec);
                            }
                            return true;
                          });
  return cut;
}

double MaxClosingGap(VykresSet& set, VykresSet::Iterator drawing) {
  double largest = 0.0;
  (void)ForEachSectionGap(set, drawing, [&largest](double gap) {
    if (gap > largest) {
      largest = gap;
      if (gap > kClosedDrawingTolerance) return false;
    }
    return true;
  });
  return largest;
}

bool IsDrawingClosed(VykresSet& set, VykresSet::Iterator drawing) {
  return ForEachSectionGap(set, drawing,
                           [](double gap) { return !(gap > kClosedDrawingTolerance); });
}

bool HasClosedSection(VykresSet& set, VykresSet::Iterator drawing) {
  return !ForEachSectionGap(set, drawing,
                            [](double gap) { return !(gap < kClosedSectionTolerance); });
}

bool HasNearlyClosedSection(VykresSet& set, VykresSet::Iterator drawing) {
  return !ForEachSectionGap(set, drawing,
                            [](double gap) { return !(gap < kNearlyClosedSectionTolerance); });
}
