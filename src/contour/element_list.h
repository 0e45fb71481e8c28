#pragma once
// A drawing (or a range of drawings) decoded into a list of elements in absolute coordinates:
// contours one after another, each ended by a separator element. This is the form in which the
// geometry code measures, cleans and offsets contours and which the encoder turns back into a
// drawing.
//
// Invariants of a decoded list: the elements of one contour follow each other and each starts
// where the one before it ends; a separator ends every contour; the list ends with a separator
// and no two separators follow each other. Kerf sides are -1, 0 or +1.
#include <cstdint>
#include <iterator>
#include <list>
#include <utility>

#include "contour/drawing_headers.h"
#include "contour/element.h"
#include "contour/mirroring.h"

class ElementList {
 public:
  using Iterator = std::list<Element>::iterator;
  using ConstIterator = std::list<Element>::const_iterator;

  // Empty; the drawing header zeroed with Start = 132, the set header with its defaults.
  ElementList() noexcept;

  // Removes all elements and zeroes both headers and the box (the constructor's presets are not
  // restored).
  void Clear() noexcept;
  // Copies elements, headers and box; assigning a list to itself changes nothing.
  ElementList& Assign(const ElementList& other);
  // Assign, then joins touching contours: a separator is erased when the line or arc after it
  // (not the list's last element) starts within 1e-5 of the end of the element before it.
  void AssignJoined(const ElementList& other);

  [[nodiscard]] Iterator Begin() noexcept { return Elements.begin(); }
  [[nodiscard]] Iterator End() noexcept { return Elements.end(); }
  [[nodiscard]] std::int32_t Size() const noexcept {
    return static_cast<std::int32_t>(Elements.size());
  }

  // The adders refuse an element whose five delta fields are all exactly 0 and then return the
  // end position; values above 1e30 are stored as 0.
  Iterator AddElement(double x, double y, const ElementDelta& delta, std::int32_t side,
                      std::int32_t flag);
  Iterator AddElementTagged(double x, double y, const ElementDelta& delta, std::int32_t side,
                            std::int32_t flag, std::int32_t tag1, std::int32_t tag2);
  // Inserts before position, or after it when after is 1 and position is not the end.
  Iterator InsertElement(double x, double y, const ElementDelta& delta, std::int32_t side,
                         std::int32_t flag, Iterator position, int after);
  void AddSeparator();
  // Appends a separator whose dx is also 1e30; returns the new element count.
  std::int32_t AddMarkedSeparator();

  // Box of all elements into xmin..ymax. Point marks add their start only; other types above 1
  // are passed over, except type 3 when flag is set. No geometry leaves 1e30 / -1e30.
  void ComputeBounds(int flag) noexcept;
  void RemoveSeparators();
  void RemoveZeroLines();
  [[nodiscard]] std::int32_t CountSeparators() const noexcept;
  // Number of lines (type 0) among the elements.
  [[nodiscard]] std::int64_t CountLines() const noexcept;
  // True when exactly one separator lies from position to the end of the list.
  [[nodiscard]] bool InLastContour(ConstIterator position) const noexcept;
  // True when a separator that is not the list's last element lies at or after position.
  [[nodiscard]] bool HasLaterContour(ConstIterator position) const noexcept;
  // Negates the kerf side of every line and arc.
  void FlipKerfSides() noexcept;
  // Moves every element but the separators; the box is not changed.
  void Translate(double dx, double dy) noexcept;
  // Moves the last contour (without its separator) into target, which is cleared first and
  // receives this list's headers; this list keeps the other contours.
  void SpliceLastContour(ElementList& target);

  // ---- Rotation and mirroring, contour-level operations, simplification ----
  // Mirrors and turns every element but the separators about the first element's start; with
  // exactly one flag the kerf sides change sign. The box is not updated. Returns 0.
  double RotateMirror(Mirroring mirror, double angle) noexcept;

