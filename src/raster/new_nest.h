#pragma once
// The raster of the nesting engine. One class serves for a sheet and for one orientation of a
// part: a sheet raster (kind 4) holds the occupancy bitmap of the sheet and two scratch bitmaps of
// the same size; a part raster (kind 5) holds 32 copies of the part's bitmap, copy k shifted right
// by k cells, so that a part can be tested against or written into a sheet at any column with
// whole 32-bit word operations.
//
// Bit layout of every bitmap and bitplane: row-major, BX32 words per row, BY rows; cell (x, y) is
// bit 31 - (x mod 32) of word y * BX32 + x / 32 (the leftmost cell of a word is its most
// significant bit). A set bit means occupied. Column x grows to the right, row y downward; row 0
// is the top edge of the drawing.
//
// A NewNest owns its buffers. It moves but does not copy: the explicit copies are CopySheetTo
// (the private sheet copy of a placement worker) and CopyFrom (a deep copy).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "contour/vykres_set.h"
#include "platform/heap.h"
#include "raster/cell_words.h"
#include "raster/free_regions.h"

struct ElementDelta;
class SegmentContour;
struct RasterRun;
class StampRasterCache;

// A cell of a raster.
struct RasterPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  RasterPoint() noexcept = default;
  RasterPoint(std::int32_t x_value, std::int32_t y_value) noexcept : x(x_value), y(y_value) {}
};

// One word of a part's contact rim: the cells of plane-0 row `row`, word `word` (cells 32 * word
// to 32 * word + 31), that do not cover a part cell when the part is pushed one cell.
struct RimWord {
  std::int32_t row = 0;
  std::int32_t word = 0;
  std::uint32_t mask = 0;
};

// The push directions of the contact counts, in the order the search takes them.
inline constexpr int kPushDirections = 4;
inline constexpr std::int32_t kPushOffsets[kPushDirections][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// An owned, zero-filled array of plain values on the process heap. Move-only; empty until
// Allocate succeeds. A failed allocation leaves it empty and reports false.
template <typename T>
class RasterBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  RasterBuffer() noexcept = default;
  RasterBuffer(RasterBuffer&&) noexcept = default;
  RasterBuffer& operator=(RasterBuffer&&) noexcept = default;
  RasterBuffer(const RasterBuffer&) = delete;
  RasterBuffer& operator=(const RasterBuffer&) = delete;

  // Replaces the content with count zeroed values.
  [[nodiscard]] bool Allocate(std::size_t count) noexcept { return Take(count, true); }
  // Replaces the content with count values left as the heap held them, for a buffer whose owner
  // writes every value it reads: no fill, and no page of a large one is touched until used.
  [[nodiscard]] bool AllocateUnfilled(std::size_t count) noexcept { return Take(count, false); }
  // Replaces the content with a copy of other (an empty other gives an empty buffer).
  [[nodiscard]] bool CopyFrom(const RasterBuffer& other) noexcept {
    if (this == &other) return true;
    if (other.empty()) {
      Reset();
      return true;
    }
    if (!AllocateUnfilled(other.count_)) return false;
    std::memcpy(buffer_.data(), other.buffer_.data(), count_ * sizeof(T));
    return true;
  }
  // Doubles the capacity (at least to min_count), keeping the content.
  [[nodiscard]] bool Grow(std::size_t min_count) noexcept {
    std::size_t next = count_ == 0 ? min_count : count_;
    while (next < min_count) next *= 2;
    if (next == count_) next = count_ * 2;
    if (next > SIZE_MAX / sizeof(T)) return false;
    if (buffer_.empty()) return Allocate(next);
    if (!buffer_.Resize(next * sizeof(T))) return false;
    count_ = next;
    return true;
  }
  void Reset() noexcept {
    buffer_.Reset();
    count_ = 0;
  }
  void Fill(T value) noexcept {
    T* p = data();
    for (std::size_t i = 0; i < count_; ++i) p[i] = value;
  }
  [[nodiscard]] T* data() noexcept { return reinterpret_cast<T*>(buffer_.data()); }
  [[nodiscard]] const T* data() const noexcept {
    return reinterpret_cast<const T*>(buffer_.data());
  }
  [[nodiscard]] std::size_t size() const noexcept { return count_; }
  // Heap bytes held (the size asked for).
  [[nodiscard]] std::size_t bytes() const noexcept {
    return platform::HeapBlockSize(buffer_.data());
  }
  [[nodiscard]] bool empty() const noexcept { return buffer_.empty(); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }

 private:
  [[nodiscard]] bool Take(std::size_t count, bool zero) noexcept {
    Reset();
    if (count > SIZE_MAX / sizeof(T)) return false;
    platform::ZeroBuffer block = zero ? platform::ZeroBuffer(count * sizeof(T))
                                      : platform::ZeroBuffer::Unfilled(count * sizeof(T));
    if (block.empty()) return false;
    buffer_ = std::move(block);
    count_ = count;
    return true;
  }
  platform::ZeroBuffer buffer_;
  std::size_t count_ = 0;
};

