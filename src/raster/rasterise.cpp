// Rasterising a drawing: sizes and margins, drawing lines and arcs into the 2-bit cell map, the
// interior fill that tells material from holes, the dilation by half the spacing, the flood
// fills, the bitplanes and the probe points.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "contour/element.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "geometry/symmetry.h"
#include "platform/same_math.h"
#include "raster/bit_rows.h"
#include "raster/cell_words.h"
#include "raster/new_nest.h"

namespace {

// Start capacities of the fill stacks; a stack doubles when it runs full.
constexpr std::size_t kCellFillStackEntries = 1000;
constexpr std::size_t kBitmapFillStackEntries = 500;

// An arc shorter than this many cells is drawn as its chord in the edge pass; in the interior
// pass an arc of a radius below this many cells is.
constexpr double kShortestDrawnArcCells = 3.0;
// The largest raster: its cell indices and byte counts stay within 32-bit integers.
constexpr std::int64_t kMaxRasterCells = 0x7FFFFFE0;
constexpr double kMaxRasterSideCells = 1.0e9;

// Mirrors the contour top to bottom about the start of its first record, as the general
// mirror-and-turn does with only its first mirror flag set and no turn: y offsets, centres and
// arc directions change sign, and so does the kerf side.
void FlipTopToBottom(SegmentContour& contour) noexcept {
  if (contour.Segments.empty()) return;
  const double x0 = contour.Segments.front().x;
  const double y0 = contour.Segments.front().y;
  for (Segment& s : contour.Segments) {
    if (!(s.w.type <= 1.0)) continue;
    s.w.dy = -s.w.dy;
    s.w.cy = -s.w.cy;
    if (s.w.type == 1.0 || s.w.type == -1.0) s.w.type = -s.w.type;
    const double rx = s.x - x0;
    const double ry = s.y - y0;
    s.x = rx + x0;
    s.y = -ry + y0;
    s.kor = -s.kor;
  }
}

// A stack of start cells owned by one fill, so that fills on different threads never share one.
class FillStack {
 public:
  explicit FillStack(std::size_t initial) noexcept : initial_(initial) {}
  [[nodiscard]] bool Push(std::int32_t x, std::int32_t y) noexcept {
    if (count_ == cells_.size()) {
      if (!cells_.Grow(cells_.size() == 0 ? initial_ : cells_.size() * 2)) return false;
    }
    cells_[count_++] = RasterPoint(x, y);
    return true;
  }
  [[nodiscard]] bool Empty() const noexcept { return count_ == 0; }
  RasterPoint Pop() noexcept { return cells_[--count_]; }

 private:
  RasterBuffer<RasterPoint> cells_;
  std::size_t count_ = 0;
  std::size_t initial_;
};

// Scan-line fill over a grid of rows: pops a start cell, fills its run to the left and to the
// right while the cells match, then pushes one start cell per run of matching cells in the row
// below and the row above the run. The rows view finds runs a word or byte at a time; painting
// makes the painted cells stop matching. Returns false when the stack could not grow (the fill
// is then incomplete).
template <typename Rows, typename OnRun>
bool RunFill(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
             std::size_t initial, Rows& rows, OnRun on_run) noexcept {
  FillStack stack(initial);
  if (!stack.Push(x, y)) return false;
  while (!stack.Empty()) {
    const RasterPoint start = stack.Pop();
    if (!rows.Matches(start.y, start.x)) continue;
    const std::int32_t left = rows.LastNonMatch(start.y, start.x) + 1;
    const std::int32_t right = rows.FirstNonMatch(start.y, start.x, width - 1) - 1;
    rows.Paint(start.y, left, right);
    on_run(start.y, left, right);
    for (const std::int32_t row : {start.y + 1, start.y - 1}) {
      if (row < 0 || row >= height) continue;
      std::int32_t c = left;
      while (c <= right) {
        c = rows.FirstMatch(row, c, right);
        if (c > right) break;
        if (!stack.Push(c, row)) return false;
        c = rows.FirstNonMatch(row, c, right);
      }
    }
  }
  return true;
}

// The free cells of a bitmap as seen by the fill: a cell matches while its bit is clear.
class FreeBitRows {
 public:
  FreeBitRows(std::uint32_t* words, std::int32_t row_words) noexcept
      : words_(words), row_words_(row_words) {}
  [[nodiscard]] bool Matches(std::int32_t y, std::int32_t x) const noexcept {
    return (Row(y)[CellWord(x)] & CellBit(x)) == 0;
  }
  [[nodiscard]] std::int32_t FirstMatch(std::int32_t y, std::int32_t from,
                                        std::int32_t to) const noexcept {
    return FirstSetCell(Row(y), from, to, 0xFFFFFFFFu);
  }
  [[nodiscard]] std::int32_t FirstNonMatch(std::int32_t y, std::int32_t from,
                                           std::int32_t to) const noexcept {
    return FirstSetCell(Row(y), from, to);
  }
  // The last set cell at or left of x, -1 when there is none.
  [[nodiscard]] std::int32_t LastNonMatch(std::int32_t y, std::int32_t x) const noexcept {
    return LastSetCell(Row(y), 0, x);
  }
  void Paint(std::int32_t y, std::int32_t left, std::int32_t right) noexcept {
    std::uint32_t* row = Row(y);
    const std::int32_t first = CellWord(left);
    const std::int32_t last = CellWord(right);
    const std::uint32_t head = 0xFFFFFFFFu >> CellInWord(left);
    const std::uint32_t tail = 0xFFFFFFFFu << (31 - CellInWord(right));
    if (first == last) {
      row[first] |= head & tail;
      return;
    }
    row[first] |= head;
    for (std::int32_t w = first + 1; w < last; ++w) row[w] = 0xFFFFFFFFu;
    row[last] |= tail;
  }

 private:
  [[nodiscard]] std::uint32_t* Row(std::int32_t y) const noexcept {
    return words_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(row_words_);
  }

