#pragma once
// Tolerances and angle constants that the element kernel, the contour code and all geometry share.
// Like contour/element.h this header depends on nothing, so every layer may include it; one
// definition each, so all of them compare with the very same numbers.
#include <numbers>

// Equality of coordinates, slopes and angles; the on-segment test; the sweep tolerance of the
// intersection predicates.
inline constexpr double kEqualTolerance = 1e-5;
// Same-point tolerance of end points and centres; the radius tolerance of the on-arc test.
inline constexpr double kSamePointTolerance = 0.01;
// Values below this in absolute size are snapped to 0 before an angle is taken and after a
// transform.
inline constexpr double kSnapTolerance = 1e-10;

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;

// Angle units: an angle in radians times kDegreesPerRadian is the angle in degrees, and back.
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
