// Compaction of placed drawings toward a sheet side, its fit test and the small helpers around it.
#include "geometry/compaction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/overburn.h"
#include "contour/segment_contour.h"
#include "contour/segment_grid.h"
#include "platform/same_math.h"

namespace {

// What a command asks for: the direction of motion, the sort key and the fit mode.
struct Motion {
  double angle = 0.0;
  int key = 0;
  int fit_mode = 0;
};

Motion MotionOf(CompactDirection command) noexcept {
  switch (command) {
    case kCompactTowardLeft:
      return {kPi, kSortSmallestLeft, kFitAlongX};
    case kCompactTowardRight:
      return {0.0, kSortLargestRight, kFitAlongX};
    case kCompactTowardBottom:
      return {3.0 * kPi / 2.0, kSortSmallestBottom, kFitAlongY};
    default:
      return {kPi / 2.0, kSortLargestTop, kFitAlongY};
  }
}

int PassLimit(std::size_t drawings) noexcept {
  if (drawings <= kCompactFewDrawings) return kCompactPassesFew;
  if (drawings <= kCompactSomeDrawings) return kCompactPassesSome;
  return kCompactPassesMany;
}

// Box of a segment record.
struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

Box SegmentBox(const Segment& s) noexcept {
  Box b;
  (void)s.w.Bounds(s.x, s.y, b.x0, b.y0, b.x1, b.y1);
  return b;
}

Box DrawingBox(const Vykres& d) noexcept { return Box{d.xsv, d.ysv, d.xhv, d.yhv}; }

// Whether box a, widened by margin on every side, meets box b.
bool BoxesMeet(const Box& a, double margin, const Box& b) noexcept {
  return !(a.x0 - margin > b.x1 || b.x0 > a.x1 + margin || a.y0 - margin > b.y1 ||
           b.y0 > a.y1 + margin);
}

// Whether one outline piece of a band (starting at (x, y)) meets the element q.
bool PieceMeets(double x, double y, const ElementDelta& piece, const Segment& q) noexcept {
  const bool piece_line = piece.type == 0.0;
  const bool q_line = q.w.type == 0.0;
  if (piece_line && q_line) return LinesMeet(x, y, piece.dx, piece.dy, q.x, q.y, q.w.dx, q.w.dy);
  if (piece_line) {
    return ArcMeetsLine(q.x + q.w.cx, q.y + q.w.cy, q.w, x, y, piece.dx, piece.dy);
  }
  if (q_line) return ArcMeetsLine(x + piece.cx, y + piece.cy, piece, q.x, q.y, q.w.dx, q.w.dy);
  return ArcsMeet(x + piece.cx, y + piece.cy, piece, q.x + q.w.cx, q.y + q.w.cy, q.w);
}

// Whether some element of a comes within margin of an element of b: the band of width margin
// about each element of a is tested against the elements of b.
bool BandsMeet(const SegmentContour& a, const Box& a_box, const SegmentContour& b, const Box& b_box,
               double margin) {
  // The band of p lies within p's reach widened by the margin, so only a q within that (and the
  // crossing tolerances) can meet it: the grid hands over every such p, and the answer is that of
  // the whole pair loop.
  constexpr double kCrossingReach = 1.0;
  std::vector<const Segment*> a_near;
  std::vector<CullBox> a_boxes;
  for (const Segment& p : a.Segments) {
    if (!p.IsLineOrArc()) continue;
    if (!BoxesMeet(SegmentBox(p), margin, b_box)) continue;
    a_near.push_back(&p);
    a_boxes.push_back(SegmentReach(p));
  }
  if (a_near.empty()) return false;
  SegmentGrid grid;
  grid.Build(a_boxes);
  // Each p's band, made when a q first comes near it and then taken by every other q.
  struct Band {
    ElementDelta pieces[4];
    double xs[4];
    double ys[4];
  };
  std::vector<Band> bands(a_near.size());
  std::vector<bool> banded(a_near.size(), false);
  const double reach = std::fabs(margin) + kCrossingReach;
  for (const Segment& q : b.Segments) {
    if (!q.IsLineOrArc()) continue;
    const Box q_box = SegmentBox(q);
    if (!BoxesMeet(q_box, margin, a_box)) continue;
    const bool meets = grid.Any(SegmentReach(q).Widened(reach), [&](std::size_t k) {
      Band& band = bands[k];
      if (!banded[k]) {
        const Segment& p = *a_near[k];
        p.w.OffsetBand(p.x, p.y, margin, band.pieces, band.xs, band.ys);
        banded[k] = true;
      }
      for (int i = 0; i < 4; ++i) {
        if (PieceMeets(band.xs[i], band.ys[i], band.pieces[i], q)) return true;
      }
      return false;
    });
    if (meets) return true;
  }
  return false;
}

// Whether a contour of inner lies in the material of outer or closer than margin to one of
// outer's elements. Once the bands of the two drawings do not meet, every contour of inner lies
// wholly on one side of outer's outline, so its first point decides for all of it.
bool ContourInsideOrNear(const SegmentContour& inner, const SegmentContour& outer,
                         const Box& outer_box, double margin) noexcept {
  const double reach = margin > 0.0 ? margin : 0.0;
  bool contour_start = true;
  for (const Segment& s : inner.Segments) {
    if (s.IsSeparator()) {
      contour_start = true;
      continue;
    }
    if (!s.IsLineOrArc() || !contour_start) continue;
    contour_start = false;
    // A point outside outer's box, widened by the margin, is neither in its material nor near it.
    if (s.x < outer_box.x0 - reach || s.x > outer_box.x1 + reach || s.y < outer_box.y0 - reach ||
        s.y > outer_box.y1 + reach) {
      continue;
    }
    if (PointInMaterial(outer, s.x, s.y)) return true;
    if (margin <= 0.0) continue;
    for (const Segment& p : outer.Segments) {
      if (!p.IsLineOrArc()) continue;
      double nx = 0.0;
      double ny = 0.0;
      if (PointToElementDistance(p.x, p.y, p.w, s.x, s.y, margin, nx, ny) < margin) return true;
    }
  }
  return false;
}

// Crossings of the ray from (px, py) toward +x with the piece of a circle about (cx, cy) of
// radius r from (xa, ya) to (xb, yb), a piece that is monotone in y and lies on the right half
// of the circle when right is set. A point on the ray's level counts as above it.
int MonotoneArcCrossings(double cx, double cy, double r, bool right, double ya, double yb,
                         double px, double py) noexcept {
  if ((ya > py) == (yb > py)) return 0;
  const double h = py - cy;
  const double under = r * r - h * h;
  const double half = under > 0.0 ? std::sqrt(under) : 0.0;
  const double x = right ? cx + half : cx - half;
  return x > px ? 1 : 0;
}

int LineCrossings(double x0, double y0, double x1, double y1, double px, double py) noexcept {
  if ((y0 > py) == (y1 > py)) return 0;
  const double x = x0 + (py - y0) * (x1 - x0) / (y1 - y0);
  return x > px ? 1 : 0;
}

// Crossings of the ray with an arc, split at its topmost and bottommost points into pieces that
// are monotone in y. The arc's own end points are used as given, so the count agrees with the
// elements joined to it.
int ArcCrossings(const Segment& s, double px, double py) noexcept {
  const double cx = s.x + s.w.cx;
  const double cy = s.y + s.w.cy;
  const double r = std::hypot(s.w.cx, s.w.cy);
  if (!(r > 0.0)) return 0;
  const double a0 = std::atan2(-s.w.cy, -s.w.cx);
  const double sweep = ArcSweep(s.w) * (s.w.type > 0.0 ? 1.0 : -1.0);
  const double a1 = a0 + sweep;
  const double lo = std::min(a0, a1);
  const double hi = std::max(a0, a1);
  // The extremes in y lie at pi/2 + k*pi; at most three of them inside a sweep of 2*pi (four are
  // taken at most, as a guard against rounding).
  std::array<double, 4> breaks{};
  std::size_t break_count = 0;
  for (double k = std::floor((lo - kHalfPi) / kPi) + 1.0;; k += 1.0) {
    const double t = kHalfPi + k * kPi;
    if (!(t < hi) || break_count > 3) break;
    if (t > lo) breaks[break_count++] = t;
  }
  const auto taken = breaks.begin() + static_cast<std::ptrdiff_t>(break_count);
  if (sweep < 0.0) std::reverse(breaks.begin(), taken);
  double t_prev = a0;
  double y_prev = s.y;
  int count = 0;
  for (auto it = breaks.begin(); it != taken; ++it) {
    const double t = *it;
    const double y = platform::Sin(t) > 0.0 ? cy + r : cy - r;
    count += MonotoneArcCrossings(cx, cy, r, platform::Cos((t_prev + t) / 2.0) >= 0.0, y_prev, y,
                                  px, py);
    t_prev = t;
    y_prev = y;
  }
  count += MonotoneArcCrossings(cx, cy, r, platform::Cos((t_prev + a1) / 2.0) >= 0.0, y_prev,
                                s.y + s.w.dy, px, py);
  return count;
}

// The drawing's stored start point, or its start copy when the stream holds none.
void StartOf(const VykresSet& set, VykresSet::ConstIterator it, double& x, double& y) noexcept {
  if (!set.GetStartPoint(it, x, y)) {
    x = it->StX;
    y = it->StY;
  }
}

// Moves the one drawing of moved so that it starts at (x, y): stream, start copy, box and the
// set's reference point.
void PlaceDrawing(VykresSet& moved, double x, double y) noexcept {
  if (moved.Drawings.empty()) return;
  const VykresSet::Iterator it = moved.Begin();
  double sx = 0.0;
  double sy = 0.0;
  StartOf(moved, it, sx, sy);
  const double ox = x - sx;
  const double oy = y - sy;
  for (Vykres& d : moved.Drawings) {
    d.xsv += ox;
    d.xhv += ox;
    d.ysv += oy;
    d.yhv += oy;
    d.StX += ox;
    d.StY += oy;
  }
  for (VykresSet::Iterator d = moved.Begin(); d != moved.End(); ++d) {
    double dx = 0.0;
    double dy = 0.0;
    if (moved.GetStartPoint(d, dx, dy)) (void)moved.SetStartPoint(d, dx + ox, dy + oy);
  }
  moved.Wx = x;
  moved.Wy = y;
}

// The range the moved drawing's box keeps through a slide: its left edge never below x0, its
// right edge never beyond x1, the same in y. A drawing of others that lies farther than the
// spacing beyond that range is skipped by every trial of the slide, so only the rest are tested.
struct SlideBand {
  double x0 = -std::numeric_limits<double>::infinity();
  double x1 = std::numeric_limits<double>::infinity();
  double y0 = -std::numeric_limits<double>::infinity();
  double y1 = std::numeric_limits<double>::infinity();
};

// The drawings of others that can pass the box test of the fit test at some trial of a slide.
struct SlideNeighbours {
  SlideBand band;
  std::vector<VykresSet::ConstIterator> drawings;  // in the order of others
};

// Whether the box test of the fit test skips d for every moved box that keeps within band.
// Taking the spacing off (or adding it to) a bound keeps the order of the rounded values, so a
// box within the band is skipped whenever the band's edge is.
bool OutsideBand(const SlideBand& band, const Box& d, double spacing) noexcept {
  return band.x0 - spacing > d.x1 || d.x0 > band.x1 + spacing || band.y0 - spacing > d.y1 ||
         d.y0 > band.y1 + spacing;
}

bool WithinBand(const SlideBand& band, const Box& m) noexcept {
  return m.x0 >= band.x0 && m.x1 <= band.x1 && m.y0 >= band.y0 && m.y1 <= band.y1;
}

// Whether the drawing d of others keeps the spacing from the moved drawing (m_segments, m_box).
bool ClearOf(const VykresSet& others, VykresSet::ConstIterator d, const SegmentContour& m_segments,
             const Box& m_box, double spacing, SegmentContour& d_segments) {
  const Box d_box = DrawingBox(*d);
  if (m_box.x0 - spacing > d_box.x1 || d_box.x0 > m_box.x1 + spacing ||
      m_box.y0 - spacing > d_box.y1 || d_box.y0 > m_box.y1 + spacing) {
    return true;
  }
  const double margin = spacing - kCompactSpacingMargin;
  others.DecodeToSegments(d, d, d_segments, false);
  if (BandsMeet(m_segments, m_box, d_segments, d_box, margin)) return false;
  // No element comes near another: still one drawing may lie wholly inside the other.
  if (ContourInsideOrNear(d_segments, m_segments, m_box, margin)) return false;
  if (ContourInsideOrNear(m_segments, d_segments, d_box, margin)) return false;
  return true;
}

// The fit test, against every drawing of others, or only against the neighbours of a slide when
// the moved box keeps within their band (the drawings left out could not block it).
bool FitsAmong(const VykresSet& others, const SlideNeighbours* neighbours, VykresSet& moved,
               double spacing, double edge_distance, std::int32_t sheet_width,
               std::int32_t sheet_height, int fit_mode) {
  const double x = moved.Wx;
  const double y = moved.Wy;
  const double w = static_cast<double>(sheet_width);
  const double h = static_cast<double>(sheet_height);
  const double e = edge_distance;
  const double left = x + moved.xxsv;
  const double right = x + moved.xxhv;
  const double bottom = y + moved.yysv;
  const double top = y + moved.yyhv;
  if (fit_mode == kFitAlongX) {
    if (!(e <= left && right <= w - e && bottom > 0.0 && top < h)) return false;
  } else if (fit_mode == kFitAlongY) {
    if (!(left > 0.0 && right < w && e <= bottom && top <= h - e)) return false;
  }
  if (others.Drawings.empty()) return true;
  if (moved.Drawings.empty()) return true;

  PlaceDrawing(moved, x, y);
  const Box m_box = DrawingBox(moved.Drawings.front());
  const bool near_only = neighbours != nullptr && WithinBand(neighbours->band, m_box);
  if (near_only && neighbours->drawings.empty()) return true;
  SegmentContour m_segments;
  moved.DecodeToSegments(moved.Begin(), moved.Begin(), m_segments, false);
  SegmentContour d_segments;
  if (near_only) {
    for (const VykresSet::ConstIterator d : neighbours->drawings) {
      if (!ClearOf(others, d, m_segments, m_box, spacing, d_segments)) return false;
    }
    return true;
  }
  for (VykresSet::ConstIterator d = others.Drawings.cbegin(); d != others.Drawings.cend(); ++d) {
    if (!ClearOf(others, d, m_segments, m_box, spacing, d_segments)) return false;
  }
  return true;
}

// The band of a slide of moved from its reference point by steps along (sx, sy). Every trial
// lies on the ray from the start in that direction, so along an axis whose step is 0 the box
// stays where it is and along the others it only moves forward; the band allows a little for
// the rounding of the repeated shifts, and the fit test checks that the box kept within it.
SlideBand BandOfSlide(const VykresSet& moved, double sx, double sy) noexcept {
  SlideBand band;
  if (moved.Drawings.empty()) return band;
  constexpr double kRoundingAllowance = 1.0;
  double start_x = 0.0;
  double start_y = 0.0;
  StartOf(moved, moved.Drawings.cbegin(), start_x, start_y);
  const Box box = DrawingBox(moved.Drawings.front());
  const double ox = moved.Wx - start_x;
  const double oy = moved.Wy - start_y;
  if (!(sx > 0.0)) band.x1 = box.x1 + ox + kRoundingAllowance;
  if (!(sx < 0.0)) band.x0 = box.x0 + ox - kRoundingAllowance;
  if (!(sy > 0.0)) band.y1 = box.y1 + oy + kRoundingAllowance;
  if (!(sy < 0.0)) band.y0 = box.y0 + oy - kRoundingAllowance;
  return band;
}

// The drawings of a pass's working copy in stripes across the direction of motion, so that a
// slide finds the drawings beside its path without looking at all of them. Drawings are taken
// out when they are taken for a slide and come back at the end of the order when appended, as
// the working copy's list does, so the record numbers follow the list's order.
class StripeIndex {
 public:
  // across_y: the stripes run along x and are cut across y (motion along x).
  void Build(const VykresSet& work, bool across_y) {
    across_y_ = across_y;
    records_.clear();
    where_.clear();
    wide_.clear();
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double extent = 0.0;
    std::size_t finite = 0;
    for (const Vykres& d : work.Drawings) {
      const Box b = DrawingBox(d);
      const double a0 = across_y_ ? b.y0 : b.x0;
      const double a1 = across_y_ ? b.y1 : b.x1;
      if (!std::isfinite(a0) || !std::isfinite(a1) || a1 < a0) continue;
      lo = std::min(lo, a0);
      hi = std::max(hi, a1);
      extent += a1 - a0;
      ++finite;
    }
    origin_ = finite > 0 ? lo : 0.0;
    const double span = finite > 0 ? hi - lo : 0.0;
    // Stripes about as wide as a drawing, and not more of them than a few per drawing.
    const double mean = finite > 0 ? extent / static_cast<double>(finite) : 1.0;
    const double most = static_cast<double>(4 * work.Drawings.size() + 1);
    size_ = std::max({mean, span / most, 1.0});
    if (!std::isfinite(size_)) size_ = 1.0;
    const double count = std::floor(span / size_) + 1.0;
    stripes_.assign(static_cast<std::size_t>(std::clamp(count, 1.0, most)), {});
    for (VykresSet::ConstIterator d = work.Drawings.cbegin(); d != work.Drawings.cend(); ++d)
      Add(d);
  }