  std::uint32_t* words_;
  std::int32_t row_words_;
};

// Per byte of the cell map and per value: which of its four cells hold the value (bit 3 is the
// byte's first cell).
struct ValueMasks {
  std::array<std::array<std::uint8_t, 256>, 4> cells{};
  constexpr ValueMasks() {
    for (unsigned v = 0; v < 4; ++v) {
      for (unsigned b = 0; b < 256; ++b) {
        unsigned m = 0;
        for (unsigned k = 0; k < 4; ++k) {
          if (((b >> (6 - 2 * k)) & 3u) == v) m |= 8u >> k;
        }
        cells[v][b] = static_cast<std::uint8_t>(m);
      }
    }
  }
};
constexpr ValueMasks kValueMasks;

// The cells of one value in the 2-bit cell map as seen by the fill; painting writes another.
class ValueCellRows {
 public:
  ValueCellRows(std::uint8_t* bytes, std::int32_t row_bytes, std::uint8_t from,
                std::uint8_t to) noexcept
      : bytes_(bytes), row_bytes_(row_bytes), from_(from), to_(to) {}
  [[nodiscard]] bool Matches(std::int32_t y, std::int32_t x) const noexcept {
    return ((Row(y)[x >> 2] >> (6 - 2 * (x & 3))) & 3u) == from_;
  }
  [[nodiscard]] std::int32_t FirstMatch(std::int32_t y, std::int32_t from,
                                        std::int32_t to) const noexcept {
    return First(y, from, to, 0u);
  }
  [[nodiscard]] std::int32_t FirstNonMatch(std::int32_t y, std::int32_t from,
                                           std::int32_t to) const noexcept {
    return First(y, from, to, 0xFu);
  }
  [[nodiscard]] std::int32_t LastNonMatch(std::int32_t y, std::int32_t x) const noexcept {
    const std::uint8_t* row = Row(y);
    std::int32_t b = x >> 2;
    unsigned cells = (~kValueMasks.cells[from_][row[b]] & 0xFu) & (0xFu << (3 - (x & 3)));
    for (;;) {
      if (cells != 0) return (b << 2) + 3 - std::countr_zero(cells);
      if (--b < 0) return -1;
      cells = ~kValueMasks.cells[from_][row[b]] & 0xFu;
    }
  }
  void Paint(std::int32_t y, std::int32_t left, std::int32_t right) noexcept {
    std::uint8_t* row = Row(y);
    const auto full = static_cast<std::uint8_t>(to_ * 0x55u);
    std::int32_t c = left;
    while (c <= right) {
      if ((c & 3) == 0 && c + 3 <= right) {
        row[c >> 2] = full;
        c += 4;
        continue;
      }
      const unsigned shift = 6u - 2u * static_cast<unsigned>(c & 3);
      std::uint8_t& byte = row[c >> 2];
      byte = static_cast<std::uint8_t>((byte & ~(3u << shift)) | (unsigned{to_} << shift));
      ++c;
    }
  }

 private:
  [[nodiscard]] std::uint8_t* Row(std::int32_t y) const noexcept {
    return bytes_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(row_bytes_);
  }
  // First cell in [from, to] that holds the value (flip 0) or does not (flip 0xF).
  [[nodiscard]] std::int32_t First(std::int32_t y, std::int32_t from, std::int32_t to,
                                   unsigned flip) const noexcept {
    if (from > to) return to + 1;
    const std::uint8_t* row = Row(y);
    std::int32_t b = from >> 2;
    unsigned cells = (kValueMasks.cells[from_][row[b]] ^ flip) & (0xFu >> (from & 3));
    const std::int32_t last = to >> 2;
    for (;;) {
      if (cells != 0) {
        const std::int32_t c = (b << 2) + std::countl_zero(cells) - 28;
        return c <= to ? c : to + 1;
      }
      if (++b > last) return to + 1;
      cells = kValueMasks.cells[from_][row[b]] ^ flip;
    }
  }

  std::uint8_t* bytes_;
  std::int32_t row_bytes_;
  std::uint8_t from_;
  std::uint8_t to_;
};

// Byte tables of the cell map: a byte's four cells in the bitmap (set unless free), and whether
// a byte holds a cell of value 1.
struct MapTables {
  std::array<std::uint8_t, 256> occupied_nibble{};
  std::array<bool, 256> has_material{};
  constexpr MapTables() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned nibble = 0;
      bool material = false;
      for (unsigned k = 0; k < 4; ++k) {
        const unsigned v = (b >> (6 - 2 * k)) & 3u;
        if (v != kCellFree) nibble |= 8u >> k;
        if (v == kCellMaterial) material = true;
      }
      occupied_nibble[b] = static_cast<std::uint8_t>(nibble);
      has_material[b] = material;
    }
  }
};
constexpr MapTables kMapTables;

}  // namespace

// ---- Rasterising ----

namespace {

// The drawing's contour as rasterising takes it: flipped top to bottom and moved to the origin,
// with its bounds. False when it has no usable bounds.
bool ContourAtOrigin(const VykresSet& set, VykresSet::ConstIterator drawing,
                     SegmentContour& contour) {
  if (drawing == set.Drawings.end()) return false;
  set.DecodeToSegments(drawing, drawing, contour, false);
  FlipTopToBottom(contour);
  contour.ComputeBounds();
  if (!(contour.xmin <= contour.xmax) || !(contour.ymin <= contour.ymax)) return false;
  contour.Translate(-contour.xmin, -contour.ymin);
  return true;
}

}  // namespace

bool NewNest::Rasterise(double spacing, const VykresSet& set, VykresSet::ConstIterator drawing,
                        std::int32_t kind, std::int32_t commit, std::int32_t count) {
  Reset();
  short_of_memory_ = false;
  SegmentContour contour;
  if (!ContourAtOrigin(set, drawing, contour)) return false;
  return RasteriseContour(spacing, contour,
                          {.kind = kind,
                           .commit = commit,
                           .count = count,
                           .symmetry = drawing->Header.Plus,
                           .second_count = drawing->Header.SecondCount});
}

bool NewNest::RasteriseForStamp(double spacing, const VykresSet& set,
                                VykresSet::ConstIterator drawing, std::int32_t commit,
                                std::int32_t count) {
  plane_zero_only_ = true;
  const bool ok = Rasterise(spacing, set, drawing, kPartRasterKind, commit, count);
  plane_zero_only_ = false;
  return ok;
}

const NewNest* StampRasterCache::Get(double spacing, const VykresSet& set,
                                     VykresSet::ConstIterator drawing, std::int32_t commit) {
  short_of_memory_ = false;
  SegmentContour contour;
  if (!ContourAtOrigin(set, drawing, contour)) return nullptr;
  // What RasteriseContour reads of the contour, as it reads it.
  const double scale = RasterCellsPerUnit(spacing);
  const double w = contour.xmax - contour.xmin;
  const double h = contour.ymax - contour.ymin;
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  auto cell = [scale](double v) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(RoundToInt(v * scale)));
  };
  std::vector<std::uint64_t> key;
  key.reserve(8 + 5 * contour.Segments.size());
  key.push_back(bits(scale));
  key.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(commit)));
  key.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(drawing->Header.Plus)) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(drawing->Header.SecondCount))
                    << 32);
  key.push_back(bits(std::ceil(w * scale)));
  key.push_back(bits(std::trunc(h * scale)));
  key.push_back(
      (w >= 0.0 ? 1u : 0u) | (h >= 0.0 ? 2u : 0u) | (w * scale < kMaxRasterSideCells ? 4u : 0u) |
      (h * scale < kMaxRasterSideCells ? 8u : 0u) | (contour.IsAxisRectangle() ? 16u : 0u));
  key.push_back(contour.Segments.size());
  for (const Segment& s : contour.Segments) {
    key.push_back(bits(s.w.type));
    if (s.w.type == 0.0) {
      key.push_back(cell(s.x) | cell(s.y) << 32);
      key.push_back(cell(s.x + s.w.dx) | cell(s.y + s.w.dy) << 32);
    } else if (s.IsArc()) {
      for (const double v : {s.x, s.y, s.w.dx, s.w.dy, s.w.cx, s.w.cy}) key.push_back(bits(v));
    }
  }
  for (Entry& e : entries_) {
    if (e.key == key) {
      ++hits_;
      return &e.raster;
    }
  }
  if (capacity_ == 0) return nullptr;
  NewNest raster;
  raster.plane_zero_only_ = true;
  const bool ok = raster.RasteriseContour(spacing, contour,
                                          {.kind = kPartRasterKind,
                                           .commit = commit,
                                           .count = 1,
                                           .symmetry = drawing->Header.Plus,
                                           .second_count = drawing->Header.SecondCount});
  raster.plane_zero_only_ = false;
  if (!ok || raster.Empty()) {
    short_of_memory_ = raster.RanShortOfMemory();
    return nullptr;
  }
  const std::size_t bytes = raster.BitplaneBytes();
  while (!entries_.empty() && (entries_.size() >= capacity_ || bytes_ + bytes > byte_limit_)) {
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
  }
  entries_.push_back({std::move(key), std::move(raster), bytes});
  bytes_ += bytes;
  return &entries_.back().raster;
}