// A cell rectangle with inclusive corners.
struct CellRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
};

inline constexpr std::int32_t kSheetRasterKind = 4;
// Dilation radius and margin of the rasters, in cells.
inline constexpr std::int32_t RasterBorderCells = 3;
// The cells the spacing spans in a raster: the border on either side.
inline constexpr double kRasterSpacingCells = 2.0 * RasterBorderCells;
// Raster cells per drawing unit at the spacing: the scale of every raster made at it. Every
// place that turns lengths into cells takes it from here, so that they meet the raster's cells.
[[nodiscard]] inline double RasterCellsPerUnit(double spacing) noexcept {
  return 2.0 / spacing * RasterBorderCells;
}
inline constexpr std::int32_t kPartRasterKind = 5;
inline constexpr int kPlaneCount = 32;
// The answer of GetCellChecked for a cell outside the raster.
inline constexpr std::uint8_t kCellOutside = 6;
// The 2-bit values of the cell map while a drawing is rasterised.
inline constexpr std::uint8_t kCellUnclassified = 0;
inline constexpr std::uint8_t kCellMaterial = 1;
inline constexpr std::uint8_t kCellFree = 2;
inline constexpr std::uint8_t kCellMark = 3;

// What NewNest::RasteriseContour makes of a contour, by name, so that none of its figures can be
// given in another's place: the raster's kind (kSheetRasterKind or kPartRasterKind); for a part,
// commit 1 keeps its holes free and 0 gives the solid search footprint; the copies it stands for
// and the symmetry class and second count of the drawing it stands for (for Area).
struct ContourRaster {
  std::int32_t kind = kPartRasterKind;
  std::int32_t commit = 0;
  std::int32_t count = 1;
  std::int32_t symmetry = 0;
  std::int32_t second_count = 0;
};

class NewNest {
 public:
  NewNest() noexcept;
  ~NewNest();
  NewNest(NewNest&&) noexcept = default;
  NewNest& operator=(NewNest&&) noexcept = default;
  NewNest(const NewNest&) = delete;
  NewNest& operator=(const NewNest&) = delete;

  // ---- Life cycle and copies ----
  // Frees every buffer and sets every number to 0; resetting an empty raster does nothing.
  void Reset() noexcept;
  // True when the raster holds neither a bitmap nor planes (never built, reset, or its build
  // failed): such a raster takes no part and is not placeable.
  [[nodiscard]] bool Empty() const noexcept;
  // The private sheet copy of a placement worker: sizes, bounds and flags, a copy of the bitmap,
  // zeroed scratch bitmaps when this raster has them, no planes, no cache, no orientation.
  // False (target left empty) when the memory cannot be had.
  [[nodiscard]] bool CopySheetTo(NewNest& target) const noexcept;
  // A deep copy of source (bitmap, planes and cell map copied, scratch bitmaps zeroed); probe
  // points and position cache are not copied. False (this raster left empty) when memory fails.
  [[nodiscard]] bool CopyFrom(const NewNest& source) noexcept;

