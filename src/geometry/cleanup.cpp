// Cleanup of a drawing's contours so that each becomes a closed chain of lines and arcs.
#include "geometry/cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "contour/element_list.h"
#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/vykres_set.h"
#include "geometry/metrics.h"
#include "geometry/simplify.h"

namespace {

using It = ElementList::Iterator;

[[nodiscard]] bool IsLineOrArc(const Element& e) noexcept { return e.IsLine() || e.IsArc(); }

[[nodiscard]] double Sweep(const ElementDelta& d) noexcept {
  ElementDelta copy = d;
  return ArcSweepAngle(copy);
}

[[nodiscard]] bool SameCentre(const Element& a, const Element& b) noexcept {
  return PointsCoincide(a.x + a.d.cx, b.x + b.d.cx, a.y + a.d.cy, b.y + b.d.cy);
}

// Whether the point lies on the segment within the cut-point span, coordinate by coordinate.
[[nodiscard]] bool WithinSpan(double start, double delta, double p) noexcept {
  return std::fabs(start + delta - p) + std::fabs(start - p) - std::fabs(delta) <= kCutPointSpan;
}

}  // namespace

void MergeSplitArcs(ElementList& list) {
  std::list<Element>& elements = list.Elements;
  for (It s = elements.begin(); s != elements.end();) {
    const It n = std::next(s);
    if (n == elements.end()) break;
    if (!s->IsArc() || !n->IsArc() || s->d.type != n->d.type || !SameCentre(*s, *n)) {
      ++s;
      continue;
    }
    const double s_sweep = Sweep(s->d);
    const double n_sweep = Sweep(n->d);
    if (!(s_sweep < kTwoPi && n_sweep < kTwoPi && s_sweep + n_sweep <= kTwoPi)) {
      ++s;
      continue;
    }
    ElementDelta merged{s->d.dx + n->d.dx, s->d.dy + n->d.dy, s->d.cx, s->d.cy, s->d.type};
    (void)merged.RepairArc(0);
    n->x = s->x;
    n->y = s->y;
    n->d = merged;
    elements.erase(s);
    s = std::next(n);
  }
}

void KeepFullCircles(ElementList& list) {
  std::list<Element>& elements = list.Elements;
  for (It e = elements.begin(); e != elements.end(); ++e) {
    if (!e->IsArc() || Sweep(e->d) != kTwoPi) continue;
    It after = std::next(e);
    while (after != elements.end() && !after->IsSeparator()) after = elements.erase(after);
    while (e != elements.begin() && !std::prev(e)->IsSeparator()) elements.erase(std::prev(e));
  }
}

namespace {

// The point where the contour's first element f and a later element c may be joined.
bool FindCutPoint(const Element& f, const Element& c, bool successor, double& px, double& py,
                  bool& overlapping) noexcept {
  if (f.IsLine() && c.IsLine()) {
    if (successor) return false;
    return IntersectSegments(f.x, f.y, f.d.dx, f.d.dy, c.x, c.y, c.d.dx, c.d.dy, px, py) == 1;
  }
  if (f.IsLine() && c.IsArc()) {
    return ArcLineCutPoint(c.x + c.d.cx, c.y + c.d.cy, c.d, f.x, f.y, f.d.dx, f.d.dy, px, py,
                           successor ? 1 : 0);
  }
  if (f.IsArc() && c.IsLine()) {
    return ArcLineCutPoint(f.x + f.d.cx, f.y + f.d.cy, f.d, c.x, c.y, c.d.dx, c.d.dy, px, py,
                           successor ? 2 : 0);
  }
  if (f.IsArc() && c.IsArc()) {
    const double fex = f.x + f.d.dx;
    const double fey = f.y + f.d.dy;
    if (!successor && VectorLength(fex - c.x, fey - c.y) < kArcEndMeetsStart) {
      px = fex;
      py = fey;
      overlapping = true;
      return true;
    }
    if (SameCentre(f, c)) return false;
    return ArcArcCutPoint(f.x + f.d.cx, f.y + f.d.cy, f.d, c.x + c.d.cx, c.y + c.d.cy, c.d, px, py);
  }
  return false;
}

// Joins the ends of the contour that starts at first (ended by the separator at sep): the last
// element that meets the first one is cut there, and what lies beyond is erased.
void CloseContour(std::list<Element>& elements, It first, It sep) {
  if (first == sep || std::next(first) == sep) return;
  double px = 0.0;
  double py = 0.0;
  bool overlapping = false;
  It candidate = sep;
  for (It c = std::prev(sep); c != first; --c) {
    overlapping = false;
    if (FindCutPoint(*first, *c, c == std::next(first), px, py, overlapping)) {
      candidate = c;
      break;
    }
  }
  if (candidate == sep) return;

  // The first element now starts at the cut point; an arc keeps its centre where it is.
  It f = first;
  const double ddx = px - f->x;
  const double ddy = py - f->y;
  if (f->IsArc()) {
    const double before = Sweep(f->d);
    f->d.dx -= ddx;
    f->d.dy -= ddy;
    f->d.cx -= ddx;
    f->d.cy -= ddy;
    if (Sweep(f->d) > before) {
      f->d.type = 0.0;
      f->d.cx = f->d.cy = 0.0;
    }
  } else {
    f->d.dx -= ddx;
    f->d.dy -= ddy;
  }
  // Elements that vanish by the cut go; the candidate itself is never erased here.
  while (IsLineOrArc(*f) && f != candidate) {
    if (f->d.RepairArc(0) == 1) break;
    f = elements.erase(f);
  }
  if (IsLineOrArc(*f)) {
    f->x = px;
    f->y = py;
  }

  // The candidate now ends at the cut point.
  if (overlapping) {
    candidate->d = ElementDelta{0.0, 0.0, 0.0, 0.0, 0.0};
  } else {
    candidate->d.dx = px - candidate->x;
    candidate->d.dy = py - candidate->y;
  }
  for (It e = std::next(candidate); e != sep;) e = elements.erase(e);
}

}  // namespace

