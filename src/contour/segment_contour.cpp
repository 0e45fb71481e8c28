/*
 * Works on contours held as segment records, each with an absolute start point and a delta for its
 * end and, for an arc, its centre. Segments is the main list in cutting order; SortedCopy holds
 * independent copies without separators, ordered by left edge, and must be rebuilt after an edit
 * that touches Segments alone. The bounds are likewise stored results, true only until the next
 * edit that does not carry them along. Separators share the record layout, so the geometry loops
 * test the type before they trust the other fields.
 */
#include "contour/segment_contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/tolerances.h"

namespace {

// Lines up to this chord do not decide the axis correction.
constexpr double kShortestAlignLine = 10.0;
// A line within one degree of an axis decides the axis correction.
constexpr double kOneDegree = 0.017453292519943295;

// atan2 gives angles from -pi to pi, so a negative one is moved up by a full turn: the vector (0,
// -1) gives -pi/2, returned as 3*pi/2.
double AngleInTurn(double y, double x) noexcept {
  const double a = std::atan2(y, x);
  return a < 0.0 ? a + kTwoPi : a;
}

double Chord(const Segment& s) noexcept { return std::sqrt(s.w.dx * s.w.dx + s.w.dy * s.w.dy); }

}  // namespace

// ---- Angles and small helpers ----

double NormalizedAngle(double x, double y) noexcept { return DirectionOf(x, y); }

double DirectionAngle(double x, double y) noexcept { return AngleInTurn(y, x); }

double SafeRatio(double a, double b) noexcept {
  if (b == 0.0) return a == 0.0 ? 0.0 : kSeparatorType;
  return a / b;
}

void ElementDelta::ArcExtents(double& minX, double& minY, double& maxX,
                              double& maxY) const noexcept {
  ArcExtentOffsets(dx, dy, cx, cy, dx - cx, dy - cy, type, minX, minY, maxX, maxY);
}

// Snaps the radius vectors to both arc ends as well as the centre, so that rounding noise in a
// component does not decide on which side of an axis an end lies.
void ElementDelta::ArcExtentsSnapped(double& minX, double& minY, double& maxX,
                                     double& maxY) const noexcept {
  ArcExtentOffsets(dx, dy, SnapTiny(cx), SnapTiny(cy), SnapTiny(dx - cx), SnapTiny(dy - cy), type,
                   minX, minY, maxX, maxY);
}

// ---- Segment ----

Segment::Segment(double x0, double y0, const ElementDelta& delta, std::int32_t kor0,
                 std::int32_t typ0) noexcept
    : x(x0), y(y0), kor(kor0), typ(typ0) {
  // Snapping here lets later tests compare with exactly 0, as the full-circle test of
  // StartCirclesAtTop does. The start point and the type are stored unchanged.
  w.dx = SnapTiny(delta.dx);
  w.dy = SnapTiny(delta.dy);
  w.cx = SnapTiny(delta.cx);
  w.cy = SnapTiny(delta.cy);
  w.type = delta.type;
}

void Segment::MakeSeparator() noexcept {
  *this = Segment{};
  w.type = kSeparatorType;
}

void Segment::MakeNamedSeparator(const char* text) noexcept {
  MakeSeparator();
  w.dx = kSeparatorType;
  // The zeroed buffer supplies the terminator and clears the rest of the field. The copy stops
  // after 23 characters, and a null text leaves the name empty.
  char name[kSegmentNameBytes] = {};
  std::size_t n = 0;
  while (text != nullptr && n + 1 < kSegmentNameBytes && text[n] != '\0') {
    name[n] = text[n];
    ++n;
  }
  // The name lies over dy, cx and cy (bytes 24 to 47), so it must not be read as numbers; dx
  // before it and type after it keep the two 1e30 marks.
  std::memcpy(reinterpret_cast<unsigned char*>(this) + kSegmentNameOffset, name, sizeof name);
}

