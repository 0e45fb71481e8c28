// The array fill of a sheet: pair patterns, circle layouts and grid blocks.
#include "raster/array_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "contour/clearance.h"
#include "contour/contour_order.h"
#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/overburn.h"
#include "contour/segment_contour.h"
#include "geometry/compaction.h"
#include "geometry/symmetry.h"
#include "platform/heap_shortage.h"
#include "platform/same_math.h"
#include "raster/patterns.h"
#include "raster/placement_dispatch.h"
#include "raster/raster_run.h"

namespace {

// What one array fill works against: the region, its kind, the sheet, the work raster and the
// run's nesting parameter block.
struct ArrayContext {
  const DataSmycky& region;
  const ParaNest& kind;
  double sheet_width;
  double sheet_height;
  double spacing;
  double edge;
  double sheet_scale;
  NewNest& work;
  const NestParamBlock& params;
};

ArrayContext RunContext(RasterRun& run, const DataSmycky& region, const ParaNest& kind) {
  return ArrayContext{region,
                      kind,
                      run.SheetSet.xxhv - run.SheetSet.xxsv,
                      run.SheetSet.yyhv - run.SheetSet.yysv,
                      run.Spacing,
                      run.EdgeDistance,
                      run.SheetRaster.Scale,
                      run.ArrayRaster,
                      run.NestParams};
}

std::int32_t ClampToInt(double value) noexcept {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// True when the region has fewer free cells than count pieces of cells each.
bool RegionTooSmall(const DataSmycky& region, std::int64_t count, std::int64_t cells) noexcept {
  return static_cast<std::int64_t>(region.Cells) < count * cells;
}

double FloatRounded(double value) noexcept {
  return static_cast<double>(static_cast<float>(value));
}

// ---- Pattern cache in the drawing's header ----

void WriteCache(Vykres& d, const ArrayPattern& p) noexcept {
  const bool along_x = p.StepX1 != 0.0;
  d.Header.Rok = along_x ? kPatternAlongX : kPatternAlongY;
  const double steps[2] = {FloatRounded(along_x ? p.StepX1 : p.StepY1),
                           FloatRounded(along_x ? p.StepX2 : p.StepY2)};
  static_assert(sizeof(steps) == sizeof(d.Header.Jakost));
  std::memcpy(d.Header.Jakost, steps, sizeof(steps));
  d.Header.Sila = static_cast<float>(p.PartnerTurn);
}

void ReadCache(const Vykres& d, ArrayPattern& p) noexcept {
  double steps[2] = {0.0, 0.0};
  std::memcpy(steps, d.Header.Jakost, sizeof(steps));
  if (!std::isfinite(steps[0]) || !std::isfinite(steps[1])) return;
  if (d.Header.Rok == kPatternAlongX) {
    p.StepX1 = steps[0];
    p.StepX2 = steps[1];
  } else if (d.Header.Rok == kPatternAlongY) {
    p.StepY1 = steps[0];
    p.StepY2 = steps[1];
  }
  const double turn = static_cast<double>(d.Header.Sila);
  if (turn != 0.0 && std::isfinite(turn)) p.PartnerTurn = turn;
}

// ---- Pair pattern search ----

// Slides moving toward fixed along (i, j), starting with the steps (sx, sy) that shrink tenfold
// at every contact, until the step along the direction is below 0.01. False when the slide did
// not end.
bool SlideIntoContact(const SegmentContour& fixed, SegmentContour& moving, int i, int j, double sx,
                      double sy) {
  for (std::int32_t step = 0; step < kMostSlideSteps; ++step) {
    if (ContoursApart(fixed, moving)) {
      moving.Translate(-i * sx, -j * sy);
      continue;
    }
    moving.Translate(i * sx, j * sy);
    sx /= kSlideStepDivisor;
    sy /= kSlideStepDivisor;
    if ((i != 0 ? sx : sy) < kSmallestSlideStep) return true;
  }
  return false;
}

// Moves moving away from fixed along (i, j) in steps of 0.1, each added to offset, until the two
// keep the spacing. False when the walk did not end.
bool WalkToClearance(const SegmentContour& fixed, SegmentContour& moving, int i, int j,
                     double spacing, double& offset) {
  const int sign = i != 0 ? i : j;
  for (std::int32_t step = 0; step < kMostSlideSteps; ++step) {
    // The full test: a part small against the spacing can lie wholly within the spacing of its
    // neighbour, even over it, with no edge crossing the band around the other's edges.
    if (ContoursKeepFullClearance(fixed, moving, spacing) &&
        VertexCirclesApart(fixed, moving, spacing)) {
      return true;
    }
    offset += kClearanceStep * sign;
    moving.Translate(kClearanceStep * i, kClearanceStep * j);
  }
  return false;
}

// A copy of the list transformed as a partner: turned by half a turn or mirrored.
void TransformPartner(ElementList& list, std::int32_t turn) {
  if (turn == kPartnerTurned) (void)list.RotateMirror(kNoMirroring, kPi);
  if (turn == kPartnerFlipY) (void)list.RotateMirror({.flip_y = true}, 0.0);
  if (turn == kPartnerFlipX) (void)list.RotateMirror({.flip_x = true}, 0.0);
}

void TransformPartner(VykresSet& set, std::int32_t turn) noexcept {
  if (turn == kPartnerTurned) set.RotateMirror(kNoMirroring, kPi);
  if (turn == kPartnerFlipY) set.RotateMirror({.flip_y = true}, 0.0);
  if (turn == kPartnerFlipX) set.RotateMirror({.flip_x = true}, 0.0);
}

void SearchPairPattern(const ElementList& w, std::uint8_t stopka, double spacing, ArrayPattern& p) {
  const double c = w.xmax - w.xmin;
  const double d = w.ymax - w.ymin;
  if (!(c > 0.0) || !(d > 0.0)) return;
  double best = 2.0 * kPairAreaStart * c * d;
  SegmentContour base;
  ToSegmentContour(w, base);
  base.ComputeBounds();
  struct Direction {
    int i;
    int j;
  };
  constexpr Direction kAll[4] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
  for (std::int32_t t = 0; t < 4; ++t) {
    if (t == kPartnerTurned && (stopka == kRotateMirrorOnly || stopka == kRotateFixed)) continue;
    if ((t == kPartnerFlipY || t == kPartnerFlipX) &&
        (stopka == kRotateTurnsOnly || stopka == kRotateFixed)) {
      continue;
    }
    ElementList partner;
    partner.Assign(w);
    TransformPartner(partner, t);
    partner.ComputeBounds(0);
    partner.Translate(w.xmin - partner.xmin, w.ymin - partner.ymin);
    partner.ComputeBounds(0);
    for (const Direction& dir : kAll) {
      if (t != kPartnerTurned && !(dir.i + dir.j > 0)) continue;
      const int i = dir.i;
      const int j = dir.j;
      SegmentContour v;
      ToSegmentContour(partner, v);
      v.ComputeBounds();
      v.Translate(kPairStartOffset * c * i, kPairStartOffset * d * j);
      if (!SlideIntoContact(base, v, i, j, c / kSlideStepDivisor, d / kSlideStepDivisor)) continue;
      SegmentContour u;
      u.Assign(base);
      u.Translate(kThirdStartOffset * c * i, kThirdStartOffset * d * j);
      if (!SlideIntoContact(v, u, i, j, c / kSlideStepDivisor, d / kSlideStepDivisor)) continue;
      const double f = (i + j > 0) ? (v.xmax - base.xmin) * (v.ymax - base.ymin)
                                   : (v.xmin - base.xmax) * (v.ymin - base.ymax);
      if (!(best > kPairImprovement * f)) continue;
      // The pair with the spacing added between its pieces.
      double step1 =
          (i != 0) ? i * spacing + (v.xmin - base.xmin) : j * spacing + (v.ymin - base.ymin);
      v.Translate(i * spacing, j * spacing);
      if (!WalkToClearance(base, v, i, j, spacing, step1)) continue;
      double step2 = (i != 0) ? i * spacing + (u.xmin - v.xmin) : j * spacing + (u.ymin - v.ymin);
      u.Translate(i * spacing, j * spacing);
      if (!WalkToClearance(v, u, i, j, spacing, step2)) continue;
      p = ArrayPattern{};
      p.PatternCount = 1;
      p.PartnerTurn = t;
      best = f;
      if (i != 0) {
        p.StepX1 = step1;
        p.StepX2 = step2;
      } else {
        p.StepY1 = step1;
        p.StepY2 = step2;
      }
    }
  }
}

// ---- Arrays ----

// Appends a copy of d with Kusu 1 whose geometry box starts at (x, y), transformed first.
VykresSet::Iterator AppendPiece(VykresSet& array, const Vykres& d, std::int32_t turn, double x,
                                double y) {
  VykresSet one;
  one.Drawings.push_back(d);
  one.Drawings.front().Header.Kusu = 1;
  if (turn != kPartnerSame) TransformPartner(one, turn);
  GeometryBox box;
  if (DrawingsGeometryBox(one, one.Begin(), one.Begin(), box)) {
    MoveDrawing(one, one.Begin(), x - box.xmin, y - box.ymin);
  }
  array.Drawings.push_back(one.Drawings.front());
  return std::prev(array.Drawings.end());
}

void FinishSet(VykresSet& set) noexcept {
  set.Header.Vykresu =
      static_cast<std::uint16_t>(std::min<std::size_t>(set.Drawings.size(), 65535));
  if (!set.Drawings.empty()) (void)set.GetStartPoint(set.Begin(), set.Wx, set.Wy);
}

void BuildPairArray(const Vykres& d, const ArrayPattern& p, VykresSet& array) {
  array.Reset();
  VykresSet one;
  one.Drawings.push_back(d);
  GeometryBox box0;
  if (!DrawingsGeometryBox(one, one.Begin(), one.Begin(), box0)) return;
  (void)AppendPiece(array, d, kPartnerSame, box0.xmin, box0.ymin);
  if (p.PatternCount > 1) {
    const auto turn = static_cast<std::int32_t>(p.PartnerTurn);
    (void)AppendPiece(array, d, turn, box0.xmin + p.StepX1, box0.ymin + p.StepY1);
  }
  const double period_x = p.StepX1 + p.StepX2;
  const double period_y = p.StepY1 + p.StepY2;
  for (std::int32_t k = 3; k <= p.PatternCount; ++k) {
    auto source = std::prev(array.Drawings.end(), 2);
    array.Drawings.push_back(*source);
    MoveDrawing(array, std::prev(array.Drawings.end()), period_x, period_y);
  }
  FinishSet(array);
}

// The copy whose box starts furthest right (a later copy wins when it starts more than 0.1
// further right, or at the same x more than 0.1 higher).
VykresSet::Iterator RightmostCopy(VykresSet& array) {
  VykresSet::Iterator found = array.End();
  GeometryBox found_box;
  for (auto it = array.Begin(); it != array.End(); ++it) {
    GeometryBox box;
    if (!DrawingsGeometryBox(array, it, it, box)) continue;
    if (found == array.End() || box.xmin - kClearanceStep > found_box.xmin ||
        (NearlyEqual(box.xmin, found_box.xmin) && box.ymin - kClearanceStep > found_box.ymin)) {
      found = it;
      found_box = box;
    }
  }
  return found;
}

// The part of a grid block turned so that its last element runs along an axis; returns the
// angle it was turned back by.
double GridPart(const ElementList& w, ElementList& part) {
  part.Assign(w);
  const Element* last = nullptr;
  for (const Element& e : w.Elements) {
    if (!e.IsSeparator()) last = &e;
  }
  if (last == nullptr) return 0.0;
  const double angle = NormalizedAngle(-last->d.dx, -last->d.dy);
  if (angle != 0.0) (void)part.RotateMirror(kNoMirroring, -angle);
  return angle;
}

// Builds the block drawing of the pattern's columns and rows into array; empty when no block
// path can be made.
void BuildGridArray(const Vykres& d, const ArrayPattern& p, VykresSet& array) {
  array.Reset();
  if (p.PatternCount <= 0) return;
  VykresSet one;
  one.Drawings.push_back(d);
  ElementList w;
  one.DecodeToElements(one.Begin(), one.Begin(), w);
  // A block cuts the outline shared by its pieces once: a part cut round more than once would
  // lose its further turns, so it is placed part by part, each copy cut as drawn.
  if (DropOverburns(w)) return;
  ElementList part;
  const double axis_turn = GridPart(w, part);
  BlockPathParams params;
  params.grid = p.GridParams;
  params.base = p.GridBase;
  params.flag = p.GridFlag;
  params.tag = p.GridTag;
  // Without a block path (a strip slanted so far that its corners are under about a degree,
  // which the growth takes for fold-backs and cuts away, so its outline is a parallelogram no
  // more) the array stays empty and the kind is placed part by part: the part's own outline,
  // encoded in the path's stead, would be one piece cut and the block's count of pieces booked.
  ElementList block;
  double path_turn = 0.0;
  if (!BuildBlockPath(block, part, p.GridCols, p.GridRows, params, path_turn)) return;
  // The path is laid with the part's axis, then its first side, along x: its copies stand turned
  // by both angles. A part whose rotation mode forbids a turn would be cut turned against its
  // mode, so its block is turned back whole and every copy stands as drawn.
  const double turn = axis_turn + path_turn;
  if (!RotationModeTurns(d.Header.Stopka) && turn != 0.0) {
    (void)block.RotateMirror(kNoMirroring, turn);
    block.ComputeBounds(0);
  }
  block.Header = d.Header;
  if (!VykresSet::EncodeElements(array, block) || array.Drawings.empty()) {
    array.Reset();
    return;
  }
  array.Drawings.front().Header.Kusu = p.PatternCount;
  FinishSet(array);
}

void TrimImpl(ArrayPattern& p, VykresSet& array, const Vykres& d, const ArrayContext& ctx) {
  if (p.PatternKind > 0.0) {
    GeometryBox box;
    auto side = [&]() {
      (void)SetGeometryBox(array, box);
      return std::trunc(box.Width() * ctx.sheet_scale) + 2.0 * RasterBorderCells;
    };
    auto region_smaller = [&](double e) {
      return static_cast<double>(ctx.region.XMax - ctx.region.XMin) < e &&
             static_cast<double>(ctx.region.YMax - ctx.region.YMin) < e;
    };
    if (!array.Drawings.empty() && region_smaller(side())) {
      do {
        auto it = RightmostCopy(array);
        if (it == array.End()) break;
        (void)array.EraseDrawing(it);
      } while (array.Drawings.size() > 1 && region_smaller(side()));
    } else if (!array.Drawings.empty()) {
      (void)array.EraseDrawing(std::prev(array.End()));
    }
  } else if (p.PatternKind == kGridBlockPattern) {
    const std::int64_t cells = d.Header.SecondCount;
    const std::int32_t copies = ArrayCopiesLeft(ctx.kind, d);
    do {
      if (p.GridRows < 2) {
        --p.GridCols;
        p.GridRows = p.FirstRows;
      } else {
        --p.GridRows;
      }
      p.PatternCount = std::max(0, p.GridCols) * std::max(0, p.GridRows);
    } while (p.PatternCount > 0 &&
             (RegionTooSmall(ctx.region, p.PatternCount, cells) || copies < p.PatternCount));
    if (p.PatternCount <= 0) {
      p.PatternCount = 0;
      p.GridCols = std::max(0, p.GridCols);
      array.Reset();
      return;
    }
    BuildGridArray(d, p, array);
    if (array.Drawings.empty()) p.PatternCount = 0;
    if (p.PatternCount <= 1) {
      p.PatternKind = 0.0;
      p.StepX1 = 0.0;
      p.StepX2 = 0.0;
    }
    return;
  } else if (!array.Drawings.empty()) {
    (void)array.EraseDrawing(std::prev(array.End()));
  }
  FinishSet(array);
  p.PatternCount = static_cast<std::int32_t>(array.Drawings.size());
}

// Trims while the region or the copies left cannot take the array.
void TrimToCells(ArrayPattern& p, VykresSet& array, const Vykres& d, const ArrayContext& ctx,
                 std::int64_t cells_per_piece) {
  while (p.PatternCount > 0 && !array.Drawings.empty() &&
         (RegionTooSmall(ctx.region, p.PatternCount, cells_per_piece) ||
          ArrayCopiesLeft(ctx.kind, d) < p.PatternCount)) {
    TrimImpl(p, array, d, ctx);
  }
}

void HexLayout(Vykres& d, double r, ArrayPattern& p, VykresSet& array, std::int32_t n,
               const ArrayContext& ctx) {
  if (!(r > 0.0)) return;
  p.PatternKind = r;
  const double e = 2.0 * r + ctx.spacing;
  const double m = ctx.sheet_width - ctx.spacing;
  const double nn = ctx.sheet_height - ctx.spacing;
  p.HexCols = ClampToInt(m / e);
  p.HexOddCols = ClampToInt((m - r) / e);
  const double q = platform::Sin(kPi / 3.0) * e;
  p.HexRows = p.FirstRows = ClampToInt((nn - e) / q + 1.0);
  auto count_of = [&]() {
    std::int64_t count = std::int64_t{p.HexCols} * p.HexRows;
    if (p.HexCols != p.HexOddCols) count -= p.HexRows / 2;
    return count;
  };
  std::int64_t count = count_of();
  if (count <= 1) return;
  while (n < count && p.HexCols > 1 && p.HexRows > 1) {
    if (p.HexCols == p.HexOddCols) {
      const std::int64_t tried = std::int64_t{p.HexCols} * p.HexRows - p.HexRows / 2;
      if (tried < n) break;
      --p.HexOddCols;
    } else {
      const std::int64_t tried = std::int64_t{p.HexRows} * (p.HexCols - 1);
      if (tried < n) break;
      --p.HexCols;
    }
    count = count_of();
  }

  // The circle positions, row by row; the surplus is taken from the right, lower rows first.
  struct Place {
    double x;
    double y;
  };
  std::vector<Place> places;
  for (std::int32_t k = 0; k < p.HexRows; ++k) {
    const bool odd = k % 2 == 1;
    std::int32_t cols = p.HexCols;
    if (odd && p.HexCols != p.HexOddCols) --cols;
    for (std::int32_t j = 0; j < cols; ++j) {
      places.push_back(Place{j * e + (odd ? e / 2.0 : 0.0), k * q});
    }
  }
  if (places.size() > static_cast<std::size_t>(n)) {
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      if (!NearlyEqual(a.x, b.x)) return a.x > b.x;
      return a.y < b.y;
    });
    places.erase(places.begin(), places.end() - n);
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      if (a.y != b.y) return a.y < b.y;
      return a.x < b.x;
    });
  }
  array.Reset();
  for (const Place& place : places) {
    array.Drawings.push_back(d);
    const auto it = std::prev(array.Drawings.end());
    it->Header.Kusu = 1;
    (void)array.SetStartPoint(it, place.x, place.y);
  }
  FinishSet(array);
  p.PatternCount = static_cast<std::int32_t>(array.Drawings.size());
  GeometryBox box;
  if (SetGeometryBox(array, box)) MoveSet(array, -box.xmin, -box.ymax);
  FinishSet(array);

  std::int64_t per_circle = 0;
  VykresSet combined;
  if (CombineDrawings(array, combined) &&
      ctx.work.RasteriseForStamp(ctx.spacing, combined, combined.Begin(), 0, p.PatternCount) &&
      p.PatternCount > 0) {
    per_circle = ctx.work.Area / p.PatternCount;
  }
  TrimToCells(p, array, d, ctx, per_circle);
}

