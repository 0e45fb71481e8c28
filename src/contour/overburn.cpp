// Contours that run past their start, and their closed outline.
#include "contour/overburn.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"

namespace {

// A contour comes back to its start, and an overburn lies on its outline, within this distance.
constexpr double kOverburnTolerance = kSamePointTolerance;
// How far from the outline a point of an overburn is looked for.
constexpr double kOverburnSearchCutoff = 1.0;

[[nodiscard]] bool IsLineOrArcDelta(const ElementDelta& d) noexcept {
  return d.type == 0.0 || d.type == 1.0 || d.type == -1.0;
}

// True when (px, py) lies within the tolerance of one of the outline's elements, the first of
// which starts at the origin.
[[nodiscard]] bool OnOutline(std::span<const ElementDelta> elements, const ElementDelta& last,
                             std::size_t count, double px, double py) noexcept {
  double x = 0.0;
  double y = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const ElementDelta& e = k + 1 == count ? last : elements[k];
    double nx = 0.0;
    double ny = 0.0;
    if (PointToElementDistance(x, y, e, px, py, kOverburnSearchCutoff, nx, ny) <=
        kOverburnTolerance) {
      return true;
    }
    x += e.dx;
    y += e.dy;
  }
  return false;
}

// True when the end and the middle of the element starting at (x, y) lie on the outline.
[[nodiscard]] bool PieceOnOutline(std::span<const ElementDelta> elements, const ElementDelta& last,
                                  std::size_t count, double x, double y,
                                  ElementDelta piece) noexcept {
  if (!OnOutline(elements, last, count, x + piece.dx, y + piece.dy)) return false;
  double mx = x + piece.dx / 2.0;
  double my = y + piece.dy / 2.0;
  if (piece.type != 0.0) {
    ElementDelta first;
    ElementDelta second;
    (void)piece.SplitHalf(first, second);
    mx = x + first.dx;
    my = y + first.dy;
  }
  return OnOutline(elements, last, count, mx, my);
}

}  // namespace

bool FindOverburn(std::span<const ElementDelta> contour, ClosedOutline& outline) noexcept {
  const std::size_t n = contour.size();
  if (n < 2) return false;
  double sx = 0.0;
  double sy = 0.0;
  for (const ElementDelta& e : contour) {
    if (!IsLineOrArcDelta(e)) return false;
    sx += e.dx;
    sy += e.dy;
  }
  if (VectorLength(sx, sy) <= kOverburnTolerance) return false;

  // Where the contour first comes back to its start: the end of an element before the last, or
  // a point inside an element after the first (the last one among them).
  double x = 0.0;
  double y = 0.0;
  std::size_t count = 0;
  bool inside = false;  // the start is passed inside the outline's last element
  ElementDelta last;
  for (std::size_t k = 0; k < n; ++k) {
    const ElementDelta& e = contour[k];
    if (k + 1 < n && VectorLength(x + e.dx, y + e.dy) <= kOverburnTolerance) {
      count = k + 1;
      last = e;
      break;
    }
    if (k > 0 && (e.type == 0.0 ? PointInsideSegment(x, y, e.dx, e.dy, 0.0, 0.0)
                                : PointOnArc(x, y, e, 0.0, 0.0))) {
      count = k + 1;
      inside = true;
      last = e;
      last.dx = -x;
      last.dy = -y;
      break;
    }
    x += e.dx;
    y += e.dy;
  }
  if (count == 0) return false;

  // From the start on, the rest must run over the closed outline: what leaves it is no overburn.
  std::size_t k = count - 1;
  double px = 0.0;
  double py = 0.0;
  if (inside) {
    // The rest of the element cut at the start, from the start to its own end.
    ElementDelta rest = contour[k];
    rest.cx += x;
    rest.cy += y;
    rest.dx = x + contour[k].dx;
    rest.dy = y + contour[k].dy;
    if (!PieceOnOutline(contour, last, count, 0.0, 0.0, rest)) return false;
    px = rest.dx;
    py = rest.dy;
  }
  for (++k; k < n; ++k) {
    if (!PieceOnOutline(contour, last, count, px, py, contour[k])) return false;
    px += contour[k].dx;
    py += contour[k].dy;
  }
  outline.count = count;
  outline.last = last;
  return true;
}

void DropOverburns(ElementList& list) {
  std::vector<ElementDelta> deltas;
  auto first = list.Elements.begin();
  while (first != list.Elements.end()) {
    auto end = first;
    deltas.clear();
    while (end != list.Elements.end() && !end->IsSeparator()) {
      deltas.push_back(end->d);
      ++end;
    }
    ClosedOutline outline;
    if (FindOverburn(deltas, outline)) {
      auto cut = std::next(first, static_cast<std::ptrdiff_t>(outline.count - 1));
      cut->d = outline.last;
      list.Elements.erase(std::next(cut), end);
    }
    first = end == list.Elements.end() ? end : std::next(end);
  }
}
