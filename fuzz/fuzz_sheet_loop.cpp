// The whole engine on fuzzed input: the first two bytes give where the sheets file ends and the
// parts file begins (and the run's settings), the rest are the two files. Jobs beyond a small size
// (one small sheet, a few parts and pieces) are refused before the run so each input finishes
// quickly. The engine runs in this process on a run context of its own, as the entry point makes
// one; its result file is then read back and every plan checked: no two parts overlap, none lies
// off the plate or over one of its holes, no part is placed more often than ordered.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "contour/vykres_set.h"
#include "driver/process.h"
#include "driver/run_setup.h"
#include "files/drawing_set_file.h"
#include "files/normalise.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fuzz_common.h"
#include "platform/processors.h"

namespace {

constexpr double kLargestSheetSide = 800.0;
constexpr std::size_t kMostParts = 6;
constexpr std::int32_t kMostPieces = 16;
constexpr std::int32_t kMostSheets = 2;
constexpr std::uint32_t kLongestStream = 2048;
// The top three bits of the second byte choose the run's settings (spacing, edge distance, the
// ignored field, per-part measuring, look-ahead depth, kept positions, rotation step), the other
// five are the high bits of the split: the entry point's rules on an edge distance below 0, a
// depth deeper than the search can finish and kept positions out of their range are run too. A
// depth above the limit goes with one kept position, so that the cut-back search stays quick.
constexpr unsigned kSettingsShift = 5;
constexpr std::uint8_t kSplitHighBits = (1u << kSettingsShift) - 1u;
constexpr const char* kRunSettings[8] = {
    "5 0 0 0 2 2 90", "5 -3 0 0 2 2 90",   "5 0 0 0 9 0 90", "4 2 0 0 1 40 90",
    "5 0 0 1 2 2 90", "5 -1e9 0 0 3 1 45", "3 1 0 0 0 2 90", "5 nan 0 0 12 -4 90"};
// The plan check compares every edge of a part with every edge of the others: parts whose arcs
// make very many chords would make the check, not the engine, the slow part.
constexpr double kMostPolygonPoints = 1000.0;
// A plate may have more: a round plate of the largest size makes some 5,000 chords. Its edges
// are tested against its pieces' edges only where their boxes meet.
constexpr double kMostPlatePoints = 6000.0;
constexpr double kPlanCheckChord = 0.5;
// How far the end of an arc may lie off its circle, and the end of a contour off its start.
constexpr double kArcRadiusSlack = 0.01;

bool FiniteBox(const Vykres& d, double largest) {
  const double w = d.xhv - d.xsv;
  const double h = d.yhv - d.ysv;
  return std::isfinite(d.xsv) && std::isfinite(d.ysv) && std::isfinite(w) && std::isfinite(h) &&
         w > 0.0 && h > 0.0 && w <= largest && h <= largest;
}

// The points of the part's polygons in the plan check, counted without making them; a part the
// check cannot measure counts as too many.
double PolygonPoints(const VykresSet& set, VykresSet::ConstIterator d) {
  ElementList list;
  set.DecodeToElements(d, d, list);
  double points = 0.0;
  // Every contour must close: an open one encloses nothing for the engine, while the check takes
  // the area its chord closes off as material.
  const Element* first = nullptr;
  const Element* last = nullptr;
  for (const Element& e : list.Elements) {
    if (e.d.type == kSeparatorType) {
      if (first != nullptr && !(std::fabs(last->x + last->d.dx - first->x) <= kArcRadiusSlack &&
                                std::fabs(last->y + last->d.dy - first->y) <= kArcRadiusSlack)) {
        return 1e9;
      }
      first = nullptr;
      continue;
    }
    if (e.d.type > 1.0) continue;
    if (first == nullptr) first = &e;
    last = &e;
  }
  if (first != nullptr) return 1e9;
  for (const Element& e : list.Elements) {
    if (!e.IsArc()) {
      points += 1.0;
      continue;
    }
    // An arc whose end does not lie on its circle has no one shape: the engine's box and the
    // check's chords take different radii, and the part would seem to leave its place.
    const double radius = std::hypot(e.d.cx, e.d.cy);
    if (!(std::fabs(radius - std::hypot(e.d.cx - e.d.dx, e.d.cy - e.d.dy)) <= kArcRadiusSlack)) {
      return 1e9;
    }
    const double length = ArcSweep(e.d) * radius;
    points += std::isfinite(length) ? std::ceil(length / kPlanCheckChord) + 3.0 : 1e9;
  }
  return points;
}

using fixtures::Plate;
using fixtures::Polygon2;

// Whether two segments cross, each one's ends lying clearly on both sides of the other's line.
// Segments that meet at an end or run along each other do not count.
bool SegmentsCross(const std::pair<double, double>& a, const std::pair<double, double>& b,
                   const std::pair<double, double>& c, const std::pair<double, double>& d) {
  constexpr double kClear = 1e-6;
  const auto side = [](const auto& p, const auto& q, const auto& r) {
    const double length = std::hypot(q.first - p.first, q.second - p.second);
    if (!(length > 0.0)) return 0.0;
    return ((q.first - p.first) * (r.second - p.second) -
            (q.second - p.second) * (r.first - p.first)) /
           length;
  };
  const double d1 = side(a, b, c);
  const double d2 = side(a, b, d);
  const double d3 = side(c, d, a);
  const double d4 = side(c, d, b);
  return ((d1 > kClear && d2 < -kClear) || (d1 < -kClear && d2 > kClear)) &&
         ((d3 > kClear && d4 < -kClear) || (d3 < -kClear && d4 > kClear));
}

// Whether a contour crosses itself. Its material is then a matter of the fill rule: the raster
// takes the middle of a star drawn in one stroke as plate, the even-odd rule of the check as
// outside. Holes may cross the outline or each other: the check then errs toward the engine.
bool CrossesItself(const Polygon2& ring) {
  struct Span {
    double x0, x1, y0, y1;
    std::size_t i;
  };
  const std::size_t n = ring.size();
  std::vector<Span> spans;
  spans.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % n];
    spans.push_back({std::min(a.first, b.first), std::max(a.first, b.first),
                     std::min(a.second, b.second), std::max(a.second, b.second), i});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.x0 < r.x0; });
  for (std::size_t k = 0; k < spans.size(); ++k) {
    for (std::size_t m = k + 1; m < spans.size() && spans[m].x0 <= spans[k].x1; ++m) {
      if (spans[m].y0 > spans[k].y1 || spans[k].y0 > spans[m].y1) continue;
      const std::size_t i = spans[k].i;
      const std::size_t j = spans[m].i;
      if (SegmentsCross(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) return true;
    }
  }
  return false;
}

