// The order in which the drawings of a sheet plan are cut: band by band in a serpentine, and
// every part that lies in a hole of another part before the part around it, so that an inner
// part is cut while the plate around it still holds it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/vykres_set.h"

namespace {

// The first band line lies this far below the set's lowest point; the lines are this far apart,
// and the sweep goes on while the line is below the highest point plus the last margin.
constexpr double kFirstBandOffset = 10.0;
constexpr double kBandHeight = 100.0;
constexpr double kLastBandMargin = 110.0;
// More band lines than this belong to no real sheet: the rest of the drawings keeps its order.
constexpr std::int64_t kMostBandLines = 10'000'000;
// The hole search: no element at all is nearer than this, and none further than the cutoff.
constexpr double kNoElementDistance = 1'000'000.0;
constexpr double kHoleSearchCutoff = 200'000.0;
// The mark of a drawing taken into the current band.
constexpr std::int8_t kTakenMark = 'd';
// No drawing of the plan.
constexpr std::size_t kNoDrawing = std::numeric_limits<std::size_t>::max();

// The box of g lies within the box of f.
bool BoxWithin(const Vykres& f, const Vykres& g) noexcept {
  return f.xsv <= g.xsv && g.xhv <= f.xhv && f.ysv <= g.ysv && g.yhv <= f.yhv;
}

// The hole test of a point against a drawing decoded into list: the point's nearest element is
// followed while it improves, contour by contour in the drawing's own order (holes first, the
// outline last); the point counts as inside a hole when that search ends in a hole whose kerf
// side agrees with its turning, never in the outline.
bool PointInHole(const ElementList& list, double x, double y) {
  double best = kNoElementDistance;
  bool new_contour = true;
  for (ElementList::ConstIterator e = list.Elements.cbegin(); e != list.Elements.cend(); ++e) {
    if (e->IsSeparator()) {
      new_contour = true;
      continue;
    }
    if (!e->IsLine() && !e->IsArc()) continue;
    double nx = 0.0;
    double ny = 0.0;
    const double d = PointToElementDistance(e->x, e->y, e->d, x, y, kHoleSearchCutoff, nx, ny);
    if (!(d < best)) continue;
    if (new_contour) {
      // The first improvement in a contour decides whether the search may follow it: never
      // into the outline, and only into a hole whose kerf side matches its turning.
      if (list.InLastContour(e) || !list.IsKerfSideConsistent(e)) return false;
      new_contour = false;
    }
    best = d;
  }
  return best != kNoElementDistance;
}

}  // namespace

bool VykresSet::IsInsideHole(ConstIterator f, ConstIterator g, double x, double y) const {
  if (f == Drawings.cend() || g == Drawings.cend() || !BoxWithin(*f, *g)) return false;
  ElementList list;
  DecodeToElements(f, f, list);
  return PointInHole(list, x, y);
}

