/*
 * Builds, edits, measures and compares lists of contour elements in which separator elements mark
 * the contour ends. An element holds an absolute start and a relative delta, so moving a list
 * touches only the starts and the matching functions turn only the deltas. The box xmin to ymax is
 * a stored result: adding, removing or translating elements leaves it as it was, and ComputeBounds
 * has to run again afterwards. The rotation matchers keep what the first pair showed in a state
 * held by the caller, so one state belongs to one run of pairs and starts as kRotationUnknown.
 */
#include "contour/element_list.h"

#include <cmath>
#include <cstring>

#include "contour/segment_contour.h"
#include "contour/tolerances.h"
#include "platform/same_math.h"

namespace {

// Values above this are not geometry and are stored as 0 by the element constructor.
constexpr double kLargestValue = 1e30;
// An inner band arc of smaller radius is drawn as a line.
constexpr double kSmallestBandRadius = 1.0;
// Scale of the rotation kept in a match state: radians times this, truncated.
constexpr double kRotationScale = 500'000'000.0;

// The compare is strict and one-sided: 1e30 itself and negative values of any size pass unchanged.
double Clean(double v) noexcept { return v > kLargestValue ? 0.0 : v; }

// The add and insert methods use this to refuse an element without any geometry. A full circle
// passes, because its centre and type are not 0 even though its chord is.
bool AllZero(const ElementDelta& d) noexcept {
  return d.dx == 0.0 && d.dy == 0.0 && d.cx == 0.0 && d.cy == 0.0 && d.type == 0.0;
}

// Both results are computed before x is overwritten, since ry still needs the old x. A zero vector
// has no direction to turn and returns before the sine and cosine are taken.
void RotatePair(double& x, double& y, double angle) noexcept {
  if (x == 0.0 && y == 0.0) return;
  const double s = platform::Sin(angle);
  const double c = platform::Cos(angle);
  const double rx = x * c - y * s;
  const double ry = x * s + y * c;
  x = rx;
  y = ry;
}

// The type stays as it is, because a rotation never changes the turning direction of an arc.
void RotateDelta(ElementDelta& d, double angle) noexcept {
  RotatePair(d.dx, d.dy, angle);
  RotatePair(d.cx, d.cy, angle);
}

// Sets the type directly and leaves dx at 0, which is how it differs from the marked separator,
// whose dx is 1e30 too.
Element Separator() noexcept {
  Element e;
  e.d.type = kSeparatorType;
  return e;
}

}  // namespace

// ---- Element ----

Element::Element(double x0, double y0, const ElementDelta& delta, std::int32_t side,
                 std::int32_t flag) noexcept
    : x(Clean(x0)), y(Clean(y0)), Side(side), Flag(flag) {
  d.dx = Clean(delta.dx);
  d.dy = Clean(delta.dy);
  d.cx = Clean(delta.cx);
  d.cy = Clean(delta.cy);
  d.type = Clean(delta.type);
}

Element Element::ElementWithTags(double x0, double y0, const ElementDelta& delta, std::int32_t side,
                                 std::int32_t flag, std::int32_t tag1, std::int32_t tag2) noexcept {
  Element e(x0, y0, delta, side, flag);
  e.Tag1 = tag1;
  e.Tag2 = tag2;
  return e;
}

Element Element::FromType(double type) noexcept {
  Element e;
  e.d.type = type;
  return e;
}

Element Element::Marker(double value) noexcept {
  Element e;
  e.d.type = value;
  e.d.dx = value;
  return e;
}

bool Element::IsZeroLine() const noexcept {
  return d.type == 0.0 && std::abs(d.dx) < kEqualTolerance && std::abs(d.dy) < kEqualTolerance;
}

// ---- ElementList ----

ElementList::ElementList() noexcept : Header(ZeroLocalHeader()) {
  // 132 is the size of the set header. Clear leaves Start at 0 instead, so a cleared list does not
  // have the same headers as a new one.
  Header.Start = 132;
  GlobalHeader::Init(SetHeader);
}

void ElementList::Clear() noexcept {
  Elements.clear();
  Header = ZeroLocalHeader();
  std::memset(&SetHeader, 0, sizeof SetHeader);
  xmin = ymin = xmax = ymax = 0.0;
}

