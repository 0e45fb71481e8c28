// Crossing tests between segment contours and the cutting path of a grid block.
#include "raster/patterns.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/segment_grid.h"
#include "geometry/offset.h"
#include "geometry/simplify.h"
#include "platform/same_math.h"

// ---- Records and lists ----

Segment FromDelta(double x0, double y0, const ElementDelta& delta) noexcept {
  Segment s;
  s.x = x0;
  s.y = y0;
  s.w = delta;
  return s;
}

void ToSegmentContour(const ElementList& list, SegmentContour& contour) {
  contour.Segments.clear();
  contour.SortedCopy.clear();
  contour.Segments.reserve(list.Elements.size());
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) {
      Segment s;
      s.MakeSeparator();
      contour.Segments.push_back(s);
    } else {
      contour.Segments.push_back(FromDelta(e.x, e.y, e.d));
    }
  }
  contour.RebuildSortedCopy();
  contour.xmin = list.xmin;
  contour.ymin = list.ymin;
  contour.xmax = list.xmax;
  contour.ymax = list.ymax;
}

// ---- Crossing tests ----

bool SegmentsCross(const Segment& a, double shift_x, double shift_y, const Segment& b) noexcept {
  const double ax = a.x + shift_x;
  const double ay = a.y + shift_y;
  if (a.IsLine()) {
    if (b.IsLine()) return LinesCross(ax, ay, a.w, b.x, b.y, b.w.dx, b.w.dy);
    if (b.IsArc()) return ArcCrossesLine(b.x + b.w.cx, b.y + b.w.cy, b.w, ax, ay, a.w.dx, a.w.dy);
    return false;
  }
  if (a.IsArc()) {
    if (b.IsLine()) return ArcCrossesLine(ax + a.w.cx, ay + a.w.cy, a.w, b.x, b.y, b.w.dx, b.w.dy);
    if (b.IsArc()) return ArcsCross(ax + a.w.cx, ay + a.w.cy, a.w, b.x + b.w.cx, b.y + b.w.cy, b.w);
  }
  return false;
}

namespace {

struct Shift {
  int x;
  int y;
};
constexpr Shift kShifts[5] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};

}  // namespace

namespace {

// Only segments whose boxes come this close can cross; far beyond the crossing tolerances.
constexpr double kCrossingReach = 1.0;
// Below this many pairs the plain loops are cheaper than building a grid.
constexpr std::size_t kPairsWorthAGrid = 4096;

// A grid over the lines and arcs of segments, with the index of each in segments.
struct IndexedGrid {
  std::vector<std::uint32_t> index;
  SegmentGrid grid;

  explicit IndexedGrid(const std::vector<Segment>& segments) {
    std::vector<CullBox> boxes;
    boxes.reserve(segments.size());
    index.reserve(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
      if (!segments[k].IsLineOrArc()) continue;
      index.push_back(static_cast<std::uint32_t>(k));
      boxes.push_back(SegmentReach(segments[k]));
    }
    grid.Build(boxes);
  }
};

// Whether every coordinate and extent of the segments is finite, so that their sorted order
// is an order by x1.
bool AllFinite(const std::vector<Segment>& segments) noexcept {
  return std::all_of(segments.begin(), segments.end(), [](const Segment& s) {
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.w.dx) &&
           std::isfinite(s.w.dy) && std::isfinite(s.w.cx) && std::isfinite(s.w.cy) &&
           std::isfinite(s.x1) && std::isfinite(s.x2);
  });
}

CullBox Shifted(CullBox box, double sx, double sy) noexcept {
  box.x0 += sx;
  box.x1 += sx;
  box.y0 += sy;
  box.y1 += sy;
  return box;
}

}  // namespace