  // ---- Cell accessors ----
  // The 2-bit map value of (x, y); kCellOutside for a cell outside the map.
  [[nodiscard]] std::uint8_t GetCellChecked(std::int32_t x, std::int32_t y) const noexcept;
  [[nodiscard]] std::uint8_t GetCursorCell() const noexcept;
  // Writes a 2-bit value; a cell outside the map is not written.
  void SetCell(std::int32_t x, std::int32_t y, std::uint8_t value) noexcept;
  // Writes DrawValue at the cursor.
  void SetCursorCell() noexcept;
  // Non-zero when the bitmap bit of (x, y) is set. A cell outside the bitmap counts as occupied.
  [[nodiscard]] std::uint32_t TestCell(std::int32_t x, std::int32_t y) const noexcept {
    if (!InRaster(x, y) || Bitmap.empty()) return 1;
    return Bitmap[WordIndex(x, y)] & CellMask(x);
  }
  [[nodiscard]] std::uint32_t TestCursorCell() const noexcept;
  // Non-zero when the bit of (x, y) in plane CurrentPlane is set; outside the plane it is clear.
  [[nodiscard]] std::uint32_t TestPlaneCell(std::int32_t x, std::int32_t y) const noexcept;
  [[nodiscard]] std::uint32_t TestCursorPlaneCell() const noexcept;
  // Set or clear bitmap bits; cells outside the bitmap are not written.
  void SetBit(std::int32_t x, std::int32_t y) noexcept;
  void SetCursorBit() noexcept;
  void ClearCursorBit() noexcept;

  // ---- Counting ----
  // Counts the bitmap's set and clear cells over columns XMin..XMax-1 and rows YMin..YMax-1;
  // returns the free count.
  std::int32_t CountBitmapCells(std::int32_t& occupied, std::int32_t& free_cells) const noexcept;
  // Makes plane k current and counts its set and clear cells over columns k..XMax+k and rows
  // 0..YMax; returns the clear count.
  std::int32_t CountPlaneCells(std::int32_t& set_cells, std::int32_t& clear_cells,
                               std::int32_t k) noexcept;
  // Heap bytes held by the planes.
  [[nodiscard]] std::uint64_t BitplaneBytes() const noexcept;

  // ---- Word operations between a sheet raster (this) and a part raster ----
  // XORs the part with its top-left cell at sheet cell (x, y) into the bitmap; its own inverse.
  // Only the cells that lie on the sheet are written: rows and words outside are skipped.
  void TogglePart(std::int32_t x, std::int32_t y, const NewNest& part) noexcept;
  // The same with OR.
  void StampPart(std::int32_t x, std::int32_t y, const NewNest& part) noexcept;

  // ---- Operations the batch run never calls ----
  // Swaps rows 0..YMax end for end in all planes.
  void MirrorVertically() noexcept;
  // Toggles the bitmap cells of the outline of the rectangle (x0, y0)-(x1, y1).
  void ToggleRectangleFrame(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1) noexcept;

