// Part kinds: measuring, orienting and rasterising a part in its allowed orientations, and the
// accounting of the memory those rasters hold.
#include "raster/para_nest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>

#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "contour/tolerances.h"
#include "geometry/symmetry.h"
#include "platform/heap_shortage.h"
#include "platform/message_box.h"
#include "platform/same_math.h"
#include "raster/raster_run.h"

namespace {

// The unit in which the orientation line on stderr gives the memory budget.
constexpr std::uint64_t kBytesPerMegabyte = 1'000'000ULL;
// Orientation search: the spacing margin factor, the penalty of a side that does not fit the
// sheet, and the amount by which a new best box must be cheaper.
constexpr double kSpacingMarginFactor = 2.5;
constexpr double kMisfitPenalty = 100.0;
constexpr double kBetterBoxMargin = 0.1;
// Last angle (degrees) tried by the orientation search, by symmetry class.
constexpr int kLastAngleCircle = 0;
constexpr int kLastAngleQuarterTurn = 46;
constexpr int kLastAngleOther = 89;
// An axis correction beyond this (radians) is a quarter turn short of the axis it aligns to.
constexpr double kQuarterTurnCorrection = 1.0;
// Extra angles this close to a multiple of 90 degrees are the orthogonal variants.
constexpr double kOrthogonalAngleTolerance = 1e-5;
// Angle limits of the extra orientations, by symmetry class.
constexpr double kExtraLimitQuarterTurn = 45.0;
constexpr double kExtraLimitHalfTurn = 180.0;
constexpr double kExtraLimitOther = 360.0;
// Note bytes that hold the four orientation measures, and the note's size.
constexpr std::size_t kMeasureBytes = 16;
constexpr std::size_t kNoteBytes = sizeof(LocalHeader::Pozn);
static_assert(kNoteBytes == 32);

// Subtracts from the run's RasterBytesHeld, never below 0. Without a run nothing was counted.
void ReturnBytes(RasterRun* run, std::uint64_t bytes) noexcept {
  if (run == nullptr) return;
  std::uint64_t held = run->RasterBytesHeld.load();
  while (!run->RasterBytesHeld.compare_exchange_weak(held, held >= bytes ? held - bytes : 0)) {
  }
}

// The low-memory mode frees and rebuilds orientations, which the look-ahead then goes without:
// under a budget cut below the full one for want of free memory, the plans depend on the memory
// the machine had, and the run says that memory ran out.
void StartLowMemoryMode(RasterRun& run) noexcept {
  run.LowMemoryMode.store(LowMemory::kOverBudget);
  if (run.RasterMemoryBudget.load() < kRasterMemoryBudgetBytes) run.Workers.NoteOutOfMemory();
}

// Counts bytes in the run's RasterBytesHeld; crossing the budget starts the low-memory mode.
void HoldBytes(RasterRun* run, std::uint64_t bytes) noexcept {
  if (run == nullptr) return;
  const std::uint64_t held = run->RasterBytesHeld.fetch_add(bytes) + bytes;
  if (held > run->RasterMemoryBudget.load()) StartLowMemoryMode(*run);
}

// The four measures as floats in note bytes 0..15, bytes 16..31 zeroed.
void WriteMeasures(Vykres& drawing, float short_side, float long_side, float smallest_short,
                   float largest_long) noexcept {
  const float values[4] = {short_side, long_side, smallest_short, largest_long};
  static_assert(sizeof(values) == kMeasureBytes);
  std::memcpy(drawing.Header.Pozn, values, kMeasureBytes);
  std::memset(drawing.Header.Pozn + kMeasureBytes, 0, kNoteBytes - kMeasureBytes);
}

void ReadMeasures(const Vykres& drawing, double& short_side, double& long_side,
                  double& smallest_short, double& largest_long) noexcept {
  float values[4] = {};
  std::memcpy(values, drawing.Header.Pozn, kMeasureBytes);
  short_side = values[0];
  long_side = values[1];
  smallest_short = values[2];
  largest_long = values[3];
}

// The axis correction of a contour (on a scratch copy: the search reorders the segments).
double AxisCorrection(const SegmentContour& contour) {
  SegmentContour scratch;
  scratch.Segments = contour.Segments;
  double a = scratch.AutoAlignAngle();
  if (std::fabs(a) > kQuarterTurnCorrection) a += kHalfPi;
  return a;
}

bool HasGeometry(const SegmentContour& contour) noexcept {
  return std::any_of(contour.Segments.begin(), contour.Segments.end(),
                     [](const Segment& s) { return s.IsLineOrArc(); });
}

// The cost of a box for a sheet of sides sheet_short <= sheet_long with margin m.
double BoxCost(double w, double h, double sheet_short, double sheet_long, double m) noexcept {
  double cost = w * h;
  if (std::min(w, h) + m > sheet_short) cost *= kMisfitPenalty;
  if (std::max(w, h) + m > sheet_long) cost *= kMisfitPenalty;
  return cost;
}

bool NearOrthogonal(double u) noexcept {
  for (const double q : {0.0, 90.0, 180.0, 270.0, 360.0}) {
    if (std::fabs(u - q) <= kOrthogonalAngleTolerance) return true;
  }
  return false;
}

// Appends a variant of the set's first drawing as it stands. False when it could not be built.
bool AppendVariant(std::list<NewNest>& variants, const VykresSet& drawing, double spacing,
                   std::int32_t mirrored, double angle) {
  NewNest& v = variants.emplace_back();
  if (!v.Rasterise(spacing, drawing, drawing.Drawings.cbegin(), kPartRasterKind, 0, 1))
    return false;
  v.Mirrored = mirrored;
  v.z = mirrored;
  v.Angle = angle;
  v.U = angle;
  v.ComputeProbePoints();
  v.ComputeContactRims();
  return true;
}

// What a build measures of a kind before it rasterises anything.
struct KindMeasures {
  // The rotation mode in force.
  std::uint8_t rotation = kRotateFixed;
  double kont_x = 0.0;
  double kont_y = 0.0;
  double mini = 0.0;
  double maxi = 0.0;
};

// Orients the set's first drawing for the sheet (when its rotation mode turns it) and takes its
// measures, which are also kept in its note: a build of the variants and a walk of them one at a
// time both begin here, so the orientations they rasterise are the same.
KindMeasures MeasureForSheet(VykresSet& set, double sheet_width, double sheet_height,
                             double spacing) {
  KindMeasures m;
  m.rotation = EffectiveRotationMode(set.Drawings.front().Header.Stopka);
  if (m.rotation == kRotateAll || m.rotation == kRotateTurnsOnly) {
    OrientForSheet(set, sheet_width, sheet_height, spacing);
    ReadMeasures(set.Drawings.front(), m.kont_x, m.kont_y, m.mini, m.maxi);
    return m;
  }
  set.ComputeBounds(set.Drawings.cbegin(), set.Drawings.cend(), 0, false);
  const double w = set.xxhv - set.xxsv;
  const double h = set.yyhv - set.yysv;
  const auto lo = static_cast<float>(std::min(w, h));
  const auto hi = static_cast<float>(std::max(w, h));
  m.kont_x = m.mini = lo;
  m.kont_y = m.maxi = hi;
  WriteMeasures(set.Drawings.front(), lo, hi, lo, hi);
  return m;
}

// What booking a new variant came to.
enum class Booking { kHeld, kOverBudget };

// Books the bytes of the variant just built. A variant that would take the bytes held past the
// budget is given back at once and the low-memory mode begins, unless it is the kind's first
// (a kind that is to be searched needs at least one orientation).
Booking BookVariant(RasterRun& run, std::list<NewNest>& variants, std::uint64_t& kind_bytes) {
  const std::uint64_t bytes = variants.back().BitplaneBytes();
  const std::uint64_t held = run.RasterBytesHeld.fetch_add(bytes) + bytes;
  if (held <= run.RasterMemoryBudget.load()) {
    kind_bytes += bytes;
    return Booking::kHeld;
  }
  StartLowMemoryMode(run);
  if (variants.size() == 1) {
    kind_bytes += bytes;
    return Booking::kOverBudget;
  }
  ReturnBytes(&run, bytes);
  variants.back().Reset();
  variants.pop_back();
  return Booking::kOverBudget;
}

// Whether orthogonal variant i is built in rotation mode d, and whether the walk ends before it.
bool OrthogonalBuilt(std::uint8_t d, int i) noexcept {
  switch (d) {
    case kRotateAll:
      return true;
    case kRotateMirrorOnly:
      return i == 0 || i == 4;
    case kRotateTurnsOnly:
      return i <= 3;
    default:  // fixed (a mode outside the four is taken as fixed before)
      return i == 0;
  }
}

// Walks the orientations that the rotation mode d and the symmetry class typ allow, in the order
// the variants are built: 0, 90, 180 and 270 degrees, then the mirror image at the same angles,
// then the extra angles of step s between them (s 0: none), handing each to visit with its
// mirror flag and angle; ends at once when visit returns false.
template <typename Visit>
void WalkOrientations(const VykresSet& drawing, std::int32_t typ, std::uint8_t d, double s,
                      Visit&& visit) {
  // Orthogonal variants: 0, 90, 180, 270 degrees, then the mirror image at the same angles, as
  // far as the symmetry class and the rotation mode allow.
  VykresSet p(drawing);
  double a = 0.0;
  std::int32_t m = 0;
  const double quarter = kHalfPi;
  for (int i = 0; i < 8; ++i) {
    if ((d == kRotateTurnsOnly || d == kRotateFixed) && i == 4) break;
    if (OrthogonalBuilt(d, i) && !visit(p, m, a)) return;
    if (typ == kSymmetryCircle || typ == kSymmetryQuarterTurn) break;
    if (i == 1 && typ == kSymmetryHalfTurn) break;
    if (i == 3 && typ == kSymmetryMirror) break;
    if (i == 3) {
      p.Assign(drawing);
      p.RotateMirror({.flip_y = true}, 0.0);
      a = 0.0;
      m = 1;
    } else if (i != 7) {
      p.RotateMirror(kNoMirroring, quarter);
      a += 90.0;
    }
  }

  // Extra angles between the orthogonal ones.
  double limit = kExtraLimitOther;
  if (typ == kSymmetryCircle) limit = 0.0;
  if (typ == kSymmetryQuarterTurn) limit = kExtraLimitQuarterTurn;
  if (typ == kSymmetryHalfTurn) limit = kExtraLimitHalfTurn;
  bool mirrored_pass = typ < kSymmetryCircle || typ > kSymmetryMirror;
  if (d == kRotateMirrorOnly) limit = 0.0;
  if (d == kRotateTurnsOnly) mirrored_pass = false;
  if (d == kRotateFixed) {
    limit = 0.0;
    mirrored_pass = false;
  }
  if (s > 0.0 && limit > 0.0) {
    for (std::int32_t pass = 0; pass <= (mirrored_pass ? 1 : 0); ++pass) {
      p.Assign(drawing);
      if (pass == 1) p.RotateMirror({.flip_y = true}, 0.0);
      for (double u = s; u < limit; u += s) {
        p.RotateMirror(kNoMirroring, s / kDegreesPerRadian);
        if (!NearOrthogonal(u) && !visit(p, pass, u)) return;
        // A step too small to move u on would never end the walk.
        if (u + s <= u) break;
      }
    }
  }
}

}  // namespace