void CloseContours(ElementList& list) {
  std::list<Element>& elements = list.Elements;
  It first = elements.begin();
  while (first != elements.end()) {
    It sep = first;
    while (sep != elements.end() && !sep->IsSeparator()) ++sep;
    if (sep == elements.end()) break;
    CloseContour(elements, first, sep);
    // The separator itself is never erased, so the next contour starts after it.
    first = std::next(sep);
  }
}

int IntersectSegments(double x1, double y1, double dx1, double dy1, double x2, double y2,
                      double dx2, double dy2, double& x, double& y) noexcept {
  if (!IntersectLines(x1, y1, LineSlope(dx1, dy1), x2, y2, LineSlope(dx2, dy2), x, y)) return 0;
  if (!WithinSpan(x1, dx1, x) || !WithinSpan(y1, dy1, y)) return 0;
  if (!WithinSpan(x2, dx2, x) || !WithinSpan(y2, dy2, y)) return 0;
  return 1;
}

bool PointInSegmentBox(double px, double py, double x1, double y1, double x2, double y2) noexcept {
  if (x1 < px - kEqualTolerance && x2 < px - kEqualTolerance) return false;
  if (x1 > px + kEqualTolerance && x2 > px + kEqualTolerance) return false;
  if (y1 < py - kEqualTolerance && y2 < py - kEqualTolerance) return false;
  if (y1 > py + kEqualTolerance && y2 > py + kEqualTolerance) return false;
  return true;
}

void DropTinyLines(ElementList& list) {
  for (;;) {
    // Tiny lines go.
    bool erased = false;
    for (It e = list.Elements.begin(); e != list.Elements.end();) {
      if (e->IsLine() && VectorLength(e->d.dx, e->d.dy) < kTinyLineLength) {
        e = list.Elements.erase(e);
        erased = true;
      } else {
        ++e;
      }
    }
    if (!erased) return;

    // Every element starts where the one before it ends.
    for (It e = list.Elements.begin(); e != list.Elements.end(); ++e) {
      if (e == list.Elements.begin() || !IsLineOrArc(*e)) continue;
      const It p = std::prev(e);
      if (!IsLineOrArc(*p)) continue;
      e->x = p->x + p->d.dx;
      e->y = p->y + p->d.dy;
    }

    // Small closing errors are absorbed by the contour's last line (arcs after it move with
    // its end) or by an arc that begins the contour. Every contour gets its turn; the pass
    // repeats only when a shortened line has become tiny itself.
    bool again = false;
    ForEachContourGap(list, [&](It contour_first, It separator, double sx, double sy) {
      const double error = VectorLength(sx, sy);
      if (!(error > kAbsorbedErrorMin && error < kAbsorbedErrorMax) || separator == contour_first)
        return;
      It w = separator;
      do {
        --w;
        if (w->IsArc()) {
          if (w == contour_first) {
            w->d.dx -= sx;
            w->d.dy -= sy;
            (void)w->d.RepairArc(0);
            break;
          }
          w->x -= sx;
          w->y -= sy;
        } else if (w->IsLine()) {
          w->d.dx -= sx;
          w->d.dy -= sy;
          if (VectorLength(w->d.dx, w->d.dy) < kTinyLineLength) again = true;
          break;
        }
      } while (w != contour_first);
    });
    if (!again) return;
  }
}

void CleanDrawing(VykresSet& set, VykresSet::Iterator drawing) {
  if (set.Drawings.empty() || drawing == set.Drawings.end()) return;
  if (IsDrawingClosed(set, drawing)) return;
  ElementList list;
  set.DecodeToElements(drawing, drawing, list);
  if (list.Size() < 2) return;

  MergeSplitArcs(list);
  KeepFullCircles(list);
  CloseContours(list);
  Simplify(list);
  DropTinyLines(list);

  // Only &set drawing is replaced; a failed encoding leaves it as it was.
  VykresSet cleaned;
  if (!VykresSet::EncodeElements(cleaned, list) || cleaned.Drawings.empty()) return;
  *drawing = std::move(cleaned.Drawings.front());
  if (drawing == set.Drawings.begin()) (void)set.GetStartPoint(drawing, set.Wx, set.Wy);
}

