#pragma once
// Making an element list smaller: erasing empty lines and contours, merging collinear lines and
// arcs of one circle, folding back-and-forth spikes, dropping open or tiny contours, and removing
// duplicate circles and arcs: the operations on element lists and elements, their tolerances and
// the order by centre. All of them change the list in place and keep no state between calls.
//
// Within a contour (the elements up to the separator that ends it) the neighbours of an element
// are taken cyclically: the element after the last one is the contour's first. Merging an element
// n into e adds n's end delta to e and erases n, so e keeps its start, centre offset, type, kerf
// side, flag and tags.
#include "contour/element.h"
#include "contour/element_list.h"

// A line shorter than this in both components is empty and erased first.
inline constexpr double kSimplifyEmptyLine = 1e-8;
// Directions, joints and centres of merged elements agree within this; a line left shorter than
// this in both components after folding is erased.
inline constexpr double kSimplifyTolerance = 1e-5;
// Two lines whose directions differ by pi within this (radians) are a spike.
inline constexpr double kSpikeAngleTolerance = 0.01;
// Same centre and same ends of the duplicate tests; same radius.
inline constexpr double kDuplicatePointTolerance = 0.01;
inline constexpr double kDuplicateRadiusTolerance = 1e-5;
// DropOpenLoops keeps a contour of fewer elements than this only when its second tags add up to
// at least kSignificantTagSum.
inline constexpr int kFewestLoopElements = 5;
inline constexpr std::uint32_t kSignificantTagSum = 10;

// The order of SortByCentre: the centre x of a exceeds that of b by more than 1e-5, or the two
// agree within 1e-5 and the centre y of a exceeds that of b by more than 1e-5. The centre of a
// line is its start.
[[nodiscard]] bool CentreGreater(const Element& a, const Element& b) noexcept;

// Erases empty lines, merges collinear lines and arcs of one circle (arcs running the same way
// while their sweeps add up to no more than a full turn, which makes a full circle), folds
// back-and-forth spikes, erases the zero lines left, then DropRepeatedSeparators.
void Simplify(ElementList& list);
// Erases every separator that directly follows another.
void DropRepeatedSeparators(ElementList& list);
// Erases every contour (with its separator) that is open by more than 1e-5, or that has fewer
// than 5 elements and a sum of second tags below 10.
void DropOpenLoops(ElementList& list);
// Erases the element at position when its end delta is exactly (0, 0) and it is not a full
// circle; returns the position after it, otherwise position.
ElementList::Iterator EraseIfDegenerate(ElementList& list, ElementList::Iterator position);
// With the same number of separators in both lists: every element of each contour takes the
// kerf side of the first element of the matching contour of source.
void CopySideTags(ElementList& list, const ElementList& source) noexcept;
// Stable sort of the whole list (separators included) by CentreGreater.
void SortByCentre(ElementList& list);
// SortByCentre, then erases every element that is the same circle / arc as its predecessor.
void RemoveDuplicateCircles(ElementList& list);
void RemoveDuplicateArcs(ElementList& list);

// Two full circles (arcs with an end delta of exactly 0) with centres within 0.01 in x and y
// and radii within 1e-5.
[[nodiscard]] bool IsSameCircle(const Element& element, const Element& other) noexcept;
// Two arcs of one circle (centres within 0.01, radii within 1e-5) with the same ends, run
// either way; each end within 0.01 in x and y.
[[nodiscard]] bool IsSameArc(const Element& element, const Element& other) noexcept;