  // ---- Rasterising ----
  // Turns one drawing of set into a sheet raster (kind 4) or a part raster (kind 5) at the
  // given spacing (it sets the scale, 6 / spacing cells per unit): commit (part only) 1 keeps holes
  // free, 0 gives the solid search footprint; count is the number of copies the drawing stands for
  // (for Area). Returns false, with the raster left empty, when the drawing has no usable geometry,
  // the spacing is not usable, the raster would be too large or memory fails. Callers treat an
  // empty raster as not placeable.
  bool Rasterise(double spacing, const VykresSet& set, VykresSet::ConstIterator drawing,
                 std::int32_t kind, std::int32_t commit, std::int32_t count);
  // The same as a part raster that is only stamped or toggled into a sheet, or only counted or
  // measured (its sizes, its Area): it holds plane 0 alone, which the word operations shift to the
  // column they write at.
  bool RasteriseForStamp(double spacing, const VykresSet& set, VykresSet::ConstIterator drawing,
                         std::int32_t commit, std::int32_t count = 1);
  // The same for a drawing outside any set (it is copied into a set of its own).
  bool Rasterise(double spacing, const Vykres& drawing, std::int32_t kind, std::int32_t commit,
                 std::int32_t count);
  // The same for a contour already flipped top to bottom and moved to the origin, with its
  // bounds computed; symmetry and second count are those of the drawing it stands for.
  bool RasteriseContour(double spacing, const SegmentContour& contour, const ContourRaster& what);
  // Draw into the cell map: a line between cells, an arc from drawing point (x, y).
  void DrawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                std::uint8_t value) noexcept;
  void DrawArc(double x, double y, const ElementDelta& arc, std::uint8_t value) noexcept;
  // Marks material 1 inside the outer contours, keeps holes 0 and the outside 2.
  void FillContourInterior(const SegmentContour& contour, std::int32_t shift_x,
                           std::int32_t shift_y) noexcept;
  // Grows the value-1 cells by one cell into value-2 cells (marked 3), over 4 or 8 neighbours.
  void Dilate(int neighbours) noexcept;
  void ReplaceCellValue(std::uint8_t from, std::uint8_t to) noexcept;
  void ComputeCellBounds() noexcept;
  void ShiftCellMap(std::int32_t dx, std::int32_t dy);
  void BuildBitplanes(std::int32_t kind) noexcept;
  // Up to five occupied cells of plane CurrentPlane that a position test looks at first.
  void ComputeProbePoints();
  // For every push direction of the contact counts, the part cells whose neighbour in that
  // direction is not a part cell. Where the part fits, only these cells of the pushed part can
  // meet an occupied sheet cell, so the counts read them alone.
  void ComputeContactRims();
  // 4-connected fill of the cell map from (x, y) over cells of value from, writing to. Returns
  // the value found at the start cell (kCellOutside outside the map). A fill that cannot get
  // its stack stops and marks the raster's build as failed.
  std::uint8_t FloodFillCells(std::int32_t x, std::int32_t y, std::uint8_t from,
                              std::uint8_t to) noexcept;
  // 4-connected fill of the free bitmap cells from (x, y) that sets every reached bit. Returns
  // the number of cells filled and their bounding box; 0 with the box (BX, BY, 0, 0) when the
  // start cell is not free. When the stack cannot be had the fill stops and sets *failed.
  std::uint32_t FloodFillBitmap(std::int32_t x, std::int32_t y, std::uint32_t value,
                                std::int32_t& xmin, std::int32_t& ymin, std::int32_t& xmax,
                                std::int32_t& ymax, bool* failed = nullptr) noexcept;

  // ---- Free regions ----
  // Splits the whole sheet (region = list.end()) or the given region of the list into free
  // regions, drops regions of fewer cells than the smallest part (smallest_part_cells, the run's
  // SmallestPartCells) and looks for corner remnants. Returns false when memory failed; the list
  // is then left without the regions that could not be made.
  bool FindFreeRegions(FreeRegionVector::iterator region, FreeRegionVector& list,
                       std::int32_t smallest_part_cells);
  // Looks for a corner remnant of a region of status 0; changes only that record.
  void FindCornerRemnant(DataSmycky& region) const noexcept;
  // Grows an empty rectangle from a corner cell; a positive number and the rectangle, or 0.
  [[nodiscard]] std::int64_t GrowCornerRectangle(std::int32_t x, std::int32_t y,
                                                 std::int32_t step_x, std::int32_t step_y,
                                                 std::int32_t walk_x, std::int32_t walk_y,
                                                 CellRect& rectangle) const noexcept;
  // Widens the rectangle by one cell on every side and returns the occupied cells of its
  // outline minus half the outline's length.
  [[nodiscard]] std::int64_t RingOccupancy(std::int32_t& x0, std::int32_t& y0, std::int32_t& x1,
                                           std::int32_t& y1) const noexcept;
  // Leaves only the region's cells free; RestoreOutsideRegion brings back everything outside it
  // and keeps what was placed inside. False when the region cannot be restricted: its seed is
  // no longer free or the fill failed (the whole bitmap is then occupied, so nothing is placed),
  // or the raster has no scratch bitmaps (nothing is changed).
  bool RestrictToRegion(const DataSmycky& region) noexcept;
  void RestoreOutsideRegion() noexcept;

  // ---- Placement search ----
  // (The search itself, SearchPartPosition, is declared in raster/placement_search.h.)
  // On a sheet copy with a position cache (BX x BY entries, y x BX + x): after a fit of part at
  // (x, y) whose box is free, marks the further positions of row y, and of the rows below, whose
  // box is free as fits. Returns the number of positions marked; 0 without a cache.
  std::int32_t CacheFreeRun(const NewNest& part, std::int32_t x, std::int32_t y) noexcept;
  // Moves the candidate cell (x, y) forward (rows wrap to row_start inside the region) until no
  // probe point of part lands on an occupied cell. 1 when it moved or the region's window ran
  // out, 0 when the probe points were free at the start.
  std::int32_t SkipByProbePoints(const NewNest& part, std::int32_t& x, std::int32_t& y,
                                 const DataSmycky& region, std::int32_t row_start) const noexcept;
  // True when no occupied cell of part, with its top-left cell at (x, y), meets an occupied cell
  // of this sheet; a part cell off the sheet counts as meeting one.
  [[nodiscard]] bool PartFitsAt(const NewNest& part, std::int32_t x, std::int32_t y) const noexcept;
  // On a sheet copy with a position cache: false when an occupied cell lies in the part's word
  // span at (x, y); otherwise true when a cache entry of the positions x..x+BX-1, y..y+BY-1 of
  // the part is not a known fit.
  [[nodiscard]] bool BoxFreeButUncached(const NewNest& part, std::int32_t x,
                                        std::int32_t y) const noexcept;

  // ---- Placement commit ----

  // ---- Fills ----
  // Covers this sheet raster's empty sheet with a regular array of the region's part kind: the
  // pattern is found, trimmed to the region and the copies left, tried at 0 and 90 degrees and
  // repeated across the sheet drawing; the layout of most pieces goes into the run's ResultSet
  // and into this raster, and the kind's Hotovo counts its pieces. False, with ResultSet, this
  // raster and the counts unchanged, when the run's rotation step is negative, ResultSet already
  // holds a drawing, the sheet is no right-angled rectangle or no array of two pieces fits.
  bool FillSheetWithArray(RasterRun& run, DataSmycky& region, const Vykres& sheet);

  // ---- Previews ----
  // Picture "TEST.EMF" of this raster in folder (empty: the current folder) with two sets of
  // contours drawn over it, a marker at (fx, fy) and the numbers given, opened for viewing. The
  // picture is made by the writer that the preview code installs in the run (its PreviewWriter);
  // without one nothing is written.
  void PreviewEmf(const RasterRun& run, int width, int height, VykresSet& set_a, VykresSet& set_b,
                  int fx, int fy, int xx, int yy,
                  const std::string& folder = std::string()) noexcept;
  using PreviewWriter = void (*)(const RasterRun& run, NewNest& raster, int width, int height,
                                 VykresSet& set_a, VykresSet& set_b, int fx, int fy, int xx, int yy,
                                 const std::string& folder);

  // Index of word x / 32 of row y, and the mask of cell x within it.
  [[nodiscard]] std::size_t WordIndex(std::int32_t x, std::int32_t y) const noexcept {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(BX32) +
           static_cast<std::size_t>(CellWord(x));
  }
  [[nodiscard]] static std::uint32_t CellMask(std::int32_t x) noexcept {
    return CellBit(static_cast<std::uint32_t>(x));
  }
  [[nodiscard]] bool InRaster(std::int32_t x, std::int32_t y) const noexcept {
    return x >= 0 && y >= 0 && x < BX && y < BY;
  }

  std::int32_t BestScore = 0;
  std::int32_t BestX = 0;
  std::int32_t BestY = 0;
  std::int32_t Mirrored = 0;
  double Angle = 0.0;
  double U = 0.0;
  std::vector<RasterPoint> ProbePoints;
  // Set by ComputeContactRims (empty vectors with HasContactRims false: not made).
  std::array<std::vector<RimWord>, kPushDirections> ContactRims;
  bool HasContactRims = false;
  // The largest, the widest and the tallest rectangle of the part's cells (InnerRectanglesOf),
  // made the first time the placement dispatch needs them; empty until then.
  std::vector<CellRect> InnerRectangles;
  // The longest run of the part's cells in each of its rows (RowRunsOf), or none until asked for.
  std::vector<std::int32_t> RowRuns;
  std::int32_t BX = 0;
  std::int32_t BY = 0;
  std::int32_t BX32 = 0;
  std::int32_t BXHH = 0;
  std::int32_t BitmapBytes = 0;
  std::int32_t BitmapWords = 0;
  std::int32_t CursorX = 0;
  std::int32_t CursorY = 0;
  std::int32_t z = 0;
  std::int32_t Solid = 0;
  std::int32_t CurrentPlane = 0;
  std::int32_t Kind = 0;
  std::int32_t XMin = 0;
  std::int32_t YMin = 0;
  std::int32_t XMax = 0;
  std::int32_t YMax = 0;
  std::int32_t Area = 0;
  std::int32_t Bob = 0;
  std::int32_t IsAxisRectangle = 0;
  std::uint8_t DrawValue = 0;
  RasterBuffer<std::uint8_t> CellMap;
  RasterBuffer<std::uint32_t> Bitmap;
  std::array<RasterBuffer<std::uint32_t>, kPlaneCount> Planes;
  RasterBuffer<std::uint32_t> ScratchA;
  RasterBuffer<std::uint32_t> ScratchB;
  RasterBuffer<std::uint16_t> PositionCache;
  double Scale = 0.0;
  // The commit raster of this orientation as its last commit made it, for the next commit; only
  // a commit uses it, while no search runs. Not copied; Reset drops it.
  mutable std::shared_ptr<StampRasterCache> KeptCommitRaster;
  // Whether the last rasterising failed for want of memory (a buffer, a mask or a fill's stack
  // that could not be had), not for the drawing's size or form. Reset leaves it as it is.
  [[nodiscard]] bool RanShortOfMemory() const noexcept { return short_of_memory_; }

 private:
  friend class StampRasterCache;
  // Set by a fill of the cell map that could not get its stack while rasterising.
  bool build_failed_ = false;
  bool short_of_memory_ = false;
  // While RasteriseForStamp builds: only plane 0 is made.
  bool plane_zero_only_ = false;

  // Raw 2-bit access without bounds checks.
  [[nodiscard]] std::uint8_t MapCell(std::int32_t x, std::int32_t y) const noexcept {
    const std::size_t index =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(BX) + static_cast<std::size_t>(x);
    return static_cast<std::uint8_t>((CellMap[index >> 2] >> (6 - 2 * (index & 3u))) & 3u);
  }
  void SetMapCell(std::int32_t x, std::int32_t y, std::uint8_t value) noexcept {
    const std::size_t index =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(BX) + static_cast<std::size_t>(x);
    const unsigned shift = 6u - 2u * static_cast<unsigned>(index & 3u);
    std::uint8_t& byte = CellMap[index >> 2];
    byte = static_cast<std::uint8_t>((byte & ~(3u << shift)) | ((value & 3u) << shift));
  }
  void CombinePart(std::int32_t x, std::int32_t y, const NewNest& part, bool toggle) noexcept;
  void FloodRightOf(std::uint8_t left, std::uint8_t from, std::uint8_t to) noexcept;
  void GrowCornerRectangleByCells(std::int32_t x, std::int32_t y, std::int32_t step_x,
                                  std::int32_t step_y, std::int32_t walk_x, std::int32_t walk_y,
                                  std::int32_t& far_x, std::int32_t& far_y) const noexcept;
  void GrowCornerRectangleByRows(std::int32_t x, std::int32_t y, std::int32_t step_x,
                                 std::int32_t walk_y, std::int32_t& far_x,
                                 std::int32_t& far_y) const noexcept;
  void DrawEdges(const SegmentContour& contour, std::uint8_t value) noexcept;
  // The same for the records begin..end of the contour.
  void DrawEdgeRange(const SegmentContour& contour, std::size_t begin, std::size_t end,
                     std::uint8_t value) noexcept;
  // Floods the outside, 0 to 2, from every unclassified cell of the map's border.
  void FloodOutsideFromBorder() noexcept;
  // After the interior fill of a sheet: material that lies outside the outline or inside a hole
  // goes back to unclassified (0).
  void KeepMaterialOnThePlate(const SegmentContour& contour) noexcept;
  // The steps of RasteriseContour: the raster's sizes and buffers (false when it cannot have
  // them), the cells of a sheet or of a part classified and grown, a search raster's area.
  bool SizeRaster(double spacing, const SegmentContour& contour, std::int32_t kind) noexcept;
  void ClassifySheetCells(const SegmentContour& contour) noexcept;
  void ClassifyPartCells(const SegmentContour& contour, std::int32_t commit);
  void SetPartArea(std::int32_t count, std::int32_t symmetry, std::int32_t second_count) noexcept;
};

