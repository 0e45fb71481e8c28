#include "contour/clearance.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "contour/cut_code.h"
#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/segment_grid.h"

namespace {

// Bounds start out unset at these.
constexpr double kUnsetBound = 1e30;
// The plan check measures gaps up to this distance.
constexpr double kLargestMeasuredGap = 30.0;
// A drawing is too close to the edge when the edge distance exceeds its margin times this.
constexpr double kEdgeMarginFactor = 1.01;
// Once a gap below this has been recorded the plan check stops.
constexpr double kHopelessGap = 0.1;
// The distance steps of the gap search, coarse to fine.
constexpr double kGapSearchSteps[] = {5.0, 1.0, 0.1, 0.01};
// A stream of exactly this many bytes is only its head: no shape to share.
constexpr std::uint32_t kHeadOnlyStream = 20;

struct Box {
  double xmin = kUnsetBound;
  double ymin = kUnsetBound;
  double xmax = -kUnsetBound;
  double ymax = -kUnsetBound;

  void Add(double x, double y) noexcept {
    if (x < xmin) xmin = x;
    if (x > xmax) xmax = x;
    if (y < ymin) ymin = y;
    if (y > ymax) ymax = y;
  }
};

// Box of a line or arc: its end points, and for an arc the extreme points its sweep passes.
Box SegmentBox(const Segment& s) noexcept {
  Box b;
  b.Add(s.x, s.y);
  b.Add(s.x + s.w.dx, s.y + s.w.dy);
  if (s.IsArc()) {
    double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;
    s.w.ArcExtents(lx, ly, hx, hy);
    b.Add(s.x + lx, s.y + ly);
    b.Add(s.x + hx, s.y + hy);
  }
  return b;
}

// The box SegmentContour::ComputeBounds gives over these records.
Box ContourBox(const std::vector<const Segment*>& records) noexcept {
  Box b;
  for (const Segment* s : records) {
    if (s->w.type > 1.0) continue;
    if (s->IsArc()) {
      double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;
      s->w.ArcExtents(lx, ly, hx, hy);
      b.Add(s->x + lx, s->y + ly);
      b.Add(s->x + hx, s->y + hy);
    }
    b.Add(s->x, s->y);
    b.Add(s->x + s->w.dx, s->y + s->w.dy);
  }
  return b;
}

// The records of a contour that survive the pre-filter against box widened by margin: lines
// whose extent lies wholly beyond it on one axis are set aside, as is every record that already
// carries the skip mark. Arcs always stay. The contour itself is not touched.
std::vector<const Segment*> FilteredRecords(const SegmentContour& contour, const Box& box,
                                            double margin) {
  std::vector<const Segment*> kept;
  kept.reserve(contour.Segments.size());
  for (const Segment& s : contour.Segments) {
    if (s.IsSkipMarked()) continue;
    if (s.IsLine()) {
      const double ex = s.x + s.w.dx;
      const double ey = s.y + s.w.dy;
      const double lo_x = std::min(s.x, ex);
      const double hi_x = std::max(s.x, ex);
      const double lo_y = std::min(s.y, ey);
      const double hi_y = std::max(s.y, ey);
      if (hi_x < box.xmin - margin || lo_x > box.xmax + margin || hi_y < box.ymin - margin ||
          lo_y > box.ymax + margin) {
        continue;
      }
    }
    kept.push_back(&s);
  }
  return kept;
}

bool IsLineOrArc(const Segment& s) noexcept { return s.IsLine() || s.IsArc(); }

// Whether q touches or crosses one of the band pieces of p.
bool CrossesBand(const Segment& q, const Segment& p, double distance) noexcept {
  ElementDelta pieces[4];
  double xs[4];
  double ys[4];
  p.w.OffsetBand(p.x, p.y, distance, pieces, xs, ys);
  const bool q_line = q.IsLine();
  for (int i = 0; i < 4; ++i) {
    const ElementDelta& band = pieces[i];
    const bool band_line = band.type == 0.0;
    bool meet;
    if (band_line && q_line) {
      meet = LinesMeet(xs[i], ys[i], band.dx, band.dy, q.x, q.y, q.w.dx, q.w.dy);
    } else if (!band_line && q_line) {
      meet = ArcMeetsLine(xs[i] + band.cx, ys[i] + band.cy, band, q.x, q.y, q.w.dx, q.w.dy);
    } else if (band_line) {
      meet = ArcMeetsLine(q.x + q.w.cx, q.y + q.w.cy, q.w, xs[i], ys[i], band.dx, band.dy);
    } else {
      meet = ArcsMeet(xs[i] + band.cx, ys[i] + band.cy, band, q.x + q.w.cx, q.y + q.w.cy, q.w);
    }
    if (meet) return true;
  }
  return false;
}

// A contour of one drawing as the plan check uses it: without separators, every segment running
// rightward, ordered by start x, with its box.
void BuildPlanContour(const VykresSet& set, VykresSet::ConstIterator drawing, SegmentContour& out) {
  set.DecodeToSegments(drawing, drawing, out, false);
  std::erase_if(out.Segments, [](const Segment& s) { return s.IsSeparator(); });
  for (Segment& s : out.Segments) s.MakeRightward();
  // Ties in x keep their contour order, so the result does not depend on the library.
  std::stable_sort(out.Segments.begin(), out.Segments.end(), CompareSegmentsByX);
  out.ComputeBounds();
}

// Whether two drawings hold the same shape at different places: equal streams after the head.
bool SameShape(const Vykres& a, const Vykres& b) noexcept {
  if (a.CodeLength != b.CodeLength || a.CodeLength == kHeadOnlyStream) return false;
  if (a.CodeLength < kHeadOnlyStream) return false;
  if (a.Code.size() < a.CodeLength || b.Code.size() < b.CodeLength) return false;
  return std::memcmp(a.CodeBytes() + kHeadOnlyStream, b.CodeBytes() + kHeadOnlyStream,
                     a.CodeLength - kHeadOnlyStream) == 0;
}

bool KeepsClearance(const SegmentContour& first, const SegmentContour& second, double clearance,
                    bool nearStarts);

// The test of the plan check: the clearance test without its blind spot, so that a small part
// close to a larger one, or lying over it, is not measured as far away.
bool PlanPairKeeps(const SegmentContour& a, const SegmentContour& b, double d) {
  return KeepsClearance(a, b, d, true);
}

enum class GapSearch { kDone, kStopCheck };

// Narrows down the gap between A and B from start (known to be at most 30): coarse steps of 5,
// then 1, 0.1 and 0.01, each finer phase starting one step above the last distance that failed.
// gap gets the smallest distance that failed, the gap rounded up to 0.01. A distance that is 0
// (within half a step of rounding) or less is never tested, as a band of negative width means
// nothing; it counts as kept, so touching or overlapping contours end with the smallest step.
// kStopCheck: an earlier pair already recorded a gap below 0.1.
GapSearch SearchGap(const SegmentContour& a, const SegmentContour& b, double start, double recorded,
                    double& gap) {
  double d = start;
  if (PlanPairKeeps(a, b, d)) {
    gap = start;
    return GapSearch::kDone;
  }
  double failed = d;
  bool first_phase = true;
  for (const double step : kGapSearchSteps) {
    d = first_phase ? failed - step : failed + step;
    first_phase = false;
    for (;;) {
      // Every step follows a failing test here.
      if (recorded < kHopelessGap) return GapSearch::kStopCheck;
      if (d < 0.5 * step || PlanPairKeeps(a, b, d)) break;
      failed = d;
      d -= step;
    }
  }
  gap = failed;
  return GapSearch::kDone;
}

}  // namespace