  void Add(VykresSet::ConstIterator d) {
    const std::size_t k = records_.size();
    records_.push_back(Record{d, DrawingBox(*d), true});
    where_[&*d] = k;
    const Box& b = records_.back().box;
    const double a0 = across_y_ ? b.y0 : b.x0;
    const double a1 = across_y_ ? b.y1 : b.x1;
    if (!std::isfinite(a0) || !std::isfinite(a1) || a1 < a0) {
      wide_.push_back(k);
      return;
    }
    const std::size_t last = StripeOf(a1);
    for (std::size_t s = StripeOf(a0); s <= last; ++s) stripes_[s].push_back(k);
  }

  // Before the drawing leaves the list (a drawing appended later may take its address).
  void Erase(VykresSet::ConstIterator d) {
    const auto at = where_.find(&*d);
    if (at == where_.end()) return;
    records_[at->second].alive = false;
    where_.erase(at);
  }

  // The drawings outside band by more than the spacing left out, in the list's order. False when
  // the band is open across the stripes (the caller then looks at every drawing).
  bool Neighbours(const SlideBand& band, double spacing, SlideNeighbours& out) {
    const double a0 = (across_y_ ? band.y0 : band.x0) - spacing;
    const double a1 = (across_y_ ? band.y1 : band.x1) + spacing;
    if (!std::isfinite(a0) || !std::isfinite(a1) || a1 < a0) return false;
    out.band = band;
    out.drawings.clear();
    found_.clear();
    seen_.resize(records_.size(), 0);
    ++stamp_;
    const auto take = [&](std::size_t k) {
      const Record& r = records_[k];
      if (!r.alive || seen_[k] == stamp_) return;
      seen_[k] = stamp_;
      if (!OutsideBand(band, r.box, spacing)) found_.push_back(k);
    };
    // One stripe more on each side, for the rounding of the stripe numbers.
    const std::size_t first = StripeOf(a0);
    const std::size_t last = std::min(StripeOf(a1) + 1, stripes_.size() - 1);
    for (std::size_t s = first > 0 ? first - 1 : 0; s <= last; ++s) {
      for (const std::size_t k : stripes_[s]) take(k);
    }
    for (const std::size_t k : wide_) take(k);
    std::sort(found_.begin(), found_.end());
    for (const std::size_t k : found_) out.drawings.push_back(records_[k].drawing);
    return true;
  }

