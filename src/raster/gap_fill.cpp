// The gap fill of corner remnants with rows of part pairs.
#include "raster/gap_fill.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "contour/clearance.h"
#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "geometry/symmetry.h"
#include "platform/heap_shortage.h"
#include "platform/same_math.h"
#include "raster/new_nest.h"
#include "raster/patterns.h"
#include "raster/placement_dispatch.h"
#include "raster/raster_run.h"

namespace {

// The pair being built: base copy o, partner t, next pair's first copy m and their drawings.
struct PairState {
  SegmentContour o;
  SegmentContour t;
  SegmentContour m;
  VykresSet p0;
  VykresSet p1;
  bool horizontal = true;
};

void MoveToOrigin(SegmentContour& c) {
  c.ComputeBounds();
  c.Translate(-c.xmin, -c.ymin);
}

void Turn(SegmentContour& c, double angle) {
  c.RotateMirror(kNoMirroring, platform::Sin(angle), platform::Cos(angle));
  c.ComputeBounds();
}

void MoveAlong(SegmentContour& c, bool horizontal, double amount) {
  if (horizontal) {
    c.Translate(amount, 0.0);
  } else {
    c.Translate(0.0, amount);
  }
}

// Crossing of a and b with only the shifts across the row's direction.
bool ClearAcross(const SegmentContour& a, const SegmentContour& b, bool horizontal,
                 double spacing) {
  return PolygonsClearShifted(a, b, horizontal, !horizontal, spacing);
}

// Slides t toward o (-x for a horizontal row, +y for a vertical one) in steps refined tenfold at
// every crossing; t never passes o's own position along the direction. False when it did not
// end.
bool SlidePartner(const SegmentContour& o, SegmentContour& t, bool horizontal, double step,
                  double spacing) {
  const double toward = horizontal ? -1.0 : 1.0;
  for (std::int32_t k = 0; k < kMostPairSteps; ++k) {
    if (ClearAcross(o, t, horizontal, spacing)) {
      MoveAlong(t, horizontal, toward * step);
      const double offset = horizontal ? t.xmin - o.xmin : o.ymin - t.ymin;
      if (offset < 0.0) {
        // Back onto the part's own position: the overshoot is undone against the motion.
        MoveAlong(t, horizontal, toward * offset);
        return true;
      }
    } else {
      MoveAlong(t, horizontal, -toward * step);
      step /= kPairSlideDivisor;
      if (step < kPairSmallestStep) return true;
    }
  }
  return false;
}

// Slides m toward t and o the same way, without the stop at o's position.
bool SlideNext(const SegmentContour& o, const SegmentContour& t, SegmentContour& m, bool horizontal,
               double step, double spacing) {
  const double toward = horizontal ? -1.0 : 1.0;
  for (std::int32_t k = 0; k < kMostPairSteps; ++k) {
    if (ClearAcross(t, m, horizontal, spacing) && ClearAcross(o, m, horizontal, spacing)) {
      MoveAlong(m, horizontal, toward * step);
    } else {
      MoveAlong(m, horizontal, -toward * step);
      step /= kPairSlideDivisor;
      if (step < kPairSmallestStep) return true;
    }
  }
  return false;
}

// Moves c along the row, away from the origin side, in steps of 0.1 until clear() holds.
template <typename Clear>
bool WalkUntil(SegmentContour& c, bool horizontal, Clear clear) {
  const double away = horizontal ? kPairClearanceStep : -kPairClearanceStep;
  for (std::int32_t k = 0; k < kMostPairSteps; ++k) {
    if (clear()) return true;
    MoveAlong(c, horizontal, away);
  }
  return false;
}

void AppendContour(ElementList& list, const SegmentContour& c) {
  for (const Segment& s : c.Segments) {
    if (s.IsSeparator()) {
      if (!list.Elements.empty() && !list.Elements.back().IsSeparator()) list.AddSeparator();
    } else if (s.IsLineOrArc()) {
      list.AddElement(s.x, s.y, s.w, s.kor, 0);
    }
  }
  if (!list.Elements.empty() && !list.Elements.back().IsSeparator()) list.AddSeparator();
}

// Appends a copy of the one drawing of set moved so that its box maximum is (x, y).
void AppendPieceAt(VykresSet& pieces, const VykresSet& set, double x, double y) {
  VykresSet copy(set);
  GeometryBox box;
  if (!SetGeometryBox(copy, box)) return;
  MoveDrawing(copy, copy.Begin(), x - box.xmax, y - box.ymax);
  copy.Drawings.front().Header.Kusu = 1;
  pieces.Drawings.push_back(copy.Drawings.front());
}

// Sets up the base copy o and its drawing from the kind's first drawing; false when it has no
// contour to lay. Gives whether the kind may be turned.
bool SetUpBase(const ParaNest& kind, PairState& cur, bool& turns_allowed) {
  cur.p0.Drawings.push_back(kind.Drawing.Drawings.front());
  (void)cur.p0.GetStartPoint(cur.p0.Begin(), cur.p0.Wx, cur.p0.Wy);
  const auto stopka = static_cast<std::uint8_t>(cur.p0.Drawings.front().Header.Stopka);
  turns_allowed = stopka != kRotateMirrorOnly && stopka != kRotateFixed;
  cur.p0.DecodeToSegments(cur.p0.Begin(), cur.p0.Begin(), cur.o, false);
  cur.o.RebuildSortedCopy();
  MoveToOrigin(cur.o);
  return cur.o.xmin <= cur.o.xmax;
}

// Tries the base over its quarter turns and the partner straight and half turned, slid up to
// the base, and keeps the pair that rates best in the a by b remnant; false when none fits.
bool FindBestPair(RasterRun& run, const ParaNest& kind, PairState& cur, bool turns_allowed,
                  double a, double b, PairState& best) {
  const double scale = run.SheetRaster.Scale;
  const double spacing = run.Spacing;
  double best_q = kNoRowRating;
  double best_r = kNoRowRating;
  for (double turn = 0.0; turn < 2.0 * kPi + 1.0; turn += kHalfPi) {
    if (turn != 0.0) {
      if (kind.Typ < kSymmetryHalfTurn || (turn > kHalfPi && kind.Typ < kSymmetryMirror)) continue;
      if (!turns_allowed) continue;
      cur.p0.RotateMirror(kNoMirroring, kHalfPi);
      Turn(cur.o, kHalfPi);
      MoveToOrigin(cur.o);
    }
    const double g = RoundToInt((cur.o.xmax - cur.o.xmin) * scale + 1.0) / scale;
    const double hp = RoundToInt((cur.o.ymax - cur.o.ymin) * scale + 1.0) / scale;
    if (g + spacing > a || hp + spacing > b) continue;
    for (double partner = 0.0; partner < kPi + 1.0; partner += kPi) {
      if (partner != 0.0 && !turns_allowed) continue;
      PairState trial;
      trial.o.Assign(cur.o);
      trial.t.Assign(cur.o);
      trial.m.Assign(cur.o);
      trial.p0.Assign(cur.p0);
      trial.p1.Assign(cur.p0);
      if (partner != 0.0) {
        trial.p1.RotateMirror(kNoMirroring, kPi);
        Turn(trial.t, kPi);
        trial.t.Translate(trial.o.xmin - trial.t.xmin, trial.o.ymin - trial.t.ymin);
      }
      trial.horizontal = a > b;
      const bool horizontal = trial.horizontal;
      if (horizontal) {
        trial.t.Translate(g + spacing, (b - hp) - spacing);
        if ((b - hp - spacing) + 1.0 > hp) trial.t.Translate(0.0, -(b - hp - spacing));
        trial.m.Translate(2.0 * (g + spacing), 0.0);
      } else {
        trial.t.Translate(-(a - g - spacing), -hp - spacing);
        if ((a - g - spacing) + 1.0 > g) trial.t.Translate(a - g - spacing, 0.0);
        trial.m.Translate(0.0, -2.0 * (hp + spacing));
      }
      const double step = (horizontal ? g : hp) / kPairSlideDivisor;
      if (!SlidePartner(trial.o, trial.t, horizontal, step, spacing)) continue;
      if (!SlideNext(trial.o, trial.t, trial.m, horizontal, step, spacing)) continue;
      const SegmentContour& o = trial.o;
      const SegmentContour& t = trial.t;
      const SegmentContour& m = trial.m;
      double q = 0.0;
      double r = 0.0;
      if (horizontal) {
        q = std::abs((t.xmax - o.xmin) * (t.ymax - o.ymin));
        r = std::abs((m.xmax - o.xmin) * (t.ymax - o.ymin));
      } else {
        q = std::abs((o.xmax - t.xmin) * (t.ymin - o.ymax));
        r = std::abs((m.ymin - o.ymax) * (o.xmax - t.xmin));
      }
      if (2.0 * best_q + best_r > 2.0 * q + r) {
        best_q = q;
        best_r = r;
        best.o.Assign(trial.o);
        best.t.Assign(trial.t);
        best.m.Assign(trial.m);
        best.p0.Assign(trial.p0);
        best.p1.Assign(trial.p1);
        best.horizontal = horizontal;
      }
    }
  }
  return best_r != kNoRowRating;
}

// Whether the partner reaches into the base; when it stands clear past it, it is lined up with
// the base instead.
bool DecideInterlocked(PairState& best) {
  const SegmentContour& o = best.o;
  SegmentContour& t = best.t;
  const bool horizontal = best.horizontal;
  bool interlocked = true;
  if (horizontal && t.xmin > o.xmax) {
    t.Translate(0.0, o.ymax - t.ymax);
    interlocked = false;
  } else if (!horizontal && o.ymin > t.ymax) {
    t.Translate(o.xmax - t.xmax, 0.0);
    interlocked = false;
  }
  return interlocked;
}

// Walks the partner and the next pair's first copy apart until they keep the spacing; false
// when they never do.
bool WalkApartToSpacing(PairState& best, double spacing) {
  const SegmentContour& o = best.o;
  SegmentContour& t = best.t;
  SegmentContour& m = best.m;
  const bool horizontal = best.horizontal;
  return WalkUntil(t, horizontal,
                   [&] { return PolygonsClearShifted(o, t, false, false, spacing); }) &&
         WalkUntil(m, horizontal,
                   [&] {
                     return PolygonsClearShifted(t, m, false, false, spacing) &&
                            PolygonsClearShifted(o, m, false, false, spacing);
                   }) &&
         // The full test: a part smaller than the spacing lies wholly inside the band of its
         // neighbour's edge, where the band test alone would take it for far enough away.
         WalkUntil(t, horizontal, [&] { return ContoursKeepFullClearance(o, t, spacing); }) &&
         WalkUntil(m, horizontal, [&] {
           return ContoursKeepFullClearance(t, m, spacing) &&
                  ContoursKeepFullClearance(o, m, spacing);
         });
}

// Lays the pair again and again along the row's direction while the kind still wants pieces
// and the row stays inside the remnant, into the row's contours and the placed pieces.
void LayRow(RasterRun& run, const ParaNest& kind, const DataSmycky& region, bool interlocked,
            PairState& best, ElementList& row, VykresSet& pieces) {
  const double scale = run.SheetRaster.Scale;
  const double spacing = run.Spacing;
  SegmentContour& o = best.o;
  SegmentContour& t = best.t;
  SegmentContour& m = best.m;
  const std::int64_t n = std::int64_t{kind.Vyrobit} - kind.Hotovo;
  row.Header = kind.Drawing.Drawings.front().Header;
  if (best.horizontal) {
    const double limit = (region.RemnantX1 - region.RemnantX0 - 2) / scale - spacing;
    const double dx = -o.xmin;
    const double dy = -o.ymin;
    o.Translate(dx, dy);
    t.Translate(dx, dy);
    m.Translate(dx, dy);
    const double pitch = interlocked ? m.xmin - o.xmin : t.xmax - o.xmin + spacing;
    for (std::int64_t i = 0; i < n && pitch > 0.0; i += 2) {
      if (o.xmax > limit) break;
      AppendContour(row, o);
      AppendPieceAt(pieces, best.p0, o.xmax, o.ymax);
      o.Translate(pitch, 0.0);
      if (t.xmax > limit || i + 1 == n) break;
      AppendContour(row, t);
      AppendPieceAt(pieces, best.p1, t.xmax, t.ymax);
      t.Translate(pitch, 0.0);
    }
  } else {
    const double limit = (region.RemnantY0 - region.RemnantY1 + 2) / scale + spacing;
    const double dx = -o.xmax;
    const double dy = -o.ymax;
    o.Translate(dx, dy);
    t.Translate(dx, dy);
    m.Translate(dx, dy);
    const double pitch = interlocked ? m.ymax - o.ymax : t.ymin - o.ymax - spacing;
    for (std::int64_t i = 0; i < n && pitch < 0.0; i += 2) {
      if (o.ymin < limit) break;
      AppendContour(row, o);
      AppendPieceAt(pieces, best.p0, o.xmax, o.ymax);
      o.Translate(0.0, pitch);
      if (t.ymin < limit || i + 1 == n) break;
      AppendContour(row, t);
      AppendPieceAt(pieces, best.p1, t.xmax, t.ymax);
      t.Translate(0.0, pitch);
    }
  }
  pieces.Header.Vykresu = static_cast<std::uint16_t>(std::min<std::size_t>(pieces.Count(), 65535));
  if (!pieces.Drawings.empty()) (void)pieces.GetStartPoint(pieces.Begin(), pieces.Wx, pieces.Wy);
}

// Encodes the row into the combined drawing, rasterises it and rates it by its set cells per
// unit of its length; 0 when there is no row.
double EncodeAndRateRow(RasterRun& run, ElementList& row, bool horizontal, VykresSet& combined,
                        VykresSet& pieces) {
  const double spacing = run.Spacing;
  if (row.Elements.empty()) {
    pieces.Reset();
    return 0.0;
  }
  (void)VykresSet::EncodeElements(combined, row);
  if (combined.Drawings.empty() ||
      !run.ArrayRaster.RasteriseForStamp(spacing, combined, combined.Begin(), 0)) {
    combined.Reset();
    pieces.Reset();
    return 0.0;
  }
  std::int32_t set_cells = 0;
  std::int32_t clear_cells = 0;
  run.ArrayRaster.CountPlaneCells(set_cells, clear_cells, 0);
  const double extent = horizontal ? row.xmax - row.xmin : row.ymax - row.ymin;
  if (!(extent > 0.0)) return 0.0;
  return set_cells / extent;
}

}  // namespace

