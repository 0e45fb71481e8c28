#pragma once
// A drawing set in memory and its drawings. A set owns its drawings; a drawing owns its cut-code
// stream. Copies are deep: two sets never share a stream buffer.
#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "contour/drawing_headers.h"
#include "platform/heap.h"

class ElementList;
class SegmentContour;
class NewNest;
namespace platform {
class DrawDevice;
struct PixelRect;
}  // namespace platform

// One drawing: its header, its cut-code stream and the box and start point last recorded.
class Vykres {
 public:
  Vykres() noexcept;
  Vykres(const Vykres& other) noexcept;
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

  // ---- Drawing-set file ----
  // Replaces the set with the first entry of the file. True once the set header was read whole.
  [[nodiscard]] bool LoadFile(const std::string& path);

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
  // Mirrors (flipY negates y, flipX negates x) and then turns by angle (radians, counter-
  // clockwise) every drawing in place, in its stream, about the start point of the first drawing.
  // Stream lengths and record boundaries never change; with exactly one flag set every arc code
  // and every kerf code 29 / 30 changes sides. Boxes, start copies and the reference point are
  // not updated. Nothing happens for an empty set or for angle 0 without flags.
  void RotateMirror(int flipY, int flipX, double angle) noexcept;

  // ---- Cleanup, metrics and header normalisation ----
  // Areas of the set's drawings read as one stream: gross is the area of the last cut section
  // (the outline), net is gross less the areas of the earlier sections (the holes). Returns net.
  double ContourAreas(double& gross, double& net) noexcept;
  // Length of the line and arc records inside cut sections over the drawings first to last
  // inclusive; otherLength gets the length outside them (positioning moves), pierces the number
  // of cut-on codes. An empty set gives 0, 0, 0.
  double ComputeCutLength(Iterator first, Iterator last, double& otherLength,
                          std::int32_t& pierces) noexcept;
  // The largest closing gap over the drawing's cut sections; a gap above 1 that is larger than
  // every earlier one is returned at once. A drawing without cut sections gives 0.
  [[nodiscard]] double MaxClosingGap(Iterator drawing) noexcept;
  // True when every cut section of the drawing closes within 1.
  [[nodiscard]] bool IsDrawingClosed(Iterator drawing) noexcept;
  // True as soon as a cut section closes within 1e-5 (HasNearlyClosedSection: within 0.01).
  [[nodiscard]] bool HasClosedSection(Iterator drawing) noexcept;
  [[nodiscard]] bool HasNearlyClosedSection(Iterator drawing) noexcept;
  // Repairs the contours of the drawing so that each is a closed chain of lines and arcs: merges
  // split arcs, keeps only the circle of a contour holding a full circle, trims overshooting
  // ends, simplifies and drops tiny lines. A drawing that is closed already, or decodes to fewer
  // than 2 elements, is left as it is. Only this drawing changes; the other drawings of the set
  // keep their places.
  void CleanDrawing(Iterator drawing);
  // Heals every drawing: cleans it and closes contour gaps below 0.01 by the element before each
  // separator (point-mark stubs stay). With flag 0 the first drawing is first moved so that its
  // box starts at the origin. The set's header is kept.
  void CloseContourGaps(int flag);
  // Measures the drawings in [first, last): HruVaha becomes the smallest box area over the turns
  // 0 to 90 degrees in 5 degree steps, CisVaha the net area (the box area when the net area is
  // negative); with putOuterInRez set Rez takes the outer area. The totals are the sums of the
  // outer areas, the net areas (as measured) and the box areas.
  void ComputeAreas(Iterator first, Iterator last, double& outerTotal, double& netTotal,
                    double& boxTotal, int putOuterInRez);
  // Completes and sanitises the set header from its drawings and the settings; true when a
  // counted change was made (a name filled in, a year put right, a derived sheet size of an
  // assembly, a recomputed cut length). A set without drawings is left as it is.
  bool NormalizeHeader(const class CfgRecord& settings, bool showChanges);
  // Completes and sanitises one drawing's header, the set header giving the defaults.
  void NormalizeDrawing(Iterator drawing, const class CfgRecord& settings);
  // The header totals (HruVaha, CisVaha, Rez, Propal, KusuVyk) become the sums over the drawings.
  void SumTotals() noexcept;
  // Fills only the header totals that are 0 (KusuVyk always for an assembly).
  void FillMissingTotals() noexcept;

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

  // ---- Compaction and offset ----
  // Builds the equidistant of every contour: each line and arc moves sideways by distRight
  // (kerf side +1) or distLeft (-1), and consecutive moved elements are joined again by their
  // intersection or by a connecting line or arc. A contour's last element is not joined back to
  // its first. Without a source list the contours of all drawings of this set are offset and
  // encoded as the one drawing of out, whose content is replaced. With a source list that list
  // is offset in place, its elements' Flag choosing the distances (1: distLeft / distRight, other
  // non-zero values: altLeft / altRight, 0: the pair chosen last), and out is not touched. Every
  // result element gets kerf side sideFactor times its source element's side.
  void Offset(VykresSet& out, double distLeft, double distRight, std::int32_t sideFactor,
              double altLeft, double altRight, ElementList* source) const;

  // -- compaction --
  // Whether every drawing is an axis-parallel rectangle; largestSide gets the larger side of the
  // largest box seen up to the first drawing that is not one. True for an empty set.
  [[nodiscard]] bool AllRectangles(double& largestSide);
  // -- end of compaction --