void Segment::MakeRightward() noexcept {
  if (w.dx < 0.0) TurnAround();
}

bool CompareDrawingsByXmin(const Vykres& a, const Vykres& b) noexcept { return a.xsv < b.xsv; }

bool CompareSegmentsByX(const Segment& a, const Segment& b) noexcept { return a.x < b.x; }

namespace {

// The clearance test; with nearStarts it also reports a segment of first whose start lies
// within the band distance of a segment of second, which closes the blind spot of a segment
// lying wholly inside a band.
bool KeepsClearance(const SegmentContour& first, const SegmentContour& second, double clearance,
                    bool nearStarts) {
  const double c = clearance;
  const double margin = c + kClearanceFilterMargin;

  Box first_box;
  first_box.xmin = first.xmin;
  first_box.ymin = first.ymin;
  first_box.xmax = first.xmax;
  first_box.ymax = first.ymax;
  const std::vector<const Segment*> b_records = FilteredRecords(second, first_box, margin);
  const Box b_box = ContourBox(b_records);
  const std::vector<const Segment*> a_records = FilteredRecords(first, b_box, margin);

  const double band = c - kClearanceBandShrink;
  // The pairs below are tested only where p's box meets q's box widened by c: the grid hands
  // over every such p (and a few more), so the answer is that of the whole pair loop.
  std::vector<const Segment*> b_pairable;
  std::vector<CullBox> b_boxes;
  for (const Segment* pp : b_records) {
    if (!IsLineOrArc(*pp)) continue;
    b_pairable.push_back(pp);
    const Box pb = SegmentBox(*pp);
    b_boxes.push_back({pb.xmin, pb.ymin, pb.xmax, pb.ymax});
  }
  SegmentGrid grid;
  grid.Build(b_boxes);
  for (const Segment* qp : a_records) {
    const Segment& q = *qp;
    if (!IsLineOrArc(q)) continue;
    const Box qb = SegmentBox(q);
    if (qb.xmin - c > b_box.xmax || b_box.xmin > qb.xmax + c || qb.ymin - c > b_box.ymax ||
        b_box.ymin > qb.ymax + c) {
      continue;
    }
    const CullBox query = CullBox{qb.xmin, qb.ymin, qb.xmax, qb.ymax}.Widened(c);
    const bool meets = grid.Any(query, [&](std::size_t i) {
      const Segment& p = *b_pairable[i];
      if (p.IsLine() && q.IsLine()) {
        const double p_lo = std::min(p.x, p.x + p.w.dx);
        const double p_hi = std::max(p.x, p.x + p.w.dx);
        const double q_lo = std::min(q.x, q.x + q.w.dx);
        const double q_hi = std::max(q.x, q.x + q.w.dx);
        if (p_lo > q_hi + margin || q_lo > p_hi + margin) return false;
      }
      const Box pb = SegmentBox(p);
      if (!(pb.xmax >= qb.xmin - c && pb.xmin <= qb.xmax + c && pb.ymax >= qb.ymin - c &&
            pb.ymin <= qb.ymax + c)) {
        return false;
      }
      if (CrossesBand(q, p, band)) return true;
      if (nearStarts) {
        double nx = 0.0;
        double ny = 0.0;
        if (PointToElementDistance(p.x, p.y, p.w, q.x, q.y, band, nx, ny) < band) return true;
      }
      return false;
    });
    if (meets) return false;
  }
  return true;
}

}  // namespace

