#pragma once
// Measures taken straight from a drawing's cut-code stream, without decoding it: the areas of its
// contours, its cut length and pierce count, and how far its contours are from closing: the
// measuring operations on drawing sets, their tolerances and the free helpers.
#include "contour/vykres_set.h"

// A cut section whose closing gap is longer than this is open: the drawing needs cleaning.
inline constexpr double kClosedDrawingTolerance = 1.0;
// Closing gaps below these count as a closed and a nearly closed section.
inline constexpr double kClosedSectionTolerance = 1e-5;
inline constexpr double kNearlyClosedSectionTolerance = 0.01;

// Area of the triangle with side lengths a, b, c by Heron's formula; 0 when the sides do not
// make a triangle (the product under the root is not positive).
[[nodiscard]] double TriangleArea(double a, double b, double c) noexcept;

// Signed area of the circular segment between an arc and its chord: r^2 / 2 * (f - sin f) for a
// sweep f, negative for a clockwise arc. 0 for any other type.
[[nodiscard]] double ArcSegmentArea(const ElementDelta& arc) noexcept;

// Areas of the set's drawings read as one stream: gross is the area of the last cut section
// (the outline), net is gross less the areas of the earlier sections (the holes). Returns net.
// A section that runs past its start is measured by the outline it closes.
double ContourAreas(VykresSet& set, double& gross, double& net);
// Length of the line and arc records inside cut sections over the drawings first to last
// inclusive; other_length gets the length outside them (positioning moves), pierces the number
// of cut-on codes. An empty set gives 0, 0, 0.
double ComputeCutLength(VykresSet& set, VykresSet::Iterator first, VykresSet::Iterator last,
                        double& other_length, std::int32_t& pierces) noexcept;
// The largest closing gap over the drawing's cut sections; a gap above 1 that is larger than
// every earlier one is returned at once. A drawing without cut sections gives 0. A section that
// runs past its start and on over its own outline has the gap of the outline it closes.
[[nodiscard]] double MaxClosingGap(VykresSet& set, VykresSet::Iterator drawing);
// True when every cut section of the drawing closes within 1.
[[nodiscard]] bool IsDrawingClosed(VykresSet& set, VykresSet::Iterator drawing);
// True as soon as a cut section closes within 1e-5 (HasNearlyClosedSection: within 0.01).
[[nodiscard]] bool HasClosedSection(VykresSet& set, VykresSet::Iterator drawing);
[[nodiscard]] bool HasNearlyClosedSection(VykresSet& set, VykresSet::Iterator drawing);