ElementList& ElementList::Assign(const ElementList& other) {
  if (this == &other) return *this;
  Elements = other.Elements;
  Header = other.Header;
  SetHeader = other.SetHeader;
  xmin = other.xmin;
  ymin = other.ymin;
  xmax = other.xmax;
  ymax = other.ymax;
  return *this;
}

// Copies the other list and drops each inner separator whose following element starts where the
// preceding one ends. For example, a line from (0, 0) with delta (10, 0), a separator and a line
// starting at (10, 0) become one run, provided that second line is not the list's final element.
void ElementList::AssignJoined(const ElementList& other) {
  // Joined onto itself the list is kept and joined in place: clearing it first would leave
  // nothing to copy, and the list would be lost.
  if (this != &other) {
    Clear();
    Assign(other);
  }
  if (Elements.empty()) return;
  // This iterator stays valid through the erasures: a linked list invalidates only the erased
  // node, and the last element is never erased.
  const Iterator last = std::prev(Elements.end());
  for (Iterator it = Elements.begin(); it != Elements.end();) {
    // A separator at either end has no neighbour on one side, so it is kept and std::prev and
    // std::next below stay within the list.
    if (!IsSeparatorElementNode(*it) || it == Elements.begin() || it == last) {
      ++it;
      continue;
    }
    const Iterator before = std::prev(it);
    const Iterator next = std::next(it);
    const bool next_is_geometry = next->d.type == 0.0 || next->IsArc();
    const double ex = before->x + before->d.dx;
    const double ey = before->y + before->d.dy;
    if (next_is_geometry && next != last && std::abs(next->x - ex) < kEqualTolerance &&
        std::abs(next->y - ey) < kEqualTolerance) {
      it = Elements.erase(it);
    } else {
      ++it;
    }
  }
}

ElementList::Iterator ElementList::AddElement(double x, double y, const ElementDelta& delta,
                                              std::int32_t side, std::int32_t flag) {
  // Returning end() tells the caller that nothing was added, so the result must be checked before
  // it is dereferenced.
  if (AllZero(delta)) return Elements.end();
  Elements.emplace_back(x, y, delta, side, flag);
  return std::prev(Elements.end());
}

ElementList::Iterator ElementList::AddElementTagged(double x, double y, const ElementDelta& delta,
                                                    std::int32_t side, std::int32_t flag,
                                                    std::int32_t tag1, std::int32_t tag2) {
  if (AllZero(delta)) return Elements.end();
  Elements.push_back(Element::ElementWithTags(x, y, delta, side, flag, tag1, tag2));
  return std::prev(Elements.end());
}

ElementList::Iterator ElementList::InsertElement(double x, double y, const ElementDelta& delta,
                                                 std::int32_t side, std::int32_t flag,
                                                 Iterator position, int after) {
  if (AllZero(delta)) return Elements.end();
  // Inserting behind a position means inserting before its successor. end() has no successor and
  // is left alone, so the element is then appended.
  if (after == 1 && position != Elements.end()) ++position;
  return Elements.emplace(position, x, y, delta, side, flag);
}

void ElementList::AddSeparator() { Elements.push_back(Separator()); }

std::int32_t ElementList::AddMarkedSeparator() {
  Elements.push_back(Element::Marker(kSeparatorType));
  return Size();
}

void ElementList::ComputeBounds(int flag) noexcept {
  // The box starts inverted, so the first point sets all four sides. A list without usable
  // elements keeps the inverted box, with xmin 1e30 and xmax -1e30.
  xmin = ymin = kSeparatorType;
  xmax = ymax = -kSeparatorType;
  auto add = [this](double px, double py) {
    if (px < xmin) xmin = px;
    if (px > xmax) xmax = px;
    if (py < ymin) ymin = py;
    if (py > ymax) ymax = py;
  };
  for (const Element& e : Elements) {
    if (IsSeparatorElementNode(e)) continue;
    if (e.d.type == kPointMarkType) {
      add(e.x, e.y);
      continue;
    }
    // Types above 1 have no extent here, except a positioning move when flag is not 0. Point marks
    // were handled above with their start alone.
    if (e.d.type > 1.0 && !(e.d.type == kPositioningMoveType && flag != 0)) continue;
    // The end points alone miss the bulge: a half circle from (10, 0) about (0, 0) to (-10, 0) has
    // both ends at y = 0 but reaches y = 10 or -10. Offsets that stay 0 only add the start's
    // coordinate again.
    if (e.IsArc()) {
      double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;
      e.d.ArcExtents(lx, ly, hx, hy);
      add(e.x + lx, e.y + ly);
      add(e.x + hx, e.y + hy);
    }
    add(e.x, e.y);
    add(e.x + e.d.dx, e.y + e.d.dy);
  }
}

