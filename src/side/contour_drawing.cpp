/*
 * Draws contours on device contexts, windows and a PlusGraphics surface. Drawing sets are read
 * record by record: relative steps are summed into a current point, code records switch between
 * move and cut pen, and lines continue from the device's current position, so the order of records
 * matters. Window drawings instead send each element through WalkElement, which cuts arcs into
 * chords and clips them to the view; the visible pieces are then drawn singly or gathered into
 * polylines. Both ways take world coordinates with y upward and turn them into pixels with y
 * downward.
 */
#include "side/contour_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "contour/cut_code.h"
#include "contour/tolerances.h"
#include "contour/vykres_set.h"
#include "platform/same_math.h"

using platform::ColorRef;
using platform::DrawDevice;
using platform::GdiObject;
using platform::PixelPoint;
using platform::PixelRect;

namespace {

// Pixel radius up to which a window arc is one piece, and the chord length of the others.
constexpr std::int32_t kSmallArcPixels = 2;
// Also the numerator in WalkElement's arc sine, so it must stay below the smallest radius that is
// cut into chords, now 3 pixels.
constexpr double kWindowChordPixels = 2.0;
// DrawToDC modes: pen at the first line's end, and the range that picks the cut colour.
constexpr int kModeStartAtFirstLine = 2;
// Modes 15 to 30 stand for palette indexes 0 to 15, so mode 17 cuts with index 2; other modes cut
// with index 0.
constexpr int kModeColourFirst = 15;
constexpr int kModeColourLast = 30;
// Half size of the start squares and the start X of the window drawings.
constexpr std::int32_t kMarkHalf = 2;

PixelPoint ClampedPixel(double x, double y) noexcept {
  return PixelPoint{ClampToLineRange(TruncToPixel(x)), ClampToLineRange(TruncToPixel(y))};
}

// The sum is formed in 64 bits and then saturated, so a mark beside a pixel near the end of the
// 32-bit range stays at the limit instead of wrapping to the other side.
std::int32_t Offset(std::int32_t a, std::int64_t b) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// A chord count toward zero, saturating; NaN gives 0.
std::int64_t TruncCount(double v) noexcept {
  // NaN has to leave before the clamp, which would pass it through to a cast with no defined
  // result. The bounds of 1e15 keep every other value, infinities included, inside the 64-bit
  // range.
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, -1e15, 1e15));
}

// Rejects zero, negative, infinite and NaN scales; the drawing code multiplies and divides by the
// scale.
bool UsableScale(double scale) noexcept { return std::isfinite(scale) && scale > 0.0; }

// The comparison is exact because the value is also used as a sign: WalkElement multiplies the
// angular step by it, so 1 turns counterclockwise in world coordinates and -1 clockwise.
bool IsArcType(double type) noexcept { return type == 1.0 || type == -1.0; }

// Walks the whole set with the snapping reader, calling visit for every record.
template <typename Visit>
void ReadAll(VykresSet& set, Visit&& visit) {
  (void)set.ForEachRecord(set.Drawings.begin(), std::prev(set.Drawings.end()),
                          VykresSet::RecordReading::kSnapped, [&visit](const ElementDelta& record) {
                            visit(record);
                            return true;
                          });
}

// ---- The walk of the window drawings ----

enum class Walk { kNoGeometry, kDrawn, kLineOutside };

// Compares squared distances, which needs no root. Points exactly kJoinPixels apart still count as
// joined.
bool FarApart(PixelPoint a, PixelPoint b) noexcept {
  const std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x;
  const std::int64_t dy = static_cast<std::int64_t>(a.y) - b.y;
  return dx * dx + dy * dy > static_cast<std::int64_t>(kJoinPixels) * kJoinPixels;
}

// Pixel slope of a line or small arc: the tangent of its direction, y turned downward.
double DirectionSlope(double dx, double dy) noexcept { return -std::tan(NormalizedAngle(dx, dy)); }
// Pixel slope of a chord: 1e30 when vertical, 0 when of no length.
double ChordSlope(double dx, double dy) noexcept { return SafeRatio(-dy, dx); }

