#pragma once
// Vector tools of the pair, gap and array fills. The fills slide copies of a part against each
// other in drawing units, not in raster cells; these are the crossing tests they slide with and
// the cutting path of a rows-and-columns block of a parallelogram part.
//
// A crossing is what the crossing predicates of the intersections call one (LinesCross,
// ArcCrossesLine, ArcsCross): two identical contours lying on top of each other do not cross,
// and a contour lying wholly inside another does not either. Separators and records other than
// lines and arcs take no part.
//
// Nothing here keeps state between calls: every function is safe on several threads at once as
// long as the contours it writes are its own.
#include <array>
#include <cstdint>

#include "contour/element.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"

// The cursor of the shifted crossing test passes over segments that end this far left of the
// segment being tested.
inline constexpr double kShiftedCursorMargin = 0.1;
// A vertex circle is this much smaller than the spacing.
inline constexpr double kVertexCircleShrink = 0.01;
// Entries of the working array of the block path: the most one grid cell can need.
inline constexpr int kBlockStepEntries = 20;
// An entry of this type becomes a jump (a separator) in the finished block path.
inline constexpr double kBlockJumpType = 2.0;
// A parallelogram whose sides are this close to parallel gives no block path.
inline constexpr double kSmallestBlockSine = 1e-9;

// True when two records cross, b moved by (shift_x, shift_y). Lines and arcs only.
[[nodiscard]] bool SegmentsCross(const Segment& a, double shift_x, double shift_y,
                                 const Segment& b) noexcept;

// True when no segment of a, moved by any allowed multiple of spacing, crosses a segment of b;
// false at the first crossing. The shifts are tried in the order (0, 0), (+S, 0), (0, +S),
// (-S, 0), (0, -S); no_x leaves out those with an x part, no_y those with a y part. Works on the
// sorted copies, which must be current (SegmentContour::RebuildSortedCopy; Translate keeps them).
[[nodiscard]] bool PolygonsClearShifted(const SegmentContour& a, const SegmentContour& b, bool no_x,
                                        bool no_y, double spacing) noexcept;

// True when no segment of a's main vector crosses one of b's.
[[nodiscard]] bool ContoursApart(const SegmentContour& a, const SegmentContour& b);

// True when none of a's vertex circles (full circles of radius spacing - 0.01 about the start
// of each segment and about the end of each segment that closes a contour) crosses a line or
// arc of b. A b lying wholly inside such a circle does not cross it.
[[nodiscard]] bool VertexCirclesApart(const SegmentContour& a, const SegmentContour& b,
                                      double spacing) noexcept;

// Appends count line deltas to array from position n on: entry j is the slanted delta (b, c) when
// a + j is odd, after which b and c change sign, and (value, 0) otherwise. n grows by one per
// entry written. Entries that would not fit are not written; false then.
bool AppendStepSegments(std::int32_t a, std::int32_t count, double value, double b, double c,
                        std::array<ElementDelta, kBlockStepEntries>& array,
                        std::int32_t& n) noexcept;

// The settings of a block path: the seven grid parameters (bridge width, lead-in arc length,
// lead-in line along x, lead-in line along y, lead-out line, lead-out arc length, lead-out line
// across) and the growth of the part (the full spacing; half of it goes on each side).
struct BlockPathParams {
  std::array<double, 7> grid{5.0, 10.0, 0.0, 0.0, 0.0, 3.0, 0.0};
  double base = 2.0;
  std::int32_t flag = 0;
  std::int32_t tag = 0;
};

// Builds into out the cutting path of a block of cols x rows copies of part, a parallelogram:
// the part is grown by half of base, its holes are copied over the grid, and one staircase path
// runs along every common cut line, with lead-in and lead-out pieces. Returns false, with out
// left as it was, when the grown part's outline is not a closed parallelogram (or is one whose
// sides are nearly parallel). The copies lie one first side to the left of each other and one
// second side above the row below; the path starts at the top right corner of the first copy.
bool BuildBlockPath(ElementList& out, const ElementList& part, std::int32_t cols, std::int32_t rows,
                    const BlockPathParams& params);
// The same; turn gets the angle by which the path was turned to run its first side along x (the
// copies of the block stand turned by -turn from part), 0 when no path was made.
bool BuildBlockPath(ElementList& out, const ElementList& part, std::int32_t cols, std::int32_t rows,
                    const BlockPathParams& params, double& turn);

// ---- Drawings of the fills ----
// The fills place drawings by the box of their cut geometry (lines and arcs, decoded), which is
// the box their rasters are made from, so that a drawing and its raster always agree.

struct GeometryBox {
  double xmin = 0.0;
  double ymin = 0.0;
  double xmax = 0.0;
  double ymax = 0.0;
  [[nodiscard]] double Width() const noexcept { return xmax - xmin; }
  [[nodiscard]] double Height() const noexcept { return ymax - ymin; }
};

// Box of the lines and arcs of the drawings first to last inclusive; false (box all 0) when they
// hold none.
[[nodiscard]] bool DrawingsGeometryBox(const VykresSet& set, VykresSet::ConstIterator first,
                                       VykresSet::ConstIterator last, GeometryBox& box);
// The same over every drawing of the set; false for an empty set.
[[nodiscard]] bool SetGeometryBox(const VykresSet& set, GeometryBox& box);
// Moves one drawing by moving its stored start point.
void MoveDrawing(VykresSet& set, VykresSet::Iterator drawing, double dx, double dy) noexcept;
// Moves every drawing of the set; the reference point follows the first drawing.
void MoveSet(VykresSet& set, double dx, double dy) noexcept;
// All drawings of the set decoded into one list and encoded as the one drawing of out, whose
// header is the first drawing's. False when the set holds no geometry.
bool CombineDrawings(const VykresSet& set, VykresSet& out);

// A record starting at (x0, y0) with the delta's dx, dy, cx, cy and type; every other field 0
// (no tiny components are dropped).
[[nodiscard]] Segment FromDelta(double x0, double y0, const ElementDelta& delta) noexcept;

// Replaces both segment vectors of contour by this list's elements, one record each
// (separators included), rebuilds the sorted copy and gives the contour this list's box.
void ToSegmentContour(const ElementList& list, class SegmentContour& contour);
