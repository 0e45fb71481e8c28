#include "geometry/offset.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <list>
#include <vector>

#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "geometry/simplify.h"
#include "platform/same_math.h"

namespace {

using ElementConstIt = ElementList::ConstIterator;
using ElementIt = ElementList::Iterator;

bool IsLineOrArc(const Element& e) noexcept { return e.IsLine() || e.IsArc(); }

// The kerf distance of an element: dist_right on side +1, dist_left on side -1, else none.
double SideDistance(const Element& e, double dist_left, double dist_right) noexcept {
  if (e.Side == 1) return dist_right;
  if (e.Side == -1) return dist_left;
  return 0.0;
}

// The offset point at the start or the end of a line or arc. With signed_left the distance is
// taken in size and a negative dist_left turns it to the other side.
bool OffsetPoint(const Element& e, bool at_end, double dist_left, double dist_right,
                 bool signed_left, double& out_x, double& out_y) noexcept {
  if (!IsLineOrArc(e)) return false;
  const double px = at_end ? e.x + e.d.dx : e.x;
  const double py = at_end ? e.y + e.d.dy : e.y;
  if (e.Side != 1 && e.Side != -1) {
    out_x = px;
    out_y = py;
    return true;
  }
  double d = SideDistance(e, dist_left, dist_right);
  if (signed_left) {
    d = std::fabs(d);
    if (dist_left < 0.0) d = -d;
  }
  double angle;
  if (e.IsLine()) {
    angle = NormalizedAngle(e.d.dx, e.d.dy) - static_cast<double>(e.Side) * kHalfPi;
  } else {
    angle = at_end ? NormalizedAngle(e.d.dx - e.d.cx, e.d.dy - e.d.cy)
                   : NormalizedAngle(-e.d.cx, -e.d.cy);
    if (static_cast<double>(e.Side) * e.d.type == -1.0) angle -= kPi;
  }
  out_x = px + d * platform::Cos(angle);
  out_y = py + d * platform::Sin(angle);
  return true;
}

Point2 StartOffset(const Element& e, double dist_left, double dist_right) noexcept {
  Point2 p{e.x, e.y};
  (void)OffsetStart(e, dist_left, dist_right, p.x, p.y);
  return p;
}

Point2 EndOffset(const Element& e, double dist_left, double dist_right) noexcept {
  Point2 p{e.x + e.d.dx, e.y + e.d.dy};
  (void)OffsetEnd(e, dist_left, dist_right, p.x, p.y);
  return p;
}

Point2 CentreOf(const Element& e) noexcept { return Point2{e.x + e.d.cx, e.y + e.d.cy}; }

double Distance(const Point2& a, const Point2& b) noexcept {
  return VectorLength(a.x - b.x, a.y - b.y);
}

// The join arc from a to d about v with type t; the join line when t is 0.
ElementDelta JoinElement(const Point2& a, const Point2& d, const Point2& v, double t) noexcept {
  if (t == 0.0) return ElementDelta{d.x - a.x, d.y - a.y, 0.0, 0.0, 0.0};
  return ElementDelta{d.x - a.x, d.y - a.y, v.x - a.x, v.y - a.y, t};
}

bool IsFullCircle(const Element& e) noexcept { return e.IsArc() && e.d.dx == 0.0 && e.d.dy == 0.0; }

bool IsFirstOfContour(const ElementList& list, ElementConstIt e) noexcept {
  return e == list.Elements.cbegin() || std::prev(e)->IsSeparator();
}

bool IsSeparatorOrEnd(const ElementList& list, ElementConstIt n) noexcept {
  return n == list.Elements.cend() || n->IsSeparator();
}

// Whether p2 is reached no later than p1 travelling around the arc's centre from the direction
// of its start in its sense of rotation.
bool SecondReachedFirst(const Element& arc, const Point2& p1, const Point2& p2) noexcept {
  const Point2 c = CentreOf(arc);
  const double g = NormalizedAngle(-arc.d.cx, -arc.d.cy);
  double d1 = g - NormalizedAngle(p1.x - c.x, p1.y - c.y);
  double d2 = g - NormalizedAngle(p2.x - c.x, p2.y - c.y);
  if (d1 < 0.0) d1 += kTwoPi;
  if (d2 < 0.0) d2 += kTwoPi;
  return arc.d.type * d1 <= arc.d.type * d2;
}

// Of the two cut points of an offset line and circle: the one clearly nearer to the reference,
// and within the tie band the one the arc reaches first.
Point2 ChooseCutPoint(const Point2& p1, const Point2& p2, const Point2& reference,
                      const Element& arc, bool tie_inclusive) noexcept {
  const double d1 = Distance(p1, reference);
  const double d2 = Distance(p2, reference);
  const double spread = std::fabs(d1 - d2);
  if (spread > kOffsetTieBand && d2 < d1) return p2;
  const bool tie = tie_inclusive ? spread <= kOffsetTieBand : spread < kOffsetTieBand;
  if (tie) return SecondReachedFirst(arc, p1, p2) ? p2 : p1;
  return p1;
}

// The radius of an arc's circle after the offset by b on its side.
double OffsetRadius(const Element& e, double b) noexcept {
  return VectorLength(e.d.dx - e.d.cx, e.d.dy - e.d.cy) +
         e.d.type * static_cast<double>(e.Side) * b;
}

// How far apart two directions in [0, 2*pi) are, seen across the 0 / 2*pi seam both ways. A
// direction just below 2*pi and one just above 0 are near each other whichever of the two is the
// element's: with only the offset's direction compared against the element's plus 2*pi, a line
// whose direction lies just below 2*pi and whose offset's comes out just above 0 would be taken
// as turned back and erased.
double DirectionGap(double a, double b) noexcept {
  const double diff = std::fabs(a - b);
  return std::fmin(diff, std::fabs(diff - kTwoPi));
}

int JoinLine(const Point2& oe, const Point2& ns, Point2& p, ElementDelta& j) noexcept {
  p = oe;
  j = JoinElement(p, ns, p, 0.0);
  return kJoinWithElement;
}

// The offset start of N, or its start when it cannot be offset.
Point2 NextOffsetStart(const Element& n, double dist_left, double dist_right) noexcept {
  return StartOffset(n, dist_left, dist_right);
}

int JoinArc(const ElementList& list, ElementConstIt e, ElementConstIt n, double dist_left,
            double dist_right, Point2& p, ElementDelta& j) noexcept {
  const Element& E = *e;
  const Point2 os = StartOffset(E, dist_left, dist_right);
  const Point2 oe = EndOffset(E, dist_left, dist_right);
  const Point2 v{E.x + E.d.dx, E.y + E.d.dy};
  const Point2 ce = CentreOf(E);
  if (IsSeparatorOrEnd(list, n)) {
    if (!IsFullCircle(E)) {
      p = oe;
      return kJoinPoint;
    }
    if (IsFirstOfContour(list, e)) {
      p = oe;
      j = ElementDelta{0.0, 0.0, ce.x - p.x, ce.y - p.y, E.d.type};
    } else {
      j = JoinElement(p, os, ce, E.d.type);
      p = os;
    }
    return kJoinFullCircle;
  }
  const Element& N = *n;
  const Point2 ns = NextOffsetStart(N, dist_left, dist_right);
  if (N.Side != E.Side) return JoinLine(oe, ns, p, j);

  const double b = E.Side == -1 ? dist_left : (N.Side == 1 ? dist_right : 0.0);
  const double rho_e = OffsetRadius(E, b);
  const double r_e = VectorLength(E.d.dx - E.d.cx, E.d.dy - E.d.cy);
  if (N.IsArc()) {
    const double rho_n = OffsetRadius(N, b);
    const Point2 cn = CentreOf(N);
    Point2 p1;
    Point2 p2;
    if (std::fabs(rho_e) >= kEqualTolerance &&
        IntersectCirclesLoose(ce.x, ce.y, rho_e, cn.x, cn.y, rho_n, p1.x, p1.y, p2.x, p2.y)) {
      p = Distance(p2, ns) < Distance(p1, ns) ? p2 : p1;
      return kJoinPoint;
    }
    p = oe;
    if (std::fabs(rho_e - rho_n) < kEqualTolerance && std::fabs(ce.x - cn.x) < kEqualTolerance &&
        std::fabs(ce.y - cn.y) < kEqualTolerance &&
        ArcSweep(E.d) + ArcSweep(N.d) < kOneCircleSweep) {
      return kJoinSameCircle;
    }
    const double t = rho_e < r_e ? -E.d.type : E.d.type;
    j = JoinElement(p, ns, v, t);
    return (std::fabs(ns.x - p.x) >= kEqualTolerance || std::fabs(ns.y - p.y) >= kEqualTolerance)
               ? kJoinWithElement
               : kJoinPoint;
  }
  if (N.IsLine()) {
    Point2 p1;
    Point2 p2;
    if (!IntersectLineCircleLoose(ce.x, ce.y, rho_e, ns.x, ns.y, LineSlope(N.d.dx, N.d.dy), p1.x,
                                  p1.y, p2.x, p2.y)) {
      p = oe;
      j = JoinElement(p, ns, v, -E.d.type);
      return kJoinWithElement;
    }
    p = ChooseCutPoint(p1, p2, ns, E, false);
    if (IsFullCircle(E)) {
      const double d1 = Distance(p1, os);
      const double d2 = Distance(p2, os);
      if (d1 < d2) p = p1;
      if (d2 < d1) p = p2;
      const ElementDelta to_p{p.x - os.x, p.y - os.y, ce.x - os.x, ce.y - os.y, E.d.type};
      if (ArcSweep(to_p) < kPi) p = os;
    }
    return kJoinPoint;
  }
  return kJoinPoint;
}

int JoinStraight(const ElementList& list, ElementConstIt e, ElementConstIt n, double dist_left,
                 double dist_right, Point2& p, ElementDelta& j) noexcept {
  const Element& E = *e;
  const Point2 os = StartOffset(E, dist_left, dist_right);
  const Point2 oe = EndOffset(E, dist_left, dist_right);
  const Point2 v{E.x + E.d.dx, E.y + E.d.dy};
  if (IsSeparatorOrEnd(list, n)) {
    p = oe;
    return kJoinPoint;
  }
  const Element& N = *n;
  const Point2 ns = NextOffsetStart(N, dist_left, dist_right);
  if (N.Side != E.Side) return JoinLine(oe, ns, p, j);
  const double slope_e = LineSlope(E.d.dx, E.d.dy);

  if (N.IsArc()) {
    const double b = E.Side == -1 ? dist_left : (N.Side == 1 ? dist_right : 0.0);
    const Point2 cn = CentreOf(N);
    Point2 p1;
    Point2 p2;
    if (!IntersectLineCircleLoose(cn.x, cn.y, OffsetRadius(N, b), os.x, os.y, slope_e, p1.x, p1.y,
                                  p2.x, p2.y)) {
      p = oe;
      j = JoinElement(p, ns, v, -N.d.type);
      return kJoinWithElement;
    }
    p = ChooseCutPoint(p1, p2, v, N, true);
    return kJoinPoint;
  }
  if (!N.IsLine()) return kJoinPoint;

  const double a = NormalizedAngle(E.d.dx, E.d.dy);
  const double b = NormalizedAngle(N.d.dx, N.d.dy);
  const double slope_n = LineSlope(N.d.dx, N.d.dy);
  Point2 meet;
  const bool meets = IntersectLines(os.x, os.y, slope_e, ns.x, ns.y, slope_n, meet.x, meet.y);
  const bool opposite = std::fabs(std::fabs(a - b) - kPi) < kOppositeLineAngle;
  const bool apart =
      std::fabs(v.x - N.x) > kEqualTolerance || std::fabs(v.y - N.y) > kEqualTolerance;
  if (opposite && apart && meets &&
      Distance(meet, os) > kFarMeetingFactor * VectorLength(E.d.dx, E.d.dy)) {
    return kJoinDropBoth;
  }
  if (meets) {
    p = meet;
    return kJoinPoint;
  }
  if (std::fabs(NormalizedAngle(ns.x - os.x, ns.y - os.y) - a) > kEqualTolerance) {
    // Parallel offsets that do not continue each other: N runs back along E. Where does it end,
    // measured from the foot of the perpendicular from E's start on N's line?
    Point2 foot;
    if (!IntersectLines(E.x, E.y, std::tan(a + kHalfPi), N.x, N.y, slope_n, foot.x, foot.y)) {
      return kJoinDropNext;
    }
    const double nex = N.x + N.d.dx;
    const double ney = N.y + N.d.dy;
    if (std::fabs(nex - foot.x) < kEqualTolerance && std::fabs(ney - foot.y) < kEqualTolerance) {
      return kJoinDropNext;
    }
    return std::fabs(NormalizedAngle(nex - foot.x, ney - foot.y) - b) < kEqualTolerance
               ? kJoinDropThis
               : kJoinDropNext;
  }
  return JoinLine(oe, ns, p, j);
}

}  // namespace

