#pragma once
// One decoded contour element and its relative geometry.
#include <cstdint>

// Marks the end of a contour in the type of an element, an unset bound and a vertical slope.
inline constexpr double kSeparatorType = 1e30;
inline constexpr double kPointMarkType = 2.0;
inline constexpr double kPositioningMoveType = 3.0;

// The relative geometry of one element: the vector to its end and, for an arc, its centre
// relative to its start. Type 0 is a line, +1 a counter-clockwise arc, -1 a clockwise arc.
struct ElementDelta {
  double dx = 0.0;
  double dy = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  double type = 0.0;

  // Element list and segment contour helpers.

  // Geometry kernel, transforms and arc splitting.

};

// One element with its absolute start point, kerf side and tags.
struct Element {
  double x = 0.0;
  double y = 0.0;
  ElementDelta d;
  std::int32_t Side = 0;
  std::int32_t Flag = 0;
  std::int32_t Tag1 = 0;
  std::int32_t Tag2 = 0;

  // Element list helpers.

};
static_assert(sizeof(ElementDelta) == 40);
static_assert(sizeof(Element) == 72);