bool SheetRasterCache::Rasterise(NewNest& raster, double spacing, const VykresSet& set,
                                 VykresSet::ConstIterator drawing, std::int32_t& free_cells) {
  raster.Reset();
  SegmentContour contour;
  if (!ContourAtOrigin(set, drawing, contour)) return false;
  // Rasterising a sheet reads the spacing, the bounds and the segment records, nothing else.
  const std::uint64_t spacing_bits = std::bit_cast<std::uint64_t>(spacing);
  const std::array<std::uint64_t, 4> bounds_bits = {
      std::bit_cast<std::uint64_t>(contour.xmin), std::bit_cast<std::uint64_t>(contour.ymin),
      std::bit_cast<std::uint64_t>(contour.xmax), std::bit_cast<std::uint64_t>(contour.ymax)};
  const std::size_t segment_bytes = contour.Segments.size() * sizeof(Segment);
  const auto* segments = reinterpret_cast<const unsigned char*>(contour.Segments.data());
  if (held_ && spacing_bits == spacing_bits_ && bounds_bits == bounds_bits_ &&
      segment_bytes == segments_.size() &&
      (segment_bytes == 0 || std::memcmp(segments, segments_.data(), segment_bytes) == 0)) {
    if (raster.CopyFrom(raster_) && (scratch_a_ == 0 || raster.ScratchA.Allocate(scratch_a_)) &&
        (scratch_b_ == 0 || raster.ScratchB.Allocate(scratch_b_))) {
      free_cells = free_cells_;
      return true;
    }
    raster.Reset();
  }
  held_ = false;
  raster_.Reset();
  if (!raster.RasteriseContour(spacing, contour,
                               {.kind = kSheetRasterKind,
                                .commit = 0,
                                .count = 1,
                                .symmetry = drawing->Header.Plus,
                                .second_count = drawing->Header.SecondCount})) {
    return false;
  }
  std::int32_t occupied = 0;
  free_cells = 0;
  raster.CountBitmapCells(occupied, free_cells);
  // A raster that cannot be kept is only rasterised again next time.
  if (raster_.CopyFrom(raster)) {
    raster_.ScratchA.Reset();
    raster_.ScratchB.Reset();
    scratch_a_ = raster.ScratchA.size();
    scratch_b_ = raster.ScratchB.size();
    spacing_bits_ = spacing_bits;
    bounds_bits_ = bounds_bits;
    segments_.assign(segments, segments + segment_bytes);
    free_cells_ = free_cells;
    held_ = true;
  }
  return true;
}

bool NewNest::Rasterise(double spacing, const Vykres& drawing, std::int32_t kind,
                        std::int32_t commit, std::int32_t count) {
  VykresSet set;
  set.Drawings.push_back(drawing);
  return Rasterise(spacing, set, set.Drawings.begin(), kind, commit, count);
}

bool NewNest::RasteriseContour(double spacing, const SegmentContour& contour,
                               const ContourRaster& what) {
  const std::int32_t kind = what.kind;
  const std::int32_t commit = what.commit;
  Reset();
  short_of_memory_ = false;
  const bool sheet = kind == kSheetRasterKind;
  if (!sheet && kind != kPartRasterKind) return false;
  if (!SizeRaster(spacing, contour, kind)) {
    Reset();
    return false;
  }
  DrawEdges(contour, kCellMaterial);
  if (sheet) {
    ClassifySheetCells(contour);
  } else {
    ClassifyPartCells(contour, commit);
    if (commit == 1) {
      Solid = 0;
    } else {
      Solid = 1;
      SetPartArea(what.count, what.symmetry, what.second_count);
    }
  }
  CellMap.Reset();
  if (build_failed_) {
    Reset();
    return false;
  }
  return true;
}

bool NewNest::SizeRaster(double spacing, const SegmentContour& contour,
                         std::int32_t kind) noexcept {
  const bool sheet = kind == kSheetRasterKind;
  if (!(spacing > 0.0) || !std::isfinite(spacing)) return false;
  Scale = RasterCellsPerUnit(spacing);
  const double w = contour.xmax - contour.xmin;
  const double h = contour.ymax - contour.ymin;
  if (!std::isfinite(Scale) || !(Scale > 0.0) || !(w >= 0.0) || !(h >= 0.0) ||
      !(w * Scale < kMaxRasterSideCells) || !(h * Scale < kMaxRasterSideCells)) {
    return false;
  }

  std::int64_t bxhh = 0;
  std::int64_t bx = 0;
  std::int64_t by = 0;
  if (sheet) {
    bxhh = static_cast<std::int64_t>(std::ceil(w * Scale)) + 1;
    bx = (bxhh / 32 + 1) * 32;
    by = static_cast<std::int64_t>(std::trunc(h * Scale)) + RasterBorderCells + 3;
  } else {
    bxhh = static_cast<std::int64_t>(std::ceil(w * Scale)) + 2 * (RasterBorderCells + 1);
    bx = (bxhh / 32 + 2) * 32;
    by = static_cast<std::int64_t>(std::trunc(h * Scale)) + 8;
  }
  if (bx * by > kMaxRasterCells) return false;
  BXHH = static_cast<std::int32_t>(bxhh);
  BX = static_cast<std::int32_t>(bx);
  BY = static_cast<std::int32_t>(by);
  BX32 = BX / 32;
  Kind = kind;
  const auto cells = static_cast<std::size_t>(bx * by);
  bool ok = CellMap.Allocate(cells / 4);
  if (sheet) {
    BitmapBytes = static_cast<std::int32_t>(cells / 8);
    BitmapWords = static_cast<std::int32_t>(cells / 32);
    ok = ok && Bitmap.Allocate(cells / 32) && ScratchA.Allocate(cells / 32) &&
         ScratchB.Allocate(cells / 32);
    IsAxisRectangle = contour.IsAxisRectangle() ? 1 : 0;
  } else {
    if (plane_zero_only_) {
      ok = ok && Planes[0].Allocate(cells / 32);
    } else {
      for (auto& plane : Planes) ok = ok && plane.Allocate(cells / 32);
    }
  }
  if (!ok) short_of_memory_ = true;
  return ok;
}

