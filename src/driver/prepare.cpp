#include "driver/prepare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "contour/contour_order.h"
#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "driver/occupied_area.h"
#include "driver/result_guard.h"
#include "files/drawing_set_file.h"
#include "files/normalise.h"
#include "files/result_writer.h"
#include "files/text_utils.h"
#include "geometry/cleanup.h"
#include "geometry/metrics.h"
#include "geometry/symmetry.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/thread_start.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"
#include "raster/sheet_room.h"
#include "raster/sheet_view.h"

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

namespace {

// Whether a measured part has no net area: none beyond the rounding of the measure, taken to the
// square of its cut length. An outline traced forward and back over itself (a slit) encloses
// none, though its measure sums triangles of either sign.
bool EnclosesNoArea(VykresSet& parts, VykresSet::Iterator part) {
  constexpr double kNoAreaShare = 1e-6;
  double other = 0.0;
  std::int32_t pierces = 0;
  const double cut = ComputeCutLength(parts, part, part, other, pierces);
  return !(static_cast<double>(part->Header.CisVaha) > kNoAreaShare * cut * cut);
}

}  // namespace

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
    } else if (EnclosesNoArea(run.PartSet, part)) {
      // Cut as drawn, it is nested as the raster of its line stands; its plans count no share.
      platform::ReportLine("part \"" + run.PartSet.GetJmeno(part) +
                           "\" has no net area (its outline encloses none, as an outline traced "
                           "forward and back does): it is nested as its raster stands and adds "
                           "nothing to its plans' used share");
    }
    ++part;
  }
}

std::size_t DropNonFiniteDrawings(VykresSet& set, const char* what,
                                  std::vector<std::size_t>* places) {
  const bool placed = places != nullptr && places->size() == set.Drawings.size();
  std::size_t dropped = 0;
  std::size_t number = 0;
  for (auto it = set.Begin(); it != set.End();) {
    ++number;
    const std::size_t index = number - 1 - dropped;
    if (HasFiniteGeometry(set, it) && HasFiniteRecords(set, it)) {
      ++it;
      continue;
    }
    const std::size_t place = placed ? (*places)[index] : number;
    platform::ReportLine(std::string("drawing ") + std::to_string(place) + " \"" +
                         set.GetJmeno(it) + "\" of the " + what +
                         " file has a point that is not a finite number: it is left out");
    it = set.EraseDrawing(it, false);
    if (placed) places->erase(places->begin() + static_cast<std::ptrdiff_t>(index));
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
    } else if (inside && (rec.IsLine() || rec.IsArc())) {
      // A point mark alone is no outline: nothing of it reaches a raster.
      return true;
    }
  }
  return false;
}