void GridBlock(const Vykres& d, const ElementList& w, ArrayPattern& p, VykresSet* array,
               std::int32_t n, const ArrayContext& ctx) {
  const double c = w.xmax - w.xmin;
  const double dd = w.ymax - w.ymin;
  const double shorter = std::min(c, dd);
  const double longer = std::max(c, dd);
  if (!(shorter > 0.0)) return;
  const bool small = w.Size() <= kSmallPartElements;
  const double sheet_long = std::max(ctx.sheet_width, ctx.sheet_height);
  const double sheet_short = std::min(ctx.sheet_width, ctx.sheet_height);
  std::int32_t cols = ClampToInt((sheet_long - ctx.spacing) / shorter);
  std::int32_t rows = ClampToInt((sheet_short - ctx.spacing) / shorter);
  cols = std::min(cols, small ? ctx.params.SmallPartMaxCols : ctx.params.LargePartMaxCols);
  rows = std::min(rows, small ? ctx.params.SmallPartMaxRows : ctx.params.LargePartMaxRows);
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  p.HexCols = p.GridCols = cols;
  p.HexRows = p.GridRows = p.FirstRows = rows;
  while (std::int64_t{p.GridCols} * p.GridRows > n) {
    if (p.GridCols > p.GridRows) {
      --p.GridCols;
      p.HexCols = p.GridCols;
    } else {
      --p.GridRows;
      p.HexRows = p.GridRows;
    }
  }
  const double lead = ctx.params.GridParam64 + ctx.params.GridParam32 + ctx.params.GridParam16;
  // The columns run along the part's longer side. The block of a part that may not turn keeps
  // the drawn orientation (BuildGridArray), so for an upright part they run along y and are
  // measured against the sheet's height; measured against its width they would be cut short to
  // the width, or be too many for the height and be trimmed away one row at a time.
  const bool upright = !RotationModeTurns(d.Header.Stopka) && dd > c;
  const double cols_room = upright ? ctx.sheet_height : ctx.sheet_width;
  const double rows_room = upright ? ctx.sheet_width : ctx.sheet_height;
  while (p.GridCols > 0 && p.GridCols * longer + lead > cols_room - 2.0 * ctx.edge) {
    --p.GridCols;
  }
  while (p.GridRows > 0 &&
         p.GridRows * shorter + 2.0 * ctx.params.GridParam16 > rows_room - 2.0 * ctx.edge) {
    --p.GridRows;
  }
  p.GridParams = {ctx.params.GridParam16, ctx.params.GridParam32, ctx.params.GridParam40,
                  ctx.params.GridParam48, ctx.params.GridParam56, ctx.params.GridParam64,
                  ctx.params.GridParam72};
  p.GridBase = ctx.params.GridBase;
  p.GridFlag = 0;
  p.GridTag = ctx.params.GridTag;
  p.PatternDrawing = &d;
  p.PatternCount = p.GridCols * p.GridRows;
  if (p.PatternCount > 1) p.PatternKind = kGridBlockPattern;
  if (array == nullptr) return;
  array->Reset();
  const std::int64_t cells = d.Header.SecondCount;
  while (p.PatternCount > 0 && (RegionTooSmall(ctx.region, p.PatternCount, cells) ||
                                ArrayCopiesLeft(ctx.kind, d) < p.PatternCount)) {
    if (p.PatternKind != kGridBlockPattern) {
      p.PatternCount = 0;
      break;
    }
    TrimImpl(p, *array, d, ctx);
  }
  if (p.PatternCount > 0) {
    BuildGridArray(d, p, *array);
    if (array->Drawings.empty()) p.PatternCount = 0;
  } else {
    array->Reset();
  }
}