bool ContoursKeepClearance(const SegmentContour& first, const SegmentContour& second,
                           double clearance) {
  return KeepsClearance(first, second, clearance, false);
}

bool ContoursKeepFullClearance(const SegmentContour& first, const SegmentContour& second,
                               double clearance) {
  return KeepsClearance(first, second, clearance, true);
}

bool CheckPlanClearances(VykresSet& plan, VykresSet& tooClose, VykresSet& edge, double spacing,
                         double edgeDistance, double& smallestGap, double& smallestEdge,
                         double sheetWidth, double sheetHeight) {
  (void)tooClose.Reset();
  (void)edge.Reset();
  smallestEdge = kUnsetBound;
  plan.UpdateDrawingBounds();

  for (const Vykres& v : plan.Drawings) {
    const double m =
        std::min(std::min(v.xsv, v.ysv), std::min(sheetWidth - v.xhv, sheetHeight - v.yhv));
    if (edgeDistance > kEdgeMarginFactor * m) edge.AddDrawing(v);
    smallestEdge = std::min(smallestEdge, m);
  }
  if (smallestEdge < 0.0) smallestEdge = 0.0;

  VykresSet g_set;
  g_set.Assign(plan);
  g_set.Drawings.sort(CompareDrawingsByXmin);
  const double limit = std::min(spacing, kLargestMeasuredGap);
  double g = kLargestMeasuredGap;

  SegmentContour b;
  SegmentContour a;
  for (VykresSet::Iterator t = g_set.Begin(); t != g_set.End(); ++t) {
    BuildPlanContour(g_set, t, b);
    double tx = 0.0;
    double ty = 0.0;
    (void)g_set.GetStartPoint(t, tx, ty);

    VykresSet::Iterator f = g_set.Begin();
    while (f != g_set.End()) {
      if (f == t) {
        ++f;
        continue;
      }
      const double k = std::max(g, limit);
      if (f->xsv - k > t->xhv) break;
      if (t->xsv > f->xhv + k) {
        // Wholly left of this drawing, and so of every later one: it no longer matters.
        f = g_set.EraseDrawing(f, true);
        continue;
      }
      if (f->ysv - k > t->yhv || t->ysv > f->yhv + k) {
        ++f;
        continue;
      }
      if (SameShape(*f, *t)) {
        double fx = 0.0;
        double fy = 0.0;
        (void)g_set.GetStartPoint(f, fx, fy);
        a.Assign(b);
        a.Translate(fx - tx, fy - ty);
      } else {
        BuildPlanContour(g_set, f, a);
      }
      double gap = k;
      if (SearchGap(a, b, k, g, gap) == GapSearch::kStopCheck) {
        smallestGap = 0.0;
        tooClose.AddDrawing(*t);
        return false;
      }
      if (gap < limit) tooClose.AddDrawing(*t);
      g = std::min(g, gap);
      ++f;
    }
  }
  smallestGap = g;
  return tooClose.Count() == 0 && edge.Count() == 0;
}