// Cuts the element that starts at (x, y) into pieces, clips each to the view's pixel area and
// hands the visible ones to piece(a, b). Separators, point marks and moves have no pieces.
template <typename Piece>
Walk WalkElement(double x, double y, const ElementDelta& d, const DrawingView& view,
                 Piece&& piece) {
  // Clipping moves the pixel ends along the given slope. That slope comes from the world
  // direction, as the slope between two rounded pixels can be well off for a short piece. The
  // result tells whether anything was visible.
  auto emit = [&](double x1, double y1, double x2, double y2, double slope) {
    std::int32_t px1 = WorldToDeviceX(view, x1);
    std::int32_t py1 = WorldToDeviceY(view, y1);
    std::int32_t px2 = WorldToDeviceX(view, x2);
    std::int32_t py2 = WorldToDeviceY(view, y2);
    if (!ClipLineToPixels(px1, py1, px2, py2, slope, view.area)) return false;
    piece(PixelPoint{px1, py1}, PixelPoint{px2, py2});
    return true;
  };
  if (d.type == 0.0) {
    // A line that is wholly clipped away is reported, so that the callers which gather polylines
    // can end the current one. Otherwise a later piece that happens to start near the last point
    // would be joined to it.
    return emit(x, y, x + d.dx, y + d.dy, DirectionSlope(d.dx, d.dy)) ? Walk::kDrawn
                                                                      : Walk::kLineOutside;
  }
  if (!IsArcType(d.type)) return Walk::kNoGeometry;
  const std::int32_t radius = TruncToPixel(std::hypot(d.cx, d.cy) * view.scale + 0.5);
  // An arc this small is drawn as the straight piece from its start to its end. This also keeps
  // radius at 3 or more below, so the division is defined and the arc sine gets at most 2/3.
  if (radius <= kSmallArcPixels) {
    emit(x, y, x + d.dx, y + d.dy, DirectionSlope(d.dx, d.dy));
    return Walk::kDrawn;
  }
  // ArcSweepAngle works on a copy, so the caller's record stays as it is.
  ElementDelta copy = d;
  const double sweep = ArcSweepAngle(copy);
  // The step carries the turn sign from the type. In the count the two signs cancel, so the sweep
  // is treated as a magnitude: radius 100 gives a step of about 0.02, and a quarter turn of 1.5708
  // gives 78 full chords.
  double step = std::asin(kWindowChordPixels / radius) * d.type;
  std::int64_t n = TruncCount(d.type * sweep / step);
  // Doubling the step halves the number of chords. Very large arcs get coarser this way instead of
  // taking unbounded time.
  while (n > kMaxWindowArcChords) {
    step *= 2.0;
    n = TruncCount(d.type * sweep / step);
  }
  const double centre_x = x + d.cx;
  const double centre_y = y + d.cy;
  const double c = platform::Cos(step);
  const double s = platform::Sin(step);
  // (u, v) points from the centre to the current point. It starts as the negated centre offset,
  // because cx and cy are measured from the arc's start.
  double u = -d.cx;
  double v = -d.cy;
  double from_x = x;
  double from_y = y;
  for (std::int64_t i = 0; i < n; ++i) {
    // The new u is held back in turned because the next line still needs the old one; the sine and
    // cosine are computed once for the whole arc.
    const double turned = u * c - v * s;
    v = u * s + v * c;
    u = turned;
    const double to_x = centre_x + u;
    const double to_y = centre_y + v;
    // The result is not used: a chord outside the view is skipped while the walk goes on, as the
    // arc may come back into view. An arc thus returns kDrawn even when nothing of it was visible,
    // and the gathering callers find its gaps with FarApart.
    emit(from_x, from_y, to_x, to_y, ChordSlope(to_x - from_x, to_y - from_y));
    from_x = to_x;
    from_y = to_y;
  }
  const double end_x = x + d.dx;
  const double end_y = y + d.dy;
  // The last chord goes to the end given by the record. It covers the rest of the sweep that n
  // full steps leave and takes up the rounding error of the repeated rotation.
  emit(from_x, from_y, end_x, end_y, ChordSlope(end_x - from_x, end_y - from_y));
  return Walk::kDrawn;
}