void ComputeImpl(Vykres& d, ArrayPattern& p, VykresSet* array, const ArrayContext& ctx) {
  p = ArrayPattern{};
  // The pattern is laid out for every copy of the drawing the gap fill has not taken; the trims
  // below then cut it to what the kind still needs. Starting from the smaller count would shrink a
  // grid block square (2 x 2 for 5 left) where the trim reaches the full row (5 x 1).
  const std::int32_t n = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{d.Header.Kusu} - d.Header.Typ, 0, std::numeric_limits<std::int32_t>::max()));
  p.PatternCount = n;
  d.Header.Propal = static_cast<std::uint16_t>(std::clamp(n, 0, 65535));
  if (array != nullptr) array->Reset();
  if (n <= 0) return;

  VykresSet one;
  one.Drawings.push_back(d);
  ElementList w;
  one.DecodeToElements(one.Begin(), one.Begin(), w);
  // The pattern is measured on the part's closed outlines; its pieces are copies of the drawing
  // as it is cut, an overburn at the end of a contour included.
  DropOverburns(w);
  w.ComputeBounds(0);
  if (std::none_of(w.Elements.begin(), w.Elements.end(), IsNotSeparatorElementNode)) return;
  ElementList outline;
  {
    ElementList scratch;
    scratch.Assign(w);
    scratch.SpliceLastContour(outline);
  }
  // Circles are laid in rows when the outline, the last contour, is one full circle: a round
  // hole drawn before it is no measure of the pitch.
  const Element* circle = outline.Elements.size() == 1 ? &outline.Elements.front() : nullptr;
  if (circle != nullptr && circle->IsArc() && circle->d.dx == 0.0 && circle->d.dy == 0.0 &&
      array != nullptr) {
    HexLayout(d, std::hypot(circle->d.cx, circle->d.cy), p, *array, n, ctx);
    return;
  }
  const bool small = w.Size() <= kSmallPartElements;
  const bool no_pattern = small ? ctx.params.NoPatternSmall != 0 : ctx.params.NoPatternLarge != 0;
  // The grid's cells are the outline's size and every other contour is copied into each cell as
  // a hole: a drawing whose last contour does not hold the others (its outline drawn first, or
  // pieces side by side) would get cells the size of one contour and copies over each other.
  // Its pair pattern is searched on all its contours, which keeps the copies apart.
  if (n >= 2 && outline.IsRectangle() && !no_pattern && LastContourEnclosesTheOthers(w)) {
    GridBlock(d, w, p, array, n, ctx);
    return;
  }

  // Pair pattern.
  p.PatternCount = 1;
  const auto stopka = static_cast<std::uint8_t>(d.Header.Stopka);
  // A cached pattern skips the search only: the array below is still built from it, or every
  // fill after a part's first would find its cached pattern and place nothing.
  if (d.Header.Rok != 0) {
    ReadCache(d, p);
  } else {
    SearchPairPattern(w, stopka, ctx.spacing, p);
    p.PatternCount = 1;
    WriteCache(d, p);
  }
  if (array == nullptr) return;

  if (p.StepX1 != 0.0 || p.StepY1 != 0.0) {
    const double m = std::max(ctx.sheet_width, ctx.sheet_height) - ctx.spacing;
    const double px = std::abs(p.StepX1 + p.StepX2);
    const double py = std::abs(p.StepY1 + p.StepY2);
    const double period = std::max(px, py);
    std::int64_t c = 1;
    if (period > 0.0 && m > 0.0) {
      c = std::int64_t{ClampToInt(std::min(m / period, 1e9))} * 2;
      const bool along_x = p.StepX1 != 0.0;
      const double reach = along_x ? px * static_cast<double>(c) / 2.0 + p.StepX1
                                   : py * static_cast<double>(c) / 2.0 + p.StepY1;
      if (m > reach) ++c;
    }
    p.PatternCount =
        static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(n, c)));
  } else {
    p.PatternCount = 1;
  }
  BuildPairArray(d, p, *array);
  if (array->Drawings.empty()) {
    p.PatternCount = 0;
    return;
  }
  // The array is turned to run along +x, but never the array of a part that may not turn: its
  // pieces would stand turned against the part's mode. Such an array is laid as it runs.
  const bool may_turn = RotationModeTurns(d.Header.Stopka);
  if (p.StepX1 < 0.0 && may_turn) {
    array->RotateMirror(kNoMirroring, kPi);
  } else if (p.StepY1 < 0.0 && may_turn) {
    array->RotateMirror(kNoMirroring, kHalfPi);
  } else if (p.StepY1 > 0.0 && (stopka == kRotateAll || stopka == kRotateTurnsOnly)) {
    array->RotateMirror(kNoMirroring, 3.0 * kHalfPi);
  }
  FinishSet(*array);

  while (p.PatternCount > 0 && !array->Drawings.empty() &&
         ctx.kind.Vyrobit - ctx.kind.Hotovo < p.PatternCount) {
    TrimImpl(p, *array, d, ctx);
  }
  TrimToCells(p, *array, d, ctx, d.Header.SecondCount);
  const double z = ctx.work.Scale;
  if (z > 0.0) {
    const double limit = std::hypot((ctx.region.XMax - ctx.region.XMin) / z,
                                    (ctx.region.YMax - ctx.region.YMin) / z);
    while (!array->Drawings.empty()) {
      GeometryBox box;
      if (!SetGeometryBox(*array, box)) break;
      if (!(std::hypot(box.Width(), box.Height()) > limit)) break;
      TrimImpl(p, *array, d, ctx);
    }
  }
}

}  // namespace