  // ---- Symmetry, orientation and raster measures ----
  // Writes the symmetry class (1 circle, 2 quarter-turn symmetric, 3 half-turn symmetric,
  // 4 mirror-symmetric about an element's middle, 5 none) of every drawing into its Plus byte.
  // The class is that of the drawing's outline, its last contour.
  void ClassifySymmetry();
  // Turns every drawing into the orientation whose box suits a sheet of the given extents best
  // at the given spacing (standing: longer side vertical), and keeps its measures in the first
  // 16 bytes of its note as four floats: shorter side, longer side, the smallest shorter side
  // and the largest longer side over the angles tried.
  void OrientForSheet(double sheet_width, double sheet_height, double spacing);
  // Cell area and the smaller of the last occupied column and row of the search raster of the
  // first drawing at angle 0. False (both 0) when the drawing cannot be rasterised.
  bool ComputeRasterStats(double spacing, std::int32_t& cells, std::int32_t& short_extent) const;

  // ---- Databank entries ----
  // Reads the entry of size bytes at offset of an open databank. When it is not there and a name
  // is given, the entry of that name is read instead. True when every drawing was read; the set
  // keeps the drawings read before a failure. (The record file and the settings
  // record are declared in files/record_file.h and files/settings.h.)
  [[nodiscard]] bool ReadDatabankEntry(std::uint32_t offset, std::uint32_t size,
                                       class RecordFile& file, const char* name);
  // Reads the entry at offset of the databank at path drawing by drawing, with the drawings' own
  // file offsets, their start points and boxes. False only when the header cannot be read.
  [[nodiscard]] bool ReadDatabankEntryByHeader(std::uint32_t offset, const std::string& path,
                                               class CfgRecord* settings);
  // Replaces the set with a file of one entry of one drawing; the set stays empty when the file
  // is too short or cannot be read whole.
  void LoadSingleDrawingFile(const std::string& path);
  // Writes this set's headers over those of the stored entry at offset of an open databank,
  // keeping the stored offsets; the streams are not touched. False when nothing was written.
  [[nodiscard]] bool RewriteHeadersInFile(class RecordFile& file, std::uint32_t offset,
                                          std::uint32_t size);
  // The text items of an open dialog, by item id.
  struct DialogItems {
    virtual ~DialogItems() = default;
    [[nodiscard]] virtual std::string ItemText(int item) const = 0;
  };
  // Takes name, thickness (a typed expression) and grade from the header dialog, and the sheet
  // size from the two integers given; a malformed thickness is reported in language.
  void HeaderFromDialog(const DialogItems& dialog, int size_x, int size_y,
                        std::atomic<std::int32_t>& language);

  // ---- Drawing on a device and dumps ----
  // Paints all drawings, read with snapping, into box (a pixel rectangle with margin pixels kept
  // free inside it). A topBand other than 0 fits the set below a band of topBand pixels (origin
  // and scale are then computed); 0 paints at the given origin and scale. Cut sections use a
  // solid pen of cutWidth in cutColour, positioning moves a dotted pen in moveColour, or no pen
  // when moveColour is 0. The scale is kept in DisplayScale. An empty set, a set without extent
  // to fit, or a scale that is not a positive number draws nothing.
  void Paint(platform::DrawDevice& dc, const platform::PixelRect& box, std::int32_t margin,
             std::uint32_t cutColour, std::uint32_t moveColour, int topBand, double originX,
             double originY, double scale, int cutWidth);
  // Paints all drawings at the origin and scale: cut sections in a solid pen of width 1 in
  // colour, moves invisible, a gap of one pixel at the end of a cut section closed.
  void PaintAtScale(platform::DrawDevice& dc, int deviceHeight, std::uint32_t colour,
                    double originX, double originY, double scale);
  // Paints all drawings fitted into area inside margin, cut sections black (modes 15 to 30: the
  // palette colour mode - 15), moves invisible; mode 2 starts the pen at the end of the first
  // line instead of at the origin's pixel. Returns the scale, 0 when nothing could be drawn.
  double DrawToDC(platform::DrawDevice& dc, const platform::PixelRect& area, int mode, int margin);
  // -- Text dumps --
  // Writes the set's reference point and box, then each drawing's start point and box, one
  // line each, to a text file at path (created anew). False when it cannot be written.
  bool DumpBoxes(const std::string& path) const;

  // ---- Preparing the run ----
  // Sorts the drawings by CompareKindThenArea with direction +1 (ascending counts) or -1
  // (descending), keeping the order of equal drawings. Every drawing's Rok is set to 0 first (its
  // cached array pattern counts as not computed), also in a set of one drawing, which is
  // otherwise left as it is. pairwise is reserved; every caller passes 0.
  void SortDrawingList(int direction, int pairwise);
  // Heals and measures the parts: in place (per_part_measure 0), or with per-part measuring on a
  // copy of each drawing whose two areas alone are taken back (the geometry stays as loaded).
  void MeasureParts(std::int32_t per_part_measure);
  // For every drawing, in order, its cell area (occupied cells of plane 0 of its search raster at
  // the given spacing, one copy, angle 0, made in raster, the run's ArrayRaster) into SecondCount
  // and the smaller of that raster's last occupied column and row into Rez, both also kept as
  // floats in bytes 56..63 of the header. Returns the smallest cell area (the run's
  // SmallestPartCells).
  [[nodiscard]] std::int32_t ComputePartRasterStats(double spacing, NewNest& raster);
  // The same, one thread per drawing (at most 10 at once), taking the cached floats where they
  // are not 0. The batch run never calls it.
  [[nodiscard]] std::int32_t ComputePartRasterStatsParallel(double spacing);

  std::list<Vykres> Drawings;
  GlobalHeader Header;
  double xxsv = 0.0;
  double yysv = 0.0;
  double xxhv = 0.0;
  double yyhv = 0.0;
  double Wx = 0.0;
  double Wy = 0.0;
  double DisplayScale = 0.0;

 private:
  void RefreshCount() noexcept { Header.Vykresu = static_cast<std::uint16_t>(Drawings.size()); }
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
