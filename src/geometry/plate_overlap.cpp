#include "geometry/plate_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "contour/element_list.h"
#include "contour/overburn.h"
#include "contour/segment_grid.h"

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
// The overlap lies within the plate's box. A piece more than this many times the plate's size
// would have its probes, taken at a share of its own size, step over the whole plate: it is cut
// to the plate's surroundings and measured there at the plate's scale.
constexpr double kMostOverlapScaleOverPlate = 1e3;
// The pairs of two outlines are taken from a grid that visits every edge within this share of
// the two edges' lengths (and this share of the largest coordinate) of the query: far more than
// the rounding of the crossing and distance tests can reach, so the grid changes no answer.
constexpr double kNearLengthShare = 1e-2;
constexpr double kNearMagnitudeShare = 1e-9;
// A ray test visits the edges filed under the band of its point's height: about as many bands as
// edges, and an edge that spans more bands than this is visited by every test instead.
constexpr std::size_t kMostBands = std::size_t{1} << 20;
constexpr std::size_t kMostBandsPerEdge = 64;

bool DrawingBox(const Vykres& d, Box& box) {
  VykresSet set;
  set.AddDrawing(d);
  set.UpdateDrawingBounds();
  const Vykres& own = set.Drawings.front();
  box = Box{own.xsv, own.ysv, own.xhv, own.yhv};
  return box.x1 > box.x0 && box.y1 > box.y0;
}

// The closed outlines of a drawing's contours as polygons: a contour that runs past its start is
// measured by the outline it closes, or the stretch it runs over again would count twice.
std::vector<Ring> Rings(const Vykres& d, double chord) {
  VykresSet set;
  set.AddDrawing(d);
  ElementList list;
  set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), list);
  DropOverburns(list);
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

// An edge of a ring, from its previous point to its point, in ring order.
struct Edge {
  Point from;
  Point to;
};

bool Finite(const Edge& e) {
  return std::isfinite(e.from.x) && std::isfinite(e.from.y) && std::isfinite(e.to.x) &&
         std::isfinite(e.to.y);
}

double Length(const Edge& e) { return std::hypot(e.to.x - e.from.x, e.to.y - e.from.y); }

CullBox BoxOf(const Edge& e) {
  return CullBox{std::min(e.from.x, e.to.x), std::min(e.from.y, e.to.y), std::max(e.from.x, e.to.x),
                 std::max(e.from.y, e.to.y)};
}