std::int32_t ArrayCopiesLeft(const ParaNest& kind, const Vykres& drawing) noexcept {
  const std::int64_t of_kind = std::int64_t{kind.Vyrobit} - kind.Hotovo;
  const std::int64_t of_drawing = std::int64_t{drawing.Header.Kusu} - drawing.Header.Typ;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::min(of_kind, of_drawing), 0, std::numeric_limits<std::int32_t>::max()));
}

void ComputeArrayPattern(RasterRun& run, Vykres& drawing, ArrayPattern& pattern, VykresSet* array,
                         const DataSmycky& region, ParaNest& kind) {
  ComputeImpl(drawing, pattern, array, RunContext(run, region, kind));
}

void ComputeArrayPattern(RasterRun& run, Vykres& drawing, ArrayPattern& pattern, VykresSet* array) {
  if (run.FreeRegionList.empty()) {
    pattern = ArrayPattern{};
    if (array != nullptr) array->Reset();
    return;
  }
  const DataSmycky& region = run.FreeRegionList.back();
  const auto kind = PartKindOfRegion(run.PartKindList, region);
  if (kind == run.PartKindList.end()) {
    pattern = ArrayPattern{};
    if (array != nullptr) array->Reset();
    return;
  }
  ComputeArrayPattern(run, drawing, pattern, array, region, *kind);
}