// ---- Offset points ----

bool OffsetStart(const Element& element, double dist_left, double dist_right, double& out_x,
                 double& out_y) noexcept {
  return OffsetPoint(element, false, dist_left, dist_right, false, out_x, out_y);
}

bool OffsetEnd(const Element& element, double dist_left, double dist_right, double& out_x,
               double& out_y) noexcept {
  return OffsetPoint(element, true, dist_left, dist_right, false, out_x, out_y);
}

bool OffsetStartSigned(const Element& element, double dist_left, double dist_right, double& out_x,
                       double& out_y) noexcept {
  return OffsetPoint(element, false, dist_left, dist_right, true, out_x, out_y);
}

bool OffsetEndSigned(const Element& element, double dist_left, double dist_right, double& out_x,
                     double& out_y) noexcept {
  return OffsetPoint(element, true, dist_left, dist_right, true, out_x, out_y);
}

bool IsCollapsingArc(const Element& e, double dist_left, double dist_right) noexcept {
  if (!e.IsArc()) return false;
  const double r = VectorLength(e.d.cx, e.d.cy);
  if (e.Side == 1 && e.d.type == -1.0) return r - dist_right <= 0.0;
  if (e.Side == -1 && e.d.type == 1.0) return r - dist_left <= 0.0;
  return false;
}