bool PolygonsClearShifted(const SegmentContour& a, const SegmentContour& b, bool no_x, bool no_y,
                          double spacing) noexcept {
  const std::vector<Segment>& as = a.SortedCopy;
  const std::vector<Segment>& bs = b.SortedCopy;
  // The sweep below tests, for each segment of a, the segments of b from the cursor on whose
  // x1 is not past a's x2. With many segments side by side in x that is every pair; the grid
  // then leaves out only the pairs too far apart to cross, so the answer is the same. It needs
  // finite numbers and b's copy in x1 order, where "x1 not past" ends the sweep's scan.
  std::optional<IndexedGrid> near;
  if (as.size() * bs.size() > kPairsWorthAGrid && std::isfinite(spacing) && AllFinite(as) &&
      AllFinite(bs) && std::is_sorted(bs.begin(), bs.end(), CompareSegmentsByX1)) {
    try {
      near.emplace(bs);
    } catch (const std::bad_alloc&) {
      near.reset();
    }
  }
  for (const Shift& shift : kShifts) {
    if (no_x && shift.x != 0) continue;
    if (no_y && shift.y != 0) continue;
    const double sx = shift.x * spacing;
    const double sy = shift.y * spacing;
    std::size_t cursor = 0;
    for (const Segment& sa : as) {
      if (!sa.IsLineOrArc()) continue;
      const double lo = sa.x1 + sx;
      const double hi = sa.x2 + sx;
      while (cursor < bs.size() && bs[cursor].x2 + kShiftedCursorMargin < lo) ++cursor;
      if (near) {
        const CullBox query = Shifted(SegmentReach(sa), sx, sy).Widened(kCrossingReach);
        const bool crosses = near->grid.Any(query, [&](std::size_t i) {
          const std::size_t k = near->index[i];
          return k >= cursor && bs[k].x1 <= hi && SegmentsCross(sa, sx, sy, bs[k]);
        });
        if (crosses) return false;
        continue;
      }
      for (std::size_t k = cursor; k < bs.size(); ++k) {
        const Segment& sb = bs[k];
        if (sb.x1 > hi) break;
        if (SegmentsCross(sa, sx, sy, sb)) return false;
      }
    }
  }
  return true;
}

bool ContoursApart(const SegmentContour& a, const SegmentContour& b) {
  std::vector<const Segment*> b_segments;
  std::vector<CullBox> boxes;
  b_segments.reserve(b.Segments.size());
  boxes.reserve(b.Segments.size());
  for (const Segment& sb : b.Segments) {
    if (!sb.IsLineOrArc()) continue;
    b_segments.push_back(&sb);
    boxes.push_back(SegmentReach(sb));
  }
  SegmentGrid grid;
  grid.Build(boxes);
  for (const Segment& sa : a.Segments) {
    if (!sa.IsLineOrArc()) continue;
    const bool crosses = grid.Any(SegmentReach(sa).Widened(kCrossingReach), [&](std::size_t i) {
      return SegmentsCross(sa, 0.0, 0.0, *b_segments[i]);
    });
    if (crosses) return false;
  }
  return true;
}

namespace {

// True when the vertex circle about (px, py) crosses the line or arc sb.
bool CircleCrossesSegment(double px, double py, double radius, const Segment& sb) noexcept {
  const ElementDelta circle{0.0, 0.0, -radius, 0.0, 1.0};
  if (sb.IsLine()) return ArcCrossesLine(px, py, circle, sb.x, sb.y, sb.w.dx, sb.w.dy);
  if (sb.IsArc()) return ArcsCross(px, py, circle, sb.x + sb.w.cx, sb.y + sb.w.cy, sb.w);
  return false;
}

// True when the vertex circle about (px, py) crosses a line or arc of b.
bool CircleCrossesContour(double px, double py, double radius, const SegmentContour& b) noexcept {
  for (const Segment& sb : b.Segments) {
    if (CircleCrossesSegment(px, py, radius, sb)) return true;
  }
  return false;
}

}  // namespace

bool VertexCirclesApart(const SegmentContour& a, const SegmentContour& b, double spacing) noexcept {
  const double radius = spacing - kVertexCircleShrink;
  if (!(radius > 0.0)) return true;
  const std::vector<Segment>& segments = a.Segments;
  // With many vertices and segments, each circle is tried only on the segments of b that come
  // near its box: the others cannot cross it, so the answer is the same.
  std::optional<IndexedGrid> near;
  if (segments.size() * b.Segments.size() > kPairsWorthAGrid) {
    try {
      near.emplace(b.Segments);
    } catch (const std::bad_alloc&) {
      near.reset();
    }
  }
  const auto crosses = [&](double px, double py) {
    if (!near) return CircleCrossesContour(px, py, radius, b);
    const CullBox query = CullBox{px, py, px, py}.Widened(radius + kCrossingReach);
    return near->grid.Any(query, [&](std::size_t i) {
      return CircleCrossesSegment(px, py, radius, b.Segments[near->index[i]]);
    });
  };
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    if (!s.IsLineOrArc()) continue;
    if (crosses(s.x, s.y)) return false;
    if (i + 1 < segments.size() && segments[i + 1].IsSeparator() &&
        crosses(s.x + s.w.dx, s.y + s.w.dy)) {
      return false;
    }
  }
  return true;
}

