#include "side/interactive_slide.h"

#include <algorithm>
#include <cmath>

#include "contour/element_list.h"
#include "contour/intersections.h"
#include "contour/kernel.h"
#include "platform/beep_cursor.h"
#include "platform/same_math.h"
#include "side/contour_drawing.h"

namespace {

// The end-point circles of the fit test are this much smaller than the clearance.
constexpr double kEndCircleShrink = 0.05;
// Chords of the flattened arcs are about this many pixels long; shorter arcs become lines.
constexpr double kChordPixels = 5.0;
// Arcs of a radius below this many pixels (integer form) get one step per eighth turn.
constexpr double kSmallArcPixels = 6.0;
// More steps than this are halved once; more than the last bound are never made (a radius that
// large lies far beyond any screen).
constexpr double kHalvedArcSteps = 1000.0;
constexpr double kMostArcSteps = 20000.0;
constexpr double kPenUpCoordinate = 10000.0;

// The slide: first step length, the factor for the cross step, the smallest kept step, the step
// below which the phase changes, the redraw distance in pixels.
constexpr double kSlideStep = 20.0;
constexpr double kCrossStepFactor = 0.7;
constexpr double kSmallestStep = 0.01;
constexpr double kPhaseChangeStep = 0.1;
constexpr double kRedrawPixels = 3.0;
constexpr double kTinyStep = 1e-10;
// The slide makes no more moves than this.
constexpr int kMostSlideMoves = 100000;
constexpr std::uint32_t kNoFitBeepHz = 1000;
constexpr std::uint32_t kNoFitBeepMs = 200;

struct Box {
  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;
};

Box BoxOf(const Segment& s) noexcept {
  Box b;
  s.w.Bounds(s.x, s.y, b.minX, b.minY, b.maxX, b.maxY);
  return b;
}

// Whether two boxes come within d of each other.
bool BoxesWithin(const Box& a, const Box& b, double d) noexcept {
  return !(a.minX > b.maxX + d || a.maxX < b.minX - d || a.minY > b.maxY + d ||
           a.maxY < b.minY - d);
}

bool IsLineOrArc(const Segment& s) noexcept { return s.IsLine() || s.IsArc(); }

// Whether the circle of radius r about (px, py) meets the element.
bool CircleMeets(double px, double py, double r, const Segment& e) noexcept {
  const ElementDelta circle{0.0, 0.0, -r, 0.0, 1.0};
  if (e.IsArc()) return ArcsMeetLoose(px, py, circle, e.x + e.w.cx, e.y + e.w.cy, e.w);
  return ArcMeetsLineLoose(px, py, circle, e.x, e.y, e.w.dx, e.w.dy);
}

// Whether q, started at (qx, qy), meets s.
bool ElementsMeet(double qx, double qy, const ElementDelta& q, const Segment& s) noexcept {
  const bool q_line = q.type == 0.0;
  if (q_line && s.IsLine()) return LinesMeetAlt(qx, qy, q.dx, q.dy, s.x, s.y, s.w.dx, s.w.dy);
  if (q_line) return ArcMeetsLineLoose(s.x + s.w.cx, s.y + s.w.cy, s.w, qx, qy, q.dx, q.dy);
  if (s.IsLine()) return ArcMeetsLineLoose(qx + q.cx, qy + q.cy, q, s.x, s.y, s.w.dx, s.w.dy);
  return ArcsMeetLoose(qx + q.cx, qy + q.cy, q, s.x + s.w.cx, s.y + s.w.cy, s.w);
}

// Whether the moving element q comes closer than the clearance to the fixed element s: end-point
// circles, then q shifted about by the clearance in nine ways.
bool PairTooClose(const Segment& s, const Segment& q, double clearance) noexcept {
  const double r = clearance - kEndCircleShrink;
  // Without room for a circle of positive radius the shifted trials decide alone.
  if (r > 0.0) {
    if (CircleMeets(q.x, q.y, r, s) || CircleMeets(q.x + q.w.dx, q.y + q.w.dy, r, s) ||
        CircleMeets(s.x, s.y, r, q) || CircleMeets(s.x + s.w.dx, s.y + s.w.dy, r, q)) {
      return true;
    }
  }
  const double a = std::max(0.0, r);
  const double b = std::sqrt(clearance * clearance / 2.0);
  const double shifts[9][2] = {{0, 0}, {a, 0},  {-a, 0},  {0, a}, {0, -a},
                               {b, b}, {-b, b}, {-b, -b}, {b, -b}};
  const bool has_line = s.IsLine() || q.IsLine();
  for (int k = 0; k < 9; ++k) {
    const double qx = q.x + shifts[k][0];
    const double qy = q.y + shifts[k][1];
    if (k == 0 && has_line && ElementsDistance(qx, qy, q.w, s.x, s.y, s.w, clearance) > clearance) {
      return false;
    }
    if (ElementsMeet(qx, qy, q.w, s)) return true;
  }
  return false;
}

// A step kept at least 0.01 in size, with its sign (a step of about 0 becomes +0.01).
double KeepAtLeastSmallest(double step) noexcept {
  if (std::abs(step) >= kSmallestStep) return step;
  if (std::abs(step) < kTinyStep) return kSmallestStep;
  return std::copysign(kSmallestStep, step);
}

double CapToSlideStep(double step) noexcept {
  return std::abs(step) > kSlideStep ? std::copysign(kSlideStep, step) : step;
}

// The number of turned points and the turn between them of an arc of sweep phi flattened at
// pixel radius r (smallArc: the rule of one step per eighth turn applies).
void ArcSteps(double type, double phi, double r, bool smallArc, double& step, double& n) noexcept {
  step = 0.0;
  n = 0.0;
  if (smallArc) {
    n = std::trunc(4.0 * phi / kPi);
    if (n > 0.0) step = type * phi / n;
  } else {
    step = type * std::asin(kChordPixels / r);
    n = std::trunc(type * phi / step);
  }
  if (n > kHalvedArcSteps) {
    step *= 2.0;
    n = std::trunc(n / 2.0);
  }
  if (!(n <= kMostArcSteps)) {
    n = std::isnan(n) ? 0.0 : kMostArcSteps;
    step = type * phi / kMostArcSteps;
  }
}

// Calls point(x, y), in drawing orientation at scale, for each turned point of the arc.
template <typename Point>
void TurnedPoints(const Segment& s, double scale, double step, double n, Point point) {
  const double ccx = (s.x + s.w.cx) * scale;
  const double ccy = (s.y + s.w.cy) * scale;
  const double vx = -s.w.cx * scale;
  const double vy = -s.w.cy * scale;
  const int count = static_cast<int>(n);
  for (int k = 1; k <= count; ++k) {
    const double a = k * step;
    const double c = platform::Cos(a);
    const double sn = platform::Sin(a);
    point(ccx + vx * c - vy * sn, ccy + vx * sn + vy * c);
  }
}

}  // namespace

