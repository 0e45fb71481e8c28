#pragma once
// Repair of drawn contours: merging split arcs, trimming overshooting ends, dropping tiny lines
// and absorbing small closing errors; the healing of whole sets after loading
// (CloseContourGaps) and the search for element ends left off a healed contour
// (FindStrayPoints): the operations on drawing sets and element lists, their tolerances and
// the free helpers.
#include "contour/element_list.h"
#include "contour/vykres_set.h"

class ElementList;

// A line shorter than this is erased by the cleanup.
inline constexpr double kTinyLineLength = 0.001;
// Closing errors above the first and below the second are absorbed by the cleanup.
inline constexpr double kAbsorbedErrorMin = 1e-10;
inline constexpr double kAbsorbedErrorMax = 0.001;
// A cut point lies on a segment when it is this close to it (per coordinate).
inline constexpr double kCutPointSpan = 0.001;
// An arc that ends this close to another arc's start overlaps it.
inline constexpr double kArcEndMeetsStart = 0.01;
// Contour gaps below this are closed after loading.
inline constexpr double kContourGapLimit = 0.01;
// The distance search of FindStrayPoints and how far off the healed contour a stray point lies.
inline constexpr double kStrayCutoff = 1'000'000.0;
inline constexpr double kStrayDistance = 0.01;
// The marker line of a stray point.
inline constexpr double kStrayMarkerLength = 10.0;

// Where two segments cross, each given by its start and delta: 1 with the point in (x, y), or 0
// when the carrier lines are parallel or the point lies outside either segment by more than
// 0.001.
[[nodiscard]] int IntersectSegments(double x1, double y1, double dx1, double dy1, double x2,
                                    double y2, double dx2, double dy2, double& x,
                                    double& y) noexcept;

// False when (px, py) lies more than 1e-5 outside the box of the segment from (x1, y1) to
// (x2, y2) on either axis.
[[nodiscard]] bool PointInSegmentBox(double px, double py, double x1, double y1, double x2,
                                     double y2) noexcept;

// The steps of the drawing cleanup, in the order it runs them.
// Merges each arc with the following arc of the same circle and direction when neither is a full
// circle and their sweeps together make at most one; a merged arc is not merged again.
void MergeSplitArcs(ElementList& list);
// A contour that holds a full circle keeps only that circle.
void KeepFullCircles(ElementList& list);
// Joins the ends of every contour: the last element that meets the contour's first element is
// cut at the meeting point, the first element is cut to start there, and the elements beyond
// the cut are erased. A contour without such a point is left as it is.
void CloseContours(ElementList& list);

// Repairs the contours of the drawing so that each is a closed chain of lines and arcs: merges
// split arcs, keeps only the circle of a contour holding a full circle, trims overshooting
// ends, simplifies and drops tiny lines. A drawing that is closed already, or decodes to fewer
// than 2 elements, is left as it is. Only this drawing changes; the other drawings of the set
// keep their places.
void CleanDrawing(VykresSet& set, VykresSet::Iterator drawing);
// Heals every drawing: cleans it and closes contour gaps below 0.01 by the element before each
// separator (point-mark stubs stay). With flag 0 the first drawing is first moved so that its
// box starts at the origin. The set's header is kept.
void CloseContourGaps(VykresSet& set, int flag);

// Erases lines shorter than 0.001 and absorbs the small closing errors that leaves.
void DropTinyLines(ElementList& list);
// Looks for element ends of the given contours that lie off the healed form of their contour
// (inside it for the outline, outside it for a hole). Mode 1 collects a marker line for each
// into markers and is true when it found any; other modes are true at the first one. False at
// once when a line or arc has no kerf side.
[[nodiscard]] bool FindStrayPoints(const ElementList& contours, int mode, ElementList& markers,
                                   bool outline_only);