 private:
  struct Record {
    VykresSet::ConstIterator drawing;
    Box box;
    bool alive = false;
  };

  std::size_t StripeOf(double a) const noexcept {
    const double t = std::floor((a - origin_) / size_);
    if (!(t > 0.0)) return 0;
    const double top = static_cast<double>(stripes_.size() - 1);
    return t >= top ? stripes_.size() - 1 : static_cast<std::size_t>(t);
  }

  bool across_y_ = true;
  double origin_ = 0.0;
  double size_ = 1.0;
  std::vector<Record> records_;
  std::unordered_map<const Vykres*, std::size_t> where_;
  std::vector<std::vector<std::size_t>> stripes_;
  std::vector<std::size_t> wide_;
  std::vector<std::size_t> found_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
};

// The neighbours of a slide: from the index when it covers the slide's band, else from every
// drawing of others.
void FindNeighbours(const VykresSet& others, const VykresSet& moved, double sx, double sy,
                    double spacing, StripeIndex* index, SlideNeighbours& out) {
  out = SlideNeighbours{};
  if (moved.Drawings.empty()) return;
  const SlideBand band = BandOfSlide(moved, sx, sy);
  if (index != nullptr && index->Neighbours(band, spacing, out)) return;
  out.band = band;
  for (VykresSet::ConstIterator d = others.Drawings.cbegin(); d != others.Drawings.cend(); ++d) {
    if (!OutsideBand(out.band, DrawingBox(*d), spacing)) out.drawings.push_back(d);
  }
}

// Steps 6 to 9 of a slide: from the reference point of moved in the direction angle, keeping a
// step while it fits and halving it when not. best gets the last position that fitted (the start
// when none did); returns the distance moved.
double Slide(const VykresSet& others, VykresSet& moved, double spacing, double edge_distance,
             std::int32_t sheet_width, std::int32_t sheet_height, double angle, int fit_mode,
             double& best_x, double& best_y, StripeIndex* index = nullptr) {
  const double w = moved.xxhv - moved.xxsv;
  const double h = moved.yyhv - moved.yysv;
  const double step = std::min(std::min(w, h) + 2.0 * spacing, kCompactLongestStep);
  double sx = step * platform::Cos(angle);
  double sy = step * platform::Sin(angle);
  if (std::fabs(sx) < kCompactStepSnap) sx = 0.0;
  if (std::fabs(sy) < kCompactStepSnap) sy = 0.0;
  double x = moved.Wx;
  double y = moved.Wy;
  best_x = x;
  best_y = y;
  SlideNeighbours neighbours;
  FindNeighbours(others, moved, sx, sy, spacing, index, neighbours);
  double distance = 0.0;
  while (std::fabs(sx) >= kCompactShortestStep || std::fabs(sy) >= kCompactShortestStep) {
    x += sx;
    y += sy;
    moved.Wx = x;
    moved.Wy = y;
    if (FitsAmong(others, &neighbours, moved, spacing, edge_distance, sheet_width, sheet_height,
                  fit_mode)) {
      distance += std::max(std::fabs(sx), std::fabs(sy));
      best_x = x;
      best_y = y;
    } else {
      x -= sx;
      y -= sy;
      sx /= 2.0;
      sy /= 2.0;
    }
  }
  return distance;
}

// Makes moved hold only a copy of drawing, with its reference point at the drawing's start and
// its box relative to that point.
void LoadScratch(VykresSet& moved, const Vykres& drawing) {
  moved.Reset();
  moved.AddDrawing(drawing);
  StartOf(moved, moved.Begin(), moved.Wx, moved.Wy);
  moved.ComputeBounds(moved.Begin(), moved.End(), 1, true);
}

}  // namespace