void TrimArrayToRegion(RasterRun& run, ArrayPattern& pattern, VykresSet& array,
                       const Vykres& drawing, const DataSmycky& region, const ParaNest& kind) {
  TrimImpl(pattern, array, drawing, RunContext(run, region, kind));
}

void TrimArrayToRegion(RasterRun& run, ArrayPattern& pattern, VykresSet& array,
                       const Vykres& drawing) {
  if (run.FreeRegionList.empty()) return;
  const DataSmycky& region = run.FreeRegionList.back();
  const auto kind = PartKindOfRegion(run.PartKindList, region);
  if (kind == run.PartKindList.end()) return;
  TrimArrayToRegion(run, pattern, array, drawing, region, *kind);
}

// ---- The fill ----

namespace {

// The turn step of the array by the kind's symmetry class.
double ArrayTurnStep(std::int32_t symmetry, const ArrayPattern& p) noexcept {
  if (symmetry == kSymmetryMirror || symmetry == kSymmetryNone) return kHalfPi;
  if (symmetry == kSymmetryCircle) return p.HexRows == 1 ? 3.0 * kHalfPi : kHalfPi;
  if (symmetry == kSymmetryQuarterTurn || symmetry == kSymmetryHalfTurn) {
    return p.PatternKind == kGridBlockPattern ? kHalfPi : 3.0 * kHalfPi;
  }
  return 3.0 * kHalfPi;
}

// A trim that keeps the array at the angle it was turned to: a rebuilt grid block comes back
// unturned and is turned again.
void TrimTurned(ArrayPattern& p, VykresSet& array, const Vykres& d, const ArrayContext& ctx,
                double angle) {
  const bool grid = p.PatternKind == kGridBlockPattern;
  TrimImpl(p, array, d, ctx);
  if (grid && angle != 0.0 && !array.Drawings.empty()) array.RotateMirror(kNoMirroring, -angle);
}

// Trims the array until it fits the sheet one way or the other.
void TrimArrayToFitSheet(ArrayPattern& pattern, VykresSet& array, const Vykres& d,
                         const ArrayContext& ctx) {
  const double sheet_w = ctx.sheet_width;
  const double sheet_h = ctx.sheet_height;
  const double edge = ctx.edge;
  GeometryBox box;
  while (array.Drawings.size() > 1 && SetGeometryBox(array, box) &&
         ((box.Width() + 2.0 * edge > sheet_w && box.Width() + 2.0 * edge > sheet_h) ||
          (box.Height() + 2.0 * edge > sheet_w && box.Height() + 2.0 * edge > sheet_h))) {
    TrimImpl(pattern, array, d, ctx);
  }
}

// Trims the turned array until it fits the sheet both ways; false when nothing is left of it.
// The box is the array's as it stands at the end. Width and height are tested together after
// every trim: a grid block whose rows run out loses a column and gets its first row count back,
// which can make it wider again than a trim for the height had left it.
bool TrimTurnedArrayToSheet(ArrayPattern& pattern, VykresSet& array, const Vykres& d,
                            const ArrayContext& ctx, double angle, GeometryBox& box) {
  const double sheet_w = ctx.sheet_width;
  const double sheet_h = ctx.sheet_height;
  const double edge = ctx.edge;
  while (!array.Drawings.empty()) {
    if (!SetGeometryBox(array, box)) return false;
    const bool too_wide = box.Width() + 2.0 * edge > sheet_w;
    const bool too_high = box.Height() + 2.0 * edge > sheet_h + kRepeatTolerance;
    if (!too_wide && !too_high) return true;
    TrimTurned(pattern, array, d, ctx, angle);
  }
  return false;
}

// Lays the repeats of the array from the sheet's top left corner into the layout, then takes
// away what the kind does not need; returns the pieces the layout keeps.
std::int64_t LayRepeats(VykresSet& array, const ArrayPattern& pattern, const GeometryBox& box,
                        const ArrayContext& ctx, const GeometryBox& sheet_box, std::int32_t repeats,
                        bool stacked, std::int64_t pieces, VykresSet& layout) {
  const bool grid = pattern.PatternKind == kGridBlockPattern;
  const double spacing = ctx.spacing;
  const double edge = ctx.edge;
  layout.Reset();
  MoveSet(array, sheet_box.xmin + edge - box.xmin, sheet_box.ymax - edge - box.ymax);
  for (std::int32_t k = 0; k < repeats; ++k) {
    if (k > 0) {
      if (stacked) {
        MoveSet(array, 0.0, -(box.Height() + spacing));
      } else {
        MoveSet(array, box.Width() + spacing, 0.0);
      }
    }
    FinishSet(array);
    layout.AppendSet(array);
  }
  // Never more pieces than the kind still needs: whole blocks, or single pieces.
  const std::int64_t needed =
      std::max<std::int64_t>(0, std::int64_t{ctx.kind.Vyrobit} - ctx.kind.Hotovo);
  std::int64_t count = pieces;
  while (!layout.Drawings.empty() && count > needed) {
    (void)layout.EraseDrawing(std::prev(layout.End()));
    count -= grid ? pattern.PatternCount : 1;
  }
  return count;
}

// Tries the array at each turn and keeps in the layout the repeats that place the most pieces
// (the earlier turn wins a tie); returns the pieces the layout keeps.
std::int64_t LayBestRepeats(const VykresSet& kept_array, const ArrayPattern& kept_pattern,
                            const Vykres& d, const ArrayContext& ctx, const GeometryBox& sheet_box,
                            double turn_step, VykresSet& layout, bool& best_grid) {
  const double sheet_w = ctx.sheet_width;
  const double sheet_h = ctx.sheet_height;
  const double spacing = ctx.spacing;
  const double edge = ctx.edge;
  const auto stopka = static_cast<std::uint8_t>(d.Header.Stopka);
  VykresSet array;
  ArrayPattern pattern;
  GeometryBox box;
  std::int64_t best = 0;
  std::int64_t best_pieces = 0;
  for (double angle = 0.0; angle < kArrayAngleBound; angle += turn_step) {
    array.Assign(kept_array);
    pattern = kept_pattern;
    if (angle != 0.0 && (stopka == kRotateMirrorOnly || stopka == kRotateFixed)) continue;
    if (angle != 0.0) array.RotateMirror(kNoMirroring, -angle);
    if (!TrimTurnedArrayToSheet(pattern, array, d, ctx, angle, box)) continue;

    const double w = box.Width() + 2.0 * edge;
    const double h = box.Height() + 2.0 * edge;
    const bool stacked = w > h;
    // The tolerance is a length: added to the count it would be a hundredth of a repeat, and a
    // repeat short by that much would be laid past the edge.
    const double repeats_value =
        stacked ? (sheet_h - 2.0 * edge + spacing + kRepeatTolerance) / (h - 2.0 * edge + spacing)
                : (sheet_w - 2.0 * edge + spacing + kRepeatTolerance) / (w - 2.0 * edge + spacing);
    const std::int32_t repeats = std::max(1, ClampToInt(std::min(repeats_value, 1e6)));
    const bool grid = pattern.PatternKind == kGridBlockPattern;
    const std::int64_t per_repeat =
        grid ? pattern.PatternCount : static_cast<std::int64_t>(array.Drawings.size());
    const std::int64_t pieces = per_repeat * repeats;
    if (!(pieces > best)) continue;
    best = pieces;
    best_grid = grid;
    best_pieces = LayRepeats(array, pattern, box, ctx, sheet_box, repeats, stacked, pieces, layout);
  }
  return best_pieces;
}

bool FillSheetWithArrayUnguarded(NewNest& raster, RasterRun& run, DataSmycky& region,
                                 const Vykres& sheet) {
  if (run.RotationStep < 0.0 || !run.ResultSet.Drawings.empty()) return false;
  // The array is laid from the corner of the sheet's box, and its repeats across the box: only a
  // rectangle along the axes is that box. On a rectangle at a turn the array would reach past the
  // plate's edges, so such a sheet gets single placements, as any other outline does.
  if (!SheetIsRectangle(sheet, SheetTurn::kAlongAxes)) return false;
  const auto kind_it = PartKindOfRegion(run.PartKindList, region);
  if (kind_it == run.PartKindList.end() || kind_it->Drawing.Drawings.empty()) return false;
  ParaNest& kind = *kind_it;
  Vykres& d = kind.Drawing.Drawings.front();

  GeometryBox sheet_box;
  {
    VykresSet one;
    one.Drawings.push_back(sheet);
    if (!SetGeometryBox(one, sheet_box)) return false;
  }
  const double sheet_w = sheet_box.Width();
  const double sheet_h = sheet_box.Height();
  const double spacing = run.Spacing;
  const double edge = run.EdgeDistance;
  const ArrayContext ctx{region, kind,         sheet_w,         sheet_h,       spacing,
                         edge,   raster.Scale, run.ArrayRaster, run.NestParams};

  ArrayPattern pattern;
  VykresSet array;
  ComputeImpl(d, pattern, &array, ctx);
  if (pattern.PatternCount < 2 || array.Drawings.empty()) return false;

  const double turn_step = ArrayTurnStep(kind.Typ, pattern);
  TrimArrayToFitSheet(pattern, array, d, ctx);
  if (array.Drawings.empty()) return false;

  bool best_grid = false;
  VykresSet layout;
  const std::int64_t best_pieces =
      LayBestRepeats(array, pattern, d, ctx, sheet_box, turn_step, layout, best_grid);
  if (layout.Drawings.empty() || best_pieces <= 0) return false;
  // An array of more drawings than a plan can list is not laid; single placements go on.
  if (layout.Drawings.size() > PlanRoom(run)) return false;

  // The raster first: nothing is committed when it cannot be made.
  VykresSet combined;
  if (!CombineDrawings(layout, combined)) return false;
  // Only stamped: plane 0 serves.
  if (!run.ArrayRaster.RasteriseForStamp(spacing, combined, combined.Begin(), 1)) {
    // The array is not laid: a plan that may differ from one with more memory is said.
    if (run.ArrayRaster.RanShortOfMemory()) run.Workers.NoteOutOfMemory();
    return false;
  }
  // The raster is stamped at the cell of the layout's real position (the layout lies the edge
  // distance from the sheet's edges), not at the margin cell of a part placed one spacing in:
  // where the edge distance differs from the spacing, that cell would put the raster beside its
  // drawings, over the sheet's edge zone on one side and short of the array on the other.
  GeometryBox layout_box;
  if (!SetGeometryBox(layout, layout_box)) return false;
  const std::int32_t col =
      RoundToInt((layout_box.xmin - sheet_box.xmin) * raster.Scale) - RasterBorderCells;
  const std::int32_t row =
      RoundToInt((sheet_box.ymax - layout_box.ymax) * raster.Scale) - RasterBorderCells;

  if (best_grid) {
    for (auto it = layout.Begin(); it != layout.End(); ++it) {
      const double pieces = static_cast<double>(layout.GetKusu(it));
      layout.SetCisVaha(it, layout.GetCisVaha(it) * pieces);
      layout.SetHruVaha(it, layout.GetHruVaha(it) * pieces);
      // Every repeat is a block of its own: marked only on the last, the others would not be
      // recognised as the part when the plan is written and keep the pattern cache as quality.
      it->Header.Plus = kGridBlockMark;
    }
  }
  FinishSet(layout);
  run.ResultSet.Reset();
  run.ResultSet.AppendSet(layout);
  if (!run.ResultSet.Drawings.empty()) {
    (void)run.ResultSet.GetStartPoint(run.ResultSet.Begin(), run.ResultSet.Wx, run.ResultSet.Wy);
  }
  raster.StampPart(col, row, run.ArrayRaster);
  kind.Hotovo += static_cast<std::int32_t>(best_pieces);
  return true;
}

}  // namespace

bool NewNest::FillSheetWithArray(RasterRun& run, DataSmycky& region, const Vykres& sheet) {
  const PlanMark mark(run.ResultSet);
  bool placed = false;
  // A fill is a task of its own: when the standard library cannot get memory for it
  // (std::bad_alloc), the fill is skipped for this region and the plan is as it was before.
  if (platform::RunWithinMemory(
          [&] { placed = FillSheetWithArrayUnguarded(*this, run, region, sheet); })) {
    return placed;
  }
  mark.RollBack(run.ResultSet);
  run.Workers.NoteOutOfMemory();
  return false;
}