// ---- The pairwise join ----

int JoinOffsetElements(const ElementList& list, ElementList::ConstIterator e,
                       ElementList::ConstIterator n, double dist_left, double dist_right, Point2& p,
                       ElementDelta& j) noexcept {
  j = ElementDelta{};
  if (e == list.Elements.cend()) return kJoinPoint;
  const Element& E = *e;
  const bool n_separator = IsSeparatorOrEnd(list, n);
  if (E.Side == 0 && (n_separator || n->Side == 0)) {
    p = Point2{E.x + E.d.dx, E.y + E.d.dy};
    return kJoinPoint;
  }
  if (E.IsArc()) return JoinArc(list, e, n, dist_left, dist_right, p, j);
  if (E.IsLine()) return JoinStraight(list, e, n, dist_left, dist_right, p, j);
  return kJoinPoint;
}

// ---- List operations ----

void AppendElements(ElementList& list, const ElementList& other) {
  if (other.Elements.empty()) return;
  if (&other == &list) {
    const std::list<Element> copy = list.Elements;
    list.Elements.insert(list.Elements.end(), copy.begin(), copy.end());
    return;
  }
  if (list.Elements.empty()) {
    list.Header = other.Header;
    list.SetHeader = other.SetHeader;
  }
  list.Elements.insert(list.Elements.end(), other.Elements.begin(), other.Elements.end());
}