// Rasters made for stamping (plane 0 only, as RasteriseForStamp makes them), kept with a key of
// the contour each was made from. The key holds everything that rasterising reads of the drawing
// once it is moved to the origin: the cells at both ends of every line, every arc to the last
// bit, the sizes in cells, the rectangle test, the scale and the commit flag. A drawing with the
// same key rasterises to the same cells however the move to the origin rounded its coordinates,
// so it is given the kept raster; any other is rasterised afresh.
class StampRasterCache {
 public:
  // At most capacity rasters are kept, and, beyond the newest, no more than byte_limit bytes.
  // The list of kept rasters takes its first block here: without memory this throws
  // std::bad_alloc, which the task that makes the cache meets.
  explicit StampRasterCache(std::size_t capacity, std::size_t byte_limit = SIZE_MAX)
      : capacity_(capacity), byte_limit_(byte_limit) {}
  // The stamp raster of the drawing (see RasteriseForStamp): a kept one, or a new one that is
  // then kept, the oldest ones given up to make room. Null when it cannot be made. The raster
  // stays valid until the next call.
  [[nodiscard]] const NewNest* Get(double spacing, const VykresSet& set,
                                   VykresSet::ConstIterator drawing, std::int32_t commit);
  // Calls answered by a kept raster.
  [[nodiscard]] std::size_t Hits() const noexcept { return hits_; }
  // Whether the last Get gave no raster for want of memory.
  [[nodiscard]] bool ShortOfMemory() const noexcept { return short_of_memory_; }