double ExtraAngleStep(double rotation_step, double spacing, double long_side) noexcept {
  const double t = std::fabs(rotation_step);
  if (!std::isfinite(t) || t == 0.0) return 0.0;
  if (!(long_side != 0.0)) return 0.0;
  const double ratio = spacing / long_side;
  if (!std::isfinite(ratio) || ratio > 1.0 || ratio < -1.0) return 0.0;
  double o = 4.0 * std::asin(ratio) * kDegreesPerRadian;
  if (o > t) {
    double k = std::ceil(o / t);
    if (!(k >= 1.0)) k = 1.0;
    o = std::trunc(k) * t;
  }
  const double s = std::max(t, o);
  return std::isfinite(s) ? s : 0.0;
}

// ---- Part kind ----

ParaNest::ParaNest() noexcept { ClearSizes(); }

ParaNest::~ParaNest() {
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();
  Drawing.Reset();
}

void ParaNest::ClearSizes() noexcept {
  KontX = 0.0;
  KontY = 0.0;
  MiniDel = 0.0;
  MaxiDel = 0.0;
  ObsahPARV = 0;
  DelXPARV = 0;
}

bool ParaNest::BuildVariants(RasterRun& run, double sheet_width, double sheet_height,
                             double spacing, VariantBuild need) {
  if (VariantsPending.load(std::memory_order_acquire) == 0) return IsPlaceable();
  const std::lock_guard<std::mutex> guard(run.VariantBuildLock);
  // Another caller may have built the kind while this one waited.
  if (VariantsPending.load(std::memory_order_acquire) == 0) return IsPlaceable();
  bool built = false;
  // A build is a task of its own, on the driver's thread or in a look-ahead: when the standard
  // library cannot get memory for it (std::bad_alloc), the kind is left out as one whose rasters
  // cannot be had, and the run goes on without it.
  if (platform::RunWithinMemory(
          [&] { built = BuildLocked(run, sheet_width, sheet_height, spacing, need); })) {
    return built;
  }
  LeaveOutForMemory(run);
  return false;
}