void ElementList::RemoveSeparators() { Elements.remove_if(IsSeparatorElementNode); }

void ElementList::RemoveZeroLines() {
  Elements.remove_if([](const Element& e) { return e.IsZeroLine(); });
}

std::int64_t ElementList::CountLines() const noexcept {
  std::int64_t n = 0;
  for (const Element& e : Elements) {
    if (e.d.type == 0.0) ++n;
  }
  return n;
}

std::int32_t ElementList::CountSeparators() const noexcept {
  std::int32_t count = 0;
  for (const Element& e : Elements) count += IsSeparatorElementNode(e) ? 1 : 0;
  return count;
}

// Counts separators from the position to the end and wants exactly one, so the last contour must
// be closed by its own separator. In A, separator, B, separator, a position in A sees two and
// gives false, one in B sees one and gives true. Without a closing separator the answer is false
// even in the last contour.
bool ElementList::InLastContour(ConstIterator position) const noexcept {
  int count = 0;
  for (ConstIterator it = position; it != Elements.end(); ++it) {
    if (IsSeparatorElementNode(*it) && ++count > 1) return false;
  }
  return count == 1;
}

// A separator that is the list's final element only closes a contour and does not count, as
// nothing follows it.
bool ElementList::HasLaterContour(ConstIterator position) const noexcept {
  if (Elements.empty()) return false;
  const ConstIterator last = std::prev(Elements.end());
  for (ConstIterator it = position; it != Elements.end(); ++it) {
    if (it != last && IsSeparatorElementNode(*it)) return true;
  }
  return false;
}

void ElementList::FlipKerfSides() noexcept {
  for (Element& e : Elements) {
    if (e.d.type == 0.0 || e.IsArc()) e.Side = -e.Side;
  }
}

void ElementList::Translate(double dx, double dy) noexcept {
  TranslateRange(Elements.begin(), Elements.end(), {dx, dy});
}

// Moves the nodes instead of copying them, so iterators to the moved elements remain valid but now
// belong to target. The target loses its old content even when this list is empty.
void ElementList::SpliceLastContour(ElementList& target) {
  if (&target == this) return;
  target.Clear();
  if (Elements.empty()) return;
  // The search starts at the last element and looks at the one before it, so a closing separator
  // goes along with its contour. From A, separator, B, separator the target gets B, and this list
  // keeps A with its separator.
  Iterator first = std::prev(Elements.end());
  while (first != Elements.begin() && !IsSeparatorElementNode(*std::prev(first))) --first;
  target.Header = Header;
  target.SetHeader = SetHeader;
  target.Elements.splice(target.Elements.end(), Elements, first, Elements.end());
  if (!target.Elements.empty() && IsSeparatorElementNode(target.Elements.back())) {
    target.Elements.pop_back();
  }
}

std::pair<double, double> TranslateRange(ElementList::Iterator first, ElementList::Iterator last,
                                         std::pair<double, double> offset) noexcept {
  for (ElementList::Iterator it = first; it != last; ++it) {
    // Separators have no position; their coordinates are left untouched.
    if (IsSeparatorElementNode(*it)) continue;
    it->x += offset.first;
    it->y += offset.second;
  }
  return offset;
}

// ---- Arcs and predicates ----

double ArcSweepAngle(ElementDelta& delta) noexcept {
  if (delta.type != 1.0 && delta.type != -1.0) return 0.0;
  // A chord this short means a full circle. The caller's delta is changed here, its chord set to
  // exactly 0, so callers that need the original pass a copy.
  if (std::abs(delta.dx) < kSnapTolerance && std::abs(delta.dy) < kSnapTolerance) {
    delta.dx = 0.0;
    delta.dy = 0.0;
    return kTwoPi;
  }
  // The vectors run from the centre to the start and to the end, and their angles give the
  // counter-clockwise sweep. With centre (-10, 0) and chord (-10, 10) they are 0 and pi/2: type 1
  // sweeps pi/2, type -1 the remaining 3*pi/2.
  const double a0 = NormalizedAngle(-delta.cx, -delta.cy);
  const double a1 = NormalizedAngle(delta.dx - delta.cx, delta.dy - delta.cy);
  double e = a1 - a0;
  if (a1 < a0) e += kTwoPi;
  return delta.type == 1.0 ? e : kTwoPi - e;
}

