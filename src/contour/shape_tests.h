#pragma once
// Shape tests and simplifications of whole element lists: the tolerances they share and the
// path of moves that the path test walks. The operations themselves are members of ElementList
// (contour/element_list.h).
#include <vector>

#include "contour/tolerances.h"

// Equal lengths of mirror-axis lines; a longer axis line must be longer by more than this.
inline constexpr double kAxisLengthTolerance = 0.01;
inline constexpr double kLongerAxisMargin = 0.1;
// Opposite deltas, end distances and radii of the symmetry tests.
inline constexpr double kSymmetryTolerance = 0.01;
// The turning sum stops once it is past a full turn by this measure.
inline constexpr double kFullTurnDegrees = 359.0;
inline constexpr double kHalfTurnDegrees = 180.0;
// Contours open by more than this cannot have a consistent kerf side.
inline constexpr double kLargestKerfGap = 200.0;
// Arcs of one circle that continue each other, in MergeCollinear.
inline constexpr double kArcMergeTolerance = 0.01;
// The chamfers that RemoveChamfers takes out: a short line between two long ones.
inline constexpr double kChamferLongLine = 5.0;
inline constexpr double kChamferShortest = 0.1;
inline constexpr double kChamferLongest = 10.0;
inline constexpr double kChamferRatio = 5.0;
// Gaps below this are closed by CloseTinyGaps; ends this close are joined by SnapTouchingEnds.
inline constexpr double kTinyGap = 0.01;
// SnapTouchingEnds looks this far beyond an element's larger x, and compares tags with this
// margin.
inline constexpr double kSnapReach = 0.1;
inline constexpr double kTagMargin = 0.1;

struct Element;

// The point a mirror axis through element e passes: its middle (halfway along an arc).
void MirrorAxisPoint(const Element& e, double& x, double& y) noexcept;
// Whether p and q, as many steps before as after a mirror axis through (mx, my), mirror each
// other: the same type, ends equally far from that point, and equal radii.
[[nodiscard]] bool MirrorPairAlike(const Element& p, const Element& q, double mx,
                                   double my) noexcept;

// One relative move of a path: kind 1 records its start and moves, kind 3 moves and records its
// end, kind 2 does the same as 3 unless the tool covers its end; other kinds are passed over.
struct PathMove {
  double dx = 0.0;
  double dy = 0.0;
  int kind = 0;
};

// A path of moves from an origin.
struct MovePath {
  double x = 0.0;
  double y = 0.0;
  std::vector<PathMove> moves;
};

// The negated sums of dx and dy of the path's leading moves of kind at most 1.
void PathStartOffset(const MovePath& path, double& x, double& y) noexcept;