void ParaNest::LeaveOutForMemory(RasterRun& run) noexcept {
  ReturnBytes(run_, LocalM);
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();
  LocalM = 0;
  run.Workers.NoteOutOfMemory();
  // Even the line may not be had; the run's closing line still says that memory ran out.
  (void)platform::RunWithinMemory([&] {
    TellUnbuilt(run,
                "part \"" + Jmeno +
                    "\": memory ran out while its orientations were rasterised: it is left out");
  });
  VariantsPending.store(0, std::memory_order_release);
}

bool ParaNest::BuildLocked(RasterRun& run, double sheet_width, double sheet_height, double spacing,
                           VariantBuild need) {
  // A kind marked to be built holds no variants; anything left is dropped with its bytes.
  ReturnBytes(run_, LocalM);
  run_ = &run;
  LocalM = 0;
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();

  auto fail = [this, &run]() {
    ReturnBytes(run_, LocalM);
    for (NewNest& variant : Variants) variant.Reset();
    Variants.clear();
    LocalM = 0;
    TellUnbuilt(run, "part \"" + Jmeno +
                         "\" cannot be rasterised (too large for the memory left, or no outline): "
                         "it is left out");
    VariantsPending.store(0, std::memory_order_release);
    return false;
  };
  if (Drawing.Drawings.empty()) {
    ClearSizes();
    return fail();
  }

  const KindMeasures measures = MeasureForSheet(Drawing, sheet_width, sheet_height, spacing);
  const std::uint8_t d = measures.rotation;
  KontX = measures.kont_x;
  KontY = measures.kont_y;
  MiniDel = measures.mini;
  MaxiDel = measures.maxi;
  std::int32_t cells = 0;
  std::int32_t short_extent = 0;
  (void)ComputeRasterStats(Drawing, spacing, cells, short_extent);
  ObsahPARV = cells;
  DelXPARV = short_extent;

  if (need == VariantBuild::kAhead && run.LowMemoryMode.load() == LowMemory::kOverBudget) {
    return true;
  }

  // Every variant is booked as it is built, so the budget holds during the build as well. Once
  // it is reached, a kind built ahead of need gives its variants back and waits
  // to be built when it is searched; a kind that is searched now keeps the orientations built so
  // far and goes without the rest, which is reported.
  std::size_t planned = 0;
  bool budget_reached = false;
  auto build = [&](const VykresSet& at, std::int32_t mirrored, double angle) {
    ++planned;
    if (budget_reached) return true;
    if (!AppendVariant(Variants, at, spacing, mirrored, angle)) return false;
    if (BookVariant(run, Variants, LocalM) == Booking::kOverBudget) budget_reached = true;
    return true;
  };

  const double s = ExtraAngleStep(run.RotationStep, spacing, MaxiDel);
  bool failed = false;
  WalkOrientations(Drawing, Typ, d, s, [&](const VykresSet& at, std::int32_t mirrored, double u) {
    failed = !build(at, mirrored, u);
    return !failed;
  });
  if (failed) return fail();

  if (budget_reached && need == VariantBuild::kAhead) {
    ReturnBytes(run_, LocalM);
    for (NewNest& variant : Variants) variant.Reset();
    Variants.clear();
    LocalM = 0;
    return true;
  }
  if (budget_reached) ReportOrientationsLeftOut(planned - Variants.size(), planned);
  untold_unbuilt_.clear();
  VariantsPending.store(0, std::memory_order_release);
  return true;
}