// ---- Named groups ----

bool CollectNamedGroups(SegmentContour& contour, SegmentContour::GroupList& out) {
  out.clear();
  auto first = contour.Segments.begin();
  for (auto it = contour.Segments.begin(); it != contour.Segments.end(); ++it) {
    if (!it->IsNamedSeparator()) continue;
    out.push_back(SegmentContour::NamedGroup{first, it, SegmentContour::GroupRect{}});
    first = it + 1;
  }
  return !out.empty();
}

bool CollectContours(SegmentContour& contour, SegmentContour::GroupList& out) {
  out.clear();
  auto first = contour.Segments.begin();
  for (auto it = contour.Segments.begin(); it != contour.Segments.end(); ++it) {
    if (!it->IsSeparator()) continue;
    out.push_back(SegmentContour::NamedGroup{first, it, SegmentContour::GroupRect{}});
    first = it + 1;
  }
  return !out.empty();
}

SegmentContour::SegmentIterator GroupBox(SegmentContour& contour,
                                         SegmentContour::SegmentIterator first) noexcept {
  contour.xmin = contour.ymin = kSeparatorType;
  contour.xmax = contour.ymax = -kSeparatorType;
  if (first == contour.Segments.end()) return first;
  for (auto it = first; it != contour.Segments.end(); ++it) {
    if (it->IsNamedSeparator()) return it;
    if (it->w.type > 1.0) continue;
    const Box b = BoxOf(*it);
    contour.xmin = std::min(contour.xmin, b.minX);
    contour.ymin = std::min(contour.ymin, b.minY);
    contour.xmax = std::max(contour.xmax, b.maxX);
    contour.ymax = std::max(contour.ymax, b.maxY);
  }
  return contour.Segments.end() - 1;
}