// ---- Block path ----

bool AppendStepSegments(std::int32_t a, std::int32_t count, double value, double b, double c,
                        std::array<ElementDelta, kBlockStepEntries>& array,
                        std::int32_t& n) noexcept {
  for (std::int32_t j = 0; j < count; ++j) {
    if (n < 0 || n >= kBlockStepEntries) return false;
    ElementDelta& entry = array[static_cast<std::size_t>(n)];
    entry = ElementDelta{};
    if (((a + j) & 1) != 0) {
      entry.dx = b;
      entry.dy = c;
      b = -b;
      c = -c;
    } else {
      entry.dx = value;
    }
    ++n;
  }
  return true;
}

namespace {

// Which entry a run of steps starts with: runs alternate straight entries (along the first
// side) and slanted ones (along the second side, turning back each time).
enum StepStart : std::int32_t { kStraightFirst = 0, kSlantedFirst = 1 };

// The path being built: the array of one grid cell and the current point.
struct StepBuilder {
  std::array<ElementDelta, kBlockStepEntries> array{};
  std::int32_t n = 0;

  void Clear() noexcept { n = 0; }
  void Step(StepStart start, std::int32_t count, double value, double b, double c) noexcept {
    (void)AppendStepSegments(start, count, value, b, c, array, n);
  }
  // The entry k places before the end becomes a jump.
  void Mark(bool condition, std::int32_t k) noexcept {
    if (condition && k >= 1 && k <= n) array[static_cast<std::size_t>(n - k)].type = kBlockJumpType;
  }
};

double Length(const ElementDelta& d) noexcept { return std::hypot(d.dx, d.dy); }

// Appends an element at the end point of the list's last element (at (x, y) for an empty list).
void AppendAtEnd(ElementList& list, const ElementDelta& delta, double& x, double& y) {
  list.AddElement(x, y, delta, 0, 0);
  x += delta.dx;
  y += delta.dy;
}

// The grown part's outline turned so that its first side runs along +x, and the measures of the
// grid taken from it.
struct BlockFrame {
  double e_angle = 0.0;  // direction of the first side before the turn
  double a_len = 0.0;    // length of the first side
  double g = 0.0;        // the second side, pointing upward
  double hgt = 0.0;
  double bridge = 0.0;  // bridge width measured along the first side
  double ux = 0.0;      // the bridge along the second side
  double uy = 0.0;
};

// The part grown by half the base on each side, a copy of it kept in grown, and its outline
// moved out of w into outline.
void GrowPart(const ElementList& part, double base, ElementList& w, ElementList& grown,
              ElementList& outline) {
  w.Assign(part);
  w.AddSeparator();
  DropRepeatedSeparators(w);
  OffsetByHalf(w, base);
  Simplify(w);
  grown.Assign(w);
  w.SpliceLastContour(outline);
}

// Picks the side to run along x first and turns the outline so that it does. False when the
// sides are nearly parallel.
bool OrderSides(ElementList& outline, std::int32_t flag, double bridge_width, BlockFrame& f) {
  {
    const ElementDelta& s1 = outline.Elements.front().d;
    const ElementDelta& s2 = std::next(outline.Elements.begin())->d;
    const double l1 = Length(s1);
    const double l2 = Length(s2);
    if ((l2 > l1 && flag == 0) || (l2 < l1 && flag != 0)) {
      outline.Elements.splice(outline.Elements.end(), outline.Elements, outline.Elements.begin());
    }
  }
  f.e_angle = NormalizedAngle(outline.Elements.front().d.dx, outline.Elements.front().d.dy);
  if (f.e_angle != 0.0) (void)outline.RotateMirror(kNoMirroring, -f.e_angle);
  f.a_len = Length(outline.Elements.front().d);
  f.g = std::next(outline.Elements.begin())->d.dx;
  f.hgt = std::next(outline.Elements.begin())->d.dy;
  if (f.hgt < 0.0) {
    f.g = -f.g;
    f.hgt = -f.hgt;
  }
  const double t = NormalizedAngle(f.g, f.hgt);
  const double sine = platform::Sin(t);
  if (!(std::abs(sine) >= kSmallestBlockSine)) return false;
  f.bridge = bridge_width / sine;
  f.ux = platform::Cos(t) * f.bridge;
  f.uy = platform::Sin(t) * f.bridge;
  return true;
}

// Replaces w by the holes of the grown part, turned like the outline, and copies them to every
// other cell of the grid.
void CopyHoles(ElementList& w, const ElementList& grown, const BlockFrame& f, std::int32_t cols,
               std::int32_t rows) {
  w.Assign(grown);
  if (f.e_angle != 0.0) (void)w.RotateMirror(kNoMirroring, -f.e_angle);
  w.ComputeBounds(0);
  const double box_x = w.xmin;
  const double box_y = w.ymin;
  {
    ElementList dropped;
    w.SpliceLastContour(dropped);
  }
  w.Translate(-(box_x + f.a_len + std::abs(f.g)), -(box_y + f.hgt));
  const std::vector<Element> holes(w.Elements.begin(), w.Elements.end());
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t k = 0; k < cols; ++k) {
      const std::int32_t col = (i % 2 == 0) ? k : cols - 1 - k;
      if (col == 0 && i == 0) continue;
      const double ox = -col * f.a_len + i * f.g;
      const double oy = i * f.hgt;
      for (const Element& e : holes) {
        if (e.IsSeparator()) {
          w.AddSeparator();
        } else {
          Element copy = e;
          copy.x += ox;
          copy.y += oy;
          w.Elements.push_back(copy);
        }
      }
    }
  }
  DropRepeatedSeparators(w);
}

