#pragma once
// Measures taken straight from a drawing's cut-code stream, without decoding it: the areas of its
// contours, its cut length and pierce count, and how far its contours are from closing. The
// measuring operations themselves are members of VykresSet (contour/vykres_set.h); this header
// holds their tolerances and the free helpers.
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