void ParaNest::TellUnbuilt(const RasterRun& run, std::string line) {
  if (reported_unbuilt_) return;
  // Short of memory the kind is freed and built again as memory is given back, and most such
  // kinds are placed after all: the line waits for the run's end, and goes with the next build
  // that succeeds.
  if (run.LowMemoryMode.load() != LowMemory::kNormal) {
    untold_unbuilt_ = std::move(line);
    return;
  }
  reported_unbuilt_ = true;
  platform::ReportLine(line);
}

bool ParaNest::WalkOrientationsOneByOne(RasterRun& run, double sheet_width, double sheet_height,
                                        double spacing,
                                        const std::function<bool(const NewNest&)>& visit,
                                        const std::function<bool(double, double)>& fits_box) {
  if (Drawing.Drawings.empty()) return false;
  // The measures as a build would take them, on a copy: the kind keeps its own.
  VykresSet at(Drawing);
  const KindMeasures measures = MeasureForSheet(at, sheet_width, sheet_height, spacing);
  if (fits_box) {
    VykresSet box(at);
    box.ComputeBounds(box.Drawings.cbegin(), box.Drawings.cend(), 0, false);
    if (fits_box(box.xxhv - box.xxsv, box.yyhv - box.yysv)) return true;
  }
  const double s = ExtraAngleStep(run.RotationStep, spacing, measures.maxi);
  bool built = true;
  WalkOrientations(at, Typ, measures.rotation, s,
                   [&](const VykresSet& orientation, std::int32_t mirrored, double angle) {
                     std::list<NewNest> one;
                     if (!AppendVariant(one, orientation, spacing, mirrored, angle)) {
                       built = false;
                       return false;
                     }
                     const std::uint64_t bytes = one.back().BitplaneBytes();
                     run.RasterBytesHeld.fetch_add(bytes);
                     const bool found = visit(one.back());
                     one.back().Reset();
                     ReturnBytes(&run, bytes);
                     return !found;
                   });
  return built;
}