// One cell of the staircase: line i of the path, column o of cols.
struct StairCell {
  std::int32_t i = 0;
  std::int32_t o = 0;
  std::int32_t p = 0;  // o mod 2
  bool last = false;   // the last column
  bool even = false;   // cols is even
  bool f4 = false;     // the tag equals cols mod 2
  bool tag = false;
};

// The steps of a cell of the first line.
void FirstLineSteps(StepBuilder& sb, const BlockFrame& f, const StairCell& c, std::int32_t rows) {
  if (c.o == 0) sb.Step(kSlantedFirst, 2, -f.a_len, -f.g, -f.hgt);
  if (c.p == 1) {
    sb.Step(kSlantedFirst, 3, -f.a_len, -f.ux, -f.uy);
    sb.Mark(c.tag, 2);
    sb.Step(kStraightFirst, 1, f.a_len, -f.ux, -f.uy);
    sb.Step(kSlantedFirst, 3, -f.a_len, f.g, f.hgt);
    if (!(c.last && c.even)) sb.Step(kStraightFirst, 1, -f.a_len, f.g, f.hgt);
  }
  if (c.last) {
    if (c.even && rows > 1) {
      sb.Step(kStraightFirst, 2, -f.bridge, f.g, f.hgt);
      sb.Mark(!c.f4, 1);
      sb.Step(kStraightFirst, 2, f.bridge, f.g, f.hgt);
    } else if (!c.even) {
      sb.Step(kSlantedFirst, 1, f.a_len, f.g, f.hgt);
    }
  }
}

// The steps of a cell of a line between the first and the closing one.
void InnerLineSteps(StepBuilder& sb, const BlockFrame& f, const StairCell& c, std::int32_t rows) {
  const std::int32_t i = c.i;
  const double s = (i % 2 == 0) ? 2.0 : 0.0;
  const double vx = c.p == 1 ? -f.g : f.g;
  const double vy = c.p == 1 ? -f.hgt : f.hgt;
  const double x_step = (1.0 - s) * f.a_len;
  sb.Step(kStraightFirst, 1, x_step, vx, vy);
  if (c.p == 0) {
    if (i % 2 == 1 && c.o == 0 && i > 1) {
      sb.Step(kSlantedFirst, 2, f.bridge, -f.g, -f.hgt);
      sb.Step(kSlantedFirst, 2, -f.bridge, f.g, f.hgt);
      sb.Mark(c.tag, 2);
    }
    if (i % 2 == 0 && !c.even && c.last && i > 1) {
      sb.Step(kSlantedFirst, 2, -f.bridge, -f.g, -f.hgt);
      sb.Step(kSlantedFirst, 2, f.bridge, f.g, f.hgt);
      sb.Mark(c.tag, 2);
    }
  }
  sb.Step(kSlantedFirst, 1, x_step, vx, vy);
  if (c.p == 1 && i % 2 == 0 && c.even && c.last && i > 1 && i + 1 != rows) {
    sb.Step(kStraightFirst, 2, -f.bridge, f.g, f.hgt);
    sb.Mark(!c.f4, 1);
    sb.Step(kStraightFirst, 2, f.bridge, f.g, f.hgt);
  }
}