bool BoxMissesRect(const SegmentContour& box, const SegmentContour::GroupRect& rect,
                   double d) noexcept {
  return box.xmin - d > rect.right || rect.left > box.xmax + d || box.ymin - d > rect.bottom ||
         rect.top > box.ymax + d;
}

bool IntPointsEqual(const PenPoint& a, const PenPoint& b) noexcept {
  return a.x == b.x && a.y == b.y;
}

bool PointsEqual(const TagPoint& a, const TagPoint& b) noexcept { return a.x == b.x && a.y == b.y; }

// ---- Fit test and slide ----

bool FitsAmong(const SegmentContour& contour, const SegmentContour& moving, const EditorView& view,
               double clearance, double margin, const SegmentContour::GroupList& groups) {
  if (margin > moving.xmin || margin > moving.ymin || moving.xmax + margin > view.SheetWidth ||
      moving.ymax + margin > view.SheetHeight) {
    return false;
  }
  if (contour.Segments.empty()) return true;
  const Box moving_box{moving.xmin, moving.ymin, moving.xmax, moving.ymax};
  for (const SegmentContour::NamedGroup& group : groups) {
    if (BoxMissesRect(moving, group.rect, clearance)) continue;
    for (std::vector<Segment>::const_iterator it = group.first; it != contour.Segments.end();
         ++it) {
      const Segment& s = *it;
      if (IsLineOrArc(s)) {
        const Box sb = BoxOf(s);
        if (BoxesWithin(sb, moving_box, clearance)) {
          for (const Segment& q : moving.Segments) {
            if (!IsLineOrArc(q) || !BoxesWithin(BoxOf(q), sb, clearance)) continue;
            if (PairTooClose(s, q, clearance)) return false;
          }
        }
      }
      if (it == std::vector<Segment>::const_iterator(group.separator)) break;
    }
  }
  return true;
}

bool SlideUntilContact(SegmentContour& fixed, double angle, SegmentContour& moving,
                       EditorView& view, double clearance, double margin) {
  SegmentContour image;
  image.Assign(moving);
  bool image_shown = false;
  if (moving.Drawn != 0) {
    if (view.dc != nullptr) DrawXor(moving, *view.dc, view.view);
    moving.Drawn = 0;
  }
  const platform::CursorHandle previous_cursor =
      platform::SetCursor(platform::LoadCursor(platform::StandardCursor::kWait));

  SegmentContour::GroupList groups;
  CollectNamedGroups(fixed, groups);
  for (SegmentContour::NamedGroup& group : groups) {
    GroupBox(fixed, group.first);
    platform::SetRect(group.rect, TruncToPixel(fixed.xmin), TruncToPixel(fixed.ymin),
                      TruncToPixel(fixed.xmax), TruncToPixel(fixed.ymax));
  }
  fixed.ComputeBounds();
  moving.ComputeBounds();
  double drawn_x = moving.xmin;
  double drawn_y = moving.ymin;

  if (!FitsAmong(fixed, moving, view, clearance, margin, groups)) {
    platform::Beep(kNoFitBeepHz, kNoFitBeepMs);
    platform::SetCursor(previous_cursor);
    return false;
  }

  double sx = kSlideStep * platform::Cos(angle);
  double sy = kSlideStep * platform::Sin(angle);
  const bool main_x = std::abs(sy) < std::abs(sx);
  bool contact = false;
  bool phase_x = main_x;
  // Every move that does not fit is undone, so the contour always stands where it fits; the
  // bound ends a slide whose steps never settle.
  for (int moves = 0; moves < kMostSlideMoves; ++moves) {
    const double mx = (!contact || phase_x) ? sx : 0.0;
    const double my = (!contact || !phase_x) ? sy : 0.0;
    moving.TranslateAll(mx, my);
    if (FitsAmong(fixed, moving, view, clearance, margin, groups)) {
      const double scale = view.view.scale;
      if (std::abs(moving.xmin - drawn_x) * scale > kRedrawPixels ||
          std::abs(moving.ymin - drawn_y) * scale > kRedrawPixels) {
        if (view.dc != nullptr) {
          if (image_shown) DrawXor(image, *view.dc, view.view);
          DrawXor(moving, *view.dc, view.view);
        }
        moving.Drawn = 1;
        image.Assign(moving);
        image_shown = true;
        drawn_x = moving.xmin;
        drawn_y = moving.ymin;
      }
      if (contact) {
        if (phase_x) {
          sx *= 2.0;
          if (main_x && std::abs(sx) < std::abs(sy)) sy *= kCrossStepFactor;
          sy = KeepAtLeastSmallest(sy);
          sx = CapToSlideStep(sx);
          if (!(main_x && sx != 0.0 && std::abs(sx) != kSlideStep)) phase_x = false;
        } else {
          sy *= 2.0;
          if (!main_x && std::abs(sy) < std::abs(sx)) sx *= kCrossStepFactor;
          sx = KeepAtLeastSmallest(sx);
          sy = CapToSlideStep(sy);
          if (!(!main_x && sy != 0.0 && std::abs(sy) != kSlideStep)) phase_x = true;
        }
      }
    } else {
      moving.TranslateAll(-mx, -my);
      if (!contact) {
        contact = true;
        phase_x = main_x;
      }
      if (phase_x) {
        sx = KeepAtLeastSmallest(sx / 2.0);
        if (std::abs(sx) == kSmallestStep && std::abs(sy) == kSmallestStep) sx = sy = 0.0;
        if (!main_x || std::abs(sx) < kPhaseChangeStep) phase_x = false;
      } else {
        sy = KeepAtLeastSmallest(sy / 2.0);
        if (main_x || std::abs(sy) < kPhaseChangeStep) phase_x = true;
      }
    }
    if (std::abs(sx) < kSmallestStep && std::abs(sy) < kSmallestStep) break;
  }
  platform::SetCursor(previous_cursor);
  return true;
}