void LoopNeighbours(const ElementList& list, ElementConstIt position, ElementConstIt& previous,
                    ElementConstIt& next) noexcept {
  previous = list.Elements.cend();
  next = list.Elements.cend();
  if (position == list.Elements.cend() || position->IsSeparator()) return;
  // The contour's first element and the position after its last.
  ElementConstIt first = position;
  while (first != list.Elements.cbegin() && !std::prev(first)->IsSeparator()) --first;
  ElementConstIt stop = position;
  while (stop != list.Elements.cend() && !stop->IsSeparator()) ++stop;
  const ElementConstIt last = std::prev(stop);
  if (first == last) return;
  previous = position == first ? last : std::prev(position);
  next = position == last ? first : std::next(position);
}

// ---- The offset of a whole list ----

namespace {

// The result list with a record of which source element each result element came from, so
// that a step back can take exactly the elements of one source element out again.
class OffsetResult {
 public:
  OffsetResult(ElementList& list, std::int32_t side_factor)
      : list_(list), side_factor_(side_factor) {}

  void AddSeparator(const Element& source) {
    list_.AddSeparator();
    list_.Elements.back().Tag1 = source.Tag1;
    list_.Elements.back().Tag2 = source.Tag2;
    owners_.push_back(0);
  }

  // Appends delta at (x, y) for source; the adder refuses an all-zero delta.
  void Add(const Point2& at, const ElementDelta& delta, const Element& source) {
    const ElementList::Iterator it = list_.AddElementTagged(
        at.x, at.y, delta, side_factor_ * source.Side, source.Flag, source.Tag1, source.Tag2);
    if (it == list_.End()) return;
    owners_.push_back(Key(source));
    appended_ = true;
    last_end_ = Point2{at.x + it->d.dx, at.y + it->d.dy};
  }