PixelPoint PixelOf(const DrawingView& view, double x, double y) noexcept {
  return PixelPoint{WorldToDeviceX(view, x), WorldToDeviceY(view, y)};
}

}  // namespace

// ---- Arcs on a device ----

void DrawArcAsPolyline(DrawDevice& dc, const ElementDelta& arc, double x0, double y0, double scale,
                       int deviceHeight, double stepPx) {
  const double height = deviceHeight;
  // Taken from the record and not from the rotation, so the arc ends on the pixel that the same
  // formula gives for the start of the next element.
  const PixelPoint end =
      ClampedPixel((x0 + arc.dx) * scale + 0.5, height - (y0 + arc.dy) * scale + 0.5);
  const std::int32_t radius_px = TruncToPixel(std::hypot(arc.cx, arc.cy) * scale + 0.5);
  // Nothing to bend at this size, and a zero radius must not reach the division below.
  if (radius_px == 0) {
    dc.LineTo(end.x, end.y);
    return;
  }
  ElementDelta copy = arc;
  const double sweep = ArcSweepAngle(copy);
  const double direction = arc.type < 0.0 ? -1.0 : 1.0;
  double step = 0.0;
  std::int64_t n = 0;
  // The arc sine is defined only while the step is shorter than the radius. With stepPx 3 and
  // radius 10 the angle is about 0.305, so a quarter turn gets 5 full steps and a shorter closing
  // chord.
  if (stepPx < radius_px) {
    const double angle = std::asin(stepPx / radius_px);
    step = angle * direction;
    n = TruncCount(sweep / angle);
  } else {
    // For tiny arcs one chord per eighth of a turn, at least one. The step is the sweep divided by
    // n, so the rotation ends at the arc's end: a sweep of 2 radians gives n = 2 and steps of 1
    // radian.
    n = std::max<std::int64_t>(1, TruncCount(sweep * 4.0 / kPi));
    step = sweep * direction / static_cast<double>(n);
  }
  while (n > kMaxArcChords) {
    // Halving an odd count drops one old step, as 1001 becomes 500 double steps; the closing chord
    // to the end point covers it.
    n /= 2;
    step *= 2.0;
  }
  // A negative count draws nothing and leaves the device's current position where it was.
  if (n < 0) return;

  PolyBuffer buffer;
  buffer.InitForDC(dc);
  const PixelPoint start = ClampedPixel(x0 * scale + 0.5, height - y0 * scale + 0.5);
  buffer.AddPoint(start.x, start.y);
  // The centre already contains the 0.5 for rounding, so it must not be added again in the loop.
  // Here u and v are in pixels with y upward, hence the subtraction of v.
  const double centre_x = (arc.cx + x0) * scale + 0.5;
  const double centre_y = height - (arc.cy + y0) * scale + 0.5;
  const double c = platform::Cos(step);
  const double s = platform::Sin(step);
  double u = -arc.cx * scale;
  double v = -arc.cy * scale;
  for (std::int64_t i = 0; i < n; ++i) {
    const double turned = u * c - v * s;
    v = u * s + v * c;
    u = turned;
    const PixelPoint p = ClampedPixel(centre_x + u, centre_y - v);
    buffer.AddPoint(p.x, p.y);
  }
  buffer.AddPoint(end.x, end.y);
  buffer.EndPolyline();
  if (buffer.PolylineCount(PolyBuffer::kSetB) > 0) buffer.Draw(dc);
  // Callers go on with LineTo, which starts at the current position, so that position is set to
  // the arc's end explicitly.
  dc.MoveTo(end.x, end.y);
}

// ---- Drawing sets on a device ----