std::string Segment::SeparatorName() const {
  if (!IsNamedSeparator()) return std::string();
  char name[kSegmentNameBytes];
  std::memcpy(name, reinterpret_cast<const unsigned char*>(this) + kSegmentNameOffset, sizeof name);
  // The scan is bounded, so a field without a zero byte yields its first 23 characters instead of
  // running past the buffer.
  std::size_t n = 0;
  while (n + 1 < kSegmentNameBytes && name[n] != '\0') ++n;
  return std::string(name, n);
}

void Segment::SetXExtent() noexcept {
  if (IsSeparator()) return;
  x1 = std::min(x, x + w.dx);
  x2 = std::max(x, x + w.dx);
  if (IsArc()) {
    // An arc can bulge beyond both its ends. ArcExtents gives offsets from the start, hence the
    // added x.
    double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;
    w.ArcExtents(lx, ly, hx, hy);
    x1 = std::min(x1, x + lx);
    x2 = std::max(x2, x + hx);
  }
}

bool Segment::SameGeometry(const Segment& a, const Segment& b) noexcept {
  if (std::abs(a.w.dx - b.w.dx) > kEqualTolerance || std::abs(a.w.dy - b.w.dy) > kEqualTolerance) {
    return false;
  }
  if (a.IsArc() && (std::abs(a.w.cx - b.w.cx) > kEqualTolerance ||
                    std::abs(a.w.cy - b.w.cy) > kEqualTolerance || a.w.type != b.w.type)) {
    return false;
  }
  return std::abs(a.x - b.x) <= kEqualTolerance && std::abs(a.y - b.y) <= kEqualTolerance;
}

double Segment::ArcRadius() const noexcept {
  return IsArc() ? std::sqrt(w.cx * w.cx + w.cy * w.cy) : 0.0;
}

double Segment::Length() const noexcept {
  if (IsLine()) return Chord(*this);
  if (IsArc()) {
    ElementDelta delta = w;
    // Sweep times radius: a quarter circle of radius 10 gives pi/2 * 10, about 15.7.
    return ArcSweepAngle(delta) * ArcRadius();
  }
  return 0.0;
}

bool CompareSegmentsByChord(const Segment& a, const Segment& b) noexcept {
  return Chord(a) > Chord(b);
}

// ---- SegmentContour ----

SegmentContour::SegmentContour() noexcept {
  LocalHeader::Init(Header);
  GlobalHeader::Init(SetHeader);
}

SegmentContour& SegmentContour::Assign(const SegmentContour& source) {
  if (this == &source) return *this;
  Segments = source.Segments;
  SortedCopy = source.SortedCopy;
  xmin = source.xmin;
  ymin = source.ymin;
  xmax = source.xmax;
  ymax = source.ymax;
  Drawn = source.Drawn;
  Header = source.Header;
  SetHeader = source.SetHeader;
  return *this;
}

void SegmentContour::Clear() noexcept {
  Segments.clear();
  SortedCopy.clear();
  Drawn = 0;
}

void SegmentContour::AddSeparator() {
  Segment s;
  s.MakeSeparator();
  Segments.push_back(s);
}

void SegmentContour::ComputeBounds() noexcept {
  // The box starts inside out, so the first point added sets all four sides.
  xmin = ymin = kSeparatorType;
  xmax = ymax = -kSeparatorType;
  auto add = [this](double px, double py) {
    if (px < xmin) xmin = px;
    if (px > xmax) xmax = px;
    if (py < ymin) ymin = py;
    if (py > ymax) ymax = py;
  };
  for (const Segment& s : Segments) {
    // Separators, point marks and positioning moves all have types above 1 and do not widen the
    // box.
    if (s.w.type > 1.0) continue;
    if (s.IsArc()) {
      double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;
      s.w.ArcExtents(lx, ly, hx, hy);
      add(s.x + lx, s.y + ly);
      add(s.x + hx, s.y + hy);
    }
    add(s.x, s.y);
    add(s.x + s.w.dx, s.y + s.w.dy);
  }
}