void NewNest::FloodOutsideFromBorder() noexcept {
  for (std::int32_t y = 0; y < BY; ++y) {
    if (GetCellChecked(0, y) == kCellUnclassified) FloodFillCells(0, y, 0, kCellFree);
    if (GetCellChecked(BX - 1, y) == kCellUnclassified) {
      FloodFillCells(BX - 1, y, 0, kCellFree);
    }
  }
  for (std::int32_t x = 0; x < BX; ++x) {
    if (GetCellChecked(x, 0) == kCellUnclassified) FloodFillCells(x, 0, 0, kCellFree);
    if (GetCellChecked(x, BY - 1) == kCellUnclassified) {
      FloodFillCells(x, BY - 1, 0, kCellFree);
    }
  }
}

void NewNest::ClassifySheetCells(const SegmentContour& contour) noexcept {
  ComputeCellBounds();
  // Outside: flooded from every unclassified cell of the map's border.
  FloodOutsideFromBorder();
  FillContourInterior(contour, 0, 0);
  KeepMaterialOnThePlate(contour);
  // The usable sheet area becomes free; outside and holes become unclassified.
  ReplaceCellValue(kCellFree, kCellUnclassified);
  ReplaceCellValue(kCellMaterial, kCellFree);
  // The outline grows two cells into the sheet area: once over 8 neighbours, once over 4.
  DrawEdges(contour, kCellMaterial);
  Dilate(8);
  for (std::int32_t i = 2; i < RasterBorderCells; ++i) {
    ReplaceCellValue(kCellMark, kCellMaterial);
    Dilate(4);
  }
  XMin = 0;
  YMin = 0;
  XMax += RasterBorderCells;
  YMax += RasterBorderCells;
  BuildBitplanes(kSheetRasterKind);
  Solid = 1;
}

// The interior fill starts material at the cells right of the outline and of every edge the
// outside reaches, and stops at the next edge. A hole that shares cells with the outline (one
// that touches the sheet's edge from inside, most often its left side, or crosses it) has no
// edge of its own between those cells and its inside, and the fill takes the hole for material;
// one that crosses the outline can also leave the pocket between the two, off the plate, for
// material. The plate is what lies inside the outline (the last contour) and inside no other
// contour (every contour before the outline is a hole, as the sheet's net area counts it): each
// is classified on its own in a map of its own, and the material that lies off the plate is
// taken back to unclassified, so it ends as occupied. A sheet whose holes keep clear of its
// outline is left as the fill made it.
void NewNest::KeepMaterialOnThePlate(const SegmentContour& contour) noexcept {
  if (CellMap.empty()) return;
  const auto& segments = contour.Segments;
  // The outline as the interior fill finds it; the contours before it are holes.
  std::size_t outline_end = segments.size();
  if (outline_end > 0 && segments[outline_end - 1].IsSeparator()) --outline_end;
  std::size_t outline_begin = outline_end;
  while (outline_begin > 0 && !segments[outline_begin - 1].IsSeparator()) --outline_begin;
  const bool has_hole =
      std::any_of(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(outline_begin),
                  [](const Segment& s) { return s.IsLineOrArc(); });
  if (!has_hole) return;

  RasterBuffer<std::uint8_t> sheet_map;
  if (!sheet_map.Allocate(CellMap.size())) {
    build_failed_ = true;
    short_of_memory_ = true;
    return;
  }
  // The map of one contour at a time is the raster's own while the sheet's waits aside, so that
  // each contour is drawn and flooded exactly as the sheet's edges were.
  std::swap(CellMap, sheet_map);
  const std::size_t row_bytes = static_cast<std::size_t>(BX) / 4;
  auto unclassify = [&](std::size_t byte, unsigned cells) {
    // cells: bit 3 for the byte's first cell.
    std::uint8_t keep = 0xFF;
    for (unsigned k = 0; k < 4; ++k) {
      if ((cells & (8u >> k)) != 0) keep = static_cast<std::uint8_t>(keep & ~(3u << (6 - 2 * k)));
    }
    sheet_map[byte] = static_cast<std::uint8_t>(sheet_map[byte] & keep);
  };

  // Off the outline: what the outside reaches with the outline alone drawn.
  DrawEdgeRange(contour, outline_begin, outline_end, kCellMaterial);
  FloodOutsideFromBorder();
  for (std::size_t i = 0; i < CellMap.size(); ++i) {
    const unsigned outside = kValueMasks.cells[kCellFree][CellMap[i]];
    if (outside != 0) unclassify(i, outside);
  }
  CellMap.Fill(0);

  // Inside each hole: what the outside of its box does not reach with the hole alone drawn.
  // The box holds every cell the hole's edges are drawn on, with two cells to spare; the cells
  // around it are made edges so that the fill stays within it.
  constexpr std::int32_t kSpare = 2;
  std::size_t begin = 0;
  while (begin < outline_begin) {
    std::size_t end = begin;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = -1.0;
    double y1 = -1.0;
    for (; end < outline_begin && !segments[end].IsSeparator(); ++end) {
      const Segment& s = segments[end];
      if (!s.IsLineOrArc()) continue;
      double ax = 0.0;
      double ay = 0.0;
      double bx = 0.0;
      double by = 0.0;
      (void)s.w.Bounds(s.x, s.y, ax, ay, bx, by);
      if (x1 < x0) {
        x0 = ax;
        y0 = ay;
        x1 = bx;
        y1 = by;
      } else {
        x0 = std::min(x0, ax);
        y0 = std::min(y0, ay);
        x1 = std::max(x1, bx);
        y1 = std::max(y1, by);
      }
    }
    if (x0 <= x1 && y0 <= y1 && std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) &&
        std::isfinite(y1)) {
      const auto cell = [this](double v) {
        return static_cast<std::int64_t>(std::floor(v * Scale));
      };
      const std::int32_t cx0 =
          static_cast<std::int32_t>(std::max<std::int64_t>(cell(x0) - kSpare, 0));
      const std::int32_t cy0 =
          static_cast<std::int32_t>(std::max<std::int64_t>(cell(y0) - kSpare, 0));
      const std::int32_t cx1 =
          static_cast<std::int32_t>(std::min<std::int64_t>(cell(x1) + 1 + kSpare, BX - 1));
      const std::int32_t cy1 =
          static_cast<std::int32_t>(std::min<std::int64_t>(cell(y1) + 1 + kSpare, BY - 1));
      if (cx0 <= cx1 && cy0 <= cy1) {
        DrawEdgeRange(contour, begin, end, kCellMaterial);
        for (std::int32_t x = cx0 - 1; x <= cx1 + 1; ++x) {
          for (const std::int32_t y : {cy0 - 1, cy1 + 1}) {
            if (InRaster(x, y)) SetMapCell(x, y, kCellMaterial);
          }
        }
        for (std::int32_t y = cy0; y <= cy1; ++y) {
          for (const std::int32_t x : {cx0 - 1, cx1 + 1}) {
            if (InRaster(x, y)) SetMapCell(x, y, kCellMaterial);
          }
        }
        for (std::int32_t x = cx0; x <= cx1; ++x) {
          for (const std::int32_t y : {cy0, cy1}) {
            if (MapCell(x, y) == kCellUnclassified) FloodFillCells(x, y, 0, kCellFree);
          }
        }
        for (std::int32_t y = cy0; y <= cy1; ++y) {
          for (const std::int32_t x : {cx0, cx1}) {
            if (MapCell(x, y) == kCellUnclassified) FloodFillCells(x, y, 0, kCellFree);
          }
        }
        for (std::int32_t y = cy0; y <= cy1; ++y) {
          for (std::int32_t x = cx0; x <= cx1; ++x) {
            if (MapCell(x, y) != kCellUnclassified) continue;
            const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(BX) +
                                      static_cast<std::size_t>(x);
            unclassify(index >> 2, 8u >> (index & 3u));
          }
        }
        // Back to an empty map for the next hole: its box and the frame around it.
        const std::int32_t fx0 = std::max(cx0 - 1, 0);
        const std::int32_t fx1 = std::min(cx1 + 1, BX - 1);
        for (std::int32_t y = std::max(cy0 - 1, 0); y <= std::min(cy1 + 1, BY - 1); ++y) {
          std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
          const auto first = static_cast<std::size_t>(fx0 / 4);
          const auto last = static_cast<std::size_t>(fx1 / 4);
          std::memset(row + first, 0, last - first + 1);
        }
      }
    }
    begin = end + 1;
  }
  std::swap(CellMap, sheet_map);
}