// ---- Flattening ----

bool FlattenSegmentToPixels(std::vector<PenPoint>& list, double scale, std::int32_t screenHeight,
                            std::int32_t pen, const Segment& segment) {
  const double h = screenHeight;
  auto push = [&list](const PenPoint& p) {
    if (list.empty() || !IntPointsEqual(list.back(), p)) list.push_back(p);
  };
  auto at = [&](double px, double py, std::int32_t tag) {
    return PenPoint{TruncToPixel(px + 0.5), TruncToPixel(h - py - 0.5), pen, tag};
  };
  if (segment.IsSeparator()) {
    push(PenPoint{kPenUp, kPenUp, kPenUp, 0});
    return true;
  }
  if (!IsLineOrArc(segment)) return true;
  const auto tag = static_cast<std::int32_t>(segment.var1);
  const auto end_tag = static_cast<std::int32_t>(0u - segment.var1);
  const double ex = segment.x + segment.w.dx;
  const double ey = segment.y + segment.w.dy;
  if (segment.IsLine() || segment.Length() * scale < kChordPixels) {
    push(at(segment.x * scale, segment.y * scale, tag));
    push(at(ex * scale, ey * scale, end_tag));
    return true;
  }
  push(at(segment.x * scale, segment.y * scale, tag));
  ElementDelta arc = segment.w;
  const double phi = ArcSweepAngle(arc);
  const double r = std::trunc(segment.ArcRadius() * scale + 0.5);
  double step = 0.0;
  double n = 0.0;
  ArcSteps(segment.w.type, phi, r, r < kSmallArcPixels, step, n);
  TurnedPoints(segment, scale, step, n, [&](double px, double py) { push(at(px, py, tag)); });
  push(at(ex * scale, ey * scale, tag));
  return true;
}

bool FlattenSegmentToPoints(std::vector<TagPoint>& list, double scale, double screenHeight,
                            std::uint64_t tag, const Segment& segment) {
  auto push = [&list](const TagPoint& p) {
    if (list.empty() || !PointsEqual(list.back(), p)) list.push_back(p);
  };
  auto at = [&](double px, double py) { return TagPoint{px, screenHeight - py, tag}; };
  if (segment.IsSeparator()) {
    push(TagPoint{kPenUpCoordinate, kPenUpCoordinate, static_cast<std::uint64_t>(kPenUp)});
    return true;
  }
  if (!IsLineOrArc(segment)) return true;
  push(at(segment.x * scale, segment.y * scale));
  if (segment.IsLine() || segment.Length() * scale < kChordPixels) return true;
  ElementDelta arc = segment.w;
  const double phi = ArcSweepAngle(arc);
  const double r = segment.ArcRadius() * scale;
  double step = 0.0;
  double n = 0.0;
  ArcSteps(segment.w.type, phi, r, r <= kChordPixels, step, n);
  TurnedPoints(segment, scale, step, n, [&](double px, double py) { push(at(px, py)); });
  return true;
}