void ParaNest::ReportOrientationsLeftOut(std::size_t left_out, std::size_t planned) {
  if (left_out == 0 || left_out == reported_left_out_) return;
  reported_left_out_ = left_out;
  const std::uint64_t budget = run_ != nullptr ? run_->RasterMemoryBudget.load() : 0;
  const std::string which = budget >= kRasterMemoryBudgetBytes
                                ? "the full budget"
                                : "half the memory free when the run began";
  platform::ReportLine(
      "part \"" + Jmeno + "\": " + std::to_string(left_out) + " of its " + std::to_string(planned) +
      " orientations do not fit in the memory budget of " +
      std::to_string(budget / kBytesPerMegabyte) + " MB (" + which + ") and are not tried");
}

void ParaNest::FreeVariants() noexcept {
  // A kind never built holds nothing to free and no run to lock.
  std::unique_lock<std::mutex> guard;
  if (run_ != nullptr) guard = std::unique_lock<std::mutex>(run_->VariantBuildLock);
  ReturnBytes(run_, LocalM);
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();
  LocalM = 0;
  VariantsPending.store(1, std::memory_order_release);
}

std::uint64_t ParaNest::VariantBytes() const noexcept {
  std::uint64_t bytes = 0;
  for (const NewNest& variant : Variants) bytes += variant.BitplaneBytes();
  return bytes;
}