// The rings of a drawing as one list of edges, with the indexes that let a test of a point or
// of another edge visit only the edges that can answer it. Every answer is the one the loop over
// all edges gives, to the bit: the indexes leave out only edges the exact test would pass over.
class Outline {
 public:
  explicit Outline(const std::vector<Ring>& rings) {
    for (const Ring& r : rings) {
      for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        edges_.push_back(Edge{r[j], r[i]});
      }
    }
    for (const Edge& e : edges_) {
      if (!Finite(e)) continue;
      longest_ = std::max(longest_, Length(e));
      magnitude_ = std::max(
          {magnitude_, std::abs(e.from.x), std::abs(e.from.y), std::abs(e.to.x), std::abs(e.to.y)});
    }
    BuildBands();
  }

  [[nodiscard]] const std::vector<Edge>& Edges() const { return edges_; }
  [[nodiscard]] double Longest() const { return longest_; }
  [[nodiscard]] double Magnitude() const { return magnitude_; }

  // Even-odd: whether a ray from p toward +x crosses the edges an odd number of times. Only an
  // edge whose heights hold p.y can be crossed, and every such edge is filed under p's band.
  [[nodiscard]] bool Inside(Point p) const {
    bool in = false;
    const auto test = [&](std::uint32_t k) {
      const Point a = edges_[k].to;
      const Point b = edges_[k].from;
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
        in = !in;
      }
    };
    for (const std::uint32_t k : everywhere_) test(k);
    // No filed edge holds a height outside [y0, y1], nor a height that is no number.
    if (!(p.y >= y0_ && p.y <= y1_)) return in;
    const std::size_t band = Band(p.y);
    for (std::uint32_t i = start_[band]; i < start_[band + 1]; ++i) test(items_[i]);
    return in;
  }

  // Calls visit(edge) for every edge whose box may meet query (at least those, each once).
  template <typename Visit>
  void Near(const CullBox& query, Visit&& visit) {
    if (!grid_built_) {
      std::vector<CullBox> boxes;
      boxes.reserve(edges_.size());
      for (const Edge& e : edges_) boxes.push_back(BoxOf(e));
      grid_.Build(boxes);
      grid_built_ = true;
    }
    (void)grid_.Any(query, [&](std::size_t k) {
      visit(edges_[k]);
      return false;
    });
  }

 private:
  // The band of a height in [y0, y1]: never lower for a greater height, as every step of it
  // rounds monotonically.
  [[nodiscard]] std::size_t Band(double y) const {
    const double f = std::floor((y - y0_) / band_h_);
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(bands_ - 1)) return bands_ - 1;
    return static_cast<std::size_t>(f);
  }

  void BuildBands() {
    bool any = false;
    for (const Edge& e : edges_) {
      if (!Finite(e)) continue;
      const double lo = std::min(e.from.y, e.to.y);
      const double hi = std::max(e.from.y, e.to.y);
      y0_ = any ? std::min(y0_, lo) : lo;
      y1_ = any ? std::max(y1_, hi) : hi;
      any = true;
    }
    bands_ = std::clamp<std::size_t>(edges_.size(), 1, kMostBands);
    band_h_ = (y1_ - y0_) / static_cast<double>(bands_);
    const bool banded = any && band_h_ > 0.0 && std::isfinite(band_h_);
    if (!banded) bands_ = 1;
    start_.assign(bands_ + 1, 0);
    std::vector<std::size_t> range(edges_.size() * 2, 0);
    std::vector<bool> filed(edges_.size(), false);
    for (std::size_t k = 0; k < edges_.size(); ++k) {
      const Edge& e = edges_[k];
      if (!banded || !Finite(e)) {
        everywhere_.push_back(static_cast<std::uint32_t>(k));
        continue;
      }
      const std::size_t b0 = Band(std::min(e.from.y, e.to.y));
      const std::size_t b1 = Band(std::max(e.from.y, e.to.y));
      if (b1 - b0 >= kMostBandsPerEdge) {
        everywhere_.push_back(static_cast<std::uint32_t>(k));
        continue;
      }
      range[2 * k] = b0;
      range[2 * k + 1] = b1;
      filed[k] = true;
      for (std::size_t b = b0; b <= b1; ++b) ++start_[b + 1];
    }
    for (std::size_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
    items_.resize(start_[bands_]);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < edges_.size(); ++k) {
      if (!filed[k]) continue;
      for (std::size_t b = range[2 * k]; b <= range[2 * k + 1]; ++b) {
        items_[fill[b]++] = static_cast<std::uint32_t>(k);
      }
    }
  }

  std::vector<Edge> edges_;
  double longest_ = 0.0;
  double magnitude_ = 0.0;
  // The bands of heights: the edges of band b are items_[start_[b]] to items_[start_[b + 1]].
  double y0_ = 0.0;
  double y1_ = 0.0;
  double band_h_ = 1.0;
  std::size_t bands_ = 1;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> items_;
  std::vector<std::uint32_t> everywhere_;
  SegmentGrid grid_;
  bool grid_built_ = false;
};

double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point Minus(Point a, Point b) { return Point{a.x - b.x, a.y - b.y}; }

double DistanceToSegment(Point p, Point a, Point b) {
  const Point ab = Minus(b, a);
  const double len2 = ab.x * ab.x + ab.y * ab.y;
  double t = len2 > 0.0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * ab.x), p.y - (a.y + t * ab.y));
}

