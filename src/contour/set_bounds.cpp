// Boxes of a drawing set gathered straight from the streams, and moving, appending and scaling
// whole sets.
#include <iterator>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/vykres_set.h"

namespace {

// Bounds start out unset at these.
constexpr double kUnsetBound = 1e30;
constexpr int kModeAbsolute = 0;
constexpr int kModeRelative = 1;

}  // namespace

// Walks the streams and grows the set's own bounds fields. In the relative mode, coordinates are
// measured from the first drawing's start; in the absolute mode sx and sy stay 0, so nothing is
// shifted. An empty set keeps its old bounds.
void VykresSet::ComputeBounds(ConstIterator first, ConstIterator last, int mode,
                              bool zeroStart) noexcept {
  if (Drawings.empty()) return;
  // Starting from zero forces the origin into the box; the unset start lets the first point
  // replace all four values.
  if (zeroStart) {
    xxsv = yysv = xxhv = yyhv = 0.0;
  } else {
    xxsv = yysv = kUnsetBound;
    xxhv = yyhv = -kUnsetBound;
  }
  auto add = [this](double x, double y) {
    if (x < xxsv) xxsv = x;
    if (x > xxhv) xxhv = x;
    if (y < yysv) yysv = y;
    if (y > yyhv) yyhv = y;
  };
  // Equal iterators mean "from first to the end", so an empty range cannot be asked for.
  if (first == last) last = Drawings.cend();

  // The first drawing's start, taken from its head move in the relative mode.
  double sx = 0.0;
  double sy = 0.0;
  bool seen_cut_on = false;
  bool first_drawing = true;
  for (ConstIterator it = first; it != last && it != Drawings.cend(); ++it) {
    double px = 0.0;
    double py = 0.0;
    bool line_counted = false;
    cutcode::Reader reader(cutcode::StreamBytes(*it));
    cutcode::Record rec;
    while (reader.Next(rec)) {
      if (rec.code == cutcode::kCutOn) {
        seen_cut_on = true;
        continue;
      }
      // seen_cut_on is not reset per drawing, so this skips just the moves before the first cut-on
      // of the whole walk.
      if (mode == kModeRelative && !seen_cut_on) {
        if (rec.IsLine()) {
          sx = rec.dx();
          sy = rec.dy();
        }
        continue;
      }
      if (rec.IsLine()) {
        double dx = rec.dx();
        double dy = rec.dy();
        // A zero head move is not skipped: it must still count as the drawing's first line, or the
        // shift below would land on a later line.
        if (dx == 0.0 && dy == 0.0 && rec.end > cutcode::kHeadEnd) continue;
        // Each later drawing's first line is shifted once. With a first start of (10, 5), a head
        // move of (30, 5) becomes (20, 0).
        if (!first_drawing && !line_counted) {
          dx -= sx;
          dy -= sy;
        }
        line_counted = true;
        px += dx;
        py += dy;
        add(px, py);
      } else if (rec.IsArc()) {
        const ElementDelta d{rec.dx(), rec.dy(), rec.cx(), rec.cy(), static_cast<double>(rec.code)};
        double lx = 0.0, ly = 0.0, hx = 0.0, hy = 0.0;
        d.ArcExtents(lx, ly, hx, hy);
        add(px + lx, py + ly);
        add(px + hx, py + hy);
        px += d.dx;
        py += d.dy;
        add(px, py);
      }
    }
    first_drawing = false;
  }
}

// Measures each drawing alone, using the set's bounds as scratch space, then adds its start to get
// absolute values. The set's bounds therefore have to be computed again at the end, except with a
// single drawing, where they are already right.
void VykresSet::UpdateDrawingBounds() noexcept {
  for (Iterator it = Drawings.begin(); it != Drawings.end(); ++it) {
    double sx = 0.0;
    double sy = 0.0;
    (void)GetStartPoint(it, sx, sy);
    ComputeBounds(it, std::next(it), kModeRelative, true);
    it->xsv = sx + xxsv;
    it->ysv = sy + yysv;
    it->xhv = sx + xxhv;
    it->yhv = sy + yyhv;
    it->StX = sx;
    it->StY = sy;
  }
  if (Drawings.size() > 1) ComputeBounds(Drawings.begin(), Drawings.end(), kModeRelative, true);
}