  // Starts the bookkeeping of one source element.
  void BeginElement() noexcept { appended_ = false; }
  [[nodiscard]] bool Appended() const noexcept { return appended_; }
  [[nodiscard]] Point2 LastEnd() const noexcept { return last_end_; }

  // Takes back the trailing elements appended for source; true with the start of the first of
  // them when there were any. Separators and other elements are never taken.
  bool TakeBack(const Element& source, Point2& start) {
    bool any = false;
    while (!owners_.empty() && owners_.back() == Key(source)) {
      start = Point2{list_.Elements.back().x, list_.Elements.back().y};
      list_.Elements.pop_back();
      owners_.pop_back();
      any = true;
    }
    return any;
  }

 private:
  // Source elements are told apart by their node address; all of them exist before the first
  // element is appended and none is created later, so no two live ones ever share a key.
  static std::uintptr_t Key(const Element& e) noexcept {
    return reinterpret_cast<std::uintptr_t>(&e);
  }

  ElementList& list_;
  std::int32_t side_factor_;
  std::vector<std::uintptr_t> owners_;
  bool appended_ = false;
  Point2 last_end_;
};

// E's offset element from c to p: a line, or an arc about E's centre with E's type.
ElementDelta OffsetElement(const Element& e, const Point2& c, const Point2& p) noexcept {
  if (!e.IsArc()) return ElementDelta{p.x - c.x, p.y - c.y, 0.0, 0.0, 0.0};
  const Point2 centre = CentreOf(e);
  return ElementDelta{p.x - c.x, p.y - c.y, centre.x - c.x, centre.y - c.y, e.d.type};
}

Point2 Plus(const Point2& p, const ElementDelta& d) noexcept {
  return Point2{p.x + d.dx, p.y + d.dy};
}

// A lone line too short to have a direction worth offsetting stays where it is.
void PinShortLoneLines(ElementList& work) noexcept {
  for (ElementIt it = work.Elements.begin(); it != work.Elements.end(); ++it) {
    if (!it->IsLine() || !IsFirstOfContour(work, it)) continue;
    const ElementConstIt after = std::next(it);
    if (IsSeparatorOrEnd(work, after) && VectorLength(it->d.dx, it->d.dy) < kShortestOffsetLine) {
      it->Side = 0;
    }
  }
}

// What becomes of the element after E once its own offset end is known.
enum class NextFate {
  kKeeps,          // it stays and E's offset is appended before it
  kVanishes,       // it is erased and E is joined again
  kVanishesAtEnd,  // a line that ended its contour turns back: it goes, E's offset ends there
};

// The walk over the working list: each element in turn is offset and joined to the next, the
// distances in force and the current point carried from one to the next.
class OffsetWalk {
 public:
  OffsetWalk(ElementList& work, OffsetResult& r, double dist_left, double dist_right,
             double alt_left, double alt_right, bool by_flag) noexcept
      : work_(work),
        elements_(work.Elements),
        r_(r),
        dist_left_(dist_left),
        dist_right_(dist_right),
        alt_left_(alt_left),
        alt_right_(alt_right),
        by_flag_(by_flag),
        u_(dist_left),
        w_(dist_right) {}