  // Closure: the vector sum of the end deltas of all lines and arcs (not restarted at
  // separators) within 1e-5 / 0.001, and its length.
  [[nodiscard]] bool IsClosed() const noexcept;
  [[nodiscard]] bool IsRoughlyClosed() const noexcept;
  [[nodiscard]] double ClosingGap() const noexcept;
  // False as soon as the running sum from the list's start exceeds 1e-5 at a separator;
  // otherwise whether the final sum is within 1e-5.
  [[nodiscard]] bool AllContoursClosed() const noexcept;
  // Per contour (sums restarted at every separator; a separator at the list's start and
  // elements after the last separator do not count): whether any was closed, any open, and
  // whether more than one was counted.
  void ClassifyContours(bool& anyClosed, bool& anyOpen, bool& several) const noexcept;
  // 0 for an empty list; with key 0 the first non-zero kerf side; otherwise +10 when the total
  // turning of the elements (all but the last) is counter-clockwise or zero, else -10.
  [[nodiscard]] int Orientation(int key) const noexcept;
  // Whether the point lies inside by the kerf sides of the nearest crossings of the horizontal
  // line through it on either side: false when one side has none or a crossing's kerf faces it.
  [[nodiscard]] bool ContainsPoint(double px, double py) const noexcept;
  // Reverses every element and then the order of the list (each separator then precedes its
  // contour).
  void Reverse();
  // Replaces every arc by lines of about chordLength: an arc shorter than 1.1 chords by its
  // chord, a full circle by at least three lines. False (nothing changed) below 0.1.
  [[nodiscard]] bool Polygonise(double chordLength);
  // Multiplies the geometry of every line and arc by factor (x, y, dx, dy, cx, cy).
  void Scale(double factor) noexcept;
  // Multiplies x and dx by fx, y and dy by fy; centre offsets are kept.
  void ScaleXY(double fx, double fy) noexcept;
  // Appends a copy of the element at position (of any list) without its tags; nothing for an
  // element whose delta is all zero (the end position is returned then).
  Iterator AddElementCopy(ConstIterator position);

  std::list<Element> Elements;
  LocalHeader Header;
  GlobalHeader SetHeader;
  double xmin = 0.0;
  double ymin = 0.0;
  double xmax = 0.0;
  double ymax = 0.0;

  // ---- Shape tests and simplification; removal of tiny lines ----
  // The shape tests expect one contour without separators, except the one trailing separator
  // that IsRightRectangle accepts; IsCircle reads the box, so ComputeBounds must run first.

  // Exactly four lines whose third and fourth deltas are opposite to the first and second
  // (within 1e-5 per component): a parallelogram.
  [[nodiscard]] bool IsRectangle() const;
  // A parallelogram (a trailing separator allowed) with right corners within 1e-5, at any angle.
  [[nodiscard]] bool IsRightRectangle() const noexcept;
  // The box is square within tolerance and every element starts, and has its middle (halfway
  // along a line or an arc), on its inscribed circle.
  [[nodiscard]] bool IsCircle(double tolerance) const noexcept;
  // True when every element has an opposite twin half the contour away and the contour has a
  // longest mirror-axis line. fourLongest is 1 when four such lines were found, otherwise 0;
  // four such lines do not prove quarter-turn symmetry (a cross with unequal arms has them).
  [[nodiscard]] bool IsPointSymmetric(std::int32_t& fourLongest) const;
  // True when the contour is mirror-symmetric about the line through the middle of the element
  // at position (for a line, the perpendicular bisector).
  [[nodiscard]] bool IsMirrorSymmetricAt(ConstIterator position) const noexcept;
  // True when the kerf side of the element at position agrees with the turning direction of its
  // contour (or is 0); false for an open contour whose ends are more than 200 apart.
  [[nodiscard]] bool IsKerfSideConsistent(ConstIterator position) const;
  // Erases empty lines, merges collinear lines of the same kerf side and arcs that continue each
  // other on one circle; never across a separator.
  void MergeCollinear();
  // Merges runs of lines whose directions stay within angleTolerance of the run's first line.
  void MergeCollinearLines(double angleTolerance);
  // The merge of MergeCollinear, for elements of equal kerf side and flag only.
  void MergeJoinedElements();
  // Replaces short chamfer lines between two long lines by the corner of the long lines.
  void RemoveChamfers();
  // Closes every contour's gap below 0.01 by its last element; true only when every contour had
  // such a gap.
  [[nodiscard]] bool CloseTinyGaps();
  // Joins elements whose ends nearly touch (list ordered by the smaller x of each element).
  void SnapTouchingEnds(bool useTags);
  // Whether the points that a path of moves visits stay outside this contour (mode 0) or inside
  // it (mode 1); the end points of moves of kind 2 that the tool element covers are passed over.
  // The list's separators are erased on return.
  [[nodiscard]] bool PathClearOfContour(const struct MovePath& path, int mode, const Element& tool);
};