 private:
  struct Entry {
    std::vector<std::uint64_t> key;
    NewNest raster;
    std::size_t bytes = 0;
  };
  // Oldest first.
  std::deque<Entry> entries_;
  std::size_t capacity_;
  std::size_t byte_limit_;
  std::size_t bytes_ = 0;
  std::size_t hits_ = 0;
  bool short_of_memory_ = false;
};

// The sheet raster as rasterising made it, before anything is stamped into it, kept with the
// contour and spacing it was made from. A pass over a sheet rasterises it afresh, and so does
// every compaction that pays; the same sheet at the same spacing is copied from the kept raster
// instead. Only the bitmap is kept: the scratch rows are empty after rasterising and are given
// again at their sizes.
class SheetRasterCache {
 public:
  // As raster.Rasterise(spacing, set, drawing, kSheetRasterKind, 0, 1), and the free cells of
  // the bitmap as CountBitmapCells counts them.
  [[nodiscard]] bool Rasterise(NewNest& raster, double spacing, const VykresSet& set,
                               VykresSet::ConstIterator drawing, std::int32_t& free_cells);

 private:
  bool held_ = false;
  std::uint64_t spacing_bits_ = 0;
  std::array<std::uint64_t, 4> bounds_bits_{};
  // The contour's segment records, byte for byte.
  std::vector<unsigned char> segments_;
  NewNest raster_;
  std::size_t scratch_a_ = 0;
  std::size_t scratch_b_ = 0;
  std::int32_t free_cells_ = 0;
};