  // Handles E at it; returns the element where work goes on.
  ElementIt Handle(ElementIt it) {
    Element& e = *it;
    ChooseDistances(e);
    if (e.IsSeparator()) {
      r_.AddSeparator(e);
      return std::next(it);
    }
    // Point marks and other records have no offset; they never reach the result.
    if (!IsLineOrArc(e)) return std::next(it);
    const bool first = IsFirstOfContour(work_, it);
    if (first && IsCollapsingArc(e, u_, w_)) {
      c_set_ = false;
      return elements_.erase(it);
    }
    if (first || !c_set_) {
      c_ = StartOffset(e, u_, w_);
      c_set_ = true;
    }
    r_.BeginElement();
    return Join(it, first);
  }

 private:
  // With a source list an element's flag picks the distances: 1 the plain pair, any other
  // nonzero value the alternative pair, 0 the pair picked last.
  void ChooseDistances(const Element& e) noexcept {
    if (!by_flag_) return;
    if (e.Flag == 1) {
      u_ = dist_left_;
      w_ = dist_right_;
    } else if (e.Flag != 0) {
      u_ = alt_left_;
      w_ = alt_right_;
    }
  }

  // Joins E to the elements after it until its offset is appended or E is dropped.
  ElementIt Join(ElementIt it, bool first) {
    const Element& e = *it;
    ElementIt k = std::next(it);
    for (;;) {
      Point2 p = c_;
      ElementDelta j;
      const int code = JoinOffsetElements(work_, it, k, u_, w_, p, j);
      if (code == kJoinDropBoth || code == kJoinDropThis) return StepBack(it, k, code);
      if (code == kJoinSameCircle || code == kJoinDropNext) {
        k = elements_.erase(k);
        continue;
      }
      if (code == kJoinFullCircle) {
        AppendFullCircle(e, p, j);
        return std::next(it);
      }
      // Codes 0 and 1: the element after E decides.
      if (LookAtNext(e, k, first, code == kJoinWithElement, p, j)) return std::next(it);
    }
  }

  // Drops E (and for code 2 also the element after it) and offsets the element before E again,
  // from where its own offset began. A contour's first element has nothing before it in the
  // result.
  ElementIt StepBack(ElementIt it, ElementIt k, int code) {
    if (code == kJoinDropBoth) elements_.erase(k);
    const bool was_first = IsFirstOfContour(work_, it);
    const ElementIt before = was_first ? elements_.end() : std::prev(it);
    const ElementIt after = elements_.erase(it);
    if (was_first) {
      c_set_ = false;
      return after;
    }
    Point2 start;
    if (r_.TakeBack(*before, start)) c_ = start;
    return before;
  }

  // E is a full circle that ends its contour, and j its offset.
  void AppendFullCircle(const Element& e, const Point2& p, ElementDelta j) {
    if (ArcSweep(e.d) == kTwoPi && ArcSweep(j) < kShortCircleSweep &&
        VectorLength(j.dx, j.dy) < kShortCircleChord) {
      j.dx = 0.0;
      j.dy = 0.0;
    }
    r_.Add(c_, j, e);
    c_ = p;
  }