void VykresSet::Translate(double dx, double dy, bool recompute) noexcept {
  if (Drawings.empty()) return;
  for (Iterator it = Drawings.begin(); it != Drawings.end(); ++it) {
    double sx = 0.0;
    double sy = 0.0;
    if (GetStartPoint(it, sx, sy)) (void)SetStartPoint(it, sx + dx, sy + dy);
  }
  (void)GetStartPoint(Drawings.begin(), Wx, Wy);
  if (recompute) {
    ComputeBounds(Drawings.begin(), Drawings.end(), kModeAbsolute, false);
  } else {
    xxsv += dx;
    xxhv += dx;
    yysv += dy;
    yyhv += dy;
  }
}

void VykresSet::AppendSet(const VykresSet& other) {
  if (&other == this) {
    // The list would grow while it is walked: append from a copy of this set.
    const VykresSet copy(*this);
    AppendSet(copy);
    return;
  }
  if (Drawings.empty()) {
    Wx = other.Wx;
    Wy = other.Wy;
  }
  if (!other.Drawings.empty()) {
    double s1x = 0.0;
    double s1y = 0.0;
    (void)other.GetStartPoint(other.Drawings.begin(), s1x, s1y);
    // The offset that puts the other set's first drawing at its Wx, Wy. With Wx = 100 and starts
    // at 10 and 30, ox is 90 and the second drawing lands at 120, keeping its distance of 20.
    const double ox = other.Wx - s1x;
    const double oy = other.Wy - s1y;
    bool first = true;
    for (const Vykres& source : other.Drawings) {
      Drawings.push_back(source);
      const Iterator it = std::prev(Drawings.end());
      double nx = other.Wx;
      double ny = other.Wy;
      if (!first) {
        (void)GetStartPoint(it, nx, ny);
        nx += ox;
        ny += oy;
      }
      first = false;
      (void)SetStartPoint(it, nx, ny);
      it->StX = nx;
      it->StY = ny;
      ComputeBounds(it, Drawings.end(), kModeRelative, true);
      it->xsv = nx + xxsv;
      it->ysv = ny + yysv;
      it->xhv = nx + xxhv;
      it->yhv = ny + yyhv;
    }
  }
  // The loop left the bounds of the last appended drawing in the set's fields, so the whole set is
  // measured again.
  ComputeBounds(Drawings.begin(), Drawings.end(), kModeRelative, true);
  if (!Drawings.empty()) (void)GetStartPoint(Drawings.begin(), Wx, Wy);
  RefreshCount();
}

// Rebuilds the set drawing by drawing through element lists. Because scratch has its Wx, Wy at its
// own start, AppendSet finds a zero offset and keeps the scaled position.
void VykresSet::Scale(double factor) {
  VykresSet result;
  ElementList list;
  for (ConstIterator it = Drawings.cbegin(); it != Drawings.cend(); ++it) {
    DecodeToElements(it, it, list);
    list.Scale(factor);
    VykresSet scratch;
    (void)EncodeElements(scratch, list);
    // The encoded drawing is placed at its own (scaled) start, not at the origin.
    if (!scratch.Drawings.empty())
      (void)scratch.GetStartPoint(scratch.Begin(), scratch.Wx, scratch.Wy);
    result.AppendSet(scratch);
  }
  // The set's own header stays: the result was built under a fresh one, and taking that would
  // lose the set's name, kind and counts.
  const GlobalHeader header = Header;
  Assign(result);
  Header = header;
  RefreshCount();
}
