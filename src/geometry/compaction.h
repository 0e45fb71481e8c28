#pragma once
// Compaction of the placed drawings of a sheet plan toward one side of the sheet: one drawing at
// a time slides in the chosen direction, in steps that halve when it meets something, until it
// touches the sheet's edge zone or another drawing at the spacing. The sheet is the rectangle
// (0, 0) to (sheet_width, sheet_height).
//
// A position counts as free only when no element of the moved drawing comes within the spacing
// of an element of another drawing, and, beyond that, when neither drawing lies inside the
// other's material or within the spacing of the other's outline as a whole. The second half
// matters because one step can be as long as the moved drawing's smaller side plus twice the
// spacing: a small drawing can end up wholly inside a large one without any of their elements
// coming near each other.
//
// Nothing here keeps state between calls; every function is reentrant.
#include <cstdint>
#include <list>

#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"

// The commands of CompactDrawings: which sheet side the drawings are pushed toward. Any value
// other than the first three pushes toward y = sheet height.
enum CompactDirection : std::int32_t {
  kCompactTowardLeft = 1850,    // toward x = 0
  kCompactTowardRight = 1851,   // toward x = sheet width
  kCompactTowardBottom = 1852,  // toward y = 0
  kCompactTowardTop = 1853,     // toward y = sheet height
};

// The longest first step of a sliding drawing, and the step below which it stops.
inline constexpr double kCompactLongestStep = 20.0;
inline constexpr double kCompactShortestStep = 0.01;
// A pass whose largest move is at most this ends the compaction.
inline constexpr double kCompactSettledMove = 0.1;
// Drawings at exactly the spacing pass the fit test by this margin.
inline constexpr double kCompactSpacingMargin = 0.001;
// Step components below this are taken as 0.
inline constexpr double kCompactStepSnap = 1e-5;
// The pass limits: 100 passes for at most 20 drawings, 30 for at most 40, 10 beyond.
inline constexpr int kCompactPassesFew = 100;
inline constexpr int kCompactPassesSome = 30;
inline constexpr int kCompactPassesMany = 10;
inline constexpr std::size_t kCompactFewDrawings = 20;
inline constexpr std::size_t kCompactSomeDrawings = 40;

// The sort keys of CompareDrawingsTowardSide (the absolute value counts): 1 larger xhv first,
// 2 larger yhv first, 3 smaller xsv first, 4 smaller ysv first.
inline constexpr int kSortLargestRight = 1;
inline constexpr int kSortLargestTop = 2;
inline constexpr int kSortSmallestLeft = 3;
inline constexpr int kSortSmallestBottom = 4;

// The fit modes of DrawingFitsAt: 1 keeps the edge distance along x and lies strictly inside the
// sheet along y; 2 the same with the axes exchanged; any other mode tests no sheet border.
inline constexpr int kFitAlongX = 1;
inline constexpr int kFitAlongY = 2;

// The drawings for which this returns true are obstacles that CompactDrawings never moves (for
// example drawings of areas of the sheet that are already taken). Null: every drawing moves.
using FixedDrawingTest = bool (*)(const Vykres& drawing);
// The drawings of the occupied areas of a sheet carry this tag: they stand for what already lies
// on the plate, so compaction treats them as obstacles and never moves them.
inline constexpr std::int32_t kOccupiedAreaTag = 0x4F434355;  // "OCCU"
[[nodiscard]] inline bool IsOccupiedArea(const Vykres& drawing) noexcept {
  return drawing.Tag == kOccupiedAreaTag;
}

// Pushes the drawings of set toward the side that command names, spacing apart and edge_distance
// from the sheet edge along the direction of motion. The set is replaced by the compacted
// drawings, in the order in which the last pass sorted them. Returns the sum over the passes of
// each pass's largest single-drawing move, truncated toward zero.
std::int32_t CompactDrawings(VykresSet& set, CompactDirection command, double spacing,
                             double edge_distance, std::int32_t sheet_width,
                             std::int32_t sheet_height, FixedDrawingTest is_fixed = nullptr);

// Whether the one drawing of moved, placed at moved's reference point (Wx, Wy) with the box of
// moved (xxsv..yyhv, relative to that point), lies on the sheet as fit_mode asks and keeps the
// spacing from every drawing of others. When others is not empty the drawings of moved are
// moved to that position first (their stored start points, start copies and boxes).
[[nodiscard]] bool DrawingFitsAt(const VykresSet& others, VykresSet& moved, double spacing,
                                 double edge_distance, std::int32_t sheet_width,
                                 std::int32_t sheet_height, int fit_mode);