void NewNest::ClassifyPartCells(const SegmentContour& contour, std::int32_t commit) {
  ComputeCellBounds();
  // The shift actually applied, so that the interior pass draws where the edges now are.
  const std::int32_t shift_x = std::max(0, RasterBorderCells - XMin);
  const std::int32_t shift_y = std::max(0, RasterBorderCells - YMin);
  ShiftCellMap(shift_x, shift_y);
  IsAxisRectangle = contour.IsAxisRectangle() ? 1 : 0;
  FloodFillCells(BX - 1, BY - 1, 0, kCellFree);
  // A committed raster keeps the holes free; the search raster counts them occupied.
  if (commit == 1) {
    FillContourInterior(contour, shift_x, shift_y);
    ReplaceCellValue(kCellUnclassified, kCellFree);
  }
  // The footprint grows by the border: octagonally, or square for an axis-parallel rectangle.
  Dilate(8);
  for (std::int32_t i = 1; i < RasterBorderCells; ++i) {
    ReplaceCellValue(kCellMark, kCellMaterial);
    Dilate(IsAxisRectangle ? 8 : 4);
  }
  XMin = 0;
  YMin = 0;
  XMax += RasterBorderCells;
  YMax += RasterBorderCells;
  BuildBitplanes(kPartRasterKind);
}

void NewNest::SetPartArea(std::int32_t count, std::int32_t symmetry,
                          std::int32_t second_count) noexcept {
  std::int64_t area = 0;
  if (symmetry == kSymmetryCircle && count > 1) {
    std::int32_t set_cells = 0;
    std::int32_t clear_cells = 0;
    CountPlaneCells(set_cells, clear_cells, 0);
    area = set_cells;
  } else {
    area = std::int64_t{count} * second_count;
  }
  Area = static_cast<std::int32_t>(std::clamp<std::int64_t>(area, INT32_MIN, INT32_MAX));
}

// Draws every line and arc of the contour into the cell map; arcs shorter than three cells as
// their chords.
void NewNest::DrawEdges(const SegmentContour& contour, std::uint8_t value) noexcept {
  DrawEdgeRange(contour, 0, contour.Segments.size(), value);
}

void NewNest::DrawEdgeRange(const SegmentContour& contour, std::size_t begin, std::size_t end,
                            std::uint8_t value) noexcept {
  for (std::size_t i = begin; i < end; ++i) {
    const Segment& s = contour.Segments[i];
    if (s.w.type != 0.0 && s.w.type != 1.0 && s.w.type != -1.0) continue;
    ElementDelta delta = s.w;
    if (s.IsArc()) {
      const double radius = std::sqrt(delta.cx * delta.cx + delta.cy * delta.cy);
      if (!(ArcSweepAngle(delta) * radius * Scale < kShortestDrawnArcCells)) {
        DrawArc(s.x, s.y, delta, value);
        continue;
      }
    }
    DrawLine(RoundToInt(s.x * Scale), RoundToInt(s.y * Scale), RoundToInt((s.x + delta.dx) * Scale),
             RoundToInt((s.y + delta.dy) * Scale), value);
  }
}

void NewNest::FillContourInterior(const SegmentContour& contour, std::int32_t shift_x,
                                  std::int32_t shift_y) noexcept {
  if (CellMap.empty()) return;
  const auto& segments = contour.Segments;
  // The last contour: back from the record before the final separator (or from the last record
  // when the contour list does not end with one) to the previous separator.
  std::size_t end = segments.size();
  if (end > 0 && segments[end - 1].IsSeparator()) --end;
  std::size_t begin = end;
  while (begin > 0 && !segments[begin - 1].IsSeparator()) --begin;
  const double offset_x = shift_x / Scale;
  const double offset_y = shift_y / Scale;
  for (std::size_t i = begin; i < end; ++i) {
    const Segment& s = segments[i];
    if (s.w.type != 0.0 && s.w.type != 1.0 && s.w.type != -1.0) continue;
    if (s.IsArc()) {
      const double radius = std::sqrt(s.w.cx * s.w.cx + s.w.cy * s.w.cy);
      if (radius * Scale >= kShortestDrawnArcCells) {
        DrawArc(s.x + offset_x, s.y + offset_y, s.w, kCellMark);
        continue;
      }
    }
    DrawLine(RoundToInt(s.x * Scale) + shift_x, RoundToInt(s.y * Scale) + shift_y,
             RoundToInt((s.x + s.w.dx) * Scale) + shift_x,
             RoundToInt((s.y + s.w.dy) * Scale) + shift_y, kCellMark);
  }
  // Every edge reachable from the outside belongs to an outer contour. Then the inside of
  // every outer contour is material up to the next edge; holes stay 0. Each fill covers a
  // whole connected piece, so the order in which the starts are met does not matter.
  FloodRightOf(kCellFree, kCellMaterial, kCellMark);
  FloodRightOf(kCellMark, kCellUnclassified, kCellMaterial);
  ReplaceCellValue(kCellMark, kCellMaterial);
}

// Starts a fill from -> to at every cell of value from whose left neighbour has value left.
void NewNest::FloodRightOf(std::uint8_t left, std::uint8_t from, std::uint8_t to) noexcept {
  const std::size_t row_bytes = static_cast<std::size_t>(BX) / 4;
  for (std::int32_t y = 0; y < BY; ++y) {
    const std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t b = 0; b < row_bytes; ++b) {
      unsigned cells = kValueMasks.cells[left][row[b]];
      while (cells != 0) {
        const int k = std::countl_zero(cells) - 28;
        cells &= ~(8u >> k);
        const auto x = static_cast<std::int32_t>(4 * b) + k;
        if (GetCellChecked(x + 1, y) == from) FloodFillCells(x + 1, y, from, to);
      }
    }
  }
}

// ---- Drawing into the cell map ----