void ElementDelta::OffsetBand(double x, double y, double distance, ElementDelta (&pieces)[4],
                              double (&xs)[4], double (&ys)[4]) const noexcept {
  const double d = distance;
  // Clearing first matters because the code below sets only the fields it needs: a zero chord
  // makes the first two pieces full circles, and type 0 makes a side piece a line.
  for (ElementDelta& p : pieces) p = ElementDelta{};
  pieces[0].cx = d;
  pieces[0].type = 1.0;
  xs[0] = x - d;
  ys[0] = y;
  pieces[1] = pieces[0];
  xs[1] = x + dx - d;
  ys[1] = y + dy;

  // Every type that is not an arc is treated as a line. For delta (10, 0) and distance 2 the unit
  // normal is (0, 1), so the side lines lie at y + 2 and y - 2.
  if (type != 1.0 && type != -1.0) {
    const double normal = NormalizedAngle(dx, dy) + kHalfPi;
    double nx = 0.0;
    double ny = 0.0;
    platform::SinCos(normal, &ny, &nx);
    for (int i = 2; i < 4; ++i) {
      const double s = i == 2 ? d : -d;
      pieces[i].dx = dx;
      pieces[i].dy = dy;
      xs[i] = x + s * nx;
      ys[i] = y + s * ny;
    }
    return;
  }
  const double r = std::hypot(cx, cy);
  const double centre_x = x + cx;
  const double centre_y = y + cy;
  const double g = NormalizedAngle(-cx, -cy);
  const double h = NormalizedAngle(dx - cx, dy - cy);
  double sin_g = 0.0;
  double cos_g = 0.0;
  double sin_h = 0.0;
  double cos_h = 0.0;
  platform::SinCos(g, &sin_g, &cos_g);
  platform::SinCos(h, &sin_h, &cos_h);
  for (int i = 2; i < 4; ++i) {
    // With radius 10 and distance 2 the side arcs have radii 12 and 8. With radius 2.5 the inner
    // one would be 0.5 and becomes a line, as does a negative radius when the distance exceeds the
    // arc's own.
    const double radius = i == 2 ? r + d : r - d;
    const double sx = centre_x + radius * cos_g;
    const double sy = centre_y + radius * sin_g;
    const double ex = centre_x + radius * cos_h;
    const double ey = centre_y + radius * sin_h;
    xs[i] = sx;
    ys[i] = sy;
    pieces[i].dx = ex - sx;
    pieces[i].dy = ey - sy;
    if (i == 3 && radius < kSmallestBandRadius) {
      pieces[i].type = 0.0;
    } else {
      pieces[i].cx = centre_x - sx;
      pieces[i].cy = centre_y - sy;
      pieces[i].type = type;
    }
  }
}

bool IsFullCircleNode(const Element& e) noexcept {
  // The chord is compared with exactly 0, so a nearly closed arc does not count until its chord
  // has been snapped.
  return std::abs(std::trunc(e.d.type)) == 1.0 && e.d.dx == 0.0 && e.d.dy == 0.0;
}

bool IsInnerFullCircleNode(const Element& e) noexcept {
  // The product is -1 when side and turning are opposite units; an element with side 0 is never an
  // inner circle.
  return IsFullCircleNode(e) && static_cast<double>(e.Side) * e.d.type == -1.0;
}

// Only the relative geometry is compared: opposite chords and, for two arcs, the sweep. Where the
// elements start is left to the caller.
bool IsReverseTwinNode(const Element& a, const Element& b) noexcept {
  const bool a_line = a.d.type == 0.0;
  const bool b_line = b.d.type == 0.0;
  if (a_line || b_line) {
    return std::abs(a.d.dx + b.d.dx) <= kSamePointTolerance &&
           std::abs(a.d.dy + b.d.dy) <= kSamePointTolerance;
  }
  if (!a.IsArc() && !b.IsArc()) return false;
  if (!(std::abs(a.d.dx + b.d.dx) < kSamePointTolerance &&
        std::abs(a.d.dy + b.d.dy) < kSamePointTolerance)) {
    return false;
  }
  // Copies are needed because ArcSweepAngle may zero the chord it is given.
  ElementDelta da = a.d;
  ElementDelta db = b.d;
  return std::abs(ArcSweepAngle(da) - ArcSweepAngle(db)) < kEqualTolerance && a.d.type == b.d.type;
}