bool DrawingsKeepSpacing(const VykresSet& first, VykresSet::ConstIterator a,
                         const VykresSet& second, VykresSet::ConstIterator b, double spacing) {
  SegmentContour a_segments;
  first.DecodeToSegments(a, a, a_segments, false);
  SegmentContour b_segments;
  return ClearOf(second, b, a_segments, DrawingBox(*a), spacing, b_segments);
}

bool PointInMaterial(const SegmentContour& contours, double x, double y) noexcept {
  int crossings = 0;
  for (const Segment& s : contours.Segments) {
    if (s.IsLine()) {
      crossings += LineCrossings(s.x, s.y, s.x + s.w.dx, s.y + s.w.dy, x, y);
    } else if (s.IsArc()) {
      crossings += ArcCrossings(s, x, y);
    }
  }
  return (crossings % 2) == 1;
}

bool DrawingFitsAt(const VykresSet& others, VykresSet& moved, double spacing, double edge_distance,
                   std::int32_t sheet_width, std::int32_t sheet_height, int fit_mode) {
  return FitsAmong(others, nullptr, moved, spacing, edge_distance, sheet_width, sheet_height,
                   fit_mode);
}

bool CompareDrawingsTowardSide(int key, const Vykres& a, const Vykres& b) noexcept {
  switch (key < 0 ? -key : key) {
    case kSortLargestRight:
      return a.xhv > b.xhv;
    case kSortLargestTop:
      return a.yhv > b.yhv;
    case kSortSmallestLeft:
      return a.xsv < b.xsv;
    case kSortSmallestBottom:
      return a.ysv < b.ysv;
    default:
      return false;
  }
}