void NewNest::DrawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::uint8_t value) noexcept {
  DrawValue = value;
  CursorX = x0;
  CursorY = y0;
  SetCursorCell();
  // A line whose ends leave the map cannot belong to the drawing the map was made for.
  if (!InRaster(x0, y0) || !InRaster(x1, y1)) return;
  const std::int32_t n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  if (n == 0) return;
  const double step_x = static_cast<double>(x1 - x0) / n;
  const double step_y = static_cast<double>(y1 - y0) / n;
  double x = x0;
  double y = y0;
  for (std::int32_t i = 0; i < n; ++i) {
    x += step_x;
    y += step_y;
    CursorX = RoundToInt(x);
    CursorY = RoundToInt(y);
    SetCursorCell();
  }
}

void NewNest::DrawArc(double x, double y, const ElementDelta& arc, std::uint8_t value) noexcept {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(arc.dx) || !std::isfinite(arc.dy) ||
      !std::isfinite(arc.cx) || !std::isfinite(arc.cy)) {
    return;
  }
  const double radius = std::sqrt(arc.cx * arc.cx + arc.cy * arc.cy);
  const std::int32_t start_x = RoundToInt(x * Scale);
  const std::int32_t start_y = RoundToInt(y * Scale);
  const std::int32_t end_x = RoundToInt((x + arc.dx) * Scale);
  const std::int32_t end_y = RoundToInt((y + arc.dy) * Scale);
  SetCell(start_x, start_y, value);
  SetCell(end_x, end_y, value);
  DrawValue = value;
  CursorX = end_x;
  CursorY = end_y;
  if (Scale * radius < 0.5) return;
  if (!InRaster(start_x, start_y) || !InRaster(end_x, end_y)) return;

  const double step = std::asin(0.5 / Scale / radius) * arc.type;
  ElementDelta sweep_of = arc;
  const std::int32_t n = RoundToInt(ArcSweepAngle(sweep_of) * arc.type / step);
  // An arc that lies on the map is at most about twice its length in steps; more steps mean an
  // arc whose end is not on its circle.
  if (n > 8 * (std::int64_t{BX} + BY) + 64) return;
  const double cosine = platform::Cos(step);
  const double sine = platform::Sin(step);
  const double centre_x = x + arc.cx;
  const double centre_y = y + arc.cy;
  double vx = -arc.cx;
  double vy = -arc.cy;

  auto set = [this](std::int64_t cx, std::int64_t cy) {
    SetCell(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), DrawValue);
  };
  auto far_apart = [](std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    return std::abs(ax - bx) > 1 || std::abs(ay - by) > 1;
  };
  std::int32_t last_x = start_x;
  std::int32_t last_y = start_y;
  std::int32_t candidate_x = start_x;
  std::int32_t candidate_y = start_y;
  double candidate_error = 1e30;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double rx = vx * cosine - vy * sine;
    const double ry = vx * sine + vy * cosine;
    vx = rx;
    vy = ry;
    const std::int32_t g = RoundToInt((centre_x + vx) * Scale);
    const std::int32_t h = RoundToInt((centre_y + vy) * Scale);
    if (far_apart(g, h, last_x, last_y) || i == n) {
      if (far_apart(candidate_x, candidate_y, last_x, last_y)) {
        set((std::int64_t{last_x} + candidate_x) / 2, (std::int64_t{last_y} + candidate_y) / 2);
      }
      set(candidate_x, candidate_y);
      last_x = candidate_x;
      last_y = candidate_y;
      candidate_error = 1e30;
    }
    if (g != last_x || h != last_y) {
      const double ex = g / Scale - centre_x;
      const double ey = h / Scale - centre_y;
      const double error = std::fabs(std::sqrt(ex * ex + ey * ey) - radius);
      if (error < candidate_error) {
        candidate_x = g;
        candidate_y = h;
        candidate_error = error;
      }
    }
  }
  if (far_apart(last_x, last_y, end_x, end_y)) {
    set((std::int64_t{last_x} + end_x) / 2, (std::int64_t{last_y} + end_y) / 2);
  }
}

// ---- Cell map operations ----

namespace {

// The low bit of each of a byte's four cells, for the cells of a nibble (bit 3 is the first
// cell): ORed into a byte, it turns those cells from free (2) into marked (3).
constexpr std::array<std::uint8_t, 16> kMarkBitsOfNibble = [] {
  std::array<std::uint8_t, 16> t{};
  for (unsigned n = 0; n < 16; ++n) {
    unsigned b = 0;
    for (unsigned k = 0; k < 4; ++k) {
      if ((n & (8u >> k)) != 0) b |= 1u << (6 - 2 * k);
    }
    t[n] = static_cast<std::uint8_t>(b);
  }
  return t;
}();

}  // namespace

// A row at a time, on one bit a cell: the material cells of the row and the rows above and
// below it, shifted by one cell, give the free cells that grow. A new cell is marked 3, never
// 1, and only free cells change, so the result does not depend on the order of the cells.
void NewNest::Dilate(int neighbours) noexcept {
  DrawValue = kCellMark;
  if (CellMap.empty()) return;
  const bool diagonals = neighbours != 4;
  const auto ry = static_cast<std::int32_t>(
      std::min<std::int64_t>(BY, std::int64_t{YMax} + RasterBorderCells + 2));
  const auto rx = static_cast<std::int32_t>(
      std::min<std::int64_t>(BX, std::int64_t{XMax} + RasterBorderCells + 2));
  if (ry <= 0 || rx <= 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(BX) / 4;
  // A material cell grows when its byte's first cell lies left of column rx; a free cell grows
  // up to column rx itself.
  const std::int64_t source_end = std::min<std::int64_t>(4 * static_cast<std::int64_t>(row_bytes),
                                                         (std::int64_t{rx} + 3) / 4 * 4);
  const std::int64_t target_last = std::min<std::int64_t>(rx, BX - 1);
  const std::size_t target_words = static_cast<std::size_t>(target_last / 32 + 1);
  // One source word beyond the targets: its first cell is the right neighbour of the last one.
  const std::size_t words = target_words + 1;
  RasterBuffer<std::uint32_t> masks;
  if (!masks.Allocate(3 * words)) {
    build_failed_ = true;
    short_of_memory_ = true;
    return;
  }
  std::uint32_t* above = masks.data();
  std::uint32_t* here = above + words;
  std::uint32_t* below = here + words;
  // The material cells of row y (columns below source_end), zero outside the map.
  auto material_of = [&](std::int32_t y, std::uint32_t* out) {
    for (std::size_t w = 0; w < words; ++w) out[w] = 0;
    if (y < 0 || y >= ry) return;
    const std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t w = 0; w < words; ++w) {
      if (8 * w + 8 <= row_bytes) {
        // Eight bytes without a cell of value 1 (low bit set, high bit clear) hold no material.
        std::uint64_t eight = 0;
        std::memcpy(&eight, row + 8 * w, sizeof eight);
        if ((eight & ~(eight >> 1) & 0x5555555555555555u) == 0) continue;
      }
      std::uint32_t m = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        const std::size_t byte = 8 * w + b;
        const unsigned cells = 4 * byte < static_cast<std::size_t>(source_end)
                                   ? kValueMasks.cells[kCellMaterial][row[byte]]
                                   : 0u;
        m = (m << 4) | cells;
      }
      out[w] = m;
    }
  };
  material_of(-1, above);
  material_of(0, here);
  for (std::int32_t y = 0; y < ry; ++y) {
    material_of(y + 1, below);
    std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t w = 0; w < target_words; ++w) {
      const std::uint32_t left_of = w > 0 ? here[w - 1] << 31 : 0u;
      const std::uint32_t right_of = here[w + 1] >> 31;
      std::uint32_t grow = (here[w] >> 1) | left_of | (here[w] << 1) | right_of;
      const std::uint32_t vertical = above[w] | below[w];
      grow |= vertical;
      if (diagonals) {
        const std::uint32_t before = w > 0 ? (above[w - 1] | below[w - 1]) << 31 : 0u;
        const std::uint32_t after = (above[w + 1] | below[w + 1]) >> 31;
        grow |= (vertical >> 1) | before | (vertical << 1) | after;
      }
      if (grow == 0) continue;
      if (32 * w + 31 > static_cast<std::size_t>(target_last)) {
        grow &= ~(0xFFFFFFFFu >> ((target_last & 31) + 1));
      }
      for (std::size_t b = 0; b < 8 && grow != 0; ++b) {
        const std::size_t byte = 8 * w + b;
        if (byte >= row_bytes) break;
        const unsigned cells = (grow >> (28 - 4 * b)) & 0xFu;
        if (cells == 0) continue;
        const unsigned grown = cells & kValueMasks.cells[kCellFree][row[byte]];
        row[byte] = static_cast<std::uint8_t>(row[byte] | kMarkBitsOfNibble[grown]);
      }
    }
    std::swap(above, here);
    std::swap(here, below);
  }
}

