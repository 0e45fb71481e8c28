#pragma once
// The vector form of one or more drawings: fixed-size segment records in absolute coordinates,
// contours one after another, each closed by a separator record, plus a copy without separators
// sorted by smallest x, so that overlap tests between two contours can skip the pairs of
// segments that cannot meet.
//
// A Segment is 136 bytes in a fixed layout: raw segment files store the records byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "contour/drawing_headers.h"
#include "contour/element.h"

// Direction of the vector (x, y) in [0, 2*pi); components below 1e-10 in size are taken as 0.
[[nodiscard]] double NormalizedAngle(double x, double y) noexcept;
// The same without taking tiny components as 0.
[[nodiscard]] double DirectionAngle(double x, double y) noexcept;
// a / b; 1e30 when b is 0 and a is not, 0 when both are 0.
[[nodiscard]] double SafeRatio(double a, double b) noexcept;

// A zeroed drawing header with Start = 132, as decoded forms carry it.
void InitLocalHeader(LocalHeader& header) noexcept;

// One element of a segment contour. Types: 0 line, +1 counter-clockwise arc, -1 clockwise arc,
// 1e30 separator, 2 point mark, 3 positioning move. A full circle is an arc with dx = dy = 0.
// A named separator also has dx = 1e30 and a zero-terminated name in bytes 24 to 47.
struct Segment {
  Segment() noexcept = default;
  // Components of the delta below 1e-10 in size are stored as 0.
  Segment(double x0, double y0, const ElementDelta& delta, std::int32_t kor0,
          std::int32_t typ0) noexcept;

  // Makes this record a separator: all bytes zero, type 1e30.
  void MakeSeparator() noexcept;
  // Makes this record a named separator carrying text (at most 23 characters).
  void MakeNamedSeparator(const char* text) noexcept;
  // The name of a named separator (empty for any other record).
  [[nodiscard]] std::string SeparatorName() const;
  // Sets x1/x2 to the x extent of the record; nothing for a separator.
  void SetXExtent() noexcept;

  [[nodiscard]] bool IsSeparator() const noexcept { return w.type == kSeparatorType; }
  [[nodiscard]] bool IsNotSeparator() const noexcept { return w.type != kSeparatorType; }
  [[nodiscard]] bool IsNamedSeparator() const noexcept {
    return w.type == kSeparatorType && w.dx == kSeparatorType;
  }
  [[nodiscard]] bool IsLine() const noexcept { return w.type == 0.0; }
  [[nodiscard]] bool IsArc() const noexcept { return w.type == 1.0 || w.type == -1.0; }
  [[nodiscard]] bool IsLineOrArc() const noexcept { return w.type >= -1.0 && w.type <= 1.0; }
  [[nodiscard]] bool IsPointMark() const noexcept { return w.type == kPointMarkType; }
  [[nodiscard]] bool IsPositioningMove() const noexcept { return w.type == kPositioningMoveType; }
  [[nodiscard]] bool HasZeroDelta() const noexcept { return w.dx == 0.0 && w.dy == 0.0; }
  [[nodiscard]] bool IsSkipMarked() const noexcept { return Blok == kSkipMark; }
  [[nodiscard]] static bool BothSeparators(const Segment& a, const Segment& b) noexcept {
    return a.IsSeparator() && b.IsSeparator();
  }
  // Same start, end delta and (for an arc) centre and type, each within 1e-5.
  [[nodiscard]] static bool SameGeometry(const Segment& a, const Segment& b) noexcept;

  // Radius of an arc, 0 for any other record.
  [[nodiscard]] double ArcRadius() const noexcept;
  // Chord of a line, sweep times radius of an arc, 0 otherwise.
  [[nodiscard]] double Length() const noexcept;

  // Work mark of a record set aside by the clearance test.
  static constexpr std::int32_t kSkipMark = 100;

  double x = 0.0;
  double y = 0.0;
  ElementDelta w;
  double x1 = 0.0;
  double x2 = 0.0;
  std::int32_t kor = 0;
  std::int32_t typ = 0;
  std::uint32_t var1 = 0;
  std::uint32_t var2 = 0;
  std::int32_t Blok = 0;
  std::uint8_t reserved1[4] = {};
  double DXH1 = 0.0;
  double UH1 = 0.0;
  double DXH2 = 0.0;
  double UH2 = 0.0;
  std::uint8_t reserved2[8] = {};

  // ---- Clearance tests ----
  // Turns a segment that runs leftward (dx < 0) around so that it runs rightward: the start moves
  // to the end, the delta changes sign, and an arc changes its direction and re-bases its centre.
  void MakeRightward() noexcept;

