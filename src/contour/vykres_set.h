#pragma once
// A drawing set in memory and its drawings. A set owns its drawings; a drawing owns its cut-code
// stream. Copies are deep: two sets never share a stream buffer.
#include <cstdint>
#include <list>
#include <string>

#include "contour/drawing_headers.h"
#include "contour/mirroring.h"
#include "platform/heap.h"

class ElementList;
class SegmentContour;

// One drawing: its header, its cut-code stream and the box and start point last recorded.
class Vykres {
 public:
  Vykres() noexcept;
  Vykres(const Vykres& other) noexcept;
  // A copy made by the copy constructor and moved in: a drawing is copied one way only.
  Vykres& operator=(const Vykres& other) noexcept;
  Vykres(Vykres&& other) noexcept = default;
  Vykres& operator=(Vykres&& other) noexcept = default;
  ~Vykres() = default;

  // A drawing that takes over a blob read from a file; its length follows from the header.
  static Vykres FromBlob(platform::ZeroBuffer blob, const LocalHeader& header) noexcept;

  [[nodiscard]] std::uint8_t* CodeBytes() noexcept { return Code.data(); }
  [[nodiscard]] const std::uint8_t* CodeBytes() const noexcept { return Code.data(); }
  // Replaces the stream with a copy of length bytes; false (and no stream) when memory fails.
  [[nodiscard]] bool SetCode(const std::uint8_t* bytes, std::uint32_t length) noexcept;
  // The stream bytes that can be read: CodeLength, never more than the buffer holds.
  [[nodiscard]] std::uint32_t UsableLength() const noexcept {
    if (Code.empty()) return 0;
    return Code.size() < CodeLength ? static_cast<std::uint32_t>(Code.size()) : CodeLength;
  }
  // True when the stream holds the stored start point (bytes 4 to 19).
  [[nodiscard]] bool HasStartPoint() const noexcept {
    return !Code.empty() && CodeLength >= 20 && Code.size() >= 20;
  }
  // The stored start point, the two operands of the stream's head move. False, with x and y
  // (or the stream) left as they were, when the stream is too short to hold one.
  bool ReadStartPoint(double& x, double& y) const noexcept;
  bool WriteStartPoint(double x, double y) noexcept;

  double xsv = 0.0;
  double ysv = 0.0;
  double xhv = 0.0;
  double yhv = 0.0;
  double StX = 0.0;
  double StY = 0.0;
  platform::ZeroBuffer Code;
  std::uint32_t ReadPos = 0;
  std::uint32_t CodeLength = 0;
  std::int32_t Tag = 0;
  std::int32_t Moved = 0;
  // Which drawing of the parts list (1, 2, ... in the order loaded) this drawing was made from,
  // carried by every copy into the plans: names need not be unique, so a placed drawing finds
  // its part by this number. 0 where the drawing stands for no numbered part. Never stored.
  std::int32_t PartNumber = 0;
  // Slot of a drawing-device object; nothing in the batch run creates one.
  void* GdiHandle = nullptr;
  LocalHeader Header;
};

class VykresSet {
 public:
  using Iterator = std::list<Vykres>::iterator;
  using ConstIterator = std::list<Vykres>::const_iterator;

  VykresSet() noexcept;
  // A copy's list nodes come from the standard library: without memory it throws std::bad_alloc,
  // which the task that copies meets (a drawing whose stream cannot be had is copied empty).
  VykresSet(const VykresSet& other);
  VykresSet& operator=(const VykresSet& other);
  ~VykresSet();

  // ---- Life cycle and list operations ----
  int Reset() noexcept;
  void ClearDrawings() noexcept;
  // Replaces this set with a deep copy of other; assigning a set to itself changes nothing.
  VykresSet& Assign(const VykresSet& other);
  Iterator Begin() noexcept { return Drawings.begin(); }
  Iterator End() noexcept { return Drawings.end(); }
  [[nodiscard]] std::size_t Count() const noexcept { return Drawings.size(); }
  void AddDrawing(const Vykres& drawing);
  Iterator EraseDrawing(Iterator it, bool keepReference = false) noexcept;
  void MergeSameNames() noexcept;
  void SortByKusuAndMerge() noexcept;
  void SortByNameDescending() noexcept;

  // Start point stored in the stream (bytes 4 to 19). The setter does nothing and the getter
  // returns false with (0, 0) for the end position or a stream too short to hold it.
  bool SetStartPoint(Iterator it, double x, double y) noexcept;
  bool GetStartPoint(ConstIterator it, double& x, double& y) const noexcept;
  void ClearStopka() noexcept;