// The steps of a cell of the closing line.
void ClosingLineSteps(StepBuilder& sb, const BlockFrame& f, const StairCell& c, std::int32_t rows) {
  const std::int32_t q = rows % 2;
  const double r = 2.0 * q - 1.0;
  if (c.even) {
    if (c.last && q == 1) {
      sb.Step(kStraightFirst, 2, -f.bridge, f.g, f.hgt);
      sb.Mark(!c.f4, 1);
      sb.Step(kStraightFirst, 1, f.bridge, f.g, f.hgt);
    }
    if (q == 1 || !c.last) {
      if (c.o % 2 == 0) {
        sb.Step(kStraightFirst, 1, r * f.a_len, f.ux, f.uy);
      } else {
        sb.Step(kSlantedFirst, 3, r * f.a_len, f.ux, f.uy);
        sb.Mark(c.tag, 2);
      }
    }
  } else if (c.o % 2 == 1) {
    sb.Step(kSlantedFirst, 3, r * f.a_len, f.ux, f.uy);
    sb.Mark(c.tag, 2);
  } else {
    sb.Step(kStraightFirst, 1, r * f.a_len, f.ux, f.uy);
  }
  if ((q == 1 && c.o == 0 && rows > 1) || (q == 0 && !c.even && c.last)) {
    sb.Step(kSlantedFirst, 1, f.a_len, -f.g, -f.hgt);
  }
}

// The staircase along all common cut lines, appended to w cell after cell.
void AppendStaircase(ElementList& w, const BlockFrame& f, std::int32_t cols, std::int32_t rows,
                     std::int32_t tag) {
  double px = std::min(f.g, 0.0);
  double py = 0.0;
  StairCell c;
  c.even = cols % 2 == 0;
  c.f4 = tag == cols % 2;
  c.tag = tag != 0;
  StepBuilder sb;
  for (std::int32_t i = 0; i <= rows; ++i) {
    if (i % 2 == 1 && cols == 0) continue;
    for (std::int32_t k = 0; k < cols; ++k) {
      c.i = i;
      c.o = (i % 2 == 0) ? k : cols - 1 - k;
      c.p = c.o % 2;
      c.last = c.o + 1 == cols;
      sb.Clear();
      if (i == 0) FirstLineSteps(sb, f, c, rows);
      if (i > 0 && i < rows) InnerLineSteps(sb, f, c, rows);
      if (i == rows) ClosingLineSteps(sb, f, c, rows);
      for (std::int32_t j = 0; j < sb.n; ++j) {
        AppendAtEnd(w, sb.array[static_cast<std::size_t>(j)], px, py);
      }
    }
  }
}

// Lead-in pieces before the path's first element, each ending where the next one starts.
void AddLeadIn(ElementList& w, ElementList::Iterator first, const BlockPathParams& params) {
  const double arc_length = params.grid[1];
  const double along_x = params.grid[2];
  const double along_y = params.grid[3];
  if (arc_length != 0.0) {
    const double r = 2.0 * arc_length / kPi;
    first = w.InsertElement(first->x + r, first->y + r, ElementDelta{-r, -r, 0.0, -r, 1.0}, 0, 0,
                            first, 0);
  }
  if (along_x != 0.0) {
    first = w.InsertElement(first->x + along_x, first->y,
                            ElementDelta{-along_x, 0.0, 0.0, 0.0, 0.0}, 0, 0, first, 0);
  }
  if (along_y != 0.0) {
    first = w.InsertElement(first->x, first->y - along_y, ElementDelta{0.0, along_y, 0.0, 0.0, 0.0},
                            0, 0, first, 0);
  }
}

// Lead-out pieces after the path's last element.
void AddLeadOut(ElementList& w, std::int32_t rows, const BlockPathParams& params) {
  const double line = params.grid[4];
  const double arc_length = params.grid[5];
  const double across_line = params.grid[6];
  const Element& tail = w.Elements.back();
  const double out_angle = NormalizedAngle(tail.d.dx, tail.d.dy);
  double ex = tail.x + tail.d.dx;
  double ey = tail.y + tail.d.dy;
  if (line != 0.0) {
    AppendAtEnd(
        w, ElementDelta{line * platform::Cos(out_angle), line * platform::Sin(out_angle), 0, 0, 0},
        ex, ey);
  }
  if (arc_length != 0.0) {
    const double s = 2.0 * arc_length / kPi;
    ElementDelta arc{s, s, 0.0, s, 1.0};
    arc.MirrorRotate({.flip_y = rows % 2 == 0}, out_angle, false);
    AppendAtEnd(w, arc, ex, ey);
  }
  if (across_line != 0.0) {
    const double across = rows % 2 == 1 ? out_angle + kHalfPi : out_angle - kHalfPi;
    AppendAtEnd(w,
                ElementDelta{across_line * platform::Cos(across),
                             across_line * platform::Sin(across), 0, 0, 0},
                ex, ey);
  }
}

