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
#include <list>
#include <utility>

#include "contour/drawing_headers.h"
#include "contour/element.h"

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

  std::list<Element> Elements;
  LocalHeader Header;
  GlobalHeader SetHeader;
  double xmin = 0.0;
  double ymin = 0.0;
  double xmax = 0.0;
  double ymax = 0.0;

  // ---- Fingerprint ----
  // The 16-byte MD5 fingerprint of the elements in list order followed by extra (the input
  // layout is described in geometry/fingerprint.h).
  void Fingerprint(std::uint8_t* out, double extra) const noexcept;
};

// Moves the non-separator elements from first up to but not including last; returns offset.
std::pair<double, double> TranslateRange(ElementList::Iterator first, ElementList::Iterator last,
                                         std::pair<double, double> offset) noexcept;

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