// Whether a comes before b under the sort key: the drawing nearest the named side first.
[[nodiscard]] bool CompareDrawingsTowardSide(int key, const Vykres& a, const Vykres& b) noexcept;

// Slides the one drawing of moved from its reference point in the direction angle (radians) as
// CompactDrawings slides each drawing, against the drawings of others; the final position goes
// into its start point and the reference point. Returns the distance moved.
double CompactSingleDrawing(const VykresSet& others, VykresSet& moved, double spacing,
                            double edge_distance, std::int32_t sheet_width,
                            std::int32_t sheet_height, double angle, int fit_mode);

[[nodiscard]] bool IsNotMovedDrawing(const Vykres& drawing) noexcept;
// The first drawing from first whose Moved is 0, or last.
[[nodiscard]] VykresSet::Iterator FindFirstNotMoved(VykresSet::Iterator first,
                                                    VykresSet::Iterator last) noexcept;
[[nodiscard]] VykresSet::ConstIterator FindFirstNotMoved(VykresSet::ConstIterator first,
                                                         VykresSet::ConstIterator last) noexcept;
// Sorts the set's drawings with CompareDrawingsTowardSide (stable).
void SortTowardSide(VykresSet& set, int key);
// For key 3 or 4: sign * b's left edge (xsv) > sign * a's; for other keys the same on the
// bottom edge (ysv).
[[nodiscard]] bool CompareBySignedCoordinate(int key, double sign, const Vykres& a,
                                             const Vykres& b) noexcept;
// A comparison object of CompareBySignedCoordinate with key 4 and the given sign.
struct SignedKey {
  int key = kSortSmallestBottom;
  double sign = 1.0;
  [[nodiscard]] bool operator()(const Vykres& a, const Vykres& b) const noexcept {
    return CompareBySignedCoordinate(key, sign, a, b);
  }
};
[[nodiscard]] SignedKey MakeSignedKey(double sign) noexcept;
[[nodiscard]] bool GrossAreaGreater(const Vykres& a, const Vykres& b) noexcept;
[[nodiscard]] bool StopkaIsZero(const Vykres& drawing) noexcept;
[[nodiscard]] bool StopkaIsSet(const Vykres& drawing) noexcept;

// Reorders the drawings greedily into a chain: starting from (x, y), the drawing whose contour
// ends nearest comes next and its end becomes the new point. (x, y) ends at the last end point.
void OrderDrawingsByNearest(VykresSet& set, double& x, double& y);

// Whether the decoded sheet outline (one contour, a trailing separator allowed) is a rectangle
// whose sides lie along the axes, the only sheet shape the compaction's sheet test describes:
// a rectangle turned by any angle is not.
[[nodiscard]] bool IsAxisParallelRectangle(const ElementList& outline);

// Which turns of a rectangle SheetIsRectangle accepts.
enum class SheetTurn {
  // Sides along the axes only: the sheet is then its own box, which is what the compaction
  // pushes toward and what a rectangle fit is given.
  kAlongAxes,
  // Any turn.
  kAnyTurn,
};

// The one test of a sheet drawing's shape: whether its outline (decoded, separators removed) is
// a rectangle with right corners (ElementList::IsRightRectangle), and for kAlongAxes also one
// whose sides lie along the axes (IsAxisParallelRectangle).
[[nodiscard]] bool SheetIsRectangle(const Vykres& sheet, SheetTurn turn);

// Whether drawing a of first and drawing b of second keep the spacing (less
// kCompactSpacingMargin) from each other by their outlines, as the compaction's fit test judges
// two drawings: no element of one comes that near an element of the other, and neither lies in
// the other's material. Both drawings' boxes must be current (VykresSet::UpdateDrawingBounds).
[[nodiscard]] bool DrawingsKeepSpacing(const VykresSet& first, VykresSet::ConstIterator a,
                                       const VykresSet& second, VykresSet::ConstIterator b,
                                       double spacing);

// Whether (x, y) lies in the material of the contours (even-odd over all of them, so a point in
// a hole is outside). Only lines and arcs count; separators and other records are passed over.
[[nodiscard]] bool PointInMaterial(const SegmentContour& contours, double x, double y) noexcept;

// Whether every drawing is an axis-parallel rectangle; largest_side gets the larger side of the
// largest box seen up to the first drawing that is not one. True for an empty set.
[[nodiscard]] bool AllRectangles(VykresSet& set, double& largest_side);
