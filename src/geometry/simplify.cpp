#include "geometry/simplify.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "contour/kernel.h"

namespace {

using Iterator = std::list<Element>::iterator;

bool IsArcType(double type) noexcept { return type == 1.0 || type == -1.0; }

double CentreX(const Element& e) noexcept { return e.x + e.d.cx; }
double CentreY(const Element& e) noexcept { return e.y + e.d.cy; }
double EndX(const Element& e) noexcept { return e.x + e.d.dx; }
double EndY(const Element& e) noexcept { return e.y + e.d.dy; }

// Whether n starts where e ends, within 1e-5 in x and in y.
bool Joined(const Element& e, const Element& n) noexcept {
  return PointsCoincide(EndX(e), n.x, EndY(e), n.y);
}

bool IsShortLine(const Element& e, double tolerance) noexcept {
  return e.d.type == 0.0 && std::fabs(e.d.dx) < tolerance && std::fabs(e.d.dy) < tolerance;
}

// Walks every contour of the list once, handing examine each element e that is not a separator
// together with its cyclic next element n (elements alone in their contour are passed over).
// examine may erase elements of the contour other than separators and returns the element to
// examine next: e again, or the one after it (the contour's separator ends the walk of it).
template <typename Examine>
void CyclicPass(std::list<Element>& elements, Examine examine) {
  bool hasBefore = false;
  Iterator before;
  // The contour's first element is taken afresh every time, since a merge across the contour's
  // start erases it.
  auto contourStart = [&]() { return hasBefore ? std::next(before) : elements.begin(); };
  for (;;) {
    const Iterator start = contourStart();
    if (start == elements.end()) return;
    const Iterator separator = std::find_if(start, elements.end(), IsSeparatorElementNode);
    Iterator e = start;
    while (e != separator) {
      Iterator n = std::next(e);
      if (n == separator) n = contourStart();
      if (n == e) {
        ++e;
        continue;
      }
      e = examine(e, n);
    }
    if (separator == elements.end()) return;
    before = separator;
    hasBefore = true;
  }
}

// Adds n's end delta to e and erases n.
void MergeInto(std::list<Element>& elements, Iterator e, Iterator n) {
  e->d.dx += n->d.dx;
  e->d.dy += n->d.dy;
  elements.erase(n);
}

bool SameDirection(double a1, double a2) noexcept {
  const double diff = std::fabs(a1 - a2);
  return diff < kSimplifyTolerance || diff > kTwoPi - kSimplifyTolerance;
}

}  // namespace

bool CentreGreater(const Element& a, const Element& b) noexcept {
  const double dx = CentreX(a) - CentreX(b);
  if (dx > kSimplifyTolerance) return true;
  return std::fabs(dx) < kSimplifyTolerance && CentreY(a) - CentreY(b) > kSimplifyTolerance;
}

void Simplify(ElementList& list) {
  list.Elements.remove_if([](const Element& e) { return IsShortLine(e, kSimplifyEmptyLine); });

  CyclicPass(list.Elements,
             [&list](ElementList::Iterator e, ElementList::Iterator n) -> ElementList::Iterator {
               if (e->d.type == 0.0 && n->d.type == 0.0) {
                 // A run of collinear lines collapses into e, which is examined again.
                 if (SameDirection(DirectionOf(e->d.dx, e->d.dy), DirectionOf(n->d.dx, n->d.dy)) &&
                     Joined(*e, *n)) {
                   MergeInto(list.Elements, e, n);
                   return e;
                 }
                 return std::next(e);
               }
               if (IsArcType(e->d.type) && IsArcType(n->d.type) &&
                   PointsCoincide(CentreX(*e), CentreX(*n), CentreY(*e), CentreY(*n)) &&
                   Joined(*e, *n)) {
                 if (e->d.type != n->d.type) {
                   // An arc followed by one running back over the same circle: what is left runs
                   // the way of the longer of the two, and nothing is left when they fold back onto
                   // the start.
                   const double mergedX = e->d.dx + n->d.dx;
                   const double mergedY = e->d.dy + n->d.dy;
                   if (std::fabs(mergedX) < kSimplifyTolerance &&
                       std::fabs(mergedY) < kSimplifyTolerance) {
                     ElementList::Iterator after = std::next(e);
                     if (after == n) after = std::next(n);
                     list.Elements.erase(n);
                     list.Elements.erase(e);
                     return after;
                   }
                   if (ArcSweep(n->d) > ArcSweep(e->d)) e->d.type = n->d.type;
                 } else {
                   // Arcs running on the same way merge only while they stay within a full turn,
                   // and make the full circle when they come to it: past it the sum of the deltas
                   // is the overrun alone, and a disc cut with an overburn would become a sliver.
                   const double total = ArcSweep(e->d) + ArcSweep(n->d);
                   if (!(total < kTwoPi + kSimplifyTolerance)) return std::next(e);
                   if (std::fabs(total - kTwoPi) < kSimplifyTolerance) {
                     e->d.dx = 0.0;
                     e->d.dy = 0.0;
                     list.Elements.erase(n);
                     return std::next(e);
                   }
                 }
                 MergeInto(list.Elements, e, n);
                 return std::next(e);
               }
               return std::next(e);
             });

  CyclicPass(list.Elements,
             [&list](ElementList::Iterator e, ElementList::Iterator n) -> ElementList::Iterator {
               if (e->d.type == 0.0 && n->d.type == 0.0) {
                 const double a1 = DirectionOf(e->d.dx, e->d.dy);
                 const double a2 = DirectionOf(n->d.dx, n->d.dy);
                 if (std::fabs(std::fabs(a1 - a2) - kPi) < kSpikeAngleTolerance && Joined(*e, *n)) {
                   MergeInto(list.Elements, e, n);
                 }
               }
               return std::next(e);
             });

  list.Elements.remove_if([](const Element& e) { return IsShortLine(e, kSimplifyTolerance); });
  DropRepeatedSeparators(list);
}