void Paint(VykresSet& set, DrawDevice& dc, const PixelRect& box, std::int32_t margin,
           std::uint32_t cutColour, std::uint32_t moveColour, int topBand, double originX,
           double originY, double scale, int cutWidth) {
  // ReadAll steps back from the end of the list, which is undefined for an empty one; each
  // function that calls it therefore returns first on an empty set.
  if (set.Drawings.empty()) return;
  const double m = margin;
  const double left = box.left;
  const double top = box.top;
  const double right = box.right;
  const double bottom = box.bottom;
  const double band = topBand;
  double room_y = 0.0;
  double x = 0.0;
  double y = 0.0;
  PixelPoint pen_at;
  // A topBand other than 0 makes the set fit the box below that band, and the scale and origin
  // passed in are ignored. The bounds are computed first because the fit reads them; negating the
  // lower bounds puts the drawing's lower left corner at the margin.
  if (topBand != 0) {
    set.ComputeBounds(set.Drawings.cbegin(), set.Drawings.cend(), 0, false);
    room_y = bottom - 2.0 * m - top - band;
    scale = FitScale(right - 2.0 * m - left, set.xxhv - set.xxsv, room_y, set.yyhv - set.yysv);
    if (scale == 0.0) return;
    x = -set.xxsv;
    y = -set.yysv;
    pen_at = ClampedPixel(left + m, top + m + band);
  } else {
    if (!UsableScale(scale)) return;
    room_y = bottom - 2.0 * m - top;
    x = originX;
    y = originY;
    pen_at = ClampedPixel(static_cast<double>(TruncToPixel(originX * scale)) + left + m,
                          bottom - static_cast<double>(TruncToPixel(originY * scale)) - m);
  }
  // Written only after a usable scale is known, so an early return keeps the previous value.
  set.DisplayScale = scale;

  const GdiObject cut_pen = platform::CreatePen(platform::kPenSolid, cutWidth, cutColour);
  // A move colour of 0 means invisible moves through a null pen, so dotted moves in black cannot
  // be asked for.
  const GdiObject move_pen = moveColour == 0
                                 ? platform::CreatePen(platform::kPenNull, 1, 0)
                                 : platform::CreatePen(platform::kPenDot, 1, moveColour);
  const GdiObject previous = dc.SelectObject(move_pen);
  dc.MoveTo(pen_at.x, pen_at.y);
  const double x_offset = left + m;
  // Comes to bottom - m in both cases. With a box from 0 to 200, margin 10 and band 20, room_y is
  // 160 and the reference is 0 + 160 + 10 + 20 = 190.
  const double y_reference = top + room_y + m + band;
  const int arc_height = TruncToPixel(room_y);
  ReadAll(set, [&](const ElementDelta& d) {
    if (d.type == 0.0) {
      x += d.dx;
      y += d.dy;
      const PixelPoint p = ClampedPixel(x_offset + x * scale + 0.5, y_reference - y * scale + 0.5);
      dc.LineTo(p.x, p.y);
    } else if (IsArcType(d.type)) {
      // The arc routine measures y upward from the height it is given, here room_y alone. The
      // remaining top + m + band is therefore folded into the start point in world units, which
      // gives the same y_reference - y * scale as for lines. The arc starts at the old point, so x
      // and y advance only afterwards.
      DrawArcAsPolyline(dc, d, x_offset / scale + x, y - (top + m + band) / scale, scale,
                        arc_height, kArcStepPixels);
      x += d.dx;
      y += d.dy;
    } else if (d.type == cutcode::kRapid || d.type == cutcode::kCutOff) {
      dc.SelectObject(move_pen);
    } else if (d.type == cutcode::kCutOn) {
      dc.SelectObject(cut_pen);
    }
  });
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device.
  dc.SelectObject(previous);
  platform::DeleteObject(cut_pen);
  platform::DeleteObject(move_pen);
}

