#include "driver/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <thread>
#include <vector>

#include "contour/contour_order.h"
#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "driver/result_guard.h"
#include "files/drawing_set_file.h"
#include "files/normalise.h"
#include "geometry/cleanup.h"
#include "geometry/metrics.h"
#include "geometry/symmetry.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/thread_start.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"

namespace {

// SmallestPartCells before the first part is measured.
constexpr std::int32_t kNoPartCells = 1'000'000'000;
// Header bytes that cache the cell area and the short cell extent as two floats (inside Pozn).
constexpr std::size_t kCachedCellsOffset = 56;
constexpr std::size_t kCachedExtentOffset = 60;
// The parallel statistics let at most this many measuring threads run.
constexpr std::int32_t kMeasureThreadsAbove = 10;
// A cached float cell count is rounded by this before truncation.
constexpr double kCachedCellsRounding = 0.1;

// Truncation toward zero into 64 bits; NaN gives the smallest value, so it fits nothing.
[[nodiscard]] std::int64_t Truncate(double value) noexcept {
  if (std::isnan(value)) return std::numeric_limits<std::int64_t>::min();
  constexpr double kLimit = 9.0e18;
  return static_cast<std::int64_t>(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// A part length truncated toward zero to a 32-bit integer.
[[nodiscard]] std::int64_t TruncateToInt32(double value) noexcept {
  return std::clamp<std::int64_t>(Truncate(value), std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
}

void WriteCachedMeasures(Vykres& drawing, std::int32_t cells, std::int32_t extent) noexcept {
  drawing.Header.SecondCount = cells;
  drawing.Header.Rez = static_cast<float>(extent);
  const float cached_cells = static_cast<float>(cells);
  const float cached_extent = static_cast<float>(extent);
  auto* bytes = reinterpret_cast<unsigned char*>(&drawing.Header);
  std::memcpy(bytes + kCachedCellsOffset, &cached_cells, sizeof cached_cells);
  std::memcpy(bytes + kCachedExtentOffset, &cached_extent, sizeof cached_extent);
}

// Cell area and short cell extent of a drawing's search raster, made in raster.
void MeasureOnRaster(double spacing, NewNest& raster, const VykresSet& set,
                     VykresSet::ConstIterator drawing, std::int32_t& cells, std::int32_t& extent) {
  cells = 0;
  extent = 0;
  if (!raster.Rasterise(spacing, set, drawing, kPartRasterKind, 0, 1)) return;
  std::int32_t set_cells = 0;
  std::int32_t clear_cells = 0;
  raster.CountPlaneCells(set_cells, clear_cells, 0);
  cells = set_cells;
  extent = std::min(raster.XMax, raster.YMax);
}

// Whether every record of the drawing's stream holds finite numbers, read as stored: the decoder
// takes a value above 1e30 for no geometry and would let an infinite coordinate pass as 0.
bool HasFiniteRecords(VykresSet& set, VykresSet::Iterator drawing) {
  return set.ForEachRecord(drawing, drawing, VykresSet::RecordReading::kRaw,
                           [](const ElementDelta& record) {
                             return std::isfinite(record.dx) && std::isfinite(record.dy) &&
                                    std::isfinite(record.cx) && std::isfinite(record.cy);
                           });
}

// Whether every coordinate of the drawing's decoded contours is a finite number.
bool HasFiniteGeometry(const VykresSet& set, VykresSet::ConstIterator drawing) {
  ElementList elements;
  set.DecodeToElements(drawing, drawing, elements);
  for (const Element& e : elements.Elements) {
    if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.d.dx) ||
        !std::isfinite(e.d.dy) || !std::isfinite(e.d.cx) || !std::isfinite(e.d.cy)) {
      return false;
    }
  }
  return std::isfinite(drawing->StX) && std::isfinite(drawing->StY);
}

// Parts named one by one when they fit no sheet; the rest are counted.
constexpr std::size_t kMostPartsNamed = 20;

// A length for a message, as the operator typed it ("%g").
std::string LengthText(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Whether a contour drawn before the drawing's last one (its outline: the holes come first)
// encloses it, so that the outline would be taken for a hole and a hole for the outline.
bool ContoursOutOfOrder(const VykresSet& set, VykresSet::ConstIterator drawing) {
  ElementList elements;
  set.DecodeToElements(drawing, drawing, elements);
  return EarlierContourEnclosesTheLast(elements);
}

// A gap left in a contour after healing, which closes gaps below this.
constexpr double kHealedGap = 0.01;

}  // namespace

void ReportSheetFaults(NestRun& run) {
  VykresSet& sheets = run.SheetSet;
  for (auto sheet = sheets.Begin(); sheet != sheets.End();) {
    const std::string name = "sheet \"" + sheets.GetJmeno(sheet) + "\"";
    const double w = sheet->xhv - sheet->xsv;
    const double h = sheet->yhv - sheet->ysv;
    if (ContoursOutOfOrder(sheets, sheet)) {
      // Nested as it stands, the raster would take a hole for the sheet and the sheet's outline
      // for a hole, and place parts over the hole.
      platform::ReportLine(name +
                           ": a contour drawn before its outline encloses it (the holes "
                           "come first, the outline last): the sheet is not nested");
      sheet = sheets.EraseDrawing(sheet, false);
      continue;
    }
    if (!(w > 0.0) || !(h > 0.0)) {
      platform::ReportLine(name +
                           " has no extent (its box is empty or flat): nothing is "
                           "nested on it");
    } else if (MaxClosingGap(sheets, sheet) > kHealedGap) {
      platform::ReportLine(name +
                           " has an outline that stays open after gap closing: parts are "
                           "placed only where its raster finds room");
    } else if (!(sheet->Header.CisVaha > 0.0f)) {
      platform::ReportLine(name +
                           " has no net area: its plans are named with a used share of "
                           "0.0%");
    }
    ++sheet;
  }
}

void ReportOpenParts(NestRun& run) {
  for (auto part = run.PartSet.Begin(); part != run.PartSet.End();) {
    if (ContoursOutOfOrder(run.PartSet, part)) {
      // Every reader of a part takes its last contour for the outline: the pattern fills would
      // build their grid from the hole and lay copies over each other, the symmetry and the cut
      // order would read the hole as the outline. The part is refused as such a sheet is.
      platform::ReportLine("part \"" + run.PartSet.GetJmeno(part) +
                           "\": a contour drawn before its outline encloses it (the holes come "
                           "first, the outline last): the part is not nested");
      part = run.PartSet.EraseDrawing(part, false);
      continue;
    }
    if (MaxClosingGap(run.PartSet, part) > kHealedGap) {
      platform::ReportLine("part \"" + run.PartSet.GetJmeno(part) +
                           "\" has an outline that stays open after gap closing: it is nested "
                           "as its raster stands");
    }
    ++part;
  }
}

std::size_t DropNonFiniteDrawings(VykresSet& set, const char* what) {
  std::size_t dropped = 0;
  std::size_t number = 0;
  for (auto it = set.Begin(); it != set.End();) {
    ++number;
    if (HasFiniteGeometry(set, it) && HasFiniteRecords(set, it)) {
      ++it;
      continue;
    }
    platform::ReportLine(std::string("drawing ") + std::to_string(number) + " \"" +
                         set.GetJmeno(it) + "\" of the " + what +
                         " file has a point that is not a finite number: it is left out");
    it = set.EraseDrawing(it, false);
    ++dropped;
  }
  return dropped;
}

namespace {

// Why a drawing-set file that the reader refused cannot be read.
std::string UnreadableReason(const std::string& path) {
  platform::File file;
  if (!platform::PathExists(path)) return "it does not exist";
  if (!file.OpenRead(path)) {
    return "it cannot be opened: " + platform::SystemErrorText(file.LastError());
  }
  return "it is shorter than the header of a drawing-set file";
}

}  // namespace

bool HasOutline(const Vykres& drawing) noexcept {
  cutcode::Reader reader(cutcode::StreamBytes(drawing));
  cutcode::Record rec;
  bool inside = false;
  while (reader.Next(rec)) {
    if (rec.code == cutcode::kCutOn) {
      inside = true;
    } else if (rec.code == cutcode::kCutOff) {
      inside = false;
    } else if (inside && (rec.IsLine() || rec.IsArc() || rec.code == cutcode::kPointMark)) {
      return true;
    }
  }
  return false;
}

bool LoadInputFile(VykresSet& set, const std::string& path, const char* what) {
  // A drawing without an outline gives no contour to measure, heal or rasterise; its stream may
  // still be as long as a stream may be, and is given back as soon as it is read.
  std::size_t without_outline = 0;
  const auto keep = [&](unsigned number, const Vykres& drawing) {
    if (HasOutline(drawing)) return true;
    ++without_outline;
    platform::ReportLine(std::string("drawing ") + std::to_string(number) + " \"" +
                         FieldText(drawing.Header.Jmeno) + "\" of the " + what +
                         " file has no outline (its stream holds no cut contour): it is left out");
    return false;
  };
  if (!LoadFile(set, path, keep)) {
    platform::ReportLine(std::string("the ") + what + " file \"" + path + "\" cannot be read (" +
                         UnreadableReason(path) + "): nothing is nested");
    return false;
  }
  const std::size_t read = set.Drawings.size() + without_outline;
  (void)DropNonFiniteDrawings(set, what);
  if (set.Drawings.empty()) {
    platform::ReportLine(std::string("the ") + what + " file \"" + path + "\" holds no drawing " +
                         (read == 0 ? "that can be read (it is empty or no drawing-set file)"
                                    : "with usable geometry") +
                         ": nothing is nested");
    return false;
  }
  return true;
}

static_assert(kCachedCellsOffset >= offsetof(LocalHeader, Pozn) &&
              kCachedExtentOffset + sizeof(float) <=
                  offsetof(LocalHeader, Pozn) + sizeof(LocalHeader::Pozn));

bool CompareKindThenArea(int direction, const Vykres& a, const Vykres& b) noexcept {
  if (a.Header.Stopka != b.Header.Stopka) return a.Header.Stopka < b.Header.Stopka;
  const auto da =
      static_cast<std::uint32_t>(direction) * static_cast<std::uint32_t>(a.Header.SecondCount);
  const auto db =
      static_cast<std::uint32_t>(direction) * static_cast<std::uint32_t>(b.Header.SecondCount);
  return da < db;
}

void SortDrawingList(VykresSet& set, int direction) {
  // Also a single drawing: a kept year would read as a cached array pattern.
  for (Vykres& drawing : set.Drawings) drawing.Header.Rok = 0;
  if (set.Drawings.size() == 1) return;
  set.Drawings.sort([direction](const Vykres& a, const Vykres& b) {
    return CompareKindThenArea(direction, a, b);
  });
}

void MeasureParts(VykresSet& set, std::int32_t per_part_measure) {
  double outer = 0.0;
  double net = 0.0;
  double box = 0.0;
  if (per_part_measure == 0) {
    CloseContourGaps(set, 0);
    ComputeAreas(set, set.Begin(), set.End(), outer, net, box, 0);
    return;
  }
  VykresSet single;
  for (Vykres& drawing : set.Drawings) {
    single.Reset();
    single.AddDrawing(drawing);
    CloseContourGaps(single, 0);
    ComputeAreas(single, single.Begin(), single.End(), outer, net, box, 0);
    if (single.Count() == 0) continue;
    drawing.Header.HruVaha = single.Begin()->Header.HruVaha;
    drawing.Header.CisVaha = single.Begin()->Header.CisVaha;
  }
}

std::int32_t ComputePartRasterStats(VykresSet& set, double spacing, NewNest& raster) {
  std::int32_t smallest = kNoPartCells;
  for (auto it = set.Drawings.begin(); it != set.Drawings.end(); ++it) {
    std::int32_t cells = 0;
    std::int32_t extent = 0;
    MeasureOnRaster(spacing, raster, set, it, cells, extent);
    WriteCachedMeasures(*it, cells, extent);
    smallest = std::min(smallest, cells);
  }
  return smallest;
}

void MeasureDrawingWorker(double spacing, Vykres& drawing, std::atomic<std::int32_t>& counter) {
  const LocalHeader kept = drawing.Header;
  NewNest raster;
  std::int32_t cells = 0;
  std::int32_t extent = 0;
  VykresSet single;
  single.Drawings.push_back(drawing);
  MeasureOnRaster(spacing, raster, single, single.Drawings.begin(), cells, extent);
  drawing.Header = kept;
  WriteCachedMeasures(drawing, cells, extent);
  counter.fetch_sub(1);
}

std::int32_t ComputePartRasterStatsParallel(VykresSet& set, double spacing) {
  std::atomic<std::int32_t> counter{0};
  std::list<std::thread> threads;
  for (Vykres& drawing : set.Drawings) {
    float cached_cells = 0.0f;
    float cached_extent = 0.0f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&drawing.Header);
    std::memcpy(&cached_cells, bytes + kCachedCellsOffset, sizeof cached_cells);
    std::memcpy(&cached_extent, bytes + kCachedExtentOffset, sizeof cached_extent);
    if (cached_cells != 0.0f) {
      drawing.Header.SecondCount = static_cast<std::int32_t>(
          TruncateToInt32(static_cast<double>(cached_cells) + kCachedCellsRounding));
      drawing.Header.Rez = cached_extent;
      continue;
    }
    while (counter.load() > kMeasureThreadsAbove) platform::YieldThread();
    // Counted before the start, so the limit holds however late the thread begins.
    counter.fetch_add(1);
    platform::StartOrRunInline(threads, [spacing, &drawing, &counter] {
      MeasureDrawingWorker(spacing, drawing, counter);
    });
  }
  while (counter.load() > 0) platform::YieldThread();
  for (std::thread& t : threads) t.join();
  std::int32_t smallest = kNoPartCells;
  for (const Vykres& drawing : set.Drawings) {
    smallest = std::min(smallest, drawing.Header.SecondCount);
  }
  return smallest;
}

bool PartFitsSheet(double w, double h, double sw, double sh, double g) noexcept {
  const std::int64_t part_long = TruncateToInt32(std::max(w, h));
  const std::int64_t part_short = TruncateToInt32(std::min(w, h));
  const std::int64_t sheet_long = TruncateToInt32(std::max(sw, sh) - 2.0 * g);
  const std::int64_t sheet_short = TruncateToInt32(std::min(sw, sh) - 2.0 * g);
  // Unsigned 64-bit squares: 32-bit ones overflow once a side passes 46,340 units, and the sum
  // of two squares of 32-bit lengths (up to 2^62 each, a spacing of a billion makes the sheet's
  // sides that long below 0) passes the signed 64-bit range.
  const auto square = [](std::int64_t v) {
    const auto magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
    return magnitude * magnitude;
  };
  const std::uint64_t squares = square(sheet_short) + square(sheet_long);
  const std::int64_t diagonal = Truncate(std::sqrt(static_cast<double>(squares)) - g);
  return part_long < diagonal && part_short < sheet_short;
}

bool PartFitsSheetAsDrawn(double w, double h, double sw, double sh) noexcept {
  return w <= sw && h <= sh;
}

void DropPartsThatFitNoSheet(NestRun& run) {
  const double g = run.Params.Spacing;
  const bool had_parts = run.PartSet.Count() != 0;
  std::size_t dropped = 0;
  for (auto part = run.PartSet.Begin(); part != run.PartSet.End();) {
    const double w = part->xhv - part->xsv;
    const double h = part->yhv - part->ysv;
    // A part whose rotation mode forbids a turn is never turned to fit: one that fits a sheet
    // only turned would stay in the run and be left out of every plan without a word.
    const bool turns = RotationModeTurns(part->Header.Stopka);
    bool fits = false;
    bool fits_turned = false;
    for (const Vykres& sheet : run.SheetSet.Drawings) {
      const double sw = sheet.xhv - sheet.xsv;
      const double sh = sheet.yhv - sheet.ysv;
      if (!PartFitsSheet(w, h, sw, sh, g)) continue;
      if (turns || PartFitsSheetAsDrawn(w, h, sw, sh)) {
        fits = true;
        break;
      }
      fits_turned = true;
    }
    if (fits) {
      ++part;
      continue;
    }
    // Each part once; a spacing that lets nothing fit would otherwise list a whole order.
    if (++dropped <= kMostPartsNamed) {
      const std::string named = "part \"" + run.PartSet.GetJmeno(part) + "\" (" + LengthText(w) +
                                " x " + LengthText(h) + ")";
      platform::ReportLine(fits_turned ? named +
                                             " may not be turned and fits on no sheet as drawn: "
                                             "it is not nested"
                                       : named + " fits on no sheet at spacing " + LengthText(g) +
                                             ": it is not nested");
    }
    part = run.PartSet.EraseDrawing(part, false);
  }
  if (dropped > kMostPartsNamed) {
    platform::ReportLine(std::to_string(dropped - kMostPartsNamed) +
                         " more parts fit on no sheet and are not nested");
  }
  if (had_parts && run.PartSet.Count() == 0) {
    platform::ReportLine("no part fits on any sheet at spacing " + LengthText(g) +
                         ": nothing is nested");
  }
}

void MakePartKinds(NestRun& run) {
  const double sheet_width = run.SheetSet.xxhv - run.SheetSet.xxsv;
  const double sheet_height = run.SheetSet.yyhv - run.SheetSet.yysv;
  for (auto part = run.PartSet.Begin(); part != run.PartSet.End(); ++part) {
    ParaNest& kind = run.PartKindList.emplace_back();
    kind.Drawing.AddDrawing(*part);
    ClassifySymmetry(kind.Drawing);
    kind.Typ = kind.Drawing.Begin()->Header.Plus;
    kind.Jmeno = run.PartSet.GetJmeno(part);
    kind.Vyrobit = part->Header.Kusu;
    // A count below 0 asks for no copy: the kind is made as any other and none is placed.
    if (kind.Vyrobit < 0) {
      platform::ReportLine("part \"" + kind.Jmeno + "\" has the count " +
                           std::to_string(kind.Vyrobit) + ", below 0: no copy of it is nested");
    }
    (void)kind.BuildVariants(run.Raster, sheet_width, sheet_height, run.Params.Spacing,
                             VariantBuild::kAhead);
  }
}

void RunNesting(NestRun& run) {
  if (!LoadInputFile(run.SheetSet, run.Params.SheetsPath.data(), "sheets")) return;
  run.SheetSet.UpdateDrawingBounds();
  CloseContourGaps(run.SheetSet, 0);
  double outer = 0.0;
  double net = 0.0;
  double box = 0.0;
  ComputeAreas(run.SheetSet, run.SheetSet.Begin(), run.SheetSet.End(), outer, net, box, 0);
  SortDrawingList(run.SheetSet, +1);
  run.SheetSet.ClearStopka();
  run.SheetSet.UpdateDrawingBounds();
  const std::size_t sheets_read = run.SheetSet.Count();
  ReportSheetFaults(run);
  // The part kinds are oriented against the box around the sheets: one left out here must not
  // widen it.
  if (run.SheetSet.Count() != sheets_read) run.SheetSet.UpdateDrawingBounds();
  if (run.SheetSet.Count() == 0) {
    platform::ReportLine("no sheet of the sheets file \"" +
                         std::string(run.Params.SheetsPath.data()) +
                         "\" can be nested: nothing is nested");
    return;
  }

  if (!LoadInputFile(run.PartSet, run.Params.PartsPath.data(), "parts")) return;
  // Nothing is nested for a result that cannot be kept: the host would take the silence for a
  // finished run.
  const std::string result_path = run.Params.ResultPath.data();
  if (const int error = platform::ProbeAppendable(result_path); error != 0) {
    platform::ReportLine("the result file \"" + result_path + "\" cannot be written (" +
                         platform::SystemErrorText(error) + "): nothing is nested");
    return;
  }
  if (ResultFileRefused(run)) return;
  // Below a spacing of 3 the raster mode nests nothing: said before any part is measured, so a
  // spacing too fine for any raster is not reported as parts that cannot be rasterised.
  if (run.LookAheadDepth != 0 && RasterSpacingRefused(run.Params.Spacing)) return;
  // An occupied-area file that cannot be read leaves the sheets without it, as when none is
  // given; the operator who asked for it is told once.
  if (run.Params.UseOccupied == 1) {
    const std::string occupied = run.Params.OccupiedPath.data();
    VykresSet probe;
    if (!LoadFile(probe, occupied)) {
      platform::ReportLine("the occupied-area file \"" + occupied + "\" cannot be read (" +
                           UnreadableReason(occupied) +
                           "): the sheets are nested without an occupied area");
    }
  }
  MeasureParts(run.PartSet, run.Params.PerPartMeasure);
  ReportOpenParts(run);
  run.AllPartsSet.Assign(run.PartSet);
  run.SmallestPartCells.store(
      ComputePartRasterStats(run.PartSet, run.Params.Spacing, run.ArrayRaster));
  SortDrawingList(run.PartSet, -1);
  run.PartSet.UpdateDrawingBounds();
  DropPartsThatFitNoSheet(run);
  MakePartKinds(run);

  if (run.LookAheadDepth == 0) {
    run.LookAheadDepth = kDefaultLookAheadDepth;
    RunRectFitMode(run);
    return;
  }
  RunRasterSheetLoop(run);
}