  // E's offset ends at p (then the join j when with_join). True when it has been appended; false
  // when the element at k was erased or passed over and E is to be joined again.
  bool LookAtNext(const Element& e, ElementIt& k, bool first, bool with_join, const Point2& p,
                  const ElementDelta& j) {
    const Point2 s = with_join ? Plus(p, j) : p;
    if (IsSeparatorOrEnd(work_, k)) {
      r_.Add(c_, OffsetElement(e, c_, p), e);
      if (with_join) r_.Add(p, j, e);
      c_ = s;
      return true;
    }
    if (!IsLineOrArc(*k)) {
      ++k;
      return false;
    }
    switch (FateOfNext(k, s)) {
      case NextFate::kKeeps:
        break;
      case NextFate::kVanishes:
        k = elements_.erase(k);
        return false;
      case NextFate::kVanishesAtEnd:
        r_.Add(c_, OffsetElement(e, c_, p), e);
        elements_.erase(k);
        c_ = p;
        return true;
    }
    AppendBeforeNext(e, *k, first, with_join, p, j);
    return true;
  }

  // The element at k, a line or an arc, offset from s to its own offset end.
  NextFate FateOfNext(ElementIt k, const Point2& s) const {
    const Element& kk = *k;
    Point2 pk = s;
    ElementDelta scratch;
    (void)JoinOffsetElements(work_, k, std::next(k), u_, w_, pk, scratch);
    if (kk.IsLine()) {
      const double offset_direction = NormalizedAngle(pk.x - s.x, pk.y - s.y);
      if (DirectionGap(offset_direction, NormalizedAngle(kk.d.dx, kk.d.dy)) >= kVanishedLineAngle) {
        // K's offset turns back on itself: K vanishes.
        return IsSeparatorOrEnd(work_, std::next(k)) ? NextFate::kVanishesAtEnd
                                                     : NextFate::kVanishes;
      }
      return NextFate::kKeeps;
    }
    if (IsCollapsingArc(kk, u_, w_)) return NextFate::kVanishes;
    const Point2 ck = CentreOf(kk);
    const ElementDelta k_offset{pk.x - s.x, pk.y - s.y, ck.x - s.x, ck.y - s.y, kk.d.type};
    double offset_sweep = ArcSweep(k_offset);
    if (IsFullCircle(kk) && offset_sweep < kShortCircleSweep &&
        VectorLength(k_offset.dx, k_offset.dy) < kShortCircleChord) {
      offset_sweep = kTwoPi;
    }
    if (std::fabs(offset_sweep - ArcSweep(kk.d)) >= kPi) return NextFate::kVanishes;
    return NextFate::kKeeps;
  }

  // E's offset element from the current point to p, then the join; kk is the element after E.
  void AppendBeforeNext(const Element& e, const Element& kk, bool first, bool with_join, Point2 p,
                        const ElementDelta& j) {
    bool skip_element = false;
    if (e.IsLine() && first &&
        DirectionGap(NormalizedAngle(p.x - c_.x, p.y - c_.y), NormalizedAngle(e.d.dx, e.d.dy)) >
            kEqualTolerance) {
      // The corner trims the first line away: the contour starts at the corner.
      skip_element = true;
    }
    ElementDelta offset_element = OffsetElement(e, c_, p);
    if (IsFullCircle(e)) {
      bool whole = false;
      if (kk.IsLine() && Distance(p, c_) < kCircleCloseBeforeLine) {
        whole = true;
        p = c_;
      } else if (kk.IsArc() && std::fabs(p.x - c_.x) < kCircleCloseBeforeArc &&
                 std::fabs(p.y - c_.y) < kCircleCloseBeforeArc &&
                 ArcSweep(offset_element) < kShortCircleSweep) {
        whole = true;
      }
      if (whole) {
        offset_element.dx = 0.0;
        offset_element.dy = 0.0;
      }
    }
    if (!skip_element) r_.Add(c_, offset_element, e);
    if (with_join) r_.Add(p, j, e);
    c_ = r_.Appended() ? r_.LastEnd() : (with_join ? Plus(p, j) : p);
  }

