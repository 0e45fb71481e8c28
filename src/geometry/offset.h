#pragma once
// The kerf and spacing offset: the equidistant of a contour, each line and arc moved sideways to
// its kerf side (+1 right of the direction of travel, -1 left) and consecutive moved elements
// joined again: the offset of a drawing set (Offset), the point rules of one element
// (OffsetStart / OffsetEnd), the growing of the contours of a list by half a distance
// (OffsetByHalf), and the pairwise join and its codes.
//
// Nothing here keeps state between calls: every function works on its arguments and on lists of
// its own, so it is safe on several threads at once for different arguments.
#include <cstdint>

#include "contour/element.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"

// ---- Join codes of JoinOffsetElements ----

// P is where E's offset ends; nothing to add.
inline constexpr int kJoinPoint = 0;
// P is where E's offset ends and the join J leads from P to the offset start of N.
inline constexpr int kJoinWithElement = 1;
// E and N are nearly opposite lines whose offsets meet far away: both are dropped and the
// element before E is joined again.
inline constexpr int kJoinDropBoth = 2;
// E and N are arcs of one circle: N is dropped and E is joined with the element after it.
inline constexpr int kJoinSameCircle = 3;
// N folds back over E: N is dropped and E joined again.
inline constexpr int kJoinDropNext = 4;
// N folds back beyond E's start: E is dropped and the element before it joined again.
inline constexpr int kJoinDropThis = 5;
// E is a full circle that ends its contour; J is its whole offset.
inline constexpr int kJoinFullCircle = 7;

// ---- Tolerances of the offset ----

// Two candidate points closer than this in their distances to the reference count as a tie.
inline constexpr double kOffsetTieBand = 0.05;
// Two lines whose directions differ by pi within this run nearly opposite.
inline constexpr double kOppositeLineAngle = 0.02;
// The meeting point of nearly opposite lines counts as far beyond this many lengths of E.
inline constexpr double kFarMeetingFactor = 5.0;
// Two arcs of one circle whose sweeps add up to less than this are one circle (2*pi + 1e-5).
inline constexpr double kOneCircleSweep = 6.283195307179586;
// A lone line shorter than this is not offset (its kerf side becomes 0).
inline constexpr double kShortestOffsetLine = 0.006;
// An offset line that turns away from its element's direction by this much has vanished.
inline constexpr double kVanishedLineAngle = 0.1;
// A full circle's offset sweeping less than this with a chord below kShortCircleChord is whole.
inline constexpr double kShortCircleSweep = 1.5707963267948966;
inline constexpr double kShortCircleChord = 0.001;
// A full circle before a line is whole when its offset end lies this close to its start.
inline constexpr double kCircleCloseBeforeLine = 0.1;
// A full circle before an arc is whole when its offset end lies this close in x and y.
inline constexpr double kCircleCloseBeforeArc = 1e-6;

// Joins the offset of E with the offset of N, the element after E in list (N may be list's end
// position, which counts as a separator). P comes in holding the end of the previous offset
// element and goes out holding the point where E's offset ends; J is zeroed at entry and holds
// the join element for kJoinWithElement and kJoinFullCircle. Returns one of the join codes.
[[nodiscard]] int JoinOffsetElements(const ElementList& list, ElementList::ConstIterator e,
                                     ElementList::ConstIterator n, double dist_left,
                                     double dist_right, Point2& p, ElementDelta& j) noexcept;

// True for an arc whose offset toward its centre leaves no radius: with kerf side +1 on a
// clockwise arc, radius - dist_right <= 0; with side -1 on a counter-clockwise arc, radius -
// dist_left <= 0.
[[nodiscard]] bool IsCollapsingArc(const Element& e, double dist_left, double dist_right) noexcept;

// Builds the equidistant of every contour: each line and arc moves sideways by dist_right
// (kerf side +1) or dist_left (-1), and consecutive moved elements are joined again by their
// intersection or by a connecting line or arc. A contour's last element is not joined back to
// its first. Without a source list the contours of all drawings of this set are offset and
// encoded as the one drawing of out, whose content is replaced. With a source list that list
// is offset in place, its elements' Flag choosing the distances (1: dist_left / dist_right, other
// non-zero values: alt_left / alt_right, 0: the pair chosen last), and out is not touched. Every
// result element gets kerf side side_factor times its source element's side.
void Offset(const VykresSet& set, VykresSet& out, double dist_left, double dist_right,
            std::int32_t side_factor, double alt_left, double alt_right, ElementList* source);

// The point at the element's kerf distance (dist_right for Side +1, dist_left for -1, none for
// 0) from its start / end on its kerf side: along the side's normal for a line, along the
// radius for an arc (away from the centre on the outward side, toward it on the inner side).
// False, with x and y unchanged, for a separator and any type above 1.
bool OffsetStart(const Element& element, double dist_left, double dist_right, double& out_x,
                 double& out_y) noexcept;
bool OffsetEnd(const Element& element, double dist_left, double dist_right, double& out_x,
               double& out_y) noexcept;
// The same with the absolute value of the side's distance; a negative dist_left moves the point
// to the opposite side, for either side.
bool OffsetStartSigned(const Element& element, double dist_left, double dist_right, double& out_x,
                       double& out_y) noexcept;
bool OffsetEndSigned(const Element& element, double dist_left, double dist_right, double& out_x,
                     double& out_y) noexcept;

// Appends copies of all elements of other. Nothing happens when other is empty; when this list
// is empty its headers are first copied from other (the box is not).
void AppendElements(ElementList& list, const ElementList& other);
// The neighbours of the element at position within its closed contour: the previous element
// of a contour's first is the contour's last, the next of its last is its first. An element
// alone in its contour (or a separator) has neither: both come back as the end position.
void LoopNeighbours(const ElementList& list, ElementList::ConstIterator position,
                    ElementList::ConstIterator& previous,
                    ElementList::ConstIterator& next) noexcept;
// Moves every element by x / 2 to its kerf side and joins the contours again: an outline whose
// kerf side lies outside grows by x / 2; elements of kerf side 0 stay in place. Each contour is
// first made to start in the middle of its first element, so that closed contours stay closed.
void OffsetByHalf(ElementList& list, double x);

// Starts every contour in the middle of its first element and offsets all of them by half of
// distance to their kerf sides; the result is simplified. It is built with the offsets
// (geometry/offset.cpp), which it uses.
void OffsetByHalf(SegmentContour& contour, double distance);
