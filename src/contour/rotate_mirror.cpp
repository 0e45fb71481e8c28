// Rotation and mirroring of a drawing set in its streams and of the two decoded forms.
//
// Every form uses one transform T: the mirrors first (flip_y negates y components, flip_x negates x
// components, and each flips the direction of an arc), then the counter-clockwise turn. Start
// points turn about a pivot, deltas as they are.
#include <cmath>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "platform/same_math.h"

namespace {

// T applied to the point (x, y) relative to the pivot (px, py).
void TransformPoint(double& x, double& y, double px, double py, Mirroring mirror, double sine,
                    double cosine) noexcept {
  ElementDelta v{x - px, y - py, 0.0, 0.0, 0.0};
  v.MirrorRotateSinCos(mirror, sine, cosine);
  x = px + v.dx;
  y = py + v.dy;
}

// Rewrites one drawing's stream in place. The first line record of the stream is the drawing's
// head move, whose operands are its absolute start point: the set's first drawing defines the
// pivot with it (and keeps it), every later drawing turns it about the pivot. Every later line
// and arc is a delta and is transformed as one.
void RotateMirrorStream(Vykres& drawing, bool first_drawing, double& pivot_x, double& pivot_y,
                        Mirroring mirror, double sine, double cosine) noexcept {
  const bool reflects = mirror.Reflects();
  cutcode::Rewriter walker(cutcode::StreamBytes(drawing));
  cutcode::Record rec;
  bool head_seen = false;
  while (walker.Next(rec)) {
    if (rec.code == cutcode::kKerfLeft || rec.code == cutcode::kKerfRight) {
      // The kerf changes sides with the direction of travel.
      if (reflects) {
        (void)walker.RewriteCode(
            rec, rec.code == cutcode::kKerfLeft ? cutcode::kKerfRight : cutcode::kKerfLeft);
      }
      continue;
    }
    if (rec.IsLine()) {
      // A zero line after the stream head means nothing and stays as it is, bytes included.
      if (rec.dx() == 0.0 && rec.dy() == 0.0 && rec.end > cutcode::kHeadEnd) continue;
      if (!head_seen) {
        head_seen = true;
        if (first_drawing) {
          pivot_x = rec.dx();
          pivot_y = rec.dy();
          continue;
        }
        double start[2] = {rec.dx(), rec.dy()};
        TransformPoint(start[0], start[1], pivot_x, pivot_y, mirror, sine, cosine);
        (void)walker.RewriteOperands(rec, start);
        continue;
      }
      ElementDelta d{rec.dx(), rec.dy(), 0.0, 0.0, 0.0};
      d.MirrorRotateSinCos(mirror, sine, cosine);
      const double v[2] = {d.dx, d.dy};
      (void)walker.RewriteOperands(rec, v);
      continue;
    }
    if (rec.IsArc()) {
      ElementDelta d{rec.dx(), rec.dy(), rec.cx(), rec.cy(), static_cast<double>(rec.code)};
      d.MirrorRotateSinCos(mirror, sine, cosine);
      const double v[4] = {d.dx, d.dy, d.cx, d.cy};
      (void)walker.RewriteOperands(rec, v);
      if (reflects) (void)walker.RewriteCode(rec, static_cast<std::int16_t>(-rec.code));
    }
  }
}

}  // namespace

void VykresSet::RotateMirror(Mirroring mirror, double angle) noexcept {
  if ((angle == 0.0 && !mirror.flip_y && !mirror.flip_x) || Drawings.empty()) return;
  const double sine = platform::Sin(angle);
  const double cosine = platform::Cos(angle);
  // A first drawing without a head move turns the others about the origin, in which their
  // start points are given.
  double pivot_x = 0.0;
  double pivot_y = 0.0;
  bool first = true;
  for (Vykres& drawing : Drawings) {
    RotateMirrorStream(drawing, first, pivot_x, pivot_y, mirror, sine, cosine);
    first = false;
  }
}

double ElementList::RotateMirror(Mirroring mirror, double angle) noexcept {
  if ((angle == 0.0 && !mirror.flip_y && !mirror.flip_x) || Elements.empty()) return 0.0;
  const bool reflects = mirror.Reflects();
  const double px = Elements.front().x;
  const double py = Elements.front().y;
  for (Element& e : Elements) {
    if (e.IsSeparator()) continue;
    if (reflects) e.Side = -e.Side;
    e.d.MirrorRotate(mirror, angle, true);
    ElementDelta s{e.x - px, e.y - py, 0.0, 0.0, 0.0};
    s.MirrorRotate(mirror, angle, true);
    e.x = px + s.dx;
    e.y = py + s.dy;
    if (e.d.type == -kPositioningMoveType) e.d.type = kPositioningMoveType;
  }
  return 0.0;
}

void SegmentContour::RotateMirror(Mirroring mirror, double sine, double cosine) {
  if (Segments.empty() || (sine == 0.0 && cosine == 1.0 && !mirror.flip_y && !mirror.flip_x)) {
    return;
  }
  const bool reflects = mirror.Reflects();
  const double px = Segments.front().x;
  const double py = Segments.front().y;
  for (Segment& s : Segments) {
    if (s.w.type > 1.0) continue;
    s.w.MirrorRotateSinCos(mirror, sine, cosine);
    TransformPoint(s.x, s.y, px, py, mirror, sine, cosine);
    if (reflects) s.kor = OppositeSide(s.kor);
  }
  if (!SortedCopy.empty()) RebuildSortedCopy();
}
