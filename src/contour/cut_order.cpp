// The order in which the drawings of a sheet plan are cut: band by band in a serpentine, and
// every part that lies in a hole of another part before the part around it, so that an inner
// part is cut while the plate around it still holds it.
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <utility>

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

// The box of g lies within the box of f.
bool BoxWithin(const Vykres& f, const Vykres& g) noexcept {
  return f.xsv <= g.xsv && g.xhv <= f.xhv && f.ysv <= g.ysv && g.yhv <= f.yhv;
}

}  // namespace

bool VykresSet::IsInsideHole(ConstIterator f, ConstIterator g, double x, double y) const {
  if (f == Drawings.cend() || g == Drawings.cend() || !BoxWithin(*f, *g)) return false;
  ElementList list;
  DecodeToElements(f, f, list);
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
      // into f's outline, and only into a hole whose kerf side matches its turning.
      if (list.InLastContour(e) || !list.IsKerfSideConsistent(e)) return false;
      new_contour = false;
    }
    best = d;
  }
  return best != kNoElementDistance;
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
  // its own, so only drawings of equal boxes (lying on one another) can take turns for ever, and
  // they show by a drawing coming back to the place before a drawing that it held once. There
  // the correction ends; every other plan is ordered whole, in at most one move per pair.
  //
  // The drawings before a move's place saw every later drawing before the move and see the same
  // ones after it (the moved one is still behind them), so the search that starts over at the
  // first drawing would find nothing until it reaches the moved one: it goes on from there.
  std::set<std::pair<const Vykres*, const Vykres*>> places_held;
  Iterator from = result.Begin();
  for (bool cycling = false; !cycling;) {
    bool moved = false;
    for (Iterator f = from; f != result.End() && !moved; ++f) {
      for (Iterator g = std::next(f); g != result.End(); ++g) {
        if (!BoxWithin(*f, *g)) continue;
        double x = 0.0;
        double y = 0.0;
        (void)result.GetStartPoint(g, x, y);
        if (!result.IsInsideHole(f, g, x, y)) continue;
        cycling = !places_held.emplace(&*g, &*f).second;
        if (cycling) break;
        // List nodes keep their addresses when spliced, so the pair names the same drawings.
        result.Drawings.splice(f, result.Drawings, g);
        from = g;
        moved = true;
        break;
      }
      if (cycling) break;
    }
    if (!moved) break;
  }

  Assign(result);
  result.Reset();
  UpdateDrawingBounds();
  if (!Drawings.empty()) (void)GetStartPoint(Drawings.cbegin(), Wx, Wy);
  RefreshCount();
  ClearStopka();
}