// The reach beyond which no edge of other can answer a test at the given distance.
double NearReach(double distance, double own_length, const Outline& own, Outline& other) {
  return distance + kNearLengthShare * (own_length + other.Longest()) +
         kNearMagnitudeShare * std::max(own.Magnitude(), other.Magnitude());
}

bool OnBoundary(const Outline& own, Outline& other, Point p, double tolerance) {
  const double reach = NearReach(tolerance, 0.0, own, other);
  bool on = false;
  other.Near(CullBox{p.x, p.y, p.x, p.y}.Widened(reach),
             [&](const Edge& e) { on = on || DistanceToSegment(p, e.from, e.to) < tolerance; });
  return on;
}

bool NearBox(Point p, Point q, const Box& b, double margin) {
  return std::max(p.x, q.x) >= b.x0 - margin && std::min(p.x, q.x) <= b.x1 + margin &&
         std::max(p.y, q.y) >= b.y0 - margin && std::min(p.y, q.y) <= b.y1 + margin;
}

// The parameters in (0, 1) where the edges of other cross or touch the segment p-q.
void SplitPoints(Point p, Point q, const Outline& own, Outline& other, double tolerance,
                 std::vector<double>& ts) {
  const Point pq = Minus(q, p);
  const double len = std::hypot(pq.x, pq.y);
  if (len == 0.0) return;
  const CullBox near = BoxOf(Edge{p, q}).Widened(NearReach(tolerance, len, own, other));
  other.Near(near, [&](const Edge& edge) {
    const Point a = edge.from;
    const Point b = edge.to;
    const Point ab = Minus(b, a);
    const double d = Cross(pq, ab);
    const Point pa = Minus(a, p);
    if (std::abs(d) > 1e-12 * len * std::hypot(ab.x, ab.y)) {
      const double t = Cross(pa, ab) / d;
      const double u = Cross(pa, pq) / d;
      if (t > 0.0 && t < 1.0 && u >= 0.0 && u <= 1.0) ts.push_back(t);
      return;
    }
    // Parallel: where the other segment lies on this one, its ends split it.
    if (std::abs(Cross(pq, pa)) / len > tolerance) return;
    for (const Point e : {a, b}) {
      const double t = ((e.x - p.x) * pq.x + (e.y - p.y) * pq.y) / (len * len);
      if (t > 0.0 && t < 1.0) ts.push_back(t);
    }
  });
}

// The boundary of the overlap of a and b that runs along the edges of s, as a sum of its
// oriented pieces (the overlap on their left): half the area's shoelace sum. The pieces are
// taken in the edges' order and, along an edge, in the order of their parameters, whatever order
// the index visits the crossings in, so the sum is the same to the bit.
double BoundaryPart(const Outline& s, Outline* o, const Outline& a, const Outline& b,
                    const Box& near, bool skip_on_other, double scale) {
  const double tolerance = kOnBoundaryShare * scale;
  const double probe = kProbeShare * scale;
  double sum = 0.0;
  std::vector<double> ts;
  const auto in_both = [&](Point x) { return a.Inside(x) && (&a == &b || b.Inside(x)); };
  for (const Edge& edge : s.Edges()) {
    const Point p = edge.from;
    const Point q = edge.to;
    if (!NearBox(p, q, near, probe)) continue;
    ts.assign({0.0, 1.0});
    if (o != nullptr) SplitPoints(p, q, s, *o, tolerance, ts);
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
      if (skip_on_other && o != nullptr && OnBoundary(s, *o, mid, tolerance)) continue;
      const Point left{mid.x + normal.x, mid.y + normal.y};
      const Point right{mid.x - normal.x, mid.y - normal.y};
      const bool in_left = in_both(left);
      const bool in_right = in_both(right);
      if (in_left == in_right) continue;
      const double piece = Cross(from, to) / 2;
      sum += in_left ? piece : -piece;
    }
  }
  return sum;
}