bool ParaNest::IsPlaceable() const noexcept {
  if (VariantsPending.load(std::memory_order_acquire) != 0) return false;
  return std::any_of(Variants.begin(), Variants.end(), [](const NewNest& v) { return !v.Empty(); });
}

void ParaNest::InitFromDrawing(const Vykres& drawing) {
  Clear();
  Jmeno.clear();
  GapFillState = GapFillStage::kNormal;
  Drawing.AddDrawing(drawing);
  ClassifySymmetry(Drawing);
  Typ = Drawing.Drawings.front().Header.Plus;
}

void ParaNest::Clear() noexcept {
  ReturnBytes(run_, LocalM);
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();
  VariantsPending.store(1, std::memory_order_release);
  Drawing.Reset();
  Typ = 0;
  Bl = Blocking::kOpen;
  Vyrobit = 0;
  Hotovo = 0;
  LocalM = 0;
  ClearSizes();
}

bool ParaNest::CopyFrom(const ParaNest& other) {
  if (&other == this) return true;
  Clear();
  Typ = other.Typ;
  Bl = other.Bl;
  Vyrobit = other.Vyrobit;
  Hotovo = other.Hotovo;
  KontX = other.KontX;
  KontY = other.KontY;
  MiniDel = other.MiniDel;
  MaxiDel = other.MaxiDel;
  ObsahPARV = other.ObsahPARV.load();
  DelXPARV = other.DelXPARV;
  Drawing.Assign(other.Drawing);
  for (const NewNest& source : other.Variants) {
    NewNest& copy = Variants.emplace_back();
    if (!source.Empty() && !copy.CopyFrom(source)) {
      for (NewNest& variant : Variants) variant.Reset();
      Variants.clear();
      LocalM = 0;
      VariantsPending.store(1, std::memory_order_release);
      return false;
    }
    copy.Mirrored = source.Mirrored;
    copy.z = source.z;
    copy.Angle = source.Angle;
    copy.U = source.U;
    copy.ProbePoints = source.ProbePoints;
    copy.ContactRims = source.ContactRims;
    copy.HasContactRims = source.HasContactRims;
    copy.InnerRectangles = source.InnerRectangles;
    copy.RowRuns = source.RowRuns;
  }
  run_ = other.run_;
  LocalM = VariantBytes();
  if (LocalM != 0) HoldBytes(run_, LocalM);
  VariantsPending.store(other.VariantsPending.load(std::memory_order_acquire),
                        std::memory_order_release);
  return true;
}

// ---- The part kind list ----

PartKinds::iterator PartKindAt(PartKinds& kinds, std::int32_t index) noexcept {
  if (index < 1 || static_cast<std::size_t>(index) > kinds.size() + 1) {
    return kinds.end();
  }
  return std::next(kinds.begin(), index - 1);
}

std::int32_t PartKindIndex(const PartKinds& kinds, const PartKinds::const_iterator& kind) noexcept {
  return static_cast<std::int32_t>(std::distance(kinds.cbegin(), kind)) + 1;
}

PartKinds::iterator PartKindOfRegion(PartKinds& kinds, const DataSmycky& region) noexcept {
  return PartKindAt(kinds, region.KindIndex);
}

double SmallestOpenPartArea(const PartKinds& kinds) noexcept {
  // The regions smaller than this are given up for the pass, so it must be the smallest kind
  // with copies left. The kinds stand in descending cell area only within each rotation group,
  // so the last open kind may be a large one of a later group (a part that may not turn): taken
  // for the smallest, it would give up every region that only a smaller kind could still fill.
  // A kind that could not be rasterised (area 0) is never placed and would keep every speck of
  // the sheet a region for the rest of the run: it is passed over.
  std::int32_t smallest = 0;
  for (const ParaNest& kind : kinds) {
    const std::int32_t area = kind.ObsahPARV.load();
    if (kind.Hotovo < kind.Vyrobit && area > 0 && (smallest == 0 || area < smallest)) {
      smallest = area;
    }
  }
  return smallest > 0 ? static_cast<double>(smallest) : 1.0;
}