void DropRepeatedSeparators(ElementList& list) {
  if (list.Elements.empty()) return;
  for (auto it = std::next(list.Elements.begin()); it != list.Elements.end();) {
    if (it->IsSeparator() && std::prev(it)->IsSeparator()) {
      it = list.Elements.erase(it);
    } else {
      ++it;
    }
  }
}

void DropOpenLoops(ElementList& list) {
  ElementList::Iterator contourStart = list.Elements.begin();
  int count = 0;
  double sumX = 0.0;
  double sumY = 0.0;
  std::uint32_t tags = 0;
  for (auto it = list.Elements.begin(); it != list.Elements.end();) {
    if (!it->IsSeparator()) {
      ++count;
      if (it->d.type <= 1.0) {
        sumX += it->d.dx;
        sumY += it->d.dy;
      }
      tags += static_cast<std::uint32_t>(it->Tag2);
      ++it;
      continue;
    }
    const bool open = VectorLength(sumX, sumY) > kSimplifyTolerance;
    const bool tiny = count < kFewestLoopElements && tags < kSignificantTagSum;
    it = (open || tiny) ? list.Elements.erase(contourStart, std::next(it)) : std::next(it);
    contourStart = it;
    count = 0;
    sumX = sumY = 0.0;
    tags = 0;
  }
}

ElementList::Iterator EraseIfDegenerate(ElementList& list, ElementList::Iterator position) {
  if (position == list.Elements.end()) return position;
  const ElementDelta& d = position->d;
  const bool fullCircle = IsArcType(d.type) && (d.cx != 0.0 || d.cy != 0.0);
  if (d.dx == 0.0 && d.dy == 0.0 && !fullCircle) return list.Elements.erase(position);
  return position;
}

void CopySideTags(ElementList& list, const ElementList& source) noexcept {
  if (list.CountSeparators() != source.CountSeparators()) return;
  auto from = source.Elements.begin();
  auto to = list.Elements.begin();
  while (from != source.Elements.end()) {
    const std::int32_t side = from->Side;
    const auto fromSeparator = std::find_if(from, source.Elements.end(), IsSeparatorElementNode);
    const auto toSeparator = std::find_if(to, list.Elements.end(), IsSeparatorElementNode);
    // list.Elements after the last separator belong to no contour.
    if (fromSeparator == source.Elements.end() || toSeparator == list.Elements.end()) return;
    for (auto it = to; it != toSeparator; ++it) it->Side = side;
    from = std::next(fromSeparator);
    to = std::next(toSeparator);
  }
}

void SortByCentre(ElementList& list) { list.Elements.sort(CentreGreater); }

namespace {

template <typename Same>
void EraseEqualNeighbours(std::list<Element>& elements, Same same) {
  if (elements.empty()) return;
  auto a = elements.begin();
  for (auto b = std::next(a); b != elements.end();) {
    if (same(*a, *b)) {
      b = elements.erase(b);
    } else {
      a = b;
      ++b;
    }
  }
}

double RadiusOf(const Element& e) noexcept { return VectorLength(e.d.cx, e.d.cy); }

bool SameCentreAndRadius(const Element& a, const Element& b) noexcept {
  return PointsNear(CentreX(a), CentreX(b), CentreY(a), CentreY(b)) &&
         std::fabs(RadiusOf(a) - RadiusOf(b)) <= kDuplicateRadiusTolerance;
}

}  // namespace

void RemoveDuplicateCircles(ElementList& list) {
  SortByCentre(list);
  EraseEqualNeighbours(list.Elements,
                       [](const Element& a, const Element& b) { return IsSameCircle(a, b); });
}

void RemoveDuplicateArcs(ElementList& list) {
  SortByCentre(list);
  EraseEqualNeighbours(list.Elements,
                       [](const Element& a, const Element& b) { return IsSameArc(a, b); });
}

// Only arcs are circles: separators and point marks have an empty delta too.
bool IsSameCircle(const Element& element, const Element& other) noexcept {
  if (!element.IsArc() || !other.IsArc()) return false;
  if (element.d.dx != 0.0 || element.d.dy != 0.0 || other.d.dx != 0.0 || other.d.dy != 0.0)
    return false;
  return SameCentreAndRadius(element, other);
}

bool IsSameArc(const Element& element, const Element& other) noexcept {
  if (!element.IsArc() || !other.IsArc()) return false;
  if (!SameCentreAndRadius(element, other)) return false;
  if (element.d.type == other.d.type) {
    return PointsNear(element.x, other.x, element.y, other.y) &&
           PointsNear(EndX(element), EndX(other), EndY(element), EndY(other));
  }
  return PointsNear(element.x, EndX(other), element.y, EndY(other)) &&
         PointsNear(EndX(element), other.x, EndY(element), other.y);
}