// The ring cut to the box: where it leaves the box it runs along the box's side instead. Inside
// the box every point keeps the parity it had, as the cut only moves the ring's outer stretches
// onto the sides, over no point inside.
Ring ClipToBox(const Ring& ring, const Box& box) {
  Ring out = ring;
  for (int side = 0; side < 4 && !out.empty(); ++side) {
    const Ring in = std::move(out);
    out.clear();
    const auto inside = [&](Point p) {
      switch (side) {
        case 0:
          return p.x >= box.x0;
        case 1:
          return p.x <= box.x1;
        case 2:
          return p.y >= box.y0;
        default:
          return p.y <= box.y1;
      }
    };
    const auto meet = [&](Point p, Point q) {
      if (side < 2) {
        const double c = side == 0 ? box.x0 : box.x1;
        return Point{c, p.y + (c - p.x) / (q.x - p.x) * (q.y - p.y)};
      }
      const double c = side == 2 ? box.y0 : box.y1;
      return Point{p.x + (c - p.y) / (q.y - p.y) * (q.x - p.x), c};
    };
    for (std::size_t i = 0, j = in.size() - 1; i < in.size(); j = i++) {
      const bool from_in = inside(in[j]);
      if (inside(in[i])) {
        if (!from_in) out.push_back(meet(in[j], in[i]));
        out.push_back(in[i]);
      } else if (from_in) {
        out.push_back(meet(in[j], in[i]));
      }
    }
  }
  return out;
}

// The rings' signed area by the shoelace sum: their material where they nest as outline and
// holes of opposite turns.
double ShoelaceArea(const std::vector<Ring>& rings) {
  double sum = 0.0;
  for (const Ring& r : rings) {
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) sum += Cross(r[j], r[i]);
  }
  return sum / 2;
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
  const std::vector<Ring> rings = Rings(piece, chord);
  Outline a(rings);
  const double plate_scale =
      plate_has_box ? std::max(plate_box.x1 - plate_box.x0, plate_box.y1 - plate_box.y0) : 0.0;
  const bool vast = plate_has_box && scale > kMostOverlapScaleOverPlate * plate_scale;
  // The probes of a vast piece step over its narrow parts: its area is its shoelace sum.
  const double area = vast ? std::abs(ShoelaceArea(rings))
                           : BoundaryPart(a, nullptr, a, a, piece_box, false, scale);
  // A measure that is no finite positive number says nothing of the drawing's material.
  if (!std::isfinite(area) || !(area > 0.0)) return result;
  result.piece = area;
  if (!plate_has_box) return result;
  Outline b(Rings(plate, chord));
  double on_plate = 0.0;
  if (!vast) {
    on_plate = BoundaryPart(a, &b, a, b, piece_box, false, scale) +
               BoundaryPart(b, &a, a, b, piece_box, true, scale);
  } else {
    // Only the piece's stretch over the plate's surroundings is measured, at the plate's scale.
    const Box around{plate_box.x0 - plate_scale, plate_box.y0 - plate_scale,
                     plate_box.x1 + plate_scale, plate_box.y1 + plate_scale};
    std::vector<Ring> clipped;
    Box near{around.x1, around.y1, around.x0, around.y0};
    for (const Ring& r : rings) {
      Ring c = ClipToBox(r, around);
      if (c.size() < 3) continue;
      for (const Point p : c) {
        near = Box{std::min(near.x0, p.x), std::min(near.y0, p.y), std::max(near.x1, p.x),
                   std::max(near.y1, p.y)};
      }
      clipped.push_back(std::move(c));
    }
    if (!clipped.empty()) {
      Outline c(clipped);
      const double near_scale = std::max({plate_scale, near.x1 - near.x0, near.y1 - near.y0});
      on_plate = BoundaryPart(c, &b, c, b, near, false, near_scale) +
                 BoundaryPart(b, &c, c, b, near, true, near_scale);
    }
  }
  if (!std::isfinite(on_plate)) return MaterialOverlap{};
  // The sum of pieces may stray past its bounds by its rounding; it is an area of the piece.
  result.on_plate = std::clamp(on_plate, 0.0, result.piece);
  return result;
}