void SegmentContour::Translate(double dx, double dy) noexcept {
  // SortedCopy holds copies, not references, so both lists must move together. An equal shift of
  // every x1 keeps its order.
  for (std::vector<Segment>* records : {&Segments, &SortedCopy}) {
    for (Segment& s : *records) {
      if (s.IsSeparator()) continue;
      s.x += dx;
      s.y += dy;
      s.x1 += dx;
      s.x2 += dx;
    }
  }
  xmin += dx;
  xmax += dx;
  ymin += dy;
  ymax += dy;
}

double SegmentContour::TranslateAll(double dx, double dy) noexcept {
  for (std::vector<Segment>* records : {&Segments, &SortedCopy}) {
    for (Segment& s : *records) {
      s.x += dx;
      s.y += dy;
    }
  }
  xmin += dx;
  xmax += dx;
  ymin += dy;
  ymax += dy;
  return xmin;
}

void SegmentContour::RebuildSortedCopy() {
  SortedCopy.clear();
  SortedCopy.reserve(Segments.size());
  for (const Segment& s : Segments) {
    if (s.IsSeparator()) continue;
    SortedCopy.push_back(s);
    // The extent is set on the copy alone, and before the sort, which orders by x1.
    SortedCopy.back().SetXExtent();
  }
  // A stable order keeps ties the same on every compiler.
  std::stable_sort(SortedCopy.begin(), SortedCopy.end(), CompareSegmentsByX1);
}

double SegmentContour::AutoAlignAngle() {
  // With the longest chord first, the first line that passes the tests below is the longest one
  // that does. An unnamed separator has chord 0 and sinks to the end, so the contours are no
  // longer intact afterwards.
  std::stable_sort(Segments.begin(), Segments.end(), CompareSegmentsByChord);
  for (const Segment& s : Segments) {
    if (s.w.type != 0.0 || !(Chord(s) > kShortestAlignLine)) continue;
    const double phi = DirectionOf(s.w.dx, s.w.dy);
    const double a = std::fmod(phi, kPi / 2.0);
    if (a < kOneDegree || kPi / 2.0 - a < kOneDegree) return -a;
  }
  return 0.0;
}

bool SegmentContour::IsAxisRectangle() const noexcept {
  const std::size_t n = Segments.size();
  if (!(n == 4 || (n == 5 && Segments[4].IsSeparator()))) return false;
  auto axis_line = [](const Segment& s) {
    return s.w.type == 0.0 && (s.w.dx == 0.0 || s.w.dy == 0.0);
  };
  auto opposite = [&](const Segment& a, const Segment& b) {
    // Opposite sides run in opposite directions when the outline is followed round, so their
    // deltas cancel: (40, 0) against (-40, 0).
    return axis_line(a) && axis_line(b) && std::abs(a.w.dx + b.w.dx) <= kEqualTolerance &&
           std::abs(a.w.dy + b.w.dy) <= kEqualTolerance;
  };
  return opposite(Segments[0], Segments[2]) && opposite(Segments[1], Segments[3]);
}

void SegmentContour::StartCirclesAtTop() noexcept {
  for (Segment& s : Segments) {
    // A full circle is known by a delta of exactly 0; an arc that misses its start by even a
    // little is left alone.
    if (std::abs(std::trunc(s.w.type)) != 1.0 || s.w.dx != 0.0 || s.w.dy != 0.0) continue;
    const double r = s.IsArc() ? std::sqrt(s.w.cx * s.w.cx + s.w.cy * s.w.cy) : 0.0;
    // The start moves to the centre, then up by the radius, and the centre offset points straight
    // down. A start (10, 0) with centre offset (-10, 0) becomes start (0, 10) with offset (0,
    // -10). The circle and its direction stay the same; SortedCopy is not touched.
    s.x += s.w.cx;
    s.y += s.w.cy + r;
    s.w.cx = 0.0;
    s.w.cy = -r;
  }
}