// ---- Healing whole sets and the ends left off them ----

namespace {

[[nodiscard]] bool HasContourElement(const ElementList& list) noexcept {
  for (const Element& e : list.Elements) {
    if (!e.IsSeparator()) return true;
  }
  return false;
}

[[nodiscard]] bool ElementsClose(const ElementList& list) noexcept {
  double sx = 0.0;
  double sy = 0.0;
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) continue;
    sx += e.d.dx;
    sy += e.d.dy;
  }
  return VectorLength(sx, sy) <= kEqualTolerance;
}

// Smallest distance from a point to the elements of the list's first contour.
[[nodiscard]] double DistanceToFirstContour(const ElementList& list, double px,
                                            double py) noexcept {
  double best = kFarDistance;
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) break;
    if (!IsLineOrArc(e)) continue;
    double nx = 0.0;
    double ny = 0.0;
    const double d = PointToElementDistance(e.x, e.y, e.d, px, py, kStrayCutoff, nx, ny);
    if (d < best) best = d;
  }
  return best;
}

}  // namespace

void CloseContourGaps(VykresSet& set, int flag) {
  if (set.Drawings.empty()) return;
  if (flag == 0) {
    set.ComputeBounds(set.Drawings.cbegin(), std::next(set.Drawings.cbegin()), 1, true);
    (void)set.SetStartPoint(set.Drawings.begin(), -set.xxsv, -set.yysv);
  }
  VykresSet healed;
  for (const Vykres& drawing : set.Drawings) {
    VykresSet scratch;
    scratch.AddDrawing(drawing);
    CleanDrawing(scratch, scratch.Begin());
    if (!scratch.Drawings.empty() && MaxClosingGap(scratch, scratch.Begin()) < kContourGapLimit) {
      ElementList list;
      scratch.DecodeToElements(scratch.Drawings.cbegin(), scratch.Drawings.cbegin(), list);
      // Gaps below 0.01 are closed by the element before each separator; point-mark stubs stay.
      (void)list.CloseTinyGaps();
      // A drawing without cut geometry decodes to separators only and is kept as it is: encoding
      // it would lose its start point.
      if (HasContourElement(list) && ElementsClose(list)) {
        VykresSet encoded;
        if (VykresSet::EncodeElements(encoded, list) && !encoded.Drawings.empty()) {
          scratch.Drawings.front() = std::move(encoded.Drawings.front());
        }
      }
    }
    healed.AddDrawing(scratch.Drawings.empty() ? drawing : scratch.Drawings.front());
  }
  // The drawings are replaced; the set header read with them stays.
  const GlobalHeader header = set.Header;
  set.Assign(healed);
  set.Header = header;
  set.Header.Vykresu = static_cast<std::uint16_t>(set.Drawings.size());
}

bool FindStrayPoints(const ElementList& contours, int mode, ElementList& markers,
                     bool outline_only) {
  markers.Clear();
  ElementList contour;
  for (ElementList::ConstIterator it = contours.Elements.begin(); it != contours.Elements.end();
       ++it) {
    if (!it->IsSeparator()) {
      if (IsLineOrArc(*it) && it->Side == 0) return false;
      contour.Elements.push_back(*it);
      continue;
    }
    const bool last_contour = std::find_if(std::next(it), contours.Elements.end(),
                                           IsSeparatorElementNode) == contours.Elements.end();
    ElementList healed;
    if (!contour.Elements.empty()) {
      ElementList copy;
      copy.Assign(contour);
      VykresSet set;
      (void)VykresSet::EncodeElements(set, copy);
      CloseContourGaps(set, 1);
      if (!set.Drawings.empty())
        set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), healed);
    }
    if (!last_contour) healed.FlipKerfSides();
    if (!healed.Elements.empty() && (!outline_only || last_contour)) {
      bool have_previous = false;
      double previous = 0.0;
      for (const Element& e : contour.Elements) {
        const double start_distance =
            have_previous ? previous : DistanceToFirstContour(healed, e.x, e.y);
        const double end_distance = DistanceToFirstContour(healed, e.x + e.d.dx, e.y + e.d.dy);
        previous = end_distance;
        have_previous = true;
        const double xs[2] = {e.x, e.x + e.d.dx};
        const double ys[2] = {e.y, e.y + e.d.dy};
        const double ds[2] = {start_distance, end_distance};
        for (int k = 0; k < 2; ++k) {
          if (!(ds[k] > kStrayDistance)) continue;
          const bool inside = healed.ContainsPoint(xs[k], ys[k]);
          if (inside != last_contour) continue;
          if (mode != 1) return true;
          (void)markers.AddElement(xs[k], ys[k], ElementDelta{kStrayMarkerLength, 0, 0, 0, 0}, 0,
                                   0);
        }
      }
    }
    contour.Elements.clear();
  }
  return mode == 1 && !markers.Elements.empty();
}