void NewNest::ReplaceCellValue(std::uint8_t from, std::uint8_t to) noexcept {
  if (CellMap.empty()) return;
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned out = b;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned shift = 6 - 2 * k;
      if (((b >> shift) & 3u) == (from & 3u)) {
        out = (out & ~(3u << shift)) | ((to & 3u) << shift);
      }
    }
    table[b] = static_cast<std::uint8_t>(out);
  }
  std::uint8_t* bytes = CellMap.data();
  for (std::size_t i = 0; i < CellMap.size(); ++i) bytes[i] = table[bytes[i]];
}

void NewNest::ComputeCellBounds() noexcept {
  XMin = BX;
  XMax = -1;
  YMin = BY;
  YMax = -1;
  if (CellMap.empty()) return;
  const std::int32_t right_limit = std::min(BXHH, BX - 1);
  const std::size_t row_bytes = static_cast<std::size_t>(BX) / 4;
  for (std::int32_t y = 0; y < BY; ++y) {
    const std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
    std::size_t first = 0;
    while (first < row_bytes && row[first] == 0) ++first;
    if (first == row_bytes) continue;
    YMin = std::min(YMin, y);
    YMax = y;
    for (std::int32_t x = static_cast<std::int32_t>(4 * first); x < BX; ++x) {
      if (MapCell(x, y) != 0) {
        XMin = std::min(XMin, x);
        break;
      }
    }
    for (std::int32_t x = right_limit; x > XMax; --x) {
      if (MapCell(x, y) != 0) {
        XMax = x;
        break;
      }
    }
  }
}

void NewNest::ShiftCellMap(std::int32_t dx, std::int32_t dy) {
  if (CellMap.empty()) return;
  if (dx > 0) {
    if (XMax >= 0) {
      // Per row: cells 0..last move dx to the right (as far as the row reaches), the first
      // min(dx, last + 1) cells become 0 and every other cell keeps its value. A row is a string
      // of 2-bit cells, first cell in the high bits of its byte, so the move is a right shift of
      // the row's bits by 2 * dx, done a byte at a time.
      const std::int32_t last = std::min(XMax, BX - 1);
      const std::int64_t moved_to = std::min<std::int64_t>(std::int64_t{last} + dx, BX - 1);
      const std::int32_t zeroed = std::min(dx, last + 1);
      const auto row_bytes = static_cast<std::size_t>(BX) / 4;
      const std::int64_t bit_shift = 2 * std::int64_t{dx};
      const std::int64_t byte_shift = bit_shift / 8;
      const auto bits = static_cast<unsigned>(bit_shift % 8);
      std::vector<std::uint8_t> old(row_bytes);
      // The mask of the cells of byte k that lie in cells [from, to].
      auto cells_in = [](std::int64_t k, std::int64_t from, std::int64_t to) {
        if (4 * k >= from && 4 * k + 3 <= to) return std::uint8_t{0xFF};
        unsigned mask = 0;
        for (std::int64_t c = 4 * k; c < 4 * k + 4; ++c) {
          if (c >= from && c <= to) mask |= 3u << (6u - 2u * static_cast<unsigned>(c & 3));
        }
        return static_cast<std::uint8_t>(mask);
      };
      for (std::int32_t y = 0; y < BY; ++y) {
        std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
        std::copy(row, row + row_bytes, old.begin());
        auto old_byte = [&](std::int64_t i) -> unsigned {
          return i >= 0 && i < static_cast<std::int64_t>(row_bytes)
                     ? old[static_cast<std::size_t>(i)]
                     : 0u;
        };
        for (std::int64_t k = dx / 4; k <= moved_to / 4; ++k) {
          const std::int64_t from = k - byte_shift;
          unsigned shifted = old_byte(from) >> bits;
          if (bits != 0) shifted |= old_byte(from - 1) << (8u - bits);
          const std::uint8_t mask = cells_in(k, dx, moved_to);
          auto& target = row[static_cast<std::size_t>(k)];
          target = static_cast<std::uint8_t>((target & ~mask) | (shifted & mask));
        }
        for (std::int64_t k = 0; 4 * k < zeroed; ++k) {
          auto& target = row[static_cast<std::size_t>(k)];
          target = static_cast<std::uint8_t>(target & ~cells_in(k, 0, zeroed - 1));
        }
      }
    }
    XMax += dx;
    XMin += dx;
    BXHH += dx;
  }
  if (dy > 0) {
    const std::size_t row_bytes = static_cast<std::size_t>(BX) / 4;
    std::uint8_t* bytes = CellMap.data();
    const std::int32_t moved = std::max(0, BY - dy);
    if (moved > 0) {
      std::memmove(bytes + static_cast<std::size_t>(dy) * row_bytes, bytes,
                   static_cast<std::size_t>(moved) * row_bytes);
    }
    std::memset(bytes, 0, static_cast<std::size_t>(std::min(dy, BY)) * row_bytes);
    YMax += dy;
    YMin += dy;
  }
}