// ---- Orientation and raster measures of drawing sets ----

void OrientForSheet(VykresSet& set, double sheet_width, double sheet_height, double spacing) {
  const double sheet_short = std::min(sheet_width, sheet_height);
  const double sheet_long = std::max(sheet_width, sheet_height);
  const double margin = kSpacingMarginFactor * spacing;
  const double one_degree = kPi / 180.0;
  const double sine = platform::Sin(one_degree);
  const double cosine = platform::Cos(one_degree);

  std::list<Vykres> collected;
  double axis = 0.0;  // kept from the drawing before when this one takes none
  for (VykresSet::Iterator it = set.Drawings.begin(); it != set.Drawings.end(); ++it) {
    const bool turnable = RotationModeTurns(it->Header.Stopka);
    SegmentContour contour;
    set.DecodeToSegments(it, it, contour, false);
    contour.SortedCopy.clear();
    if (turnable) axis = AxisCorrection(contour);

    int best_angle = 0;
    bool turn = false;
    double best_w = 0.0;
    double best_h = 0.0;
    double smallest_short = 0.0;
    double largest_long = 0.0;
    if (HasGeometry(contour)) {
      int last_angle = kLastAngleOther;
      if (it->Header.Plus == kSymmetryCircle) last_angle = kLastAngleCircle;
      if (it->Header.Plus == kSymmetryQuarterTurn) last_angle = kLastAngleQuarterTurn;
      contour.ComputeBounds();
      best_w = contour.xmax - contour.xmin;
      best_h = contour.ymax - contour.ymin;
      double best_cost = BoxCost(best_w, best_h, sheet_short, sheet_long, margin);
      smallest_short = std::numeric_limits<double>::max();
      largest_long = 0.0;
      for (int k = 0; k <= last_angle; ++k) {
        contour.ComputeBounds();
        const double w = contour.xmax - contour.xmin;
        const double h = contour.ymax - contour.ymin;
        const double cost = BoxCost(w, h, sheet_short, sheet_long, margin);
        if (best_cost > cost + kBetterBoxMargin) {
          best_cost = cost;
          best_angle = k;
          best_w = w;
          best_h = h;
          turn = w > h;
        }
        smallest_short = std::min(smallest_short, std::min(w, h));
        largest_long = std::max(largest_long, std::max(w, h));
        contour.RotateMirror(kNoMirroring, sine, cosine);
      }
    }
    WriteMeasures(*it, static_cast<float>(std::min(best_w, best_h)),
                  static_cast<float>(std::max(best_w, best_h)), static_cast<float>(smallest_short),
                  static_cast<float>(largest_long));

    VykresSet copy;
    copy.AddDrawing(*it);
    if (static_cast<double>(best_angle) + axis != 0.0) {
      copy.RotateMirror(kNoMirroring, (turn ? kHalfPi : 0.0) + best_angle * one_degree + axis);
    }
    if (turnable) {
      SegmentContour turned;
      copy.DecodeToSegments(copy.Drawings.cbegin(), copy.Drawings.cbegin(), turned, false);
      copy.RotateMirror(kNoMirroring, AxisCorrection(turned));
    }
    copy.UpdateDrawingBounds();
    collected.splice(collected.end(), copy.Drawings);
  }
  set.Drawings.swap(collected);
  set.Header.Vykresu = static_cast<std::uint16_t>(set.Drawings.size());
  set.ComputeBounds(set.Drawings.cbegin(), set.Drawings.cend(), 1, true);
}

bool ComputeRasterStats(const VykresSet& set, double spacing, std::int32_t& cells,
                        std::int32_t& short_extent) {
  cells = 0;
  short_extent = 0;
  if (set.Drawings.empty()) return false;
  NewNest raster;
  if (!raster.RasteriseForStamp(spacing, set, set.Drawings.cbegin(), 0)) return false;
  std::int32_t clear = 0;
  raster.CountPlaneCells(cells, clear, 0);
  short_extent = std::min(raster.XMax, raster.YMax);
  raster.Reset();
  return true;
}