  // ---- Piece counts and field accessors ----
  void SetKusu(Iterator it, std::int32_t n) noexcept;
  void AddKusu(Iterator it, std::int32_t delta) noexcept;
  [[nodiscard]] std::int32_t GetKusu(ConstIterator it) const noexcept;
  [[nodiscard]] std::uint16_t GetSestava() const noexcept { return Header.Sestava; }
  [[nodiscard]] double GetHruVaha(ConstIterator it) const noexcept;
  void SetHruVaha(Iterator it, double value) noexcept;
  [[nodiscard]] double GetCisVaha(ConstIterator it) const noexcept;
  void SetCisVaha(Iterator it, double value) noexcept;
  [[nodiscard]] double GetSila(ConstIterator it) const noexcept;
  void SetSila(Iterator it, double value) noexcept;
  [[nodiscard]] std::string GetJmeno(ConstIterator it) const;
  void SetJmeno(Iterator it, const char* text) noexcept;
  [[nodiscard]] std::string GetPozn(ConstIterator it) const;
  void SetPozn(Iterator it, const char* text) noexcept;
  [[nodiscard]] std::int32_t GetTag(ConstIterator it) const noexcept { return it->Tag; }
  void SetTag(Iterator it, std::int32_t tag) noexcept { it->Tag = tag; }
  [[nodiscard]] int CountStopka() const noexcept;
  void ClearMoved() noexcept;
  void CopyLocalHeader(Iterator target, ConstIterator source) noexcept;
  void CopyGlobalHeader(const VykresSet& source) noexcept;

  // ---- Cut-code stream: encoding, decoding and sequential reading ----
  // Turns the whole list into the one drawing of target (reset first). The list's box is
  // recomputed and a separator appended when it does not end with one. Lines of at most 1e-5 in
  // both components are not written. False when the stream could not grow to the end (the
  // drawing then keeps the complete records written so far); an empty list gives an empty set.
  static bool EncodeElements(VykresSet& target, ElementList& list);
  // The same from the segments of a contour, with its headers.
  static bool EncodeSegmentContour(VykresSet& target, SegmentContour& contour);
  // Decodes the drawings first to last inclusive into out: the cut sections become contours in
  // absolute coordinates, each ended by one separator, the list ending with one. The box is not
  // computed. Kerf side and point-mark step carry over from one drawing to the next.
  void DecodeToElements(ConstIterator first, ConstIterator last, ElementList& out) const;
  // Decodes the drawings first to last inclusive into out.Segments, a separator for every cut
  // off; with nameInSeparator the last separator carries the first drawing's name.
  void DecodeToSegments(ConstIterator first, ConstIterator last, SegmentContour& out,
                        bool nameInSeparator) const;
  // Sequential reader over the drawings first to last inclusive, one record per call, one
  // continuous path from the origin. Mode 1 rewinds (and returns 0); mode 3 reads without
  // snapping; other modes read with snapping. 0 for a record, -1 at the end. The state is the
  // calling thread's; the byte position lives in each drawing's ReadPos. first and last are used
  // by the rewind only.
  // (struct ElementDelta: declared in contour/element.h.)
  int ReadElement(struct ElementDelta& out, Iterator first, Iterator last, int mode) noexcept;
  // The same reader with its own state, always snapping, knowing the point record 100 (two
  // operands returned as dx, dy without moving the current point).
  int ReadElementShared(struct ElementDelta& out, Iterator first, Iterator last, int mode) noexcept;
  // The records of the drawings first to last inclusive, as the sequential reader gives them after
  // a rewind (kRaw as stored, kSnapped snapped, kShared as the shared reader), to visit(record)
  // until it returns false; false when visit stopped the walk. The walk keeps its own state, so
  // the time a record takes does not grow with the drawing's place in the list; the list must not
  // change while it runs. visit is called in place, never copied to the heap, so a walk takes no
  // memory of its own; what visit throws reaches the caller.
  enum class RecordReading { kRaw, kSnapped, kShared };
  template <typename Visit>
  bool ForEachRecord(Iterator first, Iterator last, RecordReading reading, Visit visit) {
    return WalkRecords(first, last, reading, &visit,
                       [](void* context, const struct ElementDelta& record) {
                         return static_cast<bool>((*static_cast<Visit*>(context))(record));
                       });
  }
  // True when the drawing's stream holds a kerf code 29 or 30.
  [[nodiscard]] bool HasKerfCodes(Iterator drawing) noexcept;