// Moves the non-separator elements from first up to but not including last; returns offset.
std::pair<double, double> TranslateRange(ElementList::Iterator first, ElementList::Iterator last,
                                         std::pair<double, double> offset) noexcept;

// Walks the contours of the list, each ended by a separator, and calls
// at(first, separator, sx, sy) for each: first is the contour's first element (the separator
// itself for an empty contour) and (sx, sy) the sum of the deltas of its lines and arcs, the gap
// by which it fails to close. at may change the elements up to the separator but erase none.
// Elements after the last separator form no contour.
template <typename At>
void ForEachContourGap(ElementList& list, At at) {
  double sx = 0.0;
  double sy = 0.0;
  ElementList::Iterator first = list.Elements.begin();
  for (ElementList::Iterator e = list.Elements.begin(); e != list.Elements.end(); ++e) {
    if (!e->IsSeparator()) {
      if (e->IsLine() || e->IsArc()) {
        sx += e->d.dx;
        sy += e->d.dy;
      }
      continue;
    }
    at(first, e, sx, sy);
    sx = sy = 0.0;
    first = std::next(e);
  }
}

// Sweep of an arc in (0, 2*pi], 0 for any other type. A full circle (chord below 1e-10) has its
// dx, dy set to exactly 0, which is why the argument is not const.
[[nodiscard]] double ArcSweepAngle(ElementDelta& delta) noexcept;

// Element predicates, usable with the list algorithms.
[[nodiscard]] inline bool IsSeparatorElementNode(const Element& e) noexcept {
  return e.d.type == kSeparatorType;
}
[[nodiscard]] inline bool IsNotSeparatorElementNode(const Element& e) noexcept {
  return e.d.type != kSeparatorType;
}
[[nodiscard]] inline bool IsArcElementNode(const Element& e) noexcept { return e.IsArc(); }
[[nodiscard]] inline bool IsLineElementNode(const Element& e) noexcept { return e.d.type == 0.0; }
// An arc (type truncated to 1 in size) with no chord.
[[nodiscard]] bool IsFullCircleNode(const Element& e) noexcept;
// A full circle whose kerf side times its type is -1 (the side of a hole).
[[nodiscard]] bool IsInnerFullCircleNode(const Element& e) noexcept;
// True when b runs back over a: opposite end deltas within 0.01 and, for two arcs, equal sweeps
// and types.
[[nodiscard]] bool IsReverseTwinNode(const Element& a, const Element& b) noexcept;

// Element-by-element comparison of two contours under one common rotation, found on the first
// call and kept in state. Start every comparison with kRotationUnknown.
inline constexpr std::uint32_t kRotationUnknown = 4'000'000'000u;
[[nodiscard]] bool MatchesRotated(const Element& a, const Element& b,
                                  std::uint32_t& state) noexcept;
// The same for mirror images. Once one pair needs b mirrored, every later pair of the same
// comparison is mirrored too; that choice lives in the state, so comparisons are reentrant.
struct MirroredMatchState {
  std::uint32_t rotation = kRotationUnknown;
  bool mirrored = false;
};
[[nodiscard]] bool MatchesRotatedMirrored(const Element& a, const Element& b,
                                          MirroredMatchState& state) noexcept;