std::int32_t CompactDrawings(VykresSet& set, CompactDirection command, double spacing,
                             double edge_distance, std::int32_t sheet_width,
                             std::int32_t sheet_height, FixedDrawingTest is_fixed) {
  VykresSet work(set);
  work.UpdateDrawingBounds();
  const Motion motion = MotionOf(command);
  const int pass_limit = PassLimit(work.Count());
  double total = 0.0;
  VykresSet moved;
  StripeIndex index;
  for (int pass = 1;; ++pass) {
    SortTowardSide(work, motion.key);
    // Fixed drawings count as moved from the start, so they are never taken.
    for (Vykres& d : work.Drawings) d.Moved = (is_fixed != nullptr && is_fixed(d)) ? 1 : 0;
    index.Build(work, motion.fit_mode == kFitAlongX);
    double pass_max = 0.0;
    for (;;) {
      const VykresSet::Iterator next = FindFirstNotMoved(work.Begin(), work.End());
      if (next == work.End()) break;
      LoadScratch(moved, *next);
      index.Erase(next);
      (void)work.EraseDrawing(next);
      double best_x = 0.0;
      double best_y = 0.0;
      const double distance = Slide(work, moved, spacing, edge_distance, sheet_width, sheet_height,
                                    motion.angle, motion.fit_mode, best_x, best_y, &index);
      PlaceDrawing(moved, best_x, best_y);
      pass_max = std::max(pass_max, distance);
      moved.UpdateDrawingBounds();
      // A copy starts with Moved 0: the flag is set on the appended drawing itself.
      work.AddDrawing(moved.Drawings.front());
      work.Drawings.back().Moved = 1;
      index.Add(std::prev(work.Drawings.cend()));
    }
    total += pass_max;
    if (!(pass_max > kCompactSettledMove) || pass >= pass_limit) break;
  }
  work.ClearMoved();
  // The reference point is the first drawing's start already: every erase above set it so.
  set.Assign(work);
  return static_cast<std::int32_t>(std::trunc(total));
}