// The plate the pieces are judged on: the sheet's own outline and holes where the check reads
// them as the engine does (every contour closed, its arcs on their circles, none crossing
// itself), else the sheet's box, which no piece may leave in any case.
Plate JudgedPlate(const VykresSet& sheets, double sheet_w, double sheet_h) {
  const auto sheet = sheets.Drawings.cbegin();
  if (PolygonPoints(sheets, sheet) <= kMostPlatePoints) {
    Plate plate = fixtures::PlateOf(sheets, sheet);
    if (!plate.contours.empty() &&
        std::none_of(plate.contours.begin(), plate.contours.end(),
                     [](const Polygon2& r) { return CrossesItself(r); })) {
      return plate;
    }
  }
  return fixtures::RectanglePlate(sheet_w, sheet_h);
}

// The jobs small enough to run: the input is refused otherwise.
bool SmallJob(const std::string& sheets_path, const std::string& parts_path,
              std::map<std::string, int>& ordered, Plate& plate) {
  VykresSet sheets;
  if (!LoadFile(sheets, sheets_path) || sheets.Count() != 1) return false;
  sheets.UpdateDrawingBounds();
  const Vykres& sheet = sheets.Drawings.front();
  if (!FiniteBox(sheet, kLargestSheetSide) || sheet.Header.Kusu < 1 ||
      sheet.Header.Kusu > kMostSheets || sheet.UsableLength() > kLongestStream) {
    return false;
  }
  plate = JudgedPlate(sheets, sheet.xhv - sheet.xsv, sheet.yhv - sheet.ysv);

  VykresSet parts;
  if (!LoadFile(parts, parts_path) || parts.Count() == 0 || parts.Count() > kMostParts)
    return false;
  parts.UpdateDrawingBounds();
  std::int32_t pieces = 0;
  for (auto it = parts.Drawings.cbegin(); it != parts.Drawings.cend(); ++it) {
    if (PolygonPoints(parts, it) > kMostPolygonPoints) return false;
    const Vykres& part = *it;
    if (!FiniteBox(part, 2.0 * kLargestSheetSide) || part.Header.Kusu < 1 ||
        part.Header.Kusu > kMostPieces || part.UsableLength() > kLongestStream) {
      return false;
    }
    // A drawing without a name is written under another one: its pieces could not be counted.
    // The writer upper-cases a name and cuts it at a control character.
    char field[sizeof part.Header.Jmeno];
    std::memcpy(field, part.Header.Jmeno, sizeof field);
    UpperCaseTextField(field);
    CleanTextField(field);
    const std::string name(field, TextFieldLength(field));
    if (name.empty() || name == kNoName || name == kFontDrawingName) return false;
    pieces += part.Header.Kusu;
    ordered[name] += part.Header.Kusu;
  }
  return pieces <= kMostPieces;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::QuietEngine();
  if (!fixtures::WriteDefaultSettings(fuzzing::WorkDir())) fuzzing::Fail("cannot write settings");
  if (!fuzzing::WriteFile(fuzzing::WorkPath("occupied.dat"), nullptr, 0)) {
    fuzzing::Fail("cannot write the occupied file");
  }
  platform::SetProcessorCountOverride(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8192) return -1;
  const std::size_t split = std::min<std::size_t>(
      size - 2, static_cast<std::size_t>(data[0]) |
                    (static_cast<std::size_t>(data[1] & kSplitHighBits) << 8));
  const char* const settings = kRunSettings[data[1] >> kSettingsShift];
  const std::string sheets = fuzzing::WorkPath("sheets.dat");
  const std::string parts = fuzzing::WorkPath("parts.dat");
  const std::string result = fuzzing::WorkPath("result.dat");
  if (!fuzzing::WriteFile(sheets, data + 2, split) ||
      !fuzzing::WriteFile(parts, data + 2 + split, size - 2 - split)) {
    return 0;
  }
  std::map<std::string, int> ordered;
  Plate plate;
  if (!SmallJob(sheets, parts, ordered, plate)) return -1;

  std::remove(result.c_str());
  const std::string line = "0 " + sheets + " " + parts + " " + fuzzing::WorkPath("occupied.dat") +
                           " " + result + " 0 " + settings;
  // A run of its own, made as the entry point makes one, with its settings in the work directory.
  NestRun run;
  if (!SetUpRunFromLine(run, line)) fuzzing::Fail("the command line of the run is refused");
  run.SettingsDirectory = fuzzing::WorkDir();
  MainRun(run);

  const std::vector<VykresSet> plans = fixtures::ReadResultChain(result);
  const fixtures::PlanReport report = fixtures::CheckPlans(plans, plate);
  for (const std::string& problem : report.problems) std::fprintf(stderr, "%s\n", problem.c_str());
  fuzzing::Check(report.problems.empty(), "a plan overlaps, leaves the plate or covers a hole");
  const auto show = [&] {
    for (const auto& [name, count] : ordered)
      std::fprintf(stderr, "ordered %s: %d\n", name.c_str(), count);
    for (const auto& [name, count] : report.placed_by_name) {
      std::fprintf(stderr, "placed %s: %d\n", name.c_str(), count);
    }
  };
  int total = 0;
  for (const auto& [name, count] : ordered) total += count;
  if (report.placed > total) {
    show();
    fuzzing::Fail("more pieces placed than ordered");
  }
  for (const auto& [name, count] : report.placed_by_name) {
    const auto it = ordered.find(name);
    if (it == ordered.end() || count > it->second) {
      std::fprintf(stderr, "%s: %d placed, %d ordered\n", name.c_str(), count,
                   it == ordered.end() ? 0 : it->second);
      show();
      fuzzing::Fail("a part placed more often than ordered");
    }
  }
  return 0;
}