void PaintAtScale(VykresSet& set, DrawDevice& dc, int deviceHeight, std::uint32_t colour,
                  double originX, double originY, double scale) {
  // A scale that is no positive finite number has no picture: 0 lays every point on one pixel, a
  // negative scale turns the drawing about the device's corner and off the device, and an
  // infinite or NaN scale gives pixels of no number, which land at 0 and draw strokes from the
  // drawing to the device's corner that are no part of it. Nothing is drawn at such a scale, as
  // Paint draws nothing at one.
  if (set.Drawings.empty() || !UsableScale(scale)) return;
  const GdiObject cut_pen = platform::CreatePen(platform::kPenSolid, 1, colour);
  const GdiObject move_pen = platform::CreatePen(platform::kPenNull, 1, 0);
  const GdiObject previous = dc.SelectObject(move_pen);
  const double height = deviceHeight;
  double x = originX;
  double y = originY;
  bool cutting = false;
  PixelPoint section_start;
  PixelPoint last_drawn;
  auto pixel = [&](double px, double py) {
    return PixelPoint{TruncToPixel(px * scale + 0.5), TruncToPixel(height - py * scale + 0.5)};
  };
  // While not cutting, the section start follows the pen; once cutting it stays fixed. It thus
  // holds the last point before the cut was switched on, which the closing test at cut-off
  // compares with.
  auto reached = [&](PixelPoint p) {
    last_drawn = p;
    if (!cutting) section_start = p;
  };
  ReadAll(set, [&](const ElementDelta& d) {
    if (d.type == 0.0) {
      x += d.dx;
      y += d.dy;
      const PixelPoint p = pixel(x, y);
      dc.LineTo(p.x, p.y);
      reached(p);
    } else if (IsArcType(d.type)) {
      DrawArcAsPolyline(dc, d, x, y, scale, deviceHeight, kArcStepPixels);
      x += d.dx;
      y += d.dy;
      reached(pixel(x, y));
    } else if (d.type == cutcode::kRapid) {
      dc.SelectObject(move_pen);
      cutting = false;
    } else if (d.type == cutcode::kCutOn) {
      dc.SelectObject(cut_pen);
      cutting = true;
    } else if (d.type == cutcode::kCutOff) {
      // A section that ends one pixel beside its start is closed.
      const std::int64_t gap_x = static_cast<std::int64_t>(last_drawn.x) - section_start.x;
      const std::int64_t gap_y = static_cast<std::int64_t>(last_drawn.y) - section_start.y;
      // With a start at (100, 50) and an end at (101, 49) a closing stroke is drawn. Equal points
      // need none, and a wider gap is left open. The stroke must come before the move pen is
      // selected, or it would be invisible.
      if (gap_x >= -1 && gap_x <= 1 && gap_y >= -1 && gap_y <= 1 && last_drawn != section_start) {
        dc.LineTo(section_start.x, section_start.y);
      }
      dc.SelectObject(move_pen);
      cutting = false;
    }
  });
  dc.SelectObject(previous);
  platform::DeleteObject(cut_pen);
  platform::DeleteObject(move_pen);
}