double CompactSingleDrawing(const VykresSet& others, VykresSet& moved, double spacing,
                            double edge_distance, std::int32_t sheet_width,
                            std::int32_t sheet_height, double angle, int fit_mode) {
  if (moved.Drawings.empty()) return 0.0;
  moved.ComputeBounds(moved.Begin(), moved.End(), 1, true);
  double best_x = 0.0;
  double best_y = 0.0;
  const double distance = Slide(others, moved, spacing, edge_distance, sheet_width, sheet_height,
                                angle, fit_mode, best_x, best_y);
  PlaceDrawing(moved, best_x, best_y);
  return distance;
}

bool IsNotMovedDrawing(const Vykres& drawing) noexcept { return drawing.Moved == 0; }

VykresSet::Iterator FindFirstNotMoved(VykresSet::Iterator first,
                                      VykresSet::Iterator last) noexcept {
  return std::find_if(first, last, IsNotMovedDrawing);
}

VykresSet::ConstIterator FindFirstNotMoved(VykresSet::ConstIterator first,
                                           VykresSet::ConstIterator last) noexcept {
  return std::find_if(first, last, IsNotMovedDrawing);
}

void SortTowardSide(VykresSet& set, int key) {
  set.Drawings.sort(
      [key](const Vykres& a, const Vykres& b) { return CompareDrawingsTowardSide(key, a, b); });
}