  // ---- Bounding boxes, translation, appending and scaling ----
  // Box of the drawings from first up to but not including last (first == last: to the end of
  // the list) into xxsv..yyhv, gathered from the streams: mode 0 absolute, mode 1 relative to
  // the first drawing's start (its head move not counted). zeroStart starts the box at
  // (0, 0, 0, 0), otherwise at 1e30 / -1e30. Nothing happens for an empty set.
  void ComputeBounds(ConstIterator first, ConstIterator last, int mode, bool zeroStart) noexcept;
  // Gives every drawing its absolute box and start copy; the set's box ends relative to the
  // first drawing's start.
  void UpdateDrawingBounds() noexcept;
  // Moves every drawing's stored start by (dx, dy) and the reference point with it; the set's box
  // is recomputed (absolute) or shifted. The drawings' own boxes are not changed.
  void Translate(double dx, double dy, bool recompute) noexcept;
  // Appends copies of other's drawings so that its first drawing starts at other's reference
  // point and the rest keep their places relative to it; then refreshes the boxes, the
  // reference point and the count. Appending an empty set or the set itself is safe.
  void AppendSet(const VykresSet& other);
  // Scales every drawing about the origin (only what lies inside cut sections survives).
  void Scale(double factor);

  // ---- Rotation and mirroring ----
  // Mirrors (contour/mirroring.h) and then turns by angle (radians, counter-clockwise) every
  // drawing in place, in its stream, about the start point of the first drawing. Stream lengths
  // and record boundaries never change; with exactly one flag set every arc code and every kerf
  // code 29 / 30 changes sides. Boxes, start copies and the reference point are not updated.
  // Nothing happens for an empty set or for angle 0 without mirroring.
  void RotateMirror(Mirroring mirror, double angle) noexcept;

  // ---- Cut order ----
  // Puts the drawings into cutting order: a serpentine sweep over horizontal bands of 100
  // drawing units, left to right and right to left in turn, then every drawing lying in a hole
  // of another is moved in front of it (innermost first). Expects every drawing's box to be
  // valid (UpdateDrawingBounds); leaves the boxes and start copies refreshed, the reference
  // point at the first drawing's start, the count right and every Stopka 0.
  void SortCutOrder();
  // Whether drawing g, with (x, y) as its start point, lies in a hole of drawing f: the element
  // of f nearest that point, followed contour by contour, belongs to a hole whose kerf side
  // agrees with its turning, never to f's outline.
  [[nodiscard]] bool IsInsideHole(ConstIterator f, ConstIterator g, double x, double y) const;

  std::list<Vykres> Drawings;
  GlobalHeader Header;
  double xxsv = 0.0;
  double yysv = 0.0;
  double xxhv = 0.0;
  double yyhv = 0.0;
  double Wx = 0.0;
  double Wy = 0.0;
  double DisplayScale = 0.0;

  // The header's drawing count made the length of the list.
  void RefreshCount() noexcept { Header.Vykresu = static_cast<std::uint16_t>(Drawings.size()); }

 private:
  // ForEachRecord's walk, calling visitor(context, record) for each record.
  using RecordVisitor = bool (*)(void* context, const struct ElementDelta& record);
  bool WalkRecords(Iterator first, Iterator last, RecordReading reading, void* context,
                   RecordVisitor visitor);
};

// True when the drawing is marked as already taken by the cut ordering.
[[nodiscard]] bool IsStopkaTaken(const Vykres& drawing) noexcept;

// Renames repeated drawing names inside a set to "name(1)", "name(2)", ...
void MakeDrawingNamesUnique(VykresSet& set);

// Half away from zero to a 32-bit integer; NaN and values out of range give INT32_MIN.
[[nodiscard]] std::int32_t RoundToInt(double x) noexcept;
// Rounds to n decimals and truncates the result toward zero (every caller passes n = 0).
[[nodiscard]] std::int32_t RoundToDecimals(double x, int n) noexcept;
[[nodiscard]] bool FileExists(const std::string& path) noexcept;
// -1 when the file does not exist, 0 when it was removed, otherwise non-zero.
[[nodiscard]] int RemoveFileForced(const std::string& path) noexcept;

struct Point2 {
  double x = 0.0;
  double y = 0.0;
};
[[nodiscard]] inline Point2 MakePoint(double x, double y) noexcept { return Point2{x, y}; }

struct LineRecord {
  double x = 0.0;
  double y = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  std::uint64_t tag = 0;
};
[[nodiscard]] LineRecord MakeLineRecord(double x, double y, double dx, double dy,
                                        std::uint64_t tag) noexcept;
