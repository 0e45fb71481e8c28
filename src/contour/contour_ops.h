#pragma once
// Operations on whole contours of an element list: closure tests, orientation by total turning,
// a point-in-contour test that decides by the kerf sides, reversal, replacement of arcs by
// chords, scaling and copying elements between lists. The operations themselves are members of
// ElementList and Element (contour/element_list.h, contour/element.h); this header holds their
// tolerances. Nothing here keeps state between calls: every operation is reentrant.
#include "contour/element_list.h"

// A contour is closed when the sum of its end deltas is at most this long.
inline constexpr double kClosedTolerance = 1e-5;
// The looser closure of IsRoughlyClosed.
inline constexpr double kRoughlyClosedTolerance = 0.001;
// Two directions this close to opposite (radians) are a reversal, not a turn.
inline constexpr double kReversalTolerance = 0.01;
// Orientation results.
inline constexpr int kCounterClockwise = 10;
inline constexpr int kClockwise = -10;
// The point test looks for crossings no further than this from the point.
inline constexpr double kCrossingReach = 1'000'000.0;
// Lines flatter than this slope are passed over by the point test.
inline constexpr double kFlattestCrossingSlope = 0.001;
// A partial sweep above this (2*pi - 0.001) is the arc's own start.
inline constexpr double kOwnStartSweep = 6.282185307179586;
// Polygonising refuses chords shorter than this; an arc shorter than this many chords becomes
// its chord.
inline constexpr double kShortestChord = 0.1;
inline constexpr double kChordArcFactor = 1.1;
// A full circle becomes at least a triangle, and no arc more than this many lines.
inline constexpr int kFewestCircleLines = 3;
inline constexpr int kMostArcLines = 100'000;