double DrawToDC(VykresSet& set, DrawDevice& dc, const PixelRect& area, int mode, int margin) {
  if (set.Drawings.empty()) return 0.0;
  const double left = area.left;
  const double bottom = area.bottom;
  const double m = margin;
  // The bounds are read as they stand in the set, not recomputed as in Paint, so they must be up
  // to date before the call.
  const double scale =
      FitScale(static_cast<double>(area.right) - left - 2.0 * m, set.xxhv - set.xxsv,
               bottom - static_cast<double>(area.top) - 2.0 * m, set.yyhv - set.yysv);
  if (scale == 0.0) return 0.0;
  const int previous_bk = dc.SetBkMode(platform::kBkTransparent);
  // Margin and lower bound are put into world units so that lines and arcs can share them. With
  // left 20, margin 5, scale 2 and a lower bound of 3, ox is 9.5, and a point at x = 3 lands on
  // pixel 25.
  const double ox = left / scale + m / scale - set.xxsv;
  const double oy = m / scale - set.yysv;
  auto pixel = [&](double px, double py) {
    return ClampedPixel((px + ox) * scale + 0.5, bottom - (py + oy) * scale - 0.5);
  };
  bool pen_at_first_line = mode == kModeStartAtFirstLine;
  if (!pen_at_first_line) {
    const PixelPoint origin = pixel(0.0, 0.0);
    dc.MoveTo(origin.x, origin.y);
  }
  const int cut_index =
      mode >= kModeColourFirst && mode <= kModeColourLast ? mode - kModeColourFirst : 0;
  const GdiObject previous_pen = SelectPalettePen(&dc, kPaletteStyleNull, 0);
  double x = 0.0;
  double y = 0.0;
  ReadAll(set, [&](const ElementDelta& d) {
    if (d.type == 0.0) {
      x += d.dx;
      y += d.dy;
      const PixelPoint p = pixel(x, y);
      // In this mode the first line only places the pen at its end and is not drawn. Arcs do not
      // clear the flag.
      if (pen_at_first_line) {
        dc.MoveTo(p.x, p.y);
        pen_at_first_line = false;
      } else {
        dc.LineTo(p.x, p.y);
      }
    } else if (IsArcType(d.type)) {
      DrawArcAsPolyline(dc, d, x + ox, y + oy, scale, area.bottom, kArcStepPixels);
      x += d.dx;
      y += d.dy;
    } else if (d.type == cutcode::kRapid || d.type == cutcode::kCutOff) {
      SelectPalettePen(&dc, kPaletteStyleNull, 0);
    } else if (d.type == cutcode::kCutOn) {
      SelectPalettePen(&dc, 0, cut_index);
    }
  });
  // The palette pens stay in the thread's cache; the device gets its own pen back.
  if (previous_pen != 0) dc.SelectObject(previous_pen);
  dc.SetBkMode(previous_bk);
  return scale;
}

// ---- Window drawings ----

void DrawElementsToWindow(const ElementList& list, platform::Window& window,
                          ElementList::ConstIterator first, ElementList::ConstIterator last,
                          int penKind, const DrawingView& view, int markColour, int crossHalf) {
  // An empty range has to leave before GetDC, so that each device obtained is also released at the
  // end.
  if (penKind < 0 || penKind >= kDrawingColours || first == list.Elements.end()) return;
  auto for_range = [&](auto&& visit) {
    for (auto it = first; it != list.Elements.end(); ++it) {
      // The range includes last, so the test follows the visit. If last is the list's end or lies
      // before first, the walk runs to the end of the list.
      visit(*it);
      if (it == last) break;
    }
  };
  DrawDevice* dc = window.GetDC();
  constexpr int kPenKindWhite = 3;
  constexpr int kPenKindInverting = 4;
  constexpr int kWhite = 15;
  const bool inverting = penKind == kPenKindInverting;
  const int pen_index = penKind == kPenKindWhite || inverting ? kWhite : penKind;
  const GdiObject first_pen = SelectPalettePen(dc, platform::kPenSolid, pen_index);
  // Inverting draws by flipping what is on the screen, so the pen's colour has no effect; the same
  // call repeated takes the lines away again.
  if (inverting) dc->SetRop2(platform::kR2Not);
  const ColorRef dot_colour = PaletteColor(penKind);

  for_range([&](const Element& e) {
    WalkElement(e.x, e.y, e.d, view, [&](PixelPoint a, PixelPoint b) {
      if (DrawLineClamped(*dc, a.x, a.y, b.x, b.y)) return;
      // A piece within one pixel: set that pixel. When inverting, a line one pixel long inverts
      // exactly that pixel, so that a second call restores it.
      if (inverting) {
        DrawLineClamped(*dc, a.x, a.y, Offset(a.x, 1), a.y);
      } else {
        dc->SetPixel(a.x, a.y, dot_colour);
      }
    });
  });

  SelectPalettePen(dc, platform::kPenSolid, penKind == kPenKindWhite ? kWhite : 1);
  for_range([&](const Element& e) {
    if (e.d.type != kPointMarkType) return;
    const PixelPoint p = PixelOf(view, e.x, e.y);
    // Only the centre of the cross has to lie inside the area; its arms may reach beyond it.
    if (p.x > 0 && p.x < view.area.right && p.y > 0 && p.y < view.area.bottom) {
      // Widened to 64 bits before the negation, because the lowest 32-bit value has no positive
      // counterpart.
      DrawLineClamped(*dc, Offset(p.x, -static_cast<std::int64_t>(crossHalf)), p.y,
                      Offset(p.x, crossHalf), p.y);
      DrawLineClamped(*dc, p.x, Offset(p.y, -static_cast<std::int64_t>(crossHalf)), p.x,
                      Offset(p.y, crossHalf));
    }
  });

  if (markColour != 0) {
    bool after_separator = true;
    for_range([&](const Element& e) {
      // Marks an element only when it comes first in the range or directly after a separator. Any
      // other element in between, even one that draws nothing, clears the flag.
      if ((e.d.type == 0.0 || IsArcType(e.d.type)) && after_separator) {
        const PixelPoint p = PixelOf(view, e.x, e.y);
        FillPaletteRect(*dc, Offset(p.x, -kMarkHalf), Offset(p.y, -kMarkHalf),
                        Offset(p.x, kMarkHalf), Offset(p.y, kMarkHalf), markColour);
      }
      after_separator = e.d.type == kSeparatorType;
    });
  }

  if (inverting) dc->SetRop2(platform::kR2CopyPen);
  if (first_pen != 0) dc->SelectObject(first_pen);
  window.ReleaseDC(dc);
}

