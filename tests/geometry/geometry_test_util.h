#pragma once
// Small builders of element deltas for the geometry tests.
#include "contour/element.h"

namespace geometry_test {

inline ElementDelta Line(double dx, double dy) { return ElementDelta{dx, dy, 0.0, 0.0, 0.0}; }

// The arc from (sx, sy) about (ccx, ccy) to (ex, ey); type +1 counter-clockwise, -1 clockwise.
inline ElementDelta Arc(double sx, double sy, double ccx, double ccy, double ex, double ey,
                        double type) {
  return ElementDelta{ex - sx, ey - sy, ccx - sx, ccy - sy, type};
}

// A full circle starting at (sx, sy) about (ccx, ccy).
inline ElementDelta Circle(double sx, double sy, double ccx, double ccy, double type = 1.0) {
  return ElementDelta{0.0, 0.0, ccx - sx, ccy - sy, type};
}

}  // namespace geometry_test