bool LoadInputFile(VykresSet& set, const std::string& path, const char* what,
                   std::vector<std::size_t>* places) {
  // A drawing without an outline gives no contour to measure, heal or rasterise; its stream may
  // still be as long as a stream may be, and is given back as soon as it is read.
  std::size_t without_outline = 0;
  if (places != nullptr) places->clear();
  const auto keep = [&](unsigned number, const Vykres& drawing) {
    if (HasOutline(drawing)) {
      if (places != nullptr) places->push_back(number);
      return true;
    }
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
  (void)DropNonFiniteDrawings(set, what, places);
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

bool PartFitsSheetAsDrawn(double w, double h, double sw, double sh, double g) noexcept {
  // NaN fits nothing: every comparison with it is false.
  return w <= sw - 2.0 * g && h <= sh - 2.0 * g;
}

namespace {

// Words of a sheet's raster that the fit test of one part may read over all sheets and
// orientations before it gives up and keeps the part (a part is left out only when no room
// is sure to be found for it).
constexpr std::uint64_t kMostFitTestWords = std::uint64_t{1} << 28;

}  // namespace

namespace {

// The rooms of the run's sheets, made once: one per sheet whose raster could be made and differs
// from the others', largest free region first (where most parts find room at once), and the
// sheets judged by their boxes (a raster too large for the spacing or for the memory budget: the
// loop says so for the sheet itself). Sheets whose outline stays open and whose raster leaves no
// free cell are named in open_sheets: they are why a part finds no room on them.
struct SheetRooms {
  std::vector<SheetRoom> rooms;
  std::vector<const Vykres*> by_box;
  std::vector<std::string> open_sheets;
};

SheetRooms MakeSheetRooms(NestRun& run) {
  SheetRooms out;
  for (auto sheet = run.SheetSet.Begin(); sheet != run.SheetSet.End(); ++sheet) {
    SheetRoom room;
    if (!room.Make(*sheet, run.Params.Spacing, run.RasterBytesHeld)) {
      out.by_box.push_back(&*sheet);
      continue;
    }
    // The rooms are booked with the kinds' variants; past the budget a sheet is judged by its box,
    // but the first room is kept, as the loop holds a sheet's raster whatever the budget.
    if (!out.rooms.empty() && run.RasterBytesHeld.load() > run.RasterMemoryBudget.load()) {
      out.by_box.push_back(&*sheet);
      continue;
    }
    if (room.LargestRegionCells() == 0 && MaxClosingGap(run.SheetSet, sheet) > kHealedGap) {
      out.open_sheets.push_back(run.SheetSet.GetJmeno(sheet));
    }
    if (std::any_of(out.rooms.begin(), out.rooms.end(),
                    [&](const SheetRoom& r) { return r.SameAs(room); })) {
      continue;
    }
    out.rooms.push_back(std::move(room));
  }
  std::stable_sort(out.rooms.begin(), out.rooms.end(), [](const SheetRoom& a, const SheetRoom& b) {
    return a.LargestRegionCells() > b.LargestRegionCells();
  });
  return out;
}

// Whether some sheet can take the kind in one of its orientations. Orientations are tried as
// they were built for the run, or, when the memory budget left them unbuilt, one at a time,
// each booked in the run's account and given back before the next.
FitAnswer KindFindsRoom(NestRun& run, ParaNest& kind, const SheetRooms& sheets, double sheet_width,
                        double sheet_height) {
  const double g = run.Params.Spacing;
  const Vykres& part = kind.Drawing.Drawings.front();
  const double w = part.xhv - part.xsv;
  const double h = part.yhv - part.ysv;
  const bool turns = RotationModeTurns(part.Header.Stopka);
  // A sheet without a raster: the box rule, and a part that may not turn must fit as drawn.
  for (const Vykres* sheet : sheets.by_box) {
    const double sw = sheet->xhv - sheet->xsv;
    const double sh = sheet->yhv - sheet->ysv;
    if (PartFitsSheet(w, h, sw, sh, g) && (turns || PartFitsSheetAsDrawn(w, h, sw, sh, g))) {
      return FitAnswer::kFits;
    }
  }
  if (sheets.rooms.empty()) return FitAnswer::kNoRoom;

  std::uint64_t words_left = kMostFitTestWords;
  bool usable = false;
  FitAnswer answer = FitAnswer::kNoRoom;
  const auto fits_somewhere = [&](const NewNest& variant) {
    if (!PartUsable(variant)) return false;
    usable = true;
    for (const SheetRoom& room : sheets.rooms) {
      const FitAnswer found = room.FindRoom(variant, words_left);
      if (found == FitAnswer::kFits) {
        answer = found;
        return true;
      }
      if (found == FitAnswer::kUndecided) answer = found;
    }
    return false;
  };
  if (kind.VariantsPending.load() != 0) {
    // A part whose raster's whole box finds free cells somewhere fits there whatever its shape:
    // said without rasterising it.
    const auto fits_box = [&](double box_w, double box_h) {
      std::int32_t width = 0;
      std::int32_t height = 0;
      if (!PartRasterBoxAtMost(box_w, box_h, g, width, height)) return false;
      if (std::none_of(sheets.rooms.begin(), sheets.rooms.end(), [&](const SheetRoom& room) {
            return room.HoldsFreeRectangle(width, height);
          })) {
        return false;
      }
      usable = true;
      answer = FitAnswer::kFits;
      return true;
    };
    if (!kind.WalkOrientationsOneByOne(run.Raster, sheet_width, sheet_height, g, fits_somewhere,
                                       fits_box)) {
      return FitAnswer::kUndecided;
    }
  } else {
    for (const NewNest& variant : kind.Variants) {
      if (fits_somewhere(variant)) break;
    }
  }
  // A kind without a usable orientation was said to be so when it was built.
  return usable ? answer : FitAnswer::kUndecided;
}

// A part box can only fit a sheet whose box it does not outgrow whatever the turn: its longer
// side at most the sheet's diagonal. The test before anything is rasterised.
bool PartMayFitSheetBox(double w, double h, double sw, double sh) noexcept {
  return std::max(w, h) <= std::hypot(sw, sh);
}

// The sheets named as the cause of a part's missing room: the first by name, and how many more.
std::string SheetsNamed(const std::vector<std::string>& names) {
  std::string text = "sheet \"" + names.front() + "\"";
  if (names.size() > 1) text += " (and " + std::to_string(names.size() - 1) + " more)";
  return text;
}

// Names the parts left out because no sheet can take them, each once; past a score of them only
// how many more. Where sheets whose outline stays open leave no room at all, they are named as
// the cause.
class PartsLeftOut {
 public:
  PartsLeftOut(double spacing, double step) : spacing_(spacing), step_(step) {}
  // open_sheets: the sheets whose open outline leaves them no free cell; every_sheet_open: they
  // are all the run's sheets.
  void Say(const std::string& name, double w, double h, std::int8_t stopka,
           const std::vector<std::string>& open_sheets = {}, bool every_sheet_open = false) {
    if (++count_ > kMostPartsNamed) return;
    const std::string named =
        "part \"" + name + "\" (" + LengthText(w) + " x " + LengthText(h) + ")";
    const std::string at = " at spacing " + NumberText(spacing_);
    if (every_sheet_open && !open_sheets.empty()) {
      every_sheet_open_ = true;
      platform::ReportLine(named + " finds no room" + at + ": " + OpenCause(open_sheets) +
                           ": it is not nested");
      return;
    }
    std::string why;
    switch (EffectiveRotationMode(stopka)) {
      case kRotateAll:
      case kRotateTurnsOnly:
        why = " fits on no sheet" + at + ", in none of the orientations that the rotation step " +
              LengthText(std::abs(step_)) + " gives";
        break;
      case kRotateMirrorOnly:
        why = " may not be turned and fits on no sheet, neither as drawn nor mirrored," + at;
        break;
      default:
        why = " may not be turned and fits on no sheet as drawn" + at;
        break;
    }
    why += " (a part keeps the spacing from every edge and hole of the sheet";
    if (!open_sheets.empty()) why += "; " + OpenCause(open_sheets);
    platform::ReportLine(named + why + "): it is not nested");
  }
  void SayRest(bool had_parts, bool none_left, bool result_kept) const {
    if (count_ > kMostPartsNamed) {
      platform::ReportLine(std::to_string(count_ - kMostPartsNamed) +
                           " more parts fit on no sheet and are not nested");
    }
    if (had_parts && none_left) {
      const std::string nothing = result_kept
                                      ? ": nothing is nested and the result file is left as it is"
                                      : ": nothing is nested";
      platform::ReportLine(
          every_sheet_open_
              ? "no sheet leaves room for any part, as every sheet's outline stays open after "
                "gap closing" +
                    nothing
              : "no part fits on any sheet at spacing " + NumberText(spacing_) + nothing);
    }
  }

 private:
  static std::string OpenCause(const std::vector<std::string>& open_sheets) {
    return open_sheets.size() > 1 ? "the outlines of " + SheetsNamed(open_sheets) +
                                        " stay open after gap closing and leave them no free cell"
                                  : "the outline of " + SheetsNamed(open_sheets) +
                                        " stays open after gap closing and leaves it no free cell";
  }
  double spacing_;
  double step_;
  std::size_t count_ = 0;
  bool every_sheet_open_ = false;
};

}  // namespace

void MakePartKinds(NestRun& run) {
  const double sheet_width = run.SheetSet.xxhv - run.SheetSet.xxsv;
  const double sheet_height = run.SheetSet.yyhv - run.SheetSet.yysv;
  const double g = run.Params.Spacing;
  const bool had_parts = run.PartSet.Count() != 0;
  PartsLeftOut left_out(g, run.Params.RotationStep);
  bool rooms_made = false;
  SheetRooms sheets;
  for (auto part = run.PartSet.Begin(); part != run.PartSet.End();) {
    const double w = part->xhv - part->xsv;
    const double h = part->yhv - part->ysv;
    const std::string name = run.PartSet.GetJmeno(part);
    // A part larger than every sheet is not rasterised at all.
    const bool may_fit = std::any_of(
        run.SheetSet.Drawings.begin(), run.SheetSet.Drawings.end(), [&](const Vykres& sheet) {
          return PartMayFitSheetBox(w, h, sheet.xhv - sheet.xsv, sheet.yhv - sheet.ysv);
        });
    if (!may_fit) {
      left_out.Say(name, w, h, part->Header.Stopka);
      part = run.PartSet.EraseDrawing(part, false);
      continue;
    }
    const LowMemory mode_before = run.LowMemoryMode.load();
    const bool short_before = run.Raster.Workers.RanOutOfMemory();
    ParaNest& kind = run.PartKindList.emplace_back();
    kind.Drawing.AddDrawing(*part);
    ClassifySymmetry(kind.Drawing);
    kind.Typ = kind.Drawing.Begin()->Header.Plus;
    kind.Jmeno = name;
    kind.Vyrobit = part->Header.Kusu;
    (void)kind.BuildVariants(run.Raster, sheet_width, sheet_height, g, VariantBuild::kAhead);
    // The room a part really has: the free cells of a sheet's raster, where it keeps the spacing
    // from the edges and holes, in the orientations it may take. A part that finds none there is
    // never nested, and a kind kept for it would only be searched in vain.
    if (!rooms_made) {
      sheets = MakeSheetRooms(run);
      rooms_made = true;
    }
    if (KindFindsRoom(run, kind, sheets, sheet_width, sheet_height) == FitAnswer::kNoRoom) {
      kind.FreeVariants();
      run.PartKindList.pop_back();
      // Its build may have crossed the budget; the bytes are given back, and the kinds after it
      // are built as if it had never been. Nor does the run say that memory ran out for it: the
      // note that crossing a cut budget leaves goes with the kind.
      if (run.RasterBytesHeld.load() <= run.RasterMemoryBudget.load()) {
        run.LowMemoryMode.store(mode_before);
        if (!short_before) run.Raster.Workers.ForgetOutOfMemory();
      }
      left_out.Say(name, w, h, part->Header.Stopka, sheets.open_sheets,
                   sheets.open_sheets.size() == run.SheetSet.Count());
      part = run.PartSet.EraseDrawing(part, false);
      continue;
    }
    // A count below 0 asks for no copy: the kind is made as any other and none is placed.
    if (kind.Vyrobit < 0) {
      platform::ReportLine("part \"" + kind.Jmeno + "\" has the count " +
                           std::to_string(kind.Vyrobit) + ", below 0: no copy of it is nested");
    }
    // The writer gives such a part the thickness of a part without one; 0 (or -0) is the
    // thickness field of a part without one, and is not said.
    if (const float sila = part->Header.Sila; sila != 0.0f && !HasThickness(sila)) {
      const char* why = !std::isfinite(sila) ? "not a finite number"
                        : sila < 0.0f        ? "below 0"
                                             : "too close to 0 for a thickness";
      platform::ReportLine("part \"" + kind.Jmeno + "\" has the thickness " +
                           NumberText(static_cast<double>(sila)) + ", " + why +
                           ": its plans give it the thickness of a part without one");
    }
    ++part;
  }
  left_out.SayRest(had_parts, run.PartSet.Count() == 0, run.LookAheadDepth == 0);
}

namespace {

// The name a part without one is given: its place in the parts file.
constexpr const char* kNamelessPrefix = "NONAME-";

// Whether the drawing's name, as the result writer leaves it (upper-cased, cut at its first
// control character), names no part: empty, blanks only, or the name the writer gives a drawing
// without one. Its plan drawings could not be told from another part's.
bool WithoutName(const Vykres& drawing) {
  char field[sizeof drawing.Header.Jmeno];
  std::memcpy(field, drawing.Header.Jmeno, sizeof field);
  UpperCaseTextField(field);
  CleanTextField(field);
  const std::string name = FieldText(field);
  return name.find_first_not_of(' ') == std::string::npos || name == kNoName;
}

// Whether a part of the set other than skip has the name, as the result writer spells names
// (upper-cased).
bool NameTaken(const VykresSet& parts, VykresSet::ConstIterator skip, const std::string& name) {
  LocalHeader wanted{};
  SetTextField(wanted.Jmeno, name.c_str());
  for (auto it = parts.Drawings.cbegin(); it != parts.Drawings.cend(); ++it) {
    if (it != skip && SameNormalisedName(it->Header.Jmeno, wanted.Jmeno)) return true;
  }
  return false;
}

}  // namespace

void NameNamelessParts(VykresSet& parts, const std::vector<std::size_t>& places) {
  const bool placed = places.size() == parts.Drawings.size();
  std::size_t index = 0;
  for (auto it = parts.Begin(); it != parts.End(); ++it, ++index) {
    if (!WithoutName(*it)) continue;
    const std::size_t place = placed ? places[index] : index + 1;
    const std::string base = kNamelessPrefix + std::to_string(place);
    std::string name = base;
    for (int k = 2; NameTaken(parts, it, name); ++k) {
      name = base;
      name += "-";
      name += std::to_string(k);
    }
    const std::string was = FieldText(it->Header.Jmeno);
    parts.SetJmeno(it, name.c_str());
    std::string line = "drawing " + std::to_string(place) + " of the parts file has ";
    line += was.empty() ? std::string("no name") : "the name \"" + was + "\"";
    line += ", which the plans would replace by another part's name: it is named \"" + name + "\"";
    platform::ReportLine(line);
  }
}

void TakeUnknownRotationModesAsFixed(VykresSet& parts) {
  for (auto it = parts.Begin(); it != parts.End(); ++it) {
    if (RotationModeKnown(it->Header.Stopka)) continue;
    platform::ReportLine(
        "part \"" + parts.GetJmeno(it) + "\" has the rotation mode (Stopka) " +
        std::to_string(it->Header.Stopka) + " (byte " +
        std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(it->Header.Stopka))) +
        "), none of 0 to 3: it is taken as 3 and nested as drawn");
    it->Header.Stopka = static_cast<std::int8_t>(kRotateFixed);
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

  std::vector<std::size_t> part_places;
  if (!LoadInputFile(run.PartSet, run.Params.PartsPath.data(), "parts", &part_places)) return;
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
  // The occupied area is read once for the run, for both modes. A missing file leaves the
  // sheets without it, as when none is given; a damaged one whose clamps cannot all be kept free
  // nests nothing.
  if (!LoadOccupiedArea(run)) return;
  NameNamelessParts(run.PartSet, part_places);
  TakeUnknownRotationModesAsFixed(run.PartSet);
  MeasureParts(run.PartSet, run.Params.PerPartMeasure);
  ReportOpenParts(run);
  // Every placed copy carries the number of its part, so a plan drawing takes the grade, note
  // and thickness of that part, also where two parts share a name.
  std::int32_t part_number = 0;
  for (Vykres& part : run.PartSet.Drawings) part.PartNumber = ++part_number;
  run.AllPartsSet.Assign(run.PartSet);
  run.SmallestPartCells.store(
      ComputePartRasterStats(run.PartSet, run.Params.Spacing, run.ArrayRaster));
  SortDrawingList(run.PartSet, -1);
  run.PartSet.UpdateDrawingBounds();
  MakePartKinds(run);

  if (run.LookAheadDepth == 0) {
    run.LookAheadDepth = kDefaultLookAheadDepth;
    RunRectFitMode(run);
    return;
  }
  RunRasterSheetLoop(run);
}