namespace {

bool IsLineOrArcType(double type) noexcept { return type == 0.0 || type == 1.0 || type == -1.0; }

// The rotation between a and b found on the first pair, or the one kept in state, applied to a
// copy of b. Returns false when the first pair turns out to run the opposite way.
bool RotateToMatch(const Element& a, Element& b, std::uint32_t& state, bool use_centres,
                   bool compare_sides) noexcept {
  if (state == kRotationUnknown) {
    // Set before any return, so the first pair is the only one that can fix the rotation. If its
    // elements are not comparable, it and all later pairs are compared unrotated.
    state = 0;
    const bool comparable =
        (!compare_sides || a.Side == b.Side) && a.d.type == b.d.type && IsLineOrArcType(a.d.type);
    if (!comparable) return true;
    // A full circle has a zero chord without direction, while its centre vector still gives a
    // usable angle.
    const bool centres = use_centres && a.IsArc();
    double angle = centres ? NormalizedAngle(a.d.cx, a.d.cy) - NormalizedAngle(b.d.cx, b.d.cy)
                           : NormalizedAngle(a.d.dx, a.d.dy) - NormalizedAngle(b.d.dx, b.d.dy);
    // Differences within 1 radian of pi, about 2.14 to 4.14, are refused.
    if (std::abs(std::abs(angle) - kPi) < 1.0) return false;
    if (std::abs(angle) <= kEqualTolerance) {
      angle = 0.0;
    } else {
      // Brings the difference into one turn: 10 degrees minus 350 degrees is -340, which becomes
      // 20.
      if (angle < 0.0) angle += kTwoPi;
      if (angle >= kTwoPi) angle -= kTwoPi;
      RotateDelta(b.d, angle);
    }
    // A full turn gives about 3.14e9, which still fits 32 unsigned bits. A quarter turn is stored
    // as 785398163; later pairs are turned by this truncated value, the first one by the exact
    // angle.
    state = static_cast<std::uint32_t>(angle * kRotationScale);
    return true;
  }
  if (state != 0) RotateDelta(b.d, static_cast<double>(state) / kRotationScale);
  return true;
}

// Start points play no part, so elements match wherever they lie.
bool SameAfterRotation(const Element& a, const Element& b, bool compare_sides) noexcept {
  if (compare_sides && a.Side != b.Side) return false;
  if (std::abs(a.d.dx - b.d.dx) > kEqualTolerance || std::abs(a.d.dy - b.d.dy) > kEqualTolerance) {
    return false;
  }
  if (!a.IsArc()) return true;
  if (std::abs(a.d.cx - b.d.cx) > kEqualTolerance || std::abs(a.d.cy - b.d.cy) > kEqualTolerance) {
    return false;
  }
  return a.d.type == b.d.type;
}

}  // namespace

bool MatchesRotated(const Element& a, const Element& b, std::uint32_t& state) noexcept {
  Element turned = b;
  if (!RotateToMatch(a, turned, state, false, true)) return false;
  return SameAfterRotation(a, turned, true);
}

bool MatchesRotatedMirrored(const Element& a, const Element& b,
                            MirroredMatchState& state) noexcept {
  // A fresh run must not inherit the mirroring of an earlier one.
  if (state.rotation == kRotationUnknown) state.mirrored = false;
  Element turned = b;
  // Once one pair has differing sides, mirroring stays on for the rest of the run. The copy is
  // mirrored before the angle is measured: a with delta (10, 5) and b with (10, -5) on the other
  // side then agree at rotation 0.
  if (a.Side != b.Side || state.mirrored) {
    turned.d.dy = -turned.d.dy;
    turned.d.cy = -turned.d.cy;
    // A mirror image turns the other way, so the arc's direction has to change along with its
    // coordinates.
    if (turned.IsArc()) turned.d.type = -turned.d.type;
    state.mirrored = true;
  }
  // The kerf sides decide only the mirroring: a mirror image runs with the other side, so a side
  // test in the rotation step or at the end would refuse every mirrored pair.
  if (!RotateToMatch(a, turned, state.rotation, true, false)) return false;
  return SameAfterRotation(a, turned, false);
}