  ElementList& work_;
  std::list<Element>& elements_;
  OffsetResult& r_;
  double dist_left_;
  double dist_right_;
  double alt_left_;
  double alt_right_;
  bool by_flag_;
  double u_;
  double w_;
  Point2 c_;
  bool c_set_ = false;
};

}  // namespace

void Offset(const VykresSet& set, VykresSet& out, double dist_left, double dist_right,
            std::int32_t side_factor, double alt_left, double alt_right, ElementList* source) {
  ElementList work;
  if (source != nullptr) {
    AppendElements(work, *source);
  } else if (!set.Drawings.empty()) {
    set.DecodeToElements(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), work);
  }
  work.MergeCollinear();
  PinShortLoneLines(work);
  work.Elements.remove_if(
      [&](const Element& e) { return IsCollapsingArc(e, dist_left, dist_right); });

  ElementList result;
  OffsetResult r(result, side_factor);
  OffsetWalk walk(work, r, dist_left, dist_right, alt_left, alt_right, source != nullptr);
  for (ElementIt it = work.Elements.begin(); it != work.Elements.end();) it = walk.Handle(it);

  result.Header = work.Header;
  result.SetHeader = work.SetHeader;
  if (source != nullptr) {
    source->Clear();
    AppendElements(*source, result);
  } else {
    (void)VykresSet::EncodeElements(out, result);
  }
}

// ---- Growing a list by half a distance ----

void OffsetByHalf(ElementList& list, double x) {
  Simplify(list);
  // Every contour of two or more elements starts in the middle of its former first element, so
  // that its start lies inside a smooth element and the offset comes out closed.
  ElementIt it = list.Elements.begin();
  while (it != list.Elements.end()) {
    if (it->IsSeparator()) {
      ++it;
      continue;
    }
    const ElementIt first = it;
    int count = 0;
    while (it != list.Elements.end() && !it->IsSeparator()) {
      ++count;
      ++it;
    }
    if (count < 2 || !IsLineOrArc(*first)) continue;
    Element head = *first;
    if (first->IsLine()) {
      head.d.dx = first->d.dx / 2.0;
      head.d.dy = first->d.dy / 2.0;
      first->d.dx -= head.d.dx;
      first->d.dy -= head.d.dy;
    } else {
      ElementDelta half1;
      ElementDelta half2;
      (void)first->d.SplitHalf(half1, half2);
      head.d = half1;
      first->d = half2;
    }
    first->x += head.d.dx;
    first->y += head.d.dy;
    list.Elements.insert(it, head);
  }

  VykresSet encoded;
  (void)VykresSet::EncodeElements(encoded, list);
  VykresSet grown;
  Offset(encoded, grown, x / 2.0, x / 2.0, 0, 0.0, 0.0, nullptr);
  grown.DecodeToElements(grown.Drawings.cbegin(), grown.Drawings.cbegin(), list);
  Simplify(list);
}

// ---- Growing a segment contour by half a distance ----

void OffsetByHalf(SegmentContour& contour, double distance) {
  contour.Simplify();
  // Each contour starts in the middle of its first element, so that the offset, which joins
  // the moved elements again, does not meet a contour's start at a corner.
  contour.StartContoursMidElement();

  VykresSet encoded;
  if (!VykresSet::EncodeSegmentContour(encoded, contour)) return;
  VykresSet offset;
  Offset(encoded, offset, distance / 2.0, distance / 2.0, 0, 0.0, 0.0, nullptr);
  if (offset.Drawings.empty()) {
    contour.Segments.clear();
    contour.SortedCopy.clear();
    return;
  }
  offset.DecodeToSegments(offset.Drawings.begin(), std::prev(offset.Drawings.end()), contour,
                          false);
  contour.Simplify();
}