// Jumps become separators; out gets the finished path and its box. The path is closed by a
// separator, as every contour of a list is, and separators in a row are merged: two jumps in a
// row, or a jump right after a hole's separator, would each leave an empty contour that the
// encoder writes as a cut switched on and off with nothing between.
void FinishBlockPath(ElementList& w, ElementList& out) {
  for (Element& e : w.Elements) {
    if (e.d.type == kBlockJumpType) e = Element::FromType(kSeparatorType);
  }
  w.AddSeparator();
  DropRepeatedSeparators(w);
  w.ComputeBounds(0);
  out.Assign(w);
  out.xmin = w.xmin;
  out.ymin = w.ymin;
  out.xmax = w.xmax;
  out.ymax = w.ymax;
}

}  // namespace

bool BuildBlockPath(ElementList& out, const ElementList& part, std::int32_t cols, std::int32_t rows,
                    const BlockPathParams& params) {
  double turn = 0.0;
  return BuildBlockPath(out, part, cols, rows, params, turn);
}

bool BuildBlockPath(ElementList& out, const ElementList& part, std::int32_t cols, std::int32_t rows,
                    const BlockPathParams& params, double& turn) {
  turn = 0.0;
  if (cols < 0 || rows < 0) return false;
  ElementList w;
  ElementList grown;
  ElementList outline;
  GrowPart(part, params.base, w, grown, outline);
  // Only a closed parallelogram makes a block.
  if (!outline.IsClosed() || !outline.IsRectangle()) return false;
  BlockFrame frame;
  if (!OrderSides(outline, params.flag, params.grid[0], frame)) return false;
  CopyHoles(w, grown, frame, cols, rows);
  const std::size_t path_start_index = w.Elements.size();
  AppendStaircase(w, frame, cols, rows, params.tag);
  if (w.Elements.size() > path_start_index) {
    ElementList::Iterator first = w.Elements.begin();
    std::advance(first, static_cast<std::ptrdiff_t>(path_start_index));
    AddLeadIn(w, first, params);
    AddLeadOut(w, rows, params);
  }
  FinishBlockPath(w, out);
  turn = frame.e_angle;
  return true;
}

// ---- Drawings of the fills ----

bool DrawingsGeometryBox(const VykresSet& set, VykresSet::ConstIterator first,
                         VykresSet::ConstIterator last, GeometryBox& box) {
  box = GeometryBox{};
  if (set.Drawings.empty() || first == set.Drawings.end()) return false;
  SegmentContour contour;
  set.DecodeToSegments(first, last, contour, false);
  contour.ComputeBounds();
  if (!(contour.xmin <= contour.xmax) || !(contour.ymin <= contour.ymax)) return false;
  box.xmin = contour.xmin;
  box.ymin = contour.ymin;
  box.xmax = contour.xmax;
  box.ymax = contour.ymax;
  return true;
}

bool SetGeometryBox(const VykresSet& set, GeometryBox& box) {
  if (set.Drawings.empty()) {
    box = GeometryBox{};
    return false;
  }
  return DrawingsGeometryBox(set, set.Drawings.begin(), std::prev(set.Drawings.end()), box);
}

void MoveDrawing(VykresSet& set, VykresSet::Iterator drawing, double dx, double dy) noexcept {
  double x = 0.0;
  double y = 0.0;
  if (set.GetStartPoint(drawing, x, y)) (void)set.SetStartPoint(drawing, x + dx, y + dy);
}

void MoveSet(VykresSet& set, double dx, double dy) noexcept {
  if (set.Drawings.empty()) return;
  set.Translate(dx, dy, false);
}

bool CombineDrawings(const VykresSet& set, VykresSet& out) {
  out.Reset();
  if (set.Drawings.empty()) return false;
  ElementList list;
  set.DecodeToElements(set.Drawings.begin(), std::prev(set.Drawings.end()), list);
  if (list.Elements.empty()) return false;
  (void)VykresSet::EncodeElements(out, list);
  return !out.Drawings.empty();
}
