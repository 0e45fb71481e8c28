#pragma once
// Where lines and circles meet, and whether two contour elements share a point.
//
// Lines are a point and a slope (LineSlope: dy / dx, 1e30 when vertical, 0 for a zero vector),
// or a start point and a delta. Arcs are passed to the predicates by their absolute centre (the
// arc's start plus its cx, cy) followed by their ElementDelta, so the arc starts at the centre
// minus (cx, cy). Circles are a centre and a radius.
//
// Functions that mark "no point" write 1e20 into their first x output (and 0 into its y, 1e20
// and 0 into the second point) before their first failure test. Of two points, point 1 of a
// line and a circle has the larger x (the larger y for a line steeper than 10).
//
// Three families of predicates differ in what counts as touching:
//  - crossing (LinesCross, ArcCrossesLine, ArcsCross): whether pattern outlines overlap;
//  - cut point (ArcLineCutPoint, ArcArcCutPoint, ArcArcCrossPoint): where cleanup joins two
//    elements;
//  - meeting (LinesMeet, ArcMeetsLine, ArcsMeet and their variants): whether two elements come
//    into contact in the clearance and fit tests.
// Nothing here keeps state.
#include "contour/element.h"

// ---- Raw intersections ----

// Two infinite lines. Fails when the slopes are within 1e-5 or both steeper than 1e10. The
// coordinates are snapped below 1e-10.
[[nodiscard]] bool IntersectLines(double x1, double y1, double s1, double x2, double y2, double s2,
                                  double& x, double& y) noexcept;
// The same formulas without the parallel test and without snapping: callers test parallelism
// themselves. Fails only when both slopes are steeper than 1e10; the outputs are then untouched.
[[nodiscard]] bool IntersectLinesNoCheck(double x1, double y1, double s1, double x2, double y2,
                                         double s2, double& x, double& y) noexcept;
// The line through (px, py) with slope s and the circle about (cx, cy) with radius r. A tangent
// line gives one point twice.
[[nodiscard]] bool IntersectLineCircle(double cx, double cy, double r, double px, double py,
                                       double s, double& x1, double& y1, double& x2,
                                       double& y2) noexcept;
// As IntersectLineCircle, but a line that misses the circle by a hair grows the radius by up to
// 9e-5 until it touches.
[[nodiscard]] bool IntersectLineCircleLoose(double cx, double cy, double r, double px, double py,
                                            double s, double& x1, double& y1, double& x2,
                                            double& y2) noexcept;
// Two circles. Fails for the same centre, a radius below 1e-5, or circles that do not reach
// each other. Tangent circles give one point twice.
[[nodiscard]] bool IntersectCircles(double c1x, double c1y, double r1, double c2x, double c2y,
                                    double r2, double& p1x, double& p1y, double& p2x,
                                    double& p2y) noexcept;
// As IntersectCircles, but the second radius is nudged by up to 1.25e-6 to make circles that
// miss by a hair meet, and the centres may be up to 0.001 further apart than the radii reach.
// Writes no preset: on failure the outputs are untouched.
[[nodiscard]] bool IntersectCirclesLoose(double c1x, double c1y, double r1, double c2x, double c2y,
                                         double r2, double& p1x, double& p1y, double& p2x,
                                         double& p2y) noexcept;
// As IntersectCirclesLoose with nudges of up to 1.25e-3, and the 1e20 preset.
[[nodiscard]] bool IntersectCirclesWide(double c1x, double c1y, double r1, double c2x, double c2y,
                                        double r2, double& p1x, double& p1y, double& p2x,
                                        double& p2y) noexcept;

// ---- Crossing predicates ----

// Whether two segments cross within 0.001. Parallel and collinear segments never cross; an L
// corner where they share an end point does.
[[nodiscard]] bool LinesCross(double x1, double y1, const ElementDelta& line1, double x2, double y2,
                              double dx2, double dy2) noexcept;
// Whether an arc and a segment cross. The arc's start does not count unless it is a full
// circle; its end does.
[[nodiscard]] bool ArcCrossesLine(double ccx, double ccy, const ElementDelta& arc, double lx,
                                  double ly, double ldx, double ldy) noexcept;
// Whether two arcs cross. Concentric arcs never cross, nor arc 1 and arc 2 when arc 1 ends
// where arc 2 starts.
[[nodiscard]] bool ArcsCross(double c1x, double c1y, const ElementDelta& arc1, double c2x,
                             double c2y, const ElementDelta& arc2) noexcept;

// ---- Cut-point predicates ----

// A point where an arc and a segment meet, into (outX, outY). excludedEnd 1 rejects a point at
// the segment's end, 2 at its start (within 0.01), 0 neither. On false the outputs hold the
// second circle point (1e20 when the line misses the circle).
[[nodiscard]] bool ArcLineCutPoint(double ccx, double ccy, const ElementDelta& arc, double lx,
                                   double ly, double ldx, double ldy, double& outX, double& outY,
                                   int excludedEnd) noexcept;
// A point where two arcs meet (loose circle cut), into (outX, outY).
[[nodiscard]] bool ArcArcCutPoint(double c1x, double c1y, const ElementDelta& arc1, double c2x,
                                  double c2y, const ElementDelta& arc2, double& outX,
                                  double& outY) noexcept;
// ArcArcCutPoint, but false for concentric arcs and when arc 1 ends where arc 2 starts.
[[nodiscard]] bool ArcArcCrossPoint(double c1x, double c1y, const ElementDelta& arc1, double c2x,
                                    double c2y, const ElementDelta& arc2, double& outX,
                                    double& outY) noexcept;

// ---- Meeting predicates ----

// Whether two segments touch or cross. Parallel segments, even overlapping collinear ones, do
// not meet.
[[nodiscard]] bool LinesMeet(double x1, double y1, double dx1, double dy1, double x2, double y2,
                             double dx2, double dy2) noexcept;
// As LinesMeet with the snapped parallel-checked line intersection.
[[nodiscard]] bool LinesMeetAlt(double x1, double y1, double dx1, double dy1, double x2, double y2,
                                double dx2, double dy2) noexcept;
// Whether an arc and a segment touch or cross. The arc's start counts, its end does not.
[[nodiscard]] bool ArcMeetsLine(double ccx, double ccy, const ElementDelta& arc, double lx,
                                double ly, double ldx, double ldy) noexcept;
// As ArcMeetsLine with the loose line and circle cut.
[[nodiscard]] bool ArcMeetsLineLoose(double ccx, double ccy, const ElementDelta& arc, double lx,
                                     double ly, double ldx, double ldy) noexcept;
// Whether two arcs touch or cross; two arcs of one circle always meet. Start and end points of
// both arcs count.
[[nodiscard]] bool ArcsMeet(double c1x, double c1y, const ElementDelta& arc1, double c2x,
                            double c2y, const ElementDelta& arc2) noexcept;
// As ArcsMeet with the loose circle cut.
[[nodiscard]] bool ArcsMeetLoose(double c1x, double c1y, const ElementDelta& arc1, double c2x,
                                 double c2y, const ElementDelta& arc2) noexcept;

// ---- Distance ----

// Smallest distance between two elements given by their start points. Returns the first end
// point distance below threshold at once, -100 for two lines that meet, 0 for an arc and a line
// that meet and for two arcs or any other pair of types.
[[nodiscard]] double ElementsDistance(double x1, double y1, const ElementDelta& e1, double x2,
                                      double y2, const ElementDelta& e2, double threshold) noexcept;