void DrawSegmentsPlus(const std::vector<Segment>& segments, platform::PlusGraphics& graphics,
                      std::int32_t first, std::int32_t last, ColorRef colour,
                      const DrawingView& view, bool startMarks, int crossHalf, int width,
                      int dash) {
  if (segments.empty()) return;
  const auto count = static_cast<std::int32_t>(std::min<std::size_t>(segments.size(), INT32_MAX));
  // Indexes out of range are pulled in: with 10 segments, -5 to 99 becomes 0 to 9. The empty case
  // has already left, so the upper bound is never below 0.
  first = std::clamp(first, 0, count - 1);
  last = std::clamp(last, 0, count - 1);
  if (last < first) return;

  platform::PlusPen pen;
  pen.colour = platform::ArgbOf(colour, 255);
  pen.width = static_cast<float>(width);
  pen.dash = dash == 1   ? platform::PlusDashStyle::kDash
             : dash == 2 ? platform::PlusDashStyle::kDot
                         : platform::PlusDashStyle::kSolid;
  pen.cap = platform::PlusDashCap::kTriangle;

  constexpr std::int32_t kBufferPoints = 100;
  // Each call of add_piece adds one point behind the start, so the count reaches 99 at most before
  // it is flushed, and the array of 100 cannot overflow.
  constexpr std::int32_t kFlushAbove = 98;
  std::array<PixelPoint, kBufferPoints> points{};
  std::int32_t gathered = 0;
  auto flush = [&] {
    if (gathered >= 2) graphics.SetStatus(graphics.DrawLinesI(pen, points.data(), gathered));
    gathered = 0;
  };
  auto add_piece = [&](PixelPoint a, PixelPoint b) {
    // The test for an empty buffer must come first, since the index would otherwise be -1. A piece
    // that starts near the last point continues the polyline and its own start point is dropped.
    if (gathered == 0 || FarApart(points[static_cast<std::size_t>(gathered - 1)], a)) {
      flush();
      points[0] = a;
      gathered = 1;
    }
    points[static_cast<std::size_t>(gathered++)] = b;
    if (gathered > kFlushAbove) {
      // The last point begins the next polyline, so that the line goes on without a gap.
      const PixelPoint carried = points[static_cast<std::size_t>(gathered - 1)];
      flush();
      points[0] = carried;
      gathered = 1;
    }
  };
  for (std::int32_t i = first; i <= last; ++i) {
    const Segment& s = segments[static_cast<std::size_t>(i)];
    if (s.IsSeparator()) {
      flush();
      continue;
    }
    if (WalkElement(s.x, s.y, s.w, view, add_piece) == Walk::kLineOutside) flush();
    // Without this flush, a contour that begins close to where the previous one ended would be
    // joined to it across the move.
    if (s.IsPositioningMove()) flush();
  }
  flush();

  const std::int32_t cross_last = first == last ? first : count - 1;
  for (std::int32_t i = first; i <= cross_last; ++i) {
    const Segment& s = segments[static_cast<std::size_t>(i)];
    if (!s.IsPointMark()) continue;
    const PixelPoint p = PixelOf(view, s.x, s.y);
    if (p.x >= 1 && p.x < view.area.right && p.y >= 1 && p.y < view.area.bottom) {
      graphics.SetStatus(graphics.DrawLineI(pen, Offset(p.x, -static_cast<std::int64_t>(crossHalf)),
                                            p.y, Offset(p.x, crossHalf), p.y));
      graphics.SetStatus(graphics.DrawLineI(pen, p.x,
                                            Offset(p.y, -static_cast<std::int64_t>(crossHalf)), p.x,
                                            Offset(p.y, crossHalf)));
    }
  }

  if (startMarks) {
    // The marks keep the colour and dash of the contour but are drawn one unit wide whatever width
    // was asked for.
    pen.width = 1.0f;
    bool after_break = true;
    for (std::int32_t i = first; i <= last; ++i) {
      const Segment& s = segments[static_cast<std::size_t>(i)];
      if (s.IsLineOrArc() && after_break) {
        const PixelPoint p = PixelOf(view, s.x, s.y);
        graphics.SetStatus(graphics.DrawLineI(pen, Offset(p.x, -kMarkHalf), Offset(p.y, -kMarkHalf),
                                              Offset(p.x, kMarkHalf + 1),
                                              Offset(p.y, kMarkHalf + 1)));
        graphics.SetStatus(graphics.DrawLineI(pen, Offset(p.x, -kMarkHalf), Offset(p.y, kMarkHalf),
                                              Offset(p.x, kMarkHalf + 1),
                                              Offset(p.y, -(kMarkHalf + 1))));
      }
      // Unlike in DrawElementsToWindow, a positioning move also opens a new contour here, so the
      // line or arc directly after it gets a mark.
      after_break = s.IsSeparator() || s.IsPositioningMove();
    }
  }
}