void VykresSet::SortCutOrder() {
  ClearStopka();
  if (Drawings.empty()) {
    RefreshCount();
    return;
  }
  VykresSet band;
  VykresSet result;
  band.Header = Header;
  result.Header = Header;
  ComputeBounds(Drawings.cbegin(), Drawings.cend(), 0, false);

  // Phase 1: bands. Each band line takes the drawings whose lowest point lies at or below it.
  if (std::isfinite(yysv) && std::isfinite(yyhv)) {
    int direction = 1;
    double line = yysv - kFirstBandOffset;
    const double last_line = yyhv + kLastBandMargin;
    std::int64_t lines = 0;
    while (line < last_line && !Drawings.empty() && lines < kMostBandLines) {
      ++lines;
      for (Iterator it = Drawings.begin(); it != Drawings.end(); ++it) {
        if (!(it->ysv <= line)) continue;
        band.AddDrawing(*it);
        it->Header.Stopka = kTakenMark;
      }
      Drawings.remove_if([](const Vykres& d) { return IsStopkaTaken(d); });
      if (!band.Drawings.empty()) {
        const double d = static_cast<double>(direction);
        band.Drawings.sort([d](const Vykres& a, const Vykres& b) { return d * a.xsv < d * b.xsv; });
        (void)band.GetStartPoint(band.Drawings.cbegin(), band.Wx, band.Wy);
        result.AppendSet(band);
        band.Reset();
        band.Header = Header;
        direction = -direction;
        // Lines that would take nothing are passed over without a scan of the drawings.
        double lowest = std::numeric_limits<double>::infinity();
        for (const Vykres& rest : Drawings) {
          if (rest.ysv < lowest) lowest = rest.ysv;
        }
        line += kBandHeight;
        while (line < last_line && line < lowest && lines < kMostBandLines) {
          line += kBandHeight;
          ++lines;
        }
        continue;
      }
      line += kBandHeight;
    }
  }
  // Whatever no band took keeps its order behind the bands.
  result.Drawings.splice(result.Drawings.end(), Drawings);
  result.RefreshCount();

  // Phase 2: a part lying in a hole of another goes directly before it, and the search starts
  // over. A plan may hold a thousand parts in the holes of one frame, so the moves are not
  // counted: a drawing only moves toward the front and only before a drawing whose box holds
  // its own, so only drawings of equal boxes (lying on one another) can take turns, and they
  // show by a drawing coming back to the place before a drawing that it held once. That move is
  // passed over and the search goes on: no pair moves twice, and the rest of the plan (the
  // other parts in the hole such a pair lies in) is still ordered whole.
  //
  // The drawings before a move's place saw every later drawing before the move and see the same
  // ones after it (the moved one is still behind them), so the search that starts over at the
  // first drawing would find nothing until it reaches the moved one: it goes on from there.
  // Whether a point lies in a hole of a drawing never changes while the plan is ordered, so a
  // drawing found outside the holes of f (or passed over before f) is not tested against f
  // again, and f is decoded once for all its candidates: a frame with thousands of parts in its
  // box but outside its holes costs one test per part, not one per part and move.
  struct Entry {
    Iterator it;
    double x = 0.0;
    double y = 0.0;
    std::size_t cleared_for = kNoDrawing;
  };
  std::vector<Entry> entries;
  entries.reserve(result.Drawings.size());
  for (Iterator it = result.Begin(); it != result.End(); ++it) {
    Entry entry;
    entry.it = it;
    (void)result.GetStartPoint(it, entry.x, entry.y);
    entries.push_back(entry);
  }
  const std::size_t count = entries.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::set<std::pair<std::size_t, std::size_t>> places_held;
  ElementList decoded;
  std::size_t decoded_drawing = kNoDrawing;
  for (std::size_t fi = 0; fi < count;) {
    const std::size_t f = order[fi];
    const Vykres& outer = *entries[f].it;
    bool moved = false;
    for (std::size_t gi = fi + 1; gi < count; ++gi) {
      const std::size_t g = order[gi];
      Entry& inner = entries[g];
      if (inner.cleared_for == f || !BoxWithin(outer, *inner.it)) continue;
      if (decoded_drawing != f) {
        result.DecodeToElements(entries[f].it, entries[f].it, decoded);
        decoded_drawing = f;
      }
      if (PointInHole(decoded, inner.x, inner.y) && places_held.emplace(g, f).second) {
        // g goes directly before f and is examined next, where f stood.
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(fi);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(gi);
        std::rotate(first, last, std::next(last));
        moved = true;
        break;
      }
      inner.cleared_for = f;
    }
    if (!moved) ++fi;
  }
  for (const std::size_t i : order) {
    result.Drawings.splice(result.Drawings.end(), result.Drawings, entries[i].it);
  }

  Assign(result);
  result.Reset();
  UpdateDrawingBounds();
  if (!Drawings.empty()) (void)GetStartPoint(Drawings.cbegin(), Wx, Wy);
  RefreshCount();
  ClearStopka();
}