  // ---- Fills ----
  // A record starting at (x0, y0) with the delta's dx, dy, cx, cy and type; every other field 0
  // (no tiny components are dropped).
  [[nodiscard]] static Segment FromDelta(double x0, double y0, const ElementDelta& delta) noexcept;
};

inline constexpr std::size_t kSegmentBytes = 136;
static_assert(sizeof(Segment) == kSegmentBytes);
static_assert(std::is_standard_layout_v<Segment> && std::is_trivially_copyable_v<Segment>);
static_assert(offsetof(Segment, x) == 0);
static_assert(offsetof(Segment, y) == 8);
static_assert(offsetof(Segment, w) == 16);
static_assert(offsetof(Segment, w) + offsetof(ElementDelta, dx) == 16);
static_assert(offsetof(Segment, w) + offsetof(ElementDelta, dy) == 24);
static_assert(offsetof(Segment, w) + offsetof(ElementDelta, cx) == 32);
static_assert(offsetof(Segment, w) + offsetof(ElementDelta, cy) == 40);
static_assert(offsetof(Segment, w) + offsetof(ElementDelta, type) == 48);
static_assert(offsetof(Segment, x1) == 56);
static_assert(offsetof(Segment, x2) == 64);
static_assert(offsetof(Segment, kor) == 72);
static_assert(offsetof(Segment, typ) == 76);
static_assert(offsetof(Segment, var1) == 80);
static_assert(offsetof(Segment, var2) == 84);
static_assert(offsetof(Segment, Blok) == 88);
static_assert(offsetof(Segment, reserved1) == 92);
static_assert(offsetof(Segment, DXH1) == 96);
static_assert(offsetof(Segment, UH1) == 104);
static_assert(offsetof(Segment, DXH2) == 112);
static_assert(offsetof(Segment, UH2) == 120);
static_assert(offsetof(Segment, reserved2) == 128);

// Byte offset and size of the name of a named separator.
inline constexpr std::size_t kSegmentNameOffset = 24;
inline constexpr std::size_t kSegmentNameBytes = 24;

// The radius of an arc record, 0 for any other.
[[nodiscard]] inline double ArcRadius(const Segment& s) noexcept { return s.ArcRadius(); }
// Longer chord first.
[[nodiscard]] bool CompareSegmentsByChord(const Segment& a, const Segment& b) noexcept;
// Smaller x1 first.
[[nodiscard]] inline bool CompareSegmentsByX1(const Segment& a, const Segment& b) noexcept {
  return a.x1 < b.x1;
}

class SegmentContour {
 public:
  SegmentContour() noexcept;

  // Copies both vectors, the bounds, Drawn and both headers.
  SegmentContour& Assign(const SegmentContour& source);
  // Empties both vectors and clears Drawn; bounds and headers stay.
  void Clear() noexcept;
  void AddSeparator();

  // Box of Segments over the records of type at most 1; an empty contour keeps 1e30 / -1e30.
  void ComputeBounds() noexcept;
  // Moves every record but the separators in both vectors, x1/x2 and the bounds with them.
  void Translate(double dx, double dy) noexcept;
  // Moves every record including the separators, leaving x1/x2; returns the new xmin.
  double TranslateAll(double dx, double dy) noexcept;
  // Refills SortedCopy: the records without separators, x1/x2 set, ordered by x1.
  void RebuildSortedCopy();
  // The small turn that brings the longest nearly axis-parallel line (chord above 10, within
  // one degree of an axis) onto the axis; 0 when there is none. Reorders Segments by chord,
  // longest first, so call it on a scratch copy.
  [[nodiscard]] double AutoAlignAngle();
  // Four axis-parallel lines (optionally closed by a separator) whose opposite sides cancel.
  [[nodiscard]] bool IsAxisRectangle() const noexcept;
  // Re-bases every full circle to start at its topmost point.
  void StartCirclesAtTop() noexcept;

  // ---- Rotation and mirroring ----
  // Mirrors (flipY negates y, flipX negates x) and turns by the angle of sine and cosine every
  // line and arc about the start of the first record; with exactly one flag kor changes sign.
  // A non-empty SortedCopy is rebuilt; the bounds are not updated.
  void RotateMirror(int flipY, int flipX, double sine, double cosine);

  std::vector<Segment> Segments;
  std::vector<Segment> SortedCopy;
  double xmin = 0.0;
  double ymin = 0.0;
  double xmax = 0.0;
  double ymax = 0.0;
  std::int32_t Drawn = 0;
  LocalHeader Header;
  GlobalHeader SetHeader;
};