void NewNest::BuildBitplanes(std::int32_t kind) noexcept {
  if (CellMap.empty() || BX32 <= 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(BX) / 4;
  const std::size_t row_words = static_cast<std::size_t>(BX32);
  if (kind == kSheetRasterKind) {
    if (Bitmap.empty()) return;
    for (std::int32_t y = 0; y < BY; ++y) {
      const std::uint8_t* row = CellMap.data() + static_cast<std::size_t>(y) * row_bytes;
      std::uint32_t* out = Bitmap.data() + static_cast<std::size_t>(y) * row_words;
      for (std::size_t w = 0; w < row_words; ++w) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 8; ++b) {
          word = (word << 4) | kMapTables.occupied_nibble[row[8 * w + b]];
        }
        out[w] = word;
      }
    }
    return;
  }
  for (const auto& plane : Planes) {
    if (plane.empty() && !(plane_zero_only_ && !Planes[0].empty())) return;
  }
  const std::int32_t last_row = std::min(YMax, BY - 1);
  const std::int32_t last_column = std::min(XMax, BX - 1);
  auto& plane0 = Planes[0];
  for (std::int32_t y = 0; y <= last_row; ++y) {
    for (std::int32_t x = 0; x <= last_column; ++x) {
      if (MapCell(x, y) != kCellFree) plane0[WordIndex(x, y)] |= CellMask(x);
    }
  }
  for (std::size_t k = 1; k < Planes.size() && !plane_zero_only_; ++k) {
    const std::uint32_t* previous = Planes[k - 1].data();
    std::uint32_t* current = Planes[k].data();
    for (std::int32_t y = 0; y <= last_row; ++y) {
      const std::size_t base = static_cast<std::size_t>(y) * row_words;
      std::uint32_t carry = 0;
      for (std::size_t w = 0; w < row_words; ++w) {
        const std::uint32_t word = previous[base + w];
        current[base + w] = (word >> 1) | carry;
        carry = word << 31;
      }
    }
  }
}

void NewNest::ComputeProbePoints() {
  ProbePoints.clear();
  const std::int32_t x_last = XMax;
  const std::int32_t y_last = YMax;
  if (x_last < 0 || y_last < 0) return;
  const std::int32_t mx = x_last / 2;
  const std::int32_t my = y_last / 2;
  // Walks outward from the middle of a column (vertical) or a row, the higher index first.
  auto outward = [this](std::int32_t middle, std::int32_t last, auto cell) {
    std::int32_t i = middle;
    std::int32_t j = middle;
    while (i <= last && j >= 0) {
      const RasterPoint a = cell(i);
      if (TestPlaneCell(a.x, a.y)) {
        ProbePoints.push_back(a);
        return;
      }
      const RasterPoint b = cell(j);
      if (TestPlaneCell(b.x, b.y)) {
        ProbePoints.push_back(b);
        return;
      }
      ++i;
      --j;
    }
  };
  outward(my, y_last, [x_last](std::int32_t r) { return RasterPoint(x_last, r); });
  outward(mx, x_last, [y_last](std::int32_t c) { return RasterPoint(c, y_last); });
  outward(mx, x_last, [](std::int32_t c) { return RasterPoint(c, 0); });
  outward(my, y_last, [](std::int32_t r) { return RasterPoint(0, r); });
  if (TestPlaneCell(mx, my)) ProbePoints.emplace_back(mx, my);
}

void NewNest::ComputeContactRims() {
  for (auto& rim : ContactRims) rim.clear();
  HasContactRims = false;
  const auto& plane = Planes[0];
  if (BX32 <= 0 || BY <= 0 || XMax < 0 || YMax < 0 || plane.empty() ||
      plane.size() < static_cast<std::size_t>(std::int64_t{BX32} * BY)) {
    return;
  }
  // The part cells are those the word tests read: plane 0 over rows 0..YMax, columns 0..XMax.
  const std::int64_t rows = std::min<std::int64_t>(YMax, BY - 1) + 1;
  const std::int64_t words = std::min<std::int64_t>(XMax / 32 + 1, BX32);
  const std::int64_t last_word = words - 1;
  const std::uint32_t last_mask =
      CellInWord(XMax) == 31 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (CellInWord(XMax) + 1));
  auto cell_word = [&](std::int64_t i, std::int64_t j) -> std::uint32_t {
    if (i < 0 || i >= rows || j < 0 || j > last_word) return 0;
    const std::uint32_t w = plane[static_cast<std::size_t>(i * BX32 + j)];
    return j == last_word ? w & last_mask : w;
  };
  for (std::int64_t i = 0; i < rows; ++i) {
    for (std::int64_t j = 0; j < words; ++j) {
      const std::uint32_t w = cell_word(i, j);
      if (w == 0) continue;
      // The part cells that the pushed cell of each direction lands on.
      const std::uint32_t covered[kPushDirections] = {
          (w << 1) | (cell_word(i, j + 1) >> 31),  // right: the cell to the right
          (w >> 1) | (cell_word(i, j - 1) << 31),  // left
          cell_word(i + 1, j),                     // down: the cell below
          cell_word(i - 1, j)};                    // up
      for (int d = 0; d < kPushDirections; ++d) {
        const std::uint32_t rim = w & ~covered[d];
        if (rim != 0) {
          ContactRims[static_cast<std::size_t>(d)].push_back(
              {static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), rim});
        }
      }
    }
  }
  HasContactRims = true;
}

// ---- Flood fills ----

std::uint8_t NewNest::FloodFillCells(std::int32_t x, std::int32_t y, std::uint8_t from,
                                     std::uint8_t to) noexcept {
  // (-1, -1) released a shared stack once; every fill now owns its stack, so nothing is held.
  if (x == -1 && y == -1) return 0;
  if (!InRaster(x, y) || CellMap.empty()) return kCellOutside;
  const std::uint8_t found = MapCell(x, y);
  if (found != from || from == (to & 3u)) return found;
  ValueCellRows rows(CellMap.data(), BX / 4, from, static_cast<std::uint8_t>(to & 3u));
  const bool complete = RunFill(x, y, BX, BY, kCellFillStackEntries, rows,
                                [](std::int32_t, std::int32_t, std::int32_t) {});
  if (!complete) {
    build_failed_ = true;
    short_of_memory_ = true;
  }
  return found;
}

std::uint32_t NewNest::FloodFillBitmap(std::int32_t x, std::int32_t y, std::uint32_t value,
                                       std::int32_t& xmin, std::int32_t& ymin, std::int32_t& xmax,
                                       std::int32_t& ymax, bool* failed) noexcept {
  xmin = BX;
  ymin = BY;
  xmax = 0;
  ymax = 0;
  // Only free cells are filled: filling set cells would never change them.
  if (value != 0 || !InRaster(x, y) || Bitmap.empty() || TestCell(x, y)) return 0;
  std::uint32_t count = 0;
  FreeBitRows rows(Bitmap.data(), BX32);
  const bool complete = RunFill(x, y, BX, BY, kBitmapFillStackEntries, rows,
                                [&](std::int32_t row, std::int32_t left, std::int32_t right) {
                                  count += static_cast<std::uint32_t>(right - left + 1);
                                  xmin = std::min(xmin, left);
                                  xmax = std::max(xmax, right);
                                  ymin = std::min(ymin, row);
                                  ymax = std::max(ymax, row);
                                });
  if (!complete && failed != nullptr) *failed = true;
  return count;
}