bool CompareBySignedCoordinate(int key, double sign, const Vykres& a, const Vykres& b) noexcept {
  if (key == kSortSmallestLeft || key == kSortSmallestBottom) return sign * b.xsv > sign * a.xsv;
  return sign * b.ysv > sign * a.ysv;
}

SignedKey MakeSignedKey(double sign) noexcept { return SignedKey{kSortSmallestBottom, sign}; }

bool GrossAreaGreater(const Vykres& a, const Vykres& b) noexcept {
  return a.Header.HruVaha > b.Header.HruVaha;
}

bool StopkaIsZero(const Vykres& drawing) noexcept { return drawing.Header.Stopka == 0; }
bool StopkaIsSet(const Vykres& drawing) noexcept { return drawing.Header.Stopka != 0; }

void OrderDrawingsByNearest(VykresSet& set, double& x, double& y) {
  struct Chain {
    double start_x = 0.0;
    double start_y = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    VykresSet::ConstIterator drawing;
  };
  std::vector<Chain> records;
  SegmentContour segments;
  for (VykresSet::ConstIterator it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    set.DecodeToSegments(it, it, segments, false);
    Chain c;
    c.drawing = it;
    StartOf(set, it, c.start_x, c.start_y);
    c.end_x = c.start_x;
    c.end_y = c.start_y;
    bool first = true;
    for (const Segment& s : segments.Segments) {
      if (!s.IsLineOrArc()) continue;
      if (first) {
        c.start_x = s.x;
        c.start_y = s.y;
        first = false;
      }
      c.end_x = s.x + s.w.dx;
      c.end_y = s.y + s.w.dy;
    }
    records.push_back(c);
  }
  VykresSet result;
  result.Header = set.Header;
  double px = x;
  double py = y;
  std::size_t taken = 0;
  while (taken < records.size()) {
    const auto nearest = std::min_element(records.begin() + static_cast<std::ptrdiff_t>(taken),
                                          records.end(), [px, py](const Chain& a, const Chain& b) {
                                            return VectorLength(a.end_x - px, a.end_y - py) <
                                                   VectorLength(b.end_x - px, b.end_y - py);
                                          });
    std::iter_swap(records.begin() + static_cast<std::ptrdiff_t>(taken), nearest);
    const Chain& c = records[taken];
    px = c.end_x;
    py = c.end_y;
    result.AddDrawing(*c.drawing);
    ++taken;
  }
  set.Assign(result);
  x = px;
  y = py;
}