void DrawXor(const SegmentContour& contour, DrawDevice& dc, const DrawingView& view) {
  const GdiObject pen = platform::CreatePen(platform::kPenSolid, 1, platform::Rgb(255, 255, 255));
  const GdiObject previous = dc.SelectObject(pen);
  // Inverts the pixels under the contour, so a second call with the same contour and view restores
  // the picture. The white of the pen plays no part in this mode.
  dc.SetRop2(platform::kR2Not);
  std::vector<PixelPoint> gathered;
  auto flush = [&] {
    if (gathered.size() >= 2) {
      dc.Polyline(gathered.data(),
                  static_cast<std::int32_t>(std::min<std::size_t>(gathered.size(), INT32_MAX)));
    }
    gathered.clear();
  };
  auto add_piece = [&](PixelPoint a, PixelPoint b) {
    // Same joining rule as in DrawSegmentsPlus, but the vector grows as needed, so a long contour
    // is not split into parts.
    if (gathered.empty() || FarApart(gathered.back(), a)) {
      flush();
      gathered.push_back(a);
    }
    gathered.push_back(b);
  };
  for (const Segment& s : contour.Segments) {
    if (s.IsSeparator()) {
      flush();
      continue;
    }
    if (WalkElement(s.x, s.y, s.w, view, add_piece) == Walk::kLineOutside) flush();
  }
  dc.SetRop2(platform::kR2CopyPen);
  dc.SelectObject(previous);
  platform::DeleteObject(pen);
}