double FillRectangleWithPairs(RasterRun& run, ParaNest& kind, VykresSet& combined,
                              VykresSet& pieces, const DataSmycky& region) {
  combined.Reset();
  pieces.Reset();
  if (kind.Drawing.Drawings.empty()) return 0.0;
  const double scale = run.SheetRaster.Scale;
  const double spacing = run.Spacing;
  if (!(scale > 0.0) || !(spacing > 0.0)) return 0.0;

  PairState cur;
  bool turns_allowed = false;
  if (!SetUpBase(kind, cur, turns_allowed)) return 0.0;

  const double a = (region.RemnantX1 - region.RemnantX0 - 1) / scale;
  const double b = (region.RemnantY1 - region.RemnantY0 - 1) / scale;
  PairState best;
  if (!FindBestPair(run, kind, cur, turns_allowed, a, b, best)) return 0.0;

  const bool interlocked = DecideInterlocked(best);
  if (!WalkApartToSpacing(best, spacing)) return 0.0;

  ElementList row;
  LayRow(run, kind, region, interlocked, best, row, pieces);
  return EncodeAndRateRow(run, row, best.horizontal, combined, pieces);
}

double FillRectangleWithPairs(RasterRun& run, ParaNest& kind, VykresSet& combined,
                              VykresSet& pieces) {
  if (run.FreeRegionList.empty()) {
    combined.Reset();
    pieces.Reset();
    return 0.0;
  }
  return FillRectangleWithPairs(run, kind, combined, pieces, run.FreeRegionList.back());
}

