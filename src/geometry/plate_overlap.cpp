#include "geometry/plate_overlap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "contour/element_list.h"

namespace {

struct Point {
  double x = 0.0;
  double y = 0.0;
};
using Ring = std::vector<Point>;

struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

// Arcs become chords of this share of the larger box side, never below the shortest chord the
// polygonising takes.
constexpr double kChordShare = 1e-3;
constexpr double kShortestChord = 0.1;
// Distances below this share of the scale count as on a boundary; the sides of a boundary are
// probed at this larger share.
constexpr double kOnBoundaryShare = 1e-9;
constexpr double kProbeShare = 1e-6;

bool DrawingBox(const Vykres& d, Box& box) {
  VykresSet set;
  set.AddDrawing(d);
  set.UpdateDrawingBounds();
  const Vykres& own = set.Drawings.front();
  box = Box{own.xsv, own.ysv, own.xhv, own.yhv};
  return box.x1 > box.x0 && box.y1 > box.y0;
}

std::vector<Ring> Rings(const Vykres& d, double chord) {
  VykresSet set;
  set.AddDrawing(d);
  ElementList list;
  set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), list);
  (void)list.Polygonise(chord);
  std::vector<Ring> rings;
  Ring ring;
  for (const Element& e : list.Elements) {
    if (e.IsSeparator()) {
      if (ring.size() >= 3) rings.push_back(std::move(ring));
      ring.clear();
      continue;
    }
    if (e.IsLine()) ring.push_back(Point{e.x, e.y});
  }
  if (ring.size() >= 3) rings.push_back(std::move(ring));
  return rings;
}

bool Inside(const std::vector<Ring>& rings, Point p) {
  bool in = false;
  for (const Ring& r : rings) {
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      const Point a = r[i];
      const Point b = r[j];
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
        in = !in;
      }
    }
  }
  return in;
}

double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point Minus(Point a, Point b) { return Point{a.x - b.x, a.y - b.y}; }

double DistanceToSegment(Point p, Point a, Point b) {
  const Point ab = Minus(b, a);
  const double len2 = ab.x * ab.x + ab.y * ab.y;
  double t = len2 > 0.0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * ab.x), p.y - (a.y + t * ab.y));
}

bool OnBoundary(const std::vector<Ring>& rings, Point p, double tolerance) {
  for (const Ring& r : rings) {
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      if (DistanceToSegment(p, r[j], r[i]) < tolerance) return true;
    }
  }
  return false;
}

bool NearBox(Point p, Point q, const Box& b, double margin) {
  return std::max(p.x, q.x) >= b.x0 - margin && std::min(p.x, q.x) <= b.x1 + margin &&
         std::max(p.y, q.y) >= b.y0 - margin && std::min(p.y, q.y) <= b.y1 + margin;
}

// The parameters in (0, 1) where the other rings cross or touch the segment p-q.
void SplitPoints(Point p, Point q, const std::vector<Ring>& other, double tolerance,
                 std::vector<double>& ts) {
  const Point pq = Minus(q, p);
  const double len = std::hypot(pq.x, pq.y);
  if (len == 0.0) return;
  for (const Ring& r : other) {
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      const Point a = r[j];
      const Point b = r[i];
      const Point ab = Minus(b, a);
      const double d = Cross(pq, ab);
      const Point pa = Minus(a, p);
      if (std::abs(d) > 1e-12 * len * std::hypot(ab.x, ab.y)) {
        const double t = Cross(pa, ab) / d;
        const double u = Cross(pa, pq) / d;
        if (t > 0.0 && t < 1.0 && u >= 0.0 && u <= 1.0) ts.push_back(t);
        continue;
      }
      // Parallel: where the other segment lies on this one, its ends split it.
      if (std::abs(Cross(pq, pa)) / len > tolerance) continue;
      for (const Point e : {a, b}) {
        const double t = ((e.x - p.x) * pq.x + (e.y - p.y) * pq.y) / (len * len);
        if (t > 0.0 && t < 1.0) ts.push_back(t);
      }
    }
  }
}

// The boundary of the overlap of a and b that runs along the rings of s, as a sum of its
// oriented pieces (the overlap on their left): half the area's shoelace sum.
double BoundaryPart(const std::vector<Ring>& s, const std::vector<Ring>& o,
                    const std::vector<Ring>& a, const std::vector<Ring>& b, const Box& near,
                    bool skip_on_other, double scale) {
  const double tolerance = kOnBoundaryShare * scale;
  const double probe = kProbeShare * scale;
  double sum = 0.0;
  std::vector<double> ts;
  for (const Ring& r : s) {
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      const Point p = r[j];
      const Point q = r[i];
      if (!NearBox(p, q, near, probe)) continue;
      ts.assign({0.0, 1.0});
      SplitPoints(p, q, o, tolerance, ts);
      std::sort(ts.begin(), ts.end());
      const Point pq = Minus(q, p);
      const double len = std::hypot(pq.x, pq.y);
      if (len == 0.0) continue;
      const Point normal{-pq.y / len * probe, pq.x / len * probe};
      for (std::size_t k = 1; k < ts.size(); ++k) {
        if (ts[k] - ts[k - 1] <= 0.0) continue;
        const Point from{p.x + pq.x * ts[k - 1], p.y + pq.y * ts[k - 1]};
        const Point to{p.x + pq.x * ts[k], p.y + pq.y * ts[k]};
        const Point mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        // A piece both boundaries share is counted once, from the first pass.
        if (skip_on_other && OnBoundary(o, mid, tolerance)) continue;
        const Point left{mid.x + normal.x, mid.y + normal.y};
        const Point right{mid.x - normal.x, mid.y - normal.y};
        const bool in_left = Inside(a, left) && Inside(b, left);
        const bool in_right = Inside(a, right) && Inside(b, right);
        if (in_left == in_right) continue;
        const double piece = Cross(from, to) / 2;
        sum += in_left ? piece : -piece;
      }
    }
  }
  return sum;
}

double Area(const std::vector<Ring>& rings, const Box& box, double scale) {
  return BoundaryPart(rings, {}, rings, rings, box, false, scale);
}

}  // namespace

MaterialOverlap OverlapWithPlate(const Vykres& piece, const Vykres& plate) {
  MaterialOverlap result;
  Box piece_box;
  Box plate_box;
  if (!DrawingBox(piece, piece_box)) return result;
  const bool plate_has_box = DrawingBox(plate, plate_box);
  const double scale = std::max({piece_box.x1 - piece_box.x0, piece_box.y1 - piece_box.y0,
                                 plate_box.x1 - plate_box.x0, plate_box.y1 - plate_box.y0});
  const double chord = std::max(kShortestChord, kChordShare * scale);
  const std::vector<Ring> a = Rings(piece, chord);
  result.piece = Area(a, piece_box, scale);
  if (!plate_has_box) return result;
  const std::vector<Ring> b = Rings(plate, chord);
  result.on_plate = BoundaryPart(a, b, a, b, piece_box, false, scale) +
                    BoundaryPart(b, a, a, b, piece_box, true, scale);
  result.on_plate = std::clamp(result.on_plate, 0.0, result.piece);
  return result;
}