bool IsAxisParallelRectangle(const ElementList& outline) {
  std::vector<const Element*> sides;
  for (const Element& e : outline.Elements) {
    if (e.IsSeparator() && sides.size() == 4 && &e == &outline.Elements.back()) break;
    if (sides.size() == 4 || !e.IsLine()) return false;
    sides.push_back(&e);
  }
  if (sides.size() != 4) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    const ElementDelta& a = sides[i]->d;
    const ElementDelta& b = sides[i + 2]->d;
    if (std::fabs(a.dx + b.dx) >= kEqualTolerance || std::fabs(a.dy + b.dy) >= kEqualTolerance) {
      return false;
    }
  }
  const ElementDelta& first = sides[0]->d;
  const ElementDelta& second = sides[1]->d;
  const bool first_along_x =
      std::fabs(first.dy) < kEqualTolerance && std::fabs(first.dx) >= kEqualTolerance;
  const bool first_along_y =
      std::fabs(first.dx) < kEqualTolerance && std::fabs(first.dy) >= kEqualTolerance;
  const bool second_along_x =
      std::fabs(second.dy) < kEqualTolerance && std::fabs(second.dx) >= kEqualTolerance;
  const bool second_along_y =
      std::fabs(second.dx) < kEqualTolerance && std::fabs(second.dy) >= kEqualTolerance;
  return (first_along_x && second_along_y) || (first_along_y && second_along_x);
}

bool SheetIsRectangle(const Vykres& sheet, SheetTurn turn) {
  VykresSet single;
  single.AddDrawing(sheet);
  ElementList outline;
  single.DecodeToElements(single.Drawings.cbegin(), single.Drawings.cbegin(), outline);
  // A plate outline that runs past its start is the rectangle it closes.
  DropOverburns(outline);
  outline.RemoveSeparators();
  if (!outline.IsRightRectangle()) return false;
  return turn == SheetTurn::kAnyTurn || IsAxisParallelRectangle(outline);
}

bool AllRectangles(VykresSet& set, double& largest_side) {
  largest_side = 0.0;
  SegmentContour segments;
  for (VykresSet::ConstIterator it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    set.DecodeToSegments(it, it, segments, false);
    segments.ComputeBounds();
    if (!segments.Segments.empty()) {
      largest_side = std::max(
          largest_side, std::max(segments.xmax - segments.xmin, segments.ymax - segments.ymin));
    }
    const std::vector<Segment>& s = segments.Segments;
    const bool count_ok = s.size() == 4 || (s.size() == 5 && s[4].IsSeparator());
    if (!count_ok) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!s[i].IsLine()) return false;
      if (s[i].w.dx != 0.0 && s[i].w.dy != 0.0) return false;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (std::fabs(s[i].w.dx + s[i + 2].w.dx) >= kEqualTolerance ||
          std::fabs(s[i].w.dy + s[i + 2].w.dy) >= kEqualTolerance) {
        return false;
      }
    }
  }
  return true;
}
