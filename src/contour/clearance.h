#pragma once
// Whether contours keep a required distance from each other: two segment contours against one
// clearance (the pair and array fills slide a copy of a part against its neighbour with it), and
// a whole sheet plan measured drawing against drawing and against the sheet edge.
//
// Both operations keep no state between calls and never change their contour inputs, so they are
// safe to call from several threads at once on shared contours.
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"

// The pre-filters keep lines within the clearance plus this margin of the other contour's box.
inline constexpr double kClearanceFilterMargin = 1.0;
// The band around a segment of the second contour lies this much inside the clearance.
inline constexpr double kClearanceBandShrink = 0.001;

// True when no line or arc of first comes within clearance of a line or arc of second; false at
// the first pair that does. The test builds a band (two end circles and two side pieces) around
// every segment of second and looks for crossings of its boundary by the segments of first, so
// it is not symmetric: a segment of first lying wholly inside a band without touching its
// boundary is not reported. The pair fills measure with ContoursKeepFullClearance instead: a
// part small against the spacing can lie wholly inside such a band.
//
// first's bounds must be current (SegmentContour::ComputeBounds); second's are worked out
// inside. Separators and records other than lines and arcs take no part, nor do records marked
// with Segment::kSkipMark. An empty contour on either side gives true.
[[nodiscard]] bool ContoursKeepClearance(const SegmentContour& first, const SegmentContour& second,
                                         double clearance);

// The same test without its blind spot: also false when a segment of first starts within the
// band of a segment of second, so that a part small enough to lie wholly inside a band is seen.
// Every placement it accepts, ContoursKeepClearance accepts too.
[[nodiscard]] bool ContoursKeepFullClearance(const SegmentContour& first,
                                             const SegmentContour& second, double clearance);

// Measures a sheet plan: smallestGap gets the smallest gap between two drawings (at most 30, to
// 0.01 above; 0 when the check stopped early because some gap is below 0.1), smallestEdge the
// smallest distance of a drawing's box from the sheet border (1e30 for an empty plan, never
// negative). Drawings that come closer than min(spacing, 30) to another go into tooClose, those
// whose box comes within edgeDistance / 1.01 of the border into edge (copies; both sets are
// reset first). The plan's drawing boxes are brought up to date; its drawings are not changed
// otherwise. True when both result sets are empty.
[[nodiscard]] bool CheckPlanClearances(VykresSet& plan, VykresSet& tooClose, VykresSet& edge,
                                       double spacing, double edgeDistance, double& smallestGap,
                                       double& smallestEdge, double sheetWidth, double sheetHeight);

// Drawing order of the plan check: the smaller xmin first.
[[nodiscard]] bool CompareDrawingsByXmin(const Vykres& a, const Vykres& b) noexcept;
// Segment order of the plan check: the smaller start x first.
[[nodiscard]] bool CompareSegmentsByX(const Segment& a, const Segment& b) noexcept;