namespace {

// Scans the kinds from the region's own for the row that fills the remnant best; keeps its
// combined drawing and pieces and returns its kind (the end of the list when none fills it).
PartKinds::iterator ScanKindsForBestRow(RasterRun& run, const DataSmycky& region,
                                        const PartKinds::iterator& first_kind, double w, double h,
                                        VykresSet& best_combined, VykresSet& best_pieces) {
  const double scale = run.SheetRaster.Scale;
  const double margin = kRasterSpacingCells / scale;
  const std::int64_t share =
      region.Cells == 0 ? 0 : std::int64_t{region.RemnantCells} * 100 / std::int64_t{region.Cells};
  double best = 0.0;
  auto best_kind = run.PartKindList.end();
  std::int32_t extensions = 0;
  // A kind on its last try is given up for the pass where its row fails, but only in a region
  // that no larger free region outlasts: the regions are filled smallest first, and a kind given
  // up in a pocket too small for it would never be tried in the free room left beside it.
  const bool last_try_ends =
      run.FreeRegionList.empty() || region.Cells >= run.FreeRegionList.front().Cells;
  for (auto k = first_kind; k != run.PartKindList.end(); ++k) {
    ParaNest& kind = *k;
    if (kind.GapFillState == GapFillStage::kExhausted) continue;
    if (h > margin + kind.KontX && w > margin + kind.KontY &&
        static_cast<std::uint32_t>(kind.ObsahPARV) <
            static_cast<std::uint32_t>(region.RemnantCells) &&
        !kind.Drawing.Drawings.empty()) {
      VykresSet combined;
      VykresSet pieces;
      const double score = FillRectangleWithPairs(run, kind, combined, pieces, region) *
                           kind.Drawing.Drawings.front().Header.SecondCount;
      if (score > best && !pieces.Drawings.empty()) {
        best = score;
        best_combined = combined;
        best_pieces = pieces;
        best_kind = k;
        continue;
      }
    }
    if (last_try_ends && kind.GapFillState == GapFillStage::kLastTry &&
        best_pieces.Drawings.empty()) {
      kind.GapFillState = GapFillStage::kExhausted;
    }
    if (share <= kWholeRemnantPercent) {
      const auto next = std::next(k);
      if (next == run.PartKindList.end() ||
          !(static_cast<double>(next->ObsahPARV) * kNextKindAreaFactor >
            static_cast<double>(kind.ObsahPARV))) {
        break;
      }
      if (++extensions >= kMostScanExtensions) break;
    }
  }
  return best_kind;
}

// Moves the row into the remnant's corner and gives the cell of its raster's top left corner;
// false when the corner is none of the four.
bool MoveRowIntoCorner(RasterRun& run, const DataSmycky& region, VykresSet& best_pieces,
                       std::int32_t& col, std::int32_t& row) {
  const double scale = run.SheetRaster.Scale;
  const double spacing = run.Spacing;
  // The row is placed by the box of its cut geometry, without the positioning moves: its raster
  // is made from that geometry, and a piece whose start point lies off its outline would
  // otherwise land beside its own raster by the length of that move.
  GeometryBox box;
  if (!SetGeometryBox(best_pieces, box)) return false;
  MoveSet(best_pieces, -box.xmin, -box.ymin);
  const double top =
      run.SheetSet.Drawings.empty() ? run.SheetRaster.YMax / scale : run.SheetSet.yyhv;
  switch (region.Corner) {
    case 1:
    case 4:
      col = region.RemnantX0 + 1;
      break;
    case 2:
    case 3:
      col = region.RemnantX1 - run.ArrayRaster.XMin - run.ArrayRaster.XMax - 1;
      break;
    default:
      return false;
  }
  double y = 0.0;
  if (region.Corner == 1 || region.Corner == 2) {
    row = region.RemnantY1 - run.ArrayRaster.YMin - run.ArrayRaster.YMax - 1;
    y = top - (region.RemnantY1 - 1) / scale + spacing / 2.0;
  } else {
    row = region.RemnantY0 + 1;
    y = top - (region.RemnantY0 + 1) / scale - box.Height() - spacing / 2.0;
  }
  const double x = col / scale + spacing / 2.0;
  MoveSet(best_pieces, x, y);
  (void)best_pieces.GetStartPoint(best_pieces.Begin(), best_pieces.Wx, best_pieces.Wy);
  return true;
}

bool FillRegionGapUnguarded(RasterRun& run, DataSmycky& region) {
  if (run.ResultSet.Drawings.empty() || region.Status == RegionStatus::kExamined) return false;
  if (PlanRoom(run) == 0) return false;
  const auto centre_x = static_cast<std::int32_t>((static_cast<std::uint32_t>(region.RemnantX0) +
                                                   static_cast<std::uint32_t>(region.RemnantX1)) /
                                                  2u);
  const auto centre_y = static_cast<std::int32_t>((static_cast<std::uint32_t>(region.RemnantY0) +
                                                   static_cast<std::uint32_t>(region.RemnantY1)) /
                                                  2u);
  if (run.SheetRaster.TestCell(centre_x, centre_y) != 0) return false;
  const double scale = run.SheetRaster.Scale;
  const double spacing = run.Spacing;
  if (!(scale > 0.0)) return false;
  double w = (region.RemnantX1 - region.RemnantX0 - RasterBorderCells) / scale;
  double h = (region.RemnantY1 - region.RemnantY0 - RasterBorderCells) / scale;
  if (h > w) std::swap(w, h);

  const auto first_kind = PartKindOfRegion(run.PartKindList, region);
  if (first_kind == run.PartKindList.end() || first_kind->Drawing.Drawings.empty()) return false;
  {
    GeometryBox part;
    if (!SetGeometryBox(first_kind->Drawing, part)) return false;
    if (std::min(w, h) > 2.0 * std::min(part.Width(), part.Height()) + 2.0 * spacing) return false;
  }

  VykresSet best_combined;
  VykresSet best_pieces;
  const auto best_kind =
      ScanKindsForBestRow(run, region, first_kind, w, h, best_combined, best_pieces);
  if (best_pieces.Drawings.empty() || best_kind == run.PartKindList.end()) {
    region.Status = RegionStatus::kExamined;
    return false;
  }
  // A row of more drawings than the plan can still take is not placed; single placements go on.
  if (best_pieces.Drawings.size() > PlanRoom(run)) return false;

  // The row's raster, with holes kept free, and the row moved into the remnant's corner.
  if (!run.ArrayRaster.RasteriseForStamp(spacing, best_combined, best_combined.Begin(), 1)) {
    // The row is not placed: a plan that may differ from one with more memory is said.
    if (run.ArrayRaster.RanShortOfMemory()) run.Workers.NoteOutOfMemory();
    return false;
  }
  std::int32_t col = 0;
  std::int32_t row = 0;
  if (!MoveRowIntoCorner(run, region, best_pieces, col, row)) return false;

  // The row's raster goes where its drawings went, at the cell the pieces' x was taken from, and
  // is ORed in: a cell where the row's rounded raster meets a placed part's stays occupied, where
  // a toggle would free it for the next part. A remnant starts two cells inside the sheet raster
  // at the least and its row's raster is no larger than it, so that cell is never off the sheet;
  // were it off, the cells there would be left out rather than the raster shifted in, which
  // would part it from its drawings.
  run.SheetRaster.StampPart(col, row, run.ArrayRaster);
  for (auto it = best_pieces.Begin(); it != best_pieces.End(); ++it) best_pieces.SetKusu(it, 1);
  run.ResultSet.AppendSet(best_pieces);
  best_kind->Hotovo += static_cast<std::int32_t>(best_pieces.Count());
  region.Status = RegionStatus::kNotExamined;
  return true;
}

}  // namespace

bool FillRegionGap(RasterRun& run, DataSmycky& region) {
  const PlanMark mark(run.ResultSet);
  bool placed = false;
  // A fill is a task of its own: when the standard library cannot get memory for it
  // (std::bad_alloc), the fill is skipped for this region and the plan is as it was before.
  if (platform::RunWithinMemory([&] { placed = FillRegionGapUnguarded(run, region); })) {
    return placed;
  }
  mark.RollBack(run.ResultSet);
  run.Workers.NoteOutOfMemory();
  return false;
}
