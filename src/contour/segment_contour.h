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
#include "contour/mirroring.h"
#include "platform/beep_cursor.h"
#include "platform/file.h"

namespace platform {
class DrawDevice;
}  // namespace platform
struct DrawingView;

// Direction of the vector (x, y) in [0, 2*pi); components below 1e-10 in size are taken as 0.
[[nodiscard]] double NormalizedAngle(double x, double y) noexcept;
// The same without taking tiny components as 0.
[[nodiscard]] double DirectionAngle(double x, double y) noexcept;
// a / b; 1e30 when b is 0 and a is not, 0 when both are 0.
[[nodiscard]] double SafeRatio(double a, double b) noexcept;

// One element of a segment contour. Types: 0 line, +1 counter-clockwise arc, -1 clockwise arc,
// 1e30 separator, 2 point mark, 3 positioning move. A full circle is an arc with dx = dy = 0.
// A named separator also has dx = 1e30 and a zero-terminated name in bytes 24 to 47.
// The kerf side of a record turned around. A stored side is any 32-bit value; the one without a
// negative keeps its bits, as the negation of the stored format's own tools does.
[[nodiscard]] constexpr std::int32_t OppositeSide(std::int32_t kor) noexcept {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(kor));
}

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

  // ---- Segment editing ----
  // Work mark of a record that JoinChainPieces is about to remove.
  static constexpr std::int32_t kDeleteMark = 88888;
  [[nodiscard]] bool IsDeleteMarked() const noexcept { return Blok == kDeleteMark; }
  // For a separator the text of its name field (bytes 24 to 47, at most 23 characters), true;
  // for any other record an empty text and false.
  bool GetName(std::string& text) const;
  // Runs the record the other way: the start moves to the end, the delta, kor and an arc's type
  // change sign, an arc's centre is re-based and var1 and var2 change places. A separator keeps
  // its place and name (only kor and the var fields change).
  void Reverse() noexcept;
  static void Reverse(Segment& segment) noexcept { segment.Reverse(); }
  // The geometric half of Reverse, which MakeRightward shares: the start moves to the end, the
  // delta changes sign, and an arc changes its direction and re-bases its centre. Any record.
  void TurnAround() noexcept;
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
  // Mirrors (contour/mirroring.h) and turns by the angle of sine and cosine every line and arc
  // about the start of the first record; with exactly one flag kor changes sign. A non-empty
  // SortedCopy is rebuilt; the bounds are not updated.
  void RotateMirror(Mirroring mirror, double sine, double cosine);

  std::vector<Segment> Segments;
  std::vector<Segment> SortedCopy;
  double xmin = 0.0;
  double ymin = 0.0;
  double xmax = 0.0;
  double ymax = 0.0;
  std::int32_t Drawn = 0;
  LocalHeader Header;
  GlobalHeader SetHeader;

  // ---- Segment editing ----
  // These work on Segments and leave SortedCopy and the bounds stale unless said otherwise. A
  // contour is the run of records up to and including its separator (records after the last
  // separator form one more contour); "in the loop" the record after a contour's last line or
  // arc is its first one and the other way round. Iterators are positions in Segments.
  using SegmentIterator = std::vector<Segment>::iterator;

  // Sum of Segment::Length from position up to the first record whose |type| is above 1.
  [[nodiscard]] double ChainLength(SegmentIterator position) const noexcept;
  // Separator records: in the vector, from position to the end.
  [[nodiscard]] std::int32_t CountSeparators() const noexcept;
  [[nodiscard]] std::int32_t CountSeparatorsFrom(SegmentIterator position) const noexcept;
  // The deltas of the position's contour sum to a vector of length at most 1e-5.
  [[nodiscard]] bool IsContourClosed(SegmentIterator position) const noexcept;
  // The running sum of all deltas (never restarted) is at most 1e-5 long at every separator and
  // at the end.
  [[nodiscard]] bool AllContoursClosed() const noexcept;
  // Previous and next record of position in the loop of its contour; both are the end when the
  // contour holds a single record (or position is a separator or the end). Returns next.
  SegmentIterator LoopNeighbours(SegmentIterator position, SegmentIterator& previous,
                                 SegmentIterator& next) noexcept;
  // The record nearest to (px, py) within cutoff, point marks first, with its nearest point in
  // (x, y); the end when nothing lies within the cutoff.
  SegmentIterator NearestSegment(double px, double py, double cutoff, double& x, double& y);
  // The name of the last record when that is a separator (empty for an unnamed one), true; false
  // with an empty text when the vector is empty or ends otherwise.
  bool GetLastContourName(std::string& text) const;
  // Called on a source whose SortedCopy is its taken list: whether the chain of record (a
  // record of contour.Segments) belongs to a contour picked before the last one.
  [[nodiscard]] bool IsChainTaken(SegmentIterator record, SegmentContour& contour) const;

  // Inserts Segment(x, y, delta, kor, typ) before position and returns it; a delta of five zeros
  // inserts nothing and gives the end.
  SegmentIterator InsertSegment(SegmentIterator position, double x, double y,
                                const ElementDelta& delta, std::int32_t kor, std::int32_t typ);
  // Appends every record of source (and a separator when asked); an empty contour takes the
  // source's headers first. An empty source changes nothing.
  void AppendContour(const SegmentContour& source, bool addSeparator);
  void RemoveSeparators();
  void RemoveSortedSeparators();
  // Removes every separator that directly follows another.
  void DropDoubledSeparators();
  // Names the last record when it is a separator: text cut to 23 characters into bytes 24 to 47,
  // dx = 1e30. Nothing for an empty text or vector or another last record.
  void SetLastContourName(const char* text) noexcept;
  // Every separator becomes unnamed: dx = dy = cx = cy = 0.
  void ClearNames() noexcept;
  void ClearTyp() noexcept;
  // var1 of record k from record k of other (as far as both vectors reach); var1 = 0 everywhere.
  void CopyVar1From(const std::vector<Segment>& other) noexcept;
  void ClearVar1() noexcept;
  // Reverses every record, separators included, then the order of the whole vector (each
  // separator then stands before its contour).
  void ReverseAll();
  // Turns the contour of record so that record comes first / last (its separator stays at the
  // end); returns the contour's first position / the record's new position.
  SegmentIterator RotateContourTo(SegmentIterator record);
  SegmentIterator RotateContourAfter(SegmentIterator record);
  // Inserts a separator between two consecutive lines or arcs that are not joined within 0.01.
  void SeparateAtGaps();

  // Merges joined collinear lines and arcs of one centre, folds back-and-forth lines into one,
  // removes lines shorter than 1e-5 and doubled separators.
  void Simplify();
  // Starts every contour of two or more records in the middle of its first line or arc: the first
  // half of it moves to the contour's end. A line of zero length ends the walk.
  void StartContoursMidElement();
  // Point-mark stubs of 0.005 become point marks, separators between contours positioning moves
  // (type 3, from the origin to the first contour, between the others; a named separator's move
  // carries Blok 100). MovesToSeparators turns the moves back into separators.
  void SeparatorsToMoves();
  void MovesToSeparators();
  // Reverses every line or arc whose kor is +1 or -1 but not side, and the order of each contour
  // in which any record was reversed.
  void OrientByKerf(std::int32_t side);
  // Pair by pair of contours: both contours start at the pair of records whose starts lie
  // nearest to each other.
  void AlignContourStarts(SegmentContour& other);
  // Puts the pieces of an open contour back in chain order: a later record ending where the
  // contour starts moves to its front, as long as one is found (at most once per record).
  void JoinChainPieces();
  // Appends the contour of record (a record of source.Segments) with Blok = block and x2 = 2.0
  // to this vector and to source's taken list (its SortedCopy); source is first separated at its
  // gaps. A record already taken beeps and changes nothing.
  void PickContour(SegmentContour& source, SegmentIterator record, std::int32_t block);
  // Appends, after a separator, copies of the bevelled lines and arcs moved sideways by
  // distance / tan(bevel angle), each with Blok = 4.
  void AddBevelOffsets(double distance);
  // Raw segment files: 136-byte records back to back. With open = 1 the named file is opened
  // (and, once written, cut after the last record); otherwise file is used at its position. An
  // absent or closed file writes or reads nothing. Writing stops at the first short write,
  // reading (of at most count records, after emptying both vectors and clearing Drawn) at the
  // first short read.
  void WriteRaw(const std::string& name, int open, platform::File* file) const;
  void ReadRaw(const std::string& name, int open, platform::File* file, std::int32_t count);

  // ---- Named groups of the editor window ----
  // A group's box truncated to integers: left/right the x extent, top/bottom the y extent.
  using GroupRect = platform::IntRect;
  // The records from first up to and including separator; rect is filled by whoever needs it.
  struct NamedGroup {
    SegmentIterator first;
    SegmentIterator separator;
    GroupRect rect;
  };
  using GroupList = std::vector<NamedGroup>;
};
